// Rasters (pixel memory described by its owner), immutable reference-counted
// images over their own, adopted or borrowed pixels, and coverage masks.
// 32-bit pixels are native words 0xAARRGGBB (bytes B, G, R, A in memory).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

enum KvGRasterFormat : int32_t {
    // 32-bit, alpha ignored (opaque).
    kKvGRasterFormatXRGB = 0,
    kKvGRasterFormatPremultipliedARGB = 1,
    kKvGRasterFormatUnpremultipliedARGB = 2,
    // 8-bit alpha; any format outside 0 .. 2 reads as this one.
    kKvGRasterFormatA8 = 3,
};

struct KvGRaster {
    int32_t format;
    uint32_t width;
    uint32_t height;
    // Bytes from one row to the next; images refuse a stride shorter than
    // a row of a raster of more than one row.
    uint32_t stride;
    void *pixels;
};

typedef struct KvGImage *KvGImageRef;

// An own copy of the pixels, rows packed (width x bytes per pixel).
KV_API bool KvGImageCreateWithRaster(const KvGRaster &raster, KvGImageRef *r_image);
// Over the caller's pixels, which must outlive the image and show through
// it; an unpremultiplied raster is copied and premultiplied instead.
KV_API bool KvGImageCreateWithRasterNoCopy(const KvGRaster &raster, KvGImageRef *r_image);
// Takes the pixel buffer (allocated with malloc, freed with the image);
// unpremultiplied pixels are premultiplied in place. On failure the buffer
// stays the caller's.
KV_API bool KvGImageCreateWithRasterAndRelease(const KvGRaster &raster, KvGImageRef *r_image);
// Reference counts are atomic: images may be released on any thread.
KV_API KvGImageRef KvGImageRetain(KvGImageRef image);
KV_API void KvGImageRelease(KvGImageRef image);
KV_API bool KvGImageIsValid(KvGImageRef image);
KV_API int32_t KvGImageGetWidth(KvGImageRef image);
KV_API int32_t KvGImageGetHeight(KvGImageRef image);
// (0, 0) for a null or invalid image.
KV_API KvGSize KvGImageGetSize(KvGImageRef image);
// Made from an xRGB raster.
KV_API bool KvGImageIsOpaque(KvGImageRef image);
// Some alpha neither 0 nor 255; always for an 8-bit image.
KV_API bool KvGImageHasPartialAlpha(KvGImageRef image);
// Format 0 (opaque), 1 (any other 32-bit image) or 3, the image's own row
// bytes as stride, pixels valid while the image lives.
KV_API bool KvGImageGetRaster(KvGImageRef image, KvGRaster *r_raster);
// The stored (premultiplied) word or alpha byte; false outside the image.
KV_API bool KvGImageGetPixel(KvGImageRef image, int32_t x, int32_t y, uint32_t *r_pixel);

// Each channel c becomes c.a / 255 rounded as (c a + 128 + ((c a + 128) >> 8))
// >> 8; alpha is kept.
KV_API uint32_t KvGPixelPremultiply(uint32_t pixel);

enum KvGMaskFormat : uint32_t {
    kKvGMaskFormatBit = 0,
    kKvGMaskFormatByte = 1,
};

// Coverage over device pixels; the pixels may be absent when only the
// bounds are wanted. They are owned, allocated with KvMemoryAllocate.
struct KvGMask {
    uint8_t *pixels;
    KvGIntegerBox bounds;
    uint32_t row_bytes;
    uint32_t format;
};

struct KvGMaskDescription {
    uint32_t kind;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    // Taken by the mask.
    uint8_t *pixels;
};

// Row bytes = width for kinds 0 and 1; other kinds give format 0 and row
// bytes 0. The mask takes the pixels.
KV_API bool KvGMaskCreate(const KvGMaskDescription &description, KvGMask **r_mask);
KV_API void KvGMaskDestroy(KvGMask *mask);
// {0, 0, 0, 0} for none.
KV_API KvGRectangle KvGMaskGetBounds(const KvGMask *mask);
