// Strings from and to encoded bytes: ASCII, the native single-byte set,
// UTF-8, UTF-16 and UTF-32 in either byte order.
#include "foundation/kv_string_encoding.h"

#include <cstring>

#include "foundation/kv_text_filter.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace {

// Decides which of the explicit byte orders need swapping; the code that reads and writes the
// units looks only at the swapped flag.
constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

enum class Form { Unsupported, Ascii, Native, Utf8, Utf16, Utf32 };

struct EncodingForm {
    Form form;
    bool swapped; // bytes in the opposite order to the host's
};

// The single place that decides what is supported, used by the query and by both directions of
// conversion, so they cannot disagree about an encoding.
EncodingForm FormOf(KvTextEncoding encoding) {
    switch (encoding) {
    case kKvTextEncodingASCII:
        return {Form::Ascii, false};
    case kKvTextEncodingWindows1252:
    case kKvTextEncodingMacRoman:
        // Only the single-byte set that is native on this platform is handled, as its bytes are
        // stored unchanged; the other one is reported as unsupported.
        return {encoding == KvTextEncodingGetNative() ? Form::Native : Form::Unsupported, false};
    case kKvTextEncodingUTF8:
        return {Form::Utf8, false};
    case kKvTextEncodingUTF16LE:
        // On a little-endian host this is false and the big-endian case below is true; on a
        // big-endian host it is the reverse. The encodings that name no order use the host's.
        return {Form::Utf16, !kHostIsLittleEndian};
    case kKvTextEncodingUTF16BE:
        return {Form::Utf16, kHostIsLittleEndian};
    case kKvTextEncodingUTF16:
        return {Form::Utf16, false};
    case kKvTextEncodingUTF32LE:
        return {Form::Utf32, !kHostIsLittleEndian};
    case kKvTextEncodingUTF32BE:
        return {Form::Utf32, kHostIsLittleEndian};
    case kKvTextEncodingUTF32:
        return {Form::Utf32, false};
    default:
        return {Form::Unsupported, false};
    }
}

// 0x1234 becomes 0x123400 combined with 0x12, and the cast keeps the low 16 bits, 0x3412.
uint16_t Swap16(uint16_t value) { return uint16_t((value << 8) | (value >> 8)); }

uint32_t Swap32(uint32_t value) { return __builtin_bswap32(value); }

// True when no byte has its top bit set: such UTF-8 is the same bytes in
// either native set.
bool IsAscii(const uint8_t *bytes, uint32_t count) {
    // Bytes are combined eight at a time and tested once at the end. For 11 bytes that is one word
    // and three single bytes, which land in the low byte, where the mask also has its bit. An
    // empty input counts as ASCII.
    uint64_t seen = 0;
    uint32_t at = 0;
    for (; at + 8 <= count; at += 8) {
        // Copied out rather than read through a cast pointer, since the bytes may have any
        // alignment.
        uint64_t word;
        memcpy(&word, bytes + at, 8);
        seen |= word;
    }
    for (; at < count; at++)
        seen |= bytes[at];
    return (seen & 0x8080808080808080ull) == 0;
}

bool DecodeUtf8(const uint8_t *bytes, uint32_t count, KvStringRef &r_string) {
    // Names and keys read from modules and files are mostly plain ASCII:
    // they need neither the decoder's two passes nor a UTF-16 buffer.
    if (IsAscii(bytes, count))
        return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes), count, r_string);
    // The first call has no buffer and only counts the units; the second fills a buffer of just
    // that size. Both must be given the same bytes and count for the sizes to agree.
    uint32_t units = KvUtf8Decode(bytes, count, nullptr, 0);
    if (units == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    KvUnichar *buffer = nullptr;
    if (!KvMemoryAllocate(units * sizeof(KvUnichar), reinterpret_cast<void **>(&buffer)))
        return false;
    KvUtf8Decode(bytes, count, buffer, units);
    // The text may still end up in native storage if all its units fit. The buffer is only a
    // stopover and is freed whether or not the string was created.
    bool created = KvStringCreateWithChars(buffer, units, r_string);
    KvMemoryDeallocate(buffer);
    return created;
}

