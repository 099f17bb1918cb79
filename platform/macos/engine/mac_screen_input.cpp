// The display device's mouse and keyboard queries over the stand-in.
#include "platform/macos/engine/mac_screen.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "platform/macos/engine/mac_key_translation.h"
#include "platform/macos/engine/mac_mouse_state.h"
#include "platform/macos/standin/keyboard_standin.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// getKeysDown includes this key code in its loop, so it asks about 127 codes, 0 to 126.
constexpr uint16_t kLastKeyTested = 126;

// The engine's numbers of the beep properties.
enum : int32_t {
    kBeepLoudness = 37,
    kBeepPitch = 38,
    kBeepDuration = 39,
};

// Gives null for window 0 and while there is no dispatcher, so callers can pass on a window
// lookup's answer unchecked.
KvStack *StackOfWindow(uint32_t window) {
    return window != 0 && g_dispatcher != nullptr ? g_dispatcher->findStackForWindow(KvWindowId(window)) : nullptr;
}

} // namespace

void KvMacScreen::queryMouse(int16_t &r_x, int16_t &r_y) {
    KvPoint point = KvPlatformGetMouseScreenPoint();
    // The window server knows it away from our windows too.
    KvStandinPointerLocation(point);
    r_x = point.x;
    r_y = point.y;
}

// Tells the engine of the move itself, with the window under the new point, instead of leaving
// that to a later event.
void KvMacScreen::setMouse(int16_t x, int16_t y) {
    KvPoint point = {x, y};
    KvStandinWarpPointer(point);
    KvPlatformHandleMouseMove(point, KvStandinWindowAtPoint(point));
}

KvObject *KvMacScreen::getStackAtPoint(int32_t x, int32_t y) {
    return StackOfWindow(KvStandinWindowAtPoint(KvPoint{int16_t(x), int16_t(y)}));
}

// The point is in the stack's coordinates when a stack lies under the click, otherwise in screen
// coordinates. g_clickPosition is set either way, but g_clickStack keeps its earlier stack when
// none is found. Without a click nothing is changed.
bool KvMacScreen::getMouseClick(uint16_t button, KvPoint &r_point) {
    KvStandinWindowEvent release;
    if (!KvStandinWindowTakeClick(button, release))
        return false;
    // The present mouse position serves only when the release names no window or that window's
    // frame cannot be had.
    KvPoint screenPoint = KvPlatformGetMouseScreenPoint();
    KvRectangle frame;
    // The release point counts from the window's content corner: a frame at (100, 50) and a point
    // (20, 30) give (120, 80) on screen.
    if (release.window != 0 && KvStandinWindowGetContentFrame(release.window, frame))
        screenPoint = {int16_t(frame.x + release.point.x), int16_t(frame.y + release.point.y)};
    uint32_t window = KvStandinWindowAtPoint(screenPoint);
    KvStack *stack = StackOfWindow(window);
    KvPoint local = screenPoint;
    // The frame is read again because the window now under the point need not be the one that took
    // the release.
    if (stack != nullptr && KvStandinWindowGetContentFrame(window, frame)) {
        local = stack->windowToStackLoc(KvPoint{int16_t(screenPoint.x - frame.x), int16_t(screenPoint.y - frame.y)});
        KvObjectHandleAssign(g_clickStack, stack);
    }
    g_clickPosition = local;
    r_point = local;
    return true;
}

bool KvMacScreen::getKeysDown(KvListRef &r_keys) {
    KvAutoList keys;
    if (!KvListCreateMutable(',', keys.OutRef()))
        return false;
    for (uint16_t key = 0; key <= kLastKeyTested; key++) {
        uint32_t code = KvPlatformMapKeyCode(key, 0);
        // Keys that map to code 0 are left out. Only a failed append ends the loop early, and the
        // auto list then drops what was gathered.
        if (code != 0 && CGEventSourceKeyState(0, key) && !KvListAppendFormat(keys, "%u", code))
            return false;
    }
    return KvListCopyAndRelease(keys.Take(), r_keys);
}

int32_t KvMacScreen::getBeepProperty(int32_t property) {
    switch (property) {
    case kBeepLoudness:
        return 100;
    case kBeepPitch:
        return 1440;
    case kBeepDuration:
        return 500;
    default:
        return KvScreen::getBeepProperty(property);
    }
}

void KvMacScreen::flushEvents(uint16_t kind) {
    // The kind is the index: 0 discards all four sorts of event, 1 to 4 one sort each, and
    // anything larger does nothing.
    static const uint32_t kMasks[] = {kKvStandinEventMaskMouseDown | kKvStandinEventMaskMouseUp |
                                          kKvStandinEventMaskKeyDown | kKvStandinEventMaskKeyUp,
                                      kKvStandinEventMaskMouseDown, kKvStandinEventMaskMouseUp,
                                      kKvStandinEventMaskKeyDown, kKvStandinEventMaskKeyUp};
    if (kind >= sizeof kMasks / sizeof kMasks[0])
        return;
    // Pumping first brings in events still on their way, so that they are discarded too.
    KvStandinWindowPump();
    KvStandinWindowDiscardEventsMatching(kMasks[kind]);
}
