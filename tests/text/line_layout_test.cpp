// Line layout: wrapping at break opportunities, tabs and tab stops, grids,
// right-to-left order, the effective attributes' fall-backs, the
// paragraph's measures, and positions past the 16-bit range.
#include "tests/text/text_test_support.h"

#include <climits>

namespace {

// Where a result depends on the font, the expected value is measured with M() or taken from the
// fixture's ascent, descent and line height, so the same test holds for each font it runs with.
// Fixed numbers stand where tab stops, indents or margins decide the position.
class LineLayoutTest : public TextFixture {
protected:
    // Where the segment holding the index starts.
    static int32_t segmentLeftAt(KvParagraph *p, int32_t index) {
        KvBlock *block = p->findBlock(index, false, false);
        return block->getSegment()->left;
    }
    // A failed assertion leaves only this helper; the test goes on with whatever stops the field
    // then has.
    void setFieldStops(std::vector<uint16_t> stops) {
        ASSERT_TRUE(field->setTabStops(stops.data(), uint16_t(stops.size())));
    }
    // Measured widths are fractions while layout widths and segment edges are whole pixels.
    // Rounding up leaves room for the text that was measured.
    static int32_t ceilInt(float value) { return int32_t(std::ceil(value)); }
};

TEST_P(LineLayoutTest, AnEmptyParagraphIsOneLineOfTheFontsHeight) {
    KvParagraph *p = laid(u"");
    ASSERT_EQ(lineCount(p), 1);
    EXPECT_EQ(lines(p), (std::vector<std::u16string>{u""}));
    EXPECT_EQ(p->getHeight(0), lineHeight());
    // ensureAttributes comes before the first getAttributes, which is then used without a null
    // check. The flag marks a value as the paragraph's own, so it is set along with the value.
    p->ensureAttributes()->flags |= kKvParagraphAttrSpaceAbove | kKvParagraphAttrSpaceBelow;
    p->getAttributes()->spaceAbove = 5;
    p->getAttributes()->spaceBelow = 3;
    p->layout(true, false);
    EXPECT_EQ(p->getHeight(0), lineHeight() + 8);
    // The spaces above and below are added to the fixed height as well: 30 + 5 + 3 = 38.
    EXPECT_EQ(p->getHeight(30), 38) << "a fixed line height replaces each line's";
}

TEST_P(LineLayoutTest, WrappingAtBreakOpportunities) {
    struct Case {
        const char *what;
        std::u16string text;
        // The layout width in characters of the field's font.
        std::u16string widthOf;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"spaces stay at the end of the line", u"aaa bbb ccc", u"aaa bbb", {u"aaa bbb ", u"ccc"}},
        {"many spaces stay too", u"aaa    bbb", u"aaaa", {u"aaa    ", u"bbb"}},
        {"a word wider than the line stays whole", u"aaaaaaaaaa bb", u"aaaa", {u"aaaaaaaaaa ", u"bb"}},
        {"a vertical tab ends the line", u"aa\vbb cc", u"aaaaaaaaaaaaaaa", {u"aa\v", u"bb cc"}},
        {"text that fits is one line", u"aa bb", u"aaaaaaaaaaaaa", {u"aa bb"}},
        {"no break around a no-break space", u"aaa\u00A0bbb", u"aaaa", {u"aaa\u00A0bbb"}},
        {"ideographs break between each other", u"\u4E00\u4E01\u4E02\u4E03", u"aa", {u"\u4E00\u4E01", u"\u4E02\u4E03"}},
        {"never before U+3001", u"\u4E00\u4E01\u3001\u4E03", u"aa", {u"\u4E00", u"\u4E01\u3001", u"\u4E03"}},
    };
    // The width is that of the sample text and one pixel. "aaa bbb" is measured without the space
    // after it, yet the line keeps that space, so spaces at the end do not count against the
    // width. In the last case two ideographs fit, but U+3001 may not start a line, so U+4E01 moves
    // down together with it and U+4E00 stays alone.
    for (const Case &c : cases) {
        // Ideographs measure as other characters in the double; DejaVu
        // has none, so its width is measured the same way.
        setLayoutWidth(ceilInt(M(c.widthOf)) + 1);
        // The first character tells the ideograph cases from the Latin ones. Their width becomes
        // that of the text's own first two characters and one pixel, which again gives two to a
        // line.
        if (GetParam() == TextFont::kDejaVuMono && c.text[0] >= 0x4E00)
            setLayoutWidth(ceilInt(M(c.text.substr(0, 2))) + 1);
        KvParagraph *p = laid(c.text);
        EXPECT_EQ(lines(p), c.lines) << c.what;
    }
}

