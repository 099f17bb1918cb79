// Window events from the window server's thread (the X11 bridge's reader)
// go through the application's queue and from there take the path of a
// test's posted events; one for a window destroyed meanwhile is dropped.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/screen.h"
#include "platform/macos/standin/standin_application.h"
#include "platform/macos/standin/window_standin.h"
#include "tests/support/window_event_support.h"

namespace {

// Sends window events from a second thread, lets the screen's wait calls deliver them on the
// test's own thread, and compares what the script's handlers wrote. Each handler appends one line
// to the global gLog, which the tests read through log(), so both the order and the content of the
// deliveries show. A separate test turns the direction round: it installs a presenter that records
// the window calls it hears as short texts, and compares those with the changes made.
const char kScript[] =
    "script \"ServerEvents\"\n"
    "on mouseUp b\n  global gLog\n  put \"up\" && b && the clickLoc & return after gLog\nend mouseUp\n"
    "on keyDown k\n  global gLog\n  put \"key\" && k & return after gLog\nend keyDown\n"
    "on closeStackRequest\n  global gLog\n  put \"close\" & return after gLog\nend closeStackRequest\n";

// Time, text and key code keep the struct's own defaults; a test that needs them sets them
// afterwards.
KvStandinWindowEvent Event(KvStandinWindowEventKind kind, uint32_t window, int16_t x = 0, int16_t y = 0) {
    KvStandinWindowEvent event;
    event.kind = kind;
    event.window = window;
    event.point = {x, y};
    return event;
}

// Posts the events from a thread of their own, as the reader does.
void PostFromAnotherThread(const std::vector<KvStandinWindowEvent> &events) {
    std::thread poster([&events] {
        for (const KvStandinWindowEvent &event : events)
            KvStandinWindowPostFromServer(event);
    });
    // The thread uses the caller's vector by reference, which holds because it ends here. The join
    // also means that each event is posted before the function returns, so a test knows what comes
    // before its next step.
    poster.join();
}

class MacServerEventsTest : public EngineWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(kScript));
        // Window number 0 stands for no window, so a stack without one fails here and not later in
        // the events.
        m_window = windowOf(mainStack());
        ASSERT_NE(m_window, 0u);
    }
    // Each wait takes what the server sent into the window's queue first.
    static void pumpServer() {
        // A fixed number of passes with no waiting time: the events must first move to the
        // window's queue and then reach the handlers, which takes more than one call.
        for (int pass = 0; pass < 50; pass++)
            g_screen->wait(0, true, true);
    }

    uint32_t m_window = 0;
};

TEST_F(MacServerEventsTest, EventsFromTheServersThreadReachTheHandlersInOrder) {
    KvStandinWindowEvent press = Event(kKvStandinWindowMousePress, m_window);
    press.time = 1000;
    KvStandinWindowEvent release = Event(kKvStandinWindowMouseRelease, m_window);
    release.time = 1100;
    KvStandinWindowEvent key = Event(kKvStandinWindowKeyDown, m_window);
    key.text = "q";
    key.keyCode = 12;
    // Press and release carry the point 0,0, yet the handler reports 15,25: the click takes its
    // place from the enter and move before it.
    PostFromAnotherThread({Event(kKvStandinWindowMouseEnter, m_window, 15, 25),
                           Event(kKvStandinWindowMouseMove, m_window, 15, 25), press, release, key,
                           Event(kKvStandinWindowCloseRequest, m_window)});
    pumpServer();
    EXPECT_EQ(log(), "up 1 15,25\nkey q\nclose\n");
}

TEST_F(MacServerEventsTest, AnEventForAWindowDestroyedMeanwhileIsDropped) {
    uint32_t gone = KvStandinWindowCreate(KvRectangle{0, 0, 50, 40});
    ASSERT_NE(gone, 0u);
    // The order matters: the events are posted while the window exists, and it is destroyed before
    // the first pump could deliver them.
    PostFromAnotherThread({Event(kKvStandinWindowMouseEnter, gone, 5, 5), Event(kKvStandinWindowCloseRequest, gone),
                           Event(kKvStandinWindowReshape, gone)});
    KvStandinWindowDestroy(gone);
    pumpServer();
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(KvStandinWindowExists(gone));
    // The events must also be gone from the queue, not just be left without a handler.
    EXPECT_EQ(KvStandinWindowPendingEventCount(), 0u);
}

