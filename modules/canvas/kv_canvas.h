// The canvas library's shared part: the fourteen value types, the named
// error types, the library's start and stop, and the native constructors
// and readers the rest of the program uses to make and read canvas values.
//
// Every value but a canvas is immutable and interned: equal values are one
// object. Constructors hand the caller one reference.
#pragma once

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_path.h"

class KvCachedImageRep;
struct KvFont;

typedef KvCustomValueRef KvCanvasRectangleRef;
typedef KvCustomValueRef KvCanvasPointRef;
typedef KvCustomValueRef KvCanvasColorRef;
typedef KvCustomValueRef KvCanvasTransformRef;
typedef KvCustomValueRef KvCanvasImageRef;
typedef KvCustomValueRef KvCanvasPaintRef;
typedef KvCustomValueRef KvCanvasSolidPaintRef;
typedef KvCustomValueRef KvCanvasPatternRef;
typedef KvCustomValueRef KvCanvasGradientRef;
typedef KvCustomValueRef KvCanvasGradientStopRef;
typedef KvCustomValueRef KvCanvasPathRef;
typedef KvCustomValueRef KvCanvasEffectRef;
typedef KvCustomValueRef KvCanvasFontRef;
typedef KvCustomValueRef KvCanvasRef;

// Creates the error types, the names, the value types and the shared
// defaults, stopping at the first failure (the error pending). Values may
// be made only between this and the finalise.
KV_API bool KvCanvasModuleInitialize(void);
// Releases all of it again; a second call does nothing.
KV_API void KvCanvasModuleFinalize(void);

extern "C" {
KV_EXPORT extern KvTypeInfoRef kKvCanvasRectangleTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasPointTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasColorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasTransformTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasPaintTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasSolidPaintTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasPatternTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasGradientTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasGradientStopTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasPathTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasEffectTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasFontTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasTypeInfo;

KV_EXPORT extern KvTypeInfoRef kKvCanvasRectangleListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasPointListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasColorListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasScaleListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasTranslationListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasSkewListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasRadiiListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageSizeListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasTransformMatrixListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasTransformDecomposeErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepReferencedErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepDataErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepPixelsErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepGetGeometryErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepGetMetadataErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepGetDensityErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasImageRepLockErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasGradientInvalidRampErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasGradientStopRangeErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasGradientStopOrderErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasGradientTypeErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasEffectInvalidPropertyErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasEffectPropertyNotAvailableErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasEffectPropertyInvalidValueErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasPathPointListFormatErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvCanvasSVGPathParseErrorTypeInfo;
}

// The typeinfo globals, for the module's foreign type definitions.
KV_API KvTypeInfoRef KvCanvasRectangleTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasPointTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasColorTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasTransformTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasImageTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasPaintTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasSolidPaintTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasPatternTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasGradientTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasGradientStopTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasPathTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasEffectTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasFontTypeInfo(void);
KV_API KvTypeInfoRef KvCanvasTypeInfo(void);

// Native constructors: true with one reference on the interned value, or
// false (an allocation error pending).
bool KvCanvasRectangleCreateWithGRectangle(const KvGRectangle &rectangle, KvCanvasRectangleRef &r_rectangle);
bool KvCanvasPointCreateWithGPoint(const KvGPoint &point, KvCanvasPointRef &r_point);
bool KvCanvasColorCreateWithRGBA(float red, float green, float blue, float alpha, KvCanvasColorRef &r_color);
bool KvCanvasTransformCreateWithGAffineTransform(const KvGAffineTransform &transform,
                                                 KvCanvasTransformRef &r_transform);
// One more reference to the representation is held by the value.
bool KvCanvasImageCreateWithImageRep(KvCachedImageRep *rep, KvCanvasImageRef &r_image);
bool KvCanvasSolidPaintCreateWithColor(KvCanvasColorRef color, KvCanvasSolidPaintRef &r_paint);
bool KvCanvasPatternCreateWithImage(KvCanvasImageRef image, KvCanvasTransformRef transform,
                                    KvCanvasPatternRef &r_pattern);
bool KvCanvasGradientStopCreate(float offset, KvCanvasColorRef color, KvCanvasGradientStopRef &r_stop);
// Holds an immutable copy of the path; false without an error when the
// path is invalid.
bool KvCanvasPathCreateWithGPath(KvGPathRef path, KvCanvasPathRef &r_path);
bool KvCanvasFontCreateWithFont(KvFont *font, KvCanvasFontRef &r_font);

// Readers: the payload, not retained.
KvGRectangle KvCanvasRectangleGetGRectangle(KvCanvasRectangleRef rectangle);
KvGPoint KvCanvasPointGetGPoint(KvCanvasPointRef point);
KvCachedImageRep *KvCanvasImageGetImageRep(KvCanvasImageRef image);
KvGPathRef KvCanvasPathGetGPath(KvCanvasPathRef path);
KvFont *KvCanvasFontGetFont(KvCanvasFontRef font);

// The shared defaults (not retained): the identity transform, opaque
// black and the empty path.
KvCanvasTransformRef KvCanvasGetIdentityTransform(void);
KvCanvasColorRef KvCanvasGetDefaultColor(void);
KvCanvasPathRef KvCanvasGetEmptyPath(void);
