// halvex-win's copy area: the display device's scrollStackArea within one
// window (the engine has no caller of it yet, so the display device is
// driven here), and copies between windows and bitmaps with the ink's
// raster operation.
#include <gtest/gtest.h>

#include "platform/windows/engine/win_copy_area.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"
#include "tests/support/standin_window_probe.h"

namespace {

// Counts at file level, because the window procedure is a plain function and cannot reach the
// fixture. SetUp sets it back to zero.
int s_paints = 0;

// BeginPaint and EndPaint are needed though nothing is drawn: they validate the update region.
// Without them the window would stay due for painting and the counts and update boxes below would
// be wrong.
LRESULT CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        s_paints++;
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Puts x in the low byte and y in the next, so a pixel tells where it came from: Mark(15, 20) is
// 0xFF00140F. Both must stay below 256, which the 60 x 40 size ensures.
uint32_t Mark(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x); }

// A shown 60 x 40 window whose store holds each pixel's position, and a
// 60 x 40 bitmap of the same marks.
class WinCopyAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        KvStandinUserReset();
        s_paints = 0;
        WNDCLASSW windowClass = {0, CountPaints, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"KvCopyAreaTest"};
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        window = CreateWindowExW(0, u"KvCopyAreaTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        blit1 = CreateCompatibleDC(nullptr);
        blit2 = CreateCompatibleDC(nullptr);
        ASSERT_TRUE(KvWinCreateDibSection(blit1, 60, 40, bitmap, bits));
        for (int32_t y = 0; y < 40; y++)
            for (int32_t x = 0; x < 60; x++)
                bits[y * 60 + x] = Mark(x, y);
        // Ink 3 is a plain copy, so the window starts with the same marks as the bitmap.
        KvWinCopyArea(blit1, blit2, {1, bitmap}, {0, window}, {0, 0, 60, 40}, 0, 0, 3, false);
        // Clears what showing the window left to be painted, so that an update box seen in a test
        // comes from its own scroll.
        ValidateRect(window, nullptr);
    }
    void TearDown() override {
        // The device contexts go before the bitmap, which should not be deleted while one of them
        // may still have it selected.
        DeleteDC(blit1);
        DeleteDC(blit2);
        DeleteObject(bitmap);
        DestroyWindow(window);
        KvStandinUserReset();
    }
    uint32_t at(int32_t x, int32_t y) const { return StandinWindowPixel(window, x, y); }
    RECT updateBox() const { return StandinUpdateBox(window); }
    KvWindowId id() const { return KvWindowId(reinterpret_cast<uintptr_t>(window)); }
    HWND window = nullptr;
    HDC blit1 = nullptr, blit2 = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t *bits = nullptr;
};

TEST_F(WinCopyAreaTest, AnAreaOfAStackWindowScrollsToItsNewPlace) {
    KvWinScreen screen;
    // The area is x, y, width and height, and the last two arguments are its new corner, so
    // everything moves 5 to the right. Pixel (20, 20) comes from (15, 20), and the area's last
    // pixel (29, 29) lands on (34, 29). The strip from x 10 to 14 is uncovered and keeps its old
    // pixels.
    screen.scrollStackArea(id(), {10, 10, 20, 20}, 15, 10);
    EXPECT_EQ(at(20, 20), Mark(15, 20));
    EXPECT_EQ(at(34, 29), Mark(29, 29));
    EXPECT_EQ(at(12, 20), Mark(12, 20));
    // Scrolls that do not invalidate leave nothing to paint.
    EXPECT_EQ(updateBox().right, 0);
    screen.setScrollInvalidates(true);
    // Moving down by 5 uncovers one rectangle, x 10 to 30 and y 10 to 15, which becomes the update
    // region.
    screen.scrollStackArea(id(), {10, 10, 20, 20}, 10, 15);
    RECT box = updateBox();
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.bottom, 15);
    EXPECT_EQ(box.right, 30);
    // A simple region waits for the next paint.
    EXPECT_EQ(s_paints, 0);
}

