// The graphics context's shapes: engine coordinates name pixel corners, so
// hairlines move to pixel centres; rounded corners and arcs are cubic pieces
// built in doubled integer units, as every engine shape has always been.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/drawing/engine_path.h"
#include "engine/drawing/graphics_context.h"

namespace {

// 36195 / 65536 is the quarter circle's cubic control length.
constexpr int64_t kQuarterControl = 36195;

// Back from doubled units: (21, 40) becomes (10.5, 20). Doubling lets whole numbers hold half-unit
// positions exactly.
KvGPoint Half(int64_t x, int64_t y) { return KvGPoint{float(x) * 0.5f, float(y) * 0.5f}; }

// Floats, because an inset may be half a unit, which KvRectangle's whole numbers can't hold.
struct InsetRect {
    float x, y, width, height;
};

InsetRect Inset(const KvRectangle &rect, float d) {
    // Sizes stop at 0 when the inset eats the whole shape: width 3 with d = 2 gives 0, not -1.
    // addArc relies on that when it tests for 0.
    return InsetRect{rect.x + d, rect.y + d, std::max(0.0f, rect.width - 2 * d), std::max(0.0f, rect.height - 2 * d)};
}

KvGRectangle ToG(const InsetRect &r) { return KvGRectangle{r.x, r.y, r.width, r.height}; }

// One cubic piece of the ellipse from angle e to f (degrees), doubled units.
void AddArcPiece(KvGContextRef context, int64_t cx, int64_t cy, int64_t rx, int64_t ry, int32_t e, int32_t f,
                 bool first) {
    double kx, ky;
    // A full quarter uses whole-number arithmetic with a fixed ratio: a radius of 100 gives
    // 3619500 / 65536, cut to 55.
    if (f - e == 90) {
        kx = double(rx * kQuarterControl / 65536);
        ky = double(ry * kQuarterControl / 65536);
    } else {
        // The usual control length for an arc, 4/3 of the tangent of a quarter of its angle;
        // dividing by 720 joins the quarter with the change from degrees. For 45 degrees and a
        // radius of 100 it is 26.5, cut to 26.
        double t = 4.0 / 3.0 * std::tan((f - e) * M_PI / 720);
        kx = std::trunc(rx * t);
        ky = std::trunc(ry * t);
    }
    double a = e * M_PI / 180, b = f * M_PI / 180;
    // The sine is subtracted because y grows downwards, so angles run anticlockwise on screen from
    // the right-hand side.
    double sx = cx + rx * std::cos(a), sy = cy - ry * std::sin(a);
    double ex = cx + rx * std::cos(b), ey = cy - ry * std::sin(b);
    auto point = [](double x, double y) { return Half(int64_t(std::trunc(x)), int64_t(std::trunc(y))); };
    // Later pieces go on from the end point of the one before; another move would break the arc
    // into separate subpaths.
    if (first)
        KvGContextMoveTo(context, point(sx, sy));
    // The control points lie on the tangents at both ends, forward from the start and back from
    // the end, which makes neighbouring pieces join smoothly.
    KvGContextCubicTo(context, point(sx - kx * std::sin(a), sy - ky * std::cos(a)),
                      point(ex + kx * std::sin(b), ey + ky * std::cos(b)), point(ex, ey));
}

// Replays an engine path into a library path; false on a command the
// record cannot hold.
bool ConvertPath(const KvPath *path, KvGPathRef &r_path) {
    // On true the caller owns r_path and must release it. On false there is nothing to release:
    // either no path was made or it has been released here.
    if (path == nullptr || !KvGPathCreateMutable(&r_path))
        return false;
    auto point = [&](uint32_t index) {
        // Fixed point with 8 fractional bits, kept to half units.
        const int32_t *v = path->coordinates + index * 2;
        // Dropping 7 of the 8 fractional bits leaves half units, rounded down: 448, or 1.75,
        // becomes 3 and then 1.5.
        return KvGPoint{float(v[0] >> 7) * 0.5f, float(v[1] >> 7) * 0.5f};
    };
    // Index of the next unused point, counted in points and not in coordinates.
    uint32_t p = 0;
    // The list has no length: it must finish with the end command, which is what stops the loop.
    for (const uint8_t *command = path->commands; *command != kKvPathCommandEnd; command++) {
        switch (*command) {
        case kKvPathCommandMoveTo:
            KvGPathMoveTo(r_path, point(p));
            break;
        case kKvPathCommandLineTo:
            KvGPathLineTo(r_path, point(p));
            break;
        case kKvPathCommandCubicTo:
            KvGPathCubicTo(r_path, point(p), point(p + 1), point(p + 2));
            break;
        case kKvPathCommandQuadraticTo:
            KvGPathQuadraticTo(r_path, point(p), point(p + 1));
            break;
        case kKvPathCommandClose:
            KvGPathCloseSubpath(r_path);
            break;
        default:
            KvGPathRelease(r_path);
            return false;
        }
        // Must advance by as many points as the case above has read, or every later command would
        // take the wrong coordinates.
        p += KvPathCommandPointCount(*command);
    }
    // The building calls above report nothing, so one check at the end covers a failure in any of
    // them.
    if (!KvGPathIsValid(r_path)) {
        KvGPathRelease(r_path);
        return false;
    }
    return true;
}

} // namespace