// The order of the pair matters. Around a space the opportunity lies before it, not after it, and
// wrapping then leaves the spaces on the line they follow. The pairs also cover characters that
// hold on to the next one, such as U+300C and the parenthesis, and U+3001, which holds on to the
// one before.
TEST_P(LineLayoutTest, TheBreakRule) {
    struct Case {
        KvCodepoint a;
        KvCodepoint b;
        bool breaks;
    } cases[] = {
        {'a', ' ', true},     {' ', 'a', false},      {' ', ' ', false},   {'a', 'b', false},
        {'a', 0xA0, false},   {0xA0, ' ', false},     {0x4E00, 0x4E01, true}, {0x4E00, 0x3001, false},
        {0x300C, 0x4E00, false}, {0x4E00, 'a', true}, {'a', 0x4E00, true}, {0x0E01, 0x0E02, true},
        {'(', 0x4E00, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvTextCanBreakBetween(c.a, c.b), c.breaks) << std::hex << c.a << " " << c.b;
}

TEST_P(LineLayoutTest, TabsLandOnTheirStops) {
    setLayoutWidth(2000);
    setFieldStops({100, 200});
    KvParagraph *p = laid(u"a\tb\tc\td");
    EXPECT_EQ(segmentLeftAt(p, 2), 100);
    EXPECT_EQ(segmentLeftAt(p, 4), 200);
    // The spacing past the stops is the distance between the last two: 200 - 100 = 100, so the
    // third tab lands on 300.
    EXPECT_EQ(segmentLeftAt(p, 6), 300) << "past the stops the spacing repeats";
    // Without stops, a tab is eight spaces of the field's font.
    field->setTabStops(nullptr, 0);
    // The cast drops any fraction before the stop is doubled for the second tab, so both expected
    // positions are multiples of one whole number.
    int32_t stop = int32_t(8 * M(u" "));
    KvParagraph *q = laid(u"a\tb\tc");
    EXPECT_EQ(segmentLeftAt(q, 2), stop);
    EXPECT_EQ(segmentLeftAt(q, 4), 2 * stop);
    if (GetParam() == TextFont::kDouble) {
        EXPECT_EQ(stop, 32);
    }
}

TEST_P(LineLayoutTest, ATabStopEqualToXMovesOnePixel) {
    setLayoutWidth(2000);
    // Equal final stops give no spacing: a tab past them stays where it is.
    setFieldStops({20, 20});
    // The eight characters have to reach past 20, or the tab would simply land on that stop. Past
    // it, with a spacing of 0, the tab goes one pixel beyond the rounded-up end of the text.
    KvParagraph *p = laid(u"aaaaaaaa\tb");
    EXPECT_EQ(segmentLeftAt(p, 9), ceilInt(M(u"aaaaaaaa")) + 1);
    KvLine *line = p->getLines();
    // The arguments are the number of the tab and the x it starts from. A stop has to lie beyond x
    // to count, so at x 20 the stop at 20 is passed over and the result is 20 + 1; from 5 it is
    // still ahead. Tab number 0 gives 0 whatever x is.
    EXPECT_EQ(line->getTabStop(1, 20), 21);
    EXPECT_EQ(line->getTabStop(1, 5), 20);
    EXPECT_EQ(line->getTabStop(0, 50), 0);
}

// Under vgrid the number of the tab picks the stop and x is ignored while the stops are usable:
// for {50, 90}, tab 4 is 90 + 2 * 40 = 170. Without vgrid x decides: from 100 the next position is
// 90 + 40 = 130. For {100, 65535}, tab 200000 would be near 13 billion, far past 32 bits, so the
// result is held at INT32_MAX.
TEST_P(LineLayoutTest, TabStopsExtrapolateWithoutOverflow) {
    struct Case {
        const char *what;
        std::vector<uint16_t> stops;
        bool vgrid;
        uint32_t n;
        int32_t x;
        int32_t expected;
    } cases[] = {
        {"vgrid: tab n on stop n", {50, 90, 130}, true, 2, 500, 90},
        {"vgrid: past the stops at their spacing", {50, 90}, true, 4, 0, 170},
        {"vgrid: one stop is its own spacing", {60}, true, 3, 0, 180},
        {"vgrid: many tabs clamp instead of wrapping", {100, 65535}, true, 200000, 0, INT32_MAX},
        {"stops out of order do not extrapolate", {50, 40}, false, 1, 60, 61},
        {"out of order under vgrid end at the last stop", {50, 40}, true, 5, 0, 40},
        {"a lone stop 0 does not extrapolate", {0}, true, 7, 0, 1},
        {"without vgrid the next stop past x", {50, 90}, false, 1, 60, 90},
        {"without vgrid past the stops", {50, 90}, false, 1, 100, 130},
    };
    for (const Case &c : cases) {
        // The cases share one field, so the flag is cleared as well as set; otherwise vgrid would
        // carry over into the cases without it.
        field->changeFlags(c.vgrid ? uint32_t(kKvFieldFlagVGrid) : 0u, kKvFieldFlagVGrid);
        setFieldStops(c.stops);
        // The text has no tab of its own. The paragraph only supplies a line to ask, and the tab
        // number and x come from the case.
        KvParagraph *p = laid(u"x");
        EXPECT_EQ(p->getLines()->getTabStop(c.n, c.x), c.expected) << c.what;
    }
}

TEST_P(LineLayoutTest, VGridPutsTheThirdTabOnTheThirdStop) {
    field->changeFlags(kKvFieldFlagVGrid, kKvFieldFlagVGrid);
    setFieldStops({20, 40, 60});
    // The long first cell must not push the others along: the first tab goes to 20 because it is
    // the first, not because 20 is the next free stop.
    KvParagraph *p = laid(u"aaaaaaaaaaaa\tb\tc\td");
    EXPECT_TRUE(p->getEffectiveDontWrap()) << "vgrid forces dontWrap";
    EXPECT_EQ(segmentLeftAt(p, 13), 20);
    EXPECT_EQ(segmentLeftAt(p, 15), 40);
    EXPECT_EQ(segmentLeftAt(p, 17), 60);
    // The padding comes from the field's left margin, which therefore is 8 here.
    EXPECT_EQ(p->getLines()->firstSegment->padding, 5) << "the cell padding is leftMargin - 3";
}

TEST_P(LineLayoutTest, SegmentAlignment) {
    setLayoutWidth(2000);
    setFieldStops({100, 200});
    struct Case {
        int32_t align;
        int32_t right;
    } cases[] = {{2, 200}, {0, 0}};
    for (const Case &c : cases) {
        // A segment is aligned by the stop it ends at, not the one it starts from. The text after
        // the tab runs from 100 towards 200, so the second entry is the one that applies to it.
        int32_t aligns[] = {0, c.align};
        field->setTabAligns(aligns, 2);
        KvParagraph *p = laid(u"a\tbb");
        KvLineSegment *last = p->getLines()->lastSegment;
        EXPECT_EQ(last->left, 100);
        // A right-aligned segment reaches to its stop at 200, while a left-aligned one ends with
        // its text, rounded up.
        int32_t expectedRight = c.right != 0 ? c.right : ceilInt(100 + M(u"bb"));
        EXPECT_EQ(last->right, expectedRight) << c.align;
        // A right-aligned segment's content ends at its stop.
        float start = last->getContentStart(0);
        // The segment's left edge stays at 100 in both cases; alignment moves only the start of
        // the content inside it, to 200 less the content's width.
        if (c.align == 2) {
            EXPECT_FLOAT_EQ(start + last->width, 200);
        } else {
            EXPECT_FLOAT_EQ(start, 100);
        }
    }
}

TEST_P(LineLayoutTest, RightToLeftMirrorsSegmentsAndReordersRuns) {
    setLayoutWidth(2000);
    setFieldStops({100, 200});
    field->setTextDirection(1);
    KvParagraph *p = laid(u"a\tb");
    KvLine *line = p->getLines();
    EXPECT_GT(line->firstSegment->left, line->lastSegment->left) << "the first segment is at the right end";
    EXPECT_EQ(line->firstSegment->right, line->getWidth());
    // Hebrew with a Latin word in a right-to-left paragraph: the runs read
    // right to left, the Latin word at level 2.
    KvParagraph *q = laid(u"\u05D0\u05D1 cd \u05D4\u05D5");
    std::vector<std::pair<int32_t, int32_t>> levels;
    KvBlock *first = q->getBlocks();
    KvBlock *block = first;
    // The blocks form a ring, so the walk ends when it comes back to the first one. Testing after
    // the step lets that first block be recorded.
    do {
        levels.emplace_back(block->getIndex(), block->getLevel());
        block = block->next();
    } while (block != first);
    // The spaces at 2 and 5 belong to the Hebrew runs at level 1, so the Latin run covers only 3
    // and 4.
    EXPECT_EQ(levels, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {3, 2}, {5, 1}}));
    // Visual indexes count from the left. The first block in the text is the rightmost, and the
    // last, reached through prev() of the first, stands at x 0.
    EXPECT_EQ(first->getVisualIndex(), 2);
    EXPECT_EQ(first->next()->getVisualIndex(), 1);
    EXPECT_EQ(first->prev()->getVisualIndex(), 0);
    EXPECT_FLOAT_EQ(first->prev()->getX(), 0);
    KvLineSegment *segment = q->getLines()->firstSegment;
    EXPECT_EQ(segment->visualFirst, first->prev());
    EXPECT_EQ(segment->visualLast, first);
    // Left to right forced: the Hebrew runs at level 1 keep text order
    // around the Latin word.
    field->setTextDirection(0);
    KvParagraph *r = laid(u"\u05D0\u05D1 cd");
    EXPECT_EQ(r->getBlocks()->getLevel(), 1);
    EXPECT_EQ(r->getBlocks()->prev()->getLevel(), 0);
    EXPECT_EQ(r->getBlocks()->getVisualIndex(), 0);
    // Automatic: the first strong character decides.
    field->setTextDirection(-1);
    KvParagraph *s = laid(u"\u05D0 b");
    EXPECT_TRUE(s->isRightToLeft());
    KvParagraph *t = laid(u"b \u05D0");
    EXPECT_FALSE(t->isRightToLeft());
}

