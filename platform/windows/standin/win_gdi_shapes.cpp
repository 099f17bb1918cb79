// Rectangles and figures drawn on a DC's pixels (printer DCs draw their
// own): a one-pixel outline in the line mode (inverted or black) unless the
// null pen is chosen, and a white inside unless the null brush is, inside
// the DC's clip region.
#include <cairo.h>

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

void Touched(const KvStandinDcPixels &target, const RECT &area) {
    if (target.window == nullptr)
        return;
    if (KvStandinWindowSurface *surface = KvStandinSurfaceOf(target.window))
        surface->painted = true;
    KvStandinSurfaceChanged(target.window, area);
}

// The device pixels of the box that lie on the target; false when none.
bool Covered(const KvStandinDcPixels &target, int64_t left, int64_t top, int64_t right, int64_t bottom,
             RECT &r_area) {
    int64_t firstX = std::max<int64_t>(left, target.originX), firstY = std::max<int64_t>(top, target.originY);
    int64_t endX = std::min<int64_t>(right, int64_t(target.originX) + target.width);
    int64_t endY = std::min<int64_t>(bottom, int64_t(target.originY) + target.height);
    if (endX <= firstX || endY <= firstY)
        return false;
    r_area = RECT{LONG(firstX), LONG(firstY), LONG(endX), LONG(endY)};
    return true;
}

// The pixels of the area that the figure's inside or outline covers, as an
// 8-bit mask (no antialiasing: a pixel is in or out).
cairo_surface_t *FigureMask(const KvStandinFigure &figure, const RECT &area, bool outline) {
    cairo_surface_t *mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, int(area.right - area.left), int(area.bottom - area.top));
    cairo_t *context = cairo_create(mask);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    cairo_translate(context, -double(area.left), -double(area.top));
    KvStandinAddFigurePath(context, figure);
    if (outline) {
        cairo_set_line_width(context, 1);
        cairo_stroke(context);
    } else {
        cairo_fill(context);
    }
    cairo_destroy(context);
    cairo_surface_flush(mask);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return nullptr;
    }
    return mask;
}

bool MaskCovers(cairo_surface_t *mask, int32_t column, int32_t row) {
    return mask != nullptr &&
           cairo_image_surface_get_data(mask)[size_t(row) * size_t(cairo_image_surface_get_stride(mask)) +
                                              size_t(column)] != 0;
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
    bool fill = !KvStandinDcHasNullBrush(dc), pen = !KvStandinDcHasNullPen(dc);
    // Bounded by the pixels, so a huge rectangle costs no more than a fill.
    RECT area;
    if (!Covered(target, left, top, right, bottom, area))
        return TRUE;
    for (int32_t y = area.top; y < area.bottom; y++) {
        bool edgeRow = y == top || y == bottom - 1;
        for (int32_t x = area.left; x < area.right; x++) {
            bool outline = pen && (edgeRow || x == left || x == right - 1);
            if (outline || fill)
                Touch(target, x, y, outline, mode);
        }
    }
    Touched(target, RECT{left, top, right, bottom});
    return TRUE;
}

BOOL KvStandinPixelFigure(HDC dc, const KvStandinFigure &given) {
    KvStandinDcPixels target;
    if (!KvStandinDcPixelsOf(dc, target))
        return FALSE;
    KvStandinFigure figure = given;
    if (figure.right < figure.left)
        std::swap(figure.left, figure.right);
    if (figure.bottom < figure.top)
        std::swap(figure.top, figure.bottom);
    RECT area;
    if (figure.right - figure.left < 1 || figure.bottom - figure.top < 1 ||
        !Covered(target, int64_t(figure.left), int64_t(figure.top), int64_t(figure.right), int64_t(figure.bottom),
                 area))
        return TRUE;
    // Through the centres of the edge pixels, as the outline of a rectangle.
    figure.left += 0.5, figure.top += 0.5, figure.right -= 0.5, figure.bottom -= 0.5;
    figure.startX += 0.5, figure.startY += 0.5, figure.endX += 0.5, figure.endY += 0.5;
    int mode = KvStandinDcLineMode(dc);
    bool closed = figure.kind != KvStandinFigure::kArc;
    cairo_surface_t *inside = closed && !KvStandinDcHasNullBrush(dc) ? FigureMask(figure, area, false) : nullptr;
    cairo_surface_t *outline = !KvStandinDcHasNullPen(dc) ? FigureMask(figure, area, true) : nullptr;
    for (int32_t y = area.top; y < area.bottom; y++)
        for (int32_t x = area.left; x < area.right; x++) {
            bool onOutline = MaskCovers(outline, x - area.left, y - area.top);
            if (onOutline || MaskCovers(inside, x - area.left, y - area.top))
                Touch(target, x, y, onOutline, mode);
        }
    if (inside != nullptr)
        cairo_surface_destroy(inside);
    if (outline != nullptr)
        cairo_surface_destroy(outline);
    Touched(target, area);
    return TRUE;
}
