// Paragraphs and runs: the run found for an index, edits that keep runs
// and text consistent, split, join and copy, comparison, fonts and the flat
// style records.
#include "tests/text/text_test_support.h"

#include "foundation/kv_value.h"

namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;

// Each case builds a paragraph with the fixture's make, cuts its run with KvBlock::split, sets
// attributes on the pieces, then edits the paragraph and compares its text and its runs. Runs are
// listed as {start, length} pairs that follow on from each other, so {{0, 4}, {4, 6}} covers ten
// units. Every index passed to split, deleteRange or findBlock counts from the start of the
// paragraph, not of the run. Paragraphs that an edit creates have to be handed to the fixture's
// paragraphs vector, which owns them.
class ParagraphTest : public TextFixture {
protected:
    // "bold" then " plain": a bold run and a plain one.
    KvParagraph *boldPlain() {
        KvParagraph *p = make(u"bold plain");
        KvBlock *bold = p->getBlocks();
        // Cutting at 4 leaves this pointer on the first four units and puts the other six in a new
        // run after it. The style is set after the cut, so it lands on the first run alone.
        bold->split(4);
        bold->setTextStyle(0x57);
        return p;
    }
    // Inserts the whole string at the paragraph's cursor, so the tests place the cursor with
    // setCursor or an edit first.
    void type(KvParagraph *p, const std::u16string &text) {
        KvAutoString string(U16(text));
        p->insertText(string, KvIndexRange{0, uint32_t(text.size())});
    }
    // The runs form a ring, so an n past the last run comes round to the first again instead of
    // failing.
    static KvBlock *runAt(KvParagraph *p, int32_t n) {
        KvBlock *block = p->getBlocks();
        while (n-- > 0)
            block = block->next();
        return block;
    }
    // A run without a style of its own reads as 0. The tests set only 0x56 and 0x57, so an
    // expected 0 in a table means that no style is set.
    static uint16_t styleOf(KvBlock *block) {
        uint16_t style = 0;
        return block->getTextStyle(style) ? style : 0;
    }
};

TEST_P(ParagraphTest, ANewParagraphHasOneEmptyPlainRun) {
    KvParagraph paragraph;
    KvBlock *block = paragraph.getBlocks();
    // Even a paragraph without text has a run, alone in its ring, so a walk over the runs has a
    // place to start.
    EXPECT_TRUE(block->IsLone());
    EXPECT_EQ(block->getLength(), 0);
    EXPECT_EQ(block->getFlags(), uint32_t(kKvBlockFlagUnicode));
    EXPECT_EQ(paragraph.getAffinity(), 1);
    EXPECT_EQ(paragraph.getSelectionStart(), kKvParagraphNoIndex);
    EXPECT_TRUE(paragraph.needsLayout());
}

TEST_P(ParagraphTest, FindBlockPlainAndInsertionForms) {
    KvParagraph *p = boldPlain();
    KvBlock *bold = runAt(p, 0);
    KvBlock *plain = runAt(p, 1);
    // Bold covers 0 to 4 and plain 4 to 10, so only index 4 is open to choice. The plain form
    // gives the run that starts there, unless affinity is 1, which gives the run that ends there.
    // The insertion form gives the run that ends there even with affinity 0. An index at or past
    // the end, 10 or 99, gives the last run, and kKvParagraphNoIndex the first.
    struct Case {
        int32_t index;
        bool insertion;
        uint8_t affinity;
        KvBlock *expected;
    } cases[] = {
        {0, false, 0, bold},
        {4, false, 0, plain},
        {4, false, 1, bold},
        {10, false, 0, plain},
        {99, false, 0, plain},
        {kKvParagraphNoIndex, false, 0, bold},
        {4, true, 0, bold},
        {3, true, 0, bold},
        {10, true, 0, plain},
    };
    for (const Case &c : cases) {
        p->setAffinity(c.affinity);
        EXPECT_EQ(p->findBlock(c.index, c.insertion, true), c.expected)
            << c.index << " insertion " << c.insertion << " affinity " << int(c.affinity);
    }
    // Without asking for affinity the boundary gives the run after.
    p->setAffinity(1);
    EXPECT_EQ(p->findBlock(4, false, false), plain);
}

