/*
 * Converts text between UTF-8, UTF-16, code page 1252, the native character set and the charsets
 * of the system interface. KvUtf8ToUtf16 and KvUtf16ToUtf8 do the central work: with a null output
 * they only count bytes, so callers measure, allocate and then convert the same input again. Those
 * two and the charset functions measure UTF-16 in bytes, while the functions taking a unit count
 * or filling an array count whole units. Functions that return a C string or an array leave it to
 * the caller to free.
 */
#include "engine/core/text_transcode.h"

#include <cstring>

#include "engine/core/system_interface.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_unicode.h"

namespace {

// Continuation bytes have the form 10xxxxxx, so only the top two bits are compared.
bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The index must be below length, as the subtraction is unsigned. With length 5 and index 3, a
// count of 1 passes and byte 4 is checked, but a count of 2 fails before byte 5 could be read.
bool ContinuationsFollow(const uint8_t *bytes, uint32_t length, uint32_t index, uint32_t count) {
    if (length - index <= count)
        return false;
    for (uint32_t offset = 1; offset <= count; offset++)
        if (!IsContinuation(bytes[index + offset]))
            return false;
    return true;
}

// The character at index, its byte count in r_size; 0 bytes for a byte that
// starts no complete character.
uint32_t DecodeUtf8(const uint8_t *bytes, uint32_t length, uint32_t index, uint32_t &r_size) {
    uint8_t lead = bytes[index];
    uint32_t extra;
    uint32_t value;
    if (lead < 0x80) {
        r_size = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        // Reached by a continuation byte in lead position and by 0xF8 and above.
        r_size = 0;
        return 0;
    }
    if (!ContinuationsFollow(bytes, length, index, extra)) {
        r_size = 0;
        return 0;
    }
    // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29 gives
    // 0xE9.
    for (uint32_t offset = 1; offset <= extra; offset++)
        value = value << 6 | (bytes[index + offset] & 0x3F);
    r_size = extra + 1;
    return value;
}

// Copied with memcpy because the units may start at an odd address: KvCharsFromUtf16ToCharset
// casts a plain byte pointer, and a direct 16-bit read would need alignment.
KvUnichar ReadUnit(const KvUnichar *units, uint32_t index) {
    KvUnichar unit;
    memcpy(&unit, reinterpret_cast<const uint8_t *>(units) + size_t(index) * 2, sizeof unit);
    return unit;
}

uint32_t Utf8Size(uint32_t codepoint) {
    return codepoint < 0x80 ? 1 : codepoint < 0x800 ? 2 : codepoint < 0x10000 ? 3 : 4;
}

// Filled from the last byte backwards, since the lowest six bits belong at the end; the caller
// must have Utf8Size bytes free. 0x20AC has size 3 and gives AC, then 82, then the lead E2, stored
// as E2 82 AC.
void EncodeUtf8(uint32_t codepoint, uint8_t *r_bytes) {
    uint32_t size = Utf8Size(codepoint);
    // Indexed by the size, 1 to 4; entry 0 is filler.
    static constexpr uint8_t kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (uint32_t index = size - 1; index > 0; index--) {
        r_bytes[index] = uint8_t(0x80 | (codepoint & 0x3F));
        codepoint >>= 6;
    }
    r_bytes[0] = uint8_t(kLeadMarks[size] | codepoint);
}

// The array must end in a zero unit, which is not counted.
uint32_t UnitCount(const KvUnichar *wide) {
    uint32_t count = 0;
    while (wide[count] != 0)
        count++;
    return count;
}

// The byte of code page 1252 for a code point, "?" when it has none.
char ToCodePage1252(KvCodepoint codepoint) {
    // These ranges have the same numbers in the code page as in Unicode, so they need no lookup.
    if (codepoint < 0x80 || (codepoint >= 0xA0 && codepoint <= 0xFF))
        return char(codepoint);
    // The unassigned bytes of the page stand for themselves.
    if (codepoint < 0xA0 && KvUnicodeMapFromNativeChar(uint8_t(codepoint)) == codepoint)
        return char(codepoint);
    uint8_t byte;
    return KvUnicodeMapToNativeChar(codepoint, byte) ? char(byte) : '?';
}

// Runs a measure-then-convert pair over data into new data.
template <typename Convert>
bool ConvertData(KvDataRef data, KvDataRef &r_data, Convert convert) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    uint32_t length = KvDataGetLength(data);
    // The converter runs twice over the same input and must treat a null output as a request to
    // measure. The data gets the length the second run reports, not the measured one.
    uint32_t needed = convert(bytes, length, nullptr, 0);
    void *block;
    if (!KvMemoryAllocate(needed, &block))
        return false;
    uint8_t *output = static_cast<uint8_t *>(block);
    // With nothing to write, the second run is skipped, so the converter is not handed a block of
    // size zero.
    uint32_t produced = needed != 0 ? convert(bytes, length, output, needed) : 0;
    // On success the new data takes over the block, so it is freed here only on failure.
    if (!KvDataCreateWithBytesAndRelease(output, produced, r_data)) {
        KvMemoryDeallocate(output);
        return false;
    }
    return true;
}

