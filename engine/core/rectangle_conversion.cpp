// Engine rectangles from and through the graphics library's geometry.
#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"

// Each field is clamped on its own: x 40000 becomes 32767 and width 70000 becomes 65535. The size
// is not adjusted when the origin is clamped.
KvRectangle KvRectangleFromGIntegerRectangle(const KvGIntegerRectangle &rect) {
    auto coordinate = [](int32_t value) { return int16_t(std::clamp<int32_t>(value, -32768, 32767)); };
    auto size = [](uint32_t value) { return uint16_t(std::min<uint32_t>(value, 65535)); };
    return KvRectangle{coordinate(rect.x), coordinate(rect.y), size(rect.width), size(rect.height)};
}

KvRectangle KvRectangleFromGRectangle(const KvGRectangle &rect) {
    return KvRectangleFromGIntegerRectangle(KvGRectangleGetIntegerBounds(rect));
}

// The 16-bit coordinates and sizes are exact in a float, so rounding enters only with the
// transform and the conversion back.
KvRectangle KvRectangleApplyTransform(const KvRectangle &rect, const KvGAffineTransform &transform) {
    KvGRectangle mapped = KvGRectangleApplyAffineTransform(
        KvGRectangle{float(rect.x), float(rect.y), float(rect.width), float(rect.height)}, transform);
    return KvRectangleFromGRectangle(mapped);
}

KvRectangle KvRectangleFromGRectangleEnclosing(const KvGRectangle &rect) {
    double left = std::floor(double(rect.x));
    double top = std::floor(double(rect.y));
    // The far edge is summed in double and rounded up by itself: x 1.5 and width 2 give left 1,
    // right 4 and so width 3, where rounding the width alone would give 2.
    double right = std::ceil(double(rect.x) + double(rect.width));
    double bottom = std::ceil(double(rect.y) + double(rect.height));
    auto coordinate = [](double value) { return int16_t(std::clamp(value, -32768.0, 32767.0)); };
    auto size = [](double value) { return uint16_t(std::clamp(value, 0.0, 65535.0)); };
    // Only NaN differs from itself. It would pass through std::clamp, and converting it to an
    // integer is undefined, so this test must come before the casts.
    if (!(left == left) || !(top == top) || !(right == right) || !(bottom == bottom))
        return KvRectangle{0, 0, 0, 0};
    return KvRectangle{coordinate(left), coordinate(top), size(right - left), size(bottom - top)};
}
