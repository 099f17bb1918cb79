// halvex-win's text speeds. Measuring 10,000 distinct 60-character lines
// through the DirectWrite hook should stay within 2x of shaping them with
// HarfBuzz alone on the same face; drawing them within 2x of
// cairo_show_glyphs of the same glyphs on the same surface.
#include "bench/support/text_lines_bench.h"
#include "platform/shared/fonts/text_shaping.h"
#include "platform/windows/standin/win_gdi_fonts.h"

namespace {

constexpr uint16_t kSize = 14;

// The graphics library's start-up makes the DirectWrite state.
struct Library {
    Library() { KvGInitialize(); }
    ~Library() { KvGFinalize(); }
};

KvGFont GFont(void) {
    static Library library;
    static HFONT font = [] {
        LOGFONTW logfont = {};
        logfont.lfHeight = -kSize;
        logfont.lfWeight = 400;
        std::u16string(u"DejaVu Sans").copy(logfont.lfFaceName, LF_FACESIZE - 1);
        return CreateFontIndirectW(&logfont);
    }();
    return KvGFont{font, kSize, 0, 0};
}

KvFontFace *Face(void) {
    return KvStandinFontRealize(static_cast<HFONT>(GFont().fid))->file_face;
}

void BM_DirectWriteMeasureLines(benchmark::State &state) {
    TextBenchMeasureThroughHook(state, GFont());
}
BENCHMARK(BM_DirectWriteMeasureLines)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzShapeLines(benchmark::State &state) {
    TextBenchShapeWithHarfBuzz(state, Face()->hb);
}
BENCHMARK(BM_HarfBuzzShapeLines)->Unit(benchmark::kMillisecond);

void BM_DirectWriteDrawLines(benchmark::State &state) {
    TextBenchDrawThroughHook(state, GFont());
}
BENCHMARK(BM_DirectWriteDrawLines)->Unit(benchmark::kMillisecond);

void KeepGlyphs(void *context, const KvShapedRun &run) {
    auto *placed = static_cast<std::vector<cairo_glyph_t> *>(context);
    for (uint32_t k = 0; k < run.glyph_count; k++)
        placed->push_back({run.glyphs[k].id, run.glyphs[k].x, -run.glyphs[k].y});
}

void BM_CairoShowGlyphsLines(benchmark::State &state) {
    const auto &lines = TextBenchLines();
    // The glyphs the hook lays the lines out in, placed the same way.
    std::vector<std::vector<cairo_glyph_t>> glyphs;
    for (size_t i = 0; i < lines.size(); i++) {
        std::vector<cairo_glyph_t> placed;
        double width = 0;
        KvShapeText(reinterpret_cast<const uint16_t *>(lines[i].data()), long(lines[i].size()), Face(), kSize,
                    KeepGlyphs, &placed, width);
        KvGPoint origin = TextBenchOrigin(i);
        for (cairo_glyph_t &glyph : placed)
            glyph.x += origin.x, glyph.y += origin.y;
        glyphs.push_back(std::move(placed));
    }
    TextBenchShowGlyphsWithCairo(state, glyphs, Face()->cairo, kSize);
}
BENCHMARK(BM_CairoShowGlyphsLines)->Unit(benchmark::kMillisecond);

} // namespace
