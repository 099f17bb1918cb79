// Printed text on halvex-win: text marks laid out as glyph runs through
// Uniscribe, with fallback fonts found by rendering into a throw-away
// enhanced metafile and the system's SystemLink font linking, shaped at a
// normalised 256 units and scaled to the font's size.
#pragma once

#include <cstdint>

#include "engine/text/font_cache.h"
#include "platform/windows/standin/win_gdi_fonts.h"

struct KvWinPrintGlyph {
    uint32_t id;
    double x;
    double y; // up
};

// One run of one font in visual order; the arrays belong to the layout and
// go when the callback returns. clusters gives, per character, the index of
// the run glyph its cluster begins with.
struct KvWinGlyphRun {
    const uint16_t *characters;
    const uint16_t *clusters;
    uint32_t character_count;
    const KvWinPrintGlyph *glyphs;
    uint32_t glyph_count;
    HFONT font;
};

typedef bool (*KvWinTextRunCallback)(void *context, const KvWinGlyphRun &run);

// Reads HKLM's SystemLink table (a missing key leaves it empty); true.
bool KvWinFontLinkLoad(void);
// Frees the font-link table and every font the layouts met.
void KvWinPrintTextRelease(void);
// A right-to-left block is itemised at paragraph level 1, so its runs
// come in the order the screen draws them. False when a step fails or the
// callback answers false.
bool KvWinLayoutTextRuns(const uint16_t *text, uint32_t count, KvFont *font, bool rightToLeft,
                         KvWinTextRunCallback callback, void *context);
// The engine font as a GDI font request: its name, bold, italic and size
// (null when it cannot be made); the caller deletes it.
HFONT KvWinPrintCreateFont(KvFont *font);
