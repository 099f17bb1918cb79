// Rectangles drawn on a DC's pixels (printer DCs draw their own): a one-pixel outline in the line mode
// (inverted or black) and a white inside unless the null brush is chosen,
// inside the DC's clip region.
#include <algorithm>

#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_internal.h"

namespace {

void Touch(const KvStandinDcPixels &target, int32_t x, int32_t y, bool outline, int mode) {
    int64_t column = int64_t(x) - target.originX, row = int64_t(y) - target.originY;
    if (column < 0 || row < 0 || column >= int64_t(target.width) || row >= int64_t(target.height))
        return;
    if (target.clip != nullptr && !pixman_region32_contains_point(target.clip, x, y, nullptr))
        return;
    uint32_t &pixel = target.pixels[size_t(row) * target.strideWords + size_t(column)];
    if (!outline)
        pixel = 0xFFFFFFFF;
    else if (mode == R2_NOT)
        pixel ^= 0x00FFFFFF;
    else
        pixel = 0xFF000000;
}

} // namespace

BOOL KvStandinPixelRectangle(HDC dc, int left, int top, int right, int bottom) {
    KvStandinDcPixels target;
    if (!KvStandinDcPixelsOf(dc, target))
        return FALSE;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1)
        return TRUE;
    int mode = KvStandinDcLineMode(dc);
    bool fill = !KvStandinDcHasNullBrush(dc);
    // Bounded by the pixels, so a huge rectangle costs no more than a fill.
    int32_t firstX = std::max<int32_t>(left, target.originX);
    int32_t lastX = std::min<int64_t>(int64_t(right) - 1, int64_t(target.originX) + target.width - 1);
    int32_t firstY = std::max<int32_t>(top, target.originY);
    int32_t lastY = std::min<int64_t>(int64_t(bottom) - 1, int64_t(target.originY) + target.height - 1);
    for (int32_t y = firstY; y <= lastY; y++) {
        bool edgeRow = y == top || y == bottom - 1;
        for (int32_t x = firstX; x <= lastX; x++) {
            bool outline = edgeRow || x == left || x == right - 1;
            if (outline || fill)
                Touch(target, x, y, outline, mode);
        }
    }
    if (target.window != nullptr) {
        if (KvStandinWindowSurface *surface = KvStandinSurfaceOf(target.window))
            surface->painted = true;
        KvStandinSurfaceChanged(target.window, RECT{left, top, right, bottom});
    }
    return TRUE;
}
