/*
 * Reads X events on a thread of its own and hands them to the player's sink as plain records. run
 * drains two connections, the reader's own and the main one, then sleeps in poll until a socket or
 * the wake pipe stirs. handle offers each event first to an open menu, then to the panel's grab,
 * then to the menu bar, and only then to the numbered window it belongs to. Other threads use the
 * same connections, so their calls that wait for the server end in nudgeIfQueued. Exposures are
 * kept in a locked list until taken.
 */
#include "platform/shared/x11/x11_reader.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/shared/x11/xkb_library.h"

namespace {

constexpr long kInputMask = ExposureMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask |
                            LeaveWindowMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                            KeyPressMask | KeyReleaseMask;

// Asks the server for the core keyboard's keymap over the xcb connection beneath the Xlib one.
// Null when the XKB extension or the device is missing; otherwise the caller owns the reference.
xkb_keymap *KeymapOf(Display *display, xkb_context *context) {
    xcb_connection_t *connection = XGetXCBConnection(display);
    if (!KvXkbX11Loaded().xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    int32_t device = KvXkbX11Loaded().xkb_x11_get_core_keyboard_device_id(connection);
    return device >= 0 ? KvXkbX11Loaded().xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                       : nullptr;
}

} // namespace

bool KvX11Reader::start(const char *displayName) {
    // Without xkbcommon no key could be read.
    if (KvXkbGet() == nullptr || KvXkbX11Get() == nullptr)
        return false;
    m_display = XOpenDisplay(displayName);
    if (m_display == nullptr)
        return false;
    xkb_context *context = KvXkbLoaded().xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap *keymap = context != nullptr ? KeymapOf(m_display, context) : nullptr;
    KvXkbLoaded().xkb_context_unref(context);
    // pipe2 runs only when there is a keymap, and it is the last step that can fail, so this
    // branch has no pipe ends to close.
    if (keymap == nullptr || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        KvXkbLoaded().xkb_keymap_unref(keymap);
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_keys.reset(new KvX11KeyTranslator(keymap));
    // The translator took its own reference in its constructor.
    KvXkbLoaded().xkb_keymap_unref(keymap);
    // A held key repeats as presses without releases.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    m_protocols = XInternAtom(m_main, "WM_PROTOCOLS", False);
    m_deleteWindow = XInternAtom(m_main, "WM_DELETE_WINDOW", False);
    m_dnd.intern(m_display);
    // Started last, because run uses the keys, the atoms and the pipe at once.
    m_thread = std::thread([this] { run(); });
    return true;
}

// The flag is set before the nudge, so the woken thread is sure to see it; poll has no timeout and
// could otherwise sleep on. The connection and the pipe are closed only after the join, when run
// no longer uses them.
void KvX11Reader::stop() {
    if (m_display == nullptr)
        return;
    m_stopping = true;
    nudge();
    if (m_thread.joinable())
        m_thread.join();
    // isKeyDown may be called from another thread; under this lock it finds either a whole reader
    // or none.
    std::lock_guard<std::mutex> guard(m_keyStateLock);
    m_keys.reset();
    XCloseDisplay(m_display);
    m_display = nullptr;
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void KvX11Reader::watch(Window window) {
    XSelectInput(m_display, window, kInputMask);
    // The round trip makes sure the server has the selection before watch returns.
    XSync(m_display, False);
    nudgeIfQueued(m_display);
}

void KvX11Reader::nudgeIfQueued(Display *display) {
    // Another thread's round trip may have read events into the queue,
    // which leaves nothing on the socket to wake the reader's poll.
    if (XEventsQueued(display, QueuedAlready) > 0)
        nudge();
}

void KvX11Reader::nudge() {
    if (m_wake[1] < 0)
        return;
    char byte = 1;
    // The pipe does not block. If it is full, the write fails, but the bytes already in it will
    // wake poll just as well.
    ssize_t written = write(m_wake[1], &byte, 1);
    (void)written;
}

std::vector<KvX11Exposure> KvX11Reader::takeExposures() {
    std::lock_guard<std::mutex> guard(m_exposureLock);
    std::vector<KvX11Exposure> taken;
    taken.swap(m_exposures);
    return taken;
}

// XQueryKeymap gives 256 bits, one for each keycode, which is why a keycode above 255 is refused.
// Keycode 38 is byte 4, bit 6.
bool KvX11Reader::isKeyDown(const char *keyName) {
    std::lock_guard<std::mutex> guard(m_keyStateLock);
    if (m_display == nullptr || m_keys == nullptr)
        return false;
    uint32_t keycode = m_keys->keycodeOf(keyName);
    if (keycode == 0 || keycode > 255)
        return false;
    char keys[32];
    XQueryKeymap(m_display, keys);
    nudgeIfQueued(m_display);
    return (uint8_t(keys[keycode / 8]) & (1u << (keycode % 8))) != 0;
}

void KvX11Reader::run() {
    for (;;) {
        // Both queues must be empty before poll, which sees only the sockets and not events Xlib
        // has already read.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event);
        }
        while (XPending(m_main) > 0) {
            XEvent event;
            XNextEvent(m_main, &event);
            handle(event);
        }
        struct pollfd waits[3] = {{ConnectionNumber(m_display), POLLIN, 0},
                                  {ConnectionNumber(m_main), POLLIN, 0},
                                  {m_wake[0], POLLIN, 0}};
        // An interrupted poll leaves nothing to look at, so the loop starts over.
        if (poll(waits, 3, -1) < 0)
            continue;
        if ((waits[2].revents & POLLIN) != 0) {
            char bytes[64];
            // Empties the pipe, however many nudges piled up, until the non-blocking read fails; a
            // byte left behind would make the next poll return at once.
            while (read(m_wake[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (m_stopping)
            return;
    }
}

// Reports a move only when the window or the position in it differs from the last one reported, so
// handleButton can call it before each press without doubling a move.
void KvX11Reader::moveTo(uint32_t number, int32_t x, int32_t y, int32_t rootX, int32_t rootY, uint32_t state,
                         Time time) {
    if (number == m_moveWindow && x == m_moveX && y == m_moveY)
        return;
    m_moveWindow = number;
    m_moveX = x;
    m_moveY = y;
    KvX11PointerEvent event;
    event.kind = KvX11PointerEvent::kMove;
    event.x = x, event.y = y, event.rootX = rootX, event.rootY = rootY;
    event.state = state;
    event.time = time;
    m_sink.pointer(number, event);
}

void KvX11Reader::handleButton(const XButtonEvent &x, uint32_t number) {
    // X sends a wheel notch as a press and a release of buttons 4 to 7. The release is dropped, so
    // one notch is one kWheel.
    bool wheel = x.button >= 4 && x.button <= 7;
    if ((wheel && x.type != ButtonPress) || x.button < 1 || x.button > 7)
        return;
    moveTo(number, x.x, x.y, x.x_root, x.y_root, x.state, x.time);
    KvX11PointerEvent event;
    event.kind = wheel ? KvX11PointerEvent::kWheel
                       : x.type == ButtonPress ? KvX11PointerEvent::kPress : KvX11PointerEvent::kRelease;
    event.x = x.x, event.y = x.y, event.rootX = x.x_root, event.rootY = x.y_root;
    event.button = x.button;
    event.state = x.state;
    event.time = x.time;
    m_sink.pointer(number, event);
}

void KvX11Reader::handleKey(const XKeyEvent &x, uint32_t number) {
    // The reset is asked for by a flag and done here, on the thread that composes. The exchange
    // clears the flag, so one request resets once.
    if (m_composeReset.exchange(false))
        m_keys->resetComposing();
    KvX11Key key = m_keys->translate(x.keycode, x.state, x.type == KeyPress);
    m_sink.key(number, key, x.type == KeyPress, x.time);
}

void KvX11Reader::handleConfigure(const XConfigureEvent &x, uint32_t number) {
    int32_t left = x.x, top = x.y;
    // A window manager's frame puts real events in its own terms; its
    // synthetic ones are in the root's.
    if (!x.send_event) {
        Window child = 0;
        XTranslateCoordinates(m_display, x.window, DefaultRootWindow(m_display), 0, 0, &left, &top, &child);
    }
    // Sizes arrive as signed ints; a negative one becomes 0 instead of wrapping to a huge unsigned
    // value.
    KvX11Rect frame{left, top, uint32_t(std::max(x.width, 0)), uint32_t(std::max(x.height, 0))};
    // A frame the window map takes as its own placement is not reported to the sink.
    if (m_windows.takeIfPlaced(number, frame))
        return;
    m_sink.reshaped(number, frame);
}

// An XDND position carries only the root point, so the point in the window is worked out here and
// the state is asked of the server. When the pointer is on another screen the query fails and the
// state stays 0. True tells handle that the message is used up.
bool KvX11Reader::handleDrag(const XClientMessageEvent &x, uint32_t number) {
    KvX11DragMessage message;
    if (!KvX11DndRead(m_display, m_dnd, x, message))
        return false;
    if (message.kind == KvX11DragMessage::kPosition) {
        Window child = 0;
        XTranslateCoordinates(m_display, DefaultRootWindow(m_display), x.window, message.rootX, message.rootY,
                              &message.x, &message.y, &child);
        Window root = 0;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int state = 0;
        if (XQueryPointer(m_display, x.window, &root, &child, &rootX, &rootY, &windowX, &windowY, &state))
            message.state = state;
    }
    m_sink.drag(number, x.window, message);
    return true;
}

bool KvX11Reader::grabForMenu(Window window, KvX11MenuInputSink *sink) {
    // Set before the grabs, so that the first grabbed event already finds the menu.
    m_menuSink = sink;
    constexpr unsigned kPointerMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // The keyboard is asked for only once the pointer is held; if either is refused,
    // releaseMenuGrab gives back both and clears the sink.
    bool grabbed = XGrabPointer(m_display, window, False, kPointerMask, GrabModeAsync, GrabModeAsync, None, None,
                                CurrentTime) == GrabSuccess &&
                   XGrabKeyboard(m_display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!grabbed)
        releaseMenuGrab();
    nudgeIfQueued(m_display);
    return grabbed;
}

void KvX11Reader::releaseMenuGrab() {
    XUngrabKeyboard(m_display, CurrentTime);
    XUngrabPointer(m_display, CurrentTime);
    XSync(m_display, False);
    m_menuSink = nullptr;
    // A panel still showing takes the pointer back.
    grabForPanel(m_panel.load());
}

// A number without an X window is stored as 0, which also lets the pointer go.
void KvX11Reader::grabForPanel(uint32_t number) {
    m_panel = number != 0 && m_windows.xidOf(number) != 0 ? number : 0;
    grabPointerFor(m_panel.load());
}

void KvX11Reader::grabPointerFor(uint32_t number) {
    Window window = number != 0 ? Window(m_windows.xidOf(number)) : 0;
    if (window != 0) {
        constexpr unsigned kPointerMask =
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
        // With owner events on, our own windows still get their events as usual, and those
        // elsewhere come to the panel's window. takeAwayFromPanel relies on this.
        XGrabPointer(m_display, window, True, kPointerMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    } else {
        XUngrabPointer(m_display, CurrentTime);
    }
    XSync(m_display, False);
    nudgeIfQueued(m_display);
}

// Number 0, or one without an X window, releases the keyboard.
void KvX11Reader::grabKeyboardForDrag(uint32_t number) {
    Window window = number != 0 ? Window(m_windows.xidOf(number)) : 0;
    if (window != 0)
        XGrabKeyboard(m_display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    else
        XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
    nudgeIfQueued(m_display);
}

// Finds clicks outside all our windows while a panel holds the pointer. With a 200 by 100 panel, a
// press at (250, 40) is outside and taken, while one at (199, 99) is the panel's own and goes on
// to handle.
bool KvX11Reader::takeAwayFromPanel(const XEvent &x) {
    uint32_t panel = m_panel.load();
    if (panel == 0 || (x.type != ButtonPress && x.type != ButtonRelease) || m_windows.numberOf(x.xany.window) != panel)
        return false;
    // Our own windows get their events: one the grab's window gets away
    // from itself lies outside all of them.
    KvX11Rect frame;
    if (!m_windows.placedFrame(panel, frame) ||
        (x.xbutton.x >= 0 && x.xbutton.y >= 0 && x.xbutton.x < int32_t(frame.width) &&
         x.xbutton.y < int32_t(frame.height)))
        return false;
    // Only a press of the three main buttons is reported; releases and wheel notches outside are
    // swallowed silently.
    if (x.type == ButtonPress && x.xbutton.button >= 1 && x.xbutton.button <= 3)
        m_sink.pressedOutsidePanel(panel);
    return true;
}

// While a menu is open it gets motion, buttons and key presses in root coordinates. Key releases,
// modifier keys and keys without a name are swallowed, so they do not reach the window beneath;
// other events, such as Expose, return false and take their normal way.
bool KvX11Reader::divertToMenu(const XEvent &x) {
    KvX11MenuInputSink *sink = m_menuSink.load();
    if (sink == nullptr)
        return false;
    KvX11MenuInput input;
    switch (x.type) {
    case MotionNotify:
        input.kind = KvX11MenuInput::kMotion;
        input.rootX = x.xmotion.x_root, input.rootY = x.xmotion.y_root;
        break;
    case ButtonPress:
    case ButtonRelease:
        input.kind = x.type == ButtonPress ? KvX11MenuInput::kPress : KvX11MenuInput::kRelease;
        input.rootX = x.xbutton.x_root, input.rootY = x.xbutton.y_root;
        input.button = x.xbutton.button;
        break;
    case KeyPress: {
        KvX11Key key = m_keys->translate(x.xkey.keycode, x.xkey.state, true);
        if (key.isModifier || key.keyName.empty())
            return true;
        input.kind = KvX11MenuInput::kKey;
        input.keyName = key.keyName;
        input.text = key.text;
        break;
    }
    case KeyRelease:
        return true;
    default:
        return false;
    }
    sink->take(std::move(input));
    return true;
}

void KvX11Reader::watchMenuBar(Window window) {
    XSelectInput(m_display, window, ButtonPressMask | ExposureMask);
    XSync(m_display, False);
    m_barWindow = window;
    nudgeIfQueued(m_display);
}

void KvX11Reader::handle(const XEvent &x) {
    if (divertToMenu(x) || takeAwayFromPanel(x))
        return;
    // m_barWindow may be 0, so an event with window 0 must not match it.
    if (x.xany.window == m_barWindow.load() && x.xany.window != 0) {
        if (x.type == ButtonPress && x.xbutton.button == 1)
            m_barPress = x.xbutton.x_root;
        else if (x.type == Expose)
            m_barExposed = true;
        else
            return;
        // The press or exposure is stored before the wake, so whoever wakes finds it.
        m_sink.wake();
        return;
    }
    uint32_t number = m_windows.numberOf(x.xany.window);
    if (number == 0)
        return;
    switch (x.type) {
    case ClientMessage:
        if (handleDrag(x.xclient, number))
            break;
        if (x.xclient.message_type == m_protocols && x.xclient.format == 32 &&
            Atom(x.xclient.data.l[0]) == m_deleteWindow)
            m_sink.closeRequested(number);
        break;
    case Expose: {
        std::lock_guard<std::mutex> guard(m_exposureLock);
        m_exposures.push_back({number, x.xexpose.x, x.xexpose.y, uint32_t(x.xexpose.width),
                               uint32_t(x.xexpose.height)});
        // The lock is still held here, so the sink's wake must not call takeExposures itself: the
        // mutex is not recursive.
        m_sink.wake();
        break;
    }
    case ConfigureNotify:
        handleConfigure(x.xconfigure, number);
        break;
    case FocusIn:
    case FocusOut:
        // Grabs move the focus only for a while, and the pointer and inferior details do not mean
        // that this window itself gained or lost it, so none of these is reported.
        if (x.xfocus.mode == NotifyGrab || x.xfocus.mode == NotifyUngrab || x.xfocus.detail == NotifyPointer ||
            x.xfocus.detail == NotifyInferior)
            break;
        if (x.type == FocusIn)
            m_focus = x.xfocus.window;
        else if (m_focus.load() == x.xfocus.window)
            m_focus = 0;
        m_sink.focusChanged(number, x.type == FocusIn);
        break;
    case EnterNotify:
    case LeaveNotify: {
        // Crossings caused by a grab starting or ending are not pointer movement.
        if (x.xcrossing.mode != NotifyNormal)
            break;
        KvX11PointerEvent event;
        event.kind = x.type == EnterNotify ? KvX11PointerEvent::kEnter : KvX11PointerEvent::kLeave;
        event.x = x.xcrossing.x, event.y = x.xcrossing.y;
        event.rootX = x.xcrossing.x_root, event.rootY = x.xcrossing.y_root;
        event.state = x.xcrossing.state;
        event.time = x.xcrossing.time;
        // The crossing already tells the position, so a motion to the same point right after it is
        // not reported again.
        m_moveWindow = number;
        m_moveX = x.xcrossing.x;
        m_moveY = x.xcrossing.y;
        m_sink.pointer(number, event);
        break;
    }
    case MotionNotify:
        moveTo(number, x.xmotion.x, x.xmotion.y, x.xmotion.x_root, x.xmotion.y_root, x.xmotion.state, x.xmotion.time);
        break;
    case ButtonPress:
    case ButtonRelease:
        handleButton(x.xbutton, number);
        break;
    case KeyPress:
    case KeyRelease:
        handleKey(x.xkey, number);
        break;
    default:
        break;
    }
}
