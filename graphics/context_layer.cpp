// Plain layers as cairo groups (which keep the parent's clip), blend mode
// operators and the compositing of a layer when it ends.
#include "foundation/kv_memory.h"
#include "graphics/context_internal.h"

namespace {

// Indexed by KvGBlendMode 0 .. 27.
const cairo_operator_t kOperators[] = {
    CAIRO_OPERATOR_CLEAR,       CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_OVER,
    CAIRO_OPERATOR_IN,          CAIRO_OPERATOR_OUT,         CAIRO_OPERATOR_ATOP,
    CAIRO_OPERATOR_DEST_OVER,   CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_DEST_OUT,
    CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,         CAIRO_OPERATOR_ADD,
    CAIRO_OPERATOR_ADD,         CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_SCREEN,
    CAIRO_OPERATOR_OVERLAY,     CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
    CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,  CAIRO_OPERATOR_SOFT_LIGHT,
    CAIRO_OPERATOR_HARD_LIGHT,  CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
    CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
    CAIRO_OPERATOR_HSL_LUMINOSITY,
};

} // namespace

// A mode outside the table draws as OVER, so an unknown value still gives output. Modes 1 and 2
// share OVER, and modes 11 and 12 share ADD.
cairo_operator_t KvGBlendModeToCairo(int32_t mode) {
    if (mode < 0 || mode >= int32_t(sizeof(kOperators) / sizeof(kOperators[0])))
        return CAIRO_OPERATOR_OVER;
    return kOperators[mode];
}

// The glyph drawing asks this to choose between a direct draw and a clipped paint, as these modes
// would otherwise erase pixels around the glyphs.
bool KvGBlendModeIsUnbounded(int32_t mode) {
    return mode == kKvGBlendModeSourceIn || mode == kKvGBlendModeSourceOut ||
           mode == kKvGBlendModeDestinationIn || mode == kKvGBlendModeDestinationAtop;
}

// Either opens a cairo group covering the clip or only counts a skip; a matching End undoes
// whichever was done. The state current here keeps its opacity and blend mode for End to composite
// with, while a state pushed on top of it takes the drawing.
void KvGContextBegin(KvGContextRef context, bool force) {
    if (!KvGContextIsValid(context))
        return;
    KvGContextState *state = context->state;
    KvGIntegerBox clip = KvGContextGetAbsoluteClipBox(context);
    bool empty = clip.right <= clip.left || clip.bottom <= clip.top;
    // An empty clip is skipped even when forced, as nothing could show. The count belongs to the
    // current layer, so skips nest with real layers: End uses up the skips made inside a layer
    // before it ends that layer.
    if ((!force && state->blend_mode == kKvGBlendModeSourceOver && state->opacity == 1) || empty) {
        context->layer->skip_count++;
        return;
    }
    void *block;
    if (!KvMemoryNew(sizeof(KvGContextLayer), &block)) {
        context->valid = false;
        return;
    }
    KvGContextLayer *layer = static_cast<KvGContextLayer *>(block);
    layer->absolute_x = clip.left;
    layer->absolute_y = clip.top;
    // The clip is in the bottom surface's pixels, so the parent's absolute corner is taken off.
    // With a parent at absolute x 10 and a clip starting at 30, origin_x is 20; a point at 45 in
    // the parent then lies at 25 in the new layer, and 25 + 30 = 10 + 45.
    layer->origin_x = clip.left - context->layer->absolute_x;
    layer->origin_y = clip.top - context->layer->absolute_y;
    layer->width = clip.right - clip.left;
    layer->height = clip.bottom - clip.top;
    // The group's pattern takes the matrix in force here; End lays it on in
    // device pixels, so push it there.
    cairo_identity_matrix(context->cairo);
    cairo_push_group_with_content(context->cairo, CAIRO_CONTENT_COLOR_ALPHA);
    state->layer_mark = true;
    KvGAffineTransform device = KvGContextStateDeviceTransform(state);
    // context->layer has not changed yet, so dropping the mark, the group and the record puts
    // everything back as it was.
    if (!KvGContextPushState(context)) {
        state->layer_mark = false;
        cairo_pattern_destroy(cairo_pop_group(context->cairo));
        KvMemoryDelete(layer);
        return;
    }
    // The layer's pixel (0, 0) is the clip's corner.
    device.tx -= float(layer->origin_x);
    device.ty -= float(layer->origin_y);
    context->state->base = device;
    context->state->opacity = 1;
    context->state->blend_mode = kKvGBlendModeSourceOver;
    layer->below = context->layer;
    context->layer = layer;
    // The matrix depends on the current layer's absolute origin, so this must follow the switch of
    // context->layer.
    KvGContextApplyMatrix(context);
}

void KvGContextEnd(KvGContextRef context) {
    if (!KvGContextIsValid(context))
        return;
    KvGContextLayer *layer = context->layer;
    if (layer->skip_count > 0) {
        layer->skip_count--;
        return;
    }
    // The bottom layer has nothing below to composite into, so an End without a Begin does
    // nothing.
    if (layer->below == nullptr)
        return;
    // States pushed inside the layer and never popped go too, down to the one marked by Begin.
    // This comes before cairo_pop_group because cairo's saves and groups must be undone in the
    // reverse of their order.
    while (!context->state->layer_mark)
        KvGContextPopState(context);
    context->state->layer_mark = false;
    context->layer = layer->below;
    cairo_t *cairo = context->cairo;
    cairo_pattern_t *group = cairo_pop_group(cairo);
    if (layer->has_effects) {
        // The save made at its begin held the parent's clip.
        cairo_restore(cairo);
        KvGContextCompositeEffectsLayer(context, layer, group);
        cairo_pattern_destroy(group);
        KvMemoryDelete(layer);
        KvGContextApplyMatrix(context);
        KvGContextDidDraw(context);
        return;
    }
    KvGContextState *state = context->state;
    // Truncated to a whole step of 255: an opacity of 0.5 gives 127, painted as about 0.498.
    int alpha = int(state->opacity * 255);
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    // Unbounded operators would clear outside the layer's pixels.
    cairo_rectangle(cairo, layer->absolute_x, layer->absolute_y, layer->width, layer->height);
    // The box has whole-pixel edges, so the clip needs no partial coverage.
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cairo);
    cairo_set_source(cairo, group);
    cairo_set_operator(cairo, KvGBlendModeToCairo(state->blend_mode));
    cairo_paint_with_alpha(cairo, alpha / 255.0);
    cairo_restore(cairo);
    cairo_pattern_destroy(group);
    KvMemoryDelete(layer);
    // Popping the group brings back the identity matrix Begin had set, so the state's own matrix
    // has to be put on again.
    KvGContextApplyMatrix(context);
    KvGContextDidDraw(context);
}
