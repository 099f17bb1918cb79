// CoreText text for the graphics library's platform text hooks (defined in
// mac_text_hooks.cpp) and the glyph runs printed text is laid out in, with
// the fonts those runs met.
#pragma once

#include <cstdint>

#include "engine/text/font_cache.h"
#include "engine/text/platform_font_list.h"
#include "platform/macos/standin/ct_standin.h"

struct KvMacGlyph {
    uint32_t id;
    double x;
    double y;
};

// One run of one font. The arrays belong to the layout and go when the
// callback returns. The cluster map gives, for each code unit of the run,
// the index of the run glyph it belongs to.
struct KvMacGlyphRun {
    const uint16_t *characters;
    const uint16_t *cluster_map;
    uint32_t character_count;
    const KvMacGlyph *glyphs;
    uint32_t glyph_count;
    // The print cache's font for the run (a substitute where the font
    // lacked characters).
    CTFontRef font;
};

typedef void (*KvMacTextRunCallback)(void *context, const KvMacGlyphRun &run);

// Runs in visual order, in the engine font's CoreText font (none without
// a platform font); always true.
bool KvMacLayoutTextRuns(const uint16_t *text, uint32_t count, KvFont *font, KvMacTextRunCallback callback,
                         void *context);
bool KvMacTextLayoutAvailable(void);
// Forgets the fonts printed runs met.
void KvMacPrintFontCacheRelease(void);
// The font of a record, with a reference for the caller; null for none.
CTFontRef KvMacFontRetainHandle(const KvPlatformFont *font);
