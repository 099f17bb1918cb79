// Strings to newly allocated native, UTF-16, UTF-8 and UTF-32 buffers, from
// wide and length-prefixed strings, and normalised copies.
#include "foundation/kv_string_encoding.h"

#include <cstring>

#include "foundation/kv_text_filter.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace {

// Turns strings into newly allocated buffers that the caller must free with KvMemoryDeallocate,
// and builds strings from wide, length-prefixed and raw data. The converters allocate room for a
// terminator, fill the buffer and set their result parameters last, so a failed call leaves those
// untouched. Normalised copies take the text as UTF-16 from BorrowUnits and run a Normaliser over
// it in NormalisedCopy, except where a plain copy will do. The range here covers any string, as
// the getters cut it to the length.
constexpr KvIndexRange kWhole{0, 0xFFFFFFFFu};

// The count is 64 bits wide so that a 32-bit length plus one, and its size in bytes, cannot wrap.
// Room for a terminator has to be included by the caller.
template <typename T>
bool AllocateUnits(uint64_t count, T *&r_buffer) {
    void *block = nullptr;
    if (!KvMemoryAllocate(count * sizeof(T), &block))
        return false;
    r_buffer = static_cast<T *>(block);
    return true;
}

bool IsHighSurrogate(KvUnichar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(KvUnichar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The string's text as UTF-16 units: its own buffer, or a mapped copy of
// native text (freed by the caller when r_owned is set).
bool BorrowUnits(KvStringRef string, const KvUnichar *&r_units, uint32_t &r_count, KvUnichar *&r_owned) {
    __KvString *direct = Resolve(string);
    r_count = Length(direct);
    r_owned = nullptr;
    // The borrowed buffer still belongs to the string, so the units may be used only while the
    // string lives and is not edited.
    if (IsUnicodeStorage(direct)) {
        r_units = direct->chars;
        return true;
    }
    // The extra unit keeps the request above zero bytes for an empty string; it is not filled, so
    // the units must be used with r_count and not as a terminated string.
    if (!AllocateUnits(uint64_t(r_count) + 1, r_owned))
        return false;
    for (uint32_t i = 0; i < r_count; ++i)
        r_owned[i] = NativeToUnicode(uint8_t(direct->native[i]));
    r_units = r_owned;
    return true;
}

// Delivers a newly allocated buffer and its count, which the caller then owns; a false answer
// leaves nothing to free.
typedef bool (*Normaliser)(const KvUnichar *, uint32_t, KvUnichar *&, uint32_t &);

bool NormalisedCopy(const KvUnichar *units, uint32_t count, Normaliser normalise, KvStringRef &r_string) {
    KvUnichar *normalised = nullptr;
    uint32_t normalised_count = 0;
    if (!normalise(units, count, normalised, normalised_count))
        return false;
    // An empty result becomes an ordinary empty string, and the buffer is freed here because no
    // string takes it over.
    if (normalised_count == 0) {
        KvMemoryDeallocate(normalised);
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    }
    // On success the new string owns the buffer; on failure it is still ours and has to be freed.
    if (!KvStringCreateWithCharsAndRelease(normalised, normalised_count, r_string)) {
        KvMemoryDeallocate(normalised);
        return false;
    }
    return true;
}

// The normalised text of a string in either storage form.
bool NormalisedCopyOf(KvStringRef string, Normaliser normalise, KvStringRef &r_string) {
    const KvUnichar *units = nullptr;
    uint32_t count = 0;
    KvUnichar *owned = nullptr;
    if (!BorrowUnits(string, units, count, owned))
        return false;
    bool copied = NormalisedCopy(units, count, normalise, r_string);
    // Must wait until the normaliser has read the units. When they were borrowed, owned is null
    // and the string's buffer stays as it is.
    KvMemoryDeallocate(owned);
    return copied;
}

// NFD and NFKD decompose native letters, so the text is taken as UTF-16.
bool DecomposedCopy(KvStringRef string, Normaliser normalise, KvStringRef &r_string) {
    // Empty text has nothing to decompose, so a copy is enough.
    if (KvStringGetLength(string) == 0)
        return KvStringCopy(string, r_string);
    if (KvStringGetCharPtr(string) == nullptr)
        return false;
    return NormalisedCopyOf(string, normalise, r_string);
}

} // namespace

bool KvStringConvertToNative(KvStringRef string, KvNativeChar *&r_chars, uint32_t &r_count) {
    uint32_t length = KvStringGetLength(string);
    KvNativeChar *buffer = nullptr;
    if (!AllocateUnits(uint64_t(length) + 1, buffer))
        return false;
    KvStringGetNativeChars(string, kWhole, buffer);
    // The terminator is not counted in r_count.
    buffer[length] = 0;
    r_chars = buffer;
    r_count = length;
    return true;
}

bool KvStringConvertToAscii(KvStringRef string, KvNativeChar *&r_chars, uint32_t &r_count) {
    if (!KvStringConvertToNative(string, r_chars, r_count))
        return false;
    // Works on the converted bytes, so one byte gives one character and the count stays the same:
    // a native e with an acute accent becomes a single question mark.
    for (uint32_t i = 0; i < r_count; ++i)
        if (uint8_t(r_chars[i]) >= 0x80)
            r_chars[i] = '?';
    return true;
}

// The UTF-16 counterpart of KvStringConvertToNative, with a zero unit after the text.
bool KvStringConvertToUnicode(KvStringRef string, KvUnichar *&r_chars, uint32_t &r_count) {
    uint32_t length = KvStringGetLength(string);
    KvUnichar *buffer = nullptr;
    if (!AllocateUnits(uint64_t(length) + 1, buffer))
        return false;
    KvStringGetChars(string, kWhole, buffer);
    buffer[length] = 0;
    r_chars = buffer;
    r_count = length;
    return true;
}

bool KvStringConvertToUTF8(KvStringRef string, char *&r_bytes, uint32_t &r_count) {
    // Native text of ASCII characters is its own UTF-8, with no UTF-16 copy
    // between: most names, paths and environment values.
    const __KvString *direct = Resolve(string);
    if (!IsUnicodeStorage(direct)) {
        uint32_t length = Length(direct);
        char *buffer = nullptr;
        if (!AllocateUnits(uint64_t(length) + 1, buffer))
            return false;
        uint32_t at = 0;
        // The length is tested before the byte is read, and the loop stops at the first character
        // outside ASCII.
        for (KvUnichar unit; at < length && (unit = NativeToUnicode(uint8_t(direct->native[at]))) < 0x80; ++at)
            buffer[at] = char(unit);
        if (at == length) {
            buffer[length] = 0;
            r_bytes = buffer;
            r_count = length;
            return true;
        }
        // A character beyond ASCII needs two or more bytes, so this buffer may be too small; the
        // general path starts again from the beginning.
        KvMemoryDeallocate(buffer);
    }
    const KvUnichar *units = nullptr;
    uint32_t count = 0;
    KvUnichar *owned = nullptr;
    if (!BorrowUnits(string, units, count, owned))
        return false;
    // The first call, without a buffer, just measures, so that the second one fills a buffer of
    // the exact size.
    uint32_t size = KvUtf8Encode(units, count, nullptr, 0);
    char *buffer = nullptr;
    bool allocated = AllocateUnits(uint64_t(size) + 1, buffer);
    if (allocated) {
        KvUtf8Encode(units, count, reinterpret_cast<uint8_t *>(buffer), size);
        buffer[size] = 0;
        r_bytes = buffer;
        r_count = size;
    }
    // Runs whether or not the output could be allocated, so the mapped copy does not leak.
    KvMemoryDeallocate(owned);
    return allocated;
}

// Without the count, a zero character inside the text looks like its end to the caller.
bool KvStringConvertToUTF8String(KvStringRef string, char *&r_bytes) {
    uint32_t count = 0;
    return KvStringConvertToUTF8(string, r_bytes, count);
}

bool KvStringConvertToUTF32(KvStringRef string, uint32_t *&r_codepoints, uint32_t &r_count) {
    __KvString *direct = Resolve(string);
    uint32_t length = Length(direct);
    uint32_t *buffer = nullptr;
    // One entry per unit is the upper bound, since a surrogate pair yields one code point from two
    // units.
    if (!AllocateUnits(uint64_t(length) + 1, buffer))
        return false;
    uint32_t count = 0;
    if (IsNativeStorage(direct)) {
        for (uint32_t i = 0; i < length; ++i)
            buffer[count++] = NativeToUnicode(uint8_t(direct->native[i]));
    } else {
        const KvUnichar *units = direct->chars;
        for (uint32_t i = 0; i < length; ++i) {
            KvUnichar unit = units[i];
            if (IsHighSurrogate(unit) && i + 1 < length) {
                // A high surrogate followed by anything but a low one fails the whole conversion,
                // after freeing the buffer.
                if (!IsLowSurrogate(units[i + 1])) {
                    KvMemoryDeallocate(buffer);
                    return false;
                }
                // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                buffer[count++] = 0x10000 + ((uint32_t(unit) & 0x3FF) << 10) + (uint32_t(units[i + 1]) & 0x3FF);
                ++i;
            } else {
                // Also takes a low surrogate on its own and a high one that ends the text; both
                // are passed through unchanged.
                buffer[count++] = unit;
            }
        }
    }
    buffer[count] = 0;
    void *shrunk = nullptr;
    // Gives back the room saved by surrogate pairs. A failed reallocation is no error: the larger
    // buffer is kept and returned.
    if (count < length && KvMemoryReallocate(buffer, (uint64_t(count) + 1) * sizeof(uint32_t), &shrunk))
        buffer = static_cast<uint32_t *>(shrunk);
    r_codepoints = buffer;
    r_count = count;
    return true;
}

bool KvStringConvertToCString(KvStringRef string, char *&r_chars) {
    uint32_t count = 0;
    return KvStringConvertToNative(string, r_chars, count);
}

bool KvStringConvertToWString(KvStringRef string, KvUnichar *&r_chars) {
    uint32_t count = 0;
    return KvStringConvertToUnicode(string, r_chars, count);
}

bool KvStringNormalizeAndConvertToNative(KvStringRef string, KvNativeChar *&r_chars, uint32_t &r_count) {
    KvStringRef normalised = nullptr;
    // Composing first lets e followed by U+0301 become the one character that a native set may
    // hold, where the separate mark might have no native form.
    if (!KvStringNormalizedCopyNFC(string, normalised))
        return false;
    bool converted = KvStringConvertToNative(normalised, r_chars, r_count);
    // Released on both outcomes; the converted buffer does not depend on it.
    KvValueRelease(normalised);
    return converted;
}

bool KvStringNormalizeAndConvertToCString(KvStringRef string, char *&r_chars) {
    uint32_t count = 0;
    return KvStringNormalizeAndConvertToNative(string, r_chars, count);
}

bool KvStringCreateWithWString(const KvUnichar *chars, KvStringRef &r_string) {
    uint32_t count = 0;
    // A null pointer leaves the count at zero and gives an empty string.
    if (chars != nullptr)
        while (chars[count] != 0)
            ++count;
    return KvStringCreateWithChars(chars, count, r_string);
}

bool KvStringCreateWithWStringAndRelease(KvUnichar *chars, KvStringRef &r_string) {
    // The buffer is freed after success alone, so on failure the caller still owns it.
    if (!KvStringCreateWithWString(chars, r_string))
        return false;
    KvMemoryDeallocate(chars);
    return true;
}

bool KvStringCreateWithPascalString(const uint8_t *pascal, KvStringRef &r_string) {
    // The first byte is the length, so the text holds at most 255 bytes and needs no terminator:
    // 3, 'a', 'b', 'c' gives "abc".
    return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(pascal + 1), pascal[0], r_string);
}

