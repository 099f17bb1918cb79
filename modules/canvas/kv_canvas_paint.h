// Paints of the canvas library: solid colours, image patterns, gradient
// stops and gradients, and their conversion into a graphics-library paint.
//
// Calling forms as in kv_canvas_geometry.h: results through the last
// argument only on success; setters and operations replace the in/out
// reference only when the new value was made.
#pragma once

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_paint.h"
#include "modules/canvas/kv_canvas.h"

KV_API bool KvCanvasSolidPaintMakeWithColor(KvCanvasColorRef color, KvCanvasSolidPaintRef &r_paint);
KV_API void KvCanvasSolidPaintGetColor(KvCanvasSolidPaintRef paint, KvCanvasColorRef &r_color);
KV_API void KvCanvasSolidPaintSetColor(KvCanvasColorRef color, KvCanvasSolidPaintRef &x_paint);

// The transform maps pattern space to user space.
KV_API bool KvCanvasPatternMakeWithImage(KvCanvasImageRef image, KvCanvasPatternRef &r_pattern);
KV_API bool KvCanvasPatternMakeWithTransformedImage(KvCanvasImageRef image, KvCanvasTransformRef transform,
                                                    KvCanvasPatternRef &r_pattern);
// The same with a bare matrix (for native callers).
KV_API void KvCanvasPatternMakeWithImageTransformedByMatrix(KvCanvasImageRef image,
                                                            const KvGAffineTransform &matrix,
                                                            KvCanvasPatternRef &r_pattern);
KV_API void KvCanvasPatternMakeWithScaledImage(KvCanvasImageRef image, float sx, float sy,
                                               KvCanvasPatternRef &r_pattern);
KV_API void KvCanvasPatternMakeWithImageScaledWithList(KvCanvasImageRef image, KvProperListRef list,
                                                       KvCanvasPatternRef &r_pattern);
KV_API void KvCanvasPatternMakeWithRotatedImage(KvCanvasImageRef image, float angle, KvCanvasPatternRef &r_pattern);
KV_API void KvCanvasPatternMakeWithTranslatedImage(KvCanvasImageRef image, float tx, float ty,
                                                   KvCanvasPatternRef &r_pattern);
KV_API void KvCanvasPatternMakeWithImageTranslatedWithList(KvCanvasImageRef image, KvProperListRef list,
                                                           KvCanvasPatternRef &r_pattern);
