/*
 * Exercises the helpers for bitmaps of 32-bit words: creating and clearing them, finding their
 * transparency flags, undoing premultiplication, converting to a palette and packing alpha into a
 * one-bit mask. Several tests get their input from BitmapOf, which fills in the words and then
 * runs the transparency check. The order matters because unpremultiplying goes by the flag and not
 * by the pixels, so a word written after the check leaves the flag as it was. Each test frees the
 * bitmaps and indexed bitmaps it created.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "graphics/kv_image_bitmap.h"

namespace {

TEST(ImageBitmap, CreateClearFree) {
    KvImageBitmap *bitmap = nullptr;
    ASSERT_TRUE(KvImageBitmapCreate(3, 2, bitmap));
    EXPECT_EQ(bitmap->width, 3u);
    EXPECT_EQ(bitmap->height, 2u);
    // The stride is in bytes, 3 pixels x 4, so rows have no padding and the loops below can index
    // the six words straight through.
    EXPECT_EQ(bitmap->stride, 12u);
    EXPECT_FALSE(bitmap->has_transparency);
    EXPECT_FALSE(bitmap->has_alpha);
    for (uint32_t i = 0; i < 6; i++)
        bitmap->data[i] = 0xFFFFFFFF;
    KvImageBitmapClear(bitmap);
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(bitmap->data[i], 0u);
    // Clearing leaves zero words, which are transparent pixels, so the flag has to change along
    // with the data.
    EXPECT_TRUE(bitmap->has_transparency);
    KvImageBitmapFree(bitmap);
    KvImageBitmapFree(nullptr);
}

TEST(ImageBitmap, SizeBeyondByteCountsFails) {
    KvImageBitmap *bitmap = nullptr;
    // 0x40000000 x 4 bytes is 2^32, so the row size alone no longer fits 32 bits.
    EXPECT_FALSE(KvImageBitmapCreate(0x40000000u, 1, bitmap));
    // Here a row of 262144 bytes does fit, but 65536 rows make 2^34 bytes, and even the pixel
    // count of 2^32 would wrap to 0.
    EXPECT_FALSE(KvImageBitmapCreate(65536, 65536, bitmap));
    EXPECT_EQ(bitmap, nullptr);
    // An empty size is not a failure: it yields a bitmap that has to be freed like any other.
    ASSERT_TRUE(KvImageBitmapCreate(0, 0, bitmap));
    KvImageBitmapFree(bitmap);
}

// A bitmap of the given words, flags as the transparency check finds them.
KvImageBitmap *BitmapOf(uint32_t width, uint32_t height, std::initializer_list<uint32_t> words) {
    KvImageBitmap *bitmap = nullptr;
    EXPECT_TRUE(KvImageBitmapCreate(width, height, bitmap));
    // Words go in row by row from the top left; the list must not hold more than width x height of
    // them, as nothing here checks it.
    uint32_t i = 0;
    for (uint32_t word : words)
        bitmap->data[i++] = word;
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

TEST(ImageBitmap, TransparencyCheckSetsBothFlagsExactly) {
    struct Case {
        uint32_t word;
        bool transparency;
        bool alpha;
    };
    // Alpha 0 counts as transparency only, while has_alpha needs a value strictly between 0 and
    // 255; 0x01 is the smallest such value.
    const Case cases[] = {
        {0xFF102030, false, false},
        {0x00000000, true, false},
        {0x80FFFFFF, true, true},
        {0x01000000, true, true},
    };
    for (const Case &c : cases) {
        // The first pixel is opaque, so whatever flag is set must come from the second one.
        KvImageBitmap *bitmap = BitmapOf(2, 1, {0xFFFFFFFF, c.word});
        EXPECT_EQ(bitmap->has_transparency, c.transparency) << std::hex << c.word;
        EXPECT_EQ(bitmap->has_alpha, c.alpha) << std::hex << c.word;
        KvImageBitmapFree(bitmap);
    }
    KvImageBitmap *empty = BitmapOf(0, 0, {});
    EXPECT_FALSE(empty->has_transparency);
    KvImageBitmapFree(empty);
}

TEST(ImageBitmap, UnpremultiplyDividesBackAndLeavesOpaqueBitmapsAlone) {
    // At alpha 0x80 a channel of 0x80 gives 128 x 255 / 128 = 255. A pixel of alpha 0 has nothing
    // to divide by and becomes 0 as a whole, dropping its stray colour bits. With alpha 0x40 the
    // channels 16, 32 and 48 give 63.75, 127.5 and 191.25, cut to 0x3F, 0x7F and 0xBF.
    KvImageBitmap *bitmap = BitmapOf(4, 1, {0x80808080, 0x00123456, 0xFF112233, 0x40102030});
    KvImageBitmapUnpremultiply(bitmap);
    EXPECT_EQ(bitmap->data[0], 0x80FFFFFFu);
    EXPECT_EQ(bitmap->data[1], 0u);
    EXPECT_EQ(bitmap->data[2], 0xFF112233u);
    // floor(c x 255 / a), no rounding.
    EXPECT_EQ(bitmap->data[3], 0x403F7FBFu);
    KvImageBitmapFree(bitmap);

    // Without has_transparency nothing changes, whatever the words hold.
    KvImageBitmap *opaque = BitmapOf(1, 1, {0xFF000000});
    // Written after BitmapOf has run the check, so has_transparency stays false although the pixel
    // is now half transparent.
    opaque->data[0] = 0x80808080;
    KvImageBitmapUnpremultiply(opaque);
    EXPECT_EQ(opaque->data[0], 0x80808080u);
    KvImageBitmapFree(opaque);
}

TEST(ImageBitmap, ExactPaletteConversionKeepsFirstAppearanceOrder) {
    // Green takes index 0, the transparent pixel 1 and red 2; the second green finds its entry
    // again and adds none.
    KvImageBitmap *bitmap = BitmapOf(4, 1, {0xFF00FF00, 0x00000000, 0xFFFF0000, 0xFF00FF00});
    KvImageIndexedBitmap *indexed = nullptr;
    ASSERT_TRUE(KvImageBitmapToIndexed(bitmap, false, indexed));
    EXPECT_EQ(indexed->colour_count, 3u);
    EXPECT_EQ(indexed->transparent_index, 1u);
    EXPECT_EQ(indexed->palette[0].green, 65535);
    EXPECT_EQ(indexed->palette[1].red, 65535);
    EXPECT_EQ(indexed->palette[2].red, 65535);
    EXPECT_EQ(indexed->palette[2].green, 0);
    const uint8_t expected[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(indexed->data[i], expected[i]);
    KvImageIndexedBitmapFree(indexed);

    // Transparent as zero adds no entry.
    ASSERT_TRUE(KvImageBitmapToIndexed(bitmap, true, indexed));
    // Only green and red are left. The transparent pixel shares index 0 with green, so the indices
    // alone no longer tell the two apart.
    EXPECT_EQ(indexed->colour_count, 2u);
    EXPECT_FALSE(KvImageIndexedBitmapHasTransparentIndex(indexed));
    EXPECT_EQ(indexed->data[1], 0);
    KvImageIndexedBitmapFree(indexed);
    KvImageBitmapFree(bitmap);

    // With no opaque colour at all, the transparent entry is the whole palette.
    KvImageBitmap *clear = BitmapOf(2, 1, {0, 0});
    ASSERT_TRUE(KvImageBitmapToIndexed(clear, false, indexed));
    EXPECT_EQ(indexed->colour_count, 1u);
    EXPECT_EQ(indexed->transparent_index, 0u);
    KvImageIndexedBitmapFree(indexed);
    KvImageBitmapFree(clear);
}

TEST(ImageBitmap, ExactPaletteConversionFailsBeyond256ColoursOrOnPartialAlpha) {
    KvImageBitmap *bitmap = nullptr;
    ASSERT_TRUE(KvImageBitmapCreate(257, 1, bitmap));
    // Words 0xFF000000 to 0xFF0000FF are 256 distinct opaque colours, filling every value a
    // one-byte index can take.
    for (uint32_t x = 0; x < 256; x++)
        bitmap->data[x] = 0xFF000000 | x;
    bitmap->data[256] = 0;
    KvImageBitmapCheckTransparency(bitmap);
    KvImageIndexedBitmap *indexed = nullptr;
    // 256 opaque colours leave no slot for the transparent entry...
    EXPECT_FALSE(KvImageBitmapToIndexed(bitmap, false, indexed));
    // ...unless transparent pixels take index 0.
    ASSERT_TRUE(KvImageBitmapToIndexed(bitmap, true, indexed));
    EXPECT_EQ(indexed->colour_count, 256u);
    KvImageIndexedBitmapFree(indexed);
    // The transparent pixel becomes a 257th opaque colour, which index 0 cannot absorb.
    bitmap->data[256] = 0xFF000100;
    EXPECT_FALSE(KvImageBitmapToIndexed(bitmap, true, indexed));
    KvImageBitmapFree(bitmap);

    KvImageBitmap *partial = BitmapOf(1, 1, {0x80FFFFFF});
    EXPECT_FALSE(KvImageBitmapToIndexed(partial, false, indexed));
    KvImageBitmapFree(partial);
}

TEST(ImageBitmap, MaskRowsSetBitsAboveTheThresholdMostSignificantFirst) {
    // Alphas above 0 stand at positions 0, 2, 8 and 9. Position 0 is the top bit of the first
    // byte, giving 10100000, and 8 and 9 are the top bits of the second, giving 11000000.
    uint32_t pixels[10] = {0xFF000000, 0, 0x01000000, 0, 0, 0, 0, 0, 0x80000000, 0x7F000000};
    // Starting from set bits shows that clear bits are written too, including the six unused ones
    // after the tenth pixel.
    uint8_t mask[2] = {0xFF, 0xFF};
    KvImageAlphaToMaskRows(pixels, 40, mask, 2, 10, 1, 0);
    EXPECT_EQ(mask[0], 0xA0);
    EXPECT_EQ(mask[1], 0xC0);
    // The comparison is strict: 0x80 passes a threshold of 0x7F, but 0x7F itself does not.
    KvImageAlphaToMaskRows(pixels, 40, mask, 2, 10, 1, 0x7F);
    EXPECT_EQ(mask[0], 0x80);
    EXPECT_EQ(mask[1], 0x80);
}

}  // namespace
