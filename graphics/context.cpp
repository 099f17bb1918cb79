// Context creation, reference counting, the state stack and transforms.
#include <cmath>
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/context_internal.h"
#include "graphics/kv_g_cairo.h"
#include "graphics/library_internal.h"

namespace {

// Builds the bottom entry of the state stack, the one KvGContextRestore refuses to pop. Fields not
// set here, such as previous, stroke_paint and dashes, are read later by restore, stroke and
// release, so the code counts on KvMemoryNew handing back zeroed memory.
bool MakeFirstState(KvGContextState **r_state) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGContextState), &block))
        return false;
    KvGContextState *state = static_cast<KvGContextState *>(block);
    state->base = state->user = KvGAffineTransformMakeIdentity();
    state->opacity = 1;
    state->blend_mode = kKvGBlendModeSourceOver;
    // Takes its own hold on the shared default paint, because KvGContextStateRelease lets go of
    // fill_paint for this state as for a pushed one.
    state->fill_paint = KvGPaintRetain(KvGLibraryGetDefaultPaint());
    state->fill_opacity = 1;
    state->stroke_opacity = 1;
    *r_state = state;
    return true;
}

// Takes over the surface: each failing path destroys it, directly or through KvGContextRelease, so
// callers pass a fresh surface straight in and never clean up. *r_context stays null unless true
// is returned.
bool CreateOverSurface(cairo_surface_t *surface, KvGContextRef *r_context) {
    *r_context = nullptr;
    // cairo reports a bad size, format or stride through an error surface rather than a null
    // pointer, so this one check covers the creation calls of all callers.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    void *block = nullptr, *layer = nullptr;
    KvGContextState *state = nullptr;
    // The order matters for cleanup: the state is made last, so when this condition fails there is
    // no finished state to release, only the two raw blocks.
    if (!KvMemoryNew(sizeof(KvGContext), &block) || !KvMemoryNew(sizeof(KvGContextLayer), &layer) ||
        !MakeFirstState(&state)) {
        KvMemoryDelete(block);
        KvMemoryDelete(layer);
        cairo_surface_destroy(surface);
        return false;
    }
    KvGContext *context = static_cast<KvGContext *>(block);
    context->cairo = cairo_create(surface);
    context->surface = surface;
    context->state = state;
    context->layer = static_cast<KvGContextLayer *>(layer);
    context->layer->width = cairo_image_surface_get_width(surface);
    context->layer->height = cairo_image_surface_get_height(surface);
    // Set before the validity check below, since KvGContextRelease counts down from it and frees
    // only on reaching zero.
    context->references = 1;
    context->valid = cairo_status(context->cairo) == CAIRO_STATUS_SUCCESS;
    if (!context->valid) {
        // By now the context owns its state, layer, cairo and surface, so the normal release frees
        // them all.
        KvGContextRelease(context);
        return false;
    }
    cairo_set_antialias(context->cairo, CAIRO_ANTIALIAS_NONE);
    // Curves flattened finely enough for antialiased edges to follow them.
    cairo_set_tolerance(context->cairo, 0.01);
    *r_context = context;
    return true;
}

// Limits a value to 0..1: 1.5 gives 1 and -0.2 gives 0. NaN would fail both comparisons and pass
// through, so it is caught first and counts as fully opaque.
float ClampUnit(float value) {
    if (std::isnan(value))
        return 1;
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

// Replaces only the user part of the transform; base, fixed at the last push, stays. A singular
// transform is still stored, though cairo then keeps its earlier matrix, which is why drawing code
// checks KvGContextApplyMatrix again.
void SetUser(KvGContextRef context, KvGAffineTransform user) {
    if (!KvGContextIsValid(context))
        return;
    context->state->user = user;
    KvGContextApplyMatrix(context);
}

} // namespace

KvGAffineTransform KvGContextStateDeviceTransform(const KvGContextState *state) {
    // User applied first.
    return KvGAffineTransformConcat(state->base, state->user);
}

