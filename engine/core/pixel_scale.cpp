/*
 * Holds the scaling flag and the current scale, and puts every decision about them to a table of
 * platform functions. That table is the installed one or else the platform's own. Initialization
 * sets both values directly; later changes go through one helper that tells the platform only when
 * the scale really changes.
 */
#include "engine/core/pixel_scale.h"

#include <new>

#include "engine/core/screen.h"

namespace {

bool s_enabled = false;
float s_scale = 1.0f;
const KvPixelScalePlatform *s_platform = nullptr;

const KvPixelScalePlatform &Platform() {
    return s_platform != nullptr ? *s_platform : KvPlatformPixelScaleHooks();
}

// The new scale is stored before the call, so a hook that reads it back sees the new value.
void ChangeScale(float scale) {
    if (scale == s_scale)
        return;
    s_scale = scale;
    if (Platform().scaleChanged != nullptr)
        Platform().scaleChanged();
}

} // namespace

void KvPixelScaleUsePlatform(const KvPixelScalePlatform *platform) {
    s_platform = platform;
}

void KvPixelScaleInitialize(void) {
    const KvPixelScalePlatform &platform = Platform();
    // This hook and scaleChanged may be null; the others are called without a test and must be
    // set.
    if (platform.initialize != nullptr)
        platform.initialize();
    s_enabled = platform.isSupported();
    s_scale = s_enabled ? float(platform.defaultScale()) : 1.0f;
}

double KvPixelScaleGet(void) {
    return s_scale;
}

void KvPixelScaleSet(double scale) {
    // Narrowed before the comparison, so setting 1.1 twice compares equal and reports one change.
    if (s_enabled)
        ChangeScale(float(scale));
}

bool KvPixelScalingIsEnabled(void) {
    return s_enabled;
}

void KvPixelScalingSetEnabled(bool enabled) {
    if (enabled == s_enabled || !Platform().canToggleScaling())
        return;
    s_enabled = enabled;
    ChangeScale(enabled ? float(Platform().defaultScale()) : 1.0f);
}

bool KvPixelScaleCanToggleScaling(void) {
    return Platform().canToggleScaling();
}

bool KvPixelScaleCanSetScale(void) {
    return Platform().canSetScale();
}

double KvPixelScaleGetSystemScale(void) {
    return Platform().systemScale();
}

double KvPixelScaleGetLogicalToDeviceFactor(void) {
    double system = Platform().systemScale();
    // A scale of 1.5 on a system scale of 2 gives 0.75; a system scale of zero or less is left out
    // of the division.
    return system > 0 ? s_scale / system : s_scale;
}

bool KvPixelScaleListScreens(bool allScreens, double *&r_scales, uint32_t &r_count) {
    r_scales = nullptr;
    r_count = 0;
    const KvDisplayInfo *displays = nullptr;
    uint32_t count = g_screen != nullptr ? g_screen->getDisplays(false, displays) : 0;
    // Having no displays is a success with an empty list; false means only that memory ran out.
    if (count == 0)
        return true;
    if (!allScreens)
        count = 1;
    double *scales = new (std::nothrow) double[count];
    if (scales == nullptr)
        return false;
    for (uint32_t i = 0; i < count; i++)
        scales[i] = displays[i].pixelScale;
    r_scales = scales;
    r_count = count;
    return true;
}
