/*
 * Connects the pixel-scale properties to the pixel-scale functions of the engine core, moving one
 * value between storage and the core per call. The setters ask whether the change is possible and
 * throw an error when it is not; the screen getters report a failed listing through the context's
 * status.
 */
#include "engine/objects/model/pixel_scale_settings.h"

#include "engine/core/pixel_scale.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/setting_accessors.h"

using namespace KvSettingAccess;

namespace KvPixelScaleSettings {

void getPixelScale(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    RealAt(storage) = KvPixelScaleGet();
}

// A scale that is not positive is refused before the platform is asked.
void setPixelScale(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    double scale = RealAt(storage);
    // The comparison is negated so that a NaN is refused along with 0 and negative numbers.
    if (!(scale > 0)) {
        context.throwError(kKvPixelScaleErrorNotPositive);
        return;
    }
    if (!KvPixelScaleCanSetScale()) {
        context.throwError(kKvPixelScaleErrorCantSetScale);
        return;
    }
    KvPixelScaleSet(scale);
}

void getSystemPixelScale(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    double scale = KvPixelScaleGetSystemScale();
    // A system scale of 0, below 0 or NaN reads as 1.
    RealAt(storage) = scale > 0 ? scale : 1.0;
}

void getUsePixelScaling(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = KvPixelScalingIsEnabled();
}

void setUsePixelScaling(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // This is asked before the value is looked at, so even writing the current state is refused
    // where scaling cannot be toggled.
    if (!KvPixelScaleCanToggleScaling()) {
        context.throwError(kKvPixelScaleErrorCantToggleScaling);
        return;
    }
    KvPixelScalingSetEnabled(BoolAt(storage));
}

// Without a display the scale is the identity.
void getScreenPixelScale(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    double *scales = nullptr;
    uint32_t count = 0;
    if (!KvPixelScaleListScreens(false, scales, count)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Only the first scale is used and the array is freed here; getScreenPixelScales passes its
    // array on in the list instead.
    RealAt(storage) = count != 0 ? scales[0] : 1.0;
    delete[] scales;
}

void getScreenPixelScales(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvPropertyList &list = *static_cast<KvPropertyList *>(storage);
    double *scales = nullptr;
    uint32_t count = 0;
    if (!KvPixelScaleListScreens(true, scales, count)) {
        context.status = kKvEngineStatusError;
        return;
    }
    list = {count, scales};
}

} // namespace KvPixelScaleSettings
