// The drawing context: 32-bit premultiplied (or opaque) pixels drawn through
// cairo, a stack of graphics states, a stack of layers composited when they
// end, and the current path. Reference-counted (plain count), main thread
// only. Unless noted, operations do nothing on a null or invalid context,
// and a failing operation clears the valid flag for good.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_image.h"
#include "graphics/kv_g_paint.h"
#include "graphics/kv_g_path.h"
#include "graphics/kv_g_region.h"

typedef struct KvGContext *KvGContextRef;

// Values 28 and above, and negative ones, draw as source over.
enum KvGBlendMode : int32_t {
    kKvGBlendModeClear = 0,
    kKvGBlendModeSourceOver = 2,
    kKvGBlendModeSourceIn = 3,
    kKvGBlendModeSourceOut = 4,
    kKvGBlendModeSourceAtop = 5,
    kKvGBlendModeDestinationOver = 6,
    kKvGBlendModeDestinationIn = 7,
    kKvGBlendModeDestinationOut = 8,
    kKvGBlendModeDestinationAtop = 9,
    kKvGBlendModeXor = 10,
    kKvGBlendModePlus = 12,
    kKvGBlendModeMultiply = 13,
    kKvGBlendModeLuminosity = 27,
};

// 0 non-zero winding, any other value even-odd.
enum KvGFillRule : int32_t {
    kKvGFillRuleNonZero = 0,
    kKvGFillRuleEvenOdd = 1,
};

// Other values: miter.
enum KvGJoinStyle : int32_t {
    kKvGJoinStyleBevel = 0,
    kKvGJoinStyleRound = 1,
    kKvGJoinStyleMiter = 2,
};

// Other values: butt.
enum KvGCapStyle : int32_t {
    kKvGCapStyleButt = 0,
    kKvGCapStyleRound = 1,
    kKvGCapStyleSquare = 2,
};

// Creation: pixels start cleared to 0; false when memory or cairo refuses.
KV_API bool KvGContextCreate(uint32_t width, uint32_t height, bool has_alpha, KvGContextRef *r_context);
// Draws into the caller's pixels, which must outlive the context.
KV_API bool KvGContextCreateWithPixels(uint32_t width, uint32_t height, uint32_t stride, void *pixels,
                                       bool has_alpha, KvGContextRef *r_context);
// Formats 0 and 1 in place, 2 into a premultiplied copy, 3 as 8-bit alpha.
KV_API bool KvGContextCreateWithRaster(const KvGRaster &raster, KvGContextRef *r_context);
KV_API KvGContextRef KvGContextRetain(KvGContextRef context);
KV_API void KvGContextRelease(KvGContextRef context);
KV_API bool KvGContextIsValid(KvGContextRef context);
// Of the bottom surface, valid or not.
KV_API uint32_t KvGContextGetWidth(KvGContextRef context);
KV_API uint32_t KvGContextGetHeight(KvGContextRef context);
KV_API void *KvGContextGetPixelPointer(KvGContextRef context);
// Bytes from one row of the bottom surface to the next.
KV_API uint32_t KvGContextGetRowBytes(KvGContextRef context);
// Whether the bottom surface keeps alpha (else its top byte is unused).
KV_API bool KvGContextHasAlpha(KvGContextRef context);
KV_API bool KvGContextIsLayerOpaque(KvGContextRef context);

// State stack. A restore without a save invalidates; one that would cross
// the start of the innermost layer only resets the clip to the layer's.
KV_API void KvGContextSave(KvGContextRef context);
KV_API void KvGContextRestore(KvGContextRef context);
KV_API void KvGContextSetShouldAntialias(KvGContextRef context, bool antialias);
// Clamped to 0..1, NaN stored as 1.
KV_API void KvGContextSetOpacity(KvGContextRef context, float opacity);
KV_API void KvGContextSetBlendMode(KvGContextRef context, int32_t mode);
KV_API void KvGContextSetFlatness(KvGContextRef context, float flatness);

// The user transform, relative to the transform in force at the last save.
KV_API void KvGContextConcatCTM(KvGContextRef context, KvGAffineTransform transform);
KV_API void KvGContextRotateCTM(KvGContextRef context, float angle);
KV_API void KvGContextTranslateCTM(KvGContextRef context, float dx, float dy);
KV_API void KvGContextScaleCTM(KvGContextRef context, float sx, float sy);
KV_API void KvGContextSetTransform(KvGContextRef context, KvGAffineTransform transform);
KV_API void KvGContextResetCTM(KvGContextRef context);
// Base x user, in the current layer's pixels.
KV_API KvGAffineTransform KvGContextGetDeviceTransform(KvGContextRef context);

