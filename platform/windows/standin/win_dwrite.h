// DirectWrite as halvex-win's text calls it, over the shared face table.
// The system collection holds the installed families (win_font_faces.h)
// but not the application fonts' files, which scripts reach through a
// custom collection their loader enumerates. A text format keeps its
// family, weight, style and size; a layout is one line, shaped by HarfBuzz
// in the face its collection gives (a family found nowhere takes Arial),
// and draws its runs in logical order, each run's glyphs in logical order.
// Sizes are device-independent pixels. Interface ids are the stand-in's own.
#pragma once

#include "platform/windows/standin/win_com.h"

typedef float FLOAT;
typedef uint16_t UINT16;
typedef uint32_t UINT32;

enum DWRITE_FACTORY_TYPE : int32_t { DWRITE_FACTORY_TYPE_SHARED = 0, DWRITE_FACTORY_TYPE_ISOLATED = 1 };
enum DWRITE_FONT_WEIGHT : int32_t { DWRITE_FONT_WEIGHT_NORMAL = 400 };
enum DWRITE_FONT_STYLE : int32_t {
    DWRITE_FONT_STYLE_NORMAL = 0,
    DWRITE_FONT_STYLE_OBLIQUE = 1,
    DWRITE_FONT_STYLE_ITALIC = 2,
};
enum DWRITE_FONT_STRETCH : int32_t { DWRITE_FONT_STRETCH_NORMAL = 5 };
enum DWRITE_MEASURING_MODE : int32_t { DWRITE_MEASURING_MODE_NATURAL = 0 };

inline constexpr GUID IID_IDWriteFactory = {
    0x6b7a0c1e, 0x4f2d, 0x4d3a, {0x9e, 0x21, 0x5c, 0x61, 0x70, 0x77, 0x72, 0x01}};
inline constexpr GUID IID_IDWriteFontCollectionLoader = {
    0x6b7a0c1e, 0x4f2d, 0x4d3a, {0x9e, 0x21, 0x5c, 0x61, 0x70, 0x77, 0x72, 0x02}};
inline constexpr GUID IID_IDWriteFontFileEnumerator = {
    0x6b7a0c1e, 0x4f2d, 0x4d3a, {0x9e, 0x21, 0x5c, 0x61, 0x70, 0x77, 0x72, 0x03}};
inline constexpr GUID IID_IDWritePixelSnapping = {
    0x6b7a0c1e, 0x4f2d, 0x4d3a, {0x9e, 0x21, 0x5c, 0x61, 0x70, 0x77, 0x72, 0x04}};
inline constexpr GUID IID_IDWriteTextRenderer = {
    0x6b7a0c1e, 0x4f2d, 0x4d3a, {0x9e, 0x21, 0x5c, 0x61, 0x70, 0x77, 0x72, 0x05}};

struct DWRITE_MATRIX {
    FLOAT m11, m12, m21, m22, dx, dy;
};

struct DWRITE_GLYPH_OFFSET {
    FLOAT advanceOffset;
    // Up from the baseline.
    FLOAT ascenderOffset;
};

struct IDWriteFontFace : IUnknown {};

struct DWRITE_GLYPH_RUN {
    IDWriteFontFace *fontFace;
    FLOAT fontEmSize;
    UINT32 glyphCount;
    const UINT16 *glyphIndices;
    const FLOAT *glyphAdvances;
    const DWRITE_GLYPH_OFFSET *glyphOffsets;
    BOOL isSideways;
    UINT32 bidiLevel;
};

struct DWRITE_GLYPH_RUN_DESCRIPTION {
    const WCHAR *localeName;
    const WCHAR *string;
    UINT32 stringLength;
    const UINT16 *clusterMap;
    UINT32 textPosition;
};

struct DWRITE_TEXT_METRICS {
    FLOAT left;
    FLOAT top;
    // Trailing white space excluded.
    FLOAT width;
    FLOAT widthIncludingTrailingWhitespace;
    FLOAT height;
    FLOAT layoutWidth;
    FLOAT layoutHeight;
    UINT32 maxBidiReorderingDepth;
    UINT32 lineCount;
};

struct DWRITE_LINE_METRICS {
    UINT32 length;
    UINT32 trailingWhitespaceLength;
    UINT32 newlineLength;
    FLOAT height;
    FLOAT baseline;
    BOOL isTrimmed;
};

struct IDWriteFactory;

struct IDWriteFontFile : IUnknown {};

struct IDWriteFontFileEnumerator : IUnknown {
    virtual HRESULT MoveNext(BOOL *r_hasCurrentFile) = 0;
    virtual HRESULT GetCurrentFontFile(IDWriteFontFile **r_file) = 0;
};

struct IDWriteFontCollectionLoader : IUnknown {
    virtual HRESULT CreateEnumeratorFromKey(IDWriteFactory *factory, const void *key, UINT32 keySize,
                                            IDWriteFontFileEnumerator **r_enumerator) = 0;
};

