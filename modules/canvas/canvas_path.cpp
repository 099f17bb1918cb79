// Path values from shapes and point lists, and the path queries.
#include <new>

#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_path.h"

// Builds path values from shapes, point lists and ranges of sub-paths, and answers bounding box
// queries. A shape function converts its canvas arguments to graphics types, MakeShape appends
// them to a new mutable path, and KvCanvasPathFreezeAndRelease turns that path into a value. The
// freeze step uses up the caller's reference whether it succeeds or not, so the mutable path must
// not be touched afterwards. Variants that take radii as a list unpack it first and then join the
// same route. When an early step fails, the functions return without assigning the result.
bool KvCanvasPathFreezeAndRelease(KvGPathRef path, KvCanvasPathRef &r_path) {
    // Validity is tested first, so a path spoilt while it was being built never becomes a value.
    bool made = KvGPathIsValid(path) && KvCanvasPathCreateWithGPath(path, r_path);
    KvGPathRelease(path);
    return made;
}

namespace {

// Builds a new path with the shape and hands its value out.
template <typename Build> void MakeShape(KvCanvasPathRef &r_path, Build build) {
    KvGPathRef path = nullptr;
    if (!KvGPathCreateMutable(&path))
        return;
    // What the appending calls report is not looked at here; the validity test in the freeze step
    // decides for the whole shape.
    build(path);
    KvCanvasPathFreezeAndRelease(path, r_path);
}

// An arc stays open, a sector closes through the centre, and a segment closes straight across
// between the ends of its arc.
enum ArcKind { kArc, kSector, kSegment };

void MakeArc(ArcKind kind, KvCanvasPointRef centre, KvGSize radii, float start, float end, KvCanvasPathRef &r_path) {
    KvGPoint c = KvCanvasPointGetGPoint(centre);
    // For an arc from (10, 0) to (0, 10) round (0, 0), a sector adds a line to (0, 0) and closes
    // back to (10, 0), while a segment closes directly from (0, 10) to (10, 0).
    MakeShape(r_path, [&](KvGPathRef path) {
        KvGPathAddArc(path, c, radii, 0, start, end);
        if (kind == kSector)
            KvGPathLineTo(path, c);
        if (kind != kArc)
            KvGPathCloseSubpath(path);
    });
}

void MakeArcWithList(ArcKind kind, KvCanvasPointRef centre, KvProperListRef list, float start, float end,
                     KvCanvasPathRef &r_path) {
    KvGSize radii;
    // A list that yields no radii ends the work here, with r_path unassigned.
    if (KvCanvasFetchRadiiList(list, radii))
        MakeArc(kind, centre, radii, start, end, r_path);
}

} // namespace

KV_API void KvCanvasPathMakeEmpty(KvCanvasPathRef &r_path) {
    // No path is built: the shared empty path is handed out with a reference of its own for the
    // caller.
    r_path = KvRetain(KvCanvasGetEmptyPath());
}

KV_API void KvCanvasPathMakeWithRectangle(KvCanvasRectangleRef rectangle, KvCanvasPathRef &r_path) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(rectangle);
    MakeShape(r_path, [&](KvGPathRef path) { KvGPathAddRectangle(path, r); });
}

KV_API void KvCanvasPathMakeWithRoundedRectangle(KvCanvasRectangleRef rectangle, float radius,
                                                 KvCanvasPathRef &r_path) {
    KvCanvasPathMakeWithRoundedRectangleWithRadii(rectangle, radius, radius, r_path);
}

KV_API void KvCanvasPathMakeWithRoundedRectangleWithRadii(KvCanvasRectangleRef rectangle, float rx, float ry,
                                                          KvCanvasPathRef &r_path) {
    KvGRectangle r = KvCanvasRectangleGetGRectangle(rectangle);
    MakeShape(r_path, [&](KvGPathRef path) { KvGPathAddRoundedRectangle(path, r, KvGSize{rx, ry}); });
}

KV_API void KvCanvasPathMakeWithRoundedRectangleWithRadiiAsList(KvCanvasRectangleRef rectangle, KvProperListRef radii,
                                                                KvCanvasPathRef &r_path) {
    KvGSize r;
    // The width and height fetched from the list serve as the x and y radii.
    if (KvCanvasFetchRadiiList(radii, r))
        KvCanvasPathMakeWithRoundedRectangleWithRadii(rectangle, r.width, r.height, r_path);
}

KV_API void KvCanvasPathMakeWithEllipse(KvCanvasPointRef centre, float rx, float ry, KvCanvasPathRef &r_path) {
    KvGPoint c = KvCanvasPointGetGPoint(centre);
    MakeShape(r_path, [&](KvGPathRef path) { KvGPathAddEllipse(path, c, KvGSize{rx, ry}, 0); });
}

KV_API void KvCanvasPathMakeWithEllipseWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii,
                                                       KvCanvasPathRef &r_path) {
    KvGSize r;
    if (KvCanvasFetchRadiiList(radii, r))
        KvCanvasPathMakeWithEllipse(centre, r.width, r.height, r_path);
}

KV_API void KvCanvasPathMakeWithCircle(KvCanvasPointRef centre, float radius, KvCanvasPathRef &r_path) {
    // A circle is the ellipse with equal radii, so both share one construction.
    KvCanvasPathMakeWithEllipse(centre, radius, radius, r_path);
}

