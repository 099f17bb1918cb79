// binaryEncode: values packed into bytes under a format of letters.
#include <cstring>

#include "engine/script/exec/binary_format.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/filters.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_index.h"

namespace {

// The output: grows by doubling, refuses to pass the data limit.
class ByteBuffer {
public:
    ~ByteBuffer() { KvMemoryDeallocate(m_bytes); }

    // Makes room for more bytes past m_length without changing the length. With length 60 and
    // capacity 64, ten more need 70, so the capacity doubles to 128. False means that the limit
    // was passed or memory ran out.
    bool reserve(uint64_t more) {
        uint64_t needed = uint64_t(m_length) + more;
        if (needed > kKvFiltersDataLimit)
            return false;
        if (needed <= m_capacity)
            return true;
        uint64_t capacity = m_capacity < 64 ? 64 : m_capacity;
        while (capacity < needed)
            capacity *= 2;
        // Doubling may overshoot the limit; needed was checked against it, so the lowered capacity
        // is still enough.
        if (capacity > kKvFiltersDataLimit)
            capacity = kKvFiltersDataLimit;
        void *grown = nullptr;
        // A separate pointer takes the result, so a failed call does not overwrite m_bytes, which
        // the destructor frees.
        if (!KvMemoryReallocate(m_bytes, size_t(capacity), &grown))
            return false;
        m_bytes = static_cast<uint8_t *>(grown);
        m_capacity = uint32_t(capacity);
        return true;
    }
    bool append(const void *bytes, uint64_t count) {
        if (!reserve(count))
            return false;
        // m_bytes is null until the first growth, and memcpy must not get a null pointer even for
        // no bytes.
        if (count != 0)
            std::memcpy(m_bytes + m_length, bytes, size_t(count));
        m_length += uint32_t(count);
        return true;
    }
    bool fill(uint8_t byte, uint64_t count) {
        if (!reserve(count))
            return false;
        if (count != 0)
            std::memset(m_bytes + m_length, byte, size_t(count));
        m_length += uint32_t(count);
        return true;
    }
    // Valid until the next reserve, append or fill, which may move the block.
    uint8_t *end() { return m_bytes + m_length; }
    bool take(KvDataRef &r_data) { return KvDataCreateWithBytes(m_bytes, m_length, r_data); }

private:
    uint8_t *m_bytes = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};

// Why an element stopped the operation.
enum class Failure { None, Value, Arguments, Status };

struct NativeText {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    ~NativeText() { KvMemoryDeallocate(chars); }
};

// Gives -1 for a character that is no digit of the base: bits take only 0 and 1, nibbles take
// letters of either case.
int DigitValue(KvUnichar c, bool hex) {
    if (c >= '0' && c <= (hex ? '9' : '1'))
        return c - '0';
    if (!hex)
        return -1;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "b"/"B" (bits, one a digit) and "h"/"H" (nibbles).
Failure EncodeDigits(ByteBuffer &x_out, KvStringRef digits, const KvBinaryFormatElement &element) {
    bool hex = element.letter == 'h' || element.letter == 'H';
    bool highFirst = element.letter == 'B' || element.letter == 'H';
    uint32_t bitsPerDigit = hex ? 4 : 1;
    uint32_t length = KvStringGetLength(digits);
    // A star takes as many digits as the text has. Otherwise digits beyond the count are ignored
    // and missing ones stay zero: H4 with "a" writes A0 00.
    uint64_t count = element.star ? length : element.count;
    uint64_t bytes = hex ? (count + 1) / 2 : (count + 7) / 8;
    uint64_t used = count < length ? count : length;
    // The bytes have to be zero before the loop, which only sets bits. The start pointer is taken
    // after the fill because the fill may move the block.
    if (!x_out.fill(0, bytes))
        return Failure::Status;
    uint8_t *start = x_out.end() - bytes;
    for (uint64_t i = 0; i < used; ++i) {
        int value = DigitValue(KvStringGetCharAtIndex(digits, uint32_t(i)), hex);
        if (value < 0)
            return Failure::Value;
        // "a5" under H puts 10 << 4 and then 5 << 0 into one byte, 0xA5; under h the shifts are 0
        // and 4, which gives 0x5A.
        uint64_t bit = i * bitsPerDigit;
        uint32_t within = uint32_t(bit % 8);
        uint32_t shift = highFirst ? 8 - bitsPerDigit - within : within;
        start[bit / 8] |= uint8_t(value << shift);
    }
    return Failure::None;
}

// 0x0102 in two bytes becomes 02 01; bits above the width are dropped.
void StoreLittle(uint8_t *r_bytes, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i)
        r_bytes[i] = uint8_t(value >> (8 * i));
}

// 0x0102 in two bytes becomes 01 02.
void StoreBig(uint8_t *r_bytes, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i)
        r_bytes[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

// The bytes of one number letter; false for a letter that is none.
bool EncodeNumber(KvUnichar letter, double value, uint8_t r_bytes[8], uint32_t &r_width) {
    switch (letter) {
    case 'c':
        r_width = 1;
        r_bytes[0] = uint8_t(KvBinaryTruncate32(value));
        return true;
    case 'C':
        r_width = 1;
        r_bytes[0] = uint8_t(KvBinaryTruncate64(value));
        return true;
    case 's':
        r_width = 2;
        StoreLittle(r_bytes, uint32_t(KvBinaryTruncate32(value)), 2);
        return true;
    case 'S':
        r_width = 2;
        StoreLittle(r_bytes, uint64_t(KvBinaryTruncate64(value)), 2);
        return true;
    case 'n':
        r_width = 2;
        StoreBig(r_bytes, uint32_t(KvBinaryTruncate32(value)), 2);
        return true;
    case 'm':
        r_width = 2;
        StoreBig(r_bytes, uint64_t(KvBinaryTruncate64(value)), 2);
        return true;
    case 'i':
        r_width = 4;
        StoreLittle(r_bytes, uint32_t(KvBinaryTruncate32(value)), 4);
        return true;
    case 'I':
        r_width = 4;
        StoreLittle(r_bytes, uint64_t(KvBinaryTruncate64(value)), 4);
        return true;
    case 'N':
        r_width = 4;
        StoreBig(r_bytes, uint32_t(KvBinaryTruncate32(value)), 4);
        return true;
    case 'M':
        r_width = 4;
        StoreBig(r_bytes, uint64_t(KvBinaryTruncate64(value)), 4);
        return true;
    // Single and double are copied in the machine's byte order, which is also how binaryDecode
    // reads them.
    case 'f': {
        r_width = 4;
        float single = KvBinaryRoundToFloat(value);
        std::memcpy(r_bytes, &single, 4);
        return true;
    }
    case 'd':
        r_width = 8;
        std::memcpy(r_bytes, &value, 8);
        return true;
    default:
        return false;
    }
}

bool IsNumberLetter(KvUnichar letter) {
    // Asking EncodeNumber with a throwaway value keeps the set of number letters in one place.
    uint8_t bytes[8];
    uint32_t width;
    return EncodeNumber(letter, 0, bytes, width);
}

// "u"/"U": whole, or grapheme by grapheme within the count.
Failure EncodeText(ByteBuffer &x_out, KvStringRef text, const KvBinaryFormatElement &element) {
    if (element.star) {
        KvAutoValue encoded;
        KvDataRef data = nullptr;
        if (!KvStringEncode(text, element.encoding, false, data))
            return Failure::Status;
        encoded.Reset(data);
        return x_out.append(KvDataGetBytePtr(data), KvDataGetLength(data)) ? Failure::None : Failure::Status;
    }
    // The whole field is reserved first, so the appends and fills below, which stay within it,
    // cannot fail and their results are not looked at.
    uint64_t room = element.count;
    if (!x_out.reserve(room))
        return Failure::Status;
    uint64_t written = 0;
    uint32_t length = KvStringGetLength(text);
    for (uint32_t at = 0; at < length;) {
        uint32_t next = KvStringNextGraphemeBoundary(text, at);
        // A boundary that does not move on would loop forever; the rest of the text is then taken
        // as one piece.
        if (next <= at || next > length)
            next = length;
        KvAutoString piece;
        KvDataRef data = nullptr;
        if (!KvStringCopySubstring(text, KvIndexRange{at, next - at}, piece.OutRef()) ||
            !KvStringEncode(piece, element.encoding, false, data))
            return Failure::Status;
        KvAutoValue held(data);
        uint32_t size = KvDataGetLength(data);
        // A grapheme that does not fit is left out whole, and so is the text after it. With room 5
        // and UTF-16, "abc" writes a and b in 4 bytes; c would make 6.
        if (written + size > room)
            break;
        x_out.append(KvDataGetBytePtr(data), size);
        written += size;
        at = next;
    }
    if (element.letter == 'U') {
        KvDataRef space = nullptr;
        if (!KvStringEncode(KvSTR(" "), element.encoding, false, space))
            return Failure::Status;
        KvAutoValue held(space);
        uint32_t size = KvDataGetLength(space);
        // Only whole spaces are added; with two-byte spaces and one byte left, the zero fill below
        // closes the gap.
        while (size != 0 && written + size <= room) {
            x_out.append(KvDataGetBytePtr(space), size);
            written += size;
        }
    }
    x_out.fill(0, room - written);
    return Failure::None;
}

} // namespace

void KvFiltersEvalBinaryEncode(KvExecutionContext &context, KvStringRef format, const KvValueRef *values,
                               uint32_t count, KvDataRef &r_data) {
    ByteBuffer out;
    KvBinaryFormatReader reader(format);
    KvBinaryFormatElement element;
    bool malformed = false;
    uint32_t next = 0;
    Failure failure = Failure::None;
    KvValueRef hint = nullptr;

    while (failure == Failure::None && reader.next(element, malformed)) {
        // A zero count writes nothing but still uses up a value if one is left.
        if (!element.star && element.count == 0) {
            if (next < count)
                ++next;
            continue;
        }
        if (next >= count) {
            failure = Failure::Arguments;
            break;
        }
        KvValueRef argument = values[next++];
        hint = argument;
        KvUnichar letter = element.letter;

        if (IsNumberLetter(letter)) {
            uint64_t repeat = element.star ? 1 : element.count;
            // next is already past the first value, so i3 with two values left compares 2 > 1 and
            // fails before any of its numbers is written. This keeps values[next++] below within
            // bounds. repeat is at least 1 here, so repeat - 1 cannot wrap.
            if (repeat - 1 > count - next) {
                failure = Failure::Arguments;
                break;
            }
            for (uint64_t i = 0; i < repeat && failure == Failure::None; ++i) {
                KvValueRef value = i == 0 ? argument : values[next++];
                hint = value;
                double real = 0;
                uint8_t bytes[8];
                uint32_t width = 0;
                if (!context.coerceToReal(value, real))
                    failure = Failure::Value;
                else if (!EncodeNumber(letter, real, bytes, width) || !out.append(bytes, width))
                    failure = Failure::Status;
            }
            continue;
        }

        switch (letter) {
        case 'a':
        case 'A':
        case 'x': {
            KvAutoString text;
            NativeText native;
            if (!context.coerceToString(argument, text.OutRef()) ||
                !KvStringConvertToNative(text, native.chars, native.count)) {
                failure = Failure::Status;
                break;
            }
            // x takes a value too, but writes zero bytes: with a star one for each character unit
            // of its text, else as many as the count says.
            if (letter == 'x') {
                if (!out.fill(0, element.star ? KvStringGetLength(text) : element.count))
                    failure = Failure::Status;
                break;
            }
            // Longer text is cut and shorter text padded, a with zeros and A with spaces: A5 with
            // "abc" writes abc and two spaces.
            uint64_t size = element.star ? native.count : element.count;
            uint64_t copied = size < native.count ? size : native.count;
            if (!out.append(native.chars, copied) || !out.fill(letter == 'a' ? 0 : ' ', size - copied))
                failure = Failure::Status;
            break;
        }
        case 'b':
        case 'B':
        case 'h':
        case 'H': {
            KvAutoString digits;
            failure = context.coerceToString(argument, digits.OutRef()) ? EncodeDigits(out, digits, element)
                                                                       : Failure::Value;
            break;
        }
        case 'u':
        case 'U': {
            KvAutoString text;
            failure = context.coerceToString(argument, text.OutRef()) ? EncodeText(out, text, element)
                                                                     : Failure::Value;
            break;
        }
        default:
            // The letter is at fault here, not the value, so the error names no value.
            hint = nullptr;
            failure = Failure::Value;
            break;
        }
    }

    // next returns false at the end of the format and for a bad clause alike; only the flag tells
    // them apart. Bytes built before a bad clause are not handed out.
    if (failure == Failure::None && malformed)
        failure = Failure::Status;
    switch (failure) {
    case Failure::None:
        if (!out.take(r_data))
            context.status = kKvEngineStatusError;
        return;
    case Failure::Value:
        context.throwError(kKvScriptErrorBinaryEncodeValue, hint);
        return;
    case Failure::Arguments:
        context.throwError(kKvScriptErrorBinaryEncodeArgument);
        return;
    case Failure::Status:
        context.status = kKvEngineStatusError;
        return;
    }
}
