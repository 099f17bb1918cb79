// The state's paints, opacities, fill rule, stipple flags and stroke style,
// and the cairo set-up a fill is drawn with.
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/context_internal.h"

namespace {

// Takes over the caller's reference to the new paint and drops the slot's old one. A null paint is
// stored as it is and means that nothing is painted.
void ReplacePaint(KvGPaintRef &slot, KvGPaintRef paint) {
    KvGPaintRelease(slot);
    slot = paint;
}

KvGPaintRef *PaintSlot(KvGContextRef context, bool stroke) {
    return stroke ? &context->state->stroke_paint : &context->state->fill_paint;
}

// The paint is made before the slot is touched, so a failure keeps the old paint. It also clears
// the valid flag, after which the setters here return without effect.
void SetRGBA(KvGContextRef context, bool stroke, float red, float green, float blue, float alpha) {
    if (!KvGContextIsValid(context))
        return;
    KvGPaintRef paint;
    if (!KvGPaintCreateWithRGBAColor(red, green, blue, alpha, &paint)) {
        context->valid = false;
        return;
    }
    ReplacePaint(*PaintSlot(context, stroke), paint);
}

// As with a colour, the slot changes only once the new paint exists, and a failed creation
// invalidates the context.
void SetPattern(KvGContextRef context, bool stroke, KvGImageRef image, KvGAffineTransform transform,
                int32_t filter) {
    if (!KvGContextIsValid(context))
        return;
    KvGPaintRef paint;
    if (!KvGPaintCreateWithPattern(image, transform, filter, &paint)) {
        context->valid = false;
        return;
    }
    ReplacePaint(*PaintSlot(context, stroke), paint);
}

// The slot is replaced last here too, so the state never holds a half-made gradient.
void SetGradient(KvGContextRef context, bool stroke, int32_t kind, const float *offsets, const KvGColor *colors,
                 uint32_t count, bool mirror, bool wrap, int32_t repeat, KvGAffineTransform transform,
                 int32_t filter) {
    if (!KvGContextIsValid(context))
        return;
    KvGPaintRef paint;
    if (!KvGPaintCreateWithGradient(kind, offsets, colors, count, mirror, wrap, repeat, transform, filter, &paint)) {
        context->valid = false;
        return;
    }
    ReplacePaint(*PaintSlot(context, stroke), paint);
}

// Builds a new record instead of editing the current one, because records are reference counted
// and another state may hold the same one. A count of 0 leaves lengths null but still stores the
// phase.
bool ReplaceDashes(KvGContextRef context, float phase, const float *lengths, uint32_t count) {
    void *block, *copy = nullptr;
    // Count is widened to size_t before the multiplication, so the byte size is not worked out in
    // 32 bits.
    if (!KvMemoryNew(sizeof(KvGDashes), &block) ||
        (count > 0 && !KvMemoryAllocateCopy(lengths, size_t(count) * sizeof(float), &copy))) {
        KvMemoryDelete(block);
        context->valid = false;
        return false;
    }
    KvGDashes *dashes = static_cast<KvGDashes *>(block);
    dashes->phase = phase;
    dashes->lengths = static_cast<float *>(copy);
    dashes->count = count;
    dashes->references = 1;
    // The old record goes only after the lengths are copied: KvGContextSetStrokeDashOffset passes
    // in that record's own array, which this release may free.
    KvGDashesRelease(context->state->dashes);
    context->state->dashes = dashes;
    return true;
}

} // namespace

// Drops one reference; the last holder frees the lengths and then the record. Null stands for a
// state without dashes.
void KvGDashesRelease(KvGDashes *dashes) {
    if (dashes == nullptr || --dashes->references > 0)
        return;
    KvMemoryDeallocate(dashes->lengths);
    KvMemoryDelete(dashes);
}

void KvGContextSetFillRGBAColor(KvGContextRef context, float red, float green, float blue, float alpha) {
    SetRGBA(context, false, red, green, blue, alpha);
}

void KvGContextSetStrokeRGBAColor(KvGContextRef context, float red, float green, float blue, float alpha) {
    SetRGBA(context, true, red, green, blue, alpha);
}

