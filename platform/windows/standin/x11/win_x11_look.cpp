/*
 * Turns a window's Windows styles and its cursor handle into the descriptions the X11 layer takes.
 * The two functions are independent and keep no state. One reads style bits and an alpha into
 * window hints, where later tests override earlier ones; the other tries the null handle, the
 * table of system cursor ids and the icon's own pixels in turn, and settles on the arrow when none
 * of them fits.
 */
#include "platform/windows/standin/x11/win_x11_look.h"

namespace {

struct NamedCursor {
    uintptr_t id;
    const char *name;
};

// The system cursors by their Xcursor names.
const NamedCursor kCursors[] = {
    {32512, "left_ptr"},          {32513, "xterm"},        {32514, "watch"},
    {32515, "crosshair"},         {32516, "sb_up_arrow"},  {32642, "bottom_right_corner"},
    {32643, "bottom_left_corner"}, {32644, "sb_h_double_arrow"}, {32645, "sb_v_double_arrow"},
    {32646, "fleur"},             {32648, "crossed_circle"}, {32649, "hand2"},
    {32650, "left_ptr_watch"},    {32651, "question_arrow"},
};

} // namespace

KvX11WindowHints KvWinX11HintsOfStyles(DWORD style, DWORD exStyle, BYTE alpha) {
    KvX11WindowHints hints;
    bool popup = (style & WS_POPUP) != 0;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set: a window with only a
    // border gets no title bar.
    bool caption = (style & WS_CAPTION) == WS_CAPTION;
    hints.titleBar = caption;
    hints.resizable = (style & WS_THICKFRAME) != 0;
    hints.minimisable = (style & WS_MINIMIZEBOX) != 0;
    hints.maximisable = (style & WS_MAXIMIZEBOX) != 0;
    hints.closable = (style & WS_SYSMENU) != 0;
    if ((exStyle & WS_EX_TOOLWINDOW) != 0)
        hints.type = KvX11WindowHints::kUtility;
    // Tested after the tool window bit, so a window with both is a dialog; the popup case below
    // overrides either.
    if ((exStyle & WS_EX_DLGMODALFRAME) != 0)
        hints.type = KvX11WindowHints::kDialog;
    hints.above = (exStyle & DWORD(WS_EX_TOPMOST)) != 0;
    // A popup without a caption is a menu or tool tip: no manager frames it.
    hints.bypassManager = popup && !caption;
    if (hints.bypassManager)
        hints.type = KvX11WindowHints::kPopupMenu;
    hints.ignoreMouse = (exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
    // Alpha counts only for layered windows: 128 gives about 0.5, while the others stay opaque at
    // 1.
    hints.opacity = (exStyle & WS_EX_LAYERED) != 0 ? float(alpha) / 255 : 1;
    return hints;
}

KvX11CursorSpec KvWinX11CursorSpec(HCURSOR cursor) {
    KvX11CursorSpec spec;
    if (cursor == nullptr) {
        spec.kind = KvX11CursorSpec::kHidden;
        return spec;
    }
    for (const NamedCursor &named : kCursors)
        if (reinterpret_cast<uintptr_t>(cursor) == named.id) {
            spec.kind = KvX11CursorSpec::kNamed;
            spec.name = named.name;
            return spec;
        }
    if (KvStandinIconPixels(cursor, spec.pixels, spec.width, spec.height, spec.hotX, spec.hotY)) {
        spec.kind = KvX11CursorSpec::kPicture;
        return spec;
    }
    spec.kind = KvX11CursorSpec::kNamed;
    spec.name = "left_ptr";
    return spec;
}
