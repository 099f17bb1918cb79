// The platform mouse state machine: which buttons are down, which window
// has the mouse, capture, click series and drag detection. It turns raw
// window-server mouse events into the engine's mouse handlers (enter,
// leave, move, down, up, release outside, drag, scroll). Points are screen
// points (top-left origin); times are milliseconds. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

// Platform buttons (0 left, 1 middle, 2 right). A left press with Control
// held is the right button for the press and its release.
void KvPlatformHandleMousePress(uint32_t button, bool down, double time);
// The window under the point comes from the caller (the window server
// knows it); a captured mouse stays with its window.
void KvPlatformHandleMouseMove(KvPoint screenPoint, uint32_t windowUnder);
// Sends the same point again.
void KvPlatformResendMousePosition(void);
void KvPlatformHandleMouseScroll(double dx, double dy);
// The platform's modifier bits; the engine hears only of a change.
void KvPlatformHandleModifiersChanged(uint16_t modifiers);
// After the window server's own tracking: every button still down is
// released quietly and the click series ends.
void KvPlatformSyncMouseAfterTracking(void);
void KvPlatformGrabPointer(uint32_t window);
void KvPlatformUngrabPointer(void);
void KvPlatformHandleLiveResizeBegin(void);
void KvPlatformHandleLiveResizeEnd(void);

// The window that has the mouse, 0 when none.
uint32_t KvPlatformGetMouseWindow(void);
// The last screen point the mouse was seen at.
KvPoint KvPlatformGetMouseScreenPoint(void);
// Forgets everything (a display device that closes, tests).
void KvPlatformResetMouseState(void);