// Brings cairo's matrix in line with the state and returns false, leaving cairo untouched, when
// the transform is not finite or cannot be inverted. Callers must then draw nothing. With a base
// translation of 10, a user scale of 2 and a layer at x 5, the point x = 3 goes to 6, then 16,
// then 21.
bool KvGContextApplyMatrix(KvGContextRef context) {
    KvGAffineTransform device = KvGContextStateDeviceTransform(context->state);
    // The layer's offset is added after the concatenation, so it counts in device pixels and is
    // not scaled by the user transform.
    device.tx += float(context->layer->absolute_x);
    device.ty += float(context->layer->absolute_y);
    cairo_matrix_t matrix = KvGAffineTransformToCairoMatrix(device);
    // Inverted on a copy, purely as a test: giving cairo a singular matrix would put the whole
    // cairo_t into a lasting error state.
    cairo_matrix_t inverse = matrix;
    if (!std::isfinite(device.a) || !std::isfinite(device.b) || !std::isfinite(device.c) ||
        !std::isfinite(device.d) || !std::isfinite(device.tx) || !std::isfinite(device.ty) ||
        cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return false;
    // cairo recomputes its inverse on every set: skip an unchanged one.
    cairo_matrix_t current;
    cairo_get_matrix(context->cairo, &current);
    if (current.xx != matrix.xx || current.yx != matrix.yx || current.xy != matrix.xy || current.yy != matrix.yy ||
        current.x0 != matrix.x0 || current.y0 != matrix.y0)
        cairo_set_matrix(context->cairo, &matrix);
    return true;
}

bool KvGContextIsDrawable(KvGContextRef context) {
    return KvGContextIsValid(context) && KvGContextApplyMatrix(context);
}

bool KvGContextCreate(uint32_t width, uint32_t height, bool has_alpha, KvGContextRef *r_context) {
    *r_context = nullptr;
    // cairo takes signed ints, so a larger value would turn negative in the casts below.
    if (width > INT32_MAX || height > INT32_MAX)
        return false;
    return CreateOverSurface(cairo_image_surface_create(has_alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                        int(width), int(height)),
                             r_context);
}

// Draws straight into the caller's pixels. cairo does not copy or free them, so they must outlive
// the context, and the stride must be one cairo accepts or creation fails.
bool KvGContextCreateWithPixels(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool has_alpha,
                                KvGContextRef *r_context) {
    *r_context = nullptr;
    if (pixels == nullptr || width > INT32_MAX || height > INT32_MAX || stride > INT32_MAX)
        return false;
    return CreateOverSurface(cairo_image_surface_create_for_data(static_cast<uint8_t *>(pixels),
                                                                 has_alpha ? CAIRO_FORMAT_ARGB32
                                                                           : CAIRO_FORMAT_RGB24,
                                                                 int(width), int(height), int(stride)),
                             r_context);
}

bool KvGContextCreateWithRaster(const KvGRaster &raster, KvGContextRef *r_context) {
    *r_context = nullptr;
    if (raster.pixels == nullptr || raster.width > INT32_MAX || raster.height > INT32_MAX ||
        raster.stride > INT32_MAX)
        return false;
    // These two layouts match cairo's own, so the context shares the raster's memory and needs no
    // write-back.
    if (raster.format == kKvGRasterFormatXRGB || raster.format == kKvGRasterFormatPremultipliedARGB)
        return KvGContextCreateWithPixels(raster.width, raster.height, raster.stride, raster.pixels,
                                          raster.format == kKvGRasterFormatPremultipliedARGB, r_context);
    // write_back stays unset here, so drawing changes only the copy and the raster keeps its old
    // pixels.
    if (raster.format == kKvGRasterFormatUnpremultipliedARGB) {
        // Drawn into a premultiplied copy.
        if (!KvGContextCreate(raster.width, raster.height, true, r_context))
            return false;
        // cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards;
        // otherwise it may work from stale contents.
        cairo_surface_flush((*r_context)->surface);
        uint8_t *data = cairo_image_surface_get_data((*r_context)->surface);
        int stride = cairo_image_surface_get_stride((*r_context)->surface);
        for (uint32_t y = 0; y < raster.height; y++) {
            const uint32_t *from =
                reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(raster.pixels) + size_t(y) * raster.stride);
            // The copy has its own stride, which can differ from the raster's, so both row
            // addresses are worked out separately.
            uint32_t *to = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
            for (uint32_t x = 0; x < raster.width; x++)
                to[x] = KvGPixelPremultiply(from[x]);
        }
        cairo_surface_mark_dirty((*r_context)->surface);
        return true;
    }
    // Remaining formats are handled as one byte of coverage per pixel. cairo wants A8 rows in
    // multiples of 4 bytes: a width of 5 needs 8, so strides of 8 or 12 are shared directly while
    // 5 or 10 go through the copy below.
    int aligned = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(raster.width));
    if (int(raster.stride) >= aligned && raster.stride % 4 == 0)
        return CreateOverSurface(cairo_image_surface_create_for_data(static_cast<uint8_t *>(raster.pixels),
                                                                     CAIRO_FORMAT_A8, int(raster.width),
                                                                     int(raster.height), int(raster.stride)),
                                 r_context);
    // Rows shorter than the width would overlap. With a single row the stride is never used to
    // step, so a short one does no harm.
    if (raster.height > 1 && raster.stride < raster.width)
        return false;
    // A stride cairo refuses: an aligned copy, written back after each draw.
    if (!CreateOverSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, int(raster.width), int(raster.height)),
                           r_context))
        return false;
    KvGContext *context = *r_context;
    // The description is copied into the context, so the caller's KvGRaster may go away, but the
    // pixels it points to must stay until drawing is over.
    context->write_back_raster = raster;
    context->write_back = &context->write_back_raster;
    uint8_t *data = cairo_image_surface_get_data(context->surface);
    int stride = cairo_image_surface_get_stride(context->surface);
    for (uint32_t y = 0; y < raster.height; y++)
        std::memcpy(data + size_t(y) * stride, static_cast<const uint8_t *>(raster.pixels) + size_t(y) * raster.stride,
                    raster.width);
    cairo_surface_mark_dirty(context->surface);
    return true;
}