bool KvStringCreateFromDataBytes(KvDataRef data, KvStringRef &r_string) {
    uint32_t count = KvDataGetLength(data);
    if (count == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    const uint8_t *bytes = KvDataGetBytePtr(data);
    KvUnichar *units = nullptr;
    if (!AllocateUnits(count, units))
        return false;
    // Widens each byte to the unit of the same value, whatever the native encoding: 0xE9 becomes
    // U+00E9.
    for (uint32_t i = 0; i < count; ++i)
        units[i] = bytes[i];
    bool created = KvStringCreateUnicodeWithChars(units, count, r_string);
    // The string was given the units without handing them over, so they are freed on either
    // outcome.
    KvMemoryDeallocate(units);
    return created;
}

// Native text is composed already.
bool KvStringNormalizedCopyNFC(KvStringRef string, KvStringRef &r_string) {
    if (IsNativeStorage(Resolve(string)))
        return KvStringCopy(string, r_string);
    return NormalisedCopyOf(string, KvUnicodeNormaliseNFC, r_string);
}

// Native sets hold compatibility characters (ligatures, the trade mark
// sign), so native text is normalised too.
bool KvStringNormalizedCopyNFKC(KvStringRef string, KvStringRef &r_string) {
    // Skips the normaliser for empty text, as DecomposedCopy does.
    if (KvStringGetLength(string) == 0)
        return KvStringCopy(string, r_string);
    return NormalisedCopyOf(string, KvUnicodeNormaliseNFKC, r_string);
}

bool KvStringNormalizedCopyNFD(KvStringRef string, KvStringRef &r_string) {
    return DecomposedCopy(string, KvUnicodeNormaliseNFD, r_string);
}

bool KvStringNormalizedCopyNFKD(KvStringRef string, KvStringRef &r_string) {
    return DecomposedCopy(string, KvUnicodeNormaliseNFKD, r_string);
}
