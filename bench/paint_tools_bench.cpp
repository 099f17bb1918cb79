// The paint tools on an editable picture, each in the same run as what it
// is held against. The bucket on a one-colour 2048 x 2048 picture and on a
// 1024 x 1024 serpentine maze against a plain scanline-stack fill of the
// same picture in this file (goal: ratio 3 or less). A 500-step brush
// stroke and a 500-step rectangle drag on a 4096 x 4096 picture against the
// same strokes, same coordinates, on 512 x 512 (goal: ratio 3 or less: a
// step costs what it touches, not the picture's size). Each reports its
// time over the other's as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bench/support/bench_ratio.h"
#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_pixels.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "graphics/kv_g_context.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kBlue = 0xFF0000FF;

bool Smoke() { return std::getenv("HALVEX_BENCH_SMOKE") != nullptr; }
uint32_t Scaled(uint32_t full) { return Smoke() ? full / 8 : full; }

template <typename F>
double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Engine {
    Engine() {
        KvEngineResetGlobals();
        if (!KvScriptStateInitialize() || !KvPredefinedNamesInitialize())
            std::abort();
        KvGInitialize();
        g_brushColor = KvColor{0, 0, 65535};
        g_penColor = KvColor{0, 0, 0};
        g_lineSize = 1;
    }
    ~Engine() {
        KvImageFreePaintTools();
        KvGFinalize();
        KvPredefinedNamesFinalize();
        KvScriptStateFinalize();
    }
};

KvImageBitmap *Picture(uint32_t width, uint32_t height, bool maze) {
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(width, height, bitmap))
        std::abort();
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // Every odd row a wall with a gap at alternating ends.
            bool wall = maze && (y & 1) != 0 && x != ((y & 2) != 0 ? 0 : width - 1);
            bitmap->data[size_t(y) * (bitmap->stride / 4) + x] = wall ? kBlack : kWhite;
        }
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

// An image whose picture is editable; the press, moves and release go to
// the picture straight.
class Canvas {
public:
    explicit Canvas(const KvImageBitmap *bitmap) {
        if (!m_image.setBitmap(bitmap, true) || !m_image.ensureEditable())
            std::abort();
    }
    ~Canvas() { KvObjectHandleClear(g_selectedImage); }
    void stroke(const std::vector<std::pair<int16_t, int16_t>> &points) {
        KvEditableImageRep *rep = KvImageEditableRep(&m_image);
        rep->mouseMove(points[0].first, points[0].second);
        rep->mouseDown(1);
        for (size_t i = 1; i < points.size(); i++)
            rep->mouseMove(points[i].first, points[i].second);
        rep->mouseUp(1);
    }

private:
    KvImage m_image;
};

// The plain fill: seeds on a stack, each grown to its run, the runs above
// and below seeded at their left ends.
void ScanlineStackFill(KvImageBitmap *bitmap, int32_t seedX, int32_t seedY, uint32_t colour) {
    int32_t w = int32_t(bitmap->width), h = int32_t(bitmap->height);
    size_t stride = bitmap->stride / 4;
    uint32_t target = bitmap->data[size_t(seedY) * stride + size_t(seedX)];
    if (target == colour)
        return;
    std::vector<std::pair<int32_t, int32_t>> seeds{{seedX, seedY}};
    while (!seeds.empty()) {
        auto [x, y] = seeds.back();
        seeds.pop_back();
        uint32_t *row = bitmap->data + size_t(y) * stride;
        if (row[x] != target)
            continue;
        int32_t left = x, right = x;
        while (left > 0 && row[left - 1] == target)
            left -= 1;
        while (right + 1 < w && row[right + 1] == target)
            right += 1;
        for (int32_t i = left; i <= right; i++)
            row[i] = colour;
        for (int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint32_t *next = bitmap->data + size_t(ny) * stride;
            for (int32_t i = left; i <= right; i++)
                if (next[i] == target && (i == left || next[i - 1] != target))
                    seeds.emplace_back(i, ny);
        }
    }
}

void Bucket(benchmark::State &state, uint32_t size, bool maze) {
    Engine engine;
    KvImageBitmap *bitmap = Picture(size, size, maze);
    {
        Canvas canvas(bitmap);
        g_currentTool = kKvPaintBucket;
        KvBenchRatioTotals totals;
        for (auto _ : state) {
            // The bucket refills its own colour at the same cost each time.
            double ours = Seconds([&] { canvas.stroke({{0, 0}}); });
            KvImageBitmap *copy = nullptr;
            if (!KvImageBitmapCopy(bitmap, copy))
                std::abort();
            double plain = Seconds([&] { ScanlineStackFill(copy, 0, 0, kBlue); });
            KvImageBitmapFree(copy);
            KvBenchReportRatio(state, totals, ours, plain);
        }
    }
    KvImageBitmapFree(bitmap);
}

void BM_BucketOneColour(benchmark::State &state) { Bucket(state, Scaled(2048), false); }
BENCHMARK(BM_BucketOneColour)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BucketSerpentineMaze(benchmark::State &state) { Bucket(state, Scaled(1024), true); }
BENCHMARK(BM_BucketSerpentineMaze)->UseManualTime()->Unit(benchmark::kMillisecond);

// A zigzag of the steps inside the small picture.
std::vector<std::pair<int16_t, int16_t>> Path(uint32_t steps, uint32_t within) {
    std::vector<std::pair<int16_t, int16_t>> points;
    int32_t span = int32_t(within) - 20;
    for (uint32_t i = 0; i <= steps; i++) {
        int32_t x = 10 + int32_t(i * 7) % span;
        int32_t y = 10 + int32_t(i * 3) % span;
        points.emplace_back(int16_t(x), int16_t(y));
    }
    return points;
}

void Stroke(benchmark::State &state, uint32_t tool) {
    Engine engine;
    uint32_t big = Scaled(4096), small = Scaled(512), steps = Smoke() ? 50 : 500;
    KvImageBitmap *shape = Picture(3, 3, false);
    for (uint32_t i = 0; i < 9; i++)
        shape->data[i] = kBlack;
    if (!KvImageBitmapToGImage(shape, false, g_paintToolImages[0].image))
        std::abort();
    g_paintToolImages[0].hotX = g_paintToolImages[0].hotY = 2;
    KvImageBitmapFree(shape);
    KvImageBitmap *large = Picture(big, big, false), *little = Picture(small, small, false);
    std::vector<std::pair<int16_t, int16_t>> path = Path(steps, small);
    {
        Canvas onLarge(large), onLittle(little);
        g_currentTool = tool;
        KvBenchRatioTotals totals;
        for (auto _ : state) {
            double ours = Seconds([&] { onLarge.stroke(path); });
            double other = Seconds([&] { onLittle.stroke(path); });
            KvBenchReportRatio(state, totals, ours, other);
        }
    }
    KvImageBitmapFree(large);
    KvImageBitmapFree(little);
}

void BM_BrushStroke4096Over512(benchmark::State &state) { Stroke(state, kKvPaintBrush); }
BENCHMARK(BM_BrushStroke4096Over512)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RectangleDrag4096Over512(benchmark::State &state) { Stroke(state, kKvPaintRectangle); }
BENCHMARK(BM_RectangleDrag4096Over512)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
