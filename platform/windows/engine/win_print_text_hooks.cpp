// The engine's print text layout on halvex-win: the Uniscribe runs of
// win_print_text_layout.cpp, and the font files the printer library embeds.
#include <cstddef>
#include <cstring>

#include "engine/services/printing/print_text_layout.h"
#include "engine/services/zorpdfprinter/zorpdfprinter.h"
#include "platform/windows/engine/win_print_text.h"

// ForwardRun passes the glyph array on by pointer without converting it, so a change to either
// struct has to stop the build here.
static_assert(sizeof(KvWinPrintGlyph) == sizeof(ZorGlyph) && offsetof(KvWinPrintGlyph, x) == offsetof(ZorGlyph, x) &&
                  offsetof(KvWinPrintGlyph, y) == offsetof(ZorGlyph, y),
              "the library reads the layout's glyphs as they are");

namespace {

// Carries the engine's callback and its context through the layout's single context pointer.
struct ShapeContext {
    KvTextLayoutRunCallback callback;
    void *context;
};

bool ForwardRun(void *context, const KvWinGlyphRun &run) {
    auto *shape = static_cast<ShapeContext *>(context);
    // The two run structs order their fields differently: here the character count comes before
    // the clusters. Only pointers are copied, so the arrays are valid no longer than the callback
    // runs.
    KvTextLayoutRun forwarded = {run.characters, run.character_count, run.clusters,
                                 run.glyphs,     run.glyph_count,     run.font};
    return shape->callback(shape->context, forwarded);
}

} // namespace

bool KvTextLayoutPrepare(void) {
    return KvWinFontLinkLoad();
}

bool KvTextLayoutShape(const uint16_t *text, uint32_t length, KvFont *font, bool rightToLeft,
                       KvTextLayoutRunCallback callback, void *context) {
    ShapeContext shape = {callback, context};
    return KvWinLayoutTextRuns(text, length, font, rightToLeft, ForwardRun, &shape);
}

// Runs are laid out at the engine font's size.
int32_t KvTextLayoutRunFontSize(KvFont *font, void *) {
    return int32_t(KvFontGetSize(font));
}

// Font handles received in earlier runs are dead after this, since the layouts' fonts are freed
// too.
void KvTextLayoutReleaseCaches(void) {
    KvWinPrintTextRelease();
}

// Exported under its plain C name. The handle is an HFONT. On success the path is a strdup copy
// that the caller must free; on failure the face index is left untouched.
extern "C" __attribute__((visibility("default"))) bool KvPrinterFontFile(void *handle, char **r_path,
                                                                          int32_t *r_face_index) {
    const KvStandinRealizedFont *font = KvStandinFontRealize(static_cast<HFONT>(handle));
    if (font == nullptr || font->file_face == nullptr || (*r_path = strdup(font->file_face->info.file.c_str())) == nullptr)
        return false;
    *r_face_index = int32_t(font->file_face->info.index);
    return true;
}
