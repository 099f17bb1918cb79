// Bitmaps compatible with a DC: every DC of the stand-in holds 32-bit
// pixels, so they are plain 32-bit bitmaps.
#include "platform/windows/standin/win_gdi.h"

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return width > 0 && height > 0 ? CreateBitmap(width, height, 1, 32, nullptr) : nullptr;
}
