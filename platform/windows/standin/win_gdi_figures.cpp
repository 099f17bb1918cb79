// GDI's figures of a bounding box (arcs, chords, pies, ellipses, rounded
// rectangles): one path for every kind of DC, drawn by the printer on its
// page and by the pixel drawing on stores and bitmaps.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

// Part of the unit circle scaled to the ellipse; cairo's angles grow
// clockwise on a page whose y grows downwards.
void AddEllipseArc(cairo_t *context, double cx, double cy, double rx, double ry, double from, double to,
                   bool counterClockwise) {
    // Saving and restoring confines the scaling to the building of the path. cairo stores path
    // points already transformed and keeps the path outside the saved state, so the arc survives
    // the restore and a later stroke keeps an even width.
    cairo_save(context);
    cairo_translate(context, cx, cy);
    cairo_scale(context, rx, ry);
    if (counterClockwise)
        cairo_arc_negative(context, 0, 0, 1, from, to);
    else
        cairo_arc(context, 0, 0, 1, from, to);
    cairo_restore(context);
}

void AddRoundRectangle(cairo_t *context, double left, double top, double right, double bottom, double a,
                       double b) {
    // A corner without width or height has no arc, and scaling by 0 would put the cairo context
    // into its error state, so such a box becomes a plain rectangle.
    if (a <= 0 || b <= 0) {
        cairo_rectangle(context, left, top, right - left, bottom - top);
        return;
    }
    // Four quarter turns, clockwise from the left end of the top-left corner. cairo_arc joins each
    // arc to the end of the one before with a straight line, which is how the sides arise.
    cairo_new_sub_path(context);
    AddEllipseArc(context, left + a, top + b, a, b, M_PI, 1.5 * M_PI, false);
    AddEllipseArc(context, right - a, top + b, a, b, 1.5 * M_PI, 2 * M_PI, false);
    AddEllipseArc(context, right - a, bottom - b, a, b, 0, 0.5 * M_PI, false);
    AddEllipseArc(context, left + a, bottom - b, a, b, 0.5 * M_PI, M_PI, false);
    cairo_close_path(context);
}

// Leaves the ray points and corner sizes at 0; the calls that need them fill them in before
// drawing.
KvStandinFigure Figure(KvStandinFigure::Kind kind, int left, int top, int right, int bottom) {
    return KvStandinFigure{kind, double(left), double(top), double(right), double(bottom), 0, 0, 0, 0, 0, 0};
}

BOOL Draw(HDC dc, const KvStandinFigure &figure) {
    return KvStandinIsPrinterDc(dc) ? KvStandinPrinterFigure(dc, figure) : KvStandinPixelFigure(dc, figure);
}

BOOL DrawArc(HDC dc, KvStandinFigure::Kind kind, int left, int top, int right, int bottom, int startX, int startY,
             int endX, int endY) {
    KvStandinFigure figure = Figure(kind, left, top, right, bottom);
    figure.startX = startX, figure.startY = startY, figure.endX = endX, figure.endY = endY;
    return Draw(dc, figure);
}

} // namespace

void KvStandinAddFigurePath(cairo_t *context, const KvStandinFigure &figure) {
    // Callers may give the corners in either order, while the radii below must come out positive.
    double left = std::min(figure.left, figure.right), right = std::max(figure.left, figure.right);
    double top = std::min(figure.top, figure.bottom), bottom = std::max(figure.top, figure.bottom);
    double rx = (right - left) / 2, ry = (bottom - top) / 2;
    // Written as a negation so that a NaN coordinate is turned away together with an empty box;
    // the divisions by rx and ry below rely on it.
    if (!(rx > 0 && ry > 0))
        return;
    double cx = left + rx, cy = top + ry;
    switch (figure.kind) {
    case KvStandinFigure::kRoundRect:
        // Corner sizes are whole ellipse widths, so they are halved, and then held to half the
        // box. A width of 300 on a box 100 wide gives 150, held to 50, and the two corners meet in
        // the middle.
        AddRoundRectangle(context, left, top, right, bottom, std::min(std::fabs(figure.cornerWidth) / 2, rx),
                          std::min(std::fabs(figure.cornerHeight) / 2, ry));
        return;
    case KvStandinFigure::kEllipse:
        cairo_new_sub_path(context);
        AddEllipseArc(context, cx, cy, rx, ry, 0, 2 * M_PI, false);
        cairo_close_path(context);
        return;
    default:
        break;
    }
    // A ray's angle on the circle the ellipse is scaled from.
    double from = std::atan2((figure.startY - cy) / ry, (figure.startX - cx) / rx);
    // In a box from (0, 0) to (200, 100), a start at (200, 50) gives 0 and an end at (100, 0)
    // gives -π/2: the upper right quarter. With the two exchanged, the end of 0 becomes -2π and
    // the arc covers the other three quarters.
    double to = std::atan2((figure.endY - cy) / ry, (figure.endX - cx) / rx);
    // Counter-clockwise on the page, a whole turn when the rays meet.
    if (to >= from)
        to -= 2 * M_PI;
    // From the centre, cairo adds the first ray as a line to the arc's start, and closing adds the
    // second. The other kinds start a new sub-path, so no line comes in from an earlier current
    // point.
    if (figure.kind == KvStandinFigure::kPie)
        cairo_move_to(context, cx, cy);
    else
        cairo_new_sub_path(context);
    AddEllipseArc(context, cx, cy, rx, ry, from, to, true);
    if (figure.kind != KvStandinFigure::kArc)
        cairo_close_path(context);
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) {
    return DrawArc(dc, KvStandinFigure::kArc, left, top, right, bottom, startX, startY, endX, endY);
}

BOOL Chord(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) {
    return DrawArc(dc, KvStandinFigure::kChord, left, top, right, bottom, startX, startY, endX, endY);
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) {
    return DrawArc(dc, KvStandinFigure::kPie, left, top, right, bottom, startX, startY, endX, endY);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return Draw(dc, Figure(KvStandinFigure::kEllipse, left, top, right, bottom));
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
    KvStandinFigure figure = Figure(KvStandinFigure::kRoundRect, left, top, right, bottom);
    figure.cornerWidth = cornerWidth, figure.cornerHeight = cornerHeight;
    return Draw(dc, figure);
}
