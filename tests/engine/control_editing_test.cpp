// The pointer tool's editing of a control: handle squares and the order in
// which they are hit, the press through sendMouseDown, moves of the
// selection, resizes by handle with the grid and the modifiers, the
// release's messages, and creation by dragging.
#include <string>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack_list.h"
#include "tests/support/control_edit_support.h"

namespace {

// Renders a rectangle as "x,y,width,height", so tables can hold plain strings and a failed
// comparison prints both rectangles readably.
std::string Rect(const KvRectangle &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// Turns the grid off after the base set-up, because g_grid is global and some tests here switch it
// on. A test that needs snapping sets both g_grid and g_gridSize itself.
class ControlEditingTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        g_grid = false;
    }
};

// Each square starts half a handle, rounded down, before its anchor point. For x 10, width 31 and
// size 8 the left squares start at 10 - 4 = 6, the middle ones at 10 + 15 - 4 = 21 and the right
// ones at 41 - 4 = 37. With size 7 the half is 3, so a control at 0 gets -3.
TEST_F(ControlEditingTest, HandleSquaresSitOnCornersAndMidpoints) {
    struct Case {
        const char *name;
        uint16_t size;
        KvRectangle rect;
        // The order is part of the contract: top row left to right, then middle left and middle
        // right, then the bottom row. There is no centre square. Hit testing of overlapping
        // handles depends on this order.
        std::vector<std::string> handles;
    } cases[] = {
        {"odd sizes", 8, {10, 20, 31, 17},
         {"6,16,8,8", "21,16,8,8", "37,16,8,8", "6,24,8,8", "37,24,8,8", "6,33,8,8", "21,33,8,8", "37,33,8,8"}},
        {"odd handle, control smaller than a handle", 7, {0, 0, 5, 5},
         {"-3,-3,7,7", "-1,-3,7,7", "2,-3,7,7", "-3,-1,7,7", "2,-1,7,7", "-3,2,7,7", "-1,2,7,7", "2,2,7,7"}},
    };
    for (const Case &c : cases) {
        g_selectionHandleSize = c.size;
        KvRectangle handles[8];
        KvControl::computeHandleRects(c.rect, handles);
        std::vector<std::string> got;
        for (const KvRectangle &h : handles)
            got.push_back(Rect(h));
        EXPECT_EQ(got, c.handles) << c.name;
    }
}

// The coordinates assume 8-pixel handles. The top-left square of the larger control spans 6 to 13
// across and 16 to 23 down, and a hit is accepted one pixel further out, so x 5 still hits and x 4
// misses.
TEST_F(ControlEditingTest, HandleHitsGiveEdgesAndOffsets) {
    EditControl *control = place({10, 20, 31, 17});
    EditControl *tiny = place({10, 10, 2, 2});
    struct Case {
        const char *name;
        EditControl *control;
        int32_t x, y;
        uint32_t bits;
        // The distance from the pointer to the dragged edge, positive when the pointer is inside
        // the rectangle. At the top left, 6 - 10 gives -4; at the bottom right the sign turns
        // round, and 41 - 45 gives -4 as well. An axis the handle does not resize expects 0.
        int16_t dx, dy;
    } cases[] = {
        {"top-left", control, 6, 16, kKvControlStateResizeTop | kKvControlStateResizeLeft, -4, -4},
        {"the 1-pixel grow", control, 5, 15, kKvControlStateResizeTop | kKvControlStateResizeLeft, -5, -5},
        {"beyond the grow", control, 4, 15, 0, 0, 0},
        {"bottom-right, last pixel of the grow", control, 45, 41,
         kKvControlStateResizeBottom | kKvControlStateResizeRight, -4, -4},
        {"top centre resizes vertically only", control, 21, 16, kKvControlStateResizeTop, 0, -4},
        {"middle right resizes horizontally only", control, 40, 27, kKvControlStateResizeRight, 1, 0},
        {"inside, away from the handles", control, 25, 28, 0, 0, 0},
        {"overlapping handles: the last one wins", tiny, 10, 10,
         kKvControlStateResizeBottom | kKvControlStateResizeRight, 2, 2},
    };
    for (const Case &c : cases) {
        // Cleared for each row so that a miss, which expects 0, cannot pass or fail on the offsets
        // of the row before it.
        g_dragOffsetX = g_dragOffsetY = 0;
        EXPECT_EQ(c.control->hitSelectionHandle(c.x, c.y), c.bits) << c.name;
        EXPECT_EQ(g_dragOffsetX, c.dx) << c.name;
        EXPECT_EQ(g_dragOffsetY, c.dy) << c.name;
    }
    // The second argument is the mask of bits to change. The point tried next is the one that hit
    // the top-left handle in the first row, so only the lock can explain the 0.
    control->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    EXPECT_EQ(control->hitSelectionHandle(6, 16), 0u);
}

