// Rectangles, points, colours and transforms of the canvas library.
//
// "Make" and "Get" write their result through the last argument, only on
// success, and the caller owns it. "Set" and the transform operations take
// an in/out reference and replace it by a new interned value only when
// that value was made. Failures leave the error pending.
#pragma once

#include "modules/canvas/kv_canvas.h"

// Rectangles: x is the left, y the top; width and height may be negative.
KV_API void KvCanvasRectangleMakeWithLTRB(float left, float top, float right, float bottom,
                                          KvCanvasRectangleRef &r_rectangle);
// Exactly 4 numbers [left, top, right, bottom].
KV_API void KvCanvasRectangleMakeWithList(KvProperListRef list, KvCanvasRectangleRef &r_rectangle);
KV_API void KvCanvasRectangleGetLeft(KvCanvasRectangleRef rectangle, float &r_value);
KV_API void KvCanvasRectangleGetTop(KvCanvasRectangleRef rectangle, float &r_value);
KV_API void KvCanvasRectangleGetRight(KvCanvasRectangleRef rectangle, float &r_value);
KV_API void KvCanvasRectangleGetBottom(KvCanvasRectangleRef rectangle, float &r_value);
KV_API void KvCanvasRectangleGetWidth(KvCanvasRectangleRef rectangle, float &r_value);
KV_API void KvCanvasRectangleGetHeight(KvCanvasRectangleRef rectangle, float &r_value);
// The edge setters move the rectangle; the size setters keep its origin.
KV_API void KvCanvasRectangleSetLeft(float value, KvCanvasRectangleRef &x_rectangle);
KV_API void KvCanvasRectangleSetTop(float value, KvCanvasRectangleRef &x_rectangle);
KV_API void KvCanvasRectangleSetRight(float value, KvCanvasRectangleRef &x_rectangle);
KV_API void KvCanvasRectangleSetBottom(float value, KvCanvasRectangleRef &x_rectangle);
KV_API void KvCanvasRectangleSetWidth(float value, KvCanvasRectangleRef &x_rectangle);
KV_API void KvCanvasRectangleSetHeight(float value, KvCanvasRectangleRef &x_rectangle);

KV_API void KvCanvasPointMake(float x, float y, KvCanvasPointRef &r_point);
// Exactly 2 numbers [x, y].
KV_API void KvCanvasPointMakeWithList(KvProperListRef list, KvCanvasPointRef &r_point);
KV_API void KvCanvasPointGetX(KvCanvasPointRef point, float &r_value);
KV_API void KvCanvasPointGetY(KvCanvasPointRef point, float &r_value);
KV_API void KvCanvasPointSetX(float value, KvCanvasPointRef &x_point);
KV_API void KvCanvasPointSetY(float value, KvCanvasPointRef &x_point);

// Components are neither checked nor clamped.
KV_API void KvCanvasColorMakeRGBA(float red, float green, float blue, float alpha, KvCanvasColorRef &r_color);
// 3 or 4 numbers; alpha 1 when only 3 are given.
KV_API void KvCanvasColorMakeWithList(KvProperListRef list, KvCanvasColorRef &r_color);
KV_API void KvCanvasColorGetRed(KvCanvasColorRef color, float &r_value);
KV_API void KvCanvasColorGetGreen(KvCanvasColorRef color, float &r_value);
KV_API void KvCanvasColorGetBlue(KvCanvasColorRef color, float &r_value);
KV_API void KvCanvasColorGetAlpha(KvCanvasColorRef color, float &r_value);
// A component set to its current value leaves the reference as it is.
KV_API void KvCanvasColorSetRed(float value, KvCanvasColorRef &x_color);
KV_API void KvCanvasColorSetGreen(float value, KvCanvasColorRef &x_color);
KV_API void KvCanvasColorSetBlue(float value, KvCanvasColorRef &x_color);
KV_API void KvCanvasColorSetAlpha(float value, KvCanvasColorRef &x_color);

