// Strokes, transparency layers and the text position, which only the
// printer's page drawing uses, and contexts over document pages.
#include "platform/macos/standin/cg_context_internal.h"

#include <cmath>

namespace {

// The path is kept twice, in cairo and in the context's list, and both must be emptied together.
void ClearPath(CGContextRef context) {
    cairo_new_path(context->cairo);
    context->path.clear();
}

// Strokes the current path with the state's colour, alpha and operator, then drops the path. The
// save and restore keep the operator and source changes from leaking into later drawing.
void Stroke(CGContextRef context) {
    cairo_t *cairo = context->cairo;
    KvCGGState &state = KvCGState(context);
    cairo_save(cairo);
    cairo_set_operator(cairo, state.op);
    cairo_set_source_rgba(cairo, state.stroke[0], state.stroke[1], state.stroke[2], state.stroke[3]);
    // cairo_stroke takes no overall alpha, so the stroke is drawn plainly into a group. Popping
    // the group brings back the state's operator, which then applies once, as the finished stroke
    // is painted with the alpha.
    if (state.alpha < 1) {
        cairo_push_group(cairo);
        cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        cairo_stroke(cairo);
        cairo_pop_group_to_source(cairo);
        cairo_paint_with_alpha(cairo, state.alpha);
    } else {
        cairo_stroke(cairo);
    }
    cairo_restore(cairo);
    ClearPath(context);
}

// KvCGDraw turns the path into a clip, which obeys cairo's fill rule, so the rule is set before
// the call. It goes back to winding because CGContextClipToRects sets none of its own: under
// even-odd, overlapping rectangles would cut holes in each other.
void Fill(CGContextRef context, cairo_fill_rule_t rule) {
    const double *fill = KvCGState(context).fill;
    cairo_set_source_rgba(context->cairo, fill[0], fill[1], fill[2], fill[3]);
    cairo_set_fill_rule(context->cairo, rule);
    KvCGDraw(context, true);
    cairo_set_fill_rule(context->cairo, CAIRO_FILL_RULE_WINDING);
    ClearPath(context);
}

// Clamps to 0..1: 1.5 becomes 1 and -0.2 becomes 0. NaN becomes 0.
double Unit(double value) {
    return std::isnan(value) ? 0 : std::fmin(1, std::fmax(0, value));
}

} // namespace

void CGContextSetRGBStrokeColor(CGContextRef context, double red, double green, double blue, double alpha) {
    if (context == nullptr)
        return;
    double *stroke = KvCGState(context).stroke;
    stroke[0] = Unit(red);
    stroke[1] = Unit(green);
    stroke[2] = Unit(blue);
    stroke[3] = Unit(alpha);
}

void CGContextSetLineWidth(CGContextRef context, double width) {
    // A negative or NaN width leaves the earlier one in force.
    if (context != nullptr && width >= 0)
        cairo_set_line_width(context->cairo, width);
}

