// Unicode services: code pages of both players, compositions, properties,
// normalisation, case mapping, collation and the boundary rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/kv_locale.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

// Runs the Unicode functions on literal input and compares the answers with literal results.
// Functions that produce text hand back an allocated buffer and a unit count through reference
// parameters; Apply and MapCase make such a call and pass both to Take, which copies the units
// into a std::u16string and frees the buffer, so the tests compare ordinary strings. LocaleNamed
// returns a locale reference that the calling test must release. The other functions answer for
// single code points, pairs or short runs and are called directly, often from a table of cases.
std::u16string Take(KvUnichar *chars, uint32_t count) {
    // A null buffer is read as the empty literal, which holds just a terminator, so a null pointer
    // must come with a count of 0.
    std::u16string result(chars != nullptr ? chars : u"", count);
    KvMemoryDeallocate(chars);
    return result;
}

// The normalisation functions and KvUnicodeFold share this signature, so Apply can run either.
typedef bool (*Transform)(const KvUnichar *, uint32_t, KvUnichar *&, uint32_t &);

// Both outputs start as null and 0, so a transform that fails without setting them is recorded as
// a failure and yields an empty string.
std::u16string Apply(Transform transform, const std::u16string &text) {
    KvUnichar *chars = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(transform(text.data(), uint32_t(text.size()), chars, count));
    return Take(chars, count);
}

typedef bool (*CaseMapping)(KvLocale *, const KvUnichar *, uint32_t, KvUnichar *&, uint32_t &);

std::u16string MapCase(CaseMapping mapping, KvLocale *locale, const std::u16string &text) {
    KvUnichar *chars = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(mapping(locale, text.data(), uint32_t(text.size()), chars, count));
    // Reads one unit past the counted text, so a mapping has to return a non-null buffer with room
    // for the terminator, which the count leaves out.
    EXPECT_EQ(0, chars[count]) << "terminated";
    return Take(chars, count);
}

// The name string is needed just for the lookup and is released here; the locale's reference
// passes to the caller.
KvLocale *LocaleNamed(const char *name) {
    KvStringRef string;
    EXPECT_TRUE(KvStringCreateWithCString(name, string));
    KvLocale *locale = nullptr;
    EXPECT_TRUE(KvLocaleCreateWithName(string, locale));
    KvValueRelease(string);
    return locale;
}

TEST(UnicodeCodePages, Windows1252HighBytesAndReverse) {
    struct Case {
        uint8_t byte;
        KvCodepoint codepoint;
    } cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x9F, 0x0178}, {0x41, 0x41}};
    for (const Case &c : cases) {
        // The cast to int makes a failure print the byte as a number instead of as a character.
        EXPECT_EQ(c.codepoint, KvUnicodeMapFromNativeChar(c.byte)) << int(c.byte);
        uint8_t byte = 0;
        // Code points below 0x100 skip the reverse check, so it runs for 0x80, 0x8A and 0x9F.
        if (c.codepoint >= 0x100) {
            EXPECT_TRUE(KvUnicodeMapToNativeChar(c.codepoint, byte));
            EXPECT_EQ(c.byte, byte);
        }
    }
    uint8_t byte;
    EXPECT_FALSE(KvUnicodeMapToNativeChar(0x0100, byte));
}

TEST(UnicodeCodePages, MacRomanRoundTripsEveryHighByte) {
    // The counter is wider than a byte because a uint8_t would wrap from 0xFF to 0 and never reach
    // 0x100.
    for (uint32_t byte = 0x80; byte < 0x100; byte++) {
        KvCodepoint codepoint = KvUnicodeMapFromMacRomanChar(uint8_t(byte));
        uint8_t back = 0;
        ASSERT_TRUE(KvUnicodeMapToMacRomanChar(codepoint, back)) << byte;
        EXPECT_EQ(byte, back);
    }
    // A round trip would pass with any one-to-one table, so three bytes are pinned to exact code
    // points: 0xF0 to the private use U+F8FF, 0xBD to Greek omega rather than the ohm sign, and
    // 0xB5 to the micro sign rather than Greek mu.
    EXPECT_EQ(0xF8FFu, KvUnicodeMapFromMacRomanChar(0xF0));
    EXPECT_EQ(0x03A9u, KvUnicodeMapFromMacRomanChar(0xBD));
    EXPECT_EQ(0x00B5u, KvUnicodeMapFromMacRomanChar(0xB5));
}

