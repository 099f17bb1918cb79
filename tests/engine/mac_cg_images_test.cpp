// halvex-mac's CoreGraphics images and bitmap contexts over rasters, images
// and bitmaps: where pixels land (y up), what is shared and what copied,
// flips, the blend and clip paths a window surface takes, the arc and the
// clip rectangles of a region.
#include "platform/macos/engine/mac_cg_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Words are 0xAARRGGBB, so both colours are fully opaque.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

// Pixel memory with row 0 at the top. Raster hands out a view of words, not a copy, so a Pixels
// has to outlive whatever context, provider or image still points into it.
struct Pixels {
    uint32_t width, height;
    std::vector<uint32_t> words;
    Pixels(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), words(size_t(w) * h, fill) {}
    KvGRaster Raster(int32_t format = kKvGRasterFormatPremultipliedARGB) {
        // The rows are packed: four bytes for each pixel and nothing between them.
        return {format, width, height, width * 4, words.data()};
    }
    uint32_t at(uint32_t x, uint32_t y) const { return words[size_t(y) * width + x]; }
    uint32_t &at(uint32_t x, uint32_t y) { return words[size_t(y) * width + x]; }
};

// A raster whose every pixel says where it is.
Pixels Numbered(uint32_t width, uint32_t height) {
    Pixels pixels(width, height);
    // Pixel (2, 1) becomes 0xFF000102, so a row or column drawn in the wrong place shows in the
    // value.
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            pixels.at(x, y) = 0xFF000000 | y << 8 | x;
    return pixels;
}

// The context draws into the words of the Pixels given, and the caller releases it. ASSERT cannot
// be used in a function that returns a value, so a failure is recorded and the null context
// returned.
CGContextRef ContextOver(Pixels &pixels) {
    CGContextRef context = nullptr;
    EXPECT_TRUE(KvMacCGBitmapContextCreateForRaster(pixels.Raster(), context));
    return context;
}

TEST(MacCGBitmapContextTest, UserSpaceIsYUpFromTheBottomLeft) {
    Pixels pixels(4, 4);
    CGContextRef context = ContextOver(pixels);
    ASSERT_NE(context, nullptr);
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    // One unit high at y 0, which is the bottom: in a raster of 4 rows it lands in row 4 - 1 - 0 =
    // 3.
    CGContextFillRect(context, CGRectMake(0, 0, 2, 1));
    // Drawing may still be pending until the flush, so it comes before the words are read.
    CGContextFlush(context);
    EXPECT_EQ(pixels.at(0, 3), kRed);
    EXPECT_EQ(pixels.at(1, 3), kRed);
    EXPECT_EQ(pixels.at(2, 3), 0u);
    EXPECT_EQ(pixels.at(0, 0), 0u);
    CGContextRelease(context);
}

TEST(MacCGBitmapContextTest, LayoutsCairoCannotDrawAreRefused) {
    Pixels pixels(2, 2);
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    // In turn: alpha in the last byte, colours not multiplied by their alpha, and no alpha with no
    // byte order named.
    const CGBitmapInfo refused[] = {kCGBitmapByteOrder32Big | kCGImageAlphaPremultipliedLast,
                                    kCGBitmapByteOrder32Little | kCGImageAlphaFirst, kCGImageAlphaNone};
    for (CGBitmapInfo info : refused)
        EXPECT_EQ(CGBitmapContextCreate(pixels.words.data(), 2, 2, 8, 8, space, info), nullptr) << info;
    // Rows shorter than the width.
    EXPECT_EQ(CGBitmapContextCreate(pixels.words.data(), 2, 2, 8, 4, space, KvMacCGBitmapInfoForRaster(1)), nullptr);
    CGColorSpaceRelease(space);
    CGContextRef context = nullptr;
    // The raster call refuses unpremultiplied pixels too, and reports it as false.
    EXPECT_FALSE(KvMacCGBitmapContextCreateForRaster(pixels.Raster(kKvGRasterFormatUnpremultipliedARGB), context));
}

