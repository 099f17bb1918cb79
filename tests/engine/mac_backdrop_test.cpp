// The backdrop: shown over the main screen in its colour below the stack
// windows, its clicks sent to the default stack's card, hidden again; a
// hide while it is not showing does nothing.
#include <gtest/gtest.h>

#include "platform/macos/engine/mac_backdrop.h"
#include "tests/support/window_event_support.h"

namespace {

const char kScript[] =
    "script \"Backdrop\"\n"
    "on keyDown k\n"
    "  if k is \"b\" then\n    show this stack\n    set the backdrop to \"40,80,120\"\n  end if\n"
    "  if k is \"n\" then set the backdrop to none\n"
    "end keyDown\n"
    "on mouseDownInBackdrop b\n  global gLog\n  put \"down\" && b & return after gLog\nend mouseDownInBackdrop\n"
    "on mouseUpInBackdrop b\n  global gLog\n  put \"up\" && b & return after gLog\nend mouseUpInBackdrop\n";

class MacBackdropTest : public EngineWindowTest {};

TEST_F(MacBackdropTest, TheBackdropCoversTheScreenBelowTheStacksAndTakesClicks) {
    ASSERT_TRUE(start(kScript));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    g_screen->hideBackdrop();
    EXPECT_FALSE(KvMacBackdropIsShowing());
    EXPECT_EQ(KvMacBackdropWindow(), 0u);

    postKeyPress(window, "b", kMacKeyA);
    pump();
    ASSERT_TRUE(KvMacBackdropIsShowing());
    uint32_t backdrop = KvMacBackdropWindow();
    ASSERT_NE(backdrop, 0u);
    EXPECT_TRUE(KvStandinWindowIsVisible(backdrop));
    KvRectangle frame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(backdrop, frame));
    EXPECT_EQ(frame.width, 1024);
    EXPECT_EQ(frame.height, 768);
    EXPECT_EQ(KvStandinWindowGetBackingStore(backdrop)->getPixels()[0], 0xFF285078u);
    // The stack's window is found before the backdrop where both are.
    KvRectangle stackFrame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(window, stackFrame));
    EXPECT_EQ(KvStandinWindowAtPoint(KvPoint{int16_t(stackFrame.x + 1), int16_t(stackFrame.y + 1)}), window);
    EXPECT_EQ(KvStandinWindowAtPoint(KvPoint{1020, 760}), backdrop);

    postAt(kKvStandinWindowMouseEnter, backdrop, 1020, 760);
    postAt(kKvStandinWindowMouseMove, backdrop, 1020, 760);
    postButton(kKvStandinWindowMousePress, backdrop, 0);
    postButton(kKvStandinWindowMouseRelease, backdrop, 0);
    postButton(kKvStandinWindowMousePress, backdrop, 2);
    postButton(kKvStandinWindowMouseRelease, backdrop, 2);
    pump();
    EXPECT_EQ(log(), "down 1\nup 1\ndown 3\nup 3\n");

    postKeyPress(window, "n", kMacKeyA);
    pump();
    EXPECT_FALSE(KvMacBackdropIsShowing());
    EXPECT_FALSE(KvStandinWindowIsVisible(backdrop));
}

} // namespace
