// Resampling a bitmap to a new size (nearest neighbour, bilinear with 8-bit
// weights, a separable cubic spline in doubles) and flips. Every channel,
// alpha included, is filtered on its own over the stored pixels.
#pragma once

#include <cstdint>

#include "graphics/kv_image_bitmap.h"

enum : uint32_t {
    kKvImageFilterNearest = 0,
    kKvImageFilterBilinear = 1,
    kKvImageFilterSpline = 2,
    kKvImageFilterCursor = 3,
};

// A new bitmap of the size; an empty size gives an empty bitmap at once and
// an empty source a cleared one. False only when memory runs out.
bool KvImageBitmapResample(const KvImageBitmap *source, uint32_t width, uint32_t height, uint32_t filter,
                           KvImageBitmap *&r_bitmap);
// In place; null or no flag does nothing.
void KvImageBitmapFlip(KvImageBitmap *bitmap, bool horizontal, bool vertical);
bool KvImageBitmapCopyFlippedVertically(const KvImageBitmap *bitmap, KvImageBitmap *&r_copy);
bool KvImageBitmapCopyMirrored(const KvImageBitmap *bitmap, KvImageBitmap *&r_copy);
bool KvImageBitmapCopyFlipped(const KvImageBitmap *bitmap, bool mirror, KvImageBitmap *&r_copy);
