/*
 * Translates one-byte character-set codes to and from language names and Windows character-set
 * numbers, and guesses a code from a code point. Each conversion scans a constant table and stops
 * at the first match, so row order decides which value stands for a code that several rows share.
 * A miss is not reported as an error: every scan ends in a fixed fallback. The tables are
 * constant, so calls may come in any order.
 */
#include "engine/core/charsets.h"

#include <cstring>

#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

struct LanguageRow {
    const char *name;
    KvCharset charset;
};

// Searched first to last: the first row wins in both directions.
constexpr LanguageRow kLanguages[] = {
    {"ansi", kKvCharsetAnsi},           {"arabic", kKvCharsetArabic},
    {"bulgarian", kKvCharsetBulgarian}, {"chinese", kKvCharsetChinese},
    {"english", kKvCharsetAnsi},        {"greek", kKvCharsetGreek},
    {"hebrew", kKvCharsetHebrew},       {"japanese", kKvCharsetJapanese},
    {"korean", kKvCharsetKorean},       {"lithuanian", kKvCharsetLithuanian},
    {"polish", kKvCharsetPolish},       {"roman", kKvCharsetRoman},
    {"russian", kKvCharsetRussian},     {"simpleChinese", kKvCharsetSimpleChinese},
    {"thai", kKvCharsetThai},           {"turkish", kKvCharsetTurkish},
    {"ukrainian", kKvCharsetUkrainian}, {"unicode", kKvCharsetUnicode},
    {"utf8", kKvCharsetUtf8},           {"vietnamese", kKvCharsetVietnamese},
    {"w", kKvCharsetUnicode},           {"*", kKvCharsetAnsi},
};

struct WinCharsetPair {
    KvCharset charset;
    uint8_t winCharset;
};

// GDI character-set identifiers, searched in this order.
constexpr WinCharsetPair kWinCharsets[] = {
    {0, 0},    {0, 1},    {2, 128},  {3, 136},  {5, 178},  {5, 179},  {5, 180},
    {6, 177},  {6, 181},  {12, 161}, {4, 129},  {14, 222}, {7, 204},  {13, 134},
};

struct CodepointBlock {
    KvUnichar first;
    KvUnichar last;
    KvCharset charset;
};

constexpr CodepointBlock kCodepointBlocks[] = {
    {0x0000, 0x00FF, kKvCharsetAnsi},   {0x0100, 0x024F, kKvCharsetGreek},
    {0x0600, 0x06FF, kKvCharsetArabic}, {0x0400, 0x04FF, kKvCharsetRussian},
    {0x0370, 0x03FF, kKvCharsetGreek},  {0x0590, 0x05FF, kKvCharsetHebrew},
    {0x0E00, 0x0E7F, kKvCharsetThai},   {0x1F00, 0x1FFF, kKvCharsetGreek},
    {0xAC00, 0xD7A3, kKvCharsetKorean},
};

} // namespace

KvCharset KvLanguageNameToCharset(KvNameRef name) {
    return KvStringToCharset(KvNameGetString(name));
}

KvCharset KvStringToCharset(KvStringRef string) {
    for (const LanguageRow &row : kLanguages)
        if (KvStringIsEqualToCString(string, row.name, kKvCompareCaseless))
            return row.charset;
    return kKvCharsetAnsi;
}

// Names can share a code, so a round trip may change them: "english" gives kKvCharsetAnsi, which
// comes back as "ansi". The result tells whether the name could be created, not whether a row
// matched.
bool KvCharsetToLanguageName(KvCharset charset, KvNameRef &r_name) {
    for (const LanguageRow &row : kLanguages)
        if (row.charset == charset)
            return KvNameCreateWithNativeChars(row.name, uint32_t(strlen(row.name)), r_name);
    return KvNameCreateWithNativeChars("", 0, r_name);
}

KvCharset KvWinCharsetToCharset(uint8_t win_charset) {
    for (const WinCharsetPair &pair : kWinCharsets)
        if (pair.winCharset == win_charset)
            return pair.charset;
    // Numbers 0 and 1 also map to 0, so a caller cannot tell an unknown number from a match.
    return 0;
}

// Where several Windows numbers share a code, the first pair decides: 178, 179 and 180 all come in
// as 5, but 5 goes out as 178.
uint8_t KvCharsetToWinCharset(KvCharset charset) {
    for (const WinCharsetPair &pair : kWinCharsets)
        if (pair.charset == charset)
            return pair.winCharset;
    return 0;
}

// The blocks do not overlap, so their order has no effect. Both ends are inclusive: 0xD7A3 is
// Korean, while 0xD7A4 lies in no block and gets the fallback.
KvCharset KvCharsetForCodepoint(KvUnichar codepoint) {
    for (const CodepointBlock &block : kCodepointBlocks)
        if (codepoint >= block.first && codepoint <= block.last)
            return block.charset;
    return kKvCharsetJapanese;
}
