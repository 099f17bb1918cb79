// The engine's regions: the graphics library's regions in engine units.
// Engine rectangles widen to 32 bits on the way in; library rectangles are
// clamped to engine ones on the way out.
#pragma once

#include "engine/core/engine_types.h"
#include "graphics/kv_g_region.h"

typedef KvGRegionRef KvRegionRef;

typedef bool (*KvRegionIterateCallback)(void *context, const KvRectangle &rect);

bool KvRegionCreate(KvRegionRef &r_region);
void KvRegionDestroy(KvRegionRef region);
bool KvRegionIsEmpty(KvRegionRef region);
KvRectangle KvRegionGetBounds(KvRegionRef region);
bool KvRegionSetEmpty(KvRegionRef region);
bool KvRegionSetRect(KvRegionRef region, const KvRectangle &rect);
bool KvRegionAddRect(KvRegionRef region, const KvRectangle &rect);
bool KvRegionAddRegion(KvRegionRef region, KvRegionRef other);
// destination = a + b; destination may be a or b.
bool KvRegionUnion(KvRegionRef destination, KvRegionRef a, KvRegionRef b);
bool KvRegionIterate(KvRegionRef region, KvRegionIterateCallback callback, void *context);
bool KvRegionCopyWithTransform(KvRegionRef region, const KvGAffineTransform &transform, KvRegionRef &r_copy);

// What KvRegionAddTransformedRect adds to.
struct KvRegionTransformTarget {
    KvRegionRef region;
    KvGAffineTransform transform;
};
// An iteration callback (its context a KvRegionTransformTarget): adds the
// rectangle's mapped bounds to the target region.
bool KvRegionAddTransformedRect(void *context, const KvRectangle &rect);
