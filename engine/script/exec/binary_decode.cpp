// binaryDecode: bytes unpacked into values under a format of letters.
#include <cstring>

#include "engine/script/exec/binary_format.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/filters.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// The last byte is taken first and ends up highest, so bytes 01 02 give 0x0201. The width must not
// exceed 8.
uint64_t LoadLittle(const uint8_t *bytes, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = width; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

uint64_t LoadBig(const uint8_t *bytes, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The width of a number letter, 0 for any other letter.
uint32_t NumberWidth(KvUnichar letter) {
    // The main loop relies on the 0 to tell number letters from others. A letter added here needs
    // its case in DecodeNumber too, whose default reads eight bytes.
    switch (letter) {
    case 'c':
    case 'C':
        return 1;
    case 's':
    case 'S':
    case 'n':
    case 'm':
        return 2;
    case 'i':
    case 'I':
    case 'N':
    case 'M':
    case 'f':
        return 4;
    case 'd':
        return 8;
    default:
        return 0;
    }
}

// The caller makes sure that the letter's full width can be read. The casts to a signed type of
// the same width bring back the sign: bytes FF FE give -257 under s (0xFEFF), 65279 under S and -2
// under n (0xFFFE).
double DecodeNumber(KvUnichar letter, const uint8_t *bytes) {
    switch (letter) {
    case 'c':
        return int8_t(bytes[0]);
    case 'C':
        return bytes[0];
    case 's':
        return int16_t(LoadLittle(bytes, 2));
    case 'S':
        return uint16_t(LoadLittle(bytes, 2));
    case 'n':
        return int16_t(LoadBig(bytes, 2));
    case 'm':
        return uint16_t(LoadBig(bytes, 2));
    case 'i':
        return int32_t(uint32_t(LoadLittle(bytes, 4)));
    case 'I':
        return uint32_t(LoadLittle(bytes, 4));
    case 'N':
        return int32_t(uint32_t(LoadBig(bytes, 4)));
    case 'M':
        return uint32_t(LoadBig(bytes, 4));
    // f and d are copied as they lie in memory, so they follow the machine's byte order; memcpy
    // also works where the data is not aligned for the type.
    case 'f': {
        float single;
        std::memcpy(&single, bytes, 4);
        return single;
    }
    default: {
        double real;
        std::memcpy(&real, bytes, 8);
        return real;
    }
    }
}

bool IsTextLetter(KvUnichar letter) {
    return letter == 'a' || letter == 'A' || letter == 'u' || letter == 'U' || letter == 'b' || letter == 'B' ||
           letter == 'h' || letter == 'H';
}

// "0"/"1" per bit or a lower-case digit per nibble.
bool DecodeDigits(KvUnichar letter, const uint8_t *bytes, uint64_t count, KvValueRef &r_value) {
    static const char kHex[] = "0123456789abcdef";
    bool hex = letter == 'h' || letter == 'H';
    bool highFirst = letter == 'B' || letter == 'H';
    uint32_t width = hex ? 4 : 1;
    KvNativeChar *chars = nullptr;
    if (!KvMemoryAllocate(size_t(count), reinterpret_cast<void **>(&chars)))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t bit = i * width;
        uint32_t within = uint32_t(bit % 8);
        // Byte 0xA5 under H: digit 0 has shift 8 - 4 - 0 = 4 and gives a, digit 1 has shift 0 and
        // gives 5, so "a5". Under h the shifts are 0 and 4 and the text is "5a".
        uint32_t shift = highFirst ? 8 - width - within : within;
        uint32_t value = (bytes[bit / 8] >> shift) & ((1u << width) - 1);
        chars[i] = hex ? kHex[value] : char('0' + value);
    }
    KvStringRef string = nullptr;
    // On success the string has taken over the buffer; on failure it is still owned here and has
    // to be freed.
    if (!KvStringCreateWithNativeCharsAndRelease(chars, uint32_t(count), string)) {
        KvMemoryDeallocate(chars);
        return false;
    }
    r_value = string;
    return true;
}

// "a"/"A" native text, "u"/"U" text in the element's encoding; the capital
// letters drop their trailing padding.
bool DecodeText(const KvBinaryFormatElement &element, const uint8_t *bytes, uint64_t count, KvValueRef &r_value) {
    KvStringRef string = nullptr;
    if (element.letter == 'a' || element.letter == 'A') {
        if (element.letter == 'A')
            while (count > 0 && (bytes[count - 1] == 0 || bytes[count - 1] == ' '))
                --count;
        if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes), uint32_t(count), string))
            return false;
        r_value = string;
        return true;
    }
    // The padding is compared as an encoded space, which can take more than one byte, as in
    // UTF-16. The size test keeps an empty encoding from looping forever.
    if (element.letter == 'U') {
        KvDataRef space = nullptr;
        if (!KvStringEncode(KvSTR(" "), element.encoding, false, space))
            return false;
        KvAutoValue held(space);
        uint32_t size = KvDataGetLength(space);
        while (size != 0 && count >= size && std::memcmp(bytes + count - size, KvDataGetBytePtr(space), size) == 0)
            count -= size;
    }
    if (!KvStringCreateWithBytes(bytes, uint32_t(count), element.encoding, false, string))
        return false;
    r_value = string;
    return true;
}

} // namespace

