/*
 * Turns one line of UTF-16 into positioned glyph runs. KvShapeText resolves bidirectional levels,
 * lets Itemize cut the text into stretches of one level, script and face, has VisualOrder sort
 * them from left to right, then shapes each with HarfBuzz and passes it to the callback while a
 * pen adds up the width. The working lists and the HarfBuzz buffer are shared by all calls, so a
 * line must be finished before the next one starts.
 */
#include "platform/shared/fonts/text_shaping.h"
#include "platform/shared/fonts/face_names.h"
#include "platform/shared/fonts/harfbuzz_library.h"

#include <algorithm>
#include <vector>

#include "foundation/kv_bidi.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Lines are shaped only in faces, which exist only once HarfBuzz is open.
const KvHarfbuzz &Hb() {
    return *KvHarfbuzzGet();
}

// Text without these is all left to right, so the levels need no work.
bool MayBeRightToLeft(const uint16_t *text, long count) {
    for (long k = 0; k < count; k++) {
        uint16_t c = text[k];
        // Hebrew, Arabic and their neighbours, their presentation forms and the right-to-left
        // control characters. For characters beyond 16 bits the high surrogate is enough: D802 to
        // D803 lead U+10800 to U+10FFF, and D83A to D83B lead U+1E800 to U+1EFFF.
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
    // Code units for which the resolver gives no level keep 0.
    r_levels.assign(size_t(count), 0);
    KvStringRef string;
    if (!KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text), uint32_t(count), string))
        return false;
    uint8_t *levels = nullptr;
    uint32_t level_count = 0;
    bool resolved = KvBidiResolveLevels(string, kKvBidiParagraphLevelAuto, levels, level_count);
    // Released before the result is looked at, so the failing path does not leak it.
    KvValueRelease(string);
    if (!resolved)
        return false;
    for (uint32_t k = 0; k < level_count && k < uint32_t(count); k++)
        r_levels[k] = levels[k];
    KvMemoryDeallocate(levels);
    return true;
}

// Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600 with length 2. A
// surrogate without its partner comes back as it is with length 1, so the caller always moves
// forward.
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
bool HasGlyph(KvFontFace *face, uint32_t character) {
    hb_codepoint_t glyph;
    // Glyph 0 is the font's missing glyph, so a mapping to it counts as not having the character.
    return Hb().hb_font_get_nominal_glyph(face->hb, character, &glyph) && glyph != 0;
}

// Marks and joiners stay in their base character's font.
bool ExtendsCluster(uint32_t character) {
    const KvHarfbuzz &hb = Hb();
    hb_unicode_general_category_t category = hb.hb_unicode_general_category(hb.hb_unicode_funcs_get_default(), character);
    // The joiners U+200C and U+200D are format characters, which the mark categories alone would
    // miss.
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || character == 0x200C || character == 0x200D ||
           (character >= 0xFE00 && character <= 0xFE0F) || (character >= 0xE0100 && character <= 0xE01EF);
}

// The fallback faces, found again when the set of faces changes.
const std::vector<KvFontFace *> &FallbackFaces(void) {
    static std::vector<KvFontFace *> &faces = *new std::vector<KvFontFace *>();
    // Differs from the font set's starting number 0, so the first call fills the list.
    static unsigned generation = ~0u;
    if (generation != KvFontSetGeneration()) {
        generation = KvFontSetGeneration();
        faces.clear();
        for (size_t k = 0; k < kKvFallbackFamilyCount; k++)
            if (KvFontFace *face = KvFontFaceNamedExactly(kKvFallbackFamilies[k]))
                faces.push_back(face);
    }
    return faces;
}

// The primary face wins whenever it has the character, even for a mark after a fallback character.
// Next, a mark or joiner stays with the face before it, then the fallback families are tried in
// order. The search through all fonts comes last, as it may have to ask Fontconfig.
KvFontFace *FaceFor(KvFontFace *primary, KvFontFace *previous, uint32_t character) {
    if (HasGlyph(primary, character))
        return primary;
    if (previous != nullptr && ExtendsCluster(character) && HasGlyph(previous, character))
        return previous;
    for (KvFontFace *face : FallbackFaces())
        if (HasGlyph(face, character))
            return face;
    if (KvFontFace *face = KvFontFaceCovering(character))
        return face;
    // Drawn as the font's missing glyph.
    return primary;
}

// The other values say nothing about the writing system, so Itemize replaces them with a
// neighbour's script.
bool IsRealScript(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN &&
           script != HB_SCRIPT_INVALID;
}

// A stretch shaped in one call; offsets are code units and end is exclusive.
struct Item {
    long start, end;
    uint8_t level;
    hb_script_t script;
    KvFontFace *face;
};

// One character, one or two code units long.
struct Unit {
    long start, length;
    hb_script_t script;
    KvFontFace *face;
};

// Working lists kept from line to line, so a line allocates only what it
// hands out. Lines are laid out on one thread, as the shared shaping buffer
// already requires.
struct Scratch {
    std::vector<uint8_t> levels;
    std::vector<Unit> units;
    std::vector<Item> items;
    std::vector<size_t> order;
    std::vector<KvShapedGlyph> glyphs;
};

