// halvex-win's paint surface over a stand-in window's WM_PAINT: only what
// the renderer drew inside the update region reaches the window; a paint
// whose renderer draws nothing blits nothing.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_region.h"
#include "platform/windows/engine/win_paint_surface.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_user.h"

namespace {

// Sends one paint through the surface for each case and then compares the window's pixels with
// what the case expects. SetUp whitens the window first, so a pixel that is still white was not
// reached by the red. paint() keeps the order of a real WM_PAINT: invalidate, BeginPaint, lock,
// draw, unlock, EndPaint.
constexpr uint32_t kWidth = 40, kHeight = 30;
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;

// The areas are in window coordinates, as x, y, width and height.
struct PaintCase {
    const char *name;
    KvGIntegerRectangle update;
    // What the renderer fills red through lockGraphics; none when empty.
    KvGIntegerRectangle drawn;
    // Where the window turns red: the drawn area inside the update region.
    KvGIntegerRectangle red;
};

class WinPaintSurfaceTest : public ::testing::TestWithParam<PaintCase> {
protected:
    void SetUp() override {
        WNDCLASSW plain = {};
        plain.lpfnWndProc = DefWindowProcW;
        plain.lpszClassName = u"KvPaintSurfaceTest";
        RegisterClassW(&plain);
        m_window = CreateWindowExW(0, u"KvPaintSurfaceTest", u"", WS_POPUP, 0, 0, int(kWidth), int(kHeight),
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        HDC dc = GetDC(m_window);
        BitBlt(dc, 0, 0, int(kWidth), int(kHeight), nullptr, 0, 0, WHITENESS);
        ReleaseDC(m_window, dc);
    }
    void TearDown() override { DestroyWindow(m_window); }

    // One WM_PAINT of the update area, the renderer filling the drawn one.
    void paint(const KvGIntegerRectangle &update, const KvGIntegerRectangle &drawn) {
        RECT invalid = {update.x, update.y, LONG(update.x + update.width), LONG(update.y + update.height)};
        InvalidateRect(m_window, &invalid, FALSE);
        KvGRegionRef region = nullptr;
        ASSERT_TRUE(KvGRegionCreate(&region));
        // The surface is given its update region apart from the DC, so the region must be the same
        // rectangle that was invalidated.
        KvGRegionSetRect(region, update);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_window, &ps);
        HDC blit = CreateCompatibleDC(nullptr);
        {
            // The inner block ends the surface's life before the two contexts it was given are
            // deleted or ended.
            KvWinPaintSurface surface(dc, blit, region, nullptr, true);
            ASSERT_TRUE(surface.lock());
            KvGContextRef context = nullptr;
            // A zero width stands for a renderer with nothing to draw: lockGraphics is skipped,
            // and the surface is just locked and unlocked.
            if (drawn.width != 0 && surface.lockGraphics(drawn, context)) {
                KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
                KvGContextAddRectangle(context, KvGRectangle{float(drawn.x), float(drawn.y), float(drawn.width),
                                                             float(drawn.height)});
                KvGContextFill(context);
                surface.unlockGraphics(drawn, context);
            }
            surface.unlock();
        }
        DeleteDC(blit);
        EndPaint(m_window, &ps);
        KvGRegionDestroy(region);
    }

    HWND m_window = nullptr;
};

// Right and bottom edges are outside: {20, 0, 20, 30} holds columns 20 to 39 but not 40. An empty
// area holds no point, so such a case expects white everywhere.
bool Inside(const KvGIntegerRectangle &area, uint32_t x, uint32_t y) {
    return int32_t(x) >= area.x && int32_t(y) >= area.y && int32_t(x) < area.x + int32_t(area.width) &&
           int32_t(y) < area.y + int32_t(area.height);
}

TEST_P(WinPaintSurfaceTest, OnlyWhatWasDrawnInTheUpdateRegionReachesTheWindow) {
    const PaintCase &paintCase = GetParam();
    paint(paintCase.update, paintCase.drawn);
    KvStandinWindowSurface *store = KvStandinSurfaceOf(m_window);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->pixels.size(), size_t(kWidth) * kHeight);
    // The top byte is forced on in the stored pixel, so the comparison is about colour and not
    // alpha.
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++)
            ASSERT_EQ(store->pixels[y * kWidth + x] | 0xFF000000u, Inside(paintCase.red, x, y) ? kRed : kWhite)
                << "at " << x << "," << y;
}

// The last two cases update just the right half. A fill of the whole window then turns columns 20
// to 39 red, while a fill of columns 0 to 9 misses the update and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Paints, WinPaintSurfaceTest,
    ::testing::Values(PaintCase{"nothing_drawn", {0, 0, kWidth, kHeight}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                      PaintCase{"a_corner_drawn", {0, 0, kWidth, kHeight}, {0, 0, 10, 10}, {0, 0, 10, 10}},
                      PaintCase{"drawn_beyond_the_update", {20, 0, 20, kHeight}, {0, 0, kWidth, kHeight},
                                {20, 0, 20, kHeight}},
                      PaintCase{"drawn_outside_the_update", {20, 0, 20, kHeight}, {0, 0, 10, 10}, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<PaintCase> &info) { return std::string(info.param.name); });

} // namespace
