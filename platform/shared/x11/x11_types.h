// Plain values the X11 layer shares with its adapters: a rectangle in X's
// terms (a window's place on the root, or an area inside a window) and a
// store of pixels to show.
#pragma once

#include <cstddef>
#include <cstdint>

struct KvX11Rect {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

inline bool operator==(const KvX11Rect &a, const KvX11Rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// 0xXXRRGGBB words, row by row; stride in bytes.
struct KvX11Pixels {
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    size_t stride = 0;
};
