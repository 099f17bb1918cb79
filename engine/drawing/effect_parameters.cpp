// The conversion of packed bitmap effects.
#include "engine/drawing/effect_parameters.h"

#include <cmath>

#include "engine/objects/stacks/bitmap_effects.h"

namespace {

// Unpacks 32-bit effect words into the separate fields of the layer effects. A conversion first
// clears the whole result, then takes the kinds in turn: the presence bit decides, one template
// fills the fields that shadows and glows share, and what is particular to the kind is added
// before its has flag is set. Opening a layer runs that conversion on a local record and passes it
// on with the rectangle. The table is indexed by a 4-bit code; codes 8 and 9 give 21 and 20, so a
// plain offset can't replace it.
const int32_t kBlendModes[16] = {2, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23, 24, 25, 26, 27};

// Packed parameter word fields.
uint32_t Size(uint32_t params) { return (params >> 7) & 0xFF; }
uint32_t Spread(uint32_t params) { return (params >> 15) & 0xFF; }
// Nine bits, so bit 31 adds 256 degrees here, while the inner glow reads the same bit as its
// source.
uint32_t Angle(uint32_t params) { return params >> 23; }
bool SourceIsCenter(uint32_t params) { return (params >> 31) != 0; }

// Whole-pixel offset of a shadow cast at the angle (y grows downward).
void ShadowOffset(const KvBitmapEffect &effect, float &r_x, float &r_y) {
    // The low 15 bits of the distance count. Adding 0.5 before the floor rounds to the nearest
    // pixel on both sides of zero: angle 180 with distance 5 gives -4.5, floored to -5, and a y of
    // 0.
    double angle = Angle(effect.params) * M_PI / 180, distance = effect.distance & 0x7FFF;
    r_x = float(std::floor(std::cos(angle) * distance + 0.5));
    r_y = float(std::floor(std::sin(angle) * distance + 0.5));
}

// The colour, blend mode, size and spread every shadow and glow has.
template <typename Effect>
Effect &SetShared(const KvBitmapEffect &e, Effect &r_effect) {
    r_effect.color = e.color;
    r_effect.blend_mode = KvEffectBlendModeFromCode(e.params);
    r_effect.size = float(Size(e.params));
    // Maps 0 to 255 onto 0 to 1; a stored 51 becomes 0.2.
    r_effect.spread = Spread(e.params) / 255.0f;
    return r_effect;
}

} // namespace

int32_t KvEffectBlendModeFromCode(uint32_t code) { return kBlendModes[code & 15]; }

void KvBitmapEffectsToGBitmapEffects(const KvBitmapEffects *effects, KvGBitmapEffects &r_effects) {
    r_effects = KvGBitmapEffects{};
    if (effects == nullptr)
        return;
    // The kind serves both as bit number in the mask and as index into the effects array.
    auto present = [&](uint32_t kind) { return (effects->mask & (1u << kind)) != 0; };
    if (present(kKvBitmapEffectDropShadow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectDropShadow];
        KvGDropShadowEffect &d = SetShared(e, r_effects.drop_shadow);
        ShadowOffset(e, d.x_offset, d.y_offset);
        d.knockout = (e.flags & 1) != 0;
        r_effects.has_drop_shadow = true;
    }
    if (present(kKvBitmapEffectInnerShadow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectInnerShadow];
        KvGInnerShadowEffect &s = SetShared(e, r_effects.inner_shadow);
        ShadowOffset(e, s.x_offset, s.y_offset);
        r_effects.has_inner_shadow = true;
    }
    if (present(kKvBitmapEffectOuterGlow)) {
        SetShared(effects->effects[kKvBitmapEffectOuterGlow], r_effects.outer_glow);
        r_effects.has_outer_glow = true;
    }
    if (present(kKvBitmapEffectInnerGlow)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectInnerGlow];
        SetShared(e, r_effects.inner_glow).from_edge = !SourceIsCenter(e.params);
        r_effects.has_inner_glow = true;
    }
    if (present(kKvBitmapEffectColorOverlay)) {
        const KvBitmapEffect &e = effects->effects[kKvBitmapEffectColorOverlay];
        r_effects.color_overlay.color = e.color;
        r_effects.color_overlay.blend_mode = KvEffectBlendModeFromCode(e.params);
        r_effects.has_color_overlay = true;
    }
}

void KvEffectLayerBegin(KvGContextRef context, const KvBitmapEffects *effects, const KvRectangle &rect) {
    KvGBitmapEffects converted;
    KvBitmapEffectsToGBitmapEffects(effects, converted);
    KvGContextBeginWithEffects(context, KvGRectangle{float(rect.x), float(rect.y), float(rect.width), float(rect.height)},
                               converted);
}
