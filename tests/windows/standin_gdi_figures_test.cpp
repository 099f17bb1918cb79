// The stand-in's figures of a bounding box on pixels (ellipses, pies,
// chords, arcs, rounded rectangles) inside a DC's clip, its user-styled
// pens, and ScrollWindowEx over a window's store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_printer.h"
#include "platform/windows/standin/win_user.h"
#include "tests/support/standin_window_probe.h"

namespace {

// Grey is neither the default pen's black nor the default brush's white, so a pixel's colour tells
// whether outline, inside or nothing reached it.
constexpr uint32_t kGrey = 0xFF808080u, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// A 20 x 20 grey DIB section selected into a memory DC.
class StandinFiguresTest : public ::testing::Test {
protected:
    void SetUp() override {
        KvStandinUserReset();
        BITMAPINFO info{};
        // The negative height puts the top row first in memory. At 32 bits a pixel the rows have
        // no padding, so pixel (x, y) is at index y * 20 + x, as at() assumes.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        // The bits belong to the bitmap, so this pointer is good only until TearDown deletes it.
        pixels = static_cast<uint32_t *>(bits);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        clear();
    }
    void TearDown() override {
        // A bitmap cannot be deleted while a DC holds it, so the old one goes back in first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
        KvStandinUserReset();
    }
    void clear() {
        for (int index = 0; index < 400; index++)
            pixels[index] = kGrey;
    }
    uint32_t at(int x, int y) const { return pixels[y * 20 + x]; }
    // The rows as text: '#' outline, '.' inside, ' ' untouched.
    std::string picture() const {
        std::string rows;
        for (int y = 0; y < 20; y++) {
            for (int x = 0; x < 20; x++)
                rows += at(x, y) == kBlack ? '#' : at(x, y) == kWhite ? '.' : at(x, y) == kGrey ? ' ' : '?';
            rows += '\n';
        }
        return rows;
    }
    HBITMAP bitmap = nullptr;
    uint32_t *pixels = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(StandinFiguresTest, AnEllipseFillsItsBoxUpToTheRightAndBottomEdges) {
    // Right and bottom edges are exclusive: the box covers columns 2 to 17 and rows 2 to 13, so
    // (17, 7) and (9, 13) are on the outline while (18, 7) and (9, 14) stay grey.
    ASSERT_TRUE(Ellipse(dc, 2, 2, 18, 14));
    // The outline meets the box's first and last pixels in each direction.
    EXPECT_EQ(at(9, 2), kBlack) << picture();
    EXPECT_EQ(at(9, 13), kBlack);
    EXPECT_EQ(at(2, 7), kBlack);
    EXPECT_EQ(at(17, 7), kBlack);
    EXPECT_EQ(at(9, 7), kWhite);
    for (auto [x, y] : {std::pair{9, 1}, {9, 14}, {1, 7}, {18, 7}, {2, 2}, {17, 13}})
        EXPECT_EQ(at(x, y), kGrey) << x << "," << y << "\n" << picture();
}

TEST_F(StandinFiguresTest, RadialPointsCutPiesChordsAndArcsCounterClockwise) {
    // From three o'clock to twelve: the upper right quarter.
    struct Case {
        const char *name;
        BOOL (*draw)(HDC, int, int, int, int, int, int, int, int);
        // The chord runs from (20, 10) to (10, 0). Pixel (13, 6) lies on its centre side and (16,
        // 4) beyond it, so a pie fills both, a chord just the second and an arc neither.
        uint32_t nearCentre, nearRim, otherQuarter;
    } cases[] = {
        {"pie", Pie, kWhite, kWhite, kGrey},
        {"chord", Chord, kGrey, kWhite, kGrey},
        {"arc", Arc, kGrey, kGrey, kGrey},
    };
    for (const Case &c : cases) {
        clear();
        // The last four numbers are two points that give directions from the centre (10, 10): (30,
        // 10) points right and (10, -5) up. They may lie outside the box, since the figure is cut
        // where the rays meet the ellipse.
        ASSERT_TRUE(c.draw(dc, 0, 0, 20, 20, 30, 10, 10, -5)) << c.name;
        EXPECT_EQ(at(13, 6), c.nearCentre) << c.name << "\n" << picture();
        EXPECT_EQ(at(16, 4), c.nearRim) << c.name << "\n" << picture();
        EXPECT_EQ(at(5, 5), c.otherQuarter) << c.name;
        EXPECT_EQ(at(14, 14), c.otherQuarter) << c.name;
        // The rim of the quarter is drawn, that of the others not.
        EXPECT_EQ(at(16, 3), kBlack) << c.name << "\n" << picture();
        EXPECT_EQ(at(3, 16), kGrey) << c.name;
    }
    // The same points the other way round: the three other quarters.
    clear();
    ASSERT_TRUE(Pie(dc, 0, 0, 20, 20, 10, -5, 30, 10));
    EXPECT_EQ(at(16, 4), kGrey) << picture();
    EXPECT_EQ(at(5, 5), kWhite);
    EXPECT_EQ(at(14, 14), kWhite);
    // Both rays the same: the whole ellipse.
    clear();
    ASSERT_TRUE(Pie(dc, 0, 0, 20, 20, 30, 10, 30, 10));
    EXPECT_EQ(at(5, 5), kWhite) << picture();
    EXPECT_EQ(at(16, 4), kWhite);
}

TEST_F(StandinFiguresTest, ARoundedRectangleLeavesItsCornersOut) {
    // A corner ellipse of 12 x 12 has a radius of 6. The centre of pixel (1, 1) is about 6.4 from
    // the arc's centre (6, 6), so it stays outside the outline.
    ASSERT_TRUE(RoundRect(dc, 0, 0, 20, 16, 12, 12));
    EXPECT_EQ(at(0, 0), kGrey) << picture();
    EXPECT_EQ(at(1, 1), kGrey);
    EXPECT_EQ(at(19, 15), kGrey);
    EXPECT_EQ(at(10, 0), kBlack);
    EXPECT_EQ(at(0, 8), kBlack);
    EXPECT_EQ(at(10, 15), kBlack);
    EXPECT_EQ(at(10, 8), kWhite);
    // Corners larger than the box make it an ellipse.
    clear();
    // The corner size of 100 is held to the box's 20 x 8, so the four arcs meet and no straight
    // edge is left.
    ASSERT_TRUE(RoundRect(dc, 0, 4, 20, 12, 100, 100));
    EXPECT_EQ(at(0, 4), kGrey) << picture();
    EXPECT_EQ(at(10, 4), kBlack);
}

TEST_F(StandinFiguresTest, FiguresKeepInsideAComplexClip) {
    // The squares touch at one corner only, so their union cannot be a single rectangle. Upper
    // right and lower left are outside it.
    HRGN clip = CreateRectRgn(0, 0, 10, 10), lower = CreateRectRgn(10, 10, 20, 20);
    ASSERT_EQ(CombineRgn(clip, clip, lower, RGN_OR), COMPLEXREGION);
    ASSERT_EQ(SelectClipRgn(dc, clip), COMPLEXREGION);
    ASSERT_TRUE(Ellipse(dc, 0, 0, 20, 20));
    EXPECT_EQ(at(7, 7), kWhite) << picture();
    EXPECT_EQ(at(13, 13), kWhite);
    EXPECT_EQ(at(13, 7), kGrey);
    EXPECT_EQ(at(7, 13), kGrey);
    EXPECT_EQ(at(0, 9), kBlack);
    // The right rim at row 9 is just above the lower square, which starts at row 10, so it is
    // clipped, while the left rim in the same row is drawn.
    EXPECT_EQ(at(19, 9), kGrey);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(lower);
}

TEST_F(StandinFiguresTest, NullPensAndBrushesLeaveTheirPartOut) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    ASSERT_TRUE(Ellipse(dc, 0, 0, 20, 20));
    EXPECT_EQ(picture().find('#'), std::string::npos) << picture();
    EXPECT_EQ(at(10, 10), kWhite);
    // An outline in the inverting mode drawn twice leaves nothing.
    clear();
    LOGBRUSH black{BS_SOLID, 0, 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 1, &black, 0, nullptr);
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // R2_NOT inverts what is there and ignores the pen's colour: 0x80 becomes 0x7F and a second
    // pass brings 0x80 back. Each outline pixel must be touched once a pass, since a second touch
    // would undo the first.
    SetROP2(dc, R2_NOT);
    ASSERT_TRUE(Ellipse(dc, 0, 0, 20, 20));
    EXPECT_EQ(at(10, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(at(10, 10), kGrey);
    ASSERT_TRUE(Ellipse(dc, 0, 0, 20, 20));
    EXPECT_EQ(picture().find_first_not_of(" \n"), std::string::npos) << picture();
    // Boxes without an inside and DCs without pixels draw nothing.
    EXPECT_TRUE(Ellipse(dc, 5, 5, 5, 15));
    EXPECT_FALSE(Ellipse(nullptr, 0, 0, 20, 20));
    DeleteObject(pen);
}

TEST(StandinUserStyledPens, TakeOneToSixteenLengthsNotAllZero) {
    LOGBRUSH red{BS_SOLID, 0x0000FF, 0};
    // Has 17 entries so that the refused count of seventeen still points at real data; the smaller
    // counts read its beginning.
    const DWORD dashes[17] = {4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const DWORD zeros[2] = {0, 0};
    const DWORD style = PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT;
    struct Case {
        const char *name;
        DWORD style, count;
        const DWORD *lengths;
        bool made;
    } cases[] = {
        {"two lengths", style, 2, dashes, true},
        {"sixteen", style, 16, dashes, true},
        {"seventeen", style, 17, dashes, false},
        {"none", style, 0, nullptr, false},
        {"all zero", style, 2, zeros, false},
        {"lengths for a solid pen", PS_GEOMETRIC | PS_SOLID, 2, dashes, false},
    };
    for (const Case &c : cases) {
        HPEN pen = ExtCreatePen(c.style, 3, &red, c.count, c.lengths);
        // Lengths go with PS_USERSTYLE alone: that style needs 1 to 16 of them with at least one
        // above zero, and a solid pen given two is refused.
        EXPECT_EQ(pen != nullptr, c.made) << c.name;
        if (pen != nullptr)
            DeleteObject(pen);
    }
}

// A window whose store holds each pixel's own position.
class StandinScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        KvStandinUserReset();
        WNDCLASSW windowClass = {0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"Plain"};
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        // WS_POPUP without a border leaves no frame, so the client area is the full 60 x 40 that
        // fill() writes.
        window = CreateWindowExW(0, u"Plain", u"", WS_POPUP, 0, 0, 60, 40, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        fill();
    }
    void TearDown() override {
        DestroyWindow(window);
        KvStandinUserReset();
    }
    void fill() {
        HDC dc = GetDC(window);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 60, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *bits = nullptr;
        HBITMAP source = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        for (uint32_t y = 0; y < 40; y++)
            for (uint32_t x = 0; x < 60; x++)
                static_cast<uint32_t *>(bits)[y * 60 + x] = Mark(x, y);
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, source);
        BitBlt(dc, 0, 0, 60, 40, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(source);
        ReleaseDC(window, dc);
        // Drops the paint still pending for the new window, so that updateBox() later shows only
        // what a test's own calls invalidated.
        ValidateRect(window, nullptr);
    }
    // Column in the lowest byte, row in the next, both below 256, so each pixel names where it
    // came from: (15, 20) is 0xFF00140F.
    static uint32_t Mark(uint32_t x, uint32_t y) { return 0xFF000000u | y << 8 | x; }
    uint32_t at(uint32_t x, uint32_t y) const { return StandinWindowPixel(window, int32_t(x), int32_t(y)); }
    RECT updateBox() const { return StandinUpdateBox(window); }
    HWND window = nullptr;
};

TEST_F(StandinScrollTest, TheAreaMovesAndWhatItUncoversIsInvalidated) {
    RECT area{10, 10, 30, 30};
    // Moving columns 10 to 29 right by 5 uncovers columns 10 to 14, one rectangle, hence
    // SIMPLEREGION and an update box from 10 to 15.
    EXPECT_EQ(ScrollWindowEx(window, 5, 0, &area, nullptr, nullptr, nullptr, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(at(20, 20), Mark(15, 20));
    // Pixels may land outside the area; those it left keep what they had.
    EXPECT_EQ(at(34, 20), Mark(29, 20));
    EXPECT_EQ(at(12, 20), Mark(12, 20));
    EXPECT_EQ(at(5, 20), Mark(5, 20));
    RECT box = updateBox();
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 15);
    EXPECT_EQ(box.bottom, 30);
}

TEST_F(StandinScrollTest, ADiagonalScrollUncoversAComplexRegionGivenBack) {
    HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
    RECT box{};
    // Content moves 4 left and 3 up, uncovering columns 56 to 59 and rows 37 to 39. That L shape
    // is a complex region, and its bounding box is the whole client area.
    EXPECT_EQ(ScrollWindowEx(window, -4, -3, nullptr, nullptr, uncovered, &box, 0), COMPLEXREGION);
    EXPECT_EQ(at(0, 0), Mark(4, 3));
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 60);
    EXPECT_EQ(box.bottom, 40);
    EXPECT_TRUE(PtInRegion(uncovered, 58, 10));
    EXPECT_TRUE(PtInRegion(uncovered, 10, 38));
    EXPECT_FALSE(PtInRegion(uncovered, 10, 10));
    // Without SW_INVALIDATE nothing waits to be painted.
    EXPECT_EQ(updateBox().right, 0);
    DeleteObject(uncovered);
}

TEST_F(StandinScrollTest, TheClipBoundsWhatChangesAndPendingPaintsMoveAlong) {
    RECT pending{0, 0, 4, 4};
    InvalidateRect(window, &pending, FALSE);
    RECT clip{0, 0, 30, 40};
    // The clip ends at column 30, so pixel 35 keeps its mark. The scroll uncovers columns 0 to 19
    // and the pending square moves to columns 20 to 23; together they make the box from 0 to 24.
    EXPECT_EQ(ScrollWindowEx(window, 20, 0, nullptr, &clip, nullptr, nullptr, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(at(25, 5), Mark(5, 5));
    EXPECT_EQ(at(35, 5), Mark(35, 5));
    RECT box = updateBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 24);
    // Without a window the call reports ERROR_REGION.
    EXPECT_EQ(ScrollWindowEx(nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr, 0), ERROR_REGION);
}

} // namespace