// Calls resizeTo directly, without a press, so the test supplies what a press would have prepared:
// the edge bits, the drag offsets and the aspect. Each row checks the rectangle, the flips, the
// edges still being dragged and the message.
TEST_F(ControlEditingTest, ResizesFollowTheDraggedEdges) {
    constexpr uint32_t L = kKvControlStateResizeLeft, R = kKvControlStateResizeRight;
    constexpr uint32_t T = kKvControlStateResizeTop, B = kKvControlStateResizeBottom;
    // Bits of g_lastModifiers. Shift holds the aspect: dragging to (160,150) asks for 60 by 50 and
    // gives 60 by 30. Option asks for equal sides: dragging to (160,130) asks for 60 by 30 and
    // gives 30 by 30.
    constexpr uint16_t kShift = 1, kOption = 4;
    struct Case {
        const char *name;
        KvRectangle start;
        uint32_t edges;
        uint16_t modifiers;
        // With the grid, the moving edge snaps: 151 goes to 152, so the width is 52. When
        // centered, the opposite edge moves as far the other way: 10 pixels of drag turn x 100,
        // width 40 into x 90, width 60, and the middle stays at 120.
        bool grid, centered;
        // Height divided by width, here 20 / 40 = 0.5. Dragging the top-left corner to x 40 gives
        // width 100 and height 50, and since the bottom stays at 120 the top lands on 70. The row
        // with aspect 0.0 covers a control of no height.
        double aspect;
        int32_t x, y;
        const char *rect;
        // How often the control was told to flip on each axis. When an edge is dragged past its
        // opposite, the size stops at 0 for that step, one flip is reported and the drag changes
        // over to the opposite edge, which edgesAfter records.
        int flipsH, flipsV;
        uint32_t edgesAfter;
    } cases[] = {
        {"right", {100, 100, 40, 20}, R, 0, false, false, 0.5, 150, 0, "100,100,50,20", 0, 0, R},
        {"left", {100, 100, 40, 20}, L, 0, false, false, 0.5, 90, 0, "90,100,50,20", 0, 0, L},
        {"top", {100, 100, 40, 20}, T, 0, false, false, 0.5, 0, 90, "100,90,40,30", 0, 0, T},
        {"bottom", {100, 100, 40, 20}, B, 0, false, false, 0.5, 0, 130, "100,100,40,30", 0, 0, B},
        {"right past the left edge flips once", {100, 100, 40, 20}, R, 0, false, false, 0.5, 80, 0,
         "100,100,0,20", 1, 0, L},
        {"left past the right edge flips once", {100, 100, 40, 20}, L, 0, false, false, 0.5, 150, 0,
         "140,100,0,20", 1, 0, R},
        {"bottom above the top flips once", {100, 100, 40, 20}, B, 0, false, false, 0.5, 0, 90, "100,100,40,0", 0,
         1, T},
        {"grid", {100, 100, 40, 20}, R, 0, true, false, 0.5, 151, 0, "100,100,52,20", 0, 0, R},
        {"shift keeps the aspect", {100, 100, 40, 20}, R | B, kShift, false, false, 0.5, 160, 150,
         "100,100,60,30", 0, 0, R | B},
        {"shift from the top-left moves those edges", {100, 100, 40, 20}, L | T, kShift, false, false, 0.5, 40, 60,
         "40,70,100,50", 0, 0, L | T},
        {"shift with a zero aspect keeps the width", {100, 100, 40, 0}, R, kShift, false, false, 0.0, 150, 0,
         "100,100,50,0", 0, 0, R},
        {"option makes a square", {100, 100, 40, 20}, R | B, kOption, false, false, 0.5, 160, 130,
         "100,100,30,30", 0, 0, R | B},
        {"centered widens by twice the drag", {100, 100, 40, 20}, R, 0, false, true, 0.5, 110 + 40, 0,
         "90,100,60,20", 0, 0, R},
        {"centered from the left", {100, 100, 40, 20}, L, 0, false, true, 0.5, 90, 0, "90,100,60,20", 0, 0, L},
        {"far beyond the 16-bit range", {100, 100, 40, 20}, R, 0, false, false, 0.5, 70000, 0, "100,100,32667,20",
         0, 0, R},
    };
    for (const Case &c : cases) {
        EditControl *control = place(c.start);
        // The mask covers all the resize bits, so the control ends up with exactly the edges of
        // the row.
        control->setState(c.edges, kKvControlStateResizing);
        g_dragOffsetX = g_dragOffsetY = 0;
        g_lastModifiers = c.modifiers;
        g_grid = c.grid;
        g_gridSize = 4;
        g_centered = c.centered;
        g_resizeAspect = c.aspect;
        // Rows that drag along one axis leave the other coordinate as 0 in the table. It is
        // replaced by a point 5 pixels inside the control, so the "right" row really calls
        // resizeTo(150, 105), and the expected message is built from these values.
        int32_t x = (c.edges & (L | R)) != 0 ? c.x : c.start.x + 5;
        int32_t y = (c.edges & (T | B)) != 0 ? c.y : c.start.y + 5;
        // Emptied only now, so that entries made while placing and preparing the control do not
        // count.
        TestLog().clear();
        control->resizeTo(x, y);
        // In the last row the right edge is held at 32767, which leaves a width of 32767 - 100 =
        // 32667.
        EXPECT_EQ(Rect(control->getRect()), c.rect) << c.name;
        EXPECT_EQ(control->horizontalFlips, c.flipsH) << c.name;
        EXPECT_EQ(control->verticalFlips, c.flipsV) << c.name;
        EXPECT_EQ(control->getState() & kKvControlStateResizing, c.edgesAfter) << c.name;
        // The remembered position is held to the 16-bit maximum, while the message checked next
        // still carries the full 70000.
        EXPECT_EQ(control->getLastMouseX(), x > 32767 ? 32767 : x) << c.name;
        EXPECT_EQ(TestLog(), (std::vector<std::string>{"mouseMove(" + std::to_string(x) + "," + std::to_string(y) +
                                                       ")"}))
            << c.name;
        // A second step the same way flips no more.
        control->resizeTo(x, y);
        EXPECT_EQ(control->horizontalFlips, c.flipsH) << c.name;
        EXPECT_EQ(control->verticalFlips, c.flipsV) << c.name;
    }
    // These are globals, and the last rows leave their own values in them. The grid needs no such
    // reset because SetUp turns it off.
    g_lastModifiers = 0;
    g_centered = false;
}

