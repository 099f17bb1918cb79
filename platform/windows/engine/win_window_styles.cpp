/*
 * Builds the window's style bits in stages: the decorations (or a caption, menu and minimise box
 * when none are given), then the mode, then always-on-top, layering and mouse settings. The order
 * matters, because some modes assign the styles outright, and the later stages add to or strip
 * whatever the mode left. No state is kept: the result depends on the input alone.
 */
#include "platform/windows/engine/win_window_styles.h"

namespace {

enum : uint16_t {
    kTitle = 1u << 0,
    kMenu = 1u << 1,
    kMinimise = 1u << 2,
    kMaximise = 1u << 3,
    kAlwaysOnTop = 1u << 8,
    kApplicationWindow = 1u << 10,
};

constexpr DWORD kFrameParts = 0xCF0000;

// The frame a resizable window gets, or the sizing parts a fixed one loses.
void ApplyResizable(DWORD &style, bool resizable) {
    if (resizable)
        style |= WS_THICKFRAME;
    else
        style &= ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

} // namespace

KvWinWindowStyles KvWinWindowStylesFor(const KvWinWindowStyleInput &input) {
    DWORD style = 0, ex = 0;
    bool given = input.decorationsGiven;
    bool titled = (input.decorations & kTitle) != 0;
    bool modes = true;
    if (given) {
        if (titled)
            style |= WS_CAPTION;
        if (input.decorations & kMenu)
            style |= WS_SYSMENU;
        if (input.decorations & kMinimise)
            style |= WS_SYSMENU | WS_MINIMIZEBOX;
        if (input.decorations & kMaximise)
            style |= WS_SYSMENU | WS_MAXIMIZEBOX;
        if (input.decorations & kAlwaysOnTop)
            ex |= DWORD(WS_EX_TOPMOST);
        if (input.decorations & kApplicationWindow)
            ex |= WS_EX_APPWINDOW;
        // Only title, menu, minimise and maximise set style bits, so decorations of 0x100 (always
        // on top alone) also land here. Such a window ignores its mode.
        if (style == 0) {
            style = WS_POPUP;
            ex |= WS_EX_TOOLWINDOW;
            modes = false;
        }
    } else {
        style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    }
    if (modes) {
        switch (input.mode) {
        case 1:
        case 2:
            // The default takes the whole frame first; ApplyResizable then takes the sizing parts
            // back from a fixed window.
            if (!given)
                style |= kFrameParts;
            ApplyResizable(style, input.resizable);
            break;
        case 3:
            style |= 0x80400800u;
            ApplyResizable(style, input.resizable);
            ex = WS_EX_TOOLWINDOW;
            break;
        case 4:
        case 13:
            if (!given || titled)
                ex |= WS_EX_TOOLWINDOW;
            if (input.resizable)
                style |= WS_THICKFRAME;
            break;
        case 5:
        case 6:
            style = 0x880;
            ex = WS_EX_DLGMODALFRAME;
            if (input.resizable)
                style |= WS_THICKFRAME;
            if (!given || titled) {
                style |= 0x80C00000u;
                ex |= WS_EX_TOOLWINDOW;
            }
            break;
        default:
            style = WS_POPUP;
            ex = 0x88;
            break;
        }
    }
    // Set again because modes 3, 5, 6 and the default assign ex and so lose the bit set above.
    if (given && (input.decorations & kAlwaysOnTop) != 0) {
        ex |= DWORD(WS_EX_TOPMOST);
        if (input.resizable)
            style |= WS_THICKFRAME;
    }
    // This comes after every step that adds a frame, so the frame goes whichever step set it. A
    // blend level below 100 alone adds layering and keeps the frame.
    if (!input.opaque || input.alphaShape) {
        style &= ~kFrameParts;
        ex &= ~DWORD(0x20301);
        style |= WS_POPUP;
        ex |= WS_EX_LAYERED;
    } else if (input.blendLevel < 100) {
        ex |= WS_EX_LAYERED;
    }
    if (input.ignoreMouse)
        ex |= 0x80020;
    return KvWinWindowStyles{style, ex};
}
