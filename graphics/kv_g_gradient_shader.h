// The generalized gradient shader: object gradients of every kind (linear,
// radial, conical, diamond, spiral, xy, sqrt-xy) with repeat, mirror and
// wrap, shaded a span at a time. Device pixels map through the inverse of
// (device matrix x gradient transform), its entries truncated to integers,
// into the unit space (fixed point, 65535 = 1.0); after set-up everything is
// integer arithmetic. A filter quality other than none averages 2 x 2
// samples per pixel. Spans come out premultiplied 0xAARRGGBB.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

enum KvGGradientKind : int32_t {
    kKvGGradientKindLinear = 0,
    kKvGGradientKindRadial = 1,
    kKvGGradientKindConical = 2,
    kKvGGradientKindDiamond = 3,
    kKvGGradientKindSpiral = 4,
    kKvGGradientKindXY = 5,
    kKvGGradientKindSqrtXY = 6,
};

enum KvGImageFilter : int32_t {
    kKvGImageFilterNone = 0,
    kKvGImageFilterLow = 1,
    kKvGImageFilterMedium = 2,
    kKvGImageFilterHigh = 3,
};

// Offsets 0 .. 1 in increasing order, colours not premultiplied.
struct KvGGradientStops {
    const float *offsets;
    const KvGColor *colors;
    uint32_t count;
};

// What the gradient paint hands the shader. The transform maps the unit
// space onto user space: (1, 0) to the primary point, (0, 1) to the
// secondary point.
struct KvGGradientDescription {
    KvGGradientKind kind;
    KvGGradientStops stops;
    KvGAffineTransform transform;
    bool mirror;
    bool wrap;
    uint32_t repeat;
    KvGImageFilter quality;
};

typedef struct KvGGeneralizedGradientShader *KvGGeneralizedGradientShaderRef;
typedef struct KvGGeneralizedGradientContext *KvGGeneralizedGradientContextRef;

// Holds its own copy of the stops; false without stops or memory.
KV_API bool KvGGeneralizedGradientShaderCreate(const KvGGradientDescription &description,
                                               KvGGeneralizedGradientShaderRef *r_shader);
KV_API KvGGeneralizedGradientShaderRef KvGGeneralizedGradientShaderRetain(KvGGeneralizedGradientShaderRef shader);
KV_API void KvGGeneralizedGradientShaderRelease(KvGGeneralizedGradientShaderRef shader);
// "KvGGeneralizedGradientShader: ()".
KV_API const char *KvGGeneralizedGradientShaderGetDescription(KvGGeneralizedGradientShaderRef shader);

// The shading state of one draw under the device matrix; it holds a
// reference to the shader.
KV_API bool KvGGeneralizedGradientContextCreate(KvGGeneralizedGradientShaderRef shader,
                                                KvGAffineTransform device_matrix,
                                                KvGGeneralizedGradientContextRef *r_context);
KV_API void KvGGeneralizedGradientContextDestroy(KvGGeneralizedGradientContextRef context);
// Writes count premultiplied pixels of row y from column x. False (the span
// left transparent) when the sample buffer cannot grow.
KV_API bool KvGGeneralizedGradientContextShadeSpan(KvGGeneralizedGradientContextRef context, int32_t x, int32_t y,
                                                   uint32_t *pixels, uint32_t count);
