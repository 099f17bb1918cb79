#include "platform/macos/standin/ct_font_internal.h"
#include "platform/macos/standin/ct_harfbuzz.h"

#include <algorithm>
#include <cmath>

#include "foundation/kv_bidi.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

struct KvCTLine {
    std::vector<CTRun> runs;
    double width;
    std::vector<uint16_t> characters;
};

namespace {

// Lines are made only for fonts, whose faces exist only once HarfBuzz is open.
const KvHarfbuzz &Hb() {
    return *KvHarfbuzzGet();
}

// Text without these is all left to right, so the levels need no work.
bool MayBeRightToLeft(const uint16_t *text, long count) {
    for (long k = 0; k < count; k++) {
        uint16_t c = text[k];
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
            c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067 || (c >= 0xD802 && c <= 0xD803) ||
            (c >= 0xD83A && c <= 0xD83B))
            return true;
    }
    return false;
}

// Levels by the first strong character; false when memory runs out. Text
// that is all left to right leaves the levels empty: every level is 0.
bool ResolveLevels(const uint16_t *text, long count, std::vector<uint8_t> &r_levels) {
    r_levels.clear();
    if (!MayBeRightToLeft(text, count))
        return true;
    r_levels.assign(size_t(count), 0);
    KvStringRef string;
    if (!KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text), uint32_t(count), string))
        return false;
    uint8_t *levels = nullptr;
    uint32_t level_count = 0;
    bool resolved = KvBidiResolveLevels(string, kKvBidiParagraphLevelAuto, levels, level_count);
    KvValueRelease(string);
    if (!resolved)
        return false;
    for (uint32_t k = 0; k < level_count && k < uint32_t(count); k++)
        r_levels[k] = levels[k];
    KvMemoryDeallocate(levels);
    return true;
}

uint32_t CodePointAt(const uint16_t *text, long count, long index, long &r_length) {
    uint32_t c = text[index];
    r_length = 1;
    if (c >= 0xD800 && c <= 0xDBFF && index + 1 < count && text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
        r_length = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (text[index + 1] - 0xDC00);
    }
    return c;
}

// HarfBuzz's cached character map: the one the shaping reads.
bool HasGlyph(KvCTFace *face, uint32_t character) {
    hb_codepoint_t glyph;
    return Hb().hb_font_get_nominal_glyph(face->hb, character, &glyph) && glyph != 0;
}

// Marks and joiners stay in their base character's font.
bool ExtendsCluster(uint32_t character) {
    const KvHarfbuzz &hb = Hb();
    hb_unicode_general_category_t category = hb.hb_unicode_general_category(hb.hb_unicode_funcs_get_default(), character);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || character == 0x200C || character == 0x200D ||
           (character >= 0xFE00 && character <= 0xFE0F) || (character >= 0xE0100 && character <= 0xE01EF);
}

// The fallback faces, found again when the set of faces changes.
const std::vector<KvCTFace *> &FallbackFaces(void) {
    static std::vector<KvCTFace *> &faces = *new std::vector<KvCTFace *>();
    static unsigned generation = ~0u;
    if (generation != KvCTFontSetGeneration()) {
        generation = KvCTFontSetGeneration();
        faces.clear();
        for (size_t k = 0; k < kKvCTFallbackFaceCount; k++)
            if (KvCTFace *face = KvCTFaceNamedExactly(kKvCTFallbackFaces[k]))
                faces.push_back(face);
    }
    return faces;
}

KvCTFace *FaceFor(KvCTFace *primary, KvCTFace *previous, uint32_t character) {
    if (HasGlyph(primary, character))
        return primary;
    if (previous != nullptr && ExtendsCluster(character) && HasGlyph(previous, character))
        return previous;
    for (KvCTFace *face : FallbackFaces())
        if (HasGlyph(face, character))
            return face;
    if (KvCTFace *face = KvCTFaceCovering(character))
        return face;
    // Drawn as the font's missing glyph.
    return primary;
}

bool IsRealScript(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN &&
           script != HB_SCRIPT_INVALID;
}

struct Item {
    long start, end;
    uint8_t level;
    hb_script_t script;
    KvCTFace *face;
};

struct Unit {
    long start, length;
    hb_script_t script;
    KvCTFace *face;
};

// Working lists kept from line to line, so a line allocates only what it
// hands out. Lines are laid out on one thread, as the shared shaping buffer
// already requires.
struct Scratch {
    std::vector<uint8_t> levels;
    std::vector<Unit> units;
    std::vector<Item> items;
    std::vector<size_t> order;
};

Scratch &LineScratch(void) {
    static Scratch &scratch = *new Scratch();
    return scratch;
}

void Itemize(const uint16_t *text, long count, const std::vector<uint8_t> &levels, KvCTFace *primary,
             std::vector<Unit> &units, std::vector<Item> &r_items) {
    units.clear();
    r_items.clear();
    hb_unicode_funcs_t *funcs = Hb().hb_unicode_funcs_get_default();
    KvCTFace *previous = nullptr;
    for (long k = 0; k < count;) {
        long length;
        uint32_t character = CodePointAt(text, count, k, length);
        KvCTFace *face = FaceFor(primary, previous, character);
        units.push_back({k, length, Hb().hb_unicode_script(funcs, character), face});
        previous = face;
        k += length;
    }
    // Common and inherited characters take the script around them.
    hb_script_t current = HB_SCRIPT_COMMON;
    for (const Unit &unit : units)
        if (IsRealScript(unit.script)) {
            current = unit.script;
            break;
        }
    for (Unit &unit : units) {
        if (IsRealScript(unit.script))
            current = unit.script;
        else
            unit.script = current;
    }
    for (const Unit &unit : units) {
        uint8_t level = levels.empty() ? 0 : levels[size_t(unit.start)];
        if (!r_items.empty() && r_items.back().level == level && r_items.back().script == unit.script &&
            r_items.back().face == unit.face) {
            r_items.back().end = unit.start + unit.length;
            continue;
        }
        r_items.push_back({unit.start, unit.start + unit.length, level, unit.script, unit.face});
    }
}

