// Layers with effects: the layer's bounds from the shape, the clip and the
// effects' reach; at its end the layer's alpha as a coverage mask from which
// the drop shadow, outer glow, inner shadow, inner glow and colour overlay
// are drawn into the surface below.
#include <cmath>
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/context_internal.h"
#include "graphics/kv_g_mask_filter.h"

namespace {

// Opens an offscreen cairo group for the part of a shape its effects need, and later paints that
// group back together with them. KvGContextBeginWithEffects measures the box, keeps it and the
// effects in a KvGContextLayer and makes that layer current; KvGContextCompositeEffectsLayer reads
// them back after the layer is popped. There the shadows and glows pass through DrawEffect, which
// blurs the layer's alpha, combines it with the unblurred alpha by EffectMode and hands the result
// to DrawMask. Boxes and masks use the bottom surface's pixel coordinates throughout, so drawing
// them needs an identity matrix.
bool IsEmpty(KvGIntegerBox b) { return b.left >= b.right || b.top >= b.bottom; }

// An empty result is returned as all zeros, so inverted edges do not travel on into later box
// arithmetic.
KvGIntegerBox Intersect(KvGIntegerBox a, KvGIntegerBox b) {
    KvGIntegerBox r = KvGIntegerBoxIntersection(a, b);
    return IsEmpty(r) ? KvGIntegerBox{0, 0, 0, 0} : r;
}

// An empty box adds nothing.
KvGIntegerBox Union(KvGIntegerBox a, KvGIntegerBox b) {
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return KvGIntegerBoxUnion(a, b);
}

KvGIntegerBox Offset(KvGIntegerBox b, int32_t dx, int32_t dy) {
    return IsEmpty(b) ? b : KvGIntegerBoxOffset(b, dx, dy);
}

// An empty box has to stay empty: growing 0, 0, 0, 0 by 4 would give a box from -4 to 4 and ask
// for pixels that nothing needs.
KvGIntegerBox Outset(KvGIntegerBox b, int32_t dx, int32_t dy) {
    return IsEmpty(b) ? b : KvGIntegerBoxOutset(b, dx, dy);
}

// Sizes are lengths: a flipping transform does not make them negative.
KvGSize DeviceSize(float width, float height, KvGAffineTransform device) {
    KvGSize s = KvGSizeApplyAffineTransform({width, height}, device);
    return {std::fabs(s.width), std::fabs(s.height)};
}

// Unlike DeviceSize this keeps the sign, because an offset has a direction: x = 3 under a mirrored
// x axis gives -3.
KvGSize DeviceOffset(float x, float y, KvGAffineTransform device) {
    return KvGSizeApplyAffineTransform({x, y}, device);
}

// What an effect that reaches by (size, offset) needs of the shape inside
// the clip: the shape's pixels at the visible position less the offset,
// grown by the blur.
KvGIntegerBox ShadowReach(KvGIntegerBox shape, KvGIntegerBox clip, KvGSize size, KvGSize offset) {
    // A fractional offset lands between two pixels, so both roundings are tried and their boxes
    // joined.
    int32_t cx = int32_t(std::ceil(offset.width)), cy = int32_t(std::ceil(offset.height));
    int32_t fx = int32_t(std::floor(offset.width)), fy = int32_t(std::floor(offset.height));
    // Along x, with shape 0..100, clip 90..200, offset 10.5 and size 4: moved by 11 the shape
    // shows 90..111, which comes from 79..100; moved by 10 it comes from 80..100. The union
    // 79..100 grows to 75..104 and is cut to 75..100.
    KvGIntegerBox u1 = Offset(Intersect(Offset(shape, cx, cy), clip), -cx, -cy);
    KvGIntegerBox u2 = Offset(Intersect(Offset(shape, fx, fy), clip), -fx, -fy);
    KvGIntegerBox u = Outset(Union(u1, u2), int32_t(std::ceil(size.width)), int32_t(std::ceil(size.height)));
    return Intersect(u, shape);
}

// An inner effect shows only inside the shape, so the shape is clipped before the offset is
// undone, not after it as in ShadowReach. Shape 0..100, clip 40..60, offset 10 and size 5 give
// 30..50, grown to 25..55.
KvGIntegerBox InnerReach(KvGIntegerBox shape, KvGIntegerBox clip, KvGSize size, KvGSize offset) {
    KvGIntegerBox b = Intersect(shape, clip);
    int32_t cx = int32_t(std::ceil(offset.width)), cy = int32_t(std::ceil(offset.height));
    int32_t fx = int32_t(std::floor(offset.width)), fy = int32_t(std::floor(offset.height));
    KvGIntegerBox u = Union(Offset(b, -cx, -cy), Offset(b, -fx, -fy));
    u = Outset(u, int32_t(std::ceil(size.width)), int32_t(std::ceil(size.height)));
    return Intersect(u, shape);
}

// The device transform of the bottom surface's pixels.
KvGAffineTransform AbsoluteDeviceTransform(KvGContextRef context) {
    KvGAffineTransform device = KvGContextStateDeviceTransform(context->state);
    // Inside a layer the state's transform is relative to that layer's corner. Adding the corner's
    // absolute position undoes this: x = 10 in a layer at 50 is 60 on the bottom surface.
    device.tx += float(context->layer->absolute_x);
    device.ty += float(context->layer->absolute_y);
    return device;
}

// Owns its pixels and frees them when it goes out of scope. Pass it by reference, since a copy
// would hold the same pointer and free it a second time.
struct Mask {
    KvGMask mask{};
    ~Mask() { KvMemoryDeallocate(mask.pixels); }
    // Takes y in surface coordinates, not counted from the top of the mask; callers subtract
    // bounds.left themselves to index the column.
    uint8_t *row(int32_t y) { return mask.pixels + size_t(y - mask.bounds.top) * mask.row_bytes; }
    int32_t width() const { return mask.bounds.right - mask.bounds.left; }
    int32_t height() const { return mask.bounds.bottom - mask.bounds.top; }
    bool allocate(KvGIntegerBox bounds) {
        mask.bounds = bounds;
        mask.format = kKvGMaskFormatByte;
        mask.row_bytes = uint32_t(bounds.right - bounds.left);
        void *block;
        // At least one byte is requested, so an empty box does not turn into a zero-sized
        // allocation. The bounds must not be inverted, as the width and height are converted to
        // unsigned.
        if (!KvMemoryNew(std::max<size_t>(size_t(mask.row_bytes) * uint32_t(bounds.bottom - bounds.top), 1),
                         &block))
            return false;
        mask.pixels = static_cast<uint8_t *>(block);
        return true;
    }
};

// Draws a coverage mask at its bounds in the colour (alpha 255) with the
// blend mode; the matrix is the identity.
void DrawMask(cairo_t *cairo, const KvGMask &mask, KvGColor color, int32_t mode) {
    KvGIntegerBox box = mask.bounds;
    int32_t width = box.right - box.left, height = box.bottom - box.top;
    if (width <= 0 || height <= 0)
        return;
    cairo_surface_t *coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(coverage) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(coverage);
        return;
    }
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards,
    // or it may go on using stale contents.
    cairo_surface_flush(coverage);
    uint8_t *data = cairo_image_surface_get_data(coverage);
    int stride = cairo_image_surface_get_stride(coverage);
    // Rows are copied one at a time because cairo pads its A8 stride, while a mask row may be
    // exactly as wide as its box.
    for (int32_t y = 0; y < height; y++)
        std::memcpy(data + size_t(y) * stride, mask.pixels + size_t(y) * mask.row_bytes, size_t(width));
    cairo_surface_mark_dirty(coverage);
    // The colour's alpha byte is left out here because callers have already multiplied it into the
    // mask; using it again would fade the effect twice.
    cairo_set_source_rgb(cairo, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
    cairo_set_operator(cairo, KvGBlendModeToCairo(mode));
    KvGContextPaintThroughCoverage(cairo, mode, box, coverage, 255);
    cairo_surface_destroy(coverage);
}

// The outside modes draw the blurred coverage itself, with the knockout variant cut by the source.
// The inside modes are limited by the source's coverage and weight it by the blur or by the blur's
// complement.
enum EffectMode { kOutside, kOutsideKnockout, kInside, kInsideInverted };

struct EffectInputs {
    float size;
    float spread;
    float x_offset;
    float y_offset;
    KvGColor color;
    int32_t blend_mode;
};

// Blurs the source, moves the blur by the offset, combines the two per pixel and draws the result.
// The source is only read, so one mask serves several effects in turn. A failed blur or allocation
// drops this effect without marking the context invalid.
void DrawEffect(cairo_t *cairo, KvGAffineTransform device, Mask &source, EffectMode mode, const EffectInputs &in) {
    KvGSize size = DeviceSize(in.size, in.size, device);
    KvGSize offset = DeviceOffset(in.x_offset, in.y_offset, device);
    Mask blurred;
    if (!KvGMaskBlur(source.mask, size.width, size.height, in.spread, &blurred.mask))
        return;
    // The blur moves by whole pixels, rounded towards zero: 2.7 becomes 2 and -2.7 becomes -2.
    blurred.mask.bounds =
        KvGIntegerBoxOffset(blurred.mask.bounds, int32_t(std::trunc(offset.width)), int32_t(std::trunc(offset.height)));
    KvGIntegerBox overlap = KvGIntegerBoxIntersection(source.mask.bounds, blurred.mask.bounds);
    bool meets = !IsEmpty(source.mask.bounds) && !IsEmpty(blurred.mask.bounds) && !IsEmpty(overlap);
    if (!meets && mode == kOutsideKnockout)
        mode = kOutside;
    // Adding 1 gives a range of 1 to 256, so the shift by 8 is exact at full alpha: 255 gives (256
    // * v) >> 8 = v. Alpha 0 gives (1 * 255) >> 8 = 0.
    uint32_t a = ((in.color >> 24) & 0xFF) + 1;
    auto in_overlap = [&](int32_t x, int32_t y) {
        return meets && x >= overlap.left && x < overlap.right && y >= overlap.top && y < overlap.bottom;
    };
    KvGMask *result = &blurred.mask;
    // Declared outside the switch because result may point into it, and its pixels must last until
    // the final DrawMask.
    Mask inverted;
    switch (mode) {
    case kOutside:
    case kOutsideKnockout:
        for (int32_t y = blurred.mask.bounds.top; y < blurred.mask.bounds.bottom; y++) {
            uint8_t *r = blurred.row(y);
            for (int32_t x = blurred.mask.bounds.left; x < blurred.mask.bounds.right; x++) {
                uint32_t value = r[x - blurred.mask.bounds.left];
                if (mode == kOutsideKnockout && in_overlap(x, y)) {
                    uint32_t s = source.row(y)[x - source.mask.bounds.left];
                    // Source coverage 0 keeps the shadow (256 * v >> 8 = v) and 255 removes it (v
                    // >> 8 = 0); 128 turns a value of 200 into 100.
                    value = ((256 - s) * value) >> 8;
                }
                r[x - blurred.mask.bounds.left] = uint8_t((a * value) >> 8);
            }
        }
        break;
    // Only pixels in both boxes can be non-zero, so the mask is just the overlap. Using s + 1
    // makes full source coverage pass the blur unchanged.
    case kInside: {
        if (!meets)
            return;
        Mask cut;
        if (!cut.allocate(overlap))
            return;
        for (int32_t y = overlap.top; y < overlap.bottom; y++)
            for (int32_t x = overlap.left; x < overlap.right; x++) {
                uint32_t r = blurred.row(y)[x - blurred.mask.bounds.left];
                uint32_t s = source.row(y)[x - source.mask.bounds.left];
                cut.row(y)[x - overlap.left] = uint8_t((a * (((s + 1) * r) >> 8)) >> 8);
            }
        DrawMask(cairo, cut.mask, in.color, in.blend_mode);
        return;
    }
    case kInsideInverted:
        if (!inverted.allocate(source.mask.bounds))
            return;
        for (int32_t y = source.mask.bounds.top; y < source.mask.bounds.bottom; y++)
            for (int32_t x = source.mask.bounds.left; x < source.mask.bounds.right; x++) {
                uint32_t s = source.row(y)[x - source.mask.bounds.left];
                // Where the moved blur does not reach, it counts as zero and the source's whole
                // coverage takes the colour. The loop therefore covers all of the source box, not
                // only the overlap.
                uint32_t value = (a * s) >> 8;
                if (in_overlap(x, y)) {
                    uint32_t r = blurred.row(y)[x - blurred.mask.bounds.left];
                    // The blur's complement is strongest where the blur is weak: with a = 256 and
                    // s = 255, r = 100 gives 155 and r = 255 gives 0.
                    value = (a * (((256 - r) * s) >> 8)) >> 8;
                }
                inverted.row(y)[x - source.mask.bounds.left] = uint8_t(value);
            }
        result = &inverted.mask;
        break;
    }
    DrawMask(cairo, *result, in.color, in.blend_mode);
}

}  // namespace

