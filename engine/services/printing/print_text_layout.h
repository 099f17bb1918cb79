// The platform text layout printed text is shaped by; each player defines
// these hooks.
#pragma once

#include <cstdint>

struct KvFont;

// One run of one platform font; the arrays are the layout's and go when the
// callback returns. clusters holds, per code unit, the index of the run
// glyph it belongs to; glyphs are the printer library's glyph records.
struct KvTextLayoutRun {
    const uint16_t *characters;
    uint32_t characterCount;
    const uint16_t *clusters;
    const void *glyphs;
    uint32_t glyphCount;
    void *font;
};

typedef bool (*KvTextLayoutRunCallback)(void *context, const KvTextLayoutRun &run);

// Always true.
bool KvTextLayoutPrepare(void);
// Runs in visual order, of a right-to-left block (the text mark's
// direction 1) as the screen orders it; stops at the first callback
// answering false. True when shaping and every callback succeeded.
bool KvTextLayoutShape(const uint16_t *text, uint32_t length, KvFont *font, bool rightToLeft,
                       KvTextLayoutRunCallback callback, void *context);
// The size the library is to draw a run's font at.
int32_t KvTextLayoutRunFontSize(KvFont *font, void *runFont);
// The fonts and shaping caches the layout kept for printing.
void KvTextLayoutReleaseCaches(void);