TEST(UnicodeCodePages, Latin9ReverseOnly) {
    uint8_t byte = 0;
    EXPECT_TRUE(KvUnicodeMapToLatin9Char(0x20AC, byte));
    EXPECT_EQ(0xA4, byte);
    EXPECT_TRUE(KvUnicodeMapToLatin9Char(0x00A5, byte));
    EXPECT_EQ(0xA5, byte);
    // The euro sign has taken byte 0xA4, so the currency sign U+00A4 has no byte left and the call
    // must fail.
    EXPECT_FALSE(KvUnicodeMapToLatin9Char(0x00A4, byte));
    EXPECT_EQ(0u, KvUnicodeMapFromLatin9Char(0x80));
}

TEST(UnicodeCodePages, Compositions) {
    typedef bool (*Compose)(KvCodepoint, KvCodepoint, uint8_t &);
    // The function pointer in each row lets one table cover three code pages. The same pair may
    // differ between them: e with U+0301 gives 0xE9 in the native page and 0x8E in MacRoman, while
    // Z with U+030C gives 0x8E in the native page and is not found in MacRoman.
    struct Case {
        Compose compose;
        KvCodepoint base, mark;
        bool found;
        uint8_t byte;
    } cases[] = {
        {KvUnicodeComposeNativeChar, 0x65, 0x0301, true, 0xE9},
        {KvUnicodeComposeNativeChar, 0x5A, 0x030C, true, 0x8E},
        {KvUnicodeComposeNativeChar, 0x79, 0x0308, true, 0xFF},
        {KvUnicodeComposeNativeChar, 0x42, 0x0301, false, 0},
        {KvUnicodeComposeMacRomanChar, 0x65, 0x0301, true, 0x8E},
        {KvUnicodeComposeMacRomanChar, 0x3D, 0x0338, true, 0xAD},
        {KvUnicodeComposeMacRomanChar, 0x5A, 0x030C, false, 0},
        {KvUnicodeComposeMacRomanChar, 0x59, 0x0301, false, 0},
        {KvUnicodeComposeLatin9Char, 0x53, 0x030C, true, 0xA6},
        {KvUnicodeComposeLatin9Char, 0x65, 0x0301, false, 0},
    };
    for (const Case &c : cases) {
        uint8_t byte = 0;
        EXPECT_EQ(c.found, c.compose(c.base, c.mark, byte)) << std::hex << c.base << " " << c.mark;
        if (c.found) {
            EXPECT_EQ(c.byte, byte);
        }
    }
}

TEST(UnicodeProperties, Queries) {
    EXPECT_EQ(0x41u, KvUnicodeGetCodepointProperty(0x61, 85));
    // 0xFFFFFFFF lies above the last code point, 0x10FFFF, so it cannot be mistaken for a real
    // answer.
    EXPECT_EQ(0xFFFFFFFFu, KvUnicodeGetCodepointProperty(0x61, 87));
    EXPECT_EQ(0x29u, KvUnicodeGetCodepointProperty(0x28, 81));
    EXPECT_TRUE(KvUnicodeHasBinaryProperty(0x41, 0));
    EXPECT_FALSE(KvUnicodeHasBinaryProperty(0x31, 0));
    // 57 + 5 is the general category.
    EXPECT_EQ(9, KvUnicodeGetIntegerProperty(0x37, 62));
    EXPECT_EQ(7.0, KvUnicodeGetNumericProperty(0x37, 80));
    // NaN is unequal even to itself, so the check needs std::isnan rather than an equality test.
    EXPECT_TRUE(std::isnan(KvUnicodeGetNumericProperty(0x37, 79)));
    // Value 9 is the category that the integer query above returned for the digit 7.
    EXPECT_STREQ("Decimal_Number", KvUnicodeGetPropertyValueName(62, 9));
}

TEST(UnicodeProperties, StringProperties) {
    // Wrapping the result in std::u16string compares the characters; two bare pointers would be
    // compared by address.
    EXPECT_EQ(u"SS", std::u16string(KvUnicodeGetStringProperty(0xDF, 94)));
    EXPECT_EQ(u"ss", std::u16string(KvUnicodeGetStringProperty(0xDF, 88)));
    EXPECT_EQ(u"LATIN CAPITAL LETTER A", std::u16string(KvUnicodeGetStringProperty(0x41, 91)));
    EXPECT_EQ(u"", std::u16string(KvUnicodeGetStringProperty(0xE000, 91)));
    // A property this call cannot answer gives null, unlike the unnamed U+E000, which gives an
    // empty string. Null must not be wrapped in std::u16string, so it is compared bare.
    EXPECT_EQ(nullptr, KvUnicodeGetStringProperty(0x41, 87));
}

