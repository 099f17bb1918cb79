// The stand-in desktop's system values.
#include "platform/macos/engine/mac_system_values.h"

#include "engine/core/engine_types.h"

namespace {

// The desktop's defaults: half a second between the clicks of a double
// click, the caret's blink period when none is set, a light blue behind
// selected text.
constexpr double kDoubleClickSeconds = 0.5;
constexpr int32_t kDefaultBlinkPeriod = 567;
constexpr double kSelectedTextRGB[3] = {0.70, 0.84, 1.0};

// Scales a fraction from 0 to 1 to 16 bits and drops the remainder: 0.84 gives 55049 and 1.0 gives
// 65535. A value above 1 would not fit the result.
uint16_t Component(double value) { return uint16_t(value * 0xFFFF); }

} // namespace

// Each group of numbers accepts one value type. The type is compared before r_value is written,
// since a void pointer can't tell what storage stands behind it.
bool KvPlatformGetSystemProperty(uint32_t number, uint32_t type, void *r_value) {
    switch (number) {
    case kKvMacSystemValueDoubleClickInterval:
    case kKvMacSystemValueBlinkPeriod:
    case kKvMacSystemValueMaximumCursorSize:
    case kKvMacSystemValueCursorSupport: {
        // This check keeps a 32-bit store from landing in a caller's bool or colour.
        if (type != kKvMacSystemValueInt)
            return false;
        // One of the four branches below always sets the value; the last else stands for cursor
        // support, so a number added to this group needs its own branch before it.
        int32_t value = 0;
        if (number == kKvMacSystemValueDoubleClickInterval)
            value = int32_t(kDoubleClickSeconds * 1000);
        else if (number == kKvMacSystemValueBlinkPeriod)
            value = kDefaultBlinkPeriod;
        else if (number == kKvMacSystemValueMaximumCursorSize)
            value = 256;
        else
            value = 3;
        *static_cast<int32_t *>(r_value) = value;
        return true;
    }
    case kKvMacSystemValueHiliteColor:
    case kKvMacSystemValueAccentColor: {
        if (type != kKvMacSystemValueColor)
            return false;
        // This is the accent colour, which the highlight request replaces on the next lines.
        KvColor color = {0, 0, 0x8080};
        if (number == kKvMacSystemValueHiliteColor)
            color = {Component(kSelectedTextRGB[0]), Component(kSelectedTextRGB[1]), Component(kSelectedTextRGB[2])};
        *static_cast<KvColor *>(r_value) = color;
        return true;
    }
    case kKvMacSystemValueDarkAppearance:
        if (type != kKvMacSystemValueBool)
            return false;
        *static_cast<bool *>(r_value) = false;
        return true;
    default:
        return false;
    }
}
