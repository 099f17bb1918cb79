// Paints (solid colour, image pattern, gradients) and gradient stop
// records: reference-counted, plain counts, main thread only. Out values
// carry one reference; failures give null.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_gradient_shader.h"
#include "graphics/kv_g_image.h"

typedef struct KvGPaint *KvGPaintRef;
typedef struct KvGGradientStopRecord *KvGGradientStopsRef;

enum KvGTileMode : int32_t {
    kKvGTileModeClamp = 0,
    kKvGTileModeMirror = 1,
    kKvGTileModeRepeat = 2,
};

// Offsets and colours are copied.
KV_API bool KvGGradientStopsCreate(const float *offsets, const KvGColor *colors, uint32_t count,
                                   KvGGradientStopsRef *r_stops);
// Colours as red, green, blue, alpha floats in 0..1, four per stop.
KV_API bool KvGGradientStopsCreateWithRGBAColors(const float *offsets, const float *colors, uint32_t count,
                                                 KvGGradientStopsRef *r_stops);
KV_API KvGGradientStopsRef KvGGradientStopsRetain(KvGGradientStopsRef stops);
KV_API void KvGGradientStopsRelease(KvGGradientStopsRef stops);

KV_API bool KvGPaintCreateWithRGBAColor(float red, float green, float blue, float alpha, KvGPaintRef *r_paint);
// The image repeats both ways; the transform maps pattern to user space.
KV_API bool KvGPaintCreateWithPattern(KvGImageRef image, KvGAffineTransform transform, int32_t filter,
                                      KvGPaintRef *r_paint);
KV_API bool KvGPaintCreateWithImage(KvGImageRef image, KvGAffineTransform transform, int32_t filter,
                                    KvGPaintRef *r_paint);
// Kinds 0..2 at filter 0 become cairo gradients over unrolled stops, the
// rest the generalized shader; a negative kind succeeds with no paint. A
// negative repeat counts as 1.
KV_API bool KvGPaintCreateWithGradient(int32_t kind, const float *offsets, const KvGColor *colors, uint32_t count,
                                       bool mirror, bool wrap, int32_t repeat, KvGAffineTransform transform,
                                       int32_t filter, KvGPaintRef *r_paint);
KV_API bool KvGPaintCreateLinearGradient(KvGPoint start, KvGPoint end, KvGGradientStopsRef stops, int32_t tile_mode,
                                         KvGAffineTransform transform, KvGPaintRef *r_paint);
KV_API bool KvGPaintCreateRadialGradient(KvGPoint centre, float radius, KvGGradientStopsRef stops, int32_t tile_mode,
                                         KvGAffineTransform transform, KvGPaintRef *r_paint);
KV_API bool KvGPaintCreateTwoPointConicalGradient(KvGPoint start_centre, float start_radius, KvGPoint end_centre,
                                                  float end_radius, KvGGradientStopsRef stops, int32_t tile_mode,
                                                  KvGAffineTransform transform, KvGPaintRef *r_paint);
// Angle atan2(y, x) / 2 pi around the centre; the tile mode is ignored.
KV_API bool KvGPaintCreateSweepGradient(KvGPoint centre, KvGGradientStopsRef stops, int32_t tile_mode,
                                        KvGAffineTransform transform, KvGPaintRef *r_paint);
KV_API bool KvGPaintCreateGeneralizedGradient(int32_t kind, KvGGradientStopsRef stops, bool mirror, bool wrap,
                                              int32_t repeat, KvGAffineTransform transform, int32_t filter,
                                              KvGPaintRef *r_paint);
KV_API KvGPaintRef KvGPaintRetain(KvGPaintRef paint);
KV_API void KvGPaintRelease(KvGPaintRef paint);
