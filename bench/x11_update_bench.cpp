// Putting a stand-in window's store on an X server (an Xvfb of the
// benchmark's own): a 40 x 20 dirty area of an 800 x 600 window against the
// whole window. The area should cost at most a tenth of the whole, which
// the share benchmark checks in one run. Without Xvfb each one is skipped.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/x11/x11_bridge.h"

extern char **environ;

namespace {

constexpr KvGIntegerRectangle kWhole = {0, 0, 800, 600};
constexpr KvGIntegerRectangle kDirtyArea = {380, 290, 40, 20};

struct Server {
    pid_t xvfb = 0;
    uint32_t window = 0;
    const char *failure = nullptr;
};

void StopServer();

Server &TheServer() {
    static Server server = [] {
        Server started;
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            started.failure = "no pipe";
            return started;
        }
        std::string fd = std::to_string(pipeEnds[1]);
        const char *arguments[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&started.xvfb, "Xvfb", nullptr, nullptr, const_cast<char **>(arguments), environ) != 0) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            started.xvfb = 0;
            started.failure = "no Xvfb";
            return started;
        }
        close(pipeEnds[1]);
        char number[32] = {};
        ssize_t length = read(pipeEnds[0], number, sizeof number - 1);
        close(pipeEnds[0]);
        if (length <= 0) {
            started.failure = "Xvfb did not start";
            return started;
        }
        std::string display = ":";
        display += std::to_string(std::atoi(number));
        setenv("DISPLAY", display.c_str(), 1);
        if (!KvX11BridgeStart()) {
            started.failure = "the bridge did not start";
            return started;
        }
        started.window = KvStandinWindowCreate(KvRectangle{10, 10, 800, 600});
        KvStandinWindowSetVisible(started.window, true);
        if (KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(started.window)) {
            uint32_t *pixels = store->getPixels();
            for (uint32_t i = 0; i < store->getWidth() * store->getHeight(); i++)
                pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
        }
        std::atexit(StopServer);
        return started;
    }();
    return server;
}

void StopServer() {
    Server &server = TheServer();
    KvStandinWindowDestroy(server.window);
    KvX11BridgeStop();
    if (server.xvfb > 0) {
        kill(server.xvfb, SIGTERM);
        waitpid(server.xvfb, nullptr, 0);
    }
}

bool Ready(benchmark::State &state) {
    Server &server = TheServer();
    if (server.failure == nullptr)
        return true;
    state.SkipWithError(server.failure);
    return false;
}

void BM_X11PutWholeWindow(benchmark::State &state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        KvStandinWindowContentChanged(TheServer().window, kWhole);
}
BENCHMARK(BM_X11PutWholeWindow);

void BM_X11PutDirtyArea(benchmark::State &state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        KvStandinWindowContentChanged(TheServer().window, kDirtyArea);
}
BENCHMARK(BM_X11PutDirtyArea);

double SecondsFor(const KvGIntegerRectangle &area, int count) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++)
        KvStandinWindowContentChanged(TheServer().window, area);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both in one run, in turns, so the machine's load weighs on both alike.
void BM_X11DirtyAreaShare(benchmark::State &state) {
    if (!Ready(state))
        return;
    double whole = 0, area = 0;
    for (auto _ : state) {
        whole += SecondsFor(kWhole, 5);
        area += SecondsFor(kDirtyArea, 5);
    }
    double share = whole > 0 ? area / whole : 1;
    state.counters["share"] = share;
    if (share > 0.1)
        state.SkipWithError("the dirty area costs more than a tenth of the whole window");
}
BENCHMARK(BM_X11DirtyAreaShare)->Unit(benchmark::kMillisecond);

} // namespace
