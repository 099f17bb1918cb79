// An open field's movement and word-deletion keys through KvField::keyDown,
// its scroll positions with the "scrollbarDrag" they send, the embedded
// scrollbars' effect on the visible text, and the wheel.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/open_field_fixture.h"
#include "tests/support/system_test_support.h"

namespace {

// Drives one open KvField with key codes, presses and scroll calls, then checks the selection, the
// text, the scroll offsets and the logged messages. Helpers feed the field and read it back;
// modifier keys reach it through the global g_lastModifiers, not as arguments. The tables for
// movement, word deletion and presses beside composed text set the text and selection afresh for
// each row. The tables for scrolling and composing run on from row to row, so the order of their
// rows matters. Indexes are positions counted from 0 through the whole text, and a paragraph's end
// takes up one.
constexpr uint32_t kBackspace = 0xff08;
constexpr uint32_t kHome = 0xff50;
constexpr uint32_t kLeft = 0xff51;
constexpr uint32_t kUp = 0xff52;
constexpr uint32_t kRight = 0xff53;
constexpr uint32_t kDown = 0xff54;
constexpr uint32_t kEnd = 0xff57;
constexpr uint32_t kDelete = 0xffff;
constexpr uint32_t kWheelDown = 0xff1c;
constexpr uint16_t kShift = 0x1;
constexpr uint16_t kControl = 0x2;

// Measured in DejaVu Sans through the font cache.
class FieldNavigationTest : public OpenFieldFixture {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        field = placeField(new KvField(), {10, 10, 300, 100});
        field->setNameFromCString("F");
        field->open();
        g_textArrows = true;
    }
    void TearDown() override {
        // These globals outlive the field, so a value left by a test that stopped early would
        // carry over into the next one.
        g_lastModifiers = 0;
        g_textArrows = false;
        g_composing = false;
        OpenFieldFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // checks still run and may fail too.
    void setText(const std::string &text) {
        KvAutoString string(TestString(text.c_str()));
        ASSERT_TRUE(field->setText(0, string, false));
    }
    // The end 0x7FFFFFFF lies past any text used here, which makes the range the whole field.
    // EXPECT is used because ASSERT needs a function that returns void.
    std::string text() {
        KvAutoString out;
        EXPECT_TRUE(field->exportAsPlainText(0, 0, 0x7FFFFFFF, out.OutRef()));
        return TextOf(out);
    }
    // The modifiers hold for this one keyDown and go back to 0, so a key sent without them never
    // inherits Shift or Control from the call before. The result says whether the field took the
    // key, not whether anything changed.
    bool key(uint32_t code, uint16_t modifiers = 0) {
        g_lastModifiers = modifiers;
        KvAutoString empty(TestString(""));
        bool taken = field->keyDown(empty, code);
        g_lastModifiers = 0;
        return taken;
    }
    std::pair<int32_t, int32_t> selection() {
        // Starting at -1 makes a range that was never filled in differ from an empty selection at
        // 0.
        int32_t start = -1, end = -1;
        field->getSelectionRange(false, start, end, true, false);
        return {start, end};
    }
    std::vector<std::string> drags() {
        std::vector<std::string> found;
        for (const std::string &entry : TestLog())
            if (entry.find("scrollbarDrag") != std::string::npos)
                found.push_back(entry);
        return found;
    }
    std::string lines(int count) {
        std::string all;
        for (int i = 1; i <= count; i++)
            all += "line " + std::to_string(i) + (i < count ? "\n" : "");
        return all;
    }

    // The card point in the middle of the caret's height at an index.
    std::pair<int32_t, int32_t> pointOf(int32_t index) {
        // A copy, because indexToParagraph turns it from an index into the whole text into one
        // within the paragraph it returns. In "one two three\nfour five", index 16 comes out as 2
        // in the second paragraph, which starts at 14.
        int32_t offset = index;
        KvParagraph *paragraph = KvField::indexToParagraph(field->getParagraphs(), offset);
        KvRectangle32 caret = paragraph->getCursorRect(offset, field->getFixedLineHeight(), false, 0);
        // The caret is measured within its paragraph, so the paragraph's own y has to be added.
        // Half the caret's height keeps the point well inside the line, where rounding can't push
        // it into a neighbour.
        return {field->getTextLeft() + caret.x,
                field->getTextTop() + field->getParagraphY(paragraph) + caret.y + caret.height / 2};
    }

    KvField *field = nullptr;
};

// Each row gives a selection, a key and the selection that must follow. Control and right from 3
// skips the space, passes "two" and stops at 7; from 7 it skips two spaces, passes "three" and
// stops at 14, the line end. Control and left from 15 stops at 14 too: a word move crosses a
// paragraph's edge by itself before it enters the next word.
TEST_F(FieldNavigationTest, MovementKeys) {
    // o0 n1 e2 _3 t4 w5 o6 _7 _8 t9 ... e13, the line end 14, "four" 15-18.
    struct Case {
        int32_t start, end;
        uint32_t key;
        uint16_t modifiers;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {0, 0, kRight, 0, {1, 1}},
        {13, 13, kRight, 0, {14, 14}},
        {1, 1, kLeft, 0, {0, 0}},
        {12, 12, kRight, kControl, {14, 14}},
        {14, 14, kRight, 0, {15, 15}},
        {15, 15, kLeft, 0, {14, 14}},
        {0, 0, kLeft, 0, {0, 0}},
        {19, 19, kRight, 0, {19, 19}},
        // Words skip the white space first.
        {3, 3, kRight, kControl, {7, 7}},
        {7, 7, kRight, kControl, {14, 14}},
        {9, 9, kLeft, kControl, {4, 4}},
        {15, 15, kLeft, kControl, {14, 14}},
        // Left and right with a selection collapse it, no further.
        {2, 5, kLeft, 0, {2, 2}},
        {2, 5, kRight, 0, {5, 5}},
        // Line ends and the whole text.
        {10, 10, kHome, 0, {0, 0}},
        {2, 2, kEnd, 0, {14, 14}},
        {10, 10, kHome, kControl, {0, 0}},
        {2, 2, kEnd, kControl, {19, 19}},
        // Up from the first line stays on it.
        {2, 2, kUp, 0, {2, 2}},
        {17, 17, kDown, 0, {17, 17}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end) + " key " + std::to_string(c.key));
        setText("one two  three\nfour");
        field->selectRange(c.start, c.end, false, false);
        // The key counts as taken even where nothing can move, as with left at 0 or right at 19.
        EXPECT_TRUE(key(c.key, c.modifiers));
        EXPECT_EQ(selection(), c.expected);
        EXPECT_EQ(text(), "one two  three\nfour");
    }
}

