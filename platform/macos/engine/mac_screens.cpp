// The stand-in's screens mapped to engine coordinates.
#include "platform/macos/engine/mac_screens.h"

#include <algorithm>
#include <vector>

#include "engine/core/screen.h"
#include "foundation/kv_memory.h"

namespace {

// The fraction is dropped, so 10.9 gives 10 and -10.9 gives -10. The whole part must fit in 16
// bits, as the conversion is undefined beyond that.
int16_t Truncated(double value) { return int16_t(value); }

} // namespace

// Worked out anew on each call, so coordinates mapped before the screens changed may belong to
// another height.
double KvPlatformGetDesktopHeight(void) {
    double height = 0;
    for (const KvStandinScreen &screen : KvStandinGetScreens())
        height = std::max(height, screen.frame.y + screen.frame.height);
    return height;
}

uint32_t KvPlatformGetScreenCount(void) { return uint32_t(KvStandinGetScreens().size()); }

KvPoint KvPlatformMapScreenNSPointToKvPoint(double x, double y) {
    return KvPoint{Truncated(x), Truncated(KvPlatformGetDesktopHeight() - y)};
}

void KvPlatformMapScreenKvPointToNSPoint(KvPoint point, double &r_x, double &r_y) {
    r_x = point.x;
    r_y = KvPlatformGetDesktopHeight() - point.y;
}

// The top edge is what gets flipped: with a desktop height of 900, a frame at y 100 and 300 high
// gets y 500.
KvRectangle KvPlatformMapScreenNSRectToKvRect(const KvStandinScreen::Frame &frame) {
    double top = KvPlatformGetDesktopHeight() - (frame.y + frame.height);
    return KvRectangle{Truncated(frame.x), Truncated(top), uint16_t(frame.width), uint16_t(frame.height)};
}

// Undoes the mapping above: y 500 and height 300 under a desktop height of 900 give a bottom edge
// of 100.
KvStandinScreen::Frame KvPlatformMapScreenKvRectToNSRect(const KvRectangle &rect) {
    double bottom = KvPlatformGetDesktopHeight() - (double(rect.y) + rect.height);
    return KvStandinScreen::Frame{double(rect.x), bottom, double(rect.width), double(rect.height)};
}

KvRectangle KvPlatformGetScreenViewport(uint32_t index) {
    std::vector<KvStandinScreen> screens = KvStandinGetScreens();
    // KvMacFetchDisplays counts the screens in a separate call, so this check also covers a list
    // that has become shorter since.
    if (index >= screens.size())
        return KvRectangle{0, Truncated(KvPlatformGetDesktopHeight()), 0, 0};
    return KvPlatformMapScreenNSRectToKvRect(screens[index].frame);
}

KvRectangle KvPlatformGetScreenWorkarea(uint32_t index) {
    std::vector<KvStandinScreen> screens = KvStandinGetScreens();
    if (index >= screens.size())
        return KvRectangle{0, Truncated(KvPlatformGetDesktopHeight()), 0, 0};
    return KvPlatformMapScreenNSRectToKvRect(screens[index].visibleFrame);
}

// Gives 1 for an index without a screen and for a scale that is not positive, so the result can be
// divided by.
float KvPlatformGetScreenPixelScale(uint32_t index) {
    std::vector<KvStandinScreen> screens = KvStandinGetScreens();
    return index < screens.size() && screens[index].backingScale > 0 ? float(screens[index].backingScale) : 1.0f;
}

bool KvMacFetchDisplays(KvDisplayInfo *&r_displays, uint32_t &r_count) {
    uint32_t count = KvPlatformGetScreenCount();
    KvDisplayInfo *displays = nullptr;
    // Having no screens is answered like a failed allocation, with a null array and a count of 0.
    if (count == 0 || !KvMemoryNewArray(count, displays)) {
        r_displays = nullptr;
        r_count = 0;
        return false;
    }
    for (uint32_t index = 0; index < count; index++)
        displays[index] = KvDisplayInfo{index, KvPlatformGetScreenViewport(index), KvPlatformGetScreenWorkarea(index),
                                        KvPlatformGetScreenPixelScale(index)};
    r_displays = displays;
    r_count = count;
    return true;
}

void KvMacConstrainWindowRect(KvRectangle &x_rect, const KvRectangle &workarea, bool titleBar, uint32_t mode,
                              bool resizable) {
    int32_t areaX = workarea.x, areaY = workarea.y;
    int32_t areaWidth = workarea.width, areaHeight = workarea.height;
    int32_t margin = 0, widthLimit = areaWidth, heightLimit = areaHeight;
    // A work area of 1000 by 800 at (0, 0) with an allowance of 22 becomes 778 high from y 22, and
    // the limits are 980 and 766.
    if (titleBar && mode <= 6) {
        int32_t allowance = mode == 4 ? 13 : 22;
        areaY += allowance;
        areaHeight -= allowance;
        margin = 10;
        widthLimit = areaWidth - 20;
        heightLimit = areaHeight - 12;
    }
    // The left and top edges are brought in first. The right and bottom checks come later and win
    // when both cannot hold.
    int32_t x = std::max<int32_t>(x_rect.x, areaX), y = std::max<int32_t>(x_rect.y, areaY);
    int32_t width = x_rect.width, height = x_rect.height;
    // In that area a window 300 wide at x 900 would end at 1200, past 990, and moves to x 690. A
    // resizable one 1200 wide is cut to 980 and placed at x 10.
    if (x + width > areaX + areaWidth - margin) {
        if (resizable && width > widthLimit)
            width = std::max(widthLimit, 0);
        x = areaX + areaWidth - width - margin;
    }
    if (y + height > areaY + areaHeight - margin) {
        // The limit can be negative in a very small work area, and the unsigned cast at the end
        // would wrap it without the clamp to 0.
        if (resizable && height > heightLimit)
            height = std::max(heightLimit, 0);
        y = areaY + areaHeight - margin - height;
    }
    x_rect = KvRectangle{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
}
