// Rectangles, boxes, colours and the saturating float conversion.
#include <algorithm>
#include <cmath>

#include "graphics/geometry_internal.h"
#include "graphics/kv_g_geometry.h"

// Computes on small geometry values passed by copy, with no shared state, so calls can come in any
// order. Float rectangles become integer bounds or boxes through one saturating conversion, which
// also turns NaN into 0, since casting NaN or an out-of-range double to int32 is undefined.
// Integer rectangles keep an origin and an unsigned size, while boxes keep four edges. Integer
// edge sums are widened to 64 bits before they are compared or clamped.
int32_t KvGFloatToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

static uint32_t ColorComponent(float value) {
    float scaled = value * 255;
    // The negated test sends NaN to 0 along with negative values. In-range values truncate: 0.5
    // gives 127.5 and so 127.
    if (!(scaled > 0))
        return 0;
    if (scaled > 255)
        return 255;
    return static_cast<uint32_t>(scaled);
}

KvGColor KvGColorMakeWithComponents(float red, float green, float blue, float alpha) {
    return ColorComponent(alpha) << 24 | ColorComponent(red) << 16 | ColorComponent(green) << 8 | ColorComponent(blue);
}

bool KvGRectangleIsEmpty(KvGRectangle r) {
    // Only an exact zero counts as empty; a negative size does not.
    return r.width == 0 || r.height == 0;
}

KvGRectangle KvGRectangleIntersection(KvGRectangle r1, KvGRectangle r2) {
    KvGRectangle result;
    result.x = std::max(r1.x, r2.x);
    result.y = std::max(r1.y, r2.y);
    // Disjoint inputs give size 0 at the larger near edge: spans 0..10 and 20..30 give x 20, width
    // 0.
    result.width = std::max(0.0f, std::min(r1.x + r1.width, r2.x + r2.width) - result.x);
    result.height = std::max(0.0f, std::min(r1.y + r1.height, r2.y + r2.height) - result.y);
    return result;
}

KvGRectangle KvGRectangleUnion(KvGRectangle r1, KvGRectangle r2) {
    // An empty rectangle adds nothing, not even its position, so a union can be accumulated from a
    // zero rectangle.
    if (KvGRectangleIsEmpty(r1))
        return r2;
    if (KvGRectangleIsEmpty(r2))
        return r1;
    float left = std::min(r1.x, r2.x);
    float top = std::min(r1.y, r2.y);
    float right = std::max(r1.x + r1.width, r2.x + r2.width);
    float bottom = std::max(r1.y + r1.height, r2.y + r2.height);
    return KvGRectangle{left, top, right - left, bottom - top};
}

KvGIntegerRectangle KvGRectangleGetIntegerBounds(KvGRectangle r) {
    int32_t left = KvGFloatToInt32(std::floor(r.x));
    int32_t top = KvGFloatToInt32(std::floor(r.y));
    // Tested before rounding outwards, which would otherwise give an empty rectangle a size: x 0.5
    // with width 0 floors to 0 and ceils to 1.
    if (KvGRectangleIsEmpty(r))
        return KvGIntegerRectangle{left, top, 0, 0};
    // Held in 64 bits because the distance between two saturated edges can reach 4294967295.
    int64_t right = KvGFloatToInt32(std::ceil(r.x + r.width));
    int64_t bottom = KvGFloatToInt32(std::ceil(r.y + r.height));
    // A far edge before the near one wraps as an unsigned size would.
    return KvGIntegerRectangle{left, top, static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)};
}

KvGIntegerBox KvGRectangleGetIntegerBox(KvGRectangle r) {
    // Every pixel touched is covered: x 0.5 with width 1 gives 0..2. There is no empty case here,
    // so width 0 at x 0.5 still gives 0..1.
    return KvGIntegerBox{KvGFloatToInt32(std::floor(r.x)), KvGFloatToInt32(std::floor(r.y)),
                         KvGFloatToInt32(std::ceil(r.x + r.width)), KvGFloatToInt32(std::ceil(r.y + r.height))};
}