Scratch &LineScratch(void) {
    static Scratch &scratch = *new Scratch();
    return scratch;
}

// Works in three passes: a face and script for each character, then scripts for the neutral ones,
// then merging of equal neighbours into items.
void Itemize(const uint16_t *text, long count, const std::vector<uint8_t> &levels, KvFontFace *primary,
             std::vector<Unit> &units, std::vector<Item> &r_items) {
    units.clear();
    r_items.clear();
    hb_unicode_funcs_t *funcs = Hb().hb_unicode_funcs_get_default();
    KvFontFace *previous = nullptr;
    for (long k = 0; k < count;) {
        long length;
        uint32_t character = CodePointAt(text, count, k, length);
        KvFontFace *face = FaceFor(primary, previous, character);
        units.push_back({k, length, Hb().hb_unicode_script(funcs, character), face});
        previous = face;
        k += length;
    }
    // Common and inherited characters take the script around them.
    hb_script_t current = HB_SCRIPT_COMMON;
    // Neutral characters at the start have nothing before them, so they borrow the first real
    // script: in "(abc" the bracket becomes Latin. A line without any real script stays common.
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
        // A surrogate pair takes the level of its first half.
        uint8_t level = levels.empty() ? 0 : levels[size_t(unit.start)];
        if (!r_items.empty() && r_items.back().level == level && r_items.back().script == unit.script &&
            r_items.back().face == unit.face) {
            // Units come in text order without gaps, so extending the end is enough.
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
    // With no odd level, 0xFF keeps the loop below from running and the text order stands.
    uint8_t highest = 0, lowest_odd = 0xFF;
    for (const Item &item : items) {
        highest = std::max(highest, item.level);
        if (item.level % 2 == 1)
            lowest_odd = std::min(lowest_odd, item.level);
    }
    // Levels 1, 2, 2 show the steps: level 2 turns order 0 1 2 into 0 2 1, then level 1 reverses
    // everything into 1 2 0. The two left-to-right items keep their own order and stand left of
    // the right-to-left one.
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

bool KvShapeText(const uint16_t *text, long count, KvFontFace *primary, double size, KvShapedRunCallback callback,
                 void *context, double &r_width) {
    r_width = 0;
    if (text == nullptr || count <= 0 || primary == nullptr)
        return false;
    Scratch &scratch = LineScratch();
    if (!ResolveLevels(text, count, scratch.levels))
        return false;
    Itemize(text, count, scratch.levels, primary, scratch.units, scratch.items);
    VisualOrder(scratch.items, scratch.order);
    // Made on the first line and reused from then on; a failed allocation yields an inert buffer,
    // not null, hence the check below.
    static hb_buffer_t *buffer = Hb().hb_buffer_create();
    if (!Hb().hb_buffer_allocation_successful(buffer))
        return false;
    double pen = 0;
    for (size_t visual = 0; visual < scratch.order.size(); visual++) {
        const Item &item = scratch.items[scratch.order[visual]];
        Hb().hb_buffer_clear_contents(buffer);
        // The whole line is passed with the item's range, so HarfBuzz sees the letters around it
        // as context and cluster values count from the start of the line.
        Hb().hb_buffer_add_utf16(buffer, text, int(count), unsigned(item.start), int(item.end - item.start));
        Hb().hb_buffer_set_direction(buffer, item.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // An unresolved script is left unset for the guess below, which fills in only what is
        // missing.
        if (IsRealScript(item.script))
            Hb().hb_buffer_set_script(buffer, item.script);
        Hb().hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        Hb().hb_buffer_guess_segment_properties(buffer);
        // Right-to-left glyphs also come back in left-to-right drawing order, so the pen below
        // only has to move one way.
        Hb().hb_shape(item.face->hb, buffer, nullptr, 0);
        unsigned glyph_count = 0;
        const hb_glyph_info_t *infos = Hb().hb_buffer_get_glyph_infos(buffer, &glyph_count);
        const hb_glyph_position_t *positions = Hb().hb_buffer_get_glyph_positions(buffer, &glyph_count);
        // At size 16 with 2048 units per em, an advance of 1024 becomes 8 pixels.
        double scale = size / item.face->units_per_em;
        double start = pen;
        scratch.glyphs.resize(glyph_count);
        for (unsigned k = 0; k < glyph_count; k++) {
            double advance = positions[k].x_advance * scale;
            scratch.glyphs[k] = {infos[k].codepoint, pen + positions[k].x_offset * scale,
                                 positions[k].y_offset * scale, long(infos[k].cluster), pen, advance};
            pen += advance;
        }
        // The run points into the scratch list, which the next item overwrites.
        KvShapedRun run = {item.face, item.level % 2 == 1, item.start, item.end, scratch.glyphs.data(),
                           uint32_t(glyph_count), pen - start};
        // The callback must not shape text itself: that would replace the items and order this
        // loop is still reading.
        callback(context, run);
    }
    r_width = pen;
    return true;
}
