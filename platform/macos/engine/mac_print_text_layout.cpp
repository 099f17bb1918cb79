// Printed text on halvex-mac: the engine's print text layout answered by the
// CoreText runs, and the font files the printer library embeds.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/services/printing/print_text_layout.h"
#include "engine/services/zorpdfprinter/zorpdfprinter.h"
#include "platform/macos/engine/mac_text_layout.h"

static_assert(sizeof(KvMacGlyph) == sizeof(ZorGlyph) && offsetof(KvMacGlyph, x) == offsetof(ZorGlyph, x) &&
                  offsetof(KvMacGlyph, y) == offsetof(ZorGlyph, y),
              "the library reads the layout's glyphs as they are");

namespace {

struct ShapeContext {
    KvTextLayoutRunCallback callback;
    void *context;
    bool ok;
};

// The layout cannot stop early: runs after a failed one are passed over.
void ForwardRun(void *context, const KvMacGlyphRun &run) {
    auto *shape = static_cast<ShapeContext *>(context);
    if (!shape->ok)
        return;
    KvTextLayoutRun forwarded = {run.characters, run.character_count, run.cluster_map,
                                 run.glyphs,     run.glyph_count,     run.font};
    shape->ok = shape->callback(shape->context, forwarded);
}

} // namespace

bool KvTextLayoutPrepare(void) {
    return true;
}

// A CoreText line takes its natural direction, as the screen draws it.
bool KvTextLayoutShape(const uint16_t *text, uint32_t length, KvFont *font, bool, KvTextLayoutRunCallback callback,
                       void *context) {
    ShapeContext shape = {callback, context, true};
    return KvMacLayoutTextRuns(text, length, font, ForwardRun, &shape) && shape.ok;
}

int32_t KvTextLayoutRunFontSize(KvFont *font, void *) {
    return int32_t(KvFontGetSize(font));
}

void KvTextLayoutReleaseCaches(void) {
    KvMacPrintFontCacheRelease();
}

extern "C" __attribute__((visibility("default"))) bool KvPrinterFontFile(void *handle, char **r_path,
                                                                          int32_t *r_face_index) {
    auto font = static_cast<CTFontRef>(handle);
    if (font == nullptr)
        return false;
    std::string path = CTFontCopyFilePath(font);
    FT_Face face = KvCTFontGetFreeTypeFace(font);
    if (path.empty() || (*r_path = strdup(path.c_str())) == nullptr)
        return false;
    *r_face_index = face != nullptr ? int32_t(face->face_index) : 0;
    return true;
}
