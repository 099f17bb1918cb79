// halvex-mac's engine handlers of key presses and releases: each press
// goes to the dispatcher with its text and key, and is remembered until a
// release reports every press not yet released.
#pragma once

#include <cstdint>

#include "engine/core/screen.h"

// The key symbol and character (a code point, -1 none) of the window
// view's translation; the key code is the platform's.
void KvEngineOnKeyDown(KvWindowId window, int32_t keySymbol, int32_t character, uint32_t keyCode);
void KvEngineOnKeyUp(KvWindowId window);
// Forgets the presses not yet released (a display device that closes).
void KvMacKeyboardReset(void);