KV_API void KvCanvasPathMakeWithLine(KvCanvasPointRef start, KvCanvasPointRef end, KvCanvasPathRef &r_path) {
    KvGPoint from = KvCanvasPointGetGPoint(start), to = KvCanvasPointGetGPoint(end);
    MakeShape(r_path, [&](KvGPathRef path) { KvGPathAddLine(path, from, to); });
}

// Copies the points into a plain array, then adds them as a polygon when close is non-zero and as
// an open polyline otherwise. The whole list is checked before a path is created.
KV_API void KvCanvasPathMakeWithPoints(uint8_t close, KvProperListRef points, KvCanvasPathRef &r_path) {
    uint32_t count = KvProperListGetLength(points);
    // An empty list still gets room for one point, but count stays 0, so no element is read.
    KvGPoint *coordinates = new (std::nothrow) KvGPoint[count == 0 ? 1 : count];
    if (coordinates == nullptr) {
        KvErrorThrowOutOfMemory();
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        KvValueRef element = KvProperListFetchElementAtIndex(points, i);
        // The cast below is valid only after this test. A wrong element frees the array before the
        // error is thrown, and r_path stays unassigned.
        if (!KvCanvasValueIsOfType(element, kKvCanvasPointTypeInfo)) {
            delete[] coordinates;
            KvNamedErrorThrow(kKvCanvasPathPointListFormatErrorTypeInfo);
            return;
        }
        coordinates[i] = KvCanvasPointGetGPoint(static_cast<KvCanvasPointRef>(element));
    }
    MakeShape(r_path, [&](KvGPathRef path) {
        if (close != 0)
            KvGPathAddPolygon(path, coordinates, count);
        else
            KvGPathAddPolyline(path, coordinates, count);
    });
    // The lambda reads this array by reference. MakeShape has run it to the end by now, so the
    // array can go.
    delete[] coordinates;
}

KV_API void KvCanvasPathMakeWithArcWithRadius(KvCanvasPointRef centre, float radius, float start, float end,
                                              KvCanvasPathRef &r_path) {
    MakeArc(kArc, centre, KvGSize{radius, radius}, start, end, r_path);
}

KV_API void KvCanvasPathMakeWithArcWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii, float start,
                                                   float end, KvCanvasPathRef &r_path) {
    MakeArcWithList(kArc, centre, radii, start, end, r_path);
}

KV_API void KvCanvasPathMakeWithSectorWithRadius(KvCanvasPointRef centre, float radius, float start, float end,
                                                 KvCanvasPathRef &r_path) {
    MakeArc(kSector, centre, KvGSize{radius, radius}, start, end, r_path);
}

KV_API void KvCanvasPathMakeWithSectorWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii, float start,
                                                      float end, KvCanvasPathRef &r_path) {
    // Only the kind differs from the arc and segment versions; it decides how MakeArc ends the
    // outline.
    MakeArcWithList(kSector, centre, radii, start, end, r_path);
}

KV_API void KvCanvasPathMakeWithSegmentWithRadius(KvCanvasPointRef centre, float radius, float start, float end,
                                                  KvCanvasPathRef &r_path) {
    MakeArc(kSegment, centre, KvGSize{radius, radius}, start, end, r_path);
}

KV_API void KvCanvasPathMakeWithSegmentWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii, float start,
                                                       float end, KvCanvasPathRef &r_path) {
    MakeArcWithList(kSegment, centre, radii, start, end, r_path);
}

// Negative indices name no sub-path: the range keeps its part from 0 on.
KV_API void KvCanvasPathGetSubpaths(int32_t first, int32_t last, KvCanvasPathRef path, KvCanvasPathRef &r_path) {
    // Both bounds are inclusive. The range 3 to 1, or -3 to -1, gives the empty path, while -2 to
    // 1 is copied as 0 to 1. Testing last here also keeps a negative value from becoming a huge
    // unsigned index in the cast below.
    if (first > last || last < 0) {
        KvCanvasPathMakeEmpty(r_path);
        return;
    }
    KvGPathRef subpaths = nullptr;
    if (!KvGPathMutableCopySubpaths(KvCanvasPathGetGPath(path), uint32_t(first < 0 ? 0 : first), uint32_t(last),
                                    &subpaths))
        return;
    // The copy belongs to this function, and the freeze step takes that reference over.
    KvCanvasPathFreezeAndRelease(subpaths, r_path);
}

KV_API void KvCanvasPathGetSubpath(int32_t index, KvCanvasPathRef path, KvCanvasPathRef &r_path) {
    // A negative index fails the last < 0 test there and so gives the empty path.
    KvCanvasPathGetSubpaths(index, index, path, r_path);
}

KV_API void KvCanvasPathGetBoundingBox(KvCanvasPathRef path, KvCanvasRectangleRef &r_rectangle) {
    KvGRectangle bounds;
    // Without a bounding box the rectangle is left unassigned, so a caller should set it
    // beforehand.
    if (KvGPathGetBoundingBox(KvCanvasPathGetGPath(path), &bounds))
        KvCanvasRectangleCreateWithGRectangle(bounds, r_rectangle);
}
