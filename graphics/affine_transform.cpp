// Affine transforms: constructors, compositions, inversion and mapping.
#include <algorithm>
#include <cmath>

#include "graphics/geometry_internal.h"
#include "graphics/kv_g_geometry.h"

// Builds, combines, inverts and applies 2D affine transforms, all passed by value with no shared
// state. A point maps to x' = a*x + c*y + tx and y' = b*x + d*y + ty, and initialisers list the
// fields as a, b, c, d, tx, ty. The plain Rotate, Translate, Scale and Skew act on the output of
// t, while their Pre forms act on the point before t sees it. Angles are given in degrees.
KvGAffineTransform KvGAffineTransformMakeIdentity(void) {
    return KvGAffineTransform{1, 0, 0, 1, 0, 0};
}

// An angle of 90 gives about {0, 1, -1, 0, 0, 0}, which takes (1, 0) to (0, 1).
KvGAffineTransform KvGAffineTransformMakeRotation(float angle) {
    float radians = KvGDegreesToRadians(angle);
    float cosine = std::cos(radians);
    float sine = std::sin(radians);
    return KvGAffineTransform{cosine, sine, -sine, cosine, 0, 0};
}

KvGAffineTransform KvGAffineTransformMakeTranslation(float tx, float ty) {
    return KvGAffineTransform{1, 0, 0, 1, tx, ty};
}

KvGAffineTransform KvGAffineTransformMakeScale(float sx, float sy) {
    return KvGAffineTransform{sx, 0, 0, sy, 0, 0};
}

// kx and ky are plain factors, not angles: kx = 0.5 with ky = 0 moves (0, 10) to (5, 10).
KvGAffineTransform KvGAffineTransformMakeSkew(float kx, float ky) {
    return KvGAffineTransform{1, ky, kx, 1, 0, 0};
}

// Scales first, then shifts so that the origins meet. From x 10, width 20 to x 0, width 40, sx is
// 2 and tx is 0 - 2 * 10 = -20, so 10 goes to 0 and 30 to 40. The source's width and height are
// divisors and must not be zero.
KvGAffineTransform KvGAffineTransformMakeRectToRect(KvGRectangle source, KvGRectangle destination) {
    float sx = destination.width / source.width;
    float sy = destination.height / source.height;
    return KvGAffineTransform{sx, 0, 0, sy, destination.x - sx * source.x, destination.y - sy * source.y};
}

// The result applies q first and p second, so the order matters. With p a scale by 2 and q a shift
// of 5 in x, x = 1 gives 12; with the two swapped it gives 7.
KvGAffineTransform KvGAffineTransformConcat(KvGAffineTransform p, KvGAffineTransform q) {
    return KvGAffineTransform{p.a * q.a + p.c * q.b,         p.b * q.a + p.d * q.b,
                              p.a * q.c + p.c * q.d,         p.b * q.c + p.d * q.d,
                              p.a * q.tx + p.c * q.ty + p.tx, p.b * q.tx + p.d * q.ty + p.ty};
}

// Equals Concat(rotation, t) written out. The translation turns as well, since the rotation is
// about the output origin: a tx of 10 at 90 degrees becomes a ty of 10.
KvGAffineTransform KvGAffineTransformRotate(KvGAffineTransform t, float angle) {
    float radians = KvGDegreesToRadians(angle);
    float cosine = std::cos(radians);
    float sine = std::sin(radians);
    return KvGAffineTransform{t.a * cosine - t.b * sine,   t.a * sine + t.b * cosine,
                              t.c * cosine - t.d * sine,   t.c * sine + t.d * cosine,
                              t.tx * cosine - t.ty * sine, t.tx * sine + t.ty * cosine};
}

KvGAffineTransform KvGAffineTransformTranslate(KvGAffineTransform t, float dx, float dy) {
    return KvGAffineTransform{t.a, t.b, t.c, t.d, t.tx + dx, t.ty + dy};
}

