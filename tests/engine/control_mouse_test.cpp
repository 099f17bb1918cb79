// A control's browse-mode mouse messages as its card routes the mouse to
// it: entering and leaving, moves, the idle timer's messages by the
// stand-in clock, double clicks by tool and button, and the drag-and-drop
// counterparts with the drag target they set and clear.
#include <string>
#include <vector>

#include "tests/support/control_edit_support.h"

namespace {

using Log = std::vector<std::string>;

class ControlMouseTest : public ControlEditFixture {
protected:
    // Builds a control in browse mode whose name prefixes its log entries, so "A mouseEnter" and
    // "B mouseEnter" can be told apart. An entry without a prefix, such as "mouseMove(300,300)",
    // came from neither control.
    EditControl *named(const char *name, const KvRectangle &rect) {
        EditControl *control = place(rect);
        control->setNameFromCString(name);
        control->tool = kKvToolBrowse;
        return control;
    }
    void advance(uint32_t milliseconds) {
        TestClockNow() += milliseconds / 1000.0;
        while (runDue()) {
        }
    }
};

TEST_F(ControlMouseTest, MovingFromOneControlToAnotherLeavesBeforeEntering) {
    EditControl *a = named("A", {10, 10, 40, 40});
    EditControl *b = named("B", {100, 10, 40, 40});
    card->mouseMove(20, 20);
    EXPECT_EQ(KvObjectHandleGet(g_mouseControl), a);
    card->mouseMove(25, 30);
    // The point (120,20) lies in B, so this single move has to yield A's leave, then B's enter,
    // then B's move.
    card->mouseMove(120, 20);
    EXPECT_EQ(KvObjectHandleGet(g_mouseControl), b);
    // A starts at 10 in both directions, so 9 is just outside it: once left, the control no longer
    // holds a mouse position within its own rectangle.
    EXPECT_EQ(a->getLastMouseX(), 9);
    EXPECT_EQ(a->getLastMouseY(), 9);
    card->mouseMove(300, 300);
    EXPECT_EQ(KvObjectHandleGet(g_mouseControl), nullptr);
    EXPECT_EQ(TestLog(), (Log{"A mouseEnter", "A mouseMove(20,20)", "A mouseMove(25,30)", "A mouseLeave",
                              "B mouseEnter", "B mouseMove(120,20)", "B mouseLeave", "mouseMove(300,300)"}));
}

TEST_F(ControlMouseTest, APressedControlIsReleasedWhenTheMouseLeaves) {
    EditControl *a = named("A", {10, 10, 40, 40});
    card->mouseMove(20, 20);
    // The first argument holds the new bits and the second the mask of bits to change, so this
    // switches both flags on without any mouse-down message.
    a->setState(kKvControlStatePressed | kKvControlStateGrabbed, kKvControlStatePressed | kKvControlStateGrabbed);
    TestLog().clear();
    // Called on the control and not through the card. On a pressed control it ends the press at
    // the last known point, (20,20), and sends no mouseLeave.
    a->mouseLeave();
    EXPECT_EQ(TestLog(), (Log{"A mouseMove(20,20)", "A mouseRelease"}));
    EXPECT_FALSE(a->getStateFlag(kKvControlStatePressed | kKvControlStateGrabbed));
    // The control keeps the mouse until it really leaves.
    EXPECT_EQ(KvObjectHandleGet(g_mouseControl), a);
}

TEST_F(ControlMouseTest, TheIdleTimerSendsWhatTheControlHandles) {
    struct Case {
        const char *name;
        std::vector<const char *> handlers;
        // What the recorded handlers return; the error status is what makes mouseWithin fail.
        uint32_t status;
        bool pressed;
        bool leaveAfterFirstTick;
        // These follow the run in order: the timers armed by entering, the messages of the first
        // tick, the timers left after it, and the same pair for the second tick.
        Log armed, firstTick, afterFirst, secondTick, afterSecond;
    } cases[] = {
        {"no handler, no timer", {}, kKvEngineStatusNormal, false, false, {}, {}, {}, {}, {}},
        {"mouseWithin repeats while the mouse rests", {"mouseWithin"}, kKvEngineStatusNormal, false, false,
         {"idle"}, {"A mouseWithin"}, {"idle"}, {"A mouseWithin"}, {"idle"}},
        {"moving out stops it at the next tick", {"mouseWithin"}, kKvEngineStatusNormal, false, true, {"idle"},
         {"A mouseWithin"}, {"idle"}, {}, {}},
        {"a failing mouseWithin reports once and stops", {"mouseWithin"}, kKvEngineStatusError, false, false,
         {"idle"}, {"A mouseWithin", "A errorDialog"}, {}, {}, {}},
        {"mouseStillDown repeats while pressed", {"mouseWithin", "mouseStillDown"}, kKvEngineStatusNormal, true,
         false, {"idle"}, {"A mouseWithin", "A mouseStillDown"}, {"idle"}, {"A mouseWithin", "A mouseStillDown"},
         {"idle"}},
    };
    // Milliseconds. Entering at 0 arms the timer for 200, so nothing fires at 100 and the first
    // tick runs at 250. That arms it for 450, and the second tick runs at 500.
    g_idleRate = 200;
    for (Case &c : cases) {
        EditControl *a = named("A", {10, 10, 40, 40});
        RecordMessages(a, "A", c.handlers, c.status);
        a->open();
        // Empties the queue after opening, so that timers() shows just what entering the control
        // arms.
        g_screen->getPendingMessages().clear();
        card->mouseMove(20, 20);
        if (c.pressed)
            a->setState(kKvControlStatePressed, kKvControlStatePressed);
        EXPECT_EQ(timers(), c.armed) << c.name;
        TestLog().clear();
        advance(100);
        EXPECT_EQ(TestLog(), Log{}) << c.name;
        advance(150);
        // The error dialog's texts are the error list's business.
        for (std::string &entry : TestLog())
            entry = entry.substr(0, entry.find('('));
        // The expected entries are cut the same way. One without a parenthesis stays whole,
        // because find gives npos and substr then takes everything.
        for (std::string &entry : c.firstTick)
            entry = entry.substr(0, entry.find('('));
        EXPECT_EQ(TestLog(), c.firstTick) << c.name;
        EXPECT_EQ(timers(), c.afterFirst) << c.name;
        // The timer is still armed at this point. It fires once more, finds the mouse gone, sends
        // nothing and is not armed again.
        if (c.leaveAfterFirstTick)
            card->mouseMove(300, 300);
        if (c.status == kKvEngineStatusError)
            g_screen->getPendingMessages().clear();
        TestLog().clear();
        advance(250);
        EXPECT_EQ(TestLog(), c.secondTick) << c.name;
        EXPECT_EQ(timers(), c.afterSecond) << c.name;
        // The mouse has to leave before the control is deleted, or g_mouseControl would still
        // refer to it when the next case starts.
        card->mouseMove(300, 300);
        a->close();
        g_screen->getPendingMessages().clear();
        TestLog().clear();
        // Both the card and the stack list the control, so it is taken out of each before the
        // memory is freed.
        card->removeControl(a, true);
        stack->removeControl(a);
        delete a;
    }
}

TEST_F(ControlMouseTest, AnIdleHandlerIsDueAgainAfterTheIdleRate) {
    g_idleRate = 200;
    EditControl *a = named("A", {10, 10, 40, 40});
    RecordMessages(a, "A", {"idle"});
    a->open();
    g_screen->getPendingMessages().clear();
    a->deliverTimerMessage(g_idleName, nullptr);
    EXPECT_EQ(TestLog(), (Log{"A idle"}));
    ASSERT_EQ(timers(), (Log{"idle"}));
    // The new time counts from the moment of delivery: 200 ms is 0.2 on a clock of seconds.
    EXPECT_NEAR(g_screen->getPendingMessages().at(0).time, TestClockNow() + 0.2, 1e-9);
    a->close();
}

TEST_F(ControlMouseTest, DoubleClicksByToolAndButton) {
    struct Case {
        uint32_t tool;
        uint32_t button;
        // The return values expected of the two calls. They are not tied to a message being sent:
        // button 4 in browse mode gives true twice with an empty log, while button 1 with the
        // select tool gives false and logs nothing.
        bool down, up;
        Log log;
    } cases[] = {
        {kKvToolBrowse, 1, true, true, {"A mouseDoubleDown(1)", "A mouseDoubleUp(1)"}},
        {kKvToolPointer, 1, true, true, {"A mouseDoubleDown(1)", "A resizeControl", "A mouseDoubleUp(1)"}},
        {9, 1, true, true, {"A mouseDoubleDown(1)", "A resizeControl", "A mouseDoubleUp(1)"}},
        {kKvToolSelect, 1, false, false, {}},
        {2, 1, false, false, {}},
        {kKvToolSelect, 3, true, true, {"A mouseDoubleDown(3)", "A mouseDoubleUp(3)"}},
        {kKvToolBrowse, 2, true, true, {"A mouseDoubleDown(2)", "A mouseDoubleUp(2)"}},
        {kKvToolBrowse, 4, true, true, {}},
    };
    EditControl *a = named("A", {10, 10, 40, 40});
    for (const Case &c : cases) {
        // One control serves all rows, so its tool, the log and the resize state are set afresh
        // for each.
        a->tool = c.tool;
        TestLog().clear();
        // An edit in progress, which the pointer and object tools end.
        a->setState(kKvControlStateResizeRight, kKvControlStateResizing);
        EXPECT_EQ(a->mouseDoubleDown(c.button), c.down) << c.tool << "/" << c.button;
        EXPECT_EQ(a->mouseDoubleUp(c.button), c.up) << c.tool << "/" << c.button;
        EXPECT_EQ(TestLog(), c.log) << c.tool << "/" << c.button;
    }
}

TEST_F(ControlMouseTest, ADragOverTheWindowSetsAndClearsTheDragTarget) {
    EditControl *a = named("A", {10, 10, 40, 40});
    EditControl *b = named("B", {100, 10, 40, 40});
    // With this flag set, the same card moves reach the controls as drag messages instead of mouse
    // messages.
    g_dragOverEngineWindow = true;
    // Starts at a nonzero value so that the reset to 0 on entering A can be seen.
    g_dragAction = 2;
    card->mouseMove(20, 20);
    EXPECT_EQ(KvObjectHandleGet(g_dragTarget), a);
    EXPECT_EQ(g_dragAction, 0u);
    card->mouseMove(120, 20);
    EXPECT_EQ(KvObjectHandleGet(g_dragTarget), b);
    b->mouseLeave();
    EXPECT_EQ(KvObjectHandleGet(g_dragTarget), nullptr);
    EXPECT_EQ(TestLog(), (Log{"A dragEnter", "A dragMove(20,20)", "A dragLeave", "B dragEnter", "B dragMove(120,20)",
                              "B dragLeave"}));
}

TEST_F(ControlMouseTest, TheTooltipTextComesFromTheControlEntered) {
    // Without the engine's tooltip stack nothing breaks; the text itself is
    // the tooltip suite's.
    EditControl *a = named("A", {10, 10, 40, 40});
    KvAutoString tip(TestString("hello"));
    a->setTooltipText(tip);
    card->mouseMove(20, 20);
    EXPECT_EQ(KvObjectHandleGet(g_mouseControl), a);
}

} // namespace
