// The stand-in's screens in engine coordinates: the flip about the highest
// top edge of all screens, the display records, and the constraint that
// keeps a window on its screen.
#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "foundation/kv_memory.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/macos/engine/mac_screens.h"

namespace {

// A primary screen of 1440 by 900 and, when asked, a 1280 by 1024 screen
// above it, half a screen to the right.
class MacScreensTest : public ::testing::Test {
protected:
    // The screen list outlives a test; an empty one brings back the single 1024 by 768 screen for
    // the next.
    void TearDown() override { KvStandinSetScreens({}); }
    // Each entry is the frame, the part left for windows and the scale, with y going up from the
    // primary's bottom edge. The primary's usable part ends at 40 + 838 = 878, 22 below its top.
    static void useScreens(bool withSecond) {
        std::vector<KvStandinScreen> screens = {{{0, 0, 1440, 900}, {0, 40, 1440, 838}, 1}};
        if (withSecond)
            screens.push_back({{720, 900, 1280, 1024}, {720, 900, 1280, 1002}, 2});
        KvStandinSetScreens(screens);
    }
};

// Failures are reported at the lines in here, so callers in a loop need a SCOPED_TRACE to tell the
// cases apart.
void ExpectRect(const KvRectangle &actual, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
    EXPECT_EQ(actual.width, width);
    EXPECT_EQ(actual.height, height);
}

TEST_F(MacScreensTest, WithoutAReportThereIsOneOffscreenScreenAndTheFlipIsTheIdentity) {
    EXPECT_EQ(KvPlatformGetScreenCount(), 1u);
    ExpectRect(KvPlatformGetScreenViewport(0), 0, 0, 1024, 768);
    ExpectRect(KvPlatformGetScreenWorkarea(0), 0, 0, 1024, 768);
    // y is turned about the screen's height: 768 - 668 = 100.
    KvPoint point = KvPlatformMapScreenNSPointToKvPoint(100, 668);
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(point.y, 100);
}

TEST_F(MacScreensTest, TheFlipUsesTheHighestTopEdgeOfAllScreens) {
    useScreens(true);
    // The upper screen's bottom edge at 900 plus its height of 1024.
    EXPECT_DOUBLE_EQ(KvPlatformGetDesktopHeight(), 1924);
    // Engine y 0 is the upper screen's top; the primary's top lies below.
    ExpectRect(KvPlatformGetScreenViewport(1), 720, 0, 1280, 1024);
    ExpectRect(KvPlatformGetScreenViewport(0), 0, 1024, 1440, 900);
    // The primary's menu bar and dock leave 838 points from y 22.
    ExpectRect(KvPlatformGetScreenWorkarea(0), 0, 1046, 1440, 838);
    EXPECT_FLOAT_EQ(KvPlatformGetScreenPixelScale(1), 2.0f);
    // A missing screen is empty, at the bottom of the desktop.
    ExpectRect(KvPlatformGetScreenViewport(2), 0, 1924, 0, 0);

    struct Case {
        double x, y;
        int16_t engineX, engineY;
    };
    // Fractions are cut toward zero after the flip: -5.5 becomes -5, and 1924 - 900.5 = 1023.5
    // becomes 1023.
    const Case points[] = {{0, 1924, 0, 0}, {10.9, 0, 10, 1924}, {-5.5, 900.5, -5, 1023}, {2000, 1000, 2000, 924}};
    for (const Case &c : points) {
        KvPoint point = KvPlatformMapScreenNSPointToKvPoint(c.x, c.y);
        EXPECT_EQ(point.x, c.engineX) << c.x << "," << c.y;
        EXPECT_EQ(point.y, c.engineY) << c.x << "," << c.y;
        double x = 0, y = 0;
        KvPlatformMapScreenKvPointToNSPoint(point, x, y);
        EXPECT_DOUBLE_EQ(y, 1924 - c.engineY);
    }
    // A rectangle's origin moves from its top edge to its bottom edge, so the height counts too:
    // 1924 - 1100 - 200 = 624.
    KvStandinScreen::Frame frame = KvPlatformMapScreenKvRectToNSRect(KvRectangle{100, 1100, 300, 200});
    EXPECT_DOUBLE_EQ(frame.y, 624);
    ExpectRect(KvPlatformMapScreenNSRectToKvRect(frame), 100, 1100, 300, 200);
}

TEST_F(MacScreensTest, TheDisplaysAreTheScreensInOrder) {
    useScreens(true);
    KvDisplayInfo *displays = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(KvMacFetchDisplays(displays, count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(displays[1].index, 1u);
    ExpectRect(displays[0].viewport, 0, 1024, 1440, 900);
    // The usable part ends at 900 + 1002 = 1902, which is 22 below the desktop's top.
    ExpectRect(displays[1].workarea, 720, 22, 1280, 1002);
    EXPECT_FLOAT_EQ(displays[1].pixelScale, 2.0f);
    // The fetch allocates the array and the caller has to free it.
    KvMemoryDeallocate(displays);
}

TEST(MacConstrainWindowRect, AWindowIsKeptInTheWorkAreaWithRoomForItsTitleBar) {
    // The area ends at 1440 on the right and at 22 + 856 = 878 at the bottom, which the expected
    // values are worked out from.
    const KvRectangle area = {0, 22, 1440, 856};
    struct Case {
        const char *what;
        KvRectangle rect;
        bool titleBar;
        uint32_t mode;
        bool resizable;
        KvRectangle expected;
    };
    // Under the top, the title bar allowance is 22 in mode 3 (22 + 22 = 44) and 13 in mode 4.
    // Decorated windows keep 10 from the right and bottom: 1440 - 10 - 400 = 1030 and 878 - 10 -
    // 300 = 568. A resizable window too wide is cut to 1440 - 20 = 1420, while a fixed one keeps
    // its size and its right edge stays at 1430, so x becomes 1430 - 2000 = -570.
    const Case cases[] = {
        {"a window inside stays", {100, 100, 400, 300}, true, 3, true, {100, 100, 400, 300}},
        {"a modeless window under the top", {100, 0, 400, 300}, true, 3, true, {100, 44, 400, 300}},
        {"a palette under the top", {100, 0, 200, 100}, true, 4, true, {100, 35, 200, 100}},
        {"an undecorated window under the top", {100, 0, 400, 300}, false, 3, true, {100, 22, 400, 300}},
        {"a mode above 6 has no allowance", {100, 0, 400, 300}, true, 7, true, {100, 22, 400, 300}},
        {"left of the area", {-50, 100, 400, 300}, true, 1, true, {0, 100, 400, 300}},
        {"off the right, with the margin", {1300, 100, 400, 300}, true, 1, false, {1030, 100, 400, 300}},
        {"off the bottom, with the margin", {100, 700, 400, 300}, true, 1, false, {100, 568, 400, 300}},
        {"undecorated off the bottom", {100, 700, 400, 300}, false, 1, false, {100, 578, 400, 300}},
        {"too wide and resizable: cut", {0, 100, 2000, 300}, true, 1, true, {10, 100, 1420, 300}},
        {"too tall and resizable: cut", {0, 100, 400, 2000}, true, 1, true, {0, 46, 400, 822}},
        {"too wide, fixed: moved past the left", {0, 100, 2000, 300}, true, 1, false, {-570, 100, 2000, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The call changes the rectangle in place, so it works on a copy of the constant case.
        KvRectangle rect = c.rect;
        KvMacConstrainWindowRect(rect, area, c.titleBar, c.mode, c.resizable);
        ExpectRect(rect, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    }
}

TEST_F(MacScreensTest, ADialogIsKeptOnTheScreenNearestIt) {
    useScreens(true);
    KvMacScreen screen;
    // Cleared so that the display list is taken from the screens just set, and again at the end so
    // that no later test sees them.
    screen.clearDisplays();
    g_windowBoundingRect = KvPlatformGetScreenWorkarea(0);
    // A document on the upper screen goes to the main screen's work area;
    // a dialog stays on the upper screen.
    KvRectangle document = {900, 10, 300, 200};
    // Mode 3 is held to g_windowBoundingRect, whose top is 1046, so the window leaves the upper
    // screen it was on.
    screen.constrainWindowRect(document, false, 3, false);
    ExpectRect(document, 900, 1046, 300, 200);
    KvRectangle dialog = {900, 10, 300, 200};
    // Mode 5 uses the work area of the screen the dialog is on, so y only moves from 10 to 22,
    // below the 22 points kept free at the top.
    screen.constrainWindowRect(dialog, false, 5, false);
    ExpectRect(dialog, 900, 22, 300, 200);
    screen.clearDisplays();
    // This global outlives the test, so it is set back to empty.
    g_windowBoundingRect = {0, 0, 0, 0};
}

} // namespace
