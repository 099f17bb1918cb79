// String comparison and search under the four comparison options, in both
// storage forms and both players' native sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

namespace {

// Checks equality, ordering, hashing, affixes, searching, counting and wildcard matching, mostly
// from tables of cases run through the comparison options. Native and Unicode build the two
// storage forms, and tests mix them so that the form of the text does not change an answer. Bytes
// above 0x7F depend on the installed native set, which is shared state: WithPlayer swaps it for
// one body and puts the Mac set back, the one the other tests expect. Ranges are offset and
// length, and kAll reaches past the end of the test strings, relying on ranges being cut to the
// text.
constexpr KvIndexRange kAll{0, 0xFFFFFFFFu};
// The options also serve as indexes into PerOption::results, so their values must stay 0 to 3 in
// this order. Some tables below write them as plain numbers: 0 exact, 2 caseless, 3 caseless and
// normalized.
constexpr KvCompareOption kOptions[] = {kKvCompareExact, kKvCompareNormalized, kKvCompareCaseless,
                                        kKvCompareCaselessNormalized};

// Bytes are passed with an explicit length, so a zero byte inside the text survives. Characters
// above 0x7F get their meaning from the native set in force, so a string meant for one player has
// to be built inside WithPlayer.
KvAutoString Native(const std::string &bytes) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithNativeChars(bytes.data(), uint32_t(bytes.size()), string.OutRef()));
    return string;
}

KvAutoString Unicode(const std::u16string &units) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

KvAutoString UnicodeCopy(KvStringRef string) {
    KvAutoString copy;
    EXPECT_TRUE(KvStringUnicodeCopy(string, copy.OutRef()));
    return copy;
}

// Runs the body with a player's native set installed, then restores the Mac set.
template <typename Body>
void WithPlayer(const KvPlatformRecord &record, Body body) {
    // The record is installed before the set is loaded, both here and when restoring. An ASSERT
    // that fails in the body returns from the lambda alone, so the Mac set is still put back for
    // the following tests.
    KvPlatformRecordInstall(record);
    kv_string::LoadNativeCharset();
    body();
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    kv_string::LoadNativeCharset();
}

// Expected results per option 0, 1, 2, 3.
struct PerOption {
    bool results[4];
};

TEST(StringEquality, FourOptions) {
    // The four results show what the options add. Case is ignored from option 2 on, while composed
    // and decomposed accents match under 1 and 3. A capital composed E-acute against a small
    // decomposed one needs both, so just 3 accepts it.
    struct Case {
        const char *name;
        KvAutoString left, right;
        PerOption equal;
    };
    // e with acute: one Mac OS Roman byte, or e and a combining acute.
    Case cases[] = {
        {"ABC/abc", Native("ABC"), Native("abc"), {{false, false, true, true}}},
        {"ABC/abc utf16", Unicode(u"ABC"), Unicode(u"abc"), {{false, false, true, true}}},
        {"native e-acute/decomposed", Native("\x8E"), Unicode(u"e\u0301"), {{false, true, false, true}}},
        {"E-acute/decomposed e", Native("\x83"), Unicode(u"e\u0301"), {{false, false, false, true}}},
        {"composed/decomposed", Unicode(u"\u00E9x"), Unicode(u"e\u0301x"), {{false, true, false, true}}},
        {"sharp s folds simply", Unicode(u"stra\u00DFe"), Unicode(u"STRASSE"), {{false, false, false, false}}},
        {"greek", Unicode(u"\u03A3\u03B1"), Unicode(u"\u03C3\u0391"), {{false, false, true, true}}},
        {"lengths", Native("ab"), Native("abc"), {{false, false, false, false}}},
        {"empty/empty", Native(""), Unicode(u""), {{true, true, true, true}}},
        {"empty/text", Native(""), Native("a"), {{false, false, false, false}}},
    };
    // Equality is tried in both directions and tied to the other operations: equal strings must
    // hash alike and compare as 0, and unequal ones must compare as non-zero. Hashes of unequal
    // strings are not checked, since they may collide.
    for (Case &c : cases)
        for (KvCompareOption option : kOptions) {
            EXPECT_EQ(c.equal.results[option], KvStringIsEqualTo(c.left, c.right, option)) << c.name << " " << option;
            EXPECT_EQ(c.equal.results[option], KvStringIsEqualTo(c.right, c.left, option)) << c.name << " " << option;
            if (c.equal.results[option]) {
                EXPECT_EQ(KvStringHash(c.left, option), KvStringHash(c.right, option)) << c.name << " " << option;
                EXPECT_EQ(0, KvStringCompareTo(c.left, c.right, option)) << c.name << " " << option;
            } else {
                EXPECT_NE(0, KvStringCompareTo(c.left, c.right, option)) << c.name << " " << option;
            }
        }
}

