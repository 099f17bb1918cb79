// What a stack's window looks like on the desktop, from the stack's mode and
// decorations: its style (1 document, 2 palette, 3 dialog, 4 utility, 5
// popup, 6 status) and the widgets its frame has. The stack-window code
// gives the result to the stand-in window as it makes it.
#pragma once

#include <cstdint>

#include "platform/macos/standin/window_standin.h"

struct KvMacWindowLookInput {
    uint32_t mode;
    // The stack's decorations word, when the stack has one set.
    bool decorationsGiven;
    uint16_t decorations;
    bool resizable;
    bool shaped;
    // The engine's hidePalettes setting.
    bool hidePalettes;
};

// Style, widgets, shadow, live resizing and hide-when-inactive; the other
// fields keep their defaults.
KvStandinWindowLook KvMacWindowLookFor(const KvMacWindowLookInput &input);
