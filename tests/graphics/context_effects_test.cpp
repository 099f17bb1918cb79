// Layers with effects through their pixels: shapes drawn with no
// antialiasing, effects of size 0 compared with the geometry, blurred
// shadows with the mask blur of the layer's mask.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_mask_filter.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Draws one rectangle inside a layer that carries bitmap effects, then reads the window's pixels
// back and compares them with an image worked out from rectangles alone. The path is a filled-in
// KvGBitmapEffects, a begin with those effects, a fill, an end that composites the layer, and then
// a pixel grid checked whole or at a few points. Antialiasing stays off and effect sizes are
// mostly 0, so edges fall on whole pixels and exact equality can be asked for. The blurred case
// takes its reference from the mask blur instead. Later cases cover how layers meet the parent's
// clip, opacity and transform.
constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kBlue = 0xFF0000FFu;
// Covers columns 10 to 29 and rows 10 to 24. An effect offset of (5, 3) therefore lands on columns
// 15 to 34 and rows 13 to 27, leaving areas with the shape alone, both, and the shadow alone.
constexpr KvGRectangle kShape = {10, 10, 20, 15};

// Half-open on both axes: a rectangle at x = 10 of width 20 holds column 29 but not column 30,
// which matches what an unantialiased fill of it covers.
bool In(uint32_t x, uint32_t y, KvGRectangle r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

class EffectsTest : public ::testing::Test {
protected:
    // The library is started once for the whole suite, and the contexts made in SetUp live
    // strictly between this call and KvGFinalize.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextSetShouldAntialias(context, false);
    }
    void TearDown() override { KvGContextRelease(context); }

    // Leaves its colour behind as the context's fill colour, so a caller that fills directly
    // afterwards inherits it.
    void Fill(KvGRectangle r, float red, float green, float blue, float alpha) {
        KvGContextSetFillRGBAColor(context, red, green, blue, alpha);
        KvGContextAddRectangle(context, r);
        KvGContextFill(context);
    }
    // A white window, then the red shape in a layer with the effects.
    void DrawShape(const KvGBitmapEffects &effects, float alpha = 1, bool white = true) {
        // Without the white fill the window stays transparent, so a test can read the alpha an
        // effect produced instead of its blend with a background.
        if (white)
            Fill({0, 0, 64, 64}, 1, 1, 1, 1);
        // The bounds given are those of the shape alone. A shadow that falls outside them still
        // has to appear, so callers don't enlarge the rectangle for the effect.
        KvGContextBeginWithEffects(context, kShape, effects);
        Fill(kShape, 1, 0, 0, alpha);
        KvGContextEnd(context);
        // A failed ASSERT returns from this helper only. The calling test carries on to its own
        // comparison.
        ASSERT_TRUE(KvGContextIsValid(context));
    }
    PixelGrid Grid() {
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context)), kSize, kSize,
                                  kSize * 4, false);
    }
    PixelGrid Expected(const std::function<uint32_t(uint32_t, uint32_t)> &pixel) {
        PixelGrid grid(kSize, kSize, false);
        for (uint32_t y = 0; y < kSize; y++)
            for (uint32_t x = 0; x < kSize; x++)
                grid.at(x, y) = pixel(x, y);
        return grid;
    }

    KvGContextRef context = nullptr;
};

TEST_F(EffectsTest, DropShadowIsTheShapeAtTheTruncatedOffset) {
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    // The offsets 5.7 and 3.2 become 5 and 3. Rounding would give 6 for the first, so this x
    // offset tells truncation and rounding apart.
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 0, 0, 5.7f, 3.2f, false};
    DrawShape(effects);
    KvGRectangle shadow = {15, 13, 20, 15};
    EXPECT_TRUE(PixelGridsMatch("effects_drop_shadow", Grid(), Expected([&](uint32_t x, uint32_t y) {
                                    // The shape is tested first because it lies on top: (20, 20)
                                    // is in both rectangles and must be red, while (32, 26) is in
                                    // the shadow only and must be black.
                                    return In(x, y, kShape) ? kRed : In(x, y, shadow) ? kBlack : kWhite;
                                })));
}

TEST_F(EffectsTest, KnockoutLeavesNoShadowUnderTheShape) {
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    // Hiding the layer removes the red, and the final true in the shadow cuts it out beneath the
    // shape. What remains is an L of black along the right and bottom: (32, 20) is black, (20, 20)
    // is white.
    effects.hide_layer = true;
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 0, 0, 5, 3, true};
    DrawShape(effects);
    KvGRectangle shadow = {15, 13, 20, 15};
    EXPECT_TRUE(PixelGridsMatch("effects_knockout", Grid(), Expected([&](uint32_t x, uint32_t y) {
                                    return In(x, y, shadow) && !In(x, y, kShape) ? kBlack : kWhite;
                                })));
}

