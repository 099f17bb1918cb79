// CoreGraphics images and bitmap contexts over the graphics library's
// rasters and images and the engine's bitmaps, the arc and clip helpers of
// the printing code. The pixels stay the host's 0xAARRGGBB words: bitmap
// infos name that layout (kCGBitmapByteOrder32Little with alpha first),
// so nothing is converted on the way.
#pragma once

#include <cstdint>

#include "graphics/kv_g_image.h"
#include "graphics/kv_g_region.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/standin/cg_standin.h"

CGColorSpaceRef KvMacCreateSRGBColorSpace(void);
// Formats 1 and 3 big-endian (alpha last and first), 2 and any other
// little-endian (alpha last and first), premultiplied or skipped.
CGBitmapInfo KvMacCGBitmapInfoForPixelFormat(int32_t format, bool alpha);
// The bitmap info of a raster's own pixels: 0 opaque, 1 premultiplied,
// 2 straight alpha, 3 alpha only.
CGBitmapInfo KvMacCGBitmapInfoForRaster(int32_t format);

// A provider over the rectangle of the raster: its own bytes (stride kept)
// unless copying or flipping, which copy the rows packed, bottom row first
// when flipping. Copies are the provider's; false (and nothing kept) when
// the rectangle leaves the raster or memory runs out.
bool KvMacRasterCreateDataProvider(const KvGRaster &raster, const KvGIntegerRectangle &rectangle, bool copy,
                                   bool flip, CGDataProviderRef &r_provider, uint32_t &r_stride);
// Null when the provider or the image cannot be made.
CGImageRef KvMacRasterCreateCGImage(const KvGRaster &raster, const KvGIntegerRectangle &rectangle,
                                    CGColorSpaceRef space, bool copy, bool flip);

// Unflipped images share the image's pixels and keep it alive.
bool KvMacCGImageCreateFromGImage(KvGImageRef image, const KvGIntegerRectangle &rectangle, CGColorSpaceRef space,
                                  bool flip, CGImageRef &r_image);
bool KvMacCGImageCreateFromGImageSRGB(KvGImageRef image, const KvGIntegerRectangle &rectangle, bool flip,
                                      CGImageRef &r_image);
// Without copying the image borrows the bitmap's pixels, which must
// outlive it.
bool KvMacCGImageCreateFromBitmap(const KvImageBitmap *bitmap, CGColorSpaceRef space, bool copy, bool flip,
                                  CGImageRef &r_image);
bool KvMacCGImageCreateFromBitmapSRGB(const KvImageBitmap *bitmap, bool copy, bool flip, CGImageRef &r_image);

// A bitmap context drawing into the raster's pixels (formats 0, 1 and 3).
bool KvMacCGBitmapContextCreateForRaster(const KvGRaster &raster, CGContextRef &r_context);

// An elliptical arc as one cubic; angles in degrees, counterclockwise with
// y down.
void KvMacCGContextAddArc(CGContextRef context, bool move_first, double cx, double cy, double rx, double ry,
                          double start, double end);

// The rectangles of a region, for clipping to them all at once.
struct KvMacCGRectList {
    size_t count;
    CGRect *rects; // malloc'ed
};
// A region walk's callback over a KvMacCGRectList; false when memory runs out.
bool KvMacCollectClipRect(void *list, const KvGIntegerRectangle &rectangle);
