// The stand-in's GDI part: the raster operations of BitBlt, DIB sections
// read back through GetObjectA and GetDIBits, rectangle regions and their
// data, window stores behind frames, WM_PAINT through UpdateWindow, the
// screen's DC over the stores in z-order, layered windows and the
// metafile calls that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"

namespace {

// A 32-bit bitmap, the address of its pixels, and the memory DC it is selected into. Tests draw
// through dc and check the result through pixels. old is the bitmap the DC held at first, which
// FreeDib needs to put back before it can delete anything.
struct Dib {
    HBITMAP bitmap = nullptr;
    uint32_t *pixels = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

// Makes a section and selects it into a DC of its own. The caller owns the result and passes it to
// FreeDib. Nothing is checked here, so a failed section shows up as null pixels in the caller.
Dib MakeDib(int width, int height) {
    BITMAPV4HEADER header{};
    header.bV4Size = sizeof header;
    header.bV4Width = width;
    // A negative height puts the top row first in memory, so pixel (x, y) is pixels[y * width + x]
    // throughout these tests.
    header.bV4Height = -height;
    header.bV4Planes = 1;
    header.bV4BitCount = 32;
    // The masks below fix each pixel as 0xAARRGGBB: 0xFF00FF00 is opaque green and 0xFFFF0000
    // opaque red.
    header.bV4V4Compression = BI_BITFIELDS;
    header.bV4RedMask = 0xFF0000;
    header.bV4GreenMask = 0xFF00;
    header.bV4BlueMask = 0xFF;
    header.bV4AlphaMask = 0xFF000000;
    Dib dib;
    void *bits = nullptr;
    // The section owns the pixel memory that comes back in bits, so dib.pixels is good until the
    // bitmap is deleted.
    dib.bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    dib.pixels = static_cast<uint32_t *>(bits);
    dib.dc = CreateCompatibleDC(nullptr);
    dib.old = SelectObject(dib.dc, dib.bitmap);
    return dib;
}

// The order matters: a bitmap still selected into a DC is not deleted, so the old one goes back
// first. dib keeps its stale handles afterwards and must not be used again.
void FreeDib(Dib &dib) {
    SelectObject(dib.dc, dib.old);
    DeleteDC(dib.dc);
    DeleteObject(dib.bitmap);
}

// Gets one entry per WM_PAINT that Painter handles. It is at namespace scope because a window
// procedure has no way to the fixture; SetUp empties it.
std::vector<UINT> s_paints;

// Fills the client area with opaque green, so a test can tell painted pixels from others by their
// value. Other messages take the default handling.
LRESULT Painter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    s_paints.push_back(message);
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as painted. Without it the update region would stay and a
    // second UpdateWindow would send WM_PAINT again.
    HDC dc = BeginPaint(window, &paint);
    Dib green = MakeDib(400, 400);
    for (int index = 0; index < 400 * 400; index++)
        green.pixels[index] = 0xFF00FF00u;
    // 400 by 400 is more than the client area of the windows made here (200 by 100 and 40 by 40),
    // so the blit relies on being clipped to the window.
    BitBlt(dc, 0, 0, 400, 400, green.dc, 0, 0, SRCCOPY);
    FreeDib(green);
    EndPaint(window, &paint);
    return 0;
}

class StandinGdiTest : public ::testing::Test {
protected:
    // The window state outlives a single test, so it is reset both before and after, and the class
    // is registered anew each time.
    void SetUp() override {
        KvStandinUserReset();
        s_paints.clear();
        // The fields go by position: no style, Painter as the procedure, no class bytes, 4 extra
        // bytes per window. The background brush is null, so the green can come from Painter's
        // blit alone.
        WNDCLASSW windowClass = {0, Painter, 0, 4, nullptr, nullptr, nullptr, nullptr, nullptr, u"Painter"};
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }
    void TearDown() override { KvStandinUserReset(); }
};

// One raster operation and its result computed on whole pixels. expected is a plain function
// pointer, which the lambdas below convert to because they capture nothing.
struct RopCase {
    const char *name;
    DWORD rop;
    uint32_t (*expected)(uint32_t source, uint32_t destination);
};

class StandinGdiRopTest : public StandinGdiTest, public ::testing::WithParamInterface<RopCase> {};

TEST_P(StandinGdiRopTest, EachRasterOperationCombinesSourceAndDestination) {
    const RopCase &c = GetParam();
    // The low bytes 0x0F and 0x3C hold all four pairs of a source and a destination bit, so no two
    // of the sixteen operations give the same pixel. SRCAND gives 0x8020480C, for example, and
    // SRCINVERT 0x7F939633. The alpha byte takes part like the others.
    const uint32_t source = 0xFF33CC0Fu, destination = 0x80A05A3Cu;
    Dib from = MakeDib(2, 1), to = MakeDib(2, 1);
    from.pixels[0] = from.pixels[1] = source;
    to.pixels[0] = to.pixels[1] = destination;
    // Source pixel 0 goes to destination pixel 1, which leaves destination pixel 0 as the one that
    // must stay.
    ASSERT_TRUE(BitBlt(to.dc, 1, 0, 1, 1, from.dc, 0, 0, c.rop));
    EXPECT_EQ(to.pixels[1], c.expected(source, destination)) << c.name;
    // Outside the rectangle nothing changes.
    EXPECT_EQ(to.pixels[0], destination) << c.name;
    FreeDib(from);
    FreeDib(to);
}

// These are the sixteen Boolean functions of two bits. For the codes given as numbers, bits 16 to
// 23 are the truth table, with 0xCC standing for the source and 0xAA for the destination: 0x22 is
// ~0xCC & 0xAA, which is notSrcAnd.
INSTANTIATE_TEST_SUITE_P(
    Inks, StandinGdiRopTest,
    ::testing::Values(RopCase{"clear", BLACKNESS, [](uint32_t, uint32_t) { return 0u; }},
                      RopCase{"srcAnd", SRCAND, [](uint32_t s, uint32_t d) { return s & d; }},
                      RopCase{"srcAndReverse", SRCERASE, [](uint32_t s, uint32_t d) { return s & ~d; }},
                      RopCase{"srcCopy", SRCCOPY, [](uint32_t s, uint32_t) { return s; }},
                      RopCase{"notSrcAnd", 0x220326, [](uint32_t s, uint32_t d) { return ~s & d; }},
                      RopCase{"noop", 0xAA0029, [](uint32_t, uint32_t d) { return d; }},
                      RopCase{"srcXor", SRCINVERT, [](uint32_t s, uint32_t d) { return s ^ d; }},
                      RopCase{"srcOr", SRCPAINT, [](uint32_t s, uint32_t d) { return s | d; }},
                      RopCase{"notSrcAndReverse", NOTSRCERASE, [](uint32_t s, uint32_t d) { return ~(s | d); }},
                      RopCase{"notSrcXor", 0x990066, [](uint32_t s, uint32_t d) { return ~(s ^ d); }},
                      RopCase{"reverse", DSTINVERT, [](uint32_t, uint32_t d) { return ~d; }},
                      RopCase{"srcOrReverse", 0xDD0228, [](uint32_t s, uint32_t d) { return s | ~d; }},
                      RopCase{"notSrcCopy", NOTSRCCOPY, [](uint32_t s, uint32_t) { return ~s; }},
                      RopCase{"notSrcOr", MERGEPAINT, [](uint32_t s, uint32_t d) { return ~s | d; }},
                      RopCase{"notSrcOrReverse", 0x7700E6, [](uint32_t s, uint32_t d) { return ~(s & d); }},
                      RopCase{"set", WHITENESS, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }}));