TEST_F(FieldNavigationTest, UpAndDownKeepTheGoalAcrossShortLines) {
    setText("abcdef\nab\nabcdef");
    // The paragraphs start at 0, 7 and 10. From column 4 the first move lands on 9, the end of
    // "ab", but the remembered goal is still column 4, so the second lands on 10 + 4 = 14.
    field->selectRange(4, 4, false, false);
    key(kDown);
    EXPECT_EQ(selection(), std::make_pair(9, 9));
    key(kDown);
    EXPECT_EQ(selection(), std::make_pair(14, 14));
    key(kUp);
    key(kUp);
    EXPECT_EQ(selection(), std::make_pair(4, 4));
    // A selection made otherwise between two moves starts a new goal.
    key(kDown);
    // The move before this left a goal at column 4. Selecting index 1 must drop it: down then goes
    // to column 1 of "ab", 7 + 1 = 8, where the old goal would give 9.
    field->selectRange(1, 1, false, false);
    key(kDown);
    EXPECT_EQ(selection(), std::make_pair(8, 8));
}

TEST_F(FieldNavigationTest, ShiftMovesOneEndAndKeepsTheOther) {
    setText("abcdef");
    field->selectRange(2, 2, false, false);
    // The anchor is 2. Two moves right take the other end to 4; three moves left take it to 3, 2
    // and 1, and the range is then reported as 1 to 2, lower index first. End moves the same free
    // end to 6, which shows that the anchor is still 2.
    key(kRight, kShift);
    key(kRight, kShift);
    EXPECT_EQ(selection(), std::make_pair(2, 4));
    // Back past the anchor: the anchor stays the other end.
    key(kLeft, kShift);
    key(kLeft, kShift);
    key(kLeft, kShift);
    EXPECT_EQ(selection(), std::make_pair(1, 2));
    key(kEnd, kShift);
    EXPECT_EQ(selection(), std::make_pair(2, 6));
}