KV_API void KvCanvasPatternGetImage(KvCanvasPatternRef pattern, KvCanvasImageRef &r_image);
KV_API void KvCanvasPatternSetImage(KvCanvasImageRef image, KvCanvasPatternRef &x_pattern);
KV_API void KvCanvasPatternGetTransform(KvCanvasPatternRef pattern, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasPatternSetTransform(KvCanvasTransformRef transform, KvCanvasPatternRef &x_pattern);
// pattern transform := pattern transform x the operand.
KV_API void KvCanvasPatternTransform(KvCanvasPatternRef &x_pattern, KvCanvasTransformRef transform);
KV_API void KvCanvasPatternScale(KvCanvasPatternRef &x_pattern, float sx, float sy);
KV_API void KvCanvasPatternScaleWithList(KvCanvasPatternRef &x_pattern, KvProperListRef list);
KV_API void KvCanvasPatternRotate(KvCanvasPatternRef &x_pattern, float angle);
KV_API void KvCanvasPatternTranslate(KvCanvasPatternRef &x_pattern, float tx, float ty);
KV_API void KvCanvasPatternTranslateWithList(KvCanvasPatternRef &x_pattern, KvProperListRef list);

// The offset is not checked here.
KV_API bool KvCanvasGradientStopMake(float offset, KvCanvasColorRef color, KvCanvasGradientStopRef &r_stop);
KV_API void KvCanvasGradientStopGetOffset(KvCanvasGradientStopRef stop, float &r_offset);
KV_API void KvCanvasGradientStopSetOffset(float offset, KvCanvasGradientStopRef &x_stop);
KV_API void KvCanvasGradientStopGetColor(KvCanvasGradientStopRef stop, KvCanvasColorRef &r_color);
KV_API void KvCanvasGradientStopSetColor(KvCanvasColorRef color, KvCanvasGradientStopRef &x_stop);

// Kinds: 0 linear, 1 radial, 2 conical, 3 diamond, 4 spiral, 5 xy,
// 6 sqrtxy. A ramp holds stops with offsets in 0..1, in order; an element
// that is not a stop fails the call with no error pending.
KV_API void KvCanvasGradientEvaluateType(int32_t kind, int32_t &r_kind);
// Mirror and wrap off, repeat 1, the identity transform.
KV_API void KvCanvasGradientMakeWithRamp(int32_t kind, KvProperListRef ramp, KvCanvasGradientRef &r_gradient);
KV_API void KvCanvasGradientGetRamp(KvCanvasGradientRef gradient, KvProperListRef &r_ramp);
KV_API void KvCanvasGradientSetRamp(KvProperListRef ramp, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetTypeAsString(KvCanvasGradientRef gradient, KvStringRef &r_kind);
KV_API void KvCanvasGradientSetTypeAsString(KvStringRef kind, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetRepeat(KvCanvasGradientRef gradient, int32_t &r_repeat);
KV_API void KvCanvasGradientSetRepeat(int32_t repeat, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetWrap(KvCanvasGradientRef gradient, bool &r_wrap);
KV_API void KvCanvasGradientSetWrap(bool wrap, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetMirror(KvCanvasGradientRef gradient, bool &r_mirror);
KV_API void KvCanvasGradientSetMirror(bool mirror, KvCanvasGradientRef &x_gradient);
// From, to and via: the transform applied to (0, 0), (1, 0) and (0, 1);
// each setter keeps the other two points where they are.
KV_API void KvCanvasGradientGetFrom(KvCanvasGradientRef gradient, KvCanvasPointRef &r_point);
KV_API void KvCanvasGradientSetFrom(KvCanvasPointRef point, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetTo(KvCanvasGradientRef gradient, KvCanvasPointRef &r_point);
KV_API void KvCanvasGradientSetTo(KvCanvasPointRef point, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetVia(KvCanvasGradientRef gradient, KvCanvasPointRef &r_point);
KV_API void KvCanvasGradientSetVia(KvCanvasPointRef point, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientGetTransform(KvCanvasGradientRef gradient, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasGradientSetTransform(KvCanvasTransformRef transform, KvCanvasGradientRef &x_gradient);
// Goes after every stop whose offset is not greater.
KV_API void KvCanvasGradientAddStop(KvCanvasGradientStopRef stop, KvCanvasGradientRef &x_gradient);
KV_API void KvCanvasGradientTransform(KvCanvasGradientRef &x_gradient, KvCanvasTransformRef transform);
KV_API void KvCanvasGradientScale(KvCanvasGradientRef &x_gradient, float sx, float sy);
KV_API void KvCanvasGradientScaleWithList(KvCanvasGradientRef &x_gradient, KvProperListRef list);
KV_API void KvCanvasGradientRotate(KvCanvasGradientRef &x_gradient, float angle);
KV_API void KvCanvasGradientTranslate(KvCanvasGradientRef &x_gradient, float tx, float ty);
KV_API void KvCanvasGradientTranslateWithList(KvCanvasGradientRef &x_gradient, KvProperListRef list);

// The graphics-library paint for a canvas paint drawn into the context
// (a pattern picks its picture for the context's device scale), with the
// filter quality for patterns. False, with nothing made, when a pattern's
// picture cannot be had; r_paint is then null. A negative gradient kind
// succeeds with no paint.
bool KvCanvasCreatePaint(KvCanvasPaintRef paint, KvGContextRef context, int32_t filter, KvGPaintRef &r_paint);
