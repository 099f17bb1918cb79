// The engine's compact shape outline: a reference-counted record of command
// bytes (ending with command 0) and 32-bit fixed-point coordinates with 8
// fractional bits (v stands for v / 256 pixels), in one allocation that
// never grows once built.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

enum KvPathCommand : uint8_t {
    kKvPathCommandEnd = 0,
    kKvPathCommandMoveTo = 1,
    kKvPathCommandLineTo = 2,
    // Control 1, control 2, end.
    kKvPathCommandCubicTo = 3,
    // Control, end.
    kKvPathCommandQuadraticTo = 4,
    kKvPathCommandClose = 5,
};

struct KvPath {
    int32_t referenceCount;
    uint8_t *commands;
    // x, y pairs in the order the commands consume them.
    int32_t *coordinates;

    KvPath *retain();
    // Frees the path when the last reference goes.
    void release();
    // Commands up to and including the end, and the points they consume.
    void countCommandsAndPoints(uint32_t &r_commands, uint32_t &r_points) const;
};

// Points a command consumes; 0 for unknown codes.
uint32_t KvPathCommandPointCount(uint8_t command);
// Room for the commands and points, contents unset, one reference; null
// when memory runs out.
KvPath *KvPathAllocate(uint32_t commandCount, uint32_t pointCount);
// Copies of the commands up to the first end (an end is added) and of the
// values they consume (x, y pairs); null when the values are too few or
// memory runs out.
KvPath *KvPathCreateWithData(uint32_t commandCount, const uint8_t *commands, uint32_t valueCount,
                             const int32_t *values);

// A process-wide path of one kind: refilled in place while only the cache
// holds it, replaced when a caller still holds it. Every caller owns one
// reference to what it gets.
struct KvPathCacheSlot {
    KvPath *path;
};

// The shared path holding only the end command, one more reference.
KvPath *KvPathGetEmpty();
// The constructors below take pixel coordinates; adjust moves every point
// by half a pixel (rectangles are inset by half a pixel instead). Shared
// paths come from a cache slot of their kind. Null only when memory runs out.
KvPath *KvPathCreateLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool adjust);
KvPath *KvPathCreatePolyline(const KvPoint *points, uint32_t count, bool adjust);
// count segments of two points each.
KvPath *KvPathCreateSegments(const KvPoint *points, uint32_t count, bool adjust);
KvPath *KvPathCreatePolygon(const KvPoint *points, uint32_t count, bool adjust);
// Runs separated by break points (x = -32768) become sub-paths; one close
// at the very end.
KvPath *KvPathCreatePolygons(const KvPoint *points, uint32_t count, bool adjust);
KvPath *KvPathCreateRectangle(const KvRectangle &rectangle, bool adjust);
KvPath *KvPathCreateRoundRectangle(const KvRectangle &rectangle, uint32_t radius, bool adjust);
// Degrees counter-clockwise from three o'clock, y growing downwards.
KvPath *KvPathCreateArc(const KvRectangle &rectangle, uint32_t start, uint32_t arc, bool adjust);
KvPath *KvPathCreateSector(const KvRectangle &rectangle, uint32_t start, uint32_t arc, bool adjust);
// A mark two 256ths of a pixel long at the pixel's centre.
KvPath *KvPathCreateDot(int32_t x, int32_t y);
// One cubic piece of an elliptical arc from angle e to f (degrees), centre
// and radii in half-pixel units; the first piece also moves. The cursors
// advance past what was written.
void KvPathAppendArcPiece(uint8_t *&x_commands, int32_t *&x_coordinates, int32_t cx, int32_t cy, int32_t rx,
                          int32_t ry, double e, double f, bool first);
// Drops the cached paths (engine close).
void KvPathCacheFlush();