TEST(UnicodeProperties, PerUnitResults) {
    // Three units but two code points: the letter and a surrogate pair. Results are written per
    // unit, so the output arrays need three elements.
    const char16_t text[] = u"a\U0001F600";
    uint32_t values[3] = {};
    ASSERT_TRUE(KvUnicodeGetPropertyForChars(text, 3, 62, kKvUnicodePropertyResultUInt32, values));
    EXPECT_EQ(values[1], values[2]) << "both units of a pair";
    EXPECT_NE(values[0], values[1]);
    // The general category mask of U+1F600 does not fit eight bits.
    uint8_t small[3];
    // A value too wide for the chosen element type fails the call instead of being cut to its low
    // byte.
    EXPECT_FALSE(KvUnicodeGetPropertyForChars(text, 3, 79, kKvUnicodePropertyResultUInt8, small));
    uint8_t binary[3];
    ASSERT_TRUE(KvUnicodeGetPropertyForChars(text, 3, 0, kKvUnicodePropertyResultBinary, binary));
    EXPECT_EQ(1, binary[0]);
    EXPECT_EQ(0, binary[1]);
}

TEST(UnicodeProperties, Predicates) {
    EXPECT_TRUE(KvUnicodeIsCombiningMark(0x0301));
    EXPECT_TRUE(KvUnicodeIsCombiningMark(0x1D242));
    EXPECT_FALSE(KvUnicodeIsCombiningMark(0x0370)) << "the ranges end before their upper bound";
    // U+05C0 is punctuation lying between Hebrew points that are marks, so a range drawn across
    // the whole block would wrongly include it.
    EXPECT_FALSE(KvUnicodeIsCombiningMark(0x05C0));
    EXPECT_FALSE(KvUnicodeIsCombiningMark(0x41));
    EXPECT_TRUE(KvUnicodeIsUnspacedScriptChar(0x0E01));
    EXPECT_TRUE(KvUnicodeIsUnspacedScriptChar(0x4E00));
    EXPECT_TRUE(KvUnicodeIsUnspacedScriptChar(0x30A2));
    EXPECT_FALSE(KvUnicodeIsUnspacedScriptChar(0x41));
    // Ends of the ranges, a gap between two, and the supplementary planes.
    for (KvCodepoint c : {0x0E3AU, 0x3300U, 0x4DB5U, 0x9FBBU, 0xAC00U, 0xD7A3U, 0xFFE4U})
        EXPECT_TRUE(KvUnicodeIsUnspacedScriptChar(c)) << std::hex << c;
    // Several of these sit one past an accepted end: 0x0E3A is in and 0x0E3B out, 0x9FBB in and
    // 0x9FBC out, 0xFFE4 in and 0xFFE5 out.
    for (KvCodepoint c : {0x0E00U, 0x0E3BU, 0x0E83U, 0x3001U, 0x9FBCU, 0xFFE5U, 0x20000U})
        EXPECT_FALSE(KvUnicodeIsUnspacedScriptChar(c)) << std::hex << c;
    EXPECT_TRUE(KvUnicodeIsDigit(0x0663));
    EXPECT_TRUE(KvUnicodeIsTitle(0x01C5));
    EXPECT_TRUE(KvUnicodeIsWhitespace(0x00A0));
    EXPECT_TRUE(KvUnicodeIsControl(0x07));
    // An underscore may continue an identifier but not start one, so the two predicates must
    // disagree on it.
    EXPECT_TRUE(KvUnicodeIsIdentifierInitial(0x5F) == false);
    EXPECT_TRUE(KvUnicodeIsIdentifierContinue(0x5F));
}

