// What halvex-mac's display device answers scripts in a window: the
// control under the mouse, its visual class and platform name, points between the stack and the screen, and
// the queued events flushEvents drops.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/screen.h"
#include "platform/macos/standin/window_standin.h"
#include "tests/support/window_event_support.h"

namespace {

const char kScript[] =
    "script \"Answers\"\n"
    "on preOpenStack\n  create button \"Under\"\n  set the rect of it to 0,0,40,40\nend preOpenStack\n"
    "on mouseUp\n  global gLog\n"
    "  put the mouseControl && the short name of the target && word 1 to 3 of the focusedObject & return after gLog\n"
    "  put the screenType && the screenVendor & return after gLog\n"
    "  put globalLoc(\"10,20\") && localLoc(globalLoc(\"10,20\")) & return after gLog\n"
    "end mouseUp\n"
    "on closeStackRequest\nend closeStackRequest\n";

class MacScreenAnswersTest : public EngineWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(kScript));
        m_window = windowOf(mainStack());
        ASSERT_NE(m_window, 0u);
    }
    uint32_t m_window = 0;
};

TEST_F(MacScreenAnswersTest, ScriptsSeeADirectColourMacDisplayAndScreenPointsOffsetByTheWindowContent) {
    post(event(kKvStandinWindowFocusIn, m_window));
    postClick(m_window, 5, 5);
    pump();
    std::string logged = log();
    size_t control = logged.find('\n');
    ASSERT_NE(control, std::string::npos);
    EXPECT_EQ(logged.substr(0, control), "control 1 Under card id 1002");
    logged.erase(0, control + 1);
    size_t first = logged.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(logged.substr(0, first), "DirectColor Mac OS");
    // Screen points are the window server's, as the mouse's are.
    KvRectangle frame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(m_window, frame));
    int globalX = 0, globalY = 0, localX = 0, localY = 0;
    ASSERT_EQ(sscanf(logged.c_str() + first + 1, "%d,%d %d,%d", &globalX, &globalY, &localX, &localY), 4);
    EXPECT_EQ(globalX, frame.x + 10);
    EXPECT_EQ(globalY, frame.y + 20);
    EXPECT_EQ(localX, 10);
    EXPECT_EQ(localY, 20);
}

TEST_F(MacScreenAnswersTest, FlushEventsDropsOnlyTheQueuedEventsOfItsKind) {
    struct Case {
        uint16_t kind;
        uint32_t left;
    };
    // A move, a press, a release, a key down and a key up are queued each
    // time; kind 5 and above drop nothing.
    const Case cases[] = {{0, 1}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {9, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        KvStandinWindowDiscardEvents();
        postAt(kKvStandinWindowMouseMove, m_window, 20, 30);
        postButton(kKvStandinWindowMousePress, m_window, 0);
        postButton(kKvStandinWindowMouseRelease, m_window, 0);
        postKeyPress(m_window, "a", kMacKeyA);
        g_screen->flushEvents(c.kind);
        EXPECT_EQ(KvStandinWindowPendingEventCount(), c.left);
    }
    KvStandinWindowDiscardEvents();
}

} // namespace
