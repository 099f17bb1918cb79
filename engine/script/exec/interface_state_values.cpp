// The interface functions over the engine's own state: the mouse and click
// positions and stacks, the control under the mouse, the selection and the
// focus, the stack lists, the wait depth, the display and its coordinates.
#include <cmath>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

// Passed to the stack list where a name code would go, so that it lists each open stack's file
// name instead of its name.
constexpr uint32_t kPropertyFileName = 310;

// Retains the shared empty string, so the caller gets a reference to release as with any other
// answer.
void Empty(KvStringRef &r_text) { r_text = KvRetain(kKvEmptyString); }

// The point x 12, y -3 becomes "12,-3". These functions return nothing, so a failure to build the
// text shows only in the context's status.
void FormatPoint(KvExecutionContext &context, KvPoint point, KvStringRef &r_text) {
    if (!KvStringFormat(r_text, "%d,%d", int(point.x), int(point.y)))
        context.status = kKvEngineStatusError;
}

// A null object is a normal empty answer and leaves the status alone, so callers can pass a
// lookup's result straight in. Only a name that cannot be fetched counts as an error.
void NameOf(KvExecutionContext &context, KvObject *object, uint32_t code, KvStringRef &r_text) {
    if (object == nullptr) {
        Empty(r_text);
        return;
    }
    if (!object->getNameProperty(code, r_text))
        context.status = kKvEngineStatusError;
}

