/*
 * Answers requests for a picture of the screen, and for a selection dragged on it, by handing them
 * to the window presenter. With no presenter set, the picture is null and the selection false.
 */
#include "platform/macos/standin/window_capture_standin.h"

#include <cmath>

#include "platform/macos/standin/window_standin.h"

CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption, CGWindowID windowID,
                                   CGWindowImageOption) {
    KvStandinWindowPresenter *presenter = KvStandinWindowGetPresenter();
    if (presenter == nullptr || listOption != kCGWindowListOptionOnScreenOnly || windowID != kCGNullWindowID)
        return nullptr;
    // Rounds outward so that partly covered points are kept: x 10.5 with width 4 gives left 10 and
    // width 15 - 10 = 5.
    double left = std::floor(screenBounds.origin.x), top = std::floor(screenBounds.origin.y);
    double width = std::ceil(screenBounds.origin.x + screenBounds.size.width) - left;
    double height = std::ceil(screenBounds.origin.y + screenBounds.size.height) - top;
    // The negated test also refuses NaN, and the limits keep the casts to 16-bit fields in range.
    if (!(width >= 1 && height >= 1) || width > 65535 || height > 65535 || left < -32768 || left > 32767 ||
        top < -32768 || top > 32767)
        return nullptr;
    return presenter->captureScreen(KvRectangle{int16_t(left), int16_t(top), uint16_t(width), uint16_t(height)});
}

bool KvStandinSnapshotWindowTrack(KvPoint &r_start, KvPoint &r_current) {
    KvStandinWindowPresenter *presenter = KvStandinWindowGetPresenter();
    return presenter != nullptr && presenter->trackScreenSelection(r_start, r_current);
}
