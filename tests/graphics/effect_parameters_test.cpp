// Bitmap effects read for a layer: shadow offsets from angle and distance,
// sizes, spreads and blend codes, the drop shadow's knockout, the inner
// glow's source, and a layer opened even without effects.
#include <gtest/gtest.h>

#include "engine/objects/bitmap_effects.h"
#include "graphics/context_internal.h"
#include "graphics/drawing/effect_parameters.h"
#include "graphics/drawing/graphics_context.h"

namespace {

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
        effects.mask = 1u << kKvBitmapEffectDropShadow | 1u << kKvBitmapEffectInnerShadow;
        // Bits above 14 of the distance are not part of it.
        effects.effects[kKvBitmapEffectDropShadow] = {0x80FF0000u, Params(0, 0, 0, c.angle), c.distance | 0x8000, 1};
        effects.effects[kKvBitmapEffectInnerShadow] = {0, Params(0, 0, 0, c.angle), c.distance, 0};
        KvEffectLayerParameters parameters;
        KvEffectLayerParametersFromEffects(&effects, parameters);
        EXPECT_EQ(c.x, parameters.dropShadow.xOffset) << c.angle;
        EXPECT_EQ(c.y, parameters.dropShadow.yOffset) << c.angle;
        EXPECT_EQ(c.x, parameters.innerShadow.xOffset) << c.angle;
        EXPECT_EQ(c.y, parameters.innerShadow.yOffset) << c.angle;
        EXPECT_TRUE(parameters.dropShadow.knockout);
        EXPECT_EQ(0x80FF0000u, parameters.dropShadow.color);
        EXPECT_TRUE(parameters.hasDropShadow && parameters.hasInnerShadow);
        EXPECT_FALSE(parameters.hasOuterGlow || parameters.hasInnerGlow || parameters.hasColorOverlay);
    }
}

TEST(EffectParameters, SizesSpreadsBlendCodesAndSource) {
    KvBitmapEffects effects{};
    effects.mask = 0x1F;
    effects.effects[kKvBitmapEffectOuterGlow] = {0xFF00FF00u, Params(6, 12, 255, 40), 0, 0};
    effects.effects[kKvBitmapEffectInnerGlow] = {0xFF0000FFu, Params(1, 255, 51, 0x100), 0, 0};
    effects.effects[kKvBitmapEffectColorOverlay] = {0x40FFFFFFu, Params(15, 9, 9, 9), 0, 0};
    KvEffectLayerParameters parameters;
    KvEffectLayerParametersFromEffects(&effects, parameters);
    EXPECT_EQ(18, parameters.outerGlow.blendMode);
    EXPECT_EQ(12.0f, parameters.outerGlow.size);
    EXPECT_EQ(1.0f, parameters.outerGlow.spread);
    EXPECT_EQ(13, parameters.innerGlow.blendMode);
    EXPECT_EQ(255.0f, parameters.innerGlow.size);
    EXPECT_FLOAT_EQ(0.2f, parameters.innerGlow.spread);
    // Bit 31 set: the glow comes from the centre.
    EXPECT_FALSE(parameters.innerGlow.fromEdge);
    EXPECT_EQ(27, parameters.colorOverlay.blendMode);
    EXPECT_EQ(0x40FFFFFFu, parameters.colorOverlay.color);
    EXPECT_FALSE(parameters.dropShadow.knockout);
    EXPECT_FALSE(parameters.hideLayer);
    effects.effects[kKvBitmapEffectInnerGlow].params = Params(1, 255, 51, 0xFF);
    KvEffectLayerParametersFromEffects(&effects, parameters);
    EXPECT_TRUE(parameters.innerGlow.fromEdge);

    const int32_t modes[16] = {2, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23, 24, 25, 26, 27};
    for (uint32_t code = 0; code < 16; code++)
        EXPECT_EQ(modes[code], KvEffectBlendModeFromCode(code)) << code;
}

TEST(EffectParameters, AbsentEffectsAreZeroAndALayerStillOpens) {
    ASSERT_TRUE(KvGInitialize());
    KvBitmapEffects effects{};
    effects.effects[kKvBitmapEffectDropShadow] = {0xFFFFFFFFu, Params(3, 9, 9, 90), 9, 1};
    KvEffectLayerParameters parameters;
    KvEffectLayerParametersFromEffects(&effects, parameters);
    EXPECT_FALSE(parameters.hasDropShadow);
    EXPECT_EQ(0u, parameters.dropShadow.color);
    EXPECT_EQ(0.0f, parameters.dropShadow.yOffset);
    {
        KvGraphicsContext context(8, 8, true);
        KvGContextLayer *bottom = context.getGContext()->layer;
        EXPECT_TRUE(context.beginWithEffects(&effects, {0, 0, 8, 8}));
        EXPECT_NE(bottom, context.getGContext()->layer);
        context.end();
        EXPECT_EQ(bottom, context.getGContext()->layer);
        EXPECT_TRUE(context.beginWithEffects(nullptr, {0, 0, 8, 8}));
        EXPECT_NE(bottom, context.getGContext()->layer);
        context.end();
        EXPECT_TRUE(context.isValid());
    }
    KvGFinalize();
}

} // namespace
