// The argument-less interface functions over the engine's own state: the
// mouse and click positions and stacks, the stack lists, the wait depth and
// the display. Field text queries answer empty while no field can hold the
// click, the mouse, a find or the selection.
#include <cmath>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

constexpr uint32_t kPropertyFileName = 310;

void Empty(KvStringRef &r_text) { r_text = KvRetain(kKvEmptyString); }

void FormatPoint(KvExecutionContext &context, KvPoint point, KvStringRef &r_text) {
    if (!KvStringFormat(r_text, "%d,%d", int(point.x), int(point.y)))
        context.status = kKvEngineStatusError;
}

void NameOf(KvExecutionContext &context, KvObject *object, uint32_t code, KvStringRef &r_text) {
    if (object == nullptr) {
        Empty(r_text);
        return;
    }
    if (!object->getNameProperty(code, r_text))
        context.status = kKvEngineStatusError;
}

// The display device's mouse in the default stack's coordinates.
KvPoint MousePoint() {
    if (g_screen == nullptr)
        return g_mousePosition;
    int16_t x = 0;
    int16_t y = 0;
    g_screen->queryMouse(x, y);
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack) {
        KvRectangle window = static_cast<KvStack *>(stack)->getStoredRect();
        x = int16_t(x - window.x);
        y = int16_t(y - window.y);
    }
    return KvPoint{x, y};
}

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
void KvInterfaceEvalClickStack(KvExecutionContext &context, KvStringRef &r_text) {
    NameOf(context, KvObjectHandleGet(g_clickStack), kKvNameCodeLongName, r_text);
}
void KvInterfaceEvalMouseH(KvExecutionContext &, int32_t &r_value) { r_value = MousePoint().x; }
void KvInterfaceEvalMouseV(KvExecutionContext &, int32_t &r_value) { r_value = MousePoint().y; }
void KvInterfaceEvalMouseLoc(KvExecutionContext &context, KvStringRef &r_text) {
    FormatPoint(context, MousePoint(), r_text);
}
void KvInterfaceEvalMouseStack(KvExecutionContext &context, KvStringRef &r_text) {
    NameOf(context, KvObjectHandleGet(g_mouseStack), kKvNameCodeShortName, r_text);
}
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
    r_value = std::ldexp(1.0, g_screen != nullptr ? g_screen->getDepth() : 0);
}
void KvInterfaceEvalScreenLoc(KvExecutionContext &context, KvStringRef &r_text) {
    const KvDisplayInfo *display = FirstDisplay();
    KvPoint centre{0, 0};
    if (display != nullptr)
        centre = KvPoint{int16_t(display->viewport.x + display->viewport.width / 2),
                         int16_t(display->viewport.y + display->viewport.height / 2)};
    FormatPoint(context, centre, r_text);
}
void KvInterfaceEvalScreenName(KvExecutionContext &, KvStringRef &r_text) {
    KvNameRef name = g_screen != nullptr ? g_screen->getDisplayName() : nullptr;
    r_text = KvRetain(name != nullptr ? KvNameGetString(name) : kKvEmptyString);
}
