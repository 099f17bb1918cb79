// halvex-win's GDI services: dash lists as pen styles, the ink table,
// regions of alpha and between the engine and GDI, a DC clipped to an
// engine region, arcs and pies of angles, the alpha mask against
// its formula, alpha recovered from two renderings, metafile headers from
// outside data, and the snapshot selection's clicks, drags and Escape and
// its inverted outline.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/kv_g_region.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_arcs.h"
#include "platform/windows/engine/win_metafile.h"
#include "platform/windows/engine/win_pen_dashes.h"
#include "platform/windows/engine/win_raster_ops.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_regions.h"
#include "platform/windows/engine/win_snapshot.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

// Lets a unique_ptr free the bitmap through the engine's own function, also when an ASSERT leaves
// a test early.
struct RasterRelease {
    void operator()(KvImageBitmap *raster) const { KvImageBitmapFree(raster); }
};
using Raster = std::unique_ptr<KvImageBitmap, RasterRelease>;

Raster MakeRaster(uint32_t width, uint32_t height, uint32_t fill) {
    KvImageBitmap *raster = nullptr;
    EXPECT_TRUE(KvImageBitmapCreate(width, height, raster));
    // The stride counts bytes and data counts 32-bit pixels, hence the division by 4. Rows may be
    // longer than the width, so an index must never be built from the width alone.
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            raster->data[size_t(y) * raster->stride / 4 + x] = fill;
    return Raster(raster);
}

uint32_t &PixelAt(KvImageBitmap &raster, uint32_t x, uint32_t y) { return raster.data[size_t(y) * raster.stride / 4 + x]; }

// The callback answers true to be given the next rectangle. The vector keeps the order of the
// iteration.
std::vector<KvGIntegerRectangle> RectanglesOf(HRGN region) {
    std::vector<KvGIntegerRectangle> rects;
    EXPECT_TRUE(KvWinGdiRegionIterate(region, [&](const KvGIntegerRectangle &rect) {
        rects.push_back(rect);
        return true;
    }));
    return rects;
}

TEST(WinPenDashes, TheListIsRotatedToItsOffset) {
    struct Case {
        uint32_t offset;
        std::vector<uint32_t> lengths, pattern;
    };
    // A pattern starts with a dash, so an offset that lands in a gap needs a dash of 0 in front.
    // With {3, 2}, offset 4 is 1 into the gap: 0 of dash, the remaining 1 of gap, the dash of 3,
    // then the 1 of gap that was skipped. Offset 1 lands in the dash: 2 left of it, the gap of 2,
    // then the skipped 1. Offset 9 is 4 after one period of 5.
    const Case cases[] = {
        {4, {3, 2}, {0, 1, 3, 1}},
        {0, {3, 2}, {3, 2}},
        {1, {3, 2}, {2, 2, 1}},
        // Whole periods are skipped.
        {9, {3, 2}, {0, 1, 3, 1}},
        {2, {0, 4}, {0, 2, 0, 2}},
        // Nothing to walk: a solid pen.
        {5, {}, {}},
        {5, {0, 0}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvWinPenDashes(c.offset, c.lengths), c.pattern) << "offset " << c.offset;
}

TEST(WinRasterOps, EachInkHasItsRasterOperation) {
    // Indexed by ink, so the order of the entries is what is being tested. The hex entries are
    // raster operations written by their code.
    const uint32_t expected[16] = {BLACKNESS, SRCAND,   SRCERASE, SRCCOPY,  0x220326,   0xAA0029,
                                   SRCINVERT, SRCPAINT, NOTSRCERASE, 0x990066, DSTINVERT, 0xDD0228,
                                   NOTSRCCOPY, MERGEPAINT, 0x7700E6, WHITENESS};
    for (uint32_t ink = 0; ink < 16; ink++)
        EXPECT_EQ(KvWinRasterOpOfInk(ink), expected[ink]) << "ink " << ink;
    // The first value past the 16 inks must fall back to a plain copy and not read beyond a table.
    EXPECT_EQ(KvWinRasterOpOfInk(16), uint32_t(SRCCOPY));
}

TEST(WinRegions, TheRegionOfAlphaHasARectanglePerRun) {
    Raster row = MakeRaster(20, 4, 0);
    // An alpha of 1 is the smallest that is not transparent and already counts as inside. Columns
    // 5 to 14 make one run of 10.
    for (uint32_t x = 5; x < 15; x++)
        PixelAt(*row, x, 2) = 0x01000000;
    HRGN region = KvWinRegionFromAlpha(*row);
    ASSERT_NE(region, nullptr);
    std::vector<KvGIntegerRectangle> rects = RectanglesOf(region);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 5);
    EXPECT_EQ(rects[0].y, 2);
    EXPECT_EQ(rects[0].width, 10u);
    EXPECT_EQ(rects[0].height, 1u);
    DeleteObject(region);
    // More runs than one batch holds: every one of them is in the region.
    Raster checks = MakeRaster(100, 100, 0);
    // Odd rows start one pixel later, so no two runs touch along an edge and none can merge: 50
    // runs in each of 100 rows give 5000. Row 99 begins at x = 1, which puts 99 in the region and
    // leaves 98 out.
    for (uint32_t y = 0; y < 100; y++)
        for (uint32_t x = y % 2; x < 100; x += 2)
            PixelAt(*checks, x, y) = 0xFF000000;
    region = KvWinRegionFromAlpha(*checks);
    EXPECT_EQ(RectanglesOf(region).size(), 5000u);
    EXPECT_TRUE(PtInRegion(region, 99, 99));
    EXPECT_FALSE(PtInRegion(region, 98, 99));
    DeleteObject(region);
}

