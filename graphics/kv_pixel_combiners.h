// Pixel combiners: a rectangle of 32-bit source pixels composited into a
// rectangle of opaque destination pixels (a window's) in one of the 50
// inks, numbered as Interface.InkNames, at one constant opacity. Sources of
// the table are premultiplied 0xAARRGGBB; all arithmetic is integer, two
// channels per 32-bit lane operation, every product rounded as
// r(t) = ((t + 128) + ((t + 128) >> 8)) >> 8. Opacity 0 writes nothing.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// height rows of width pixels; after each row both pointers move on by
// their stride in bytes.
typedef void (*KvPixelCombiner)(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                                uint32_t source_stride, uint32_t width, uint32_t height, uint8_t opacity);

constexpr uint32_t kKvPixelCombinerInkCount = 50;
// Ink 3 ("srcCopy") is source-over, the compositor's default.
constexpr uint32_t kKvPixelCombinerSourceOverInk = 3;

KV_API const KvPixelCombiner KvPixelCombinerTable[kKvPixelCombinerInkCount];

// The table's combiner for an ink; inks of 50 or more composite source-over.
KV_API KvPixelCombiner KvPixelCombinerForInk(uint32_t ink);

// Straight (not premultiplied) source over the destination: alpha-0 source
// pixels are skipped; k = Sa (r(Sa x op) below opacity 255) mixes each
// colour channel as r(D x (255 - k) + k x S) and the alpha as
// r(Da x (255 - k) + k x 255).
KV_API void KvPixelCombineStraightOver(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                                       uint32_t source_stride, uint32_t width, uint32_t height, uint8_t opacity);

// Premultiplied source over a premultiplied destination that may itself be
// transparent (a picture's pixels rather than a window's): alpha-0 source
// pixels are skipped; with k = Sa (r(Sa x op) below opacity 255) every
// channel, alpha included, becomes r(S x op) + r(D x (255 - k)).
KV_API void KvGCombineBlend(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                            uint32_t source_stride, uint32_t width, uint32_t height, uint8_t opacity);
