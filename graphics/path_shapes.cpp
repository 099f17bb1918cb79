// Closed shapes and arcs appended to paths: rectangles, rounded rectangles,
// ellipses, arcs, sectors and segments.
#include <algorithm>
#include <cmath>

#include "graphics/geometry_internal.h"
#include "graphics/path_internal.h"

// The handle length of a cubic quarter of the unit circle.
constexpr double kKvGQuarterCircleHandle = 0.5522847498307936;

// The edges are rounded to float first and the size is taken from them, so the width can differ
// slightly from twice the radius. A centre of (10, 10) with radii 4 and 2 gives the rectangle (6,
// 8) sized 8 by 4.
static KvGRectangle OvalOf(KvGPoint centre, KvGSize radii) {
    float left = centre.x - radii.width, top = centre.y - radii.height;
    float right = left + 2 * radii.width, bottom = top + 2 * radii.height;
    return KvGRectangle{left, top, right - left, bottom - top};
}

void KvGPathAppendOvalArc(KvGPathRef path, KvGRectangle oval, float start, float sweep, KvGPathArcLeadIn lead_in) {
    double cx = oval.x + oval.width / 2.0, cy = oval.y + oval.height / 2.0;
    double rx = oval.width / 2.0, ry = oval.height / 2.0;
    // The sign survives the clamp and gives the direction; a sweep of three half turns stays
    // whole, and one of three full turns is cut to one.
    double remaining = std::clamp<double>(sweep, -2 * M_PI, 2 * M_PI);
    double angle = start;
    auto point = [&](double t) { return KvGPoint{float(cx + rx * std::cos(t)), float(cy + ry * std::sin(t))}; };
    KvGPoint first = point(angle);
    if (lead_in == kKvGPathArcLeadInMoveTo)
        KvGPathAppendMoveTo(path, first);
    else if (lead_in == kKvGPathArcLeadInLineTo)
        KvGPathAppendSegment(path, kKvGPathCommandLineTo, &first);
    // With no sweep the path still receives the lead-in move or line, but no curve.
    if (remaining == 0)
        return;
    // The small allowance absorbs float rounding: a quarter turn held as a float is slightly over
    // M_PI / 2, and a plain ceil would split it in two. The lower limit of 1 serves sweeps so tiny
    // that the allowance takes them below zero.
    int pieces = std::max(1, int(std::ceil(std::fabs(remaining) / (M_PI / 2) - 1e-6)));
    double piece = remaining / pieces;
    // Handle length for one piece on the unit circle. A quarter turn gives about 0.5523, matching
    // kKvGQuarterCircleHandle, and a negative piece gives a negative k, which turns the handles to
    // face the other way.
    double k = 4.0 / 3.0 * std::tan(piece / 4);
    // A failed append invalidates the path, which ends the loop early.
    for (int i = 0; i < pieces && path->valid; i++) {
        // Each angle is worked out from the index instead of by repeated adding, so rounding
        // errors do not build up along the arc.
        double a = angle + i * piece, e = a + piece;
        double ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
        KvGPoint points[3] = {{float(cx + rx * (ca - k * sa)), float(cy + ry * (sa + k * ca))},
                              {float(cx + rx * (ce + k * se)), float(cy + ry * (se - k * ce))},
                              point(e)};
        KvGPathAppendSegment(path, kKvGPathCommandCubicTo, points);
    }
}

