// Solid paints and image patterns.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_paint.h"

namespace {

// Returns a reference into the pattern's own payload, not a copy. The image and transform read
// through it are borrowed: they are held by the pattern, so code that needs them beyond the
// pattern's life, or hands them out, has to retain them.
KvCanvasPatternPayload &PatternOf(KvCanvasPatternRef pattern) {
    return KvCanvasPayload<KvCanvasPatternPayload>(pattern);
}

// Makes the pattern once the transform was made, then lets the transform go.
void MakeWithMadeTransform(KvCanvasImageRef image, KvCanvasTransformRef transform, KvCanvasPatternRef &r_pattern) {
    // Null is how a failed transform shows itself here, because the callers ignore the maker's
    // result and start from a null variable. r_pattern is then not written.
    if (transform == nullptr)
        return;
    KvCanvasPatternCreateWithImage(image, transform, r_pattern);
    // Gives up the reference the caller got from making the transform, whether or not the pattern
    // was made. Creating a pattern does not use up that reference, as the calls with a borrowed
    // transform in this file show.
    KvValueRelease(transform);
}

// Builds a new pattern and only then swaps it in, so a failure keeps the old one. The order
// matters because image or transform is often borrowed from x_pattern itself and must stay alive
// until the new pattern has been made.
void ReplaceWith(KvCanvasImageRef image, KvCanvasTransformRef transform, KvCanvasPatternRef &x_pattern) {
    KvCanvasPatternRef made = nullptr;
    if (KvCanvasPatternCreateWithImage(image, transform, made))
        KvCanvasReplaceValue(x_pattern, made);
}

// The pattern's transform followed by the matrix, on a copy of the
// transform; the pattern is replaced only when that was made.
void ApplyMatrix(KvCanvasPatternRef &x_pattern, const KvGAffineTransform &matrix) {
    // The local needs a reference of its own, because applying the matrix replaces the value in
    // this variable. Without the retain, the reference belonging to the pattern would be the one
    // given up.
    KvCanvasTransformRef transform = KvRetain(PatternOf(x_pattern).transform);
    if (KvCanvasTransformApplyMatrix(transform, matrix))
        ReplaceWith(PatternOf(x_pattern).image, transform, x_pattern);
    // Releases whatever the variable holds by now: the new transform after a success, or the
    // pattern's original one after a failure.
    KvValueRelease(transform);
}

} // namespace

KV_API bool KvCanvasSolidPaintMakeWithColor(KvCanvasColorRef color, KvCanvasSolidPaintRef &r_paint) {
    return KvCanvasSolidPaintCreateWithColor(color, r_paint);
}

KV_API void KvCanvasSolidPaintGetColor(KvCanvasSolidPaintRef paint, KvCanvasColorRef &r_color) {
    // The caller receives a reference of its own, so the colour outlives the paint if need be and
    // the caller has to release it.
    r_color = KvRetain(KvCanvasPayload<KvCanvasSolidPaintPayload>(paint).color);
}

// The existing paint is not edited; a new one is made and put in its place. Other holders of the
// old paint therefore keep seeing the old colour.
KV_API void KvCanvasSolidPaintSetColor(KvCanvasColorRef color, KvCanvasSolidPaintRef &x_paint) {
    KvCanvasSolidPaintRef made = nullptr;
    if (KvCanvasSolidPaintCreateWithColor(color, made))
        KvCanvasReplaceValue(x_paint, made);
}

KV_API bool KvCanvasPatternMakeWithImage(KvCanvasImageRef image, KvCanvasPatternRef &r_pattern) {
    // The identity transform is passed without a retain or release here, since it is only borrowed
    // for the call.
    return KvCanvasPatternCreateWithImage(image, KvCanvasGetIdentityTransform(), r_pattern);
}

KV_API bool KvCanvasPatternMakeWithTransformedImage(KvCanvasImageRef image, KvCanvasTransformRef transform,
                                                    KvCanvasPatternRef &r_pattern) {
    return KvCanvasPatternCreateWithImage(image, transform, r_pattern);
}

KV_API void KvCanvasPatternMakeWithImageTransformedByMatrix(KvCanvasImageRef image,
                                                            const KvGAffineTransform &matrix,
                                                            KvCanvasPatternRef &r_pattern) {
    // The null start is essential: the result of the creation is ignored, and
    // MakeWithMadeTransform tells success from failure by this variable alone. The scaled, rotated
    // and translated variants below depend on it in the same way.
    KvCanvasTransformRef transform = nullptr;
    KvCanvasTransformCreateWithGAffineTransform(matrix, transform);
    MakeWithMadeTransform(image, transform, r_pattern);
}