void KvGContextBeginWithEffects(KvGContextRef context, KvGRectangle shape, const KvGBitmapEffects &effects) {
    if (!KvGContextIsValid(context))
        return;
    KvGAffineTransform device = AbsoluteDeviceTransform(context);
    KvGIntegerBox clip = KvGContextGetAbsoluteClipBox(context);
    KvGRectangle mapped = KvGRectangleApplyAffineTransform(shape, device);
    // Edges round outwards so that partly covered pixels are included: 10.2..20.1 becomes 10..21.
    KvGIntegerBox s = {int32_t(std::floor(mapped.x)), int32_t(std::floor(mapped.y)),
                       int32_t(std::ceil(mapped.x + mapped.width)), int32_t(std::ceil(mapped.y + mapped.height))};
    KvGIntegerBox acc = Intersect(s, clip);
    if (effects.has_drop_shadow) {
        const KvGDropShadowEffect &e = effects.drop_shadow;
        acc = Union(acc, ShadowReach(s, clip, DeviceSize(e.size, e.size, device),
                                     DeviceOffset(e.x_offset, e.y_offset, device)));
    }
    if (effects.has_inner_shadow) {
        const KvGInnerShadowEffect &e = effects.inner_shadow;
        acc = Union(acc, InnerReach(s, clip, DeviceSize(e.size, e.size, device),
                                    DeviceOffset(e.x_offset, e.y_offset, device)));
    }
    // A glow has no offset, so its reach is the visible shape grown by the blur and cut to the
    // shape: shape 0..100, clip 40..60 and size 5 give 35..65.
    if (effects.has_outer_glow) {
        KvGSize z = DeviceSize(effects.outer_glow.size, effects.outer_glow.size, device);
        acc = Union(acc, Intersect(Outset(Intersect(s, clip), int32_t(std::ceil(z.width)), int32_t(std::ceil(z.height))), s));
    }
    if (effects.has_inner_glow) {
        KvGSize z = DeviceSize(effects.inner_glow.size, effects.inner_glow.size, device);
        acc = Union(acc, Intersect(Outset(Intersect(s, clip), int32_t(std::ceil(z.width)), int32_t(std::ceil(z.height))), s));
    }
    KvGIntegerBox l = Intersect(acc, s);
    KvGContextState *state = context->state;
    // With nothing to draw, neither a layer nor a state is pushed; the count on the current layer
    // records this Begin instead.
    if (IsEmpty(l)) {
        context->layer->skip_count++;
        return;
    }
    void *block;
    if (!KvMemoryNew(sizeof(KvGContextLayer), &block)) {
        context->valid = false;
        return;
    }
    KvGContextLayer *layer = static_cast<KvGContextLayer *>(block);
    layer->absolute_x = l.left;
    layer->absolute_y = l.top;
    // The origin is relative to the parent layer, while absolute_x and absolute_y are relative to
    // the bottom surface.
    layer->origin_x = l.left - context->layer->absolute_x;
    layer->origin_y = l.top - context->layer->absolute_y;
    layer->width = l.right - l.left;
    layer->height = l.bottom - l.top;
    layer->has_effects = true;
    layer->effects = effects;
    // The layer starts unclipped: the parent's clip comes back at its end.
    cairo_t *cairo = context->cairo;
    cairo_save(cairo);
    cairo_reset_clip(cairo);
    cairo_identity_matrix(cairo);
    // cairo_push_group sizes its surface by the current clip, so clipping to the box keeps the
    // group no larger than the layer.
    cairo_rectangle(cairo, l.left, l.top, layer->width, layer->height);
    cairo_clip(cairo);
    cairo_push_group_with_content(cairo, CAIRO_CONTENT_COLOR_ALPHA);
    state->layer_mark = true;
    KvGAffineTransform layer_device = KvGContextStateDeviceTransform(state);
    if (!KvGContextPushState(context)) {
        // Undoes the steps above in reverse: the mark, the group, the saved cairo state and the
        // layer, which has not been linked to the context yet.
        state->layer_mark = false;
        cairo_pattern_destroy(cairo_pop_group(cairo));
        cairo_restore(cairo);
        KvMemoryDelete(layer);
        return;
    }
    // Moves the origin to the layer's corner. With the parent at 100 and the layer at 130,
    // origin_x is 30 and a tx of 50 becomes 20; 20 + 130 is still the absolute 150.
    layer_device.tx -= float(layer->origin_x);
    layer_device.ty -= float(layer->origin_y);
    context->state->base = layer_device;
    context->state->user = KvGAffineTransformMakeIdentity();
    // Drawing inside the layer starts with neutral opacity and blending, because the outer state's
    // values are applied once to the finished layer when it is composited.
    context->state->opacity = 1;
    context->state->blend_mode = kKvGBlendModeSourceOver;
    layer->below = context->layer;
    context->layer = layer;
    KvGContextApplyMatrix(context);
}