// The order in the log is the order of the work: the script is asked first, then the selection
// changes, then a resize stores its undo record. A control that was already selected gives no
// selectedObjectChanged.
TEST_F(ControlEditingTest, ThePressSelectsAndStartsAMoveOrAResize) {
    struct Case {
        const char *name;
        bool selectedBefore;
        uint16_t modifiers;
        uint16_t buttons;
        // The control covers 10 to 49 on both axes, so (6,6) lies in its top-left handle and
        // (30,30) is well away from all of them.
        int16_t x, y;
        bool scriptTakesIt;
        bool selectedAfter;
        uint32_t state;
        std::vector<std::string> log;
    } cases[] = {
        {"a script that takes the press stops the edit", false, 0, 1, 30, 30, true, false, 0, {"mouseDown(1)"}},
        {"a press inside starts a move", false, 0, 1, 30, 30, false, true, kKvControlStateMoving,
         {"mouseDown(1)", "selectedObjectChanged"}},
        {"a press on a handle starts a resize", false, 0, 1, 6, 6, false, true,
         kKvControlStateResizeLeft | kKvControlStateResizeTop,
         {"mouseDown(1)", "selectedObjectChanged", "undoChanged"}},
        {"shift away from the handles deselects", true, 1, 1, 30, 30, false, false, 0,
         {"mouseDown(1)", "selectedObjectChanged"}},
        {"shift on a handle resizes instead", true, 1, 1, 6, 6, false, true,
         kKvControlStateResizeLeft | kKvControlStateResizeTop, {"mouseDown(1)", "undoChanged"}},
        {"a button already up ends the edit at once", false, 0, 0, 6, 6, false, true, 0,
         {"mouseDown(1)", "selectedObjectChanged"}},
    };
    for (const Case &c : cases) {
        EditControl *control = place({10, 10, 40, 40});
        if (c.selectedBefore)
            g_selectionList->selectOnly(control);
        // Emptied so that a record found after the press can only come from this press.
        g_undoList->clear();
        g_lastModifiers = c.modifiers;
        g_mouseButtons = c.buttons;
        // sendMouseDown takes no coordinates; it works from the last mouse position, which must
        // therefore be set beforehand.
        control->setLastMouse(c.x, c.y);
        // Plays the script. A normal status for mouseDown means the message was handled, and the
        // control is then neither selected nor dragged; any other answer lets the edit go on. The
        // lambda refers to the current row, so it has to be removed before the loop moves on.
        end.onMessage = [&c](const std::string &entry) {
            return c.scriptTakesIt && entry == "mouseDown(1)" ? kKvEngineStatusNormal : kKvEngineStatusNotHandled;
        };
        TestLog().clear();
        control->sendMouseDown(true);
        EXPECT_EQ(TestLog(), c.log) << c.name;
        EXPECT_EQ(g_selectionList->contains(control), c.selectedAfter) << c.name;
        EXPECT_EQ(control->getState() & (kKvControlStateMoving | kKvControlStateResizing), c.state) << c.name;
        bool resizing = (c.state & kKvControlStateResizing) != 0;
        const KvUndoRecord *record = g_undoList->getLastRecord();
        // Compares two truth values, so a resize must leave a resize record and a move or a
        // refused press must not.
        EXPECT_EQ(record != nullptr && record->kind == kKvUndoKindResize, resizing) << c.name;
        if (resizing) {
            // The press itself takes the aspect from the control's size, 40 / 40.
            EXPECT_DOUBLE_EQ(g_resizeAspect, 1.0) << c.name;
        }
        end.onMessage = nullptr;
        // Ends the row without leftovers: the selection is emptied and endDrag, asked for no mouse
        // message, drops the drag state that the press began.
        g_selectionList->clear(false);
        control->endDrag(false, false);
    }
    g_lastModifiers = 0;
    g_mouseButtons = 0;
}

