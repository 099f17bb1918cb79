// The platform mouse state machine, driven by raw window-server events:
// click series, Control-click, releases outside, grabs, quiet releases
// after a tracking loop, drag detection, the wheel and stale windows.
#include <gtest/gtest.h>

#include "engine/core/screen.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string_compare.h"
#include "platform/macos/standin/keyboard_standin.h"
#include "platform/macos/engine/mac_mouse_state.h"
#include "platform/macos/standin/window_standin.h"
#include "tests/support/window_event_support.h"

namespace {

// Each logging handler appends one line to gLog, and mouseDown adds the click location as well.
// The closeStackRequest handler is empty on purpose: it takes the message, so an ordinary close
// request leaves the stack open.
const char kMouseScript[] =
    "script \"Mouse\"\n"
    "on mouseDown b\n  global gLog\n  put \"down\" && b && the clickLoc & return after gLog\nend mouseDown\n"
    "on mouseUp b\n  global gLog\n  put \"up\" && b & return after gLog\nend mouseUp\n"
    "on mouseDoubleDown b\n  global gLog\n  put \"doubleDown\" && b & return after gLog\nend mouseDoubleDown\n"
    "on mouseDoubleUp b\n  global gLog\n  put \"doubleUp\" && b & return after gLog\nend mouseDoubleUp\n"
    "on mouseRelease b\n  global gLog\n  put \"release\" && b & return after gLog\nend mouseRelease\n"
    "on mouseEnter\n  global gLog\n  put \"enter\" & return after gLog\nend mouseEnter\n"
    "on mouseLeave\n  global gLog\n  put \"leave\" & return after gLog\nend mouseLeave\n"
    "on dragStart\n  global gLog\n  put \"dragStart\" & return after gLog\nend dragStart\n"
    "on rawKeyDown k\n  global gLog\n  put \"rawKeyDown\" && k & return after gLog\nend rawKeyDown\n"
    "on closeStackRequest\nend closeStackRequest\n";

// Runs the script in a real engine window and feeds it window events. Posting only queues an
// event; pump delivers what is queued, and log returns the lines gathered since it was last
// called.
class MacMouseTest : public EngineWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(kMouseScript));
        m_window = windowOf(mainStack());
        ASSERT_NE(m_window, 0u);
        // Moves the pointer into the window first, so that the one "enter" is used up here and
        // each test starts at 20,30 with an empty log.
        postAt(kKvStandinWindowMouseMove, m_window, 20, 30);
        pump();
        ASSERT_EQ(log(), "enter\n");
    }

    // Buttons are numbered from 0 here and from 1 in the script, so 0 is logged as 1 and 2 as 3.
    void press(uint32_t button, double time, uint16_t modifiers = 0) {
        postButton(kKvStandinWindowMousePress, m_window, button, time, modifiers);
    }
    void release(uint32_t button, double time, uint16_t modifiers = 0) {
        postButton(kKvStandinWindowMouseRelease, m_window, button, time, modifiers);
    }

    uint32_t m_window = 0;
};

TEST_F(MacMouseTest, PressesInTimeAndPlaceMakeADoubleClickAndOnlyTheThirdSetsTheTripleFlag) {
    struct Press {
        double time;
        const char *logged;
        bool tripleClick;
    };
    // The presses are 100 apart at one spot, so they form one series: single, double, then a plain
    // press with the triple flag. The fourth is again a plain press, with the flag down.
    const Press presses[] = {
        {10000, "down 1 20,30\nup 1\n", false},
        {10100, "doubleDown 1\ndoubleUp 1\n", false},
        {10200, "down 1 20,30\nup 1\n", true},
        {10300, "down 1 20,30\nup 1\n", false},
    };
    for (const Press &p : presses) {
        SCOPED_TRACE(p.time);
        press(0, p.time);
        pump();
        EXPECT_EQ(g_screen->isTripleClick(), p.tripleClick);
        release(0, p.time + 20);
        pump();
        EXPECT_EQ(log(), p.logged);
    }
}

TEST_F(MacMouseTest, ASeriesEndsWithTimeDistanceOrAnotherButton) {
    struct Case {
        const char *name;
        double delay;
        int16_t dx;
        uint32_t secondButton;
        const char *second;
    };
    // The delay runs from the first release, which comes 10 after its press: in the first case the
    // presses are at 50000 and 50110, and with a delay of 400 the second comes too late to count
    // as a double click.
    const Case cases[] = {
        {"in time", 100, 0, 0, "doubleDown 1\n"},
        {"too late", 400, 0, 0, "down 1 20,30\n"},
        {"too far", 100, 20, 0, "down 1 " "40,30\n"},
        {"other button", 100, 0, 1, "down 2 20,30\n"},
    };
    double time = 50000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        postAt(kKvStandinWindowMouseMove, m_window, 20, 30);
        press(0, time);
        release(0, time + 10);
        postAt(kKvStandinWindowMouseMove, m_window, int16_t(20 + c.dx), 30);
        press(c.secondButton, time + 10 + c.delay);
        pump();
        std::string text = log();
        // Skips past the first click's "up 1" line, five characters long, to leave only what the
        // second press logged.
        EXPECT_EQ(text.substr(text.find("up 1\n") + 5), c.second);
        release(c.secondButton, time + 20 + c.delay);
        pump();
        log();
        // Puts the next case far enough away in time that its first press can't continue this
        // one's series.
        time += 10000;
    }
}

