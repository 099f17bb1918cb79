// Putting a stand-in window's store on an X server (an Xvfb of the
// benchmark's own): a 40 x 20 dirty area of an 800 x 600 window against the
// whole window. The area should cost at most a tenth of the whole, which
// the share benchmark checks in one run. The whole card's update (drawn
// through the window surface, then put) is halvex-win's reference
// (bench/x11/run_window_updates.py). Without Xvfb each one is skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/update_card.h"
#include "graphics/memory_stack_surface.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/engine/mac_window_surface.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/x11/x11_bridge.h"
#include "tests/support/private_xvfb.h"

namespace {

constexpr KvGIntegerRectangle kWhole = {0, 0, 800, 600};
constexpr KvGIntegerRectangle kDirtyArea = {380, 290, 40, 20};

struct Server {
    KvPrivateXvfb xvfb;
    uint32_t window = 0;
    const char *failure = nullptr;
};

void StopServer();

Server &TheServer() {
    static Server server = [] {
        Server started;
        if (!KvPrivateXvfbStart("1024x768x24", started.xvfb, started.failure))
            return started;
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
    KvPrivateXvfbStop(server.xvfb);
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

// One repaint of the whole window as halvex-mac's stack windows make it: the
// card drawn through a window surface over the store's context, then put.
void UpdateWholeCard(uint32_t pass) {
    uint32_t window = TheServer().window;
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(window);
    KvGRegionRef region = nullptr;
    CGContextRef context = nullptr;
    KvGRaster raster{kKvGRasterFormatXRGB, store->getWidth(), store->getHeight(), store->getStride(),
                     store->getPixels()};
    if (KvGRegionCreate(&region) && KvGRegionSetRect(region, kWhole) &&
        KvMacCGBitmapContextCreateForRaster(raster, context)) {
        {
            KvMacWindowSurface surface(context, store->getHeight(), region, 1, true);
            if (surface.lock()) {
                KvBenchDrawUpdateCard(surface, kWhole, pass);
                surface.unlock();
            }
        }
        CGContextRelease(context);
        KvStandinWindowContentChanged(window, kWhole);
    }
    KvGRegionDestroy(region);
}

void BM_X11UpdateWholeCard(benchmark::State &state) {
    if (!Ready(state))
        return;
    uint32_t pass = 0;
    for (auto _ : state)
        UpdateWholeCard(pass++);
}
BENCHMARK(BM_X11UpdateWholeCard);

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
