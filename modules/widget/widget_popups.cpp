// Popups of widget modules: a widget shown in a popup window of its own, or
// a menu popped up from a hidden menu button, each waited for in a nested
// event loop until it closes with its result.
#include <algorithm>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/main_loop.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/interface_menu_items.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/canvas/kv_canvas.h"
#include "modules/widget/kv_widget_module.h"
#include "modules/widget/widget_module_access.h"
#include "modules/widget/widget_popup_stack.h"

namespace {

struct ErrorsSuppressed {
    ErrorsSuppressed() { g_errorSuppressCount += 1; }
    ~ErrorsSuppressed() { g_errorSuppressCount -= 1; }
};

// Events and pending work until the condition fails or the application
// quits; an aborted wait ends it too.
template <typename Open> void RunNestedLoop(Open isOpen) {
    while (isOpen() && !g_quitFlag) {
        KvLockStateReset(true);
        if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
            KvRunDeferredActions(kKvDeferredActionRedraw);
        if (g_screen == nullptr)
            break;
        g_screen->deliverSignals();
        if (g_screen->wait(10.0, true, true))
            break;
    }
}

int16_t Clamp16(float value) {
    return int16_t(std::clamp(value, -32768.0f, 32767.0f));
}

// A point of the current widget as a point of its host's card.
KvPoint OnCard(KvWidgetKernel *current, KvCanvasPointRef at) {
    KvGPoint card = current->mapPointToCard(KvCanvasPointGetGPoint(at));
    return KvPoint{Clamp16(card.x), Clamp16(card.y)};
}

KvStack *StackOf(KvWidget *host) {
    return host != nullptr ? dynamic_cast<KvStack *>(host->getStack()) : nullptr;
}

bool IsCurrentPopup(KvWidgetKernel *current) {
    KvPopupWidgetStack *popup = g_currentPopupWidgetStack;
    return popup != nullptr && popup->getWidget() != nullptr && popup->getWidget() == current->getHost();
}

void DeleteStack(KvPopupWidgetStack *stack) {
    ErrorsSuppressed suppressed;
    if (stack->deleteObject())
        stack->scheduleDeletion();
}

// The menu button's choices, kept in place of its "menuPick".
class PickReceiver final : public KvButtonPickReceiver {
public:
    ~PickReceiver() { KvValueRelease(m_picked); }
    void menuPicked(KvStringRef item) override {
        KvStringRef kept = static_cast<KvStringRef>(KvValueRetain(item));
        KvValueRelease(m_picked);
        m_picked = kept;
    }
    KvStringRef picked() const { return m_picked; }

private:
    KvStringRef m_picked = nullptr;
};

} // namespace

void KvWidgetPopupRestoreActive(void) {
    KvPopupWidgetStack *popup = g_currentPopupWidgetStack;
    if (popup != nullptr && popup->getOpenCount() > 0 && g_dispatcher != nullptr)
        g_dispatcher->setActivePopup(popup);
}

bool KvWidgetPopupRun(KvNameRef kind, const KvPoint &location, KvArrayRef properties, KvValueRef &r_result) {
    auto *stack = new (std::nothrow) KvPopupWidgetStack();
    if (stack == nullptr)
        return KvErrorThrowOutOfMemory();
    KvPopupWidgetStack *outer = g_currentPopupWidgetStack;
    g_currentPopupWidgetStack = stack;
    KvAutoObjectHandle alive(stack);
    if (g_dispatcher != nullptr) {
        stack->setOwner(g_dispatcher);
        g_dispatcher->appendInternalStack(stack);
    }
    if (!stack->openAt(kind, location, properties)) {
        // Kept across the teardown, which runs no module code.
        KvAutoError error;
        KvErrorCatch(error.OutRef());
        if (alive.isValid()) {
            stack->close();
            DeleteStack(stack);
        }
        g_currentPopupWidgetStack = outer;
        KvWidgetPopupRestoreActive();
        if (error.Get() != nullptr)
            KvErrorThrow(error);
        return false;
    }
    // Shown in no window (no display), no one can answer it: it ends as
    // one closed without a value.
    if (alive.isValid() && stack->getOpenCount() > 0 && stack->getWindow() == 0)
        stack->close();
    RunNestedLoop([&alive, stack] { return alive.isValid() && stack->getOpenCount() > 0; });
    KvValueRef result = alive.isValid() ? stack->takeResult() : KvValueRetain(kKvNull);
    if (alive.isValid())
        DeleteStack(stack);
    g_currentPopupWidgetStack = outer;
    KvWidgetPopupRestoreActive();
    r_result = result;
    return true;
}