void KvGContextSetFillPattern(KvGContextRef context, KvGImageRef image, KvGAffineTransform transform,
                              int32_t filter) {
    SetPattern(context, false, image, transform, filter);
}

void KvGContextSetStrokePattern(KvGContextRef context, KvGImageRef image, KvGAffineTransform transform,
                                int32_t filter) {
    SetPattern(context, true, image, transform, filter);
}

void KvGContextSetFillGradient(KvGContextRef context, int32_t kind, const float *offsets, const KvGColor *colors,
                               uint32_t count, bool mirror, bool wrap, int32_t repeat, KvGAffineTransform transform,
                               int32_t filter) {
    SetGradient(context, false, kind, offsets, colors, count, mirror, wrap, repeat, transform, filter);
}

void KvGContextSetStrokeGradient(KvGContextRef context, int32_t kind, const float *offsets, const KvGColor *colors,
                                 uint32_t count, bool mirror, bool wrap, int32_t repeat,
                                 KvGAffineTransform transform, int32_t filter) {
    SetGradient(context, true, kind, offsets, colors, count, mirror, wrap, repeat, transform, filter);
}

// The retain is evaluated before ReplacePaint releases the old paint, so setting the paint that is
// already in the slot cannot free it in between. The caller keeps its own reference.
void KvGContextSetFillPaint(KvGContextRef context, KvGPaintRef paint) {
    if (KvGContextIsValid(context))
        ReplacePaint(context->state->fill_paint, KvGPaintRetain(paint));
}

void KvGContextSetStrokePaint(KvGContextRef context, KvGPaintRef paint) {
    if (KvGContextIsValid(context))
        ReplacePaint(context->state->stroke_paint, KvGPaintRetain(paint));
}

// None is a null paint, which KvGContextPrepareFill reports through r_none.
void KvGContextSetFillNone(KvGContextRef context) {
    KvGContextSetFillPaint(context, nullptr);
}

void KvGContextSetStrokeNone(KvGContextRef context) {
    KvGContextSetStrokePaint(context, nullptr);
}

// Kept apart from the state's overall opacity: this one is multiplied into the paint's alpha for
// each draw, while the other is applied when a layer ends.
void KvGContextSetFillOpacity(KvGContextRef context, float opacity) {
    KvGContextSetStateField(context, &KvGContextState::fill_opacity, KvGClampUnit(opacity));
}

void KvGContextSetStrokeOpacity(KvGContextRef context, float opacity) {
    KvGContextSetStateField(context, &KvGContextState::stroke_opacity, KvGClampUnit(opacity));
}

// Stored unchecked. KvGContextPrepareFill treats every value other than kKvGFillRuleNonZero as
// even-odd.
void KvGContextSetFillRule(KvGContextRef context, int32_t rule) {
    KvGContextSetStateField(context, &KvGContextState::fill_rule, rule);
}

void KvGContextSetFillStippled(KvGContextRef context, int32_t stippled) {
    KvGContextSetStateField(context, &KvGContextState::fill_stippled, stippled);
}

void KvGContextSetStrokeStippled(KvGContextRef context, int32_t stippled) {
    KvGContextSetStateField(context, &KvGContextState::stroke_stippled, stippled);
}

// Stored as given; unlike the opacities, the width and the other stroke style values are not
// clamped.
void KvGContextSetStrokeWidth(KvGContextRef context, float width) {
    KvGContextSetStateField(context, &KvGContextState::stroke_width, width);
}

void KvGContextSetStrokeMiterLimit(KvGContextRef context, float limit) {
    KvGContextSetStateField(context, &KvGContextState::miter_limit, limit);
}

void KvGContextSetStrokeJoinStyle(KvGContextRef context, int32_t style) {
    KvGContextSetStateField(context, &KvGContextState::join_style, style);
}

void KvGContextSetStrokeCapStyle(KvGContextRef context, int32_t style) {
    KvGContextSetStateField(context, &KvGContextState::cap_style, style);
}

