// The text benchmarks both players' hooks run: 10,000 lines of 60
// characters measured and drawn through the graphics library's text hooks,
// against HarfBuzz shaping and cairo_show_glyphs over the same face.
#pragma once

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_text.h"

// Times the same 10,000 lines through four benchmark bodies: two that find widths and two that
// draw. TextBenchLines builds the lines once and the bodies that take a font read them from there,
// while the cairo body gets glyphs its caller has already placed, so that caller must use
// TextBenchLines and TextBenchOrigin for both drawings to match. Each body walks the full set once
// per iteration and reports kTextBenchLines items for it, which makes the item rates comparable.
// Buffers, contexts and surfaces are made before the timed loop and released after it.
constexpr int kTextBenchLines = 10000;
constexpr uint32_t kTextBenchWidth = 600, kTextBenchHeight = 400;

// The lambda runs on the first call only. Later calls return the same vector, so pointers from
// data() stay good between calls.
inline const std::vector<std::u16string> &TextBenchLines(void) {
    static const std::vector<std::u16string> lines = [] {
        std::vector<std::u16string> made;
        const char *words[] = {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "keeps"};
        for (int i = 0; i < kTextBenchLines; i++) {
            char number[16];
            std::snprintf(number, sizeof number, "%05d:", i);
            std::string line = number;
            for (int w = 0; line.size() < 60; w++)
                line += std::string(" ") + words[(i / (w + 1) + w) % 10];
            // The loop ends at 60 characters or more, so this only cuts, possibly in the middle of
            // a word.
            line.resize(60);
            // Copying char by char into UTF-16 is right only because the text is plain ASCII.
            made.emplace_back(line.begin(), line.end());
        }
        return made;
    }();
    return lines;
}

// Where line i's baseline starts in the benchmark's context.
inline KvGPoint TextBenchOrigin(size_t i) {
    return {4, float(16 + (i % 24) * 16)};
}

inline void TextBenchMeasureThroughHook(benchmark::State &state, KvGFont font) {
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    for (auto _ : state)
        for (const std::u16string &line : TextBenchLines())
            benchmark::DoNotOptimize(
                KvGPlatformMeasureText(nullptr, line.data(), uint32_t(line.size() * 2), font, identity));
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextBenchLines);
}

inline void TextBenchShapeWithHarfBuzz(benchmark::State &state, hb_font_t *font) {
    hb_buffer_t *buffer = hb_buffer_create();
    for (auto _ : state)
        for (const std::u16string &line : TextBenchLines()) {
            // Clearing also resets the segment properties, which is why they are guessed again for
            // each line.
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(line.data()), int(line.size()), 0,
                                int(line.size()));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned count;
            const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
            // Shaping alone yields advances per glyph; adding them up gives a line width, the same
            // kind of result the measuring hook is asked for.
            hb_position_t width = 0;
            for (unsigned k = 0; k < count; k++)
                width += positions[k].x_advance;
            benchmark::DoNotOptimize(width);
        }
    hb_buffer_destroy(buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextBenchLines);
}

inline void TextBenchDrawThroughHook(benchmark::State &state, KvGFont font) {
    const auto &lines = TextBenchLines();
    KvGContextRef context;
    KvGContextCreate(kTextBenchWidth, kTextBenchHeight, true, &context);
    KvGContextSetFillRGBAColor(context, 0, 0, 0, 1);
    for (auto _ : state)
        for (size_t i = 0; i < lines.size(); i++)
            KvGContextDrawPlatformText(context, lines[i].data(), uint32_t(lines[i].size() * 2), TextBenchOrigin(i),
                                       font, false);
    KvGContextRelease(context);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextBenchLines);
}

// The lines' glyphs, already placed, shown by cairo in the face at the size.
inline void TextBenchShowGlyphsWithCairo(benchmark::State &state, const std::vector<std::vector<cairo_glyph_t>> &glyphs,
                                         cairo_font_face_t *face, double size) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTextBenchWidth, kTextBenchHeight);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_source_rgba(cairo, 0, 0, 0, 1);
    cairo_set_font_face(cairo, face);
    cairo_set_font_size(cairo, size);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cairo, options);
    // cairo_set_font_options takes a copy, so the options can go before the drawing starts.
    cairo_font_options_destroy(options);
    for (auto _ : state)
        for (const std::vector<cairo_glyph_t> &line : glyphs)
            cairo_show_glyphs(cairo, line.data(), int(line.size()));
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextBenchLines);
}
