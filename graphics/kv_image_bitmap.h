// The engine's plain pixel buffer: 32-bit words 0xAARRGGBB, rows top first,
// stride 4 x width. Colours are straight (not premultiplied) unless the code
// that fills a bitmap says otherwise; the tile cache renders premultiplied
// pixels into one. The bitmap owns its pixels.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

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
