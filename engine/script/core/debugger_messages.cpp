// The debugger's messages: the core that sends one and holds the traced
// handler in a nested wait until the debugger sets the traceReturn, and the
// hooks built on it (before a statement, on an execution error, the
// breakpoint statement, the end of a traced run, a watched change).
#include "engine/script/core/debugger_state.h"

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/main_loop.h"
#include "engine/core/object_services.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/model/message_routine.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/objects/model/script_settings.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"

uint16_t g_debugContextIndex = kKvNoDebugContext;
uint32_t g_debuggerMessageDepth = 0;
uintptr_t g_debugWindow = 0;

namespace {

// The error text names the object the failing handler ran in.
constexpr uint16_t kErrorObjectHint = 353;
// traceUntil's value for "every statement".
constexpr uint16_t kTraceEveryDepth = 65535;

// "traceError" is never sent while one is handled.
bool s_sendingTraceError = false;

uintptr_t WindowOf(KvObject *stack) {
    return stack != nullptr && g_objectServices != nullptr ? g_objectServices->getStackWindow(stack) : 0;
}

KvNameRef HandlerName(const KvExecutionContext &context) {
    return context.handler != nullptr ? context.handler->getName() : kKvEmptyName;
}

// The position is stored only in a context that the stack records.
void StorePosition(KvExecutionContext &context, uint16_t line, uint16_t column) {
    if (g_executionContextStackDepth < kKvDebuggerContextLimit) {
        context.line = line;
        context.column = column;
    }
}

KvEngineStatus SendWithValues(KvExecutionContext &context, KvNameRef message, const KvValueRef *values,
                              uint32_t count) {
    KvMessageParameter *parameters = count > 0 ? KvMessageParameterListMake(values, count) : nullptr;
    if (count > 0 && parameters == nullptr)
        return kKvEngineStatusError;
    KvEngineStatus status = context.sendDebuggerMessage(message, parameters);
    KvMessageParameterListFree(parameters);
    return status;
}

// The execution-error list's text with the code at the position and the
// object's long id below it. The list itself is left as it is.
bool MakeErrorText(KvExecutionContext &context, uint16_t code, uint16_t line, uint16_t column,
                   KvStringRef &r_text) {
    KvScriptErrorList extra;
    extra.add(code, line, column);
    KvAutoString longId;
    if (context.object->getLongId(longId.OutRef()))
        extra.addValue(kErrorObjectHint, line, column, longId);
    KvAutoString existing, added, joined;
    if (!g_executionErrors->copyText(existing.OutRef()) || !extra.copyText(added.OutRef()) ||
        !KvStringMutableCopy(existing, joined.OutRef()))
        return false;
    if (!KvStringIsEmpty(joined) && !KvStringIsEmpty(added) && !KvStringAppendChar(joined, '\n'))
        return false;
    if (!KvStringAppend(joined, added))
        return false;
    r_text = joined.Take();
    return true;
}

} // namespace

KvObject *KvDebuggerScriptOwner(const KvExecutionContext &context) {
    if (context.parentScript != nullptr) {
        KvObject *behaviour = static_cast<KvParentScriptUse *>(context.parentScript)->getParent()->getObject();
        if (behaviour != nullptr)
            return behaviour;
    }
    return context.object;
}

KvEngineStatus KvExecutionContext::sendDebuggerMessage(KvNameRef message, KvMessageParameter *parameters) {
    if (object == nullptr || message == nullptr)
        return kKvEngineStatusNotHandled;
    // The debugger's handlers run as a top-level event would.
    KvLockState lockState;
    KvLockStateSave(lockState);
    KvLockStateReset(true);
    bool wasTracing = g_traceEnabled;
    g_traceEnabled = false;
    uintptr_t savedWindow = g_debugWindow;
    KvObject *traceStack = KvObjectHandleGet(g_traceStack);
    g_debugWindow = WindowOf(traceStack != nullptr ? traceStack : object->getStack());
    KvAutoValue savedResult;
    if (KvEngineResultGet() != nullptr)
        savedResult.Retain(KvEngineResultGet());
    KvEngineResultClear();
    uint32_t savedResultMode = g_resultMode;
    g_traceReturn = false;
    g_traceAbort = false;
    g_debuggerMessageDepth += 1;
    // Objects deleted by the debugger's handlers wait for the outer frame.
    KvDeletionPoolDisable();

    KvAutoObjectHandle receiver(object);
    KvEngineStatus status = KvObject::message(object, message, parameters, true, false, false);
    bool abortSeen = false;
    if (status == kKvEngineStatusNormal) {
        while (!g_traceReturn && !g_quitFlag && g_screen != nullptr) {
            // Without a window only a pending message can still set the
            // traceReturn; with none left the wait would never end.
            if (g_noUi && g_screen->getPendingMessages().count() == 0)
                break;
            KvLockStateReset(true);
            g_screen->wait(g_waitCap, true, true);
        }
        if (KvObjectHandleGet(g_traceDoneHandle) == nullptr && receiver.get() != nullptr)
            KvObjectHandleAssign(g_traceDoneHandle, receiver.get());
        if (g_traceAbort) {
            g_traceAbort = false;
            abortSeen = true;
        } else {
            g_traceEnabled = KvObjectHandleGet(g_traceStack) != nullptr;
        }
    } else {
        g_traceEnabled = wasTracing;
    }

    KvDeletionPoolEnable();
    g_debuggerMessageDepth -= 1;
    KvEngineResultSet(savedResult);
    g_resultMode = savedResultMode;
    lockState.restore();
    if (abortSeen)
        g_abortRequested = true;
    g_debugWindow = savedWindow;
    return status;
}

