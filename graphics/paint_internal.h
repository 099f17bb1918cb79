// Paint records and their translation into cairo sources.
#pragma once

#include <cairo.h>

#include "graphics/kv_g_paint.h"

enum KvGPaintKind : uint8_t {
    kKvGPaintKindSolid,
    kKvGPaintKindPattern,
    kKvGPaintKindLinear,
    kKvGPaintKindRadial,
    kKvGPaintKindConical,
    kKvGPaintKindSweep,
    kKvGPaintKindGeneralized,
};

struct KvGGradientStopRecord {
    float *offsets;
    KvGColor *colors;
    uint32_t count;
    int32_t references;
};

struct KvGPaint {
    KvGPaintKind kind;
    int32_t references;
    KvGColor color;
    KvGImageRef image;
    int32_t filter;
    KvGAffineTransform transform;
    KvGGradientStopsRef stops;
    int32_t tile_mode;
    // Linear: points[0] to points[1]; radial: centre points[0], radii[0];
    // conical: two circles; sweep: centre points[0].
    KvGPoint points[2];
    float radii[2];
    int32_t gradient_kind;
    bool mirror;
    bool wrap;
    int32_t repeat;
};

// A cairo source for the paint under the context's matrix; the kinds cairo
// lacks are shaded over the device pixels of the clip. Null when it cannot
// be made. The caller destroys it.
cairo_pattern_t *KvGPaintCreateCairoPattern(KvGPaintRef paint, cairo_t *context);
// Alpha 0..255 of a solid paint, 255 for the others.
uint8_t KvGPaintGetAlpha(KvGPaintRef paint);
cairo_filter_t KvGImageFilterToCairo(int32_t filter);
