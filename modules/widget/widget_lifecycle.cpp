// A widget's life: binding to its module, opening and closing with the
// host, tool changes, its one timer, and teardown.
#include <cmath>

#include "engine/core/native_layer.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/widget.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/widget/widget_kernels.h"

namespace {

bool HostIsOpen(KvWidget *host) {
    return host != nullptr && host->getOpenCount() > 0;
}

// Seconds to whole milliseconds: NaN and negative delays are 0, and the
// delay is capped before the conversion so that it cannot overflow.
uint32_t DelayInMilliseconds(double seconds) {
    double milliseconds = seconds * 1000.0;
    // Written as a negated test so that NaN is caught too: NaN > 0 is false, and so would be NaN
    // <= 0.
    if (!(milliseconds > 0))
        return 0;
    if (milliseconds >= 2147483647.0)
        return 2147483647u;
    // The fraction is dropped, not rounded: 1.2345 seconds is 1234.5 milliseconds and gives 1234.
    return uint32_t(std::trunc(milliseconds));
}

} // namespace

// The control's layer shows the root widget: a child's close or paint
// leaves it alone.
KvNativeLayer *KvWidgetKernel::getNativeLayer() {
    KvWidget *host = isRoot() ? getHost() : nullptr;
    return host != nullptr ? host->getNativeLayer() : nullptr;
}

bool KvWidgetKernel::bind(KvNameRef kind) {
    KvScriptModuleRef module = nullptr;
    // Only a widget module makes an instance of its own per widget.
    if (!KvScriptLookupModule(kind, module) || !KvScriptIsModuleAWidget(module))
        return KvErrorThrowGenericWithMessage(KvSTR("unknown module '%{module}'"), "module", kind, nullptr);
    if (!KvScriptLinkModule(module))
        return false;
    KvScriptInstanceRef instance = nullptr;
    if (!KvScriptCreateInstanceOfModule(module, instance))
        return KvErrorIsPending() ||
               KvErrorThrowGenericWithMessage(KvSTR("module '%{module}' is not usable"), "module", kind, nullptr);
    // The instance is tied to the widget value and stored before OnCreate runs, so that code
    // started by the handler already finds both in place.
    KvScriptSetInstanceHostPtr(instance, m_value);
    m_instance = instance;
    if (callHandler(KvNAME("OnCreate"), nullptr, 0, nullptr))
        return true;
    // A failed OnCreate undoes the binding. With m_instance back at null, a later destroy returns
    // at once and sends no OnDestroy.
    KvScriptReleaseInstance(m_instance);
    m_instance = nullptr;
    return false;
}

void KvWidgetKernel::destroy() {
    // A null instance marks a widget that was never bound or is already destroyed, which makes a
    // second call harmless to the members below.
    if (m_instance == nullptr)
        return;
    // The pending message carries m_value, so it has to go before the widget does.
    if ((m_flags & kKvWidgetFlagTimerScheduled) != 0)
        cancelTimer();
    if (m_children != nullptr) {
        uint32_t length = KvProperListGetLength(m_children);
        for (uint32_t index = 0; index < length; index++) {
            KvWidgetKernel *child = KvWidgetGetKernel(KvProperListFetchElementAtIndex(m_children, index));
            // Script may still hold a child after its parent is gone. The child does not retain
            // its owner, so the pointer is cleared here, before the list is released, or it would
            // dangle.
            if (child != nullptr && child->asChild() != nullptr)
                child->asChild()->setOwner(nullptr);
        }
        KvValueRelease(m_children);
        m_children = nullptr;
    }
    {
        // The count is raised just for the length of OnDestroy and must be lowered again on both
        // outcomes, so nothing between the two lines may return early.
        g_noScriptAccessCount += 1;
        KvValueRef result = nullptr;
        if (KvScriptCallHandlerOfInstanceIfFound(m_instance, KvNAME("OnDestroy"), nullptr, 0, result))
            KvValueRelease(result);
        else
            KvErrorReset();
        // By this point an error from OnDestroy has been dropped, since destroy has no result to
        // report it by.
        g_noScriptAccessCount -= 1;
    }
    KvScriptReleaseInstance(m_instance);
    m_instance = nullptr;
    KvValueRelease(m_annotations);
    m_annotations = nullptr;
}

bool KvWidgetKernel::open() {
    // OnOpen goes through the whole subtree before this widget is attached, so the widgets below
    // have had their OnOpen when OnAttach is sent here.
    if (!dispatchRecursive(kKvWidgetDispatchSelfThenChildren, KvNAME("OnOpen"), nullptr, 0))
        return false;
    return attach();
}

bool KvWidgetKernel::attach() {
    if (!dispatch(KvNAME("OnAttach"), nullptr, 0, nullptr))
        return false;
    // The handler runs first and the layer follows. A failing OnAttach therefore leaves the layer
    // unattached. For a child there is no layer and the handler is all there is.
    KvNativeLayer *layer = getNativeLayer();
    if (layer != nullptr)
        layer->onAttach();
    return true;
}

