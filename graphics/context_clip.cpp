// Clips: rectangles and paths in user space, regions in device pixels.
// The clip lives in cairo and is saved and restored with the state.
#include <cmath>

#include "graphics/context_internal.h"
#include "graphics/kv_g_cairo.h"
#include "graphics/region_internal.h"

namespace {

// Called before each user-space clip because the setting lives in cairo and region clips switch it
// off.
void SetAntialias(KvGContextRef context) {
    cairo_set_antialias(context->cairo, context->state->antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Intersects the clip with a rectangle in user space or, with replace, drops the old clip first.
// cairo can only narrow a clip, so the reset is the one way to widen it.
void ClipRect(KvGContextRef context, KvGRectangle rectangle, bool replace) {
    if (!KvGContextIsValid(context))
        return;
    cairo_t *cairo = context->cairo;
    if (replace)
        cairo_reset_clip(cairo);
    cairo_new_path(cairo);
    // cairo transforms points as they are added, so the matrix has to be right before the
    // rectangle goes in.
    if (KvGContextApplyMatrix(context))
        cairo_rectangle(cairo, rectangle.x, rectangle.y, rectangle.width, rectangle.height);
    SetAntialias(context);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
    // No path under a singular transform: the clip becomes empty.
    cairo_clip(cairo);
}

// The region's boxes as a device-pixel path (bottom surface's pixels).
void ClipDeviceRegion(KvGContextRef context, KvGRegionRef region, bool replace) {
    if (!KvGContextIsValid(context) || region == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    if (replace)
        cairo_reset_clip(cairo);
    cairo_new_path(cairo);
    // Region boxes are already in device pixels, so the user transform must not touch them; only
    // the layer's offset is added below.
    cairo_identity_matrix(cairo);
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&region->region, &count);
    // A box from (2, 3) to (10, 8) in a layer at (100, 50) becomes an 8 by 5 rectangle at (102,
    // 53). A region with no boxes adds nothing to the path, and the clip becomes empty.
    for (int i = 0; i < count; i++)
        cairo_rectangle(cairo, double(boxes[i].x1) + context->layer->absolute_x,
                        double(boxes[i].y1) + context->layer->absolute_y, double(boxes[i].x2) - boxes[i].x1,
                        double(boxes[i].y2) - boxes[i].y1);
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cairo);
    // Takes cairo off the identity matrix set above and back to the state's transform.
    KvGContextApplyMatrix(context);
}

KvGRectangle BoxToRectangle(KvGIntegerBox box) {
    return KvGRectangle{float(box.left), float(box.top), float(box.right - box.left), float(box.bottom - box.top)};
}

} // namespace

// Finds the clip's bounds in the bottom surface's pixels, with cairo's matrix set to identity for
// the query and put back afterwards. The context must not be null.
KvGIntegerBox KvGContextGetAbsoluteClipBox(KvGContextRef context) {
    cairo_t *cairo = context->cairo;
    cairo_matrix_t saved;
    cairo_get_matrix(cairo, &saved);
    cairo_identity_matrix(cairo);
    double x1, y1, x2, y2;
    cairo_clip_extents(cairo, &x1, &y1, &x2, &y2);
    cairo_set_matrix(cairo, &saved);
    // Rounds outward so that partly covered pixels are included: 1.2 to 4.5 becomes 1 to 5.
    KvGIntegerBox box = {int32_t(std::floor(x1)), int32_t(std::floor(y1)), int32_t(std::ceil(x2)),
                         int32_t(std::ceil(y2))};
    // Gives empty clips one form, all zeros, which callers can test by comparing edges.
    if (box.right <= box.left || box.bottom <= box.top)
        box = {0, 0, 0, 0};
    return box;
}

void KvGContextClipToRect(KvGContextRef context, KvGRectangle rectangle) {
    ClipRect(context, rectangle, false);
}

void KvGContextSetClipToRect(KvGContextRef context, KvGRectangle rectangle) {
    ClipRect(context, rectangle, true);
}

// Uses the winding rule whatever fill rule the state holds, unlike KvGContextClip. Under a
// singular transform nothing is added and the clip becomes empty.
void KvGContextClipToPath(KvGContextRef context, KvGPathRef path) {
    if (!KvGContextIsValid(context) || !KvGPathIsValid(path))
        return;
    cairo_t *cairo = context->cairo;
    cairo_new_path(cairo);
    if (KvGContextApplyMatrix(context))
        KvGPathAppendToCairo(path, cairo);
    SetAntialias(context);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cairo);
}

void KvGContextClipToRegion(KvGContextRef context, KvGRegionRef region) {
    if (!KvGContextIsValid(context) || region == nullptr)
        return;
    // This transform lacks the layer's offset, which ClipDeviceRegion adds itself; including it
    // here would shift the region twice.
    KvGAffineTransform device = KvGContextGetDeviceTransform(context);
    if (device.a == 1 && device.b == 0 && device.c == 0 && device.d == 1 && device.tx == 0 && device.ty == 0) {
        ClipDeviceRegion(context, region, false);
        return;
    }
    KvGRegionRef copy;
    // Carrying on without the transformed copy would leave the clip too wide, so a failure makes
    // the context invalid.
    if (!KvGRegionCopyWithTransform(region, device, &copy)) {
        context->valid = false;
        return;
    }
    ClipDeviceRegion(context, copy, false);
    // cairo keeps the clip as its own path, so the copy is no longer needed.
    KvGRegionDestroy(copy);
}

void KvGContextClipToDeviceRegion(KvGContextRef context, KvGRegionRef region) {
    ClipDeviceRegion(context, region, false);
}

// Drops the clip built so far, including what was inherited from earlier saves; a later restore
// brings that back.
void KvGContextSetClipToDeviceRegion(KvGContextRef context, KvGRegionRef region) {
    ClipDeviceRegion(context, region, true);
}

KvGRectangle KvGContextGetDeviceClipBounds(KvGContextRef context) {
    if (context == nullptr)
        return KvGRectangle{0, 0, 0, 0};
    KvGIntegerBox box = KvGContextGetAbsoluteClipBox(context);
    // Moves the box from the bottom surface's pixels to the layer's: 102 to 110 in a layer at 100
    // becomes 2 to 10. An empty box is not moved, so it stays all zeros.
    if (box.right > box.left)
        box = KvGIntegerBoxOffset(box, -context->layer->absolute_x, -context->layer->absolute_y);
    return BoxToRectangle(box);
}

KvGRectangle KvGContextGetClipBounds(KvGContextRef context) {
    if (context == nullptr)
        return KvGRectangle{0, 0, 0, 0};
    // Undoes the transform without the layer's offset, because KvGContextGetDeviceClipBounds has
    // already taken that offset off.
    cairo_matrix_t inverse = KvGAffineTransformToCairoMatrix(KvGContextGetDeviceTransform(context));
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return KvGRectangle{0, 0, 0, 0};
    return KvGRectangleApplyAffineTransform(KvGContextGetDeviceClipBounds(context),
                                            KvGAffineTransformFromCairoMatrix(inverse));
}
