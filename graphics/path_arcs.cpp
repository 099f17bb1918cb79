// The library's elliptic arc construction and the arcs that end at a point:
// with flags, continuing the last segment, and rounded corners.
#include <cmath>

#include "graphics/geometry_internal.h"
#include "graphics/path_internal.h"

// Turns elliptic arcs into cubic segments of at most a quarter turn each. Arcs given by their end
// point are first solved for centre, start angle and sweep in KvGPathAppendEllipticArcTo, then cut
// up by KvGPathAppendArcConstruction and written by AppendPiece. The append functions expect a
// path already cleared for changes, which the public entry points check. Angles are radians
// inside, while the rotation given with an end point is in degrees.
constexpr float kKvGQuarterTurn = 1.5707964f;
constexpr float kKvGFullTurn = 6.2831855f;
// Handle factor of a quarter-turn piece.
constexpr float kKvGQuarterPieceHandle = 0.551784f;

// Signed angle from u to v, single precision.
static float AngleBetween(KvGPoint u, KvGPoint v) {
    // Clamping guards acos against a cosine rounded just past 1. A zero-length vector makes the
    // cosine NaN, which fmax turns into -1, giving an angle of pi.
    float cosine = (u.x * v.x + u.y * v.y) / (std::sqrt(u.x * u.x + u.y * u.y) * std::sqrt(v.x * v.x + v.y * v.y));
    float angle = std::acos(std::fmin(std::fmax(cosine, -1.0f), 1.0f));
    // The cross product supplies the sign: from (1, 0) to (0, 1) is +pi/2, and the reverse is
    // -pi/2.
    return u.x * v.y - u.y * v.x < 0 ? -angle : angle;
}

static void AppendPiece(KvGPathRef path, KvGPoint centre, KvGSize radii, float start, float piece, float rotation,
                        KvGPathArcLeadIn lead_in) {
    float end = start + piece;
    float k;
    // Exact comparison works because KvGPathAppendArcConstruction passes the constant itself,
    // times 1 or -1. Other pieces use the tangent formula: an eighth turn gives k of about 0.265.
    // A negative piece has a negative k, which turns the handles round.
    if (piece == kKvGQuarterTurn)
        k = kKvGQuarterPieceHandle;
    else if (piece == -kKvGQuarterTurn)
        k = -kKvGQuarterPieceHandle;
    else
        k = 4.0f / 3.0f * std::tan(piece / 4);
    float rx = radii.width, ry = radii.height;
    float ca = std::cos(start), sa = std::sin(start), ce = std::cos(end), se = std::sin(end);
    KvGPoint unrotated[4] = {{rx * ca, ry * sa},
                             {rx * (ca - k * sa), ry * (sa + k * ca)},
                             {rx * (ce + k * se), ry * (se - k * ce)},
                             {rx * ce, ry * se}};
    float cr = std::cos(rotation), sr = std::sin(rotation);
    KvGPoint points[4];
    for (int i = 0; i < 4; i++)
        points[i] = KvGPoint{centre.x + unrotated[i].x * cr - unrotated[i].y * sr,
                             centre.y + unrotated[i].x * sr + unrotated[i].y * cr};
    // With no lead-in the path must already stand at points[0], which is then not written.
    if (lead_in == kKvGPathArcLeadInMoveTo)
        KvGPathAppendMoveTo(path, points[0]);
    else if (lead_in == kKvGPathArcLeadInLineTo)
        KvGPathAppendSegment(path, kKvGPathCommandLineTo, &points[0]);
    KvGPathAppendSegment(path, kKvGPathCommandCubicTo, &points[1]);
}