// A native text and its UTF-16 copy are one text: equal, and hashed alike
// (as the bare characters are), under every option, in both players' sets. The bytes include those whose
// lower-case partner and case folding disagree (micro sign; Mac OS Roman
// capital omega).
TEST(StringEquality, NativeAndUtf16FormsAgreeInBothPlayers) {
    // The last text needs the constructor with a length, because a plain literal would stop at the
    // zero byte. Its 6 bytes include that zero.
    const std::string texts[] = {"Hello", "\xB5", "\xBD", "caf\xE9", "\x8A\x9A\x9F\xFF", "\xC0\xE0\xDF",
                                 "\x80\x81\x8D", "Mixed \xB5m \xBD!", std::string("nul\0in", 6)};
    for (const KvPlatformRecord *record : {&kKvPlatformRecordMac, &kKvPlatformRecordWin})
        WithPlayer(*record, [&] {
            for (const std::string &text : texts) {
                // Both strings are built while this player's set is installed, because the copy to
                // UTF-16 has to translate the high bytes through the same set that the comparison
                // will use.
                KvAutoString native = Native(text);
                KvAutoString unicode = UnicodeCopy(native);
                ASSERT_TRUE(KvStringIsNative(native));
                ASSERT_FALSE(KvStringIsNative(unicode));
                for (KvCompareOption option : kOptions) {
                    EXPECT_TRUE(KvStringIsEqualTo(native, unicode, option)) << record->platform << " " << option;
                    EXPECT_EQ(KvStringHash(native, option), KvStringHash(unicode, option))
                        << record->platform << " " << text << " " << option;
                    // Hashing the bare bytes must agree with hashing a string object, so that a
                    // lookup by characters can find an entry stored under a string.
                    EXPECT_EQ(KvStringHash(native, option),
                              KvStringHashNativeChars(text.data(), uint32_t(text.size()), option))
                        << record->platform << " " << text << " " << option;
                    EXPECT_EQ(0, KvStringCompareTo(native, unicode, option));
                }
            }
        });
}

// Caseless equality follows case folding in either storage form.
TEST(StringEquality, CaselessFoldingAcrossStorageForms) {
    // The UTF-16 sides are chosen to differ from the native character before folding. The micro
    // sign folds to the Greek mu, U+03BC, and the Mac capital omega to U+03C9, which the ohm sign,
    // U+2126, also reaches.
    struct Case {
        const KvPlatformRecord *record;
        const char *native;
        std::u16string unicode;
    } cases[] = {
        {&kKvPlatformRecordMac, "\xB5", u"\u03BC"},
        {&kKvPlatformRecordWin, "\xB5", u"\u03BC"},
        {&kKvPlatformRecordMac, "\xBD", u"\u03C9"},
        {&kKvPlatformRecordMac, "\xBD", u"\u2126"},
    };
    for (const Case &c : cases)
        WithPlayer(*c.record, [&] {
            KvAutoString native = Native(c.native);
            KvAutoString unicode = Unicode(c.unicode);
            // The ohm sign is omega after normalisation too.
            bool ohm = c.unicode == u"\u2126";
            EXPECT_FALSE(KvStringIsEqualTo(native, unicode, kKvCompareExact));
            // Just the ohm sign matches without folding, because its canonical form is the capital
            // omega. The micro sign has no canonical link to mu, so normalisation alone leaves
            // those two different.
            EXPECT_EQ(ohm, KvStringIsEqualTo(native, unicode, kKvCompareNormalized));
            EXPECT_TRUE(KvStringIsEqualTo(native, unicode, kKvCompareCaseless));
            EXPECT_TRUE(KvStringIsEqualTo(native, unicode, kKvCompareCaselessNormalized));
            EXPECT_EQ(KvStringHash(native, kKvCompareCaselessNormalized),
                      KvStringHash(unicode, kKvCompareCaselessNormalized));
            // The needle is the whole text in the other storage form, so search must fold the same
            // way as equality does.
            EXPECT_TRUE(KvStringContains(native, unicode, kKvCompareCaselessNormalized));
        });
}