// Clips (saved and restored with the state). Rectangles and paths are in
// user space, antialiased with the state's flag; device regions in pixels.
KV_API void KvGContextClipToRect(KvGContextRef context, KvGRectangle rectangle);
KV_API void KvGContextSetClipToRect(KvGContextRef context, KvGRectangle rectangle);
KV_API void KvGContextClipToPath(KvGContextRef context, KvGPathRef path);
KV_API void KvGContextClipToRegion(KvGContextRef context, KvGRegionRef region);
KV_API void KvGContextClipToDeviceRegion(KvGContextRef context, KvGRegionRef region);
KV_API void KvGContextSetClipToDeviceRegion(KvGContextRef context, KvGRegionRef region);
// These answer on an invalid context too. User-space bounds are
// {0, 0, 0, 0} under a transform with no inverse.
KV_API KvGRectangle KvGContextGetClipBounds(KvGContextRef context);
KV_API KvGRectangle KvGContextGetDeviceClipBounds(KvGContextRef context);

// Layers: Begin opens one when forced or when compositing differs from
// source over at full opacity (never over an empty clip); End closes the
// innermost begin.
KV_API void KvGContextBegin(KvGContextRef context, bool force);
KV_API void KvGContextEnd(KvGContextRef context);

// Layer effects: colours straight KvGColor, blend modes KvGBlendMode, sizes
// and offsets in user space. An effect whose presence flag is clear is
// ignored.
struct KvGColorOverlayEffect {
    KvGColor color;
    int32_t blend_mode;
};
struct KvGInnerGlowEffect {
    KvGColor color;
    int32_t blend_mode;
    float size;
    float spread;
    // Grows inward from the edges (else strongest in the middle).
    bool from_edge;
};
struct KvGInnerShadowEffect {
    KvGColor color;
    int32_t blend_mode;
    float size;
    float spread;
    float x_offset;
    float y_offset;
};
struct KvGOuterGlowEffect {
    KvGColor color;
    int32_t blend_mode;
    float size;
    float spread;
};
struct KvGDropShadowEffect {
    KvGColor color;
    int32_t blend_mode;
    float size;
    float spread;
    float x_offset;
    float y_offset;
    // Cut away where the shape itself is.
    bool knockout;
};
struct KvGBitmapEffects {
    KvGColorOverlayEffect color_overlay;
    KvGInnerGlowEffect inner_glow;
    KvGInnerShadowEffect inner_shadow;
    KvGOuterGlowEffect outer_glow;
    KvGDropShadowEffect drop_shadow;
    bool has_color_overlay;
    bool has_inner_glow;
    bool has_inner_shadow;
    bool has_outer_glow;
    bool has_drop_shadow;
    // Only the effects are drawn, not the layer's own pixels.
    bool hide_layer;
};
// A layer over the part of the shape (user space) that its visible
// drawing and effects need; it starts unclipped. End composites, over the
// parent's clip: drop shadow, outer glow, the layer, inner shadow, inner
// glow, colour overlay, all from the layer's alpha as a coverage mask. An
// empty layer counts a skipped begin.
KV_API void KvGContextBeginWithEffects(KvGContextRef context, KvGRectangle shape, const KvGBitmapEffects &effects);

// Paint state.
KV_API void KvGContextSetFillRGBAColor(KvGContextRef context, float red, float green, float blue, float alpha);
KV_API void KvGContextSetStrokeRGBAColor(KvGContextRef context, float red, float green, float blue, float alpha);
KV_API void KvGContextSetFillPattern(KvGContextRef context, KvGImageRef image, KvGAffineTransform transform,
                                     int32_t filter);
KV_API void KvGContextSetStrokePattern(KvGContextRef context, KvGImageRef image, KvGAffineTransform transform,
                                       int32_t filter);
KV_API void KvGContextSetFillGradient(KvGContextRef context, int32_t kind, const float *offsets,
                                      const KvGColor *colors, uint32_t count, bool mirror, bool wrap, int32_t repeat,
                                      KvGAffineTransform transform, int32_t filter);
KV_API void KvGContextSetStrokeGradient(KvGContextRef context, int32_t kind, const float *offsets,
                                        const KvGColor *colors, uint32_t count, bool mirror, bool wrap,
                                        int32_t repeat, KvGAffineTransform transform, int32_t filter);