// A blit inside a clip of two boxes, from a source rectangle that runs off
// its bitmap: only pixels inside the clip and with a source change, each
// as one pixel's operation would; the same bitmap may be both.
TEST_F(StandinGdiTest, AClippedBlitChangesOnlyClippedPixelsWithASource) {
    constexpr int kSize = 12;
    // sourceX and sourceY are the source point for the target's corner (2, 2). With sameBitmap the
    // target's DC is also the source.
    struct Case {
        const char *name;
        DWORD rop;
        int sourceX, sourceY;
        bool sameBitmap;
    } cases[] = {
        {"copy", SRCCOPY, 2, 1, false},
        {"copy running off the source", SRCCOPY, 7, -2, false},
        {"invert running off the source", SRCINVERT, -3, 6, false},
        {"copy within one bitmap", SRCCOPY, 1, 2, true},
    };
    // Both patterns carry their coordinates, so a pixel fetched from the wrong place has the wrong
    // value. At (3, 2) the source is 0xFF03025A and the target 0xFF820003.
    auto sourcePixel = [](int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x5A; };
    auto targetPixel = [](int x, int y) { return 0xFF800000u | uint32_t(y) << 16 | uint32_t(x); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Dib from = MakeDib(kSize, kSize), to = MakeDib(kSize, kSize);
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                from.pixels[y * kSize + x] = sourcePixel(x, y);
                to.pixels[y * kSize + x] = c.sameBitmap ? sourcePixel(x, y) : targetPixel(x, y);
            }
        // A copy from before the blit, since untouched pixels are compared with it and the invert
        // case needs the old destination value.
        std::vector<uint32_t> before(to.pixels, to.pixels + kSize * kSize);
        // Right and bottom edges are exclusive: this box covers columns 0 to 4 and the second one
        // columns 7 to 11 in rows 3 to 5. Columns 5 and 6 lie in the gap between them.
        HRGN clip = CreateRectRgn(0, 0, 5, 12);
        HRGN second = CreateRectRgn(7, 3, 12, 6);
        CombineRgn(clip, clip, second, RGN_OR);
        SelectClipRgn(to.dc, clip);
        // The target covers columns and rows 2 to 9. The call must succeed even where the source
        // rectangle leaves its bitmap.
        ASSERT_TRUE(BitBlt(to.dc, 2, 2, 8, 8, c.sameBitmap ? to.dc : from.dc, c.sourceX, c.sourceY, c.rop));
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                // The blit's rectangle cut with the clip: 3 by 8 pixels from the first box and 3
                // by 3 from the second, 33 in all.
                bool inside = x >= 2 && x < 10 && y >= 2 && y < 10 && ((x < 5) || (x >= 7 && y >= 3 && y < 6));
                // The source point for target pixel (x, y). From (7, -2), target (2, 4) reads (7,
                // 0), while column 7 would read column 12, so the second box stays as it was. From
                // (-3, 6) it is the first box that gets nothing, as columns 2 to 4 map to -3 to
                // -1.
                int sx = c.sourceX + x - 2, sy = c.sourceY + y - 2;
                uint32_t expected = before[y * kSize + x];
                // For the single bitmap the expected value still comes from the pattern before the
                // blit. There each pixel takes its left neighbour, so copying left to right in
                // place would smear one column across the row.
                if (inside && sx >= 0 && sy >= 0 && sx < kSize && sy < kSize)
                    expected = c.rop == SRCCOPY ? sourcePixel(sx, sy) : sourcePixel(sx, sy) ^ expected;
                EXPECT_EQ(to.pixels[y * kSize + x], expected) << x << "," << y;
            }
        DeleteObject(second);
        DeleteObject(clip);
        FreeDib(from);
        FreeDib(to);
    }
}