// Null lengths force the count to 0, so nothing is read through the null pointer.
void KvGContextSetStrokeDashes(KvGContextRef context, float phase, const float *lengths, uint32_t count) {
    if (KvGContextIsValid(context))
        ReplaceDashes(context, phase, lengths, lengths == nullptr ? 0 : count);
}

// Keeps the current lengths and changes the phase. Without dashes it stores an empty record that
// holds only the phase, which a later KvGContextSetStrokeDashArray picks up, so the two can be
// called in either order.
void KvGContextSetStrokeDashOffset(KvGContextRef context, float phase) {
    if (!KvGContextIsValid(context))
        return;
    KvGDashes *dashes = context->state->dashes;
    ReplaceDashes(context, phase, dashes != nullptr ? dashes->lengths : nullptr,
                  dashes != nullptr ? dashes->count : 0);
}

// Keeps the current phase, or 0 without dashes. After an offset of 3, the lengths {4, 2} give a
// pattern of 4 and 2 starting at phase 3.
void KvGContextSetStrokeDashArray(KvGContextRef context, const float *lengths, uint32_t count) {
    if (!KvGContextIsValid(context))
        return;
    KvGDashes *dashes = context->state->dashes;
    ReplaceDashes(context, dashes != nullptr ? dashes->phase : 0, lengths, lengths == nullptr ? 0 : count);
}

// Sets cairo's source, antialias and operator for one draw. A solid colour carries its opacity in
// the source and reports 255; for other paints the caller must still apply r_alpha. The product is
// truncated, so alpha 255 at opacity 0.5 gives 127. The context must be valid, as this is not
// checked here.
bool KvGContextPreparePaint(KvGContextRef context, KvGPaintRef paint, float opacity, uint8_t *r_alpha) {
    cairo_t *cairo = context->cairo;
    *r_alpha = uint8_t(float(KvGPaintGetAlpha(paint)) * opacity);
    if (paint->kind == kKvGPaintKindSolid) {
        // The alpha goes into the colour itself so the fill needs no mask.
        KvGColor color = paint->color;
        double red = ((color >> 16) & 0xff) / 255.0, green = ((color >> 8) & 0xff) / 255.0,
               blue = (color & 0xff) / 255.0, alpha = *r_alpha / 255.0;
        // Setting the same colour again would only make cairo a new pattern.
        double r, g, b, a;
        // The call fails when the source is not a solid colour, and then the colour is set. Exact
        // comparison works because equal bytes divided by 255 give equal doubles.
        if (cairo_pattern_get_rgba(cairo_get_source(cairo), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS || r != red ||
            g != green || b != blue || a != alpha)
            cairo_set_source_rgba(cairo, red, green, blue, alpha);
        *r_alpha = 255;
    } else {
        cairo_pattern_t *pattern = KvGPaintCreateCairoPattern(paint, cairo);
        // Returns before cairo is changed, so the earlier source, antialias and operator stay. The
        // glyph drawing invalidates the context on this result.
        if (pattern == nullptr)
            return false;
        cairo_set_source(cairo, pattern);
        // cairo_set_source holds its own reference, so the one from the creation is dropped here.
        cairo_pattern_destroy(pattern);
    }
    cairo_antialias_t antialias = context->state->antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    if (cairo_get_antialias(cairo) != antialias)
        cairo_set_antialias(cairo, antialias);
    cairo_operator_t op = KvGBlendModeToCairo(context->state->blend_mode);
    if (cairo_get_operator(cairo) != op)
        cairo_set_operator(cairo, op);
    return true;
}

// With no fill paint it returns true and leaves r_alpha unset, so callers must look at r_none
// before they read the alpha.
bool KvGContextPrepareFill(KvGContextRef context, uint8_t *r_alpha, bool *r_none) {
    KvGPaintRef paint = context->state->fill_paint;
    *r_none = paint == nullptr;
    if (paint == nullptr)
        return true;
    if (!KvGContextPreparePaint(context, paint, context->state->fill_opacity, r_alpha))
        return false;
    cairo_set_fill_rule(context->cairo, context->state->fill_rule != kKvGFillRuleNonZero ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                         : CAIRO_FILL_RULE_WINDING);
    return true;
}
