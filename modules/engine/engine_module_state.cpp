// The engine module's start and stop, its two error types, and the checks
// every operation begins with.
#include <iterator>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_error.h"
#include "foundation/kv_named_error_rows.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"
#include "modules/widget/kv_widget_kernel.h"

// Creates and releases what the module's operations share, and gives them their common checks. The
// log buffer also marks the module as started: it is made last, and while it exists another start
// returns at once. The checks throw the error types made at start, so they rely on the module
// having been initialized.
KvTypeInfoRef kKvEngineScriptObjectDoesNotExistErrorTypeInfo = nullptr;
KvTypeInfoRef kKvEngineScriptObjectNoContextErrorTypeInfo = nullptr;
KvStringRef g_engineLogBuffer = nullptr;

// Made in engine_script_objects.cpp.
bool KvEngineScriptObjectTypeCreate(void);
void KvEngineScriptObjectTypeRelease(void);

namespace {

// Each row carries the address of its type variable, so the same table serves creation and
// release.
const KvNamedErrorRow kErrorRows[] = {
    {&kKvEngineScriptObjectDoesNotExistErrorTypeInfo, "com.ombrelix.engine.ScriptObjectDoesNotExistError",
     "object does not exist"},
    {&kKvEngineScriptObjectNoContextErrorTypeInfo, "com.ombrelix.engine.ScriptObjectNoContextError",
     "script access not allowed"},
};

} // namespace

KV_API bool KvEngineModuleInitialize(void) {
    if (g_engineLogBuffer != nullptr)
        return true;
    // The order matters: the buffer comes last, so it is not set unless the steps before it
    // succeeded.
    if (!KvNamedErrorRowsCreate(kErrorRows, std::size(kErrorRows), "engine") || !KvEngineScriptObjectTypeCreate() ||
        !KvStringCreateMutable(0, g_engineLogBuffer)) {
        // A failed start is undone by the ordinary stop, which therefore has to cope with a start
        // that got only part of the way.
        KvEngineModuleFinalize();
        return false;
    }
    // A count left from an earlier run would keep script access locked.
    g_noScriptAccessCount = 0;
    g_engineLogFlushPending = false;
    return true;
}

// Both error types go: the no-context one is made here too.
KV_API void KvEngineModuleFinalize(void) {
    KvEngineBrowserRunloopReset();
    KvValueRelease(g_engineLogBuffer);
    // Null makes later log lines vanish without an error and lets the next start run in full.
    g_engineLogBuffer = nullptr;
    KvEngineScriptObjectTypeRelease();
    KvNamedErrorRowsRelease(kErrorRows, std::size(kErrorRows));
}

bool KvEngineCheckScriptAccess(void) {
    // The lock is a count, so locks can nest; access returns when it is back at 0.
    return g_noScriptAccessCount <= 0 || KvNamedErrorThrow(kKvEngineScriptObjectNoContextErrorTypeInfo);
}

bool KvEngineCheckExists(KvCustomValueRef value, KvObject *&r_object) {
    // r_object is written on failure too, and is then null.
    r_object = KvEngineScriptObjectGet(value);
    return r_object != nullptr || KvNamedErrorThrow(kKvEngineScriptObjectDoesNotExistErrorTypeInfo);
}

bool KvEngineThrowScriptError(void) {
    return KvErrorThrowGeneric(KvSTR("script error"));
}

void KvEngineContextOnDefaultStack(KvExecutionContext &r_context) {
    r_context.ownedDelimiters = 0;
    KvExecutionContextInit(r_context, KvObjectHandleGet(g_defaultStack), nullptr, nullptr);
}
