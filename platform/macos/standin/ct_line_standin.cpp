/*
 * Shapes UTF-16 text into lines of glyph runs and measures them. CTLineCreateWithCharacters copies
 * the text and hands it to KvShapeText, which reports its runs through AppendRun; a typesetter
 * keeps a string and a font and makes lines from ranges of it by the same path. Each line owns one
 * font reference per run, and CTLineRelease gives them back.
 */
#include "platform/macos/standin/ct_font_internal.h"

#include <algorithm>
#include <utility>

#include "platform/shared/fonts/text_shaping.h"

struct KvCTLine {
    std::vector<CTRun> runs;
    double width;
    // The line's own copy, so the caller's buffer need not outlive the call; the runs'
    // string_start and string_end index it.
    std::vector<uint16_t> characters;
};

namespace {

void AppendRun(void *context, const KvShapedRun &shaped) {
    auto *line = static_cast<std::pair<KvCTLine *, CTFontRef> *>(context);
    CTFontRef font = line->second;
    line->first->runs.emplace_back();
    CTRun &run = line->first->runs.back();
    // Text shaped with another face than the line's gets a new font of that face at the same size.
    // Retained or created, the run holds one reference, so the release need not tell the two
    // apart.
    run.font = shaped.face == font->face ? CTFontRetain(font) : KvCTFontCreateForFace(shaped.face, font->size);
    run.right_to_left = shaped.right_to_left;
    run.string_start = shaped.start;
    run.string_end = shaped.end;
    run.width = shaped.width;
    // The glyph data is copied out of the shaper's arrays, so the run does not depend on them
    // after the callback returns.
    run.glyphs.resize(shaped.glyph_count);
    run.positions.resize(shaped.glyph_count);
    run.string_indices.resize(shaped.glyph_count);
    for (uint32_t k = 0; k < shaped.glyph_count; k++) {
        run.glyphs[k] = CGGlyph(shaped.glyphs[k].id);
        run.positions[k] = {shaped.glyphs[k].x, shaped.glyphs[k].y};
        run.string_indices[k] = shaped.glyphs[k].cluster;
    }
}

} // namespace

CTLineRef CTLineCreateWithCharacters(const uint16_t *characters, long count, CTFontRef font) {
    if (characters == nullptr || count <= 0 || font == nullptr)
        return nullptr;
    auto *line = new KvCTLine();
    line->characters.assign(characters, characters + count);
    std::pair<KvCTLine *, CTFontRef> context(line, font);
    if (!KvShapeText(characters, count, font->face, font->size, AppendRun, &context, line->width)) {
        // Runs may have been added before the failure, so the line goes through CTLineRelease,
        // which also drops their fonts.
        CTLineRelease(line);
        return nullptr;
    }
    return line;
}

void CTLineRelease(CTLineRef line) {
    if (line == nullptr)
        return;
    // CTRun holds a plain pointer, so deleting the line alone would leave the font references
    // counted.
    for (CTRun &run : line->runs)
        CTFontRelease(run.font);
    delete line;
}

// The reference is into the line and ends with it; the line must not be null.
const std::vector<CTRun> &CTLineGetGlyphRuns(CTLineRef line) {
    return line->runs;
}

double CTLineGetTypographicBounds(CTLineRef line, double *r_ascent, double *r_descent, double *r_leading) {
    double ascent = 0, descent = 0, leading = 0;
    if (line != nullptr)
        for (const CTRun &run : line->runs) {
            // The tallest run decides: ascents of 11 and 13 give 13. The maxima start at 0, so no
            // result is negative.
            ascent = std::max(ascent, CTFontGetAscent(run.font));
            descent = std::max(descent, CTFontGetDescent(run.font));
            leading = std::max(leading, CTFontGetLeading(run.font));
        }
    if (r_ascent != nullptr)
        *r_ascent = ascent;
    if (r_descent != nullptr)
        *r_descent = descent;
    if (r_leading != nullptr)
        *r_leading = leading;
    return line != nullptr ? line->width : 0;
}

CGRect CTLineGetImageBounds(CTLineRef line) {
    bool any = false;
    double left = 0, bottom = 0, right = 0, top = 0;
    if (line != nullptr)
        for (const CTRun &run : line->runs) {
            KvFontFace *face = run.font->face;
            double scale = run.font->size / face->units_per_em;
            for (size_t k = 0; k < run.glyphs.size(); k++) {
                KvFontFace::Box box;
                if (!KvFontFaceGetGlyphBox(face, run.glyphs[k], box))
                    continue;
                double x0 = run.positions[k].x + box.x_min * scale, x1 = run.positions[k].x + box.x_max * scale;
                double y0 = run.positions[k].y + box.y_min * scale, y1 = run.positions[k].y + box.y_max * scale;
                // The first box sets the bounds instead of being joined to the zeros above;
                // otherwise ink from x 3 to 8 would be reported as starting at 0.
                if (!any) {
                    left = x0, right = x1, bottom = y0, top = y1, any = true;
                    continue;
                }
                left = std::min(left, x0), right = std::max(right, x1);
                bottom = std::min(bottom, y0), top = std::max(top, y1);
            }
        }
    return CGRectMake(left, bottom, right - left, top - bottom);
}

const std::vector<uint16_t> &KvCTLineGetCharacters(CTLineRef line) {
    return line->characters;
}

CTTypesetterRef CTTypesetterCreateWithAttributedString(const CTAttributedText &text) {
    if (text.font == nullptr)
        return nullptr;
    // The typesetter copies the text and takes its own font reference, so the caller may release
    // the font afterwards.
    return new KvCTTypesetter{text.characters, CTFontRetain(text.font)};
}

void CTTypesetterRelease(CTTypesetterRef typesetter) {
    if (typesetter == nullptr)
        return;
    CTFontRelease(typesetter->font);
    delete typesetter;
}

CTLineRef CTTypesetterCreateLine(CTTypesetterRef typesetter, CFRange range) {
    if (typesetter == nullptr)
        return nullptr;
    long count = long(typesetter->characters.size());
    long start = range.length == 0 ? 0 : range.location;
    long length = range.length == 0 ? count - start : range.length;
    // Written as a subtraction because start + length could overflow. With 10 units, start 8 and
    // length 3, 8 is greater than 7 and the range is refused.
    if (start < 0 || length <= 0 || start > count - length)
        return nullptr;
    return CTLineCreateWithCharacters(typesetter->characters.data() + start, length, typesetter->font);
}
