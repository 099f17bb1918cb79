/*
 * Lays text out as one CoreText line and hands its font runs to a callback, each with glyphs,
 * positions and a map from code units to glyphs. The font in a record is borrowed from a list that
 * keeps its own reference, so it outlives the line. Fonts are matched there by PostScript name and
 * size, and the borrowed ones stay valid until KvMacPrintFontCacheRelease empties the list.
 */
#include "platform/macos/engine/mac_text_layout.h"

#include <string>
#include <vector>

namespace {

// Newest first.
struct PrintFont {
    std::string postscript_name;
    CTFontRef font;
    uint32_t count;
    PrintFont *next;
};

PrintFont *s_printFonts = nullptr;

CTFontRef PrintFontFor(CTFontRef font) {
    std::string name = CTFontCopyPostScriptName(font);
    float size = float(CTFontGetSize(font));
    for (PrintFont *entry = s_printFonts; entry != nullptr; entry = entry->next)
        if (entry->postscript_name == name && float(CTFontGetSize(entry->font)) == size)
            return entry->font;
    s_printFonts = new PrintFont{name, CTFontRetain(font), 0, s_printFonts};
    return font;
}

} // namespace

bool KvMacLayoutTextRuns(const uint16_t *text, uint32_t count, KvFont *font, KvMacTextRunCallback callback,
                         void *context) {
    CTFontRef face = KvMacFontRetainHandle(KvFontGetHandle(font));
    CTLineRef line = CTLineCreateWithCharacters(text, long(count), face);
    if (line == nullptr) {
        CTFontRelease(face);
        return true;
    }
    std::vector<uint16_t> clusters;
    std::vector<KvMacGlyph> glyphs;
    for (const CTRun &run : CTLineGetGlyphRuns(line)) {
        // The run's whole range: a ligature's later units have no glyph
        // of their own to name them.
        long first = run.string_start, end = run.string_end;
        if (end <= first)
            continue;
        glyphs.resize(run.glyphs.size());
        for (size_t k = 0; k < run.glyphs.size(); k++)
            glyphs[k] = {run.glyphs[k], run.positions[k].x, run.positions[k].y};
        // 0xFFFF marks a unit no glyph has named yet, which is also why a glyph index above 0xFFFE
        // is not stored.
        clusters.assign(size_t(end - first), 0xFFFF);
        for (size_t j = 0; j < run.string_indices.size(); j++)
            clusters[size_t(run.string_indices[j] - first)] = j > 0xFFFE ? 0xFFFF : uint16_t(j);
        // Unnamed units take the glyph of the unit before them: a three-unit ligature drawn as one
        // glyph goes from 0, 0xFFFF, 0xFFFF to 0, 0, 0.
        for (size_t k = 1; k < clusters.size(); k++)
            if (clusters[k] == 0xFFFF)
                clusters[k] = clusters[k - 1];
        KvMacGlyphRun record = {text + first,   clusters.data(), uint32_t(clusters.size()),
                                glyphs.data(),  uint32_t(glyphs.size()), PrintFontFor(run.font)};
        callback(context, record);
    }
    CTLineRelease(line);
    CTFontRelease(face);
    return true;
}

bool KvMacTextLayoutAvailable(void) {
    return true;
}

void KvMacPrintFontCacheRelease(void) {
    while (PrintFont *entry = s_printFonts) {
        s_printFonts = entry->next;
        CTFontRelease(entry->font);
        delete entry;
    }
}

CTFontRef KvMacFontRetainHandle(const KvPlatformFont *font) {
    return font != nullptr ? CTFontRetain(static_cast<CTFontRef>(font->typeface)) : nullptr;
}
