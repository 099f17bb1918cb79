// An engine drag the window server tracks (windows shown on X): the
// pointer's moves over our windows are the drag's enter, move and leave
// there, in-process; away from them the window server offers the drag to
// the program under the pointer. It ends at the button's release (the
// drop) or at Escape (none).
#pragma once

#include <cstdint>

#include "engine/core/screen.h"

// False when the window server tracks no drags; else r_action is the
// engine action the drop took (0 none).
bool KvMacRunServerDrag(KvWindowId window, uint32_t allowed, uint32_t &r_action);
