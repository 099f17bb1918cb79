// A transform's parts: its scale, rotation, skew and translation, found by
// taking the rotation out of the linear part, and put back together as
// translation x rotation x skew x scale.
#include <cmath>

#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"

namespace {

// Lets callers read or change one part of a transform while the others stay as they are. Each
// getter decomposes the transform and gives back its own part. Each setter decomposes it,
// overwrites one part in a local Parts and hands the whole set to Recompose, which makes a new
// value and swaps it in. A transform that cannot be decomposed leaves the caller's variable as it
// was.
struct Parts {
    float sx, sy;
    float degrees;
    float kx, ky;
    float tx, ty;
};

bool Decompose(const KvGAffineTransform &t, Parts &r_parts) {
    // The translation is left out so that the rotation below turns the linear part alone; it is
    // taken from t itself at the end.
    KvGAffineTransform linear = {t.a, t.b, t.c, t.d, 0, 0};
    // atan2f keeps the quadrant, so the angle lies between -180 and 180. With a = -1, b = 0, c = 0
    // and d = 1 it is 180, and the scale comes out as about (1, -1), not (-1, 1).
    float theta = atan2f(linear.b, linear.a);
    float degrees = float(theta * 180 / M_PI);
    KvGAffineTransform u = KvGAffineTransformRotate(linear, -degrees);
    // Both are divisors for the skew below. An all-zero linear part, for one, stops here with
    // r_parts unwritten.
    if (u.a == 0 || u.d == 0)
        return KvNamedErrorThrow(kKvCanvasTransformDecomposeErrorTypeInfo);
    r_parts = {u.a, u.d, degrees, u.c / u.d, u.b / u.a, t.tx, t.ty};
    return true;
}

bool DecomposeValue(KvCanvasTransformRef transform, Parts &r_parts) {
    return Decompose(KvCanvasTransformGetGAffineTransform(transform), r_parts);
}

void Recompose(const Parts &parts, KvCanvasTransformRef &x_transform) {
    // The order must mirror Decompose, which reads the skew relative to the scale after undoing
    // the rotation; in another order the parts would not rebuild the same transform.
    KvGAffineTransform t = KvGAffineTransformMakeScale(parts.sx, parts.sy);
    t = KvGAffineTransformSkew(t, parts.kx, parts.ky);
    t = KvGAffineTransformRotate(t, parts.degrees);
    t = KvGAffineTransformTranslate(t, parts.tx, parts.ty);
    KvCanvasTransformRef made = nullptr;
    // On failure x_transform keeps its old value; on success the new reference passes into it.
    if (KvCanvasTransformCreateWithGAffineTransform(t, made))
        KvCanvasReplaceValue(x_transform, made);
}

void GivePair(float first, float second, KvProperListRef &r_list) {
    const float pair[2] = {first, second};
    KvCanvasListCreateWithFloats(pair, 2, r_list);
}

} // namespace

KV_API void KvCanvasTransformGetScaleAsList(KvCanvasTransformRef transform, KvProperListRef &r_list) {
    Parts parts;
    if (DecomposeValue(transform, parts))
        GivePair(parts.sx, parts.sy, r_list);
}

KV_API void KvCanvasTransformGetRotation(KvCanvasTransformRef transform, float &r_angle) {
    Parts parts;
    if (DecomposeValue(transform, parts))
        r_angle = parts.degrees;
}

KV_API void KvCanvasTransformGetSkewAsList(KvCanvasTransformRef transform, KvProperListRef &r_list) {
    Parts parts;
    if (DecomposeValue(transform, parts))
        GivePair(parts.kx, parts.ky, r_list);
}

KV_API void KvCanvasTransformGetTranslationAsList(KvCanvasTransformRef transform, KvProperListRef &r_list) {
    Parts parts;
    if (DecomposeValue(transform, parts))
        GivePair(parts.tx, parts.ty, r_list);
}

KV_API void KvCanvasTransformSetScaleAsList(KvProperListRef list, KvCanvasTransformRef &x_transform) {
    Parts parts;
    // Decomposing comes first, so a transform that fails is reported before the list is looked at.
    if (DecomposeValue(x_transform, parts) && KvCanvasFetchScaleList(list, parts.sx, parts.sy))
        Recompose(parts, x_transform);
}

KV_API void KvCanvasTransformSetRotation(float angle, KvCanvasTransformRef &x_transform) {
    Parts parts;
    if (!DecomposeValue(x_transform, parts))
        return;
    // Through radians held as a float, as the angle is kept.
    float radians = float(angle * M_PI / 180);
    // The angle replaces the old one: setting 90 on a transform turned by 30 gives 90, not 120.
    // Whole turns are lost in the matrix, so 450 reads back as about 90.
    parts.degrees = float(radians * 180 / M_PI);
    Recompose(parts, x_transform);
}

KV_API void KvCanvasTransformSetSkewAsList(KvProperListRef list, KvCanvasTransformRef &x_transform) {
    Parts parts;
    float k[2];
    if (DecomposeValue(x_transform, parts) &&
        KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasSkewListFormatErrorTypeInfo, k)) {
        // k starts uninitialised and is read only once the fetch has succeeded.
        parts.kx = k[0];
        parts.ky = k[1];
        Recompose(parts, x_transform);
    }
}

KV_API void KvCanvasTransformSetTranslationAsList(KvProperListRef list, KvCanvasTransformRef &x_transform) {
    Parts parts;
    float t[2];
    if (DecomposeValue(x_transform, parts) &&
        KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t)) {
        parts.tx = t[0];
        parts.ty = t[1];
        Recompose(parts, x_transform);
    }
}
