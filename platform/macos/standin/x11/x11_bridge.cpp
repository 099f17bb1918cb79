// The main thread's side of the bridge: its connection creates, maps,
// titles and places an X window for each stand-in window and puts the
// store's pixels on it after each update (through MIT-SHM when the server
// has it); exposed areas are put again from the store, with no redraw.
#include "platform/macos/standin/x11/x11_bridge.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/macos/standin/keyboard_standin.h"
#include "platform/shared/standin_screens.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/menu_standin.h"
#include "platform/macos/standin/x11/x11_cursors.h"
#include "platform/macos/standin/x11/x11_menu_bar.h"
#include "platform/macos/standin/x11/x11_menu_tracker.h"
#include "platform/macos/standin/x11/x11_reader.h"
#include "platform/macos/standin/x11/x11_window_look.h"
#include "platform/macos/standin/x11/x11_window_map.h"

namespace {

// Both threads' connections report here.
std::atomic<bool> s_errorSeen{false};

// Requests on windows the server or a window manager already dropped
// (focus on an unmapped window, a window destroyed meanwhile) fail
// harmlessly; the SHM attach looks at the flag.
int IgnoreError(Display *, XErrorEvent *) {
    s_errorSeen = true;
    return 0;
}

// The server went away. Xlib would exit() on whichever thread saw it,
// running the exit handlers while the other thread still uses what they
// free; the windows are gone, so the player ends here at once, its output
// flushed, with the status Xlib gives.
int ConnectionLost(Display *) {
    static const char kMessage[] = "halvex-mac: the X display connection was lost\n";
    ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    fflush(nullptr);
    _exit(1);
}

// Areas from this many pixels up go through shared memory.
constexpr uint64_t kSharedPutPixels = 16384;

// An image of the window's size in shared memory.
struct SharedImage {
    XImage *image = nullptr;
    XShmSegmentInfo segment{};
};

// A stand-in window has an X window while it is visible.
struct Shown {
    KvRectangle frame;
    KvStandinWindowLook look;
    std::string title;
    Window xid = 0;
    SharedImage shared;
};

class X11Presenter final : public KvStandinWindowPresenter {
public:
    bool open(const char *name, const char *&r_why);
    void close();

    void windowCreated(uint32_t number, const KvRectangle &frame) override;
    void windowDestroyed(uint32_t number) override;
    void windowFrameChanged(uint32_t number, const KvRectangle &frame) override;
    void windowVisibilityChanged(uint32_t number, bool visible) override;
    void windowMadeKey(uint32_t number) override;
    void windowTitleChanged(uint32_t number, const std::string &title) override;
    void windowLookChanged(uint32_t number, const KvStandinWindowLook &look) override;
    void windowMaskChanged(uint32_t number) override;
    void windowCursorChanged(uint32_t number, const KvStandinCursor *cursor) override;
    void windowContentChanged(uint32_t number, const KvGIntegerRectangle &area) override;
    void service() override;
    void beep() override;
    // The reader composes every window's keys.
    void textInputReset(uint32_t) override { m_reader->resetComposing(); }

    bool isKeyDown(uint16_t macKeyCode) { return m_reader != nullptr && m_reader->isKeyDown(macKeyCode); }

    static bool TrackPopup(const KvStandinPopupRecord &popup, KvStandinMenu *&r_menu, int32_t &r_index, void *info) {
        X11Presenter *presenter = static_cast<X11Presenter *>(info);
        presenter->m_tracking = true;
        bool chosen = presenter->m_menus->track(popup, r_menu, r_index);
        presenter->m_tracking = false;
        return chosen;
    }
    // A menu tracking sees the bar's change once it ends.
    static void MenuBarChanged(void *info) {
        X11Presenter *presenter = static_cast<X11Presenter *>(info);
        if (!presenter->m_tracking)
            presenter->refreshMenuBar();
    }

private:
    void put(uint32_t number, KvGIntegerRectangle area);
    void makeSharedImage(Shown &shown, uint32_t width, uint32_t height);
    void freeSharedImage(Shown &shown);
    void setTitle(const Shown &shown);
    void makeXWindow(uint32_t number, Shown &shown);
    // The root as the one screen, less what a window manager's work area
    // leaves out.
    void reportScreen();
    void takeDownXWindow(uint32_t number, Shown &shown);
    // The screen menu bar as the main menu now is, and a press on it.
    void refreshMenuBar();
    void serviceMenuBar();
    // Waits for the server, then lets the reader see what the wait read.
    void sync();
    // A menu panel shown or taken down: the newest one showing has the
    // pointer grabbed.
    void panelShown(uint32_t number, bool shown);

