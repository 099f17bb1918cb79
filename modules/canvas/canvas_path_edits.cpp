// Path edits: each makes a mutable copy of the value's path, changes it and
// replaces the value when the copy is still valid.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_path.h"

namespace {

// Runs one change on a private mutable copy of the path in x_path and swaps the result in at the
// end. The change cannot report failure, so the only verdict on it is the freeze; when that
// refuses the copy, x_path keeps its old path. The callable runs before Edit returns, which is why
// callers can capture their locals by reference.
template <typename Change> void Edit(KvCanvasPathRef &x_path, Change change) {
    KvGPathRef copy = nullptr;
    KvGPathMutableCopy(KvCanvasPathGetGPath(x_path), &copy);
    // Without a copy there is nothing to change or release, and x_path stays as it was.
    if (copy == nullptr)
        return;
    change(copy);
    KvCanvasPathRef made = nullptr;
    // The copy is handed over here whatever the outcome, so it must not be used or released after
    // this call.
    if (KvCanvasPathFreezeAndRelease(copy, made))
        KvCanvasReplaceValue(x_path, made);
}

// The same copy, change and swap as Edit, written out because the transform returns a success flag
// that has to be checked before freezing. The transform, scale, rotate and translate entry points
// end up here.
void MapPoints(KvCanvasPathRef &x_path, const KvGAffineTransform &transform) {
    KvGPathRef copy = nullptr;
    KvGPathMutableCopy(KvCanvasPathGetGPath(x_path), &copy);
    if (copy == nullptr)
        return;
    if (!KvGPathTransform(copy, transform)) {
        // This exit comes before the freeze that would otherwise dispose of the copy, so the copy
        // has to be released by hand.
        KvGPathRelease(copy);
        return;
    }
    KvCanvasPathRef made = nullptr;
    if (KvCanvasPathFreezeAndRelease(copy, made))
        KvCanvasReplaceValue(x_path, made);
}

} // namespace

KV_API void KvCanvasPathTransform(KvCanvasPathRef &x_path, KvCanvasTransformRef transform) {
    MapPoints(x_path, KvCanvasTransformGetGAffineTransform(transform));
}

KV_API void KvCanvasPathScale(KvCanvasPathRef &x_path, float sx, float sy) {
    MapPoints(x_path, KvGAffineTransformMakeScale(sx, sy));
}

// A list of one number scales both axes alike, so [2] acts as a scale by 2 and 2, while [2, 3]
// scales x by 2 and y by 3. A malformed list raises the scale list error and leaves the path
// alone.
KV_API void KvCanvasPathScaleWithList(KvCanvasPathRef &x_path, KvProperListRef scale) {
    float sx, sy;
    if (KvCanvasFetchScaleList(scale, sx, sy))
        KvCanvasPathScale(x_path, sx, sy);
}

KV_API void KvCanvasPathRotate(KvCanvasPathRef &x_path, float angle) {
    MapPoints(x_path, KvGAffineTransformMakeRotation(angle));
}

KV_API void KvCanvasPathTranslate(KvCanvasPathRef &x_path, float tx, float ty) {
    MapPoints(x_path, KvGAffineTransformMakeTranslation(tx, ty));
}

KV_API void KvCanvasPathTranslateWithList(KvCanvasPathRef &x_path, KvProperListRef translation) {
    float t[2];
    // Exactly two numbers are asked for, x before y; on a false result t must not be read, so the
    // path is left alone.
    if (KvCanvasListFetchFloatsOrThrow(translation, 2, kKvCanvasTranslationListFormatErrorTypeInfo, t))
        KvCanvasPathTranslate(x_path, t[0], t[1]);
}

// Appends to a copy and leaves source unchanged. Passing the same path as source and target works
// too, since the path being read is not the one being extended and is replaced only after the
// append.
KV_API void KvCanvasPathAddPath(KvCanvasPathRef source, KvCanvasPathRef &x_path) {
    KvGPathRef other = KvCanvasPathGetGPath(source);
    Edit(x_path, [&](KvGPathRef path) { KvGPathAddPath(path, other); });
}

