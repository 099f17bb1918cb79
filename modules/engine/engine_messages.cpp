// Module code sending and posting messages into the script world and
// running script text in an object's context.
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_handler.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"
#include "modules/engine/kv_engine_target.h"
#include "modules/extensions/script_value_conversion.h"
#include "modules/widget/kv_widget_kernel.h"
#include "modules/widget/widget_event_manager.h"

// Carries calls from module code into the script world along three routes. A send dispatches at
// once and gives back the result, a post queues the message on the screen, and an execute runs
// script text against an object. Each route has a form for the default target and one for a given
// script object, and the exported operations choose between them. Arguments become a parameter
// list on the way in, and the engine result becomes a module value on the way out. Failures leave
// an error pending and come back as null or as nothing posted.
bool g_lastSendHandled = false;

namespace {

// Owns a parameter list for the length of a scope, so an early return frees it. It cannot be
// copied, as two owners would free the same list twice.
class Parameters {
public:
    Parameters() = default;
    Parameters(const Parameters &) = delete;
    Parameters &operator=(const Parameters &) = delete;
    ~Parameters() { KvMessageParameterListFree(m_list); }
    // A reference to the head itself, so that KvEngineMakeParameters can fill it in place.
    KvMessageParameter *&out() { return m_list; }
    KvMessageParameter *get() const { return m_list; }
    // Gives the list away; the destructor then has only null to free.
    KvMessageParameter *take() {
        KvMessageParameter *list = m_list;
        m_list = nullptr;
        return list;
    }

private:
    KvMessageParameter *m_list = nullptr;
};

// Only there because a push to the notification queue needs a callback.
void WakeNothing(void *) {}

// The context on the default stack serves the value conversions in both directions. The message
// itself goes to target.
KvValueRef Send(KvObject *target, bool isFunction, KvStringRef message, KvProperListRef arguments) {
    KvAutoName name;
    if (!KvNameCreate(message, name.OutRef()))
        return nullptr;
    KvExecutionContext context{};
    KvEngineContextOnDefaultStack(context);
    Parameters parameters;
    if (!KvEngineMakeParameters(context, arguments, parameters.out()))
        return nullptr;
    // Cleared before the dispatch so that a handler which sets no result does not seem to return
    // an older one.
    KvEngineResultClear();
    KvEngineStatus status = KvObject::dispatch(target, isFunction ? kKvHandlerKindFunction : kKvHandlerKindMessage,
                                               name, parameters.get());
    // A script error leaves g_lastSendHandled as the previous send set it.
    if (status == kKvEngineStatusError) {
        KvEngineThrowScriptError();
        return nullptr;
    }
    // Only a normal status counts as handled; the remaining statuses do not, yet the result is
    // still taken.
    g_lastSendHandled = status == kKvEngineStatusNormal;
    return KvEngineTakeResult(context);
}

KvValueRef SendToDefault(bool isFunction, KvStringRef message, KvProperListRef arguments) {
    KvObject *target = nullptr;
    return KvEngineGetDefaultTarget(target) ? Send(target, isFunction, message, arguments) : nullptr;
}

KvValueRef SendTo(bool isFunction, KvStringRef message, KvCustomValueRef object, KvProperListRef arguments) {
    KvObject *target = nullptr;
    // Access comes before existence, so a locked caller gets the access error even for an object
    // that is gone.
    if (!KvEngineCheckScriptAccess() || !KvEngineCheckExists(object, target))
        return nullptr;
    return Send(target, isFunction, message, arguments);
}

void Post(KvObject *target, KvStringRef message, KvProperListRef arguments) {
    KvAutoName name;
    if (!KvNameCreate(message, name.OutRef()))
        return;
    KvExecutionContext context{};
    KvEngineContextOnDefaultStack(context);
    Parameters parameters;
    if (!KvEngineMakeParameters(context, arguments, parameters.out()))
        return;
    // Tested before take(), so that without a screen the list is still owned here and is freed.
    if (g_screen == nullptr) {
        KvErrorThrowGeneric(KvSTR("no display"));
        return;
    }
    // The screen receives the list with a delay argument of 0, and this function must not touch
    // the list afterwards.
    g_screen->addMessage(target, name, 0, parameters.take());
    // The push gives a waiting loop something to wake for, so that the message just added is
    // noticed.
    KvNotifyPush(WakeNothing, nullptr, false, false);
}

// A child widget's untargeted post runs its owner's "On" handler at once,
// with the child as the target.
void PostToOwner(KvWidgetKernel *child, KvStringRef message, KvProperListRef arguments) {
    KvWidgetKernel *owner = KvWidgetGetKernel(child->getOwner());
    if (owner == nullptr) {
        KvErrorThrowGeneric(KvSTR("no default stack"));
        return;
    }
    KvAutoString event;
    KvAutoName name;
    // The message "Ping" runs the handler "OnPing".
    if (!KvStringFormat(event.OutRef(), "On%@", message) || !KvNameCreate(event, name.OutRef()))
        return;
    // Holds the owner's value until this function ends, since the handler may drop other
    // references to it.
    KvAutoValue keptOwner;
    keptOwner.Retain(owner->getValue());
    // setTarget hands back the target it replaces. That value is kept so it can be put back once
    // the handler is done.
    KvAutoValue previous(g_widgetEventManager != nullptr ? g_widgetEventManager->setTarget(child->getValue())
                                                         : nullptr);
    owner->postEvent(name, arguments);
    // Restores the earlier target; the child's value that comes back from the swap is released
    // here.
    if (g_widgetEventManager != nullptr)
        KvValueRelease(g_widgetEventManager->setTarget(previous));
}

void PostToDefault(KvStringRef message, KvProperListRef arguments) {
    KvWidgetKernel *widget = KvWidgetGetKernel(g_currentWidget);
    // Only a child widget has an owning widget to post to. A root widget goes on to the default
    // target, which for a widget is its host.
    if (widget != nullptr && !widget->isRoot()) {
        PostToOwner(widget, message, arguments);
        return;
    }
    KvObject *target = nullptr;
    if (KvEngineGetDefaultTarget(target))
        Post(target, message, arguments);
}

void PostTo(KvStringRef message, KvCustomValueRef object, KvProperListRef arguments) {
    KvObject *target = nullptr;
    if (KvEngineCheckScriptAccess() && KvEngineCheckExists(object, target))
        Post(target, message, arguments);
}

// Unlike a send, the context is set on the target itself, and the script text runs there through
// domess.
KvValueRef Execute(KvObject *target, KvStringRef script, KvProperListRef arguments) {
    KvExecutionContext context{};
    context.ownedDelimiters = 0;
    KvExecutionContextInit(context, target, nullptr, nullptr);
    Parameters parameters;
    if (!KvEngineMakeParameters(context, arguments, parameters.out()))
        return nullptr;
    KvEngineResultClear();
    // The screen stays locked while the script runs. The unlock comes before the status test so
    // that a failed script releases it too.
    KvScreenLock();
    uint32_t status = target->domess(script, parameters.get(), false);
    KvScreenUnlock();
    // Here 0 means failure, unlike the status codes of a dispatch.
    if (status == 0) {
        KvEngineThrowScriptError();
        return nullptr;
    }
    return KvEngineTakeResult(context);
}

KvValueRef ExecuteInDefault(KvStringRef script, KvProperListRef arguments) {
    KvObject *target = nullptr;
    if (!KvEngineCheckScriptAccess() || !KvEngineGetDefaultTarget(target))
        return nullptr;
    return Execute(target, script, arguments);
}

KvValueRef ExecuteIn(KvStringRef script, KvCustomValueRef object, KvProperListRef arguments) {
    KvObject *target = nullptr;
    if (!KvEngineCheckScriptAccess() || !KvEngineCheckExists(object, target))
        return nullptr;
    return Execute(target, script, arguments);
}

} // namespace