TEST_P(ParagraphTest, TypingAtABoundaryExtendsTheRunBefore) {
    KvParagraph *p = boldPlain();
    p->setCursor(4);
    type(p, u"er");
    EXPECT_EQ(Units(p->peekText()), u"bolder plain");
    // Index 4 is both the end of bold and the start of plain, and the insertion goes to bold: its
    // length grows from 4 to 6, while plain keeps its six units and moves from 4 to 6.
    EXPECT_EQ(runs(p), (Runs{{0, 6}, {6, 6}}));
    EXPECT_EQ(p->getCursor(), 6);
}

TEST_P(ParagraphTest, AnImageRunNeverGrows) {
    KvAutoString source(TestString("picture"));
    // The star in the text is the single unit the image run covers. With the cursor at 3 in ab*cd,
    // the run of cd grows from two units to three. Where there is no neighbour on that side, a run
    // of one unit is made for the typed x, and in the last row the image run moves up from 0 to 1.
    struct Case {
        const char *what;
        const char16_t *text;
        int32_t imageAt;
        int32_t cursor;
        Runs expected;
        int32_t imageRun;
    } cases[] = {
        {"after a middle image the next run takes it", u"ab*cd", 2, 3, {{0, 2}, {2, 1}, {3, 3}}, 1},
        {"after a last image a new run takes it", u"ab*", 2, 3, {{0, 2}, {2, 1}, {3, 1}}, 1},
        {"before a first image a new first run takes it", u"*ab", 0, 0, {{0, 1}, {1, 1}, {2, 2}}, 1},
    };
    for (const Case &c : cases) {
        KvParagraph *p = make(c.text);
        KvBlock *block = p->getBlocks();
        // The image unit is isolated by at most two cuts, and a cut that would fall on an end of
        // the run is left out: none before a star at 0, and none after the star of ab*, whose run
        // ends at 3, just where the second cut would be.
        if (c.imageAt > 0)
            block = block->split(c.imageAt);
        if (block->getEnd() > c.imageAt + 1)
            block->split(c.imageAt + 1);
        block->setImageSource(source);
        p->setCursor(c.cursor);
        type(p, u"x");
        EXPECT_EQ(runs(p), c.expected) << c.what;
        EXPECT_TRUE(runAt(p, c.imageRun)->hasImageSource()) << c.what;
        int32_t count = int32_t(c.expected.size());
        for (int32_t i = 0; i < count; i++) {
            // The run that took the typed text must not have inherited the image source from its
            // neighbour.
            if (i != c.imageRun) {
                EXPECT_FALSE(runAt(p, i)->hasImageSource()) << c.what << " run " << i;
            }
        }
    }
}

TEST_P(ParagraphTest, DeleteModesDecideWhatTypedTextLooksLike) {
    // The text has three runs: 0 to 2 with style 0x56, the bold word 2 to 6 with 0x57, and the
    // rest from 6. The expected runs are those after one unit has been typed into the gap. In the
    // first two rows the x gets a run of its own at 2, and in the last it lengthens the first run
    // to 3 and so shows 0x56.
    struct Case {
        uint32_t mode;
        Runs expected;
        uint16_t typedStyle;
    } cases[] = {
        // The bold word goes; typing then gives plain, bold, or joins the
        // run before.
        {kKvDeleteLeavePlainRun, {{0, 2}, {2, 1}, {3, 6}}, 0},
        {kKvDeleteLeaveStyledRun, {{0, 2}, {2, 1}, {3, 6}}, 0x57},
        {kKvDeleteOnly, {{0, 3}, {3, 6}}, 0x56},
    };
    for (const Case &c : cases) {
        KvParagraph *p = make(u"a bold plain");
        KvBlock *first = p->getBlocks();
        first->setTextStyle(0x56);
        KvBlock *bold = first->split(2);
        bold->split(6);
        bold->setTextStyle(0x57);
        p->setCursor(6);
        // The second argument is an end index and not a length: 2 to 6 removes four units. The
        // cursor stood at 6, the end of the range, so it falls back to 2, where the typed text
        // then goes.
        p->deleteRange(2, 6, c.mode);
        EXPECT_EQ(p->getCursor(), 2);
        EXPECT_EQ(p->getSelectionStart(), 2);
        type(p, u"x");
        EXPECT_EQ(Units(p->peekText()), u"a x plain") << c.mode;
        EXPECT_EQ(runs(p), c.expected) << c.mode;
        // The typed unit is at index 2, so this finds the run that took it, whether that run
        // starts at 2 or at 0.
        KvBlock *typed = p->findBlock(2, false, false);
        EXPECT_EQ(styleOf(typed), c.typedStyle) << c.mode;
    }
}