// Transforms; A x B applies B first, then A. Angles are degrees.
KV_API void KvCanvasTransformMakeIdentity(KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeScale(float sx, float sy, KvCanvasTransformRef &r_transform);
// 1 number scales both axes, 2 each its own.
KV_API void KvCanvasTransformMakeScaleWithList(KvProperListRef list, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeRotation(float angle, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeTranslation(float tx, float ty, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeTranslationWithList(KvProperListRef list, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeSkew(float kx, float ky, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeSkewWithList(KvProperListRef list, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformMakeWithMatrixValues(float a, float b, float c, float d, float tx, float ty,
                                                  KvCanvasTransformRef &r_transform);
// Exactly 6 numbers [a, b, c, d, tx, ty].
KV_API void KvCanvasTransformMakeWithMatrixAsList(KvProperListRef list, KvCanvasTransformRef &r_transform);
KV_API void KvCanvasTransformGetMatrixAsList(KvCanvasTransformRef transform, KvProperListRef &r_list);
KV_API void KvCanvasTransformSetMatrixAsList(KvProperListRef list, KvCanvasTransformRef &x_transform);
// A singular transform gives non-finite components, unreported.
KV_API void KvCanvasTransformGetInverse(KvCanvasTransformRef transform, KvCanvasTransformRef &r_inverse);

// The parts of a transform: translation x rotation x skew x scale. A
// transform whose parts cannot be found fails every getter and setter.
KV_API void KvCanvasTransformGetScaleAsList(KvCanvasTransformRef transform, KvProperListRef &r_list);
KV_API void KvCanvasTransformSetScaleAsList(KvProperListRef list, KvCanvasTransformRef &x_transform);
KV_API void KvCanvasTransformGetRotation(KvCanvasTransformRef transform, float &r_angle);
KV_API void KvCanvasTransformSetRotation(float angle, KvCanvasTransformRef &x_transform);
KV_API void KvCanvasTransformGetSkewAsList(KvCanvasTransformRef transform, KvProperListRef &r_list);
KV_API void KvCanvasTransformSetSkewAsList(KvProperListRef list, KvCanvasTransformRef &x_transform);
KV_API void KvCanvasTransformGetTranslationAsList(KvCanvasTransformRef transform, KvProperListRef &r_list);
KV_API void KvCanvasTransformSetTranslationAsList(KvProperListRef list, KvCanvasTransformRef &x_transform);

// The operations: transform := transform x the operand.
KV_API void KvCanvasTransformConcat(KvCanvasTransformRef &x_transform, KvCanvasTransformRef matrix);
KV_API void KvCanvasTransformScale(KvCanvasTransformRef &x_transform, float sx, float sy);
KV_API void KvCanvasTransformScaleWithList(KvCanvasTransformRef &x_transform, KvProperListRef list);
KV_API void KvCanvasTransformRotate(KvCanvasTransformRef &x_transform, float angle);
KV_API void KvCanvasTransformTranslate(KvCanvasTransformRef &x_transform, float tx, float ty);
KV_API void KvCanvasTransformTranslateWithList(KvCanvasTransformRef &x_transform, KvProperListRef list);
KV_API void KvCanvasTransformSkew(KvCanvasTransformRef &x_transform, float kx, float ky);
KV_API void KvCanvasTransformSkewWithList(KvCanvasTransformRef &x_transform, KvProperListRef list);
KV_API void KvCanvasTransformMultiply(KvCanvasTransformRef left, KvCanvasTransformRef right,
                                      KvCanvasTransformRef &r_transform);

// Replaces the transform by transform x matrix (the pattern and gradient
// operations share it).
bool KvCanvasTransformApplyMatrix(KvCanvasTransformRef &x_transform, const KvGAffineTransform &matrix);
KvGAffineTransform KvCanvasTransformGetGAffineTransform(KvCanvasTransformRef transform);
// Reads a scale list of 1 or 2 numbers, or raises ScaleListFormatError.
bool KvCanvasFetchScaleList(KvProperListRef list, float &r_sx, float &r_sy);
