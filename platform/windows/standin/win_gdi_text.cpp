// The font a DC holds, read back: its face, metrics and character set.
#include <algorithm>

#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_gdi_internal.h"

namespace {

// Null both when the DC holds no font and when the font cannot be realized, so callers need a
// single test.
const KvStandinRealizedFont *RealizedOf(HDC dc) {
    HFONT font = KvStandinDcFont(dc);
    return font != nullptr ? KvStandinFontRealize(font) : nullptr;
}

} // namespace

// Made once, on the first call, and shared by every caller after that, so it must not be deleted:
// later calls would return the same dead handle.
HFONT KvStandinStockFont(void) {
    static HFONT stock = [] {
        LOGFONTW font{};
        const char16_t face[] = u"Arial";
        std::copy(std::begin(face), std::end(face), font.lfFaceName);
        return CreateFontIndirectW(&font);
    }();
    return stock;
}

// Counts include the terminating zero. For the face Arial a null buffer returns 6, and a buffer of
// 4 receives "Ari" with its zero and returns 4.
int GetTextFaceW(HDC dc, int count, LPWSTR r_face) {
    const KvStandinRealizedFont *font = RealizedOf(dc);
    if (font == nullptr)
        return 0;
    int needed = int(font->face.size()) + 1;
    if (r_face == nullptr)
        return needed;
    if (count <= 0)
        return 0;
    int copied = std::min(count - 1, needed - 1);
    std::copy(font->face.begin(), font->face.begin() + copied, r_face);
    r_face[copied] = 0;
    return copied + 1;
}

// On failure the caller's metrics are left untouched.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW *r_metrics) {
    const KvStandinRealizedFont *font = RealizedOf(dc);
    if (font == nullptr || r_metrics == nullptr)
        return FALSE;
    *r_metrics = font->metrics;
    return TRUE;
}

int GetTextCharset(HDC dc) {
    return RealizedOf(dc) != nullptr ? ANSI_CHARSET : DEFAULT_CHARSET;
}