TEST_P(ParagraphTest, DeleteRangeBeyondTheTextChangesNothing) {
    KvParagraph *p = boldPlain();
    p->setCursor(3);
    // The end, 11, is one past the ten units. The range is not cut down to 2 to 10; the whole call
    // is without effect, on the cursor as well.
    p->deleteRange(2, 11, kKvDeleteOnly);
    EXPECT_EQ(Units(p->peekText()), u"bold plain");
    EXPECT_EQ(runs(p), (Runs{{0, 4}, {4, 6}}));
    EXPECT_EQ(p->getCursor(), 3);
}

TEST_P(ParagraphTest, DeletingMovesTheCursorAndDropsEmptiedRuns) {
    KvParagraph *p = make(u"abcdef");
    // split returns the new run, so the calls chain into three equal runs: ab, cd and ef.
    p->getBlocks()->split(2)->split(4);
    p->setCursor(5);
    p->deleteRange(1, 4, kKvDeleteOnly);
    EXPECT_EQ(Units(p->peekText()), u"aef");
    // Removing 1 to 4 takes one unit from the first run and both from the second, which
    // disappears. The last run then starts at 1. The two runs left are alike but stay apart, as
    // the delete does not merge them. The cursor goes from 5 to 2, back by the three units removed
    // before it.
    EXPECT_EQ(runs(p), (Runs{{0, 1}, {1, 2}}));
    EXPECT_EQ(p->getCursor(), 2);
    EXPECT_TRUE(p->getState() & kKvParagraphStateRunsChanged);
    p->setCursor(2);
    p->deleteRange(0, 3, kKvDeleteOnly);
    // With all the text gone one run of length 0 remains, as in a new paragraph.
    EXPECT_EQ(runs(p), (Runs{{0, 0}}));
    EXPECT_EQ(p->getCursor(), 0);
}

TEST_P(ParagraphTest, SplitCarriesRunsAttributesAndTheCursor) {
    // A cursor before the index stays in the first paragraph, as 3 does with a split at 6.
    // Otherwise it goes to the new paragraph with the index taken off, 10 becoming 0, and the
    // first paragraph's cursor is set to 0. Splitting at 0 leaves an empty first paragraph that
    // still has the bold style, while splitting at 10 gives a new paragraph whose empty run has
    // none.
    struct Case {
        int32_t index;
        int32_t cursor;
        std::u16string first;
        std::u16string second;
        Runs firstRuns;
        Runs secondRuns;
        uint16_t firstStyle;
        uint16_t secondStyle;
        int32_t firstCursor;
        int32_t secondCursor;
    } cases[] = {
        {0, 2, u"", u"bold plain", {{0, 0}}, {{0, 4}, {4, 6}}, 0x57, 0x57, 0, 2},
        {10, 10, u"bold plain", u"", {{0, 4}, {4, 6}}, {{0, 0}}, 0x57, 0, 0, 0},
        {6, 3, u"bold p", u"lain", {{0, 4}, {4, 2}}, {{0, 4}}, 0x57, 0, 3, 0},
    };
    for (const Case &c : cases) {
        KvParagraph *p = boldPlain();
        // A flag bit tells whether a value in the attribute record is set, so flag and value are
        // written together. ensureAttributes comes first because a paragraph may have no record
        // yet.
        p->ensureAttributes()->flags |= kKvParagraphAttrListIndex | kKvParagraphAttrLeftIndent;
        p->getAttributes()->listIndex = 5;
        p->getAttributes()->leftIndent = 20;
        p->setCursor(c.cursor);
        KvParagraph *next = p->split(c.index);
        ASSERT_NE(next, nullptr);
        // split links the new paragraph in after p but leaves its deletion to the caller, so the
        // fixture takes it before any check that could fail.
        paragraphs.emplace_back(next);
        EXPECT_EQ(p->next(), next);
        EXPECT_EQ(Units(p->peekText()), c.first) << c.index;
        EXPECT_EQ(Units(next->peekText()), c.second) << c.index;
        EXPECT_EQ(runs(p), c.firstRuns) << c.index;
        EXPECT_EQ(runs(next), c.secondRuns) << c.index;
        EXPECT_EQ(styleOf(p->getBlocks()), c.firstStyle) << c.index;
        EXPECT_EQ(styleOf(next->getBlocks()), c.secondStyle) << c.index;
        EXPECT_EQ(p->getCursor(), c.firstCursor) << c.index;
        EXPECT_EQ(next->getCursor(), c.secondCursor) << c.index;
        uint16_t index = 0;
        EXPECT_FALSE(next->getListIndex(index)) << "the new paragraph never carries a list index";
        EXPECT_EQ(next->getLeftIndent(), 20);
        EXPECT_TRUE(next->isOpen());
    }
}