    Display *m_display = nullptr;
    Visual *m_visual = nullptr;
    int m_depth = 0;
    GC m_gc = nullptr;
    bool m_shm = false;
    // A shared image put not yet known to be read by the server.
    bool m_sharedPutPending = false;
    Atom m_deleteWindow = 0, m_netWmName = 0, m_utf8 = 0;
    std::map<uint32_t, Shown> m_shown;
    KvX11WindowMap m_windows;
    std::unique_ptr<KvX11Reader> m_reader;
    std::unique_ptr<KvX11WindowLook> m_look;
    std::unique_ptr<KvX11Cursors> m_cursors;
    std::unique_ptr<KvX11MenuTracker> m_menus;
    std::unique_ptr<KvX11MenuBar> m_bar;
    // A menu is tracking: the bar waits.
    bool m_tracking = false;
    // The menu panels showing, oldest first.
    std::vector<uint32_t> m_panels;
};

bool X11Presenter::open(const char *name, const char *&r_why) {
    m_display = XOpenDisplay(name);
    if (m_display == nullptr) {
        r_why = "cannot open the display";
        return false;
    }
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(ConnectionLost);
    int screen = DefaultScreen(m_display);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(m_display, screen));
    int count = 0;
    XVisualInfo *info = XGetVisualInfo(m_display, VisualIDMask, &wanted, &count);
    // The stores are 0xXXRRGGBB words: they go to the server as they are.
    bool direct = info != nullptr && count > 0 && info->c_class == TrueColor && info->depth >= 24 &&
                  info->red_mask == 0xFF0000 && info->green_mask == 0xFF00 && info->blue_mask == 0xFF;
    if (info != nullptr)
        XFree(info);
    if (!direct) {
        r_why = "its default visual is not 24-bit true colour";
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_visual = DefaultVisual(m_display, screen);
    m_depth = DefaultDepth(m_display, screen);
    m_gc = DefaultGC(m_display, screen);
    m_shm = XShmQueryExtension(m_display) != False;
    m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    m_look.reset(new KvX11WindowLook(m_display));
    m_cursors.reset(new KvX11Cursors(m_display));
    m_reader.reset(new KvX11Reader(m_windows, m_display));
    if (!m_reader->start(name)) {
        r_why = "cannot read its keyboard";
        m_reader.reset();
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_menus.reset(new KvX11MenuTracker(m_display, m_visual, m_depth, *m_reader, [this] { service(); }));
    KvStandinSetPopupTracker(TrackPopup, this);
    m_bar.reset(new KvX11MenuBar(m_display, m_visual, m_depth));
    KvStandinSetMenuBarObserver(MenuBarChanged, this);
    reportScreen();
    return true;
}

void X11Presenter::reportScreen() {
    int screen = DefaultScreen(m_display);
    double width = DisplayWidth(m_display, screen), height = DisplayHeight(m_display, screen);
    double areaX = 0, areaY = 0, areaWidth = width, areaHeight = height;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Atom workarea = XInternAtom(m_display, "_NET_WORKAREA", False);
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), workarea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 4) {
        const long *area = reinterpret_cast<const long *>(data);
        areaX = double(area[0]);
        areaY = double(area[1]);
        areaWidth = double(area[2]);
        areaHeight = double(area[3]);
    }
    if (data != nullptr)
        XFree(data);
    // The menu bar takes the top of the screen while it shows.
    if (m_bar != nullptr && m_bar->isShown() && areaY < KvX11MenuBar::kHeight) {
        areaHeight -= KvX11MenuBar::kHeight - areaY;
        areaY = KvX11MenuBar::kHeight;
    }
    // The window server's frames grow upwards from the screen's bottom.
    KvStandinScreen root{{0, 0, width, height}, {areaX, height - (areaY + areaHeight), areaWidth, areaHeight}, 1};
    KvStandinSetScreens({root});
}

