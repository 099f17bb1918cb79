/*
 * Chooses the font of a themed control. A part of 0 or more leads to the user's non-client
 * metrics; a negative part, or metrics that can't be read, leads to a fixed face picked by Windows
 * version. KvPlatformGetControlFont takes the face and size from KvWinControlFontFace and makes an
 * engine font from them through a name. The metrics are not kept between calls, so changed system
 * settings show at the next request.
 */
#include "platform/windows/engine/win_control_fonts.h"

#include <algorithm>
#include <cstring>

#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_user.h"

namespace {

// NONCLIENTMETRICSW's size and where its menu, status and message fonts lie.
constexpr size_t kMetricsSize = 504;
// A LOGFONTW takes 92 bytes, so the fonts lie back to back: 224 + 92 = 316 and 316 + 92 = 408.
constexpr size_t kMenuFont = 224, kStatusFont = 316, kMessageFont = 408;

size_t FontOffsetOf(uint32_t type) {
    if ((type >= 9 && type <= 12) || type == 14)
        return kMenuFont;
    return type == 20 ? kStatusFont : kMessageFont;
}

bool SystemFont(uint32_t type, LOGFONTW &r_font) {
    // The structure's first field must hold its size before the call, or Windows rejects the
    // request.
    BYTE metrics[kMetricsSize] = {};
    *reinterpret_cast<UINT *>(metrics) = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, metrics, 0))
        return false;
    memcpy(&r_font, metrics + FontOffsetOf(type), sizeof r_font);
    return true;
}

float DotsPerInch(void) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return 96.0f;
    int dpi = std::max(GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? float(dpi) : 96.0f;
}

bool AtLeastVista(void) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwMajorVersion >= 6;
}

} // namespace

void KvWinControlFontFace(uint32_t type, int32_t part, std::u16string &r_face, uint32_t &r_size) {
    LOGFONTW font;
    if (part >= 0 && SystemFont(type, font)) {
        size_t length = 0;
        // A name may fill the whole array without a terminator, so LF_FACESIZE bounds the scan
        // too.
        while (length < LF_FACESIZE && font.lfFaceName[length] != 0)
            length++;
        r_face.assign(font.lfFaceName, length);
        // A negative lfHeight is a character height in device pixels. Dividing by the screen's
        // scale brings it back to 96 dpi: -18 at 144 dpi gives 18 / 1.5 = 12.
        float size = float(-font.lfHeight) / (DotsPerInch() / 96.0f);
        r_size = size > 0 ? uint32_t(size) : 0;
        return;
    }
    bool vista = AtLeastVista();
    r_face = vista ? u"Segoe UI" : u"Tahoma";
    r_size = vista ? 12 : 11;
}

bool KvPlatformGetControlFont(uint32_t type, uint32_t, int32_t part, bool noNative, KvFont *&r_font) {
    if (noNative)
        return false;
    std::u16string face;
    uint32_t size = 0;
    KvWinControlFontFace(type, part, face, size);
    KvAutoName name;
    if (!KvNameCreateWithChars(face.data(), uint32_t(face.size()), name.OutRef()))
        return false;
    return KvFontCreate(name, 0, size, r_font);
}
