/*
 * Keeps logical fonts in a table under number handles and turns each into a concrete face with
 * pixel metrics the first time it is asked for. Creation only stores the LOGFONTW;
 * KvStandinFontRealize looks up the family, falls back to the default one and caches the outcome,
 * a failure included. The ANSI entry points convert to and from the wide structure, so a single
 * kind of font is stored. Adding and removing font files goes through the shared face list and
 * leaves fonts that are already realised as they are.
 */
#include "platform/windows/standin/win_gdi_fonts.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/windows/standin/win_code_pages.h"
#include "platform/windows/standin/win_font_faces.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// realized is set by the first attempt, whether or not it worked; the realization has meaning only
// when realized is set and failed is not.
struct Font {
    LOGFONTW logfont;
    bool realized = false;
    bool failed = false;
    KvStandinRealizedFont realization;
};

// Font handles are their own numbers, so a stale one is never another
// font's memory.
constexpr uintptr_t kFirstFont = 0x46000000;
// The map is allocated once and never destroyed, so it can still be used while other static
// objects are torn down.
std::map<uintptr_t, std::unique_ptr<Font>> &Fonts(void) {
    static auto *fonts = new std::map<uintptr_t, std::unique_ptr<Font>>();
    return *fonts;
}
uintptr_t s_nextFont = kFirstFont;

Font *FontOf(HFONT handle) {
    auto found = Fonts().find(reinterpret_cast<uintptr_t>(handle));
    return found != Fonts().end() ? found->second.get() : nullptr;
}

// The field may fill all 32 units without a NUL, so the length is bounded by the array as well.
std::u16string FaceName(const LOGFONTW &font) {
    size_t length = 0;
    while (length < LF_FACESIZE && font.lfFaceName[length] != 0)
        length++;
    return std::u16string(font.lfFaceName, length);
}

LONG Round(double value) {
    return LONG(std::lround(value));
}

// Chooses the face and scales its design units to pixels. The realised name is the family found,
// not the one requested, so a fallback shows in it.
void Realize(Font &font) {
    font.realized = true;
    const LOGFONTW &logfont = font.logfont;
    std::string requested = KvStandinUtf8FromWide(FaceName(logfont));
    std::string family, face;
    if (!KvStandinInstalledFamily(requested, true, family, face))
        face = kKvStandinDefaultFamily;
    KvStandinFontStyle style = logfont.lfItalic != 0 ? KvStandinFontStyle::kItalic : KvStandinFontStyle::kNormal;
    KvFontFace *chosen = KvStandinFaceOfFamily(face, true, int(logfont.lfWeight), style);
    if (chosen == nullptr) {
        font.failed = true;
        return;
    }
    double units = double(chosen->units_per_em);
    double cell = chosen->win_ascent + chosen->win_descent;
    // With 2048 units per em, ascent 1854 and descent 434, the cell is 2288 units. A height of 16
    // gives an em of 16 * 2048 / 2288, about 14.3 pixels; a height of -16 gives an em of exactly
    // 16.
    double em = logfont.lfHeight < 0 ? -double(logfont.lfHeight)
                : logfont.lfHeight > 0 ? double(logfont.lfHeight) * units / cell
                                       : 16 * units / cell;
    double scale = em / units;
    KvStandinTextMetrics &metrics = font.realization.metrics;
    metrics.tmAscent = Round(chosen->win_ascent * scale);
    metrics.tmDescent = Round(chosen->win_descent * scale);
    // The sum of the rounded parts, so that ascent and descent add up exactly; it can differ by a
    // pixel from the requested cell. In the example above it is 13 + 3 = 16, with an internal
    // leading of 16 - 14 = 2.
    metrics.tmHeight = metrics.tmAscent + metrics.tmDescent;
    metrics.tmInternalLeading = metrics.tmHeight - Round(em);
    // Whatever the Windows cell has beyond the face's own ascender and descender already covers
    // part of the line gap; only the rest is external leading.
    double gap = chosen->line_gap - (cell - (chosen->ascender + chosen->descender));
    metrics.tmExternalLeading = gap > 0 ? Round(gap * scale) : 0;
    metrics.tmAveCharWidth = Round(chosen->average_width * scale);
    font.realization.face = KvStandinWideFromUtf8(face);
    font.realization.file_face = chosen;
    font.realization.em_pixels = em;
}

} // namespace

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    int64_t product = int64_t(number) * numerator;
    // Adding half the divisor before a truncating division rounds halves up; working on magnitudes
    // makes it symmetrical. 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4.
    int64_t half = std::llabs(int64_t(denominator)) / 2;
    bool negative = (product < 0) != (denominator < 0);
    int64_t quotient = (std::llabs(product) + half) / std::llabs(int64_t(denominator));
    int64_t result = negative ? -quotient : quotient;
    // A result that does not fit an int is answered with -1, like a zero divisor, so callers
    // cannot tell either from a true -1.
    return result > INT32_MAX || result < INT32_MIN ? -1 : int(result);
}

