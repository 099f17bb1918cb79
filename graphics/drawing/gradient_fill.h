// The gradient record of graphics and objects: a kind, painter options, an
// affine frame given by three points (card coordinates) and a ramp of stops
// ordered by offset. The drawing context turns it into a library gradient.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

enum KvGradientFillKind : uint32_t {
    kKvGradientFillKindNone = 0,
    kKvGradientFillKindLinear = 3,
    kKvGradientFillKindRadial = 4,
    kKvGradientFillKindConical = 5,
    kKvGradientFillKindDiamond = 6,
    kKvGradientFillKindSpiral = 7,
    kKvGradientFillKindXY = 8,
    kKvGradientFillKindSqrtXY = 9,
};

// fromReference.x of a gradient without a resize reference.
constexpr int16_t kKvGradientFillNoReference = -32768;

struct KvGradientStop {
    // 0..65535 stands for 0..1.
    uint32_t offset;
    // 0xAARRGGBB, twice (the second copy is the painter's).
    uint32_t color;
    uint32_t paintColor;
    // 0xff000000 / (next offset - offset) where the next offset differs.
    uint32_t step;
};

struct KvGradientFill {
    uint32_t kind : 4;
    // 0 normal, 1 good.
    uint32_t quality : 2;
    uint32_t mirror : 1;
    uint32_t wrap : 1;
    // 1..255.
    uint32_t repeat : 8;
    uint32_t stopCount : 8;
    // Frame points (0, 0), (1, 0) and (0, 1).
    KvPoint from;
    KvPoint to;
    KvPoint via;
    KvPoint fromReference;
    KvPoint toReference;
    KvPoint viaReference;
    KvRectangle referenceRect;
    // Owned (malloc), stopCount entries.
    KvGradientStop *stops;
};

// Frees the stops and the record (both malloc); null does nothing.
void KvGradientFillRelease(KvGradientFill *gradient);
// Recomputes every stop's step from the offsets.
void KvGradientFillComputeSteps(KvGradientStop *stops, uint32_t count);
