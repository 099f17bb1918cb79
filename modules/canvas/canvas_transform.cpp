// Transform values: construction, matrices, inverses and the operations
// that follow a transform by another.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"

// Wraps affine matrices as transform values and lets callers build, read, invert and combine them.
// Operations that change a transform compute a new matrix from a copy of the old one, make a new
// value and swap it in, so a failure leaves the caller's value as it was. Most of them go through
// KvCanvasTransformApplyMatrix, which pattern edits use as well. List variants first unpack and
// check their numbers, then call the plain variant, so a malformed list raises an error before any
// value is made.
KvGAffineTransform KvCanvasTransformGetGAffineTransform(KvCanvasTransformRef transform) {
    return KvCanvasPayload<KvGAffineTransform>(transform);
}

// Replaces x_transform with itself followed by matrix. The variable must hold a reference that may
// be given up, since the swap puts a new value in its place. On false it still holds the old one.
bool KvCanvasTransformApplyMatrix(KvCanvasTransformRef &x_transform, const KvGAffineTransform &matrix) {
    KvCanvasTransformRef made = nullptr;
    if (!KvCanvasTransformCreateWithGAffineTransform(
            KvGAffineTransformConcat(KvCanvasTransformGetGAffineTransform(x_transform), matrix), made))
        return false;
    KvCanvasReplaceValue(x_transform, made);
    return true;
}

// Shared by the transform, path, pattern and canvas scale operations. The outputs are written only
// on success, so callers must not read them after a false result.
bool KvCanvasFetchScaleList(KvProperListRef list, float &r_sx, float &r_sy) {
    float scale[2];
    uint32_t count;
    // One or two numbers are accepted, and count tells which; with one, scale[1] must not be read.
    if (!KvCanvasListFetchFloats(list, 1, 2, scale, count))
        return KvNamedErrorThrow(kKvCanvasScaleListFormatErrorTypeInfo);
    r_sx = scale[0];
    // A single number serves both axes: [2] gives 2 and 2, [2, 3] gives 2 and 3.
    r_sy = count == 1 ? scale[0] : scale[1];
    return true;
}

KV_API void KvCanvasTransformMakeIdentity(KvCanvasTransformRef &r_transform) {
    // Hands out the shared identity value with an added reference instead of making a new one, so
    // the caller releases it like any other transform.
    r_transform = KvRetain(KvCanvasGetIdentityTransform());
}

KV_API void KvCanvasTransformMakeScale(float sx, float sy, KvCanvasTransformRef &r_transform) {
    // The result is not passed on, so callers that need to know whether this worked start from a
    // null variable and test it afterwards, as the pattern makers do. The other makers work the
    // same way.
    KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransformMakeScale(sx, sy), r_transform);
}

KV_API void KvCanvasTransformMakeScaleWithList(KvProperListRef list, KvCanvasTransformRef &r_transform) {
    float sx, sy;
    if (KvCanvasFetchScaleList(list, sx, sy))
        KvCanvasTransformMakeScale(sx, sy, r_transform);
}

KV_API void KvCanvasTransformMakeRotation(float angle, KvCanvasTransformRef &r_transform) {
    KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransformMakeRotation(angle), r_transform);
}

KV_API void KvCanvasTransformMakeTranslation(float tx, float ty, KvCanvasTransformRef &r_transform) {
    KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransformMakeTranslation(tx, ty), r_transform);
}

KV_API void KvCanvasTransformMakeTranslationWithList(KvProperListRef list, KvCanvasTransformRef &r_transform) {
    float t[2];
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t))
        KvCanvasTransformMakeTranslation(t[0], t[1], r_transform);
}

KV_API void KvCanvasTransformMakeSkew(float kx, float ky, KvCanvasTransformRef &r_transform) {
    KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransformMakeSkew(kx, ky), r_transform);
}

KV_API void KvCanvasTransformMakeSkewWithList(KvProperListRef list, KvCanvasTransformRef &r_transform) {
    float k[2];
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasSkewListFormatErrorTypeInfo, k))
        KvCanvasTransformMakeSkew(k[0], k[1], r_transform);
}

KV_API void KvCanvasTransformMakeWithMatrixValues(float a, float b, float c, float d, float tx, float ty,
                                                  KvCanvasTransformRef &r_transform) {
    // The values fill the struct by position, so this order has to match the field order of
    // KvGAffineTransform.
    KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransform{a, b, c, d, tx, ty}, r_transform);
}

