// The graphics library's platform text hooks on halvex-win, over
// DirectWrite: a text format from the font's LOGFONTW, a layout of the
// text, and a renderer that lays each glyph on with the context's fill at
// its own pen, through cairo over the run's FreeType face.
#include "platform/windows/engine/win_text.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/kv_value.h"
#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_text.h"
#include "platform/windows/standin/win_dwrite.h"
#include "platform/windows/standin/win_gdi_fonts.h"

namespace {

// Releases an interface on scope exit.
template <typename T> struct Held {
    // Holds one reference, filled through out() or assigned directly as CreateLayout does. Filling
    // it a second time would lose the first reference, since neither way releases the old pointer.
    T *p = nullptr;
    ~Held() {
        if (p != nullptr)
            p->Release();
    }
    T **out() { return &p; }
};

// Copies the string's units into a buffer that std::u16string keeps terminated, so c_str() can be
// given to DirectWrite.
std::u16string Units(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    return units;
}

class FileEnumerator final : public KvComObject<IDWriteFontFileEnumerator, IID_IDWriteFontFileEnumerator> {
  public:
    // The list and the factory are both retained, so the enumerator stays valid if the caller lets
    // go of them while DirectWrite still walks the files.
    FileEnumerator(KvProperListRef paths, IDWriteFactory *factory)
        : m_paths(static_cast<KvProperListRef>(KvValueRetain(paths))), m_factory(factory) {
        m_factory->AddRef();
    }
    // The enumerator starts before the first file, so DirectWrite calls this once before it asks
    // for a file.
    HRESULT MoveNext(BOOL *r_hasCurrentFile) override {
        if (m_next >= KvProperListGetLength(m_paths)) {
            *r_hasCurrentFile = FALSE;
            return S_OK;
        }
        std::u16string path = Units(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(m_paths, m_next)));
        IDWriteFontFile *file = nullptr;
        HRESULT result = m_factory->CreateFontFileReference(path.c_str(), nullptr, &file);
        if (result != S_OK)
            return result;
        // The position and the current file change only after the new reference exists, so a
        // failed path leaves both as they were.
        m_next++;
        if (m_current != nullptr)
            m_current->Release();
        m_current = file;
        *r_hasCurrentFile = TRUE;
        return S_OK;
    }
    HRESULT GetCurrentFontFile(IDWriteFontFile **r_file) override {
        *r_file = m_current;
        if (m_current == nullptr)
            return E_FAIL;
        // The caller gets a reference of its own; the enumerator keeps its one until the next move
        // or its destruction.
        m_current->AddRef();
        return S_OK;
    }

  private:
    ~FileEnumerator() {
        if (m_current != nullptr)
            m_current->Release();
        m_factory->Release();
        KvValueRelease(m_paths);
    }
    KvProperListRef m_paths;
    uint32_t m_next = 0;
    IDWriteFontFile *m_current = nullptr;
    IDWriteFactory *m_factory;
};

class CollectionLoader final : public KvComObject<IDWriteFontCollectionLoader, IID_IDWriteFontCollectionLoader> {
  public:
    // The key is the path list itself.
    HRESULT CreateEnumeratorFromKey(IDWriteFactory *factory, const void *key, UINT32 keySize,
                                    IDWriteFontFileEnumerator **r_enumerator) override {
        *r_enumerator = nullptr;
        // Rebuild passes the address of its list reference as the key, so the size must be that of
        // a pointer. The key is data only within this process.
        if (key == nullptr || keySize != sizeof(KvProperListRef))
            return E_INVALIDARG;
        *r_enumerator = new FileEnumerator(*static_cast<const KvProperListRef *>(key), factory);
        return S_OK;
    }

  private:
    ~CollectionLoader() = default;
};

// The state shared by the functions below. factory is null without DirectWrite; loader and loaded
// are set together, once the loader is registered; collection stays null until a first font file
// has been added. A non-null loaded therefore means that Rebuild has what it needs.
struct TextState {
    IDWriteFactory *factory = nullptr;
    CollectionLoader *loader = nullptr;
    KvProperListRef loaded = nullptr;
    IDWriteFontCollection *collection = nullptr;
};
TextState s_text;

