// Running a widget module's handlers: plain calls, dispatches in the host's
// context, events that pass on or are consumed, fan-outs over the subtree,
// the current-widget hooks and the error report through the host.
#include "engine/core/engine_globals.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_value.h"
#include "modules/extensions/library_calls.h"
#include "modules/widget/widget_kernels.h"

// Runs module handlers for a widget and restores the engine's state around them. callHandler,
// dispatch and dispatchEvent all reach the module through callInstance; they differ in the context
// they set up and in what becomes of an error. dispatchRecursive repeats dispatch over the
// subtree. The enter and leave hooks pair up around each entry, passing a token that puts the
// previous g_currentWidget back, so nested entries must leave in reverse order.
KvValueRef g_currentWidget = nullptr;
int32_t g_noScriptAccessCount = 0;

namespace {

// Keeps the widget alive across a handler call: a parent's handler may
// drop the child whose call reached it.
class RetainedWidget {
public:
    explicit RetainedWidget(KvValueRef widget) : m_widget(KvValueRetain(widget)) {}
    ~RetainedWidget() { KvValueRelease(m_widget); }
    RetainedWidget(const RetainedWidget &) = delete;
    RetainedWidget &operator=(const RetainedWidget &) = delete;

private:
    KvValueRef m_widget;
};

// A count lets locks nest: going from 1 to 2 and back to 1 leaves access refused until the outer
// lock ends too.
class ScriptAccessLock {
public:
    ScriptAccessLock() { g_noScriptAccessCount += 1; }
    ~ScriptAccessLock() { g_noScriptAccessCount -= 1; }
    ScriptAccessLock(const ScriptAccessLock &) = delete;
    ScriptAccessLock &operator=(const ScriptAccessLock &) = delete;
};

// What the enter hook hands the leave hook.
struct HandlerToken {
    // Borrowed, as g_currentWidget itself is.
    KvValueRef previous;
    // A handle, because the handler may delete the control before the leave hook runs.
    KvObjectHandle *host;
};

KvWidgetKernel *KernelAt(KvProperListRef list, uint32_t index) {
    return KvWidgetGetKernel(KvProperListFetchElementAtIndex(list, index));
}

} // namespace

bool KvWidgetKernel::findHandler(KvNameRef name, KvTypeInfoRef &r_signature) {
    if (m_instance == nullptr)
        return false;
    return KvScriptLookupHandlerInModule(KvScriptGetModuleOfInstance(m_instance), name, r_signature);
}

// False means the handler failed, and r_result is then untouched. A missing instance or handler
// counts as success with kKvNull as the result, so callers that must tell these apart use
// findHandler first.
bool KvWidgetKernel::callInstance(KvNameRef name, KvValueRef *arguments, uint32_t count, KvValueRef *r_result) {
    // Without an instance there is nothing to run.
    KvValueRef result = nullptr;
    if (m_instance != nullptr &&
        !KvScriptCallHandlerOfInstanceIfFound(m_instance, name, arguments, count, result))
        return false;
    // The caller gets a reference to release in either case, which is why kKvNull is retained too.
    if (r_result != nullptr)
        *r_result = result != nullptr ? result : KvValueRetain(kKvNull);
    else
        KvValueRelease(result);
    return true;
}

bool KvWidgetKernel::callHandler(KvNameRef name, KvValueRef *arguments, uint32_t count, KvValueRef *r_result) {
    RetainedWidget alive(m_value);
    bool called;
    {
        // The lock ends with this block, before any report, because reporting may send the host an
        // errorDialog message.
        ScriptAccessLock lock;
        called = callInstance(name, arguments, count, r_result);
    }
    if (called)
        return true;
    // Asked for after the call, since the handler may have changed where the widget is placed.
    KvWidget *host = getHost();
    if (host != nullptr)
        KvWidgetReportError(host);
    else
        KvErrorReset();
    return false;
}

// A false return means two things: with no host the error is still pending for the caller, while
// with a live host it has already been reported.
bool KvWidgetKernel::dispatch(KvNameRef name, KvValueRef *arguments, uint32_t count, KvValueRef *r_result) {
    RetainedWidget alive(m_value);
    // Held as a handle because the handler may delete the stack that was the default.
    KvAutoObjectHandle keptStack(KvObjectHandleGet(g_defaultStack));
    KvWidget *host = getHost();
    if (host == nullptr) {
        ScriptAccessLock lock;
        return callInstance(name, arguments, count, r_result);
    }
    KvAutoObjectHandle hostHandle(host);
    KvObject *hostStack = host->getStack();
    KvMessageTargetState previousTarget = KvMessageTargetSet(host, 0);
    KvObjectHandleAssign(g_defaultStack, hostStack);
    bool called = callInstance(name, arguments, count, r_result);
    // Target and default stack go back before the error is reported. If the default was A and the
    // host's stack is B, a handler that leaves B gets A restored, while one that chose C keeps C.
    KvMessageTargetRestore(previousTarget);
    // A handler that made another stack the default keeps it so.
    if (KvObjectHandleGet(g_defaultStack) == hostStack && keptStack.isValid())
        KvObjectHandleAssign(g_defaultStack, keptStack.get());
    if (!called && hostHandle.isValid())
        KvWidgetReportError(hostHandle.get());
    return called;
}

