// The window style and extended style of a stack's window, from its mode,
// its decorations, whether it is resizable, its content and shape, its
// blend level and whether it ignores the mouse.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_gdi.h"

struct KvWinWindowStyleInput {
    uint32_t mode;
    bool decorationsGiven;
    // Bit 0 title, 1 menu, 2 minimise, 3 maximise, 4-5 close, 8 always on
    // top, 10 application window.
    uint16_t decorations;
    bool resizable;
    bool opaque;
    // A shape that is an alpha raster, not a plain region.
    bool alphaShape;
    uint8_t blendLevel;
    bool ignoreMouse;
};

struct KvWinWindowStyles {
    DWORD style = 0, exStyle = 0;
};

KvWinWindowStyles KvWinWindowStylesFor(const KvWinWindowStyleInput &input);