// Control and backspace at 7 removes "two" and leaves the spaces on both sides, three in a row.
// Control and delete at 3 removes the space together with "two", because a word move to the right
// skips white space first.
TEST_F(FieldNavigationTest, WordDeletionIsOneUndoStep) {
    struct Case {
        int32_t at;
        uint32_t key;
        const char *expected;
    } cases[] = {
        {7, kBackspace, "one   three\nfour"},
        {3, kDelete, "one  three\nfour"},
        // At a paragraph's edge the line end goes.
        {15, kBackspace, "one two  threefour"},
        {14, kDelete, "one two  threefour"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.key));
        setText("one two  three\nfour");
        // With the list emptied after the text is set, the undo below can only take back the
        // deletion. One undo must restore all of it, however many characters went.
        g_undoList->clear();
        field->selectRange(c.at, c.at, false, false);
        EXPECT_TRUE(key(c.key, kControl));
        EXPECT_EQ(text(), c.expected);
        EXPECT_TRUE(g_undoList->undo());
        EXPECT_EQ(text(), "one two  three\nfour");
    }
    // A locked field takes the key and keeps its text.
    field->changeFlags(kKvFieldFlagLockText, kKvFieldFlagLockText);
    field->selectRange(7, 7, false, false);
    EXPECT_TRUE(key(kBackspace, kControl));
    EXPECT_EQ(text(), "one two  three\nfour");
}

TEST_F(FieldNavigationTest, ScrollsAreClampedAndSentOnlyOnAChange) {
    setText(lines(40));
    int32_t visible = field->getTextArea().height;
    // The furthest scroll offset: the text's height plus 8 + 8 - 12 = 4, less the visible height.
    // A text 600 high in an area of 90 could scroll to 514. It must be above 0, or the rows that
    // clamp to it would show nothing.
    int32_t limit = int32_t(field->getTextHeightTotal()) + 8 + 8 - 12 - visible;
    ASSERT_GT(limit, 0);
    struct Case {
        bool horizontal;
        int32_t value;
        int32_t expected;
        std::vector<std::string> sent;
    } cases[] = {
        {false, 30, 30, {"F scrollbarDrag(30)"}},
        {false, 30, 30, {}},
        {false, 100000, limit, {"F scrollbarDrag(" + std::to_string(limit) + ")"}},
        {false, -4, 0, {"F scrollbarDrag(0)"}},
        {false, -4, 0, {}},
        // Text narrower than the area does not scroll sideways.
        {true, 50, 0, {}},
    };
    // The scroll offset carries over from row to row. The second 30 and the second -4 send nothing
    // because the field already stands at 30 and at 0, and a message carries the clamped value,
    // not the one asked for.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        TestLog().clear();
        // Asking for a position that is out of range or already reached is still a success.
        EXPECT_TRUE(field->setScroll(c.horizontal, c.value));
        EXPECT_EQ(c.horizontal ? field->getHScroll() : field->getVScroll(), c.expected);
        EXPECT_EQ(drags(), c.sent);
    }
    // A scroll by 0 re-clamps quietly.
    TestLog().clear();
    EXPECT_TRUE(field->scrollVertically(0, true));
    EXPECT_TRUE(drags().empty());
}

