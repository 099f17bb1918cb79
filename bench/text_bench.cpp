// halvex-mac's text speeds. Measuring 10,000 distinct 60-character lines
// through the platform hook should stay within 2x of shaping them with
// HarfBuzz alone on the same hb_font; drawing them within 2x of
// cairo_show_glyphs of the same glyphs (one run each) on the same surface.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_text.h"
#include "platform/macos/engine/mac_fonts.h"
#include "platform/macos/standin/ct_font_internal.h"

namespace {

constexpr int kLines = 10000;
constexpr double kSize = 14;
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

CTFontRef BenchFont(void) {
    static CTFontRef font = KvMacFontCreateWithName("DejaVu Sans", kSize);
    return font;
}

KvGFont GFont(void) {
    return KvGFont{BenchFont(), uint16_t(kSize), 0, 0};
}

void BM_PlatformMeasureLines(benchmark::State &state) {
    const auto &lines = Lines();
    KvGFont font = GFont();
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    for (auto _ : state)
        for (const std::u16string &line : lines)
            benchmark::DoNotOptimize(
                KvGPlatformMeasureText(nullptr, line.data(), uint32_t(line.size() * 2), font, identity));
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_PlatformMeasureLines)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzShapeLines(benchmark::State &state) {
    const auto &lines = Lines();
    hb_font_t *font = BenchFont()->face->hb;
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

void BM_PlatformDrawLines(benchmark::State &state) {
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
BENCHMARK(BM_PlatformDrawLines)->Unit(benchmark::kMillisecond);

void BM_CairoShowGlyphsLines(benchmark::State &state) {
    const auto &lines = Lines();
    // The glyphs the platform lays the lines out in, placed the same way.
    std::vector<std::vector<cairo_glyph_t>> glyphs;
    for (size_t i = 0; i < lines.size(); i++) {
        CTLineRef line = CTLineCreateWithCharacters(reinterpret_cast<const uint16_t *>(lines[i].data()),
                                                    long(lines[i].size()), BenchFont());
        std::vector<cairo_glyph_t> placed;
        for (const CTRun &run : CTLineGetGlyphRuns(line))
            for (size_t k = 0; k < run.glyphs.size(); k++)
                placed.push_back({run.glyphs[k], 4 + run.positions[k].x, 16 + (i % 24) * 16 - run.positions[k].y});
        glyphs.push_back(std::move(placed));
        CTLineRelease(line);
    }
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 0, 0, 0, 1);
    cairo_set_font_face(cairo, KvCTFontGetCairoFace(BenchFont()));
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
