/*
 * Checks images made from pixel rasters, along with coverage masks and PNG output. A raster gives
 * format, width, height, row bytes and a pixel pointer; depending on the creating function, the
 * image copies those pixels, wraps them or adopts the buffer. The tests then look at the result
 * through single pixels, the raster the image describes, or a cairo surface. Wrapped memory stays
 * the caller's and has to outlive the image, which the tests ensure by declaring the pixels before
 * the Image holding the reference.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_image.h"
#include "graphics/kv_g_png.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Holds one reference and releases it at the end of the scope, also when an ASSERT returns early;
// the pointer may still be null then. Copying an Image would release the same reference twice, and
// creating into one that is already filled would lose the old reference.
struct Image {
    KvGImageRef image = nullptr;
    ~Image() { KvGImageRelease(image); }
    operator KvGImageRef() const { return image; }
};

uint32_t Pixel(KvGImageRef image, int32_t x, int32_t y) {
    // If the read fails, the caller compares against this conspicuous value instead of an
    // uninitialised one. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    uint32_t pixel = 0xDEADBEEF;
    EXPECT_TRUE(KvGImageGetPixel(image, x, y, &pixel));
    return pixel;
}

TEST(GraphicsPremultiply, EveryColourAndAlphaPair) {
    for (uint32_t alpha = 0; alpha < 256; alpha++)
        for (uint32_t colour = 0; colour < 256; colour++) {
            // Division by 255 with rounding, done in shifts: colour 255 at alpha 128 gives 32640 +
            // 128 = 32768, then (32768 + 128) >> 8 = 128.
            uint32_t product = colour * alpha + 128;
            uint32_t expected = (product + (product >> 8)) >> 8;
            // Each channel on its own, with different values beside it.
            uint32_t pixel = alpha << 24 | colour << 16 | (255 - colour) << 8 | colour;
            uint32_t other_product = (255 - colour) * alpha + 128;
            uint32_t other = (other_product + (other_product >> 8)) >> 8;
            ASSERT_EQ(KvGPixelPremultiply(pixel), alpha << 24 | expected << 16 | other << 8 | expected)
                << colour << " at alpha " << alpha;
        }
}

TEST(GraphicsImage, UnpremultipliedRastersArePremultipliedOnTheWayIn) {
    uint32_t pixels[3] = {0x80FF0000, 0x00FFFFFF, 0xFF123456};
    KvGRaster raster = {kKvGRasterFormatUnpremultipliedARGB, 3, 1, 12, pixels};
    // Both functions share a signature and must give the same image here: even the one that does
    // not copy needs its own buffer, since premultiplying in place would alter the caller's
    // pixels.
    struct Case {
        const char *name;
        bool (*create)(const KvGRaster &, KvGImageRef *);
    } cases[] = {{"copy", KvGImageCreateWithRaster}, {"no copy", KvGImageCreateWithRasterNoCopy}};
    for (const Case &c : cases) {
        Image image;
        ASSERT_TRUE(c.create(raster, &image.image)) << c.name;
        EXPECT_EQ(Pixel(image, 0, 0), 0x80800000u) << c.name;
        EXPECT_EQ(Pixel(image, 1, 0), 0u) << c.name;
        EXPECT_EQ(Pixel(image, 2, 0), 0xFF123456u) << c.name;
        KvGRaster described;
        ASSERT_TRUE(KvGImageGetRaster(image, &described));
        EXPECT_EQ(described.format, kKvGRasterFormatPremultipliedARGB) << c.name;
        EXPECT_NE(described.pixels, static_cast<void *>(pixels)) << c.name;
        EXPECT_TRUE(KvGImageHasPartialAlpha(image)) << c.name;
    }
    // The source is still unpremultiplied after both rounds.
    EXPECT_EQ(pixels[0], 0x80FF0000u);

    // An adopted buffer is premultiplied in place.
    uint32_t *adopted = static_cast<uint32_t *>(malloc(8));
    adopted[0] = 0x80FF0000;
    adopted[1] = 0x40FFFFFF;
    Image image;
    ASSERT_TRUE(KvGImageCreateWithRasterAndRelease(KvGRaster{2, 2, 1, 8, adopted}, &image.image));
    EXPECT_EQ(adopted[0], 0x80800000u);
    // 255 x 64 + 128 = 16448, and (16448 + 64) >> 8 = 64, so white at alpha 0x40 becomes 0x40 in
    // each channel.
    EXPECT_EQ(adopted[1], 0x40404040u);
}

TEST(GraphicsImage, WrappedPixelsShowLaterChanges) {
    uint32_t pixels[4] = {0xFF000000, 0xFF111111, 0xFF222222, 0xFF333333};
    Image image;
    ASSERT_TRUE(KvGImageCreateWithRasterNoCopy(KvGRaster{kKvGRasterFormatXRGB, 2, 2, 8, pixels}, &image.image));
    // Index 3 is row 1, column 1 of the 2 x 2 raster. The write reaches the image because it reads
    // the caller's memory.
    pixels[3] = 0xFF00FF00;
    EXPECT_EQ(Pixel(image, 1, 1), 0xFF00FF00u);
    EXPECT_TRUE(KvGImageIsOpaque(image));
    EXPECT_FALSE(KvGImageHasPartialAlpha(image));
    KvGRaster described;
    ASSERT_TRUE(KvGImageGetRaster(image, &described));
    EXPECT_EQ(described.format, kKvGRasterFormatXRGB);
    EXPECT_EQ(described.pixels, static_cast<void *>(pixels));
}

TEST(GraphicsImage, CopiesDropRowPadding) {
    // Rows are 28 bytes apart with 12 bytes of pixels; the rest keeps the 0xEE fill and must not
    // reach the copy.
    const uint32_t width = 3, height = 2, stride = 4 * width + 16;
    std::vector<uint8_t> bytes(stride * height, 0xEE);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // Numbers differ between rows (0 to 2, then 16 to 18), so a row read from the wrong
            // offset is noticed.
            uint32_t pixel = 0xFF000000 | (y * 16 + x);
            memcpy(&bytes[y * stride + 4 * x], &pixel, 4);
        }
    Image image;
    ASSERT_TRUE(KvGImageCreateWithRaster(KvGRaster{kKvGRasterFormatPremultipliedARGB, width, height, stride,
                                                   bytes.data()},
                                         &image.image));
    KvGRaster described;
    ASSERT_TRUE(KvGImageGetRaster(image, &described));
    EXPECT_EQ(described.stride, 4 * width);
    EXPECT_EQ(memcmp(described.pixels, &bytes[0], 4 * width), 0);
    // The second row starts at byte 12 in the copy but at byte 28 in the source.
    EXPECT_EQ(memcmp(static_cast<uint8_t *>(described.pixels) + 4 * width, &bytes[stride], 4 * width), 0);
    EXPECT_EQ(KvGImageGetWidth(image), 3);
    EXPECT_EQ(KvGImageGetHeight(image), 2);
    EXPECT_EQ(KvGImageGetSize(image).width, 3);
}

TEST(GraphicsImage, RastersThatDescribeNoMemoryAreRefused) {
    uint32_t pixels[4] = {0, 0, 0, 0};
    KvGImageRef image = nullptr;
    // Two pixels need 8 bytes a row, but only 4 are given.
    EXPECT_FALSE(KvGImageCreateWithRasterNoCopy(KvGRaster{1, 2, 2, 4, pixels}, &image));
    EXPECT_FALSE(KvGImageCreateWithRaster(KvGRaster{3, 9, 2, 8, pixels}, &image));
    // This width does not fit a signed 32-bit integer, and its row size of 2^33 bytes would wrap
    // to 0, matching the stride given.
    EXPECT_FALSE(KvGImageCreateWithRaster(KvGRaster{1, 0x80000000u, 1, 0, pixels}, &image));
    EXPECT_EQ(image, nullptr);
}

TEST(GraphicsImage, QueriesOutsideAndOnNone) {
    // One opaque and one fully transparent pixel: the image is not opaque, yet has no partial
    // alpha either, so neither query is the negation of the other.
    uint32_t pixels[2] = {0xFF000000, 0x00000000};
    Image image;
    ASSERT_TRUE(KvGImageCreateWithRaster(KvGRaster{1, 2, 1, 8, pixels}, &image.image));
    uint32_t pixel;
    EXPECT_FALSE(KvGImageGetPixel(image, 2, 0, &pixel));
    EXPECT_FALSE(KvGImageGetPixel(image, -1, 0, &pixel));
    EXPECT_FALSE(KvGImageGetPixel(image, 0, 1, &pixel));
    // Alphas of only 0 and 255.
    EXPECT_FALSE(KvGImageHasPartialAlpha(image));
    EXPECT_FALSE(KvGImageIsOpaque(image));
    EXPECT_FALSE(KvGImageIsValid(nullptr));
    EXPECT_FALSE(KvGImageIsOpaque(nullptr));
    EXPECT_FALSE(KvGImageHasPartialAlpha(nullptr));
    EXPECT_EQ(KvGImageGetSize(nullptr).width, 0);
    KvGRaster raster;
    EXPECT_FALSE(KvGImageGetRaster(nullptr, &raster));
    // Retain hands back the same reference. The release below balances it, and the one held by the
    // Image goes at the end of the scope.
    EXPECT_EQ(KvGImageRetain(image), image.image);
    KvGImageRelease(image);
}

// Row bytes cairo refuses (not a multiple of 4) get an aligned copy at each
// request, so the surface still shows the caller's later changes.
TEST(GraphicsImage, AlphaImagesWithOddRowBytesLendAlignedCopies) {
    uint8_t alpha[3 * 2] = {0, 10, 20, 30, 40, 50};
    for (int32_t format : {3, 7}) {
        Image image;
        ASSERT_TRUE(KvGImageCreateWithRasterNoCopy(KvGRaster{format, 3, 2, 3, alpha}, &image.image));
        EXPECT_TRUE(KvGImageHasPartialAlpha(image));
        // Row 1, column 2 is byte 1 x 3 + 2 = 5. The coverage comes back as a plain number, not
        // shifted into the top byte of a pixel word.
        EXPECT_EQ(Pixel(image, 2, 1), 50u);
        KvGRaster described;
        ASSERT_TRUE(KvGImageGetRaster(image, &described));
        EXPECT_EQ(described.format, kKvGRasterFormatA8);
        EXPECT_EQ(described.stride, 3u);
        for (uint8_t changed : {uint8_t(77), uint8_t(99)}) {
            // Byte 4 is row 1, column 1. In the surface it lies at its own stride + 1, since the
            // copied rows are wider than 3 bytes.
            alpha[4] = changed;
            cairo_surface_t *surface = KvGImageCreateCairoSurface(image);
            ASSERT_NE(surface, nullptr);
            EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_A8);
            int stride = cairo_image_surface_get_stride(surface);
            EXPECT_EQ(stride % 4, 0);
            EXPECT_EQ(cairo_image_surface_get_data(surface)[stride + 1], changed);
            cairo_surface_destroy(surface);
        }
    }
    // Aligned row bytes are lent as they are.
    uint32_t words[2] = {0xFF102030, 0xFF405060};
    Image wrapped;
    ASSERT_TRUE(KvGImageCreateWithRasterNoCopy(KvGRaster{0, 2, 1, 8, words}, &wrapped.image));
    cairo_surface_t *surface = KvGImageCreateCairoSurface(wrapped);
    EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_RGB24);
    EXPECT_EQ(cairo_image_surface_get_data(surface), reinterpret_cast<uint8_t *>(words));
    cairo_surface_destroy(surface);
}

TEST(GraphicsMask, CreationAndBounds) {
    struct Case {
        uint32_t kind;
        uint32_t format;
        uint32_t row_bytes;
    } cases[] = {{0, 0, 5}, {1, 1, 5}, {2, 0, 0}};
    for (const Case &c : cases) {
        void *pixels;
        ASSERT_TRUE(KvMemoryAllocate(5 * 4, &pixels));
        KvGMask *mask = nullptr;
        ASSERT_TRUE(KvGMaskCreate(KvGMaskDescription{c.kind, -2, 3, 5, 4, static_cast<uint8_t *>(pixels)}, &mask));
        EXPECT_EQ(mask->format, c.format);
        EXPECT_EQ(mask->row_bytes, c.row_bytes);
        EXPECT_EQ(mask->bounds.left, -2);
        // The mask keeps edges rather than a size: bottom is y + height, 3 + 4 = 7.
        // KvGMaskGetBounds turns them back into origin and size.
        EXPECT_EQ(mask->bounds.bottom, 7);
        KvGRectangle bounds = KvGMaskGetBounds(mask);
        EXPECT_EQ(bounds.x, -2);
        EXPECT_EQ(bounds.y, 3);
        EXPECT_EQ(bounds.width, 5);
        EXPECT_EQ(bounds.height, 4);
        KvGMaskDestroy(mask);
    }
    // A null mask has empty bounds, and destroying one is allowed.
    KvGRectangle none = KvGMaskGetBounds(nullptr);
    EXPECT_EQ(none.width, 0);
    KvGMaskDestroy(nullptr);
}

TEST(GraphicsPNG, PicturesOfRastersImagesAndMasks) {
    uint32_t words[4] = {0xFFFF0000, 0x8000FF00, 0x00000000, 0xFF0000FF};
    KvGRaster raster = {kKvGRasterFormatUnpremultipliedARGB, 2, 2, 8, words};
    EXPECT_TRUE(KvGRasterWritePNG(raster, PixelTestPNGPath("raster").c_str()));
    Image image;
    ASSERT_TRUE(KvGImageCreateWithRaster(raster, &image.image));
    EXPECT_TRUE(KvGImageWritePNG(image, PixelTestPNGPath("image").c_str()));
    uint8_t coverage[4] = {0, 85, 170, 255};
    // Built directly around a local array, so it must not go to KvGMaskDestroy.
    KvGMask mask = {coverage, {0, 0, 2, 2}, 2, kKvGMaskFormatByte};
    std::string mask_path = PixelTestPNGPath("mask");
    ASSERT_TRUE(KvGMaskWritePNG(mask, mask_path.c_str()));
    // Read back: the mask is grey, white for full coverage.
    cairo_surface_t *read = cairo_image_surface_create_from_png(mask_path.c_str());
    // Cairo returns a surface object even when reading fails, so the status has to be checked, not
    // the pointer.
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    PixelGrid grid = PixelGridFromBytes(cairo_image_surface_get_data(read), 2, 2,
                                        uint32_t(cairo_image_surface_get_stride(read)), false);
    // Coverage 85 is 0x55, repeated in the three colour channels. The top byte is masked off
    // because cairo leaves it undefined in surfaces without alpha.
    EXPECT_EQ(grid.at(1, 0) & 0xFFFFFF, 0x555555u);
    EXPECT_EQ(grid.at(1, 1) & 0xFFFFFF, 0xFFFFFFu);
    cairo_surface_destroy(read);
    // Having no image and being unable to open the path are both reported as false.
    EXPECT_FALSE(KvGImageWritePNG(nullptr, PixelTestPNGPath("none").c_str()));
    EXPECT_FALSE(KvGRasterWritePNG(raster, "/nonexistent-folder/picture.png"));
}

} // namespace
