// halvex-win's push buttons through the Windows theme: the same 1,000
// buttons as button_draw_bench drawn into a 1024 x 1024 raster context
// through UxTheme (a record per button, painted through a DIB section and
// composited) should stay within 3x of drawing them in the Windows 95 look
// in the same run ("ratio").
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/support/bench_ratio.h"
#include "bench/support/bench_size.h"
#include "bench/support/button_card.h"
#include "engine/drawing/graphics_context.h"
#include "platform/windows/engine/win_theme.h"

namespace {

constexpr uint32_t kSide = 1024;

template <typename F> double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ButtonsThroughTheWindowsTheme(benchmark::State &state) {
    KvBenchButtonCard scene(KvBenchSize<uint32_t>(1000));
    KvWinTheme theme;
    if (!scene.ready || !theme.load()) {
        state.SkipWithError("the engine state or the theme failed to start");
        return;
    }
    KvThemeItemRendererInstall(&kKvWinThemeItemRenderer);
    KvGraphicsContext context(kSide, kSide, true);
    auto drawAll = [&] {
        for (KvButton *button : scene.buttons)
            button->draw(&context, button->getRect(), false, false);
    };
    KvBenchRatioTotals totals;
    for (auto _ : state) {
        g_theme = &theme;
        double themed = Seconds(drawAll);
        g_theme = nullptr;
        double windows95 = Seconds(drawAll);
        KvBenchReportRatio(state, totals, themed, windows95);
    }
    g_theme = nullptr;
    KvThemeItemRendererInstall(nullptr);
    theme.unload();
    state.SetItemsProcessed(state.iterations() * int64_t(scene.buttons.size()));
}
BENCHMARK(BM_ButtonsThroughTheWindowsTheme)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
