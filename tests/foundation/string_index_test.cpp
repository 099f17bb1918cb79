// Index mapping between code units and code points, graphemes, true words
// and sentences; grapheme navigation; surrogates; base direction.
#include <gtest/gtest.h>

#include "foundation/kv_locale.h"
#include "foundation/kv_string_index.h"
#include "tests/support/text_test_support.h"

using namespace text_test;

namespace {

// What the navigation calls return when there is no further boundary inside the text.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Compares field by field, so a failure shows which half of the range is wrong. It reports a line
// in this helper; in the table tests the trace tells the rows apart.
void ExpectRange(KvIndexRange actual, uint32_t offset, uint32_t length) {
    EXPECT_EQ(actual.offset, offset);
    EXPECT_EQ(actual.length, length);
}

// Serves both directions. For mapping, the input counts units of the given kind and the result
// counts code units; for unmapping it is the reverse. Forcing Unicode storage lets plain text such
// as "abc" run through the Unicode path as well.
struct MappingCase {
    std::u16string text;
    bool forceUnicode;
    KvStringIndexUnit unit;
    KvIndexRange in;
    KvIndexRange mapped;
};

TEST(StringIndex, MapTable) {
    // Ranges past the end are clamped, so code point 7 of a four-unit text maps to {4, 0}. In
    // U+1F600 followed by "xy", code point 1 starts at unit 2, after the surrogate pair. Code
    // units are the exception: they map to themselves and are not even clamped, as {7, 9} on "abc"
    // shows.
    const MappingCase cases[] = {
        {u"abc", false, kKvStringIndexUnitGrapheme, {1, 5}, {1, 2}},
        {u"abc", false, kKvStringIndexUnitCodepoint, {4, 1}, {3, 0}},
        {u"abc", true, kKvStringIndexUnitCodepoint, {1, 1}, {1, 1}},
        {u"\U0001F600xy", true, kKvStringIndexUnitCodepoint, {1, 1}, {2, 1}},
        {u"\U0001F600xy", true, kKvStringIndexUnitCodepoint, {0, 1}, {0, 2}},
        {u"\U0001F600xy", true, kKvStringIndexUnitCodepoint, {7, 1}, {4, 0}},
        {u"e\u0301x", true, kKvStringIndexUnitGrapheme, {1, 1}, {2, 1}},
        {u"e\u0301x", true, kKvStringIndexUnitGrapheme, {0, 0xFFFFFFFF}, {0, 3}},
        {u"e\u0301x", true, kKvStringIndexUnitGrapheme, {2, 1}, {3, 0}},
        {u"\U0001F600x", true, kKvStringIndexUnitGrapheme, {1, 1}, {2, 1}},
        {u"abc", true, kKvStringIndexUnitCodeunit, {7, 9}, {7, 9}},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(Show(c.text));
        Str text = c.forceUnicode ? Unicode(c.text) : Chars(c.text);
        KvIndexRange out{99, 99};
        ASSERT_TRUE(KvStringMapIndices(text, c.unit, c.in, out));
        ExpectRange(out, c.mapped.offset, c.mapped.length);
    }
}

TEST(StringIndex, UnmapTable) {
    // A range that starts inside a cluster skips it: units {1, 2} of e + U+0301 + x begin on the
    // accent, so only the 'x' is counted and the result is {1, 1}.
    const MappingCase cases[] = {
        {u"abc", false, kKvStringIndexUnitGrapheme, {1, 5}, {1, 2}},
        {u"\U0001F600xy", true, kKvStringIndexUnitCodepoint, {0, 3}, {0, 2}},
        {u"\U0001F600xy", true, kKvStringIndexUnitCodepoint, {2, 2}, {1, 2}},
        {u"e\u0301x", true, kKvStringIndexUnitGrapheme, {1, 2}, {1, 1}},
        {u"e\u0301x", true, kKvStringIndexUnitGrapheme, {0, 3}, {0, 2}},
        {u"e\u0301x", true, kKvStringIndexUnitGrapheme, {3, 0}, {2, 0}},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(Show(c.text));
        Str text = c.forceUnicode ? Unicode(c.text) : Chars(c.text);
        KvIndexRange out{99, 99};
        ASSERT_TRUE(KvStringUnmapIndices(text, c.unit, c.in, out));
        ExpectRange(out, c.mapped.offset, c.mapped.length);
    }
}

// Units {2, 3} end at 5 but the text has 4. Code points are not clamped in this direction, and a
// failed call must leave the output as it was.
TEST(StringIndex, UnmapCodepointsPastTheTextFails) {
    Str text = Unicode(u"\U0001F600xy");
    KvIndexRange out{99, 99};
    EXPECT_FALSE(KvStringUnmapCodepointIndices(text, {2, 3}, out));
    ExpectRange(out, 99, 99);
}

TEST(StringIndex, GraphemeNavigation) {
    // Units: e at 0, its accent at 1, x at 2 and the surrogate pair at 3 and 4, so boundaries lie
    // at 0, 2, 3 and 5. The two ends count as boundaries when asked about directly, but the next
    // and previous calls never return them: from 3 the next would be 5, the end, and from 2 the
    // previous would be 0.
    Str text = Unicode(u"e\u0301x\U0001F600");
    EXPECT_FALSE(KvStringIsGraphemeClusterBoundary(text, 1));
    EXPECT_TRUE(KvStringIsGraphemeClusterBoundary(text, 2));
    EXPECT_TRUE(KvStringIsGraphemeClusterBoundary(text, 0));
    EXPECT_FALSE(KvStringIsGraphemeClusterBoundary(text, 4));
    EXPECT_TRUE(KvStringIsGraphemeClusterBoundary(text, 99));
    EXPECT_EQ(KvStringNextGraphemeBoundary(text, 0), 2u);
    EXPECT_EQ(KvStringNextGraphemeBoundary(text, 2), 3u);
    EXPECT_EQ(KvStringNextGraphemeBoundary(text, 3), kNone);
    EXPECT_EQ(KvStringNextGraphemeBoundary(text, 40), kNone);
    EXPECT_EQ(KvStringPreviousGraphemeBoundary(text, 5), 3u);
    EXPECT_EQ(KvStringPreviousGraphemeBoundary(text, 3), 2u);
    EXPECT_EQ(KvStringPreviousGraphemeBoundary(text, 2), kNone);
    EXPECT_EQ(KvStringPreviousGraphemeBoundary(text, 0), kNone);

    Str native = Native("abc");
    EXPECT_EQ(KvStringNextGraphemeBoundary(native, 1), 2u);
    EXPECT_EQ(KvStringNextGraphemeBoundary(native, 2), kNone);
    EXPECT_EQ(KvStringPreviousGraphemeBoundary(native, 2), 1u);
}

TEST(StringIndex, Surrogates) {
    KvUnichar units[2] = {0, 0};
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(KvStringCodepointToSurrogates(0x1F600, units), 2u);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(KvStringSurrogatesToCodepoint(0xD83D, 0xDE00), 0x1F600u);
    EXPECT_EQ(KvStringCodepointToSurrogates(0x41, units), 1u);
    EXPECT_EQ(units[0], 0x41);

    // The index must be on the high half with a low half right after it. Unit 2 is the low half,
    // unit 0 an ordinary letter, and a high surrogate that ends the text has no partner.
    Str text = Unicode(u"a\U0001F600");
    EXPECT_TRUE(KvStringIsValidSurrogatePair(text, 1));
    EXPECT_FALSE(KvStringIsValidSurrogatePair(text, 2));
    EXPECT_FALSE(KvStringIsValidSurrogatePair(text, 0));
    EXPECT_FALSE(KvStringIsValidSurrogatePair(Unicode(u"\xD83D"), 0));
}

TEST(StringIndex, TrueWords) {
    // The words lie at 0 to 5, 7 to 10 and 11 to 16; the comma and spaces belong to none. A range
    // of several words includes what stands between them, so the first two cover 10 units.
    Str text = Native("Hello, big world");
    KvIndexRange out{99, 99};
    ASSERT_TRUE(KvStringMapTrueWordIndices(text, KvLocaleGetDefault(), {1, 1}, out));
    ExpectRange(out, 7, 3);
    ASSERT_TRUE(KvStringMapTrueWordIndices(text, KvLocaleGetDefault(), {0, 2}, out));
    ExpectRange(out, 0, 10);
    // A count of zero means everything from that word on: from 7 to the end at 16 is 9 units.
    ASSERT_TRUE(KvStringMapTrueWordIndices(text, KvLocaleGetDefault(), {1, 0}, out));
    ExpectRange(out, 7, 9);
    ASSERT_TRUE(KvStringMapTrueWordIndices(text, KvLocaleGetDefault(), {3, 1}, out));
    ExpectRange(out, 16, 0);

    ASSERT_TRUE(KvStringUnmapTrueWordIndices(text, KvLocaleGetDefault(), {7, 3}, out));
    ExpectRange(out, 1, 1);
    ASSERT_TRUE(KvStringUnmapTrueWordIndices(text, KvLocaleGetDefault(), {0, 16}, out));
    ExpectRange(out, 0, 3);
    // Earlier calls have written to the range, so it is set again to show that the failing call
    // leaves it alone. {10, 7} would end at 17, one past the text.
    out = {99, 99};
    EXPECT_FALSE(KvStringUnmapTrueWordIndices(text, KvLocaleGetDefault(), {10, 7}, out));
    ExpectRange(out, 99, 99);
}

TEST(StringIndex, Sentences) {
    // A sentence takes its trailing space with it, so "Two! " starts at 5 and has 5 units. Too
    // many sentences are clamped on mapping, but unmapping a range that ends at 17 in a text of 16
    // units fails.
    Str text = Native("One. Two! Three?");
    KvIndexRange out{99, 99};
    ASSERT_TRUE(KvStringMapSentenceIndices(text, KvLocaleGetDefault(), {1, 1}, out));
    ExpectRange(out, 5, 5);
    ASSERT_TRUE(KvStringMapSentenceIndices(text, KvLocaleGetDefault(), {2, 5}, out));
    ExpectRange(out, 10, 6);
    ASSERT_TRUE(KvStringMapSentenceIndices(text, KvLocaleGetDefault(), {4, 1}, out));
    ExpectRange(out, 16, 0);
    ASSERT_TRUE(KvStringUnmapSentenceIndices(text, KvLocaleGetDefault(), {5, 11}, out));
    ExpectRange(out, 1, 2);
    EXPECT_FALSE(KvStringUnmapSentenceIndices(text, KvLocaleGetDefault(), {5, 12}, out));
}

TEST(StringIndex, WordPartsAndDirection) {
    EXPECT_TRUE(KvStringCodepointIsWordPart('a'));
    EXPECT_TRUE(KvStringCodepointIsWordPart('7'));
    EXPECT_TRUE(KvStringCodepointIsWordPart(0x05D0));
    EXPECT_FALSE(KvStringCodepointIsWordPart(','));
    EXPECT_FALSE(KvStringCodepointIsWordPart(' '));

    // The first strongly directional character decides. Digits are passed over, so "123 " before
    // Arabic still gives right to left, and digits alone fall back to left to right. Text between
    // U+2067 and U+2069 is isolated and does not count, which leaves the 'a' to decide in the last
    // row.
    EXPECT_FALSE(KvStringResolvesLeftToRight(Chars(u"\u05E9\u05DC\u05D5\u05DD")));
    EXPECT_FALSE(KvStringResolvesLeftToRight(Chars(u"123 \u0627\u0644")));
    EXPECT_TRUE(KvStringResolvesLeftToRight(Native("abc")));
    EXPECT_TRUE(KvStringResolvesLeftToRight(Native("123")));
    EXPECT_TRUE(KvStringResolvesLeftToRight(Chars(u"\u2067\u05D0\u2069abc")));
}

} // namespace