TEST_P(LineLayoutTest, EffectiveAttributesFallBackToTheField) {
    field->setFirstIndent(12);
    field->setLeftMargin(10);
    KvParagraph *p = make(u"x");
    EXPECT_EQ(p->getEffectiveFirstIndent(), 12);
    EXPECT_FALSE(p->getEffectiveVGrid());
    // The left margin is already 10, but it becomes padding only under vgrid.
    EXPECT_EQ(p->getEffectivePadding(), 0);
    // The second argument names the bits to change, the first their new values. 0x400 falls within
    // the text alignment mask and reads back below as alignment 2.
    field->changeFlags(kKvFieldFlagVGrid | kKvFieldFlagHGrid | 0x400u,
                       kKvFieldFlagVGrid | kKvFieldFlagHGrid | kKvFieldFlagTextAlignMask);
    EXPECT_TRUE(p->getEffectiveVGrid());
    EXPECT_TRUE(p->getEffectiveDontWrap());
    EXPECT_EQ(p->getEffectiveFirstIndent(), 0) << "no first indent under vgrid";
    EXPECT_EQ(p->getEffectivePadding(), 7) << "leftMargin - 3";
    EXPECT_TRUE(p->getEffectiveHGrid());
    EXPECT_EQ(p->getEffectiveTextAlign(), 2u);
    // The paragraph's own values win; a list turns vgrid off.
    KvParagraphAttrs *a = p->ensureAttributes();
    a->flags |= kKvParagraphAttrVGrid | kKvParagraphAttrTextAlign;
    // With the vgrid flag set, a cleared boolean is the paragraph's own "off" and beats the
    // field's "on". Without the flag the field's value would show through.
    a->booleans = 0;
    a->setAlignment(1);
    EXPECT_FALSE(p->getEffectiveVGrid());
    EXPECT_EQ(p->getEffectivePadding(), 0) << "a paragraph that sets vgrid has no field padding";
    EXPECT_EQ(p->getEffectiveTextAlign(), 1u);
    // The paragraph now asks for vgrid itself, so it is the list style alone that turns it off.
    a->booleans = kKvParagraphVGrid;
    p->setListStyle(kKvListStyleDecimal);
    EXPECT_FALSE(p->getEffectiveVGrid());
    EXPECT_EQ(p->getEffectiveListIndent(), int32_t(8 * M(u" ")));
    // Tab stops: own, then the field's, then eight spaces.
    KvParagraph *q = make(u"y");
    const uint16_t *stops = nullptr;
    uint16_t count = 0;
    bool vgrid = false;
    q->getEffectiveTabStops(stops, count, vgrid);
    // A caller gets one stop even when neither the paragraph nor the field has any, so there is
    // always a spacing to work with.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(stops[0], uint16_t(8 * M(u" ")));
    setFieldStops({30});
    q->getEffectiveTabStops(stops, count, vgrid);
    EXPECT_EQ(stops[0], 30);
    // Text direction: the paragraph's own, else the field's.
    q->setTextDirection(1);
    EXPECT_TRUE(q->isRightToLeft());
}

