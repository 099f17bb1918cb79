// The X11 layer's keys as the stand-in's: the key's place to the Mac
// virtual key code of that place, and the core state to the stand-in's
// modifier bits (0 shift, 1 command, 2 option, 3 control, 4 caps lock):
// Super is Command, Alt (Mod1) Option.
#pragma once

#include <cstdint>

#include "platform/shared/x11/x11_keys.h"

// -1 for a key without a Mac place.
int32_t KvX11MacKeyCodeOf(const KvX11Key &key);
uint16_t KvX11MacModifiersOfState(uint32_t state);
// The X keycode at a Mac place; 0 for none.
uint32_t KvX11MacKeycodeAt(const KvX11KeyTranslator &translator, uint16_t macKeyCode);
