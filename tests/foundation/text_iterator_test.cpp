// Chunk range resolution and the text chunk iterators.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_text_iterator.h"
#include "tests/support/text_test_support.h"

using namespace text_test;

namespace {

// A string of five code units: five chunks for the resolution tests.
Str FiveUnits() { return Native("abcde"); }

// The inputs count chunks from 1, and negative ones count back from the end, while the expected
// start counts from 0. When ok is false, start and count in the row are just filler and aren't
// compared.
struct RangeCase {
    int32_t first;
    int32_t last;
    bool strict;
    bool before;
    bool after;
    bool ok;
    uint32_t start;
    uint32_t count;
};

TEST(TextIterator, RangeResolutionTable) {
    // With five units, -2..-1 means units 4 and 5, so start 3 and count 2. Strict rejects 0, 6, 7
    // and -9 unless before or after admits the place just outside: 0..1 with before gives count 1,
    // as 0 adds nothing, but 5..6 with after gives count 2, one more than the text holds. Without
    // strict, -9..2 is cut at the front to count 2, while 7..9 stays at start 6, past the end, so
    // a caller mustn't take the extents as lying inside the text.
    const RangeCase cases[] = {
        {2, 3, false, false, false, true, 1, 2},
        {-2, -1, false, false, false, true, 3, 2},
        {0, 1, true, true, false, true, 0, 1},
        {0, 1, true, false, false, false, 0, 0},
        {7, 7, true, false, false, false, 0, 0},
        {5, 6, true, false, false, false, 0, 0},
        {5, 6, true, false, true, true, 4, 2},
        {3, 2, true, false, false, false, 0, 0},
        {1, 5, true, false, false, true, 0, 5},
        {-9, 2, true, false, false, false, 0, 0},
        {-9, 2, false, false, false, true, 0, 2},
        {7, 9, false, false, false, true, 6, 3},
    };
    Str text = FiveUnits();
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        // No row expects 77, so finding it afterwards shows that a failed call left both outputs
        // alone.
        uint32_t start = 77, count = 77;
        EXPECT_EQ(KvChunkGetCodeunitRangeExtents(text, nullptr, c.first, c.last, c.strict, c.before, c.after, start,
                                                 count),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(count, c.count);
        } else {
            EXPECT_EQ(start, 77u);
            EXPECT_EQ(count, 77u);
        }
    }
}

TEST(TextIterator, IndexResolutionTable) {
    // In five units -1 is start 4, and 6 with after is start 5. -6 falls one place before the
    // first unit and, with before, gives an empty extent at 0, whereas -7 is two places out and
    // fails even with both flags. Index 0 with after resolves like 6, to the place behind the end.
    const struct {
        int32_t index;
        bool strict, before, after, ok;
        uint32_t start, count;
    } cases[] = {
        {-1, false, false, false, true, 4, 1}, {6, true, false, true, true, 5, 1},
        {6, true, false, false, false, 0, 0},  {1, true, false, false, true, 0, 1},
        {-6, true, true, false, true, 0, 0},   {-6, true, false, false, false, 0, 0},
        {-7, true, true, true, false, 0, 0},   {0, true, false, true, true, 5, 1},
    };
    Str text = FiveUnits();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        uint32_t start = 77, count = 77;
        EXPECT_EQ(KvChunkGetCodeunitIndexExtents(text, nullptr, c.index, c.strict, c.before, c.after, start, count),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(count, c.count);
        }
    }
}

TEST(TextIterator, ExtentsOfOtherChunkKinds) {
    uint32_t start = 0, count = 0;
    // Characters are grapheme clusters: e + U+0301 is one of them.
    Str accented = Unicode(u"e\u0301xy");
    // The text has four code units but three characters, so -1 is character 3 at start 2. Extents
    // count characters here, not units, and a strict range up to 4 therefore fails below.
    ASSERT_TRUE(KvChunkGetCharIndexExtents(accented, nullptr, -1, true, false, false, start, count));
    EXPECT_EQ(start, 2u);
    EXPECT_FALSE(KvChunkGetCharRangeExtents(accented, nullptr, 2, 4, true, false, false, start, count));
    ASSERT_TRUE(KvChunkGetCharRangeExtents(accented, nullptr, 2, 3, true, false, false, start, count));
    EXPECT_EQ(count, 2u);

    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("0123456789"), 10, data.OutRef()));
    // Of ten bytes, -3 is the eighth, at offset 7, and the range runs through the last byte.
    ASSERT_TRUE(KvChunkGetByteRangeExtents(data, nullptr, -3, -1, true, false, false, start, count));
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(count, 3u);
    // A range limits the chunks counted; one starting past the end counts none.
    const KvIndexRange inside{8, 5};
    // Offset 8 with length 5 covers only bytes 8 and 9. The last of these two is start 1, so the
    // result is relative to the range and not to the whole data.
    ASSERT_TRUE(KvChunkGetByteIndexExtents(data, &inside, -1, true, false, false, start, count));
    EXPECT_EQ(start, 1u);
    const KvIndexRange beyond{40, 5};
    EXPECT_FALSE(KvChunkGetByteIndexExtents(data, &beyond, 1, true, false, false, start, count));

    KvAutoProperList list;
    KvValueRef values[] = {kKvTrueString, kKvFalseString, kKvMixedString};
    ASSERT_TRUE(KvProperListCreate(values, 3, list.OutRef()));
    ASSERT_TRUE(KvChunkGetElementRangeExtents(list, nullptr, 2, -1, true, false, false, start, count));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(count, 2u);
    // The after flag admits just the next place, as 6 did for five units; index 5 of three
    // elements is one further and fails.
    EXPECT_FALSE(KvChunkGetElementIndexExtents(list, nullptr, 5, true, false, true, start, count));
}