bool DecodeUtf16(const uint8_t *bytes, uint32_t count, bool swapped, KvStringRef &r_string) {
    // An odd last byte is ignored: 7 bytes give 3 units, and a single byte gives the empty string.
    // A leading byte order mark is not interpreted but kept as an ordinary unit.
    uint32_t units = count / 2;
    if (units == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    KvUnichar *buffer = nullptr;
    if (!KvMemoryAllocate(units * sizeof(KvUnichar), reinterpret_cast<void **>(&buffer)))
        return false;
    memcpy(buffer, bytes, units * sizeof(KvUnichar));
    if (swapped)
        for (uint32_t i = 0; i < units; ++i)
            buffer[i] = KvUnichar(Swap16(uint16_t(buffer[i])));
    bool created = KvStringCreateWithChars(buffer, units, r_string);
    KvMemoryDeallocate(buffer);
    return created;
}

bool DecodeUtf32(const uint8_t *bytes, uint32_t count, bool swapped, KvStringRef &r_string) {
    // One to three bytes left over at the end are ignored, so 10 bytes give 2 code points.
    uint32_t codepoints = count / 4;
    if (codepoints == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    // Two units at most per code point: the buffer never has to grow.
    KvUnichar *buffer = nullptr;
    // The size is computed in 64 bits so that the doubling cannot wrap.
    if (!KvMemoryAllocate(uint64_t(codepoints) * 2 * sizeof(KvUnichar), reinterpret_cast<void **>(&buffer)))
        return false;
    uint32_t units = 0;
    for (uint32_t i = 0; i < codepoints; ++i) {
        uint32_t value;
        memcpy(&value, bytes + 4 * i, 4);
        if (swapped)
            value = Swap32(value);
        if (value < 0x10000) {
            buffer[units++] = KvUnichar(value);
        } else {
            // 0x10437 leaves an offset of 0x437: shifted by ten it is 1, giving 0xD801, and the
            // low ten bits, 0x37, give 0xDC37. Values below 0x10000 take a single unit.
            uint32_t offset = value - 0x10000;
            buffer[units++] = KvUnichar(0xD800 + ((offset >> 10) & 0x3FF));
            buffer[units++] = KvUnichar(0xDC00 + (offset & 0x3FF));
        }
    }
    bool created = KvStringCreateWithChars(buffer, units, r_string);
    KvMemoryDeallocate(buffer);
    return created;
}

} // namespace

KvTextEncoding KvTextEncodingGetNative(void) { return KvPlatformRecordGet().nativeEncoding; }

bool KvTextEncodingIsSupported(KvTextEncoding encoding) { return FormOf(encoding).form != Form::Unsupported; }

// The unnamed flag has no effect here. The bytes remain the caller's, as each branch copies or
// decodes them into storage of its own.
bool KvStringCreateWithBytes(const uint8_t *bytes, uint32_t count, KvTextEncoding encoding, bool,
                             KvStringRef &r_string) {
    // Answered before the encoding is looked at, so zero bytes give the empty string even in an
    // unsupported encoding.
    if (count == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    EncodingForm form = FormOf(encoding);
    switch (form.form) {
    case Form::Ascii:
    case Form::Native:
        return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes), count, r_string);
    case Form::Utf8:
        return DecodeUtf8(bytes, count, r_string);
    case Form::Utf16:
        return DecodeUtf16(bytes, count, form.swapped, r_string);
    case Form::Utf32:
        return DecodeUtf32(bytes, count, form.swapped, r_string);
    case Form::Unsupported:
        break;
    }
    // An unsupported encoding is reported by the result alone; no error is thrown here.
    return false;
}