TEST_P(LineLayoutTest, InsetsAndTheListLabel) {
    KvParagraph *p = laid(u"item");
    p->ensureAttributes()->flags |= kKvParagraphAttrLeftIndent;
    p->getAttributes()->leftIndent = 10;
    p->setListIndent(20);
    p->setListDepth(3);
    p->layout(true, false);
    // The label is as wide as one list indent while no negative first indent is set.
    EXPECT_EQ(p->getListLabelWidth(), 20);
    EXPECT_EQ(p->getLeftInset(), 10 + 2 * 20);
    KvLine *line = p->getLines();
    EXPECT_FLOAT_EQ(p->getLineX(line), 10 + 3 * 20) << "text begins at three list indents";
    EXPECT_FLOAT_EQ(p->getLineX(line) - p->getListLabelWidth(), 10 + 2 * 20) << "the label one indent earlier";
    // A negative first indent is the label width instead.
    p->setFirstIndent(-15);
    // The negative first indent replaces the list indent and the depth: the inset drops from 50 to
    // -5 although the depth is still 3.
    EXPECT_EQ(p->getListLabelWidth(), 15);
    EXPECT_EQ(p->getLeftInset(), 10 - 15);
    // Without a list the smaller of left and left + first indent.
    KvParagraph *q = make(u"plain");
    q->ensureAttributes()->flags |= kKvParagraphAttrLeftIndent;
    q->getAttributes()->leftIndent = 10;
    q->setFirstIndent(-4);
    // The smaller of 10 and 10 - 4 is 6; with a first indent of 4 it is the smaller of 10 and 14,
    // which is 10.
    EXPECT_EQ(q->getLeftInset(), 6);
    q->setFirstIndent(4);
    EXPECT_EQ(q->getLeftInset(), 10);
}