// The micro sign in native and UTF-16 storage is one name, and the Greek mu
// falls into its caseless group.
TEST(StringEquality, OneNameForCaselessFormsOfOneText) {
    KvNameRef native = nullptr, unicode = nullptr, mu = nullptr;
    ASSERT_TRUE(KvNameCreateWithNativeChars("\xB5", 1, native));
    ASSERT_TRUE(KvNameCreate(Unicode(u"\u00B5"), unicode));
    ASSERT_TRUE(KvNameCreateWithChars(u"\u03BC", 1, mu));
    // Equal text gives the same name object whichever form it was made from, so comparing pointers
    // is enough. The mu is a different name, and shares just the key used for caseless lookup.
    EXPECT_EQ(native, unicode);
    EXPECT_NE(native, mu);
    EXPECT_EQ(KvNameGetCaselessSearchKey(native), KvNameGetCaselessSearchKey(mu));
    KvValueRelease(native);
    KvValueRelease(unicode);
    KvValueRelease(mu);
}

TEST(StringEquality, SubstringsAndByteStrings) {
    KvAutoString alpha = Unicode(u"abc\u03B1");
    // The range stops before the alpha, leaving "abc". The whole string has four units and so does
    // not equal the three-character text.
    EXPECT_TRUE(KvStringSubstringIsEqualToCString(alpha, KvIndexRange{0, 3}, "abc", kKvCompareExact));
    EXPECT_FALSE(KvStringIsEqualToCString(alpha, "abc", kKvCompareExact));
    EXPECT_TRUE(KvStringIsEqualToCString(Native("Key"), "KEY", kKvCompareCaseless));
    EXPECT_TRUE(KvStringIsEqualToNativeChars(Unicode(u"Key"), "kEy", 3, kKvCompareCaseless));
    // The first range picks "AB" out of "xxABy". The second asks for 5 units from offset 1 of a
    // 3-unit string and is cut to "ab".
    EXPECT_TRUE(KvStringSubstringIsEqualToSubstring(Native("xxABy"), KvIndexRange{2, 2}, Unicode(u"zab"),
                                                    KvIndexRange{1, 5}, kKvCompareCaseless));
    EXPECT_TRUE(KvStringSubstringIsEqualTo(Native("hello"), KvIndexRange{3, 100}, Native("lo"), kKvCompareExact));
    // A null C string counts as empty, so it equals the empty string.
    EXPECT_TRUE(KvStringIsEqualToCString(Native(""), nullptr, kKvCompareExact));
}

TEST(StringOrdering, Signs) {
    // Tables give plain option numbers and the expected sign. "B" sorts before "a" exactly, since
    // 0x42 is below 0x61, but after it once case is folded. The last case needs ordering by code
    // point: U+1F600 is above U+FFFF, though its first UTF-16 unit, 0xD83D, is below it.
    struct Case {
        KvAutoString left, right;
        KvCompareOption option;
        int sign;
    } cases[] = {
        {Native("ab"), Native("abc"), 0, -1},
        {Native("b"), Native("abc"), 0, 1},
        {Unicode(u"ab"), Native("abc"), 0, -1},
        {Native("b"), Unicode(u"abc"), 0, 1},
        {Native("ABC"), Native("abd"), 2, -1},
        {Native("B"), Native("a"), 0, -1},
        {Native("B"), Native("a"), 2, 1},
        {Unicode(u"\U0001F600"), Unicode(u"\uFFFF"), 0, 1},
    };
    for (Case &c : cases) {
        int32_t result = KvStringCompareTo(c.left, c.right, c.option);
        // Reduces the result to -1, 0 or 1, because the tests promise a sign and not a particular
        // magnitude.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0));
    }
}