bool KvStringCreateWithBytesAndRelease(uint8_t *bytes, uint32_t count, KvTextEncoding encoding, bool external,
                                       KvStringRef &r_string) {
    Form form = FormOf(encoding).form;
    // Single-byte text is already in storage form, so the buffer itself is handed to the string
    // instead of being copied. Other forms, and an empty input, are decoded into a new string
    // first and the bytes freed afterwards. If decoding fails, the bytes still belong to the
    // caller.
    if (count != 0 && (form == Form::Ascii || form == Form::Native))
        return KvStringCreateWithNativeCharsAndRelease(reinterpret_cast<KvNativeChar *>(bytes), count, r_string);
    if (!KvStringCreateWithBytes(bytes, count, encoding, external, r_string))
        return false;
    KvMemoryDeallocate(bytes);
    return true;
}

bool KvStringDecode(KvDataRef data, KvTextEncoding encoding, bool external, KvStringRef &r_string) {
    return KvStringCreateWithBytes(KvDataGetBytePtr(data), KvDataGetLength(data), encoding, external,
                                   r_string);
}

// The data is released even when decoding fails, unlike the bytes of
// KvStringCreateWithBytesAndRelease, so the caller must not use its reference afterwards.
bool KvStringDecodeAndRelease(KvDataRef data, KvTextEncoding encoding, bool external, KvStringRef &r_string) {
    bool decoded = KvStringDecode(data, encoding, external, r_string);
    KvValueRelease(data);
    return decoded;
}

// On success the caller owns the block in r_bytes, and r_count is its size in bytes, not in
// characters.
bool KvStringConvertToBytes(KvStringRef string, KvTextEncoding encoding, bool, uint8_t *&r_bytes,
                            uint32_t &r_count) {
    EncodingForm form = FormOf(encoding);
    switch (form.form) {
    case Form::Ascii:
        return KvStringConvertToAscii(string, reinterpret_cast<KvNativeChar *&>(r_bytes), r_count);
    case Form::Native:
        return KvStringConvertToNative(string, reinterpret_cast<KvNativeChar *&>(r_bytes), r_count);
    case Form::Utf8:
        return KvStringConvertToUTF8(string, reinterpret_cast<char *&>(r_bytes), r_count);
    case Form::Utf16: {
        KvUnichar *units = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToUnicode(string, units, count))
            return false;
        // The converted units are this function's own copy, so they can be swapped in place
        // without touching the string.
        if (form.swapped)
            for (uint32_t i = 0; i < count; ++i)
                units[i] = KvUnichar(Swap16(uint16_t(units[i])));
        r_bytes = reinterpret_cast<uint8_t *>(units);
        // The conversion counts units of two bytes, so 3 units are reported as 6 bytes; UTF-32
        // below multiplies by 4 in the same way.
        r_count = count * 2;
        return true;
    }
    case Form::Utf32: {
        uint32_t *codepoints = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToUTF32(string, codepoints, count))
            return false;
        if (form.swapped)
            for (uint32_t i = 0; i < count; ++i)
                codepoints[i] = Swap32(codepoints[i]);
        r_bytes = reinterpret_cast<uint8_t *>(codepoints);
        r_count = count * 4;
        return true;
    }
    case Form::Unsupported:
        break;
    }
    return false;
}

bool KvStringEncode(KvStringRef string, KvTextEncoding encoding, bool external, KvDataRef &r_data) {
    uint8_t *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToBytes(string, encoding, external, bytes, count))
        return false;
    // On success the data object takes over the block. If it cannot be created, the block is still
    // owned here and must be freed.
    if (!KvDataCreateWithBytesAndRelease(bytes, count, r_data)) {
        KvMemoryDeallocate(bytes);
        return false;
    }
    return true;
}

// The string's reference is consumed whatever the outcome, so a caller that wants to try another
// encoding after a failure must hold a reference of its own.
bool KvStringEncodeAndRelease(KvStringRef string, KvTextEncoding encoding, bool external, KvDataRef &r_data) {
    bool encoded = KvStringEncode(string, encoding, external, r_data);
    KvValueRelease(string);
    return encoded;
}