bool KvWidgetKernel::dispatchEvent(KvNameRef name, KvValueRef *arguments, uint32_t count, bool &r_pass) {
    KvTypeInfoRef signature = nullptr;
    // This must come before the dispatch: a missing handler would otherwise yield kKvNull and look
    // like an event that was consumed.
    if (!findHandler(name, signature)) {
        r_pass = true;
        return true;
    }
    KvAutoValue result;
    if (!dispatch(name, arguments, count, result.Out()))
        return false;
    // Compared by identity, so a handler that returns nothing, or anything but kKvTrue, consumes
    // the event. On failure r_pass is not set.
    r_pass = result.Get() == kKvTrue;
    return true;
}

bool KvWidgetKernel::dispatchRecursive(KvWidgetDispatchOrder order, KvNameRef name, KvValueRef *arguments,
                                       uint32_t count) {
    RetainedWidget alive(m_value);
    bool selfFirst = order == kKvWidgetDispatchSelfThenChildren || order == kKvWidgetDispatchSelfThenChildrenReversed;
    bool selfLast = order == kKvWidgetDispatchChildrenThenSelf || order == kKvWidgetDispatchChildrenReversedThenSelf;
    bool reversed = order == kKvWidgetDispatchSelfThenChildrenReversed ||
                    order == kKvWidgetDispatchChildrenReversedThenSelf ||
                    order == kKvWidgetDispatchChildrenReversedOnly;
    // Below the widget that takes nothing, each child takes its part.
    KvWidgetDispatchOrder childOrder = order;
    // With root R, child A and grandchild A1, children-only runs A and then A1 but not R; passing
    // the order down unchanged would leave out A as well.
    if (order == kKvWidgetDispatchChildrenOnly)
        childOrder = kKvWidgetDispatchSelfThenChildren;
    else if (order == kKvWidgetDispatchChildrenReversedOnly)
        childOrder = kKvWidgetDispatchSelfThenChildrenReversed;
    bool succeeded = true;
    if (selfFirst && !dispatch(name, arguments, count, nullptr))
        succeeded = false;
    // A copy: a handler may place or unplace children during the walk.
    KvAutoProperList children;
    // Copied after the widget's own first dispatch, so children its handler just placed are
    // included.
    if (m_children != nullptr && !KvProperListCopy(m_children, children.OutRef()))
        return false;
    uint32_t length = children ? KvProperListGetLength(children) : 0;
    for (uint32_t step = 0; step < length; step++) {
        // In reverse with three children, steps 0, 1 and 2 visit indexes 2, 1 and 0.
        KvWidgetKernel *child = KernelAt(children, reversed ? length - 1 - step : step);
        if (child != nullptr && !child->dispatchRecursive(childOrder, name, arguments, count))
            succeeded = false;
    }
    if (selfLast && !dispatch(name, arguments, count, nullptr))
        succeeded = false;
    return succeeded;
}

void KvWidgetReportError(KvObject *host) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, host, nullptr, nullptr);
    KvExtensionCatchError(context);
    // An error object already set is kept, so the first object to fail stays the one named.
    if (KvObjectHandleGet(g_errorObject) == nullptr)
        KvObjectHandleAssign(g_errorObject, host);
    // An empty list has nothing to show.
    if (g_executionErrors != nullptr && !g_executionErrors->isEmpty())
        host->sendErrorDialog();
}

void *KvWidgetEnterHandler(KvScriptInstanceRef, void *widget, KvValueRef *, uint32_t) {
    HandlerToken *token = new HandlerToken{g_currentWidget, nullptr};
    KvWidgetKernel *kernel = KvWidgetGetKernel(static_cast<KvValueRef>(widget));
    KvWidget *host = kernel != nullptr ? kernel->getHost() : nullptr;
    if (host != nullptr) {
        // Raised once per entry and lowered once in the leave hook, so nested handlers add up.
        host->addBusy(1);
        KvObjectHandleAssign(token->host, host);
    }
    g_currentWidget = static_cast<KvValueRef>(widget);
    return token;
}

void KvWidgetLeaveHandler(KvScriptInstanceRef, void *, void *token) {
    HandlerToken *entry = static_cast<HandlerToken *>(token);
    if (entry == nullptr)
        return;
    g_currentWidget = entry->previous;
    KvObject *host = KvObjectHandleGet(entry->host);
    // A control deleted during the handler has no count left to lower.
    if (host != nullptr)
        host->addBusy(-1);
    KvObjectHandleClear(entry->host);
    // The token belongs to one entry and is freed here, so it must not be handed in twice.
    delete entry;
}
