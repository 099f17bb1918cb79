// One handler run for an object, inline: it is the whole of a handler
// call's start and end, and the call nodes run it for every call of a
// handler in the caller's own script. Engine thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_globals.h"
#include "engine/core/recursion_guard.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_handler_run.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/script_state.h"

class KvParentScriptUse;

// The rare steps, out of line: the recursion limit's error, a traced run,
// a call node's run while g_handlerRunHooks is set (as a message's run),
// and the failed handler's line in the error list.
KvEngineStatus KvHandlerRunRefused(KvObject *object);
KvEngineStatus KvHandlerRunTraced(KvExecutionContext &context, KvScriptHandler *handler,
                                  KvMessageParameter *parameters);
KvEngineStatus KvHandlerRunHooked(KvObject *object, KvObject *holder, KvScriptHandler *handler,
                                  KvMessageParameter *parameters, KvParentScriptUse *use);
void KvHandlerRunFailed(KvObject *holder);

// True when the machine stack in use exceeds the recursion limit while the
// guard is on.
inline bool KvMessageRecursionLimitExceeded(void) {
    if (!g_checkNativeStack || g_nativeStackBase == 0)
        return false;
    char here;
    uintptr_t position = reinterpret_cast<uintptr_t>(&here);
    uintptr_t used = position > g_nativeStackBase ? position - g_nativeStackBase : g_nativeStackBase - position;
    return used > g_recursionLimit;
}

// What a handler run binds: a call's message parameters. (The call nodes
// also pass their reals alone, handler_call_statement.cpp.) list() gives
// the parameters for whatever takes a list: a traced run, a pass.
class KvListArguments {
public:
    explicit KvListArguments(KvMessageParameter *parameters) : m_parameters(parameters) {}
    KvMessageParameter *list() { return m_parameters; }
    [[gnu::always_inline]] KvEngineStatus run(KvExecutionContext &context, KvScriptHandler *handler) {
        return handler->runInline(context, m_parameters);
    }

private:
    KvMessageParameter *m_parameters;
};

// The object received the message; the holder is the object whose script
// has the handler (a behaviour or the object). The call nodes test the
// recursion limit in the guard kept from its globals and the rare hooks in
// g_handlerRunHooks; a message's run reads the globals themselves.
template <typename Arguments, bool kFromCallSite = false>
[[gnu::always_inline]] inline KvEngineStatus KvHandlerRunWith(KvObject *object, KvObject *holder,
                                                              KvScriptHandler *handler, Arguments &arguments,
                                                              KvParentScriptUse *use) {
    char here;
    if (kFromCallSite ? KvRecursionGuardPassed(reinterpret_cast<uintptr_t>(&here))
                      : KvMessageRecursionLimitExceeded()) [[unlikely]]
        return KvHandlerRunRefused(object);
    if constexpr (kFromCallSite) {
        if (g_handlerRunHooks) [[unlikely]]
            return KvHandlerRunHooked(object, holder, handler, arguments.list(), use);
    } else if (g_messageNotifications) [[unlikely]] {
        object->notifyMessageHandled(handler->getKind(), handler->getName(), true);
    }
    holder->addBusy(1);
    // Not zero-filled first: Init sets every field, reading only the owned
    // delimiters before it does.
    KvExecutionContext context;
    context.ownedDelimiters = 0;
    KvExecutionContextInit(context, object, holder->getHandlers(), handler);
    context.parentScript = use;
    // Handlers of objects in the trace stack run traced, but not those a
    // debugger message runs (they would trace themselves).
    KvObject *traceStack = kFromCallSite ? nullptr : KvObjectHandleGet(g_traceStack);
    KvEngineStatus status = traceStack != nullptr && !g_traceEnabled && g_debuggerMessageDepth == 0 &&
                                    object->getStack() == traceStack
                                ? KvHandlerRunTraced(context, handler, arguments.list())
                                : arguments.run(context, handler);
    if (status == kKvEngineStatusError) [[unlikely]]
        KvHandlerRunFailed(holder);
    holder->addBusy(-1);
    return status;
}

[[gnu::always_inline]] inline KvEngineStatus KvHandlerRun(KvObject *object, KvObject *holder,
                                                          KvScriptHandler *handler, KvMessageParameter *parameters,
                                                          KvParentScriptUse *use) {
    KvListArguments arguments(parameters);
    return KvHandlerRunWith(object, holder, handler, arguments, use);
}

// A handler of the object's own script run as handleInOwnScript runs it;
// a run that ends normally needs nothing more.
template <typename Arguments, bool kFromCallSite = false>
[[gnu::always_inline]] inline KvEngineStatus KvRunOwnScriptHandler(KvObject *object, KvScriptHandler *handler,
                                                                   uint32_t kind, KvNameRef name,
                                                                   Arguments &arguments) {
    bool targetExisted = KvObjectHandleGet(g_messageTarget) != nullptr;
    KvEngineStatus status = KvHandlerRunWith<Arguments, kFromCallSite>(object, object, handler, arguments, nullptr);
    if (status == kKvEngineStatusNormal) [[likely]]
        return status;
    return object->endOwnScriptRun(status, targetExisted, kind, name, arguments.list());
}

// Always inline: the call nodes' path runs it, with the handler's run, on
// every call of a handler in the caller's own script.
[[gnu::always_inline]] inline KvEngineStatus KvObject::runOwnScriptHandler(KvScriptHandler *handler, uint32_t kind,
                                                                           KvNameRef name,
                                                                           KvMessageParameter *parameters) {
    KvListArguments arguments(parameters);
    return KvRunOwnScriptHandler(this, handler, kind, name, arguments);
}