TEST_P(ParagraphTest, SplitDropsALineFeedAtTheIndex) {
    KvParagraph *p = make(u"ab\ncd");
    // The line feed is at index 2 and ends up in neither paragraph, so the second starts at c and
    // its run is two units long, not three.
    KvParagraph *next = p->split(2);
    paragraphs.emplace_back(next);
    EXPECT_EQ(Units(p->peekText()), u"ab");
    EXPECT_EQ(Units(next->peekText()), u"cd");
    EXPECT_EQ(runs(next), (Runs{{0, 2}}));
}

TEST_P(ParagraphTest, JoinTakesTheNextTextAndRunsAndMaybeItsAttributes) {
    // The left indent of 30 belongs to the second paragraph. It is taken over only if the first is
    // empty and keep is false; in the other two rows the first paragraph goes on without an indent
    // and reads 0.
    struct Case {
        bool keep;
        bool firstEmpty;
        int32_t leftIndent;
    } cases[] = {{false, true, 30}, {true, true, 0}, {false, false, 0}};
    for (const Case &c : cases) {
        KvParagraph *p = make(c.firstEmpty ? u"" : u"ab");
        KvParagraph *q = make(u"cd");
        q->getBlocks()->setTextStyle(0x57);
        q->ensureAttributes()->flags |= kKvParagraphAttrLeftIndent;
        q->getAttributes()->leftIndent = 30;
        // join takes over the paragraph after p, so the fixture has to let go of it beforehand.
        // Without the release, pop_back would delete q while it is still linked to p.
        paragraphs.back().release();
        paragraphs.pop_back();
        ASSERT_TRUE(p->join(c.keep));
        EXPECT_TRUE(p->IsLone());
        std::u16string joined = c.firstEmpty ? u"cd" : u"abcd";
        EXPECT_EQ(Units(p->peekText()), joined);
        EXPECT_EQ(p->getCursor(), c.firstEmpty ? 0 : 2) << "the cursor is at the join point";
        EXPECT_EQ(p->getLeftIndent(), c.leftIndent);
        // An empty first paragraph leaves no run behind. Otherwise the runs of both stay side by
        // side, here one without a style and one with 0x57, and the second moves up by the length
        // of the first text.
        Runs expected = c.firstEmpty ? Runs{{0, 2}} : Runs{{0, 2}, {2, 2}};
        EXPECT_EQ(runs(p), expected);
        EXPECT_EQ(styleOf(p->findBlock(joined.size() - 1, false, false)), 0x57);
        // The next row needs p and q to be alone in the ring, for the join and for the IsLone
        // check, so the fixture's list and the field's pointer to it are both emptied.
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
    }
}

