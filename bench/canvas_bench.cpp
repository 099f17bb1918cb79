// Canvas drawing against the graphics library underneath, each measured in
// the same run as its reference and reported as "ratio": 10,000 rectangles
// (paints from 1,000 prepared colours, each path filled and stroked)
// through the canvas against the same through the context (goal 2x);
// 10,000 words with KvCanvasFillText against KvFontDrawText (1.3x); 10,000
// rectangles played by KvGDrawingRender against the direct calls (1.3x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/bench_ratio.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_drawing_render.h"
#include "modules/canvas/kv_canvas.h"
#include "modules/canvas/kv_canvas_font.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_object.h"
#include "modules/canvas/kv_canvas_paint.h"
#include "modules/canvas/kv_canvas_path.h"

namespace {

// Measures three canvas-level operations against direct graphics calls that draw the same shapes
// into the same context. Each benchmark sets up its own Library, prepares paints, paths, points or
// a drawing program untimed, then times the two sides one after the other with Seconds. Both times
// go to KvBenchReportRatio in every iteration. Anything made from the canvas module has to be
// released before the function returns, because Library's destructor then shuts that module down.
constexpr int kColours = 1000;
// A smoke run draws a hundredth.
const int kShapes = std::getenv("HALVEX_BENCH_SMOKE") != nullptr ? 100 : 10000;
constexpr uint32_t kSide = 512;

// Runs the callable once and returns its wall time in seconds; the steady clock cannot jump
// backwards in between.
template <typename F> double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Positions step one pixel across and start a new row 10 pixels lower after every 500 shapes, so
// neighbours overlap heavily. Shape 1234 lands at x = 234, y = 20. Both coordinates stay below
// 500, so a 10 by 10 shape always fits inside the 512-pixel context.
KvGRectangle Place(int i) {
    return KvGRectangle{float(i % 500), float((i / 500) * 10 % 500), 10, 10};
}

// Owns the engine state for one benchmark: set up in the constructor, and torn down in the
// opposite order with the canvas going before the context it draws into. A failed start aborts the
// whole program, since no benchmark here could run without it.
struct Library {
    Library() {
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        if (!KvGInitialize() || !KvCanvasModuleInitialize())
            std::abort();
        if (!KvGContextCreate(kSide, kSide, true, &context) || !KvCanvasCreate(context, canvas))
            std::abort();
    }
    ~Library() {
        KvValueRelease(canvas);
        KvGContextRelease(context);
        KvCanvasModuleFinalize();
        KvGFinalize();
        delete g_dispatcher;
        g_dispatcher = nullptr;
    }
    KvGContextRef context = nullptr;
    KvCanvasRef canvas = nullptr;
};

void BM_CanvasRectanglesFilledAndStroked(benchmark::State &state) {
    Library library;
    std::vector<KvCanvasPaintRef> paints(kColours);
    std::vector<KvGPaintRef> gpaints(kColours);
    // The digits of i select the channels, so the 1,000 colours all differ: i = 345 gives red 0.5,
    // green 0.4 and blue 0.3. The canvas paint and the graphics paint at one index have the same
    // colour, which keeps the two sides comparable.
    for (int i = 0; i < kColours; i++) {
        KvCanvasColorRef colour = nullptr;
        KvCanvasColorMakeRGBA(float(i % 10) / 10, float(i / 10 % 10) / 10, float(i / 100) / 10, 1, colour);
        if (!KvCanvasSolidPaintMakeWithColor(colour, paints[i]) ||
            !KvGPaintCreateWithRGBAColor(float(i % 10) / 10, float(i / 10 % 10) / 10, float(i / 100) / 10, 1,
                                         &gpaints[i]))
            std::abort();
        KvValueRelease(colour);
    }
    // Paths are built ahead of the loop, so the ratio covers drawing and not path creation.
    std::vector<KvCanvasPathRef> paths(kShapes);
    for (int i = 0; i < kShapes; i++) {
        KvCanvasRectangleRef rectangle = nullptr;
        if (!KvCanvasRectangleCreateWithGRectangle(Place(i), rectangle))
            std::abort();
        KvCanvasPathMakeWithRectangle(rectangle, paths[i]);
        KvValueRelease(rectangle);
    }
    // The width is set once on each side, to the same value, so both stroke equally wide lines.
    KvCanvasSetStrokeWidth(1, library.canvas);
    KvGContextSetStrokeWidth(library.context, 1);
    KvBenchRatioTotals totals;
    for (auto _ : state) {
        double ours = Seconds([&] {
            for (int i = 0; i < kShapes; i++) {
                // Paints repeat after 1,000 shapes, so shape 1000 uses paint 0 again; a smoke run
                // of 100 shapes reaches only the first 100.
                KvCanvasSetPaint(paints[i % kColours], library.canvas);
                KvCanvasFillPath(paths[i], library.canvas);
                KvCanvasStrokePath(paths[i], library.canvas);
            }
        });
        double reference = Seconds([&] {
            for (int i = 0; i < kShapes; i++) {
                KvGContextSetFillPaint(library.context, gpaints[i % kColours]);
                KvGContextSetStrokePaint(library.context, gpaints[i % kColours]);
                // The reference takes its geometry from the canvas path itself. It adds the path
                // once for the fill and again for the stroke, just as the canvas side passes it to
                // two calls.
                KvGContextAddPath(library.context, KvCanvasPathGetGPath(paths[i]));
                KvGContextFill(library.context);
                KvGContextAddPath(library.context, KvCanvasPathGetGPath(paths[i]));
                KvGContextStroke(library.context);
            }
        });
        KvBenchReportRatio(state, totals, ours, reference);
    }
    // These releases must come before the end of the function, where library's destructor
    // finalizes the canvas module.
    for (KvCanvasPathRef path : paths)
        KvValueRelease(path);
    for (int i = 0; i < kColours; i++) {
        KvValueRelease(paints[i]);
        KvGPaintRelease(gpaints[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_CanvasRectanglesFilledAndStroked)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CanvasFillTextWords(benchmark::State &state) {
    Library library;
    KvStringRef word = KvSTR("word");
    KvFont *font = KvCanvasFontGetFont([&] {
        KvCanvasFontRef current = nullptr;
        KvCanvasGetFont(library.canvas, current);
        KvValueRelease(current);
        return current;
    }());
    // Points are made in advance at the position the reference computes for itself, 10 below the
    // top of the shape's place: word 0 is drawn at (0, 10) on both sides.
    std::vector<KvCanvasPointRef> points(kShapes);
    for (int i = 0; i < kShapes; i++)
        if (!KvCanvasPointCreateWithGPoint({Place(i).x, Place(i).y + 10}, points[i]))
            std::abort();
    KvBenchRatioTotals totals;
    for (auto _ : state) {
        double ours = Seconds([&] {
            for (int i = 0; i < kShapes; i++)
                KvCanvasFillText(word, points[i], library.canvas);
        });
        double reference = Seconds([&] {
            for (int i = 0; i < kShapes; i++) {
                KvGRectangle at = Place(i);
                KvFontDrawText(library.context, at.x, at.y + 10, word, font, false, false);
            }
        });
        KvBenchReportRatio(state, totals, ours, reference);
    }
    for (KvCanvasPointRef point : points)
        KvValueRelease(point);
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_CanvasFillTextWords)->UseManualTime()->Unit(benchmark::kMillisecond);

// One program: a solid fill, no stroke, then the rectangles and the end.
std::vector<uint8_t> RectanglesProgram() {
    // The first four floats are the fill colour, the same red that the reference sets in
    // BM_DrawingRenderRectangles.
    std::vector<float> floats = {1, 0, 0, 1};
    std::vector<uint8_t> opcodes = {2, 1, 5, 0};
    for (int i = 0; i < kShapes; i++) {
        KvGRectangle r = Place(i);
        // Each rectangle adds four floats and one opcode, and the two lists must keep that pace.
        // With 10,000 shapes there are 40,004 floats and 10,005 opcodes.
        floats.insert(floats.end(), {r.x, r.y, r.width, r.height});
        opcodes.push_back(13);
    }
    opcodes.push_back(0);
    // Layout: four signature bytes, width and height, the float count and the floats, then the
    // opcode count and the opcodes. For 10,000 shapes that is 4 + 8 + 4 + 160,016 + 4 + 10,005 =
    // 170,041 bytes.
    std::vector<uint8_t> out = {'O', 'X', 'D', 0};
    // Copies four bytes as they lie in memory, so it suits only 4-byte values and writes them in
    // the machine's own byte order.
    auto put = [&](const void *bytes) { out.insert(out.end(), (const uint8_t *)bytes, (const uint8_t *)bytes + 4); };
    float side = float(kSide);
    put(&side);
    put(&side);
    uint32_t n = uint32_t(floats.size()), m = uint32_t(opcodes.size());
    put(&n);
    for (float f : floats)
        put(&f);
    put(&m);
    out.insert(out.end(), opcodes.begin(), opcodes.end());
    return out;
}

void BM_DrawingRenderRectangles(benchmark::State &state) {
    Library library;
    std::vector<uint8_t> program = RectanglesProgram();
    // Matches the width and height written into the program, and is passed for both rectangle
    // arguments.
    KvGRectangle whole{0, 0, float(kSide), float(kSide)};
    KvBenchRatioTotals totals;
    for (auto _ : state) {
        double ours = Seconds([&] {
            KvGDrawingRender(library.context, program.data(), uint32_t(program.size()), whole, whole, nullptr);
        });
        double reference = Seconds([&] {
            // Save and restore keep the fill and stroke settings below from leaking into the next
            // iteration.
            KvGContextSave(library.context);
            KvGContextSetFillRGBAColor(library.context, 1, 0, 0, 1);
            KvGContextSetStrokeNone(library.context);
            for (int i = 0; i < kShapes; i++) {
                KvGContextAddRectangle(library.context, Place(i));
                KvGContextFillAndStroke(library.context);
            }
            KvGContextRestore(library.context);
        });
        KvBenchReportRatio(state, totals, ours, reference);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_DrawingRenderRectangles)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
