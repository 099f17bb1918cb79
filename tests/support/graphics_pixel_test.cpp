// Pixel comparisons and their PNG pictures.
#include "tests/support/graphics_pixel_test.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "graphics/kv_g_png.h"

// Turns masks, images and raw buffers into PixelGrid, one 32-bit word per pixel, then compares two
// grids and writes them as PNG pictures. PixelGridFromMask and PixelGridFromImage both end in
// PixelGridFromBytes, so padding at the end of rows is gone before anything is compared.
// PixelGridsMatch does the comparing and calls the path and PNG helpers itself, when pixels differ
// or when HALVEX_TEST_PNG_DIR asks for pictures.
PixelGrid PixelGridFromBytes(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t row_bytes,
                             bool coverage) {
    PixelGrid grid(width, height, coverage);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // Rows are row_bytes apart, which may be more than the pixels take; size_t keeps the
            // product from wrapping at 32 bits.
            const uint8_t *row = pixels + size_t(y) * row_bytes;
            if (coverage) {
                grid.at(x, y) = row[x];
            } else {
                uint32_t word;
                // Copied rather than read through a cast pointer, so the buffer needs no 32-bit
                // alignment.
                memcpy(&word, row + 4 * size_t(x), 4);
                grid.at(x, y) = word;
            }
        }
    return grid;
}

PixelGrid PixelGridFromMask(const KvGMask &mask) {
    uint32_t width = uint32_t(mask.bounds.right - mask.bounds.left);
    uint32_t height = uint32_t(mask.bounds.bottom - mask.bounds.top);
    // A mask without pixels becomes a grid of its own size filled with zero, so it equals a mask
    // that covers nothing.
    if (mask.pixels == nullptr)
        return PixelGrid(width, height, true);
    return PixelGridFromBytes(mask.pixels, width, height, mask.row_bytes, true);
}

PixelGrid PixelGridFromImage(KvGImageRef image) {
    KvGRaster raster;
    // Without a raster the grid is 0 x 0, which PixelGridsMatch reports as a size mismatch against
    // any picture that has pixels.
    if (!KvGImageGetRaster(image, &raster))
        return PixelGrid();
    return PixelGridFromBytes(static_cast<const uint8_t *>(raster.pixels), raster.width, raster.height,
                              raster.stride, raster.format == kKvGRasterFormatA8);
}

bool PixelTestWantsPictures() {
    const char *folder = getenv("HALVEX_TEST_PNG_DIR");
    return folder != nullptr && *folder != '\0';
}

PixelGrid PixelGridEnlarged(const PixelGrid &grid, uint32_t factor) {
    PixelGrid large(grid.width * factor, grid.height * factor, grid.coverage);
    for (uint32_t y = 0; y < large.height; y++)
        for (uint32_t x = 0; x < large.width; x++)
            large.at(x, y) = grid.at(x / factor, y / factor);
    return large;
}

std::string PixelTestPNGPath(const std::string &name) {
    const char *folder = getenv("HALVEX_TEST_PNG_DIR");
    std::string base = PixelTestWantsPictures() ? std::string(folder) : ::testing::TempDir();
    if (!base.empty() && base.back() != '/')
        base += '/';
    // Null when no test is running; the file name then has no prefix.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() + "." : "";
    // Parameterised suites and tests have slashes in their names, which would be taken for folders
    // in the path.
    for (char &c : prefix)
        if (c == '/')
            c = '_';
    return base + prefix + name + ".png";
}

void PixelGridWritePNG(const PixelGrid &grid, const std::string &path) {
    if (grid.width == 0 || grid.height == 0)
        return;
    std::vector<uint32_t> words(grid.pixels.size());
    // Coverage becomes an opaque grey by repeating its byte in three channels: 0x80 * 0x010101 is
    // 0x808080, written as 0xFF808080.
    for (size_t i = 0; i < words.size(); i++)
        words[i] = grid.coverage ? 0xFF000000 | (grid.pixels[i] & 0xFF) * 0x010101 : grid.pixels[i];
    // The raster only points at words, so the vector has to live until the PNG is written.
    KvGRaster raster = {grid.coverage ? kKvGRasterFormatXRGB : kKvGRasterFormatPremultipliedARGB, grid.width,
                        grid.height, grid.width * 4, words.data()};
    KvGRasterWritePNG(raster, path.c_str());
}

// The largest difference of the four bytes, not their sum: 0xFF102030 against 0xFF122033 gives 3.
static int ChannelDifference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int difference = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        largest = std::max(largest, difference);
    }
    return largest;
}

::testing::AssertionResult PixelGridsMatch(const std::string &name, const PixelGrid &actual,
                                           const PixelGrid &expected, const std::vector<uint8_t> &skip,
                                           int tolerance) {
    std::ostringstream failure;
    size_t mismatches = 0;
    // Sizes come first because one index serves both grids below.
    if (actual.width != expected.width || actual.height != expected.height) {
        failure << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
                << expected.height;
        mismatches = 1;
    } else {
        for (uint32_t y = 0; y < actual.height; y++)
            for (uint32_t x = 0; x < actual.width; x++) {
                size_t index = size_t(y) * actual.width + x;
                // A skip list that isn't empty needs an entry for each pixel, row by row like the
                // grid.
                if (!skip.empty() && skip[index] != 0)
                    continue;
                if (ChannelDifference(actual.pixels[index], expected.pixels[index]) <= tolerance)
                    continue;
                // The count goes on past eight, but only the first eight mismatches are spelled
                // out in the message.
                if (mismatches++ < 8)
                    failure << " (" << x << "," << y << ") is 0x" << std::hex << actual.pixels[index]
                            << ", expected 0x" << expected.pixels[index] << std::dec << ";";
            }
    }
    if (mismatches != 0 || PixelTestWantsPictures()) {
        std::string actual_path = PixelTestPNGPath(name + ".actual");
        std::string expected_path = PixelTestPNGPath(name + ".expected");
        PixelGridWritePNG(actual, actual_path);
        PixelGridWritePNG(expected, expected_path);
        std::cout << "pictures of " << name << ": " << actual_path << " " << expected_path << std::endl;
    }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << mismatches << " pixels differ:" << failure.str();
}