TEST(WinRegions, EngineAndGdiRegionsConvertBothWays) {
    KvGRegionRef engine = nullptr;
    ASSERT_TRUE(KvGRegionCreate(&engine));
    KvGRegionAddRect(engine, KvGIntegerRectangleMake(0, 0, 10, 10));
    KvGRegionAddRect(engine, KvGIntegerRectangleMake(40, 0, 5, 5));
    // Out of the 16-bit range: clamped, not wrapped.
    KvGRegionAddRect(engine, KvGIntegerRectangleMake(-40000, 100, 10, 1));
    HRGN gdi = nullptr;
    ASSERT_TRUE(KvWinGdiRegionFromRegion(engine, gdi));
    EXPECT_TRUE(PtInRegion(gdi, 42, 2));
    // The left edge of -40000 becomes -32768. The rectangle must still have some width after
    // clamping, or this point would not be in the region.
    EXPECT_TRUE(PtInRegion(gdi, -32768, 100));
    EXPECT_FALSE(PtInRegion(gdi, 20, 2));
    KvGRegionRef back = nullptr;
    ASSERT_TRUE(KvWinRegionFromGdiRegion(gdi, back));
    KvGIntegerRectangle bounds = KvGRegionGetBounds(back);
    EXPECT_EQ(bounds.x, -32768);
    // The right edge is that of the second rectangle, 40 + 5. Widening first keeps the sum signed,
    // since x is negative and the width is unsigned.
    EXPECT_EQ(int64_t(bounds.x) + bounds.width, 45);
    KvGRegionDestroy(engine);
    KvGRegionDestroy(back);
    DeleteObject(gdi);
}