// Takes over the caller's reference to paths: it is stored on success and released on failure, so
// callers must not release it after this call.
bool Rebuild(KvProperListRef paths) {
    IDWriteFontCollection *collection = nullptr;
    if (s_text.factory->CreateCustomFontCollection(s_text.loader, &paths, sizeof paths, &collection) != S_OK) {
        KvValueRelease(paths);
        return false;
    }
    // The old list and collection are let go only now that the new collection exists, so a failure
    // above leaves drawing and listing as they were.
    KvValueRelease(s_text.loaded);
    s_text.loaded = paths;
    if (s_text.collection != nullptr)
        s_text.collection->Release();
    s_text.collection = collection;
    return true;
}

} // namespace

IDWriteTextFormat *KvWinTextFormatCreate(const KvGFont &font) {
    LOGFONTW logfont;
    if (s_text.factory == nullptr || font.fid == nullptr ||
        !KvStandinFontGetLogFont(static_cast<HFONT>(font.fid), logfont))
        return nullptr;
    // LOGFONTW may fill all LF_FACESIZE units without a terminator. The extra zeroed unit ends the
    // name in that case.
    WCHAR face[LF_FACESIZE + 1] = {};
    for (size_t k = 0; k < LF_FACESIZE && logfont.lfFaceName[k] != 0; k++)
        face[k] = logfont.lfFaceName[k];
    // Italic wins over the orientation; a positive orientation without it is taken as oblique.
    DWRITE_FONT_STYLE style = logfont.lfItalic != 0        ? DWRITE_FONT_STYLE_ITALIC
                              : logfont.lfOrientation > 0 ? DWRITE_FONT_STYLE_OBLIQUE
                                                          : DWRITE_FONT_STYLE_NORMAL;
    // Both scales use the same numbers, such as 400 for normal and 700 for bold, so the weight
    // needs no table.
    auto weight = DWRITE_FONT_WEIGHT(logfont.lfWeight);
    IDWriteTextFormat *format = nullptr;
    // Loaded fonts are tried first, so a private font hides a system font of the same name. If the
    // family is missing, or its format cannot be made, the system collection below is used.
    if (s_text.collection != nullptr) {
        UINT32 index = 0;
        BOOL exists = FALSE;
        if (s_text.collection->FindFamilyName(face, &index, &exists) == S_OK && exists &&
            s_text.factory->CreateTextFormat(face, s_text.collection, weight, style, DWRITE_FONT_STRETCH_NORMAL,
                                             FLOAT(font.size), u"en-us", &format) == S_OK)
            return format;
    }
    Held<IDWriteFontCollection> system;
    if (s_text.factory->GetSystemFontCollection(system.out(), FALSE) != S_OK ||
        s_text.factory->CreateTextFormat(face, system.p, weight, style, DWRITE_FONT_STRETCH_NORMAL,
                                         FLOAT(font.size), u"en-us", &format) != S_OK)
        return nullptr;
    return format;
}