TEST_P(ParagraphTest, CopyRangeKeepsAttributesAndRuns) {
    KvParagraph *p = boldPlain();
    p->ensureAttributes()->flags |= kKvParagraphAttrListIndex;
    p->getAttributes()->listIndex = 7;
    // The range 2 to 7 ends before index 7 and has five units. It cuts both runs, and the pieces
    // are counted from 0 in the copy: 2 to 4 becomes {0, 2} and 4 to 7 becomes {2, 3}. The copy is
    // not linked to the source, so the caller must delete it. Unlike the new paragraph of a split,
    // it keeps the list index.
    std::unique_ptr<KvParagraph> copy(p->copyRange(2, 7));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsLone());
    EXPECT_EQ(Units(copy->peekText()), u"ld pl");
    EXPECT_EQ(runs(copy.get()), (Runs{{0, 2}, {2, 3}}));
    EXPECT_EQ(styleOf(copy->getBlocks()), 0x57);
    uint16_t index = 0;
    EXPECT_TRUE(copy->getListIndex(index));
    EXPECT_EQ(index, 7);
    // The source is untouched.
    EXPECT_EQ(Units(p->peekText()), u"bold plain");
    EXPECT_EQ(runs(p), (Runs{{0, 4}, {4, 6}}));
}

TEST_P(ParagraphTest, SameAttributesStrictAndLoose) {
    KvParagraph *p = make(u"abcd");
    KvBlock *a = p->getBlocks();
    KvBlock *b = a->split(2);
    KvAutoString link(TestString("http://x"));
    // A second string with the same text, so that the links can only be found equal by their
    // contents.
    KvAutoString sameLink(TestString("http://x"));
    KvAutoString meta(TestString(""));
    KvColor red = {0xFFFF, 0, 0};
    // One step away from red in a single 16-bit component. A comparison of the high bytes alone
    // would take the two colours for equal.
    KvColor redder = {0xFFFF, 1, 0};
    struct Case {
        const char *what;
        // The changes are plain function pointers, which a lambda can become only if it captures
        // nothing, so the runs, strings and colours are passed in. x is the run from 0 to 2 and y
        // the one from 2 to 4.
        void (*change)(KvBlock *, KvBlock *, KvStringRef, KvStringRef, KvStringRef, const KvColor *,
                       const KvColor *);
        bool strict;
        bool loose;
    } cases[] = {
        {"plain runs", [](KvBlock *, KvBlock *, KvStringRef, KvStringRef, KvStringRef, const KvColor *,
                          const KvColor *) {},
         true, true},
        {"flagged differs only strictly",
         [](KvBlock *, KvBlock *y, KvStringRef, KvStringRef, KvStringRef, const KvColor *, const KvColor *) {
             y->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
         },
         false, true},
        {"visited differs only strictly",
         [](KvBlock *, KvBlock *y, KvStringRef, KvStringRef, KvStringRef, const KvColor *, const KvColor *) {
             y->changeFlags(kKvBlockFlagLinkVisited, kKvBlockFlagLinkVisited);
         },
         false, true},
        {"equal link texts",
         [](KvBlock *x, KvBlock *y, KvStringRef l, KvStringRef s, KvStringRef, const KvColor *, const KvColor *) {
             x->setLinkText(l);
             y->setLinkText(s);
         },
         true, true},
        {"empty metadata equals none",
         [](KvBlock *x, KvBlock *, KvStringRef, KvStringRef, KvStringRef m, const KvColor *, const KvColor *) {
             x->setMetadata(KvValueRef(m));
         },
         false, false},
        {"colours compared by component",
         [](KvBlock *x, KvBlock *y, KvStringRef, KvStringRef, KvStringRef, const KvColor *r, const KvColor *s) {
             x->setForeColor(r);
             y->setForeColor(s);
         },
         false, false},
        {"levels differ",
         [](KvBlock *x, KvBlock *, KvStringRef, KvStringRef, KvStringRef, const KvColor *, const KvColor *) {
             x->setLevel(1);
         },
         false, false},
        {"size set on one",
         [](KvBlock *x, KvBlock *, KvStringRef, KvStringRef, KvStringRef, const KvColor *, const KvColor *) {
             x->setTextSize(20);
         },
         false, false},
    };
    for (const Case &c : cases) {
        // The rows share two runs, so whatever the previous row set is removed first. Flags and
        // level have calls of their own beside the attributes, and only a needs its level reset,
        // since no row changes the level of b.
        a->freeAttributes();
        b->freeAttributes();
        a->changeFlags(0, ~0u);
        b->changeFlags(0, ~0u);
        a->setLevel(0);
        c.change(a, b, link, sameLink, meta, &red, &redder);
        EXPECT_EQ(a->sameAttributes(b, false), c.strict) << c.what;
        EXPECT_EQ(a->sameAttributes(b, true), c.loose) << c.what;
    }
    // Metadata set to the empty string on one run matches none: the
    // flags differ, so only the same flag on both compares the values.
    a->freeAttributes();
    b->freeAttributes();
    a->setMetadata(KvValueRef(meta.operator KvStringRef()));
    b->setMetadata(KvValueRef(meta.operator KvStringRef()));
    EXPECT_TRUE(a->sameAttributes(b, false));
}