TEST_F(WinCopyAreaTest, AComplexRegionUncoveredIsPaintedAtOnce) {
    KvWinScreen screen;
    screen.setScrollInvalidates(true);
    // Moving by (4, 3) uncovers an L: a column 4 wide and a row 3 high. That is more than one
    // rectangle, so the window is painted inside the call. No message loop runs here, yet the
    // count is 1 and the update box is empty again.
    screen.scrollStackArea(id(), {10, 10, 20, 20}, 14, 13);
    EXPECT_EQ(at(14, 13), Mark(10, 10));
    EXPECT_EQ(s_paints, 1);
    EXPECT_EQ(updateBox().right, 0);
}

TEST_F(WinCopyAreaTest, BetweenWindowsAndBitmapsTheInkGivesTheRasterOperation) {
    HBITMAP other = nullptr;
    uint32_t *otherBits = nullptr;
    HDC maker = CreateCompatibleDC(nullptr);
    // The device context serves only to make the bitmap, which lives on after it is deleted.
    ASSERT_TRUE(KvWinCreateDibSection(maker, 10, 10, other, otherBits));
    DeleteDC(maker);
    for (int index = 0; index < 100; index++)
        otherBits[index] = 0xFF00FF00u;
    // Each function states the operation on whole 32-bit pixels, top byte included: notSrcCopy
    // turns 0xFF00FF00 into 0x00FF00FF, and srcXor of two opaque pixels clears the top byte.
    struct Case {
        const char *name;
        KvInk ink;
        uint32_t (*expected)(uint32_t source, uint32_t destination);
    } cases[] = {
        {"srcCopy", 3, [](uint32_t s, uint32_t) { return s; }},
        {"notSrcCopy", 12, [](uint32_t s, uint32_t) { return ~s; }},
        {"srcXor", 6, [](uint32_t s, uint32_t d) { return s ^ d; }},
        {"srcAnd", 1, [](uint32_t s, uint32_t d) { return s & d; }},
    };
    for (const Case &c : cases) {
        // Bitmap to window.
        uint32_t before = at(42, 31), beside = at(44, 31);
        // The 4 x 4 area lands on x 40 to 43 and y 30 to 33, so (42, 31) is inside and (44, 31) is
        // the first pixel beyond it. The source pixel is (4, 4) of the bitmap; the copies into the
        // bitmap below touch only its top left 2 x 2, so it stays 0xFF00FF00 in every round.
        KvWinCopyArea(blit1, blit2, {1, other}, {0, window}, {2, 3, 4, 4}, 40, 30, c.ink, false);
        EXPECT_EQ(at(42, 31), c.expected(0xFF00FF00u, before)) << c.name;
        EXPECT_EQ(at(44, 31), beside) << c.name;
        // Window to bitmap.
        before = otherBits[1 * 10 + 1];
        uint32_t source = at(6, 6);
        // The area starts at (5, 5) and goes to the origin, so window pixel (6, 6) arrives at (1,
        // 1), index 11 of the 10-wide bitmap.
        KvWinCopyArea(blit1, blit2, {0, window}, {1, other}, {5, 5, 2, 2}, 0, 0, c.ink, false);
        EXPECT_EQ(otherBits[1 * 10 + 1], c.expected(source, before)) << c.name;
        // Bitmap to bitmap.
        before = otherBits[0];
        KvWinCopyArea(blit1, blit2, {1, bitmap}, {1, other}, {7, 8, 1, 1}, 0, 0, c.ink, false);
        EXPECT_EQ(otherBits[0], c.expected(Mark(7, 8), before)) << c.name;
    }
    // A bitmap another DC holds cannot be selected: nothing is copied.
    HDC holder = CreateCompatibleDC(nullptr);
    // A bitmap can be selected into one device context at a time, so holding it here makes the
    // copy's own selection fail.
    HGDIOBJ old = SelectObject(holder, other);
    uint32_t kept = at(40, 30);
    KvWinCopyArea(blit1, blit2, {1, other}, {0, window}, {0, 0, 4, 4}, 40, 30, 12, false);
    EXPECT_EQ(at(40, 30), kept);
    // The old bitmap goes back in first, so that "other" is free to be deleted.
    SelectObject(holder, old);
    DeleteDC(holder);
    DeleteObject(other);
}

} // namespace
