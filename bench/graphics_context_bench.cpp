// Drawing-context speeds. 10,000 non-antialiased 10 x 10 rectangle fills
// through the context should stay within 2x of the same fills made with
// cairo directly; 1,000 text widths measured through the cache over a
// fixed-cost double should run at least 10x faster the second time (hits).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_text.h"

namespace {

constexpr int kFills = 10000;
constexpr uint32_t kSide = 512;

void BM_ContextRectangleFills(benchmark::State &state) {
    KvGInitialize();
    KvGContextRef context;
    KvGContextCreate(kSide, kSide, true, &context);
    KvGContextSetShouldAntialias(context, false);
    KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
    for (auto _ : state)
        for (int i = 0; i < kFills; i++) {
            KvGContextAddRectangle(context, {float(i % 500), float((i / 500) * 10 % 500), 10, 10});
            KvGContextFill(context);
        }
    KvGContextRelease(context);
    KvGFinalize();
    state.SetItemsProcessed(int64_t(state.iterations()) * kFills);
}
BENCHMARK(BM_ContextRectangleFills)->Unit(benchmark::kMillisecond);

void BM_CairoRectangleFills(benchmark::State &state) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cairo, 1, 0, 0, 1);
    for (auto _ : state)
        for (int i = 0; i < kFills; i++) {
            cairo_rectangle(cairo, i % 500, (i / 500) * 10 % 500, 10, 10);
            cairo_fill(cairo);
        }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFills);
}
BENCHMARK(BM_CairoRectangleFills)->Unit(benchmark::kMillisecond);

// Each pass measures 1,000 distinct texts; the first pass after a flush
// misses, the second hits.
void BM_TextWidthPasses(benchmark::State &state) {
    KvGInitialize();
    std::vector<std::u16string> texts;
    for (int i = 0; i < 1000; i++) {
        std::string digits = std::to_string(i) + " some run of text";
        texts.emplace_back(digits.begin(), digits.end());
    }
    KvGFont font = {nullptr, 12, 0, 0};
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    bool hits = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        KvGFlushTextWidthCache();
        if (hits)
            for (const std::u16string &text : texts)
                KvGContextMeasurePlatformText(nullptr, text.data(), uint32_t(text.size() * 2), font, identity);
        state.ResumeTiming();
        for (const std::u16string &text : texts)
            benchmark::DoNotOptimize(
                KvGContextMeasurePlatformText(nullptr, text.data(), uint32_t(text.size() * 2), font, identity));
    }
    KvGFinalize();
}
BENCHMARK(BM_TextWidthPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// A fixed-cost measuring double.
float KvGPlatformMeasureText(KvGContextRef, const void *text, uint32_t length, const KvGFont &,
                             const KvGAffineTransform &) {
    volatile uint32_t sum = 0;
    for (int round = 0; round < 200; round++)
        for (uint32_t i = 0; i < length; i++)
            sum = sum + static_cast<const uint8_t *>(text)[i];
    return float(length) + float(sum % 2);
}