// A closed clockwise oval starting at its right-hand point, its quarters
// meeting at the rectangle's edges exactly.
static void AppendOval(KvGPathRef path, KvGRectangle oval) {
    // Neighbouring quarters reuse the same edge and centre values, so no rounded sine or cosine
    // can open a gap between them. For a width of 8, kx is 4 x 0.5523, about 2.21.
    float left = oval.x, top = oval.y, right = oval.x + oval.width, bottom = oval.y + oval.height;
    float cx = left + oval.width / 2, cy = top + oval.height / 2;
    float kx = float(oval.width / 2 * kKvGQuarterCircleHandle), ky = float(oval.height / 2 * kKvGQuarterCircleHandle);
    KvGPathAppendMoveTo(path, KvGPoint{right, cy});
    KvGPoint quarters[4][3] = {{{right, cy + ky}, {cx + kx, bottom}, {cx, bottom}},
                               {{cx - kx, bottom}, {left, cy + ky}, {left, cy}},
                               {{left, cy - ky}, {cx - kx, top}, {cx, top}},
                               {{cx + kx, top}, {right, cy - ky}, {right, cy}}};
    for (auto &quarter : quarters)
        KvGPathAppendSegment(path, kKvGPathCommandCubicTo, quarter);
    KvGPathAppendClose(path);
}

// The signs of the width and height are kept, unlike in the rounded version: a single negative
// side reverses the direction in which the outline winds.
void KvGPathAddRectangle(KvGPathRef path, KvGRectangle rectangle) {
    if (!KvGPathBeginMutation(path))
        return;
    float left = rectangle.x, top = rectangle.y;
    float right = left + rectangle.width, bottom = top + rectangle.height;
    KvGPathAppendMoveTo(path, KvGPoint{left, top});
    KvGPoint corners[3] = {{right, top}, {right, bottom}, {left, bottom}};
    for (KvGPoint &corner : corners)
        KvGPathAppendSegment(path, kKvGPathCommandLineTo, &corner);
    KvGPathAppendClose(path);
}

void KvGPathAddRoundedRectangle(KvGPathRef path, KvGRectangle rectangle, KvGSize radii) {
    if (!KvGPathBeginMutation(path))
        return;
    // Negative sizes are turned round here, because the radius fitting and the corner offsets
    // below need left <= right and top <= bottom.
    float left = std::min(rectangle.x, rectangle.x + rectangle.width);
    float right = std::max(rectangle.x, rectangle.x + rectangle.width);
    float top = std::min(rectangle.y, rectangle.y + rectangle.height);
    float bottom = std::max(rectangle.y, rectangle.y + rectangle.height);
    double rx = radii.width, ry = radii.height;
    // Written as a negated test so that a NaN radius also ends up here, with square corners.
    if (!(rx > 0) || !(ry > 0)) {
        KvGPathAppendMoveTo(path, KvGPoint{left, top});
        KvGPoint corners[3] = {{right, top}, {right, bottom}, {left, bottom}};
        for (KvGPoint &corner : corners)
            KvGPathAppendSegment(path, kKvGPathCommandLineTo, &corner);
        KvGPathAppendClose(path);
        return;
    }
    // Radii that do not fit shrink together, keeping the corners' shape.
    double scale = std::min({1.0, (right - left) / (2 * rx), (bottom - top) / (2 * ry)});
    // A 100 by 20 rectangle with radii of 20 gets a scale of min(1, 2.5, 0.5) = 0.5 and so radii
    // of 10. A rectangle with no width or height gets 0, and its corners collapse to points.
    rx *= scale;
    ry *= scale;
    // Distances from an edge to a curve handle, not from the corner's centre: a radius of 10 gives
    // about 4.48.
    float hx = float(rx * (1 - kKvGQuarterCircleHandle)), hy = float(ry * (1 - kKvGQuarterCircleHandle));
    float x1 = float(left + rx), x2 = float(right - rx), y1 = float(top + ry), y2 = float(bottom - ry);
    // The outline starts just after the top left corner and goes along the top edge first. When
    // the radii take up a whole side, its straight line has no length but is still appended, so
    // the command sequence is the same for any fitted radii.
    KvGPathAppendMoveTo(path, KvGPoint{x1, top});
    KvGPoint line;
    line = KvGPoint{x2, top};
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &line);
    KvGPoint corner_1[3] = {{right - hx, top}, {right, top + hy}, {right, y1}};
    KvGPathAppendSegment(path, kKvGPathCommandCubicTo, corner_1);
    line = KvGPoint{right, y2};
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &line);
    KvGPoint corner_2[3] = {{right, bottom - hy}, {right - hx, bottom}, {x2, bottom}};
    KvGPathAppendSegment(path, kKvGPathCommandCubicTo, corner_2);
    line = KvGPoint{x1, bottom};
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &line);
    KvGPoint corner_3[3] = {{left + hx, bottom}, {left, bottom - hy}, {left, y2}};
    KvGPathAppendSegment(path, kKvGPathCommandCubicTo, corner_3);
    line = KvGPoint{left, y1};
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &line);
    KvGPoint corner_4[3] = {{left, top + hy}, {left + hx, top}, {x1, top}};
    KvGPathAppendSegment(path, kKvGPathCommandCubicTo, corner_4);
    KvGPathAppendClose(path);
}

