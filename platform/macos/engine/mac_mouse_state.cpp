// The mouse state machine over the stand-in's windows.
#include "platform/macos/engine/mac_mouse_state.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "platform/macos/engine/mac_window_events.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// Turns button, move, scroll and modifier reports into engine mouse callbacks, using one state
// shared by the functions here. Moves choose the window that receives events, so a move must have
// entered a window before a press in it counts. While a button is held or a grab is in force that
// window stays fixed, and moves and releases keep reaching it. Presses feed the click count and
// the drag test, which both measure from the last press.
constexpr uint16_t kControlBit = 0x8;

struct MouseState {
    uint32_t pressed = 0;
    // The window receiving events, 0 for none; it can differ from windowUnder while captured.
    uint32_t window = 0;
    bool captured = false;
    // Set by KvPlatformGrabPointer; it makes a release outside the window count as an ordinary
    // mouse up.
    bool grabRequested = false;
    // Stays -1 until a drag is reported, which limits a press to one drag callback.
    int32_t dragButton = -1;
    bool controlClick = false;
    uint16_t modifiers = 0;
    double lastClickTime = 0;
    uint32_t clickCount = 0;
    int32_t lastClickButton = -1;
    KvPoint lastClickPosition = {0, 0};
    KvPoint screenPoint = {0, 0};
    KvPoint localPoint = {0, 0};
    // What the window server last said was under the mouse.
    uint32_t windowUnder = 0;
};

MouseState &State() {
    static MouseState state;
    return state;
}

// Subtracts the content frame's origin: screen (130, 70) over a frame at (100, 50) gives (30, 20).
// Without a frame r_local is left unset.
bool LocalPoint(uint32_t window, KvPoint screenPoint, KvPoint &r_local) {
    KvRectangle frame;
    if (!KvStandinWindowGetContentFrame(window, frame))
        return false;
    r_local = {int16_t(screenPoint.x - frame.x), int16_t(screenPoint.y - frame.y)};
    return true;
}

int32_t Sign(double value) {
    // NaN fails both comparisons below and would otherwise give 0.
    if (std::isnan(value))
        return 1;
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

} // namespace

void KvPlatformHandleMousePress(uint32_t button, bool down, double time) {
    MouseState &state = State();
    // Shifting a 32-bit value by 32 or more is undefined.
    if (button > 31)
        return;
    uint32_t bit = 1u << button;
    // A second press: the release went to a window that closed during the
    // press, so the capture is over and the mouse is over what it is over.
    if (down && (state.pressed & bit) != 0) {
        state.pressed &= ~bit;
        if (state.pressed == 0) {
            state.captured = false;
            state.grabRequested = false;
            state.dragButton = -1;
            // With the capture gone this may switch windows, so the new press goes to the window
            // now under the mouse.
            KvPlatformHandleMouseMove(state.screenPoint, state.windowUnder);
        }
    }
    // Drops a release whose press was not recorded, such as one KvPlatformSyncMouseAfterTracking
    // has already ended.
    if (((state.pressed & bit) != 0) == down)
        return;
    if (down && state.window == 0)
        return;
    state.pressed = down ? (state.pressed | bit) : (state.pressed & ~bit);
    // Read before the last release clears it below.
    bool grabWasRequested = state.grabRequested;
    if (state.pressed != 0)
        state.captured = true;
    else {
        state.captured = false;
        state.grabRequested = false;
        state.dragButton = -1;
    }
    uint32_t reported = button;
    // Control with button 0 is reported as button 2. The flag makes the release match even if
    // Control is let go first.
    if (button == 0 && down && (state.modifiers & kControlBit) != 0) {
        state.controlClick = true;
        reported = 2;
    } else if (button == 0 && !down && state.controlClick)
        reported = 2;
    uint32_t window = state.window;
    if (!down) {
        uint32_t under = state.windowUnder;
        state.controlClick = false;
        if (window == 0)
            return;
        // Released outside without a grab: the engine gets a release instead of a mouse up, and
        // the click series ends.
        if (!grabWasRequested && under != window) {
            state.clickCount = 0;
            state.lastClickTime = 0;
            KvEngineOnMouseRelease(KvWindowId(window), reported, false);
            return;
        }
        // The double-click interval thus runs from the release to the next press.
        if (int32_t(reported) == state.lastClickButton)
            state.lastClickTime = time;
        KvEngineOnMouseUp(KvWindowId(window), reported, state.clickCount);
        return;
    }
    // Counts from 0: a single click gives 0, a double click 1, a triple click 2. A different
    // reported button starts over.
    bool series = time - state.lastClickTime < double(g_doubleClickInterval) &&
                  std::abs(state.screenPoint.x - state.lastClickPosition.x) < g_doubleClickDelta &&
                  std::abs(state.screenPoint.y - state.lastClickPosition.y) < g_doubleClickDelta &&
                  int32_t(reported) == state.lastClickButton;
    state.clickCount = series ? state.clickCount + 1 : 0;
    state.lastClickButton = int32_t(reported);
    state.lastClickPosition = state.screenPoint;
    KvEngineOnMouseDown(KvWindowId(window), reported, state.clickCount);
}