// Runs from the highest level down reversed, as the levels say.
void VisualOrder(const std::vector<Item> &items, std::vector<size_t> &r_order) {
    r_order.resize(items.size());
    for (size_t k = 0; k < r_order.size(); k++)
        r_order[k] = k;
    uint8_t highest = 0, lowest_odd = 0xFF;
    for (const Item &item : items) {
        highest = std::max(highest, item.level);
        if (item.level % 2 == 1)
            lowest_odd = std::min(lowest_odd, item.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; level--) {
        for (size_t k = 0; k < r_order.size();) {
            if (items[r_order[k]].level < level) {
                k++;
                continue;
            }
            size_t end = k;
            while (end < r_order.size() && items[r_order[end]].level >= level)
                end++;
            std::reverse(r_order.begin() + long(k), r_order.begin() + long(end));
            k = end;
        }
    }
}

} // namespace

CTLineRef CTLineCreateWithCharacters(const uint16_t *characters, long count, CTFontRef font) {
    if (characters == nullptr || count <= 0 || font == nullptr)
        return nullptr;
    Scratch &scratch = LineScratch();
    if (!ResolveLevels(characters, count, scratch.levels))
        return nullptr;
    Itemize(characters, count, scratch.levels, font->face, scratch.units, scratch.items);
    VisualOrder(scratch.items, scratch.order);
    static hb_buffer_t *buffer = Hb().hb_buffer_create();
    if (!Hb().hb_buffer_allocation_successful(buffer))
        return nullptr;
    auto *line = new KvCTLine();
    line->width = 0;
    line->characters.assign(characters, characters + count);
    // Runs are shaped and stored in visual order.
    line->runs.resize(scratch.items.size());
    double pen = 0;
    for (size_t visual = 0; visual < scratch.order.size(); visual++) {
        const Item &item = scratch.items[scratch.order[visual]];
        Hb().hb_buffer_clear_contents(buffer);
        Hb().hb_buffer_add_utf16(buffer, characters, int(count), unsigned(item.start), int(item.end - item.start));
        Hb().hb_buffer_set_direction(buffer, item.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (IsRealScript(item.script))
            Hb().hb_buffer_set_script(buffer, item.script);
        Hb().hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        Hb().hb_buffer_guess_segment_properties(buffer);
        Hb().hb_shape(item.face->hb, buffer, nullptr, 0);
        unsigned glyph_count = 0;
        const hb_glyph_info_t *infos = Hb().hb_buffer_get_glyph_infos(buffer, &glyph_count);
        const hb_glyph_position_t *positions = Hb().hb_buffer_get_glyph_positions(buffer, &glyph_count);
        CTRun &run = line->runs[visual];
        run.font = item.face == font->face ? CTFontRetain(font) : KvCTFontCreateForFace(item.face, font->size);
        run.right_to_left = item.level % 2 == 1;
        run.string_start = item.start;
        run.string_end = item.end;
        double scale = font->size / item.face->units_per_em;
        double start = pen;
        run.glyphs.resize(glyph_count);
        run.positions.resize(glyph_count);
        run.string_indices.resize(glyph_count);
        for (unsigned k = 0; k < glyph_count; k++) {
            run.glyphs[k] = CGGlyph(infos[k].codepoint);
            run.positions[k] = {pen + positions[k].x_offset * scale, positions[k].y_offset * scale};
            run.string_indices[k] = long(infos[k].cluster);
            pen += positions[k].x_advance * scale;
        }
        run.width = pen - start;
    }
    line->width = pen;
    return line;
}

void CTLineRelease(CTLineRef line) {
    if (line == nullptr)
        return;
    for (CTRun &run : line->runs)
        CTFontRelease(run.font);
    delete line;
}

const std::vector<CTRun> &CTLineGetGlyphRuns(CTLineRef line) {
    return line->runs;
}

double CTLineGetTypographicBounds(CTLineRef line, double *r_ascent, double *r_descent, double *r_leading) {
    double ascent = 0, descent = 0, leading = 0;
    if (line != nullptr)
        for (const CTRun &run : line->runs) {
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
            KvCTFace *face = run.font->face;
            double scale = run.font->size / face->units_per_em;
            for (size_t k = 0; k < run.glyphs.size(); k++) {
                KvCTFace::Box box;
                if (!KvCTFaceGetGlyphBox(face, run.glyphs[k], box))
                    continue;
                double x0 = run.positions[k].x + box.x_min * scale, x1 = run.positions[k].x + box.x_max * scale;
                double y0 = run.positions[k].y + box.y_min * scale, y1 = run.positions[k].y + box.y_max * scale;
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
    if (start < 0 || length <= 0 || start > count - length)
        return nullptr;
    return CTLineCreateWithCharacters(typesetter->characters.data() + start, length, typesetter->font);
}
