// Value types of the graphics library and the pure functions over them:
// points, sizes, float and integer rectangles, integer boxes, packed colours
// and affine transforms. Nothing here allocates or fails; float-to-integer
// conversions saturate to the int32 range with NaN giving 0.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvGPoint {
    float x;
    float y;
};

// Also a plain displacement (an offset, a pair of radii).
struct KvGSize {
    float width;
    float height;
};

// Covers x .. x + width, y .. y + height; empty when a size is exactly 0
// (a NaN size is not empty).
struct KvGRectangle {
    float x;
    float y;
    float width;
    float height;
};

struct KvGIntegerRectangle {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
};

// A rectangle by its edges (device pixel bounds).
struct KvGIntegerBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// alpha << 24 | red << 16 | green << 8 | blue, not premultiplied.
typedef uint32_t KvGColor;

// (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct KvGAffineTransform {
    float a;
    float b;
    float c;
    float d;
    float tx;
    float ty;
};

// p X + q Y + r = 0.
struct KvGLine {
    float p;
    float q;
    float r;
};

// Truncation toward zero, saturated to int32; NaN gives 0.
KV_API int32_t KvGFloatToInt32(double value);
// Components in 0..1 scaled by 255, clamped and truncated.
KV_API KvGColor KvGColorMakeWithComponents(float red, float green, float blue, float alpha);

// "T followed by X" maps through T first: the result is X.T.
KV_API KvGAffineTransform KvGAffineTransformMakeIdentity(void);
// Angles are degrees.
KV_API KvGAffineTransform KvGAffineTransformMakeRotation(float angle);
KV_API KvGAffineTransform KvGAffineTransformMakeTranslation(float tx, float ty);
KV_API KvGAffineTransform KvGAffineTransformMakeScale(float sx, float sy);
// x' = x + kx y, y' = ky x + y.
KV_API KvGAffineTransform KvGAffineTransformMakeSkew(float kx, float ky);
// No check for a zero source size.
KV_API KvGAffineTransform KvGAffineTransformMakeRectToRect(KvGRectangle source, KvGRectangle destination);
// Q first, then P.
KV_API KvGAffineTransform KvGAffineTransformConcat(KvGAffineTransform p, KvGAffineTransform q);
// T followed by the operation.
KV_API KvGAffineTransform KvGAffineTransformRotate(KvGAffineTransform t, float angle);
KV_API KvGAffineTransform KvGAffineTransformTranslate(KvGAffineTransform t, float dx, float dy);
KV_API KvGAffineTransform KvGAffineTransformScale(KvGAffineTransform t, float sx, float sy);
KV_API KvGAffineTransform KvGAffineTransformSkew(KvGAffineTransform t, float kx, float ky);
// The operation followed by T.
KV_API KvGAffineTransform KvGAffineTransformPreRotate(KvGAffineTransform t, float angle);
KV_API KvGAffineTransform KvGAffineTransformPreTranslate(KvGAffineTransform t, float dx, float dy);
KV_API KvGAffineTransform KvGAffineTransformPreScale(KvGAffineTransform t, float sx, float sy);
KV_API KvGAffineTransform KvGAffineTransformPreSkew(KvGAffineTransform t, float kx, float ky);
// A singular transform gives infinities or NaNs, unreported.
KV_API KvGAffineTransform KvGAffineTransformInvert(KvGAffineTransform t);
// The transform taking each source point to the destination point of the
// same index; false for collinear sources or when the solution does not
// reproduce the translation exactly.
KV_API bool KvGAffineTransformMakeFromPoints(const KvGPoint source[3], const KvGPoint destination[3],
                                             KvGAffineTransform *r_transform);

KV_API KvGPoint KvGPointApplyAffineTransform(KvGPoint p, KvGAffineTransform t);
// Without the translation.
KV_API KvGSize KvGSizeApplyAffineTransform(KvGSize s, KvGAffineTransform t);
// The bounding box of the mapped rectangle, always with non-negative sizes
// for a rectangle with non-negative sizes.
KV_API KvGRectangle KvGRectangleApplyAffineTransform(KvGRectangle r, KvGAffineTransform t);
KV_API KvGIntegerRectangle KvGIntegerRectangleApplyAffineTransform(KvGIntegerRectangle r, KvGAffineTransform t);

KV_API bool KvGRectangleIsEmpty(KvGRectangle r);
// Disjoint rectangles give sizes 0 at the larger origins.
KV_API KvGRectangle KvGRectangleIntersection(KvGRectangle r1, KvGRectangle r2);
// An empty one gives the other unchanged.
KV_API KvGRectangle KvGRectangleUnion(KvGRectangle r1, KvGRectangle r2);
// Floor of the near edges, ceiling of the far ones; a zero size gives 0 x 0
// at the floored origin.
KV_API KvGIntegerRectangle KvGRectangleGetIntegerBounds(KvGRectangle r);
KV_API KvGIntegerBox KvGRectangleGetIntegerBox(KvGRectangle r);

KV_API KvGIntegerRectangle KvGIntegerRectangleMake(int32_t x, int32_t y, uint32_t width, uint32_t height);
KV_API KvGIntegerRectangle KvGIntegerRectangleIntersection(KvGIntegerRectangle r1, KvGIntegerRectangle r2);
KV_API KvGIntegerBox KvGIntegerBoxUnion(KvGIntegerBox b1, KvGIntegerBox b2);
// May come out inverted when the boxes do not meet.
KV_API KvGIntegerBox KvGIntegerBoxIntersection(KvGIntegerBox b1, KvGIntegerBox b2);
KV_API KvGIntegerBox KvGIntegerBoxOffset(KvGIntegerBox b, int32_t dx, int32_t dy);
KV_API KvGIntegerBox KvGIntegerBoxOutset(KvGIntegerBox b, int32_t dx, int32_t dy);

// False for parallel lines or a solution that does not satisfy the other
// line exactly.
KV_API bool KvGLinesIntersect(KvGLine line1, KvGLine line2, float *r_x, float *r_y);
