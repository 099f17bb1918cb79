// The least of the engine a benchmark over objects needs: the system layer,
// the script state and the predefined names, with the globals at their
// defaults; torn down in reverse order.
#pragma once

#include "engine/core/engine_globals.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_system.h"

struct KvBenchScriptEngine {
    KvBenchScriptEngine() {
        ready = KvSInitialize() && KvScriptStateInitialize() && KvPredefinedNamesInitialize();
        KvEngineResetGlobals();
    }
    ~KvBenchScriptEngine() {
        KvPredefinedNamesFinalize();
        KvScriptStateFinalize();
        KvSFinalize();
    }
    KvBenchScriptEngine(const KvBenchScriptEngine &) = delete;
    KvBenchScriptEngine &operator=(const KvBenchScriptEngine &) = delete;
    bool ready = false;
};
