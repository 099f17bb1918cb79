// Memory that stays flat over a long headless run of the player: the peak
// resident size of 1,000 practice sessions played through the application's
// fields and buttons against that of 10, and of 10,000 passes of "go next",
// "put into field" and "export snapshot" over cards with a field and a
// graphic against that of 10. The counter "ratio" is the long run's peak
// over the short run's (the goal is 1.2 or less).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"

namespace {

struct Run {
    bool ok = false;
    double peakMegabytes = 0;
    double seconds = 0;
};

// One player process over the script with the count; its peak resident size
// from the kernel's account of the finished child.
Run RunPlayer(const char *script, int64_t count) {
    Run run;
    char home[] = "/tmp/halvex-memory-flat-XXXXXX";
    if (mkdtemp(home) == nullptr)
        return run;
    std::string countText = std::to_string(count);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home, 1);
        setenv("HALVEX_PRACTICE_STACK", HALVEX_PRACTICE_STACK, 1);
        setenv("HALVEX_PRACTICE_PROBLEMS", HALVEX_PRACTICE_PROBLEMS, 1);
        if (chdir(home) != 0)
            _exit(127);
        execl(HALVEX_PLAYER_PATH, HALVEX_PLAYER_PATH, "-ui", script, countText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::system((std::string("rm -rf '") + home + "'").c_str());
    return run;
}

void PeakAgainstShortRun(benchmark::State &state, const char *script, const char *what) {
    int64_t shortCount = KvBenchSize<int64_t>(state.range(0));
    int64_t longCount = KvBenchSize<int64_t>(state.range(1));
    for (auto _ : state) {
        Run brief = RunPlayer(script, shortCount);
        Run full = RunPlayer(script, longCount);
        if (!brief.ok || !full.ok) {
            state.SkipWithError("the player failed");
            return;
        }
        state.SetIterationTime(full.seconds);
        state.counters["short_peak_MB"] = brief.peakMegabytes;
        state.counters["long_peak_MB"] = full.peakMegabytes;
        state.counters["ratio"] = full.peakMegabytes / brief.peakMegabytes;
        std::printf("%s: peak %.1f MB after %lld, %.1f MB after %lld: ratio %.2f\n", what, brief.peakMegabytes,
                    static_cast<long long>(shortCount), full.peakMegabytes, static_cast<long long>(longCount),
                    full.peakMegabytes / brief.peakMegabytes);
    }
}

void BM_PracticeSessionsPeakMemory(benchmark::State &state) {
    PeakAgainstShortRun(state, HALVEX_PRACTICE_SESSIONS_SCRIPT, "practice sessions");
}

void BM_CardPassesPeakMemory(benchmark::State &state) {
    PeakAgainstShortRun(state, HALVEX_CARD_PASSES_SCRIPT, "card passes");
}

} // namespace

BENCHMARK(BM_PracticeSessionsPeakMemory)->Args({10, 1000})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CardPassesPeakMemory)->Args({10, 10000})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