// With a device scale of 1.5, a span from 1 to 2 maps to 1.5 to 3, grows to 1 to 3, and comes back
// as 0.667 to 2. The device transform must be invertible.
KvGRectangle KvDeviceSnapRectangle(const KvGAffineTransform &device, const KvGRectangle &rect) {
    KvGRectangle mapped = KvGRectangleApplyAffineTransform(rect, device);
    float left = std::floor(mapped.x), top = std::floor(mapped.y);
    float right = std::ceil(mapped.x + mapped.width), bottom = std::ceil(mapped.y + mapped.height);
    return KvGRectangleApplyAffineTransform(KvGRectangle{left, top, right - left, bottom - top},
                                            KvGAffineTransformInvert(device));
}

// A stroke straddles its path, so moving in by half the width keeps it within the rectangle: with
// width 4 the path runs 2 inside the edge. A hairline moves by 0.5 whatever inside says, onto
// pixel centres.
float KvGraphicsContext::strokeInset(bool inside) const {
    if (m_lineWidth == 0)
        return 0.5f;
    return inside ? m_lineWidth / 2.0f : 0.0f;
}

// With inside set, the fill stops at the middle of an equally inset stroke, so no gap shows
// between border and fill.
float KvGraphicsContext::fillInset(bool inside) const {
    if (!inside)
        return 0.0f;
    return m_lineWidth == 0 ? 0.5f : m_lineWidth / 2.0f;
}

void KvGraphicsContext::drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    KvGContextBeginPath(m_context);
    // A line of width 1 at y = 3 is centred on 3.5 and so covers the pixel row from 3 to 4
    // exactly; unshifted, it would half cover two rows.
    KvGContextAddLine(m_context, KvGPoint{x1 + 0.5f, y1 + 0.5f}, KvGPoint{x2 + 0.5f, y2 + 0.5f});
    KvGContextStroke(m_context);
}

void KvGraphicsContext::drawLines(const KvPoint *points, uint16_t count, bool closed) {
    if (count == 0)
        return;
    KvGContextBeginPath(m_context);
    // A single point ignores closed. The save keeps the join, cap and miter limit set for the dot
    // from reaching later strokes.
    if (count == 1) {
        // A single point still shows: a tiny square stroked square-cornered.
        KvGContextSave(m_context);
        KvGContextSetStrokeJoinStyle(m_context, kKvGJoinStyleMiter);
        KvGContextSetStrokeCapStyle(m_context, kKvGCapStyleButt);
        KvGContextSetStrokeMiterLimit(m_context, 4);
        KvGContextAddDot(m_context, KvGPoint{points[0].x + 0.5f, points[0].y + 0.5f});
        KvGContextStroke(m_context);
        KvGContextRestore(m_context);
        return;
    }
    // Up to 64 points need no allocation. Longer lists go to the heap, and when memory runs out
    // nothing is drawn.
    KvGPoint stack[64];
    KvGPoint *converted = count <= 64 ? stack : new (std::nothrow) KvGPoint[count];
    if (converted == nullptr)
        return;
    for (uint16_t i = 0; i < count; i++)
        converted[i] = KvGPoint{points[i].x + 0.5f, points[i].y + 0.5f};
    if (closed)
        KvGContextAddPolygon(m_context, converted, count);
    else
        KvGContextAddPolyline(m_context, converted, count);
    KvGContextStroke(m_context);
    // Only the heap array may be deleted; comparing with stack tells the two apart.
    if (converted != stack)
        delete[] converted;
}

