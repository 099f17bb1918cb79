// The theme's window backgrounds as fill patterns, for a stack whose
// background no object sets while the Mac theme is current.
#pragma once

#include <cstdint>

struct KvPattern;

// The pattern of a window of the mode (1 and 2 top level, 3 modeless, 4
// palette, 13 drawer, others dialogs), active or not. Made once per slot
// and kept for the process: the caller does not release it. False when it
// cannot be made (a later call tries again).
bool KvMacGetWindowBackgroundPattern(uint32_t mode, bool active, KvPattern *&r_pattern);
