// Pictures as cursors over a display that records what it is asked for:
// scaled to the display's largest cursor with the hot spot alike, alpha made
// whole and colours cut to two where the display's cursors cannot have them;
// the image cursors of "cursor" and "defaultcursor" replaced and freed; the
// paint tools' shapes.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/objects/stacks/stack.h"
#include "tests/media/media_test_support.h"
#include "tests/support/script_object_support.h"

using namespace media_test;

namespace {

// Turns pictures into cursors over a screen that keeps a copy of each cursor it is asked to make.
// The screen hands out a running number in place of a real cursor and holds the numbers not yet
// freed, so a double free, a foreign free or a leak shows up. Each test sets the display's cursor
// capabilities first, then loads a picture, makes or installs cursors from it and looks at the
// recorded sizes, hot spots and pixels. At the end the fixture expects that no cursor is left.
struct MadeCursor {
    uint32_t width, height;
    int32_t hotX, hotY;
    std::vector<uint32_t> pixels;
};

class CursorScreen : public KvScreen {
public:
    CursorScreen() : KvScreen(TestClock::Read) {}
    // Copies the pixels row by row, so pixel (x, y) is at y * width + x and the record does not
    // depend on the bitmap staying alive.
    KvCursor *createCursor(KvImageBitmap *image, int32_t hotspotX, int32_t hotspotY) override {
        MadeCursor made{image->width, image->height, hotspotX, hotspotY, {}};
        for (uint32_t y = 0; y < image->height; y++)
            for (uint32_t x = 0; x < image->width; x++)
                made.pixels.push_back(Pixel(image, x, y));
        made_cursors.push_back(made);
        // Counting up before use keeps the first number from being 0, which would look like a null
        // cursor. Numbers are not reused, so two cursors never compare equal.
        live.insert(++serial);
        return reinterpret_cast<KvCursor *>(uintptr_t(serial));
    }
    void freeCursor(KvCursor *cursor) override {
        EXPECT_EQ(live.erase(uintptr_t(cursor)), 1u) << "freed once, and only what was made";
    }
    // Freeing a cursor does not remove its record, so indices count the cursors made, while the
    // set below holds only those still alive.
    std::vector<MadeCursor> made_cursors;
    std::set<uintptr_t> live;
    uintptr_t serial = 0;
};

class ImageCursorTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        saved = g_screen;
        g_screen = &screen;
    }
    void TearDown() override {
        // Must run while g_screen is still the recording screen, so that the cursors go back to
        // the screen that made them. The last test leaves three for this call: two image cursors
        // and the spray's.
        KvImageFreePaintTools();
        EXPECT_TRUE(screen.live.empty()) << "every cursor freed";
        g_screen = saved;
        g_scriptCursor = g_scriptDefaultCursor = kKvCursorNone;
        g_cursorCapabilities = KvCursorCapabilities{};
        ObjectModelTest::TearDown();
    }
    // The rectangle takes the picture's own size, so any scaling seen in a cursor comes from the
    // cursor code. PNG keeps colours and alpha exactly.
    void Give(KvImage &image, uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)> &pixel) {
        BitmapHolder bitmap{MakeBitmap(width, height, pixel)};
        std::string png = Encode(bitmap.bitmap, kKvImageFormatPng);
        ASSERT_TRUE(image.setEncodedBytes(png.data(), uint32_t(png.size())));
        image.applyRect(KvRectangle{0, 0, uint16_t(width), uint16_t(height)});
    }
    CursorScreen screen;
    KvScreen *saved = nullptr;
};

std::set<uint32_t> Distinct(const std::vector<uint32_t> &pixels) { return {pixels.begin(), pixels.end()}; }