// Gathers all segments into one path, so they share a single stroke.
void KvGraphicsContext::drawSegments(const KvSegment *segments, uint16_t count) {
    KvGContextBeginPath(m_context);
    for (uint16_t i = 0; i < count; i++)
        KvGContextAddLine(m_context, KvGPoint{float(segments[i].x1), float(segments[i].y1)},
                          KvGPoint{float(segments[i].x2), float(segments[i].y2)});
    KvGContextStroke(m_context);
}

// The inset depends on the recorded line width, so setLineAttributes must come before this call.
void KvGraphicsContext::drawRect(const KvRectangle &rect, bool inside) {
    KvGContextBeginPath(m_context);
    KvGContextAddRectangle(m_context, ToG(Inset(rect, strokeInset(inside))));
    KvGContextStroke(m_context);
}

void KvGraphicsContext::fillRect(const KvRectangle &rect, bool inside) {
    KvGContextBeginPath(m_context);
    KvGContextAddRectangle(m_context, ToG(Inset(rect, fillInset(inside))));
    KvGContextFill(m_context);
}

// One path and one fill for all rectangles, without the inset that fillRect can apply.
void KvGraphicsContext::fillRects(const KvRectangle *rects, uint16_t count) {
    KvGContextBeginPath(m_context);
    for (uint16_t i = 0; i < count; i++)
        KvGContextAddRectangle(m_context,
                               KvGRectangle{float(rects[i].x), float(rects[i].y), float(rects[i].width),
                                            float(rects[i].height)});
    KvGContextFill(m_context);
}

void KvGraphicsContext::fillPolygon(const KvPoint *points, uint16_t count) {
    if (count == 0)
        return;
    KvGPoint stack[64];
    KvGPoint *converted = count <= 64 ? stack : new (std::nothrow) KvGPoint[count];
    if (converted == nullptr)
        return;
    // Fill corners move by a quarter unit, not by the half used for lines.
    for (uint16_t i = 0; i < count; i++)
        converted[i] = KvGPoint{points[i].x + 0.25f, points[i].y + 0.25f};
    KvGContextBeginPath(m_context);
    KvGContextAddPolygon(m_context, converted, count);
    KvGContextFill(m_context);
    if (converted != stack)
        delete[] converted;
}

// Traces the outline from the right end of the top edge, clockwise: a cubic for each corner and a
// line for each side, with the close supplying the top edge. A 100 by 40 rectangle with corner
// size 20 gives W 200, H 80 and R 20, so it starts at x = 90.
void KvGraphicsContext::addRoundRect(const KvRectangle &rect, uint16_t cornerSize, float inset) {
    InsetRect r = Inset(rect, inset);
    // Callers pass insets in steps of a half, so the doubled values are whole and the casts lose
    // nothing: x 10 with inset 0.5 becomes 21.
    int64_t X = int64_t(2 * r.x), Y = int64_t(2 * r.y), W = int64_t(2 * r.width), H = int64_t(2 * r.height);
    // The radius is half the corner size; doubled, the corner size itself.
    int64_t R = int64_t(2 * (cornerSize / 2.0));
    // Each radius is held to half its side on its own, so a large corner size on a flat rectangle
    // gives elliptical corners: R 60 with W 200 and H 80 leaves rx 60 and ry 40.
    int64_t rx = std::min(R, W / 2), ry = std::min(R, H / 2);
    int64_t kx = rx * kQuarterControl / 65536, ky = ry * kQuarterControl / 65536;
    KvGContextMoveTo(m_context, Half(X + W - rx, Y));
    KvGContextCubicTo(m_context, Half(X + W - rx + kx, Y), Half(X + W, Y + ry - ky), Half(X + W, Y + ry));
    KvGContextLineTo(m_context, Half(X + W, Y + H - ry));
    KvGContextCubicTo(m_context, Half(X + W, Y + H - ry + ky), Half(X + W - rx + kx, Y + H), Half(X + W - rx, Y + H));
    KvGContextLineTo(m_context, Half(X + rx, Y + H));
    KvGContextCubicTo(m_context, Half(X + rx - kx, Y + H), Half(X, Y + H - ry + ky), Half(X, Y + H - ry));
    KvGContextLineTo(m_context, Half(X, Y + ry));
    KvGContextCubicTo(m_context, Half(X, Y + ry - ky), Half(X + rx - kx, Y), Half(X + rx, Y));
    KvGContextCloseSubpath(m_context);
}

