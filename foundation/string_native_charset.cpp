// The native single-byte character set of the installed platform record, as
// lookup tables for the per-character mappings of the string modules.
#include <algorithm>
#include <iterator>

#include "foundation/kv_unicode.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

namespace kv_string {

// Maps native bytes to UTF-16 units by direct lookup, and units back to bytes through two tables:
// a direct one below 0x100 and a sorted list above it. LoadNativeCharset fills them from the
// encoding in the platform record, so it has to run before a lookup in either direction.
// UnicodeHighToNative then serves the sorted part by binary search.
KvUnichar g_nativeToUnicode[256];
uint16_t g_unicodeToNativeLow[256];

namespace {

struct HighEntry {
    KvUnichar unit;
    uint8_t byte;
};

// Units above 0xFF that have a native byte, sorted by unit.
HighEntry g_unicodeToNativeHigh[128];
uint32_t g_unicodeToNativeHighCount = 0;

// Outside Mac Roman just 0x80 to 0x9F need a mapping call; from 0xA0 on, byte and unit are equal.
KvUnichar ForwardMapping(KvTextEncoding encoding, uint32_t byte) {
    if (byte < 0x80)
        return KvUnichar(byte);
    if (encoding == kKvTextEncodingMacRoman)
        return KvUnichar(KvUnicodeMapFromMacRomanChar(uint8_t(byte)));
    if (byte < 0xA0)
        return KvUnichar(KvUnicodeMapFromNativeChar(uint8_t(byte)));
    return KvUnichar(byte);
}

} // namespace

void LoadNativeCharset() {
    KvTextEncoding encoding = KvPlatformRecordGet().nativeEncoding;
    std::fill(std::begin(g_unicodeToNativeLow), std::end(g_unicodeToNativeLow), kNoNative);
    g_unicodeToNativeHighCount = 0;
    for (uint32_t byte = 0; byte < 256; byte++) {
        KvUnichar unit = ForwardMapping(encoding, byte);
        g_nativeToUnicode[byte] = unit;
        // Bytes below 0x80 map to themselves and land here, so at most the other 128 reach the
        // high list, which has exactly that many places.
        if (unit < 0x100)
            g_unicodeToNativeLow[unit] = uint16_t(byte);
        else
            g_unicodeToNativeHigh[g_unicodeToNativeHighCount++] = HighEntry{unit, uint8_t(byte)};
    }
    // The binary search in UnicodeHighToNative depends on this order.
    std::sort(g_unicodeToNativeHigh, g_unicodeToNativeHigh + g_unicodeToNativeHighCount,
              [](const HighEntry &a, const HighEntry &b) { return a.unit < b.unit; });
}

// Leaves r_byte untouched when the unit has no native byte.
bool UnicodeHighToNative(KvUnichar unit, uint8_t &r_byte) {
    const HighEntry *begin = g_unicodeToNativeHigh;
    const HighEntry *end = begin + g_unicodeToNativeHighCount;
    const HighEntry *found = std::lower_bound(begin, end, unit,
                                              [](const HighEntry &entry, KvUnichar u) { return entry.unit < u; });
    if (found == end || found->unit != unit)
        return false;
    r_byte = found->byte;
    return true;
}

} // namespace kv_string