// The high byte of the unit is zero, so its XOR changes nothing and leaves just a second
// multiplication. A native "a" must be hashed as if widened to two bytes, or the two storage forms
// would disagree.
TEST(StringHash, ExactHashIsFnvOverUtf16) {
    // FNV-1a of "a" as the little-endian units 61 00.
    uint32_t expected = ((0x811C9DC5u ^ 0x61u) * 16777619u) * 16777619u;
    EXPECT_EQ(expected, KvStringHash(Native("a"), kKvCompareExact));
    EXPECT_EQ(expected, KvStringHash(Unicode(u"a"), kKvCompareExact));
    EXPECT_EQ(KvStringHash(Native("abc"), 2), KvStringHash(Native("ABC"), 2));
    EXPECT_EQ(KvStringHash(Native("abc"), 3), KvStringHash(Unicode(u"AbC"), 3));
    EXPECT_NE(KvStringHash(Native("abc"), 0), KvStringHash(Native("ABC"), 0));
}

TEST(StringAffixes, BeginsAndEnds) {
    uint32_t covered = 0;
    EXPECT_TRUE(KvStringBeginsWith(Native("Hello"), Native("he"), kKvCompareCaseless, &covered));
    EXPECT_EQ(2u, covered);
    EXPECT_FALSE(KvStringBeginsWith(Native("Hello"), Native("he"), kKvCompareExact, nullptr));
    EXPECT_TRUE(KvStringBeginsWith(Unicode(u"e\u0301tat"), Native("\x8E"), kKvCompareNormalized, &covered));
    // The count is in units of the searched string, not of the prefix: the single native character
    // covers both the e and its combining accent, so a caller can cut the string at the right
    // place.
    EXPECT_EQ(2u, covered) << "units of the string the prefix covered";
    EXPECT_FALSE(KvStringBeginsWith(Native("ab"), Native("abc"), kKvCompareExact, nullptr));
    EXPECT_TRUE(KvStringBeginsWithCString(Unicode(u"ABC\u03B1"), "abc", kKvCompareCaseless));
    EXPECT_TRUE(KvStringEndsWith(Unicode(u"cafe\u0301"), Native("\x8E"), kKvCompareNormalized, &covered));
    EXPECT_EQ(2u, covered);
    EXPECT_TRUE(KvStringEndsWithCString(Native("file.TXT"), ".txt", kKvCompareCaseless));
    EXPECT_FALSE(KvStringEndsWithCString(Native("file.TXT"), ".txt", kKvCompareExact));
    // The alpha has no byte in the native set, so the answer must be a plain mismatch and not a
    // match on some substitute character.
    EXPECT_FALSE(KvStringBeginsWith(Native("abc"), Unicode(u"\u03B1"), kKvCompareCaseless, nullptr));

    uint32_t length = 0;
    // The result says whether the whole second string was matched, while the length reports how
    // far the two agree even on failure. Here "ab" is shared and "X" differs from "c", giving
    // false and 2.
    EXPECT_FALSE(KvStringSharedPrefix(Native("abcdef"), kAll, Native("abXY"), kKvCompareExact, length));
    EXPECT_EQ(2u, length);
    EXPECT_TRUE(KvStringSharedPrefix(Unicode(u"ABcd"), kAll, Native("ab"), kKvCompareCaseless, length));
    EXPECT_EQ(2u, length);
    // Suffixes are matched from the end: g, n and i agree, then n meets s, so 3 units are shared
    // and the result is false.
    EXPECT_FALSE(KvStringSharedSuffix(Native("running"), kAll, Native("sing"), kKvCompareExact, length));
    EXPECT_EQ(3u, length);
    // The range cuts the string to "xIN", so the suffix is tested against the end of the range and
    // not the end of the string.
    EXPECT_TRUE(KvStringSharedSuffix(Unicode(u"xING"), KvIndexRange{0, 3}, Native("in"), kKvCompareCaseless, length));
    EXPECT_EQ(2u, length);
}

