// Pixel operations over the engine's bitmaps beyond their life cycle:
// copies, rectangles, premultiplication, palette expansion, masks and alpha
// planes, row unpacking, signature tests, and the decoded frame record.
// Pixels are 0xAARRGGBB with straight colours unless an operation says
// otherwise. Creating operations answer false with nothing half-made.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"
#include "graphics/kv_image_bitmap.h"

// Pictures above this many pixels fail to load as exhausted memory does; a
// GIF's frames count together.
constexpr uint64_t kKvImageMaxPixels = uint64_t(1) << 28;
// True when width x height (x frames) stays within the cap.
bool KvImageSizeIsWithinCap(uint64_t width, uint64_t height, uint64_t frames = 1);

// One decoded frame; loaders hand out arrays of them.
struct KvImageFrame {
    KvImageBitmap *image; // owned
    uint32_t duration;    // milliseconds, 0 for stills
    float x_scale;
    float y_scale;
};

// Zeroed array of count frames.
bool KvImageFramesCreate(uint32_t count, KvImageFrame *&r_frames);
// Frees each frame's bitmap and then the array; null accepted.
void KvImageFramesFree(KvImageFrame *frames, uint32_t count);

bool KvImageBitmapCreateEmpty(KvImageBitmap *&r_bitmap);
bool KvImageBitmapCopy(const KvImageBitmap *bitmap, KvImageBitmap *&r_copy);
bool KvImageBitmapCopyRect(const KvImageBitmap *bitmap, const KvRectangle &rect, KvImageBitmap *&r_copy);
// The rectangle must lie inside (callers clip).
void KvImageBitmapClearRect(KvImageBitmap *bitmap, const KvRectangle &rect);
// Nothing unless the rectangle lies wholly inside with a non-negative origin.
void KvImageFillRect(KvImageBitmap *bitmap, const KvRectangle &rect, uint32_t pixel);
void KvImageBitmapFill(KvImageBitmap *bitmap, uint32_t pixel);
uint32_t KvImageBitmapGetPixel(const KvImageBitmap *bitmap, int32_t x, int32_t y);
void KvImageBitmapSetPixel(KvImageBitmap *bitmap, int32_t x, int32_t y, uint32_t pixel);
bool KvImageBitmapHasTransparency(const KvImageBitmap *bitmap);
bool KvImageBitmapGetFlags(const KvImageBitmap *bitmap, bool &r_has_alpha);

// Clipped copy of a rectangle; negative coordinates rise to 0 without
// moving the other side.
void KvImageBitmapBlit(const KvImageBitmap *source, KvImageBitmap *target, int32_t source_x, int32_t source_y,
                       int32_t target_x, int32_t target_y, int32_t width, int32_t height);
void KvImageBitmapCopyRegion(KvImageBitmap *target, const KvImageBitmap *source, const KvPoint &target_point,
                             const KvRectangle &source_rect);
void KvImageCopyRows(void *target, uint32_t target_stride, const void *source, uint32_t source_stride,
                     uint32_t width, uint32_t rows);
// The buffer stands for the rectangle (its first pixel is the rectangle's
// origin); only the part inside the bitmap is copied, each pixel at its
// place, so a rectangle reaching past an edge never reads or writes beyond
// the pixels. SetRows then recomputes the flags.
void KvImageBitmapGetRows(const KvImageBitmap *bitmap, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                          uint32_t buffer_stride, void *buffer);
void KvImageBitmapSetRows(KvImageBitmap *bitmap, const KvRectangle &rect, const void *buffer,
                          uint32_t buffer_stride);

// The source rectangle blended over the target at (target x, y) at full
// opacity (alpha-0 source pixels skipped), both clipped to their bitmaps
// and moved together; the target's flags are recomputed.
void KvImageBitmapBlendRect(KvImageBitmap *target, int32_t target_x, int32_t target_y, const KvImageBitmap *source,
                            int32_t source_x, int32_t source_y, int32_t width, int32_t height);

// One pixel premultiplied with rounding (c x a / 255 by lanes).
uint32_t KvImagePremultiplyPixel(uint32_t pixel);
void KvImageBitmapPremultiply(KvImageBitmap *bitmap);
void KvImageBitmapCopyPremultiplied(const KvImageBitmap *bitmap, int32_t x, int32_t y, int32_t width,
                                    int32_t height, uint32_t *buffer, uint32_t buffer_stride);
void KvImageBitmapUnpremultiplyClamped(KvImageBitmap *bitmap);
void KvImageBitmapClampToAlpha(KvImageBitmap *bitmap);

bool KvImageIndexedBitmapToBitmap(const KvImageIndexedBitmap *indexed, KvImageBitmap *&r_bitmap);
// The exact conversion, else the display's first 255 palette colours mapped
// with the dither flag and transparency on.
bool KvImageBitmapToIndexedForGif(const KvImageBitmap *bitmap, bool dither, KvImageIndexedBitmap *&r_indexed);

void KvImageBitmapGetMask(const KvImageBitmap *bitmap, uint8_t *buffer, uint32_t buffer_stride, uint8_t threshold);
void KvImageMaskRowsToAlpha(uint32_t *pixels, uint32_t pixel_stride, const uint8_t *mask, uint32_t mask_stride,
                            uint32_t first_bit, uint32_t width, uint32_t height);
void KvImageBitmapApplyMaskRows(KvImageBitmap *bitmap, const uint8_t *mask, uint32_t mask_stride);
void KvImageAlphaPlaneToPixels(uint32_t *pixels, uint32_t pixel_stride, const uint8_t *alpha, uint32_t alpha_stride,
                               uint32_t width, uint32_t height);
void KvImageAlphaPlaneFromPixels(const uint32_t *pixels, uint32_t pixel_stride, uint8_t *alpha,
                                 uint32_t alpha_stride, uint32_t width, uint32_t height);

// n samples of 1, 2, 4 or 8 bits to one byte each, last first, so the target
// may be the source.
void KvImageUnpackRow(uint8_t *target, const uint8_t *source, uint32_t count, uint32_t bits, bool msb_first);

KvRectangle KvImageBitmapGetOpaqueBounds(const KvImageBitmap *bitmap, uint8_t threshold);

bool KvImageDataIsJpeg(const uint8_t *bytes, uint32_t length);
bool KvImageDataIsPng(const uint8_t *bytes, uint32_t length);
bool KvImageDataIsGif(const uint8_t *bytes, uint32_t length);
bool KvImageDataIsBmp(const uint8_t *bytes, uint32_t length);

// An alpha-only raster (format A8), stride = width, zero-filled; false when
// memory runs out. Free clears the raster's pixel pointer.
bool KvImageAlphaRasterCreate(uint32_t width, uint32_t height, KvGRaster &r_raster);
void KvImageAlphaRasterFree(KvGRaster &raster);

// A bitmap record viewing the raster's pixels, which it does not own (free
// it with KvImageBitmapFreeView); both flags = the raster has alpha.
bool KvImageBitmapFromRaster(const KvGRaster &raster, KvImageBitmap *&r_bitmap);
void KvImageBitmapFreeView(KvImageBitmap *view);
// A new image with a copy of the pixels, read as premultiplied or straight.
bool KvImageBitmapToGImage(const KvImageBitmap *bitmap, bool premultiplied, KvGImageRef &r_image);
// A new image that takes the frame's pixel storage: on success the frame's
// bitmap record is freed and its image cleared; on failure nothing changes.
bool KvImageBitmapCopyAsGImage(KvImageFrame &frame, bool premultiplied, KvGImageRef &r_image);