TEST_P(LineLayoutTest, WrapWidthsAndLineOffsets) {
    setLayoutWidth(200);
    // The paragraph is not laid out, and the wrap widths follow each change of the indents at
    // once.
    KvParagraph *p = make(u"x");
    p->setFirstIndent(30);
    float first = 0, other = 0;
    p->getWrapWidths(first, other);
    // A positive first indent narrows only the first line, 200 - 30 = 170. A negative one widens
    // it to 230 and leaves the other lines at 200.
    EXPECT_FLOAT_EQ(first, 170);
    EXPECT_FLOAT_EQ(other, 200);
    // A hanging first line reaches into the left inset.
    p->setFirstIndent(-30);
    p->getWrapWidths(first, other);
    EXPECT_FLOAT_EQ(first, 230);
    EXPECT_FLOAT_EQ(other, 200);
    p->ensureAttributes()->flags |= kKvParagraphAttrRightIndent;
    // The first line would come to 230 - 500 = -270, and a width must stay positive for wrapping.
    p->getAttributes()->rightIndent = 500;
    p->getWrapWidths(first, other);
    EXPECT_FLOAT_EQ(first, 1) << "widths below 2 become 1";
    // Centred wrapped lines carry their offset.
    KvParagraph *q = make(u"ab");
    q->ensureAttributes()->flags |= kKvParagraphAttrTextAlign;
    q->getAttributes()->setAlignment(1);
    q->layout(true, false);
    // The offset is half the free width with the fraction dropped, and getLineOffset for the same
    // width gives the same number.
    EXPECT_EQ(q->getLines()->alignmentOffset, int32_t((200 - M(u"ab")) / 2));
    EXPECT_FLOAT_EQ(q->getLineOffset(200, q->getLines()), float(q->getLines()->alignmentOffset));
}

