// Printing's recording overhead. 1,000 items of a card's drawing (stroked
// and filled shapes, dashed frames, opaque and alpha images) recorded and
// replayed mark by mark into a raster should stay within 1.5x of drawing
// them into the same raster directly (BM_RecordAndReplayOverhead reports
// the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/services/printing/recording_context.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"

namespace {

// Draws one fixed pattern of items twice in each iteration, first straight into a raster, then
// into a recorder whose marks are played into that same raster. DrawCard serves both passes, so
// they make the same calls with the same arguments. The two times are summed over the iterations
// and divided once at the end. The images are made after KvGInitialize and released before
// KvGFinalize, and the raster's inner block ends before either.
const int kItems = KvBenchSize<int>(1000);
constexpr uint32_t kSide = 512;

// Answers the device hooks with no device behind them: a mark is reported as drawable, drawing it
// does nothing and a band is refused. The pixels come through the target handed to renderMarks.
class ReplayRecorder : public KvRecordingContext {
public:
    using KvRecordingContext::KvRecordingContext;
    bool deviceCanDraw(KvMark *) override { return true; }
    void deviceDraw(KvMark *) override {}
    bool deviceBeginBand(const KvRectangle &, KvGContextRef &) override { return false; }
    void deviceEndBand(const KvRectangle &, KvGImageRef) override {}
};

KvGImageRef MakeImage(bool alpha) {
    // Premultiplied colour parts can't exceed alpha, hence the halved values: 0x40 at alpha 0x80
    // shows as about the 0x80 of the opaque image.
    std::vector<uint32_t> pixels(32 * 24, alpha ? 0x80402010u : 0xFF804020u);
    KvGRaster raster{alpha ? kKvGRasterFormatPremultipliedARGB : kKvGRasterFormatXRGB, 32, 24, 32 * 4,
                     pixels.data()};
    KvGImageRef image = nullptr;
    KvGImageCreateWithRaster(raster, &image);
    return image;
}

void DrawCard(KvDrawingContext &context, KvGImageRef opaque, KvGImageRef alpha) {
    static const uint8_t dashes[] = {4, 2};
    for (int i = 0; i < kItems; i++) {
        // Offsets stay below 440 and 460, so with 60 x 40 added the right and bottom edges stay
        // below 500, inside the 512 raster. Item 100 lands at 260, 380.
        KvRectangle rect = {int16_t((i * 7) % 440), int16_t((i * 13) % 460), 60, 40};
        // The casts wrap past 65535: item 676 gives 65572, stored as 36.
        context.setForeground({uint16_t(i * 97), uint16_t(i * 31), uint16_t(40000)});
        switch (i % 5) {
        case 0:
            context.fillRect(rect, false);
            break;
        case 1:
            context.setDashes(0, dashes, 2);
            context.setLineAttributes(1, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleMiter);
            context.drawRect(rect, false);
            // Back to solid, so the dashes don't carry over into later items or the next pass.
            context.setLineAttributes(1, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleMiter);
            break;
        case 2:
            context.fillRoundRect(rect, 8, false);
            break;
        case 3:
            context.fillArc(rect, 30, 200, false);
            break;
        default: {
            KvImageDescriptor image{};
            // Items 4, 9, 14 and so on come here, alternately even and odd, so the two images take
            // turns.
            image.image = i % 2 == 0 ? opaque : alpha;
            image.xScale = image.yScale = 1;
            context.drawImage(image, 0, 0, 32, 24, rect.x, rect.y);
            break;
        }
        }
    }
}

void ReplayInto(KvDrawingContext &target, KvGImageRef opaque, KvGImageRef alpha) {
    KvRectangle card = {0, 0, kSide, kSide};
    // The recorder is built and destroyed within the timed span, so its own cost counts as
    // recording.
    ReplayRecorder recorder(card);
    DrawCard(recorder, opaque, alpha);
    recorder.renderMarks(&target, nullptr, card);
}

void BM_RecordAndReplayOverhead(benchmark::State &state) {
    KvGInitialize();
    KvGImageRef opaque = MakeImage(false);
    KvGImageRef alpha = MakeImage(true);
    double recordedSeconds = 0, directSeconds = 0;
    {
        KvGraphicsContext raster(kSide, kSide, true);
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            DrawCard(raster, opaque, alpha);
            auto middle = std::chrono::steady_clock::now();
            ReplayInto(raster, opaque, alpha);
            auto end = std::chrono::steady_clock::now();
            directSeconds += std::chrono::duration<double>(middle - start).count();
            recordedSeconds += std::chrono::duration<double>(end - middle).count();
        }
    }
    KvGImageRelease(opaque);
    KvGImageRelease(alpha);
    KvGFinalize();
    state.counters["ratio"] = directSeconds > 0 ? recordedSeconds / directSeconds : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}
BENCHMARK(BM_RecordAndReplayOverhead)->Unit(benchmark::kMillisecond);

} // namespace
