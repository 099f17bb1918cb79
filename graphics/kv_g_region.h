// Regions: sets of pixels made of integer rectangles, kept banded (rows top
// to bottom, left to right within a row). Each operation answers false, or
// does nothing, for a null region; rectangle edges are computed in 64 bits
// and clamped to int32.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

typedef struct KvGRegion *KvGRegionRef;

typedef bool (*KvGRegionIterateCallback)(void *context, const KvGIntegerRectangle &rectangle);

KV_API bool KvGRegionCreate(KvGRegionRef *r_region);
KV_API void KvGRegionDestroy(KvGRegionRef region);
// True for a null region.
KV_API bool KvGRegionIsEmpty(KvGRegionRef region);
// {0, 0, 0, 0} for a null or empty region.
KV_API KvGIntegerRectangle KvGRegionGetBounds(KvGRegionRef region);
KV_API bool KvGRegionSetEmpty(KvGRegionRef region);
KV_API bool KvGRegionSetRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle);
KV_API bool KvGRegionSetRegion(KvGRegionRef region, KvGRegionRef other);
KV_API bool KvGRegionAddRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle);
KV_API bool KvGRegionAddRegion(KvGRegionRef region, KvGRegionRef other);
KV_API bool KvGRegionIntersectRect(KvGRegionRef region, const KvGIntegerRectangle &rectangle);
KV_API bool KvGRegionIntersectRegion(KvGRegionRef region, KvGRegionRef other);
KV_API bool KvGRegionOffset(KvGRegionRef region, int32_t dx, int32_t dy);
// Stops at the first false answer; the result is the last answer (true when
// the region has no rectangle).
KV_API bool KvGRegionIterate(KvGRegionRef region, KvGRegionIterateCallback callback, void *context);
KV_API bool KvGRegionCopy(KvGRegionRef region, KvGRegionRef *r_copy);
// Scales and translations map each rectangle to its outward-rounded
// bounds; other transforms give the pixels whose centres lie inside the
// mapped rectangles.
KV_API bool KvGRegionCopyWithTransform(KvGRegionRef region, KvGAffineTransform transform, KvGRegionRef *r_copy);
