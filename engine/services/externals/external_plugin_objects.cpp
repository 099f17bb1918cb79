/*
 * Lets plug-ins hold engine objects through counted handles, send them messages and ask for the
 * objects of the current context. An entry that takes a handle refuses a null one first, and a
 * send then checks that the object still exists, because a handle can outlive it. A send turns its
 * text and variables into a message name and a parameter list, dispatches them and translates the
 * engine's status for the plug-in. Context queries read the execution context stack, the default
 * stack and the message target, and hand out a new reference that the plug-in must release.
 */
#include "engine/services/externals/external_plugin_objects.h"

#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/services/externals/external_plugin_values.h"
#include "engine/services/externals/external_script_guard.h"
#include "engine/services/externals/external_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

enum : uint32_t {
    kNoMessage = 25,
    kNoArguments = 26,
    kObjectGone = 29,
    kNoDefaultStack = 30,
};

// What became of a sent message. It travels through r_status, apart from the entry's own answer,
// which tells whether the send could be attempted.
enum : uint32_t { kSentHandled = 0, kSentNotHandled = 1, kSentPassed = 2, kSentError = 3, kSentExited = 4 };

// The engine's finer distinctions are folded together: a missing handler counts as not handled,
// and pass-all counts as passed. A status not listed here counts as handled.
uint32_t SentStatus(KvEngineStatus status) {
    switch (status) {
    case kKvEngineStatusNotHandled:
    case kKvEngineStatusNoSuchHandler:
        return kSentNotHandled;
    case kKvEngineStatusPass:
    case kKvEngineStatusPassAll:
        return kSentPassed;
    case kKvEngineStatusError:
        return kSentError;
    case kKvEngineStatusExitAll:
        return kSentExited;
    default:
        return kSentHandled;
    }
}

// x_tail points at the link that the next parameter goes into, first the list head and then the
// last node's next field, so order is kept without walking the list. A null argument or value
// becomes the empty string. On failure nothing is linked, and the list can still be freed as it
// stands.
bool AppendParameter(KvMessageParameter **&x_tail, KvExternalVariable *argument) {
    KvValueRef value = argument != nullptr ? argument->getValue() : nullptr;
    KvMessageParameter *parameter = KvMessageParameterCreate(value != nullptr ? value : kKvEmptyString);
    if (parameter == nullptr)
        return false;
    *x_tail = parameter;
    x_tail = &parameter->next;
    return true;
}

// The caller picks the code for a missing object, since each query reports that differently. On
// failure r_value is left unwritten.
uint32_t WriteHandle(KvObject *object, void *r_value, uint32_t missing) {
    KvObjectHandle *handle = object != nullptr ? object->getHandle() : nullptr;
    if (handle == nullptr || !handle->isValid())
        return missing;
    *static_cast<KvPluginObjectRef *>(r_value) = KvPluginObjectFromHandle(handle->retain());
    return kKvPluginSuccess;
}

} // namespace

// A vanished object is a normal result here: the flag becomes 0 and the answer is success. A null
// handle is an error.
uint32_t KvPluginObjectExists(KvPluginObjectRef object, uint8_t *r_exists) {
    KvObjectHandle *handle = KvPluginObjectHandle(object);
    if (handle == nullptr)
        return kKvPluginNoObject;
    if (r_exists == nullptr)
        return kKvPluginNoValue;
    *r_exists = handle->isValid() ? 1 : 0;
    return kKvPluginSuccess;
}

uint32_t KvPluginObjectRetain(KvPluginObjectRef object) {
    KvObjectHandle *handle = KvPluginObjectHandle(object);
    if (handle == nullptr)
        return kKvPluginNoObject;
    handle->retain();
    return kKvPluginSuccess;
}

// Gives back one reference, either from KvPluginObjectRetain or from an entry that handed out the
// handle.
uint32_t KvPluginObjectRelease(KvPluginObjectRef object) {
    KvObjectHandle *handle = KvPluginObjectHandle(object);
    if (handle == nullptr)
        return kKvPluginNoObject;
    handle->release();
    return kKvPluginSuccess;
}

// Returns success once the message has been prepared, even if the script then failed or was
// refused, so a plug-in has to read r_status to learn the result.
uint32_t KvPluginObjectSend(KvPluginObjectRef target, uint32_t options, const char *message,
                            KvPluginVariableRef *arguments, uint32_t count, uint32_t *r_status) {
    KvObjectHandle *handle = KvPluginObjectHandle(target);
    if (handle == nullptr)
        return kKvPluginNoObject;
    if (message == nullptr)
        return kNoMessage;
    if (arguments == nullptr && count != 0)
        return kNoArguments;
    KvObject *object = handle->get();
    if (object == nullptr)
        return kObjectGone;
    KvAutoString text;
    KvAutoName name;
    if (!KvPluginStringFromUtf8(message, text.OutRef()) || !KvNameCreate(text, name.OutRef())) {
        KvErrorReset();
        return kKvPluginFailed;
    }
    KvMessageParameter *parameters = nullptr;
    KvMessageParameter **tail = &parameters;
    for (uint32_t i = 0; i < count; i++)
        if (!AppendParameter(tail, arguments[i])) {
            // Parameters made before the failing one are already linked, so freeing the head frees
            // them too.
            KvMessageParameterListFree(parameters);
            KvErrorReset();
            return kKvPluginFailed;
        }
    // This initial value is what the plug-in sees if running script is refused below and nothing
    // is dispatched.
    uint32_t sent = kSentError;
    if (!KvExternalScriptRefused()) {
        // The send's errors are the plug-in's to see in the status, not the caller's.
        bool hadErrors = g_executionErrors != nullptr && !g_executionErrors->isEmpty();
        // The options act as a single switch: zero dispatches with 1 and any other value with 2.
        sent = SentStatus(KvObject::dispatch(object, options != 0 ? 2 : 1, name, parameters));
        // A handler can end normally while an abort has been requested, and that is reported as
        // exited rather than handled.
        if (sent == kSentHandled && g_abortRequested)
            sent = kSentExited;
        // Errors are cleared just when the list was empty before the send. If the caller already
        // had some, clearing would lose them as well.
        if (!hadErrors && g_executionErrors != nullptr)
            g_executionErrors->clear();
    }
    KvMessageParameterListFree(parameters);
    if (r_status != nullptr)
        *r_status = sent;
    return kKvPluginSuccess;
}

// The return value says whether the query number is known, and r_answer says how it went. A known
// query with no object returns true with an error code, and an unknown one leaves r_answer
// untouched.
bool KvPluginQueryObject(uint32_t query, void *r_value, uint32_t &r_answer) {
    KvExecutionContext *context =
        g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1] : nullptr;
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    switch (query) {
    case 1:
        r_answer = WriteHandle(context != nullptr ? context->object : nullptr, r_value, kKvPluginFailed);
        return true;
    case 2:
        r_answer = WriteHandle(KvObjectHandleGet(g_messageTarget), r_value, kKvPluginNoObject);
        return true;
    case 12:
        r_answer = WriteHandle(stack, r_value, kNoDefaultStack);
        return true;
    case 13:
        // The stack is tested first because its current card is asked for through it. A missing
        // stack and a missing card give different codes.
        r_answer = stack == nullptr ? kNoDefaultStack : WriteHandle(stack->getCurrentCard(), r_value, kKvPluginFailed);
        return true;
    default:
        return false;
    }
}
