/*
 * Carries URL operations to scripts as messages and runs a fallback when no handler takes them.
 * Installing publishes a static table of two functions; a message sent through it goes to the
 * context's object, and the returned status decides whether the fallback runs. The fallbacks have
 * empty bodies, so an unclaimed message changes nothing and still counts as sent.
 */
#include "engine/script/exec/url_script_bridge.h"

#include <cstring>

#include "engine/core/url_path.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// The URL is taken from the last parameter, which is why an empty list returns at once. Messages
// that also read the first parameter require exactly two, so parameters[0] is never the URL
// itself.
void RunFallback(KvObject *object, const char *message, const KvValueRef *parameters, uint32_t count) {
    if (count == 0)
        return;
    KvStringRef url = static_cast<KvStringRef>(parameters[count - 1]);
    if (strcmp(message, "loadURL") == 0 && count == 2)
        KvUrlFallbackLoad(object, static_cast<KvStringRef>(parameters[0]), url);
    else if (strcmp(message, "getURL") == 0)
        KvUrlFallbackGet(object, url);
    else if (strcmp(message, "putURL") == 0 && count == 2)
        KvUrlFallbackPut(object, parameters[0], url);
    else if (strcmp(message, "postURL") == 0 && count == 2)
        KvUrlFallbackPost(object, parameters[0], url);
    else if (strcmp(message, "deleteURL") == 0)
        KvUrlFallbackDelete(object, url);
    else if (strcmp(message, "unloadURL") == 0)
        KvUrlFallbackUnload(object, url);
}

bool SendMessage(KvExecutionContext *context, const char *message, const KvValueRef *parameters, uint32_t count) {
    KvObject *object = context != nullptr ? context->object : nullptr;
    // Without a context or object there is nobody to ask: the call succeeds with neither message
    // nor fallback.
    if (object == nullptr)
        return true;
    KvAutoName name;
    if (!KvNameCreateWithNativeChars(message, uint32_t(strlen(message)), name.OutRef()))
        return false;
    KvMessageParameter *list = nullptr;
    // Points at the link to fill next, so the parameters are chained in array order.
    KvMessageParameter **tail = &list;
    for (uint32_t i = 0; i < count; i++) {
        KvMessageParameter *parameter = KvMessageParameterCreate(parameters[i]);
        if (parameter == nullptr) {
            KvMessageParameterListFree(list);
            return false;
        }
        *tail = parameter;
        tail = &parameter->next;
    }
    KvEngineStatus status = KvObject::message(object, name, list, true, true, false);
    // The list can go before the fallback runs, since that reads the caller's array instead.
    KvMessageParameterListFree(list);
    if (status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled ||
        status == kKvEngineStatusNoSuchHandler)
        RunFallback(object, message, parameters, count);
    return status != kKvEngineStatusError;
}

void SetContextError(KvExecutionContext *context) {
    if (context != nullptr)
        context->status = kKvEngineStatusError;
}

// Filled by position, so the functions must keep the order of the struct's fields.
const KvUrlScriptBridge kBridge = {SendMessage, SetContextError};

} // namespace

void KvUrlScriptBridgeInstall(void) {
    g_urlScriptBridge = &kBridge;
}

void KvUrlFallbackDelete(KvObject *, KvStringRef) {}
void KvUrlFallbackLoad(KvObject *, KvStringRef, KvStringRef) {}
void KvUrlFallbackUnload(KvObject *, KvStringRef) {}
void KvUrlFallbackPost(KvObject *, KvValueRef, KvStringRef) {}
void KvUrlFallbackPut(KvObject *, KvValueRef, KvStringRef) {}
void KvUrlFallbackGet(KvObject *, KvStringRef) {}
