// Rectangle values.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"

namespace {

// The setters below edit a copy of the struct and pass it here. The old value is replaced only if
// the new one could be made.
void Replace(const KvGRectangle &rectangle, KvCanvasRectangleRef &x_rectangle) {
    KvCanvasRectangleRef made = nullptr;
    if (KvCanvasRectangleCreateWithGRectangle(rectangle, made))
        KvCanvasReplaceValue(x_rectangle, made);
}

} // namespace

// Takes edges but stores an origin and a size: edges 10, 20, 110, 70 become x 10, y 20, width 100,
// height 50. The edges are not sorted, so a right edge smaller than the left gives a negative
// width.
KV_API void KvCanvasRectangleMakeWithLTRB(float left, float top, float right, float bottom,
                                          KvCanvasRectangleRef &r_rectangle) {
    KvCanvasRectangleCreateWithGRectangle(KvGRectangle{left, top, right - left, bottom - top}, r_rectangle);
}

KV_API void KvCanvasRectangleMakeWithList(KvProperListRef list, KvCanvasRectangleRef &r_rectangle) {
    float edges[4];
    // The four numbers are edges in the order left, top, right, bottom, not an origin and a size.
    if (!KvCanvasListFetchFloatsOrThrow(list, 4, kKvCanvasRectangleListFormatErrorTypeInfo, edges))
        return;
    // The sizes in double precision, then narrowed.
    KvGRectangle rectangle = {edges[0], edges[1], float(double(edges[2]) - double(edges[0])),
                              float(double(edges[3]) - double(edges[1]))};
    KvCanvasRectangleCreateWithGRectangle(rectangle, r_rectangle);
}

KV_API void KvCanvasRectangleGetLeft(KvCanvasRectangleRef rectangle, float &r_value) {
    r_value = KvCanvasRectangleGetGRectangle(rectangle).x;
}

KV_API void KvCanvasRectangleGetTop(KvCanvasRectangleRef rectangle, float &r_value) {
    r_value = KvCanvasRectangleGetGRectangle(rectangle).y;
}

KV_API void KvCanvasRectangleGetRight(KvCanvasRectangleRef rectangle, float &r_value) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(rectangle);
    // The right edge is not stored but computed, so float rounding can make it differ slightly
    // from the edge the rectangle was made with.
    r_value = r.x + r.width;
}

KV_API void KvCanvasRectangleGetBottom(KvCanvasRectangleRef rectangle, float &r_value) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(rectangle);
    r_value = r.y + r.height;
}

KV_API void KvCanvasRectangleGetWidth(KvCanvasRectangleRef rectangle, float &r_value) {
    r_value = KvCanvasRectangleGetGRectangle(rectangle).width;
}

KV_API void KvCanvasRectangleGetHeight(KvCanvasRectangleRef rectangle, float &r_value) {
    r_value = KvCanvasRectangleGetGRectangle(rectangle).height;
}

// Moves the rectangle and keeps its width, so the right edge moves too: with x 10 and width 100,
// setting left to 30 puts the right edge at 130.
KV_API void KvCanvasRectangleSetLeft(float value, KvCanvasRectangleRef &x_rectangle) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(x_rectangle);
    r.x = value;
    Replace(r, x_rectangle);
}

KV_API void KvCanvasRectangleSetTop(float value, KvCanvasRectangleRef &x_rectangle) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(x_rectangle);
    r.y = value;
    Replace(r, x_rectangle);
}

KV_API void KvCanvasRectangleSetRight(float value, KvCanvasRectangleRef &x_rectangle) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(x_rectangle);
    // Also a move, not a resize: with width 100, setting right to 150 gives x = 50.
    r.x = value - r.width;
    Replace(r, x_rectangle);
}

KV_API void KvCanvasRectangleSetBottom(float value, KvCanvasRectangleRef &x_rectangle) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(x_rectangle);
    // As with the right edge, the height is kept and the top follows.
    r.y = value - r.height;
    Replace(r, x_rectangle);
}

// Resizes with the left edge fixed, so only the right edge moves. The height setter does the same
// with the top edge fixed.
KV_API void KvCanvasRectangleSetWidth(float value, KvCanvasRectangleRef &x_rectangle) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(x_rectangle);
    r.width = value;
    Replace(r, x_rectangle);
}

KV_API void KvCanvasRectangleSetHeight(float value, KvCanvasRectangleRef &x_rectangle) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(x_rectangle);
    r.height = value;
    Replace(r, x_rectangle);
}