TEST_F(FieldNavigationTest, AVerticalScrollbarNarrowsTheTextAndTakesTheWheel) {
    setText(lines(40));
    int32_t width = field->getVisibleTextWidth();
    // No scrollbar: the wheel moves nothing.
    EXPECT_TRUE(key(kWheelDown));
    EXPECT_EQ(field->getVScroll(), 0);

    field->setScrollbarShown(false, true);
    ASSERT_NE(field->getVScrollbar(), nullptr);
    KvRectangle bar = field->getVScrollbar()->getRect();
    EXPECT_EQ(field->getVisibleTextWidth(), width - bar.width);
    EXPECT_EQ(bar.x + bar.width, field->getRect().x + field->getRect().width - 1);
    TestLog().clear();
    EXPECT_TRUE(key(kWheelDown));
    // One wheel step is 15 percent of the visible text height, rounded down: a height of 90 would
    // give 13.
    EXPECT_EQ(field->getVScroll(), field->getVisibleTextHeight() * 15 / 100);
    EXPECT_FALSE(drags().empty());
    // Shift turns the wheel sideways: the text is narrower than the area.
    int32_t v = field->getVScroll();
    EXPECT_TRUE(key(kWheelDown, kShift));
    EXPECT_EQ(field->getVScroll(), v);
    EXPECT_EQ(field->getHScroll(), 0);

    // Both bars meet in a corner that belongs to neither.
    field->setScrollbarShown(true, true);
    KvRectangle h = field->getHScrollbar()->getRect();
    KvRectangle vb = field->getVScrollbar()->getRect();
    // The bars overlap by one pixel: the last column of the horizontal one is the first of the
    // vertical one, and the last row of the vertical one is the first of the horizontal one.
    EXPECT_EQ(h.x + h.width, vb.x + 1);
    EXPECT_EQ(vb.y + vb.height, h.y + 1);

    // Removing the bars also clears the field's flag for them and gives the text its full width
    // back.
    field->removeScrollbars();
    EXPECT_EQ(field->getVScrollbar(), nullptr);
    EXPECT_FALSE(field->getFlag(kKvFieldFlagVScrollbar));
    EXPECT_EQ(field->getVisibleTextWidth(), width);
}

TEST_F(FieldNavigationTest, PressingAndDraggingSelect) {
    setText("one two three\nfour five");
    // The unit sets what a press and the drag after it select by: 0 for characters, 1 for words, 2
    // for paragraphs.
    auto press = [&](int32_t index, uint32_t unit) {
        auto [x, y] = pointOf(index);
        field->startSelection(x, y, unit);
    };
    auto drag = [&](int32_t index) {
        auto [x, y] = pointOf(index);
        field->extendSelection(x, y);
    };
    // The press at 4 is the anchor for all the drags up to endSelection. Dragging to 1 gives 1 to
    // 4 and then to 16 gives 4 to 16, each measured from the anchor and not from the selection
    // before.
    press(4, 0);
    EXPECT_EQ(selection(), std::make_pair(4, 4));
    drag(7);
    EXPECT_EQ(selection(), std::make_pair(4, 7));
    // Back past the press, into the other paragraph and back.
    drag(1);
    EXPECT_EQ(selection(), std::make_pair(1, 4));
    drag(16);
    EXPECT_EQ(selection(), std::make_pair(4, 16));
    field->endSelection();
    // A move after the release selects nothing more.
    drag(2);
    EXPECT_EQ(selection(), std::make_pair(4, 16));

    // Shift extends from the far end of the selection.
    field->selectRange(4, 7, false, false);
    // Set by hand because startSelection is called directly here, without the key helper. The
    // press at 9 lies beyond the end of 4 to 7, so 4 stays and 7 moves to 9.
    g_lastModifiers = kShift;
    press(9, 0);
    g_lastModifiers = 0;
    field->endSelection();
    EXPECT_EQ(selection(), std::make_pair(4, 9));

    // By words, and by paragraphs.
    press(5, 1);
    EXPECT_EQ(selection(), std::make_pair(4, 7));
    drag(10);
    EXPECT_EQ(selection(), std::make_pair(4, 13));
    field->endSelection();
    press(16, 2);
    field->endSelection();
    EXPECT_EQ(selection(), std::make_pair(14, 23));
}