KV_API void KvCanvasPathMoveTo(KvCanvasPointRef point, KvCanvasPathRef &x_path) {
    // The coordinates are taken out as a plain struct first, so the lambda works on a local value
    // and not on the point object.
    KvGPoint p = KvCanvasPointGetGPoint(point);
    Edit(x_path, [&](KvGPathRef path) { KvGPathMoveTo(path, p); });
}

KV_API void KvCanvasPathLineTo(KvCanvasPointRef point, KvCanvasPathRef &x_path) {
    KvGPoint p = KvCanvasPointGetGPoint(point);
    Edit(x_path, [&](KvGPathRef path) { KvGPathLineTo(path, p); });
}

// One control point gives a quadratic segment; the two-control variant below gives a cubic one.
// Both pass only the controls and the end, so the segment starts from wherever the path currently
// stands.
KV_API void KvCanvasPathCurveThroughPoint(KvCanvasPointRef control, KvCanvasPointRef end, KvCanvasPathRef &x_path) {
    KvGPoint c = KvCanvasPointGetGPoint(control), e = KvCanvasPointGetGPoint(end);
    Edit(x_path, [&](KvGPathRef path) { KvGPathQuadraticTo(path, c, e); });
}

KV_API void KvCanvasPathCurveThroughPoints(KvCanvasPointRef control_1, KvCanvasPointRef control_2, KvCanvasPointRef end,
                                           KvCanvasPathRef &x_path) {
    KvGPoint c1 = KvCanvasPointGetGPoint(control_1), c2 = KvCanvasPointGetGPoint(control_2);
    KvGPoint e = KvCanvasPointGetGPoint(end);
    Edit(x_path, [&](KvGPathRef path) { KvGPathCubicTo(path, c1, c2, e); });
}

KV_API void KvCanvasPathArcTo(KvCanvasPointRef corner, KvCanvasPointRef end, float radius, KvCanvasPathRef &x_path) {
    KvGPoint c = KvCanvasPointGetGPoint(corner), e = KvCanvasPointGetGPoint(end);
    Edit(x_path, [&](KvGPathRef path) { KvGPathArcTo(path, c, e, radius); });
}

KV_API void KvCanvasPathEllipticArcToWithRadiiAsList(KvCanvasPointRef end, KvProperListRef radii, float rotation,
                                                     KvCanvasPathRef &x_path) {
    KvGSize r;
    // The radii are checked before any copy of the path is made, so a bad list costs no copy and
    // leaves x_path untouched.
    if (!KvCanvasFetchRadiiList(radii, r))
        return;
    KvGPoint e = KvCanvasPointGetGPoint(end);
    Edit(x_path, [&](KvGPathRef path) { KvGPathEllipticArcTo(path, r, rotation, e); });
}

KV_API void KvCanvasPathEllipticArcToWithFlagsWithRadiiAsList(KvCanvasPointRef end, KvProperListRef radii,
                                                              float rotation, uint8_t largest, uint8_t clockwise,
                                                              KvCanvasPathRef &x_path) {
    KvGSize r;
    if (!KvCanvasFetchRadiiList(radii, r))
        return;
    KvGPoint e = KvCanvasPointGetGPoint(end);
    // The flags arrive as bytes and any nonzero value counts as set, so 2 means the same as 1.
    // Note that the end point goes last here, although it is the first parameter of this function.
    Edit(x_path,
         [&](KvGPathRef path) { KvGPathEllipticArcToWithFlags(path, r, rotation, largest != 0, clockwise != 0, e); });
}

KV_API void KvCanvasPathClosePath(KvCanvasPathRef &x_path) {
    Edit(x_path, [](KvGPathRef path) { KvGPathCloseSubpath(path); });
}
