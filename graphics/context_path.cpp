// The context's current path: made on demand, followed by the valid flag.
#include "graphics/context_internal.h"

namespace {

// The current path, made when there is none; null on an invalid context.
KvGPathRef CurrentPath(KvGContextRef context) {
    // A current path is used as it is; otherwise the spare is moved in, and a new one is made only
    // when there is no spare. Clearing spare_path keeps one path from being held in both fields.
    if (!KvGContextIsValid(context))
        return nullptr;
    if (context->path == nullptr) {
        if (context->spare_path != nullptr) {
            context->path = context->spare_path;
            context->spare_path = nullptr;
        } else if (!KvGPathCreateMutable(&context->path)) {
            context->valid = false;
            return nullptr;
        }
    }
    return context->path;
}

// An operation the path refuses makes the context invalid as well, so the following calls do
// nothing. It needs a current path, which the macro ensures first.
void Follow(KvGContextRef context) {
    context->valid = KvGPathIsValid(context->path);
}

} // namespace

// Expands to several statements that declare a local path and may return, so it fits only a
// function returning void, once in a scope, with the context in a parameter named context. The
// call is written in terms of that local path.
#define KV_G_CONTEXT_PATH_OPERATION(call)                                                                        \
    KvGPathRef path = CurrentPath(context);                                                                       \
    if (path == nullptr)                                                                                          \
        return;                                                                                                   \
    call;                                                                                                         \
    Follow(context)

// Beginning while a path is still current is an error that invalidates the context. The adding
// calls below make their own path, so this call is optional before them, but it cannot come after
// one of them until the path is consumed.
void KvGContextBeginPath(KvGContextRef context) {
    if (!KvGContextIsValid(context))
        return;
    if (context->path != nullptr) {
        context->valid = false;
        return;
    }
    if (context->spare_path != nullptr) {
        context->path = context->spare_path;
        context->spare_path = nullptr;
    } else if (!KvGPathCreateMutable(&context->path)) {
        context->valid = false;
    }
}

// The result is set to null first, so an invalid context gives null. No path is made on demand
// here, and a copy that is not valid invalidates the context although its own path is untouched.
void KvGContextCopyPath(KvGContextRef context, KvGPathRef *r_path) {
    *r_path = nullptr;
    if (!KvGContextIsValid(context))
        return;
    KvGPathCopy(context->path, r_path);
    context->valid = KvGPathIsValid(*r_path);
}

// Like the other adding calls, this appends to the current path and draws nothing. Several shapes
// can therefore gather in one path and be filled together.
void KvGContextAddRectangle(KvGContextRef context, KvGRectangle rectangle) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddRectangle(path, rectangle));
}

void KvGContextAddRoundedRectangle(KvGContextRef context, KvGRectangle rectangle, KvGSize radii) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddRoundedRectangle(path, rectangle, radii));
}

void KvGContextAddEllipse(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddEllipse(path, centre, radii, rotation));
}

void KvGContextAddArc(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                      float finish_angle) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddArc(path, centre, radii, rotation, start_angle, finish_angle));
}

void KvGContextAddSector(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                         float finish_angle) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddSector(path, centre, radii, rotation, start_angle, finish_angle));
}

void KvGContextAddSegment(KvGContextRef context, KvGPoint centre, KvGSize radii, float rotation, float start_angle,
                          float finish_angle) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddSegment(path, centre, radii, rotation, start_angle, finish_angle));
}

void KvGContextAddLine(KvGContextRef context, KvGPoint start, KvGPoint end) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddLine(path, start, end));
}

// The points and count go to the path unchanged; the context only takes over the validity that
// results.
void KvGContextAddPolygon(KvGContextRef context, const KvGPoint *points, uint32_t count) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddPolygon(path, points, count));
}

void KvGContextAddPolyline(KvGContextRef context, const KvGPoint *points, uint32_t count) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddPolyline(path, points, count));
}

// The other path is added to the context's current one and does not replace it.
void KvGContextAddPath(KvGContextRef context, KvGPathRef other) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddPath(path, other));
}

// A dot is a square of 0.25 with its corner, not its centre, at the point: (10, 5) covers 10 to
// 10.25 across and 5 to 5.25 down. The area gives a fill something to cover, which a bare point
// would not.
void KvGContextAddDot(KvGContextRef context, KvGPoint point) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathAddRectangle(path, KvGRectangle{point.x, point.y, 0.25f, 0.25f}));
}

void KvGContextMoveTo(KvGContextRef context, KvGPoint point) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathMoveTo(path, point));
}

// The path decides whether a line may come without an earlier point; a refusal reaches the context
// through Follow.
void KvGContextLineTo(KvGContextRef context, KvGPoint point) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathLineTo(path, point));
}

void KvGContextQuadraticTo(KvGContextRef context, KvGPoint control, KvGPoint end) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathQuadraticTo(path, control, end));
}

void KvGContextCubicTo(KvGContextRef context, KvGPoint control_1, KvGPoint control_2, KvGPoint end) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathCubicTo(path, control_1, control_2, end));
}

// The arc is given by its end point instead of a centre. Several arcs can fit the same radii and
// end point, and the two flags choose among them.
void KvGContextArcTo(KvGContextRef context, KvGSize radii, float rotation, bool large_arc, bool sweep,
                     KvGPoint end) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathEllipticArcToWithFlags(path, radii, rotation, large_arc, sweep, end));
}

void KvGContextCloseSubpath(KvGContextRef context) {
    KV_G_CONTEXT_PATH_OPERATION(KvGPathCloseSubpath(path));
}
