/*
 * Answers which colour a part of a control should have, from its type, state flags and the kind of
 * colour asked for. The choice is made first as a system colour index, or a marker for white, and
 * only then turned into a 16-bit-per-channel colour. Colours are read from Windows on each call,
 * so nothing here goes stale when the user changes them.
 */
#include "platform/windows/engine/win_control_colors.h"

#include "platform/windows/standin/win_user.h"

namespace {

// Theme control types: a push button, the menu family, and the parts that
// are drawn on white.
constexpr uint32_t kButtonType = 1;
bool IsMenuType(uint32_t type) { return type >= 9 && type <= 13; }
// Types 11 and 13 are also menu types.
bool IsWhiteType(uint32_t type) { return type == 7 || type == 8 || type == 11 || type == 13; }
constexpr uint32_t kMenuBarType = 10;

// Red is the lowest byte. Multiplying by 257 spreads 0 to 255 evenly over 0 to 65535: 128 becomes
// 32896.
KvColor ColorOf(DWORD color) {
    return KvColor{uint16_t((color & 0xFF) * 257), uint16_t(((color >> 8) & 0xFF) * 257),
                   uint16_t(((color >> 16) & 0xFF) * 257)};
}

// The system colour for the part, -1 for white, 0 with r_found false for
// none.
int SystemColorOf(uint32_t type, uint32_t flags, uint32_t kind, bool &r_found) {
    bool disabled = (flags & kKvWinControlColorDisabled) != 0;
    bool highlighted = (flags & kKvWinControlColorHighlighted) != 0;
    r_found = true;
    switch (kind) {
    case kKvWinControlColorText:
        // Disabled wins over highlighted, and both win over the type.
        if (disabled)
            return COLOR_GRAYTEXT;
        if (highlighted)
            return COLOR_HIGHLIGHTTEXT;
        if (type == kButtonType)
            return COLOR_BTNTEXT;
        return IsMenuType(type) ? COLOR_MENUTEXT : COLOR_WINDOWTEXT;
    case kKvWinControlColorBackground:
        // Tested before white, so a highlighted type 11 gets the menu highlight and not white.
        if (highlighted)
            return IsMenuType(type) ? COLOR_MENUHILIGHT : COLOR_HIGHLIGHT;
        if (IsWhiteType(type))
            return -1;
        return type == kMenuBarType ? COLOR_MENU : COLOR_BTNFACE;
    case kKvWinControlColorHighlight:
    case kKvWinControlColorBorderHighlight: return COLOR_BTNHIGHLIGHT;
    case kKvWinControlColorShadow:
    case kKvWinControlColorBorderShadow: return COLOR_BTNSHADOW;
    // 0 is itself a valid system colour index, so only r_found tells that there is none.
    default: r_found = false; return 0;
    }
}

} // namespace

bool KvPlatformGetControlColor(uint32_t type, uint32_t, uint32_t flags, uint32_t kind, KvColor &r_color) {
    bool found = false;
    int system = SystemColorOf(type, flags, kind, found);
    if (!found)
        return false;
    // The white marker must not reach GetSysColor, which expects a real index.
    r_color = system < 0 ? KvColor{65535, 65535, 65535} : ColorOf(GetSysColor(system));
    return true;
}