void KvFiltersEvalBinaryDecode(KvExecutionContext &context, KvStringRef format, KvDataRef data,
                               KvValueRef *r_values, uint32_t count, uint32_t &r_decoded) {
    // The slots of r_values are overwritten without a release, so they must hold no references on
    // entry. After an error r_decoded still tells how far the stored values reach.
    const uint8_t *bytes = KvDataGetBytePtr(data);
    uint64_t length = KvDataGetLength(data);
    uint64_t at = 0;
    uint32_t position = 0;
    r_decoded = 0;

    KvBinaryFormatReader reader(format);
    KvBinaryFormatElement element;
    bool malformed = false;
    bool ended = false;
    // Decoding ends with the data: the format after that point is not read, so nothing in it is
    // checked.
    while (!ended && at < length && reader.next(element, malformed)) {
        // A zero count takes neither data nor a variable, and its letter is not checked.
        if (!element.star && element.count == 0)
            continue;
        KvUnichar letter = element.letter;
        uint32_t width = NumberWidth(letter);
        bool text = IsTextLetter(letter);
        if (width == 0 && !text && letter != 'x') {
            context.throwError(kKvScriptErrorBinaryDecodeLetter);
            return;
        }
        if (letter != 'x' && position >= count) {
            context.throwError(kKvScriptErrorBinaryDecodeVariable);
            return;
        }
        uint64_t remaining = length - at;

        if (text) {
            bool hex = letter == 'h' || letter == 'H';
            bool bits = letter == 'b' || letter == 'B';
            // Units are digits for h and b and bytes for the rest. Digits are rounded up to whole
            // bytes: H3 needs (3 + 1) / 2 = 2 bytes, B9 needs (9 + 7) / 8 = 2.
            uint64_t units = element.star ? (hex ? remaining * 2 : bits ? remaining * 8 : remaining) : element.count;
            uint64_t needed = hex ? (units + 1) / 2 : bits ? (units + 7) / 8 : units;
            // The helpers narrow the count to 32 bits, so it is bounded first, even where the data
            // is shorter.
            if (units > kKvFiltersDataLimit) {
                context.status = kKvEngineStatusError;
                return;
            }
            if (needed <= remaining) {
                KvValueRef value = nullptr;
                bool made = hex || bits ? DecodeDigits(letter, bytes + at, units, value)
                                        : DecodeText(element, bytes + at, units, value);
                if (!made) {
                    context.status = kKvEngineStatusError;
                    return;
                }
                r_values[position] = value;
                at += needed;
            }
            // A value too long for the data leaves its variable as it was,
            // but its position still counts.
            r_decoded = position + 1;
        } else if (width != 0) {
            uint64_t repeat = element.star ? 1 : element.count;
            for (uint64_t i = 0; i < repeat; ++i) {
                // at never passes length, so the subtraction cannot wrap. Running short stops
                // without an error and keeps the numbers already stored.
                if (length - at < width) {
                    ended = true;
                    break;
                }
                // The first number uses the element's own position, each further one the next: i3
                // at position 0 fills 0, 1 and 2, and the step after the branches moves on to 3.
                if (i > 0 && ++position >= count) {
                    context.throwError(kKvScriptErrorBinaryDecodeData);
                    return;
                }
                KvNumberRef number = nullptr;
                if (!KvNumberCreateWithReal(DecodeNumber(letter, bytes + at), number)) {
                    context.status = kKvEngineStatusError;
                    return;
                }
                r_values[position] = number;
                r_decoded = position + 1;
                at += width;
            }
        } else {
            // A star or a count beyond the data moves to the end, which also ends the loop.
            at = element.star || element.count > remaining ? length : at + element.count;
            // Skipped bytes use up a position too and leave its slot alone, but they may stand
            // after the last variable.
            if (position < count)
                r_decoded = position + 1;
        }
        ++position;
    }
    if (malformed)
        context.status = kKvEngineStatusError;
}
