// Graphic drawing speeds in a 1024 x 1024 raster context: a 10,000-point
// antialiased curve of line size 1 and a filled "evenodd" polygon of 1,000
// runs should each stay within 2x of the same points stroked or filled with
// cairo directly on a surface of the same size.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/objects/controls/graphic.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"

namespace {

// Draws the same point lists through KvGraphic and straight through cairo, on surfaces of equal
// size. CurvePoints and RunPoints produce the shapes, and Prepare loads them into a graphic with
// its kind, rectangle and colors. Each graphic benchmark has a cairo partner whose color, line
// width and fill rule are set by hand, so a change to one side needs the same change on the other.
// All setup stays outside the timed loops.
constexpr uint32_t kSide = 1024;
constexpr int kCurvePoints = 10000;
constexpr int kRuns = 1000;

std::vector<KvPoint> CurvePoints() {
    std::vector<KvPoint> points;
    for (int i = 0; i < kCurvePoints; i++) {
        double t = i * 0.01;
        // Both coordinates stay within 512 - 480 = 32 and 512 + 480 = 992, inside the raster. The
        // first point is (512, 992).
        points.push_back(KvPoint{int16_t(512 + 480 * std::sin(t * 1.3)), int16_t(512 + 480 * std::cos(t * 0.7))});
    }
    return points;
}

// Triangles across the raster, separated by break points.
std::vector<KvPoint> RunPoints() {
    std::vector<KvPoint> points;
    for (int i = 0; i < kRuns; i++) {
        // The remainder keeps x and y in 20 to 979, so adding 40 reaches 1019 at most and no
        // triangle is clipped.
        int16_t x = int16_t(20 + (i * 37) % 960), y = int16_t(20 + (i * 53) % 960);
        // Breaks stand only between runs: 1000 runs of 4 points and 999 breaks make 4999 points.
        if (i > 0)
            points.push_back(KvPoint{kKvGraphicBreak, kKvGraphicBreak});
        points.push_back(KvPoint{x, y});
        points.push_back(KvPoint{int16_t(x + 40), y});
        points.push_back(KvPoint{int16_t(x + 20), int16_t(y + 40)});
        // Repeats the first corner to close the run. Run 0 is (20,20), (60,20), (40,60), (20,20).
        points.push_back(KvPoint{x, y});
    }
    return points;
}

void Prepare(KvGraphic &graphic, uint32_t kind, const std::vector<KvPoint> &list) {
    // Allocated with malloc and not freed here, since the graphic is handed the buffer itself.
    KvPoint *points = static_cast<KvPoint *>(std::malloc(list.size() * sizeof(KvPoint)));
    std::copy(list.begin(), list.end(), points);
    graphic.changeFlags(kind, kKvGraphicFlagKindMask);
    // The count is passed as 16 bits, so a list may hold at most 65535 points; 10000 and 4999 fit.
    graphic.replacePoints(points, uint16_t(list.size()));
    // Has to follow replacePoints, and the benchmarks pass the resulting rectangle to draw.
    graphic.fitRectToPoints();
    // Color 0 is the red that BM_CairoCurve strokes with, color 1 the blue that
    // BM_CairoEvenOddPolygon fills with.
    graphic.setColor(0, KvColor{0xFFFF, 0, 0}, nullptr);
    graphic.setColor(1, KvColor{0, 0, 0xFFFF}, nullptr);
}

void BM_GraphicCurve(benchmark::State &state) {
    KvGInitialize();
    {
        // The inner block destroys the context and the graphic before KvGFinalize runs.
        KvGraphicsContext context(kSide, kSide, true);
        KvGraphic graphic;
        Prepare(graphic, kKvGraphicKindCurve, CurvePoints());
        for (auto _ : state)
            graphic.draw(&context, graphic.getRect(), false, false);
    }
    KvGFinalize();
}
BENCHMARK(BM_GraphicCurve)->Unit(benchmark::kMillisecond);

void BM_CairoCurve(benchmark::State &state) {
    std::vector<KvPoint> points = CurvePoints();
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 1, 0, 0, 1);
    cairo_set_line_width(cairo, 1);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
    for (auto _ : state) {
        // Adding 0.5 moves the points to pixel centers, where a line of width 1 covers whole
        // pixels. cairo_stroke clears the path, so each pass builds it again.
        cairo_move_to(cairo, points[0].x + 0.5, points[0].y + 0.5);
        for (size_t i = 1; i < points.size(); i++)
            cairo_line_to(cairo, points[i].x + 0.5, points[i].y + 0.5);
        cairo_stroke(cairo);
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoCurve)->Unit(benchmark::kMillisecond);

void BM_GraphicEvenOddPolygon(benchmark::State &state) {
    KvGInitialize();
    {
        KvGraphicsContext context(kSide, kSide, true);
        KvGraphic graphic;
        Prepare(graphic, kKvGraphicKindPolygon, RunPoints());
        // The flag is both value and mask, so the kind set by Prepare stays untouched.
        graphic.changeFlags(kKvGraphicFlagFilled, kKvGraphicFlagFilled);
        graphic.setFillRule(2);
        // The cairo partner only fills and strokes no outline.
        graphic.lineSize = 0;
        for (auto _ : state)
            graphic.draw(&context, graphic.getRect(), false, false);
    }
    KvGFinalize();
}
BENCHMARK(BM_GraphicEvenOddPolygon)->Unit(benchmark::kMillisecond);

void BM_CairoEvenOddPolygon(benchmark::State &state) {
    std::vector<KvPoint> points = RunPoints();
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 0, 0, 1, 1);
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
    for (auto _ : state) {
        bool start = true;
        for (const KvPoint &point : points) {
            if (point.x == kKvGraphicBreak) {
                // A break draws nothing; it makes the next point open a new subpath with move_to,
                // so no edge joins two triangles.
                start = true;
                continue;
            }
            if (start)
                cairo_move_to(cairo, point.x + 0.5, point.y + 0.5);
            else
                cairo_line_to(cairo, point.x + 0.5, point.y + 0.5);
            start = false;
        }
        // Closes the last subpath only. The others already end on their first point, and
        // cairo_fill closes open subpaths by itself.
        cairo_close_path(cairo);
        cairo_fill(cairo);
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoEvenOddPolygon)->Unit(benchmark::kMillisecond);

} // namespace