// The pointer goes from (20,20) to (35,27), a distance of 15 and 7. Free, the pressed control
// lands on (25,17) and the other on (215,207). On a grid of 4 the pressed one snaps to (24,16), so
// both move by 14 and 6, and the other reaches (214,206) even though 214 is not on the grid.
TEST_F(ControlEditingTest, MovesFollowTheGridAndSpareLockedControls) {
    struct Case {
        const char *name;
        bool grid;
        const char *first, *locked, *other;
        std::string move;
    } cases[] = {
        {"free", false, "25,17,40,40", "100,100,10,10", "215,207,10,10", "mouseMove(35,27)"},
        {"on the grid the others follow the snapped first", true, "24,16,40,40", "100,100,10,10", "214,206,10,10",
         "mouseMove(35,27)"},
    };
    for (const Case &c : cases) {
        g_grid = c.grid;
        g_gridSize = 4;
        EditControl *first = place({10, 10, 40, 40});
        EditControl *locked = place({100, 100, 10, 10});
        EditControl *other = place({200, 200, 10, 10});
        // Locked but still selected, which shows that a lock keeps a control in place without
        // stopping the move of the rest.
        locked->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        g_selectionList->add(other, false);
        g_selectionList->add(locked, false);
        g_selectionList->add(first, false);
        g_mouseButtons = 1;
        first->setLastMouse(20, 20);
        first->setState(kKvControlStatePressed, kKvControlStatePressed);
        first->sendMouseDown(true);
        // Without the moving state the checks below would say nothing, so the test stops here.
        ASSERT_TRUE(first->getStateFlag(kKvControlStateMoving)) << c.name;
        TestLog().clear();
        EXPECT_TRUE(first->mouseMove(35, 27)) << c.name;
        // One message only, to the pressed control, and with the pointer's own position rather
        // than the snapped one.
        EXPECT_EQ(TestLog(), (std::vector<std::string>{c.move})) << c.name;
        EXPECT_EQ(Rect(first->getRect()), c.first) << c.name;
        EXPECT_EQ(Rect(locked->getRect()), c.locked) << c.name;
        EXPECT_EQ(Rect(other->getRect()), c.other) << c.name;
        TestLog().clear();
        // The button is marked as up before the drag is ended, as it would be at a real release.
        g_mouseButtons = 0;
        first->endDrag(true, false);
        // One undo record per selected control, then the message.
        EXPECT_EQ(TestLog(), (std::vector<std::string>{"undoChanged", "undoChanged", "undoChanged", "moveControl",
                                                       "mouseUp(1)"}))
            << c.name;
        const KvUndoRecord *record = g_undoList->getLastRecord();
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->kind, kKvUndoKindMove) << c.name;
        // The record holds the distance really moved, 15 when free and 14 on the grid, not the
        // pointer's distance. The locked control also counts among the three undoChanged entries
        // above although it stayed put.
        EXPECT_EQ(record->dx, first->getRect().x - 10) << c.name;
        g_selectionList->clear(false);
    }
}

