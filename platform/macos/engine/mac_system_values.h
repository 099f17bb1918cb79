// The desktop's system values the display device reads by number: 1 the
// double-click interval and 2 the caret blink period (int milliseconds), 3
// the selected-text colour and 4 the accent colour (KvColor), 5 the largest
// cursor and 6 the cursor image support (int: 3, colour with alpha), 8 the
// dark appearance (bool). The stand-in desktop has the system's defaults
// and no settings of its own.
#pragma once

#include <cstdint>

enum : uint32_t {
    kKvMacSystemValueDoubleClickInterval = 1,
    kKvMacSystemValueBlinkPeriod = 2,
    kKvMacSystemValueHiliteColor = 3,
    kKvMacSystemValueAccentColor = 4,
    kKvMacSystemValueMaximumCursorSize = 5,
    kKvMacSystemValueCursorSupport = 6,
    kKvMacSystemValueDarkAppearance = 8,
};
// Value types of the calls.
enum : uint32_t {
    kKvMacSystemValueInt = 1,
    kKvMacSystemValueColor = 2,
    kKvMacSystemValueBool = 3,
};

// False, with the value untouched, for an unknown number or a type that is
// not the number's.
bool KvPlatformGetSystemProperty(uint32_t number, uint32_t type, void *r_value);
