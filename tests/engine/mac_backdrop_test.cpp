// The backdrop: shown over the main screen in its colour below the stack
// windows, its clicks sent to the default stack's card, hidden again; a
// hide while it is not showing does nothing. A pattern tiles it over the
// colour.
#include <gtest/gtest.h>

#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_backdrop.h"
#include "tests/support/window_event_support.h"

namespace {

const char kScript[] =
    "script \"Backdrop\"\n"
    "on keyDown k\n"
    "  if k is \"b\" then\n    show this stack\n    set the backdrop to \"40,80,120\"\n  end if\n"
    "  if k is \"n\" then set the backdrop to none\n"
    "  if k is \"p\" then\n    show this stack\n    create image \"Tile\"\n"
    "    set the width of image \"Tile\" to 2\n    set the height of image \"Tile\" to 1\n"
    "    set the imageData of image \"Tile\" to numToByte(0) & numToByte(255) & numToByte(0) & numToByte(0) & "
    "numToByte(0) & numToByte(0) & numToByte(0) & numToByte(255)\n"
    "    hide image \"Tile\"\n    set the backdrop to the id of image \"Tile\"\n  end if\n"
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

TEST_F(MacBackdropTest, APatternTilesTheBackdropOverItsColour) {
    ASSERT_TRUE(start(kScript));
    KvImageBitmap *pattern = nullptr;
    ASSERT_TRUE(KvImageBitmapCreate(2, 3, pattern));
    // Red, green; blue, clear; white, half-transparent black.
    const uint32_t pixels[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF, 0x80000000};
    std::copy(pixels, pixels + 6, pattern->data);
    g_screen->configureBackdrop(KvColor{0x4000, 0x8000, 0xC000}, pattern);
    // The backdrop keeps its own copy.
    KvImageBitmapFree(pattern);
    g_screen->showBackdrop();
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(KvMacBackdropWindow());
    ASSERT_NE(store, nullptr);
    auto at = [&](uint32_t x, uint32_t y) { return store->getPixels()[y * (store->getStride() / 4) + x]; };
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(1, 0), 0xFF00FF00u);
    EXPECT_EQ(at(1, 1), 0xFF4080C0u);
    EXPECT_EQ(at(1, 2), 0xFF204060u);
    // The tiles repeat across and down.
    EXPECT_EQ(at(2, 0), 0xFFFF0000u);
    EXPECT_EQ(at(1001, 3), 0xFF00FF00u);
    EXPECT_EQ(at(0, 767), at(0, 767 % 3));
    // Without a pattern the colour fills it again.
    g_screen->configureBackdrop(KvColor{0x4000, 0x8000, 0xC000}, nullptr);
    EXPECT_EQ(at(0, 0), 0xFF4080C0u);
    g_screen->hideBackdrop();
}

// A backdrop set to an image's id is tiled with that image's picture, even
// while the image is hidden.
TEST_F(MacBackdropTest, ABackdropImageIdTilesItWithThePicture) {
    ASSERT_TRUE(start(kScript));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    postKeyPress(window, "p", kMacKeyA);
    pump();
    ASSERT_TRUE(KvMacBackdropIsShowing());
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(KvMacBackdropWindow());
    ASSERT_NE(store, nullptr);
    auto at = [&](uint32_t x, uint32_t y) { return store->getPixels()[y * (store->getStride() / 4) + x]; };
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(1, 0), 0xFF0000FFu);
    EXPECT_EQ(at(2, 5), 0xFFFF0000u);
    g_screen->hideBackdrop();
}

} // namespace
