// The styles of a stack's window by mode, decorations, resizing, shape,
// blend level and the mouse setting.
#include <gtest/gtest.h>

#include "platform/windows/engine/win_window_styles.h"

namespace {

// Checks the mapping from a stack's window settings to the two Win32 style words, one table row
// per situation. Each row holds a name, the input and both expected words; the suite at the end
// feeds the rows to the single test body, which computes the styles once and compares them
// exactly, so an extra bit fails as surely as a missing one. The name is printed on failure to
// tell which row it was.
struct StyleCase {
    const char *name;
    KvWinWindowStyleInput input;
    DWORD style, exStyle;
};

class WinWindowStylesTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(WinWindowStylesTest, TheStackGetsItsStyles) {
    const StyleCase &c = GetParam();
    KvWinWindowStyles styles = KvWinWindowStylesFor(c.input);
    EXPECT_EQ(styles.style, c.style) << c.name;
    EXPECT_EQ(styles.exStyle, c.exStyle) << c.name;
}

// WS_CAPTION 0xC00000, WS_SYSMENU 0x80000 and WS_MINIMIZEBOX 0x20000 together.
constexpr DWORD kCaptionMenuMinimise = 0xCA0000;

// Inputs are filled by position, so reordering the fields of KvWinWindowStyleInput would silently
// change the rows' meaning. 0xCF0000 is the caption set plus WS_THICKFRAME and WS_MAXIMIZEBOX; the
// extended 0x88 is WS_EX_TOPMOST with WS_EX_TOOLWINDOW. Mode 40 must give the same popup as mode
// 8.
INSTANTIATE_TEST_SUITE_P(
    Modes, WinWindowStylesTest,
    ::testing::Values(
        // Modeless, not resizable: no sizing frame, no maximise box.
        StyleCase{"modeless fixed", {2, false, 0, false, true, false, 100, false}, kCaptionMenuMinimise, 0},
        StyleCase{"top level resizable", {1, false, 0, true, true, false, 100, false}, 0xCF0000, 0},
        StyleCase{"modal", {3, false, 0, false, true, false, 100, false}, 0x80CA0800, WS_EX_TOOLWINDOW},
        StyleCase{"palette", {4, false, 0, true, true, false, 100, false}, kCaptionMenuMinimise | WS_THICKFRAME,
                  WS_EX_TOOLWINDOW},
        StyleCase{"palette without title", {4, true, 0x2, false, true, false, 100, false}, WS_SYSMENU, 0},
        StyleCase{"drawer", {13, false, 0, false, true, false, 100, false}, kCaptionMenuMinimise, WS_EX_TOOLWINDOW},
        StyleCase{"sheet", {5, false, 0, false, true, false, 100, false}, 0x80C00880,
                  WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW},
        StyleCase{"sheet resizable without title", {6, true, 0x2, true, true, false, 100, false},
                  0x880 | WS_THICKFRAME, WS_EX_DLGMODALFRAME},
        StyleCase{"menu", {8, false, 0, true, true, false, 100, false}, WS_POPUP, 0x88},
        StyleCase{"out of range", {40, false, 0, false, true, false, 100, false}, WS_POPUP, 0x88},
        // Decorations with nothing that frames: a tool popup, past the modes.
        StyleCase{"no decorations", {1, true, 0, true, true, false, 100, false}, WS_POPUP,
                  WS_EX_TOOLWINDOW},
        StyleCase{"always on top", {1, true, 0x101, true, true, false, 100, false}, WS_CAPTION | WS_THICKFRAME,
                  DWORD(WS_EX_TOPMOST)},
        StyleCase{"application window", {1, true, 0x401, false, true, false, 100, false}, WS_CAPTION,
                  WS_EX_APPWINDOW},
        // Blended: layered; with an alpha shape: a layered popup, no frame.
        StyleCase{"blend 50", {2, false, 0, false, true, false, 50, false}, kCaptionMenuMinimise, WS_EX_LAYERED},
        StyleCase{"alpha shape", {1, false, 0, true, true, true, 100, false}, WS_POPUP, WS_EX_LAYERED},
        StyleCase{"ignores the mouse", {2, false, 0, false, true, false, 100, true}, kCaptionMenuMinimise,
                  WS_EX_LAYERED | WS_EX_TRANSPARENT}));

} // namespace
