// The engine's plain pixel buffer: 32-bit words 0xAARRGGBB, rows top first,
// stride 4 x width. Colours are straight (not premultiplied) unless the code
// that fills a bitmap says otherwise; the tile cache renders premultiplied
// pixels into one. The bitmap owns its pixels.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_image.h"

struct KvImageBitmap {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t *data;
    // Some pixel has alpha below 255.
    bool has_transparency;
    // Some pixel has alpha strictly between 0 and 255; implies has_transparency.
    bool has_alpha;
};

// Flags false, pixels uninitialised; false when memory runs out or the
// size does not fit in 32-bit byte counts (nothing is returned then).
KV_API bool KvImageBitmapCreate(uint32_t width, uint32_t height, KvImageBitmap *&r_bitmap);
// Every byte 0 (transparent black); has_transparency is set.
KV_API void KvImageBitmapClear(KvImageBitmap *bitmap);
// Frees the pixels and the record; null is accepted.
KV_API void KvImageBitmapFree(KvImageBitmap *bitmap);

// Recomputes both flags from the pixels; stops at the first partial alpha.
KV_API void KvImageBitmapCheckTransparency(KvImageBitmap *bitmap);
// Premultiplied to straight colours, in place, only when has_transparency;
// each channel becomes floor(c x 255 / a), alpha 0 gives the zero word.
KV_API void KvImageBitmapUnpremultiply(KvImageBitmap *bitmap);
// A raster over the same pixels (no copy): format XRGB without
// transparency, else premultiplied or straight as the flag says.
KV_API KvGRaster KvImageBitmapGetRaster(const KvImageBitmap *bitmap, bool premultiplied);

// A palette image of at most 256 colours: one index byte per pixel.
struct KvImagePaletteColour {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct KvImageIndexedBitmap {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint8_t *data;
    uint32_t colour_count;
    // 256 when there is none.
    uint32_t transparent_index;
    KvImagePaletteColour *palette;
};

// Indices zero, room for 256 palette entries, no colours, no transparent index.
KV_API bool KvImageIndexedBitmapCreate(uint32_t width, uint32_t height, KvImageIndexedBitmap *&r_bitmap);
KV_API void KvImageIndexedBitmapFree(KvImageIndexedBitmap *bitmap);
KV_API bool KvImageIndexedBitmapHasTransparentIndex(const KvImageIndexedBitmap *bitmap);
// Adds the (65535, 65535, 65535) transparent entry; false when the palette is full.
KV_API bool KvImageIndexedBitmapAddTransparentIndex(KvImageIndexedBitmap *bitmap);
// The exact conversion: palette in order of first appearance; false for
// partial alpha or more than 256 entries. With transparent_as_zero, fully
// transparent pixels take index 0 and add no entry.
KV_API bool KvImageBitmapToIndexed(const KvImageBitmap *bitmap, bool transparent_as_zero,
                                   KvImageIndexedBitmap *&r_indexed);

// Rows of bits, most significant first, each row starting on a byte: a bit
// is set where the pixel's alpha is above the threshold.
KV_API void KvImageAlphaToMaskRows(const uint32_t *pixels, uint32_t pixel_stride, uint8_t *mask, uint32_t mask_stride,
                                   uint32_t width, uint32_t height, uint8_t threshold);