namespace {

// length is in bytes and DirectWrite counts units, so 10 bytes are 5 units. The infinite width and
// height keep the text from wrapping. The caller owns the layout returned; null stands for a
// missing format, a null text with a length, or a DirectWrite failure.
IDWriteTextLayout *CreateLayout(const void *text, uint32_t length, const KvGFont &font) {
    Held<IDWriteTextFormat> format;
    format.p = KvWinTextFormatCreate(font);
    if (format.p == nullptr || (text == nullptr && length > 0))
        return nullptr;
    IDWriteTextLayout *layout = nullptr;
    if (s_text.factory->CreateTextLayout(static_cast<const WCHAR *>(text), length / 2, format.p, INFINITY, INFINITY,
                                         &layout) != S_OK)
        return nullptr;
    return layout;
}

class TextRenderer final : public KvComObject<IDWriteTextRenderer, IID_IDWriteTextRenderer, IID_IDWritePixelSnapping> {
  public:
    // pen points to a variable of the caller, which must outlive the drawing. The context's
    // transform is copied here once, so DirectWrite is told the same one throughout the drawing.
    TextRenderer(FLOAT *pen, KvGContextRef context, bool rtl, KvGPoint origin)
        : m_pen(pen), m_transform(KvGContextGetDeviceTransform(context)), m_context(context), m_rtl(rtl),
          m_direction(rtl ? -1.0f : 1.0f), m_origin(origin) {}
    // Snapping is turned off so that DirectWrite does not round positions to whole pixels; glyphs
    // are placed at fractional ones here.
    HRESULT IsPixelSnappingDisabled(void *, BOOL *r_disabled) override {
        *r_disabled = TRUE;
        return S_OK;
    }
    HRESULT GetCurrentTransform(void *, DWRITE_MATRIX *r_transform) override {
        *r_transform = {m_transform.a, m_transform.b, m_transform.c, m_transform.d, m_transform.tx, m_transform.ty};
        return S_OK;
    }
    HRESULT GetPixelsPerDip(void *, FLOAT *r_pixels) override {
        const KvGAffineTransform &t = m_transform;
        *r_pixels = std::sqrt((t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d) / 2);
        return S_OK;
    }
    // Underlines, strikethroughs and inline objects are accepted but not drawn. Returning S_OK
    // lets the layout carry on with its glyph runs.
    HRESULT DrawUnderline(void *, FLOAT, FLOAT, const void *, IUnknown *) override { return S_OK; }
    HRESULT DrawStrikethrough(void *, FLOAT, FLOAT, const void *, IUnknown *) override { return S_OK; }
    HRESULT DrawInlineObject(void *, FLOAT, FLOAT, IUnknown *, BOOL, BOOL, IUnknown *) override { return S_OK; }
    // DirectWrite's own origin is not used: the pen runs across runs.
    HRESULT DrawGlyphRun(void *, FLOAT, FLOAT, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN *run,
                         const DWRITE_GLYPH_RUN_DESCRIPTION *, IUnknown *) override {
        // The face itself gives the glyphs: no font or family is needed to
        // make them drawable here.
        cairo_font_face_t *face = KvStandinDWriteFontFaceGetCairoFace(run->fontFace);
        // Without a cairo face the run cannot be drawn, and the pen is not moved.
        if (face == nullptr)
            return E_INVALIDARG;
        // Kept from run to run: text is drawn on the engine thread only.
        static std::vector<cairo_glyph_t> &glyphs = *new std::vector<cairo_glyph_t>();
        glyphs.resize(run->glyphCount);
        // Left to right, a glyph is placed at the pen and the pen then moves on: advances 10 and 8
        // give x 0 and 10. Right to left, the pen starts at the width, 18, and moves back before
        // the glyph is placed, giving 8 and 0. cairo wants the left edge of the glyph in both
        // cases.
        for (UINT32 i = 0; i < run->glyphCount; i++) {
            if (m_rtl)
                *m_pen += run->glyphAdvances[i] * m_direction;
            double x = *m_pen + m_origin.x;
            double y = m_origin.y;
            // DirectWrite passes null when no glyph of the run is shifted.
            if (run->glyphOffsets != nullptr) {
                // A positive advance offset follows the reading direction, so it moves a
                // right-to-left glyph to the left.
                x += m_direction * run->glyphOffsets[i].advanceOffset;
                // The offset is up; the context's y runs down.
                y -= run->glyphOffsets[i].ascenderOffset;
            }
            if (!m_rtl)
                *m_pen += run->glyphAdvances[i] * m_direction;
            glyphs[i] = {run->glyphIndices[i], x, y};
        }
        if (!KvGContextShowCairoGlyphs(m_context, face, run->fontEmSize, glyphs.data(), int(glyphs.size())))
            return E_FAIL;
        return S_OK;
    }

  private:
    ~TextRenderer() = default;
    FLOAT *m_pen;
    KvGAffineTransform m_transform;
    KvGContextRef m_context;
    bool m_rtl;
    FLOAT m_direction;
    KvGPoint m_origin;
};

} // namespace