using Iterator = std::unique_ptr<KvTextChunkIterator>;

// The factory hands back a raw pointer, and the unique_ptr takes ownership of it at once. A null
// range means the whole text.
Iterator Make(KvStringRef text, KvTextChunkType type, const KvIndexRange *range = nullptr) {
    Iterator iterator(KvTextChunkIteratorCreate(text, range, type, nullptr, nullptr, kKvCompareExact));
    EXPECT_NE(iterator, nullptr);
    return iterator;
}

std::vector<std::u16string> Chunks(KvStringRef text, KvTextChunkType type, const KvIndexRange *range = nullptr) {
    Iterator iterator = Make(text, type, range);
    std::vector<std::u16string> chunks;
    std::u16string units = Text(text);
    while (iterator->Next()) {
        KvIndexRange chunk = iterator->GetChunk();
        // The sum is taken in 64 bits, because two 32-bit values could wrap around and slip under
        // the limit. Chunk offsets refer to the whole text even when a range is given, which is
        // why substr works on all the units.
        EXPECT_LE(uint64_t(chunk.offset) + chunk.length, units.size());
        chunks.push_back(units.substr(chunk.offset, chunk.length));
    }
    // An iterator that has run out must stay so, rather than start again or report its last chunk
    // twice.
    EXPECT_FALSE(iterator->Next());
    return chunks;
}

using Pieces = std::vector<std::u16string>;

