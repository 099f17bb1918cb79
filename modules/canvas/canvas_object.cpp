// The canvas object: made over a context, its state stack, and sending the
// changed properties to the context before each drawing operation.
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_object_internal.h"
#include "modules/canvas/kv_canvas_font.h"
#include "modules/canvas/kv_canvas_object.h"
#include "modules/canvas/kv_canvas_paint.h"

namespace {

// Keeps a canvas's drawing properties as a stack of states over one graphics context and sends
// them only when needed. A new canvas has one default state with everything marked changed, and
// KvCanvasApplyChanges, which must run before drawing, sends the marked properties of the top
// state. Pushing copies that state; popping drops it and marks everything again, which brings the
// context back in line at the next apply. The library must be started first, as the default state
// uses its default color.
constexpr uint32_t kInitialCapacity = 5;

// The counterpart of ReleaseState: a counted field added to the state has to go into both, or
// pushing and popping would unbalance its references.
void RetainState(const KvCanvasState &state) {
    KvValueRetain(state.paint);
    KvValueRetain(state.font);
    KvValueRetain(state.dashes);
}

void ReleaseState(KvCanvasState &x_state) {
    KvValueRelease(x_state.paint);
    KvValueRelease(x_state.font);
    KvValueRelease(x_state.dashes);
    // Clears the released references, so the slot holds no stale pointers.
    x_state = KvCanvasState{};
}

bool MakeDefaultState(KvCanvasState &r_state) {
    KvCanvasState state{};
    state.antialias = 1;
    state.opacity = 1.0f;
    state.blend_mode = kKvGBlendModeSourceOver;
    state.image_resize_quality = 2;
    // Stops at the first failure. The fields not reached are still null from the initialization
    // above, so ReleaseState can clean up a partly made state.
    if (!KvCanvasGetDefaultFont(state.font) ||
        !KvCanvasSolidPaintCreateWithColor(KvCanvasGetDefaultColor(), state.paint) ||
        !KvProperListCreate(nullptr, 0, state.dashes)) {
        ReleaseState(state);
        return false;
    }
    // A plain copy that hands the references over to r_state, so nothing is retained or released
    // here.
    r_state = state;
    return true;
}

// The dash list as floats; no dashes when it cannot be read.
void SendDashes(KvGContextRef context, const KvCanvasState &state) {
    uint32_t count = KvProperListGetLength(state.dashes);
    float *lengths = nullptr;
    // An empty list allocates nothing and is sent as a null array with a count of 0.
    if (count > 0 && !KvMemoryNewArray(count, lengths)) {
        KvErrorReset();
        count = 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        double number;
        // One unreadable element drops the whole pattern: [4, "x", 2] sends no dashes at all, not
        // just the 4.
        if (!KvCanvasFetchNumber(KvProperListFetchElementAtIndex(state.dashes, i), number)) {
            count = 0;
            break;
        }
        lengths[i] = float(number);
    }
    g_canvasContextCalls->setStrokeDashes(context, state.dash_phase, lengths, count);
    KvMemoryDeallocateArray(lengths);
}

void SendPaint(KvCanvasObjectPayload &object, const KvCanvasState &state) {
    const KvCanvasContextCalls &calls = *g_canvasContextCalls;
    KvGPaintRelease(object.paint);
    // Cleared before the new paint is made, so the object does not keep a pointer to the released
    // one.
    object.paint = nullptr;
    KvGPaintRef made = nullptr;
    if (!calls.createPaint(state.paint, object.context, int32_t(state.image_resize_quality), made)) {
        // Drops whatever a failed call may have left in made. The context is then given a null
        // paint for both fill and stroke.
        KvGPaintRelease(made);
        made = nullptr;
    }
    // The object keeps this reference until the next SendPaint or until the canvas is destroyed.
    object.paint = made;
    calls.setFillPaint(object.context, made);
    calls.setStrokePaint(object.context, made);
    calls.setFillStippled(object.context, state.stippled);
    calls.setStrokeStippled(object.context, state.stippled);
}

bool CreatePaintThroughLibrary(KvCanvasPaintRef paint, KvGContextRef context, int32_t filter, KvGPaintRef &r_paint) {
    return KvCanvasCreatePaint(paint, context, filter, r_paint);
}

} // namespace

// Filled by position, so the order must match the members of KvCanvasContextCalls. Swapping the
// fill and stroke paint setters, which are called with the same arguments, would send each paint
// to the wrong place.
const KvCanvasContextCalls kKvCanvasContextCalls = {
    KvGContextSetFillPaint,      KvGContextSetStrokePaint,     KvGContextSetFillStippled,
    KvGContextSetStrokeStippled, KvGContextSetFillRule,        KvGContextSetShouldAntialias,
    KvGContextSetOpacity,        KvGContextSetBlendMode,       KvGContextSetStrokeWidth,
    KvGContextSetStrokeJoinStyle, KvGContextSetStrokeCapStyle, KvGContextSetStrokeMiterLimit,
    KvGContextSetStrokeDashes,   CreatePaintThroughLibrary,
};

// Read afresh at each apply, so pointing it at another table takes effect from the next one on.
const KvCanvasContextCalls *g_canvasContextCalls = &kKvCanvasContextCalls;

