// halvex-win's text speeds. Measuring 10,000 distinct 60-character lines
// through the DirectWrite hook should stay within 2x of shaping them with
// HarfBuzz alone on the same face; drawing them within 2x of
// cairo_show_glyphs of the same glyphs on the same surface.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_text.h"
#include "platform/shared/fonts/text_shaping.h"
#include "platform/windows/standin/win_gdi_fonts.h"

namespace {

constexpr int kLines = 10000;
constexpr uint16_t kSize = 14;
constexpr uint32_t kWidth = 600, kHeight = 400;

const std::vector<std::u16string> &Lines(void) {
    static const std::vector<std::u16string> lines = [] {
        std::vector<std::u16string> made;
        const char *words[] = {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "keeps"};
        for (int i = 0; i < kLines; i++) {
            char number[16];
            std::snprintf(number, sizeof number, "%05d:", i);
            std::string line = number;
            for (int w = 0; line.size() < 60; w++)
                line += std::string(" ") + words[(i / (w + 1) + w) % 10];
            line.resize(60);
            made.emplace_back(line.begin(), line.end());
        }
        return made;
    }();
    return lines;
}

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
    const auto &lines = Lines();
    KvGFont font = GFont();
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    for (auto _ : state)
        for (const std::u16string &line : lines)
            benchmark::DoNotOptimize(
                KvGPlatformMeasureText(nullptr, line.data(), uint32_t(line.size() * 2), font, identity));
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_DirectWriteMeasureLines)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzShapeLines(benchmark::State &state) {
    const auto &lines = Lines();
    hb_font_t *font = Face()->hb;
    hb_buffer_t *buffer = hb_buffer_create();
    for (auto _ : state)
        for (const std::u16string &line : lines) {
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(line.data()), int(line.size()), 0,
                                int(line.size()));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned count;
            const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
            hb_position_t width = 0;
            for (unsigned k = 0; k < count; k++)
                width += positions[k].x_advance;
            benchmark::DoNotOptimize(width);
        }
    hb_buffer_destroy(buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_HarfBuzzShapeLines)->Unit(benchmark::kMillisecond);

void BM_DirectWriteDrawLines(benchmark::State &state) {
    const auto &lines = Lines();
    KvGFont font = GFont();
    KvGContextRef context;
    KvGContextCreate(kWidth, kHeight, true, &context);
    KvGContextSetFillRGBAColor(context, 0, 0, 0, 1);
    for (auto _ : state)
        for (size_t i = 0; i < lines.size(); i++)
            KvGContextDrawPlatformText(context, lines[i].data(), uint32_t(lines[i].size() * 2),
                                       {4, float(16 + (i % 24) * 16)}, font, false);
    KvGContextRelease(context);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_DirectWriteDrawLines)->Unit(benchmark::kMillisecond);

void KeepGlyphs(void *context, const KvShapedRun &run) {
    auto *placed = static_cast<std::vector<cairo_glyph_t> *>(context);
    for (uint32_t k = 0; k < run.glyph_count; k++)
        placed->push_back({run.glyphs[k].id, run.glyphs[k].x, -run.glyphs[k].y});
}

void BM_CairoShowGlyphsLines(benchmark::State &state) {
    const auto &lines = Lines();
    // The glyphs the hook lays the lines out in, placed the same way.
    std::vector<std::vector<cairo_glyph_t>> glyphs;
    for (size_t i = 0; i < lines.size(); i++) {
        std::vector<cairo_glyph_t> placed;
        double width = 0;
        KvShapeText(reinterpret_cast<const uint16_t *>(lines[i].data()), long(lines[i].size()), Face(), kSize,
                    KeepGlyphs, &placed, width);
        for (cairo_glyph_t &glyph : placed)
            glyph.x += 4, glyph.y += 16 + (i % 24) * 16;
        glyphs.push_back(std::move(placed));
    }
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 0, 0, 0, 1);
    cairo_set_font_face(cairo, Face()->cairo);
    cairo_set_font_size(cairo, kSize);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cairo, options);
    cairo_font_options_destroy(options);
    for (auto _ : state)
        for (const std::vector<cairo_glyph_t> &line : glyphs)
            cairo_show_glyphs(cairo, line.data(), int(line.size()));
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_CairoShowGlyphsLines)->Unit(benchmark::kMillisecond);

} // namespace