TEST(TextIterator, ChunksOfEveryKind) {
    // A delimiter at the end closes the last chunk without opening an empty one, so "x,,y," has
    // three items, though the gap in the middle counts. Words skip runs of blanks, and a quoted
    // word keeps its quotes and inner spaces. A quote left open runs to the end of the text or
    // through the next line feed, which stays in the word: "a, line feed, b" c splits into three.
    // Sentences keep the space that follows them, while true words leave out punctuation.
    const struct {
        const char *name;
        std::u16string text;
        KvTextChunkType type;
        Pieces expected;
    } cases[] = {
        {"two lines", u"a\nb", kKvTextChunkTypeLine, {u"a", u"b"}},
        {"trailing line feed", u"a\n", kKvTextChunkTypeLine, {u"a"}},
        {"empty line", u"a\n\nb", kKvTextChunkTypeLine, {u"a", u"", u"b"}},
        {"leading line feed", u"\na", kKvTextChunkTypeLine, {u"", u"a"}},
        {"no lines", u"", kKvTextChunkTypeLine, {}},
        {"paragraphs", u"p\nq", kKvTextChunkTypeParagraph, {u"p", u"q"}},
        {"items", u"x,,y,", kKvTextChunkTypeItem, {u"x", u"", u"y"}},
        {"words", u"  abc\t\"x y\"", kKvTextChunkTypeWord, {u"abc", u"\"x y\""}},
        {"unclosed quote", u"a \"b c", kKvTextChunkTypeWord, {u"a", u"\"b c"}},
        {"quote over a line", u"\"a\nb\" c", kKvTextChunkTypeWord, {u"\"a\n", u"b\"", u"c"}},
        {"characters", u"e\u0301x", kKvTextChunkTypeCharacter, {u"e\u0301", u"x"}},
        {"code points", u"\U0001F600a", kKvTextChunkTypeCodepoint, {u"\U0001F600", u"a"}},
        {"code units", u"\U0001F600", kKvTextChunkTypeCodeunit, {u"\xD83D", u"\xDE00"}},
        {"sentences", u"One. Two?", kKvTextChunkTypeSentence, {u"One. ", u"Two?"}},
        {"true words", u"Hello, big world!", kKvTextChunkTypeTrueWord, {u"Hello", u"big", u"world"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Chunks(Chars(c.text), c.type), c.expected);
    }
}

TEST(TextIterator, RangesAreClampedToTheText) {
    Str text = Native("ab\ncd\nef");
    // Units 3 to 6 are "cd", a line feed and "e". The last line is cut where the range ends,
    // although the text goes on with "f".
    const KvIndexRange middle{3, 4};
    EXPECT_EQ(Chunks(text, kKvTextChunkTypeLine, &middle), (Pieces{u"cd", u"e"}));
    // In 32 bits 6 + 0xFFFFFFFF wraps to 5, which would put the end before the start. The length
    // has to be limited to the two units that remain.
    const KvIndexRange tail{6, 0xFFFFFFFF};
    EXPECT_EQ(Chunks(text, kKvTextChunkTypeCodeunit, &tail), (Pieces{u"e", u"f"}));
    const KvIndexRange overlong{6, 500};
    EXPECT_EQ(Chunks(text, kKvTextChunkTypeWord, &overlong), (Pieces{u"ef"}));
    const KvIndexRange past{50, 5};
    for (KvTextChunkType type : {kKvTextChunkTypeLine, kKvTextChunkTypeCodeunit, kKvTextChunkTypeCharacter,
                                 kKvTextChunkTypeWord, kKvTextChunkTypeSentence}) {
        SCOPED_TRACE(type);
        Iterator iterator = Make(text, type, &past);
        // A range with nothing in it reports the last chunk before Next has been called, so a
        // caller may test the flag first.
        EXPECT_TRUE(iterator->IsLastChunk());
        EXPECT_FALSE(iterator->Next());
    }
    // A surrogate pair cut by the range end gives only the unit inside it.
    Str pair = Unicode(u"a\U0001F600");
    const KvIndexRange cut{0, 2};
    EXPECT_EQ(Chunks(pair, kKvTextChunkTypeCodepoint, &cut), (Pieces{u"a", u"\xD83D"}));
    EXPECT_EQ(Chunks(pair, kKvTextChunkTypeCharacter, &cut), (Pieces{u"a", u"\xD83D"}));
    // Unit 5 is the "T", so the range begins exactly at the second sentence and gives it whole.
    const KvIndexRange sentence_part{5, 4};
    EXPECT_EQ(Chunks(Native("One. Two?"), kKvTextChunkTypeSentence, &sentence_part), (Pieces{u"Two?"}));
}

TEST(TextIterator, LastChunkFlag) {
    Iterator iterator = Make(Native("a\nb"), kKvTextChunkTypeLine);
    // The flag describes the current chunk: before the first Next and on "a" there is still "b" to
    // come, and it turns true once "b" has been reached, without a further call that fails. Empty
    // text has it set from the start.
    EXPECT_FALSE(iterator->IsLastChunk());
    ASSERT_TRUE(iterator->Next());
    EXPECT_FALSE(iterator->IsLastChunk());
    ASSERT_TRUE(iterator->Next());
    EXPECT_TRUE(iterator->IsLastChunk());
    EXPECT_TRUE(Make(kKvEmptyString, kKvTextChunkTypeItem)->IsLastChunk());
}

TEST(TextIterator, CountsAndMembership) {
    const KvIndexRange units{2, 3};
    EXPECT_EQ(Make(Native("0123456789"), kKvTextChunkTypeCodeunit, &units)->CountChunks(), 3u);
    // The empty line in the middle counts and the closing line feed adds nothing: "a", "" and "b".
    EXPECT_EQ(Make(Native("a\n\nb\n"), kKvTextChunkTypeLine)->CountChunks(), 3u);
    EXPECT_EQ(Make(Unicode(u"e\u0301x"), kKvTextChunkTypeCharacter)->CountChunks(), 2u);

    EXPECT_TRUE(Make(Native("a\nb"), kKvTextChunkTypeLine)->IsAmong(Native("b")));
    // Membership needs a whole chunk to match; "a" is only part of the one line "ab".
    EXPECT_FALSE(Make(Native("ab"), kKvTextChunkTypeLine)->IsAmong(Native("a")));
    EXPECT_TRUE(Make(Native("ab\na"), kKvTextChunkTypeLine)->IsAmong(Native("a")));
    // The gap between two commas is a real, empty item. Without such a gap the empty string isn't
    // found, even though it is part of any text.
    EXPECT_TRUE(Make(Native("a,,b"), kKvTextChunkTypeItem)->IsAmong(kKvEmptyString));
    EXPECT_FALSE(Make(Native("a,b"), kKvTextChunkTypeItem)->IsAmong(kKvEmptyString));
    // "yz" is longer than any code unit chunk, so a chunk by chunk comparison couldn't find it.
    // For code units the call answers whether the run of units occurs in the text.
    EXPECT_TRUE(Make(Native("xyz"), kKvTextChunkTypeCodeunit)->IsAmong(Native("yz")));
    EXPECT_TRUE(Make(Native("one two"), kKvTextChunkTypeWord)->IsAmong(Native("two")));
    EXPECT_FALSE(Make(Native("one two"), kKvTextChunkTypeWord)->IsAmong(Native("tw")));

    Iterator caseless(KvTextChunkIteratorCreate(Native("A,B"), nullptr, kKvTextChunkTypeItem, nullptr, nullptr,
                                                kKvCompareCaseless));
    EXPECT_TRUE(caseless->IsAmong(Native("b")));
}

TEST(TextIterator, ChunkOffsets) {
    const uint32_t limit = 2;
    // Offsets count from 1 and 0 means not found. The last argument asks for a match of the whole
    // chunk; with false, "c" is found inside "bc", the second item.
    EXPECT_EQ(Make(Native("a,bc,d"), kKvTextChunkTypeItem)->ChunkOffset(Native("d"), 0, nullptr, true), 3u);
    EXPECT_EQ(Make(Native("a,bc,d"), kKvTextChunkTypeItem)->ChunkOffset(Native("c"), 0, nullptr, false), 2u);
    EXPECT_EQ(Make(Native("a,bc,d"), kKvTextChunkTypeItem)->ChunkOffset(Native("c"), 0, nullptr, true), 0u);
    // Skipped chunks aren't counted in the result: "d" is item 3, and with one skipped it becomes
    // 2.
    EXPECT_EQ(Make(Native("a,bc,d"), kKvTextChunkTypeItem)->ChunkOffset(Native("d"), 1, nullptr, true), 2u);
    // The limit of 2 lets the search look at "a" and "bc" only, so the third item isn't reached.
    EXPECT_EQ(Make(Native("a,bc,d"), kKvTextChunkTypeItem)->ChunkOffset(Native("d"), 0, &limit, true), 0u);
    // Skipping more chunks than there are gives 0 and isn't an error.
    EXPECT_EQ(Make(Native("a,bc,d"), kKvTextChunkTypeItem)->ChunkOffset(Native("a"), 5, nullptr, true), 0u);
    EXPECT_EQ(Make(Native("one two three"), kKvTextChunkTypeWord)->ChunkOffset(Native("three"), 0, nullptr, true), 3u);
    EXPECT_EQ(Make(Native("one two three"), kKvTextChunkTypeWord)->ChunkOffset(Native("hre"), 1, nullptr, false), 2u);
    // After the first three units "abc" remains, and its "c" is the third.
    EXPECT_EQ(Make(Native("abcabc"), kKvTextChunkTypeCodeunit)->ChunkOffset(Native("c"), 3, nullptr, true), 3u);
    // As a whole chunk "bc" can't equal a single unit, so this gives 0, unlike IsAmong, which
    // finds a run of units.
    EXPECT_EQ(Make(Native("abcabc"), kKvTextChunkTypeCodeunit)->ChunkOffset(Native("bc"), 0, nullptr, true), 0u);
}

TEST(TextIterator, EffectiveTypes) {
    // Where each character or code point is a single unit, the cheaper code unit kind gives the
    // same chunks, so the type is narrowed. A combining mark or a surrogate pair rules that out,
    // and lines keep their own kind.
    EXPECT_EQ(KvTextChunkIteratorEffectiveType(Native("abc"), kKvTextChunkTypeCharacter), kKvTextChunkTypeCodeunit);
    EXPECT_EQ(KvTextChunkIteratorEffectiveType(Unicode(u"e\u0301"), kKvTextChunkTypeCharacter),
              kKvTextChunkTypeCharacter);
    EXPECT_EQ(KvTextChunkIteratorEffectiveType(Unicode(u"ab"), kKvTextChunkTypeCodepoint),
              kKvTextChunkTypeCodeunit);
    EXPECT_EQ(KvTextChunkIteratorEffectiveType(Unicode(u"\U0001F600"), kKvTextChunkTypeCodepoint),
              kKvTextChunkTypeCodepoint);
    EXPECT_EQ(KvTextChunkIteratorEffectiveType(Native("a"), kKvTextChunkTypeLine), kKvTextChunkTypeLine);
    EXPECT_EQ(KvTextChunkTypeForUnit(0), kKvTextChunkTypeCodeunit);
    EXPECT_EQ(KvTextChunkTypeForUnit(1), kKvTextChunkTypeCodepoint);
    EXPECT_EQ(KvTextChunkTypeForUnit(7), kKvTextChunkTypeCharacter);
    // The factory answers null for the token kind and for the number 10, so its result has to be
    // tested before use.
    EXPECT_EQ(KvTextChunkIteratorCreate(Native("a"), nullptr, kKvTextChunkTypeToken, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(KvTextChunkIteratorCreate(Native("a"), nullptr, 10, nullptr, nullptr, 0), nullptr);
}

} // namespace