void X11Presenter::close() {
    if (m_display == nullptr)
        return;
    KvStandinSetPopupTracker(nullptr, nullptr);
    KvStandinSetMenuBarObserver(nullptr, nullptr);
    m_menus.reset();
    m_bar.reset();
    m_reader->stop();
    for (auto &entry : m_shown)
        takeDownXWindow(entry.first, entry.second);
    m_shown.clear();
    m_reader.reset();
    m_look.reset();
    m_cursors.reset();
    KvStandinSetScreens({});
    XCloseDisplay(m_display);
    m_display = nullptr;
}

void X11Presenter::sync() {
    XSync(m_display, False);
    m_reader->nudgeIfQueued(m_display);
}

void X11Presenter::panelShown(uint32_t number, bool shown) {
    auto found = std::find(m_panels.begin(), m_panels.end(), number);
    if (shown == (found != m_panels.end()))
        return;
    if (shown)
        m_panels.push_back(number);
    else
        m_panels.erase(found);
    m_reader->grabForPanel(m_panels.empty() ? 0 : m_panels.back());
}

void X11Presenter::makeSharedImage(Shown &shown, uint32_t width, uint32_t height) {
    freeSharedImage(shown);
    if (!m_shm || width == 0 || height == 0)
        return;
    SharedImage &shared = shown.shared;
    shared.image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr, &shared.segment, width,
                                   height);
    if (shared.image == nullptr)
        return;
    size_t size = size_t(shared.image->bytes_per_line) * size_t(shared.image->height);
    shared.segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void *memory = shared.segment.shmid >= 0 ? shmat(shared.segment.shmid, nullptr, 0) : reinterpret_cast<void *>(-1);
    if (memory == reinterpret_cast<void *>(-1)) {
        if (shared.segment.shmid >= 0)
            shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(shared.image);
        shared.image = nullptr;
        m_shm = false;
        return;
    }
    shared.segment.shmaddr = shared.image->data = static_cast<char *>(memory);
    shared.segment.readOnly = False;
    s_errorSeen = false;
    XShmAttach(m_display, &shared.segment);
    XSync(m_display, False);
    // The segment goes when both sides detach.
    shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    if (s_errorSeen) {
        // A server on another machine cannot see our memory.
        shmdt(memory);
        shared.image->data = nullptr;
        XDestroyImage(shared.image);
        shared.image = nullptr;
        m_shm = false;
    }
}

void X11Presenter::freeSharedImage(Shown &shown) {
    SharedImage &shared = shown.shared;
    if (shared.image == nullptr)
        return;
    XShmDetach(m_display, &shared.segment);
    XSync(m_display, False);
    m_sharedPutPending = false;
    shmdt(shared.segment.shmaddr);
    shared.image->data = nullptr;
    XDestroyImage(shared.image);
    shared.image = nullptr;
}

void X11Presenter::setTitle(const Shown &shown) {
    XStoreName(m_display, shown.xid, shown.title.c_str());
    XChangeProperty(m_display, shown.xid, m_netWmName, m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(shown.title.data()), int(shown.title.size()));
}

void X11Presenter::makeXWindow(uint32_t number, Shown &shown) {
    const KvRectangle &frame = shown.frame;
    XSetWindowAttributes attributes{};
    // No background: an exposed area keeps what it showed until the store
    // is put there again.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.override_redirect = KvX11WindowLook::bypassesManager(shown.look) ? True : False;
    shown.xid = XCreateWindow(m_display, DefaultRootWindow(m_display), frame.x, frame.y,
                              std::max<unsigned>(frame.width, 1), std::max<unsigned>(frame.height, 1), 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixmap | CWBitGravity | CWOverrideRedirect, &attributes);
    XSetWMProtocols(m_display, shown.xid, &m_deleteWindow, 1);
    m_look->apply(shown.xid, shown.look, frame);
    m_look->applyShape(shown.xid, KvStandinWindowGetMask(number), shown.look);
    m_cursors->define(shown.xid, KvStandinWindowGetCursor(number));
    XClassHint classHint{const_cast<char *>("halvex-mac"), const_cast<char *>("Halvex")};
    XSetClassHint(m_display, shown.xid, &classHint);
    setTitle(shown);
    m_windows.add(number, shown.xid, frame);
    // The reader's connection can name the window once the server has it.
    XSync(m_display, False);
    m_reader->watch(shown.xid);
    if (KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number))
        makeSharedImage(shown, store->getWidth(), store->getHeight());
}

