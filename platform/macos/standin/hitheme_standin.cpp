#include "platform/macos/standin/hitheme_standin.h"

namespace {

struct BrushColour {
    ThemeBrush brush;
    uint32_t rgb;
};

// Window backgrounds by kind, active then inactive; an inactive window is
// drawn paler.
constexpr uint32_t kActiveBackground = 0xC0C0C0;
constexpr uint32_t kInactiveBackground = 0xE0E0E0;
const BrushColour kBrushes[] = {
    {1, kActiveBackground},  {2, kInactiveBackground}, // dialogs and other modes
    {5, kActiveBackground},  {6, kInactiveBackground}, // modeless
    {7, kActiveBackground},  {8, kInactiveBackground}, // palettes
    {15, kActiveBackground},                           // documents
    {51, kActiveBackground},                           // drawers
};

double Channel(uint32_t rgb, int shift) { return double((rgb >> shift) & 0xFF) / 255.0; }

} // namespace

OSStatus HIThemeSetFill(ThemeBrush brush, void *, CGContextRef context, HIThemeOrientation) {
    if (context == nullptr)
        return kHIThemeParamErr;
    for (const BrushColour &row : kBrushes)
        if (row.brush == brush) {
            CGContextSetRGBFillColor(context, Channel(row.rgb, 16), Channel(row.rgb, 8), Channel(row.rgb, 0), 1.0);
            return kHIThemeNoErr;
        }
    return kHIThemeParamErr;
}