HFONT CreateFontIndirectW(const LOGFONTW *logfont) {
    if (logfont == nullptr)
        return nullptr;
    auto font = std::make_unique<Font>();
    font->logfont = *logfont;
    uintptr_t handle = s_nextFont++;
    Fonts().emplace(handle, std::move(font));
    return reinterpret_cast<HFONT>(handle);
}

HFONT CreateFontIndirectA(const LOGFONTA *narrow) {
    if (narrow == nullptr)
        return nullptr;
    LOGFONTW wide;
    // The two structures have the same layout up to the face name, so everything before it is
    // copied as one block.
    std::memcpy(&wide, narrow, offsetof(LOGFONTW, lfFaceName));
    // Face names are in the ANSI code page.
    std::memset(wide.lfFaceName, 0, sizeof wide.lfFaceName);
    MultiByteToWideChar(1252, 0, narrow->lfFaceName, int(strnlen(narrow->lfFaceName, LF_FACESIZE)),
                        wide.lfFaceName, LF_FACESIZE);
    return CreateFontIndirectW(&wide);
}

LOGFONTA KvStandinNarrowLogFont(const LOGFONTW &wide) {
    LOGFONTA narrow;
    std::memcpy(&narrow, &wide, offsetof(LOGFONTA, lfFaceName));
    std::memset(narrow.lfFaceName, 0, sizeof narrow.lfFaceName);
    size_t length = 0;
    while (length < LF_FACESIZE && wide.lfFaceName[length] != 0)
        length++;
    // One byte less than the field is offered, so the last one keeps the zero from the memset and
    // the name stays terminated.
    WideCharToMultiByte(1252, 0, wide.lfFaceName, int(length), narrow.lfFaceName, LF_FACESIZE - 1, nullptr,
                        nullptr);
    return narrow;
}

bool KvStandinFontGetLogFont(HFONT handle, LOGFONTW &r_font) {
    Font *font = FontOf(handle);
    if (font == nullptr)
        return false;
    r_font = font->logfont;
    return true;
}

bool KvStandinFontDelete(HFONT handle) {
    return Fonts().erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

const KvStandinRealizedFont *KvStandinFontRealize(HFONT handle) {
    Font *font = FontOf(handle);
    if (font == nullptr)
        return nullptr;
    // A failed attempt is not repeated either. The pointer returned belongs to the font and holds
    // until the font is deleted.
    if (!font->realized)
        Realize(*font);
    return font->failed ? nullptr : &font->realization;
}

int AddFontResourceExW(LPCWSTR path, DWORD, LPVOID) {
    std::string posix;
    if (path == nullptr || !KvStandinPosixPath(path, posix))
        return 0;
    std::vector<KvFontFaceInfo> faces = KvFontFacesOfFile(posix);
    if (faces.empty() || !KvFontFileAdd(posix))
        return 0;
    return int(faces.size());
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD, LPVOID) {
    std::string posix;
    if (path == nullptr || !KvStandinPosixPath(path, posix))
        return FALSE;
    return KvFontFileRemove(posix) ? TRUE : FALSE;
}

void KvStandinNonClientFont(LOGFONTW &r_font) {
    r_font = LOGFONTW{};
    // 9 points at 96 pixels an inch.
    r_font.lfHeight = -12;
    r_font.lfWeight = 400;
    r_font.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Segoe UI";
    for (size_t k = 0; k < sizeof face / sizeof face[0]; k++)
        r_font.lfFaceName[k] = face[k];
}

// Each font takes 92 bytes, so the last ends at 408 + 92 = 500; a smaller size leaves out the
// fonts that would cross it. The other bytes of the structure are not touched.
void KvStandinFillNonClientFonts(BYTE *metrics, UINT size) {
    // Caption, small caption, menu, status and message fonts.
    const size_t kOffsets[] = {24, 124, 224, 316, 408};
    LOGFONTW font;
    KvStandinNonClientFont(font);
    for (size_t offset : kOffsets)
        if (offset + sizeof font <= size)
            memcpy(metrics + offset, &font, sizeof font);
}