TEST_F(ImageCursorTest, LargePicturesShrinkToTheLargestCursorWithTheHotSpot) {
    // Largest size, alpha, colour, black and white. The 64 x 48 picture has to halve to fit 32,
    // giving 32 x 24, and the hot spot (20, 10) becomes (10, 5).
    g_cursorCapabilities = {32, true, true, false};
    KvImage image;
    Give(image, 64, 48, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
    image.setHotSpot(20, 10);
    KvCursor *cursor = image.createCursor();
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(screen.made_cursors.size(), 1u);
    // The next cursor made may move the vector's elements, so this reference is used only before
    // that.
    const MadeCursor &made = screen.made_cursors[0];
    EXPECT_EQ(made.width, 32u);
    EXPECT_EQ(made.height, 24u);
    EXPECT_EQ(made.hotX, 10);
    EXPECT_EQ(made.hotY, 5);
    EXPECT_EQ(Distinct(made.pixels), std::set<uint32_t>{0xFF00FF00u});
    screen.freeCursor(cursor);

    // Within the largest size nothing is scaled.
    KvImage small;
    Give(small, 16, 8, [](uint32_t x, uint32_t) { return x < 8 ? 0xFFFF0000u : 0x800000FFu; });
    small.setHotSpot(3, 4);
    screen.freeCursor(small.createCursor());
    const MadeCursor &kept = screen.made_cursors[1];
    EXPECT_EQ(kept.width, 16u);
    EXPECT_EQ(kept.height, 8u);
    EXPECT_EQ(kept.hotX, 3);
    EXPECT_EQ(kept.hotY, 4);
}

TEST_F(ImageCursorTest, DisplaysWithoutAlphaOrColourGetWholeAlphaAndTwoColours) {
    auto picture = [](uint32_t x, uint32_t y) {
        if (y == 0)
            return 0x80FF0000u; // half transparent red
        return x < 4 ? 0xFFFF0000u : 0xFF0000FFu;
    };
    struct Case {
        const char *what;
        KvCursorCapabilities caps;
        // Left empty, it permits every colour and only the alpha is checked.
        std::set<uint32_t> allowed;
    } cases[] = {
        {"colour without alpha: alpha is 0 or 255", {32, false, true, false}, {}},
        {"black and white", {32, false, false, true}, {0, 0xFF000000u, 0xFFFFFFFFu}},
        {"the picture's own two colours", {32, false, false, false}, {0, 0xFFFF0000u, 0xFF0000FFu}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_cursorCapabilities = c.caps;
        KvImage image;
        Give(image, 8, 4, picture);
        screen.made_cursors.clear();
        KvCursor *cursor = image.createCursor();
        ASSERT_NE(cursor, nullptr);
        const MadeCursor &made = screen.made_cursors.at(0);
        for (uint32_t pixel : made.pixels) {
            uint32_t alpha = pixel >> 24;
            EXPECT_TRUE(alpha == 0 || alpha == 255) << std::hex << pixel;
            if (!c.allowed.empty()) {
                EXPECT_TRUE(c.allowed.count(pixel) != 0) << std::hex << pixel;
            }
        }
        // Pixel (7, 3) is opaque blue in the picture. It must survive wherever blue can be shown;
        // the black and white display is left out.
        if (c.caps.colour || !c.caps.blackAndWhite) {
            EXPECT_EQ(made.pixels[3 * 8 + 7], 0xFF0000FFu);
        }
        screen.freeCursor(cursor);
    }
}

TEST_F(ImageCursorTest, ImageCursorsAndToolShapesReplaceTheirPredecessors) {
    g_cursorCapabilities = {32, true, true, false};
    KvImage image;
    Give(image, 4, 4, [](uint32_t, uint32_t) { return 0xFF112233u; });
    image.setHotSpot(2, 3);
    image.installAsCursor(false);
    KvCursor *first = g_imageCursors[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_imageCursors[1], nullptr);
    // A new image cursor frees the one shown; the script's choice is dropped
    // until the caller sets it again.
    g_scriptCursor = kKvCursorImage;
    image.installAsCursor(false);
    EXPECT_NE(g_imageCursors[0], first);
    EXPECT_EQ(g_scriptCursor, kKvCursorNone);
    image.installAsCursor(true);
    EXPECT_NE(g_imageCursors[1], nullptr);

    image.installPaintToolImage(kKvPaintToolSpray);
    const KvPaintToolImage &spray = g_paintToolImages[1];
    ASSERT_NE(spray.image, nullptr);
    EXPECT_EQ(KvGImageGetWidth(spray.image), 4);
    EXPECT_EQ(spray.hotX, 2);
    EXPECT_EQ(spray.hotY, 3);
    EXPECT_NE(spray.cursor, nullptr);
    image.installPaintToolImage(kKvPaintToolSpray);
    EXPECT_EQ(g_paintToolImages[0].image, nullptr);
    // Five cursors were made by now, and each repeated install had to free the one before it: one
    // image cursor and one spray cursor.
    EXPECT_EQ(screen.live.size(), 3u) << "two image cursors and the spray's";

    // An image without a picture leaves the tool as it was.
    KvImage empty;
    // The reference to the spray's slot follows any change in the table, so the earlier picture is
    // kept by value to compare with.
    KvGImageRef before = spray.image;
    empty.installPaintToolImage(kKvPaintToolSpray);
    EXPECT_EQ(spray.image, before);
}

} // namespace