TEST(WinRasters, TheAlphaMaskFollowsItsFormulaOnOddWidths) {
    Raster raster = MakeRaster(7, 3, 0xFF8040C1u);
    const uint8_t alpha[] = {0, 1, 127, 128, 255, 9, 200, 77, 254, 3};
    // Five columns by two rows of alpha, laid at (1, 1): it covers columns 1 to 5 and rows 1 to 2
    // of the 7 x 3 raster and leaves a border on three sides.
    KvWinAlphaMask mask{5, 2, 5, alpha};
    KvWinApplyAlphaMask(*raster, mask, 1, 1);
    // Divides c * a by 255 with rounding, in integers. For c = 128 and a = 127, t is 16256 + 128 =
    // 16384, and (16384 + 64) >> 8 is 64, the rounded 63.75.
    auto scaled = [](uint32_t c, uint32_t a) {
        uint32_t t = c * a + 0x80;
        return (t + (t >> 8)) >> 8;
    };
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 7; x++) {
            // Pixels the mask does not cover are expected to be fully cleared, colour included,
            // not left as they were.
            uint32_t expected = 0;
            if (x >= 1 && x < 6 && y >= 1) {
                uint32_t a = alpha[(y - 1) * 5 + (x - 1)];
                expected = a << 24 | scaled(0x80, a) << 16 | scaled(0x40, a) << 8 | scaled(0xC1, a);
            }
            EXPECT_EQ(PixelAt(*raster, x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(raster->has_alpha);
    // A mask beside the raster clears all of it.
    Raster beside = MakeRaster(3, 3, 0xFFFFFFFFu);
    KvWinApplyAlphaMask(*beside, mask, 10, 0);
    EXPECT_EQ(PixelAt(*beside, 1, 1), 0u);
}

// Handed to Draw through its untyped data pointer; it chooses between the half transparent pixel
// and the opaque fill.
struct Drawing {
    bool halfRed;
};

// Works on the pixels of whatever bitmap is selected into the DC, so it needs a DIB section of
// 32-bit pixels. Such rows have no padding, which is why the opaque case can run through width
// times height as one array.
void Draw(HDC dc, void *data) {
    BITMAP record{};
    GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof record, &record);
    uint32_t *pixels = static_cast<uint32_t *>(record.bmBits);
    if (static_cast<Drawing *>(data)->halfRed) {
        // Red at 50% over what is there.
        uint32_t below = pixels[0];
        // Each channel is the average of red and what lies below. Over black this gives 127, 0, 0
        // and over white 255, 127, 127; the difference between the two results is what reveals the
        // coverage.
        uint32_t r = (0xFF + ((below >> 16) & 0xFF)) / 2, g = ((below >> 8) & 0xFF) / 2, b = (below & 0xFF) / 2;
        pixels[0] = 0xFF000000u | r << 16 | g << 8 | b;
    } else {
        for (LONG index = 0; index < record.bmWidth * record.bmHeight; index++)
            pixels[index] = 0xFF336699u;
    }
}

TEST(WinRasters, AlphaComesFromTheDrawingOverBlackAndWhite) {
    Drawing half{true};
    Raster partly(KvWinDrawWithAlpha(2, 1, Draw, &half));
    ASSERT_NE(partly, nullptr);
    uint32_t alpha = PixelAt(*partly, 0, 0) >> 24;
    // Both values are right because of the halving: the red channel differs by 128 between black
    // and white, which means an alpha of 127, while green and blue differ by 127, which means 128.
    EXPECT_TRUE(alpha == 127 || alpha == 128) << alpha;
    // Draw never touches the second pixel, so it shows each background unchanged and comes out
    // fully transparent.
    EXPECT_EQ(PixelAt(*partly, 1, 0) >> 24, 0u);
    EXPECT_TRUE(partly->has_transparency);
    EXPECT_TRUE(partly->has_alpha);
    Drawing opaque{false};
    Raster covered(KvWinDrawWithAlpha(2, 1, Draw, &opaque));
    ASSERT_NE(covered, nullptr);
    // The same colour over both backgrounds means an alpha of 255, so the colour is kept exactly
    // and neither flag is set.
    EXPECT_EQ(PixelAt(*covered, 1, 0), 0xFF336699u);
    EXPECT_FALSE(covered->has_transparency);
    EXPECT_FALSE(covered->has_alpha);
}

TEST(WinMetafile, HeadersAreReadOnlyWhereTheDataHoldsThem) {
    std::vector<uint8_t> placeable(64, 0);
    const uint8_t key[] = {0xD7, 0xCD, 0xC6, 0x9A};
    std::memcpy(placeable.data(), key, 4);
    // A box of 1440 x 720 units at 1440 units per inch: one inch by half.
    placeable[10] = 1440 & 0xFF, placeable[11] = 1440 >> 8;
    // The 16-bit fields are written low byte first. The left and top of the box stay 0, so right
    // and bottom are its width and height.
    placeable[12] = 720 & 0xFF, placeable[13] = 720 >> 8;
    placeable[14] = 1440 & 0xFF, placeable[15] = 1440 >> 8;
    KvWinMetafileHeader header = KvWinReadMetafileHeader(placeable.data(), placeable.size());
    EXPECT_EQ(header.kind, kKvWinMetafilePlaceable);
    // The box is 72 by 36 points. The division is in integers: 182880 / 96 is 1905, and 91440 / 96
    // is 952.5, cut to 952.
    EXPECT_EQ(header.xExtent, 72 * 2540 / 96);
    EXPECT_EQ(header.yExtent, 36 * 2540 / 96);
    // 0 units per inch would divide by zero: data of neither kind.
    placeable[14] = placeable[15] = 0;
    EXPECT_EQ(KvWinReadMetafileHeader(placeable.data(), placeable.size()).kind, kKvWinMetafileNone);
    EXPECT_EQ(KvWinReadMetafileHeader(placeable.data(), 21).kind, kKvWinMetafileNone);
    std::vector<uint8_t> enhanced(44, 0);
    // The signature takes bytes 40 to 43, so 44 bytes are the least that hold it. With 43 its last
    // byte is outside the data and must not be read.
    std::memcpy(enhanced.data() + 40, " EMF", 4);
    EXPECT_EQ(KvWinReadMetafileHeader(enhanced.data(), 44).kind, kKvWinMetafileEnhanced);
    EXPECT_EQ(KvWinReadMetafileHeader(enhanced.data(), 43).kind, kKvWinMetafileNone);
    EXPECT_EQ(KvWinReadMetafileHeader(nullptr, 0).kind, kKvWinMetafileNone);
    // Nothing plays: the stand-in has no interpreter.
    RECT rect{0, 0, 10, 10};
    EXPECT_FALSE(KvWinPlayMetafile(nullptr, nullptr, enhanced.data(), enhanced.size(), rect));
}

TEST(WinSnapshotSelection, ADragChoosesAClickOrEscapeNothing) {
    // Packs a point as mouse messages carry it, x in the low word and y in the high word. The
    // masks keep a negative coordinate from spilling into the other half.
    auto at = [](int x, int y) { return LPARAM((y & 0xFFFF) << 16 | (x & 0xFFFF)); };
    KvWinSnapshotSelection &state = KvWinSnapshotState();
    // The window procedure keeps its progress in this one shared state, so each gesture begins by
    // resetting it. A reset also puts the origin back to its default.
    state = KvWinSnapshotSelection();
    state.origin = POINT{100, 0};
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONDOWN, 0, at(10, 20));
    KvWinSnapshotWindowProc(nullptr, WM_MOUSEMOVE, 0, at(30, 25));
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONUP, 0, at(40, 60));
    EXPECT_TRUE(state.done);
    EXPECT_FALSE(state.cancelled);
    // The origin is added to the message's coordinates, 10 + 100. The far corner comes from the
    // release at (40, 60), not from the last move: 40 + 100 + 1 is 141 and 60 + 1 is 61.
    EXPECT_EQ(state.selected.left, 110);
    EXPECT_EQ(state.selected.top, 20);
    // Both corners are inside.
    EXPECT_EQ(state.selected.right, 141);
    EXPECT_EQ(state.selected.bottom, 61);
    state = KvWinSnapshotSelection();
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONDOWN, 0, at(10, 20));
    // Releasing two pixels away in both directions still counts as a click, which finishes the
    // selection with an empty rectangle and does not cancel it.
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONUP, 0, at(12, 22));
    EXPECT_TRUE(state.done);
    EXPECT_EQ(state.selected.right - state.selected.left, 0);
    EXPECT_EQ(state.selected.bottom - state.selected.top, 0);
    state = KvWinSnapshotSelection();
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONDOWN, 0, at(10, 20));
    // Escape in the middle of a drag both finishes and cancels, so done alone does not tell that
    // something was chosen. It also ends the drag, or later moves would go on with it.
    KvWinSnapshotWindowProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(state.done);
    EXPECT_TRUE(state.cancelled);
    EXPECT_FALSE(state.dragging);
}

