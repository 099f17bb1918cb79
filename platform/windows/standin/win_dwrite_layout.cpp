// Text formats and one-line layouts, shaped over the shared face table.
#include "platform/windows/standin/win_dwrite_internal.h"

#include <algorithm>

#include "platform/shared/fonts/text_shaping.h"

namespace {

// Serves as both format and layout: KvDWriteCreateTextLayout copies a format's settings into a new
// object and runs layOut on it. The layout flag tells the two apart.
class TextFormat : public KvComObject<IDWriteTextLayout> {
  public:
    TextFormat(std::u16string family, KvDWriteCollection *collection, DWRITE_FONT_WEIGHT weight,
               DWRITE_FONT_STYLE style, FLOAT size)
        : family(std::move(family)), collection(collection), weight(weight), style(style), size(size) {
        // Held until the destructor's Release, so the pointer stays good even after
        // KvDWriteSystemCollection has moved on to a newer collection.
        collection->AddRef();
    }
    ~TextFormat() override {
        collection->Release();
        // Gives back the reference KeepRun got from KvDWriteFontFaceFor for each run.
        for (Run &run : runs)
            run.face->Release();
    }
    DWRITE_FONT_WEIGHT GetFontWeight() override { return weight; }
    DWRITE_FONT_STYLE GetFontStyle() override { return style; }
    FLOAT GetFontSize() override { return size; }
    HRESULT GetFontCollection(IDWriteFontCollection **r_collection) override {
        // The caller gets a reference of its own and must release it.
        collection->AddRef();
        *r_collection = collection;
        return S_OK;
    }
    // Layouts only; a plain format has no text.
    HRESULT GetMetrics(DWRITE_TEXT_METRICS *r_metrics) override;
    HRESULT GetLineMetrics(DWRITE_LINE_METRICS *r_metrics, UINT32 maxCount, UINT32 *r_count) override;
    HRESULT Draw(void *client, IDWriteTextRenderer *renderer, FLOAT x, FLOAT y) override;

    // The face the format's family gives: its collection's, else Arial.
    KvFontFace *face() const;
    // Meant to run once, on a new object: trailing counts up from zero and runs are appended.
    // False when no face is found or shaping fails.
    bool layOut(const WCHAR *text, UINT32 length);

    std::u16string family;
    KvDWriteCollection *collection;
    DWRITE_FONT_WEIGHT weight;
    DWRITE_FONT_STYLE style;
    FLOAT size;

    // Of a layout: runs in logical order, each one's glyphs too.
    struct Run {
        KvDWriteFontFace *face;
        // 0 for left to right, 1 for right to left.
        UINT32 level;
        std::vector<UINT16> glyphs;
        std::vector<FLOAT> advances;
        std::vector<DWRITE_GLYPH_OFFSET> offsets;
        // The run's place in the text, by which layOut sorts.
        long start;
    };
    bool layout = false;
    std::vector<Run> runs;
    // In UTF-16 units, like trailing, which counts the white space at the end and is included in
    // length.
    UINT32 length = 0;
    UINT32 trailing = 0;
    double width = 0;
    double trimmedWidth = 0;
    double ascent = 0;
    double descent = 0;
};

KvStandinFontStyle StyleOf(DWRITE_FONT_STYLE style) {
    return style == DWRITE_FONT_STYLE_ITALIC    ? KvStandinFontStyle::kItalic
           : style == DWRITE_FONT_STYLE_OBLIQUE ? KvStandinFontStyle::kOblique
                                                : KvStandinFontStyle::kNormal;
}

// exists starts as FALSE and index is used only when it turns true, so an unknown family goes on
// to the system's Arial. Null when that gives no face either.
KvFontFace *TextFormat::face() const {
    UINT32 index = 0;
    BOOL exists = FALSE;
    collection->FindFamilyName(family.c_str(), &index, &exists);
    if (KvFontFace *found = exists ? collection->faceOf(index, int(weight), StyleOf(style)) : nullptr)
        return found;
    KvDWriteCollection *system = KvDWriteSystemCollection();
    system->FindFamilyName(u"Arial", &index, &exists);
    return exists ? system->faceOf(index, int(weight), StyleOf(style)) : nullptr;
}

// Line feeds and carriage returns are not in the set, so one at the end of the text stops the
// trailing count.
bool IsWhiteSpace(WCHAR unit) {
    return unit == ' ' || unit == '\t' || unit == 0xA0 || unit == 0x3000 || (unit >= 0x2000 && unit <= 0x200A);
}

// The callback layOut gives to KvShapeText, with the layout as context. It copies the glyphs into
// the run's own vectors, which Draw later hands to the renderer.
void KeepRun(void *context, const KvShapedRun &shaped) {
    auto *format = static_cast<TextFormat *>(context);
    TextFormat::Run run;
    run.face = KvDWriteFontFaceFor(shaped.face);
    run.level = shaped.right_to_left ? 1 : 0;
    run.start = shaped.start;
    run.glyphs.reserve(shaped.glyph_count);
    run.advances.reserve(shaped.glyph_count);
    run.offsets.reserve(shaped.glyph_count);
    // HarfBuzz gives a right-to-left run's glyphs left to right.
    for (uint32_t k = 0; k < shaped.glyph_count; k++) {
        // Turns a right-to-left run back into reading order: three glyphs are taken as 2, 1, 0.
        uint32_t at = shaped.right_to_left ? shaped.glyph_count - 1 - k : k;
        const KvShapedGlyph &glyph = shaped.glyphs[at];
        run.glyphs.push_back(UINT16(glyph.id));
        run.advances.push_back(FLOAT(glyph.advance));
        // Offsets run in the reading direction.
        double along = shaped.right_to_left ? glyph.pen - glyph.x : glyph.x - glyph.pen;
        // With the pen at 10 and the glyph at 8, the offset is -2 left to right and +2 right to
        // left.
        run.offsets.push_back({FLOAT(along), FLOAT(glyph.y)});
    }
    format->runs.push_back(std::move(run));
}

// For the second shaping in layOut, which needs the width and not the runs.
void CountWidth(void *, const KvShapedRun &) {}

bool TextFormat::layOut(const WCHAR *text, UINT32 count) {
    layout = true;
    length = count;
    KvFontFace *primary = face();
    if (primary == nullptr)
        return false;
    // Font units to layout units: at size 16 with 2048 units per em, a win_ascent of 1024 becomes
    // 8.
    double scale = size / primary->units_per_em;
    ascent = primary->win_ascent * scale;
    descent = primary->win_descent * scale;
    const uint16_t *units = reinterpret_cast<const uint16_t *>(text);
    // The count is tested first, so empty text, whose pointer may be null, is never read.
    while (trailing < count && IsWhiteSpace(text[count - 1 - trailing]))
        trailing++;
    // Empty text is a valid layout with no runs and no width, but with the face's height.
    if (count == 0)
        return true;
    if (!KvShapeText(units, long(count), primary, size, KeepRun, this, width))
        return false;
    // Draw places the runs one after another in this order.
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.start < b.start; });
    trimmedWidth = width;
    // Text of white space alone has no trimmed width and is not shaped again. Otherwise the text
    // is shaped without its end: "ab" and two spaces is measured again as 2 units.
    if (trailing == count)
        trimmedWidth = 0;
    else if (trailing > 0 && !KvShapeText(units, long(count - trailing), primary, size, CountWidth, nullptr,
                                          trimmedWidth))
        return false;
    return true;
}

