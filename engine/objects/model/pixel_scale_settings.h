// The engine-wide pixel-scale settings: the scale, the system's scale,
// whether scaling is in use and the scales of the displays. Row functions of
// the engine-wide property table over the pixel scale of the engine core.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"

class KvExecutionContext;

// Errors of these settings.
enum : uint16_t {
    kKvPixelScaleErrorNotPositive = 801,
    kKvPixelScaleErrorCantSetScale = 803,
    kKvPixelScaleErrorCantToggleScaling = 804,
};

namespace KvPixelScaleSettings {
void getPixelScale(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPixelScale(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSystemPixelScale(KvExecutionContext &, const KvPropertyTarget &, void *);
void getUsePixelScaling(KvExecutionContext &, const KvPropertyTarget &, void *);
void setUsePixelScaling(KvExecutionContext &, const KvPropertyTarget &, void *);
void getScreenPixelScale(KvExecutionContext &, const KvPropertyTarget &, void *);
void getScreenPixelScales(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvPixelScaleSettings
