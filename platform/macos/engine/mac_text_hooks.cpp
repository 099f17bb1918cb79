// The graphics library's platform text hooks on halvex-mac: lines laid out
// by the CoreText stand-in, measured by their advances and drawn as cairo
// glyphs with the context's fill. Widths ignore the transform and the fixed
// advance; a null font gives no line.
#include <vector>

#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_text.h"
#include "platform/macos/standin/ct_standin.h"

namespace {

// UTF-16 text, length in bytes: an odd last byte is no code unit.
CTLineRef CreateLine(const void *text, uint32_t length, const KvGFont &font) {
    if (text == nullptr || font.fid == nullptr)
        return nullptr;
    return CTLineCreateWithCharacters(static_cast<const uint16_t *>(text), long(length / 2),
                                      static_cast<CTFontRef>(font.fid));
}

} // namespace

bool KvGPlatformTextInitialize(void) {
    // Fonts start on first use.
    return true;
}

void KvGPlatformTextFinalize(void) {}

float KvGPlatformMeasureText(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                             const KvGAffineTransform &) {
    CTLineRef line = CreateLine(text, length, font);
    if (line == nullptr)
        return 0;
    float width = float(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr));
    CTLineRelease(line);
    return width;
}

bool KvGContextMeasurePlatformTextImageBounds(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                                              const KvGAffineTransform &, KvGRectangle &r_bounds) {
    CTLineRef line = CreateLine(text, length, font);
    if (line == nullptr)
        return false;
    CGRect box = CTLineGetImageBounds(line);
    CTLineRelease(line);
    // y up from the baseline to the library's y down.
    r_bounds = {float(box.origin.x), float(-(box.origin.y + box.size.height)), float(box.size.width),
                float(box.size.height)};
    return true;
}

bool KvGContextDrawPlatformText(KvGContextRef context, const void *text, uint32_t length, const KvGPoint &location,
                                const KvGFont &font, bool) {
    if (!KvGContextIsValid(context))
        return true;
    CTLineRef line = CreateLine(text, length, font);
    if (line == nullptr)
        return true;
    bool drawn = true;
    // Kept from line to line: text is drawn on the engine thread only.
    static std::vector<cairo_glyph_t> &glyphs = *new std::vector<cairo_glyph_t>();
    for (const CTRun &run : CTLineGetGlyphRuns(line)) {
        glyphs.resize(run.glyphs.size());
        for (size_t k = 0; k < run.glyphs.size(); k++)
            glyphs[k] = {run.glyphs[k], location.x + run.positions[k].x, location.y - run.positions[k].y};
        if (!KvGContextShowCairoGlyphs(context, KvCTFontGetCairoFace(run.font), CTFontGetSize(run.font),
                                       glyphs.data(), int(glyphs.size()))) {
            drawn = false;
            break;
        }
    }
    CTLineRelease(line);
    return drawn;
}
