// The shader and shading-context records, and the per-kind span routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/kv_g_gradient_shader.h"

struct KvGGeneralizedGradientShader {
    KvGGradientKind kind;
    float *offsets;
    KvGColor *colors;
    uint32_t stop_count;
    KvGAffineTransform transform;
    bool mirror;
    bool wrap;
    uint32_t repeat;
    KvGImageFilter quality;
    int32_t references;
};

// offset = stop offset x 65535 truncated; step = 0xFF000000 / (next offset
// - offset), 65280 for equal offsets and for the last entry.
struct KvGGradientRampEntry {
    int32_t offset;
    KvGColor color;
    uint32_t step;
};

struct KvGGeneralizedGradientContext {
    KvGGeneralizedGradientShaderRef shader;
    KvGGradientKind kind;
    KvGGradientRampEntry *ramp;
    uint32_t stop_count;
    // Fixed-point derivatives of (u, v) by device x and y, and the values at
    // the centre of pixel (0, 0) (or of its first sample).
    int32_t du_dx, du_dy, dv_dx, dv_dy;
    int32_t u0, v0;
    bool mirror;
    bool wrap;
    bool supersample;
    uint32_t repeat;
    // (u, v) at column 0 of the row last shaded.
    int32_t row_u, row_v;
    int32_t row;
    uint32_t *samples;
    size_t sample_capacity;
};

// Writes count colours from (u, v) stepping by (du, dv): premultiplied, or
// as the ramp gives them for the supersampling pass.
typedef void (*KvGGradientSpanRoutine)(const KvGGeneralizedGradientContext &context, int32_t u, int32_t v,
                                       int32_t du, int32_t dv, uint32_t *pixels, uint32_t count, bool premultiply);

KvGGradientSpanRoutine KvGGradientSpanRoutineOfKind(KvGGradientKind kind);
