// Drawing an image's picture into a raster context of its size, in the same
// run as the library drawing the same pixels: untransformed, against
// KvGContextDrawImage of its frame image (goal: ratio 1.2 or less); at half
// size with "best" quality, every draw after the first (which makes the
// resampled copy) against drawing that resampled frame directly (1.2). Each
// reports its time over the library's as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/support/bench_ratio.h"
#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/media/image_pixels.h"
#include "engine/media/image_resample.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"

namespace {

// Only the presence of the variable matters. A smoke run turns 1024 x 768 into 64 x 48.
uint32_t Scaled(uint32_t full) {
    return std::getenv("HALVEX_BENCH_SMOKE") != nullptr ? full / 16 : full;
}

// Wall time of one call, on a clock that never steps back.
template <typename F>
double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds an opaque picture of wrapping ramps, the same on each run; column 300 has red 300 & 255 =
// 44. The caller frees the bitmap.
KvImageBitmap *Picture(uint32_t width, uint32_t height) {
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(width, height, bitmap))
        std::abort();
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            bitmap->data[size_t(y) * width + x] = 0xFF000000u | (x & 255) << 16 | (y & 255) << 8 | ((x ^ y) & 255);
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

// The engine state an image outside a stack needs.
struct Engine {
    // The script state is brought up before the predefined names, and the graphics library last. A
    // failure aborts, so a benchmark never runs on half an engine.
    Engine() {
        KvEngineResetGlobals();
        if (!KvScriptStateInitialize() || !KvPredefinedNamesInitialize())
            std::abort();
        KvGInitialize();
    }
    // Takes things down in the reverse of the constructor's order.
    ~Engine() {
        KvGFinalize();
        KvPredefinedNamesFinalize();
        KvScriptStateFinalize();
    }
};

void BM_DrawPictureUntransformed(benchmark::State &state) {
    // Declared first so that it is destroyed last, after the image and the context have gone.
    Engine engine;
    uint32_t width = Scaled(1024), height = Scaled(768);
    KvImageBitmap *bitmap = Picture(width, height);
    {
        // The inner block ends the lives of the image and the context before the bitmap they
        // worked from is freed.
        KvImage image;
        if (!image.setBitmap(bitmap, true))
            std::abort();
        KvGImageRef frame = nullptr;
        // The same frame image is what the library side draws, so both sides start from identical
        // pixels. It is released once the loop is done.
        if (!image.getFrameImage(frame))
            std::abort();
        KvGraphicsContext context(width, height, true);
        KvGRectangle whole{0, 0, float(width), float(height)};
        KvBenchRatioTotals totals;
        for (auto _ : state) {
            // The target has the picture's own width and height and starts at the origin, so no
            // scaling comes into the engine's time.
            double ours = Seconds([&] {
                image.drawPicture(&context, 0, 0, int32_t(width), int32_t(height), 0, 0, int32_t(width),
                                  int32_t(height));
            });
            // Draws into the context the engine has just used, so both sides write to the same
            // destination.
            double library = Seconds([&] { KvGContextDrawImage(context.getGContext(), frame, whole, 0); });
            KvBenchReportRatio(state, totals, ours, library);
        }
        KvGImageRelease(frame);
    }
    KvImageBitmapFree(bitmap);
}
BENCHMARK(BM_DrawPictureUntransformed)->UseManualTime()->Unit(benchmark::kMillisecond);

// Compares the engine's draws from its resampled copy with the library drawing a frame resampled
// beforehand. That frame is made outside the timed part, so neither side is meant to pay for
// resampling in the loop.
void BM_DrawPictureHalfSizeBest(benchmark::State &state) {
    Engine engine;
    uint32_t width = Scaled(1024), height = Scaled(768), half_width = width / 2, half_height = height / 2;
    KvImageBitmap *bitmap = Picture(width, height);
    KvImageBitmap *small = nullptr;
    KvGImageRef resampled = nullptr;
    // Makes the reference frame with the spline filter at exactly half size, 512 x 384 for a full
    // run, so the library draws it without scaling.
    if (!KvImageBitmapResample(bitmap, half_width, half_height, kKvImageFilterSpline, small) ||
        !KvImageBitmapToGImage(small, false, resampled))
        std::abort();
    {
        KvImage image;
        if (!image.setBitmap(bitmap, true))
            std::abort();
        image.changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        image.setResizeQuality(2);
        // The rectangle is half the bitmap's width and height, which is what calls for a resampled
        // picture; the draws below ask for the same size.
        KvRectangle rect{0, 0, uint16_t(half_width), uint16_t(half_height)};
        image.setRect(rect);
        KvGraphicsContext context(width, height, true);
        KvGRectangle target{0, 0, float(half_width), float(half_height)};
        // One lambda serves both the untimed first draw and the timed ones, so their sizes cannot
        // drift apart and each timed draw can use the copy already made.
        auto draw = [&] {
            image.drawPicture(&context, 0, 0, int32_t(half_width), int32_t(half_height), 0, 0, int32_t(half_width),
                              int32_t(half_height));
        };
        draw(); // makes the resampled copy
        KvBenchRatioTotals totals;
        for (auto _ : state) {
            double ours = Seconds(draw);
            // The target equals the frame's own size, leaving a plain one-to-one draw as the
            // yardstick.
            double library = Seconds([&] { KvGContextDrawImage(context.getGContext(), resampled, target, 0); });
            KvBenchReportRatio(state, totals, ours, library);
        }
    }
    // By now the image and the context are gone. The frame is released before the bitmap it was
    // made from.
    KvGImageRelease(resampled);
    KvImageBitmapFree(small);
    KvImageBitmapFree(bitmap);
}
BENCHMARK(BM_DrawPictureHalfSizeBest)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
