// The window server's pictures of the screen, and the overlay a person
// drags a rectangle of the screen on. Offscreen there is no screen: no
// picture and no overlay. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "platform/macos/standin/cg_standin.h"

typedef uint32_t CGWindowID;
constexpr CGWindowID kCGNullWindowID = 0;

enum CGWindowListOption : uint32_t {
    kCGWindowListOptionOnScreenOnly = 1,
};

enum CGWindowImageOption : uint32_t {
    kCGWindowImageDefault = 0,
};

// The bounds (points, y down from the main screen's top) as the screen
// shows them, every window on screen included: opaque sRGB pixels, clear
// where the bounds leave the screens. Null offscreen, for empty bounds and
// for the forms of the call nothing here makes (a window list).
CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption, CGWindowID windowID,
                                   CGWindowImageOption imageOption);

// The snapshot window: shown over every screen with the crosshair until
// the mouse goes up after a press on it; the start and current points of
// the drag (top-left screen points). False when there is no screen.
bool KvStandinSnapshotWindowTrack(KvPoint &r_start, KvPoint &r_current);
