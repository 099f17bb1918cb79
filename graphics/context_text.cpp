// Glyphs drawn with the fill settings, for the platform text layer.
#include "graphics/context_internal.h"
#include "graphics/kv_g_cairo.h"

// Returns false only when the fill paint cannot be prepared, which also invalidates the context.
// Nothing to draw, such as no glyphs, no fill paint or a matrix without an inverse, counts as
// success.
bool KvGContextShowCairoGlyphs(KvGContextRef context, cairo_font_face_t *face, double size,
                               const cairo_glyph_t *glyphs, int count) {
    if (!KvGContextIsValid(context) || face == nullptr || count <= 0)
        return true;
    if (!KvGContextApplyMatrix(context))
        return true;
    uint8_t alpha;
    bool none;
    if (!KvGContextPrepareFill(context, &alpha, &none)) {
        context->valid = false;
        return false;
    }
    if (none)
        return true;
    cairo_t *cairo = context->cairo;
    cairo_set_font_face(cairo, face);
    cairo_set_font_size(cairo, size);
    cairo_font_options_t *options = cairo_font_options_create();
    // Without hinting, outlines and advances are not fitted to the pixel grid, so the text keeps
    // its proportions under any matrix.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // Colour fringes only where nothing shows through to blend them with.
    bool subpixel = context->state->antialias && KvGContextIsLayerOpaque(context);
    cairo_font_options_set_antialias(options, !context->state->antialias ? CAIRO_ANTIALIAS_NONE
                                              : subpixel                 ? CAIRO_ANTIALIAS_SUBPIXEL
                                                                         : CAIRO_ANTIALIAS_GRAY);
    if (subpixel)
        cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
    cairo_set_font_options(cairo, options);
    cairo_font_options_destroy(options);
    // A solid paint has its opacity in the source and always reports 255, so translucent solid
    // text is drawn directly too. Only other paints with a lower alpha, or an unbounded mode, need
    // the clip.
    if (alpha == 255 && !KvGBlendModeIsUnbounded(context->state->blend_mode)) {
        cairo_show_glyphs(cairo, glyphs, count);
    } else {
        // As fills do: the operator reaches only inside the glyphs.
        cairo_save(cairo);
        cairo_new_path(cairo);
        cairo_glyph_path(cairo, glyphs, count);
        cairo_clip(cairo);
        cairo_paint_with_alpha(cairo, alpha / 255.0);
        cairo_restore(cairo);
    }
    // cairo_save and cairo_restore do not cover the path, so it is cleared here to keep it out of
    // the next draw.
    cairo_new_path(cairo);
    KvGContextDidDraw(context);
    return true;
}
