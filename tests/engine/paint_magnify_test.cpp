// Magnify mode with a "Magnify" palette holding a magnifier: the
// "internal2" refresh on the stand-in clock and a tool that does not paint
// ending it, the magnifier's 8 x 8 blocks, presses beside the magnified
// area dragging it (kept inside the image) and the eight rings of its
// outline on the card, turning with the phase.
// Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/objects/controls/magnifier.h"
#include "engine/objects/model/object_handle.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/paint_test_support.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000;

// Each pixel its own colour: red from x, green from y.
uint32_t Coloured(uint32_t x, uint32_t y) { return 0xFF000000 | (x << 16) | (y << 8); }

// SetUp builds a palette stack named "Magnify" under the main stack, with one magnifier on its
// card. magnified() then starts the mode on an image and checks that this magnifier was the one
// taken up. The tests read the shared results from g_magnifier, KvImageMagnifiedArea() and
// g_paintState.outlinePhase.
class PaintMagnifyTest : public PaintFixture {
protected:
    void SetUp() override {
        PaintFixture::SetUp();
        palette = new KvStack();
        palette->setNameFromCString("Magnify");
        stack->appendSubstack(palette);
        KvCard *paletteCard = palette->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        magnifier = new KvMagnifier();
        // The id comes from the palette, which also holds the control; the card then gets it as
        // well and becomes its owner.
        magnifier->setId(palette->newObjectId());
        palette->appendControl(magnifier);
        paletteCard->appendControl(magnifier);
        // 256 pixels show the 32 x 32 area at eight times its size.
        magnifier->applyRect(KvRectangle{0, 0, 256, 256});
        magnifier->setOwner(paletteCard);
        g_currentTool = kKvPaintPencil;
        // The refresh interval. The tests step the clock by 0.125, which falls short of it, and by
        // 0.25, which passes it once.
        g_moveSpeed = 200;
        g_paintState.outlinePhase = 0;
    }
    // A test may end with its image still magnified, as the block test does. The mode is ended
    // while the stack and palette still exist, before the base fixture takes them down.
    void TearDown() override {
        if (KvImage *image = KvImageCast(KvObjectHandleGet(g_magnifiedImage)))
            image->endMagnify(true);
        PaintFixture::TearDown();
    }
    // A 100 x 100 picture at 0,0 magnified around its centre: the area is
    // 32 x 32 at 34,34.
    KvImage *magnified() {
        // The colours encode the coordinates, so a pixel that was moved or painted over can be
        // told from its neighbours.
        KvImage *image = makeImage(KvRectangle{0, 0, 100, 100}, Coloured);
        image->startMagnify(50, 50);
        EXPECT_TRUE(image->isMagnified());
        EXPECT_EQ(KvObjectHandleGet(g_magnifier), magnifier);
        return image;
    }
    // One string such as "34,34 32x32" checks position and size together and shows both when a
    // comparison fails.
    static std::string Area() {
        const KvRectangle &area = KvImageMagnifiedArea();
        return std::to_string(area.x) + "," + std::to_string(area.y) + " " + std::to_string(area.width) + "x" +
               std::to_string(area.height);
    }
    // Runs the drawing callback on a fresh square context and returns its pixels as a grid, so
    // nothing drawn for an earlier case shows through. The picture is written to disk only when
    // the test run asks for pictures.
    static PixelGrid Drawn(const std::function<void(KvDrawingContext *)> &draw, uint32_t size, const std::string &name) {
        KvGraphicsContext context(size, size, true);
        draw(&context);
        KvGContextRef g = context.getGContext();
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)),
                                            KvGContextGetWidth(g), KvGContextGetHeight(g), KvGContextGetWidth(g) * 4,
                                            false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(name));
        return grid;
    }
    // Counts the timers waiting under this name. A count of exactly 1 after a refresh shows that
    // it scheduled its successor and did not leave a second chain running.
    size_t pending(const char *name) {
        std::vector<std::string> names = timers();
        return size_t(std::count(names.begin(), names.end(), name));
    }

    KvStack *palette = nullptr;
    KvMagnifier *magnifier = nullptr;
};

TEST_F(PaintMagnifyTest, TheRefreshTurnsTheOutlineUntilAToolThatDoesNotPaint) {
    KvImage *image = magnified();
    EXPECT_EQ(Area(), "34,34 32x32");
    ASSERT_EQ(pending("internal2"), 1u);
    // Still short of the move speed, so nothing is due and the phase has to stay at 0.
    TestClockNow() += 0.125;
    runDue();
    EXPECT_EQ(g_paintState.outlinePhase, 0);
    // Every quarter second passes one interval, so the phase goes up by one each time and a single
    // new timer is left waiting.
    for (int step = 1; step <= 3; step++) {
        TestClockNow() += 0.25;
        runDue();
        EXPECT_EQ(g_paintState.outlinePhase, step);
        EXPECT_EQ(pending("internal2"), 1u);
    }
    // Setting the global does nothing by itself; the next refresh finds a tool that does not paint
    // and ends the mode instead of scheduling another.
    g_currentTool = kKvPaintButton;
    TestClockNow() += 0.25;
    runDue();
    EXPECT_FALSE(image->isMagnified());
    EXPECT_EQ(pending("internal2"), 0u);
    // The palette closed, and its magnifier with it.
    EXPECT_EQ(KvObjectHandleGet(g_magnifier), nullptr);
    // The refresh that ends the mode does not turn the outline, so the phase stays at the 3
    // reached above.
    EXPECT_EQ(g_paintState.outlinePhase, 3);
}

