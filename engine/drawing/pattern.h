// Fill patterns: an image tiled through a transform P from pattern pixels to
// user space. A pattern made from pixels always answers its own image; one
// over an image representation picks, each time it is drawn, the frame that
// suits the scale it will appear at, and renders a rotated or skewed tile
// once per frame scale.
#pragma once

#include <cstdint>

#include "graphics/kv_g_context.h"

class KvImageRep;

struct KvPattern {
    KvImageRep *imageRep;
    KvGAffineTransform transform;
    int32_t filter;
    KvGImageRef sourceImage;
    KvGImageRef cachedImage;
    KvGAffineTransform cachedTransform;
    float cachedXScale;
    float cachedYScale;
    int32_t references;
};

// A copy of the raster; P = scale(s, s).
bool KvPatternCreateWithImage(const KvGRaster &raster, float scale, int32_t filter, KvPattern *&r_pattern);
// Retains the representation; P = the transform.
bool KvPatternCreateWithImageRep(KvImageRep *imageRep, const KvGAffineTransform &transform, int32_t filter,
                                 KvPattern *&r_pattern);
// Null passes through both.
KvPattern *KvPatternRetain(KvPattern *pattern);
void KvPatternRelease(KvPattern *pattern);
// Only a pattern of opaque pixels is opaque.
bool KvPatternIsOpaque(const KvPattern *pattern);
KvImageRep *KvPatternGetImageRep(const KvPattern *pattern);
// The identity for null.
KvGAffineTransform KvPatternGetTransform(const KvPattern *pattern);
bool KvPatternGetFilter(const KvPattern *pattern, int32_t &r_filter);
// The tile's size in user space, rounded up.
bool KvPatternGetSize(const KvPattern *pattern, uint32_t &r_width, uint32_t &r_height);
// The image to tile (retained for the caller) and its transform to user
// space, for drawing under the device transform.
bool KvPatternLockForTransform(KvPattern *pattern, const KvGAffineTransform &device, KvGImageRef &r_image,
                               KvGAffineTransform &r_transform);
void KvPatternUnlock(KvPattern *pattern, KvGImageRef image);