// Builds the list in order and hands it over only when complete. On failure r_parameters is not
// written and the nodes made so far are freed with the local owner.
bool KvEngineMakeParameters(KvExecutionContext &context, KvProperListRef arguments,
                            KvMessageParameter *&r_parameters) {
    Parameters made;
    // Points at the link to fill next: first the head, then the next field of the newest node.
    // Appending thus needs no special case for the first node.
    KvMessageParameter **tail = &made.out();
    uint32_t count = arguments != nullptr ? KvProperListGetLength(arguments) : 0;
    for (uint32_t index = 0; index < count; index++) {
        // The conversion replaces the value in place, so it needs a reference of its own and not
        // the one the list holds.
        KvValueRef value = KvValueRetain(KvProperListFetchElementAtIndex(arguments, index));
        if (!KvExtensionConvertToScriptType(context, value)) {
            KvValueRelease(value);
            return false;
        }
        *tail = KvMessageParameterCreate(value);
        // Our reference is dropped before the null test, so it does not leak when no node could be
        // made.
        KvValueRelease(value);
        if (*tail == nullptr)
            return KvErrorThrowOutOfMemory();
        tail = &(*tail)->next;
    }
    r_parameters = made.take();
    return true;
}

KvValueRef KvEngineTakeResult(KvExecutionContext &context) {
    KvValueRef result = KvEngineResultGet();
    if (result == nullptr)
        return nullptr;
    // Retained because the result is borrowed from the engine and the conversion works on an owned
    // reference, which then passes to the caller.
    KvValueRetain(result);
    if (!KvExtensionConvertFromScriptType(context, kKvAnyTypeInfo, result)) {
        KvValueRelease(result);
        return nullptr;
    }
    return result;
}

