// Resampling probes for the three filters, flags, empty sizes, and flips.
#include "engine/media/image_resample.h"
#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// Rows are taken as packed with no padding, so row y starts at y * width. The size_t casts widen
// the product before the pointer is moved. The result is a copy that stays valid after the bitmap
// is freed.
std::vector<uint32_t> Row(const KvImageBitmap *bitmap, uint32_t y = 0) {
    return std::vector<uint32_t>(bitmap->data + size_t(y) * bitmap->width, bitmap->data + size_t(y + 1) * bitmap->width);
}

// A failed resample is recorded but does not stop the test, since EXPECT cannot return from here.
// out then stays whatever the call left in it, and the caller reads it next.
KvImageBitmap *Resample(const KvImageBitmap *source, uint32_t w, uint32_t h, uint32_t filter) {
    KvImageBitmap *out = nullptr;
    EXPECT_TRUE(KvImageBitmapResample(source, w, h, filter, out));
    return out;
}

TEST(ImageResampleTest, ProbesOfEachFilter) {
    BitmapHolder pair{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; })};
    BitmapHolder nearest{Resample(pair.bitmap, 4, 1, kKvImageFilterNearest)};
    // Four outputs over two sources step by a half: 0, 0.5, 1, 1.5. Dropping the fraction gives
    // source pixels 0, 0, 1, 1.
    EXPECT_EQ(Row(nearest.bitmap), (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}));
    BitmapHolder spline{Resample(pair.bitmap, 5, 1, kKvImageFilterSpline)};
    std::vector<uint32_t> levels;
    for (uint32_t p : Row(spline.bitmap))
        levels.push_back(p & 0xFF);
    // The ends land exactly on the two source pixels and the rest divide 255 evenly: 63.75, 127.5
    // and 191.25 round to 64, 128 and 191.
    EXPECT_EQ(levels, (std::vector<uint32_t>{0, 64, 128, 191, 255}));
    // Both sources are opaque, so the blended middle pixel must be opaque too.
    EXPECT_EQ(Pixel(spline.bitmap, 2, 0) >> 24, 255u);

    // A constant row stays constant at any size; a reduction to one pixel
    // is the rounded mean.
    BitmapHolder flat{MakeBitmap(9, 1, [](uint32_t, uint32_t) { return 0xFF336699u; })};
    // The widths cover a reduction to one pixel, a partial reduction, the same size and an
    // enlargement. Filter weights that do not sum to one would shift the colour in at least one
    // channel.
    for (uint32_t width : {1u, 4u, 9u, 23u}) {
        BitmapHolder out{Resample(flat.bitmap, width, 1, kKvImageFilterSpline)};
        for (uint32_t p : Row(out.bitmap))
            EXPECT_EQ(p, 0xFF336699u) << width;
    }
    BitmapHolder ramp{MakeBitmap(4, 1, [](uint32_t x, uint32_t) { return 0xFF000000u | x * 10; })};
    BitmapHolder mean{Resample(ramp.bitmap, 1, 1, kKvImageFilterSpline)};
    // (0 + 10 + 20 + 30) / 4 = 15, which is 0x0F in the blue byte.
    EXPECT_EQ(Pixel(mean.bitmap, 0, 0), 0xFF00000Fu);
    // A three-sample reduction follows the spline's mean: symmetric ramps
    // stay symmetric.
    BitmapHolder line{MakeBitmap(12, 1, [](uint32_t x, uint32_t) { return 0xFF000000u | x * 20; })};
    BitmapHolder half{Resample(line.bitmap, 6, 1, kKvImageFilterSpline)};
    std::vector<uint32_t> halves = Row(half.bitmap);
    // The ramp ends at 11 * 20 = 220, below the byte's limit, so the rise has to be strict: two
    // equal neighbours already fail.
    for (uint32_t i = 1; i < halves.size(); i++)
        EXPECT_GT(halves[i] & 0xFF, halves[i - 1] & 0xFF);

    // Bilinear keeps the top-left pixel and stays inside the source.
    BitmapHolder grid{MakeBitmap(5, 5, [](uint32_t x, uint32_t y) { return 0xFF000000u | x * 50 << 8 | y * 50; })};
    BitmapHolder small{Resample(grid.bitmap, 2, 2, kKvImageFilterBilinear)};
    EXPECT_EQ(Pixel(small.bitmap, 0, 0), Pixel(grid.bitmap, 0, 0));
    BitmapHolder big{Resample(grid.bitmap, 13, 11, kKvImageFilterBilinear)};
    EXPECT_EQ(Pixel(big.bitmap, 0, 0), Pixel(grid.bitmap, 0, 0));
    uint32_t last = Pixel(big.bitmap, 12, 10);
    // 200 is the green of the last source column (4 * 50). A larger value would mean samples from
    // outside the picture, and one below 180 a position too far to the left.
    EXPECT_LE((last >> 8) & 0xFF, 200u);
    EXPECT_GE((last >> 8) & 0xFF, 180u);
    // Halfway between two pixels: the mean within a step.
    BitmapHolder duo{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFF000000u : 0xFF0000C8u; })};
    BitmapHolder four{Resample(duo.bitmap, 4, 1, kKvImageFilterBilinear)};
    // Output 1 lies at source position 1 * 2 / 4 = 0.5, halfway between blue 0 and blue 200.
    EXPECT_EQ(Pixel(four.bitmap, 1, 0) & 0xFF, 100u);
}