KV_API void KvGContextSetFillPaint(KvGContextRef context, KvGPaintRef paint);
KV_API void KvGContextSetStrokePaint(KvGContextRef context, KvGPaintRef paint);
KV_API void KvGContextSetFillNone(KvGContextRef context);
KV_API void KvGContextSetStrokeNone(KvGContextRef context);
// Clamped to 0..1, NaN stored as 1.
KV_API void KvGContextSetFillOpacity(KvGContextRef context, float opacity);
KV_API void KvGContextSetStrokeOpacity(KvGContextRef context, float opacity);
KV_API void KvGContextSetFillRule(KvGContextRef context, int32_t rule);
// Only the value 1 stipples.
KV_API void KvGContextSetFillStippled(KvGContextRef context, int32_t stippled);
KV_API void KvGContextSetStrokeStippled(KvGContextRef context, int32_t stippled);
// Width 0 strokes one-pixel hairlines.
KV_API void KvGContextSetStrokeWidth(KvGContextRef context, float width);
KV_API void KvGContextSetStrokeMiterLimit(KvGContextRef context, float limit);
KV_API void KvGContextSetStrokeJoinStyle(KvGContextRef context, int32_t style);
KV_API void KvGContextSetStrokeCapStyle(KvGContextRef context, int32_t style);
// An odd count of lengths is used twice in a row; a count of 0 is solid.
KV_API void KvGContextSetStrokeDashes(KvGContextRef context, float phase, const float *lengths, uint32_t count);
KV_API void KvGContextSetStrokeDashOffset(KvGContextRef context, float phase);
KV_API void KvGContextSetStrokeDashArray(KvGContextRef context, const float *lengths, uint32_t count);

// The current path: made by the first path operation, consumed by a
// successful fill, stroke or clip. The context's valid flag follows the
// path's.
KV_API void KvGContextBeginPath(KvGContextRef context);
KV_API void KvGContextCopyPath(KvGContextRef context, KvGPathRef *r_path);
KV_API void KvGContextAddRectangle(KvGContextRef context, KvGRectangle rectangle);
KV_API void KvGContextAddRoundedRectangle(KvGContextRef context, KvGRectangle rectangle, KvGSize radii);
KV_API void KvGContextAddEllipse(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation);
KV_API void KvGContextAddArc(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation,
                             float start_angle, float finish_angle);
KV_API void KvGContextAddSector(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation,
                                float start_angle, float finish_angle);
KV_API void KvGContextAddSegment(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation,
                                 float start_angle, float finish_angle);
KV_API void KvGContextAddLine(KvGContextRef context, KvGPoint start, KvGPoint end);
KV_API void KvGContextAddPolygon(KvGContextRef context, const KvGPoint *points, uint32_t count);
KV_API void KvGContextAddPolyline(KvGContextRef context, const KvGPoint *points, uint32_t count);
KV_API void KvGContextAddPath(KvGContextRef context, KvGPathRef path);
// A 0.25 x 0.25 rectangle at the point.
KV_API void KvGContextAddDot(KvGContextRef context, KvGPoint point);
KV_API void KvGContextMoveTo(KvGContextRef context, KvGPoint point);
KV_API void KvGContextLineTo(KvGContextRef context, KvGPoint point);
KV_API void KvGContextQuadraticTo(KvGContextRef context, KvGPoint control, KvGPoint end);
KV_API void KvGContextCubicTo(KvGContextRef context, KvGPoint control_1, KvGPoint control_2, KvGPoint end);
KV_API void KvGContextArcTo(KvGContextRef context, KvGSize radii, float rotation, bool large_arc, bool sweep,
                            KvGPoint end);
KV_API void KvGContextCloseSubpath(KvGContextRef context);
// Drops the current path unused.
KV_API void KvGContextDiscardPath(KvGContextRef context);

// Drawing the current path. Without a paint nothing is drawn but the path
// is consumed; a paint that cannot be prepared invalidates and keeps it.
KV_API void KvGContextFill(KvGContextRef context);
KV_API void KvGContextStroke(KvGContextRef context);
KV_API void KvGContextFillAndStroke(KvGContextRef context);
KV_API void KvGContextClip(KvGContextRef context);

// Images: 8-bit images are masks coloured by the fill paint, 32-bit ones
// drawn at the state's opacity. Pixel-exact draws are never filtered.
KV_API void KvGContextDrawImage(KvGContextRef context, KvGImageRef image, KvGRectangle destination, int32_t filter);
KV_API void KvGContextDrawRectOfImage(KvGContextRef context, KvGImageRef image, KvGRectangle source,
                                      KvGRectangle destination, int32_t filter);
// Nine-patch; the centre is rounded inward to whole pixels.
KV_API bool KvGContextDrawImageWithCenter(KvGContextRef context, KvGImageRef image, KvGRectangle centre,
                                          KvGRectangle destination, int32_t filter);
KV_API void KvGContextDrawPixels(KvGContextRef context, const KvGRaster &raster, KvGRectangle destination,
                                 int32_t filter);
// An image sharing the current layer's pixels: later drawing shows in it.
KV_API bool KvGContextCopyImage(KvGContextRef context, KvGImageRef *r_image);

// Library lifetime: the text layer, the text width cache and the default
// fill paint (opaque black) live between these.
KV_API bool KvGInitialize(void);
KV_API void KvGFinalize(void);
