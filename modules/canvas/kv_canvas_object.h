// The canvas: a drawing context wrapped with a stack of drawing states.
// Property setters only record a change; each drawing operation sends the
// changed properties to the context first. Transforms go to the context
// at once. Saves and layers share the one state stack and close in the
// order they were opened.
//
// Calling forms as in kv_canvas_geometry.h; the canvas comes last for the
// drawing operations and setters, first for getters and transforms.
#pragma once

#include "graphics/kv_g_context.h"
#include "modules/canvas/kv_canvas.h"

// Over the context (retained), with the default state and every property
// still to be sent. False, nothing made, when memory or the defaults fail.
bool KvCanvasCreate(KvGContextRef context, KvCanvasRef &r_canvas);

// Properties of the current state. Unknown names and dash lists holding
// anything but numbers change nothing and raise nothing.
KV_API void KvCanvasGetPaint(KvCanvasRef canvas, KvCanvasPaintRef &r_paint);
KV_API void KvCanvasSetPaint(KvCanvasPaintRef paint, KvCanvasRef canvas);
KV_API void KvCanvasGetFillRuleAsString(KvCanvasRef canvas, KvStringRef &r_rule);
KV_API void KvCanvasSetFillRuleAsString(KvStringRef rule, KvCanvasRef canvas);
KV_API void KvCanvasGetAntialias(KvCanvasRef canvas, bool &r_antialias);
KV_API void KvCanvasSetAntialias(bool antialias, KvCanvasRef canvas);
KV_API void KvCanvasGetOpacity(KvCanvasRef canvas, float &r_opacity);
KV_API void KvCanvasSetOpacity(float opacity, KvCanvasRef canvas);
KV_API void KvCanvasGetBlendModeAsString(KvCanvasRef canvas, KvStringRef &r_mode);
KV_API void KvCanvasSetBlendModeAsString(KvStringRef mode, KvCanvasRef canvas);
KV_API void KvCanvasGetStippled(KvCanvasRef canvas, bool &r_stippled);
KV_API void KvCanvasSetStippled(bool stippled, KvCanvasRef canvas);
KV_API void KvCanvasGetImageResizeQualityAsString(KvCanvasRef canvas, KvStringRef &r_quality);
KV_API void KvCanvasSetImageResizeQualityAsString(KvStringRef quality, KvCanvasRef canvas);
KV_API void KvCanvasGetStrokeWidth(KvCanvasRef canvas, float &r_width);
KV_API void KvCanvasSetStrokeWidth(float width, KvCanvasRef canvas);
KV_API void KvCanvasGetFont(KvCanvasRef canvas, KvCanvasFontRef &r_font);
KV_API void KvCanvasSetFont(KvCanvasFontRef font, KvCanvasRef canvas);
KV_API void KvCanvasGetJoinStyleAsString(KvCanvasRef canvas, KvStringRef &r_style);
KV_API void KvCanvasSetJoinStyleAsString(KvStringRef style, KvCanvasRef canvas);
KV_API void KvCanvasGetCapStyleAsString(KvCanvasRef canvas, KvStringRef &r_style);
KV_API void KvCanvasSetCapStyleAsString(KvStringRef style, KvCanvasRef canvas);
KV_API void KvCanvasGetMiterLimit(KvCanvasRef canvas, float &r_limit);
KV_API void KvCanvasSetMiterLimit(float limit, KvCanvasRef canvas);
KV_API void KvCanvasGetDashes(KvCanvasRef canvas, KvProperListRef &r_dashes);
KV_API void KvCanvasSetDashes(KvProperListRef dashes, KvCanvasRef canvas);
KV_API void KvCanvasGetDashPhase(KvCanvasRef canvas, float &r_phase);
KV_API void KvCanvasSetDashPhase(float phase, KvCanvasRef canvas);
// The context's clip in user space.
KV_API void KvCanvasGetClipBounds(KvCanvasRef canvas, KvCanvasRectangleRef &r_bounds);

// Concatenated onto the context's transform at once. List forms raise
// ScaleListFormatError (1 or 2 numbers) and TranslationListFormatError (2).
KV_API void KvCanvasTransform(KvCanvasRef canvas, KvCanvasTransformRef transform);
KV_API void KvCanvasScale(KvCanvasRef canvas, float sx, float sy);
KV_API void KvCanvasScaleWithList(KvCanvasRef canvas, KvProperListRef scale);
// Degrees.
KV_API void KvCanvasRotate(KvCanvasRef canvas, float angle);
KV_API void KvCanvasTranslate(KvCanvasRef canvas, float tx, float ty);
KV_API void KvCanvasTranslateWithList(KvCanvasRef canvas, KvProperListRef translation);

// A restore without a save does nothing.
KV_API void KvCanvasSaveState(KvCanvasRef canvas);
KV_API void KvCanvasRestoreState(KvCanvasRef canvas);