void KvGPathAddEllipse(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation) {
    if (!KvGPathBeginMutation(path))
        return;
    // Only an exact 0 takes the route whose points lie on the rectangle's edges; 360 degrees goes
    // through the general construction.
    if (rotation == 0) {
        AppendOval(path, OvalOf(centre, radii));
        return;
    }
    KvGPathAppendArcConstruction(path, centre, radii, 0, 6.2831855f, KvGDegreesToRadians(rotation),
                                 kKvGPathArcLeadInMoveTo);
    KvGPathAppendClose(path);
}

void KvGPathAddArc(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                   float end_angle) {
    if (!KvGPathBeginMutation(path))
        return;
    // The sweep is signed and not wrapped: from 350 to 10 degrees it goes back through 340
    // degrees, not forward through 20.
    float start = KvGDegreesToRadians(start_angle), sweep = KvGDegreesToRadians(end_angle - start_angle);
    if (rotation == 0) {
        // An unrotated arc with no sweep leaves the path without even a new move, so the current
        // point stays where it was.
        if (sweep != 0)
            KvGPathAppendOvalArc(path, OvalOf(centre, radii), start, sweep, kKvGPathArcLeadInMoveTo);
        return;
    }
    KvGPathAppendArcConstruction(path, centre, radii, start, sweep, KvGDegreesToRadians(rotation),
                                 kKvGPathArcLeadInMoveTo);
}

void KvGPathAddSector(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                      float end_angle) {
    if (!KvGPathBeginMutation(path))
        return;
    float start = KvGDegreesToRadians(start_angle), sweep = KvGDegreesToRadians(end_angle - start_angle);
    // The outline runs from the centre by a straight line to the start of the arc, then along the
    // arc, and the close supplies the second straight side. The line lead-in is what joins the arc
    // to the centre; a move would start a separate sub-path.
    KvGPathAppendMoveTo(path, centre);
    if (rotation == 0)
        KvGPathAppendOvalArc(path, OvalOf(centre, radii), start, sweep, kKvGPathArcLeadInLineTo);
    else
        KvGPathAppendArcConstruction(path, centre, radii, start, sweep, KvGDegreesToRadians(rotation),
                                     kKvGPathArcLeadInLineTo);
    KvGPathAppendClose(path);
}

void KvGPathAddSegment(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                       float end_angle) {
    if (!KvGPathBeginMutation(path))
        return;
    float start = KvGDegreesToRadians(start_angle), sweep = KvGDegreesToRadians(end_angle - start_angle);
    if (rotation == 0) {
        if (sweep != 0)
            KvGPathAppendOvalArc(path, OvalOf(centre, radii), start, sweep, kKvGPathArcLeadInMoveTo);
    } else {
        KvGPathAppendArcConstruction(path, centre, radii, start, sweep, KvGDegreesToRadians(rotation),
                                     kKvGPathArcLeadInMoveTo);
    }
    // The close draws the chord from the arc's end to its start, which is all that sets this shape
    // apart from KvGPathAddArc.
    KvGPathAppendClose(path);
}