TEST(ImageResampleTest, FlagsAndEmptySizes) {
    // Alpha is 0 or 255 and nothing between, hence has_transparency without has_alpha. The edge
    // between the two halves is where a blending filter produces partial alpha.
    BitmapHolder holes{MakeBitmap(4, 4, [](uint32_t x, uint32_t) { return x < 2 ? 0u : 0xFF00FF00u; })};
    ASSERT_TRUE(holes.bitmap->has_transparency);
    ASSERT_FALSE(holes.bitmap->has_alpha);
    for (uint32_t filter : {0u, 1u, 2u, 3u}) {
        BitmapHolder out{Resample(holes.bitmap, 7, 3, filter)};
        EXPECT_TRUE(out.bitmap->has_transparency);
        // Filters 1 and 2 must report partial alpha in the result. Filter 0 copies whole pixels,
        // and 3, a number past the three filters, must leave has_alpha unset as well.
        EXPECT_EQ(out.bitmap->has_alpha, filter == 1 || filter == 2) << filter;
    }
    // A zero width is a valid request: the call succeeds and gives a bitmap of no columns.
    BitmapHolder none{Resample(holes.bitmap, 0, 5, kKvImageFilterSpline)};
    EXPECT_EQ(none.bitmap->width, 0u);
    // An empty source gives the cleared target.
    BitmapHolder empty{MakeBitmap(0, 3, [](uint32_t, uint32_t) { return 0u; })};
    for (uint32_t filter : {0u, 1u, 2u}) {
        BitmapHolder out{Resample(empty.bitmap, 3, 2, filter)};
        for (uint32_t i = 0; i < 6; i++)
            EXPECT_EQ(out.bitmap->data[i], 0u);
    }
    // Large steps stay in 64 bits.
    BitmapHolder wide{MakeBitmap(70000, 1, [](uint32_t x, uint32_t) { return 0xFF000000u | x; })};
    BitmapHolder narrow{Resample(wide.bitmap, 7, 1, kKvImageFilterNearest)};
    // 65536 * 70000 is 4587520000, more than 32 bits hold. The step is 655360000 in 16.16 form, so
    // output 6 reads source pixel 6 * 655360000 >> 16 = 60000.
    EXPECT_EQ(Pixel(narrow.bitmap, 6, 0), 0xFF000000u | (6 * ((65536ull * 70000 / 7)) >> 16));
}

TEST(ImageResampleTest, Flips) {
    // Pixels are numbered 0 to 8 row by row, so a value names the place it came from.
    auto make = [] { return MakeBitmap(3, 3, [](uint32_t x, uint32_t y) { return 0xFF000000u | (y * 3 + x); }); };
    struct Case {
        bool horizontal, vertical;
        std::vector<uint32_t> first_row;
        uint32_t centre_bottom;
    } cases[] = {
        {true, false, {2, 1, 0}, 7},
        {false, true, {6, 7, 8}, 1},
        {true, true, {8, 7, 6}, 1},
        {false, false, {0, 1, 2}, 7},
    };
    for (const Case &c : cases) {
        BitmapHolder picture{make()};
        KvImageBitmapFlip(picture.bitmap, c.horizontal, c.vertical);
        std::vector<uint32_t> row;
        for (uint32_t p : Row(picture.bitmap))
            row.push_back(p & 0xFF);
        EXPECT_EQ(row, c.first_row);
        // The bottom centre tells the axes apart: a horizontal flip keeps 7 there, while a
        // vertical one brings down 1 from the top row.
        EXPECT_EQ(Pixel(picture.bitmap, 1, 2) & 0xFF, c.centre_bottom);
    }
    BitmapHolder single{MakeBitmap(3, 1, [](uint32_t x, uint32_t) { return x; })};
    // With a single row a vertical flip has nothing to exchange and must leave the pixels as they
    // are.
    KvImageBitmapFlip(single.bitmap, false, true);
    EXPECT_EQ(Row(single.bitmap), (std::vector<uint32_t>{0, 1, 2}));
    // A null bitmap is accepted and ignored; reaching the next line is the whole check.
    KvImageBitmapFlip(nullptr, true, true);
    BitmapHolder picture{make()};
    BitmapHolder mirrored, flipped;
    // The flag picks the axis: true mirrors left to right, so the corner shows 2, and false turns
    // top to bottom, so it shows 6.
    ASSERT_TRUE(KvImageBitmapCopyFlipped(picture.bitmap, true, mirrored.bitmap));
    ASSERT_TRUE(KvImageBitmapCopyFlipped(picture.bitmap, false, flipped.bitmap));
    EXPECT_EQ(Pixel(mirrored.bitmap, 0, 0) & 0xFF, 2u);
    EXPECT_EQ(Pixel(flipped.bitmap, 0, 0) & 0xFF, 6u);
}

} // namespace
