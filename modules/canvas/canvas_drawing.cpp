// Drawing on a canvas: the current path built, filled, stroked and clipped,
// images and text. Every drawing operation sends the changed properties
// first.
#include <cmath>

#include "engine/media/image_rep.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_string.h"
#include "engine/drawing/font_text.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_object_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_object.h"

namespace {

KvGPoint PointOf(KvCanvasPointRef point) {
    return KvCanvasPointGetGPoint(point);
}

// The font comes from the canvas's current state, so measuring does not depend on changes having
// been sent to the context.
KvFont *FontOf(KvCanvasRef canvas) {
    return KvCanvasFontGetFont(KvCanvasCurrentState(canvas).font);
}

// Opacity and blend mode apply to the shape as a whole.
void Paint(KvCanvasRef canvas, void (*draw)(KvGContextRef)) {
    // Must come first: the context would otherwise paint with properties older than those set on
    // the canvas.
    KvCanvasApplyChanges(canvas);
    KvGContextRef context = KvCanvasContextOf(canvas);
    // The begin and end pair makes the drawing one group, and draw, the context's fill or stroke,
    // runs inside it.
    KvGContextBegin(context, false);
    draw(context);
    KvGContextEnd(context);
}

KvIndexRange WholeText(KvStringRef text) {
    return KvIndexRange{0, KvStringGetLength(text)};
}

// Through the font layer's table, as the drawing context draws text.
void DrawText(KvCanvasRef canvas, KvStringRef text, float x, float y) {
    KvFontDrawTextSubstring(KvCanvasContextOf(canvas), x, y, text, WholeText(text), FontOf(canvas), false, false);
}

// Truncated toward zero to an integer, saturating; NaN counts as 0.
float Truncated(float offset) {
    // The negated test also catches NaN. 2147483520 is the largest float below 2^31, so 3e9
    // becomes that, while -2.7 goes on to the cast and gives -2. Casting a float outside the
    // int32_t range would be undefined.
    if (!(std::fabs(offset) < 2147483648.0f))
        return offset > 0 ? 2147483520.0f : offset < 0 ? -2147483648.0f : 0.0f;
    return float(int32_t(offset));
}

void DrawRectOfImage(KvCanvasRef canvas, KvCanvasImageRef image, const KvGRectangle &source,
                     const KvGRectangle &destination) {
    KvCanvasApplyChanges(canvas);
    // The resize quality comes from the current state, while the paint belongs to the canvas
    // object itself.
    KvCanvasObjectPayload &object = KvCanvasObjectOf(canvas);
    KvCanvasImageGetImageRep(image)->drawInContext(object.context, 0, source, destination,
                                                   int32_t(object.states[object.current].image_resize_quality),
                                                   object.paint);
}

} // namespace

// Path building goes straight to the context; changed properties are sent only when something is
// painted.
KV_API void KvCanvasMoveTo(KvCanvasPointRef point, KvCanvasRef canvas) {
    KvGContextMoveTo(KvCanvasContextOf(canvas), PointOf(point));
}

KV_API void KvCanvasLineTo(KvCanvasPointRef point, KvCanvasRef canvas) {
    KvGContextLineTo(KvCanvasContextOf(canvas), PointOf(point));
}

KV_API void KvCanvasCurveThroughPoint(KvCanvasPointRef control, KvCanvasPointRef end, KvCanvasRef canvas) {
    KvGContextQuadraticTo(KvCanvasContextOf(canvas), PointOf(control), PointOf(end));
}

KV_API void KvCanvasCurveThroughPoints(KvCanvasPointRef control_1, KvCanvasPointRef control_2, KvCanvasPointRef end,
                                       KvCanvasRef canvas) {
    KvGContextCubicTo(KvCanvasContextOf(canvas), PointOf(control_1), PointOf(control_2), PointOf(end));
}

KV_API void KvCanvasClosePath(KvCanvasRef canvas) {
    KvGContextCloseSubpath(KvCanvasContextOf(canvas));
}

KV_API void KvCanvasAddPath(KvCanvasPathRef path, KvCanvasRef canvas) {
    KvGContextAddPath(KvCanvasContextOf(canvas), KvCanvasPathGetGPath(path));
}

KV_API void KvCanvasFill(KvCanvasRef canvas) {
    Paint(canvas, KvGContextFill);
}

KV_API void KvCanvasFillPath(KvCanvasPathRef path, KvCanvasRef canvas) {
    // The path is appended to the current one, so segments already built there are filled with it.
    KvCanvasAddPath(path, canvas);
    KvCanvasFill(canvas);
}

KV_API void KvCanvasStroke(KvCanvasRef canvas) {
    Paint(canvas, KvGContextStroke);
}

KV_API void KvCanvasStrokePath(KvCanvasPathRef path, KvCanvasRef canvas) {
    KvCanvasAddPath(path, canvas);
    KvCanvasStroke(canvas);
}

KV_API void KvCanvasClipToRect(KvCanvasRectangleRef rectangle, KvCanvasRef canvas) {
    KvGContextClipToRect(KvCanvasContextOf(canvas), KvCanvasRectangleGetGRectangle(rectangle));
}

KV_API void KvCanvasClipToPath(KvCanvasPathRef path, KvCanvasRef canvas) {
    KvGContextClipToPath(KvCanvasContextOf(canvas), KvCanvasPathGetGPath(path));
}