// The context's current path; filling and stroking consume it.
KV_API void KvCanvasMoveTo(KvCanvasPointRef point, KvCanvasRef canvas);
KV_API void KvCanvasLineTo(KvCanvasPointRef point, KvCanvasRef canvas);
KV_API void KvCanvasCurveThroughPoint(KvCanvasPointRef control, KvCanvasPointRef end, KvCanvasRef canvas);
KV_API void KvCanvasCurveThroughPoints(KvCanvasPointRef control_1, KvCanvasPointRef control_2, KvCanvasPointRef end,
                                       KvCanvasRef canvas);
KV_API void KvCanvasClosePath(KvCanvasRef canvas);
KV_API void KvCanvasAddPath(KvCanvasPathRef path, KvCanvasRef canvas);
// Opacity and blend mode act on each fill or stroke as a whole.
KV_API void KvCanvasFill(KvCanvasRef canvas);
KV_API void KvCanvasFillPath(KvCanvasPathRef path, KvCanvasRef canvas);
KV_API void KvCanvasStroke(KvCanvasRef canvas);
KV_API void KvCanvasStrokePath(KvCanvasPathRef path, KvCanvasRef canvas);
// At once, with the antialias setting last sent to the context.
KV_API void KvCanvasClipToRect(KvCanvasRectangleRef rectangle, KvCanvasRef canvas);
KV_API void KvCanvasClipToPath(KvCanvasPathRef path, KvCanvasRef canvas);

// The whole picture, or a rectangle of it in image pixels, into the
// destination with the state's resize quality; a picture whose size cannot
// be read raises ImageRepGetGeometryError.
KV_API void KvCanvasDrawImage(KvCanvasImageRef image, KvCanvasRectangleRef destination, KvCanvasRef canvas);
KV_API void KvCanvasDrawRectOfImage(KvCanvasRectangleRef source, KvCanvasImageRef image,
                                    KvCanvasRectangleRef destination, KvCanvasRef canvas);

// Text with the state's font, the point its baseline origin.
KV_API void KvCanvasFillText(KvStringRef text, KvCanvasPointRef point, KvCanvasRef canvas);
// Horizontal -1 left, 0 centre, 1 right; vertical -1 top, 0 middle, 1
// bottom: ((vertical + 1) << 2) | (horizontal + 1).
KV_API void KvCanvasAlignmentEvaluate(int32_t horizontal, int32_t vertical, int32_t &r_alignment);
// Placed in the rectangle by the alignment; a part of 3 draws nothing.
KV_API void KvCanvasFillTextAligned(KvStringRef text, int32_t alignment, KvCanvasRectangleRef rectangle,
                                    KvCanvasRef canvas);
// The text's typographic bounds with the canvas's font under its device
// transform; null when no rectangle can be made.
KV_API KvCanvasRectangleRef KvCanvasMeasureText(KvStringRef text, KvCanvasRef canvas);
KV_API void KvCanvasFontMeasureTextTypographicBoundsOnCanvas(KvStringRef text, KvCanvasRef canvas,
                                                             KvCanvasRectangleRef &r_bounds);
KV_API void KvCanvasFontMeasureTextImageBoundsOnCanvas(KvStringRef text, KvCanvasRef canvas,
                                                       KvCanvasRectangleRef &r_bounds);

// Layers push the state and end by popping it, so properties changed
// inside revert. An end without a begin does nothing.
KV_API void KvCanvasBeginLayer(KvCanvasRef canvas);
KV_API void KvCanvasBeginLayerWithEffect(KvCanvasEffectRef effect, KvCanvasRef canvas);
// Only the effect is drawn, not the layer's own pixels.
KV_API void KvCanvasBeginEffectOnlyLayerWithEffect(KvCanvasEffectRef effect, KvCanvasRef canvas);
KV_API void KvCanvasEndLayer(KvCanvasRef canvas);

// The canvas a widget paints on, retained; outside painting the generic
// error "no current canvas".
KV_API void KvCanvasThisCanvas(KvCanvasRef &r_canvas);
KV_API void KvCanvasPretendToAssignToThisCanvas(KvCanvasRef canvas);
// A new canvas over the context becomes current; the caller keeps the one
// it replaces (or null) for the restore. When the canvas cannot be made,
// nothing is current until the restore.
bool KvCanvasCreateCurrent(KvGContextRef context, KvCanvasRef &r_previous);
// Makes the previous canvas current again, taking over the caller's
// reference, and releases the one made by the create.
void KvCanvasRestoreCurrent(KvCanvasRef previous);

// A canvas over a new opaque buffer of [side] or [width, height], each
// rounded up; ScaleListFormatError, or the generic error "could not create
// gcontext" for a size the graphics library cannot hold.
KV_API void KvCanvasNewCanvasWithSize(KvProperListRef size, KvCanvasRef &r_canvas);
KV_API void KvCanvasGetPixelWidthOfCanvas(KvCanvasRef canvas, uint32_t &r_width);
KV_API void KvCanvasGetPixelHeightOfCanvas(KvCanvasRef canvas, uint32_t &r_height);
// Alpha, red, green, blue per pixel, premultiplied, row after row; alpha
// is 255 throughout on a canvas without alpha.
KV_API void KvCanvasGetPixelDataOfCanvas(KvCanvasRef canvas, KvDataRef &r_data);
