// What the canvas object's sources share: the state stack in the payload,
// pushing and popping it, sending the changed properties to the context,
// and the table of context calls the sending goes through.
#pragma once

#include <cstdint>

#include "graphics/kv_g_context.h"
#include "modules/canvas/kv_canvas.h"

enum KvCanvasStateChanges : uint16_t {
    kKvCanvasChangePaint = 0x1,
    kKvCanvasChangeFillRule = 0x2,
    kKvCanvasChangeAntialias = 0x4,
    kKvCanvasChangeOpacity = 0x8,
    kKvCanvasChangeBlendMode = 0x10,
    kKvCanvasChangeStrokeWidth = 0x20,
    kKvCanvasChangeJoinStyle = 0x40,
    kKvCanvasChangeCapStyle = 0x80,
    kKvCanvasChangeMiterLimit = 0x100,
    kKvCanvasChangeDashes = 0x200,
    kKvCanvasChangeAll = 0x3ff,
};

struct KvCanvasState {
    KvCanvasPaintRef paint;
    uint32_t fill_rule;
    uint8_t antialias;
    float opacity;
    uint32_t blend_mode;
    uint8_t stippled;
    uint32_t image_resize_quality;
    KvCanvasFontRef font;
    float stroke_width;
    uint32_t join_style;
    uint32_t cap_style;
    float miter_limit;
    KvProperListRef dashes;
    float dash_phase;
};

struct KvCanvasObjectPayload {
    uint16_t changes;
    KvCanvasState *states;
    uint32_t capacity;
    uint32_t current;
    KvGContextRef context;
    KvGPaintRef paint;
};

// The context calls that sending properties makes, one table so that a
// test can count them.
struct KvCanvasContextCalls {
    void (*setFillPaint)(KvGContextRef, KvGPaintRef);
    void (*setStrokePaint)(KvGContextRef, KvGPaintRef);
    void (*setFillStippled)(KvGContextRef, int32_t);
    void (*setStrokeStippled)(KvGContextRef, int32_t);
    void (*setFillRule)(KvGContextRef, int32_t);
    void (*setShouldAntialias)(KvGContextRef, bool);
    void (*setOpacity)(KvGContextRef, float);
    void (*setBlendMode)(KvGContextRef, int32_t);
    void (*setStrokeWidth)(KvGContextRef, float);
    void (*setStrokeJoinStyle)(KvGContextRef, int32_t);
    void (*setStrokeCapStyle)(KvGContextRef, int32_t);
    void (*setStrokeMiterLimit)(KvGContextRef, float);
    void (*setStrokeDashes)(KvGContextRef, float, const float *, uint32_t);
    bool (*createPaint)(KvCanvasPaintRef, KvGContextRef, int32_t, KvGPaintRef &);
};

// The graphics library's own calls.
extern const KvCanvasContextCalls kKvCanvasContextCalls;
// What the canvas calls; tests may point it elsewhere.
extern const KvCanvasContextCalls *g_canvasContextCalls;

inline KvCanvasObjectPayload &KvCanvasObjectOf(KvCanvasRef canvas) {
    return *static_cast<KvCanvasObjectPayload *>(KvCustomValueGetPayloadPtr(canvas));
}
inline KvCanvasState &KvCanvasCurrentState(KvCanvasRef canvas) {
    KvCanvasObjectPayload &object = KvCanvasObjectOf(canvas);
    return object.states[object.current];
}
inline KvGContextRef KvCanvasContextOf(KvCanvasRef canvas) {
    return KvCanvasObjectOf(canvas).context;
}

// The canvas typeinfo's destroy.
void KvCanvasObjectDestroy(KvValueRef canvas);
// A copy of the current state on top; false (memory error pending, stack
// unchanged) when it cannot grow.
bool KvCanvasPushState(KvCanvasRef canvas);
// False, nothing pending, at the base state.
bool KvCanvasPopState(KvCanvasRef canvas);
// Sends the changed properties to the context and clears their bits.
void KvCanvasApplyChanges(KvCanvasRef canvas);
// Marks the paint as changed when the current paint is of the type.
void KvCanvasPaintChangedIfOfType(KvCanvasRef canvas, KvTypeInfoRef type);