void X11Presenter::takeDownXWindow(uint32_t number, Shown &shown) {
    if (shown.xid == 0)
        return;
    // Events still on their way find no window and are dropped.
    m_windows.remove(number);
    freeSharedImage(shown);
    XDestroyWindow(m_display, shown.xid);
    m_cursors->forget(shown.xid);
    shown.xid = 0;
}

void X11Presenter::windowCreated(uint32_t number, const KvRectangle &frame) { m_shown[number].frame = frame; }

void X11Presenter::windowDestroyed(uint32_t number) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    takeDownXWindow(number, found->second);
    m_shown.erase(found);
    sync();
    panelShown(number, false);
}

void X11Presenter::windowFrameChanged(uint32_t number, const KvRectangle &frame) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    Shown &shown = found->second;
    shown.frame = frame;
    if (shown.xid == 0)
        return;
    m_windows.setPlaced(number, frame);
    m_look->setPlacement(shown.xid, shown.look, frame);
    XMoveResizeWindow(m_display, shown.xid, frame.x, frame.y, std::max<unsigned>(frame.width, 1),
                      std::max<unsigned>(frame.height, 1));
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number);
    XImage *image = shown.shared.image;
    if (store != nullptr && (image == nullptr || uint32_t(image->width) != store->getWidth() ||
                             uint32_t(image->height) != store->getHeight()))
        makeSharedImage(shown, store->getWidth(), store->getHeight());
    sync();
}

void X11Presenter::windowVisibilityChanged(uint32_t number, bool visible) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    // A hidden window has no X window, so nothing else finds it.
    if (!visible) {
        takeDownXWindow(number, found->second);
    } else {
        if (found->second.xid == 0)
            makeXWindow(number, found->second);
        if (found->second.look.belowOthers)
            XLowerWindow(m_display, found->second.xid);
        XMapWindow(m_display, found->second.xid);
        if (!found->second.look.belowOthers)
            XRaiseWindow(m_display, found->second.xid);
    }
    sync();
    panelShown(number, visible && found->second.look.style == kKvStandinWindowStylePopup);
}

void X11Presenter::windowMadeKey(uint32_t number) {
    auto found = m_shown.find(number);
    if (found == m_shown.end() || found->second.xid == 0 || m_reader->hasFocus(found->second.xid))
        return;
    XRaiseWindow(m_display, found->second.xid);
    XSetInputFocus(m_display, found->second.xid, RevertToParent, CurrentTime);
    sync();
}

void X11Presenter::windowTitleChanged(uint32_t number, const std::string &title) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    found->second.title = title;
    if (found->second.xid == 0)
        return;
    setTitle(found->second);
    sync();
}

void X11Presenter::windowLookChanged(uint32_t number, const KvStandinWindowLook &look) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    Shown &shown = found->second;
    bool shapeChanged = look.ignoreMouse != shown.look.ignoreMouse;
    shown.look = look;
    if (shown.xid == 0)
        return;
    panelShown(number, look.style == kKvStandinWindowStylePopup);
    m_look->apply(shown.xid, look, shown.frame);
    if (shapeChanged)
        m_look->applyShape(shown.xid, KvStandinWindowGetMask(number), look);
    sync();
}

void X11Presenter::windowMaskChanged(uint32_t number) {
    auto found = m_shown.find(number);
    if (found == m_shown.end() || found->second.xid == 0)
        return;
    m_look->applyShape(found->second.xid, KvStandinWindowGetMask(number), found->second.look);
    sync();
}

void X11Presenter::windowCursorChanged(uint32_t number, const KvStandinCursor *cursor) {
    auto found = m_shown.find(number);
    if (found == m_shown.end() || found->second.xid == 0)
        return;
    m_cursors->define(found->second.xid, cursor);
    XFlush(m_display);
}