void CGContextSetLineCap(CGContextRef context, CGLineCap cap) {
    if (context == nullptr)
        return;
    cairo_set_line_cap(context->cairo, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                       : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
}

void CGContextSetLineJoin(CGContextRef context, CGLineJoin join) {
    if (context == nullptr)
        return;
    cairo_set_line_join(context->cairo, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                        : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                   : CAIRO_LINE_JOIN_MITER);
}

void CGContextSetMiterLimit(CGContextRef context, double limit) {
    // Limits below 1, and NaN, leave the earlier limit in force.
    if (context != nullptr && limit >= 1)
        cairo_set_miter_limit(context->cairo, limit);
}

void CGContextSetLineDash(CGContextRef context, double phase, const double *lengths, size_t count) {
    if (context == nullptr)
        return;
    // One length above zero is enough to dash: {0, 3} is passed on, while {0, 0}, null or a count
    // of 0 gives a solid line.
    bool any = false;
    for (size_t i = 0; lengths != nullptr && i < count; i++)
        any = any || lengths[i] > 0;
    // cairo refuses dashes that are all gaps of zero length.
    if (!any)
        cairo_set_dash(context->cairo, nullptr, 0, 0);
    else
        cairo_set_dash(context->cairo, lengths, int(count), phase);
}

void CGContextStrokePath(CGContextRef context) {
    if (context != nullptr)
        Stroke(context);
}

void CGContextDrawPath(CGContextRef context, CGPathDrawingMode mode) {
    if (context == nullptr)
        return;
    if (mode == kCGPathStroke)
        Stroke(context);
    else
        Fill(context, mode == kCGPathEOFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

// Moves the current alpha out of the drawing state and into layer_alpha. With an alpha of 0.5,
// shapes inside the layer are drawn at 1 and the finished layer is put down at 0.5, so overlapping
// shapes do not show through one another.
void CGContextBeginTransparencyLayer(CGContextRef context, const void *) {
    if (context == nullptr)
        return;
    KvCGGState layer = KvCGState(context);
    // The copied state holds a mask reference of its own, dropped when the layer ends.
    if (layer.mask != nullptr)
        cairo_pattern_reference(layer.mask);
    layer.layer_alpha = layer.alpha;
    layer.alpha = 1;
    context->states.push_back(layer);
    // Also saves cairo's state; cairo_pop_group in CGContextEndTransparencyLayer undoes both.
    cairo_push_group(context->cairo);
}

void CGContextEndTransparencyLayer(CGContextRef context) {
    // A state outside any layer carries a layer_alpha of -1, so an unmatched end does nothing.
    if (context == nullptr || context->states.size() < 2 || KvCGState(context).layer_alpha < 0)
        return;
    cairo_pattern_t *group = cairo_pop_group(context->cairo);
    KvCGGState &layer = KvCGState(context);
    // Read before pop_back, which destroys the state that `layer` refers to.
    double alpha = layer.layer_alpha;
    if (layer.mask != nullptr)
        cairo_pattern_destroy(layer.mask);
    context->states.pop_back();
    cairo_save(context->cairo);
    cairo_set_source(context->cairo, group);
    // The enclosing state is on top again, so its operator puts the layer down, not one set inside
    // the layer.
    cairo_set_operator(context->cairo, KvCGState(context).op);
    cairo_paint_with_alpha(context->cairo, alpha);
    cairo_restore(context->cairo);
    cairo_pattern_destroy(group);
}

void CGContextSetTextPosition(CGContextRef context, double x, double y) {
    if (context != nullptr)
        context->text_position = {x, y};
}

CGPoint CGContextGetTextPosition(CGContextRef context) {
    return context != nullptr ? context->text_position : CGPoint{0, 0};
}

void CGContextSetTextDrawingMode(CGContextRef, CGTextDrawingMode) {}

CGContextRef KvCGContextCreateForDocumentPage(cairo_surface_t *surface, double height, double scale) {
    // Written as a negated test so that a NaN scale is refused along with zero and negative ones.
    if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !(scale > 0))
        return nullptr;
    cairo_t *cairo = cairo_create(surface);
    if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) {
        // cairo_create gives an error object instead of null, and that still has to be destroyed.
        cairo_destroy(cairo);
        return nullptr;
    }
    cairo_matrix_t flip;
    // Turns y upwards and scales user units to the surface's. With height 800 and scale 2, (0, 0)
    // lands on (0, 800) and (100, 100) on (200, 600).
    cairo_matrix_init(&flip, scale, 0, 0, -scale, 0, height);
    cairo_set_matrix(cairo, &flip);
    // The context takes its own surface reference, but with owns_surface false its release does
    // not finish the surface. There are no pixels to reach (null data) and no colour space, so
    // images are drawn unconverted.
    auto *context = new KvCGContext{
        1, cairo_surface_reference(surface), cairo, nullptr, false, false, 0, size_t(height), 0, 0, {}, {}, {0, 0}};
    context->states.emplace_back();
    return context;
}
