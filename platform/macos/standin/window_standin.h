// The window layer of the application stand-in: numbered windows with an
// offscreen store in place of the window server. Each window has a content
// frame in points (top-left origin), a backing scale (1, or what
// HALVEX_STANDIN_BACKING_SCALE asks for, for tests), a visible and a key
// state, and a backing store of device pixels that drawing goes into and
// snapshots read. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "graphics/memory_stack_surface.h"
#include "platform/macos/standin/cg_standin.h"
#include "platform/macos/standin/pasteboard_standin.h"
#include "platform/macos/standin/window_cursor_standin.h"

// How the window server shows a window besides its pixels: its style (1
// document, 2 palette, 3 dialog, 4 utility, 5 popup, 6 status), the widgets
// of its frame, its opacity, and whether it ignores the mouse (clicks go to
// what lies below). A window server that cannot show a property keeps it.
// Styles of the look that are neither documents nor panels: menu panels
// (popups) and tooltips. Neither becomes the key window.
constexpr int32_t kKvStandinWindowStylePopup = 5;
constexpr int32_t kKvStandinWindowStyleTooltip = 6;

struct KvStandinWindowLook {
    int32_t style = 1;
    bool titleBar = true;
    bool closeBox = true;
    bool minimiseBox = true;
    bool zoomBox = true;
    bool resizeBox = true;
    bool shadow = true;
    bool liveResizing = false;
    bool hideWhenInactive = false;
    bool modifiedMark = false;
    bool ignoreMouse = false;
    // Below every other window (the backdrop); found at a point only where
    // no other window is.
    bool belowOthers = false;
    float opacity = 1;
    // A window that is not opaque shows what lies below through its clear
    // pixels.
    bool opaque = true;
};

// What shows the windows on a screen besides their stores (the X11
// bridge); without one they stay offscreen. Each call follows the change it
// names, on the main thread.
class KvStandinWindowPresenter {
public:
    virtual void windowCreated(uint32_t number, const KvRectangle &frame) = 0;
    virtual void windowDestroyed(uint32_t number) = 0;
    // The store may be new (a new size).
    virtual void windowFrameChanged(uint32_t number, const KvRectangle &frame) = 0;
    virtual void windowVisibilityChanged(uint32_t number, bool visible) = 0;
    virtual void windowMadeKey(uint32_t number) = 0;
    virtual void windowTitleChanged(uint32_t number, const std::string &title) = 0;
    virtual void windowLookChanged(uint32_t number, const KvStandinWindowLook &look) = 0;
    // The mask is KvStandinWindowGetMask's now (none: the whole rectangle).
    virtual void windowMaskChanged(uint32_t number) = 0;
    // The cursor over the window (none: the arrow); borrowed for the call.
    virtual void windowCursorChanged(uint32_t number, const KvStandinCursor *cursor) = 0;
    // The store's pixels in the area (device pixels) were drawn.
    virtual void windowContentChanged(uint32_t number, const KvGIntegerRectangle &area) = 0;
    // The window server's news since the last call (KvStandinWindowPump).
    virtual void service() = 0;
    virtual void beep() = 0;
    // The window's input context drops the sequence it is composing.
    virtual void textInputReset(uint32_t number) = 0;
    // What the window answered another application's drag over it (an
    // engine action: 1 move, 2 copy, 4 link, 0 refused), at each move and
    // at the drop.
    virtual void dragAnswered(uint32_t, uint32_t, bool) {}
    // An engine drag the window server tracks, from the window with the
    // items and the engine actions offered; false when it tracks none (the
    // drag's events are the ones queued). While it runs, a point away
    // from our windows is offered to the program there: its answer (an
    // engine action, 0 none); the drop answers what that program did.
    virtual bool serverDragBegin(uint32_t, const std::vector<KvStandinPasteboardItem> &, uint32_t) {
        return false;
    }
    virtual uint32_t serverDragOver(KvPoint, bool) { return 0; }
    virtual void serverDragLeave() {}
    virtual uint32_t serverDragDrop() { return 0; }
    virtual void serverDragEnd() {}
    // What the screen shows in the area (top-left screen points), or none.
    virtual CGImageRef captureScreen(const KvRectangle &) { return nullptr; }
    // The snapshot overlay over every screen: from the press to its release
    // the dragged rectangle shows; the two points (top-left screen points).
    // False when there is no screen to drag on.
    virtual bool trackScreenSelection(KvPoint &, KvPoint &) { return false; }
    // Where the pointer is on the screen (top-left screen points), and the
    // buttons held down (bit 0 left, 1 right, 2 middle).
    virtual bool pointerLocation(KvPoint &) { return false; }
    virtual bool pressedMouseButtons(uint32_t &) { return false; }
    virtual void warpPointer(KvPoint) {}

protected:
    ~KvStandinWindowPresenter() = default;
};
// None goes back to offscreen windows only.
void KvStandinWindowSetPresenter(KvStandinWindowPresenter *presenter);
KvStandinWindowPresenter *KvStandinWindowGetPresenter(void);