// A size that cannot be read is 0 (nothing is drawn of it) and raised.
KV_API void KvCanvasDrawImage(KvCanvasImageRef image, KvCanvasRectangleRef destination, KvCanvasRef canvas) {
    uint32_t width = 0, height = 0;
    if (!KvCanvasImageGetImageRep(image)->getGeometry(width, height)) {
        // Both are reset, in case the failed call had written one of them.
        width = height = 0;
        // Raising the error does not leave the function: the draw below still runs, with an empty
        // source.
        KvNamedErrorThrow(kKvCanvasImageRepGetGeometryErrorTypeInfo);
    }
    DrawRectOfImage(canvas, image, KvGRectangle{0, 0, float(width), float(height)},
                    KvCanvasRectangleGetGRectangle(destination));
}

KV_API void KvCanvasDrawRectOfImage(KvCanvasRectangleRef source, KvCanvasImageRef image,
                                    KvCanvasRectangleRef destination, KvCanvasRef canvas) {
    DrawRectOfImage(canvas, image, KvCanvasRectangleGetGRectangle(source),
                    KvCanvasRectangleGetGRectangle(destination));
}

KV_API void KvCanvasFillText(KvStringRef text, KvCanvasPointRef point, KvCanvasRef canvas) {
    KvCanvasApplyChanges(canvas);
    // The point is on the baseline: unlike in KvCanvasFillTextAligned, no ascent is added to y.
    KvGPoint origin = PointOf(point);
    DrawText(canvas, text, origin.x, origin.y);
}

// Packs two values of -1, 0 or 1 into two bits each, horizontal lowest. Horizontal 0 with vertical
// 1 gives 2 << 2 | 1 = 9.
KV_API void KvCanvasAlignmentEvaluate(int32_t horizontal, int32_t vertical, int32_t &r_alignment) {
    // Unsigned, so no part overflows.
    r_alignment = int32_t((uint32_t(vertical) + 1) << 2 | (uint32_t(horizontal) + 1));
}

KV_API void KvCanvasFillTextAligned(KvStringRef text, int32_t alignment, KvCanvasRectangleRef rectangle,
                                    KvCanvasRef canvas) {
    // Undoes the packing of KvCanvasAlignmentEvaluate: 9 gives h = 0 and v = 1. Higher bits are
    // ignored.
    int32_t h = (alignment & 3) - 1, v = ((alignment >> 2) & 3) - 1;
    // A two-bit field of 3 decodes to 2, which is no alignment, so nothing is drawn.
    if (h > 1 || v > 1)
        return;
    KvFont *font = FontOf(canvas);
    KvGRectangle box = KvCanvasRectangleGetGRectangle(rectangle);
    float width = float(KvFontMeasureTextSubstring(font, text, WholeText(text),
                                                   KvGContextGetDeviceTransform(KvCanvasContextOf(canvas))));
    float ascent = KvFontGetAscent(font), descent = KvFontGetDescent(font);
    // In a box 100 wide, text 40 wide starts at 0, 30 or 60. Text wider than the box gets a
    // negative offset unless aligned left.
    float x = h < 0 ? 0 : h == 0 ? (box.width - width) * 0.5f : box.width - width;
    // This is the baseline, not the top of the text. With a box 50 high, ascent 12 and descent 4,
    // it is 12, 17 + 12 = 29 or 46.
    float y = v < 0 ? ascent : v == 0 ? (box.height - (ascent + descent)) * 0.5f + ascent : box.height - descent;
    KvCanvasApplyChanges(canvas);
    // Only the offsets are truncated, so a box at a fractional position keeps its fraction.
    DrawText(canvas, text, box.x + Truncated(x), box.y + Truncated(y));
}

KV_API void KvCanvasFontMeasureTextTypographicBoundsOnCanvas(KvStringRef text, KvCanvasRef canvas,
                                                             KvCanvasRectangleRef &r_bounds) {
    KvFont *font = FontOf(canvas);
    float width = KvFontMeasureTextFloat(font, text, KvGContextGetDeviceTransform(KvCanvasContextOf(canvas)));
    float ascent = KvFontGetAscent(font), descent = KvFontGetDescent(font);
    // Cleared first, so the result is null if the rectangle cannot be made.
    r_bounds = nullptr;
    // The bounds are relative to a baseline origin: ascent 12 and descent 4 give a top of -12 and
    // a height of 16. They depend on the font and the advance width, not on the shapes of the
    // glyphs.
    KvCanvasRectangleCreateWithGRectangle(KvGRectangle{0, -ascent, width, ascent + descent}, r_bounds);
}

KV_API void KvCanvasFontMeasureTextImageBoundsOnCanvas(KvStringRef text, KvCanvasRef canvas,
                                                       KvCanvasRectangleRef &r_bounds) {
    KvGRectangle bounds{0, 0, 0, 0};
    r_bounds = nullptr;
    // When the font layer cannot measure the text, r_bounds stays null and no error is raised
    // here.
    if (!KvFontMeasureTextImageBounds(FontOf(canvas), text,
                                      KvGContextGetDeviceTransform(KvCanvasContextOf(canvas)), bounds))
        return;
    KvCanvasRectangleCreateWithGRectangle(bounds, r_bounds);
}

// The typographic bounds as a return value, null when they could not be made.
KV_API KvCanvasRectangleRef KvCanvasMeasureText(KvStringRef text, KvCanvasRef canvas) {
    KvCanvasRectangleRef bounds = nullptr;
    KvCanvasFontMeasureTextTypographicBoundsOnCanvas(text, canvas, bounds);
    return bounds;
}
