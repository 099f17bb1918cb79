// Colour reduction: the median-cut quantiser, the web palette, palettes
// from text, mapping pixels to a palette with optional serpentine error
// diffusion, and alpha diffusion to 0 or 255. Palette entries keep 16-bit
// components (8-bit v as v x 257).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_image_bitmap.h"

// One distinct colour and how many pixels have it.
struct KvImageCountedColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t pad;
    uint32_t count;
};

// count entries into x_palette (allocated with KvMemoryNew when null).
bool KvImageBitmapQuantize(const KvImageBitmap *bitmap, uint32_t count, KvImagePaletteColour *&x_palette);
// count averaged colours of the table (count below entry_count) into r_table.
bool KvImageMedianCut(KvImageCountedColour *table, uint32_t entry_count, uint32_t count,
                      KvImageCountedColour *r_table);
bool KvImageWebPalette(uint32_t &r_count, KvImagePaletteColour *&x_palette);
// One colour per line; false for empty text or a line that is no colour.
// The palette is allocated with KvMemoryNew.
bool KvImageParsePalette(KvStringRef text, uint32_t &r_count, KvImagePaletteColour *&r_palette);
bool KvImageBitmapMapToPalette(const KvImageBitmap *bitmap, const KvImagePaletteColour *palette, uint32_t count,
                               bool dither, bool transparency, KvImageIndexedBitmap *&r_indexed);
uint32_t KvImageNearestColour(uint32_t pixel, const KvImagePaletteColour *palette, uint32_t count);
void KvImageBitmapDitherAlpha(KvImageBitmap *bitmap);