void KvGraphicsContext::drawRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) {
    KvGContextBeginPath(m_context);
    addRoundRect(rect, cornerSize, strokeInset(inside));
    KvGContextStroke(m_context);
}

void KvGraphicsContext::fillRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) {
    KvGContextBeginPath(m_context);
    addRoundRect(rect, cornerSize, fillInset(inside));
    KvGContextFill(m_context);
}

// Adds the arc to the current path; callers must begin the path first and draw only when this
// returns true. Angles are in degrees.
bool KvGraphicsContext::addArc(const KvRectangle &rect, uint16_t start, uint16_t angle, float inset, bool sector) {
    InsetRect r = Inset(rect, inset);
    if (r.width == 0 || r.height == 0 || angle == 0)
        return false;
    // The doubled centre is 2x + width, and the doubled radius is simply the width, so both stay
    // whole even when the real centre falls on a half.
    int64_t cx = int64_t(2 * r.x + r.width), cy = int64_t(2 * r.y + r.height);
    int64_t rx = int64_t(r.width), ry = int64_t(r.height);
    // More than a full turn is cut to 360, and the start is brought into 0..359.
    int32_t remaining = std::min<int32_t>(angle, 360), s = start % 360;
    bool first = true;
    while (remaining > 0) {
        // Cuts at the quarter lines, so a piece spans at most 90 degrees: a start of 30 and an
        // angle of 100 give 30 to 90 and 90 to 130. The remainder also holds once s has passed
        // 360.
        int32_t piece = std::min(remaining, 90 - s % 90);
        AddArcPiece(m_context, cx, cy, rx, ry, s, s + piece, first);
        first = false;
        remaining -= piece;
        s += piece;
    }
    // A sector gets its two straight sides from the line to the centre and the close. An open arc
    // is closed only when it makes a full turn, so that its ends join instead of showing caps.
    if (sector) {
        KvGContextLineTo(m_context, Half(cx, cy));
        KvGContextCloseSubpath(m_context);
    } else if (angle >= 360)
        KvGContextCloseSubpath(m_context);
    return true;
}

// Strokes the curve alone, without the lines to the centre that drawSector adds.
void KvGraphicsContext::drawArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) {
    KvGContextBeginPath(m_context);
    if (addArc(rect, start, angle, strokeInset(inside), false))
        KvGContextStroke(m_context);
}

void KvGraphicsContext::drawSector(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) {
    KvGContextBeginPath(m_context);
    if (addArc(rect, start, angle, strokeInset(inside), true))
        KvGContextStroke(m_context);
}

// Fills the pie shape, through the centre, and not the segment cut off by the chord.
void KvGraphicsContext::fillArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) {
    KvGContextBeginPath(m_context);
    if (addArc(rect, start, angle, fillInset(inside), true))
        KvGContextFill(m_context);
}

// Converts before touching the context, so a path that fails leaves the current path as it was and
// draws nothing.
void KvGraphicsContext::drawPath(const KvPath *path) {
    KvGPathRef converted;
    if (!ConvertPath(path, converted))
        return;
    KvGContextBeginPath(m_context);
    KvGContextAddPath(m_context, converted);
    KvGContextStroke(m_context);
    KvGPathRelease(converted);
}

void KvGraphicsContext::fillPath(const KvPath *path, bool evenOdd) {
    KvGPathRef converted;
    if (!ConvertPath(path, converted))
        return;
    // The save confines the even-odd rule to this fill; without evenOdd the rule already in force
    // applies.
    KvGContextSave(m_context);
    if (evenOdd)
        KvGContextSetFillRule(m_context, kKvGFillRuleEvenOdd);
    KvGContextBeginPath(m_context);
    KvGContextAddPath(m_context, converted);
    KvGContextFill(m_context);
    KvGContextRestore(m_context);
    // ConvertPath made this path for the caller, so it is released here, after the fill has used
    // it.
    KvGPathRelease(converted);
}
