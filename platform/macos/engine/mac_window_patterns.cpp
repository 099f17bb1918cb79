/*
 * Paints a theme brush into a small bitmap, makes a fill pattern of it and keeps the pattern in a
 * table for reuse. A request turns the mode and active state into a slot and a brush, builds the
 * pattern if the slot is still empty, and hands out the pointer stored there. A failed build
 * leaves the slot null.
 */
#include "platform/macos/engine/mac_window_patterns.h"

#include "engine/drawing/pattern.h"
#include "graphics/kv_g_image.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/standin/hitheme_standin.h"

namespace {

constexpr size_t kTileSide = 64;
constexpr size_t kTileRowBytes = kTileSide * 4;

KvPattern *s_patterns[8] = {};

struct PatternSlot {
    uint32_t slot;
    ThemeBrush brush;
};

// Active windows take the lower slot and brush of a pair: mode 3 gives slot 1 with brush 5 when
// active, slot 2 with brush 6 when not. Modes 1, 2 and 13 look the same either way. Slots must
// stay below the table's size of 8.
PatternSlot SlotOfMode(uint32_t mode, bool active) {
    uint32_t a = active ? 1 : 0;
    switch (mode) {
    case 1:
    case 2:
        return {0, 15};
    case 3:
        return {2 - a, ThemeBrush(6 - a)};
    case 4:
        return {4 - a, ThemeBrush(8 - a)};
    case 13:
        return {5, 51};
    default:
        return {7 - a, ThemeBrush(2 - a)};
    }
}

// A tile filled with the brush. The context draws in the engine's own
// pixel words, so the raster reads its pixels as they were drawn.
KvPattern *MakePattern(ThemeBrush brush) {
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    CGContextRef context =
        space != nullptr ? CGBitmapContextCreate(nullptr, kTileSide, kTileSide, 8, kTileRowBytes, space,
                                                 KvMacCGBitmapInfoForRaster(kKvGRasterFormatPremultipliedARGB))
                         : nullptr;
    KvPattern *pattern = nullptr;
    if (context != nullptr) {
        HIThemeSetFill(brush, nullptr, context, kHIThemeOrientationNormal);
        CGContextFillRect(context, CGRectMake(0, 0, kTileSide, kTileSide));
        CGContextFlush(context);
        // The raster points into the context's own memory, so the pattern has to be made before
        // the context is released.
        KvGRaster raster{kKvGRasterFormatPremultipliedARGB, uint32_t(CGBitmapContextGetWidth(context)),
                         uint32_t(CGBitmapContextGetHeight(context)),
                         uint32_t(CGBitmapContextGetBytesPerRow(context)), CGBitmapContextGetData(context)};
        if (!KvPatternCreateWithImage(raster, 1.0f, 0, pattern))
            pattern = nullptr;
        CGContextRelease(context);
    }
    if (space != nullptr)
        CGColorSpaceRelease(space);
    return pattern;
}

} // namespace

bool KvMacGetWindowBackgroundPattern(uint32_t mode, bool active, KvPattern *&r_pattern) {
    PatternSlot slot = SlotOfMode(mode, active);
    if (s_patterns[slot.slot] == nullptr)
        s_patterns[slot.slot] = MakePattern(slot.brush);
    r_pattern = s_patterns[slot.slot];
    return r_pattern != nullptr;
}
