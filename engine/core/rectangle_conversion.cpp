// Engine rectangles from and through the graphics library's geometry.
#include <algorithm>

#include "engine/core/geometry.h"

KvRectangle KvRectangleFromGIntegerRectangle(const KvGIntegerRectangle &rect) {
    auto coordinate = [](int32_t value) { return int16_t(std::clamp<int32_t>(value, -32768, 32767)); };
    auto size = [](uint32_t value) { return uint16_t(std::min<uint32_t>(value, 65535)); };
    return KvRectangle{coordinate(rect.x), coordinate(rect.y), size(rect.width), size(rect.height)};
}

KvRectangle KvRectangleFromGRectangle(const KvGRectangle &rect) {
    return KvRectangleFromGIntegerRectangle(KvGRectangleGetIntegerBounds(rect));
}

KvRectangle KvRectangleApplyTransform(const KvRectangle &rect, const KvGAffineTransform &transform) {
    KvGRectangle mapped = KvGRectangleApplyAffineTransform(
        KvGRectangle{float(rect.x), float(rect.y), float(rect.width), float(rect.height)}, transform);
    return KvRectangleFromGRectangle(mapped);
}