TEST(MacCGBitmapContextTest, ImagesDrawUprightAndCopyReplacesAlpha) {
    Pixels source = Numbered(3, 2);
    CGImageRef image = KvMacRasterCreateCGImage(source.Raster(), {0, 0, 3, 2}, nullptr, false, false);
    ASSERT_NE(image, nullptr);
    Pixels target(3, 2, 0x80808080);
    CGContextRef context = ContextOver(target);
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextDrawImage(context, CGRectMake(0, 0, 3, 2), image);
    CGContextFlush(context);
    // Each row of the source differs, so equal words show that the image's top row landed in the
    // target's row 0, although user space runs upwards.
    EXPECT_EQ(target.words, source.words);

    // Normal blending at half alpha over opaque blue.
    Pixels blue(1, 1, kBlue);
    CGContextRef over = ContextOver(blue);
    Pixels red(1, 1, kRed);
    CGImageRef red_image = KvMacRasterCreateCGImage(red.Raster(), {0, 0, 1, 1}, nullptr, false, false);
    // Half of red over blue gives red 255 * 0.5, about 128, and leaves blue 255 * 0.5, about 127,
    // on an opaque pixel. The checks allow 1 either way for rounding.
    CGContextSetAlpha(over, 0.5);
    CGContextDrawImage(over, CGRectMake(0, 0, 1, 1), red_image);
    CGContextFlush(over);
    uint32_t pixel = blue.at(0, 0);
    EXPECT_EQ(pixel >> 24, 0xFFu);
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(int(pixel & 0xFF), 127, 1);
    CGImageRelease(red_image);
    CGContextRelease(over);
    CGContextRelease(context);
    CGImageRelease(image);
}

TEST(MacCGBitmapContextTest, ClipsLimitDrawing) {
    Pixels pixels(6, 2);
    CGContextRef context = ContextOver(pixels);
    // A region of three rectangles gives three CGRects.
    KvGRegionRef region;
    ASSERT_TRUE(KvGRegionCreate(&region));
    // One column wide with a gap between them, so the region cannot join them into fewer
    // rectangles.
    for (int32_t x : {0, 2, 4})
        KvGRegionAddRect(region, {x, 0, 1, 2});
    // Starts empty. KvMacCollectClipRect allocates the array as the rectangles come in, and the
    // test frees it with std::free at the end.
    KvMacCGRectList list = {0, nullptr};
    EXPECT_TRUE(KvGRegionIterate(region, KvMacCollectClipRect, &list));
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.rects[1].origin.x, 2);
    EXPECT_EQ(list.rects[1].size.height, 2);
    // A clip can only be narrowed, so the state is saved to get the full area back for the mask
    // below.
    CGContextSaveGState(context);
    CGContextClipToRects(context, list.rects, list.count);
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 6, 2));
    CGContextRestoreGState(context);
    CGContextFlush(context);
    for (uint32_t x = 0; x < 6; x++)
        EXPECT_EQ(pixels.at(x, 1), x % 2 == 0 ? kRed : 0u) << x;

    // After the restore a mask limits drawing to its opaque pixels; the
    // mask's top row is at the rectangle's top.
    Pixels mask_pixels(1, 2);
    // The other pixel keeps the fill of 0, so only the top half of the mask lets drawing through.
    mask_pixels.at(0, 0) = 0xFF000000;
    CGImageRef mask = KvMacRasterCreateCGImage(mask_pixels.Raster(), {0, 0, 1, 2}, nullptr, false, false);
    // Cleared before the mask is applied; afterwards the clear would itself be limited and the old
    // red would remain.
    CGContextClearRect(context, CGRectMake(0, 0, 6, 2));
    CGContextClipToMask(context, CGRectMake(1, 0, 1, 2), mask);
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 6, 2));
    CGContextFlush(context);
    // The mask covers column 1 only, and its opaque pixel is the upper one, so (1, 0) is the
    // single pixel the fill reaches.
    EXPECT_EQ(pixels.at(1, 0), kBlue);
    EXPECT_EQ(pixels.at(1, 1), 0u);
    EXPECT_EQ(pixels.at(0, 0), 0u);
    EXPECT_EQ(pixels.at(2, 0), 0u);
    CGImageRelease(mask);
    std::free(list.rects);
    KvGRegionDestroy(region);
    CGContextRelease(context);
}