TEST_F(StandinGdiTest, ADibSectionReadsBackInEitherRowOrder) {
    Dib dib = MakeDib(3, 2);
    for (int index = 0; index < 6; index++)
        dib.pixels[index] = 0xFF000000u | uint32_t(index);
    BITMAP record{};
    // GetObjectA returns the number of bytes it filled in, here the full BITMAP.
    ASSERT_EQ(GetObjectA(dib.bitmap, sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmWidth, 3);
    EXPECT_EQ(record.bmHeight, 2);
    EXPECT_EQ(record.bmWidthBytes, 12);
    // The record gives the section's own memory, not a copy, so both addresses must agree.
    EXPECT_EQ(record.bmBits, dib.pixels);
    // A bitmap a DC holds is not deleted.
    EXPECT_FALSE(DeleteObject(dib.bitmap));
    // Windows wants a bitmap out of its DC before GetDIBits reads it, and the DeleteObject below
    // can succeed only after this.
    SelectObject(dib.dc, dib.old);
    BITMAPINFO info{};
    // A positive height asks for the bottom row first, although the section itself is stored top
    // row first.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t bottomUp[6] = {};
    EXPECT_EQ(GetDIBits(dib.dc, dib.bitmap, 0, 2, bottomUp, &info, DIB_RGB_COLORS), 2);
    // Index 3 of the section starts its lower row, so it comes first here, and the upper row's
    // index 0 moves to place 3.
    EXPECT_EQ(bottomUp[0], 0xFF000003u);
    EXPECT_EQ(bottomUp[3], 0xFF000000u);
    info.bmiHeader.biHeight = -2;
    uint32_t topDown[6] = {};
    EXPECT_EQ(GetDIBits(dib.dc, dib.bitmap, 0, 2, topDown, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::memcmp(topDown, dib.pixels, sizeof topDown), 0);
    DeleteDC(dib.dc);
    EXPECT_TRUE(DeleteObject(dib.bitmap));
    // Neither a 24-bit section nor a size of 0 is made.
    BITMAPINFO bad{};
    bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // The depth is made valid again, so that the height of 0 is left as the one reason to refuse.
    bad.bmiHeader.biBitCount = 32;
    bad.bmiHeader.biHeight = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST_F(StandinGdiTest, RegionsCombineAndGiveTheirRectangles) {
    // Starts empty and collects the others. CombineRgn may write to a region that is also one of
    // its inputs, as the next calls do.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    HRGN a = CreateRectRgn(0, 0, 10, 1), b = CreateRectRgn(20, 5, 25, 8);
    EXPECT_EQ(CombineRgn(region, region, a, RGN_OR), SIMPLEREGION);
    EXPECT_EQ(CombineRgn(region, region, b, RGN_OR), COMPLEXREGION);
    // Moves both rectangles, to (1, 2, 11, 3) and (21, 7, 26, 10), which the values read back
    // below reflect.
    EXPECT_EQ(OffsetRgn(region, 1, 2), COMPLEXREGION);
    // Without a buffer the call returns the size needed: the header and one RECT for each
    // rectangle.
    DWORD size = GetRegionData(region, 0, nullptr);
    ASSERT_EQ(size, sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));
    std::vector<char> buffer(size);
    RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
    ASSERT_EQ(GetRegionData(region, size, data), size);
    EXPECT_EQ(data->rdh.nCount, 2u);
    RECT rects[2];
    std::memcpy(rects, data->Buffer, sizeof rects);
    EXPECT_EQ(rects[0].left, 1);
    EXPECT_EQ(rects[0].top, 2);
    EXPECT_EQ(rects[0].right, 11);
    EXPECT_EQ(rects[1].bottom, 10);
    EXPECT_EQ(data->rdh.rcBound.right, 26);
    HRGN copy = ExtCreateRegion(nullptr, size, data);
    ASSERT_NE(copy, nullptr);
    // (21, 7) is the first pixel of the second rectangle. (15, 7) is inside the bounds but in
    // neither rectangle, so a copy made from rcBound alone would fail the next check.
    EXPECT_TRUE(PtInRegion(copy, 21, 7));
    EXPECT_FALSE(PtInRegion(copy, 15, 7));
    // A count beyond the data given is refused.
    data->rdh.nCount = 3;
    EXPECT_EQ(ExtCreateRegion(nullptr, size, data), nullptr);
    // The result replaces what region held. An empty region is still an object and is deleted with
    // the others below.
    EXPECT_EQ(CombineRgn(region, a, a, RGN_DIFF), NULLREGION);
    for (HRGN each : {region, a, b, copy})
        EXPECT_TRUE(DeleteObject(each));
}

TEST_F(StandinGdiTest, AFramedWindowsStoreIsItsClientAreaAndPaintsThroughWmPaint) {
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    // The client area wanted, in screen coordinates: 200 by 100 at (100, 50).
    RECT rect{100, 50, 300, 150};
    ASSERT_TRUE(AdjustWindowRectEx(&rect, style, FALSE, 0));
    EXPECT_EQ(rect.left, 96);
    // The frame adds 4 on each side and the caption 23 on top, so the top goes from 50 to 23 and
    // the whole window is 208 by 131.
    EXPECT_EQ(rect.top, 50 - 4 - 23);
    EXPECT_EQ(rect.right, 304);
    EXPECT_EQ(rect.bottom, 154);
    HWND window = CreateWindowExW(0, u"Painter", u"", style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // Taking the frame off again gives back the area asked for: 208 - 8 = 200 and 131 - 8 - 23 =
    // 100.
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.top, rect.top);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 50);
    // A new window waits to be painted; UpdateWindow paints it once.
    ShowWindow(window, SW_SHOWNA);
    ASSERT_TRUE(UpdateWindow(window));
    ASSERT_TRUE(UpdateWindow(window));
    EXPECT_EQ(s_paints.size(), 1u);
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(KvStandinWindowStore(window, pixels, width, height));
    EXPECT_EQ(width, 200u);
    // The last pixel of the bottom row is green, so the paint reached the far corner of a store
    // that has no room for the frame.
    EXPECT_EQ(pixels[width * height - 1], 0xFF00FF00u);
    // A region invalidated is what the next paint gets.
    HRGN area = CreateRectRgn(10, 10, 20, 30);
    InvalidateRgn(window, area, FALSE);
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    // The earlier paint left nothing to update, so the region read here is just the one
    // invalidated above.
    EXPECT_EQ(GetUpdateRgn(window, update, FALSE), SIMPLEREGION);
    RECT box{};
    GetRgnBox(update, &box);
    EXPECT_EQ(box.bottom, 30);
    DeleteObject(area);
    DeleteObject(update);
    DestroyWindow(window);
}

TEST_F(StandinGdiTest, TheScreenDcShowsTheStoresInZOrderAndLayeredWindowsOnceUpdated) {
    HWND below = CreateWindowExW(0, u"Painter", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                                 nullptr);
    UpdateWindow(below);
    // The windows overlap in columns and rows 20 to 39. Of the points checked below, (30, 30) is
    // in both, (10, 10) in the lower one only and (50, 50) in the upper one only.
    HWND above = CreateWindowExW(WS_EX_LAYERED, u"Painter", u"", WS_POPUP | WS_VISIBLE, 20, 20, 40, 40, nullptr,
                                 nullptr, nullptr, nullptr);
    // Drawn through GetDC, without UpdateWindow, so that Painter's green does not replace the red.
    HDC aboveDc = GetDC(above);
    Dib red = MakeDib(40, 40);
    for (int index = 0; index < 40 * 40; index++)
        red.pixels[index] = 0xFFFF0000u;
    BitBlt(aboveDc, 0, 0, 40, 40, red.dc, 0, 0, SRCCOPY);
    ReleaseDC(above, aboveDc);
    Dib shot = MakeDib(60, 60);
    HDC screen = GetDC(nullptr);
    // CAPTUREBLT asks for layered windows too. Even so the upper window stays out until its
    // attributes are set, and the later blits show it without the flag.
    ASSERT_TRUE(BitBlt(shot.dc, 0, 0, 60, 60, screen, 0, 0, SRCCOPY | CAPTUREBLT));
    // The layered window shows nothing yet.
    EXPECT_EQ(shot.pixels[30 * 60 + 30], 0xFF00FF00u);
    // Where no window shows, the screen reads as opaque black.
    EXPECT_EQ(shot.pixels[50 * 60 + 50], 0xFF000000u);
    // An alpha of 255 shows the store unblended, so the exact red can be expected. The color key
    // of 0 has no effect without LWA_COLORKEY.
    ASSERT_TRUE(SetLayeredWindowAttributes(above, 0, 255, LWA_ALPHA));
    BitBlt(shot.dc, 0, 0, 60, 60, screen, 0, 0, SRCCOPY);
    EXPECT_EQ(shot.pixels[30 * 60 + 30], 0xFFFF0000u);
    EXPECT_EQ(shot.pixels[10 * 60 + 10], 0xFF00FF00u);
    // Raised, the lower window covers it again where they meet.
    SetWindowPos(below, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    BitBlt(shot.dc, 0, 0, 60, 60, screen, 0, 0, SRCCOPY);
    EXPECT_EQ(shot.pixels[30 * 60 + 30], 0xFF00FF00u);
    EXPECT_EQ(shot.pixels[50 * 60 + 50], 0xFFFF0000u);
    ReleaseDC(nullptr, screen);
    BOOL composition = FALSE;
    EXPECT_EQ(DwmIsCompositionEnabled(&composition), 0);
    EXPECT_TRUE(composition);
    FreeDib(red);
    FreeDib(shot);
}

TEST_F(StandinGdiTest, NeitherMetafileCallPlaysAnything) {
    const BYTE data[64] = {0xD7, 0xCD, 0xC6, 0x9A};
    // Null is how both calls report failure, so callers must be ready for it whatever data they
    // pass.
    EXPECT_EQ(SetWinMetaFileBits(sizeof data, data, nullptr, nullptr), nullptr);
    EXPECT_EQ(SetEnhMetaFileBits(sizeof data, data), nullptr);
}

} // namespace
