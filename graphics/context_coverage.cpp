// Laying a source on through a coverage mask, for every blend mode.
#include "graphics/context_internal.h"

// Unbounded operators would clear the destination outside the mask: their
// result is made in a copy of the destination and put back with SOURCE,
// which mixes it in by the coverage.
void KvGContextPaintThroughCoverage(cairo_t *cairo, int32_t mode, KvGIntegerBox box, cairo_surface_t *coverage,
                                    uint8_t alpha) {
    int32_t width = box.right - box.left, height = box.bottom - box.top;
    if (width <= 0 || height <= 0)
        return;
    // The source is locked to the user space it was set in.
    cairo_matrix_t user_to_device;
    cairo_get_matrix(cairo, &user_to_device);
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    // The clip is the box alone: a shape still in cairo's path would join
    // it, and one wound against the box would cancel it out of the clip.
    cairo_new_path(cairo);
    cairo_rectangle(cairo, box.left, box.top, width, height);
    cairo_clip(cairo);
    if (KvGBlendModeIsUnbounded(mode)) {
        cairo_surface_t *result = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t *mixer = cairo_create(result);
        cairo_set_operator(mixer, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(mixer, cairo_get_group_target(cairo), -box.left, -box.top);
        cairo_paint(mixer);
        // Copy pixels to pattern space: to device, to user, to pattern.
        cairo_matrix_t to_device, to_user, to_pattern, pattern_matrix;
        cairo_matrix_init_translate(&to_device, box.left, box.top);
        cairo_matrix_t device_to_user = user_to_device;
        cairo_matrix_invert(&device_to_user);
        cairo_pattern_t *source = cairo_get_source(cairo);
        cairo_pattern_get_matrix(source, &pattern_matrix);
        cairo_matrix_multiply(&to_user, &to_device, &device_to_user);
        cairo_matrix_multiply(&to_pattern, &to_user, &pattern_matrix);
        cairo_pattern_set_matrix(source, &to_pattern);
        cairo_set_source(mixer, source);
        cairo_pattern_set_matrix(source, &pattern_matrix);
        cairo_set_operator(mixer, cairo_get_operator(cairo));
        cairo_paint_with_alpha(mixer, alpha / 255.0);
        cairo_destroy(mixer);
        cairo_set_source_surface(cairo, result, box.left, box.top);
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        cairo_mask_surface(cairo, coverage, box.left, box.top);
        cairo_surface_destroy(result);
    } else if (alpha == 255) {
        cairo_mask_surface(cairo, coverage, box.left, box.top);
    } else {
        cairo_push_group(cairo);
        cairo_mask_surface(cairo, coverage, box.left, box.top);
        cairo_pop_group_to_source(cairo);
        cairo_paint_with_alpha(cairo, alpha / 255.0);
    }
    cairo_restore(cairo);
}
