// The screens in engine coordinates: y grows downwards from the highest top
// edge of all screens (the desktop height H in the window server's y-up
// coordinates), x is the window server's. Points and rectangles map with
// y' = H - y (a rectangle's bottom edge becoming its top), truncated
// towards zero; on X's single y-down root the mapping is the identity.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "platform/shared/standin_screens.h"

struct KvDisplayInfo;

// The largest top edge of the screens; 0 when that is below 0.
double KvPlatformGetDesktopHeight(void);
uint32_t KvPlatformGetScreenCount(void);
// An index without a screen gives an empty rectangle at (0, H).
KvRectangle KvPlatformGetScreenViewport(uint32_t index);
KvRectangle KvPlatformGetScreenWorkarea(uint32_t index);
float KvPlatformGetScreenPixelScale(uint32_t index);

KvPoint KvPlatformMapScreenNSPointToKvPoint(double x, double y);
void KvPlatformMapScreenKvPointToNSPoint(KvPoint point, double &r_x, double &r_y);
KvRectangle KvPlatformMapScreenNSRectToKvRect(const KvStandinScreen::Frame &frame);
KvStandinScreen::Frame KvPlatformMapScreenKvRectToNSRect(const KvRectangle &rect);

// One record per screen in the window server's order; a new array freed
// with KvMemoryDeallocate. False only when it cannot be allocated.
bool KvMacFetchDisplays(KvDisplayInfo *&r_displays, uint32_t &r_count);

// The display device's constraint of a window's rectangle: within the work
// area (the main screen's for modes below 5, else that of the display
// nearest the rectangle), leaving room for a title bar (13 for a palette,
// 22 else) and a margin of 10 right and below on windows with a title bar
// up to mode 6; a resizable window is cut to fit rather than moved off.
void KvMacConstrainWindowRect(KvRectangle &x_rect, const KvRectangle &workarea, bool titleBar, uint32_t mode,
                              bool resizable);
