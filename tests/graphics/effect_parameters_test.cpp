// Bitmap effects read for a layer: shadow offsets from angle and distance,
// sizes, spreads and blend codes, the drop shadow's knockout, the inner
// glow's source, and a layer opened even without effects.
#include <gtest/gtest.h>

#include "engine/objects/stacks/bitmap_effects.h"
#include "graphics/context_internal.h"
#include "engine/drawing/effect_parameters.h"
#include "engine/drawing/graphics_context.h"

namespace {

// Packs the parameter word: blend from bit 0, size from bit 7, spread from bit 15 and the high
// field from bit 23 up to 31. Nothing is masked, so a value too wide for its field spills into the
// next. For example, blend 6 with size 12 gives 6 + 1536 = 1542 in the low bits.
uint32_t Params(uint32_t blend, uint32_t size, uint32_t spread, uint32_t high) {
    return blend | size << 7 | spread << 15 | high << 23;
}

TEST(EffectParameters, ShadowOffsetsRoundToWholePixels) {
    struct Case {
        uint32_t angle, distance;
        float x, y;
    } cases[] = {
        {90, 5, 0, 5}, {45, 10, 7, 7}, {60, 5, 3, 4}, {0, 8, 8, 0}, {180, 3, -3, 0}, {270, 32767, 0, -32767},
    };
    for (const Case &c : cases) {
        KvBitmapEffects effects{};
        // The mask holds one bit per effect index, and it decides which has_ flags come out set.
        effects.mask = 1u << kKvBitmapEffectDropShadow | 1u << kKvBitmapEffectInnerShadow;
        // Bits above 14 of the distance are not part of it.
        effects.effects[kKvBitmapEffectDropShadow] = {0x80FF0000u, Params(0, 0, 0, c.angle), c.distance | 0x8000, 1};
        // Takes the same distance without the extra bit, so equal offsets for both shadows show
        // that the bit was dropped.
        effects.effects[kKvBitmapEffectInnerShadow] = {0, Params(0, 0, 0, c.angle), c.distance, 0};
        KvGBitmapEffects parameters;
        KvBitmapEffectsToGBitmapEffects(&effects, parameters);
        EXPECT_EQ(c.x, parameters.drop_shadow.x_offset) << c.angle;
        EXPECT_EQ(c.y, parameters.drop_shadow.y_offset) << c.angle;
        EXPECT_EQ(c.x, parameters.inner_shadow.x_offset) << c.angle;
        EXPECT_EQ(c.y, parameters.inner_shadow.y_offset) << c.angle;
        // Comes from the last field, which is 1 for the drop shadow.
        EXPECT_TRUE(parameters.drop_shadow.knockout);
        EXPECT_EQ(0x80FF0000u, parameters.drop_shadow.color);
        EXPECT_TRUE(parameters.has_drop_shadow && parameters.has_inner_shadow);
        EXPECT_FALSE(parameters.has_outer_glow || parameters.has_inner_glow || parameters.has_color_overlay);
    }
}

TEST(EffectParameters, SizesSpreadsBlendCodesAndSource) {
    KvBitmapEffects effects{};
    // Turns on the low five effects, though the shadows' entries stay all zero; that is why
    // knockout is expected to be false below.
    effects.mask = 0x1F;
    // Spread is a fraction of 255, so 255 becomes 1.0, and the inner glow's 51 becomes 0.2. Size
    // is passed on unscaled.
    effects.effects[kKvBitmapEffectOuterGlow] = {0xFF00FF00u, Params(6, 12, 255, 40), 0, 0};
    // The high field starts at bit 23, so 0x100 sets bit 31 alone.
    effects.effects[kKvBitmapEffectInnerGlow] = {0xFF0000FFu, Params(1, 255, 51, 0x100), 0, 0};
    effects.effects[kKvBitmapEffectColorOverlay] = {0x40FFFFFFu, Params(15, 9, 9, 9), 0, 0};
    KvGBitmapEffects parameters;
    KvBitmapEffectsToGBitmapEffects(&effects, parameters);
    EXPECT_EQ(18, parameters.outer_glow.blend_mode);
    EXPECT_EQ(12.0f, parameters.outer_glow.size);
    EXPECT_EQ(1.0f, parameters.outer_glow.spread);
    EXPECT_EQ(13, parameters.inner_glow.blend_mode);
    EXPECT_EQ(255.0f, parameters.inner_glow.size);
    EXPECT_FLOAT_EQ(0.2f, parameters.inner_glow.spread);
    // Bit 31 set: the glow comes from the centre.
    EXPECT_FALSE(parameters.inner_glow.from_edge);
    EXPECT_EQ(27, parameters.color_overlay.blend_mode);
    EXPECT_EQ(0x40FFFFFFu, parameters.color_overlay.color);
    EXPECT_FALSE(parameters.drop_shadow.knockout);
    EXPECT_FALSE(parameters.hide_layer);
    // 0xFF fills bits 23 to 30 and leaves bit 31 clear, so the glow must now come from the edge.
    effects.effects[kKvBitmapEffectInnerGlow].params = Params(1, 255, 51, 0xFF);
    KvBitmapEffectsToGBitmapEffects(&effects, parameters);
    EXPECT_TRUE(parameters.inner_glow.from_edge);

    // Indexed by the stored code. The results are not a plain offset: code 0 gives 2, and codes 8
    // and 9 give 21 and 20, out of sequence.
    const int32_t modes[16] = {2, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23, 24, 25, 26, 27};
    for (uint32_t code = 0; code < 16; code++)
        EXPECT_EQ(modes[code], KvEffectBlendModeFromCode(code)) << code;
}

TEST(EffectParameters, AbsentEffectsAreZeroAndALayerStillOpens) {
    ASSERT_TRUE(KvGInitialize());
    KvBitmapEffects effects{};
    // The entry is filled in but its mask bit is not set, so none of these values may reach the
    // result.
    effects.effects[kKvBitmapEffectDropShadow] = {0xFFFFFFFFu, Params(3, 9, 9, 90), 9, 1};
    KvGBitmapEffects parameters;
    KvBitmapEffectsToGBitmapEffects(&effects, parameters);
    EXPECT_FALSE(parameters.has_drop_shadow);
    EXPECT_EQ(0u, parameters.drop_shadow.color);
    EXPECT_EQ(0.0f, parameters.drop_shadow.y_offset);
    {
        KvGraphicsContext context(8, 8, true);
        // Opening a layer must change the context's current layer, and end() must bring back this
        // very one.
        KvGContextLayer *bottom = context.getGContext()->layer;
        EXPECT_TRUE(context.beginWithEffects(&effects, {0, 0, 8, 8}));
        EXPECT_NE(bottom, context.getGContext()->layer);
        context.end();
        EXPECT_EQ(bottom, context.getGContext()->layer);
        // Null effects open a layer too, so end() is owed for this call as well.
        EXPECT_TRUE(context.beginWithEffects(nullptr, {0, 0, 8, 8}));
        EXPECT_NE(bottom, context.getGContext()->layer);
        context.end();
        EXPECT_TRUE(context.isValid());
    }
    {
        // A colour overlay reaches the layer: the red square ends up blue.
        KvBitmapEffects overlay{};
        overlay.mask = 1u << kKvBitmapEffectColorOverlay;
        overlay.effects[kKvBitmapEffectColorOverlay] = {0xFF0000FFu, Params(0, 0, 0, 0), 0, 0};
        KvGraphicsContext context(8, 8, true);
        context.setQuality(0);
        // Colour components here are 16-bit, so 65535 is full red.
        context.setForeground({65535, 0, 0});
        ASSERT_TRUE(context.beginWithEffects(&overlay, {2, 2, 4, 4}));
        context.fillRect({2, 2, 4, 4}, false);
        context.end();
        const uint32_t *pixels = static_cast<const uint32_t *>(KvGContextGetPixelPointer(context.getGContext()));
        // Pixel (3, 3) lies inside the filled square, which spans 2 to 6, and (1, 1) lies outside
        // it, where the overlay must leave nothing. The index takes rows to be 8 pixels long.
        EXPECT_EQ(0xFF0000FFu, pixels[3 * 8 + 3]);
        EXPECT_EQ(0u, pixels[1 * 8 + 1]);
    }
    // Both contexts were scoped in blocks so that they are destroyed before the library is shut
    // down.
    KvGFinalize();
}

} // namespace