// A new hidden window; 0 when it cannot be made.
uint32_t KvStandinWindowCreate(const KvRectangle &contentFrame);
void KvStandinWindowDestroy(uint32_t number);
bool KvStandinWindowExists(uint32_t number);
// The visible window whose content holds the screen point (the key window
// before the others, then the newest, the backdrop last), leaving out one
// and those that ignore the mouse; 0 when none.
uint32_t KvStandinWindowAtPoint(KvPoint screenPoint, uint32_t excluded = 0);

bool KvStandinWindowGetContentFrame(uint32_t number, KvRectangle &r_frame);
// A new size gives a fresh (cleared) store.
bool KvStandinWindowSetContentFrame(uint32_t number, const KvRectangle &frame);
float KvStandinWindowGetBackingScale(uint32_t number);

void KvStandinWindowSetVisible(uint32_t number, bool visible);
bool KvStandinWindowIsVisible(uint32_t number);
// The system's alert sound, where windows are shown; offscreen, none.
void KvStandinBeep(void);
// Where windows are shown, the pointer's place on the screen (top-left
// screen points) wherever it is, the mouse buttons held now (bit 0 left,
// 1 right, 2 middle), and a move of the pointer; offscreen only the
// windows' events tell, so the queries answer false.
bool KvStandinPointerLocation(KvPoint &r_point);
bool KvStandinPressedMouseButtons(uint32_t &r_buttons);
void KvStandinWarpPointer(KvPoint point);
// The key sequence the window server composes for the window (a dead key)
// is dropped: the next key types itself.
void KvStandinWindowResetTextInput(uint32_t number);
// The title (UTF-8) as the window server shows it.
void KvStandinWindowSetTitle(uint32_t number, const std::string &title);
// A window is made with the default look; Get answers false without the
// window.
void KvStandinWindowSetLook(uint32_t number, const KvStandinWindowLook &look);
bool KvStandinWindowGetLook(uint32_t number, KvStandinWindowLook &r_look);
// The cursor the window shows (retained; none for the arrow); Get borrows.
void KvStandinWindowSetCursor(uint32_t number, KvStandinCursor *cursor);
KvStandinCursor *KvStandinWindowGetCursor(uint32_t number);
// The key window gets the keys; 0 when none.
void KvStandinWindowMakeKey(uint32_t number);
// The window server made the window key (its focus event): recorded, not
// asked of the server again, which may have moved the focus on since.
void KvStandinWindowNoteKey(uint32_t number);
uint32_t KvStandinWindowGetKey(void);

// Windows wait to be displayed (made, shown or given a fresh store) until the
// next pass of the event loop; Take answers one of them and clears its
// flag, 0 when none is left.
void KvStandinWindowSetNeedsDisplay(uint32_t number);
uint32_t KvStandinWindowTakeNeedingDisplay(void);

// The store (device pixels, premultiplied, opaque unless the window has a
// mask); null without a window.
KvMemoryStackSurface *KvStandinWindowGetBackingStore(uint32_t number);
// After drawing into the store: the area (device pixels) goes on screen.
void KvStandinWindowContentChanged(uint32_t number, const KvGIntegerRectangle &area);

// The window server stops putting what is drawn on screen at a disable
// until as many enables came (they nest); then each window's area drawn
// meanwhile goes on screen at once, so a change of many steps shows whole.
void NSDisableScreenUpdates(void);
void NSEnableScreenUpdates(void);

// The window's shape as a mask image of device pixels from its top-left
// corner (its alpha, or its grey without alpha); none clears it. The
// window keeps a reference; Get borrows it.
void KvStandinWindowSetMask(uint32_t number, CGImageRef mask);
CGImageRef KvStandinWindowGetMask(uint32_t number);