TEST(WinSnapshotSelection, TheDragIsOutlinedByInvertingAndRestoredAfter) {
    auto at = [](int x, int y) { return LPARAM((y & 0xFFFF) << 16 | (x & 0xFFFF)); };
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HBITMAP bitmap = nullptr;
    uint32_t *pixels = nullptr;
    ASSERT_TRUE(KvWinCreateDibSection(dc, 40, 30, bitmap, pixels));
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (size_t i = 0; i < 40 * 30; i++)
        pixels[i] = 0xFF102030;
    // Inverting lets the same outline drawn a second time put the pixels back, with no copy of
    // them kept. The null brush keeps the inside out of it.
    SetROP2(dc, R2_NOT);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    auto pixel = [&](int x, int y) { return pixels[size_t(y) * 40 + size_t(x)]; };
    auto inverted = [&]() {
        size_t count = 0;
        // 0xEFDFCF is the background 0x102030 with each channel taken from 0xFF. The alpha byte is
        // expected to stay 0xFF.
        for (size_t i = 0; i < 40 * 30; i++)
            count += pixels[i] == 0xFFEFDFCF;
        return count;
    };
    KvWinSnapshotSelection &state = KvWinSnapshotState();
    state = KvWinSnapshotSelection();
    state.origin = POINT{100, 0};
    // The outline is drawn at the message's own coordinates; the origin of 100 only enters the
    // selected rectangle. It would otherwise fall outside these 40 columns.
    state.dc = dc;
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONDOWN, 0, at(5, 6));
    // The pressed point alone.
    EXPECT_EQ(inverted(), 1u);
    EXPECT_EQ(pixel(5, 6), 0xFFEFDFCFu);
    KvWinSnapshotWindowProc(nullptr, WM_MOUSEMOVE, 0, at(14, 10));
    // 10 x 5, both corners inside; the outline only, the last one gone.
    EXPECT_EQ(inverted(), size_t(2 * 10 + 2 * 3));
    EXPECT_EQ(pixel(5, 6), 0xFFEFDFCFu);
    EXPECT_EQ(pixel(14, 10), 0xFFEFDFCFu);
    EXPECT_EQ(pixel(9, 8), 0xFF102030u);
    // Dragged back past the anchor.
    KvWinSnapshotWindowProc(nullptr, WM_MOUSEMOVE, 0, at(2, 3));
    // The corners (2, 3) and (5, 6) make a 4 x 4 box, whose outline is 12 pixels. An exact count
    // also shows that nothing of the earlier 10 x 5 outline remains.
    EXPECT_EQ(inverted(), size_t(2 * 4 + 2 * 2));
    EXPECT_EQ(pixel(14, 10), 0xFF102030u);
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONUP, 0, at(2, 3));
    EXPECT_EQ(inverted(), 0u);
    EXPECT_TRUE(state.done);
    // The left edge is the smaller of the two x values, 2 + 100, although the drag started at 5.
    EXPECT_EQ(state.selected.left, 102);
    // Escape takes the outline away too.
    state = KvWinSnapshotSelection();
    // The reset cleared the DC as well, so it has to be set again before the next drag can draw.
    state.dc = dc;
    KvWinSnapshotWindowProc(nullptr, WM_LBUTTONDOWN, 0, at(5, 6));
    KvWinSnapshotWindowProc(nullptr, WM_MOUSEMOVE, 0, at(20, 20));
    EXPECT_GT(inverted(), 0u);
    KvWinSnapshotWindowProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(inverted(), 0u);
    EXPECT_TRUE(state.cancelled);
    // Moves without the button draw nothing.
    KvWinSnapshotWindowProc(nullptr, WM_MOUSEMOVE, 0, at(8, 8));
    EXPECT_EQ(inverted(), 0u);
    // The state outlives this test, so it must let go of the DC before the DC is deleted.
    state = KvWinSnapshotSelection();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(WinGdiRectangle, OnPixelsTheOutlineIsBlackAndTheInsideWhiteUnlessTheNullBrush) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    uint32_t *pixels = nullptr;
    ASSERT_TRUE(KvWinCreateDibSection(dc, 8, 8, bitmap, pixels));
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (size_t i = 0; i < 64; i++)
        pixels[i] = 0xFF808080;
    // SetROP2 returns the mode it replaces, so this also checks that a new DC starts with
    // R2_COPYPEN.
    EXPECT_EQ(SetROP2(dc, R2_COPYPEN), R2_COPYPEN);
    // Right and bottom are exclusive: the box covers columns 1 to 4 and rows 1 to 3. Its last
    // corner is therefore (4, 3), and (4, 4) keeps the grey.
    EXPECT_TRUE(Rectangle(dc, 1, 1, 5, 4));
    EXPECT_EQ(pixels[1 * 8 + 1], 0xFF000000u);
    EXPECT_EQ(pixels[3 * 8 + 4], 0xFF000000u);
    EXPECT_EQ(pixels[2 * 8 + 2], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[4 * 8 + 4], 0xFF808080u);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Made grey again, since the white left by the first call would hide whether the second one
    // filled.
    pixels[2 * 8 + 2] = 0xFF808080;
    EXPECT_TRUE(Rectangle(dc, 1, 1, 5, 4));
    EXPECT_EQ(pixels[2 * 8 + 2], 0xFF808080u);
    // A pen leaves the brush as it was; a brush that paints fills again.
    LOGBRUSH solid{BS_SOLID, 0x0000FF, 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 1, &solid, 0, nullptr);
    HBRUSH brush = CreateBrushIndirect(&solid);
    SelectObject(dc, pen);
    EXPECT_TRUE(Rectangle(dc, 1, 1, 5, 4));
    EXPECT_EQ(pixels[2 * 8 + 2], 0xFF808080u);
    // SelectObject returns the object of the same kind that it replaces. Getting the null brush
    // back shows that selecting the pen did not displace it.
    EXPECT_EQ(SelectObject(dc, brush), GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Rectangle(dc, 1, 1, 5, 4));
    EXPECT_EQ(pixels[2 * 8 + 2], 0xFFFFFFFFu);
    // Mostly off the pixels: what lies on them only.
    EXPECT_TRUE(Rectangle(dc, -100000, -100000, 100000, 3));
    // Row 2 is the last one above the exclusive bottom of 3, so the bottom edge is the only side
    // of this rectangle that crosses the pixels.
    EXPECT_EQ(pixels[2 * 8 + 0], 0xFF000000u);
    EXPECT_EQ(SetROP2(nullptr, R2_NOT), 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // The pen and brush were left selected, so they are deleted only after the DC that held them
    // is gone.
    DeleteObject(pen);
    DeleteObject(brush);
}


