// The engine's integer geometry and colour records, shared by every object.
#pragma once

#include <cstdint>

// Covers x .. x + width - 1 and y .. y + height - 1.
struct KvRectangle {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};

struct KvPoint {
    int16_t x;
    int16_t y;
};

// 16-bit components; an 8-bit component c is c x 257.
struct KvColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};
