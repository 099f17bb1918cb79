// The set-up the script-operation fuzz targets share: the foundation on
// halvex-mac's record, the script state, a context, and dates in UTC.
#pragma once

#include <cstdlib>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_error.h"
#include "foundation/platform_record.h"

inline KvExecutionContext &FuzzScriptContext() {
    static KvExecutionContext s_context{};
    return s_context;
}

inline void FuzzScriptInitialize() {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvScriptStateInitialize())
        abort();
    KvExecutionContextInit(FuzzScriptContext(), nullptr, nullptr, nullptr);
}

// A fresh status and empty error lists for one input.
inline KvExecutionContext &FuzzScriptReset() {
    KvExecutionContext &context = FuzzScriptContext();
    context.status = kKvEngineStatusNormal;
    g_executionErrors->clear();
    KvErrorReset();
    return context;
}