// Runs after drawing to carry the aligned A8 copy back to the caller's raster. It copies whole
// rows whatever was drawn, but just width bytes of each, so padding in the caller's rows is left
// alone. Contexts without a write-back raster return at once.
void KvGContextDidDraw(KvGContextRef context) {
    if (context->write_back == nullptr)
        return;
    const KvGRaster &raster = *context->write_back;
    cairo_surface_flush(context->surface);
    const uint8_t *data = cairo_image_surface_get_data(context->surface);
    int stride = cairo_image_surface_get_stride(context->surface);
    for (uint32_t y = 0; y < raster.height; y++)
        std::memcpy(static_cast<uint8_t *>(raster.pixels) + size_t(y) * raster.stride, data + size_t(y) * stride,
                    raster.width);
}

KvGContextRef KvGContextRetain(KvGContextRef context) {
    if (context != nullptr)
        context->references++;
    return context;
}

// Drops the holds this one state has and frees it. It does not follow previous, so callers must
// read that pointer first.
void KvGContextStateRelease(KvGContextState *state) {
    KvGPaintRelease(state->fill_paint);
    KvGPaintRelease(state->stroke_paint);
    KvGDashesRelease(state->dashes);
    KvMemoryDelete(state);
}

// Frees everything at the last reference, including states and layers that were never popped: the
// states are chained through previous and the layers through below. Null is ignored.
void KvGContextRelease(KvGContextRef context) {
    if (context == nullptr || --context->references > 0)
        return;
    while (context->state != nullptr) {
        KvGContextState *previous = context->state->previous;
        KvGContextStateRelease(context->state);
        context->state = previous;
    }
    while (context->layer != nullptr) {
        KvGContextLayer *below = context->layer->below;
        KvMemoryDelete(context->layer);
        context->layer = below;
    }
    KvGPathRelease(context->path);
    KvGPathRelease(context->spare_path);
    if (context->cairo != nullptr)
        cairo_destroy(context->cairo);
    // cairo_create took its own reference to the surface; this drops the one handed over in
    // CreateOverSurface.
    cairo_surface_destroy(context->surface);
    KvMemoryDelete(context);
}

// A failed push, an unmatched restore or a failed draw clears valid, and later drawing and state
// calls then do nothing. The size and pixel getters test only for null, so they still answer.
bool KvGContextIsValid(KvGContextRef context) {
    return context != nullptr && context->valid;
}

uint32_t KvGContextGetWidth(KvGContextRef context) {
    return context == nullptr ? 0 : uint32_t(cairo_image_surface_get_width(context->surface));
}

uint32_t KvGContextGetHeight(KvGContextRef context) {
    return context == nullptr ? 0 : uint32_t(cairo_image_surface_get_height(context->surface));
}

void *KvGContextGetPixelPointer(KvGContextRef context) {
    if (context == nullptr)
        return nullptr;
    // Finishes pending drawing so that the memory holds the current picture.
    cairo_surface_flush(context->surface);
    return cairo_image_surface_get_data(context->surface);
}

uint32_t KvGContextGetRowBytes(KvGContextRef context) {
    return context == nullptr ? 0 : uint32_t(cairo_image_surface_get_stride(context->surface));
}

// An A8 context gives false too, since only ARGB32 counts.
bool KvGContextHasAlpha(KvGContextRef context) {
    return context != nullptr && cairo_image_surface_get_format(context->surface) == CAIRO_FORMAT_ARGB32;
}

// A layer with another one below it is never reported opaque, whatever the surface's format.
bool KvGContextIsLayerOpaque(KvGContextRef context) {
    if (context == nullptr)
        return false;
    return context->layer->below == nullptr &&
           cairo_image_surface_get_format(context->surface) == CAIRO_FORMAT_RGB24;
}