// Null covers both a handle that yields no object and one whose object is not a stack, so callers
// need a single test. The type check has to come before the static_cast, which checks nothing
// itself.
KvStack *StackOf(KvObjectHandle *handle) {
    KvObject *stack = KvObjectHandleGet(handle);
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// In screen coordinates. It uses g_screen without a test, so callers must have ruled out null
// first.
KvPoint GlobalMouse() {
    int16_t x = 0;
    int16_t y = 0;
    g_screen->queryMouse(x, y);
    return KvPoint{x, y};
}

// The display device's mouse in the default stack's coordinates.
KvPoint MousePoint() {
    // With no device to ask, the engine's stored position is the answer, and it is not converted.
    if (g_screen == nullptr)
        return g_mousePosition;
    KvPoint global = GlobalMouse();
    KvStack *stack = StackOf(g_defaultStack);
    // Without a default stack there is nothing to convert against, so the screen coordinates go
    // out as they are.
    return stack != nullptr ? stack->globalToStackLoc(global) : global;
}

// Takes a null stack, so it can be chained directly onto StackOf. A current card of any other type
// counts as no card.
KvCard *CurrentCardOf(KvStack *stack) {
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

// Null when there is no display device or when it reports zero displays, so callers test the
// pointer and never the count.
const KvDisplayInfo *FirstDisplay() {
    const KvDisplayInfo *displays = nullptr;
    uint32_t count = g_screen != nullptr ? g_screen->getDisplays(false, displays) : 0;
    return count > 0 ? displays : nullptr;
}

} // namespace

void KvInterfaceEvalClickH(KvExecutionContext &, int32_t &r_value) { r_value = g_clickPosition.x; }
void KvInterfaceEvalClickV(KvExecutionContext &, int32_t &r_value) { r_value = g_clickPosition.y; }
void KvInterfaceEvalClickLoc(KvExecutionContext &context, KvStringRef &r_text) {
    FormatPoint(context, g_clickPosition, r_text);
}
// Answers with the long name, whereas the mouse stack answers with the short one; scripts see the
// difference, so the two codes are not interchangeable.
void KvInterfaceEvalClickStack(KvExecutionContext &context, KvStringRef &r_text) {
    NameOf(context, KvObjectHandleGet(g_clickStack), kKvNameCodeLongName, r_text);
}
// Each call reads the device again, so asking for the horizontal and then the vertical value can
// mix two positions if the mouse moves in between. KvInterfaceEvalMouseLoc takes both from one
// reading.
void KvInterfaceEvalMouseH(KvExecutionContext &, int32_t &r_value) { r_value = MousePoint().x; }
void KvInterfaceEvalMouseV(KvExecutionContext &, int32_t &r_value) { r_value = MousePoint().y; }
void KvInterfaceEvalMouseLoc(KvExecutionContext &context, KvStringRef &r_text) {
    FormatPoint(context, MousePoint(), r_text);
}
void KvInterfaceEvalMouseStack(KvExecutionContext &context, KvStringRef &r_text) {
    NameOf(context, KvObjectHandleGet(g_mouseStack), kKvNameCodeShortName, r_text);
}
// The click's position lands in a local and is dropped; only whether there was a click is
// answered, false without a display.
void KvInterfaceEvalMouseClick(KvExecutionContext &, bool &r_value) {
    KvPoint point;
    r_value = g_screen != nullptr && g_screen->getMouseClick(0, point);
}

void KvInterfaceEvalMainStacks(KvExecutionContext &context, KvStringRef &r_text) {
    if (g_dispatcher == nullptr) {
        Empty(r_text);
        return;
    }
    if (!g_dispatcher->getMainStackNames(r_text))
        context.status = kKvEngineStatusError;
}
void KvInterfaceEvalOpenStacks(KvExecutionContext &context, KvStringRef &r_text) {
    if (g_stackList == nullptr) {
        Empty(r_text);
        return;
    }
    if (!g_stackList->listNames(context, kKvNameCodeShortName, r_text))
        context.status = kKvEngineStatusError;
}
void KvInterfaceEvalStacks(KvExecutionContext &context, KvStringRef &r_text) {
    if (g_stackList == nullptr) {
        Empty(r_text);
        return;
    }
    if (!g_stackList->listNames(context, kPropertyFileName, r_text))
        context.status = kKvEngineStatusError;
}
void KvInterfaceEvalWaitDepth(KvExecutionContext &, int32_t &r_value) { r_value = int32_t(g_waitDepth); }

void KvInterfaceEvalScreenDepth(KvExecutionContext &, int32_t &r_value) {
    r_value = g_screen != nullptr ? g_screen->getDepth() : 0;
}
void KvInterfaceEvalScreenColors(KvExecutionContext &, double &r_value) {
    // Computes 1.0 times 2 to the depth: 24 gives 16777216, and 32 gives 4294967296, which an
    // int32_t could not hold, hence the double. Without a display the depth counts as 0 and the
    // answer is 1.
    r_value = std::ldexp(1.0, g_screen != nullptr ? g_screen->getDepth() : 0);
}
void KvInterfaceEvalScreenLoc(KvExecutionContext &context, KvStringRef &r_text) {
    const KvDisplayInfo *display = FirstDisplay();
    KvPoint centre{0, 0};
    // Half the size is added to the origin because a display need not start at 0,0. Integer
    // division drops the remainder: x 100 with width 801 gives 100 + 400 = 500.
    if (display != nullptr)
        centre = KvPoint{int16_t(display->viewport.x + display->viewport.width / 2),
                         int16_t(display->viewport.y + display->viewport.height / 2)};
    FormatPoint(context, centre, r_text);
}
void KvInterfaceEvalScreenName(KvExecutionContext &, KvStringRef &r_text) {
    KvNameRef name = g_screen != nullptr ? g_screen->getDisplayName() : nullptr;
    // The retain applies to whichever string is chosen, so the caller owns a reference in both
    // cases.
    r_text = KvRetain(name != nullptr ? KvNameGetString(name) : kKvEmptyString);
}

void KvInterfaceEvalColorNames(KvExecutionContext &context, KvStringRef &r_text) {
    if (g_screen == nullptr) {
        Empty(r_text);
        return;
    }
    if (!g_screen->listColorNames(r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalMouseControl(KvExecutionContext &context, KvStringRef &r_text) {
    // Any missing link, be it the stack, its card or a control under the mouse, ends in the same
    // empty answer.
    KvCard *card = CurrentCardOf(StackOf(g_mouseStack));
    KvObject *control = card != nullptr ? card->getMouseControl() : nullptr;
    if (control == nullptr) {
        Empty(r_text);
        return;
    }
    uint32_t layer = 0;
    // Called for the number it leaves in layer, counted among controls of any type; its return
    // value is not used.
    card->countChildren(kKvObjectTypeAnyControl, control, layer);
    if (!KvStringFormat(r_text, "control %u", layer))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalMouseColor(KvExecutionContext &, KvColor &r_color) {
    // Black is set first so that r_color is defined even when there is no display or the device
    // writes no colour.
    r_color = KvColor{0, 0, 0};
    if (g_screen == nullptr)
        return;
    // The pixel is looked up on the screen, so the mouse position must stay in screen coordinates
    // and not pass through MousePoint.
    KvPoint global = GlobalMouse();
    g_screen->pickColorAt(nullptr, global.x, global.y, &r_color);
}

void KvInterfaceEvalSelectedObject(KvExecutionContext &context, KvStringRef &r_text) {
    if (g_selectionList == nullptr) {
        Empty(r_text);
        return;
    }
    if (!g_selectionList->getLongIds(r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalMovingControls(KvExecutionContext &context, KvStringRef &r_text) {
    if (g_screen == nullptr) {
        Empty(r_text);
        return;
    }
    if (!g_screen->listMovingObjects(r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalFocusedObject(KvExecutionContext &context, KvStringRef &r_text) {
    // The focus global is used only if it holds a stack; anything else gives no card and an empty
    // answer.
    KvCard *card = CurrentCardOf(StackOf(g_focusedObject));
    if (card == nullptr) {
        Empty(r_text);
        return;
    }
    KvObject *control = card->getFocusedControl();
    NameOf(context, control != nullptr ? control : card, kKvNameCodeLongId, r_text);
}

void KvInterfaceEvalFlushEvents(KvExecutionContext &, KvNameRef kind, KvStringRef &r_text) {
    // The position in this table is the number handed to flushEvents: "all" is 0, "mouseDown" 1,
    // "system" 9. Reordering or inserting a row would flush a different kind of event.
    static const char *const kKinds[] = {"all",     "mouseDown", "mouseUp",  "keyDown",   "keyUp",
                                         "autokey", "disk",      "activate", "highlevel", "system"};
    // Built once, on the first call, and then reused. The array inside the lambda is static, so
    // the returned pointer stays valid after the lambda ends.
    static const KvNameRef *const kNames = [] {
        static KvNameRef names[sizeof kKinds / sizeof kKinds[0]];
        for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; i++)
            names[i] = KvNAME(kKinds[i]);
        return names;
    }();
    for (uint16_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; i++) {
        // The comparison ignores case, so "autoKey" finds the row "autokey" and flushes kind 5.
        if (KvNameIsEqualToCaseless(kind, kNames[i])) {
            if (g_screen != nullptr)
                g_screen->flushEvents(i);
            break;
        }
    }
    Empty(r_text);
}

void KvInterfaceEvalGlobalLoc(KvExecutionContext &, KvPoint point, KvPoint &r_point) {
    KvStack *stack = StackOf(g_defaultStack);
    // Without a default stack the point is returned unchanged; KvInterfaceEvalLocalLoc does the
    // same, so the two stay each other's counterpart.
    r_point = stack != nullptr ? stack->stackToGlobalLoc(point) : point;
}

void KvInterfaceEvalLocalLoc(KvExecutionContext &, KvPoint point, KvPoint &r_point) {
    KvStack *stack = StackOf(g_defaultStack);
    r_point = stack != nullptr ? stack->globalToStackLoc(point) : point;
}
