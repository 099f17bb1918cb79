// Lines drawn into CoreGraphics contexts with their text, so PDF pages keep
// what was printed.
#include "platform/macos/standin/cg_context_internal.h"
#include "platform/macos/standin/ct_standin.h"

#include <string>

namespace {

// Appends one code point as one to four bytes, six bits in each byte after the first: 0x20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string &x_text, uint32_t code) {
    if (code < 0x80) {
        x_text += char(code);
    } else if (code < 0x800) {
        x_text += char(0xC0 | (code >> 6));
        x_text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        x_text += char(0xE0 | (code >> 12));
        x_text += char(0x80 | ((code >> 6) & 0x3F));
        x_text += char(0x80 | (code & 0x3F));
    } else {
        x_text += char(0xF0 | (code >> 18));
        x_text += char(0x80 | ((code >> 12) & 0x3F));
        x_text += char(0x80 | ((code >> 6) & 0x3F));
        x_text += char(0x80 | (code & 0x3F));
    }
}

// Lone surrogates become U+FFFD, which UTF-8 can hold.
std::string Utf8Of(const std::vector<uint16_t> &units, long start, long end) {
    std::string text;
    // The range is cut to the text, so the indexing below stays in bounds; a start at or past the
    // end gives an empty string.
    start = start < 0 ? 0 : start;
    end = end > long(units.size()) ? long(units.size()) : end;
    for (long i = start; i < end; i++) {
        uint32_t unit = units[size_t(i)];
        // The second half must lie inside the range too, so a pair cut by its end counts as a lone
        // surrogate. For D83D DE00 the sum below is 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
        // extra step of i skips the half already used.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < end && units[size_t(i) + 1] >= 0xDC00 &&
            units[size_t(i) + 1] < 0xE000) {
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[size_t(i) + 1] - 0xDC00));
            i++;
        } else {
            AppendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return text;
}

void DrawRun(cairo_t *cairo, const CTRun &run, const std::string &text, CGPoint origin) {
    std::vector<cairo_glyph_t> glyphs(run.glyphs.size());
    // Run positions count from the line's origin, so the drawing origin is added to each.
    for (size_t i = 0; i < glyphs.size(); i++)
        glyphs[i] = {run.glyphs[i], origin.x + run.positions[i].x, origin.y + run.positions[i].y};
    cairo_set_font_face(cairo, KvCTFontGetCairoFace(run.font));
    // User space is y up: the glyphs' own y axis is turned back.
    double size = CTFontGetSize(run.font);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, size, 0, 0, -size, 0, 0);
    cairo_set_font_matrix(cairo, &matrix);
    // A run that covers no code units has no text to attach and is drawn as bare glyphs.
    if (text.empty()) {
        cairo_show_glyphs(cairo, glyphs.data(), int(glyphs.size()));
        return;
    }
    // One cluster holds the whole run: its text is found again whatever
    // the shaping did.
    cairo_text_cluster_t cluster = {int(text.size()), int(glyphs.size())};
    cairo_show_text_glyphs(cairo, text.data(), int(text.size()), glyphs.data(), int(glyphs.size()), &cluster, 1,
                           cairo_text_cluster_flags_t(0));
}

} // namespace

void CTLineDraw(CTLineRef line, CGContextRef context) {
    if (line == nullptr || context == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    KvCGGState &state = KvCGState(context);
    const std::vector<uint16_t> &units = KvCTLineGetCharacters(line);
    // The operator, source, font face and font matrix set from here on are undone by the restore
    // at the end, so the context's cairo state comes out as it went in.
    cairo_save(cairo);
    cairo_set_operator(cairo, state.op);
    // The alpha is applied once to the finished line. At 0.5, two overlapping glyphs painted one
    // by one would reach 0.75 where they cross; through the group they stay at 0.5.
    bool layered = state.alpha < 1;
    if (layered)
        cairo_push_group(cairo);
    cairo_set_source_rgba(cairo, state.fill[0], state.fill[1], state.fill[2], state.fill[3]);
    // The runs' ranges index the line's own characters, which is why units comes from the line.
    for (const CTRun &run : CTLineGetGlyphRuns(line))
        if (!run.glyphs.empty() && run.font != nullptr)
            DrawRun(cairo, run, Utf8Of(units, run.string_start, run.string_end), context->text_position);
    if (layered) {
        // Popping brings back the state from before the push, including the operator set above,
        // and that operator then blends the group into the page.
        cairo_pop_group_to_source(cairo);
        cairo_paint_with_alpha(cairo, state.alpha);
    }
    cairo_restore(cairo);
}
