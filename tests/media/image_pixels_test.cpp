// Pixel operations against a per-pixel model over small bitmaps.
#include <cstring>

#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// c x a / 255 rounded, per channel.
uint32_t ModelPremultiply(uint32_t pixel) {
    // Without the early return, a pixel of alpha 0 would still come out as 0, since each product
    // is 0; the branch states the rule that its colour is lost.
    uint32_t a = pixel >> 24;
    if (a == 0)
        return 0;
    uint32_t out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (pixel >> shift) & 0xFF;
        // Adding 127 before the division rounds to the nearest value, and as 255 is odd there are
        // no ties. For 255 at alpha 128: (32640 + 127) / 255 = 128.
        out |= ((c * a + 127) / 255) << shift;
    }
    return out;
}

TEST(ImagePixelsTest, PremultiplyMatchesTheModel) {
    // Every alpha from 0 to 255 has its own column. Red takes 16 steps from 0 to 255 down the
    // rows, green falls as alpha rises, and blue stays small, where rounding matters most.
    BitmapHolder all{MakeBitmap(256, 16, [](uint32_t x, uint32_t y) { return x << 24 | (y * 17) << 16 | (255 - x) << 8 | y; })};
    BitmapHolder copy;
    // Premultiplying works in place, so the original is kept as input for the model.
    ASSERT_TRUE(KvImageBitmapCopy(all.bitmap, copy.bitmap));
    KvImageBitmapPremultiply(copy.bitmap);
    for (uint32_t i = 0; i < 256 * 16; i++)
        ASSERT_EQ(copy.bitmap->data[i], ModelPremultiply(all.bitmap->data[i])) << std::hex << all.bitmap->data[i];
    EXPECT_EQ(KvImagePremultiplyPixel(0x80FFFFFF), 0x80808080u);
    // Unpremultiplied 128 at alpha 128 is 255; alpha 0 is the zero word.
    BitmapHolder back{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0x80808080u : 0x00123456u; })};
    KvImageBitmapUnpremultiply(back.bitmap);
    EXPECT_EQ(Pixel(back.bitmap, 0, 0), 0x80FFFFFFu);
    EXPECT_EQ(Pixel(back.bitmap, 1, 0), 0u);
    // Without the transparency flag, nothing changes.
    BitmapHolder flagged{MakeBitmap(1, 1, [](uint32_t, uint32_t) { return 0x80FFFFFFu; })};
    // The flag is cleared by hand while the pixel still has alpha 0x80. The function goes by the
    // flag and not by the pixels, so a stale flag changes the result.
    flagged.bitmap->has_transparency = false;
    KvImageBitmapPremultiply(flagged.bitmap);
    EXPECT_EQ(Pixel(flagged.bitmap, 0, 0), 0x80FFFFFFu);
    // Clamped: a channel above its alpha gives 255.
    BitmapHolder over{MakeBitmap(1, 1, [](uint32_t, uint32_t) { return 0x40804020u; })};
    KvImageBitmapUnpremultiplyClamped(over.bitmap);
    // Alpha is 64, so red 128 and green 64 both give 255, the first by the clamp. Blue is 32 x 255
    // / 64 = 127.5, cut down to 127, or 0x7F.
    EXPECT_EQ(Pixel(over.bitmap, 0, 0), 0x40FFFF7Fu);
}

