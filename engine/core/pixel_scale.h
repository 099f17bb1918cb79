// The engine's one pixel scale: the factor between stack coordinates and the
// screen's device pixels, and whether pixel scaling is in use. The platform
// layer decides what may change; KvPixelScaleInitialize asks it at engine
// open. Engine thread only.
#pragma once

#include <cstdint>

// What the platform layer answers about scaling.
struct KvPixelScalePlatform {
    // Prepares the process for scaling.
    void (*initialize)(void);
    bool (*isSupported)(void);
    // Whether scaling may be switched on and off, and the scale set.
    bool (*canToggleScaling)(void);
    bool (*canSetScale)(void);
    // The scale used when scaling is on, and the system's own scale.
    double (*defaultScale)(void);
    double (*systemScale)(void);
    // Called after the scale changed.
    void (*scaleChanged)(void);
};

// The platform's answers; each player's platform layer defines it.
const KvPixelScalePlatform &KvPlatformPixelScaleHooks(void);
// Uses these answers instead of the platform's (none puts the platform's
// back); for tests of other platforms' rules.
void KvPixelScaleUsePlatform(const KvPixelScalePlatform *platform);

void KvPixelScaleInitialize(void);
double KvPixelScaleGet(void);
// While scaling is in use; otherwise nothing changes.
void KvPixelScaleSet(double scale);
bool KvPixelScalingIsEnabled(void);
// Nothing happens when the flag is unchanged or the platform refuses; else
// the scale becomes the default scale (on) or 1 (off).
void KvPixelScalingSetEnabled(bool enabled);
bool KvPixelScaleCanToggleScaling(void);
bool KvPixelScaleCanSetScale(void);
double KvPixelScaleGetSystemScale(void);
// The scale over the system's scale.
double KvPixelScaleGetLogicalToDeviceFactor(void);
// One scale per display (only the first unless all), a new[] array the
// caller deletes; none and 0 without displays.
bool KvPixelScaleListScreens(bool allScreens, double *&r_scales, uint32_t &r_count);
