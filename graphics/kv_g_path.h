// Reference-counted paths of straight, quadratic and cubic segments. A path
// is created valid and mutable; any attempt to change an immutable or
// invalid path changes nothing and leaves it invalid (valid becomes the
// mutable flag), as does a failed allocation. Ellipses, rounded rectangles
// and arcs are stored as cubics (closed and clockwise on a y-down surface
// for the closed shapes). Angles are degrees; the point at angle t of an
// ellipse is (cx + rx cos t, cy + ry sin t) before rotation, so positive
// sweeps turn clockwise on a y-down surface.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

typedef struct KvGPath *KvGPathRef;

enum KvGPathCommand : int32_t {
    kKvGPathCommandEnd = 0,
    kKvGPathCommandMoveTo = 1,
    kKvGPathCommandLineTo = 2,
    kKvGPathCommandCubicTo = 3,
    kKvGPathCommandQuadraticTo = 4,
    kKvGPathCommandClose = 5,
};

// Points: none for end and close, one for move and line, control point and
// end for a quadratic, two controls and end for a cubic.
typedef bool (*KvGPathIterateCallback)(void *context, KvGPathCommand command, const KvGPoint *points,
                                       uint32_t point_count);

// Out paths carry one reference for the caller; failures give null.
KV_API bool KvGPathCreateMutable(KvGPathRef *r_path);
KV_API KvGPathRef KvGPathRetain(KvGPathRef path);
KV_API void KvGPathRelease(KvGPathRef path);
KV_API bool KvGPathIsValid(KvGPathRef path);
KV_API bool KvGPathIsMutable(KvGPathRef path);
KV_API bool KvGPathIsEmpty(KvGPathRef path);
// Same commands and points.
KV_API bool KvGPathIsEqualTo(KvGPathRef path, KvGPathRef other);
// An immutable path is shared; a mutable one is copied into a new
// immutable path.
KV_API void KvGPathCopy(KvGPathRef path, KvGPathRef *r_path);
// As the copy, the caller's reference moving to the result; a uniquely
// held mutable path is frozen in place. On failure the caller keeps it.
KV_API void KvGPathCopyAndRelease(KvGPathRef path, KvGPathRef *r_path);
KV_API void KvGPathMutableCopy(KvGPathRef path, KvGPathRef *r_path);
KV_API void KvGPathMutableCopyAndRelease(KvGPathRef path, KvGPathRef *r_path);
// Sub-paths first .. last, numbered from 0 by their move-tos.
KV_API bool KvGPathMutableCopySubpaths(KvGPathRef path, uint32_t first, uint32_t last, KvGPathRef *r_path);

KV_API void KvGPathMoveTo(KvGPathRef path, KvGPoint point);
KV_API void KvGPathLineTo(KvGPathRef path, KvGPoint point);
KV_API void KvGPathQuadraticTo(KvGPathRef path, KvGPoint control, KvGPoint end);
KV_API void KvGPathCubicTo(KvGPathRef path, KvGPoint control_1, KvGPoint control_2, KvGPoint end);
KV_API void KvGPathCloseSubpath(KvGPathRef path);
KV_API void KvGPathAddLine(KvGPathRef path, KvGPoint start, KvGPoint end);
KV_API void KvGPathAddRectangle(KvGPathRef path, KvGRectangle rectangle);
// Corner radii larger than the rectangle allows shrink in proportion.
KV_API void KvGPathAddRoundedRectangle(KvGPathRef path, KvGRectangle rectangle, KvGSize radii);
KV_API void KvGPathAddPolygon(KvGPathRef path, const KvGPoint *points, uint32_t count);
KV_API void KvGPathAddPolyline(KvGPathRef path, const KvGPoint *points, uint32_t count);
// An invalid or null other path leaves the target invalid.
KV_API void KvGPathAddPath(KvGPathRef path, KvGPathRef other);
KV_API void KvGPathAddEllipse(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation);
KV_API void KvGPathAddArc(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                          float end_angle);
KV_API void KvGPathAddSector(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                             float end_angle);
KV_API void KvGPathAddSegment(KvGPathRef path, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                              float end_angle);
// A corner of the radius rounding the turn at the through point, then a
// line on to the end point; does nothing on an invalid or immutable path.
KV_API void KvGPathArcTo(KvGPathRef path, KvGPoint through, KvGPoint end, float radius);
// From the current point; radii too small for the chord grow to fit.
KV_API void KvGPathEllipticArcToWithFlags(KvGPathRef path, KvGSize radii, float rotation, bool large_arc, bool sweep,
                                          KvGPoint end);
// The arc continuing the segment that ends at the current point.
KV_API void KvGPathEllipticArcTo(KvGPathRef path, KvGSize radii, float rotation, KvGPoint end);

// False, the path untouched and still valid, for an invalid or immutable
// path.
KV_API bool KvGPathTransform(KvGPathRef path, KvGAffineTransform transform);
// The bounds of every point, control points included.
KV_API bool KvGPathGetBoundingBox(KvGPathRef path, KvGRectangle *r_bounds);
KV_API bool KvGPathGetCurrentPoint(KvGPathRef path, KvGPoint *r_point);
KV_API bool KvGPathGetPreviousPoint(KvGPathRef path, KvGPoint *r_point);
// Lone move-tos, segments that do not leave the current point and the
// implicit closing line are not reported; then once with the end command,
// whose answer is the result. A false answer stops the walk.
KV_API bool KvGPathIterate(KvGPathRef path, KvGPathIterateCallback callback, void *context);
