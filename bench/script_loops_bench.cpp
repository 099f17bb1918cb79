// Script loops run by the player: integer arithmetic (also with breakpoints
// set elsewhere), and a list built by appending. Each run is one player process; the time per iteration stays
// flat as the count grows when appending is amortised constant.
#include <string>

#include "bench/support/player_runs.h"

namespace {

void Loop(benchmark::State &state, const char *mode) {
    BenchPlayerRuns(state, std::string("'") + HALVEX_PLAYER_PATH + "' -ui '" + HALVEX_LOOPS_SCRIPT + "' " + mode + " " +
                               std::to_string(state.range(0)));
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
