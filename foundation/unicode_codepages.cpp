// The native single-byte code pages (Windows-1252, Mac OS Roman, the Latin-9
// reverse table) and the compositions of a base letter and one combining mark
// into a precomposed byte of each.
#include <unicode/unorm2.h>

#include <algorithm>
#include <vector>

#include "foundation/kv_unicode.h"

namespace {

// Bytes 0x80-0x9F; the five bytes the code page leaves unassigned stand for
// the C1 controls of the same value.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80-0xFF.
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// One row of a code-point-to-byte table. Lookup searches these rows by codepoint, so a table must
// be in ascending order before it is used.
struct ReverseEntry {
    KvCodepoint codepoint;
    uint8_t byte;
};

// Keep the rows in ascending code-point order: Latin9() searches its copy of them before Finish
// has sorted it. Code points without a row, such as ASCII, are reported as unmapped.
constexpr ReverseEntry kLatin9Reverse[] = {
    {0x00A5, 0xA5}, {0x00A7, 0xA7}, {0x00A9, 0xA9}, {0x00AA, 0xAA}, {0x00AB, 0xAB}, {0x00AC, 0xAC},
    {0x00AD, 0xAD}, {0x00AE, 0xAE}, {0x00AF, 0xAF}, {0x00B0, 0xB0}, {0x00B1, 0xB1}, {0x00B2, 0xB2},
    {0x00B3, 0xB3}, {0x00B5, 0xB5}, {0x00B6, 0xB6}, {0x00B7, 0xB7}, {0x00B9, 0xB9}, {0x00BA, 0xBA},
    {0x00BB, 0xBB}, {0x0152, 0xBC}, {0x0153, 0xBD}, {0x0160, 0xA6}, {0x0161, 0xA8}, {0x0178, 0xBE},
    {0x017D, 0xB4}, {0x017E, 0xB8}, {0x20AC, 0xA4},
};

// Latin-9 compositions are only those of its own letters beyond Latin-1.
constexpr KvCodepoint kLatin9Composed[] = {0x0160, 0x0178, 0x017D, 0x0161, 0x017E};

// Base and mark share one integer so that a single ordered comparison finds the pair. U+0065 with
// U+0301 has the key 0x00650301.
struct CompositionEntry {
    uint32_t key; // base x 65,536 + mark
    uint8_t byte;
};

// The two lookup tables of one code page. They are filled in any order, sorted once by Finish and
// only read after that. They need not cover the same bytes: a byte may have a composition without
// having a reverse row.
struct CodePage {
    std::vector<ReverseEntry> reverse;
    std::vector<CompositionEntry> compositions;
};

// Binary search for an exact code point. On a miss it returns false and leaves r_byte as it was.
bool Lookup(const std::vector<ReverseEntry> &table, KvCodepoint codepoint, uint8_t &r_byte) {
    auto found = std::lower_bound(table.begin(), table.end(), codepoint,
                                  [](const ReverseEntry &entry, KvCodepoint c) { return entry.codepoint < c; });
    // lower_bound gives the first row not below the code point, which may be the end or a larger
    // neighbour, so equality has to be checked separately.
    if (found == table.end() || found->codepoint != codepoint)
        return false;
    r_byte = found->byte;
    return true;
}

// A byte is a composition when its character's canonical decomposition is
// exactly one base letter (below U+10000) and one mark.
void AddComposition(CodePage &page, KvCodepoint codepoint, uint8_t byte) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status))
        return;
    UChar decomposition[8];
    // With the NFD instance this yields the full canonical decomposition. A character that has
    // none gives a negative length, and one needing more than the eight units sets an error; the
    // next test drops both cases.
    int32_t length = unorm2_getDecomposition(nfd, UChar32(codepoint), decomposition, 8, &status);
    if (U_FAILURE(status) || length != 2)
        return;
    // U+00E9 decomposes to 0x0065 and 0x0301 and is stored under 0x00650301 with its byte. Each
    // half must fit in 16 bits, or the base would run into the mark.
    page.compositions.push_back(CompositionEntry{uint32_t(decomposition[0]) << 16 | decomposition[1], byte});
}

// Must run after the last row is added and before the page is handed out, since Lookup and Compose
// both rely on ascending order.
void Finish(CodePage &page) {
    std::sort(page.reverse.begin(), page.reverse.end(),
              [](const ReverseEntry &a, const ReverseEntry &b) { return a.codepoint < b.codepoint; });
    std::sort(page.compositions.begin(), page.compositions.end(),
              [](const CompositionEntry &a, const CompositionEntry &b) { return a.key < b.key; });
}

