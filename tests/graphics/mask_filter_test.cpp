/*
 * Runs the stipple and blur mask filters on small byte masks and compares the results with grids
 * worked out inside the tests. A test wraps a vector of coverage bytes as a source mask, lets the
 * filter fill a destination, then checks its bounds and, where there are pixels, the pixels
 * themselves. Sources borrow the vector's storage, while a destination's pixels belong to the test
 * and are freed by its holder. A source without pixels asks for bounds alone, which lets sizes and
 * placement be checked without building an image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_mask_filter.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// A byte mask over caller-held pixels.
KvGMask MaskOver(std::vector<uint8_t> &pixels, int32_t left, int32_t top, uint32_t width, uint32_t height) {
    // Rows are packed with no padding, so row_bytes equals the width. The mask only borrows the
    // vector's data, so the vector must outlive it and must not be resized meanwhile.
    return KvGMask{pixels.data(), {left, top, left + int32_t(width), top + int32_t(height)}, width, kKvGMaskFormatByte};
}

// Frees the destination's pixels at the end of the test.
struct Result {
    // Starting from null lets the destructor run in the cases that leave no pixels behind: refused
    // calls and bounds-only requests.
    KvGMask mask = {nullptr, {0, 0, 0, 0}, 0, 0};
    ~Result() { KvMemoryDeallocate(mask.pixels); }
};

// Besides the rectangle, this requires a tightly packed byte mask: row_bytes must equal right -
// left, even when no pixels were produced.
void ExpectBounds(const KvGMask &mask, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    EXPECT_EQ(mask.bounds.left, left);
    EXPECT_EQ(mask.bounds.top, top);
    EXPECT_EQ(mask.bounds.right, right);
    EXPECT_EQ(mask.bounds.bottom, bottom);
    EXPECT_EQ(mask.row_bytes, uint32_t(right - left));
    EXPECT_EQ(mask.format, uint32_t(kKvGMaskFormatByte));
}

TEST(GraphicsStipple, CheckerboardInTheMasksOwnPhase) {
    std::vector<uint8_t> full = {255, 255, 255, 255};
    // The same pattern is expected at left 0 and left 7. A checkerboard tied to absolute
    // coordinates would flip between an even and an odd left edge, so this pins the phase to the
    // mask's own top-left corner.
    for (int32_t left : {0, 7}) {
        Result result;
        ASSERT_TRUE(KvGStippleMaskFilterApply(MaskOver(full, left, 3, 2, 2), &result.mask));
        ExpectBounds(result.mask, left, 3, left + 2, 5);
        PixelGrid expected(2, 2, true);
        expected.pixels = {0, 255, 255, 0};
        EXPECT_TRUE(PixelGridsMatch("stipple_full", PixelGridFromMask(result.mask), expected));
    }
    // Partial coverage becomes full or nothing.
    std::vector<uint8_t> partial = {0, 1, 128, 0, 200, 0, 255, 3};
    Result result;
    ASSERT_TRUE(KvGStippleMaskFilterApply(MaskOver(partial, -1, -1, 4, 2), &result.mask));
    PixelGrid expected(4, 2, true);
    // A pixel survives where x + y is odd, counted from the mask's corner, and its coverage is not
    // 0. So 1 at (1, 0) becomes 255, 128 at (2, 0) is dropped by the pattern, and (3, 0) stays 0
    // because its source is 0.
    expected.pixels = {0, 255, 0, 0, 255, 0, 255, 0};
    EXPECT_TRUE(PixelGridsMatch("stipple_partial", PixelGridFromMask(result.mask), expected));
}

TEST(GraphicsStipple, OtherFormatsAndBoundsOnly) {
    std::vector<uint8_t> bits = {0xFF};
    KvGMask one_bit = MaskOver(bits, 0, 0, 1, 1);
    one_bit.format = kKvGMaskFormatBit;
    // The 9s are markers: a refused call must leave the destination as it was, so the left edge is
    // read back afterwards.
    KvGMask untouched = {nullptr, {9, 9, 9, 9}, 0, 0};
    EXPECT_FALSE(KvGStippleMaskFilterApply(one_bit, &untouched));
    EXPECT_EQ(untouched.bounds.left, 9);

    // Null pixels with real bounds make this a bounds-only request, which succeeds and must not
    // allocate pixels.
    KvGMask bounds_only = {nullptr, {2, 3, 12, 8}, 10, kKvGMaskFormatByte};
    Result result;
    ASSERT_TRUE(KvGStippleMaskFilterApply(bounds_only, &result.mask));
    EXPECT_EQ(result.mask.pixels, nullptr);
    ExpectBounds(result.mask, 2, 3, 12, 8);
}

TEST(GraphicsMaskBlur, SizeZeroCopies) {
    std::vector<uint8_t> pixels = {0, 10, 20, 30, 40, 50};
    Result result;
    // With both sizes 0 the bounds do not grow, and the bytes must come through unchanged at the
    // same position.
    ASSERT_TRUE(KvGMaskBlur(MaskOver(pixels, 4, 5, 3, 2), 0, 0, 0, &result.mask));
    ExpectBounds(result.mask, 4, 5, 7, 7);
    PixelGrid expected(3, 2, true);
    expected.pixels = {0, 10, 20, 30, 40, 50};
    EXPECT_TRUE(PixelGridsMatch("copy", PixelGridFromMask(result.mask), expected));
}

TEST(GraphicsMaskBlur, BoundsGrowBySpreadAndBlurRadii) {
    struct Case {
        float size_x, size_y, spread;
        int32_t grow_x, grow_y;
    } cases[] = {
        {10.3f, 10.3f, 0.5f, 11, 11},   // g 5, R 6
        {300, 2.5f, 1, 300, 3},         // g 254 and R 46; g 2 and R 1
        {4, 0, 1, 4, 0},
        {-3, std::nanf(""), 1, 0, 0},
    };
    // Growth per side is the whole part of size * spread plus the remainder rounded up. For 10.3
    // at 0.5 that is 5 + ceil(5.3) = 11, so the first case goes from 10, 20, 30, 25 to -1, 9, 41,
    // 36. The negative and NaN sizes must act as 0 rather than fail.
    for (const Case &c : cases) {
        KvGMask bounds_only = {nullptr, {10, 20, 30, 25}, 20, kKvGMaskFormatByte};
        Result result;
        ASSERT_TRUE(KvGMaskBlur(bounds_only, c.size_x, c.size_y, c.spread, &result.mask)) << c.size_x;
        EXPECT_EQ(result.mask.pixels, nullptr);
        ExpectBounds(result.mask, 10 - c.grow_x, 20 - c.grow_y, 30 + c.grow_x, 25 + c.grow_y);
    }
    // Destinations that are empty or beyond any memory are refused.
    uint8_t none[1] = {0};
    // The pixel pointer is not null here, so this is not taken for a bounds-only request and the
    // refusal comes from the empty rectangle.
    KvGMask empty = {none, {0, 0, 0, 0}, 0, kKvGMaskFormatByte};
    Result refused;
    EXPECT_FALSE(KvGMaskBlur(empty, 0, 0, 0, &refused.mask));
    std::vector<uint8_t> one = {255};
    // Each side grows to about 2e9 pixels, which still fits 32 bits, but the area of about 4e18
    // bytes cannot be allocated.
    EXPECT_FALSE(KvGMaskBlur(MaskOver(one, 0, 0, 1, 1), 1e9f, 1e9f, 0, &refused.mask));
    // The right edge already sits at INT32_MAX, so growing by 5 would overflow the coordinate.
    EXPECT_FALSE(KvGMaskBlur(MaskOver(one, INT32_MAX - 1, 0, 1, 1), 5, 5, 0, &refused.mask));
}

// Spread 1 turns the whole size into dilation, with no radius left to blur, so the result is
// strictly 0 or 255. The distance test is also strict: a pixel exactly 3 away stays 0. The largest
// offset inside, (2, 2), gives 8 < 9, so the lit part is a 5 x 5 block inside a one-pixel empty
// border.
TEST(GraphicsMaskBlur, SpreadOfOnePixelIsTheDisc) {
    std::vector<uint8_t> dot = {255};
    Result result;
    ASSERT_TRUE(KvGMaskBlur(MaskOver(dot, 0, 0, 1, 1), 3, 3, 1, &result.mask));
    ExpectBounds(result.mask, -3, -3, 4, 4);
    PixelGrid expected(7, 7, true);
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++)
            expected.at(uint32_t(dx + 3), uint32_t(dy + 3)) = dx * dx + dy * dy < 9 ? 255 : 0;
    EXPECT_TRUE(PixelGridsMatch("disc", PixelGridFromMask(result.mask), expected));
}

// A spread radius of 0 on one axis spreads along the other one only.
TEST(GraphicsMaskBlur, OneAxisSpreadDilatesAlongThatAxis) {
    // The dot sits in the middle of a 3 x 3 mask, so there are empty rows and columns beside it
    // that a spread along the wrong axis would light.
    std::vector<uint8_t> dot = {0, 0, 0, 0, 255, 0, 0, 0, 0};
    struct Case {
        float size_x, size_y;
        uint32_t width, height;
    } cases[] = {{4, 0, 11, 3}, {0, 4, 3, 11}};
    for (const Case &c : cases) {
        Result result;
        ASSERT_TRUE(KvGMaskBlur(MaskOver(dot, 0, 0, 3, 3), c.size_x, c.size_y, 1, &result.mask));
        PixelGrid actual = PixelGridFromMask(result.mask);
        // Sizes are asserted before the pixels because the expected grid is built from the case's
        // own width and height. A size of 4 grows 3 to 3 + 2 * 4 = 11, and the other axis stays 3.
        ASSERT_EQ(actual.width, c.width);
        ASSERT_EQ(actual.height, c.height);
        PixelGrid expected(c.width, c.height, true);
        for (uint32_t y = 0; y < c.height; y++)
            for (uint32_t x = 0; x < c.width; x++) {
                // Offsets are taken from the middle pixel, where the dot ends up after the growth:
                // index 1 + 4 = 5 of 11. The strict limit of 16 then lights offsets -3 to 3, seven
                // pixels in one line.
                int dx = int(x) - int(c.width / 2), dy = int(y) - int(c.height / 2);
                expected.at(x, y) = c.size_x > 0 ? (dy == 0 && dx * dx < 16 ? 255 : 0)
                                                 : (dx == 0 && dy * dy < 16 ? 255 : 0);
            }
        EXPECT_TRUE(PixelGridsMatch(c.size_x > 0 ? "spread_x" : "spread_y", actual, expected));
    }
}

// One box pass as the sum of the 2r + 1 inputs ending at each output,
// weighed in 8.24 fixed point, computed directly.
std::vector<uint32_t> BoxPass(const std::vector<uint32_t> &in, int r) {
    std::vector<uint32_t> out(in.size() + 2 * size_t(r));
    // The factor is rounded down, so even a full window loses a little: with r = 2 and five inputs
    // of 255, 1275 * 3355443 >> 24 gives 254, not 255. The expected values must keep this
    // truncation to match exactly.
    uint64_t factor = (uint64_t(1) << 24) / (2 * uint64_t(r) + 1);
    for (size_t k = 0; k < out.size(); k++) {
        uint64_t sum = 0;
        // The index is signed because the window starts before the input for small k. Positions
        // outside the input count as 0, which makes both ends fade.
        for (int64_t m = int64_t(k) - 2 * r; m <= int64_t(k); m++)
            if (m >= 0 && m < int64_t(in.size()))
                sum += in[size_t(m)];
        out[k] = uint32_t((sum * factor) >> 24);
    }
    return out;
}

TEST(GraphicsMaskBlur, PassesSplitTheRadiusInThree) {
    // Size 10.3 along x with spread 0.5 and none along y: a spread of 5
    // (a row of 9), then three passes of radius 2.
    std::vector<uint8_t> dot = {255};
    Result result;
    ASSERT_TRUE(KvGMaskBlur(MaskOver(dot, 0, 0, 1, 1), 10.3f, 0, 0.5f, &result.mask));
    ExpectBounds(result.mask, -11, 0, 12, 1);
    // A spread of 5 widens one pixel to 1 + 2 * 5 = 11 columns, but only offsets -4 to 4 are lit,
    // leaving a 0 at each end.
    std::vector<uint32_t> profile(11, 0);
    for (int i = 1; i < 10; i++)
        profile[size_t(i)] = 255;
    // Each pass of radius 2 adds 4 entries, 11 to 15 to 19 to 23, which matches the bounds from
    // -11 to 12.
    for (int pass = 0; pass < 3; pass++)
        profile = BoxPass(profile, 2);
    ASSERT_EQ(profile.size(), 23u);
    PixelGrid expected(23, 1, true);
    expected.pixels = profile;
    EXPECT_TRUE(PixelGridsMatch("radii_2_2_2", PixelGridFromMask(result.mask), expected));
}

TEST(GraphicsMaskBlur, BlurredSquaresStaySymmetric) {
    const uint32_t side = 40;
    // The 16 x 16 square leaves 12 empty pixels on each side of the 40, so mirroring the input
    // changes nothing and the output must be its own mirror image too.
    std::vector<uint8_t> square(side * side, 0);
    for (uint32_t y = 12; y < 28; y++)
        for (uint32_t x = 12; x < 28; x++)
            square[y * side + x] = 255;
    struct Case {
        float size, spread;
    } cases[] = {{7, 0}, {12.6f, 0.3f}, {50, 0}, {5, 1}};
    for (const Case &c : cases) {
        Result result;
        ASSERT_TRUE(KvGMaskBlur(MaskOver(square, 100, -50, side, side), c.size, c.size, c.spread, &result.mask));
        // The expected growth is recomputed here: for 12.6 at 0.3 the spread is floor(3.78) = 3
        // and the blur ceil(9.6) = 10, so 13 per side.
        int32_t spread = int32_t(std::floor(c.size * c.spread));
        int32_t grow = spread + int32_t(std::ceil(c.size - spread));
        ExpectBounds(result.mask, 100 - grow, -50 - grow, 100 + int32_t(side) + grow, -50 + int32_t(side) + grow);
        PixelGrid actual = PixelGridFromMask(result.mask);
        PixelGrid flipped_x(actual.width, actual.height, true), flipped_y(actual.width, actual.height, true);
        for (uint32_t y = 0; y < actual.height; y++)
            for (uint32_t x = 0; x < actual.width; x++) {
                flipped_x.at(x, y) = actual.at(actual.width - 1 - x, y);
                flipped_y.at(x, y) = actual.at(x, actual.height - 1 - y);
            }
        std::string name = "square_" + std::to_string(int(c.size * 10));
        EXPECT_TRUE(PixelGridsMatch(name + "_flipped_x", actual, flipped_x));
        EXPECT_TRUE(PixelGridsMatch(name + "_flipped_y", actual, flipped_y));
        // Nearly full in the middle (each pass truncates), fading to nothing.
        if (c.size < 50) {
            // Size 50 is left out because its blur reaches far beyond the 16-pixel square, so even
            // the centre averages in empty pixels.
            EXPECT_GE(actual.at(actual.width / 2, actual.height / 2), 245u);
        }
        EXPECT_EQ(actual.at(0, 0), 0u);
        EXPECT_LT(actual.at(actual.width / 2, 0), 8u);
    }
}

} // namespace
