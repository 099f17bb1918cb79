// Effect values turned into the graphics library's effects record.
#include <algorithm>
#include <cmath>

#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_effect.h"

namespace {

// At most 1 and at least 0; NaN as 0.
float LimitedSpread(float spread) {
    // Comparisons with NaN are false, which is why the test is written as spread > 0 with 0 in the
    // other branch.
    return spread > 0 ? std::min(spread, 1.0f) : 0;
}

KvGColor PackedColor(KvCanvasColorRef color) {
    const KvCanvasColorPayload &c = KvCanvasPayload<KvCanvasColorPayload>(color);
    return KvGColorMakeWithComponents(c.red, c.green, c.blue, c.alpha);
}

// The angle in double precision, narrowed before the single-precision
// cosine and sine.
void ShadowOffset(const KvCanvasEffectPayload &e, float &r_x, float &r_y) {
    // An angle of 60 and a distance of 5 give an offset of about 2.5 in x and 4.33 in y.
    float theta = float(double(e.angle) * M_PI / 180);
    r_x = std::cos(theta) * e.distance;
    r_y = std::sin(theta) * e.distance;
}

} // namespace

bool KvCanvasEffectGetBitmapEffects(KvCanvasEffectRef effect, KvGBitmapEffects &r_effects) {
    const KvCanvasEffectPayload &e = KvCanvasPayload<KvCanvasEffectPayload>(effect);
    // Built locally with the has_ flags false, so r_effects is written only for a known kind.
    KvGBitmapEffects record{};
    KvGColor color = PackedColor(e.color);
    float spread = LimitedSpread(e.spread);
    // The case numbers are those of the kind enum in canvas_effect.cpp, so the two must change
    // together.
    switch (e.kind) {
    case 0:
        record.color_overlay = {color, e.blend_mode};
        record.has_color_overlay = true;
        break;
    case 1:
        // The two zeros hold the places of the offsets, which ShadowOffset writes next.
        record.inner_shadow = {color, e.blend_mode, e.size, spread, 0, 0};
        ShadowOffset(e, record.inner_shadow.x_offset, record.inner_shadow.y_offset);
        record.has_inner_shadow = true;
        break;
    case 2:
        record.drop_shadow = {color, e.blend_mode, e.size, spread, 0, 0, e.knockout != 0};
        ShadowOffset(e, record.drop_shadow.x_offset, record.drop_shadow.y_offset);
        record.has_drop_shadow = true;
        break;
    case 3:
        // The source is reduced to a yes or no: true for entry 0 of the source names, which is
        // also the default.
        record.inner_glow = {color, e.blend_mode, e.size, spread, e.source == 0};
        record.has_inner_glow = true;
        break;
    case 4:
        record.outer_glow = {color, e.blend_mode, e.size, spread};
        record.has_outer_glow = true;
        break;
    default:
        return false;
    }
    r_effects = record;
    return true;
}
