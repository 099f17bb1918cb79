// Filters over 8-bit coverage masks (format kKvGMaskFormatByte): the stipple
// that turns a shape into a one-pixel checkerboard, and the mask blur that
// widens a mask by a spread and blurs it with three box passes per axis.
// Destination pixels are allocated with KvMemoryAllocate and owned by the
// caller; a source without pixels gives the destination's bounds only.
#pragma once

#include "foundation/kv_base.h"
#include "graphics/kv_g_image.h"

// Full coverage where the source is not 0 and the row plus the column,
// counted from the mask's own corner, is odd. False for another format or
// without memory.
KV_API bool KvGStippleMaskFilterApply(const KvGMask &source, KvGMask *r_destination);

// Spread radii g = min(floor(size x spread), 254) and blur radii
// R = ceiling(size - g) per axis; the bounds grow by g + R on each side. A
// spread radius of 0 on one axis spreads along the other axis only. False
// without memory, for an empty destination, or one beyond 2^31 bytes.
KV_API bool KvGMaskBlur(const KvGMask &source, float size_x, float size_y, float spread, KvGMask *r_destination);