TEST_P(LineLayoutTest, HiddenParagraphsHaveNoHeight) {
    KvParagraph *p = laid(u"text");
    p->ensureAttributes()->flags |= kKvParagraphAttrHidden;
    p->getAttributes()->booleans |= kKvParagraphHidden;
    EXPECT_EQ(p->getHeight(0), 0);
    int32_t height = 5;
    KvLine *line = nullptr;
    // A hidden paragraph fits in any height: it takes nothing from the 5 pixels and reports no
    // line as the one that did not fit.
    EXPECT_TRUE(p->fitLinesInHeight(0, height, line));
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(height, 5);
}

TEST_P(LineLayoutTest, FitLinesInHeight) {
    // Room for three characters gives the lines "aa ", "bb " and "cc", which hold 3, 3 and 2
    // characters.
    setLayoutWidth(ceilInt(M(u"aa ")) + 1);
    KvParagraph *p = laid(u"aa bb cc");
    ASSERT_EQ(lineCount(p), 3);
    int32_t h = lineHeight();
    struct Case {
        int32_t height;
        bool fits;
        int32_t lineIndex;
        int32_t remaining;
        int32_t count;
    } cases[] = {
        {3 * h + 4, true, -1, 4, 8},
        {2 * h + 1, false, 2, 1, 6},
        {h - 1, false, 0, h - 1, 0},
    };
    for (const Case &c : cases) {
        // The height goes in as the space available and comes back as what is left. With 2 * h +
        // 1, two lines fit, 1 pixel remains, the count is 3 + 3 = 6 and the line returned is the
        // third, the first that did not fit.
        int32_t height = c.height;
        int32_t count = 0;
        // Null on the way in starts the walk at the top of the paragraph; null on the way out
        // means that all the lines fitted.
        KvLine *line = nullptr;
        EXPECT_EQ(p->fitLinesInHeightCounting(0, height, line, count), c.fits) << c.height;
        EXPECT_EQ(line, c.lineIndex < 0 ? nullptr : lineAt(p, c.lineIndex)) << c.height;
        EXPECT_EQ(height, c.remaining) << c.height;
        EXPECT_EQ(count, c.count) << c.height;
    }
    // The walk resumes from a given line; the top space is taken only at
    // the start.
    p->ensureAttributes()->flags |= kKvParagraphAttrSpaceAbove;
    p->getAttributes()->spaceAbove = 10;
    // The 10 pixels above and the first line use up the height exactly, so the walk stops at the
    // second line.
    int32_t height = h + 10;
    KvLine *line = nullptr;
    EXPECT_FALSE(p->fitLinesInHeight(0, height, line));
    EXPECT_EQ(line, lineAt(p, 1));
    // The line still points at the second one, so the walk goes on from there. Two lines remain
    // and take 2 * h; had the top space been taken again, they would not fit.
    height = 2 * h;
    EXPECT_TRUE(p->fitLinesInHeight(0, height, line));
    EXPECT_EQ(height, 0);
}

