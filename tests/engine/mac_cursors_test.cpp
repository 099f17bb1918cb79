// The cursors a stack's window shows: the standard ones of the engine's
// slots, the watch's picture, and a picture's own pixels with its hot spot
// kept inside it.
#include <gtest/gtest.h>

#include "platform/macos/standin/window_standin.h"
#include "tests/support/window_event_support.h"

namespace {

const char kScript[] =
    "script \"Cursors\"\n"
    "on openStack\n"
    "  create image \"Pointer\"\n"
    "  set the rect of image \"Pointer\" to 0,0,8,4\n"
    "  put empty into tPixels\n"
    "  repeat 32\n    put numToByte(0) & numToByte(255) & numToByte(0) & numToByte(0) after tPixels\n  end repeat\n"
    "  set the imageData of image \"Pointer\" to tPixels\n"
    "  set the hotSpot of image \"Pointer\" to 20,3\n"
    "  lock cursor\n"
    "end openStack\n"
    "on keyDown k\n"
    "  if k is \"c\" then set the cursor to cross\n"
    "  if k is \"i\" then set the cursor to iBeam\n"
    "  if k is \"w\" then set the cursor to watch\n"
    "  if k is \"p\" then set the cursor to the id of image \"Pointer\"\n"
    "end keyDown\n";

class MacCursorsTest : public EngineWindowTest {};

TEST_F(MacCursorsTest, TheWindowShowsTheCursorTheScriptSets) {
    ASSERT_TRUE(start(kScript));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    auto shown = [&](const char *key) {
        postAt(kKvStandinWindowMouseEnter, window, 10, 10);
        postAt(kKvStandinWindowMouseMove, window, 10, 10);
        postKeyPress(window, key, kMacKeyA);
        pump();
        return KvStandinWindowGetCursor(window);
    };
    const KvStandinCursor *cursor = shown("c");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->shape, kKvStandinCursorCrosshair);
    cursor = shown("i");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->shape, kKvStandinCursorIBeam);

    cursor = shown("w");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->shape, kKvStandinCursorPicture);
    EXPECT_EQ(cursor->width, 16u);
    EXPECT_EQ(cursor->hotX, 8u);
    EXPECT_EQ(cursor->hotY, 8u);
    // Its first row is black; the fifth white inside the outline.
    EXPECT_EQ(cursor->pixels[6], 0xFF000000u);
    EXPECT_EQ(cursor->pixels[4 * 16 + 5], 0xFFFFFFFFu);
    EXPECT_EQ(cursor->pixels[0], 0u);

    cursor = shown("p");
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->shape, kKvStandinCursorPicture);
    EXPECT_EQ(cursor->width, 8u);
    EXPECT_EQ(cursor->height, 4u);
    // The hot spot is kept inside the picture.
    EXPECT_EQ(cursor->hotX, 7u);
    EXPECT_EQ(cursor->hotY, 3u);
    EXPECT_EQ(cursor->pixels[9], 0xFFFF0000u);
}

} // namespace
