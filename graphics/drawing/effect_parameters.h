// An object's packed bitmap effects read as the parameters a layer with
// effects renders: colours, blend modes, sizes and spreads, shadow offsets
// from angle and distance, the knockout and the inner glow's source.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "graphics/kv_g_context.h"

struct KvBitmapEffects;

struct KvEffectColorOverlay {
    KvGColor color;
    int32_t blendMode;
};

struct KvEffectGlow {
    KvGColor color;
    int32_t blendMode;
    float size;
    float spread;
};

struct KvEffectInnerGlow {
    KvGColor color;
    int32_t blendMode;
    float size;
    float spread;
    bool fromEdge;
};

struct KvEffectShadow {
    KvGColor color;
    int32_t blendMode;
    float size;
    float spread;
    float xOffset;
    float yOffset;
};

struct KvEffectDropShadow {
    KvGColor color;
    int32_t blendMode;
    float size;
    float spread;
    float xOffset;
    float yOffset;
    bool knockout;
};

// In the order the layer composites them; an effect whose flag is clear is
// all zero.
struct KvEffectLayerParameters {
    KvEffectColorOverlay colorOverlay;
    KvEffectInnerGlow innerGlow;
    KvEffectShadow innerShadow;
    KvEffectGlow outerGlow;
    KvEffectDropShadow dropShadow;
    bool hasColorOverlay;
    bool hasInnerGlow;
    bool hasInnerShadow;
    bool hasOuterGlow;
    bool hasDropShadow;
    // The engine always draws the layer's own pixels.
    bool hideLayer;
};

// The library blend mode of an effect's 4-bit blend code.
int32_t KvEffectBlendModeFromCode(uint32_t code);
// Null converts as no effects.
void KvEffectLayerParametersFromEffects(const KvBitmapEffects *effects, KvEffectLayerParameters &r_parameters);
// Opens the layer the object draws into over the rectangle; it always
// opens one, with or without effects.
void KvEffectLayerBegin(KvGContextRef context, const KvBitmapEffects *effects, const KvRectangle &rect);