// What the stand-in tells a presenter (the X11 bridge), recorded.
class RecordingPresenter final : public KvStandinWindowPresenter {
public:
    // The records leave out window numbers, so the expected texts don't depend on which number a
    // window gets.
    std::vector<std::string> calls;

    void windowCreated(uint32_t, const KvRectangle &frame) override {
        calls.push_back("created " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
    }
    void windowDestroyed(uint32_t) override { calls.push_back("destroyed"); }
    void windowFrameChanged(uint32_t, const KvRectangle &frame) override {
        calls.push_back("frame " + std::to_string(frame.x) + "," + std::to_string(frame.y) + " " +
                        std::to_string(frame.width) + "x" + std::to_string(frame.height));
    }
    void windowVisibilityChanged(uint32_t, bool visible) override { calls.push_back(visible ? "shown" : "hidden"); }
    void windowMadeKey(uint32_t) override { calls.push_back("key"); }
    void windowTitleChanged(uint32_t, const std::string &title) override { calls.push_back("title " + title); }
    void windowLookChanged(uint32_t, const KvStandinWindowLook &look) override {
        calls.push_back("look " + std::to_string(look.style));
    }
    void windowMaskChanged(uint32_t) override { calls.push_back("mask"); }
    void windowCursorChanged(uint32_t, const KvStandinCursor *) override { calls.push_back("cursor"); }
    void windowContentChanged(uint32_t, const KvGIntegerRectangle &area) override {
        calls.push_back("content " + std::to_string(area.width) + "x" + std::to_string(area.height));
    }
    // Leaves no record, so the compared lists don't depend on how often it is called.
    void service() override {}
    void beep() override { calls.push_back("beep"); }
    void textInputReset(uint32_t) override { calls.push_back("text input reset"); }
};

TEST_F(MacServerEventsTest, APresenterHearsOfEachChangeOnceAndOfEachUpdatesPixels) {
    RecordingPresenter presenter;
    // The presenter is a local object, so it has to be taken out again at the end of the test,
    // before it goes.
    KvStandinWindowSetPresenter(&presenter);
    uint32_t window = KvStandinWindowCreate(KvRectangle{10, 20, 60, 40});
    KvStandinWindowSetVisible(window, true);
    // Showing a visible window again is no change and must add no second "shown".
    KvStandinWindowSetVisible(window, true);
    KvStandinWindowMakeKey(window);
    KvStandinWindowSetTitle(window, "T");
    // The frame the window already has is not reported; the next two calls change first the
    // position, then the size, and give one record each.
    KvStandinWindowSetContentFrame(window, KvRectangle{10, 20, 60, 40});
    KvStandinWindowSetContentFrame(window, KvRectangle{30, 20, 60, 40});
    KvStandinWindowSetContentFrame(window, KvRectangle{30, 20, 80, 50});
    // An area of zero width has no pixels, so only the 3x4 area after it is reported.
    KvStandinWindowContentChanged(window, KvGIntegerRectangle{0, 0, 0, 5});
    KvStandinWindowContentChanged(window, KvGIntegerRectangle{1, 2, 3, 4});
    KvStandinWindowDestroy(window);
    // Destroying a window that is already gone stays silent.
    KvStandinWindowDestroy(window);
    g_screen->beep();
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"created 60x40", "shown", "key", "title T",
                                                         "frame 30,20 60x40", "frame 30,20 80x50", "content 3x4",
                                                         "destroyed", "beep"}));
    // The engine's update of the stack's window puts the pixels it drew.
    presenter.calls.clear();
    // Work still waiting is handled first, so that the second wait answers the display request
    // between them. Only the last record is compared, as this wait may add records too.
    g_screen->wait(0, true, false);
    KvStandinWindowSetNeedsDisplay(m_window);
    g_screen->wait(0, true, false);
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back(), "content 256x256");
    KvStandinWindowSetPresenter(nullptr);
}

} // namespace
