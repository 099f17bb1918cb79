// Up to five bitmap effects of a control or group: drop shadow, inner
// shadow, outer glow, inner glow and colour overlay. The record keeps them
// packed; scripts see one property per effect, whole as an array or one key
// at a time.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "engine/core/object_stream.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

enum KvBitmapEffectKind : uint32_t {
    kKvBitmapEffectDropShadow = 0,
    kKvBitmapEffectInnerShadow = 1,
    kKvBitmapEffectOuterGlow = 2,
    kKvBitmapEffectInnerGlow = 3,
    kKvBitmapEffectColorOverlay = 4,
    kKvBitmapEffectKindCount = 5,
};

// Property ids of the five effects ("dropShadow" .. "colorOverlay").
constexpr uint32_t kKvPropertyIdFirstBitmapEffect = 656;
constexpr uint16_t kKvErrorBitmapEffectBadKey = 686;
constexpr uint16_t kKvErrorBitmapEffectKeyNotApplicable = 687;

// One effect in memory: colour word (blue 0-7, green 8-15, red 16-23,
// opacity 24-31), parameter word (blend mode 0-3, filter 4-6, size 7-14,
// spread 15-22, angle or range and source 23-31), distance, flags.
struct KvBitmapEffect {
    uint32_t color;
    uint32_t params;
    uint32_t distance;
    uint32_t flags;
};

struct KvBitmapEffects {
    uint32_t mask;
    KvBitmapEffect effects[kKvBitmapEffectKindCount];

    KvRectangle growRect(const KvRectangle &rectangle) const;
    KvRectangle computeSourceRect(const KvRectangle &layer, const KvRectangle &dirty) const;
    bool hasOuterEffects() const;
    // The packed record of stack files; a read that fails leaves the target
    // as it was.
    static KvIoStatus read(KvBitmapEffects *&x_effects, KvObjectInputStream &stream);
    KvIoStatus write(KvObjectOutputStream &stream) const;
    uint32_t measure() const;
    // Null copies as null.
    static bool copy(KvBitmapEffects *&r_into, const KvBitmapEffects *from);
};

void KvBitmapEffectsDestroy(KvBitmapEffects *effects);

// The effect (or one key of it with key non-null) as scripts read it: the
// empty string when absent. False after reporting an error.
bool KvBitmapEffectsGetProperty(KvExecutionContext &context, const KvBitmapEffects *effects, KvNameRef key,
                                uint32_t propertyId, KvValueRef &r_value);
// Sets the effect or one key of it; without a key a value that is not a
// non-empty array removes the effect.
bool KvBitmapEffectsSetProperty(KvExecutionContext &context, KvBitmapEffects *&x_effects, KvNameRef key,
                                uint32_t propertyId, KvValueRef value, bool &r_changed);