// endDrag is called with the state set by hand, to show which state leads to which message.
// Creation, resize and move each have their own message, and a move that ends where it began says
// nothing.
TEST_F(ControlEditingTest, TheReleaseTellsWhatChanged) {
    struct Case {
        const char *name;
        uint32_t state;
        bool moved;
        // The two arguments of endDrag: whether to send a mouse message at all, and whether it is
        // mouseRelease instead of mouseUp.
        bool mouseMessage, released;
        std::vector<std::string> log;
    } cases[] = {
        {"a new control", kKvControlStateBeingCreated, false, true, false, {"newbutton", "mouseUp(1)"}},
        {"a resize", kKvControlStateResizeRight, false, true, true, {"resizeControl", "mouseRelease(1)"}},
        {"a move that moved", kKvControlStateMoving, true, false, false, {"undoChanged", "moveControl"}},
        {"a move back to the start", kKvControlStateMoving, false, false, false, {}},
        {"a plain click", 0, false, true, false, {"mouseUp(1)"}},
    };
    for (const Case &c : cases) {
        EditControl *control = place({10, 10, 40, 40});
        g_selectionList->selectOnly(control);
        // Starts the selection's move at (20,20). Only rows with moved set go on to (25,20), 5
        // pixels to the right; the distance is what separates a move worth telling from none.
        g_selectionList->setStartPoint(20, 20, false);
        if (c.moved)
            g_selectionList->continueMove(25, 20);
        // Replaces all three kinds of edit state at once, so that just the one of the row is
        // active.
        control->setState(c.state, kKvControlStateBeingCreated | kKvControlStateMoving | kKvControlStateResizing);
        TestLog().clear();
        control->endDrag(c.mouseMessage, c.released);
        EXPECT_EQ(TestLog(), c.log) << c.name;
        EXPECT_EQ(control->getState() & (kKvControlStateBeingCreated | kKvControlStateMoving |
                                         kKvControlStateResizing),
                  0u)
            << c.name;
        g_selectionList->clear(false);
    }
}