// 20 x 20 grey pixels on a memory DC.
struct GreyDib {
    GreyDib() {
        dc = CreateCompatibleDC(nullptr);
        EXPECT_TRUE(KvWinCreateDibSection(dc, 20, 20, bitmap, pixels));
        old = SelectObject(dc, bitmap);
        for (size_t i = 0; i < 400; i++)
            pixels[i] = 0xFF808080;
    }
    ~GreyDib() {
        // The original bitmap goes back first, so that ours is no longer selected when it is
        // deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    uint32_t at(int x, int y) const { return pixels[y * 20 + x]; }
    // Copies the pixels out, so two drawings can be compared whole and the copy may outlive its
    // DIB.
    std::vector<uint32_t> all() const { return std::vector<uint32_t>(pixels, pixels + 400); }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t *pixels = nullptr;
    HGDIOBJ old = nullptr;
};

TEST(WinArcs, AnglesBecomeRadialPointsOfArcsPiesAndEllipses) {
    const uint32_t grey = 0xFF808080, black = 0xFF000000, white = 0xFFFFFFFF;
    const RECT box = {0, 0, 19, 19};
    {
        GreyDib dib;
        KvWinDrawArc(dib.dc, nullptr, true, box, 30, 30);
        EXPECT_EQ(dib.all(), GreyDib().all()) << "equal angles draw nothing";
    }
    {
        // A whole turn is the ellipse of the box as it is.
        GreyDib dib, ellipse;
        // 45 and 405 are the same direction but a full 360 apart, so they must not be taken for
        // the equal angles above, which draw nothing.
        KvWinDrawArc(dib.dc, nullptr, true, box, 45, 405);
        Ellipse(ellipse.dc, 0, 0, 19, 19);
        EXPECT_EQ(dib.all(), ellipse.all());
    }
    {
        // Twelve o'clock to nine: the upper left quarter, its box one
        // larger to the right and bottom; on the second DC too.
        GreyDib dib, second;
        // Angles run counterclockwise from three o'clock. The pie fills its quarter white, while a
        // point in the upper right and one in the lower left stay grey.
        KvWinDrawArc(dib.dc, second.dc, true, box, 90, 180);
        EXPECT_EQ(dib.at(5, 5), white);
        EXPECT_EQ(dib.at(14, 5), grey);
        EXPECT_EQ(dib.at(5, 14), grey);
        EXPECT_EQ(dib.at(10, 0), black);
        EXPECT_EQ(dib.at(0, 10), black);
        EXPECT_EQ(second.all(), dib.all());
    }
    {
        // An arc keeps its box: its rim ends in the box's last column.
        GreyDib dib;
        // From six o'clock through three to twelve, the right half. The box ends before column 19,
        // so the rim is in column 18. Grey at (14, 9) shows that an arc, unlike a pie, fills
        // nothing.
        KvWinDrawArc(dib.dc, nullptr, false, box, -90, 90);
        EXPECT_EQ(dib.at(18, 9), black);
        EXPECT_EQ(dib.at(19, 9), grey);
        EXPECT_EQ(dib.at(14, 9), grey);
        EXPECT_EQ(dib.at(2, 9), grey);
    }
}

TEST(WinRegions, ADcIsClippedToAnEngineRegionThroughItsMapping) {
    KvGRegionRef region = nullptr;
    ASSERT_TRUE(KvGRegionCreate(&region));
    KvGRegionAddRect(region, KvGIntegerRectangleMake(0, 0, 10, 10));
    // The two squares meet only at a corner. Their bounding box would also take in (15, 5) and (5,
    // 15), so those points tell a real region clip from a clip to the bounds.
    KvGRegionAddRect(region, KvGIntegerRectangleMake(10, 10, 10, 10));
    {
        // Memory DCs map logical to device units one to one.
        GreyDib dib;
        ASSERT_TRUE(KvWinClipDcToRegion(dib.dc, region));
        // One unit larger than the pixels on each side, which puts the black outline off the
        // bitmap and leaves only the white fill to look at.
        Rectangle(dib.dc, -1, -1, 21, 21);
        EXPECT_EQ(dib.at(5, 5), 0xFFFFFFFFu);
        EXPECT_EQ(dib.at(15, 15), 0xFFFFFFFFu);
        EXPECT_EQ(dib.at(15, 5), 0xFF808080u);
        EXPECT_EQ(dib.at(5, 15), 0xFF808080u);
    }
    // A printer's points are 300 / 72 of its pixels.
    HDC printer = CreateDCW(nullptr, u"PDF", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    SetMapMode(printer, MM_ANISOTROPIC);
    SetWindowExtEx(printer, 72, 72, nullptr);
    SetViewportExtEx(printer, 300, 300, nullptr);
    SetViewportOrgEx(printer, 7, 0, nullptr);
    ASSERT_TRUE(KvWinClipDcToRegion(printer, region));
    const pixman_region32_t *clip = KvStandinDcClip(printer);
    ASSERT_NE(clip, nullptr);
    int count = 0;
    // The array belongs to the DC's clip, so it is read before DeleteDC. Pixman keeps rectangles
    // sorted from top to bottom, which fixes which square is boxes[0].
    const pixman_box32_t *boxes = pixman_region32_rectangles(const_cast<pixman_region32_t *>(clip), &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(boxes[0].x1, 7);
    // 10 points are 41.67 pixels, rounded to 42, plus the viewport origin of 7. The second square
    // starts at the same 49, so rounding opens no gap between them. The origin shifts x only: y
    // runs from 42 to 83, which is 83.33 rounded.
    EXPECT_EQ(boxes[0].x2, 49);
    EXPECT_EQ(boxes[1].x1, 49);
    EXPECT_EQ(boxes[1].y1, 42);
    EXPECT_EQ(boxes[1].y2, 83);
    DeleteDC(printer);
    // No DC: nothing selected, nothing reported done.
    EXPECT_FALSE(KvWinClipDcToRegion(nullptr, region));
    KvGRegionDestroy(region);
}

} // namespace