TEST(MacCGDataProviderTest, WrapsCopiesAndFlipsTheRectangle) {
    Pixels pixels = Numbered(4, 3);
    CGDataProviderRef provider;
    uint32_t stride;
    // With neither a copy nor a flip the provider points into the raster itself, so the stride
    // stays that of the whole raster, 4 pixels * 4 bytes = 16.
    ASSERT_TRUE(KvMacRasterCreateDataProvider(pixels.Raster(), {1, 1, 2, 2}, false, false, provider, stride));
    EXPECT_EQ(stride, 16u);
    EXPECT_EQ(KvCGDataProviderGetBytePtr(provider), &pixels.at(1, 1));
    // Up to the rectangle's last pixel, not a stride past it.
    EXPECT_EQ(KvCGDataProviderGetSize(provider), 16u + 8u);
    CGDataProviderRelease(provider);

    struct Case {
        bool copy, flip;
        std::vector<uint32_t> words;
    };
    // A flip needs its rows in another order, so it gives new bytes even when no copy is asked
    // for. New bytes hold only the rectangle, hence a stride of 2 * 4 = 8.
    const Case cases[] = {
        {true, false, {pixels.at(1, 1), pixels.at(2, 1), pixels.at(1, 2), pixels.at(2, 2)}},
        {false, true, {pixels.at(1, 2), pixels.at(2, 2), pixels.at(1, 1), pixels.at(2, 1)}},
        {true, true, {pixels.at(1, 2), pixels.at(2, 2), pixels.at(1, 1), pixels.at(2, 1)}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(KvMacRasterCreateDataProvider(pixels.Raster(), {1, 1, 2, 2}, c.copy, c.flip, provider, stride));
        EXPECT_EQ(stride, 8u);
        const uint32_t *words = static_cast<const uint32_t *>(KvCGDataProviderGetBytePtr(provider));
        // The four words can be read in one run because the rows are packed.
        EXPECT_EQ(std::vector<uint32_t>(words, words + 4), c.words) << c.copy << c.flip;
        CGDataProviderRelease(provider);
    }

    // Rectangles outside the raster, or empty.
    const KvGIntegerRectangle outside[] = {{3, 0, 2, 1}, {0, 2, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0, 1}};
    // In a raster of 4 by 3, the first reaches column 3 + 2 = 5 and the second row 2 + 2 = 4; the
    // third starts left of it and the last has no width.
    for (const KvGIntegerRectangle &r : outside)
        EXPECT_FALSE(KvMacRasterCreateDataProvider(pixels.Raster(), r, true, false, provider, stride)) << r.x;
}

TEST(MacCGImageTest, FromGraphicsImages) {
    Pixels pixels = Numbered(3, 2);
    KvGImageRef image;
    // XRGB has no alpha to use, which the image reports as skipped rather than premultiplied.
    ASSERT_TRUE(KvGImageCreateWithRaster(pixels.Raster(kKvGRasterFormatXRGB), &image));
    CGImageRef shared, flipped;
    ASSERT_TRUE(KvMacCGImageCreateFromGImageSRGB(image, {0, 0, 3, 2}, false, shared));
    ASSERT_TRUE(KvMacCGImageCreateFromGImageSRGB(image, {0, 0, 3, 2}, true, flipped));
    EXPECT_EQ(CGImageGetBitmapInfo(shared), kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst);
    KvGRaster raster;
    ASSERT_TRUE(KvGImageGetRaster(image, &raster));
    // The same address shows that the unflipped image shares the pixels instead of copying them.
    EXPECT_EQ(KvCGDataProviderGetBytePtr(CGImageGetDataProvider(shared)), raster.pixels);
    // The shared one keeps the image alive.
    KvGImageRelease(image);
    for (uint32_t y = 0; y < 2; y++)
        for (uint32_t x = 0; x < 3; x++) {
            EXPECT_EQ(KvCGImageGetPixel(shared, x, y), pixels.at(x, y));
            // Two rows high, so row y of the flipped image is row 1 - y of the source.
            EXPECT_EQ(KvCGImageGetPixel(flipped, x, y), pixels.at(x, 1 - y));
        }
    CGImageRelease(shared);
    CGImageRelease(flipped);

    // A one-row rectangle flips to itself.
    ASSERT_TRUE(KvGImageCreateWithRaster(pixels.Raster(), &image));
    ASSERT_TRUE(KvMacCGImageCreateFromGImageSRGB(image, {1, 1, 2, 1}, false, shared));
    ASSERT_TRUE(KvMacCGImageCreateFromGImageSRGB(image, {1, 1, 2, 1}, true, flipped));
    // The same pixels made into an image as premultiplied ARGB now keep their alpha in the layout.
    EXPECT_EQ(CGImageGetBitmapInfo(shared), kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
    for (uint32_t x = 0; x < 2; x++)
        EXPECT_EQ(KvCGImageGetPixel(shared, x, 0), KvCGImageGetPixel(flipped, x, 0));
    CGImageRelease(shared);
    CGImageRelease(flipped);
    // Columns 2 and 3 are asked of an image 3 wide, so the rectangle is refused, not trimmed.
    EXPECT_FALSE(KvMacCGImageCreateFromGImageSRGB(image, {2, 0, 2, 1}, false, shared));
    EXPECT_FALSE(KvMacCGImageCreateFromGImageSRGB(nullptr, {0, 0, 1, 1}, false, shared));
    KvGImageRelease(image);
}

TEST(MacCGImageTest, FromBitmapsByTheirTransparency) {
    KvImageBitmap *bitmap;
    ASSERT_TRUE(KvImageBitmapCreate(2, 2, bitmap));
    for (uint32_t k = 0; k < 4; k++)
        bitmap->data[k] = 0xFF000010 + k;
    CGImageRef image;
    ASSERT_TRUE(KvMacCGImageCreateFromBitmapSRGB(bitmap, false, false, image));
    EXPECT_EQ(CGImageGetBitmapInfo(image), kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst);
    // The image uses the bitmap's own memory, so it has to be released before the bitmap is freed.
    EXPECT_EQ(KvCGDataProviderGetBytePtr(CGImageGetDataProvider(image)), bitmap->data);
    CGImageRelease(image);
    // The flag alone decides whether the alpha is used; the pixels stay opaque throughout.
    bitmap->has_transparency = true;
    ASSERT_TRUE(KvMacCGImageCreateFromBitmapSRGB(bitmap, true, true, image));
    EXPECT_EQ(CGImageGetBitmapInfo(image), kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
    EXPECT_NE(KvCGDataProviderGetBytePtr(CGImageGetDataProvider(image)), bitmap->data);
    // This is data[2], the first pixel of the second row, which the flip brings to the top.
    EXPECT_EQ(KvCGImageGetPixel(image, 0, 0), 0xFF000012u);
    CGImageRelease(image);
    KvImageBitmapFree(bitmap);
    EXPECT_FALSE(KvMacCGImageCreateFromBitmapSRGB(nullptr, false, false, image));
}

TEST(MacCGImageTest, ImagesRefuseRowsBeyondTheirBytes) {
    uint32_t words[4] = {};
    // The provider covers 16 bytes and has no release callback, so the array stays the test's own
    // and must outlive it.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, words, sizeof words, nullptr);
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    CGBitmapInfo info = KvMacCGBitmapInfoForRaster(1);
    // Two rows of 8 bytes use exactly the 16 there are.
    CGImageRef fits = CGImageCreate(2, 2, 8, 32, 8, space, info, provider, nullptr, true, kCGRenderingIntentDefault);
    EXPECT_NE(fits, nullptr);
    CGImageRelease(fits);
    // A third row would need 24 bytes. The next two fail for other reasons: a row of 4 bytes
    // cannot hold two pixels, and 24 bits a pixel does not fit the layout.
    EXPECT_EQ(CGImageCreate(2, 3, 8, 32, 8, space, info, provider, nullptr, true, kCGRenderingIntentDefault), nullptr);
    EXPECT_EQ(CGImageCreate(2, 2, 8, 32, 4, space, info, provider, nullptr, true, kCGRenderingIntentDefault), nullptr);
    EXPECT_EQ(CGImageCreate(2, 2, 8, 24, 8, space, info, provider, nullptr, true, kCGRenderingIntentDefault), nullptr);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
}

TEST(MacCGImageTest, ReadsTheByteOrdersItNames) {
    // Premultiplied R, G, B, A bytes and the host's 0xAARRGGBB word.
    const uint8_t rgba[4] = {0x40, 0x20, 0x10, 0x80};
    const uint32_t word = 0x80402010;
    CGDataProviderRef big = CGDataProviderCreateWithData(nullptr, rgba, 4, nullptr);
    CGDataProviderRef little = CGDataProviderCreateWithData(nullptr, &word, 4, nullptr);
    // Format 1 reads the bytes in order as R, G, B, A and format 0 reads a little-endian word with
    // alpha on top, so both sources give 0x80402010.
    CGImageRef a = CGImageCreate(1, 1, 8, 32, 4, nullptr, KvMacCGBitmapInfoForPixelFormat(1, true), big, nullptr,
                                 true, kCGRenderingIntentDefault);
    CGImageRef b = CGImageCreate(1, 1, 8, 32, 4, nullptr, KvMacCGBitmapInfoForPixelFormat(0, true), little, nullptr,
                                 true, kCGRenderingIntentDefault);
    EXPECT_EQ(KvCGImageGetPixel(a, 0, 0), word);
    EXPECT_EQ(KvCGImageGetPixel(b, 0, 0), word);
    CGImageRelease(a);
    CGImageRelease(b);
    CGDataProviderRelease(big);
    CGDataProviderRelease(little);
}

TEST(MacCGBitmapInfoTest, PixelFormatTable) {
    struct Case {
        int32_t format;
        bool alpha;
        CGBitmapInfo info;
    };
    // 0x4000 is the 32-bit big-endian order and 0x2000 the little-endian one. The low digit places
    // the alpha, 1 last and 2 first; without alpha it is 4 higher, 5 or 6, and the byte is
    // skipped. Formats 0 and 7 share the little-endian form.
    const Case cases[] = {
        {1, true, 0x4001}, {1, false, 0x4005}, {2, true, 0x2001}, {2, false, 0x2005},
        {3, true, 0x4002}, {3, false, 0x4006}, {0, true, 0x2002}, {7, false, 0x2006},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvMacCGBitmapInfoForPixelFormat(c.format, c.alpha), c.info) << c.format << c.alpha;
}

TEST(MacCGArcTest, QuarterArcsUseTheExactFactor) {
    Pixels pixels(1, 1);
    CGContextRef context = ContextOver(pixels);
    struct Case {
        double start, end, factor;
    };
    // The factor is how far a curve's control points lie along the tangent, in radii: 4/3 *
    // tan(sweep / 4), which for a sweep in degrees is tan(sweep * pi / 720). A quarter takes the
    // constant 36195/65536 = 0.552292 instead of the formula's 0.552285; times a radius of 4 the
    // gap is far above the 1e-9 allowed, so the checks tell them apart.
    const Case cases[] = {
        {0, 90, 36195.0 / 65536.0},
        {0, 45, 4.0 / 3.0 * std::tan(45 * M_PI / 720)},
        {90, 180, 36195.0 / 65536.0},
    };
    for (const Case &c : cases) {
        CGContextBeginPath(context);
        KvMacCGContextAddArc(context, true, 10, 20, 4, 2, c.start, c.end);
        std::vector<KvCGPathElement> path = KvCGContextCopyPath(context);
        // One move to the start of the arc and one curve.
        ASSERT_EQ(path.size(), 2u);
        double a = c.start * M_PI / 180, b = c.end * M_PI / 180;
        EXPECT_NEAR(path[0].points[0].x, 10 + 4 * std::cos(a), 1e-9);
        // The sine is subtracted, so angles run towards smaller y: from 0 to 90 the arc goes from
        // (14, 20) to (10, 18).
        EXPECT_NEAR(path[0].points[0].y, 20 - 2 * std::sin(a), 1e-9);
        EXPECT_EQ(path[1].kind, KvCGPathElement::kCurve);
        // The first control point leaves the start along the tangent: for 0 to 90 it is (14, 20 -
        // 0.5523 * 2), about (14, 18.9).
        EXPECT_NEAR(path[1].points[0].x, path[0].points[0].x - std::sin(a) * c.factor * 4, 1e-9);
        EXPECT_NEAR(path[1].points[0].y, path[0].points[0].y - std::cos(a) * c.factor * 2, 1e-9);
        // The second control point comes back from the end of the arc: for 0 to 90, x is 10 +
        // 0.5523 * 4, about 12.2.
        EXPECT_NEAR(path[1].points[1].x, 10 + 4 * std::cos(b) + std::sin(b) * c.factor * 4, 1e-9);
        EXPECT_NEAR(path[1].points[2].y, 20 - 2 * std::sin(b), 1e-9);
    }
    // Without the move the curve continues the path.
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, 0, 0);
    KvMacCGContextAddArc(context, false, 0, 0, 1, 1, 0, 90);
    // The move is the one made by hand, so the arc added only its curve.
    EXPECT_EQ(KvCGContextCopyPath(context).size(), 2u);
    CGContextRelease(context);
}

} // namespace
