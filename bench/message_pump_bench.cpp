// The message pump of halvex-win against halvex-mac's, both run without -ui
// so each pumps through its own display device: waits of no time that
// handle messages, and messages sent in no time, each handled before the
// next. Each run is one player process; the counters give both players'
// times and their ratio (goal: halvex-win within 1.5 times halvex-mac).
#include "bench/support/bench_size.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Seconds the player took over the mode and count, or a negative number
// when it failed.
double RunPlayer(const char *player, const char *mode, int64_t count) {
    char home[] = "/tmp/halvex-message-pump-XXXXXX";
    if (mkdtemp(home) == nullptr)
        return -1;
    std::string countText = std::to_string(count);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        // No X server: the players' own display devices, with their settings
        // kept in the run's own home.
        unsetenv("DISPLAY");
        unsetenv("HALVEX_WIN_REGISTRY");
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", home, 1);
        if (chdir(home) != 0)
            _exit(127);
        execl(player, player, HALVEX_MESSAGE_PUMP_SCRIPT, mode, countText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::system((std::string("rm -rf '") + home + "'").c_str());
    return ok ? seconds : -1;
}

void BothPlayers(benchmark::State &state, const char *mode) {
    int64_t count = KvBenchSize<int64_t>(100000);
    double winTotal = 0, macTotal = 0;
    for (auto _ : state) {
        double win = RunPlayer(HALVEX_WIN_PLAYER_PATH, mode, count);
        double mac = RunPlayer(HALVEX_MAC_PLAYER_PATH, mode, count);
        if (win < 0 || mac < 0) {
            state.SkipWithError(win < 0 ? "halvex-win failed" : "halvex-mac failed");
            return;
        }
        winTotal += win;
        macTotal += mac;
        state.SetIterationTime(win);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["halvex_win_s"] = benchmark::Counter(winTotal, benchmark::Counter::kAvgIterations);
    state.counters["halvex_mac_s"] = benchmark::Counter(macTotal, benchmark::Counter::kAvgIterations);
    state.counters["win_to_mac"] = macTotal > 0 ? winTotal / macTotal : 0;
}

void BM_WaitWithMessages(benchmark::State &state) {
    BothPlayers(state, "wait");
}
void BM_SendInNoTime(benchmark::State &state) {
    BothPlayers(state, "send");
}

} // namespace

BENCHMARK(BM_WaitWithMessages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendInNoTime)->UseManualTime()->Unit(benchmark::kMillisecond);