TEST_F(PaintMagnifyTest, TheMagnifierShowsEachPixelAsAnEightByEightBlock) {
    magnified();
    PixelGrid grid = Drawn([&](KvDrawingContext *context) { magnifier->draw(context, magnifier->getRect(), false, false); },
                           256, "paint_magnify_blocks");
    // Tries blocks at both ends and in between, and the first and last pixel of each, so a shift
    // of one pixel would show. Block 17 in row 5, for example, covers 136 to 143 across and 40 to
    // 47 down, and must have the colour of image pixel 51,39.
    for (uint32_t block : {0u, 1u, 17u, 31u})
        for (uint32_t row : {0u, 5u, 31u})
            for (uint32_t dx : {0u, 7u})
                for (uint32_t dy : {0u, 7u})
                    EXPECT_EQ(grid.at(block * 8 + dx, row * 8 + dy), Coloured(34 + block, 34 + row))
                        << "block " << block << "," << row;
}

TEST_F(PaintMagnifyTest, APressBesideTheAreaDragsItInsideTheImage) {
    // The area moves by the pointer's travel: 30 to 21 is -9, so its left edge goes from 34 to 25.
    // "far out" would give -196 and 484, which are held at 0 and at 100 - 32 = 68. The grip is
    // eight pixels wide, 26 to 33 on the left, so a press at 25 paints with the pencil, as one
    // inside the area does.
    const struct {
        const char *name;
        KvPoint press, to;
        const char *area;
        bool paints;
    } cases[] = {
        {"left of it", {30, 50}, {21, 50}, "25,34 32x32", false},
        {"above it", {50, 33}, {50, 40}, "34,41 32x32", false},
        {"at the outline's outer corner", {26, 26}, {27, 28}, "35,36 32x32", false},
        {"far out", {30, 50}, {-200, 500}, "0,68 32x32", false},
        {"inside it", {50, 50}, {52, 50}, "34,34 32x32", true},
        {"nine pixels away", {25, 50}, {20, 50}, "34,34 32x32", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KvImage *image = magnified();
        ASSERT_TRUE(image->ensureEditable());
        drag(image, {c.press, c.to});
        EXPECT_EQ(Area(), c.area);
        // The pixel under the press keeps its own colour when the press took hold of the area, and
        // loses it when the pencil drew.
        EXPECT_EQ(At(image, c.press.x, c.press.y) != Coloured(c.press.x, c.press.y), c.paints);
        // The release ended any drag: the next move paints nothing more.
        image->mouseMove(60, 60);
        EXPECT_EQ(Area(), c.area);
        image->endMagnify(true);
        discard(image);
    }
}

TEST_F(PaintMagnifyTest, EightRingsOutlineTheAreaInPairsTurningWithThePhase) {
    // A plain red picture cannot be mistaken for the black or white of a ring.
    KvImage *image = makeImage(KvRectangle{0, 0, 100, 100}, [](uint32_t, uint32_t) { return kPaintRed; });
    image->startMagnify(50, 50);
    // Ring 1 lies just outside the area (34,34), ring 8 seven pixels further.
    const struct {
        uint8_t phase;
        // Listed from the innermost ring outwards. Ring n is black when (n - 1 + phase) % 4 is
        // below 2: at phase 1, ring 1 gives 1 and is black, ring 2 gives 2 and is white.
        const char *rings;
    } cases[] = {{0, "BBWWBBWW"}, {1, "BWWBBWWB"}, {2, "WWBBWWBB"}, {3, "WBBWWBBW"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.phase));
        // Set directly instead of through the timer, so each row draws one known phase.
        g_paintState.outlinePhase = c.phase;
        PixelGrid grid = Drawn(
            [&](KvDrawingContext *context) { image->draw(context, KvRectangle{0, 0, 120, 120}, false, false); }, 120,
            "paint_magnify_outline_" + std::to_string(c.phase));
        std::string left, top;
        // Walks outwards from 33 to 26, along row 50 for the left side and column 50 for the top.
        // Any other colour is recorded as '?', which makes the comparison fail.
        for (int32_t ring = 1; ring <= 8; ring++) {
            left += grid.at(uint32_t(34 - ring), 50) == kBlack ? 'B' : grid.at(uint32_t(34 - ring), 50) == kPaintWhite ? 'W' : '?';
            top += grid.at(50, uint32_t(34 - ring)) == kBlack ? 'B' : grid.at(50, uint32_t(34 - ring)) == kPaintWhite ? 'W' : '?';
        }
        EXPECT_EQ(left, c.rings);
        EXPECT_EQ(top, c.rings);
        // The picture shows inside the area and beyond the rings.
        EXPECT_EQ(grid.at(34, 50), kPaintRed);
        // The first pixel beyond ring 8, which lies at 26. On the right the area ends at 65 and
        // the rings fill 66 to 73, so 74 is the first one clear of them.
        EXPECT_EQ(grid.at(25, 50), kPaintRed);
        EXPECT_EQ(grid.at(34 + 32 + 8, 50), kPaintRed);
    }
    image->endMagnify(true);
    PixelGrid plain = Drawn([&](KvDrawingContext *context) { image->draw(context, KvRectangle{0, 0, 120, 120}, false, false); },
                            120, "paint_magnify_outline_off");
    // Ring 1 was drawn here; once the mode has ended the picture's red shows again.
    EXPECT_EQ(plain.at(33, 50), kPaintRed);
}

} // namespace