// sx multiplies what feeds x' (a, c, tx) and sy what feeds y' (b, d, ty), so an existing
// translation is scaled too.
KvGAffineTransform KvGAffineTransformScale(KvGAffineTransform t, float sx, float sy) {
    return KvGAffineTransform{t.a * sx, t.b * sy, t.c * sx, t.d * sy, t.tx * sx, t.ty * sy};
}

KvGAffineTransform KvGAffineTransformSkew(KvGAffineTransform t, float kx, float ky) {
    return KvGAffineTransform{t.a + kx * t.b, ky * t.a + t.b,   t.c + kx * t.d,
                              ky * t.c + t.d, t.tx + kx * t.ty, ky * t.tx + t.ty};
}

// Equals Concat(t, rotation): the a, b and c, d columns are mixed and the translation stays as it
// was.
KvGAffineTransform KvGAffineTransformPreRotate(KvGAffineTransform t, float angle) {
    float radians = KvGDegreesToRadians(angle);
    float cosine = std::cos(radians);
    float sine = std::sin(radians);
    return KvGAffineTransform{t.a * cosine + t.c * sine, t.b * cosine + t.d * sine, t.c * cosine - t.a * sine,
                              t.d * cosine - t.b * sine, t.tx,                      t.ty};
}

// The shift passes through t's linear part: under a scale of 2, dx = 5 adds 10 to tx, where the
// plain Translate would add 5.
KvGAffineTransform KvGAffineTransformPreTranslate(KvGAffineTransform t, float dx, float dy) {
    return KvGAffineTransform{t.a, t.b, t.c, t.d, t.a * dx + t.c * dy + t.tx, t.b * dx + t.d * dy + t.ty};
}

KvGAffineTransform KvGAffineTransformPreScale(KvGAffineTransform t, float sx, float sy) {
    return KvGAffineTransform{t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty};
}

KvGAffineTransform KvGAffineTransformPreSkew(KvGAffineTransform t, float kx, float ky) {
    return KvGAffineTransform{t.a + t.c * ky, t.b + t.d * ky, t.c + t.a * kx, t.d + t.b * kx, t.tx, t.ty};
}

// Requires a non-zero determinant, which divides every term. For a scale of 2 with tx = 10 the
// result has a = 0.5 and tx = -5, so 16, the image of 3, goes back to 3.
KvGAffineTransform KvGAffineTransformInvert(KvGAffineTransform t) {
    float determinant = t.a * t.d - t.b * t.c;
    return KvGAffineTransform{t.d / determinant,
                              -t.b / determinant,
                              -t.c / determinant,
                              t.a / determinant,
                              t.c / determinant * t.ty - t.d / determinant * t.tx,
                              t.b / determinant * t.tx - t.a / determinant * t.ty};
}

// One row of the solution: values v at the source points give the row's
// x and y factors and its translation; false when the translation of the
// three points does not agree exactly.
static bool SolveRow(const KvGPoint source[3], const float value[3], float &r_x_factor, float &r_y_factor,
                     float &r_translation) {
    // Subtracting points cancels the translation and leaves two equations in two unknowns. For
    // source (0,0), (10,0), (0,10) and values 5, 25, 5, g is -100, y_factor 0, x_factor -20 / -10
    // = 2 and the translation 5.
    float dx1 = source[0].x - source[1].x, dy1 = source[0].y - source[1].y;
    float dx2 = source[0].x - source[2].x, dy2 = source[0].y - source[2].y;
    float dv1 = value[0] - value[1], dv2 = value[0] - value[2];
    float g = dy1 * dx2 - dy2 * dx1;
    float x_factor, y_factor;
    if (dx1 != 0) {
        y_factor = (dv2 * dx1 - dv1 * dx2) / -g;
        x_factor = (dv1 - y_factor * dy1) / dx1;
    } else if (dx2 != 0) {
        // With dx1 zero, the first equation holds only y_factor. The caller's check that g is not
        // zero means that dy1 is not zero here.
        y_factor = dv1 / dy1;
        x_factor = (dv2 - y_factor * dy2) / dx2;
    } else {
        return false;
    }
    float translation = value[0] - x_factor * source[0].x - y_factor * source[0].y;
    // A difference in the last bit counts as disagreement, so false can come from rounding as well
    // as from unsuitable points.
    if (value[1] - x_factor * source[1].x - y_factor * source[1].y != translation ||
        value[2] - x_factor * source[2].x - y_factor * source[2].y != translation)
        return false;
    r_x_factor = x_factor;
    r_y_factor = y_factor;
    r_translation = translation;
    return true;
}

