// The conversion of packed bitmap effects.
#include "graphics/drawing/effect_parameters.h"

#include <cmath>

#include "engine/objects/bitmap_effects.h"

namespace {

// Indexed by the 4-bit code; the values are modes for KvGBlendModeToCairo. Code 0 gives 2 (OVER)
// and code 1 gives 13 (MULTIPLY). Codes 8 and 9 give 21 and 20, hard light before soft light, so
// the order is not simply ascending.
const int32_t kBlendModes[16] = {2, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23, 24, 25, 26, 27};

// Packed parameter word fields.
uint32_t Size(uint32_t params) { return (params >> 7) & 0xFF; }
uint32_t Spread(uint32_t params) { return (params >> 15) & 0xFF; }
// The top nine bits, so values run from 0 to 511 and are read as degrees.
uint32_t Angle(uint32_t params) { return params >> 23; }
// This is also the highest bit of the angle. The two readings do not clash, because only shadows
// read an angle and only the inner glow reads this.
bool SourceIsCenter(uint32_t params) { return (params >> 31) != 0; }

// Whole-pixel offset of a shadow cast at the angle (y grows downward).
void ShadowOffset(const KvBitmapEffect &effect, float &r_x, float &r_y) {
    // Only the low 15 bits of the distance count. Angle 90 with distance 10 gives (0, 10),
    // straight down; angle 135 gives (-7, 7), since -7.07 + 0.5 floors to -7 and 7.07 + 0.5 to 7.
    double angle = Angle(effect.params) * M_PI / 180, distance = effect.distance & 0x7FFF;
    r_x = float(std::floor(std::cos(angle) * distance + 0.5));
    r_y = float(std::floor(std::sin(angle) * distance + 0.5));
}

} // namespace

// The mask keeps the index in 0..15, so a whole parameter word can be passed and its higher bits
// are ignored.
int32_t KvEffectBlendModeFromCode(uint32_t code) { return kBlendModes[code & 15]; }

// Overwrites the whole result first, so effects missing from the mask stay zero with their flags
// clear, and hideLayer stays false. An effect's kind is both its bit in the mask and its index in
// the array.
void KvEffectLayerParametersFromEffects(const KvBitmapEffects *effects, KvEffectLayerParameters &r_parameters) {
    r_parameters = KvEffectLayerParameters{};
    if (effects == nullptr)
        return;
    auto present = [&](uint32_t kind) { return (effects->mask & (1u << kind)) != 0; };
    if (present(kKvBitmapEffectDropShadow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectDropShadow];
        KvEffectDropShadow &d = r_parameters.dropShadow;
        d.color = e.color;
        d.blendMode = KvEffectBlendModeFromCode(e.params);
        d.size = float(Size(e.params));
        // Scales the byte to 0..1: a spread of 51 becomes 0.2. The size stays a plain number from
        // 0 to 255.
        d.spread = Spread(e.params) / 255.0f;
        ShadowOffset(e, d.xOffset, d.yOffset);
        d.knockout = (e.flags & 1) != 0;
        r_parameters.hasDropShadow = true;
    }
    if (present(kKvBitmapEffectInnerShadow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectInnerShadow];
        KvEffectShadow &s = r_parameters.innerShadow;
        s.color = e.color;
        s.blendMode = KvEffectBlendModeFromCode(e.params);
        s.size = float(Size(e.params));
        s.spread = Spread(e.params) / 255.0f;
        ShadowOffset(e, s.xOffset, s.yOffset);
        r_parameters.hasInnerShadow = true;
    }
    if (present(kKvBitmapEffectOuterGlow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectOuterGlow];
        KvEffectGlow &g = r_parameters.outerGlow;
        g.color = e.color;
        g.blendMode = KvEffectBlendModeFromCode(e.params);
        g.size = float(Size(e.params));
        g.spread = Spread(e.params) / 255.0f;
        r_parameters.hasOuterGlow = true;
    }
    if (present(kKvBitmapEffectInnerGlow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectInnerGlow];
        KvEffectInnerGlow &g = r_parameters.innerGlow;
        g.color = e.color;
        g.blendMode = KvEffectBlendModeFromCode(e.params);
        g.size = float(Size(e.params));
        g.spread = Spread(e.params) / 255.0f;
        // A clear top bit means the glow comes from the edge, so the flag is the inverse of the
        // stored bit.
        g.fromEdge = !SourceIsCenter(e.params);
        r_parameters.hasInnerGlow = true;
    }
    if (present(kKvBitmapEffectColorOverlay)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectColorOverlay];
        r_parameters.colorOverlay.color = e.color;
        r_parameters.colorOverlay.blendMode = KvEffectBlendModeFromCode(e.params);
        r_parameters.hasColorOverlay = true;
    }
}

// The layer takes its extent from the context's clip, not from the rectangle. Each call needs a
// KvGContextEnd, even under an empty clip, where KvGContextBegin only counts a skip.
void KvEffectLayerBegin(KvGContextRef context, const KvBitmapEffects *effects, const KvRectangle &) {
    KvEffectLayerParameters parameters;
    KvEffectLayerParametersFromEffects(effects, parameters);
    // Until the library renders effects the layer holds the object's own
    // pixels only; it is opened whatever the effects.
    KvGContextBegin(context, true);
}
