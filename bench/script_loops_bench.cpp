// Script loops run by the player: integer arithmetic (also with breakpoints
// set elsewhere), and a list built by appending. Each run is one player process; the time per iteration stays
// flat as the count grows when appending is amortised constant.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

bool RunPlayer(const char *mode, int64_t count) {
    std::string command = std::string("'") + HALVEX_PLAYER_PATH + "' -ui '" + HALVEX_LOOPS_SCRIPT + "' " + mode +
                          " " + std::to_string(count) + " > /dev/null";
    return std::system(command.c_str()) == 0;
}

void Loop(benchmark::State &state, const char *mode) {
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

void BM_ScriptArithmeticLoop(benchmark::State &state) {
    Loop(state, "arithmetic");
}
// Goal: within 1.5 times the plain arithmetic loop of the same count.
void BM_ScriptArithmeticLoopWithBreakpoints(benchmark::State &state) {
    Loop(state, "breakpoints");
}
void BM_ScriptAppendLoop(benchmark::State &state) {
    Loop(state, "append");
}

} // namespace

BENCHMARK(BM_ScriptArithmeticLoop)->Arg(1000)->Arg(1000000)->Arg(10000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptArithmeticLoopWithBreakpoints)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptAppendLoop)->Arg(1000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