// A shape of alpha 128 casts a shadow of coverage 128; where the shape is,
// the knocked-out shadow keeps (256 - 128) / 256 of that: 64.
TEST_F(EffectsTest, KnockoutUnderAHalfTransparentShape) {
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    effects.hide_layer = true;
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 0, 0, 5, 3, true};
    // An alpha of 128 / 255 stores exactly 128, and the transparent window lets the shadow's alpha
    // be read directly.
    DrawShape(effects, 128 / 255.0f, false);
    KvGRectangle shadow = {15, 13, 20, 15};
    PixelGrid actual = Grid();
    // In both rectangles: 128 * (256 - 128) / 256 = 64, which is 0x40 in the alpha byte.
    EXPECT_EQ(actual.at(20, 20), 0x40000000u);
    // Below and to the right of the shape, so the shadow keeps its full 128, or 0x80.
    EXPECT_EQ(actual.at(32, 26), 0x80000000u);
    // Inside the shape but left of and above the shadow. The hidden layer must leave nothing here.
    EXPECT_EQ(actual.at(12, 12), 0u);
    // Guards the choice of sample point: if kShape or the offset changes, this shows that (20, 20)
    // no longer tests the overlap.
    EXPECT_TRUE(In(20, 20, shadow) && In(20, 20, kShape));
}

TEST_F(EffectsTest, InnerShadowIsABandAlongTheEdgesItPointsAwayFrom) {
    KvGBitmapEffects effects{};
    effects.has_inner_shadow = true;
    // The shape moved by (4, 3) starts at column 14 and row 13. Parts of the original shape it
    // doesn't reach turn blue, so (12, 20) is blue and (20, 20) stays red.
    effects.inner_shadow = {kBlue, kKvGBlendModeSourceOver, 0, 0, 4, 3};
    DrawShape(effects);
    EXPECT_TRUE(PixelGridsMatch("effects_inner_shadow", Grid(), Expected([&](uint32_t x, uint32_t y) {
                                    if (!In(x, y, kShape))
                                        return kWhite;
                                    return x < 14 || y < 13 ? kBlue : kRed;
                                })));
}

TEST_F(EffectsTest, ColourOverlayPaintsTheShape) {
    // The second case has an alpha of 0 with a green of 255, so the overlay must leave the red
    // alone and the stray green must not leak in.
    struct Case {
        KvGColor color;
        uint32_t inside;
    } cases[] = {{0xFF00FF00u, 0xFF00FF00u}, {0x0000FF00u, kRed}};
    // Both cases share one context. The opaque white fill that starts DrawShape wipes the previous
    // result.
    for (const Case &c : cases) {
        KvGBitmapEffects effects{};
        effects.has_color_overlay = true;
        effects.color_overlay = {c.color, kKvGBlendModeSourceOver};
        DrawShape(effects);
        EXPECT_TRUE(PixelGridsMatch("effects_overlay", Grid(), Expected([&](uint32_t x, uint32_t y) {
                                        return In(x, y, kShape) ? c.inside : kWhite;
                                    })))
            << std::hex << c.color;
    }
}

// With a blur the shadow's alpha is the mask blur of the layer's mask,
// moved by the offset.
TEST_F(EffectsTest, BlurredShadowIsTheMaskBlurAtTheOffset) {
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    effects.hide_layer = true;
    // The 4 and 0.25 are the same values handed to KvGMaskBlur below, and the two 6s are the
    // offset. Changing one side means changing the other.
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 4, 0.25f, 6, 6, false};
    DrawShape(effects, 1, false);
    std::vector<uint8_t> shape(20 * 15, 255);
    // The mask bounds are edges, not a size: 10 + 20 = 30 and 10 + 15 = 25. The 20 after them is
    // the row length in bytes.
    KvGMask source = {shape.data(), {10, 10, 30, 25}, 20, kKvGMaskFormatByte};
    KvGMask blurred{};
    ASSERT_TRUE(KvGMaskBlur(source, 4, 4, 0.25f, &blurred));
    PixelGrid expected = Expected([&](uint32_t x, uint32_t y) {
        // Signed, because a window pixel left of or above the offset maps to a negative mask
        // position: x = 2 looks up -4.
        int32_t mx = int32_t(x) - 6, my = int32_t(y) - 6;
        // The blurred mask has its own bounds, and this test must come before the lookup, which
        // would otherwise read outside its pixels.
        if (mx < blurred.bounds.left || mx >= blurred.bounds.right || my < blurred.bounds.top ||
            my >= blurred.bounds.bottom)
            return 0u;
        // Rows and columns count from the blurred bounds, not from the window. The shadow is
        // black, so the coverage goes in the alpha byte and the colour bytes stay 0.
        return uint32_t(blurred.pixels[size_t(my - blurred.bounds.top) * blurred.row_bytes + (mx - blurred.bounds.left)])
               << 24;
    });
    // The blur's pixels belong to the caller. They can go now because the grid has already been
    // filled from them.
    KvMemoryDeallocate(blurred.pixels);
    EXPECT_TRUE(PixelGridsMatch("effects_blurred_shadow", Grid(), expected));
}

