// The engine's compact shape outline: a reference-counted record of command
// bytes (ending with command 0) and 32-bit fixed-point coordinates with 8
// fractional bits (v stands for v / 256 pixels), in one allocation that
// never grows once built.
#pragma once

#include <cstdint>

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
