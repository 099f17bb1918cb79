// What a stand-in window holds: a pixel of its store and the box of its
// update region, for tests that draw into or scroll a window.
#pragma once

#include <gtest/gtest.h>

#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"

inline uint32_t StandinWindowPixel(HWND window, int32_t x, int32_t y) {
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(KvStandinWindowStore(window, pixels, width, height));
    return pixels[y * int32_t(width) + x];
}

inline RECT StandinUpdateBox(HWND window) {
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(window, update, FALSE);
    RECT box{};
    GetRgnBox(update, &box);
    DeleteObject(update);
    return box;
}
