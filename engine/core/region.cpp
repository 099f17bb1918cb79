// Engine regions over the graphics library's.
#include "engine/core/region.h"

#include "engine/core/geometry.h"

static KvGIntegerRectangle Widen(const KvRectangle &rect) {
    return KvGIntegerRectangle{rect.x, rect.y, rect.width, rect.height};
}

bool KvRegionCreate(KvRegionRef &r_region) {
    return KvGRegionCreate(&r_region);
}

void KvRegionDestroy(KvRegionRef region) {
    KvGRegionDestroy(region);
}

bool KvRegionIsEmpty(KvRegionRef region) {
    return KvGRegionIsEmpty(region);
}

// Bounds beyond the 16-bit range come back clamped, so the answer may not cover the whole of a
// very large region.
KvRectangle KvRegionGetBounds(KvRegionRef region) {
    return KvRectangleFromGIntegerRectangle(KvGRegionGetBounds(region));
}

bool KvRegionSetEmpty(KvRegionRef region) {
    return KvGRegionSetEmpty(region);
}

bool KvRegionSetRect(KvRegionRef region, const KvRectangle &rect) {
    return KvGRegionSetRect(region, Widen(rect));
}

bool KvRegionAddRect(KvRegionRef region, const KvRectangle &rect) {
    return KvGRegionAddRect(region, Widen(rect));
}

bool KvRegionAddRegion(KvRegionRef region, KvRegionRef other) {
    return KvGRegionAddRegion(region, other);
}

bool KvRegionUnion(KvRegionRef destination, KvRegionRef a, KvRegionRef b) {
    KvRegionRef combined;
    // Working on a copy lets destination be a or b: b is still intact when it is added, and
    // destination is written only in the last step, after the add has succeeded.
    if (!KvGRegionCopy(a, &combined))
        return false;
    bool united = KvGRegionAddRegion(combined, b) && KvGRegionSetRegion(destination, combined);
    // The copy is released whether or not the union succeeded.
    KvGRegionDestroy(combined);
    return united;
}

namespace {
// Carries the caller's callback and context through the library's single context pointer.
struct ClampedIteration {
    KvRegionIterateCallback callback;
    void *context;
};
} // namespace

static bool IterateClamped(void *context, const KvGIntegerRectangle &rectangle) {
    ClampedIteration *iteration = static_cast<ClampedIteration *>(context);
    // The callback's answer goes back to the library unchanged.
    return iteration->callback(iteration->context, KvRectangleFromGIntegerRectangle(rectangle));
}

bool KvRegionIterate(KvRegionRef region, KvRegionIterateCallback callback, void *context) {
    // Lives on this stack frame, so the pointer to it is good only until this function returns.
    ClampedIteration iteration = {callback, context};
    return KvGRegionIterate(region, IterateClamped, &iteration);
}

bool KvRegionCopyWithTransform(KvRegionRef region, const KvGAffineTransform &transform, KvRegionRef &r_copy) {
    return KvGRegionCopyWithTransform(region, transform, &r_copy);
}

// The mapped rectangle is clamped to engine units before it is added, unlike in
// KvRegionCopyWithTransform, where the library maps the region directly.
bool KvRegionAddTransformedRect(void *context, const KvRectangle &rect) {
    KvRegionTransformTarget *target = static_cast<KvRegionTransformTarget *>(context);
    return KvRegionAddRect(target->region, KvRectangleApplyTransform(rect, target->transform));
}