TEST(StringSearch, IndexesInBothForms) {
    uint32_t offset = 99;
    // For backward searches the number is an end bound, not a starting index. "c" at offset 2 is
    // found with bound 3, but not with bound 2, because the match would reach past it.
    EXPECT_TRUE(KvStringLastIndexOf(Native("abc"), Native("bc"), 3, kKvCompareExact, offset));
    EXPECT_EQ(1u, offset);
    EXPECT_TRUE(KvStringLastIndexOf(Native("abc"), Native("c"), 3, kKvCompareExact, offset));
    EXPECT_EQ(2u, offset);
    EXPECT_FALSE(KvStringLastIndexOf(Native("abc"), Native("c"), 2, kKvCompareExact, offset));
    EXPECT_TRUE(KvStringFirstIndexOfChar(Unicode(u"xa"), 'A', 0, kKvCompareCaseless, offset));
    EXPECT_EQ(1u, offset);
    EXPECT_TRUE(KvStringLastIndexOfChar(Unicode(u"xa"), 'A', 2, kKvCompareCaseless, offset));
    EXPECT_EQ(1u, offset);
    // The string is 5 units long, as U+1F600 takes two units on either side of the x. The last one
    // starts at unit 3, and a bound of 10 is cut to the length.
    EXPECT_TRUE(KvStringLastIndexOfChar(Unicode(u"\U0001F600x\U0001F600"), 0x1F600, 10, kKvCompareExact, offset));
    EXPECT_EQ(3u, offset);
    // In Mac OS Roman the byte DB is the euro sign, so a search by code point has to go through
    // the native set to find it at offset 2.
    EXPECT_TRUE(KvStringFirstIndexOfChar(Native("xA\xDB"), 0x20AC, 0, kKvCompareExact, offset));
    EXPECT_EQ(2u, offset);
    EXPECT_FALSE(KvStringFirstIndexOfChar(Native("abc"), 0x03B1, 0, kKvCompareCaseless, offset));

    offset = 99;
    EXPECT_FALSE(KvStringFirstIndexOf(Native("abc"), Native("x"), 0, kKvCompareExact, offset));
    EXPECT_EQ(99u, offset) << "untouched when not found";
    // The match at offset 1 lies before the start, 2, so the next one at 4 is reported. Offsets
    // count from the start of the string, not from where the search began.
    EXPECT_TRUE(KvStringFirstIndexOf(Native("abcabc"), Native("BC"), 2, kKvCompareCaseless, offset));
    EXPECT_EQ(4u, offset);
    EXPECT_TRUE(KvStringFirstIndexOf(Unicode(u"\U0001F600abc"), Native("BC"), 0, kKvCompareCaseless, offset));
    EXPECT_EQ(3u, offset);
    EXPECT_TRUE(KvStringFirstIndexOfStringInRange(Native("one two one"), Unicode(u"one"), KvIndexRange{1, 100},
                                                  kKvCompareExact, offset));
    EXPECT_EQ(8u, offset);
    // The range covers "aXb", which leaves out the second X at offset 3, so the last match is the
    // one at 1.
    EXPECT_TRUE(KvStringLastIndexOfStringInRange(Unicode(u"aXbXc"), Native("x"), KvIndexRange{0, 3},
                                                 kKvCompareCaseless, offset));
    EXPECT_EQ(1u, offset);
    EXPECT_TRUE(KvStringFirstIndexOf(Unicode(u"le cafe\u0301!"), Native("caf\x8E"), 0, kKvCompareNormalized, offset));
    EXPECT_EQ(3u, offset);
}