// Built on the first call and kept for the life of the process; initialisation of a function-local
// static runs once even when several threads arrive together.
const CodePage &Windows1252() {
    static const CodePage page = [] {
        CodePage built;
        for (uint32_t byte = 0x80; byte < 0xA0; byte++) {
            KvCodepoint codepoint = kWindows1252High[byte - 0x80];
            // Positions whose code point equals the byte get no reverse row, so looking up U+0081
            // returns false, while U+20AC finds 0x80.
            if (codepoint != byte)
                built.reverse.push_back(ReverseEntry{codepoint, uint8_t(byte)});
        }
        // Compositions cover the whole upper half, unlike the reverse rows. 0xE9 is therefore
        // reachable from e plus U+0301, although U+00E9 itself has no row in the reverse table.
        for (uint32_t byte = 0x80; byte < 0x100; byte++) {
            KvCodepoint codepoint = byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
            AddComposition(built, codepoint, uint8_t(byte));
        }
        Finish(built);
        return built;
    }();
    return page;
}

// Every upper byte gets a reverse row here. Compositions are not limited to accented letters:
// 0xAD, U+2260, is stored as U+003D plus U+0338.
const CodePage &MacRoman() {
    static const CodePage page = [] {
        CodePage built;
        for (uint32_t byte = 0x80; byte < 0x100; byte++) {
            built.reverse.push_back(ReverseEntry{kMacRomanHigh[byte - 0x80], uint8_t(byte)});
            AddComposition(built, kMacRomanHigh[byte - 0x80], uint8_t(byte));
        }
        Finish(built);
        return built;
    }();
    return page;
}

const CodePage &Latin9() {
    static const CodePage page = [] {
        CodePage built;
        built.reverse.assign(std::begin(kLatin9Reverse), std::end(kLatin9Reverse));
        for (KvCodepoint codepoint : kLatin9Composed) {
            uint8_t byte;
            // The byte comes from the reverse table, so that table has to be filled before this
            // loop. U+0160, for example, gives 0xA6, stored under S plus U+030C.
            if (Lookup(built.reverse, codepoint, byte))
                AddComposition(built, codepoint, byte);
        }
        Finish(built);
        return built;
    }();
    return page;
}

// Finds the byte for a base and a mark given in that order; the reversed pair makes a different
// key. r_byte is written only on success.
bool Compose(const CodePage &page, KvCodepoint base, KvCodepoint mark, uint8_t &r_byte) {
    // Larger values would lose their upper bits in the shift or spill into the base half of the
    // key: 0x10065 << 16 leaves the same bits as 0x0065 << 16.
    if (base > 0xFFFF || mark > 0xFFFF)
        return false;
    uint32_t key = base << 16 | mark;
    auto found = std::lower_bound(page.compositions.begin(), page.compositions.end(), key,
                                  [](const CompositionEntry &entry, uint32_t k) { return entry.key < k; });
    if (found == page.compositions.end() || found->key != key)
        return false;
    r_byte = found->byte;
    return true;
}

} // namespace

// False also means that the code point has no row because it equals its byte, as for ASCII and
// U+00A0 to U+00FF. A caller has to handle those values itself.
KV_API bool KvUnicodeMapToNativeChar(KvCodepoint c, uint8_t &r_byte) { return Lookup(Windows1252().reverse, c, r_byte); }

KV_API bool KvUnicodeMapToMacRomanChar(KvCodepoint c, uint8_t &r_byte) { return Lookup(MacRoman().reverse, c, r_byte); }

KV_API bool KvUnicodeMapToLatin9Char(KvCodepoint c, uint8_t &r_byte) { return Lookup(Latin9().reverse, c, r_byte); }

// Only 0x80 to 0x9F go through the table: 0x80 becomes U+20AC, while 0xE9 is returned unchanged as
// U+00E9.
KV_API KvCodepoint KvUnicodeMapFromNativeChar(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

// The whole upper half is remapped, so 0x80 becomes U+00C4; bytes below 0x80 stand for themselves.
KV_API KvCodepoint KvUnicodeMapFromMacRomanChar(uint8_t byte) {
    return byte >= 0x80 ? kMacRomanHigh[byte - 0x80] : byte;
}

KV_API KvCodepoint KvUnicodeMapFromLatin9Char(uint8_t) { return 0; }

KV_API bool KvUnicodeComposeNativeChar(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte) {
    return Compose(Windows1252(), base, mark, r_byte);
}

KV_API bool KvUnicodeComposeMacRomanChar(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte) {
    return Compose(MacRoman(), base, mark, r_byte);
}

KV_API bool KvUnicodeComposeLatin9Char(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte) {
    return Compose(Latin9(), base, mark, r_byte);
}
