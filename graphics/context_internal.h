// The context, state and layer records shared by the context sources. One
// cairo_t draws the whole stack: a layer is a cairo group, whose device
// space stays the bottom surface's, so the cairo matrix is the state's
// device transform moved by the layer's absolute origin.
#pragma once

#include <cairo.h>

#include "graphics/kv_g_context.h"
#include "graphics/paint_internal.h"

struct KvGDashes {
    float phase;
    float *lengths;
    uint32_t count;
    int32_t references;
};

struct KvGContextState {
    KvGAffineTransform base;
    KvGAffineTransform user;
    float opacity;
    int32_t blend_mode;
    float flatness;
    bool antialias;
    KvGPaintRef fill_paint;
    float fill_opacity;
    int32_t fill_rule;
    int32_t fill_stippled;
    KvGPaintRef stroke_paint;
    float stroke_opacity;
    float stroke_width;
    int32_t join_style;
    int32_t cap_style;
    float miter_limit;
    KvGDashes *dashes;
    int32_t stroke_stippled;
    bool layer_mark;
    KvGContextState *previous;
};

struct KvGContextLayer {
    int32_t skip_count;
    // Pixel (0, 0) in the layer below, and in the bottom surface.
    int32_t origin_x, origin_y;
    int32_t absolute_x, absolute_y;
    int32_t width, height;
    // Composited with these effects when it ends.
    bool has_effects;
    KvGBitmapEffects effects;
    KvGContextLayer *below;
};

struct KvGContext {
    KvGContextState *state;
    KvGContextLayer *layer;
    KvGPathRef path;
    // A consumed path kept empty for the next one: a fill or stroke per
    // shape then allocates nothing.
    KvGPathRef spare_path;
    bool valid;
    int32_t references;
    cairo_surface_t *surface;
    cairo_t *cairo;
    // Rasters whose stride cairo refuses are drawn through an aligned copy
    // written back after each draw.
    const KvGRaster *write_back;
    KvGRaster write_back_raster;
};

// Clamped to 0..1, NaN as 1.
float KvGClampUnit(float value);
// Sets one field of the current state; an invalid context keeps none.
template <typename Field, typename Value>
inline void KvGContextSetStateField(KvGContextRef context, Field KvGContextState::*field, Value value) {
    if (KvGContextIsValid(context))
        context->state->*field = Field(value);
}
// The state's device transform (in the current layer's pixels).
KvGAffineTransform KvGContextStateDeviceTransform(const KvGContextState *state);
// Puts the device transform on cairo; false (cairo untouched) when it has
// no inverse, so nothing can be drawn under it.
bool KvGContextApplyMatrix(KvGContextRef context);
bool KvGContextIsDrawable(KvGContextRef context);
cairo_operator_t KvGBlendModeToCairo(int32_t mode);
// The four cairo operators that clear outside the shape.
bool KvGBlendModeIsUnbounded(int32_t mode);
bool KvGContextPushState(KvGContextRef context);
void KvGContextPopState(KvGContextRef context);
void KvGContextStateRelease(KvGContextState *state);
void KvGDashesRelease(KvGDashes *dashes);
// Integer device bounds of the clip in the bottom surface's pixels.
KvGIntegerBox KvGContextGetAbsoluteClipBox(KvGContextRef context);
// After drawing outside or through cairo into a copied raster.
void KvGContextDidDraw(KvGContextRef context);
// Fill set-up for a draw: source, operator, antialias; alpha (0..255) the
// paint's alpha times the fill opacity. False when the paint cannot be
// prepared; true with *r_none when there is no fill paint.
bool KvGContextPrepareFill(KvGContextRef context, uint8_t *r_alpha, bool *r_none);
// Draws an effects layer and its effects into the surface below, once End
// has popped its states and its cairo group.
void KvGContextCompositeEffectsLayer(KvGContextRef context, KvGContextLayer *layer, cairo_pattern_t *group);
// cairo's source and operator (the blend mode's) laid on through an A8
// coverage surface at the box (device pixels of the bottom surface) with
// the alpha. The unbounded modes leave every pixel outside the coverage
// unchanged. cairo's path is used up.
void KvGContextPaintThroughCoverage(cairo_t *cairo, int32_t mode, KvGIntegerBox box, cairo_surface_t *coverage,
                                    uint8_t alpha);
bool KvGContextPreparePaint(KvGContextRef context, KvGPaintRef paint, float opacity, uint8_t *r_alpha);