uint32_t SystemTextConvert(const uint8_t *bytes, uint32_t length, uint8_t *r_buffer, uint32_t capacity,
                           KvCharset from, KvCharset to) {
    // Zero is also the size of an empty outcome, so without an interface ConvertData carries on
    // with zero bytes instead of stopping here.
    if (g_systemInterface == nullptr)
        return 0;
    return g_systemInterface->textConvert(bytes, length, r_buffer, capacity, from, to);
}

} // namespace

uint32_t KvUtf8ToUtf16(const uint8_t *bytes, uint32_t length, KvUnichar *r_units, uint32_t capacity_in_bytes) {
    uint8_t *output = reinterpret_cast<uint8_t *>(r_units);
    uint32_t produced = 0;
    uint32_t index = 0;
    while (index < length) {
        uint32_t size;
        uint32_t value = DecodeUtf8(bytes, length, index, size);
        // A bad byte is dropped without a replacement and the scan resumes at the very next one,
        // so C3 41 still yields "A".
        if (size == 0) {
            index++;
            continue;
        }
        KvUnichar units[2];
        uint32_t unit_count = 1;
        if (value > 0xFFFF) {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition.
            // For 0x1F600 the units are 0x7D + 0xD7C0 = 0xD83D and 0x200 | 0xDC00 = 0xDE00.
            units[0] = KvUnichar((value >> 10) + 0xD7C0);
            units[1] = KvUnichar((value & 0x3FF) | 0xDC00);
            unit_count = 2;
        } else {
            units[0] = KvUnichar(value);
        }
        if (output != nullptr) {
            // A pair that does not fit whole is left out, so the output cannot end in half of one.
            // The subtraction cannot wrap, because produced stays within the capacity.
            if (capacity_in_bytes - produced < unit_count * 2)
                break;
            memcpy(output + produced, units, unit_count * 2);
        }
        produced += unit_count * 2;
        index += size;
    }
    return produced;
}

uint32_t KvUtf16ToUtf8(const KvUnichar *units, uint32_t length_in_bytes, uint8_t *r_bytes, uint32_t capacity) {
    // An odd last byte is ignored.
    uint32_t count = length_in_bytes / 2;
    uint32_t produced = 0;
    uint32_t index = 0;
    while (index < count) {
        uint32_t codepoint = ReadUnit(units, index++);
        // A surrogate without its partner is not dropped; it is encoded by itself as three bytes.
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF && index < count) {
            uint32_t low = ReadUnit(units, index);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
                index++;
            }
        }
        uint32_t size = Utf8Size(codepoint);
        if (r_bytes != nullptr) {
            if (capacity - produced < size)
                break;
            EncodeUtf8(codepoint, r_bytes + produced);
        }
        produced += size;
    }
    return produced;
}

// The count is in units and is doubled for the converter. One byte beyond the measured size holds
// the closing zero, and r_string is set only on success.
bool KvUtf16ToUtf8CString(const KvUnichar *units, uint32_t count, char *&r_string) {
    uint32_t length_in_bytes = count * 2;
    uint32_t needed = KvUtf16ToUtf8(units, length_in_bytes, nullptr, 0);
    void *block;
    if (!KvMemoryAllocate(size_t(needed) + 1, &block))
        return false;
    uint8_t *bytes = static_cast<uint8_t *>(block);
    uint32_t produced = KvUtf16ToUtf8(units, length_in_bytes, bytes, needed);
    bytes[produced] = 0;
    r_string = reinterpret_cast<char *>(bytes);
    return true;
}

bool KvWideCStringToUtf8(const KvUnichar *wide, char *&r_string) {
    return KvUtf16ToUtf8CString(wide, UnitCount(wide), r_string);
}

bool KvUtf8ToWideCString(const char *utf8, KvUnichar *&r_wide) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(utf8);
    uint32_t length = uint32_t(strlen(utf8));
    uint32_t needed = KvUtf8ToUtf16(bytes, length, nullptr, 0);
    void *block;
    if (!KvMemoryAllocate(size_t(needed) + 2, &block))
        return false;
    KvUnichar *wide = static_cast<KvUnichar *>(block);
    uint32_t produced = KvUtf8ToUtf16(bytes, length, wide, needed);
    // The converter reports bytes, so they are halved to index units: "ab" produces 4 and the zero
    // goes to wide[2].
    wide[produced / 2] = 0;
    r_wide = wide;
    return true;
}

