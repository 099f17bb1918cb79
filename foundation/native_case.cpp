// The case tables of the two native character sets, built once from their
// one-to-one case pairs.
#include "foundation/native_case_internal.h"

#include <array>

#include "foundation/platform_record.h"

namespace {

struct CasePair {
    uint8_t upper;
    uint8_t lower;
};

// Pairs beyond A-Z / a-z.
constexpr CasePair kWindows1252Pairs[] = {
    {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF},
};
constexpr CasePair kMacRomanPairs[] = {
    {0x80, 0x8A}, {0x81, 0x8C}, {0x82, 0x8D}, {0x83, 0x8E}, {0x84, 0x96}, {0x85, 0x9A}, {0x86, 0x9F},
    {0xAE, 0xBE}, {0xAF, 0xBF}, {0xCB, 0x88}, {0xCC, 0x8B}, {0xCD, 0x9B}, {0xCE, 0xCF}, {0xD9, 0xD8},
    {0xE5, 0x89}, {0xE6, 0x90}, {0xE7, 0x87}, {0xE8, 0x91}, {0xE9, 0x8F}, {0xEA, 0x92}, {0xEB, 0x94},
    {0xEC, 0x95}, {0xED, 0x93}, {0xEE, 0x97}, {0xEF, 0x99}, {0xF1, 0x98}, {0xF2, 0x9C}, {0xF3, 0x9E},
    {0xF4, 0x9D},
};

// Mappings for the 256 byte values. BuildTables first makes each byte its own lower and upper
// case, so bytes outside the pairs map to themselves and stay uncased.
struct CaseTables {
    std::array<uint8_t, 256> lower{};
    std::array<uint8_t, 256> upper{};
    std::array<bool, 256> cased{};

    // Records both directions at once, so lower and upper stay inverse to each other for a pair. A
    // byte may appear in one pair only, since a second would overwrite its partner.
    void Pair(uint8_t up, uint8_t low) {
        lower[up] = low;
        upper[low] = up;
        cased[up] = true;
        cased[low] = true;
    }
};

template <size_t N>
CaseTables BuildTables(const CasePair (&pairs)[N], bool latin1_letters) {
    CaseTables tables;
    for (int byte = 0; byte < 256; ++byte) {
        tables.lower[byte] = uint8_t(byte);
        tables.upper[byte] = uint8_t(byte);
    }
    for (int letter = 0; letter < 26; ++letter)
        tables.Pair(uint8_t('A' + letter), uint8_t('a' + letter));
    for (const CasePair &pair : pairs)
        tables.Pair(pair.upper, pair.lower);
    if (latin1_letters) {
        // Upper and lower lie 0x20 apart here, as 0xC9 and 0xE9 do. 0xD7 has no partner, and
        // stopping at 0xDE keeps 0xFF for its pair with 0x9F.
        for (int byte = 0xC0; byte <= 0xDE; ++byte)
            if (byte != 0xD7)
                tables.Pair(uint8_t(byte), uint8_t(byte + 0x20));
    }
    return tables;
}

// Both tables are built on the first call, which C++ does once even with several threads. The
// encoding is looked at on each call, and one other than Windows-1252 gets the Mac table.
const CaseTables &Tables() {
    static const CaseTables windows = BuildTables(kWindows1252Pairs, true);
    static const CaseTables mac = BuildTables(kMacRomanPairs, false);
    return KvPlatformRecordGet().nativeEncoding == kKvTextEncodingWindows1252 ? windows : mac;
}

} // namespace

uint8_t KvNativeCharLowercase(uint8_t character) { return Tables().lower[character]; }

uint8_t KvNativeCharUppercase(uint8_t character) { return Tables().upper[character]; }

bool KvNativeCharIsCasedLetter(uint8_t character) { return Tables().cased[character]; }

void KvNativeCharsLowercase(uint8_t *chars, uint32_t count) {
    // Fetched once, so the loop costs no call per byte.
    const CaseTables &tables = Tables();
    for (uint32_t i = 0; i < count; ++i)
        chars[i] = tables.lower[chars[i]];
}

void KvNativeCharsUppercase(uint8_t *chars, uint32_t count) {
    const CaseTables &tables = Tables();
    for (uint32_t i = 0; i < count; ++i)
        chars[i] = tables.upper[chars[i]];
}
