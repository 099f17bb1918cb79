// Calls of a loaded library's function from a script loop, against the same
// loop calling a function handler of a back script. Each run is one player
// process. Goal: the library calls within 2x the back script's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

bool RunPlayer(const char *mode, int64_t count) {
    std::string command = std::string("'") + HALVEX_PLAYER_PATH + "' -ui '" + HALVEX_EXTENSION_CALL_SCRIPT + "' " +
                          mode + " " + std::to_string(count) + " '" + HALVEX_EXTENSION_CALL_MODULE + "' > /dev/null";
    return std::system(command.c_str()) == 0;
}

void Calls(benchmark::State &state, const char *mode) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!RunPlayer(mode, state.range(0))) {
            state.SkipWithError("the player failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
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