struct IDWriteLocalizedStrings : IUnknown {
    virtual UINT32 GetCount() = 0;
    virtual HRESULT FindLocaleName(const WCHAR *locale, UINT32 *r_index, BOOL *r_exists) = 0;
    // Without the terminating NUL.
    virtual HRESULT GetStringLength(UINT32 index, UINT32 *r_length) = 0;
    // The buffer's size counts the NUL; too small fails with E_INVALIDARG.
    virtual HRESULT GetString(UINT32 index, WCHAR *buffer, UINT32 size) = 0;
};

struct IDWriteFontFamily : IUnknown {
    virtual HRESULT GetFamilyNames(IDWriteLocalizedStrings **r_names) = 0;
};

struct IDWriteFont : IUnknown {
    virtual HRESULT GetFontFamily(IDWriteFontFamily **r_family) = 0;
};

struct IDWriteFontCollection : IUnknown {
    virtual UINT32 GetFontFamilyCount() = 0;
    virtual HRESULT GetFontFamily(UINT32 index, IDWriteFontFamily **r_family) = 0;
    // Caseless.
    virtual HRESULT FindFamilyName(const WCHAR *name, UINT32 *r_index, BOOL *r_exists) = 0;
    // E_FAIL for a face not in this collection.
    virtual HRESULT GetFontFromFontFace(IDWriteFontFace *face, IDWriteFont **r_font) = 0;
};

struct IDWriteTextFormat : IUnknown {
    virtual DWRITE_FONT_WEIGHT GetFontWeight() = 0;
    virtual DWRITE_FONT_STYLE GetFontStyle() = 0;
    virtual FLOAT GetFontSize() = 0;
    // The collection the format was made with (one more reference).
    virtual HRESULT GetFontCollection(IDWriteFontCollection **r_collection) = 0;
};

struct IDWritePixelSnapping : IUnknown {
    virtual HRESULT IsPixelSnappingDisabled(void *client, BOOL *r_disabled) = 0;
    virtual HRESULT GetCurrentTransform(void *client, DWRITE_MATRIX *r_transform) = 0;
    virtual HRESULT GetPixelsPerDip(void *client, FLOAT *r_pixels) = 0;
};

struct IDWriteTextRenderer : IDWritePixelSnapping {
    virtual HRESULT DrawGlyphRun(void *client, FLOAT baselineX, FLOAT baselineY, DWRITE_MEASURING_MODE mode,
                                 const DWRITE_GLYPH_RUN *run, const DWRITE_GLYPH_RUN_DESCRIPTION *description,
                                 IUnknown *effect) = 0;
    // The layout draws no decorations or inline objects; the renderer
    // answers them all the same.
    virtual HRESULT DrawUnderline(void *client, FLOAT x, FLOAT y, const void *underline, IUnknown *effect) = 0;
    virtual HRESULT DrawStrikethrough(void *client, FLOAT x, FLOAT y, const void *strikethrough,
                                      IUnknown *effect) = 0;
    virtual HRESULT DrawInlineObject(void *client, FLOAT x, FLOAT y, IUnknown *object, BOOL sideways,
                                     BOOL rightToLeft, IUnknown *effect) = 0;
};

struct IDWriteTextLayout : IDWriteTextFormat {
    virtual HRESULT GetMetrics(DWRITE_TEXT_METRICS *r_metrics) = 0;
    virtual HRESULT GetLineMetrics(DWRITE_LINE_METRICS *r_metrics, UINT32 maxCount, UINT32 *r_count) = 0;
    virtual HRESULT Draw(void *client, IDWriteTextRenderer *renderer, FLOAT x, FLOAT y) = 0;
};

struct IDWriteFactory : IUnknown {
    virtual HRESULT GetSystemFontCollection(IDWriteFontCollection **r_collection, BOOL checkForUpdates) = 0;
    // The loader must be registered.
    virtual HRESULT CreateCustomFontCollection(IDWriteFontCollectionLoader *loader, const void *key, UINT32 keySize,
                                               IDWriteFontCollection **r_collection) = 0;
    virtual HRESULT RegisterFontCollectionLoader(IDWriteFontCollectionLoader *loader) = 0;
    virtual HRESULT UnregisterFontCollectionLoader(IDWriteFontCollectionLoader *loader) = 0;
    // Fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file.
    virtual HRESULT CreateFontFileReference(const WCHAR *path, const void *lastWriteTime,
                                            IDWriteFontFile **r_file) = 0;
    // A null collection is the system one.
    virtual HRESULT CreateTextFormat(const WCHAR *family, IDWriteFontCollection *collection,
                                     DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch,
                                     FLOAT size, const WCHAR *locale, IDWriteTextFormat **r_format) = 0;
    virtual HRESULT CreateTextLayout(const WCHAR *text, UINT32 length, IDWriteTextFormat *format, FLOAT maxWidth,
                                     FLOAT maxHeight, IDWriteTextLayout **r_layout) = 0;
};

HRESULT DWriteCreateFactory(DWRITE_FACTORY_TYPE type, const GUID &interfaceId, IUnknown **r_factory);

typedef struct _cairo_font_face cairo_font_face_t;
// The glyphs of a face of a run, for drawing with cairo where Windows draws
// with its own rasteriser (borrowed; null for a face not the stand-in's).
cairo_font_face_t *KvStandinDWriteFontFaceGetCairoFace(IDWriteFontFace *face);
