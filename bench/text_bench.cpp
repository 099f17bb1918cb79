// halvex-mac's text speeds. Measuring 10,000 distinct 60-character lines
// through the platform hook should stay within 2x of shaping them with
// HarfBuzz alone on the same hb_font; drawing them within 2x of
// cairo_show_glyphs of the same glyphs (one run each) on the same surface.
#include "bench/support/text_lines_bench.h"
#include "platform/macos/engine/mac_fonts.h"
#include "platform/macos/standin/ct_font_internal.h"

namespace {

constexpr double kSize = 14;

CTFontRef BenchFont(void) {
    static CTFontRef font = KvMacFontCreateWithName("DejaVu Sans", kSize);
    return font;
}

KvGFont GFont(void) {
    return KvGFont{BenchFont(), uint16_t(kSize), 0, 0};
}

void BM_PlatformMeasureLines(benchmark::State &state) {
    TextBenchMeasureThroughHook(state, GFont());
}
BENCHMARK(BM_PlatformMeasureLines)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzShapeLines(benchmark::State &state) {
    TextBenchShapeWithHarfBuzz(state, BenchFont()->face->hb);
}
BENCHMARK(BM_HarfBuzzShapeLines)->Unit(benchmark::kMillisecond);

void BM_PlatformDrawLines(benchmark::State &state) {
    TextBenchDrawThroughHook(state, GFont());
}
BENCHMARK(BM_PlatformDrawLines)->Unit(benchmark::kMillisecond);

void BM_CairoShowGlyphsLines(benchmark::State &state) {
    const auto &lines = TextBenchLines();
    // The glyphs the platform lays the lines out in, placed the same way.
    std::vector<std::vector<cairo_glyph_t>> glyphs;
    for (size_t i = 0; i < lines.size(); i++) {
        CTLineRef line = CTLineCreateWithCharacters(reinterpret_cast<const uint16_t *>(lines[i].data()),
                                                    long(lines[i].size()), BenchFont());
        KvGPoint origin = TextBenchOrigin(i);
        std::vector<cairo_glyph_t> placed;
        for (const CTRun &run : CTLineGetGlyphRuns(line))
            for (size_t k = 0; k < run.glyphs.size(); k++)
                placed.push_back({run.glyphs[k], origin.x + run.positions[k].x, origin.y - run.positions[k].y});
        glyphs.push_back(std::move(placed));
        CTLineRelease(line);
    }
    TextBenchShowGlyphsWithCairo(state, glyphs, KvCTFontGetCairoFace(BenchFont()), kSize);
}
BENCHMARK(BM_CairoShowGlyphsLines)->Unit(benchmark::kMillisecond);

} // namespace
