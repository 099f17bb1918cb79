// The region record and the helpers of the region sources.
#pragma once

#include <pixman.h>

#include <cstddef>

#include "graphics/kv_g_region.h"

struct KvGRegion {
    pixman_region32_t region;
};

pixman_box32_t KvGRegionBoxOfRectangle(const KvGIntegerRectangle &rectangle);
// Replaces the region by the union of the boxes (in any order, overlapping
// or not).
bool KvGRegionSetBoxes(KvGRegionRef region, const pixman_box32_t *boxes, size_t count);
// Sets the region to the pixels whose centres lie inside the boxes mapped
// through the transform (non-zero winding).
bool KvGRegionFillTransformedBoxes(KvGRegionRef region, const pixman_box32_t *boxes, size_t count,
                                   KvGAffineTransform transform);
