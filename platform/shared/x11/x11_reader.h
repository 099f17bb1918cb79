// The layer's reader: a thread on a connection of its own that selects the
// input of our X windows and hands what X sends to the adapter's sink, on
// the reader's thread. It also takes the events X sends the main
// connection, which created the windows (WM_DELETE_WINDOW), and exposed
// areas, which the main thread puts again from the stores.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared/x11/x11_dnd.h"
#include "platform/shared/x11/x11_keys.h"
#include "platform/shared/x11/x11_window_map.h"

struct KvX11Exposure {
    uint32_t number;
    int32_t x, y;
    uint32_t width, height;
};

// The pointer over one of our windows, in its coordinates. A press or a
// wheel click comes after a move to its place unless the pointer is there
// already; buttons 1-3 press and release, 4-7 (the wheel's up, down, left,
// right) only click.
struct KvX11PointerEvent {
    enum Kind { kMove, kPress, kRelease, kWheel, kEnter, kLeave } kind = kMove;
    int32_t x = 0, y = 0;
    int32_t rootX = 0, rootY = 0;
    uint32_t button = 0;
    // The core state before the event.
    uint32_t state = 0;
    unsigned long time = 0;
};

// Where the reader's events go, on the reader's thread.
class KvX11EventSink {
public:
    virtual ~KvX11EventSink() = default;
    virtual void pointer(uint32_t number, const KvX11PointerEvent &event) = 0;
    // Every key, modifier keys and keys without a name too; a held key
    // repeats as presses without releases.
    virtual void key(uint32_t number, const KvX11Key &key, bool press, unsigned long time) = 0;
    // A user or window manager moved or resized the window (not our own
    // requests), the frame on the root.
    virtual void reshaped(uint32_t number, const KvX11Rect &frame) = 0;
    virtual void focusChanged(uint32_t number, bool focused) = 0;
    virtual void closeRequested(uint32_t number) = 0;
    // A press away from all our windows while the pointer is grabbed for
    // the panel.
    virtual void pressedOutsidePanel(uint32_t number) = 0;
    // A message of another client's drag over the window (xid), its
    // points read and the keys' state taken as it came.
    virtual void drag(uint32_t, Window, const KvX11DragMessage &) {}
    // The main thread has something to take (exposures, the menu bar's
    // press or exposure).
    virtual void wake() = 0;
};

// The pointer and keys while a menu tracks them, in root coordinates.
struct KvX11MenuInput {
    enum Kind { kMotion, kPress, kRelease, kKey } kind;
    int32_t rootX = 0, rootY = 0;
    uint32_t button = 0;
    // kKey: the key's xkb name and what it types.
    std::string keyName;
    std::string text;
};

// Where a menu takes its input; any thread.
class KvX11MenuInputSink {
public:
    virtual ~KvX11MenuInputSink() = default;
    virtual void take(KvX11MenuInput input) = 0;
};

class KvX11Reader {
public:
    KvX11Reader(KvX11WindowMap &windows, Display *mainDisplay, KvX11EventSink &sink)
        : m_windows(windows), m_main(mainDisplay), m_sink(sink) {}
    ~KvX11Reader() { stop(); }

    // Opens its connection and keymap and starts the thread; false, with
    // nothing started, when it cannot.
    bool start(const char *displayName);
    void stop();

    // Main thread: selects our input on a new window (before it is mapped).
    void watch(Window window);
    // Main thread, after requests that may have read events of the main
    // connection into its queue: makes the reader look at them.
    void nudge();
    // The same when the connection's queue holds events.
    void nudgeIfQueued(Display *display);
    // Main thread: the areas exposed since the last call.
    std::vector<KvX11Exposure> takeExposures();
    // Whether X last gave the focus to the window.
    bool hasFocus(Window window) const { return m_focus.load() == window; }
    // Any thread: the next key starts no sequence it composes.
    void resetComposing() { m_composeReset = true; }
    // Any thread: whether the key of the xkb name is down on the server.
    bool isKeyDown(const char *keyName);

    // Main thread: the pointer and keyboard grabbed for the menu window
    // (the reader's connection holds a press's grab, which this takes
    // over), their events sent to the sink until released.
    bool grabForMenu(Window window, KvX11MenuInputSink *sink);
    void releaseMenuGrab();
    // Main thread: while a panel of ours shows, the pointer is grabbed for
    // it with our windows still getting their own events, so that a press
    // anywhere else dismisses the panel. Number 0 releases the grab.
    void grabForPanel(uint32_t number);
    // Main thread: the pointer grabbed for one of our windows, our windows
    // still getting their own events and it those elsewhere, in its
    // coordinates. Number 0 releases the grab.
    void grabPointerFor(uint32_t number);
    // Main thread: the keyboard grabbed for one of our windows while an
    // engine drag runs (Escape reaches it wherever the pointer is); number
    // 0 releases it.
    void grabKeyboardForDrag(uint32_t number);
    // Main thread: the screen menu bar's window, whose presses and
    // exposures the main thread takes.
    void watchMenuBar(Window window);
    // The root x of a press on the bar since the last call, or -1.
    int32_t takeMenuBarPress() { return m_barPress.exchange(-1); }
    bool takeMenuBarExposed() { return m_barExposed.exchange(false); }

private:
    void run();
    bool divertToMenu(const XEvent &event);
    // A press or release of the panel's grab away from all our windows.
    bool takeAwayFromPanel(const XEvent &event);
    void handle(const XEvent &event);
    void handleButton(const XButtonEvent &event, uint32_t number);
    void handleKey(const XKeyEvent &event, uint32_t number);
    void handleConfigure(const XConfigureEvent &event, uint32_t number);
    // False for a message that is no drag's.
    bool handleDrag(const XClientMessageEvent &event, uint32_t number);
    // A move to the point unless the mouse is there already.
    void moveTo(uint32_t number, int32_t x, int32_t y, int32_t rootX, int32_t rootY, uint32_t state, Time time);

    KvX11WindowMap &m_windows;
    Display *m_main;
    KvX11EventSink &m_sink;
    Display *m_display = nullptr;
    Atom m_protocols = 0, m_deleteWindow = 0;
    KvX11DndAtoms m_dnd;
    std::unique_ptr<KvX11KeyTranslator> m_keys;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<Window> m_focus{0};
    std::mutex m_exposureLock;
    std::vector<KvX11Exposure> m_exposures;
    // The last move handed on (reader thread only).
    uint32_t m_moveWindow = 0;
    int32_t m_moveX = -1, m_moveY = -1;
    // Guards the keymap query against stop.
    std::mutex m_keyStateLock;
    // Asked for by the main thread; the reader resets its compose state.
    std::atomic<bool> m_composeReset{false};
    std::atomic<KvX11MenuInputSink *> m_menuSink{nullptr};
    std::atomic<Window> m_barWindow{0};
    // The panel the pointer is grabbed for, 0 when none.
    std::atomic<uint32_t> m_panel{0};
    std::atomic<int32_t> m_barPress{-1};
    std::atomic<bool> m_barExposed{false};
};