// Goes through UTF-16 because ToCodePage1252 works on code points.
bool KvUtf8ToCodePage1252(const char *utf8, char *&r_string) {
    KvUnichar *wide;
    if (!KvUtf8ToWideCString(utf8, wide))
        return false;
    uint32_t count = UnitCount(wide);
    void *block;
    // One byte per unit is enough, as a surrogate pair yields a single character.
    if (!KvMemoryAllocate(size_t(count) + 1, &block)) {
        KvMemoryDeallocate(wide);
        return false;
    }
    char *string = static_cast<char *>(block);
    uint32_t used = 0;
    for (uint32_t index = 0; index < count; index++) {
        KvCodepoint codepoint = wide[index];
        if (codepoint >= 0xD800 && codepoint <= 0xDBFF && index + 1 < count && wide[index + 1] >= 0xDC00 &&
            wide[index + 1] <= 0xDFFF) {
            codepoint = 0x10000;
            index++;
        }
        string[used++] = ToCodePage1252(codepoint);
    }
    string[used] = '\0';
    KvMemoryDeallocate(wide);
    r_string = string;
    return true;
}

bool KvCodePage1252ToUtf8(const char *string, char *&r_utf8) {
    uint32_t count = uint32_t(strlen(string));
    KvUnichar *wide;
    // No room for a closing zero is needed, because the count is passed along explicitly.
    if (!KvMemoryNewArray(count, wide))
        return false;
    for (uint32_t index = 0; index < count; index++)
        wide[index] = KvUnichar(KvUnicodeMapFromNativeChar(static_cast<uint8_t>(string[index])));
    // The outcome is kept so that the temporary units are freed on success and failure alike.
    bool converted = KvUtf16ToUtf8CString(wide, count, r_utf8);
    KvMemoryDeallocate(wide);
    return converted;
}

// A temporary string does the mapping and is released on return; the units belong to the caller.
// The three functions after this work the same way.
bool KvNativeToUtf16(const KvNativeChar *chars, uint32_t length, KvUnichar *&r_units, uint32_t &r_length) {
    KvAutoString string;
    return KvStringCreateWithNativeChars(chars, length, string.OutRef()) &&
           KvStringConvertToUnicode(string, r_units, r_length);
}

bool KvUtf16ToNative(const KvUnichar *units, uint32_t length, KvNativeChar *&r_chars, uint32_t &r_length) {
    KvAutoString string;
    return KvStringCreateWithChars(units, length, string.OutRef()) &&
           KvStringConvertToNative(string, r_chars, r_length);
}

bool KvNativeToUtf8(const KvNativeChar *chars, uint32_t length, char *&r_utf8, uint32_t &r_length) {
    KvAutoString string;
    return KvStringCreateWithNativeChars(chars, length, string.OutRef()) &&
           KvStringConvertToUTF8(string, r_utf8, r_length);
}

bool KvUtf8ToNative(const char *utf8, uint32_t length, KvNativeChar *&r_chars, uint32_t &r_length) {
    KvAutoString string;
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(utf8), length, kKvTextEncodingUTF8, false,
                                   string.OutRef()) &&
           KvStringConvertToNative(string, r_chars, r_length);
}

uint32_t KvCharsFromCharsetToUtf16(const uint8_t *bytes, uint32_t length, KvCharset charset, uint8_t *r_buffer,
                                   uint32_t capacity) {
    // UTF-8 is converted here and so works without a system interface; other charsets need one.
    if (charset == kKvCharsetUtf8)
        return KvUtf8ToUtf16(bytes, length, reinterpret_cast<KvUnichar *>(r_buffer), capacity);
    return SystemTextConvert(bytes, length, r_buffer, capacity, charset, kKvCharsetUnicode);
}

uint32_t KvCharsFromUtf16ToCharset(const uint8_t *bytes, uint32_t length, KvCharset charset, uint8_t *r_buffer,
                                   uint32_t capacity) {
    if (charset == kKvCharsetUtf8)
        return KvUtf16ToUtf8(reinterpret_cast<const KvUnichar *>(bytes), length, r_buffer, capacity);
    return SystemTextConvert(bytes, length, r_buffer, capacity, kKvCharsetUnicode, charset);
}

bool KvDataFromCharsetToUtf16(KvDataRef data, KvCharset charset, KvDataRef &r_data) {
    // The lambda carries the charset, which ConvertData knows nothing about, into both the
    // measuring and the converting run.
    return ConvertData(data, r_data, [charset](const uint8_t *bytes, uint32_t length, uint8_t *output,
                                               uint32_t capacity) {
        return KvCharsFromCharsetToUtf16(bytes, length, charset, output, capacity);
    });
}

bool KvDataFromUtf16ToCharset(KvDataRef data, KvCharset charset, KvDataRef &r_data) {
    return ConvertData(data, r_data, [charset](const uint8_t *bytes, uint32_t length, uint8_t *output,
                                               uint32_t capacity) {
        return KvCharsFromUtf16ToCharset(bytes, length, charset, output, capacity);
    });
}