KV_API void KvCanvasPatternMakeWithScaledImage(KvCanvasImageRef image, float sx, float sy,
                                               KvCanvasPatternRef &r_pattern) {
    KvCanvasTransformRef transform = nullptr;
    KvCanvasTransformMakeScale(sx, sy, transform);
    MakeWithMadeTransform(image, transform, r_pattern);
}

KV_API void KvCanvasPatternMakeWithImageScaledWithList(KvCanvasImageRef image, KvProperListRef list,
                                                       KvCanvasPatternRef &r_pattern) {
    KvCanvasTransformRef transform = nullptr;
    // A malformed list raises its error inside this call and leaves transform null, so no pattern
    // is made and r_pattern is not written.
    KvCanvasTransformMakeScaleWithList(list, transform);
    MakeWithMadeTransform(image, transform, r_pattern);
}

KV_API void KvCanvasPatternMakeWithRotatedImage(KvCanvasImageRef image, float angle, KvCanvasPatternRef &r_pattern) {
    KvCanvasTransformRef transform = nullptr;
    KvCanvasTransformMakeRotation(angle, transform);
    MakeWithMadeTransform(image, transform, r_pattern);
}

KV_API void KvCanvasPatternMakeWithTranslatedImage(KvCanvasImageRef image, float tx, float ty,
                                                   KvCanvasPatternRef &r_pattern) {
    KvCanvasTransformRef transform = nullptr;
    KvCanvasTransformMakeTranslation(tx, ty, transform);
    MakeWithMadeTransform(image, transform, r_pattern);
}

KV_API void KvCanvasPatternMakeWithImageTranslatedWithList(KvCanvasImageRef image, KvProperListRef list,
                                                           KvCanvasPatternRef &r_pattern) {
    KvCanvasTransformRef transform = nullptr;
    KvCanvasTransformMakeTranslationWithList(list, transform);
    MakeWithMadeTransform(image, transform, r_pattern);
}

KV_API void KvCanvasPatternGetImage(KvCanvasPatternRef pattern, KvCanvasImageRef &r_image) {
    r_image = KvRetain(PatternOf(pattern).image);
}

KV_API void KvCanvasPatternSetImage(KvCanvasImageRef image, KvCanvasPatternRef &x_pattern) {
    // The transform pointer is read out of the old pattern before the swap, so the new pattern
    // gets the new image with the placement of the old one.
    ReplaceWith(image, PatternOf(x_pattern).transform, x_pattern);
}

KV_API void KvCanvasPatternGetTransform(KvCanvasPatternRef pattern, KvCanvasTransformRef &r_transform) {
    r_transform = KvRetain(PatternOf(pattern).transform);
}

KV_API void KvCanvasPatternSetTransform(KvCanvasTransformRef transform, KvCanvasPatternRef &x_pattern) {
    // The mirror of setting the image: the image is carried over, and the given transform replaces
    // the old one outright instead of being combined with it.
    ReplaceWith(PatternOf(x_pattern).image, transform, x_pattern);
}

// Combines with the transform already present, unlike KvCanvasPatternSetTransform. With a present
// scale of 2 and a translation of 10 applied after it, x = 3 maps to 3 * 2 + 10 = 16.
KV_API void KvCanvasPatternTransform(KvCanvasPatternRef &x_pattern, KvCanvasTransformRef transform) {
    ApplyMatrix(x_pattern, KvCanvasTransformGetGAffineTransform(transform));
}

KV_API void KvCanvasPatternScale(KvCanvasPatternRef &x_pattern, float sx, float sy) {
    ApplyMatrix(x_pattern, KvGAffineTransformMakeScale(sx, sy));
}

KV_API void KvCanvasPatternScaleWithList(KvCanvasPatternRef &x_pattern, KvProperListRef list) {
    float sx, sy;
    // On a malformed list sx and sy stay unset, so the pattern may be scaled only after a true
    // result.
    if (KvCanvasFetchScaleList(list, sx, sy))
        KvCanvasPatternScale(x_pattern, sx, sy);
}

KV_API void KvCanvasPatternRotate(KvCanvasPatternRef &x_pattern, float angle) {
    ApplyMatrix(x_pattern, KvGAffineTransformMakeRotation(angle));
}

KV_API void KvCanvasPatternTranslate(KvCanvasPatternRef &x_pattern, float tx, float ty) {
    ApplyMatrix(x_pattern, KvGAffineTransformMakeTranslation(tx, ty));
}

KV_API void KvCanvasPatternTranslateWithList(KvCanvasPatternRef &x_pattern, KvProperListRef list) {
    float t[2];
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t))
        KvCanvasPatternTranslate(x_pattern, t[0], t[1]);
}