// Folds the current user transform into the new state's base and starts again from identity. The
// product is unchanged, so cairo's matrix need not be set. After a scale of 2 and a save,
// KvGContextResetCTM therefore returns to the scale of 2, not to plain pixels. The context must
// not be null.
bool KvGContextPushState(KvGContextRef context) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGContextState), &block)) {
        context->valid = false;
        return false;
    }
    KvGContextState *state = static_cast<KvGContextState *>(block);
    *state = *context->state;
    state->base = KvGContextStateDeviceTransform(context->state);
    state->user = KvGAffineTransformMakeIdentity();
    // The mark belongs to the state below and must not travel with the struct copy, or
    // KvGContextRestore would stop one level too early.
    state->layer_mark = false;
    // The struct copy duplicated the pointers without counting them; each state needs its own hold
    // because each is released separately.
    KvGPaintRetain(state->fill_paint);
    KvGPaintRetain(state->stroke_paint);
    if (state->dashes != nullptr)
        state->dashes->references++;
    state->previous = context->state;
    context->state = state;
    // Every pushed state is matched by one cairo save, which also keeps the clip;
    // KvGContextPopState undoes both together.
    cairo_save(context->cairo);
    return true;
}

// Needs a state below the current one, because KvGContextApplyMatrix reads the state that becomes
// current.
void KvGContextPopState(KvGContextRef context) {
    KvGContextState *state = context->state;
    context->state = state->previous;
    KvGContextStateRelease(state);
    cairo_restore(context->cairo);
    KvGContextApplyMatrix(context);
}

void KvGContextSave(KvGContextRef context) {
    if (KvGContextIsValid(context))
        KvGContextPushState(context);
}

void KvGContextRestore(KvGContextRef context) {
    if (!KvGContextIsValid(context))
        return;
    KvGContextState *previous = context->state->previous;
    // More restores than saves: the bottom state stays in place for the getters, but the context
    // is invalid from here on.
    if (previous == nullptr) {
        context->valid = false;
        return;
    }
    if (previous->layer_mark) {
        // Back to the clip the layer began with; the state stays.
        cairo_restore(context->cairo);
        // Saves again at once, so cairo's save depth still matches the state stack when this state
        // is popped later.
        cairo_save(context->cairo);
        // cairo_restore also took the matrix back, while the state that stays keeps its user
        // transform, so the two must be matched again.
        KvGContextApplyMatrix(context);
        return;
    }
    KvGContextPopState(context);
}

void KvGContextSetShouldAntialias(KvGContextRef context, bool antialias) {
    KvGContextSetStateField(context, &KvGContextState::antialias, antialias);
}

void KvGContextSetOpacity(KvGContextRef context, float opacity) {
    KvGContextSetStateField(context, &KvGContextState::opacity, ClampUnit(opacity));
}

void KvGContextSetBlendMode(KvGContextRef context, int32_t mode) {
    KvGContextSetStateField(context, &KvGContextState::blend_mode, mode);
}

void KvGContextSetFlatness(KvGContextRef context, float flatness) {
    KvGContextSetStateField(context, &KvGContextState::flatness, flatness);
}

// The new transform goes on the right and so acts on points before the existing ones: after
// translating by 10 and then scaling by 2, x = 3 becomes 6 and then 16.
void KvGContextConcatCTM(KvGContextRef context, KvGAffineTransform transform) {
    if (KvGContextIsValid(context))
        SetUser(context, KvGAffineTransformConcat(context->state->user, transform));
}

void KvGContextRotateCTM(KvGContextRef context, float angle) {
    KvGContextConcatCTM(context, KvGAffineTransformMakeRotation(angle));
}

void KvGContextTranslateCTM(KvGContextRef context, float dx, float dy) {
    KvGContextConcatCTM(context, KvGAffineTransformMakeTranslation(dx, dy));
}

void KvGContextScaleCTM(KvGContextRef context, float sx, float sy) {
    KvGContextConcatCTM(context, KvGAffineTransformMakeScale(sx, sy));
}

void KvGContextSetTransform(KvGContextRef context, KvGAffineTransform transform) {
    SetUser(context, transform);
}

// Goes back to the transform in force at the last push, since base is kept.
void KvGContextResetCTM(KvGContextRef context) {
    SetUser(context, KvGAffineTransformMakeIdentity());
}

// Leaves out the layer's offset, unlike the matrix held by cairo, so results are in the current
// layer's own pixels.
KvGAffineTransform KvGContextGetDeviceTransform(KvGContextRef context) {
    if (context == nullptr)
        return KvGAffineTransformMakeIdentity();
    return KvGContextStateDeviceTransform(context->state);
}

float KvGClampUnit(float value) {
    return ClampUnit(value);
}
