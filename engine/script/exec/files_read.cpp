// Reads from files, drivers, processes and the standard input: counts of
// units and reads up to a terminator, decoded from the stream's encoding.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/core/open_resources.h"
#include "engine/core/process_list.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_internal.h"
#include "engine/script/exec/files_ops.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_unicode.h"

namespace {

// Stands in for anything the decoders cannot turn into a code point, so damaged input costs a
// character instead of stopping the read. The decoders look ahead through the source's mark() and
// rewind(), and a false return means no code point was made, with the reason left in
// source.status.
constexpr KvCodepoint kReplacement = 0xFFFD;

bool IsByteEncoding(KvFileEncoding encoding) {
    return encoding == kKvFileEncodingNative || encoding == kKvFileEncodingBinary;
}

// Plain UTF-16 and UTF-32 fall through to false and so are read as little-endian.
bool IsBigEndian(KvFileEncoding encoding) {
    return encoding == kKvFileEncodingUtf16BE || encoding == kKvFileEncodingUtf32BE;
}

// A UTF-8 sequence; a byte that is not a continuation ends it early (U+FFFD,
// the byte read again); values no well-formed sequence gives become U+FFFD.
bool DecodeUtf8(KvFilesSource &source, KvCodepoint &r_codepoint) {
    // Indexed by the number of continuation bytes: the smallest value that needs that length. C0
    // 80 decodes to 0, below 0x80, and becomes U+FFFD. The last two entries lie above 0x10FFFF, so
    // five and six byte forms are consumed whole and then replaced.
    static const KvCodepoint kSmallest[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    for (;;) {
        uint8_t lead;
        if (!source.next(lead))
            return false;
        if (lead < 0x80) {
            r_codepoint = lead;
            return true;
        }
        // Stray continuation bytes and FE, FF are skipped.
        if (lead < 0xC0 || lead >= 0xFE)
            continue;
        // The lead byte gives both the length and the first bits. For E2 82 AC extra is 2 and the
        // mask 0x0F, leaving 2; the next bytes make that 0x82 and then 0x20AC.
        uint32_t extra = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
        KvCodepoint value = lead & (0x3F >> extra);
        for (uint32_t i = 0; i < extra; i++) {
            size_t before = source.mark();
            uint8_t byte;
            // A sequence cut short still yields one U+FFFD. The status that next() set stays in
            // the source.
            if (!source.next(byte)) {
                r_codepoint = kReplacement;
                return true;
            }
            if ((byte & 0xC0) != 0x80) {
                // E2 41 gives U+FFFD and then "A": without the rewind the "A" would be swallowed
                // by the broken sequence.
                source.rewind(before);
                r_codepoint = kReplacement;
                return true;
            }
            value = (value << 6) | (byte & 0x3F);
        }
        bool valid = value >= kSmallest[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        r_codepoint = valid ? value : kReplacement;
        return true;
    }
}

// Assembles 2 or 4 bytes by shifting, so the host's byte order plays no part: 20 AC big-endian and
// AC 20 little-endian both give 0x20AC. On a short read r_value is not set and the bytes already
// taken are not put back; a caller that needs them must rewind.
bool ReadUnit(KvFilesSource &source, uint32_t size, bool bigEndian, uint32_t &r_value) {
    uint8_t bytes[4];
    for (uint32_t i = 0; i < size; i++)
        if (!source.next(bytes[i]))
            return false;
    r_value = 0;
    for (uint32_t i = 0; i < size; i++)
        r_value |= uint32_t(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
    return true;
}

// One code point of a text encoding; native bytes give their character.
bool DecodeCodepoint(KvFilesSource &source, KvFileEncoding encoding, KvCodepoint &r_codepoint) {
    switch (encoding) {
    case kKvFileEncodingUtf8:
        return DecodeUtf8(source, r_codepoint);
    case kKvFileEncodingUtf16:
    case kKvFileEncodingUtf16LE:
    case kKvFileEncodingUtf16BE: {
        uint32_t unit;
        if (!ReadUnit(source, 2, IsBigEndian(encoding), unit))
            return false;
        r_codepoint = unit;
        // A low surrogate with no high one before it has no meaning by itself.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            r_codepoint = kReplacement;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            size_t before = source.mark();
            uint32_t low;
            if (ReadUnit(source, 2, IsBigEndian(encoding), low) && low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                r_codepoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // The unit after a lone high surrogate is put back to be decoded in its own right.
                // End of file met in this look-ahead is cleared because a character is still being
                // returned; the next decode meets the end again.
                source.rewind(before);
                if (source.status == kKvFilesStatusEndOfFile)
                    source.status = kKvFilesStatusNormal;
                r_codepoint = kReplacement;
            }
        }
        return true;
    }
    case kKvFileEncodingUtf32:
    case kKvFileEncodingUtf32LE:
    case kKvFileEncodingUtf32BE: {
        uint32_t value;
        if (!ReadUnit(source, 4, IsBigEndian(encoding), value))
            return false;
        r_codepoint = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF) ? value : kReplacement;
        return true;
    }
    default: {
        uint8_t byte;
        if (!source.next(byte))
            return false;
        // The byte value is passed on untranslated, and Text::append narrows it back to the same
        // byte.
        r_codepoint = byte;
        return true;
    }
    }
}

// Decoded text: native bytes for the byte encodings, UTF-16 for the others.
struct Text {
    KvFileEncoding encoding;
    std::string bytes;
    std::u16string units;

    bool native() const { return IsByteEncoding(encoding); }
    void append(KvCodepoint codepoint) {
        if (native()) {
            bytes.push_back(char(codepoint));
        } else if (codepoint >= 0x10000) {
            // The reverse of the decoder's pairing: 0x1F600 less 0x10000 is 0xF600, which splits
            // into 0x3D and 0x200 and so D83D DE00.
            units.push_back(char16_t(0xD800 + ((codepoint - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((codepoint - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(codepoint));
        }
    }
    size_t length() const { return native() ? bytes.size() : units.size(); }
};

// In the byte encodings no byte counts as a mark, so a character there is one byte. Combining
// marks start at U+0300, and the comparison spares the table lookup for lower code points.
bool IsCombining(KvFileEncoding encoding, KvCodepoint codepoint) {
    return !IsByteEncoding(encoding) && codepoint >= 0x300 && KvUnicodeIsCombiningMark(codepoint);
}

// n characters (a base with its combining marks) or code points.
void ReadCharacters(KvFilesSource &source, uint64_t count, bool graphemes, Text &x_text) {
    for (uint64_t read = 0; read < count; read++) {
        KvCodepoint codepoint;
        if (!DecodeCodepoint(source, x_text.encoding, codepoint))
            return;
        x_text.append(codepoint);
        while (graphemes) {
            size_t before = source.mark();
            // The status is saved with the position because looking for a mark may run into the
            // end of the stream. A read that got all its characters must not report that end.
            uint32_t status = source.status;
            KvCodepoint mark;
            uint8_t probe;
            // Look ahead only at what is there.
            if (!source.next(probe, false)) {
                source.status = status;
                break;
            }
            // The probe took one byte just to see whether input is there; it goes back so that the
            // decoder sees the whole sequence.
            source.rewind(before);
            if (!DecodeCodepoint(source, x_text.encoding, mark) || !IsCombining(x_text.encoding, mark)) {
                source.rewind(before);
                source.status = status;
                break;
            }
            x_text.append(mark);
        }
    }
}

// The terminator as the read compares it: NFC UTF-16, or native bytes.
struct Terminator {
    std::u16string units;
    std::string bytes;
    bool lineFeed = false;
    bool ascii = true;
};

// A false return may leave r_terminator partly filled, and ReadUntil then gives up without using
// it. The converted buffers belong to this function, which copies and frees them.
bool MakeTerminator(KvStringRef text, Terminator &r_terminator) {
    KvAutoString normal;
    if (!KvStringNormalizedCopyNFC(text, normal.OutRef()))
        return false;
    KvUnichar *units = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUnicode(normal, units, count))
        return false;
    r_terminator.units.assign(units, count);
    free(units);
    KvNativeChar *bytes = nullptr;
    // Converted from the text as given, not from the normalised copy: native bytes are compared
    // without normalising.
    if (!KvStringConvertToNative(text, bytes, count))
        return false;
    r_terminator.bytes.assign(bytes, count);
    free(bytes);
    for (char16_t unit : r_terminator.units)
        if (unit >= 0x80)
            r_terminator.ascii = false;
    r_terminator.lineFeed = r_terminator.units == u"\n";
    return true;
}

// An empty tail matches any text, so the loops that look for a terminator deal with an empty one
// before they start.
bool EndsWith(const std::u16string &text, const std::u16string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the text now ends with the terminator, in normal form.
bool TailMatches(const Text &text, const Terminator &terminator) {
    if (text.native())
        return EndsWith(text.bytes, terminator.bytes);
    // An ASCII terminator is compared with the units as they were read, which saves normalising
    // the tail after each code point.
    if (terminator.ascii)
        return EndsWith(text.units, terminator.units);
    // Normalising the whole text for each code point would make long reads quadratic, so just a
    // tail is taken. For the one-unit terminator U+00E9 the span is 6 units, enough to hold "e"
    // and U+0301, which compose to it.
    size_t span = terminator.units.size() * 2 + 4;
    size_t start = text.units.size() > span ? text.units.size() - span : 0;
    KvUnichar *normal = nullptr;
    uint32_t count = 0;
    // The text itself stays as it was read; the normal form serves the comparison and is then
    // freed.
    if (!KvUnicodeNormaliseNFC(text.units.data() + start, uint32_t(text.units.size() - start), normal, count))
        return false;
    bool matches = EndsWith(std::u16string(normal, count), terminator.units);
    free(normal);
    return matches;
}

// A carriage return read as a line's end: a line feed after it goes with it.
void PassLineFeedAfterReturn(KvFilesSource &source, KvFileEncoding encoding) {
    size_t before = source.mark();
    uint32_t status = source.status;
    KvCodepoint codepoint;
    if (!DecodeCodepoint(source, encoding, codepoint) || codepoint != '\n') {
        source.rewind(before);
        source.status = status;
    }
}

// Text until the count-th terminator; a line feed terminator also ends at
// a carriage return. An empty terminator reads to the end.
void ReadTextUntil(KvFilesSource &source, const Terminator &terminator, uint64_t count, Text &x_text) {
    if (terminator.units.empty()) {
        ReadCharacters(source, UINT64_MAX, false, x_text);
        return;
    }
    uint64_t found = 0;
    while (found < count) {
        KvCodepoint codepoint;
        if (!DecodeCodepoint(source, x_text.encoding, codepoint))
            return;
        x_text.append(codepoint);
        if (terminator.lineFeed && codepoint == '\r') {
            // A lone CR or a CR LF is one line end; both read as LF.
            PassLineFeedAfterReturn(source, x_text.encoding);
            found++;
            continue;
        }
        if (TailMatches(x_text, terminator))
            found++;
    }
}

// Binary data until the count-th terminator, byte for byte.
void ReadBytesUntil(KvFilesSource &source, const std::string &terminator, uint64_t count, std::string &x_bytes) {
    if (terminator.empty()) {
        source.rest(x_bytes);
        return;
    }
    uint64_t found = 0;
    while (found < count) {
        uint8_t byte;
        if (!source.next(byte))
            return;
        x_bytes.push_back(char(byte));
        if (EndsWith(x_bytes, terminator))
            found++;
    }
}

// Binary data has no character set, so just ASCII white space separates its words. The range test
// also keeps isspace within the values it is defined for.
bool IsSpace(const Text &text, KvCodepoint codepoint) {
    if (text.encoding == kKvFileEncodingBinary)
        return codepoint < 0x80 && isspace(int(codepoint));
    return KvUnicodeIsWhitespace(codepoint);
}

// count words, each with the white space that ended it.
void ReadWords(KvFilesSource &source, uint64_t count, Text &x_text) {
    uint64_t ended = 0;
    bool inWord = false;
    while (ended < count) {
        KvCodepoint codepoint;
        if (!DecodeCodepoint(source, x_text.encoding, codepoint))
            return;
        x_text.append(codepoint);
        bool space = IsSpace(x_text, codepoint);
        if (space && inWord)
            ended++;
        inWord = !space;
    }
}

// The bytes one unit takes in a byte encoding. Zero marks units without a fixed size, such as
// lines and words, and ReadFor must test for it before it divides by the size.
uint32_t UnitSize(uint32_t unit) {
    switch (unit) {
    case kKvFilesUnitByte:
    case kKvFilesUnitCharacter:
    case kKvFilesUnitCodepoint:
    case kKvFilesUnitCodeunit:
    case kKvFilesUnitInt1:
    case kKvFilesUnitUint1:
        return 1;
    case kKvFilesUnitInt2:
    case kKvFilesUnitUint2:
        return 2;
    case kKvFilesUnitInt4:
    case kKvFilesUnitInt8:
    case kKvFilesUnitReal4:
    case kKvFilesUnitUint4:
    case kKvFilesUnitUint8:
        return 4;
    case kKvFilesUnitReal8:
        return 8;
    default:
        return 0;
    }
}

// Tells the units that are turned into decimal text from those whose bytes are handed on as they
// are.
bool IsNumericUnit(uint32_t unit) {
    return UnitSize(unit) != 0 && unit != kKvFilesUnitByte && unit != kKvFilesUnitCharacter &&
           unit != kKvFilesUnitCodepoint && unit != kKvFilesUnitCodeunit;
}

// The values of a numeric unit in host order (little-endian), joined by ",".
void FormatNumbers(const std::string &bytes, uint32_t unit, std::string &r_text) {
    uint32_t size = UnitSize(unit);
    char number[64];
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        // The values are copied out with memcpy since a position inside the string need not be
        // aligned for a wider type.
        const char *p = bytes.data() + at;
        uint8_t u1;
        uint16_t u2;
        uint32_t u4;
        float f4;
        double f8;
        switch (unit) {
        case kKvFilesUnitInt1:
            memcpy(&u1, p, 1);
            // The cast to the signed type supplies the sign: the byte FF prints as -1 here and as
            // 255 for the unsigned unit.
            snprintf(number, sizeof number, "%d", int(int8_t(u1)));
            break;
        case kKvFilesUnitUint1:
            memcpy(&u1, p, 1);
            snprintf(number, sizeof number, "%u", unsigned(u1));
            break;
        case kKvFilesUnitInt2:
            memcpy(&u2, p, 2);
            snprintf(number, sizeof number, "%d", int(int16_t(u2)));
            break;
        case kKvFilesUnitUint2:
            memcpy(&u2, p, 2);
            snprintf(number, sizeof number, "%u", unsigned(u2));
            break;
        case kKvFilesUnitInt4:
        case kKvFilesUnitInt8:
            memcpy(&u4, p, 4);
            snprintf(number, sizeof number, "%d", int32_t(u4));
            break;
        case kKvFilesUnitUint4:
        case kKvFilesUnitUint8:
            memcpy(&u4, p, 4);
            snprintf(number, sizeof number, "%u", u4);
            break;
        case kKvFilesUnitReal4:
            memcpy(&f4, p, 4);
            snprintf(number, sizeof number, "%f", double(f4));
            break;
        default:
            memcpy(&f8, p, 8);
            snprintf(number, sizeof number, "%f", f8);
            break;
        }
        if (!r_text.empty())
            r_text.push_back(',');
        r_text.append(number);
    }
}

// Puts the text into "it" and the status into the result.
void Finish(KvExecutionContext &context, Text &x_text, uint32_t status, bool asData) {
    if (context.isFailed())
        return;
    KvAutoValue value;
    bool made;
    // Data is built from the bytes buffer alone and skips the line ending step, so asData goes
    // with binary encoding.
    if (asData) {
        KvDataRef data = nullptr;
        made = KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(x_text.bytes.data()),
                                     uint32_t(x_text.bytes.size()), data);
        value.Reset(data);
    } else if (x_text.native()) {
        if (x_text.encoding != kKvFileEncodingBinary)
            KvFilesLineEndingsToLF(x_text.bytes);
        KvStringRef string = nullptr;
        made = KvStringCreateWithNativeChars(x_text.bytes.data(), uint32_t(x_text.bytes.size()), string);
        value.Reset(string);
    } else {
        KvFilesLineEndingsToLF(x_text.units);
        KvStringRef string = nullptr;
        made = KvStringCreateWithChars(x_text.units.data(), uint32_t(x_text.units.size()), string);
        value.Reset(string);
    }
    if (!made) {
        // Clearing "it" keeps a script from taking the previous read's text for this one. The read
        // status is not reported, as it would replace this message.
        context.clearIt();
        context.storeResultCString("error normalizing line endings");
        return;
    }
    // Text read before an end of file, error or time-out is stored all the same; the status says
    // whether it is complete.
    context.storeInIt(value);
    KvFilesReportReadStatus(context, status);
}

// There are 60 ticks to a second, so 90 ticks are 1.5 seconds. Any unit code other than
// milliseconds and ticks is taken as seconds.
double Seconds(double timeout, uint32_t timeUnit) {
    if (timeUnit == kKvFilesTimeMilliseconds)
        return timeout / 1000.0;
    if (timeUnit == kKvFilesTimeTicks)
        return timeout / 60.0;
    return timeout;
}

// The order of the branches matters. Items, lines and words work in every encoding and come first,
// because UnitSize gives 0 for them and the byte branch would report an error. After that the byte
// encodings take any unit of fixed size, and the text encodings take characters and code points;
// other units end in an error status with empty text.
void ReadFor(KvExecutionContext &context, KvFilesSource &source, KvFileEncoding encoding, uint64_t count,
             uint32_t unit) {
    Text text = {encoding, {}, {}};
    uint32_t status;
    bool asData = false;
    if (unit == kKvFilesUnitItem || unit == kKvFilesUnitLine) {
        Terminator terminator;
        // These one-character ASCII terminators need no conversion, so MakeTerminator is passed
        // over and both forms are set directly.
        terminator.units.assign(1, unit == kKvFilesUnitItem ? u',' : u'\n');
        terminator.bytes.assign(1, unit == kKvFilesUnitItem ? ',' : '\n');
        terminator.lineFeed = unit == kKvFilesUnitLine;
        ReadTextUntil(source, terminator, count, text);
        status = source.status;
        asData = encoding == kKvFileEncodingBinary;
    } else if (unit == kKvFilesUnitWord) {
        ReadWords(source, count, text);
        status = source.status;
        asData = encoding == kKvFileEncodingBinary;
    } else if (IsByteEncoding(encoding)) {
        // The count is limited before it is multiplied: 2^62 values of 8 bytes would be 2^65
        // bytes, which wraps to 0 and would read nothing. It becomes UINT64_MAX instead.
        uint32_t size = UnitSize(unit);
        if (size == 0) {
            status = kKvFilesStatusError;
        } else {
            // 64 bits: a huge count of wide units cannot wrap.
            uint64_t bytes = count > UINT64_MAX / size ? UINT64_MAX : count * size;
            std::string raw;
            source.take(bytes, raw);
            status = source.status;
            if (IsNumericUnit(unit)) {
                // Numbers come back as decimal text even from a binary stream. Setting the
                // encoding to native, with asData left false, makes Finish build a string from the
                // digits.
                FormatNumbers(raw, unit, text.bytes);
                text.encoding = kKvFileEncodingNative;
            } else {
                text.bytes.swap(raw);
                asData = encoding == kKvFileEncodingBinary;
            }
        }
    } else if (unit == kKvFilesUnitCharacter || unit == kKvFilesUnitCodepoint) {
        ReadCharacters(source, count, unit == kKvFilesUnitCharacter, text);
        status = source.status;
    } else {
        status = kKvFilesStatusError;
    }
    Finish(context, text, status, asData);
}

// Three ways to read: the character 4 takes the rest of the stream at once, binary looks for the
// terminator's bytes, and text looks for it in decoded characters. A null or empty terminator
// leaves the Terminator empty, and the last two then read to the end.
void ReadUntil(KvExecutionContext &context, KvFilesSource &source, KvFileEncoding encoding, KvStringRef terminator) {
    Text text = {encoding, {}, {}};
    bool toEnd = terminator != nullptr && KvStringGetLength(terminator) == 1 &&
                 KvStringGetCharAtIndex(terminator, 0) == 4;
    Terminator until;
    // Null must be tested first, since MakeTerminator needs a string. On failure the context gets
    // an error status and nothing is read.
    if (terminator != nullptr && !toEnd && !MakeTerminator(terminator, until)) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (toEnd) {
        std::string raw;
        source.rest(raw);
        if (IsByteEncoding(encoding)) {
            text.bytes.swap(raw);
        } else {
            // Whole-text decoding needs no stream: run the same decoder over
            // the bytes in memory.
            KvIoHandle *memory = KvIoHandleCreateForReading(raw.data(), raw.size());
            {
                // The inner block ends the source before its handle is closed, and raw outlives
                // them both. No name goes with it, as the bytes belong to no open entry.
                KvFilesSource inner(context, memory, KvFilesSource::kFile, nullptr, 0);
                ReadCharacters(inner, UINT64_MAX, false, text);
            }
            KvIoHandleClose(memory);
        }
    } else if (encoding == kKvFileEncodingBinary) {
        ReadBytesUntil(source, until.bytes, 1, text.bytes);
    } else {
        ReadTextUntil(source, until, 1, text);
    }
    // Reading to the end was what the caller asked for, so it is reported as end of file whatever
    // the source's status was. Other reads pass on the source's own status.
    uint32_t status = toEnd ? kKvFilesStatusEndOfFile : source.status;
    Finish(context, text, status, encoding == kKvFileEncodingBinary);
}

// The open entry for reading at the position, or a result text.
KvOpenStreamEntry *FileForRead(KvExecutionContext &context, KvNameRef name, const KvFilesPosition &position) {
    uint32_t index;
    // The index means something only once the find has succeeded, so that test has to stay first.
    if (!KvOpenFilesFind(name, index) || g_openFiles[index].input == nullptr ||
        g_openFiles[index].mode == kKvFilesModeAppend || g_openFiles[index].mode == kKvFilesModeWrite) {
        context.storeResultCString("file is not open for read");
        return nullptr;
    }
    KvOpenStreamEntry *entry = &g_openFiles[index];
    KvIoStatus sought = kKvIoStatusNormal;
    switch (position.kind) {
    case KvFilesPosition::kEnd:
        // A read that starts here finds no data beyond what is added to the file later.
        sought = KvIoHandleSeekEnd(entry->input, 0);
        break;
    case KvFilesPosition::kFromEnd:
        // The offset is held as a positive distance: 10 seeks to -10 from the end and leaves the
        // last ten bytes to read.
        sought = KvIoHandleSeekEnd(entry->input, -position.offset);
        break;
    case KvFilesPosition::kFromStart:
        // The offset is used as it stands; the script's counting from 1 has to be dealt with
        // before the position gets here.
        sought = KvIoHandleSeekSet(entry->input, position.offset);
        break;
    default:
        // Update mode lets reads and writes share the handle, so a read without a position, which
        // does no seek, syncs it first.
        if (entry->mode == kKvFilesModeUpdate)
            KvIoHandleSync(entry->input);
        break;
    }
    if (sought != kKvIoStatusNormal) {
        context.storeResultCString("error seeking in file");
        return nullptr;
    }
    return entry;
}

// Like FileForRead but with no position, as a process's output can just be read onwards. The
// result points at the entry in the process list, and null means the result text is set.
KvProcessEntry *ProcessForRead(KvExecutionContext &context, KvNameRef name) {
    uint32_t index;
    if (!KvOpenProcessesFind(name, index) || KvProcessListAt(index).input == nullptr ||
        (KvProcessListAt(index).mode != kKvFilesModeRead && KvProcessListAt(index).mode != kKvFilesModeUpdate)) {
        context.storeResultCString("process is not open for read");
        return nullptr;
    }
    return &KvProcessListAt(index);
}

// Without -ui a terminal gives no input: the user has windows to type in.
bool StdinIsClosed(void) {
    // Input redirected from a file or pipe is not an interactive console, so it can be read even
    // when there are windows.
    return !g_noUi && KvSysIsInteractiveConsole(0);
}

// Gives a closed standard input the look of an empty stream: "it" is cleared and the result is
// "eof", with no source made.
void ReadNothing(KvExecutionContext &context) {
    context.clearIt();
    context.storeResultCString("eof");
}

} // namespace

// Permission is checked before the entry is looked up, because the lookup may already move the
// file position. Files and drivers share one table of open entries, so isDriver affects just the
// kind of source. The encoding is the one kept in the entry since the open.
void KvFilesExecReadFromFileFor(KvExecutionContext &context, bool isDriver, KvNameRef name,
                                const KvFilesPosition &position, uint64_t count, uint32_t unit, double timeout,
                                uint32_t timeUnit) {
    if (!context.checkDiskPermission())
        return;
    KvOpenStreamEntry *entry = FileForRead(context, name, position);
    if (entry == nullptr)
        return;
    KvFilesSource source(context, entry->input, isDriver ? KvFilesSource::kDriver : KvFilesSource::kFile, name,
                         Seconds(timeout, timeUnit));
    ReadFor(context, source, entry->encoding, count, unit);
}

void KvFilesExecReadFromFileUntil(KvExecutionContext &context, bool isDriver, KvNameRef name,
                                  const KvFilesPosition &position, KvStringRef terminator, double timeout,
                                  uint32_t timeUnit) {
    if (!context.checkDiskPermission())
        return;
    KvOpenStreamEntry *entry = FileForRead(context, name, position);
    if (entry == nullptr)
        return;
    KvFilesSource source(context, entry->input, isDriver ? KvFilesSource::kDriver : KvFilesSource::kFile, name,
                         Seconds(timeout, timeUnit));
    ReadUntil(context, source, entry->encoding, terminator);
}

// The encoding comes from the process entry and is cast back to KvFileEncoding, so the entry must
// hold one of that type's values.
void KvFilesExecReadFromProcessFor(KvExecutionContext &context, KvNameRef name, uint64_t count, uint32_t unit,
                                   double timeout, uint32_t timeUnit) {
    if (!context.checkProcessPermission())
        return;
    KvProcessEntry *entry = ProcessForRead(context, name);
    if (entry == nullptr)
        return;
    KvFileEncoding encoding = KvFileEncoding(entry->encoding);
    KvFilesSource source(context, entry->input, KvFilesSource::kProcess, name, Seconds(timeout, timeUnit));
    ReadFor(context, source, encoding, count, unit);
}

void KvFilesExecReadFromProcessUntil(KvExecutionContext &context, KvNameRef name, KvStringRef terminator,
                                     double timeout, uint32_t timeUnit) {
    if (!context.checkProcessPermission())
        return;
    KvProcessEntry *entry = ProcessForRead(context, name);
    if (entry == nullptr)
        return;
    KvFileEncoding encoding = KvFileEncoding(entry->encoding);
    KvFilesSource source(context, entry->input, KvFilesSource::kProcess, name, Seconds(timeout, timeUnit));
    ReadUntil(context, source, encoding, terminator);
}

// Standard input has no entry to hold an encoding and is read as native bytes. Characters and code
// points are therefore single bytes here, and the numeric units work as well.
void KvFilesExecReadFromStdinFor(KvExecutionContext &context, uint64_t count, uint32_t unit, double timeout,
                                 uint32_t timeUnit) {
    if (StdinIsClosed() || g_stdinHandle == nullptr) {
        ReadNothing(context);
        return;
    }
    KvFilesSource source(context, g_stdinHandle, KvFilesSource::kStdin, nullptr, Seconds(timeout, timeUnit));
    ReadFor(context, source, kKvFileEncodingNative, count, unit);
}

// The native encoding means the terminator is compared in its native bytes, without normalising. A
// null or empty one reads until the input ends or the source stops.
void KvFilesExecReadFromStdinUntil(KvExecutionContext &context, KvStringRef terminator, double timeout,
                                   uint32_t timeUnit) {
    if (StdinIsClosed() || g_stdinHandle == nullptr) {
        ReadNothing(context);
        return;
    }
    KvFilesSource source(context, g_stdinHandle, KvFilesSource::kStdin, nullptr, Seconds(timeout, timeUnit));
    ReadUntil(context, source, kKvFileEncodingNative, terminator);
}