// An empty or null needle counts as not found instead of matching everywhere. The count is 0, and
// offset and found keep their starting 7s, so a caller cannot take an output as set unless the
// result is true.
TEST(StringSearch, EmptyAndNullNeedlesAreNeverFound) {
    uint32_t offset = 7;
    KvIndexRange found{7, 7};
    EXPECT_FALSE(KvStringContains(Native("abc"), nullptr, kKvCompareExact));
    EXPECT_FALSE(KvStringContains(Native("abc"), Native(""), kKvCompareExact));
    EXPECT_FALSE(KvStringFirstIndexOf(Native("abc"), Native(""), 0, kKvCompareExact, offset));
    EXPECT_FALSE(KvStringFind(Native("abc"), kAll, Native(""), kKvCompareExact, found));
    EXPECT_EQ(0u, KvStringCount(Native("aaaa"), kAll, Native(""), kKvCompareExact));
    EXPECT_EQ(7u, offset);
    EXPECT_EQ(7u, found.offset);
}

TEST(StringSearch, ContainsUnderEveryOption) {
    // The cases vary the storage form on both sides, and also the length of the needle, from a
    // single byte to a long phrase. Their results must follow the same option rules as equality
    // does.
    struct Case {
        const char *name;
        KvAutoString text, needle;
        PerOption found;
    } cases[] = {
        {"native word", Native("The Quick fox"), Native("quick"), {{false, false, true, true}}},
        {"utf16 in native", Native("The Quick fox"), Unicode(u"QUICK"), {{false, false, true, true}}},
        {"native in utf16", Unicode(u"\u03B1 Quick"), Native("quick"), {{false, false, true, true}}},
        {"decomposed needle", Native("caf\x8E!"), Unicode(u"e\u0301"), {{false, true, false, true}}},
        {"greek absent from native", Native("abc"), Unicode(u"\u03B1"), {{false, false, false, false}}},
        {"one byte", Native("a,b"), Native(","), {{true, true, true, true}}},
        {"long caseless needle", Native("xxThe Quick Brown Fox Jumps"), Native("the quick brown fox jumps"),
         {{false, false, true, true}}},
        {"needle longer than text", Native("ab"), Native("abc"), {{false, false, false, false}}},
    };
    for (Case &c : cases)
        for (KvCompareOption option : kOptions)
            EXPECT_EQ(c.found.results[option], KvStringContains(c.text, c.needle, option)) << c.name << " " << option;
    // The same needle is tried with two ranges: 3 units from offset 2 give "cde", which holds
    // "de", while 2 units give "cd", and a match may not run over the end of the range.
    EXPECT_TRUE(KvStringSubstringContains(Native("abcdef"), KvIndexRange{2, 3}, Native("de"), kKvCompareExact));
    EXPECT_FALSE(KvStringSubstringContains(Native("abcdef"), KvIndexRange{2, 2}, Native("de"), kKvCompareExact));
}

TEST(StringSearch, FindReportsTheUnitsCovered) {
    KvIndexRange found{};
    // The needle is one native character but the match spans two units, so the found length must
    // be taken from the result and not from the needle.
    ASSERT_TRUE(KvStringFind(Unicode(u"xe\u0301y"), kAll, Native("\x8E"), kKvCompareNormalized, found));
    EXPECT_EQ(1u, found.offset);
    EXPECT_EQ(2u, found.length);
    // The range starts after the X at offset 1, so the x at 3 is found. That offset is relative to
    // the whole string, not to the range, which would give 1.
    ASSERT_TRUE(KvStringFind(Native("aXbxc"), KvIndexRange{2, 10}, Native("X"), kKvCompareCaseless, found));
    EXPECT_EQ(3u, found.offset);
    EXPECT_EQ(1u, found.length);
    ASSERT_TRUE(KvStringFind(Unicode(u"\U0001F600\U0001F600"), kAll, Unicode(u"\U0001F600"), kKvCompareExact, found));
    EXPECT_EQ(0u, found.offset);
    EXPECT_EQ(2u, found.length);
}

