// The path record and the storage helpers its sources share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/kv_g_path.h"

struct KvGPath {
    uint8_t *commands;
    size_t command_count;
    size_t command_capacity;
    KvGPoint *points;
    size_t point_count;
    size_t point_capacity;
    // The start of the open sub-path, where a segment after a close starts.
    KvGPoint subpath_start;
    bool valid;
    bool is_mutable;
    int32_t references;
};

// Empties a mutable path that nothing else holds, keeping its storage;
// false (nothing changed) when it is shared or immutable.
bool KvGPathResetForReuse(KvGPathRef path);

// How the first piece of an arc construction joins the path.
enum KvGPathArcLeadIn {
    kKvGPathArcLeadInMoveTo,
    kKvGPathArcLeadInLineTo,
    kKvGPathArcLeadInNone,
};

uint32_t KvGPathCommandPointCount(uint8_t command);
// Whether the path may be changed; an immutable one becomes invalid.
bool KvGPathBeginMutation(KvGPathRef path);
// Appends without the mutation check; a failure invalidates the path.
void KvGPathAppendMoveTo(KvGPathRef path, KvGPoint point);
void KvGPathAppendSegment(KvGPathRef path, uint8_t command, const KvGPoint *points);
void KvGPathAppendClose(KvGPathRef path);
bool KvGPathCurrentPoint(KvGPathRef path, KvGPoint &r_point);

// The library's elliptic arc of cubics: start and sweep in radians, rotated
// by the rotation (radians) about the centre.
void KvGPathAppendArcConstruction(KvGPathRef path, KvGPoint centre, KvGSize radii, float start, float sweep,
                                  float rotation, KvGPathArcLeadIn lead_in);
// An unrotated arc of the ellipse, as cubics of at most a quarter turn,
// the sweep limited to a full turn.
void KvGPathAppendOvalArc(KvGPathRef path, KvGRectangle oval, float start, float sweep, KvGPathArcLeadIn lead_in);
void KvGPathAppendEllipticArcTo(KvGPathRef path, KvGSize radii, float rotation, bool has_flags, bool large_arc,
                                bool sweep, KvGPoint end);