KV_API void KvCanvasTransformMakeWithMatrixAsList(KvProperListRef list, KvCanvasTransformRef &r_transform) {
    float m[6];
    // Exactly six numbers are needed, in the order a, b, c, d, tx, ty.
    if (KvCanvasListFetchFloatsOrThrow(list, 6, kKvCanvasTransformMatrixListFormatErrorTypeInfo, m))
        KvCanvasTransformMakeWithMatrixValues(m[0], m[1], m[2], m[3], m[4], m[5], r_transform);
}

KV_API void KvCanvasTransformGetMatrixAsList(KvCanvasTransformRef transform, KvProperListRef &r_list) {
    KvGAffineTransform t = KvCanvasTransformGetGAffineTransform(transform);
    // The same order that KvCanvasTransformMakeWithMatrixAsList reads, so a list obtained here can
    // be passed back to rebuild the transform. Change both together.
    const float m[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    KvCanvasListCreateWithFloats(m, 6, r_list);
}

KV_API void KvCanvasTransformSetMatrixAsList(KvProperListRef list, KvCanvasTransformRef &x_transform) {
    // Null marks failure: both a malformed list and a failed creation leave it so, and x_transform
    // is then kept.
    KvCanvasTransformRef made = nullptr;
    KvCanvasTransformMakeWithMatrixAsList(list, made);
    if (made != nullptr)
        KvCanvasReplaceValue(x_transform, made);
}

// Leaves the source unchanged and makes a new value. For a scale by 2 and 4 the inverse scales by
// 0.5 and 0.25.
KV_API void KvCanvasTransformGetInverse(KvCanvasTransformRef transform, KvCanvasTransformRef &r_inverse) {
    KvCanvasTransformCreateWithGAffineTransform(
        KvGAffineTransformInvert(KvCanvasTransformGetGAffineTransform(transform)), r_inverse);
}

KV_API void KvCanvasTransformConcat(KvCanvasTransformRef &x_transform, KvCanvasTransformRef matrix) {
    // The matrix is copied out before the swap, so both arguments may be the same transform, which
    // is then applied twice.
    KvCanvasTransformApplyMatrix(x_transform, KvCanvasTransformGetGAffineTransform(matrix));
}

KV_API void KvCanvasTransformScale(KvCanvasTransformRef &x_transform, float sx, float sy) {
    KvCanvasTransformApplyMatrix(x_transform, KvGAffineTransformMakeScale(sx, sy));
}

KV_API void KvCanvasTransformScaleWithList(KvCanvasTransformRef &x_transform, KvProperListRef list) {
    float sx, sy;
    if (KvCanvasFetchScaleList(list, sx, sy))
        KvCanvasTransformScale(x_transform, sx, sy);
}

KV_API void KvCanvasTransformRotate(KvCanvasTransformRef &x_transform, float angle) {
    KvCanvasTransformApplyMatrix(x_transform, KvGAffineTransformMakeRotation(angle));
}

// The translation comes after what the transform already does, so its distances are not scaled:
// after a scale by 2, translating by 10 sends x = 3 to 16.
KV_API void KvCanvasTransformTranslate(KvCanvasTransformRef &x_transform, float tx, float ty) {
    KvCanvasTransformApplyMatrix(x_transform, KvGAffineTransformMakeTranslation(tx, ty));
}

KV_API void KvCanvasTransformTranslateWithList(KvCanvasTransformRef &x_transform, KvProperListRef list) {
    float t[2];
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t))
        KvCanvasTransformTranslate(x_transform, t[0], t[1]);
}

KV_API void KvCanvasTransformSkew(KvCanvasTransformRef &x_transform, float kx, float ky) {
    KvCanvasTransformApplyMatrix(x_transform, KvGAffineTransformMakeSkew(kx, ky));
}

KV_API void KvCanvasTransformSkewWithList(KvCanvasTransformRef &x_transform, KvProperListRef list) {
    float k[2];
    // Both skew factors are required; unlike the scale list, a single number is refused.
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasSkewListFormatErrorTypeInfo, k))
        KvCanvasTransformSkew(x_transform, k[0], k[1]);
}

// Makes a new value for left followed by right and changes neither. The order matters: with a
// scale by 2 on the left and a translation by 10 on the right, x = 3 gives 16; swapped, it gives
// (3 + 10) * 2 = 26.
KV_API void KvCanvasTransformMultiply(KvCanvasTransformRef left, KvCanvasTransformRef right,
                                      KvCanvasTransformRef &r_transform) {
    KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransformConcat(KvCanvasTransformGetGAffineTransform(left),
                                                                         KvCanvasTransformGetGAffineTransform(right)),
                                                r_transform);
}
