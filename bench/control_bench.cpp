// Loops run by a parsed handler: "repeat with" over integer arithmetic and
// "repeat for each item" over a growing text. Two sizes each: the time per
// pass stays flat, so a pass costs the same however long the loop runs.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// Parses the script and runs its "loop" handler once per benchmark round.
void RunLoopHandler(benchmark::State &state, const std::string &script, int64_t passes) {
    if (!KvScriptStateInitialize() || !KvPredefinedNamesInitialize() || !KvDeletionPoolInitialize()) {
        state.SkipWithError("script state failed to start");
        return;
    }
    {
        KvParsedScript parsed;
        KvAutoString text;
        KvScriptHandler *handler = nullptr;
        if (!KvStringCreateWithCString(script.c_str(), text.OutRef()) || !parsed.parseText(nullptr, text) ||
            KvParsedScriptFindHandler(&parsed, kKvHandlerKindMessage, KvNAME("loop"), handler) !=
                kKvEngineStatusNormal) {
            state.SkipWithError("the loop script did not parse");
        } else {
            for (auto _ : state) {
                KvExecutionContext context{};
                KvExecutionContextInit(context, nullptr, &parsed, handler);
                if (handler->run(context, nullptr) != kKvEngineStatusNormal) {
                    state.SkipWithError("the loop failed");
                    break;
                }
            }
            state.SetItemsProcessed(state.iterations() * passes);
        }
    }
    KvScriptVariablesFinalize();
    KvDeletionPoolFinalize();
    KvPredefinedNamesFinalize();
    KvScriptStateFinalize();
}

void BM_RepeatWithArithmetic(benchmark::State &state) {
    RunLoopHandler(state,
                   "on loop\n  put 0 into total\n  repeat with i = 1 to " + std::to_string(state.range(0)) +
                       "\n    put total + i * 2 - 1 into total\n  end repeat\nend loop\n",
                   state.range(0));
}
BENCHMARK(BM_RepeatWithArithmetic)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The text is built by doubling (2 to the argument items), so the walk is
// what is measured.
void BM_RepeatForEachItem(benchmark::State &state) {
    RunLoopHandler(state,
                   "on loop\n  put \"item,\" into tText\n  repeat " + std::to_string(state.range(0)) +
                       "\n    put tText after tText\n  end repeat\n  put 0 into tCount\n"
                       "  repeat for each item tItem in tText\n    put tCount + 1 into tCount\n"
                       "  end repeat\nend loop\n",
                   int64_t(1) << state.range(0));
}
BENCHMARK(BM_RepeatForEachItem)->Arg(13)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