void X11Presenter::put(uint32_t number, KvGIntegerRectangle area) {
    auto found = m_shown.find(number);
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number);
    if (found == m_shown.end() || found->second.xid == 0 || store == nullptr)
        return;
    int64_t right = std::min<int64_t>(int64_t(area.x) + area.width, store->getWidth());
    int64_t bottom = std::min<int64_t>(int64_t(area.y) + area.height, store->getHeight());
    int32_t left = std::max(area.x, 0), top = std::max(area.y, 0);
    if (right <= left || bottom <= top)
        return;
    uint32_t width = uint32_t(right - left), height = uint32_t(bottom - top);
    char *pixels = reinterpret_cast<char *>(store->getPixels());
    XImage *shared = found->second.shared.image;
    // A small area goes inside the request, which costs less than a wait
    // for the server; a large one through the shared image, whose last put
    // the server must have read before it is written again.
    bool large = uint64_t(width) * height >= kSharedPutPixels;
    if (large && shared != nullptr && uint32_t(shared->width) == store->getWidth() &&
        uint32_t(shared->height) == store->getHeight()) {
        if (m_sharedPutPending)
            XSync(m_display, False);
        for (uint32_t row = 0; row < height; row++)
            std::memcpy(shared->data + size_t(top + int32_t(row)) * size_t(shared->bytes_per_line) + size_t(left) * 4,
                        pixels + size_t(top + int32_t(row)) * store->getStride() + size_t(left) * 4, size_t(width) * 4);
        XShmPutImage(m_display, found->second.xid, m_gc, shared, left, top, left, top, width, height, False);
        m_sharedPutPending = true;
    } else {
        XImage *image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0, pixels, store->getWidth(),
                                     store->getHeight(), 32, int(store->getStride()));
        if (image == nullptr)
            return;
        // The words are in this machine's order; Xlib swaps for the server.
        image->byte_order = LSBFirst;
        XPutImage(m_display, found->second.xid, m_gc, image, left, top, left, top, width, height);
        image->data = nullptr;
        XDestroyImage(image);
    }
    XFlush(m_display);
}

void X11Presenter::windowContentChanged(uint32_t number, const KvGIntegerRectangle &area) { put(number, area); }

void X11Presenter::service() {
    for (const KvX11Exposure &exposure : m_reader->takeExposures())
        put(exposure.number, KvGIntegerRectangle{exposure.x, exposure.y, exposure.width, exposure.height});
    if (!m_tracking)
        serviceMenuBar();
}

void X11Presenter::refreshMenuBar() {
    bool wasShown = m_bar->isShown();
    if (m_bar->refresh()) {
        if (!wasShown)
            m_reader->watchMenuBar(m_bar->xid());
        reportScreen();
    }
}

void X11Presenter::serviceMenuBar() {
    refreshMenuBar();
    if (m_reader->takeMenuBarExposed())
        m_bar->draw();
    int32_t x = m_reader->takeMenuBarPress();
    int32_t title = x >= 0 && m_bar->isShown() ? m_bar->titleAt(x) : -1;
    if (title < 0)
        return;
    KvStandinMenu *menu = nullptr;
    int32_t index = -1;
    m_tracking = true;
    bool chosen = m_menus->trackBar(*m_bar, title, menu, index);
    m_tracking = false;
    // Sent as a choice from the system's menu bar is.
    if (chosen)
        KvStandinMenuChoose(menu, index);
}

void X11Presenter::beep() {
    XBell(m_display, 0);
    XFlush(m_display);
}

X11Presenter *s_presenter = nullptr;
bool s_chosen = false;
// The abort key's thread asks for key states while the bridge may stop.
std::mutex s_keyStateLock;

bool KeyIsDownOnServer(uint16_t macKeyCode) {
    std::lock_guard<std::mutex> guard(s_keyStateLock);
    return s_presenter != nullptr && s_presenter->isKeyDown(macKeyCode);
}

} // namespace

bool KvX11BridgeStart(void) {
    if (s_chosen)
        return s_presenter != nullptr;
    s_chosen = true;
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    // The reader selects and reads on its connection while the main thread
    // makes requests.
    XInitThreads();
    std::unique_ptr<X11Presenter> presenter(new X11Presenter());
    const char *why = "";
    if (!presenter->open(name, why)) {
        fprintf(stderr, "halvex-mac: X display \"%s\": %s; windows stay offscreen\n", name, why);
        return false;
    }
    s_presenter = presenter.release();
    KvStandinWindowSetPresenter(s_presenter);
    KvStandinSetKeyStateSource(KeyIsDownOnServer);
    return true;
}

void KvX11BridgeStop(void) {
    if (s_presenter == nullptr)
        return;
    KvStandinSetKeyStateSource(nullptr);
    KvStandinWindowSetPresenter(nullptr);
    X11Presenter *presenter = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_keyStateLock);
        std::swap(presenter, s_presenter);
    }
    presenter->close();
    delete presenter;
}
