// Canvas layers (with and without effects), the current canvas a widget
// paints on, and canvases over new offscreen pixels.
#include <cmath>

#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_object_internal.h"
#include "modules/canvas/kv_canvas_effect.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_object.h"

namespace {

// cairo's largest image side.
constexpr float kLargestSide = 32767;

// Holds one reference, or null when no canvas is current. KvCanvasCreateCurrent moves the old
// reference out to its caller, and KvCanvasRestoreCurrent takes it back.
KvCanvasRef s_currentCanvas = nullptr;

void BeginEffectLayer(KvCanvasEffectRef effect, KvCanvasRef canvas, bool effect_only) {
    // Pending properties must reach the context before the layer begins. Sent later, they would be
    // set inside the layer although they belong to the level around it.
    KvCanvasApplyChanges(canvas);
    // Without a pushed state no layer is begun, which keeps the state stack and the context's
    // layers in step for KvCanvasEndLayer.
    if (!KvCanvasPushState(canvas))
        return;
    KvGBitmapEffects record{};
    KvCanvasEffectGetBitmapEffects(effect, record);
    // Set after the effect has filled the record, so the caller's choice is the one that holds.
    record.hide_layer = effect_only;
    KvGContextRef context = KvCanvasContextOf(canvas);
    KvGContextBeginWithEffects(context, KvGContextGetClipBounds(context), record);
}

// The ceiling of a side as pixels; false for NaN and sizes no context holds.
bool SideInPixels(float side, uint32_t &r_pixels) {
    // 100.2 becomes 101, and -0.5 rounds up to zero and passes. NaN fails both comparisons and is
    // refused.
    float up = std::ceil(side);
    if (!(up >= 0 && up <= kLargestSide))
        return false;
    r_pixels = uint32_t(up);
    return true;
}

} // namespace

KV_API void KvCanvasBeginLayer(KvCanvasRef canvas) {
    KvCanvasApplyChanges(canvas);
    // The same order as in BeginEffectLayer: send the changes, push, and begin only if the push
    // worked.
    if (KvCanvasPushState(canvas))
        KvGContextBegin(KvCanvasContextOf(canvas), true);
}

KV_API void KvCanvasBeginLayerWithEffect(KvCanvasEffectRef effect, KvCanvasRef canvas) {
    BeginEffectLayer(effect, canvas, false);
}

KV_API void KvCanvasBeginEffectOnlyLayerWithEffect(KvCanvasEffectRef effect, KvCanvasRef canvas) {
    BeginEffectLayer(effect, canvas, true);
}

KV_API void KvCanvasEndLayer(KvCanvasRef canvas) {
    // The pop fails when just the bottom state is left, so an end without a matching begin does
    // not reach the context. A successful pop marks all properties changed, and the next apply
    // sends the outer state again.
    if (KvCanvasPopState(canvas))
        KvGContextEnd(KvCanvasContextOf(canvas));
}

KV_API void KvCanvasThisCanvas(KvCanvasRef &r_canvas) {
    if (s_currentCanvas == nullptr) {
        KvErrorThrowGeneric(KvSTR("no current canvas"));
        return;
    }
    r_canvas = KvRetain(s_currentCanvas);
}

// Does nothing: the current canvas changes only through KvCanvasCreateCurrent and
// KvCanvasRestoreCurrent.
KV_API void KvCanvasPretendToAssignToThisCanvas(KvCanvasRef) {}

bool KvCanvasCreateCurrent(KvGContextRef context, KvCanvasRef &r_previous) {
    r_previous = s_currentCanvas;
    // Cleared first, so a failed creation leaves no current canvas rather than the previous one.
    // The caller then still holds the previous canvas in r_previous and has to hand it back
    // through KvCanvasRestoreCurrent.
    s_currentCanvas = nullptr;
    return KvCanvasCreate(context, s_currentCanvas);
}

void KvCanvasRestoreCurrent(KvCanvasRef previous) {
    KvCanvasRef made = s_currentCanvas;
    // The previous canvas is put back before the other is released, so the static does not refer
    // to a canvas being destroyed. If B was begun while A was current, A is current again and B
    // loses this reference, but lives on if someone else retained it.
    s_currentCanvas = previous;
    KvValueRelease(made);
}

KV_API void KvCanvasNewCanvasWithSize(KvProperListRef size, KvCanvasRef &r_canvas) {
    float sx, sy;
    if (!KvCanvasFetchScaleList(size, sx, sy))
        return;
    uint32_t width = 0, height = 0;
    KvGContextRef context = nullptr;
    // The context is created only once both sides have passed, so [100.2, 50] asks for 101 by 50
    // pixels, and a side of 40000 fails before any allocation.
    if (!SideInPixels(sx, width) || !SideInPixels(sy, height) || !KvGContextCreate(width, height, false, &context)) {
        KvErrorThrowGeneric(KvSTR("could not create gcontext"));
        return;
    }
    KvCanvasCreate(context, r_canvas);
    // The canvas has retained the context for itself, so this drops only the creator's reference.
    // If no canvas was made, it frees the context.
    KvGContextRelease(context);
}

KV_API void KvCanvasGetPixelWidthOfCanvas(KvCanvasRef canvas, uint32_t &r_width) {
    r_width = KvGContextGetWidth(KvCanvasContextOf(canvas));
}

KV_API void KvCanvasGetPixelHeightOfCanvas(KvCanvasRef canvas, uint32_t &r_height) {
    r_height = KvGContextGetHeight(KvCanvasContextOf(canvas));
}

// Rows are read at the context's stride. Without alpha the top byte is
// unused, and the pixels are opaque.
KV_API void KvCanvasGetPixelDataOfCanvas(KvCanvasRef canvas, KvDataRef &r_data) {
    KvGContextRef context = KvCanvasContextOf(canvas);
    uint32_t width = KvGContextGetWidth(context), height = KvGContextGetHeight(context);
    uint32_t stride = KvGContextGetRowBytes(context);
    bool opaque = !KvGContextHasAlpha(context);
    const uint8_t *pixels = static_cast<const uint8_t *>(KvGContextGetPixelPointer(context));
    // Widened before multiplying, so the product cannot wrap in 32 bits. The largest canvas made
    // above, 32767 by 32767, needs 4294705156 bytes and still fits the limit tested below.
    uint64_t length = uint64_t(width) * height * 4;
    void *block = nullptr;
    if (length > UINT32_MAX) {
        KvErrorThrowOutOfMemory();
        return;
    }
    if (!KvMemoryAllocate(size_t(length), &block))
        return;
    uint8_t *out = static_cast<uint8_t *>(block);
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(pixels + size_t(y) * stride);
        for (uint32_t x = 0; x < width; x++) {
            // For a context without alpha the word 0x00102030 becomes 0xFF102030, written as FF,
            // 10, 20, 30.
            uint32_t word = row[x] | (opaque ? 0xFF000000u : 0u);
            *out++ = uint8_t(word >> 24);
            *out++ = uint8_t(word >> 16);
            *out++ = uint8_t(word >> 8);
            *out++ = uint8_t(word);
        }
    }
    KvDataCreateWithBytesAndRelease(static_cast<uint8_t *>(block), uint32_t(length), r_data);
}