// After End has popped the states and the layer: the popped group is the
// layer's pixels; the cairo matrix is the identity and the parent's clip is
// back.
void KvGContextCompositeEffectsLayer(KvGContextRef context, KvGContextLayer *layer, cairo_pattern_t *group) {
    cairo_t *cairo = context->cairo;
    KvGContextState *state = context->state;
    const KvGBitmapEffects &effects = layer->effects;
    // Taken from the outer state, as in Begin, so effect sizes and offsets scale as they did when
    // the layer's box was measured.
    KvGAffineTransform device = AbsoluteDeviceTransform(context);
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    // The layer and its effects overlap, so opacity or a blend mode applied to each separately
    // would show through between them. A group lets both act once on the combined picture.
    bool grouped = state->opacity != 1 || state->blend_mode != kKvGBlendModeSourceOver;
    if (grouped)
        cairo_push_group_with_content(cairo, CAIRO_CONTENT_COLOR_ALPHA);

    KvGIntegerBox bounds = {layer->absolute_x, layer->absolute_y, layer->absolute_x + layer->width,
                            layer->absolute_y + layer->height};
    Mask source;
    cairo_surface_t *pixels = nullptr;
    bool have_mask = false;
    // If the pixels cannot be read or the mask cannot be allocated, have_mask stays false: the
    // effects are left out but the layer itself is still painted.
    if (cairo_pattern_get_surface(group, &pixels) == CAIRO_STATUS_SUCCESS && source.allocate(bounds)) {
        cairo_surface_t *image = cairo_surface_map_to_image(pixels, nullptr);
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
            const uint8_t *data = cairo_image_surface_get_data(image);
            int stride = cairo_image_surface_get_stride(image);
            int32_t width = std::min(layer->width, cairo_image_surface_get_width(image));
            int32_t height = std::min(layer->height, cairo_image_surface_get_height(image));
            for (int32_t y = 0; y < height; y++) {
                const uint32_t *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
                uint8_t *target = source.row(bounds.top + y);
                for (int32_t x = 0; x < width; x++)
                    target[x] = uint8_t(row[x] >> 24);
            }
            have_mask = true;
        }
        cairo_surface_unmap_image(pixels, image);
    }
    // Painting order matters: drop shadow and outer glow go below the layer's pixels, inner
    // shadow, inner glow and overlay above them.
    if (have_mask && effects.has_drop_shadow) {
        const KvGDropShadowEffect &e = effects.drop_shadow;
        DrawEffect(cairo, device, source, e.knockout ? kOutsideKnockout : kOutside,
                   {e.size, e.spread, e.x_offset, e.y_offset, e.color, e.blend_mode});
    }
    if (have_mask && effects.has_outer_glow) {
        const KvGOuterGlowEffect &e = effects.outer_glow;
        DrawEffect(cairo, device, source, kOutside, {e.size, e.spread, 0, 0, e.color, e.blend_mode});
    }
    // Hiding the layer leaves out only its own pixels; the effects still take their shape from its
    // alpha.
    if (!effects.hide_layer) {
        cairo_set_source(cairo, group);
        cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        cairo_paint(cairo);
    }
    if (have_mask && effects.has_inner_shadow) {
        const KvGInnerShadowEffect &e = effects.inner_shadow;
        DrawEffect(cairo, device, source, kInsideInverted,
                   {e.size, e.spread, e.x_offset, e.y_offset, e.color, e.blend_mode});
    }
    if (have_mask && effects.has_inner_glow) {
        const KvGInnerGlowEffect &e = effects.inner_glow;
        DrawEffect(cairo, device, source, e.from_edge ? kInsideInverted : kInside,
                   {e.size, e.spread, 0, 0, e.color, e.blend_mode});
    }
    // The overlay scales the source mask in place, so it has to come last: an effect after it
    // would see coverage already reduced by the overlay's alpha.
    if (have_mask && effects.has_color_overlay) {
        uint32_t a = ((effects.color_overlay.color >> 24) & 0xFF) + 1;
        for (int32_t y = bounds.top; y < bounds.bottom; y++) {
            uint8_t *row = source.row(y);
            for (int32_t x = 0; x < source.width(); x++)
                row[x] = uint8_t((a * row[x]) >> 8);
        }
        DrawMask(cairo, source.mask, effects.color_overlay.color, effects.color_overlay.blend_mode);
    }
    if (grouped) {
        cairo_pop_group_to_source(cairo);
        cairo_set_operator(cairo, KvGBlendModeToCairo(state->blend_mode));
        // Opacity is cut to steps of 1/255: 0.5 becomes 127/255.
        cairo_paint_with_alpha(cairo, int(state->opacity * 255) / 255.0);
    }
    cairo_restore(cairo);
}