KvGIntegerRectangle KvGIntegerRectangleMake(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return KvGIntegerRectangle{x, y, width, height};
}

KvGIntegerRectangle KvGIntegerRectangleIntersection(KvGIntegerRectangle r1, KvGIntegerRectangle r2) {
    int64_t x = std::max(r1.x, r2.x);
    int64_t y = std::max(r1.y, r2.y);
    // An int32 origin plus a uint32 size can exceed both types. Taking max(right, x) below turns a
    // negative overlap into size 0 instead of a wrapped one.
    int64_t right = std::min(int64_t(r1.x) + r1.width, int64_t(r2.x) + r2.width);
    int64_t bottom = std::min(int64_t(r1.y) + r1.height, int64_t(r2.y) + r2.height);
    return KvGIntegerRectangle{static_cast<int32_t>(x), static_cast<int32_t>(y),
                               static_cast<uint32_t>(std::max(right, x) - x),
                               static_cast<uint32_t>(std::max(bottom, y) - y)};
}

KvGIntegerBox KvGIntegerBoxUnion(KvGIntegerBox b1, KvGIntegerBox b2) {
    return KvGIntegerBox{std::min(b1.left, b2.left), std::min(b1.top, b2.top), std::max(b1.right, b2.right),
                         std::max(b1.bottom, b2.bottom)};
}

KvGIntegerBox KvGIntegerBoxIntersection(KvGIntegerBox b1, KvGIntegerBox b2) {
    // Disjoint boxes come out with left > right or top > bottom; nothing is normalised, so callers
    // must test the edges.
    return KvGIntegerBox{std::max(b1.left, b2.left), std::max(b1.top, b2.top), std::min(b1.right, b2.right),
                         std::min(b1.bottom, b2.bottom)};
}

KvGIntegerBox KvGIntegerBoxOffset(KvGIntegerBox b, int32_t dx, int32_t dy) {
    return KvGIntegerBox{KvGClampToInt32(int64_t(b.left) + dx), KvGClampToInt32(int64_t(b.top) + dy),
                         KvGClampToInt32(int64_t(b.right) + dx), KvGClampToInt32(int64_t(b.bottom) + dy)};
}

KvGIntegerBox KvGIntegerBoxOutset(KvGIntegerBox b, int32_t dx, int32_t dy) {
    // Each edge is clamped on its own, so a box at the int32 limit grows on its free sides only.
    // Negative amounts shrink the box.
    return KvGIntegerBox{KvGClampToInt32(int64_t(b.left) - dx), KvGClampToInt32(int64_t(b.top) - dy),
                         KvGClampToInt32(int64_t(b.right) + dx), KvGClampToInt32(int64_t(b.bottom) + dy)};
}

bool KvGLinesIntersect(KvGLine line1, KvGLine line2, float *r_x, float *r_y) {
    // Lines satisfy p x + q y + r = 0, and a zero determinant means parallel or coincident.
    // Eliminating x gives y: lines (1, 0, -2) and (0, 1, -3) have determinant 1, y = 3 and then x
    // = 2. The results are written only on success.
    float determinant = line1.p * line2.q - line2.p * line1.q;
    if (determinant == 0)
        return false;
    float y = (line2.p * line1.r - line1.p * line2.r) / determinant;
    float x;
    if (line1.p != 0) {
        x = (-line1.r - line1.q * y) / line1.p;
        if (line2.p * x + line2.q * y + line2.r != 0)
            return false;
    } else if (line2.p != 0) {
        x = (-line2.r - line2.q * y) / line2.p;
        if (line1.p * x + line1.q * y + line1.r != 0)
            return false;
    } else {
        return false;
    }
    *r_x = x;
    *r_y = y;
    return true;
}
