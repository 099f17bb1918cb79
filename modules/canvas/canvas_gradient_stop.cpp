// Gradient stop values.
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_paint.h"

namespace {

// Makes gradient stop values and reads their offset and color. A setter does not write into the
// existing payload: it makes a new stop from the new field and the kept one, then replaces the
// caller's reference with it.
KvCanvasGradientStopPayload &StopOf(KvCanvasGradientStopRef stop) {
    return KvCanvasPayload<KvCanvasGradientStopPayload>(stop);
}

void ReplaceWith(float offset, KvCanvasColorRef color, KvCanvasGradientStopRef &x_stop) {
    KvCanvasGradientStopRef made = nullptr;
    // When the new stop cannot be made, x_stop keeps its old value.
    if (KvCanvasGradientStopCreate(offset, color, made))
        KvCanvasReplaceValue(x_stop, made);
}

} // namespace

KV_API bool KvCanvasGradientStopMake(float offset, KvCanvasColorRef color, KvCanvasGradientStopRef &r_stop) {
    return KvCanvasGradientStopCreate(offset, color, r_stop);
}

KV_API void KvCanvasGradientStopGetOffset(KvCanvasGradientStopRef stop, float &r_offset) {
    r_offset = StopOf(stop).offset;
}

KV_API void KvCanvasGradientStopSetOffset(float offset, KvCanvasGradientStopRef &x_stop) {
    ReplaceWith(offset, StopOf(x_stop).color, x_stop);
}

KV_API void KvCanvasGradientStopGetColor(KvCanvasGradientStopRef stop, KvCanvasColorRef &r_color) {
    // The stop keeps its own reference to the color, so the caller gets one more to release.
    r_color = KvRetain(StopOf(stop).color);
}

KV_API void KvCanvasGradientStopSetColor(KvCanvasColorRef color, KvCanvasGradientStopRef &x_stop) {
    ReplaceWith(StopOf(x_stop).offset, color, x_stop);
}
