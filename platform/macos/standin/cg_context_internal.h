// The CoreGraphics stand-in's context, shared by its drawing files.
#pragma once

#include <cairo.h>
#include <vector>

#include "platform/macos/standin/cg_standin.h"

struct KvCGGState {
    double alpha = 1;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    bool antialias = true;
    double fill[4] = {0, 0, 0, 1};
    double stroke[4] = {0, 0, 0, 1};
    // The alpha a transparency layer is put down with when it ends.
    double layer_alpha = -1;
    // Device space to the mask's pixels; null without a mask.
    cairo_pattern_t *mask = nullptr;
};

struct KvCGContext {
    int references;
    cairo_surface_t *surface;
    cairo_t *cairo;
    void *data;
    bool owns_data;
    // False for a context over a page of a document that outlives it.
    bool owns_surface;
    size_t width, height, bytes_per_row;
    CGBitmapInfo info;
    std::vector<KvCGGState> states;
    // The current path as given (cairo keeps it in fixed point).
    std::vector<KvCGPathElement> path;
    CGPoint text_position;
    // The colours images are converted to (retained); none converts nothing.
    CGColorSpaceRef space = nullptr;
};

inline KvCGGState &KvCGState(CGContextRef context) {
    return context->states.back();
}

// Lays the source set up on cairo over the current path (fill) or the
// whole clip (paint), with the state's alpha, operator and mask. The
// operator reaches only inside the shape, as CoreGraphics draws.
void KvCGDraw(CGContextRef context, bool fill);