bool KvGAffineTransformMakeFromPoints(const KvGPoint source[3], const KvGPoint destination[3],
                                      KvGAffineTransform *r_transform) {
    // The same g as in SolveRow. It is zero when the three source points lie on one line or
    // coincide, which leaves no unique transform.
    float g = (source[0].y - source[1].y) * (source[0].x - source[2].x) -
              (source[0].y - source[2].y) * (source[0].x - source[1].x);
    if (g == 0)
        return false;
    float u[3] = {destination[0].x, destination[1].x, destination[2].x};
    float w[3] = {destination[0].y, destination[1].y, destination[2].y};
    KvGAffineTransform result;
    // Destination x values alone fix a, c and tx, and y values alone fix b, d and ty. Both rows go
    // into a local, so r_transform is untouched on failure.
    if (!SolveRow(source, u, result.a, result.c, result.tx) || !SolveRow(source, w, result.b, result.d, result.ty))
        return false;
    *r_transform = result;
    return true;
}

KvGPoint KvGPointApplyAffineTransform(KvGPoint p, KvGAffineTransform t) {
    return KvGPoint{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// A size has no position, so the translation is left out. A flipping scale gives a negative size
// here.
KvGSize KvGSizeApplyAffineTransform(KvGSize s, KvGAffineTransform t) {
    return KvGSize{t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

KvGRectangle KvGRectangleApplyAffineTransform(KvGRectangle r, KvGAffineTransform t) {
    if (t.b == 0 && t.c == 0) {
        // A flipping scale still gives the box with positive sizes, as the
        // four corners do: callers clip, unite and take integer bounds of it.
        KvGRectangle result = {r.x * t.a + t.tx, r.y * t.d + t.ty, r.width * t.a, r.height * t.d};
        // Only a negative size caused by the flip is turned round. For x 10, width 20 and a = -1
        // with no translation, x -10 and width -20 become x -30 and width 20. A negative source
        // width under a positive scale stays negative.
        if (t.a < 0 && result.width < 0) {
            result.x += result.width;
            result.width = -result.width;
        }
        if (t.d < 0 && result.height < 0) {
            result.y += result.height;
            result.height = -result.height;
        }
        return result;
    }
    // With rotation or skew, the result is the upright box around all four mapped corners. Turning
    // {0, 0, 20, 10} by 90 degrees gives about {-10, 0, 10, 20}.
    KvGPoint corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
    KvGPoint first = KvGPointApplyAffineTransform(corners[0], t);
    // Starting from a mapped corner, not from zero, keeps the origin from stretching the box.
    float min_x = first.x, max_x = first.x, min_y = first.y, max_y = first.y;
    for (int i = 1; i < 4; i++) {
        KvGPoint p = KvGPointApplyAffineTransform(corners[i], t);
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    return KvGRectangle{min_x, min_y, max_x - min_x, max_y - min_y};
}

KvGIntegerRectangle KvGIntegerRectangleApplyAffineTransform(KvGIntegerRectangle r, KvGAffineTransform t) {
    // Works in float, which holds whole numbers exactly only up to 16777216 in size; larger
    // coordinates may be rounded before they are mapped.
    KvGRectangle rect = {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                         static_cast<float>(r.height)};
    return KvGRectangleGetIntegerBounds(KvGRectangleApplyAffineTransform(rect, t));
}