bool KvWidgetKernel::detach() {
    // The mirror of attach: the layer is taken off before the OnDetach handler runs.
    KvNativeLayer *layer = getNativeLayer();
    if (layer != nullptr)
        layer->onDetach();
    return dispatch(KvNAME("OnDetach"), nullptr, 0, nullptr);
}

// Closing runs in the opposite order to opening: this widget detaches, its children close, and its
// own OnClose comes last.
bool KvWidgetKernel::close() {
    if (!detach())
        return false;
    bool succeeded = true;
    KvAutoProperList children;
    // The loop works on a copy, because a handler run by a child's close may place or unplace
    // widgets and so change m_children.
    if (m_children != nullptr && !KvProperListCopy(m_children, children.OutRef()))
        return false;
    // Counts from the last child to the first. Testing before decrementing lets the unsigned index
    // reach 0 without wrapping: three children are visited as 2, 1, 0.
    for (uint32_t index = children ? KvProperListGetLength(children) : 0; index-- > 0;) {
        KvWidgetKernel *child = KvWidgetGetKernel(KvProperListFetchElementAtIndex(children, index));
        if (child != nullptr && !child->close())
            succeeded = false;
    }
    if (!dispatch(KvNAME("OnClose"), nullptr, 0, nullptr))
        succeeded = false;
    // The control closes its widget once its own open count is 0: the timer
    // goes whatever the count says.
    KvWidget *host = getHost();
    if ((m_flags & kKvWidgetFlagTimerScheduled) != 0 && host != nullptr) {
        if (g_screen != nullptr)
            g_screen->cancelMessage(host, g_internalName, m_value);
        m_flags &= uint8_t(~(kKvWidgetFlagTimerScheduled | kKvWidgetFlagTimerDeferred));
    }
    return succeeded;
}

bool KvWidgetKernel::changeTool(uint32_t tool) {
    // One recursive dispatch covers the subtree when editing starts. The way back to browse sends
    // no handler of its own and walks the children instead, since each widget keeps its own
    // deferred timer.
    if (tool != kKvToolBrowse)
        return dispatchRecursive(kKvWidgetDispatchSelfThenChildren, KvNAME("OnStartEditing"), nullptr, 0);
    KvWidget *host = getHost();
    if ((m_flags & kKvWidgetFlagTimerDeferred) != 0 && host != nullptr && g_screen != nullptr) {
        m_flags &= uint8_t(~kKvWidgetFlagTimerDeferred);
        // The held-back timer is posted again with a delay of 0 rather than fired here, so OnTimer
        // comes through fireTimer and not from inside the tool change.
        g_screen->addTimerWithParameter(host, g_internalName, m_value, 0);
        m_flags |= kKvWidgetFlagTimerScheduled;
    }
    bool succeeded = true;
    KvAutoProperList children;
    // Copied for the same reason as in close: the walk must not depend on a list that may change
    // under it.
    if (m_children != nullptr && !KvProperListCopy(m_children, children.OutRef()))
        return false;
    uint32_t length = children ? KvProperListGetLength(children) : 0;
    for (uint32_t index = 0; index < length; index++) {
        KvWidgetKernel *child = KvWidgetGetKernel(KvProperListFetchElementAtIndex(children, index));
        if (child != nullptr && !child->changeTool(tool))
            succeeded = false;
    }
    return succeeded;
}

void KvWidgetKernel::scheduleTimer(double seconds) {
    KvWidget *host = getHost();
    if (!HostIsOpen(host) || g_screen == nullptr)
        return;
    g_screen->addTimerWithParameter(host, g_internalName, m_value, DelayInMilliseconds(seconds));
    m_flags |= kKvWidgetFlagTimerScheduled;
    // A new timer replaces a deferred one; with the flag left set, the next change to browse would
    // post a second message.
    m_flags &= uint8_t(~kKvWidgetFlagTimerDeferred);
}

// Whether the host is open or not: a closed host may still hold the message.
void KvWidgetKernel::cancelTimer() {
    KvWidget *host = getHost();
    if (host == nullptr || (m_flags & kKvWidgetFlagTimerScheduled) == 0)
        return;
    if (g_screen != nullptr)
        g_screen->cancelMessage(host, g_internalName, m_value);
    m_flags &= uint8_t(~(kKvWidgetFlagTimerScheduled | kKvWidgetFlagTimerDeferred));
}

bool KvWidgetKernel::fireTimer() {
    // Cleared before OnTimer is sent, so that a handler which schedules the next timer keeps the
    // flag it has just set.
    m_flags &= uint8_t(~kKvWidgetFlagTimerScheduled);
    KvWidget *host = getHost();
    if (host == nullptr)
        return true;
    if (host->getEffectiveTool() == kKvToolBrowse)
        return dispatch(KvNAME("OnTimer"), nullptr, 0, nullptr);
    // Outside the browse tool the handler is not run. The flag keeps the event until changeTool is
    // called with browse and posts it again.
    m_flags |= kKvWidgetFlagTimerDeferred;
    return true;
}