// Window events, as the window server would send them: a test posts them
// and each wait of the display device takes one. Points are window-local;
// a press or release happens where the mouse last moved. Buttons are the
// platform's (0 left, 1 middle, 2 right); modifiers are the platform's bits
// (0 shift, 1 command, 2 option, 3 control, 4 caps lock). Times are the
// window server's, in milliseconds.
enum KvStandinWindowEventKind : uint32_t {
    kKvStandinWindowCloseRequest,
    // The window's content frame becomes the event's frame.
    kKvStandinWindowReshape,
    kKvStandinWindowFocusIn,
    kKvStandinWindowFocusOut,
    kKvStandinWindowMouseEnter,
    kKvStandinWindowMouseLeave,
    kKvStandinWindowMouseMove,
    kKvStandinWindowMousePress,
    kKvStandinWindowMouseRelease,
    // The wheel: the event's deltas.
    kKvStandinWindowScroll,
    kKvStandinWindowKeyDown,
    kKvStandinWindowKeyUp,
    // Carries the dragged items (another application's, or the engine's).
    kKvStandinWindowDragEnter,
    kKvStandinWindowDragMove,
    kKvStandinWindowDragLeave,
    kKvStandinWindowDragDrop,
    kKvStandinWindowIconify,
    kKvStandinWindowUniconify,
    // The window server ran a tracking loop of its own (a popup menu): the
    // buttons it saw go up are released quietly.
    kKvStandinWindowTrackingEnded,
    // A forced close without asking, as of a sheet that cannot be shown.
    kKvStandinWindowCancel,
    kKvStandinWindowLiveResizeBegin,
    kKvStandinWindowLiveResizeEnd,
    // A press away from every window of ours while the popup (a menu
    // panel) shows: it should close.
    kKvStandinWindowPopupDismissed,
    // A native view took the key focus: the event's view id (0: none).
    kKvStandinWindowViewFocusSwitched,
};

struct KvStandinWindowEvent {
    KvStandinWindowEventKind kind;
    uint32_t window;
    uint16_t modifiers = 0;
    KvPoint point = {0, 0};
    KvRectangle frame = {0, 0, 0, 0};
    uint32_t button = 0;
    double time = 0;
    double deltaX = 0, deltaY = 0;
    // A key event's Mac virtual key code, its characters (UTF-8) and the
    // characters its key types without modifiers (empty: the same).
    std::string text;
    std::string unmodifiedText;
    uint32_t keyCode = 0;
    // A key-down that continues a dead-key sequence, with the marked text
    // the sequence shows so far (UTF-8).
    bool composing = false;
    std::string markedText;
    std::vector<KvStandinPasteboardItem> items;
    uint32_t viewId = 0;
};

void KvStandinWindowPostEvent(const KvStandinWindowEvent &event);
// Any thread: an event from the window server, through the application's
// queue; KvStandinWindowPump queues it here on the main thread.
void KvStandinWindowPostFromServer(const KvStandinWindowEvent &event);
// Main thread: queues what the window server sent and lets the presenter
// catch up (exposed areas).
void KvStandinWindowPump(void);
// The oldest event; false when none is queued.
bool KvStandinWindowTakeEvent(KvStandinWindowEvent &r_event);
// Whether the oldest event is one of a drag over windows (enter, move,
// leave, drop).
bool KvStandinWindowNextIsDragEvent(void);
// Hands the window's answer to a drag's move or drop to the presenter.
void KvStandinWindowDragAnswered(uint32_t number, uint32_t action, bool dropped);
// A whole click already queued: a press of the button (0 any, 1 left, 2
// middle, 3 right) and its release after it. The moves before the release
// are dropped and the press and release taken; r_release is the release
// with the window and point of the last move before it (window 0 when none
// came: the click was where the mouse is). False, with the queue kept,
// without such a click.
bool KvStandinWindowTakeClick(uint32_t button, KvStandinWindowEvent &r_release);
uint32_t KvStandinWindowPendingEventCount(void);
void KvStandinWindowDiscardEvents(void);
// Event masks of KvStandinWindowDiscardEventsMatching.
enum : uint32_t {
    kKvStandinEventMaskMouseDown = 1,
    kKvStandinEventMaskMouseUp = 2,
    kKvStandinEventMaskKeyDown = 4,
    kKvStandinEventMaskKeyUp = 8,
};
// Drops the queued presses, releases, key downs and key ups the mask names.
void KvStandinWindowDiscardEventsMatching(uint32_t mask);
