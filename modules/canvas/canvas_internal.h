// What the canvas library's sources share: the payload of each value type,
// making and interning values, replacing in/out references, numbers read
// from lists, and raising the library's errors.
#pragma once

#include <cstdint>

#include "foundation/kv_auto.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_named_error_rows.h"
#include "modules/canvas/kv_canvas.h"

struct KvCanvasColorPayload {
    float red;
    float green;
    float blue;
    float alpha;
};

struct KvCanvasImagePayload {
    KvCachedImageRep *rep;
};

struct KvCanvasSolidPaintPayload {
    KvCanvasColorRef color;
};

struct KvCanvasPatternPayload {
    KvCanvasImageRef image;
    KvCanvasTransformRef transform;
};

enum : uint8_t {
    kKvCanvasGradientFlagMirror = 1,
    kKvCanvasGradientFlagWrap = 2,
};

struct KvCanvasGradientPayload {
    int32_t kind;
    KvProperListRef ramp;
    uint8_t flags;
    int32_t repeat;
    KvCanvasTransformRef transform;
    int32_t filter;
};

struct KvCanvasGradientStopPayload {
    float offset;
    KvCanvasColorRef color;
};

struct KvCanvasPathPayload {
    KvGPathRef path;
};

struct KvCanvasEffectPayload {
    int32_t kind;
    int32_t blend_mode;
    KvCanvasColorRef color;
    float size;
    float spread;
    float distance;
    float angle;
    uint8_t knockout;
    int32_t source;
};

struct KvCanvasFontPayload {
    KvFont *font;
};

template <typename T> inline T &KvCanvasPayload(KvValueRef value) {
    return *static_cast<T *>(KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(value)));
}

// The value types' creation and release (the module's third step).
bool KvCanvasValueTypesCreate(void);
void KvCanvasValueTypesRelease(void);
bool KvCanvasErrorTypesCreate(void);
void KvCanvasErrorTypesRelease(void);

// A new value of the type with a zeroed payload of the given size; the
// caller fills it and hands it to KvCanvasValueIntern.
bool KvCanvasValueCreate(KvTypeInfoRef type, size_t payload_size, KvValueRef &r_value);
// Interns the value, consuming the caller's reference to it.
bool KvCanvasValueIntern(KvValueRef value, KvCustomValueRef &r_unique);
// Whether the value is a canvas value of exactly that type.
bool KvCanvasValueIsOfType(KvValueRef value, KvTypeInfoRef type);

// A gradient with the fields given, retaining their ramp and transform.
bool KvCanvasGradientCreate(const KvCanvasGradientPayload &fields, KvCanvasGradientRef &r_gradient);

// Lets the default font go (the library's start and stop).
void KvCanvasDefaultFontRelease(void);

// Replaces the referenced value by the new one, taking over the caller's
// reference to it.
void KvCanvasReplaceValue(KvCustomValueRef &x_value, KvCustomValueRef new_value);

// A number value, or a foreign value that converts to one, as a double;
// false (nothing pending) for anything else.
bool KvCanvasFetchNumber(KvValueRef element, double &r_number);
// Every element of the list as a float, when the list holds between
// min_count and max_count numbers (at most 8); false otherwise.
bool KvCanvasListFetchFloats(KvProperListRef list, uint32_t min_count, uint32_t max_count, float *r_values,
                             uint32_t &r_count);
// Exactly count floats, or the error of the type raised.
bool KvCanvasListFetchFloatsOrThrow(KvProperListRef list, uint32_t count, KvTypeInfoRef error_type, float *r_values);
// Exactly 2 numbers [rx, ry], or RadiiListFormatError raised.
bool KvCanvasFetchRadiiList(KvProperListRef list, KvGSize &r_radii);
// A proper list of the floats as number values.
bool KvCanvasListCreateWithFloats(const float *values, uint32_t count, KvProperListRef &r_list);

// Freezes a mutable path into a path value when it is still valid, and
// releases it in every case; false (nothing pending) when nothing was made.
bool KvCanvasPathFreezeAndRelease(KvGPathRef path, KvCanvasPathRef &r_path);