// True is returned on every path, so start-up goes on without DirectWrite. With no factory no text
// format can be made, measuring gives 0 and nothing is drawn. If just the loader cannot be
// registered, system fonts still work but font files cannot be added.
bool KvGPlatformTextInitialize(void) {
    IUnknown *factory = nullptr;
    if (DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IID_IDWriteFactory, &factory) != S_OK)
        return true;
    s_text.factory = static_cast<IDWriteFactory *>(factory);
    auto *loader = new CollectionLoader();
    if (s_text.factory->RegisterFontCollectionLoader(loader) != S_OK) {
        loader->Release();
        return true;
    }
    s_text.loader = loader;
    // The retained empty list gives Rebuild something to copy and release the first time, just as
    // with later lists.
    s_text.loaded = static_cast<KvProperListRef>(KvValueRetain(kKvEmptyProperList));
    return true;
}

// The collection goes before the loader that built it, and the loader is unregistered while the
// factory still exists. Resetting s_text clears the pointers, so later calls find no factory and a
// new start begins clean.
void KvGPlatformTextFinalize(void) {
    KvValueRelease(s_text.loaded);
    if (s_text.collection != nullptr)
        s_text.collection->Release();
    if (s_text.loader != nullptr) {
        s_text.factory->UnregisterFontCollectionLoader(s_text.loader);
        s_text.loader->Release();
    }
    if (s_text.factory != nullptr)
        s_text.factory->Release();
    s_text = TextState();
}

bool KvGPlatformAddFontFile(KvStringRef path) {
    if (s_text.loaded == nullptr)
        return false;
    // The position is not used here; the search just tells whether the path is already in the
    // list.
    uint32_t index = 0;
    if (KvProperListFirstIndexOfElement(s_text.loaded, path, 0, index))
        return true;
    KvProperListRef paths = nullptr;
    // The change is made on a copy, because the current collection and s_text.loaded must still
    // match if a later step fails.
    if (!KvProperListMutableCopy(s_text.loaded, paths))
        return false;
    if (!KvProperListPushElementOntoBack(paths, path)) {
        KvValueRelease(paths);
        return false;
    }
    return Rebuild(paths);
}

bool KvGPlatformRemoveFontFile(KvStringRef path) {
    if (s_text.loaded == nullptr)
        return false;
    uint32_t index = 0;
    if (!KvProperListFirstIndexOfElement(s_text.loaded, path, 0, index))
        return true;
    KvProperListRef paths = nullptr;
    if (!KvProperListMutableCopy(s_text.loaded, paths))
        return false;
    if (!KvProperListRemoveElement(paths, index)) {
        KvValueRelease(paths);
        return false;
    }
    // Removing the last path also rebuilds, which leaves an empty collection in place of a null
    // one. Lookups find no family in it and fall through to the system's.
    return Rebuild(paths);
}

namespace {

// Any failure stops the loop with some names perhaps already added, so the caller has to discard
// the list on false.
bool AppendFamilies(IDWriteFontCollection *collection, KvProperListRef families) {
    for (UINT32 i = 0; i < collection->GetFontFamilyCount(); i++) {
        Held<IDWriteFontFamily> family;
        Held<IDWriteLocalizedStrings> names;
        UINT32 index = 0, length = 0;
        BOOL exists = FALSE;
        if (collection->GetFontFamily(i, family.out()) != S_OK || family.p->GetFamilyNames(names.out()) != S_OK ||
            names.p->FindLocaleName(u"en-us", &index, &exists) != S_OK)
            return false;
        // When there is no "en-us" name the index returned is not usable, so the family's first
        // name is taken.
        if (!exists)
            index = 0;
        if (names.p->GetStringLength(index, &length) != S_OK)
            return false;
        // GetStringLength leaves out the terminator but GetString needs room for it: a name of 5
        // units takes a buffer of 6. The engine string is then made from the 5.
        std::vector<WCHAR> buffer(size_t(length) + 1);
        if (names.p->GetString(index, buffer.data(), length + 1) != S_OK)
            return false;
        KvStringRef name = nullptr;
        if (!KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(buffer.data()), length, name))
            return false;
        // The result is kept so that the local reference to the name is released whether or not
        // the push worked.
        bool pushed = KvProperListPushElementOntoBack(families, name);
        KvValueRelease(name);
        if (!pushed)
            return false;
    }
    return true;
}

} // namespace