KV_API KvValueRef KvEngineExecSend(bool pIsFunction, KvStringRef pMessage) {
    // A null list counts as zero arguments, so the short forms share the path of the long ones.
    return SendToDefault(pIsFunction, pMessage, nullptr);
}

KV_API KvValueRef KvEngineExecSendWithArguments(bool pIsFunction, KvStringRef pMessage, KvProperListRef pArguments) {
    return SendToDefault(pIsFunction, pMessage, pArguments);
}

KV_API KvValueRef KvEngineExecSendToScriptObject(bool pIsFunction, KvStringRef pMessage, KvCustomValueRef pTarget) {
    return SendTo(pIsFunction, pMessage, pTarget, nullptr);
}

KV_API KvValueRef KvEngineExecSendToScriptObjectWithArguments(bool pIsFunction, KvStringRef pMessage,
                                                              KvCustomValueRef pTarget, KvProperListRef pArguments) {
    return SendTo(pIsFunction, pMessage, pTarget, pArguments);
}

KV_API void KvEngineExecPost(KvStringRef pMessage) {
    // A post returns nothing, so a failure shows only as the pending error.
    PostToDefault(pMessage, nullptr);
}

KV_API void KvEngineExecPostWithArguments(KvStringRef pMessage, KvProperListRef pArguments) {
    PostToDefault(pMessage, pArguments);
}

KV_API void KvEngineExecPostToScriptObject(KvStringRef pMessage, KvCustomValueRef pTarget) {
    PostTo(pMessage, pTarget, nullptr);
}

KV_API void KvEngineExecPostToScriptObjectWithArguments(KvStringRef pMessage, KvCustomValueRef pTarget,
                                                        KvProperListRef pArguments) {
    PostTo(pMessage, pTarget, pArguments);
}

KV_API void KvEngineEvalMessageWasHandled(bool &r_handled) {
    // Tells of the last send that ended without a script error; posts and executes do not change
    // it.
    r_handled = g_lastSendHandled;
}

KV_API void KvEngineEvalMessageWasNotHandled(bool &r_notHandled) {
    r_notHandled = !g_lastSendHandled;
}

KV_API KvValueRef KvEngineExecExecuteScript(KvStringRef pScript) {
    // Both execute forms check script access before they look for a target.
    return ExecuteInDefault(pScript, nullptr);
}

KV_API KvValueRef KvEngineExecExecuteScriptWithArguments(KvStringRef pScript, KvProperListRef pArguments) {
    return ExecuteInDefault(pScript, pArguments);
}

KV_API KvValueRef KvEngineExecExecuteScriptInScriptObject(KvStringRef pScript, KvCustomValueRef pTarget) {
    return ExecuteIn(pScript, pTarget, nullptr);
}

KV_API KvValueRef KvEngineExecExecuteScriptInScriptObjectWithArguments(KvStringRef pScript, KvCustomValueRef pTarget,
                                                                       KvProperListRef pArguments) {
    return ExecuteIn(pScript, pTarget, pArguments);
}