// Creation is a resize of the bottom-right corner that starts from an empty rectangle. The start
// (33,41) snaps to (32,40); the pointer at (60,70) snaps to (60,72), giving 28 by 32.
TEST_F(ControlEditingTest, CreationByDraggingEndsWithTheNewMessage) {
    g_grid = true;
    g_gridSize = 4;
    g_mouseButtons = 1;
    // Built by hand rather than with place, since the rectangle has to come from the drag.
    auto *control = new EditControl();
    control->setId(stack->newObjectId());
    stack->appendControl(control);
    card->appendControl(control);
    TestLog().clear();
    control->createByDragging(33, 41);
    EXPECT_EQ(Rect(control->getRect()), "32,40,0,0");
    EXPECT_TRUE(g_selectionList->contains(control));
    EXPECT_EQ(control->getState() & kKvControlStateResizing,
              uint32_t(kKvControlStateResizeRight | kKvControlStateResizeBottom));
    control->mouseMove(60, 70);
    EXPECT_EQ(Rect(control->getRect()), "32,40,28,32");
    TestLog().clear();
    g_mouseButtons = 0;
    control->mouseUp(1, false);
    // The control is still in a resize when the button goes up, yet only newbutton is sent and no
    // resizeControl: being created takes precedence.
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"newbutton", "mouseUp(1)"}));
    g_selectionList->clear(false);
}

} // namespace

namespace {

// A handler that deletes the control it runs for, as the delete command
// does: the control leaves its card now and its memory at the next drain.
TEST_F(ControlEditingTest, HandlersDeletingTheirControlLeaveNothingBehind) {
    struct Case {
        // The message whose handler does the deleting. Each one interrupts the engine at a
        // different point of the same round of enter, press, drag, release and leave.
        const char *message;
        uint32_t tool;
        bool drag;
    } cases[] = {
        {"mouseEnter", kKvToolBrowse, false}, {"dragEnter", kKvToolBrowse, true},
        {"mouseLeave", kKvToolBrowse, false}, {"mouseDown(1)", kKvToolPointer, false},
        {"moveControl", kKvToolPointer, false}, {"resizeControl", kKvToolPointer, false},
        {"newbutton", kKvToolPointer, false},
    };
    g_idleRate = 200;
    for (const Case &c : cases) {
        EditControl *a = place({10, 10, 40, 40});
        EditControl *b = place({100, 10, 40, 40});
        a->tool = b->tool = c.tool;
        RecordMessages(a, "A", {"mouseWithin"});
        card->open();
        // With this set, entering the control sends dragEnter instead of mouseEnter.
        g_dragOverEngineWindow = c.drag;
        // The retained handle outlives the control, so the test can ask whether the control still
        // exists without touching its memory.
        KvObjectHandle *handle = a->getHandle()->retain();
        std::string wanted = c.message;
        bool deleted = false;
        end.onMessage = [&](const std::string &entry) {
            // Acts once, and only while the control is there, because the same message may come
            // again.
            if (!deleted && entry == wanted && handle->isValid()) {
                deleted = true;
                EXPECT_TRUE(a->deleteObject()) << wanted;
                // The memory has to wait: the handler runs inside a method of this very control,
                // and freeing it here would leave that method working on a dead object.
                a->scheduleDeletion();
            }
            // Leaves the message unhandled, so the engine carries on with its own work after the
            // handler. That continuation, with the control already deleted, is what the test
            // exercises.
            return kKvEngineStatusNotHandled;
        };
        g_mouseButtons = 1;
        card->mouseMove(20, 20);
        if (wanted == "newbutton") {
            // No creation by dragging took place here, so the state is set directly to make the
            // release send newbutton.
            a->setState(kKvControlStateBeingCreated, kKvControlStateBeingCreated);
            a->mouseUp(1, false);
        } else if (wanted == "resizeControl") {
            // This point lies in the top-left handle but outside the control's own rectangle. It
            // is set directly, after the move to (20,20) has already made the control the one
            // under the mouse.
            a->setLastMouse(6, 6);
            card->mouseDown(1);
            card->mouseMove(2, 2);
            g_mouseButtons = 0;
            card->mouseUp(1, false);
        } else {
            card->mouseDown(1);
            card->mouseMove(30, 35);
            g_mouseButtons = 0;
            card->mouseUp(1, false);
        }
        // Goes over to the second control, which covers x 100 to 139; leaving the first is what
        // brings mouseLeave.
        card->mouseMove(120, 20);
        // Guards against a row that passes only because its message never came.
        EXPECT_TRUE(deleted) << wanted;
        // The handler refers to locals of this round and to the control about to be freed, so it
        // goes before the drain.
        end.onMessage = nullptr;
        KvDeletionPoolDrain();
        EXPECT_FALSE(handle->isValid()) << wanted;
        handle->release();
        // The globals must not keep hold of the deleted control; nothing at all or the second
        // control are both fine.
        KvObject *mouse = KvObjectHandleGet(g_mouseControl);
        EXPECT_TRUE(mouse == nullptr || mouse == b) << wanted;
        KvObject *target = KvObjectHandleGet(g_dragTarget);
        EXPECT_TRUE(target == nullptr || target == b) << wanted;
        EXPECT_LE(g_selectionList->count(), 1u) << wanted;
        // Timers of a deleted control are gone; only the living may hold some.
        for (uint32_t i = 0; i < g_screen->getPendingMessages().count(); i++) {
            KvObjectHandle *owner = g_screen->getPendingMessages().at(i).object;
            EXPECT_TRUE(owner == nullptr || owner->get() != nullptr) << wanted;
        }
        g_selectionList->clear(false);
        // Moves the pointer off both controls before the card closes, so the next round starts
        // with nothing under the mouse.
        card->mouseMove(300, 300);
        card->close();
        g_screen->getPendingMessages().clear();
        // Taken off the card and then the stack before it is freed, so neither keeps a pointer to
        // it. The first control needs none of this, as its handler has already deleted it.
        card->removeControl(b, true);
        stack->removeControl(b);
        delete b;
        g_dragOverEngineWindow = false;
        TestLog().clear();
    }
}

} // namespace

