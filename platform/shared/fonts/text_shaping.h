// A line of UTF-16 text shaped over the face table: bidirectional levels
// by the first strong character, each character in the primary face or the
// first fallback face that has it, runs of one face, direction and script
// shaped by HarfBuzz and handed out in visual order.
#pragma once

#include <cstdint>

#include "platform/shared/fonts/font_faces.h"

struct KvShapedGlyph {
    uint32_t id;
    // Pixels from the line's origin, y up.
    double x;
    double y;
    // The code unit the glyph's cluster starts at.
    long cluster;
    // The pen before the glyph and its advance, in pixels.
    double pen;
    double advance;
};

struct KvShapedRun {
    KvFontFace *face;
    bool right_to_left;
    // The code units the run covers.
    long start;
    long end;
    const KvShapedGlyph *glyphs; // valid during the callback only
    uint32_t glyph_count;
    double width;
};

typedef void (*KvShapedRunCallback)(void *context, const KvShapedRun &run);

// Shapes at the size (em pixels) and answers the line's advance; false
// for no text or when memory runs out. One thread shapes at a time.
bool KvShapeText(const uint16_t *text, long count, KvFontFace *primary, double size, KvShapedRunCallback callback,
                 void *context, double &r_width);
