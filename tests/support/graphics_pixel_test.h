// Pixel comparisons for the graphics suites. Every comparison writes the
// actual and expected pictures as PNG files into HALVEX_TEST_PNG_DIR when
// that names a folder, and always when they differ (else into the test's
// temporary folder), printing where they went.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/kv_g_image.h"

// 32-bit premultiplied words, or 8-bit coverage (kept in the low byte).
struct PixelGrid {
    uint32_t width = 0;
    uint32_t height = 0;
    bool coverage = false;
    std::vector<uint32_t> pixels;

    PixelGrid() = default;
    PixelGrid(uint32_t grid_width, uint32_t grid_height, bool is_coverage)
        : width(grid_width), height(grid_height), coverage(is_coverage), pixels(size_t(grid_width) * grid_height) {}
    uint32_t &at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

PixelGrid PixelGridFromMask(const KvGMask &mask);
PixelGrid PixelGridFromImage(KvGImageRef image);
// Rows of an A8 or 32-bit buffer.
PixelGrid PixelGridFromBytes(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t row_bytes,
                             bool coverage);

// Each pixel as a square of factor x factor, for a person to look at.
PixelGrid PixelGridEnlarged(const PixelGrid &grid, uint32_t factor);

// Where a picture of the given name goes.
std::string PixelTestPNGPath(const std::string &name);
bool PixelTestWantsPictures();
void PixelGridWritePNG(const PixelGrid &grid, const std::string &path);

// Equal within the tolerance on every channel, skipping pixels whose skip
// entry is non-zero (skip may be empty).
::testing::AssertionResult PixelGridsMatch(const std::string &name, const PixelGrid &actual,
                                           const PixelGrid &expected, const std::vector<uint8_t> &skip = {},
                                           int tolerance = 0);