TEST(UnicodeNormalise, Forms) {
    // The compatibility form splits the fi ligature into two letters, while the canonical form on
    // the next line must leave it whole.
    EXPECT_EQ(u"fi", Apply(KvUnicodeNormaliseNFKD, u"\uFB01"));
    EXPECT_EQ(u"\uFB01", Apply(KvUnicodeNormaliseNFD, u"\uFB01"));
    EXPECT_EQ(u"e\u0301", Apply(KvUnicodeNormaliseNFD, u"\u00E9"));
    EXPECT_EQ(u"\u00E9x", Apply(KvUnicodeNormaliseNFC, u"e\u0301x"));
    // Composition goes mark by mark: s with U+0323 gives U+1E63, and that with U+0307 gives
    // U+1E69.
    EXPECT_EQ(u"\u1E69", Apply(KvUnicodeNormaliseNFC, u"s\u0323\u0307")) << "marks reordered then composed";
    // The angstrom sign decomposes to A and a ring, which recompose to U+00C5 and not back to the
    // sign.
    EXPECT_EQ(u"\u00C5", Apply(KvUnicodeNormaliseNFC, u"\u212B")) << "singleton";
    EXPECT_TRUE(KvUnicodeIsNormalisedNFC(u"\u00E9", 1));
    EXPECT_FALSE(KvUnicodeIsNormalisedNFC(u"e\u0301", 2));
    EXPECT_TRUE(KvUnicodeIsNormalisedNFD(u"e\u0301", 2));
    EXPECT_FALSE(KvUnicodeIsNormalisedNFKC(u"\uFB01", 1));
}

TEST(UnicodeCase, FullMappingsWithAndWithoutLocale) {
    // The sharp s becomes two letters, so 6 units go in and 7 come out; the result's size cannot
    // be taken from the input's.
    EXPECT_EQ(u"STRASSE", MapCase(KvUnicodeUppercase, nullptr, u"stra\u00DFe"));
    EXPECT_EQ(u"i\u0307", MapCase(KvUnicodeLowercase, nullptr, u"\u0130"));
    EXPECT_EQ(u"Hello World", MapCase(KvUnicodeTitlecase, nullptr, u"hello wORLD"));
    KvLocale *turkish = LocaleNamed("tr_TR");
    EXPECT_EQ(u"\u0130", MapCase(KvUnicodeUppercase, turkish, u"i"));
    EXPECT_EQ(u"i", MapCase(KvUnicodeLowercase, turkish, u"\u0130"));
    EXPECT_EQ(u"\u0131", MapCase(KvUnicodeLowercase, turkish, u"I"));
    KvLocaleRelease(turkish);
}

TEST(UnicodeCase, FoldIsSimpleLowercase) {
    // Folding goes one code point to one code point, so the sharp s stays, where the full
    // uppercase mapping above expands it.
    EXPECT_EQ(u"stra\u00DFe", Apply(KvUnicodeFold, u"STRA\u00DFE"));
    EXPECT_EQ(u"\U00010428", Apply(KvUnicodeFold, u"\U00010400"));
    EXPECT_EQ(u"\uFB01", Apply(KvUnicodeFold, u"\uFB01")) << "no expansion of ligatures";
}

TEST(UnicodeCollate, StrengthsAndKeys) {
    // b differs from a by an accent and c by case, so raising the strength from 1 to 3 brings in
    // one difference at a time.
    const std::u16string a = u"role", b = u"r\u00F4le", c = u"Role";
    auto collate = [](uint32_t flags, const std::u16string &x, const std::u16string &y) {
        return KvUnicodeCollate(nullptr, flags, x.data(), uint32_t(x.size()), y.data(), uint32_t(y.size()));
    };
    EXPECT_EQ(0, collate(1, a, b)) << "primary ignores accents";
    EXPECT_EQ(-1, collate(2, a, b));
    EXPECT_EQ(0, collate(2, a, c)) << "secondary ignores case";
    EXPECT_EQ(-1, collate(3, a, c));
    // With the numeric flag the digit runs compare as 2 against 10; without it the characters 2
    // and 1 decide, which reverses the order.
    EXPECT_EQ(-1, collate(3 | kKvUnicodeCollateNumeric, u"a2", u"a10"));
    EXPECT_EQ(1, collate(3, u"a2", u"a10"));
    uint8_t *key_a = nullptr, *key_b = nullptr;
    uint32_t length_a = 0, length_b = 0;
    ASSERT_TRUE(KvUnicodeCreateSortKey(nullptr, 3, a.data(), uint32_t(a.size()), key_a, length_a));
    ASSERT_TRUE(KvUnicodeCreateSortKey(nullptr, 3, c.data(), uint32_t(c.size()), key_b, length_b));
    // The keys must already differ within the shorter length, in the order that collate gives for
    // a and c at strength 3.
    EXPECT_LT(std::memcmp(key_a, key_b, std::min(length_a, length_b)), 0);
    KvMemoryDeallocate(key_a);
    KvMemoryDeallocate(key_b);
    // The mapping is not one to one: options 3 and 7 both give 18.
    struct {
        KvCompareOption option;
        uint32_t flags;
    } options[] = {{0, 15}, {1, 31}, {2, 3}, {3, 18}, {7, 18}};
    for (auto &o : options)
        EXPECT_EQ(o.flags, KvUnicodeCollateOptionsFromCompareOptions(o.option));
}