TEST(ImagePixelsTest, FlagsAndEmptyBitmaps) {
    BitmapHolder empty{MakeBitmap(0, 0, [](uint32_t, uint32_t) { return 0u; })};
    BitmapHolder copy;
    ASSERT_TRUE(KvImageBitmapCopy(empty.bitmap, copy.bitmap));
    EXPECT_FALSE(copy.bitmap->has_transparency);
    // The two flags differ: a fully transparent pixel sets has_transparency, but has_alpha needs a
    // value between 0 and 255.
    BitmapHolder holes{MakeBitmap(3, 1, [](uint32_t x, uint32_t) { return x == 1 ? 0u : 0xFF000000u; })};
    EXPECT_TRUE(holes.bitmap->has_transparency);
    EXPECT_FALSE(holes.bitmap->has_alpha);
    // Starting from true proves that the call writes false, and does not merely leave the variable
    // alone.
    bool alpha = true;
    EXPECT_TRUE(KvImageBitmapGetFlags(holes.bitmap, alpha));
    EXPECT_FALSE(alpha);
    EXPECT_FALSE(KvImageBitmapGetFlags(nullptr, alpha));
    // Column 3 is one past the right edge; reading there gives 0 and not a neighbouring pixel.
    EXPECT_EQ(KvImageBitmapGetPixel(holes.bitmap, 3, 0), 0u);
    EXPECT_EQ(KvImageBitmapGetPixel(holes.bitmap, 0, 0), 0xFF000000u);
}

// A negative start is moved to 0 on its own side only. With target x = -2 and width 3, source
// columns 0 to 2 land in target columns 0 to 2: the source does not skip two columns and the width
// is not reduced. Widths that reach too far are cut, so 9 columns from target x = 2 leave 2.
// Blending, tested further down, moves both sides together instead.
TEST(ImagePixelsTest, BlitClipsWithoutShiftingTheOtherSide) {
    BitmapHolder source{MakeBitmap(4, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | (y * 4 + x); })};
    struct Case {
        int32_t sx, sy, tx, ty, w, h;
        std::vector<uint32_t> target_row0; // low bytes; 0xEE for untouched
    } cases[] = {
        {0, 0, -2, 0, 3, 1, {0, 1, 2, 0xEE}},
        {1, 0, 2, 0, 9, 1, {0xEE, 0xEE, 1, 2}},
        {-3, 0, 0, 0, 2, 1, {0, 1, 0xEE, 0xEE}},
        {3, 3, 0, 0, 0, 1, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case &c : cases) {
        BitmapHolder target{MakeBitmap(4, 2, [](uint32_t, uint32_t) { return 0xFF0000EEu; })};
        KvImageBitmapBlit(source.bitmap, target.bitmap, c.sx, c.sy, c.tx, c.ty, c.w, c.h);
        for (uint32_t x = 0; x < 4; x++)
            EXPECT_EQ(Pixel(target.bitmap, x, 0) & 0xFF, c.target_row0[x]) << c.sx << " " << c.tx << " " << x;
    }
    KvRectangle inner{1, 1, 2, 2};
    BitmapHolder part;
    ASSERT_TRUE(KvImageBitmapCopyRect(source.bitmap, inner, part.bitmap));
    // The low byte is y * 4 + x, so (1, 1) reads 5 and (2, 2) reads 10.
    EXPECT_EQ(Pixel(part.bitmap, 0, 0) & 0xFF, 5u);
    EXPECT_EQ(Pixel(part.bitmap, 1, 1) & 0xFF, 10u);
}

