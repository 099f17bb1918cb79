/*
 * Loads and unloads font files for GDI and for the graphics layer, and finds the charset of a font
 * name. A global change goes to GDI alone and is announced to other windows; a private one goes to
 * GDI for this process and then to the graphics layer. Unloading has to repeat the path and the
 * flag used for loading, as GDI matches both.
 */
#include <algorithm>

#include "engine/core/charsets.h"
#include "engine/core/system_interface.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_text.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_user.h"

namespace {

std::u16string Units(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    return units;
}

} // namespace

bool KvWinScreen::loadFont(KvStringRef path, bool globally, void *&r_handle) {
    r_handle = nullptr;
    if (g_systemInterface == nullptr || !g_systemInterface->fileExists(path))
        return false;
    std::u16string units = Units(path);
    if (AddFontResourceExW(units.c_str(), globally ? 0 : FR_PRIVATE, nullptr) == 0)
        return false;
    if (globally) {
        PostMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
        return true;
    }
    return KvGPlatformAddFontFile(path);
}

bool KvWinScreen::unloadFont(KvStringRef path, bool globally, void *) {
    std::u16string units = Units(path);
    if (!RemoveFontResourceExW(units.c_str(), globally ? 0 : FR_PRIVATE, nullptr))
        return false;
    if (globally) {
        PostMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
        return true;
    }
    return KvGPlatformRemoveFontFile(path);
}

uint8_t KvWinScreen::fontNameToCharset(KvStringRef font) {
    LOGFONTW logfont{};
    // Cut to 31 units, so that the zeroed structure keeps its terminator.
    std::u16string face = Units(font).substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), logfont.lfFaceName);
    // Leaves the choice of charset to the face name; GetTextCharset then reads what GDI selected.
    logfont.lfCharSet = DEFAULT_CHARSET;
    HFONT created = CreateFontIndirectW(&logfont);
    if (created == nullptr)
        return 0;
    HGDIOBJ previous = SelectObject(m_blitDc1, created);
    int charset = GetTextCharset(m_blitDc1);
    // A font still selected into a device context cannot be deleted.
    if (previous != nullptr)
        SelectObject(m_blitDc1, previous);
    DeleteObject(created);
    return KvWinCharsetToCharset(uint8_t(charset));
}
