// Drawing-context overhead. 10,000 mixed shapes (hairline rectangles, filled
// rounded rectangles, arcs, polylines) through the graphics context should
// stay within 1.3x of the same paths drawn with library calls directly in
// the same run (BM_DrawingContextOverhead reports the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"

namespace {

const int kShapes = KvBenchSize<int>(10000);
constexpr uint32_t kSide = 512;

// The largest corner is 399, so a shape ends by 439 and stays inside the 512-pixel side. Shape 60
// sits at 420 % 400 = 20 and 780 % 400 = 380, and the positions repeat after 400 shapes.
KvRectangle ShapeRect(int i) { return KvRectangle{int16_t((i * 7) % 400), int16_t((i * 13) % 400), 40, 28}; }

// The choice by i % 4 and the sizes and angles have to match LibraryShapes, or the two sides would
// draw different pictures and the ratio would mean nothing.
void DrawThroughContext(KvGraphicsContext &context) {
    for (int i = 0; i < kShapes; i++) {
        KvRectangle rect = ShapeRect(i);
        switch (i % 4) {
        case 0:
            context.drawRect(rect, false);
            break;
        case 1:
            context.fillRoundRect(rect, 8, false);
            break;
        case 2:
            context.drawArc(rect, 30, 200, false);
            break;
        default: {
            KvPoint points[4] = {{rect.x, rect.y},
                                 {int16_t(rect.x + 30), int16_t(rect.y + 5)},
                                 {int16_t(rect.x + 10), int16_t(rect.y + 20)},
                                 {int16_t(rect.x + 35), int16_t(rect.y + 25)}};
            context.drawLines(points, 4, false);
            break;
        }
        }
    }
}

// One shape's path as library calls: move, lines and cubics, then a stroke
// or a fill.
struct Step {
    // Move and Line use the first point only, Cubic uses two control points and then the end
    // point, and Close uses none.
    enum { Move, Line, Cubic, Close } kind;
    KvGPoint p[3];
};
struct Shape {
    std::vector<Step> steps;
    bool fill;
};

// The rounded rectangle and arc paths the context makes, in doubled units.
std::vector<Shape> LibraryShapes() {
    std::vector<Shape> shapes;
    // Takes doubled coordinates, cuts them to whole numbers and halves them, so every point lands
    // on a multiple of half a pixel: 81.9 becomes 81 and then 40.5.
    auto half = [](double x, double y) { return KvGPoint{float(std::trunc(x)) * 0.5f, float(std::trunc(y)) * 0.5f}; };
    for (int i = 0; i < kShapes; i++) {
        KvRectangle r = ShapeRect(i);
        // Shapes are stroked unless a case sets fill, which only the rounded rectangle does.
        Shape shape{{}, false};
        switch (i % 4) {
        case 0: {
            // The outline is moved in by half a pixel so that the hairline runs through pixel
            // centres: a 40-wide rectangle at 0 has its sides at 0.5 and 39.5.
            float x = r.x + 0.5f, y = r.y + 0.5f, w = r.width - 1.0f, h = r.height - 1.0f;
            shape.steps = {{Step::Move, {{x, y}}},         {Step::Line, {{x + w, y}}}, {Step::Line, {{x + w, y + h}}},
                           {Step::Line, {{x, y + h}}},     {Step::Close, {}}};
            break;
        }
        case 1: {
            // The radius of 8 is in doubled units, so it is 4 pixels. The last product is integer
            // arithmetic, and 289560 / 65536 gives k = 4 and not 4.418.
            double X = 2 * r.x, Y = 2 * r.y, W = 2 * r.width, H = 2 * r.height, rx = 8, ry = 8, k = 8 * 36195 / 65536;
            shape.fill = true;
            // The path starts where the edge at Y meets the curve of the X + W corner, and goes
            // round with a cubic for each corner and a line between corners. Close supplies the
            // last edge, along Y.
            shape.steps = {
                {Step::Move, {half(X + W - rx, Y)}},
                {Step::Cubic, {half(X + W - rx + k, Y), half(X + W, Y + ry - k), half(X + W, Y + ry)}},
                {Step::Line, {half(X + W, Y + H - ry)}},
                {Step::Cubic, {half(X + W, Y + H - ry + k), half(X + W - rx + k, Y + H), half(X + W - rx, Y + H)}},
                {Step::Line, {half(X + rx, Y + H)}},
                {Step::Cubic, {half(X + rx - k, Y + H), half(X, Y + H - ry + k), half(X, Y + H - ry)}},
                {Step::Line, {half(X, Y + ry)}},
                {Step::Cubic, {half(X, Y + ry - k), half(X + rx - k, Y), half(X + rx, Y)}},
                {Step::Close, {}},
            };
            break;
        }
        case 2: {
            // The centre is in doubled units, which keeps it whole for odd sizes too. The radii
            // are the size less one, so a 40 by 28 box gives 39 and 27, or 19.5 and 13.5 pixels,
            // and the curve stays half a pixel inside the box.
            double cx = 2 * r.x + r.width, cy = 2 * r.y + r.height, rx = r.width - 1, ry = r.height - 1;
            int s = 30, remaining = 200;
            bool first = true;
            while (remaining > 0) {
                // Each piece stops at the next multiple of 90 degrees, so no cubic spans more than
                // a quarter turn. From 30 with 200 to go, the pieces are 60, 90 and 50 degrees.
                int piece = std::min(remaining, 90 - s % 90), e = s, f = s + piece;
                double kx, ky;
                if (piece == 90) {
                    kx = std::trunc(rx * 36195 / 65536);
                    ky = std::trunc(ry * 36195 / 65536);
                } else {
                    // The control distance for an arc is 4/3 of the tangent of a quarter of its
                    // angle, and piece * pi / 720 is that quarter in radians. At 90 degrees this
                    // is about 0.5523, the same as 36195 / 65536 in the branch above.
                    double t = 4.0 / 3.0 * std::tan(piece * M_PI / 720);
                    kx = std::trunc(rx * t);
                    ky = std::trunc(ry * t);
                }
                double a = e * M_PI / 180, b = f * M_PI / 180;
                // The sine is subtracted because y grows downwards while the angles run
                // anticlockwise.
                double sx = cx + rx * std::cos(a), sy = cy - ry * std::sin(a);
                double ex = cx + rx * std::cos(b), ey = cy - ry * std::sin(b);
                // Only the first piece moves the pen. A move before each piece would break the arc
                // into separate subpaths.
                if (first)
                    shape.steps.push_back({Step::Move, {half(sx, sy)}});
                first = false;
                // Both control points lie on the tangents at the ends of the piece, forwards from
                // the start and backwards from the end, so neighbouring pieces join smoothly.
                shape.steps.push_back({Step::Cubic,
                                       {half(sx - kx * std::sin(a), sy - ky * std::cos(a)),
                                        half(ex + kx * std::sin(b), ey + ky * std::cos(b)), half(ex, ey)}});
                remaining -= piece;
                s += piece;
            }
            break;
        }
        default: {
            // These are the context's four points shifted to pixel centres. There is no Close, so
            // the polyline stays open.
            float x = r.x + 0.5f, y = r.y + 0.5f;
            shape.steps = {{Step::Move, {{x, y}}},
                           {Step::Line, {{x + 30, y + 5}}},
                           {Step::Line, {{x + 10, y + 20}}},
                           {Step::Line, {{x + 35, y + 25}}}};
            break;
        }
        }
        shapes.push_back(shape);
    }
    return shapes;
}

// Replays steps worked out beforehand, so its time holds library calls and the walk over the
// steps, but none of the arithmetic that makes the paths.
void DrawDirectly(KvGContextRef context, const std::vector<Shape> &shapes) {
    for (const Shape &shape : shapes) {
        KvGContextBeginPath(context);
        for (const Step &step : shape.steps)
            switch (step.kind) {
            case Step::Move:
                KvGContextMoveTo(context, step.p[0]);
                break;
            case Step::Line:
                KvGContextLineTo(context, step.p[0]);
                break;
            case Step::Cubic:
                KvGContextCubicTo(context, step.p[0], step.p[1], step.p[2]);
                break;
            case Step::Close:
                KvGContextCloseSubpath(context);
                break;
            }
        if (shape.fill)
            KvGContextFill(context);
        else
            KvGContextStroke(context);
    }
}

// Both sides draw on a context set up here, with the same colours and no antialiasing, so these
// settings do not affect the ratio. The caller has to release the result.
KvGContextRef MakeLibraryContext() {
    KvGContextRef context;
    KvGContextCreate(kSide, kSide, true, &context);
    KvGContextSetShouldAntialias(context, false);
    KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
    KvGContextSetStrokeRGBAColor(context, 0, 0, 1, 1);
    return context;
}

void BM_DrawingContextMixedShapes(benchmark::State &state) {
    KvGInitialize();
    KvGContextRef library = MakeLibraryContext();
    {
        // The inner block destroys the wrapper before the library context it draws on is released.
        KvGraphicsContext context(library);
        for (auto _ : state)
            DrawThroughContext(context);
    }
    KvGContextRelease(library);
    KvGFinalize();
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_DrawingContextMixedShapes)->Unit(benchmark::kMillisecond);

void BM_LibraryMixedShapes(benchmark::State &state) {
    KvGInitialize();
    // The paths are built before the loop, which keeps their cost out of the timing.
    std::vector<Shape> shapes = LibraryShapes();
    KvGContextRef library = MakeLibraryContext();
    for (auto _ : state)
        DrawDirectly(library, shapes);
    KvGContextRelease(library);
    KvGFinalize();
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}
BENCHMARK(BM_LibraryMixedShapes)->Unit(benchmark::kMillisecond);

// Both ways in each iteration; "ratio" is context time over library time.
void BM_DrawingContextOverhead(benchmark::State &state) {
    KvGInitialize();
    std::vector<Shape> shapes = LibraryShapes();
    KvGContextRef library = MakeLibraryContext();
    double contextSeconds = 0, librarySeconds = 0;
    {
        KvGraphicsContext context(library);
        for (auto _ : state) {
            // The middle reading ends the first part and starts the second, so each round times
            // both sides back to back on the same canvas.
            auto start = std::chrono::steady_clock::now();
            DrawThroughContext(context);
            auto middle = std::chrono::steady_clock::now();
            DrawDirectly(library, shapes);
            auto end = std::chrono::steady_clock::now();
            contextSeconds += std::chrono::duration<double>(middle - start).count();
            librarySeconds += std::chrono::duration<double>(end - middle).count();
        }
    }
    KvGContextRelease(library);
    KvGFinalize();
    // The ratio comes from the sums over all rounds, and is 0 when no library time was recorded.
    state.counters["ratio"] = librarySeconds > 0 ? contextSeconds / librarySeconds : 0;
}
BENCHMARK(BM_DrawingContextOverhead)->Unit(benchmark::kMillisecond);

} // namespace