HRESULT TextFormat::GetMetrics(DWRITE_TEXT_METRICS *r_metrics) {
    if (!layout)
        return E_FAIL;
    *r_metrics = DWRITE_TEXT_METRICS{0, 0, FLOAT(trimmedWidth), FLOAT(width), FLOAT(ascent + descent),
                                     FLOAT(width), FLOAT(ascent + descent), 1, 1};
    return S_OK;
}

// The line count is written before the buffer is checked, so a caller can pass maxCount 0 to learn
// it.
HRESULT TextFormat::GetLineMetrics(DWRITE_LINE_METRICS *r_metrics, UINT32 maxCount, UINT32 *r_count) {
    if (!layout)
        return E_FAIL;
    *r_count = 1;
    if (maxCount < 1 || r_metrics == nullptr)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    r_metrics[0] = DWRITE_LINE_METRICS{length, trailing, 0, FLOAT(ascent + descent), FLOAT(ascent), FALSE};
    return S_OK;
}

// y is the top of the line; the renderer gets the baseline, so y 10 with an ascent of 8 draws at
// 18. The first result other than S_OK ends the drawing and is returned.
HRESULT TextFormat::Draw(void *client, IDWriteTextRenderer *renderer, FLOAT x, FLOAT y) {
    if (!layout || renderer == nullptr)
        return E_INVALIDARG;
    FLOAT pen = 0;
    for (const Run &run : runs) {
        DWRITE_GLYPH_RUN glyphs = {run.face, size, UINT32(run.glyphs.size()), run.glyphs.data(),
                                   run.advances.data(), run.offsets.data(), FALSE, run.level};
        DWRITE_GLYPH_RUN_DESCRIPTION description = {u"en-us", nullptr, 0, nullptr, UINT32(run.start)};
        HRESULT result =
            renderer->DrawGlyphRun(client, x + pen, y + FLOAT(ascent), DWRITE_MEASURING_MODE_NATURAL, &glyphs,
                                   &description, nullptr);
        if (result != S_OK)
            return result;
        // Advances of 5 and 7 put the next run 12 further right.
        for (FLOAT advance : run.advances)
            pen += advance;
    }
    return S_OK;
}

} // namespace

HRESULT KvDWriteCreateTextFormat(const WCHAR *family, KvDWriteCollection *collection, DWRITE_FONT_WEIGHT weight,
                                 DWRITE_FONT_STYLE style, FLOAT size, IDWriteTextFormat **r_format) {
    *r_format = nullptr;
    // Written as a negation so that a NaN size is refused too.
    if (family == nullptr || !(size > 0))
        return E_INVALIDARG;
    *r_format = new TextFormat(family, collection != nullptr ? collection : KvDWriteSystemCollection(), weight,
                               style, size);
    return S_OK;
}

HRESULT KvDWriteCreateTextLayout(const WCHAR *text, UINT32 length, IDWriteTextFormat *format,
                                 IDWriteTextLayout **r_layout) {
    *r_layout = nullptr;
    // Null and foreign formats fail the cast; a layout passes, being of the same class, and lends
    // its settings.
    auto *own = dynamic_cast<TextFormat *>(format);
    if (own == nullptr || (text == nullptr && length > 0))
        return E_INVALIDARG;
    auto *layout = new TextFormat(own->family, own->collection, own->weight, own->style, own->size);
    if (!layout->layOut(text, length)) {
        layout->Release();
        return E_FAIL;
    }
    *r_layout = layout;
    return S_OK;
}
