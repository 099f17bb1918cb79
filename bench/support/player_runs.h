// Times whole runs of a player from the command line, one run per
// iteration, so start-up and the script's own work are measured together.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

// Runs the shell command once per iteration with its output discarded;
// items are the runs times the benchmark's first argument.
inline void BenchPlayerRuns(benchmark::State &state, const std::string &command) {
    std::string quiet = command + " > /dev/null";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(quiet.c_str()) != 0) {
            state.SkipWithError("the player failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