void KvPlatformHandleMouseMove(KvPoint screenPoint, uint32_t windowUnder) {
    MouseState &state = State();
    state.windowUnder = windowUnder;
    bool changed = false;
    if (!state.captured && windowUnder != state.window) {
        uint32_t old = state.window;
        state.window = windowUnder;
        changed = true;
        if (old != 0)
            KvEngineOnMouseLeave(KvWindowId(old));
        // The leave callback may re-enter and change the window, so enter is sent only if it still
        // holds.
        if (windowUnder != 0 && state.window == windowUnder)
            KvEngineOnMouseEnter(KvWindowId(windowUnder));
    }
    state.screenPoint = screenPoint;
    uint32_t window = state.window;
    KvPoint local;
    if (window == 0 || !LocalPoint(window, screenPoint, local))
        return;
    // A window change forces a move even when the local coordinates happen to be equal.
    if (changed || local.x != state.localPoint.x || local.y != state.localPoint.y) {
        state.localPoint = local;
        KvEngineOnMouseMove(KvWindowId(window), local);
    }
    // The move callback may have changed the window, hence the second check. Distance on either
    // axis alone starts the drag.
    if (state.pressed != 0 && state.dragButton == -1 && state.window == window &&
        (std::abs(screenPoint.x - state.lastClickPosition.x) >= g_dragDelta ||
         std::abs(screenPoint.y - state.lastClickPosition.y) >= g_dragDelta)) {
        state.dragButton = state.lastClickButton;
        KvEngineOnMouseDrag(KvWindowId(window));
    }
}

// Recomputes the local point from the stored position, so a window that moved under a still mouse
// gets a move.
void KvPlatformResendMousePosition(void) {
    MouseState &state = State();
    KvPlatformHandleMouseMove(state.screenPoint, state.windowUnder);
}

void KvPlatformHandleMouseScroll(double dx, double dy) {
    MouseState &state = State();
    if (state.window == 0 || (dx == 0 && dy == 0))
        return;
    // Only the direction is passed on: 3.7 becomes 1 and -0.2 becomes -1.
    KvEngineOnMouseScroll(KvWindowId(state.window), Sign(dx), Sign(dy));
}

void KvPlatformHandleModifiersChanged(uint16_t modifiers) {
    MouseState &state = State();
    if (modifiers == state.modifiers)
        return;
    state.modifiers = modifiers;
    KvEngineOnModifiersChanged(modifiers);
}

void KvPlatformSyncMouseAfterTracking(void) {
    MouseState &state = State();
    if (state.window != 0) {
        // A control click went down as button 2, so its release must carry 2 as well.
        const uint32_t buttons[] = {state.controlClick ? 2u : 0u, 1u, 2u};
        for (uint32_t bit = 0; bit < 3; bit++) {
            if ((state.pressed & (1u << bit)) == 0)
                continue;
            // Cleared before the callback, so re-entrant code sees the button as up.
            state.pressed &= ~(1u << bit);
            if (state.window != 0)
                KvEngineOnMouseRelease(KvWindowId(state.window), buttons[bit], true);
        }
    }
    state.pressed = 0;
    state.captured = false;
    state.clickCount = 0;
    state.lastClickTime = 0;
    state.controlClick = false;
    state.dragButton = -1;
    // Needs the capture cleared above, or the window could not change to the one under the mouse.
    KvPlatformResendMousePosition();
}

void KvPlatformGrabPointer(uint32_t window) {
    MouseState &state = State();
    // Only the window already receiving events can grab.
    if (window == 0 || window != state.window)
        return;
    state.captured = true;
    state.grabRequested = true;
}

void KvPlatformUngrabPointer(void) {
    MouseState &state = State();
    // A held button keeps the capture; its last release ends both capture and grab.
    if (state.pressed != 0)
        return;
    state.captured = false;
    state.grabRequested = false;
}

void KvPlatformHandleLiveResizeBegin(void) {
    // The stored window is kept, so the end of the resize can send the matching enter.
    if (uint32_t window = State().window)
        KvEngineOnMouseLeave(KvWindowId(window));
}

void KvPlatformHandleLiveResizeEnd(void) {
    if (uint32_t window = State().window)
        KvEngineOnMouseEnter(KvWindowId(window));
}

uint32_t KvPlatformGetMouseWindow(void) { return State().window; }

KvPoint KvPlatformGetMouseScreenPoint(void) { return State().screenPoint; }

// Forgets held buttons, capture and window without telling the engine.
void KvPlatformResetMouseState(void) { State() = MouseState(); }
