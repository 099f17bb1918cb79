// The module runtime's start and stop with the builtin modules the players
// carry: each start, with the walk that first asks for them, reads, links
// and validates every one of them.
#include <benchmark/benchmark.h>

#include "foundation/kv_error.h"
#include "foundation/kv_system.h"
#include "modules/kv_script.h"

namespace {

void BM_StartWithBuiltinModules(benchmark::State &state) {
    if (!KvSInitialize()) {
        state.SkipWithError("the system layer did not start");
        return;
    }
    int64_t modules = 0;
    for (auto _ : state) {
        if (!KvScriptInitialize()) {
            state.SkipWithError("the module runtime did not start");
            break;
        }
        modules = 0;
        KvScriptForEachBuiltinModule(
            [](void *context, KvScriptModuleRef) {
                ++*static_cast<int64_t *>(context);
                return true;
            },
            &modules);
        KvScriptFinalize();
    }
    state.counters["modules"] = double(modules);
    KvErrorReset();
    KvSFinalize();
}
BENCHMARK(BM_StartWithBuiltinModules)->Unit(benchmark::kMillisecond);

} // namespace