TEST(StringSearch, Counting) {
    // Matches do not overlap: after one is counted the search goes on behind it, so "aaaa" holds
    // "aa" twice and not three times.
    EXPECT_EQ(2u, KvStringCount(Native("aaaa"), kAll, Native("aa"), kKvCompareExact));
    EXPECT_EQ(2u, KvStringCount(Unicode(u"aAaA\u03B1"), kAll, Native("aa"), kKvCompareCaseless));
    // The range gives "bab", which cuts the first "ab" in two and leaves one match.
    EXPECT_EQ(1u, KvStringCount(Native("abab"), KvIndexRange{1, 3}, Native("ab"), kKvCompareExact));
    EXPECT_EQ(3u, KvStringCountChar(Native("a,b,c,"), kAll, ',', kKvCompareExact));
    EXPECT_EQ(2u, KvStringCountChar(Native("xXy"), kAll, 'x', kKvCompareCaseless));
    EXPECT_EQ(0u, KvStringCountChar(Native("abc"), kAll, 0x03B1, kKvCompareExact));
    EXPECT_EQ(2u, KvStringCountChar(Unicode(u"\u03B1\u0391"), kAll, 0x03B1, kKvCompareCaseless));
}

TEST(StringWildcard, Patterns) {
    // A star matches a run of characters, even an empty one, and a question mark exactly one. In
    // brackets, a leading ! negates, a ] placed first is an ordinary member, and a hyphen at
    // either edge stands for itself, so "[a-]" does not hold b. A set without its closing bracket
    // matches nothing, not even the same text. "*ab?" on "abcabd" must give up the first "ab" and
    // retry at the second.
    struct Case {
        const char *text;
        const char *pattern;
        KvCompareOption option;
        bool matches;
    } cases[] = {
        {"abbc", "a*c", 0, true},       {"ac", "a?c", 0, false},      {"dx", "[!a-c]x", 0, true},
        {"bx", "[!a-c]x", 0, false},    {"]", "[]a]", 0, true},       {"a", "[]a]", 0, true},
        {"a", "[ab", 0, false},         {"[ab", "[ab", 0, false},     {"", "*", 0, true},
        {"", "**", 0, true},            {"", "?", 0, false},          {"abc", "abc*", 0, true},
        {"-", "[-a]", 0, true},         {"-", "[a-]", 0, true},       {"b", "[a-]", 0, false},
        {"ABC", "a*", 0, false},        {"ABC", "a*", 2, true},       {"Q", "[a-z]", 2, true},
        {"abcabd", "*ab?", 0, true},    {"abcabc", "*abd", 0, false}, {"mississippi", "m*iss*ppi", 0, true},
        {"xyz", "x*y*z*", 0, true},     {"xyz", "*x*y*z*w", 0, false}, {"a*b", "a[*]b", 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.matches, KvStringWildcardMatch(Native(c.text), kAll, Native(c.pattern), c.option))
            << c.text << " ~ " << c.pattern;
    // The e-acute is composed in the text and decomposed in the pattern. Under normalisation the
    // two match, and the question mark is left for the final s.
    EXPECT_TRUE(KvStringWildcardMatch(Unicode(u"caf\u00E9s"), kAll, Unicode(u"*e\u0301?"), kKvCompareNormalized));
    // The question mark takes a whole code point, so the surrogate pair counts as one character
    // and not two.
    EXPECT_TRUE(KvStringWildcardMatch(Unicode(u"\U0001F600"), kAll, Native("?"), kKvCompareExact));
    // The pattern has to match the entire range, here "ab", and the characters around it play no
    // part.
    EXPECT_TRUE(KvStringWildcardMatch(Native("xxabyy"), KvIndexRange{2, 2}, Native("a?"), kKvCompareExact));
}

// A pattern of many stars against a long text that almost matches must end
// quickly, without deep recursion.
TEST(StringWildcard, ManyStarsDoNotBacktrackExponentially) {
    // The pattern is 40 times "*a" and then "*b", so the text of 4000 a's fails just at the very
    // end. A matcher that went back to try other places for each earlier star would face an
    // astronomical number of combinations. There is no timing check: slowness would show as a test
    // that does not finish.
    std::string text(4000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; i++)
        pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(KvStringWildcardMatch(Native(text), kAll, Native(pattern), kKvCompareExact));
    // With the last character changed to b the same pattern matches, which shows that the quick
    // answer above does not come from giving up on long input.
    text.back() = 'b';
    EXPECT_TRUE(KvStringWildcardMatch(Native(text), kAll, Native(pattern), kKvCompareExact));
}

} // namespace
