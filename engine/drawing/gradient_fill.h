// The gradient record of graphics and objects: a kind, painter options, an
// affine frame given by three points (card coordinates) and a ramp of stops
// ordered by offset. The drawing context turns it into a library gradient.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

class KvObjectInputStream;
class KvObjectOutputStream;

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

// Most stops a ramp holds.
constexpr uint32_t kKvGradientFillMaxStops = 255;

// A new linear black-to-white gradient framed in the rectangle: from at the
// centre, to at 7/8 of the width, via at 7/8 of the height; null when memory
// runs out.
KvGradientFill *KvGradientFillCreateDefault(const KvRectangle &rectangle);
// A deep copy without a resize reference; null for null.
KvGradientFill *KvGradientFillCopy(const KvGradientFill *gradient);
// Frees the stops and the record (both malloc); null does nothing.
void KvGradientFillRelease(KvGradientFill *gradient);
// Recomputes every stop's step from the offsets.
void KvGradientFillComputeSteps(KvGradientStop *stops, uint32_t count);

// One stop per line: offset (0..1), red, green, blue and optionally alpha,
// separated by commas. At most 255 stops are kept and an unsorted ramp is
// sorted. False when a number fails to read; the stops read are still
// handed back (malloc'd, replacing nothing: the caller owns them).
bool KvGradientFillParseRamp(KvGradientStop *&r_stops, uint32_t &r_count, KvStringRef text);
// The ramp text: "%.5f,%d,%d,%d" and ",%d" for an alpha other than 255.
bool KvGradientFillFormatRamp(const KvGradientStop *stops, uint32_t count, KvStringRef &r_text);

// The file record: kind << 4 | quality << 2 | mirror << 1 | wrap, repeat,
// stop count, the three points, then offset and colour per stop.
uint32_t KvGradientFillRecordSize(const KvGradientFill *gradient);
KvIoStatus KvGradientFillWrite(const KvGradientFill *gradient, KvObjectOutputStream &stream);
// Replaces the fields and stops; the resize reference is left as it is.
KvIoStatus KvGradientFillRead(KvGradientFill *gradient, KvObjectInputStream &stream);
