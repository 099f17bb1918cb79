// The window style and widgets of a stack's mode and decorations.
#include "platform/macos/engine/mac_window_look.h"

namespace {

// The 0x1F group holds the title, minimise, zoom and close bits plus 0x2, which has no name of its
// own here but still counts as a widget.
enum : uint16_t {
    kDecorationTitle = 0x1,
    kDecorationMinimise = 0x4,
    kDecorationZoom = 0x8,
    kDecorationClose = 0x10,
    kDecorationWidgets = 0x1F,
    kDecorationNoShadow = 0x80,
    kDecorationUtility = 0x100,
    kDecorationLiveResizing = 0x200,
};

// The utility bit wins over the mode: mode 5 with 0x100 set gives 4, not 3. A mode without a case
// gets style 1.
int32_t StyleOf(const KvMacWindowLookInput &input) {
    if (input.decorationsGiven && (input.decorations & kDecorationUtility) != 0)
        return 4;
    switch (input.mode) {
    case 4:
    case 13:
        return 2;
    case 5:
    case 6:
        return 3;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return 5;
    case 14:
        return 6;
    default:
        return 1;
    }
}

} // namespace

KvStandinWindowLook KvMacWindowLookFor(const KvMacWindowLookInput &input) {
    KvStandinWindowLook look;
    int32_t style = StyleOf(input);
    look.style = style;
    uint16_t decorations = input.decorations;
    // Given decorations pick the widgets bit by bit; without them the style does. A word of 0x2
    // alone gives a resizable stack a resize box and no other widget.
    if (input.decorationsGiven) {
        look.titleBar = (decorations & kDecorationTitle) != 0;
        look.minimiseBox = (decorations & kDecorationMinimise) != 0;
        look.zoomBox = (decorations & kDecorationZoom) != 0;
        look.closeBox = (decorations & kDecorationClose) != 0;
        look.resizeBox = input.resizable && (decorations & kDecorationWidgets) != 0;
    } else {
        look.titleBar = style >= 1 && style <= 4;
        look.closeBox = style == 1 || style == 2 || style == 4;
        look.minimiseBox = style == 1;
        look.zoomBox = style == 1;
        look.resizeBox = input.resizable;
    }
    // From here on widgets are only taken away, so a decoration cannot add one the style lacks:
    // 0x1D in mode 5 (style 3) keeps the title bar, but loses zoom, close and minimise.
    if (input.shaped)
        look.titleBar = look.closeBox = look.zoomBox = look.minimiseBox = look.resizeBox = false;
    if (style != 1 && style != 2 && style != 4)
        look.zoomBox = look.closeBox = false;
    if (style == 5 || style == 6)
        look.titleBar = false;
    if (style != 1)
        look.minimiseBox = false;
    if (style < 1 || style > 4)
        look.resizeBox = false;
    look.shadow = (decorations & kDecorationNoShadow) == 0;
    look.liveResizing = (decorations & kDecorationLiveResizing) != 0;
    look.hideWhenInactive = style == 2 && input.hidePalettes;
    return look;
}