TEST_F(FieldNavigationTest, APressThroughTheMouseEvents) {
    setText("one two three");
    auto [x, y] = pointOf(4);
    field->setLastMouse(int16_t(x), int16_t(y));
    EXPECT_TRUE(field->mouseDown(1));
    ASSERT_TRUE(field->isFocused());
    auto [x2, y2] = pointOf(7);
    field->mouseMove(x2, y2);
    // Cleared after the move, so the one "selectionChanged" counted below is the one sent by the
    // release.
    TestLog().clear();
    field->mouseUp(1, false);
    EXPECT_EQ(selection(), std::make_pair(4, 7));
    EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "F selectionChanged"), 1);
    // A press on the selection waits for a drag; released without one, it
    // places the insertion point there.
    auto [x3, y3] = pointOf(5);
    field->setLastMouse(int16_t(x3), int16_t(y3));
    EXPECT_TRUE(field->mouseDown(1));
    EXPECT_EQ(selection(), std::make_pair(4, 7));
    field->mouseUp(1, false);
    EXPECT_EQ(selection(), std::make_pair(5, 5));
}

TEST_F(FieldNavigationTest, MovingKeysTellScriptsTheSelectionChanged) {
    setText("one two");
    field->focusIn();
    field->selectRange(1, 1, false, false);
    // Cleared after selectRange, so only the two keys are counted: one message for the moved
    // insertion point and one for the extended selection.
    TestLog().clear();
    EXPECT_TRUE(key(kRight));
    EXPECT_TRUE(key(kRight, kShift));
    EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "F selectionChanged"), 2);
}

TEST_F(FieldNavigationTest, ComposedTextLeavesNoUndoRecordAndNoNotice) {
    setText("ab");
    field->selectRange(1, 1, false, false);
    g_undoList->clear();
    TestLog().clear();
    KvRectangle caret{};
    struct Step {
        bool enabled;
        const char *text;
        const char *expected;
    } steps[] = {
        {true, "x", "axb"},
        // Each new composed text replaces the one before.
        {true, "xyz", "axyzb"},
        {true, "", "ab"},
        {true, "k", "akb"},
    };
    // The rows build on each other, since each composed text takes the place of the last one at
    // index 1. An empty one removes the characters but leaves the composition running, so "k" can
    // still follow.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        KvAutoString composed(TestString(step.text));
        EXPECT_TRUE(field->composeText(step.enabled, 1, composed, caret));
        EXPECT_EQ(text(), step.expected);
        EXPECT_TRUE(g_composing);
    }
    EXPECT_GT(caret.height, 0);
    std::vector<std::string> log = TestLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "F textChanged"), 0);
    // No undo record was made by any of the steps, so there is nothing to take back and the
    // composed text stays.
    EXPECT_FALSE(g_undoList->undo());
    EXPECT_EQ(text(), "akb");
    // A movement key ends the composition and keeps its text.
    EXPECT_TRUE(key(kRight));
    EXPECT_FALSE(g_composing);
    EXPECT_EQ(text(), "akb");
    // Typing after it is an edit again.
    KvAutoString z(TestString("z"));
    field->keyDown(z, 'z');
    EXPECT_EQ(text(), "akbz");
    log = TestLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "F textChanged"), 1);
    EXPECT_TRUE(g_undoList->undo());
    EXPECT_EQ(text(), "akb");
}

TEST_F(FieldNavigationTest, APressOffTheComposedTextEndsTheComposition) {
    struct Case {
        int32_t pressed;
        bool locked;
        bool composing;
    } cases[] = {
        {2, false, true},
        {4, false, true},
        {0, false, false},
        {5, false, false},
        // A locked field keeps its composition.
        {0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pressed) + (c.locked ? " locked" : ""));
        field->changeFlags(0, kKvFieldFlagLockText);
        setText("ab");
        field->selectRange(1, 1, false, false);
        KvRectangle caret{};
        KvAutoString composed(TestString("xyz"));
        ASSERT_TRUE(field->composeText(true, 0, composed, caret));
        // Locked only now, after the text is composed; the unlock at the top of the loop undoes it
        // before the next row sets its text.
        field->changeFlags(c.locked ? uint32_t(kKvFieldFlagLockText) : 0u, kKvFieldFlagLockText);
        auto [x, y] = pointOf(c.pressed);
        field->startSelection(x, y, 0);
        field->endSelection();
        EXPECT_EQ(g_composing, c.composing);
        // Its text stays either way.
        EXPECT_EQ(text(), "axyzb");
        // Ends whatever composition the press left running, so that the next row starts without
        // one.
        field->endComposition(false, false);
    }
}

} // namespace
