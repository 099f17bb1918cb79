// Copy area of the display device: pixels of a window or bitmap copied to
// a point of the same or another one. Within one window the window
// scrolls (what it uncovers is invalidated when scrolls invalidate);
// between two ends the pixels are blitted with the ink's raster operation.
#pragma once

#include <cstdint>

#include "engine/core/screen.h"
#include "engine/drawing/drawing_context.h"
#include "platform/windows/standin/win_gdi.h"

// One end of a copy: kind 0 a window, any other kind a bitmap.
struct KvWinCopyEnd {
    uint32_t kind;
    HANDLE handle;
};

// The area of the source goes to (x, y) of the destination; a bitmap is
// selected into its blit DC (source 1, destination 2) for the copy and
// taken out again. True when the scroll left a complex region to paint,
// which the caller paints at once.
bool KvWinCopyArea(HDC blitDc1, HDC blitDc2, const KvWinCopyEnd &source, const KvWinCopyEnd &destination,
                   const KvRectangle &area, int32_t x, int32_t y, KvInk ink, bool scrollInvalidates);
