// The engine's character-set codes: the script "language" names, the Windows
// character sets and a guess from a code point.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

typedef uint8_t KvCharset;
enum : KvCharset {
    kKvCharsetAnsi = 0,
    kKvCharsetRoman = 1,
    kKvCharsetJapanese = 2,
    kKvCharsetChinese = 3,
    kKvCharsetKorean = 4,
    kKvCharsetArabic = 5,
    kKvCharsetHebrew = 6,
    kKvCharsetRussian = 7,
    kKvCharsetTurkish = 8,
    kKvCharsetBulgarian = 9,
    kKvCharsetUkrainian = 10,
    kKvCharsetPolish = 11,
    kKvCharsetGreek = 12,
    kKvCharsetSimpleChinese = 13,
    kKvCharsetThai = 14,
    kKvCharsetVietnamese = 15,
    kKvCharsetLithuanian = 16,
    kKvCharsetUnicode = 17,
    kKvCharsetUtf8 = 18,
};

// The code of the first language row whose name matches without regard to
// case; 0 when none does.
KvCharset KvLanguageNameToCharset(KvNameRef name);
KvCharset KvStringToCharset(KvStringRef string);
// A new reference to the name of the first row with the code, else the
// empty name.
bool KvCharsetToLanguageName(KvCharset charset, KvNameRef &r_name);
// The other member of the first matching pair, else 0.
KvCharset KvWinCharsetToCharset(uint8_t win_charset);
uint8_t KvCharsetToWinCharset(KvCharset charset);
// The set a code point most likely belongs to.
KvCharset KvCharsetForCodepoint(KvUnichar codepoint);