KvValueRef KvWidgetExecPopupAtLocationWithProperties(KvStringRef pKind, KvCanvasPointRef pAt, KvArrayRef pProperties) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr)
        return nullptr;
    KvWidget *host = current->getHost();
    KvStack *stack = StackOf(host);
    if (stack == nullptr || stack->getOpenCount() == 0 || !stack->isVisible(true))
        return nullptr;
    // Without a point the popup opens at the mouse, in the stack it is over.
    auto *mouseStack = dynamic_cast<KvStack *>(KvObjectHandleGet(g_mouseStack));
    KvPoint global = pAt != nullptr ? stack->stackToGlobalLoc(OnCard(current, pAt))
                     : mouseStack != nullptr ? mouseStack->stackToGlobalLoc(g_mousePosition)
                                             : stack->stackToGlobalLoc(g_mousePosition);
    KvAutoName kind(KvWidgetModuleNameOf(pKind));
    KvValueRef result = nullptr;
    if (kind.Get() == nullptr || !KvWidgetPopupRun(kind, global, pProperties, result))
        return nullptr;
    return result;
}

KvValueRef KvWidgetExecPopupAtLocation(KvStringRef pKind, KvCanvasPointRef pAt) {
    KvAutoArray empty;
    if (!KvArrayCreateMutable(empty.OutRef()))
        return nullptr;
    return KvWidgetExecPopupAtLocationWithProperties(pKind, pAt, empty);
}

void KvWidgetEvalIsPopup(bool &r_isPopup) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        r_isPopup = IsCurrentPopup(current);
}

void KvWidgetExecClosePopupWithResult(KvValueRef pResult) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr || !IsCurrentPopup(current))
        return;
    g_currentPopupWidgetStack->setResult(pResult);
    g_currentPopupWidgetStack->close();
}

void KvWidgetExecClosePopup(void) {
    KvWidgetExecClosePopupWithResult(nullptr);
}

KvStringRef KvWidgetExecPopupMenuAtLocation(KvStringRef pMenu, KvCanvasPointRef pAt) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr)
        return nullptr;
    KvWidget *host = current->getHost();
    auto *source = static_cast<KvButton *>(g_templates.button);
    KvButton *button = host != nullptr && source != nullptr ? new (std::nothrow) KvButton(*source) : nullptr;
    if (button == nullptr) {
        if (host != nullptr)
            KvErrorThrowOutOfMemory();
        return nullptr;
    }
    // On the host's card for its coordinates, in no list of it: nothing
    // else finds the button, and it sends no messages.
    button->setOwner(host->getOwner());
    button->changeState(kKvObjectStateMessagesBlocked, kKvObjectStateMessagesBlocked);
    KvAutoObjectHandle alive(button);
    PickReceiver receiver;
    button->setPickReceiver(&receiver);
    button->setStyle(kKvButtonStyleMenu);
    button->setMenuMode(kKvButtonMenuModePopup);
    button->setMenuText(pMenu);
    // Only an open button opens its menu.
    button->open();
    {
        KvExecutionContext context{};
        KvExecutionContextInit(context, host, nullptr, nullptr);
        KvPoint at{0, 0};
        if (pAt != nullptr)
            at = OnCard(current, pAt);
        KvInterfaceExecPopupButton(context, button, pAt != nullptr ? &at : nullptr);
    }
    RunNestedLoop([&alive, button] {
        KvStack *menu = alive.isValid() ? button->getMenuStack() : nullptr;
        return menu != nullptr && menu->getOpenCount() > 0;
    });
    KvWidgetPopupRestoreActive();
    if (!alive.isValid())
        return nullptr;
    button->setPickReceiver(nullptr);
    {
        ErrorsSuppressed suppressed;
        button->freeMenu(true);
        button->close();
        button->setOwner(nullptr);
        button->scheduleDeletion();
    }
    if (receiver.picked() == nullptr)
        return nullptr;
    return static_cast<KvStringRef>(KvValueRetain(receiver.picked()));
}
