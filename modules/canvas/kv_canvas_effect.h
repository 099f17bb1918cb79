// Effect values of the canvas library: a colour overlay, inner and outer
// shadows and glows, made from a kind (with defaults) or a kind and a
// property array, read and changed property by property, and turned into
// the graphics library's effects record.
//
// Calling forms as in kv_canvas_geometry.h. A property that does not apply
// to the effect's kind raises EffectPropertyNotAvailableError, or fails
// with nothing pending when the kind has no name.
#pragma once

#include "graphics/kv_g_context.h"
#include "modules/canvas/kv_canvas.h"

// Kinds: 0 colour overlay, 1 inner shadow, 2 outer shadow, 3 inner glow,
// 4 outer glow.
KV_API void KvCanvasEffectEvaluateType(int32_t kind, int32_t &r_kind);
// The kind is not checked.
KV_API void KvCanvasEffectMake(int32_t kind, KvCanvasEffectRef &r_effect);
// The defaults, then each entry of the array (keys are property names).
KV_API void KvCanvasEffectMakeWithPropertyArray(int32_t kind, KvArrayRef properties, KvCanvasEffectRef &r_effect);
KV_API void KvCanvasEffectGetTypeAsString(KvCanvasEffectRef effect, KvStringRef &r_kind);
KV_API void KvCanvasEffectGetColor(KvCanvasEffectRef effect, KvCanvasColorRef &r_color);
KV_API void KvCanvasEffectSetColor(KvCanvasColorRef color, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetBlendModeAsString(KvCanvasEffectRef effect, KvStringRef &r_mode);
KV_API void KvCanvasEffectSetBlendModeAsString(KvStringRef mode, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetSize(KvCanvasEffectRef effect, float &r_size);
KV_API void KvCanvasEffectSetSize(float size, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetSpread(KvCanvasEffectRef effect, float &r_spread);
KV_API void KvCanvasEffectSetSpread(float spread, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetDistance(KvCanvasEffectRef effect, float &r_distance);
KV_API void KvCanvasEffectSetDistance(float distance, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetAngle(KvCanvasEffectRef effect, float &r_angle);
KV_API void KvCanvasEffectSetAngle(float angle, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetKnockOut(KvCanvasEffectRef effect, bool &r_knockout);
KV_API void KvCanvasEffectSetKnockOut(bool knockout, KvCanvasEffectRef &x_effect);
KV_API void KvCanvasEffectGetSourceAsString(KvCanvasEffectRef effect, KvStringRef &r_source);
KV_API void KvCanvasEffectSetSourceAsString(KvStringRef source, KvCanvasEffectRef &x_effect);

// A zeroed record holding exactly this one effect, present: the spread
// limited to 0..1, colours packed as the graphics library's, a shadow's
// offset from its angle (degrees) and distance. False for a kind without
// an effect (nothing pending).
bool KvCanvasEffectGetBitmapEffects(KvCanvasEffectRef effect, KvGBitmapEffects &r_effects);
