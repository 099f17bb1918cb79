// The backdrop: a window over the main screen, below every other window,
// filled with the backdrop colour, or tiled with the backdrop pattern over
// it, while a script shows it. A press in it
// sends "mouseDownInBackdrop" and its release "mouseUpInBackdrop" with the
// button number (1-3) to the current card of the default stack. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

struct KvImageBitmap;

void KvMacBackdropShow(void);
// Nothing when it is not showing.
void KvMacBackdropHide(void);
// The pattern (straight colours) is copied; none fills with the colour.
void KvMacBackdropConfigure(const KvColor &color, const KvImageBitmap *pattern);
bool KvMacBackdropIsShowing(void);
// The backdrop's stand-in window; 0 before it is first shown.
uint32_t KvMacBackdropWindow(void);
// Platform buttons (0 left, 1 middle, 2 right).
void KvMacBackdropMouse(uint32_t button, bool down);
// Destroys the window (the display device closes).
void KvMacBackdropClose(void);
