// An object's packed bitmap effects read as the library's layer effects:
// colours, blend modes, sizes and spreads, shadow offsets from angle and
// distance, the knockout and the inner glow's source.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "graphics/kv_g_context.h"

struct KvBitmapEffects;

// The library blend mode of an effect's 4-bit blend code.
int32_t KvEffectBlendModeFromCode(uint32_t code);
// Effects without their presence bit (and all of a null record) are absent
// and zero; the layer's own pixels are always drawn.
void KvBitmapEffectsToGBitmapEffects(const KvBitmapEffects *effects, KvGBitmapEffects &r_effects);
// Opens the layer the object draws into over the rectangle; it opens one
// with or without effects.
void KvEffectLayerBegin(KvGContextRef context, const KvBitmapEffects *effects, const KvRectangle &rect);
