// Regions over pixman's banded 32-bit regions.
#include <pixman.h>

#include <algorithm>
#include <vector>

#include "foundation/kv_memory.h"
#include "graphics/geometry_internal.h"
#include "graphics/region_internal.h"

// Edges in 64 bits, clamped: pixman reports inverted boxes as a bug.
pixman_box32_t KvGRegionBoxOfRectangle(const KvGIntegerRectangle &rectangle) {
    // An x of 2147483000 with a width of 1000 would end at 2147484000 and is cut to 2147483647,
    // which narrows the box but keeps its edges in order.
    return pixman_box32_t{rectangle.x, rectangle.y, KvGClampToInt32(int64_t(rectangle.x) + rectangle.width),
                          KvGClampToInt32(int64_t(rectangle.y) + rectangle.height)};
}

// The widest box, from -2147483648 to 2147483647, measures 4294967295: too much for int32_t, but
// it fits the unsigned width.
static KvGIntegerRectangle RectangleOfBox(const pixman_box32_t &box) {
    return KvGIntegerRectangle{box.x1, box.y1, uint32_t(int64_t(box.x2) - box.x1), uint32_t(int64_t(box.y2) - box.y1)};
}

bool KvGRegionCreate(KvGRegionRef *r_region) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGRegion), &block))
        return false;
    KvGRegion *region = static_cast<KvGRegion *>(block);
    // The block is raw memory, and pixman must set up the record before any other call uses it.
    // The new region is empty.
    pixman_region32_init(&region->region);
    *r_region = region;
    return true;
}

void KvGRegionDestroy(KvGRegionRef region) {
    if (region == nullptr)
        return;
    // The box list can be a separate allocation of pixman's, so it is released before the record
    // that points to it.
    pixman_region32_fini(&region->region);
    KvMemoryDelete(region);
}

// Null counts as empty here and in KvGRegionGetBounds, while the functions that change or combine
// regions refuse it.
bool KvGRegionIsEmpty(KvGRegionRef region) {
    return region == nullptr || !pixman_region32_not_empty(&region->region);
}

KvGIntegerRectangle KvGRegionGetBounds(KvGRegionRef region) {
    if (KvGRegionIsEmpty(region))
        return KvGIntegerRectangle{0, 0, 0, 0};
    return RectangleOfBox(*pixman_region32_extents(&region->region));
}

bool KvGRegionSetEmpty(KvGRegionRef region) {
    if (region == nullptr)
        return false;
    pixman_region32_clear(&region->region);
    return true;
}

bool KvGRegionSetBoxes(KvGRegionRef region, const pixman_box32_t *boxes, size_t count) {
    // Built apart from the region, so that a failure leaves the old contents in place. A count of
    // zero gives an empty region.
    pixman_region32_t replacement;
    if (count > INT32_MAX || !pixman_region32_init_rects(&replacement, boxes, int(count)))
        return false;
    pixman_region32_fini(&region->region);
    // The assignment hands over the box storage, so replacement must not be finalised afterwards.
    region->region = replacement;
    return true;
}

bool KvGRegionSetRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle) {
    if (region == nullptr)
        return false;
    pixman_box32_t box = KvGRegionBoxOfRectangle(rectangle);
    return KvGRegionSetBoxes(region, &box, 1);
}

bool KvGRegionSetRegion(KvGRegionRef region, KvGRegionRef other) {
    if (region == nullptr || other == nullptr)
        return false;
    return pixman_region32_copy(&region->region, &other->region);
}

// Combines the region with a one-box region.
static bool CombineWithRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle, bool unite) {
    if (region == nullptr)
        return false;
    pixman_box32_t box = KvGRegionBoxOfRectangle(rectangle);
    pixman_region32_t other;
    // A rectangle without area gives an empty region here: uniting with it changes nothing, and
    // intersecting with it empties the region.
    pixman_region32_init_with_extents(&other, &box);
    // pixman allows the destination to be one of the operands.
    bool combined = unite ? pixman_region32_union(&region->region, &region->region, &other)
                          : pixman_region32_intersect(&region->region, &region->region, &other);
    pixman_region32_fini(&other);
    return combined;
}