TEST_P(LineLayoutTest, ExtentsAndDirtyWidths) {
    setLayoutWidth(2000);
    KvParagraph *p = laid(u"abc");
    int32_t width = 0, a = 0, d = 0;
    p->getExtents(width, a, d);
    EXPECT_EQ(width, ceilInt(M(u"abc")));
    // The leading counts towards the ascent, and the sum is rounded once instead of each part by
    // itself.
    EXPECT_EQ(a, ceilInt(ascent() + leading()));
    EXPECT_EQ(d, ceilInt(descent()));
    KvLine *line = p->getLines();
    EXPECT_FLOAT_EQ(line->dirtyWidth, line->width) << "a new line is dirty over its width";
    // Cleared before the edit, so that the dirty width seen afterwards can come only from the
    // deletion.
    line->clearDirty();
    // A shorter text leaves the old width to repaint.
    p->deleteRange(1, 3, kKvDeleteOnly);
    p->layout(false, false);
    // Only the a is left, but the line stays dirty over the width of "abc", or the old b and c
    // would remain on the screen.
    EXPECT_FLOAT_EQ(p->getLines()->dirtyWidth, M(u"abc"));
    p->clearLinesDirty();
    EXPECT_EQ(p->getLines()->dirtyWidth, 0);
    p->getLines()->markDirty();
    // Marking a line dirty goes by its present width, at least 1 pixel, so the wider extent from
    // before the edit is gone.
    EXPECT_FLOAT_EQ(p->getLines()->dirtyWidth, std::max(M(u"a"), 1.0f));
    // Layout reports a change in the line count.
    setLayoutWidth(ceilInt(M(u"aa ")) + 1);
    KvParagraph *q = laid(u"aa");
    KvAutoString more(U16(u" bb"));
    q->setCursor(2);
    q->insertText(more, KvIndexRange{0, 3});
    // "aa" was one line and " bb" brings a second, so the layout reports a change. The next layout
    // of the same text gives two lines again and reports none.
    EXPECT_TRUE(q->layout(false, true));
    EXPECT_FALSE(q->layout(true, true));
}

TEST_P(LineLayoutTest, ARunsShiftMovesItsAscentAndDescent) {
    KvParagraph *p = make(u"ab");
    p->getBlocks()->split(1)->setTextShift(5);
    p->layout(true, false);
    KvLine *line = p->getLines();
    // A positive shift moves a run down. The a is not shifted and still holds the line's ascent,
    // while the b deepens the descent by 5.
    EXPECT_FLOAT_EQ(line->ascent, ascent());
    EXPECT_FLOAT_EQ(line->descent, descent() + 5);
    // A negative shift moves the run up, so now the a raises the ascent by 4.
    p->getBlocks()->setTextShift(-4);
    p->layout(true, false);
    EXPECT_FLOAT_EQ(p->getLines()->ascent, ascent() + 4);
}

TEST_P(LineLayoutTest, PositionsPastSixteenBits) {
    // An unwrapped line wider than 32,767 pixels keeps its segments in
    // place, and the field's text width is not cut to 16 bits.
    field->changeFlags(kKvFieldFlagDontWrap, kKvFieldFlagDontWrap);
    std::u16string wide(10000, u'a');
    KvParagraph *p = laid(wide + u"\tb");
    // The tab sits at index 10000 and starts from the rounded-up end of the text, so asking the
    // line for its first tab from there gives the position the b should have.
    int32_t expected = p->getLines()->getTabStop(1, ceilInt(M(wide)));
    // A position cut to 16 bits could not equal a value above 65535, so the comparison that
    // follows would catch it.
    EXPECT_GT(expected, 65535);
    EXPECT_EQ(segmentLeftAt(p, 10001), expected);
    // The field's text width is brought up to date by this call, not by laying out the paragraph
    // alone.
    field->layoutParagraphs(p, true);
    EXPECT_GT(field->getTextWidth(), 65535);
    EXPECT_EQ(field->getTextWidth(), p->getWidth());
}

TEST_P(LineLayoutTest, AFixedAscentStaysSignedUnderATallRun) {
    KvParagraph *p = make(u"ab");
    p->close();
    // The size is changed while the paragraph is closed; it is opened again with the font before
    // the field lays it out.
    p->getBlocks()->split(1)->setTextSize(100);
    p->open(font);
    field->layoutParagraphs(p, true);
    EXPECT_EQ(field->getFixedLineHeight(), field->getTextHeight());
    // The fixed ascent is what the line height leaves after the descent, and the run of size 100
    // makes the descent the larger. Held as unsigned it would be a huge positive number; the lower
    // bound keeps it to a plausible size.
    EXPECT_LT(field->getFixedAscent(), 0) << "the descent of the tall run passes the line height";
    EXPECT_GT(field->getFixedAscent(), -200);
    // With a single line in the paragraph, the total height is one fixed line height.
    EXPECT_EQ(field->getTextHeightTotal(), uint32_t(field->getTextHeight()));
}

TEXT_SUITE(LineLayoutTest);

} // namespace
