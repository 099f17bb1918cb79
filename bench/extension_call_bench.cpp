// Calls of a loaded library's function from a script loop, against the same
// loop calling a function handler of a back script. Each run is one player
// process. Goal: the library calls within 2x the back script's.
#include <string>

#include "bench/support/player_runs.h"

namespace {

void Calls(benchmark::State &state, const char *mode) {
    BenchPlayerRuns(state, std::string("'") + HALVEX_PLAYER_PATH + "' -ui '" + HALVEX_EXTENSION_CALL_SCRIPT + "' " +
                               mode + " " + std::to_string(state.range(0)) + " '" + HALVEX_EXTENSION_CALL_MODULE + "'");
}

void BM_LibraryFunctionCalls(benchmark::State &state) {
    Calls(state, "library");
}
void BM_BackScriptFunctionCalls(benchmark::State &state) {
    Calls(state, "script");
}

} // namespace

BENCHMARK(BM_LibraryFunctionCalls)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackScriptFunctionCalls)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