bool KvGRegionAddRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle) {
    return CombineWithRect(region, rectangle, true);
}

bool KvGRegionIntersectRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle) {
    return CombineWithRect(region, rectangle, false);
}

bool KvGRegionAddRegion(KvGRegionRef region, KvGRegionRef other) {
    if (region == nullptr || other == nullptr)
        return false;
    return pixman_region32_union(&region->region, &region->region, &other->region);
}

bool KvGRegionIntersectRegion(KvGRegionRef region, KvGRegionRef other) {
    if (region == nullptr || other == nullptr)
        return false;
    return pixman_region32_intersect(&region->region, &region->region, &other->region);
}

bool KvGRegionOffset(KvGRegionRef region, int32_t dx, int32_t dy) {
    if (region == nullptr)
        return false;
    // The extents enclose every box, so if they stay in range after the move, no edge can wrap and
    // the cheap translation is enough.
    const pixman_box32_t *extents = pixman_region32_extents(&region->region);
    if (int64_t(extents->x1) + dx >= INT32_MIN && int64_t(extents->x2) + dx <= INT32_MAX &&
        int64_t(extents->y1) + dy >= INT32_MIN && int64_t(extents->y2) + dy <= INT32_MAX) {
        pixman_region32_translate(&region->region, dx, dy);
        return true;
    }
    // pixman wraps edges moved past the int32 range: cut them there instead.
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&region->region, &count);
    // The new boxes need their own storage, since the old ones belong to the region being
    // replaced. A box from 2147483640 to 2147483645 moved by 10 has both edges cut to 2147483647,
    // and pixman drops it as empty.
    std::vector<pixman_box32_t> moved(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        moved[i] = pixman_box32_t{KvGClampToInt32(int64_t(boxes[i].x1) + dx), KvGClampToInt32(int64_t(boxes[i].y1) + dy),
                                  KvGClampToInt32(int64_t(boxes[i].x2) + dx), KvGClampToInt32(int64_t(boxes[i].y2) + dy)};
    return KvGRegionSetBoxes(region, moved.data(), moved.size());
}

bool KvGRegionIterate(KvGRegionRef region, KvGRegionIterateCallback callback, void *context) {
    if (region == nullptr)
        return false;
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&region->region, &count);
    bool answer = true;
    // Stops at the first false from the callback and returns it; an empty region gives true
    // without a call. The boxes belong to the region, so the callback must not change it.
    for (int i = 0; i < count && answer; i++)
        answer = callback(context, RectangleOfBox(boxes[i]));
    return answer;
}

bool KvGRegionCopy(KvGRegionRef region, KvGRegionRef *r_copy) {
    if (region == nullptr)
        return false;
    KvGRegionRef copy;
    if (!KvGRegionCreate(&copy))
        return false;
    // The copy reaches the caller only once it is filled; on failure it is destroyed and r_copy
    // stays untouched.
    if (!KvGRegionSetRegion(copy, region)) {
        KvGRegionDestroy(copy);
        return false;
    }
    *r_copy = copy;
    return true;
}

bool KvGRegionCopyWithTransform(KvGRegionRef region, KvGAffineTransform transform, KvGRegionRef *r_copy) {
    if (region == nullptr)
        return false;
    KvGRegionRef copy;
    if (!KvGRegionCreate(&copy))
        return false;
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&region->region, &count);
    bool copied;
    // Without b and c the transform only scales and moves, so each box stays a rectangle and can
    // be mapped alone. A negative scale reverses the order of the boxes, which KvGRegionSetBoxes
    // accepts.
    if (transform.b == 0 && transform.c == 0) {
        std::vector<pixman_box32_t> mapped(static_cast<size_t>(count));
        for (int i = 0; i < count; i++)
            mapped[i] = KvGRegionBoxOfRectangle(
                KvGIntegerRectangleApplyAffineTransform(RectangleOfBox(boxes[i]), transform));
        copied = KvGRegionSetBoxes(copy, mapped.data(), mapped.size());
    } else {
        copied = KvGRegionFillTransformedBoxes(copy, boxes, size_t(count), transform);
    }
    if (!copied) {
        KvGRegionDestroy(copy);
        return false;
    }
    *r_copy = copy;
    return true;
}
