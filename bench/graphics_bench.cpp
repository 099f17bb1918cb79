// Graphics library speeds. The linear gradient's span routine over
// 1024 x 1024 pixels should stay within 2x of cairo painting its own linear
// gradient on a surface of the same size; the mask blur at size 50 within
// 1.5x of size 5 (the box passes keep running sums).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <vector>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_gradient_shader.h"
#include "graphics/kv_g_mask_filter.h"

namespace {

constexpr uint32_t kSide = 1024;

void BM_GradientLinearSpans(benchmark::State &state) {
    const float offsets[] = {0, 0.5f, 1};
    const KvGColor colors[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF};
    KvGGradientDescription description = {kKvGGradientKindLinear, {offsets, colors, 3}, {700, 300, -300, 700, 100, 50},
                                          false, false, 0, kKvGImageFilterNone};
    KvGGeneralizedGradientShaderRef shader;
    KvGGeneralizedGradientShaderCreate(description, &shader);
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (auto _ : state) {
        KvGGeneralizedGradientContextRef context;
        KvGGeneralizedGradientContextCreate(shader, KvGAffineTransformMakeIdentity(), &context);
        for (uint32_t y = 0; y < kSide; y++)
            KvGGeneralizedGradientContextShadeSpan(context, 0, int32_t(y), &pixels[size_t(y) * kSide], kSide);
        KvGGeneralizedGradientContextDestroy(context);
        benchmark::DoNotOptimize(pixels.data());
    }
    KvGGeneralizedGradientShaderRelease(shader);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_GradientLinearSpans)->Unit(benchmark::kMillisecond);

// The same ramp painted by cairo's own linear gradient.
void BM_CairoLinearGradientPaint(benchmark::State &state) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t *context = cairo_create(surface);
    cairo_pattern_t *pattern = cairo_pattern_create_linear(100, 50, 800, 350);
    cairo_pattern_add_color_stop_rgba(pattern, 0, 1, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(pattern, 0.5, 0, 1, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 1, 1);
    cairo_set_source(context, pattern);
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    for (auto _ : state) {
        cairo_paint(context);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_pattern_destroy(pattern);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_CairoLinearGradientPaint)->Unit(benchmark::kMillisecond);

// A filled disc in a 1024 x 1024 mask, blurred at the size given.
void BM_MaskBlur(benchmark::State &state) {
    std::vector<uint8_t> pixels(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; y++)
        for (uint32_t x = 0; x < kSide; x++) {
            int dx = int(x) - 512, dy = int(y) - 512;
            pixels[size_t(y) * kSide + x] = dx * dx + dy * dy < 300 * 300 ? 255 : 0;
        }
    KvGMask source = {pixels.data(), {0, 0, int32_t(kSide), int32_t(kSide)}, kSide, kKvGMaskFormatByte};
    float size = float(state.range(0));
    for (auto _ : state) {
        KvGMask blurred;
        KvGMaskBlur(source, size, size, 0, &blurred);
        benchmark::DoNotOptimize(blurred.pixels);
        KvMemoryDeallocate(blurred.pixels);
    }
}
BENCHMARK(BM_MaskBlur)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
