// The text font, size and style an object stores itself; whatever it does
// not store it inherits from its owner, down to the platform's defaults.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvTextAttributes {
    KvNameRef fontName; // retained; null when not stored
    uint16_t textStyle;
    uint16_t textSize;
};

// Used when neither the owner chain nor the platform gives a font.
extern const char kKvDefaultTextFont[];
constexpr uint16_t kKvDefaultTextSize = 14;
constexpr uint16_t kKvDefaultTextStyle = 0;
// The name standing for the platform's control font of the object's theme.
extern const char kKvDefaultFontName[];

// Theme codes; 0 on an object means inherited.
enum : uint32_t {
    kKvThemeNative = 1,
    kKvThemeLegacy = 2,
};
