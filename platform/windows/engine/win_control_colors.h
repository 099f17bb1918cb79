// The native colours of control parts, from the system colours: the
// engine's theme asks for a part's text, background, highlight and shadow.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

enum : uint32_t {
    kKvWinControlColorDisabled = 1u << 0,
    kKvWinControlColorHighlighted = 1u << 8,
};

enum : uint32_t {
    kKvWinControlColorText = 1,
    kKvWinControlColorBackground = 3,
    kKvWinControlColorHighlight = 8,
    kKvWinControlColorShadow = 9,
    kKvWinControlColorBorderHighlight = 10,
    kKvWinControlColorBorderShadow = 11,
};

// The colour of the kind for the theme control type and flags; false for
// a kind with none.
bool KvPlatformGetControlColor(uint32_t type, uint32_t state, uint32_t flags, uint32_t kind, KvColor &r_color);
