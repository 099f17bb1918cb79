// Delimited chunks, dividing and splitting strings.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/kv_array.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string_split.h"
#include "tests/support/text_test_support.h"

using namespace text_test;

namespace {

// Checks the functions that cut text at a delimiter: locating a run of chunks, finding the chunk
// that matches a text, listing chunk ranges, dividing at an index or character, and splitting into
// an array or a list. Ranges are an offset and a length in UTF-16 units, measured from the start
// of the whole string, while chunk numbers start at 0 and the array lookups here start at 1. Split
// results are read back through small helpers and compared as text. The constant below selects a
// whole string because an oversized length is clamped to the text.
constexpr KvIndexRange kAll{0, 0xFFFFFFFFu};

void ExpectRange(KvIndexRange actual, uint32_t offset, uint32_t length) {
    EXPECT_EQ(actual.offset, offset);
    EXPECT_EQ(actual.length, length);
}

TEST(StringSplit, ForwardDelimitedRegionTable) {
    // The chunks column holds a first chunk and a count. For "a,b,c", {1, 5} asks for more chunks
    // than exist and gives {2, 3}, which is "b,c" with its inner delimiter. A first chunk past the
    // end gives an empty region at the end, {5, 0}, but a count of zero gives {0, 0}. With the
    // range {2, 3}, chunk 1 is "c" at 4, so results stay relative to the string and not to the
    // range.
    const struct {
        const char *text;
        KvIndexRange range;
        KvIndexRange chunks;
        KvIndexRange expected;
    } cases[] = {
        {"a,b,c", kAll, {1, 1}, {2, 1}},
        {"a,b,c", kAll, {1, 5}, {2, 3}},
        {"a,b,c", kAll, {5, 1}, {5, 0}},
        {"a,b,c", kAll, {0, 1}, {0, 1}},
        {"a,b,c", kAll, {0, 2}, {0, 3}},
        {"a,b,c", kAll, {1, 0}, {0, 0}},
        {",,x", kAll, {1, 1}, {1, 0}},
        {"a,b,c", {2, 3}, {1, 1}, {4, 1}},
        {"a,b,c", {2, 100}, {0, 1}, {2, 1}},
        {"a,b,c", {9, 9}, {0, 1}, {5, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with values that no case expects, so a call that succeeds without writing its
        // output is caught.
        KvIndexRange region{99, 99};
        ASSERT_TRUE(KvStringForwardDelimitedRegion(Native(c.text), c.range, Native(","), c.chunks, kKvCompareExact,
                                                   region));
        ExpectRange(region, c.expected.offset, c.expected.length);
    }
}

TEST(StringSplit, DelimitedOffset) {
    Str text = Native("a,b,c");
    Str comma = Native(",");
    uint32_t chunk = 99;
    KvIndexRange match, before, after;
    // The two delimiter ranges surround the match: "b" is at 2, the comma before it at 1 and the
    // comma after it at 3.
    ASSERT_TRUE(KvStringDelimitedOffset(text, kAll, Native("b"), comma, 0, kKvCompareExact, chunk, &match, &before,
                                        &after));
    EXPECT_EQ(chunk, 1u);
    ExpectRange(match, 2, 1);
    ExpectRange(before, 1, 1);
    ExpectRange(after, 3, 1);

    // Skipping one chunk does not renumber the rest, so "b" is still chunk 1. Output ranges the
    // caller has no use for may be null.
    ASSERT_TRUE(KvStringDelimitedOffset(text, kAll, Native("b"), comma, 1, kKvCompareExact, chunk, nullptr, &before,
                                        nullptr));
    EXPECT_EQ(chunk, 1u);
    ExpectRange(before, 1, 1);

    ASSERT_TRUE(KvStringDelimitedOffset(text, kAll, Native("a"), comma, 0, kKvCompareExact, chunk, &match, &before,
                                        &after));
    EXPECT_EQ(chunk, 0u);
    // The first chunk has no delimiter before it, which is reported as an empty range at the
    // start.
    ExpectRange(before, 0, 0);
    ExpectRange(after, 1, 1);
    ASSERT_TRUE(KvStringDelimitedOffset(text, kAll, Native("C"), comma, 0, kKvCompareCaseless, chunk, &match,
                                        &before, &after));
    EXPECT_EQ(chunk, 2u);
    // The last chunk has no delimiter after it, so the range is empty and sits at the end of the
    // text.
    ExpectRange(after, 5, 0);

    EXPECT_FALSE(KvStringDelimitedOffset(Native("a,b"), kAll, Native("x"), comma, 0, kKvCompareExact, chunk, nullptr,
                                         nullptr, nullptr));
    EXPECT_FALSE(KvStringDelimitedOffset(text, kAll, Native(""), comma, 0, kKvCompareExact, chunk, nullptr, nullptr,
                                         nullptr));
    // A skip of 5 passes the three chunks of the text, so "a" is not found although it is there.
    EXPECT_FALSE(KvStringDelimitedOffset(text, kAll, Native("a"), comma, 5, kKvCompareExact, chunk, nullptr, nullptr,
                                         nullptr));

    // Unicode text and a two-unit delimiter take the general path.
    ASSERT_TRUE(KvStringDelimitedOffset(Chars(u"\u03B1--\u03B2--\u03B3"), kAll, Chars(u"\u03B3"), Native("--"), 0,
                                        kKvCompareExact, chunk, &match, &before, &after));
    EXPECT_EQ(chunk, 2u);
    // The first letter is at 0, "--" at 1 and 4, and the other letters at 3 and 6, so the
    // delimiter before the match is {4, 2}.
    ExpectRange(match, 6, 1);
    ExpectRange(before, 4, 2);
}

TEST(StringSplit, BreakIntoChunksKeepsEmptyChunks) {
    // A delimiter ends a chunk rather than starting one: "a,,b," keeps the empty chunk at 2 but
    // adds none after the last comma. In the last case the delimiter is a surrogate pair, so the
    // second chunk starts at 3, two units past the delimiter's start at 1.
    const struct {
        std::u16string text;
        KvCodepoint delimiter;
        KvCompareOption option;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    } cases[] = {
        {u"a,,b,", ',', kKvCompareExact, {{0, 1}, {2, 0}, {3, 1}}},
        {u"", ',', kKvCompareExact, {{0, 0}}},
        {u",", ',', kKvCompareExact, {{0, 0}}},
        {u",a", ',', kKvCompareExact, {{0, 0}, {1, 1}}},
        {u"abc", ',', kKvCompareExact, {{0, 3}}},
        {u"xAyaz", 'a', kKvCompareCaseless, {{0, 1}, {2, 1}, {4, 1}}},
        {u"\u03B1\U0001F600\u03B2\U0001F600", 0x1F600, kKvCompareExact, {{0, 1}, {3, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Show(c.text));
        KvIndexRange *ranges = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(KvStringBreakIntoChunks(Chars(c.text), c.delimiter, c.option, ranges, count));
        std::vector<std::pair<uint32_t, uint32_t>> actual;
        for (uint32_t i = 0; i < count; ++i)
            actual.emplace_back(ranges[i].offset, ranges[i].length);
        EXPECT_EQ(actual, c.expected);
        // The range array is allocated by the call and belongs to the caller, who must free it.
        KvMemoryDeallocate(ranges);
    }
}

TEST(StringSplit, Divide) {
    Str head, tail;
    // The character at the index is dropped from both parts, so index 1 of "abc" gives "a" and
    // "c".
    ASSERT_TRUE(KvStringDivideAtIndex(Native("abc"), 1, head.OutRef(), tail.OutRef()));
    EXPECT_EQ(Text(head), u"a");
    EXPECT_EQ(Text(tail), u"c");
    // An index past the end leaves the whole text in the head.
    ASSERT_TRUE(KvStringDivideAtIndex(Native("abc"), 0xFFFFFFFF, head.OutRef(), tail.OutRef()));
    EXPECT_EQ(Text(head), u"abc");
    EXPECT_EQ(Text(tail), u"");
    ASSERT_TRUE(KvStringDivideAtChar(Native("abc"), 'x', kKvCompareExact, head.OutRef(), tail.OutRef()));
    EXPECT_EQ(Text(head), u"abc");
    EXPECT_EQ(tail.Get(), kKvEmptyString);
    // Only the first match divides the text, so later "=" characters stay in the tail.
    ASSERT_TRUE(KvStringDivideAtChar(Native("key=value=x"), '=', kKvCompareExact, head.OutRef(), tail.OutRef()));
    EXPECT_EQ(Text(head), u"key");
    EXPECT_EQ(Text(tail), u"value=x");
    // The delimiter is a code point, so both units of its surrogate pair must be removed.
    ASSERT_TRUE(KvStringDivideAtChar(Chars(u"a\U0001F600b"), 0x1F600, kKvCompareExact, head.OutRef(), tail.OutRef()));
    EXPECT_EQ(Text(head), u"a");
    EXPECT_EQ(Text(tail), u"b");
}

// Returns a marker text for a missing element, so a wrong index shows up as a failed comparison.
// The cast is unchecked, so elements must be strings.
std::u16string Element(KvArrayRef array, int32_t index) {
    KvValueRef value = nullptr;
    if (!KvArrayFetchValueAtIndex(array, index, value))
        return u"<missing>";
    return Text(static_cast<KvStringRef>(value));
}

// Looks an element up by name with the same marker for a missing key. The "K" and "k" checks below
// rely on this lookup telling case apart.
std::u16string Keyed(KvArrayRef array, const char *key) {
    KvAutoName name;
    EXPECT_TRUE(KvNameCreateWithNativeChars(key, uint32_t(strlen(key)), name.OutRef()));
    KvValueRef value = nullptr;
    if (!KvArrayFetchValue(array, true, name, value))
        return u"<missing>";
    return Text(static_cast<KvStringRef>(value));
}

TEST(StringSplit, SplitIntoArray) {
    KvAutoArray array;
    ASSERT_TRUE(KvStringSplit(Native("a,b,"), Native(","), nullptr, kKvCompareExact, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    EXPECT_EQ(Element(array, 1), u"a");
    EXPECT_EQ(Element(array, 2), u"b");
    EXPECT_FALSE(KvArrayIsMutable(array));

    ASSERT_TRUE(KvStringSplit(Native("k=v,x"), Native(","), Native("="), kKvCompareExact, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    EXPECT_EQ(Keyed(array, "k"), u"v");
    // An element without the key delimiter becomes a key with an empty value.
    EXPECT_EQ(Keyed(array, "x"), u"");

    // Keys that differ in case stay separate, while a repeated key keeps its last value: "k" is
    // first 2, then 3.
    ASSERT_TRUE(KvStringSplit(Native("K=1,k=2,k=3"), Native(","), Native("="), kKvCompareExact, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    EXPECT_EQ(Keyed(array, "K"), u"1");
    EXPECT_EQ(Keyed(array, "k"), u"3");

    ASSERT_TRUE(KvStringSplit(Native("a,b"), Native(""), nullptr, kKvCompareExact, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 1u);
    EXPECT_EQ(Element(array, 1), u"a,b");

    ASSERT_TRUE(KvStringSplit(Chars(u"\u03B1X\u03B2x"), Native("x"), nullptr, kKvCompareCaseless, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    EXPECT_EQ(Element(array, 2), u"\u03B2");

    ASSERT_TRUE(KvStringSplit(Native(""), Native(","), nullptr, kKvCompareExact, array.OutRef()));
    EXPECT_EQ(array.Get(), kKvEmptyArray);
}

TEST(StringSplit, SplitByDelimiterIntoList) {
    KvAutoProperList list;
    ASSERT_TRUE(KvStringSplitByDelimiter(Native(",a,,b"), Native(","), kKvCompareExact, list.OutRef()));
    ASSERT_EQ(KvProperListGetLength(list), 4u);
    const char16_t *expected[] = {u"", u"a", u"", u"b"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Text(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, i))), expected[i]);

    // As with chunk ranges, a trailing delimiter adds no empty element, so this gives two and not
    // three.
    ASSERT_TRUE(KvStringSplitByDelimiter(Native("a;b;"), Native(";"), kKvCompareExact, list.OutRef()));
    EXPECT_EQ(KvProperListGetLength(list), 2u);

    ASSERT_TRUE(KvStringSplitByDelimiter(Native(""), Native(","), kKvCompareExact, list.OutRef()));
    EXPECT_EQ(list.Get(), kKvEmptyProperList);
}

// Caseless native delimiters go through each player's own case table.
void ExpectCaselessAccentedSplit() {
    Str text = Chars(u"a\u00C9b\u00E9c");
    // The native path is the one under test, so the text must really be stored as native bytes.
    ASSERT_TRUE(KvStringIsNative(text));
    KvAutoProperList list;
    ASSERT_TRUE(KvStringSplitByDelimiter(text, Chars(u"\u00E9"), kKvCompareCaseless, list.OutRef()));
    ASSERT_EQ(KvProperListGetLength(list), 3u);
    EXPECT_EQ(Text(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, 1))), u"b");
    KvIndexRange *ranges = nullptr;
    uint32_t count = 0;
    // The delimiter is given in upper case here and in lower case above, and both must cut at both
    // accented letters.
    ASSERT_TRUE(KvStringBreakIntoChunks(text, 0xC9, kKvCompareCaseless, ranges, count));
    EXPECT_EQ(count, 3u);
    KvMemoryDeallocate(ranges);
}

// The accented small letter is byte 8E in the Mac set and E9 in the Windows set, so a case table
// from the wrong player would miss a cut. The helper builds its strings anew on each call, after
// the record is in place.
TEST(StringSplit, CaselessNativeDelimitersOnBothPlayers) {
    ExpectCaselessAccentedSplit();
    PlayerScope windows(kKvPlatformRecordWin);
    ExpectCaselessAccentedSplit();
}

} // namespace