bool KvGPlatformListFontFamilies(KvProperListRef &r_families) {
    r_families = nullptr;
    KvProperListRef families = nullptr;
    if (s_text.factory == nullptr || !KvProperListCreateMutable(families))
        return false;
    Held<IDWriteFontCollection> system;
    // The steps run in order and stop at the first failure, so a partial list is not handed out.
    // Having no loaded collection counts as success.
    bool listed = s_text.factory->GetSystemFontCollection(system.out(), FALSE) == S_OK &&
                  AppendFamilies(system.p, families) &&
                  (s_text.collection == nullptr || AppendFamilies(s_text.collection, families));
    if (!listed) {
        KvValueRelease(families);
        return false;
    }
    r_families = families;
    return true;
}

// The context and transform are unused, so the width is in the font's own units before any
// scaling. Trailing spaces count, so "a " is wider than "a". A failure gives 0, the same as empty
// text.
float KvGPlatformMeasureText(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                             const KvGAffineTransform &) {
    Held<IDWriteTextLayout> layout;
    layout.p = CreateLayout(text, length, font);
    DWRITE_TEXT_METRICS metrics;
    if (layout.p == nullptr || layout.p->GetMetrics(&metrics) != S_OK)
        return 0;
    return metrics.widthIncludingTrailingWhitespace;
}

bool KvGContextMeasurePlatformTextImageBounds(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                                              const KvGAffineTransform &, KvGRectangle &r_bounds) {
    Held<IDWriteTextLayout> layout;
    layout.p = CreateLayout(text, length, font);
    DWRITE_TEXT_METRICS metrics;
    DWRITE_LINE_METRICS line;
    UINT32 lines = 0;
    // There is room for the metrics of one line. Text with hard line breaks has more lines, for
    // which DirectWrite reports too small a buffer, so the result is false.
    if (layout.p == nullptr || layout.p->GetMetrics(&metrics) != S_OK ||
        layout.p->GetLineMetrics(&line, 1, &lines) != S_OK || lines == 0)
        return false;
    // The layout measures down from its top, while the bounds are relative to the baseline. A
    // baseline at 12 gives a top of -12. This width leaves out trailing spaces, unlike the one
    // KvGPlatformMeasureText returns.
    r_bounds = {metrics.left, -line.baseline, metrics.width, metrics.height};
    return true;
}

// True is returned even when nothing could be drawn, so the result does not tell whether text
// appeared.
bool KvGContextDrawPlatformText(KvGContextRef context, const void *text, uint32_t length, const KvGPoint &location,
                                const KvGFont &font, bool rtl) {
    if (!KvGContextIsValid(context))
        return true;
    Held<IDWriteTextLayout> layout;
    layout.p = CreateLayout(text, length, font);
    DWRITE_TEXT_METRICS metrics;
    if (layout.p == nullptr || layout.p->GetMetrics(&metrics) != S_OK)
        return true;
    // Right-to-left text starts at the right edge and the renderer walks back towards the
    // location's x. The pen lives here, outside the renderer, so it carries on from one glyph run
    // to the next.
    FLOAT pen = rtl ? metrics.width : 0;
    bool none = false;
    // The fill is prepared before any glyph run is drawn, since the renderer paints with what the
    // context holds. If there is none, the drawing is skipped.
    if (!KvGContextPrepareTextFill(context, &none) || none)
        return true;
    auto *renderer = new TextRenderer(&pen, context, rtl, location);
    // Draw calls the renderer back before it returns, so pen is still alive for those calls.
    // Release then gives up the reference that came with new.
    layout.p->Draw(context, renderer, 0, 0);
    renderer->Release();
    return true;
}