bool KvCanvasCreate(KvGContextRef context, KvCanvasRef &r_canvas) {
    KvCanvasState *states = nullptr;
    if (!KvMemoryNewArray(kInitialCapacity, states))
        return false;
    // The steps that can fail come first, each undoing the earlier ones by hand, and the payload
    // is filled only once nothing can fail any more.
    if (!MakeDefaultState(states[0])) {
        KvMemoryDeallocateArray(states);
        return false;
    }
    KvValueRef value = nullptr;
    if (!KvCanvasValueCreate(kKvCanvasTypeInfo, sizeof(KvCanvasObjectPayload), value)) {
        ReleaseState(states[0]);
        KvMemoryDeallocateArray(states);
        return false;
    }
    KvCanvasObjectPayload &object = KvCanvasPayload<KvCanvasObjectPayload>(value);
    // Nothing has been sent yet, so the first apply has to send the complete default state.
    object.changes = kKvCanvasChangeAll;
    object.states = states;
    object.capacity = kInitialCapacity;
    object.current = 0;
    object.context = KvGContextRetain(context);
    object.paint = nullptr;
    // Returned without being interned, so each canvas stays a value of its own whose state can
    // change.
    r_canvas = reinterpret_cast<KvCanvasRef>(value);
    return true;
}

void KvCanvasObjectDestroy(KvValueRef canvas) {
    KvCanvasObjectPayload &object = KvCanvasPayload<KvCanvasObjectPayload>(canvas);
    if (object.states != nullptr)
        for (uint32_t i = 0; i <= object.current; i++)
            ReleaseState(object.states[i]);
    KvMemoryDeallocateArray(object.states);
    KvGPaintRelease(object.paint);
    KvGContextRelease(object.context);
    object = KvCanvasObjectPayload{};
}

bool KvCanvasPushState(KvCanvasRef canvas) {
    KvCanvasObjectPayload &object = KvCanvasObjectOf(canvas);
    // With the initial capacity of 5, the array first grows when current is 4 and a sixth state is
    // needed.
    if (object.current + 1 == object.capacity) {
        size_t capacity = object.capacity;
        if (!KvMemoryResizeArray(capacity + 1, object.states, capacity))
            return false;
        object.capacity = uint32_t(capacity);
    }
    // Taken only after the resize, which may move the array. References to a state held across a
    // push go stale for the same reason.
    KvCanvasState &next = object.states[object.current + 1];
    next = object.states[object.current];
    // The copy shares its paint, font and dashes with the state below, so each needs a reference
    // of its own for the later pop to release.
    RetainState(next);
    object.current++;
    return true;
}

bool KvCanvasPopState(KvCanvasRef canvas) {
    KvCanvasObjectPayload &object = KvCanvasObjectOf(canvas);
    // The bottom state is not popped, so there is always a current state to draw with.
    if (object.current == 0)
        return false;
    ReleaseState(object.states[object.current]);
    object.current--;
    // Which properties differ between the two states is not recorded, so all of them are sent
    // again.
    object.changes = kKvCanvasChangeAll;
    return true;
}

void KvCanvasApplyChanges(KvCanvasRef canvas) {
    KvCanvasObjectPayload &object = KvCanvasObjectOf(canvas);
    const KvCanvasState &state = object.states[object.current];
    const KvCanvasContextCalls &calls = *g_canvasContextCalls;
    KvGContextRef context = object.context;
    uint16_t changes = object.changes;
    // Cleared up front, so a paint that could not be made is not tried again until something marks
    // it changed.
    object.changes = 0;
    if ((changes & kKvCanvasChangePaint) != 0)
        SendPaint(object, state);
    if ((changes & kKvCanvasChangeFillRule) != 0)
        calls.setFillRule(context, int32_t(state.fill_rule));
    if ((changes & kKvCanvasChangeAntialias) != 0)
        calls.setShouldAntialias(context, state.antialias != 0);
    if ((changes & kKvCanvasChangeOpacity) != 0)
        calls.setOpacity(context, state.opacity);
    if ((changes & kKvCanvasChangeBlendMode) != 0)
        calls.setBlendMode(context, int32_t(state.blend_mode));
    if ((changes & kKvCanvasChangeStrokeWidth) != 0)
        calls.setStrokeWidth(context, state.stroke_width);
    if ((changes & kKvCanvasChangeJoinStyle) != 0)
        calls.setStrokeJoinStyle(context, int32_t(state.join_style));
    if ((changes & kKvCanvasChangeCapStyle) != 0)
        calls.setStrokeCapStyle(context, int32_t(state.cap_style));
    if ((changes & kKvCanvasChangeMiterLimit) != 0)
        calls.setStrokeMiterLimit(context, state.miter_limit);
    if ((changes & kKvCanvasChangeDashes) != 0)
        SendDashes(context, state);
}

void KvCanvasPaintChangedIfOfType(KvCanvasRef canvas, KvTypeInfoRef type) {
    // A graphics paint already made does not follow later changes to what it was made from, such
    // as the resize quality SendPaint passes. Marking it makes the next apply build a new one, and
    // paints of other types are spared that work.
    if (KvCanvasValueIsOfType(KvCanvasCurrentState(canvas).paint, type))
        KvCanvasObjectOf(canvas).changes |= kKvCanvasChangePaint;
}
