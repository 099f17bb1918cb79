// Editing mutable strings: insertion, removal, replacement, patterns, case
// mapping and line endings, in both storage forms and on both players.
#include <gtest/gtest.h>

#include "foundation/kv_error.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string_edit.h"
#include "tests/support/text_test_support.h"

using namespace text_test;

namespace {


// Greek alpha has no place in the native set, so appending it must convert the whole text to
// Unicode storage. The later plain 'd' would fit either form, but an edit does not convert the
// string back. The length counts code units: three letters and one alpha make 4.
TEST(StringEdit, AppendSwitchesToUnicodeOnlyForNonNativeText) {
    Str text = MutableOf(Native("abc"));
    ASSERT_TRUE(KvStringAppendChar(text, u'\u03B1'));
    EXPECT_FALSE(KvStringIsNative(text));
    EXPECT_EQ(KvStringGetLength(text), 4u);
    ASSERT_TRUE(KvStringAppendNativeChar(text, 'd'));
    EXPECT_FALSE(KvStringIsNative(text));
    EXPECT_EQ(Text(text), u"abc\u03B1d");

    // Content decides the form, not the call: KvStringAppendChars takes UTF-16 units, yet text
    // that fits the native set leaves the string native.
    Str native = MutableOf(Native("x"));
    ASSERT_TRUE(KvStringAppendChars(native, u"\u00E9z", 2)); // e acute is native on both players
    EXPECT_TRUE(KvStringIsNative(native));
    EXPECT_EQ(Text(native), u"x\u00E9z");
}

// U+1F600 lies above U+FFFF and takes two code units, 0xD83D and 0xDE00, which is why the string
// is no longer basic. The prepended 0x62 ('b') needs just one.
TEST(StringEdit, AppendCodepointWritesSurrogatePairs) {
    Str text = MutableOf(Native("a"));
    ASSERT_TRUE(KvStringAppendCodepoint(text, 0x1F600));
    ASSERT_TRUE(KvStringPrependCodepoint(text, 0x62));
    EXPECT_EQ(Text(text), u"ba\U0001F600");
    EXPECT_FALSE(KvStringIsBasic(text));
}

// Source and target are the same object in all three calls. An edit that shifted the target's text
// before it had read the source would pick up moved characters, so the source has to be taken as
// it was before the call.
TEST(StringEdit, TextThatIsTheStringItself) {
    Str text = MutableOf(Native("ab"));
    ASSERT_TRUE(KvStringAppend(text, text));
    EXPECT_EQ(Text(text), u"abab");
    // Range {2, 2} of "abab" is the second "ab". Put in after the first 'a' it gives a + ab + bab.
    ASSERT_TRUE(KvStringInsertSubstring(text, 1, text, KvIndexRange{2, 2}));
    EXPECT_EQ(Text(text), u"aabbab");
    // Only the first 'a' is replaced, by the full old text: "aabbab" followed by the remaining
    // "abbab", 11 units in all.
    ASSERT_TRUE(KvStringReplace(text, KvIndexRange{0, 1}, text));
    EXPECT_EQ(Text(text), u"aabbababbab");
}

// A copy taken from a mutable string has to keep its own contents: whatever the two may share,
// editing the source must not show through in the copy.
TEST(StringEdit, CopyKeepsOldTextAfterEdit) {
    Str text = MutableOf(Native("abc"));
    Str copy;
    ASSERT_TRUE(KvStringCopy(text, copy.OutRef()));
    ASSERT_TRUE(KvStringAppendNativeChars(text, "def", 3));
    EXPECT_EQ(Text(copy), u"abc");
    EXPECT_EQ(Text(text), u"abcdef");
}

// One row of the splice table. The edit is a plain function pointer, so the lambdas in the table
// cannot capture and get their target only through the argument.
struct SpliceCase {
    const char16_t *start;
    void (*edit)(KvStringRef string);
    const char16_t *expected;
};

TEST(StringEdit, InsertRemoveReplaceTable) {
    // Offsets and lengths past the end are clamped, not refused: inserting at 100 appends to
    // "abc", replacing {1, 5} reaches only "bc", and a substring from 9 of six characters is
    // empty. The count for KvStringPad is in repeats of the pad text, so three times "ab" adds six
    // characters; a null pad text means spaces, and a count of zero succeeds without a change.
    const SpliceCase cases[] = {
        {u"ab", [](KvStringRef s) { ASSERT_TRUE(KvStringPrependSubstring(s, Native("wxyz"), {1, 2})); }, u"xyab"},
        {u"abc", [](KvStringRef s) { ASSERT_TRUE(KvStringInsert(s, 100, Native("d"))); }, u"abcd"},
        {u"abc", [](KvStringRef s) { ASSERT_TRUE(KvStringInsertNativeChars(s, 1, "--", 2)); }, u"a--bc"},
        {u"abc", [](KvStringRef s) { ASSERT_TRUE(KvStringInsertChar(s, 0, u'\u03C9')); }, u"\u03C9abc"},
        {u"abc", [](KvStringRef s) { ASSERT_TRUE(KvStringReplace(s, {1, 1}, Native("XYZ"))); }, u"aXYZc"},
        {u"abc", [](KvStringRef s) { ASSERT_TRUE(KvStringReplace(s, {1, 5}, Native(""))); }, u"a"},
        {u"\u03B1\u03B2\u03B3", [](KvStringRef s) { ASSERT_TRUE(KvStringReplace(s, {1, 1}, Native("bb"))); },
         u"\u03B1bb\u03B3"},
        {u"abcdef", [](KvStringRef s) { ASSERT_TRUE(KvStringRemove(s, {2, 2})); }, u"abef"},
        {u"abcdef", [](KvStringRef s) { ASSERT_TRUE(KvStringRemove(s, {4, 100})); }, u"abcd"},
        {u"abcdef", [](KvStringRef s) { ASSERT_TRUE(KvStringSubstring(s, {1, 3})); }, u"bcd"},
        {u"abcdef", [](KvStringRef s) { ASSERT_TRUE(KvStringSubstring(s, {9, 3})); }, u""},
        {u"xy", [](KvStringRef s) { ASSERT_TRUE(KvStringPad(s, 1, 3, Native("ab"))); }, u"xabababy"},
        {u"xy", [](KvStringRef s) { ASSERT_TRUE(KvStringPad(s, 5, 2, nullptr)); }, u"xy  "},
        {u"xy", [](KvStringRef s) { ASSERT_TRUE(KvStringPad(s, 0, 2, Chars(u"\u03B1"))); }, u"\u03B1\u03B1xy"},
        {u"xy", [](KvStringRef s) { ASSERT_TRUE(KvStringPad(s, 0, 0, Native("ab"))); }, u"xy"},
    };
    for (const SpliceCase &c : cases) {
        SCOPED_TRACE(Show(std::u16string(c.start) + u" -> " + c.expected));
        Str text = MutableOf(Chars(c.start));
        // A failed ASSERT inside the lambda returns from the lambda alone, so the comparison below
        // still runs and the trace names the row.
        c.edit(text);
        EXPECT_EQ(Text(text), c.expected);
    }
}

// Two characters repeated 0x80000000 times make 0x100000000, one more than 32 bits can hold, and
// the product would wrap to 0. The call has to notice this before it touches the text, which is
// why "xy" must survive.
TEST(StringEdit, PadRoomThatWouldOverflowFailsWithOutOfMemory) {
    Str text = MutableOf(Native("xy"));
    EXPECT_FALSE(KvStringPad(text, 0, 0x80000000u, Native("ab")));
    EXPECT_TRUE(KvErrorIsPending());
    // The pending error outlives the call, so it is cleared here; other tests check that no error
    // is pending.
    KvErrorReset();
    EXPECT_EQ(Text(text), u"xy");
}

// Editing an immutable string is a plain refusal: the calls return false and raise no error, so a
// caller learns of it only from the result. The shared empty string is covered too, since a change
// to it would reach every holder of that constant.
TEST(StringEdit, ImmutableStringsAreNeverEdited) {
    Str text = Native("abc");
    EXPECT_FALSE(KvStringAppend(text, Native("d")));
    EXPECT_FALSE(KvStringRemove(text, {0, 1}));
    EXPECT_FALSE(KvStringFindAndReplace(text, Native("a"), Native("b"), kKvCompareExact));
    EXPECT_FALSE(KvStringUppercase(text, KvLocaleGetDefault()));
    EXPECT_FALSE(KvStringAppendChar(kKvEmptyString, u'x'));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(Text(text), u"abc");
    EXPECT_EQ(KvStringGetLength(kKvEmptyString), 0u);
}

// The number 123 belongs to the text "123". Once the substring leaves "23", a remembered 123 would
// be stale, so the getter must report that it has no value.
TEST(StringEdit, EditDropsCachedNumber) {
    Str number = Native("123");
    ASSERT_TRUE(KvStringSetNumericValue(number, 123.0));
    Str text = MutableOf(number);
    ASSERT_TRUE(KvStringSubstring(text, {1, 2}));
    double value = 0;
    EXPECT_FALSE(KvStringGetNumericValue(text, value));
    EXPECT_EQ(Text(text), u"23");
}

// Range {1, 2} covers both halves of the surrogate pair. With the pair gone the remaining "ab" is
// basic again, so a result worked out before the edit must not be reused.
TEST(StringEdit, RemovingFromUnicodeTextRedoesTheAnalysis) {
    Str text = MutableOf(Unicode(u"a\U0001F600b"));
    EXPECT_FALSE(KvStringIsBasic(text));
    ASSERT_TRUE(KvStringRemove(text, {1, 2}));
    EXPECT_TRUE(KvStringIsBasic(text));
    EXPECT_EQ(Text(text), u"ab");
}

struct ReplaceCase {
    const char16_t *text;
    const char16_t *pattern;
    const char16_t *replacement;
    KvCompareOption option;
    const char16_t *expected;
};

TEST(StringEdit, FindAndReplaceTable) {
    // Matches are taken from left to right without overlap: "aaaaa" holds "aa" twice and leaves
    // one 'a', giving "bba". Replaced text is not searched again, or "ab" to "abab" would never
    // end. An empty pattern matches nothing. Under the normalized option the pattern e + U+0301
    // finds the single character U+00E9, so a match may differ in length from its pattern.
    const ReplaceCase cases[] = {
        {u"aaaaa", u"aa", u"b", kKvCompareExact, u"bba"},
        {u"aAa", u"A", u"x", kKvCompareCaseless, u"xxx"},
        {u"aAa", u"A", u"x", kKvCompareExact, u"axa"},
        {u"abc", u"", u"x", kKvCompareExact, u"abc"},
        {u"one two one", u"one", u"three", kKvCompareExact, u"three two three"},
        {u"One two ONE", u"one", u"1", kKvCompareCaseless, u"1 two 1"},
        {u"abc", u"\u03B1", u"x", kKvCompareExact, u"abc"},
        {u"a-b-c", u"-", u"\u2192", kKvCompareExact, u"a\u2192b\u2192c"},
        {u"\u03B1\u03B2\u03B1", u"\u03B1", u"a", kKvCompareExact, u"a\u03B2a"},
        {u"\u03B1\u03B2\u03B1", u"\u0391", u"", kKvCompareCaseless, u"\u03B2"},
        {u"x\u00E9y", u"e\u0301", u"E", kKvCompareNormalized, u"xEy"},
        {u"abab", u"ab", u"abab", kKvCompareExact, u"abababab"},
    };
    for (const ReplaceCase &c : cases) {
        SCOPED_TRACE(Show(std::u16string(c.text) + u" / " + c.pattern));
        Str text = MutableOf(Chars(c.text));
        // Finding no match still counts as success, as in the rows that leave "abc" unchanged.
        ASSERT_TRUE(KvStringFindAndReplace(text, Chars(c.pattern), Chars(c.replacement), c.option));
        EXPECT_EQ(Text(text), c.expected);
    }
}

// The first call grows 3000 units to 9000 and the second to 12000, so the output is far longer
// than the input both times. Each "bcd" becomes "xyzd", because the 'd' lies outside the second
// pattern.
TEST(StringEdit, FindAndReplaceGrowsPastTheFirstBuffer) {
    std::u16string source(3000, u'a');
    Str text = MutableOf(Chars(source));
    ASSERT_TRUE(KvStringFindAndReplace(text, Native("a"), Native("bcd"), kKvCompareExact));
    ASSERT_TRUE(KvStringFindAndReplace(text, Native("bc"), Native("xyz"), kKvCompareExact));
    EXPECT_EQ(Text(text), [] {
        std::u16string expected;
        for (int i = 0; i < 3000; ++i)
            expected += u"xyzd";
        return expected;
    }());
}

TEST(StringEdit, FindAndReplaceCharTable) {
    // Both characters are code points, so one replacement can change the length: U+1F600 fills two
    // units and '!' one. Caseless matching affects only the search; the new character goes in as
    // given, so both 'X' and 'x' become a lower case 'y'.
    const struct {
        const char16_t *text;
        KvCodepoint from;
        KvCodepoint to;
        KvCompareOption option;
        const char16_t *expected;
    } cases[] = {
        {u"a,b,c", 0x2C, 0x5F, kKvCompareExact, u"a_b_c"},
        {u"a,b", 0x2C, 0x3B1, kKvCompareExact, u"a\u03B1b"},
        {u"a\u03B1b\u03B1", 0x3B1, 0x2D, kKvCompareExact, u"a-b-"},
        {u"aXbx", 0x78, 0x79, kKvCompareCaseless, u"ayby"},
        {u"aXbx", 0x78, 0x79, kKvCompareExact, u"aXby"},
        {u"a\U0001F600b", 0x1F600, 0x21, kKvCompareExact, u"a!b"},
        {u"abc", 0x3B1, 0x21, kKvCompareExact, u"abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Show(c.text));
        Str text = MutableOf(Chars(c.text));
        ASSERT_TRUE(KvStringFindAndReplaceChar(text, c.from, c.to, c.option));
        EXPECT_EQ(Text(text), c.expected);
    }
}

// Every character left in "a-b" would fit the native set, but replacing the alpha does not change
// the storage form, so the string still reports Unicode.
TEST(StringEdit, ReplacingNonNativeCharactersRestoresNativeEligibility) {
    Str text = MutableOf(Chars(u"a\u03B1b"));
    ASSERT_TRUE(KvStringFindAndReplaceChar(text, 0x3B1, 0x2D, kKvCompareExact));
    EXPECT_FALSE(KvStringIsNative(text));
    EXPECT_EQ(Text(text), u"a-b");
}

// The options decide what happens to U+2028 and U+2029: 0 leaves both alone, 1 turns U+2029 into
// the requested ending, and 3 also turns U+2028 into a vertical tab.
struct LineEndingCase {
    const char16_t *text;
    KvLineEndingStyle style;
    uint32_t options;
    const char16_t *expected;
    KvLineEndingStyle detected;
};

TEST(StringEdit, NormalizeLineEndingsTable) {
    // The detected style is that of the first ending in the source, whatever follows, with CR LF
    // read as one ending: "a\rb\nc" reports CR. Text without CR or LF reports LF, and the Unicode
    // separators do not count.
    const LineEndingCase cases[] = {
        {u"a\r\nb\rc", kKvLineEndingLF, 0, u"a\nb\nc", kKvLineEndingCRLF},
        {u"a\nb", kKvLineEndingCRLF, 0, u"a\r\nb", kKvLineEndingLF},
        {u"a\rb\nc", kKvLineEndingCR, 0, u"a\rb\rc", kKvLineEndingCR},
        {u"a\nb\rc", kKvLineEndingLF, 0, u"a\nb\nc", kKvLineEndingLF},
        {u"abc", kKvLineEndingCRLF, 0, u"abc", kKvLineEndingLF},
        {u"a\rb", kKvLineEndingLF, 0, u"a\nb", kKvLineEndingCR},
        {u"a\u2028b\u2029c", kKvLineEndingLF, 0, u"a\u2028b\u2029c", kKvLineEndingLF},
        {u"a\u2028b\u2029c", kKvLineEndingLF, 3, u"a\vb\nc", kKvLineEndingLF},
        {u"a\u2029b", kKvLineEndingCRLF, 1, u"a\r\nb", kKvLineEndingLF},
        {u"", kKvLineEndingCR, 0, u"", kKvLineEndingLF},
    };
    for (const LineEndingCase &c : cases) {
        SCOPED_TRACE(Show(c.text));
        Str source = Chars(c.text);
        Str result;
        // Starts from a filler value, so a call that forgot to report a style would show up even
        // for text without endings.
        KvLineEndingStyle detected = 99;
        ASSERT_TRUE(KvStringNormalizeLineEndings(source, c.style, c.options, result.OutRef(), &detected));
        EXPECT_EQ(Text(result), c.expected);
        EXPECT_EQ(detected, c.detected);
        EXPECT_FALSE(KvStringIsMutable(result));
        EXPECT_EQ(Text(source), c.text);
    }
    // The detected style is optional, and a null pointer skips it.
    Str result;
    ASSERT_TRUE(KvStringNormalizeLineEndings(Native("a\rb"), kKvLineEndingLF, 0, result.OutRef(), nullptr));
    EXPECT_EQ(Text(result), u"a\nb");
}

TEST(StringEdit, CaseMappingOfUnicodeText) {
    // Upper casing can lengthen Unicode text: sharp s becomes "SS", so 8 units grow to 9 and the
    // mapping cannot be done unit by unit in place.
    Str upper = MutableOf(Unicode(u"stra\u00DFe \u03B1"));
    ASSERT_TRUE(KvStringUppercase(upper, KvLocaleGetDefault()));
    EXPECT_EQ(Text(upper), u"STRASSE \u0391");

    Str lower = MutableOf(Unicode(u"\u0391BC"));
    ASSERT_TRUE(KvStringLowercase(lower, KvLocaleGetDefault()));
    EXPECT_EQ(Text(lower), u"\u03B1bc");

    // Folding under the exact option has nothing to ignore and leaves the text alone. Caseless
    // folding keeps sharp s as one character and does not expand it to "ss".
    Str folded = MutableOf(Unicode(u"STRA\u00DFE\u0391"));
    ASSERT_TRUE(KvStringFold(folded, kKvCompareExact));
    EXPECT_EQ(Text(folded), u"STRA\u00DFE\u0391");
    ASSERT_TRUE(KvStringFold(folded, kKvCompareCaseless));
    EXPECT_EQ(Text(folded), u"stra\u00DFe\u03B1");
}

TEST(StringEdit, UppercasingMicroSignLeavesTheNativeSet) {
    // U+00B5 is native on both players, its upper case U+039C on neither.
    Str text = MutableOf(Unicode(u"a\u00B5"));
    // Whether the text could be native has to be worked out again after the mapping, as the answer
    // for the old characters no longer holds.
    ASSERT_TRUE(KvStringUppercase(text, KvLocaleGetDefault()));
    EXPECT_EQ(Text(text), u"A\u039C");
    EXPECT_FALSE(KvStringCanBeNative(text));
}

// Native text is mapped byte for byte, so sharp s stays as it is here, while Unicode text turns it
// into "SS". The string remains native through both calls.
TEST(StringEdit, NativeCaseTablesOnMac) {
    // Mac OS Roman: 0x8A a diaeresis / 0x80 A diaeresis; 0xA7 sharp s has no pair.
    Str text = MutableOf(Native("a\x8A\xA7"));
    ASSERT_TRUE(KvStringUppercase(text, KvLocaleGetDefault()));
    EXPECT_EQ(Text(text), u"A\u00C4\u00DF");
    EXPECT_TRUE(KvStringIsNative(text));
    ASSERT_TRUE(KvStringFold(text, kKvCompareCaselessNormalized));
    EXPECT_EQ(Text(text), u"a\u00E4\u00DF");
}

TEST(StringEdit, NativeCaseTablesOnWindows) {
    PlayerScope windows(kKvPlatformRecordWin);
    // The literal is split because a hex escape takes in every hex digit that follows, and 'a'
    // would become part of \xDF. In Windows-1252, 0xFF (y diaeresis) has its upper case far away
    // at 0x9F, so a fixed offset between the cases would not do.
    Str upper = MutableOf(Native("\xFF\xDF" "a"));
    ASSERT_TRUE(KvStringUppercase(upper, KvLocaleGetDefault()));
    std::string bytes(KvStringGetNativeCharPtr(upper), KvStringGetLength(upper));
    EXPECT_EQ(bytes, "\x9F\xDF" "A");
    // 0x8A (S caron) pairs with 0x9A, and 0xC0 (A grave) with 0xE0. No split is needed, since 'Z'
    // is not a hex digit.
    Str lower = MutableOf(Native("\x8A\xC0Z"));
    ASSERT_TRUE(KvStringLowercase(lower, KvLocaleGetDefault()));
    bytes.assign(KvStringGetNativeCharPtr(lower), KvStringGetLength(lower));
    EXPECT_EQ(bytes, "\x9A\xE0z");
}

} // namespace