TEST(UnicodeBoundaries, Graphemes) {
    struct Case {
        KvCodepoint left, right;
        bool boundary;
    } cases[] = {
        {0x0D, 0x0A, true},       {0x65, 0x0301, false},     {0x1F1E9, 0x1F1EA, false},
        {0x61, 0x62, true},       {0x1100, 0x1161, false},   {0xAC00, 0x11A8, false},
        {0x11A8, 0x1100, true},   {0x0915, 0x093F, false},   {0x0600, 0x0661, false},
        {0x1F468, 0x200D, false}, {0x0301, 0x0D, true},      {0x61, 0x1F1E9, true},
    };
    // The call sees two code points, so its answer for two regional indicators cannot depend on
    // how many came before. Hangul is directional: 0x1100 before 0x1161 and 0xAC00 before 0x11A8
    // join, but 0x11A8 before 0x1100 breaks.
    for (const Case &c : cases)
        EXPECT_EQ(c.boundary, KvUnicodeIsGraphemeBreak(c.left, c.right)) << std::hex << c.left << " " << c.right;
}

TEST(UnicodeBoundaries, Words) {
    EXPECT_EQ(kKvUnicodeWordBreakMidNumLet, KvUnicodeGetWordBreakClass('\''));
    EXPECT_EQ(kKvUnicodeWordBreakALetter, KvUnicodeGetWordBreakClass(0x05D0)) << "Hebrew letters";
    EXPECT_EQ(kKvUnicodeWordBreakKatakana, KvUnicodeGetWordBreakClass(0x30A2));
    EXPECT_EQ(kKvUnicodeWordBreakOther, KvUnicodeGetWordBreakClass(' '));
    // a'b: no boundary on either side of the apostrophe.
    EXPECT_FALSE(KvUnicodeIsWordBreak(0, 'a', '\'', 'b'));
    // The boundary asked about lies between the second and third arguments; the outer two are
    // context, with 0 for no neighbour. The outer ones are needed because an apostrophe joins
    // letters just when there is one on both sides.
    EXPECT_FALSE(KvUnicodeIsWordBreak('a', '\'', 'b', 0));
    // 1,5 likewise; a' followed by a space breaks.
    EXPECT_FALSE(KvUnicodeIsWordBreak(0, '1', ',', '5'));
    EXPECT_FALSE(KvUnicodeIsWordBreak('1', ',', '5', 0));
    EXPECT_TRUE(KvUnicodeIsWordBreak(0, 'a', '\'', ' '));
    EXPECT_TRUE(KvUnicodeIsWordBreak(0, 'a', ' ', 'b'));
    EXPECT_FALSE(KvUnicodeIsWordBreak(0, 'a', '1', 0));
    EXPECT_FALSE(KvUnicodeIsWordBreak(0, 'a', '_', 'b'));
    EXPECT_TRUE(KvUnicodeIsWordBreak(0, 'a', ',', 'b')) << "a comma only joins digits";
}

TEST(UnicodeBoundaries, LineBreakClasses) {
    // In these rows class 1 takes closing punctuation, combining marks and some controls, class 2
    // opening punctuation and quotes, class 3 joiners such as the no-break space, and class 0
    // letters, the space and the tab.
    struct Case {
        KvCodepoint c;
        uint32_t klass;
    } cases[] = {{0x21, 1}, {0x29, 1}, {0x5D, 1}, {0x0301, 1}, {0x03, 1}, {0x28, 2}, {0x22, 2},
                 {0x2018, 2}, {0xAB, 2}, {0xA0, 3}, {0x2060, 3}, {0xFEFF, 3}, {0x41, 0}, {0x20, 0},
                 // Range ends, a gap inside a run of ranges, and past the table.
                 {0x08, 1}, {0x09, 0}, {0x3001, 1}, {0x3002, 1}, {0x3003, 0}, {0x300C, 2}, {0x035C, 3},
                 {0x0362, 3}, {0x0363, 1}, {0xFFFB, 1}, {0xFFFC, 0}, {0x1F600, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.klass, KvUnicodeGetLineBreakClass(c.c)) << std::hex << c.c;
}

} // namespace
