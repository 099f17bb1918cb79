#include "engine/core/system_interface.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_text.h"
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