TEST_P(ParagraphTest, ImageRunsNeverMergeAndLoseTheirAttributesWhenEmptied) {
    KvAutoString source(TestString("7"));
    KvParagraph *p = make(u"abcd");
    KvBlock *a = p->getBlocks();
    KvBlock *b = a->split(2);
    a->setImageSource(source);
    b->setImageSource(source);
    // The two runs have the same image source and would otherwise count as equal neighbours, yet
    // both must remain, as each stands for its own image.
    p->mergeBlocks();
    EXPECT_EQ(runs(p), (Runs{{0, 2}, {2, 2}}));
    a->setTextSize(20);
    a->setRange(0, 0);
    EXPECT_FALSE(a->hasImageSource());
    uint16_t size = 0;
    EXPECT_FALSE(a->getTextSize(size)) << "all attributes go";
    // Equal plain runs merge, and the merge is recorded.
    KvParagraph *q = make(u"abcdef");
    q->getBlocks()->split(2)->split(4);
    // The bit is cleared before the merge, so that finding it set afterwards shows the merge set
    // it and not the cuts made earlier.
    q->changeState(0, kKvParagraphStateRunsChanged);
    q->mergeBlocks();
    EXPECT_EQ(runs(q), (Runs{{0, 6}}));
    EXPECT_TRUE(q->getState() & kKvParagraphStateRunsChanged);
}

TEST_P(ParagraphTest, ARunThatSetsOnlyItsSizeKeepsTheFieldsFontNameAndStyle) {
    KvParagraph *p = make(u"abcd");
    // The paragraph is closed while the size is set, so the font checked below comes from opening
    // it again with the field's font. That font differs from the field's in size alone, while the
    // run without attributes must return the very same font object.
    p->close();
    KvBlock *big = p->getBlocks()->split(2);
    big->setTextSize(24);
    p->open(font);
    KvFont *runFont = big->getFont();
    ASSERT_NE(runFont, nullptr);
    EXPECT_EQ(KvFontGetName(runFont), KvFontGetName(font));
    EXPECT_EQ(KvFontGetSize(runFont), 24u);
    EXPECT_EQ(KvFontGetFlags(runFont), KvFontGetFlags(font));
    EXPECT_EQ(p->getBlocks()->getFont(), font) << "a run without font attributes takes the field's";
    // A different field font is a change for plain runs only when it is
    // another font.
    EXPECT_FALSE(p->recomputeFonts(font));
}

TEST_P(ParagraphTest, InsertTextWithBreaksMakesParagraphs) {
    KvParagraph *p = make(u"ad");
    p->setCursor(1);
    // The line feed and U+2029 both break, and neither is kept in the text. The text after the
    // cursor, d, moves to the last new paragraph behind the inserted x, which gives ab, c and xd.
    KvAutoString text(U16(u"b\nc\u2029x"));
    EXPECT_TRUE(p->insertTextWithBreaks(text));
    std::vector<std::u16string> texts;
    KvParagraph *q = p;
    do {
        texts.push_back(Units(q->peekText()));
        // p already belongs to the fixture; the others were made by the insertion and are handed
        // over here, or they would not be deleted.
        if (q != p)
            paragraphs.emplace_back(q);
        q = q->next();
    } while (q != p);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"ab", u"c", u"xd"}));
    EXPECT_EQ(p->getCursor(), 0);
    // The paragraphs form a ring, so the one before p is the last, xd. The cursor ends up there,
    // after the inserted x.
    EXPECT_EQ(p->prev()->getCursor(), 1);
    EXPECT_EQ(p->prev()->getSelectionStart(), 1);
    // Text without breaks makes none.
    KvAutoString plain(U16(u"zz"));
    EXPECT_FALSE(p->insertTextWithBreaks(plain));
}

