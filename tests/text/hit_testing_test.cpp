// Hit testing: the index at an x, the chunk under a point, the cursor
// rectangle, the x and y of indices, range extents and dirty lines.
#include "tests/text/text_test_support.h"

namespace {

// Lays out short paragraphs and checks how points, indices and lines map to each other. Expected
// positions are computed from text widths measured with M and from the line height, so they follow
// the font in use instead of fixed pixels. Many tests begin with the two-line paragraph from
// wrapped. Those that then change attributes lay it out again before asking, because positions
// come from the lines of the last layout.
class HitTestingTest : public TextFixture {
protected:
    // "aa bb " then "cc" on a second line.
    KvParagraph *wrapped() {
        // The width fits "aa bb" with a pixel to spare. The space after it may hang over the edge,
        // so the first line holds indices 0 to 6 and "cc" holds 6 to 8.
        setLayoutWidth(int32_t(std::ceil(M(u"aa bb"))) + 1);
        KvParagraph *p = laid(u"aa bb cc");
        EXPECT_EQ(lines(p), (std::vector<std::u16string>{u"aa bb ", u"cc"}));
        return p;
    }
};

// Without trailing, the index moves on at the middle of a character: just left of the middle of
// "a" gives 0, just right gives 1. With trailing set it moves only at the character's far edge, so
// a quarter pixel before the end of "a" is still 0.
TEST_P(HitTestingTest, IndexAtXFollowsTheMidpointRule) {
    setLayoutWidth(2000);
    KvParagraph *p = laid(u"abc");
    KvLine *line = p->getLines();
    float a = M(u"a");
    float ab = M(u"ab");
    struct Case {
        float x;
        bool trailing;
        int32_t index;
    } cases[] = {
        {-5, false, 0},          {a / 2 - 0.25f, false, 0}, {a / 2 + 0.25f, false, 1}, {(a + ab) / 2 + 0.25f, false, 2},
        {a - 0.25f, true, 0},    {a + 0.25f, true, 1},      {500, false, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line->getIndexAtX(c.x, false, c.trailing), c.index) << c.x << " trailing " << c.trailing;
}

TEST_P(HitTestingTest, PastTheEndOfAWrappedLineStaysBeforeItsLastCharacter) {
    KvParagraph *p = wrapped();
    // Index 6 would already be the start of the second line, so the far right of the first line
    // gives 5, in front of the trailing space.
    EXPECT_EQ(lineAt(p, 0)->getIndexAtX(1000, false, false), 5);
    EXPECT_EQ(lineAt(p, 1)->getIndexAtX(1000, false, false), 8) << "the last line reaches the end";
}

TEST_P(HitTestingTest, TheIndexBetweenSegmentsGoesToTheNearerEdge) {
    setLayoutWidth(2000);
    // The stop puts "b" at x 100, leaving a gap after "a" that belongs to the tab. The middle of
    // that gap divides index 1, before the tab, from index 2, after it.
    uint16_t stops[] = {100};
    field->setTabStops(stops, 1);
    KvParagraph *p = laid(u"a\tb");
    KvLine *line = p->getLines();
    float end = M(u"a");
    float middle = (end + 100) / 2;
    EXPECT_EQ(line->getIndexAtX(middle - 1, false, false), 1) << "the tab reaches to its stop";
    EXPECT_EQ(line->getIndexAtX(middle + 1, false, false), 2);
    EXPECT_EQ(line->getIndexAtX(100 + M(u"b") + 5, false, false), 3);
    EXPECT_FLOAT_EQ(line->getXOfIndex(3, false), 100 + M(u"b"));
    EXPECT_FLOAT_EQ(line->getXOfIndex(1, true), end);
}

TEST_P(HitTestingTest, ChunkAtPoint) {
    KvParagraph *p = wrapped();
    p->ensureAttributes()->flags |= kKvParagraphAttrLeftIndent;
    p->getAttributes()->leftIndent = 20;
    // The layout width grows by the indent of 20, so the line breaks stay where wrapped put them.
    setLayoutWidth(int32_t(std::ceil(M(u"aa bb"))) + 21);
    p->layout(true, false);
    int32_t h = lineHeight();
    // This is the left edge of the second "b", index 4. A character hit there gives 4 to 5, and a
    // word hit gives all of "bb", 3 to 5.
    float bb = 20 + M(u"aa b");
    struct Case {
        const char *what;
        float x;
        int32_t y;
        bool word;
        bool strict;
        int32_t start;
        int32_t end;
    } cases[] = {
        {"left of the line nothing", 5, 2, true, false, 0, 0},
        {"a word", bb, 2, true, false, 3, 5},
        {"a character", bb, 2, false, false, 4, 5},
        {"white space gives an empty range", 20 + M(u"aa") + 1, 2, true, false, 2, 2},
        {"past the end to the line end", 400, h + 2, true, false, 8, 8},
        {"past the end strictly nothing", 400, h + 2, true, true, 0, 0},
        {"the second line", 20 + 1, h + 2, true, false, 6, 8},
        {"below the paragraph is its last line", 20 + 1, 10 * h, false, false, 6, 7},
    };
    for (const Case &c : cases) {
        // Both start at -1, so an expected 0 and 0 proves that the call wrote them.
        int32_t start = -1, end = -1;
        p->getChunkAtPoint(int32_t(c.x), c.y, 0, start, end, c.word, c.strict);
        EXPECT_EQ(start, c.start) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
    }
}

TEST_P(HitTestingTest, ALinkChunkIsItsWholeStretch) {
    setLayoutWidth(2000);
    KvParagraph *p = make(u"go there now");
    KvAutoString link(TestString("dest"));
    KvBlock *go = p->getBlocks();
    KvBlock *there = go->split(3);
    // The argument of split is an index in the paragraph, not in the block. 8 is the end of "go
    // there", which makes the runs "go ", "there" and " now".
    there->split(8);
    for (KvBlock *block : {go, there}) {
        block->setTextStyle(kKvTextStylePlain | kKvTextStyleLink);
        block->setLinkText(link);
    }
    // Different styles keep the runs apart.
    go->setTextStyle(kKvTextStylePlain | kKvTextStyleLink | kKvTextStyleUnderline);
    p->layout(true, false);
    int32_t start = -1, end = -1;
    // The point is inside the second run, yet the chunk starts at 0, because the run before it has
    // the same link text. It ends at 8, where the link stops.
    p->getChunkAtPoint(int32_t(M(u"go th")), 2, 0, start, end, true, false);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
}

TEST_P(HitTestingTest, TheCursorRectangle) {
    KvParagraph *p = wrapped();
    p->ensureAttributes()->flags |= kKvParagraphAttrSpaceAbove | kKvParagraphAttrSpaceBelow;
    p->getAttributes()->spaceAbove = 4;
    p->getAttributes()->spaceBelow = 6;
    p->layout(true, false);
    int32_t h = lineHeight();
    KvRectangle32 first = p->getCursorRect(1, 0, false, 0);
    EXPECT_EQ(first.x, int32_t(M(u"a")));
    // The cursor starts below the space above, 4, and one pixel inside the line. Its height of h -
    // 2 leaves a pixel free at the bottom as well.
    EXPECT_EQ(first.y, 4 + 1);
    EXPECT_EQ(first.width, 1);
    EXPECT_EQ(first.height, h - 2);
    KvRectangle32 second = p->getCursorRect(7, 0, false, 0);
    EXPECT_EQ(second.y, 4 + 1 + h);
    EXPECT_EQ(second.x, int32_t(M(u"c")));
    KvRectangle32 spaced = p->getCursorRect(7, 0, true, 0);
    EXPECT_EQ(spaced.height, h - 2 + 6) << "the last line reaches over the space below";
    // The last argument selects a part of the cursor: 0 is the whole, 1 the upper part and 2 the
    // lower. The two parts must meet without a gap or an overlap.
    KvRectangle32 upper = p->getCursorRect(1, 0, false, 1);
    KvRectangle32 lower = p->getCursorRect(1, 0, false, 2);
    EXPECT_EQ(upper.height + lower.height, h - 2);
    EXPECT_EQ(lower.y, upper.y + upper.height);
    p->setCursor(7);
    EXPECT_EQ(p->getCursorRect(-1, 0, false, 0).y, second.y) << "-1 is the cursor";
    // A paragraph without lines is laid out first.
    KvParagraph *q = make(u"x");
    EXPECT_EQ(q->getCursorRect(0, 0, false, 0).height, h - 2);
}

TEST_P(HitTestingTest, LinesAndPositionsOfIndices) {
    KvParagraph *p = wrapped();
    int32_t h = lineHeight();
    EXPECT_EQ(p->getLineAt(2), lineAt(p, 0));
    EXPECT_EQ(p->getLineAt(6), lineAt(p, 1));
    EXPECT_EQ(p->getLineAt(99), lineAt(p, 1)) << "indices beyond the text hit the last line";
    int32_t index = 1, end = 0;
    EXPECT_TRUE(p->getLineRangeAt(index, end));
    EXPECT_EQ(index, 6);
    EXPECT_EQ(end, 8);
    index = 9;
    EXPECT_FALSE(p->getLineRangeAt(index, end));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(p->getLineHeightAt(0, 0), h);
    // The 20 passed here replaces the measured line height.
    EXPECT_EQ(p->getLineHeightAt(0, 20), 20);
    // getYOfIndex gives the bottom of the line, h for the first, while getIndexPoint below gives
    // the top, which is h for the second.
    EXPECT_EQ(p->getYOfIndex(1, 0), h);
    EXPECT_EQ(p->getYOfIndex(7, 0), 2 * h);
    int32_t x = 0, y = 0;
    p->getIndexPoint(7, 0, x, y);
    EXPECT_EQ(x, int32_t(M(u"c")));
    EXPECT_EQ(y, h);
}

TEST_P(HitTestingTest, RangeXExtent) {
    KvParagraph *p = wrapped();
    // From inside the first line to inside the second.
    int32_t start = 1, end = 7, left = 0, right = 0;
    p->getRangeXExtent(start, end, left, right);
    EXPECT_EQ(left, 0) << "later lines start at their x";
    EXPECT_EQ(right, int32_t(std::ceil(M(u"aa bb")))) << "a line the range runs past ends at its last non-space";
    // The call moves both indices into the next paragraph's terms by taking off the 8 characters
    // and 1 for the paragraph break. They become negative when the range ended in this paragraph,
    // and so they are set again before the second call.
    EXPECT_EQ(start, 1 - 9);
    EXPECT_EQ(end, 7 - 9);
    // Within one line.
    start = 3;
    end = 5;
    p->getRangeXExtent(start, end, left, right);
    EXPECT_EQ(left, int32_t(M(u"aa ")));
    // The left side is cut down to a whole pixel and the right side is rounded up, so the extent
    // covers the characters completely.
    EXPECT_EQ(right, int32_t(std::ceil(M(u"aa bb"))));
}

TEST_P(HitTestingTest, TextBoundsAndDirtyLines) {
    KvParagraph *p = wrapped();
    int32_t h = lineHeight();
    KvRectangle32 bounds = p->getTextBounds(0);
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 0);
    // The bounds count the space at the end of the first line, which the range extent above leaves
    // out.
    EXPECT_EQ(bounds.width, int32_t(std::ceil(M(u"aa bb "))));
    EXPECT_EQ(bounds.height, 2 * h);
    // Marks left from before are cleared first, so the widths checked next come from
    // markLinesDirty alone.
    p->clearLinesDirty();
    p->markLinesDirty(7, 8);
    EXPECT_EQ(lineAt(p, 0)->dirtyWidth, 0);
    EXPECT_GT(lineAt(p, 1)->dirtyWidth, 0);
    p->clearLinesDirty();
    p->changeState(kKvParagraphStateRunsChanged, kKvParagraphStateRunsChanged);
    p->markLinesDirty(0, 8);
    EXPECT_EQ(lineAt(p, 0)->dirtyWidth, 0) << "changed runs mean the lines are rebuilt, not redrawn";
}

TEST_P(HitTestingTest, EditsThatRemoveRunsDropTheLines) {
    KvParagraph *p = make(u"aa bb");
    // The split at 3 and the new size make "bb" a run of its own. Deleting 3 to 5 then removes
    // that whole run, not just some of its characters.
    p->getBlocks()->split(3)->setTextSize(20);
    p->layout(true, false);
    ASSERT_NE(p->getLines(), nullptr);
    p->deleteRange(3, 5, kKvDeleteOnly);
    EXPECT_EQ(p->getLines(), nullptr) << "no line may point at the deleted run";
    EXPECT_EQ(p->getCursorRect(0, 0, false, 0).height, lineHeight() - 2) << "the cursor lays it out again";
    // An edit that keeps the runs keeps the lines for the repaint.
    p->layout(true, false);
    p->deleteRange(0, 1, kKvDeleteOnly);
    // The lines are kept but out of date: they can still guide a repaint, while needsLayout says
    // they must be rebuilt.
    EXPECT_NE(p->getLines(), nullptr);
    EXPECT_TRUE(p->needsLayout());
}

TEXT_SUITE(HitTestingTest);

} // namespace
