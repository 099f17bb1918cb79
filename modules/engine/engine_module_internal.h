// What the engine module's files share: the script-object payload, the lock
// and existence checks, the module's errors and state.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
struct KvMessageParameter;

// Set by every completed send.
extern bool g_lastSendHandled;
// Lines waiting for the next "logChanged" (null while the module is stopped).
extern KvStringRef g_engineLogBuffer;
extern bool g_engineLogFlushPending;

// A new script object (null object: one that does not exist); false with the
// error pending.
bool KvEngineScriptObjectCreate(KvObject *object, uint32_t part, KvCustomValueRef &r_value);
// The object, or null when it is gone; the part.
KvObject *KvEngineScriptObjectGet(KvCustomValueRef value);
uint32_t KvEngineScriptObjectGetPart(KvCustomValueRef value);

// False with "script access not allowed" pending while widget code may not
// touch scripts.
bool KvEngineCheckScriptAccess(void);
// The object of a script object; false with "object does not exist" pending
// when it is gone.
bool KvEngineCheckExists(KvCustomValueRef value, KvObject *&r_object);
bool KvEngineThrowScriptError(void);

// A context whose object is the default stack (or none).
void KvEngineContextOnDefaultStack(KvExecutionContext &r_context);

// The elements of the list as script values in parameter nodes (none for a
// null list); false with the conversion's error pending, nothing made.
bool KvEngineMakeParameters(KvExecutionContext &context, KvProperListRef arguments,
                            KvMessageParameter *&r_parameters);
// The engine result as a module value, or null when it holds none.
KvValueRef KvEngineTakeResult(KvExecutionContext &context);

// The browser library's three run-loop entries, replaceable by tests.
struct KvEngineBrowserRunloopEntries {
    void (*setWaitFunction)(bool (*)(void));
    void (*setBreakWaitFunction)(void (*)(void));
    bool (*getRunloopCallback)(void (**r_callback)(void *), void **r_context);
};
// Installs the entries (null restores the library's own); answers the previous.
KvEngineBrowserRunloopEntries KvEngineSetBrowserRunloopEntries(const KvEngineBrowserRunloopEntries *entries);
// Forgets the browser's action and users (module stop).
void KvEngineBrowserRunloopReset(void);