TEST_F(EffectsTest, AShapeOutsideTheClipMakesNoLayer) {
    KvGContextClipToRect(context, {0, 0, 10, 10});
    KvGBitmapEffects effects{};
    KvGContextBeginWithEffects(context, {40, 40, 10, 10}, effects);
    // Drawing goes straight through: the skipped begin makes no layer.
    Fill({0, 0, 5, 5}, 1, 0, 0, 1);
    // The end still has to be called to pair with the skipped begin, and it must leave the context
    // valid.
    KvGContextEnd(context);
    EXPECT_TRUE(KvGContextIsValid(context));
    EXPECT_EQ(Grid().at(2, 2), kRed);
}

TEST_F(EffectsTest, AShadowMovedIntoTheClipShowsWithoutItsShape) {
    // Filled before the clip is set, so the left half is white as well, as the expected image
    // requires.
    Fill({0, 0, 64, 64}, 1, 1, 1, 1);
    KvGContextClipToRect(context, {32, 0, 32, 64});
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    // The shape covers columns 5 to 24, wholly left of the clip at 32. The offset of 30 moves its
    // shadow to columns 35 to 54, so the begin can't skip the layer on the shape's bounds alone.
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 0, 0, 30, 0, false};
    KvGContextBeginWithEffects(context, {5, 10, 20, 20}, effects);
    Fill({5, 10, 20, 20}, 1, 0, 0, 1);
    KvGContextEnd(context);
    KvGRectangle shadow = {35, 10, 20, 20};
    EXPECT_TRUE(PixelGridsMatch("effects_shadow_into_clip", Grid(), Expected([&](uint32_t x, uint32_t y) {
                                    return In(x, y, shadow) ? kBlack : kWhite;
                                })));
}

// The layer's own drawing is not clipped by the parent until it is laid
// on, and the state inside starts at source over at full opacity.
TEST_F(EffectsTest, ParentOpacityAppliesOnceToLayerAndEffects) {
    // Belongs to the parent and applies when the layer is laid on. If the fill inside used it too,
    // the alpha would come out near 64 instead of 127.
    KvGContextSetOpacity(context, 0.5f);
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 0, 0, 5, 0, false};
    KvGContextBeginWithEffects(context, kShape, effects);
    Fill(kShape, 1, 0, 0, 1);
    KvGContextEnd(context);
    PixelGrid actual = Grid();
    // Half of opaque red where the shape hides the shadow, half of black
    // where only the shadow is.
    EXPECT_NEAR(int(actual.at(12, 12) >> 24), 127, 1);
    EXPECT_NEAR(int((actual.at(12, 12) >> 16) & 0xFF), 127, 1);
    // The shape ends at column 29 and the shadow runs from 15 to 34, so column 33 holds the shadow
    // alone.
    EXPECT_NEAR(int(actual.at(33, 12) >> 24), 127, 1);
    EXPECT_EQ(actual.at(33, 12) & 0x00FFFFFF, 0u);
}

// Under a scale the layer lands where its drawing was, and effect sizes and
// offsets scale with it.
TEST_F(EffectsTest, LayersUnderATransform) {
    KvGContextScaleCTM(context, 2, 2);
    KvGContextSetOpacity(context, 0.5f);
    // The square from 5 to 10 in user space lands on device pixels 10 to 19, so (15, 15) is inside
    // and (9, 9) just outside.
    KvGContextBegin(context, false);
    Fill({5, 5, 5, 5}, 1, 0, 0, 1);
    KvGContextEnd(context);
    // Put back to full so that the second layer's red and black come out opaque.
    KvGContextSetOpacity(context, 1);
    KvGBitmapEffects effects{};
    effects.has_drop_shadow = true;
    // The offset of 3 doubles to 6 device pixels. The shape covers columns 10 to 19 and its shadow
    // columns 16 to 25.
    effects.drop_shadow = {kBlack, kKvGBlendModeSourceOver, 0, 0, 3, 0, false};
    KvGContextBeginWithEffects(context, {5, 15, 5, 5}, effects);
    Fill({5, 15, 5, 5}, 1, 0, 0, 1);
    KvGContextEnd(context);
    PixelGrid actual = Grid();
    EXPECT_EQ(actual.at(15, 15), 0x7F7F0000u);
    EXPECT_EQ(actual.at(9, 9), 0u);
    EXPECT_EQ(actual.at(15, 35), kRed);
    // An unscaled offset of 3 would end the shadow at column 22, so a black pixel at 23 shows that
    // the offset was scaled.
    EXPECT_EQ(actual.at(23, 35), kBlack);
    EXPECT_EQ(actual.at(26, 35), 0u);
}

}  // namespace