TEST(ImagePixelsTest, PaletteConversions) {
    // 256 opaque colours and one transparent pixel: no room for the
    // transparent entry unless transparency takes index 0.
    BitmapHolder full{MakeBitmap(257, 1, [](uint32_t x, uint32_t) { return x == 256 ? 0u : 0xFF000000u | x; })};
    KvImageIndexedBitmap *indexed = nullptr;
    EXPECT_FALSE(KvImageBitmapToIndexed(full.bitmap, false, indexed));
    ASSERT_TRUE(KvImageBitmapToIndexed(full.bitmap, true, indexed));
    EXPECT_EQ(indexed->data[256], 0);
    KvImageIndexedBitmapFree(indexed);
    BitmapHolder clear{MakeBitmap(2, 2, [](uint32_t, uint32_t) { return 0u; })};
    ASSERT_TRUE(KvImageBitmapToIndexed(clear.bitmap, false, indexed));
    // A picture with no visible colour still gets a palette of one entry, the transparent one at
    // index 0. Expanding it must give back zero words and the transparency flag.
    EXPECT_EQ(indexed->colour_count, 1u);
    EXPECT_EQ(indexed->transparent_index, 0u);
    BitmapHolder expanded;
    ASSERT_TRUE(KvImageIndexedBitmapToBitmap(indexed, expanded.bitmap));
    EXPECT_EQ(Pixel(expanded.bitmap, 1, 1), 0u);
    EXPECT_TRUE(expanded.bitmap->has_transparency);
    KvImageIndexedBitmapFree(indexed);
    // Partial alpha does not convert; the GIF route maps it instead.
    BitmapHolder soft{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0x80FF0000u : 0xFFFFFFFFu; })};
    EXPECT_FALSE(KvImageBitmapToIndexed(soft.bitmap, false, indexed));
    ASSERT_TRUE(KvImageBitmapToIndexedForGif(soft.bitmap, false, indexed));
    EXPECT_LE(indexed->colour_count, 256u);
    KvImageIndexedBitmapFree(indexed);
}

TEST(ImagePixelsTest, RowsMasksAndSignatures) {
    uint8_t bytes[10] = {0xA5, 0xC0};
    // Input and output are the same buffer, so packed bytes must not be overwritten before they
    // are read. The buffer holds 10 bytes because each of the 10 pixels grows to a whole byte.
    // With true, the high bit comes first: 0xA5 is 1 0 1 0 0 1 0 1.
    KvImageUnpackRow(bytes, bytes, 10, 1, true);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
    uint8_t nibbles[4] = {0x21, 0x03};
    // With false, the low nibble comes first, so 0x21 unpacks to 1, 2.
    KvImageUnpackRow(nibbles, nibbles, 3, 4, false);
    EXPECT_EQ(std::vector<uint8_t>(nibbles, nibbles + 3), (std::vector<uint8_t>{1, 2, 3}));

    // Even columns start with alpha 0 but keep their colour bits, so the first mask can show that
    // a set bit makes a pixel opaque without changing its colour.
    BitmapHolder picture{MakeBitmap(9, 1, [](uint32_t x, uint32_t) { return 0x00FF00FFu | (x % 2 ? 0xFF000000u : 0u); })};
    uint8_t mask[2] = {0xFF, 0x80};
    KvImageBitmapApplyMaskRows(picture.bitmap, mask, 2);
    EXPECT_FALSE(picture.bitmap->has_transparency);
    EXPECT_EQ(Pixel(picture.bitmap, 0, 0), 0xFFFF00FFu);
    // Only the bits for columns 1 to 7 are set. Columns 0 and 8 become zero words, which is why
    // the opaque bounds below start at 1 and are 7 wide.
    uint8_t holes[2] = {0x7F, 0x00};
    KvImageBitmapApplyMaskRows(picture.bitmap, holes, 2);
    EXPECT_TRUE(picture.bitmap->has_transparency);
    EXPECT_EQ(Pixel(picture.bitmap, 0, 0), 0u);

    KvRectangle bounds = KvImageBitmapGetOpaqueBounds(picture.bitmap, 0);
    EXPECT_EQ(bounds.x, 1);
    EXPECT_EQ(bounds.width, 7);

    const uint8_t jpeg_e1[9] = {0xFF, 0xD8, 0xFF, 0xE1};
    const uint8_t jpeg_e0[9] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_FALSE(KvImageDataIsJpeg(jpeg_e1, 9));
    EXPECT_TRUE(KvImageDataIsJpeg(jpeg_e0, 9));
    // The right signature is not enough: with 8 bytes the check fails, with 9 it passes.
    EXPECT_FALSE(KvImageDataIsJpeg(jpeg_e0, 8));
    EXPECT_TRUE(KvImageDataIsGif(reinterpret_cast<const uint8_t *>("GIF89a"), 6));
    EXPECT_FALSE(KvImageDataIsBmp(reinterpret_cast<const uint8_t *>("B"), 1));
    // Sniffing still takes the E1 form as JPEG.
    std::string e1(reinterpret_cast<const char *>(jpeg_e1), 9);
    KvIoHandle *stream = KvIoHandleCreateForReading(e1.data(), e1.size());
    KvImageFormat format = 0;
    EXPECT_TRUE(KvImageSniffFormat(stream, format));
    EXPECT_EQ(format, kKvImageFormatSniffJpeg);
    KvIoHandleClose(stream);
}

} // namespace