TEST_F(MacMouseTest, AControlClickWithTheLeftButtonIsTheRightButtonForPressAndRelease) {
    press(0, 1000, kStandinControl);
    // Control may go up before the button does.
    release(0, 1010);
    pump();
    EXPECT_EQ(log(), "down 3 20,30\nup 3\n");
    EXPECT_FALSE(g_screen->getMouseButtonState(3));
}

TEST_F(MacMouseTest, AReleaseOutsideTheWindowIsAMouseReleaseUnlessThePointerIsGrabbed) {
    press(0, 1000);
    postAt(kKvStandinWindowMouseMove, m_window, -40, -40);
    release(0, 1010);
    pump();
    // The capture keeps the mouse with the window until the release.
    EXPECT_EQ(log(), "down 1 20,30\ndragStart\nrelease 1\n");

    postAt(kKvStandinWindowMouseMove, m_window, 20, 30);
    press(0, 5000);
    pump();
    // With the pointer grabbed, the same release outside the window counts as an ordinary mouseUp.
    // The drag starts in both halves, because the way to -40,-40 is far beyond the drag delta.
    g_screen->grabPointer(KvWindowId(m_window));
    postAt(kKvStandinWindowMouseMove, m_window, -40, -40);
    release(0, 5010);
    pump();
    EXPECT_EQ(log(), "down 1 20,30\ndragStart\nup 1\n");
}

TEST_F(MacMouseTest, AfterTheWindowServersOwnTrackingTheButtonsGoUpQuietly) {
    press(0, 1000);
    // A second button is held too, so the event has to clear more than one pressed button without
    // sending a message for either.
    press(2, 1001);
    pump();
    log();
    post(event(kKvStandinWindowTrackingEnded, m_window));
    pump();
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(g_screen->getMouseButtonState(0));
    // The next press starts a new series.
    press(0, 1100);
    release(0, 1110);
    pump();
    EXPECT_EQ(log(), "down 1 20,30\nup 1\n");
}

TEST_F(MacMouseTest, MovingAPressedMouseByTheDragDeltaStartsADragOnce) {
    press(0, 1000);
    // One pixel is meant to stay below the drag delta, so the test relies on g_dragDelta being
    // greater than 1.
    postAt(kKvStandinWindowMouseMove, m_window, 21, 30);
    pump();
    EXPECT_EQ(log(), "down 1 20,30\n");
    // This move reaches the delta exactly, which is enough to start the drag; the next one goes
    // further and adds no second dragStart.
    postAt(kKvStandinWindowMouseMove, m_window, int16_t(20 + g_dragDelta), 30);
    postAt(kKvStandinWindowMouseMove, m_window, int16_t(30 + g_dragDelta), 30);
    pump();
    EXPECT_EQ(log(), "dragStart\n");
}