KvEngineStatus KvDebuggerSendTraceMessage(KvExecutionContext &context, KvNameRef message, uint16_t line,
                                          uint16_t column, uint16_t errorCode, KvStringRef text) {
    if (context.object == nullptr || message == nullptr)
        return kKvEngineStatusNotHandled;
    StorePosition(context, line, column);
    KvExecutionContextStackEntry entry(context);
    KvAutoString lineText, columnText, errorText;
    if (!KvFormatUnsigned(line, lineText.OutRef()) || !KvFormatUnsigned(column, columnText.OutRef()))
        return kKvEngineStatusError;
    KvValueRef values[4] = {HandlerName(context), lineText, columnText, nullptr};
    uint32_t count = 3;
    if (errorCode != 0) {
        if (!MakeErrorText(context, errorCode, line, column, errorText.OutRef()))
            return kKvEngineStatusError;
        values[count++] = errorText;
    } else if (text != nullptr && !KvStringIsEmpty(text)) {
        values[count++] = text;
    }
    KvEngineStatus status = SendWithValues(context, message, values, count);
    // A handled error is retried: what it recorded is done with. Without a
    // traceReturn (no display to wait on, nobody set it) or once the engine
    // quits nothing was fixed, and a retry would only fail again.
    if (errorCode != 0 && status == kKvEngineStatusNormal) {
        if (!g_traceReturn || g_quitFlag)
            return kKvEngineStatusNotHandled;
        g_executionErrors->clear();
    }
    return status;
}

void KvExecutionContext::debugTrace(uint16_t traceLine, uint16_t traceColumn) {
    // The one-off handler of message-box text is not followed.
    if (handler != nullptr && KvNameIsEqualToCaseless(handler->getName(), g_messageName))
        return;
    if (g_traceEnabled &&
        (g_traceUntil == kTraceEveryDepth || g_traceUntil == g_executionContextStackDepth)) {
        g_traceUntil = kTraceEveryDepth;
        KvDebuggerSendTraceMessage(*this, g_traceName, traceLine, traceColumn, 0, nullptr);
        return;
    }
    if (g_breakpointCount != 0)
        KvDebuggerSendBreakpointsAt(*this, KvDebuggerScriptOwner(*this), traceLine, traceColumn);
}

bool KvDebuggerTraceAt(KvExecutionContext &context, uint16_t line, uint16_t column) {
    context.debugTrace(line, column);
    return !g_abortRequested;
}

bool KvExecutionContext::debugError(uint16_t errorLine, uint16_t errorColumn, uint16_t code) {
    if (g_screen != nullptr)
        g_screen->breakModalLoops();
    if (s_sendingTraceError || object == nullptr)
        return false;
    // The error-suppression count is left as it was, so an unhandled error
    // is still reported by the normal path.
    s_sendingTraceError = true;
    KvEngineStatus status = KvDebuggerSendTraceMessage(*this, g_traceErrorName, errorLine, errorColumn, code, nullptr);
    s_sendingTraceError = false;
    return status == kKvEngineStatusNormal;
}

void KvExecutionContext::debugBreak(uint16_t breakLine, uint16_t breakColumn) {
    if (g_screen != nullptr)
        g_screen->breakModalLoops();
    KvDebuggerSendTraceMessage(*this, g_traceBreakName, breakLine, breakColumn, 0, nullptr);
}

void KvDebuggerSendTraceDone(KvExecutionContext &context) {
    if (context.object == nullptr)
        return;
    KvExecutionContextStackEntry entry(context);
    context.sendDebuggerMessage(g_traceDoneName, nullptr);
}

void KvDebuggerSendTraceDoneTo(KvObject *object) {
    if (object == nullptr)
        return;
    KvExecutionContext context{};
    KvExecutionContextInit(context, object, nullptr, nullptr);
    context.sendDebuggerMessage(g_traceDoneName, nullptr);
}

void KvDebuggerUpdateVariable(KvExecutionContext &context, KvValueRef value, KvNameRef name) {
    KvDebuggerUpdateVariableWithValues(context, value, name);
}

void KvDebuggerUpdateVariableWithValues(KvExecutionContext &context, KvValueRef value, KvValueRef name) {
    if (context.object == nullptr)
        return;
    KvExecutionContextStackEntry entry(context);
    KvAutoString lineText;
    if (!KvFormatUnsigned(context.line, lineText.OutRef()))
        return;
    KvValueRef values[3] = {lineText, name, value != nullptr ? value : kKvEmptyString};
    SendWithValues(context, g_updateVariableName, values, 3);
}