TEST(ImagePixelsTest, RowsAreClippedToTheBitmap) {
    BitmapHolder bitmap{MakeBitmap(3, 2, [](uint32_t x, uint32_t y) { return 0xFF000000u | (y * 3 + x); })};
    // A 3 x 3 window at (1, 1): only (1,1) and (2,1) exist; the rest of the
    // buffer stays as it was.
    uint32_t out[9];
    std::fill(std::begin(out), std::end(out), 0xEEu);
    // The stride is in bytes: 12 is three pixels of 4 bytes. Clipping leaves the buffer's layout
    // alone, so the two pixels found go to its first two places.
    KvImageBitmapGetRows(bitmap.bitmap, 1, 1, 3, 3, 12, out);
    const uint32_t expected[9] = {0xFF000004u, 0xFF000005u, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(out[i], expected[i]) << i;
    // Writing from (-1, 1): the buffer's second column lands in column 0.
    const uint32_t in[4] = {0xFF0000A0u, 0x000000A1u, 0xFF0000A2u, 0xFF0000A3u};
    // Row 0 of the input goes to row 1 of the bitmap. Its first pixel falls off the left edge, and
    // the second input row lies below the bitmap. The pixel of alpha 0 is stored unchanged, and
    // the flags are brought up to date.
    KvImageBitmapSetRows(bitmap.bitmap, KvRectangle{-1, 1, 2, 2}, in, 8);
    EXPECT_EQ(Pixel(bitmap.bitmap, 0, 1), 0x000000A1u);
    EXPECT_EQ(Pixel(bitmap.bitmap, 1, 1), 0xFF000004u);
    EXPECT_EQ(Pixel(bitmap.bitmap, 0, 0), 0xFF000000u);
    EXPECT_TRUE(bitmap.bitmap->has_transparency);
    EXPECT_FALSE(bitmap.bitmap->has_alpha);
}

// The result alpha is source + target x (255 - source) / 255: for 128 over 128 that is 128 +
// 63.75, about 192, or 0xC0. The colour is weighted by alpha and divided by the result alpha, so
// red over red stays full red and white over nothing is not darkened.
TEST(ImagePixelsTest, BlendRectMixesStraightPixelsAndClips) {
    struct Case {
        uint32_t target, source;
        uint32_t expected;
    } cases[] = {
        {0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u}, // opaque source replaces
        {0xFF0000FFu, 0x00FF0000u, 0xFF0000FFu}, // alpha 0 skipped
        {0xFF000000u, 0x80FFFFFFu, 0xFF808080u}, // half over opaque black
        {0x00000000u, 0x80FFFFFFu, 0x80FFFFFFu}, // over nothing keeps the colour
        {0x80FF0000u, 0x80FF0000u, 0xC0FF0000u}, // same colour, alphas combine
    };
    for (const Case &c : cases) {
        BitmapHolder target{MakeBitmap(1, 1, [&](uint32_t, uint32_t) { return c.target; })};
        BitmapHolder source{MakeBitmap(1, 1, [&](uint32_t, uint32_t) { return c.source; })};
        KvImageBitmapBlendRect(target.bitmap, 0, 0, source.bitmap, 0, 0, 1, 1);
        EXPECT_EQ(Pixel(target.bitmap, 0, 0), c.expected) << std::hex << c.target << " " << c.source;
    }
    // Off the top-left corner both sides move together.
    BitmapHolder target{MakeBitmap(3, 1, [](uint32_t, uint32_t) { return 0xFF000000u; })};
    BitmapHolder source{MakeBitmap(3, 1, [](uint32_t x, uint32_t) { return 0xFF000010u + x; })};
    // At x = -1 source column 0 is lost, and columns 1 and 2 land in target columns 0 and 1. The
    // source then ends, so target column 2 stays black although the size asked for is 9 x 9.
    KvImageBitmapBlendRect(target.bitmap, -1, 0, source.bitmap, 0, 0, 9, 9);
    EXPECT_EQ(Pixel(target.bitmap, 0, 0), 0xFF000011u);
    EXPECT_EQ(Pixel(target.bitmap, 1, 0), 0xFF000012u);
    EXPECT_EQ(Pixel(target.bitmap, 2, 0), 0xFF000000u);
    EXPECT_FALSE(target.bitmap->has_transparency);
}

TEST(ImagePixelsTest, RasterAndImageConversions) {
    KvGRaster alpha{};
    ASSERT_TRUE(KvImageAlphaRasterCreate(5, 3, alpha));
    EXPECT_EQ(alpha.format, kKvGRasterFormatA8);
    EXPECT_EQ(alpha.stride, 5u);
    const uint8_t *bytes = static_cast<const uint8_t *>(alpha.pixels);
    // The rows are not padded, so 5 x 3 = 15 bytes are the whole raster, and it must start out
    // cleared.
    EXPECT_TRUE(std::all_of(bytes, bytes + 15, [](uint8_t b) { return b == 0; }));
    KvImageAlphaRasterFree(alpha);
    EXPECT_EQ(alpha.pixels, nullptr);

    BitmapHolder bitmap{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0x80FFFFFFu : 0xFF102030u; })};
    KvImageBitmap *view = nullptr;
    ASSERT_TRUE(KvImageBitmapFromRaster(KvImageBitmapGetRaster(bitmap.bitmap, false), view));
    // The view borrows the pixels of the bitmap and copies nothing. It needs its own free call,
    // because the holder still owns those pixels.
    EXPECT_EQ(view->data, bitmap.bitmap->data);
    EXPECT_TRUE(view->has_transparency && view->has_alpha);
    KvImageBitmapFreeView(view);

    // Straight pixels are premultiplied by the copy; the frame hands its
    // storage over.
    KvGImageRef image = nullptr;
    ASSERT_TRUE(KvImageBitmapToGImage(bitmap.bitmap, false, image));
    uint32_t pixel = 0;
    ASSERT_TRUE(KvGImageGetPixel(image, 0, 0, &pixel));
    EXPECT_EQ(pixel, 0x80808080u);
    KvGImageRelease(image);
    KvImageFrame frame{};
    ASSERT_TRUE(KvImageBitmapCopy(bitmap.bitmap, frame.image));
    // The address is saved first because the call below takes the bitmap and sets frame.image to
    // null. Finding the same address in the image's raster proves that the storage moved and was
    // not copied.
    uint32_t *storage = frame.image->data;
    ASSERT_TRUE(KvImageBitmapCopyAsGImage(frame, false, image));
    EXPECT_EQ(frame.image, nullptr);
    KvGRaster raster{};
    ASSERT_TRUE(KvGImageGetRaster(image, &raster));
    EXPECT_EQ(raster.pixels, storage);
    ASSERT_TRUE(KvGImageGetPixel(image, 1, 0, &pixel));
    EXPECT_EQ(pixel, 0xFF102030u);
    KvGImageRelease(image);
    // The frame was emptied by the first call, so a second one has nothing to hand over and must
    // fail.
    EXPECT_FALSE(KvImageBitmapCopyAsGImage(frame, false, image));
}