void KvGPathAppendArcConstruction(KvGPathRef path, KvGPoint centre, KvGSize radii, float start, float sweep,
                                  float rotation, KvGPathArcLeadIn lead_in) {
    start = std::fmod(start, kKvGFullTurn);
    float remaining = std::fabs(sweep);
    float direction = sweep < 0 ? -1.0f : 1.0f;
    // NaN sweeps emit nothing.
    while (remaining > 0 && path->valid) {
        // A remainder equal to the float quarter turn is not below the double limit, so it is
        // taken as a full quarter. A full turn thus ends at exactly zero after four pieces.
        float piece = static_cast<double>(remaining) < 1.5707963267948966 ? remaining : kKvGQuarterTurn;
        AppendPiece(path, centre, radii, start, direction * piece, rotation, lead_in);
        // The lead-in belongs to the first piece, and the later ones continue from its end.
        lead_in = kKvGPathArcLeadInNone;
        remaining -= piece;
        start += direction * piece;
    }
}

// The two candidate centres of the rotated frame and the sweep between
// them (steps 3-6 of the endpoint form).
void KvGPathAppendEllipticArcTo(KvGPathRef path, KvGSize radii, float rotation, bool has_flags, bool large_arc,
                                bool sweep, KvGPoint end) {
    if (radii.width == 0 || radii.height == 0) {
        KvGPathAppendSegment(path, kKvGPathCommandLineTo, &end);
        return;
    }
    // On an empty path the arc starts at the origin, matching the move-to that
    // KvGPathAppendSegment inserts there.
    KvGPoint start = {0, 0};
    KvGPathCurrentPoint(path, start);
    if (start.x == end.x && start.y == end.y)
        return;
    float phi = KvGDegreesToRadians(rotation);
    float cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    KvGPoint middle = {(start.x + end.x) / 2, (start.y + end.y) / 2};
    KvGPoint half = {(start.x - end.x) / 2, (start.y - end.y) / 2};
    // The start point relative to the chord's middle, turned into the ellipse's axes. The end
    // point is then (-x1, -y1).
    float x1 = cos_phi * half.x + sin_phi * half.y;
    float y1 = -sin_phi * half.x + cos_phi * half.y;
    float rx = std::fabs(radii.width), ry = std::fabs(radii.height);
    float lambda = (y1 * y1) / (ry * ry) + (x1 * x1) / (rx * rx);
    float cx = 0, cy = 0;
    // The radii are too small to span the chord, so both grow until they just do, and the centre
    // is the middle. Radius 5 over a chord of 20 has lambda 4 and becomes radius 10.
    if (lambda > 1) {
        float root = std::sqrt(lambda);
        rx *= root;
        ry *= root;
    } else {
        // Rounding may take the numerator just below 0 when the chord fits
        // the ellipse exactly.
        float f = std::sqrt(std::fmax(0.0f, rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1) /
                            (ry * ry * x1 * x1 + rx * rx * y1 * y1));
        // The sign picks one of two mirrored centres. With radius 5 from (0, 0) to (6, 0), f is
        // 4/3 and the centre is (3, 4), or (3, -4) when the flags are equal.
        if (has_flags && large_arc == sweep)
            f = -f;
        cx = f * rx * y1 / ry;
        cy = -f * ry * x1 / rx;
    }
    if (!has_flags) {
        // The candidate (this one or its negation) and the direction along
        // which the arc leaves the current point as the last segment did.
        sweep = true;
        KvGPoint before;
        // Without a distinct earlier point there is no direction to continue, so the first centre
        // and a positive sweep stand.
        if (KvGPathGetPreviousPoint(path, &before) && (before.x != start.x || before.y != start.y)) {
            KvGPoint q = {before.x - middle.x, before.y - middle.y};
            KvGPoint q_rotated = {cos_phi * q.x + sin_phi * q.y, -sin_phi * q.x + cos_phi * q.y};
            KvGPoint tangent = {x1 - q_rotated.x, y1 - q_rotated.y};
            KvGPoint n1 = {(x1 - cx) / rx, (y1 - cy) / ry}, n2 = {(x1 + cx) / rx, (y1 + cy) / ry};
            // Tangents of the two candidate ellipses at the start, pointing towards decreasing
            // angle. An incoming direction more than pi/2 away from one therefore means a positive
            // sweep.
            KvGPoint g1 = {rx * n1.y, -ry * n1.x}, g2 = {rx * n2.y, -ry * n2.x};
            const double pi = 3.141592653589793;
            double s = std::fabs(AngleBetween(tangent, g1)), u = std::fabs(AngleBetween(tangent, g2));
            // Compares how far each tangent line is from the incoming direction, whichever way it
            // points. A tie keeps the first centre.
            if (std::fmin(u, pi - u) >= std::fmin(s, pi - s)) {
                sweep = s > pi - s;
            } else {
                cx = -cx;
                cy = -cy;
                sweep = u > pi - u;
            }
        }
    }
    KvGPoint centre = {cos_phi * cx - sin_phi * cy + middle.x, sin_phi * cx + cos_phi * cy + middle.y};
    KvGPoint u1 = {(x1 - cx) / rx, (y1 - cy) / ry}, u2 = {(-x1 - cx) / rx, (-y1 - cy) / ry};
    float theta = AngleBetween(KvGPoint{1, 0}, u1);
    float delta = std::fmod(AngleBetween(u1, u2), kKvGFullTurn);
    // Takes the sweep the other way round when its sign disagrees: -pi/2 with sweep set becomes 3
    // pi/2.
    if (sweep && delta < 0)
        delta = static_cast<float>(delta + 6.283185307179586);
    else if (!sweep && delta > 0)
        delta = static_cast<float>(delta - 6.283185307179586);
    KvGPathAppendArcConstruction(path, centre, KvGSize{rx, ry}, theta, delta, phi, kKvGPathArcLeadInNone);
}