TEST_F(MacMouseTest, TheWheelSendsTheSignsOfItsDeltasAsKeys) {
    struct Case {
        double dx, dy;
        const char *logged;
    };
    // Only the sign counts: 2.5 and -0.1 send one key each, and a zero delta sends none. When both
    // axes move, the vertical key comes first.
    const Case cases[] = {
        {0, 2.5, "rawKeyDown 65309\n"},
        {0, -0.1, "rawKeyDown 65308\n"},
        {3, -1, "rawKeyDown 65308\nrawKeyDown 65311\n"},
        {-1, 0, "rawKeyDown 65310\n"},
        {0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        KvStandinWindowEvent wheel = event(kKvStandinWindowScroll, m_window);
        wheel.deltaX = c.dx;
        wheel.deltaY = c.dy;
        post(wheel);
        pump();
        EXPECT_EQ(log(), c.logged);
    }
}

TEST_F(MacMouseTest, AnEventForAWindowThatWentMeanwhileIsDropped) {
    uint32_t gone = KvStandinWindowCreate(KvRectangle{0, 0, 50, 50});
    ASSERT_NE(gone, 0u);
    postAt(kKvStandinWindowMouseMove, gone, 5, 5);
    postButton(kKvStandinWindowMousePress, gone, 0, 1000);
    post(event(kKvStandinWindowCloseRequest, gone));
    // The window goes before pump runs, so the queued events name a window that no longer exists.
    // The mouse stays with m_window, and not even a "leave" is logged.
    KvStandinWindowDestroy(gone);
    pump();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(KvPlatformGetMouseWindow(), m_window);
}

// A popup closed by a press takes that press's release with its window.
TEST_F(MacMouseTest, APressAfterAReleaseLostWithItsWindowIsAFreshPressWhereTheMouseIs) {
    uint32_t gone = KvStandinWindowCreate(KvRectangle{300, 300, 50, 50});
    ASSERT_NE(gone, 0u);
    postAt(kKvStandinWindowMouseMove, gone, 5, 5);
    postButton(kKvStandinWindowMousePress, gone, 0, 1000);
    // Delivered while the window still exists, so the press is on record when the window goes away
    // and its release can't arrive.
    pump();
    KvStandinWindowDestroy(gone);
    postAt(kKvStandinWindowMouseMove, m_window, 20, 30);
    // The left button is still on record as down from the lost press. This must nevertheless count
    // as a new press at 20,30 in m_window, and 5000 is too late after 1000 to make it a double
    // click.
    press(0, 5000);
    release(0, 5010);
    pump();
    EXPECT_EQ(log(), "leave\nenter\ndown 1 20,30\nup 1\n");
    EXPECT_EQ(KvPlatformGetMouseWindow(), m_window);
}

TEST_F(MacMouseTest, TheDeviceAnswersWhereTheMouseIsAndTakesAQueuedClick) {
    KvRectangle frame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(m_window, frame));
    int16_t x = 0, y = 0;
    g_screen->queryMouse(x, y);
    // The device answers in screen coordinates: the window's content origin plus the 20,30 that
    // SetUp moved to.
    EXPECT_EQ(x, frame.x + 20);
    EXPECT_EQ(y, frame.y + 30);
    KvStandinWindowSetVisible(m_window, true);
    EXPECT_EQ(g_screen->getStackAtPoint(frame.x + 5, frame.y + 5), mainStack());
    EXPECT_EQ(g_screen->getStackAtPoint(frame.x - 5, frame.y + 5), nullptr);

    KvPoint click = {0, 0};
    EXPECT_FALSE(g_screen->getMouseClick(0, click));
    // A right click after a move: the left button asks in vain, any button
    // takes it, with the moves before its release.
    postAt(kKvStandinWindowMouseMove, m_window, 7, 8);
    press(2, 1000);
    postAt(kKvStandinWindowMouseMove, m_window, 9, 11);
    release(2, 1010);
    post(event(kKvStandinWindowFocusIn, m_window));
    // A call that finds no matching click must leave the queue as it is, or the next call would
    // have nothing to take.
    EXPECT_FALSE(g_screen->getMouseClick(1, click));
    EXPECT_TRUE(g_screen->getMouseClick(0, click));
    // The position is that of the last move before the release, 9,11, and not the 7,8 where the
    // button went down.
    EXPECT_EQ(click.x, 9);
    EXPECT_EQ(click.y, 11);
    // Only the focus event remains; the moves, press and release went with the click, so pumping
    // afterwards logs nothing for the script.
    EXPECT_EQ(KvStandinWindowPendingEventCount(), 1u);
    pump();
    EXPECT_EQ(log(), "");
}

TEST_F(MacMouseTest, AForcedCloseClosesTheStackWithoutAsking) {
    // The card keeps a close request from closing it.
    post(event(kKvStandinWindowCloseRequest, m_window));
    pump();
    ASSERT_GT(mainStack()->getOpenCount(), 0u);
    post(event(kKvStandinWindowCancel, m_window));
    pump();
    // The stack may be gone altogether or still exist with nothing open; either counts as closed.
    EXPECT_TRUE(mainStack() == nullptr || mainStack()->getOpenCount() == 0);
}

TEST_F(MacMouseTest, TheKeysDownAreListedUnshifted) {
    // Codes 0 and 56 are the A key and the left Shift key on a Mac keyboard. With both down, A is
    // still listed as 97, the lowercase letter, and not as 65.
    KvStandinSetKeyState(0, true);
    KvStandinSetKeyState(56, true);
    KvListRef keys = nullptr;
    ASSERT_TRUE(g_screen->getKeysDown(keys));
    KvStringRef text = nullptr;
    ASSERT_TRUE(KvListCopyAsString(keys, text));
    EXPECT_TRUE(KvStringIsEqualToCString(text, "97,65505", kKvCompareExact));
    // Both the list and its text were handed out as references that the test must release.
    KvValueRelease(text);
    KvValueRelease(keys);
    KvStandinSetKeyState(0, false);
    KvStandinSetKeyState(56, false);
}

} // namespace
