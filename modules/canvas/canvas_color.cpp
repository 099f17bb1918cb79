// Colour values.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"

namespace {

// A component set to its current value makes nothing.
void SetComponent(float KvCanvasColorPayload::*component, float value, KvCanvasColorRef &x_color) {
    // A copy, so the edit does not reach the colour object, which other references may share.
    KvCanvasColorPayload c = KvCanvasPayload<KvCanvasColorPayload>(x_color);
    // A NaN differs even from itself, so setting one makes a new colour each time.
    if (c.*component == value)
        return;
    c.*component = value;
    KvCanvasColorRef made = nullptr;
    // x_color is replaced only when the new colour could be made; otherwise it keeps the old one.
    if (KvCanvasColorCreateWithRGBA(c.red, c.green, c.blue, c.alpha, made))
        KvCanvasReplaceValue(x_color, made);
}

} // namespace

KV_API void KvCanvasColorMakeRGBA(float red, float green, float blue, float alpha, KvCanvasColorRef &r_color) {
    KvCanvasColorCreateWithRGBA(red, green, blue, alpha, r_color);
}

KV_API void KvCanvasColorMakeWithList(KvProperListRef list, KvCanvasColorRef &r_color) {
    // Alpha starts at 1, so a list of three numbers gives an opaque colour: 0.5, 0.2, 0 becomes
    // (0.5, 0.2, 0, 1).
    float components[4] = {0, 0, 0, 1};
    uint32_t count;
    // Three or four numbers are accepted. Anything else raises the format error and leaves r_color
    // untouched.
    if (!KvCanvasListFetchFloats(list, 3, 4, components, count)) {
        KvNamedErrorThrow(kKvCanvasColorListFormatErrorTypeInfo);
        return;
    }
    KvCanvasColorCreateWithRGBA(components[0], components[1], components[2], components[3], r_color);
}

KV_API void KvCanvasColorGetRed(KvCanvasColorRef color, float &r_value) {
    r_value = KvCanvasPayload<KvCanvasColorPayload>(color).red;
}

KV_API void KvCanvasColorGetGreen(KvCanvasColorRef color, float &r_value) {
    r_value = KvCanvasPayload<KvCanvasColorPayload>(color).green;
}

KV_API void KvCanvasColorGetBlue(KvCanvasColorRef color, float &r_value) {
    r_value = KvCanvasPayload<KvCanvasColorPayload>(color).blue;
}

KV_API void KvCanvasColorGetAlpha(KvCanvasColorRef color, float &r_value) {
    r_value = KvCanvasPayload<KvCanvasColorPayload>(color).alpha;
}

// The member pointer tells SetComponent which field to change, so all four setters share its rules
// for equal values and failed creation.
KV_API void KvCanvasColorSetRed(float value, KvCanvasColorRef &x_color) {
    SetComponent(&KvCanvasColorPayload::red, value, x_color);
}

KV_API void KvCanvasColorSetGreen(float value, KvCanvasColorRef &x_color) {
    SetComponent(&KvCanvasColorPayload::green, value, x_color);
}

KV_API void KvCanvasColorSetBlue(float value, KvCanvasColorRef &x_color) {
    SetComponent(&KvCanvasColorPayload::blue, value, x_color);
}

KV_API void KvCanvasColorSetAlpha(float value, KvCanvasColorRef &x_color) {
    SetComponent(&KvCanvasColorPayload::alpha, value, x_color);
}