namespace {

// The press at (25,25) falls on the child, but with the pointer tool the group is what gets
// selected and moved. The drag covers 20 and 10 pixels, and the child goes along, from x 20 to 40.
TEST_F(ControlEditingTest, APointerDragThroughTheCardMovesAGroup) {
    KvStackListsCreate();
    auto *group = new KvGroup();
    group->setId(stack->newObjectId());
    group->setNameFromCString("G");
    stack->appendControl(group);
    card->appendControl(group);
    auto *child = new EditControl();
    child->setId(stack->newObjectId());
    child->applyRect({20, 20, 30, 30});
    group->appendControl(child);
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // Read after opening and used as the base, so the test depends on the distance moved and not
    // on how the group sizes itself.
    KvRectangle before = group->getRect();
    g_currentTool = kKvToolPointer;
    g_mouseButtons = 1;
    TestLog().clear();
    card->mouseMove(25, 25);
    card->mouseDown(1);
    card->mouseMove(45, 35);
    g_mouseButtons = 0;
    card->mouseUp(1, false);
    std::vector<std::string> groupLog;
    // Keeps only entries that begin with the group's name, since messages of other objects land in
    // the same log.
    for (const std::string &entry : TestLog())
        if (entry.rfind("G ", 0) == 0)
            groupLog.push_back(entry);
    EXPECT_EQ(groupLog, (std::vector<std::string>{"G mouseDown(1)", "G selectedObjectChanged", "G mouseMove(45,35)",
                                                  "G moveControl", "G mouseUp(1)"}));
    EXPECT_EQ(group->getRect().x, before.x + 20);
    EXPECT_EQ(group->getRect().y, before.y + 10);
    EXPECT_EQ(child->getRect().x, 40);
    g_currentTool = kKvToolBrowse;
    g_selectionList->clear(false);
    // The stack is closed while the stack lists still exist; they were created before it was
    // opened.
    stack->close();
    KvStackListsDestroy();
}

} // namespace