void KvGPathEllipticArcToWithFlags(KvGPathRef path, KvGSize radii, float rotation, bool large_arc, bool sweep,
                                   KvGPoint end) {
    if (KvGPathBeginMutation(path))
        KvGPathAppendEllipticArcTo(path, radii, rotation, true, large_arc, sweep, end);
}

void KvGPathEllipticArcTo(KvGPathRef path, KvGSize radii, float rotation, KvGPoint end) {
    if (KvGPathBeginMutation(path))
        KvGPathAppendEllipticArcTo(path, radii, rotation, false, false, false, end);
}

void KvGPathArcTo(KvGPathRef path, KvGPoint through, KvGPoint end, float radius) {
    if (!KvGPathIsValid(path) || !path->is_mutable)
        return;
    KvGPoint start = {0, 0};
    KvGPathCurrentPoint(path, start);
    KvGPoint e1 = {start.x - through.x, start.y - through.y}, e2 = {end.x - through.x, end.y - through.y};
    float h = AngleBetween(e1, e2);
    // Distance from the corner to where the circle touches each leg. From (0, 0) through (10, 0)
    // to (10, 10) with radius 2, m is 2, so t1 is (8, 0) and t2 is (10, 2).
    float m = std::fabs(radius / std::tan(h / 2));
    float l1 = std::sqrt(e1.x * e1.x + e1.y * e1.y), l2 = std::sqrt(e2.x * e2.x + e2.y * e2.y);
    // A leg no longer than m has no room for the touching point, so its own end is used.
    KvGPoint t1 = l1 > m ? KvGPoint{through.x + e1.x * (m / l1), through.y + e1.y * (m / l1)} : start;
    KvGPoint t2 = l2 > m ? KvGPoint{through.x + e2.x * (m / l2), through.y + e2.y * (m / l2)} : end;
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &t1);
    // The small arc is wanted, turning with the corner. In the example above h is -pi/2, so sweep
    // is true.
    KvGPathAppendEllipticArcTo(path, KvGSize{radius, radius}, 0, true, false, h < 0, t2);
    KvGPathAppendSegment(path, kKvGPathCommandLineTo, &end);
}
