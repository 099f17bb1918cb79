// Point values.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"

namespace {

// Makes the new point before giving up the old one, so a failed creation leaves x_point as it was.
// Both coordinate setters finish here.
void Replace(const KvGPoint &point, KvCanvasPointRef &x_point) {
    KvCanvasPointRef made = nullptr;
    if (KvCanvasPointCreateWithGPoint(point, made))
        KvCanvasReplaceValue(x_point, made);
}

} // namespace

KV_API void KvCanvasPointMake(float x, float y, KvCanvasPointRef &r_point) {
    KvCanvasPointCreateWithGPoint(KvGPoint{x, y}, r_point);
}

KV_API void KvCanvasPointMakeWithList(KvProperListRef list, KvCanvasPointRef &r_point) {
    float xy[2];
    // Needs exactly two numbers, x first; otherwise the point list error is raised and r_point is
    // not written.
    if (KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasPointListFormatErrorTypeInfo, xy))
        KvCanvasPointCreateWithGPoint(KvGPoint{xy[0], xy[1]}, r_point);
}

KV_API void KvCanvasPointGetX(KvCanvasPointRef point, float &r_value) {
    r_value = KvCanvasPointGetGPoint(point).x;
}

KV_API void KvCanvasPointGetY(KvCanvasPointRef point, float &r_value) {
    r_value = KvCanvasPointGetGPoint(point).y;
}

KV_API void KvCanvasPointSetX(float value, KvCanvasPointRef &x_point) {
    // Works on a copy of the struct, which carries the other coordinate over: setting x to 5 on
    // (1, 2) gives (5, 2).
    KvGPoint p = KvCanvasPointGetGPoint(x_point);
    p.x = value;
    Replace(p, x_point);
}

KV_API void KvCanvasPointSetY(float value, KvCanvasPointRef &x_point) {
    KvGPoint p = KvCanvasPointGetGPoint(x_point);
    p.y = value;
    Replace(p, x_point);
}
