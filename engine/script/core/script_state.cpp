/*
 * Defines the script engine's shared state, and makes and frees its two error lists.
 * KvScriptStateFinalize also releases the last thrown value; the flags and counters keep whatever
 * they held.
 */
#include "engine/script/core/script_state.h"

#include <new>

#include "engine/script/core/script_errors.h"
#include "foundation/kv_value.h"

KvScriptErrorList *g_parseErrors = nullptr;
KvScriptErrorList *g_executionErrors = nullptr;
uint32_t g_errorSuppressCount = 0;
uint32_t g_tryDepth = 0;
KvDebuggerActivity g_debuggerActivity = {0, false, {0, 0, 0}};
bool g_lockErrors = false;
bool g_explicitVariables = false;
bool g_abortRequested = false;
uint32_t g_resultMode = 0;
void *g_thrownErrorValue = nullptr;

bool KvScriptStateInitialize(void) {
    g_parseErrors = new (std::nothrow) KvScriptErrorList();
    g_executionErrors = new (std::nothrow) KvScriptErrorList();
    // Finalize frees whichever list was made, since deleting a null pointer does nothing, and
    // leaves both null.
    if (g_parseErrors == nullptr || g_executionErrors == nullptr) {
        KvScriptStateFinalize();
        return false;
    }
    return true;
}

void KvScriptStateFinalize(void) {
    delete g_parseErrors;
    delete g_executionErrors;
    g_parseErrors = nullptr;
    g_executionErrors = nullptr;
    KvValueRelease(g_thrownErrorValue);
    g_thrownErrorValue = nullptr;
}