TEST_P(ParagraphTest, FlaggedRangesAreMaximalStretchesInFieldUnits) {
    KvParagraph *p = make(u"aa bb cc dd");
    KvBlock *block = p->getBlocks();
    // Runs: "aa " "bb" " " "cc" " dd"; bb and cc flagged, the space between not.
    KvBlock *bb = block->split(3);
    KvBlock *gap = bb->split(5);
    KvBlock *cc = gap->split(6);
    cc->split(8);
    bb->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    gap->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    cc->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    // The flagged runs bb, the space and cc touch, so units 3 to 8 make one stretch. A pair gives
    // its first and last unit, counted from 1 and added to the base of 100: 104 and 108. A range
    // cuts the stretch, so 4 to 7 gives 105 and 107. An empty range reports just the one run that
    // holds or ends at the index: at 4 that is bb, at 6 the space alone, and at 3 the unflagged
    // first run, so nothing.
    struct Case {
        int32_t start;
        int32_t end;
        std::vector<int32_t> pairs;
    } cases[] = {
        {0, 11, {104, 108}},
        {4, 7, {105, 107}},
        {0, 2, {}},
        {4, 4, {104, 105}},
        {3, 3, {}},
        {6, 6, {106, 106}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> pairs;
        p->getFlaggedRanges(c.start, c.end, 100, pairs);
        EXPECT_EQ(pairs, c.pairs) << c.start << "-" << c.end;
    }
    KvParagraph *empty = make(u"");
    std::vector<int32_t> none;
    empty->getFlaggedRanges(0, 0, 0, none);
    EXPECT_TRUE(none.empty());
}

TEST_P(ParagraphTest, ExportStyleCarriesExactlyWhatIsSet) {
    KvParagraph *p = make(u"abc");
    KvBlock *block = p->getBlocks();
    KvRunStyle style;
    block->exportStyle(style);
    EXPECT_EQ(style.flags, 0);
    EXPECT_EQ(style.flags2, 0);
    // The flat colour takes the high byte of each component without rounding, so 0xABFF gives AB
    // and 0x00FF gives 00. With an opaque alpha in front that makes 0xFF12AB00.
    KvColor color = {0x1234, 0xABFF, 0x00FF};
    block->setForeColor(&color);
    block->setTextShift(-3);
    block->setTextSize(18);
    block->exportStyle(style);
    EXPECT_EQ(style.flags, kKvRunStyleForeColor | kKvRunStyleTextSize);
    EXPECT_EQ(style.flags2, kKvRunStyleTextShift);
    EXPECT_EQ(style.foreColor, 0xFF12AB00u);
    EXPECT_EQ(style.textShift, -3);
    EXPECT_EQ(style.textSize, 18);

    KvParagraphStyle flat;
    p->exportStyle(flat);
    EXPECT_EQ(flat.flags | flat.flags2 | flat.flags3, 0);
    uint16_t stops[] = {40, 80};
    KvParagraphAttrs *attrs = p->ensureAttributes();
    attrs->flags |= kKvParagraphAttrTabStops | kKvParagraphAttrListIndex | kKvParagraphAttrHidden;
    // The attribute record holds this array and the flat style is given the same pointer, so a
    // flat style must not be used after the array is gone.
    attrs->tabStops = new uint16_t[2]{stops[0], stops[1]};
    attrs->tabStopCount = 2;
    attrs->listIndex = 40000;
    attrs->booleans |= kKvParagraphHidden;
    // Setting a list indent also turns the list on. That is why the exported flags include a list
    // style no line here sets, and why packed has 1 in the list style bits, which start at bit 2.
    p->setListIndent(-24);
    p->exportStyle(flat);
    EXPECT_EQ(flat.flags, kKvParagraphStyleTabStops | kKvParagraphStyleListStyle);
    EXPECT_EQ(flat.flags2, kKvParagraphStyleListIndent);
    EXPECT_EQ(flat.flags3, kKvParagraphStyleListIndex);
    EXPECT_EQ(flat.tabStops, attrs->tabStops) << "tab arrays are lent";
    EXPECT_EQ(flat.listIndent, 24) << "the list indent goes out as its absolute value";
    EXPECT_EQ(flat.listIndex, 40000) << "a list index past 32767 stays positive";
    EXPECT_EQ(flat.packed, (1u << 2) | 0u);
    // Hidden has no bit in the three flag words checked above; it shows in the booleans only.
    EXPECT_TRUE(flat.booleans & kKvParagraphHidden);
}

TEST_P(ParagraphTest, IndentsShareOneValue) {
    KvParagraph *p = make(u"x");
    // First indent and list indent exclude each other: setting either clears the flag of the
    // other, and a first indent alone does not make the paragraph a list.
    p->setFirstIndent(12);
    EXPECT_EQ(p->getListStyle(), kKvListStyleNone);
    p->setListIndent(30);
    EXPECT_EQ(p->getListStyle(), kKvListStyleDisc) << "a list indent turns the list on";
    EXPECT_FALSE(p->getAttributes()->flags & kKvParagraphAttrFirstIndent);
    EXPECT_EQ(p->getEffectiveListIndent(), 30);
    p->setFirstIndent(-5);
    EXPECT_FALSE(p->getAttributes()->flags & kKvParagraphAttrListIndent);
    p->setListStyle(kKvListStyleNone);
    // dropEmptyAttributes frees the record only when nothing in it is set, so the last remaining
    // flag is cleared by hand after the list style has been turned off.
    p->getAttributes()->flags &= ~kKvParagraphAttrFirstIndent;
    p->dropEmptyAttributes();
    EXPECT_EQ(p->getAttributes(), nullptr) << "an empty record is freed";
}

TEST_P(ParagraphTest, ACopyIsDeepAndClosed) {
    KvParagraph *p = boldPlain();
    p->ensureAttributes()->flags |= kKvParagraphAttrLeftIndent;
    p->getAttributes()->leftIndent = 9;
    p->setTextDirection(1);
    KvParagraph copy(*p);
    EXPECT_EQ(Units(copy.peekText()), u"bold plain");
    EXPECT_EQ(runs(&copy), (Runs{{0, 4}, {4, 6}}));
    EXPECT_NE(copy.getAttributes(), p->getAttributes());
    EXPECT_EQ(copy.getLeftIndent(), 9);
    EXPECT_EQ(copy.getTextDirection(), 1);
    // Runs point back to their paragraph, so the copied ones must name the copy and not the
    // source. Its runs have no fonts, as the copy has not been opened.
    EXPECT_EQ(copy.getBlocks()->getParagraph(), &copy);
    EXPECT_FALSE(copy.isOpen());
    EXPECT_EQ(copy.getBlocks()->getFont(), nullptr);
}

TEST_P(ParagraphTest, VisitOffersTheParagraphAndItsRuns) {
    struct Recorder : KvObjectVisitor {
        std::vector<std::string> seen;
        int stopAfter = -1;
        bool onParagraph(KvParagraph *) override {
            seen.push_back("p");
            // The count includes the entry just added, so with stopAfter at 2 the second call
            // returns false, the run at 4 is not offered and visit itself returns false. A
            // negative value turns the limit off.
            return stopAfter < 0 || int(seen.size()) < stopAfter;
        }
        bool onBlock(KvBlock *block) override {
            seen.push_back("b" + std::to_string(block->getIndex()));
            return stopAfter < 0 || int(seen.size()) < stopAfter;
        }
    };
    KvParagraph *p = boldPlain();
    Recorder forward;
    EXPECT_TRUE(p->visit(0, 0, &forward));
    EXPECT_EQ(forward.seen, (std::vector<std::string>{"p", "b0", "b4"}));
    Recorder backward;
    EXPECT_TRUE(p->visit(kKvVisitOptionChildrenFirst, 0, &backward));
    // Only the place of the paragraph changes with this option; the runs still come in text order.
    EXPECT_EQ(backward.seen, (std::vector<std::string>{"b0", "b4", "p"}));
    Recorder stopping;
    stopping.stopAfter = 2;
    EXPECT_FALSE(p->visit(0, 0, &stopping));
    EXPECT_EQ(stopping.seen.size(), 2u);
}

TEXT_SUITE(ParagraphTest);

} // namespace
