/*
 * Owns one X connection and moves pixels between memory and the screen through it. A successful
 * open() comes before the other window and screen calls, as it fills in the visual, depth,
 * graphics context and atoms they use. For each window sizeStore() may keep a shared memory image,
 * which put() uses for large areas when its size matches the store; otherwise the pixels travel
 * inside the request. One flag for all windows tells whether the server may still be reading a
 * shared image. Shared memory is given up for the whole connection once setting it up fails.
 */
#include "platform/shared/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Both threads' connections report here.
std::atomic<bool> s_errorSeen{false};
// The line written when the server goes away, made at open.
char s_lostMessage[128] = "the X display connection was lost\n";

// Requests on windows the server or a window manager already dropped
// (focus on an unmapped window, a window destroyed meanwhile) fail
// harmlessly; the SHM attach looks at the flag.
int IgnoreError(Display *, XErrorEvent *) {
    // The flag stays set until someone clears it, so code that wants the outcome of one request
    // must clear it first and sync afterwards.
    s_errorSeen = true;
    return 0;
}

// The server went away. Xlib would exit() on whichever thread saw it,
// running the exit handlers while the other thread still uses what they
// free; the windows are gone, so the program ends here at once, its output
// flushed, with the status Xlib gives.
int ConnectionLost(Display *) {
    ssize_t written = write(STDERR_FILENO, s_lostMessage, strlen(s_lostMessage));
    (void)written;
    fflush(nullptr);
    _exit(1);
}

// Areas from this many pixels up go through shared memory.
constexpr uint64_t kSharedPutPixels = 16384;

} // namespace

bool KvX11Display::open(const char *name, const char *programName, const char *className, const char *&r_why) {
    m_display = XOpenDisplay(name);
    if (m_display == nullptr) {
        r_why = "cannot open the display";
        return false;
    }
    // A long program name is cut to fit the buffer. The message is made now so that the handler
    // only has to write it out. Both handlers below are Xlib's process-wide ones, so they serve
    // other connections too.
    snprintf(s_lostMessage, sizeof s_lostMessage, "%s: the X display connection was lost\n", programName);
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(ConnectionLost);
    int screen = DefaultScreen(m_display);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(m_display, screen));
    int count = 0;
    XVisualInfo *info = XGetVisualInfo(m_display, VisualIDMask, &wanted, &count);
    // With exactly these masks a 0xRRGGBB word is already a pixel value, so put() can copy the
    // store without converting it.
    bool direct = info != nullptr && count > 0 && info->c_class == TrueColor && info->depth >= 24 &&
                  info->red_mask == 0xFF0000 && info->green_mask == 0xFF00 && info->blue_mask == 0xFF;
    if (info != nullptr)
        XFree(info);
    if (!direct) {
        r_why = "its default visual is not 24-bit true colour";
        // With the pointer null again, isOpen() tells the truth and the destructor's close() does
        // nothing.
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
    m_dnd.intern(m_display);
    m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    m_instanceName = programName;
    m_className = className;
    return true;
}

void KvX11Display::close() {
    // This makes a second call harmless, as the destructor calls close() too.
    if (m_display == nullptr)
        return;
    // Detaching sends requests, so the images must go while the connection is still open.
    for (auto &entry : m_shared)
        freeSharedImage(entry.second);
    m_shared.clear();
    XCloseDisplay(m_display);
    m_display = nullptr;
}

KvX11Rect KvX11Display::rootArea() const {
    int screen = DefaultScreen(m_display);
    return KvX11Rect{0, 0, uint32_t(DisplayWidth(m_display, screen)), uint32_t(DisplayHeight(m_display, screen))};
}

KvX11Rect KvX11Display::workArea() const {
    KvX11Rect area = rootArea();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Atom workarea = XInternAtom(m_display, "_NET_WORKAREA", False);
    // Four items are read, the x, y, width and height of the first desktop. Xlib hands format 32
    // data over as an array of long, even where long has 64 bits, hence the cast to long below.
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), workarea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 4) {
        const long *given = reinterpret_cast<const long *>(data);
        // A negative size would turn into a huge unsigned one, so it is raised to 0.
        area = KvX11Rect{int32_t(given[0]), int32_t(given[1]), uint32_t(std::max(given[2], 0L)),
                         uint32_t(std::max(given[3], 0L))};
    }
    if (data != nullptr)
        XFree(data);
    return area;
}

Window KvX11Display::createWindow(const KvX11Rect &frame, bool bypassManager) {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    // On a resize the server keeps the old contents at the top left corner instead of discarding
    // them.
    attributes.bit_gravity = NorthWestGravity;
    attributes.override_redirect = bypassManager ? True : False;
    // X refuses a window with a zero side, so an empty frame gets 1 by 1.
    Window xid = XCreateWindow(m_display, DefaultRootWindow(m_display), frame.x, frame.y,
                               std::max<uint32_t>(frame.width, 1), std::max<uint32_t>(frame.height, 1), 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap | CWBitGravity | CWOverrideRedirect, &attributes);
    XSetWMProtocols(m_display, xid, &m_deleteWindow, 1);
    // Every window takes drops; the reader hands their messages on.
    KvX11DndMarkAware(m_display, m_dnd, xid);
    XClassHint classHint{const_cast<char *>(m_instanceName.c_str()), const_cast<char *>(m_className.c_str())};
    XSetClassHint(m_display, xid, &classHint);
    return xid;
}

void KvX11Display::destroyWindow(Window xid) {
    auto found = m_shared.find(xid);
    if (found != m_shared.end()) {
        freeSharedImage(found->second);
        m_shared.erase(found);
    }
    XDestroyWindow(m_display, xid);
}

void KvX11Display::setTitle(Window xid, const std::string &utf8) {
    // The plain name serves window managers that don't read _NET_WM_NAME, which carries the title
    // marked as UTF-8. Its length is given in bytes, without the closing zero.
    XStoreName(m_display, xid, utf8.c_str());
    XChangeProperty(m_display, xid, m_netWmName, m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(utf8.data()), int(utf8.size()));
}

// Call this when the store's size changes. An image of the same size is kept and any other is
// freed first. The entry may be left without an image, for a zero size or no shared memory, and
// put() then takes its other path.
void KvX11Display::sizeStore(Window xid, uint32_t width, uint32_t height) {
    SharedImage &shared = m_shared[xid];
    if (shared.image != nullptr && uint32_t(shared.image->width) == width && uint32_t(shared.image->height) == height)
        return;
    freeSharedImage(shared);
    if (!m_shm || width == 0 || height == 0)
        return;
    shared.image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr, &shared.segment, width,
                                   height);
    if (shared.image == nullptr)
        return;
    // The image's own line length is used, as Xlib may pad the rows.
    size_t size = size_t(shared.image->bytes_per_line) * size_t(shared.image->height);
    shared.segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void *memory = shared.segment.shmid >= 0 ? shmat(shared.segment.shmid, nullptr, 0) : reinterpret_cast<void *>(-1);
    if (memory == reinterpret_cast<void *>(-1)) {
        if (shared.segment.shmid >= 0)
            shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        // The image has no data yet, so only its structure is freed.
        XDestroyImage(shared.image);
        shared.image = nullptr;
        m_shm = false;
        return;
    }
    shared.segment.shmaddr = shared.image->data = static_cast<char *>(memory);
    shared.segment.readOnly = False;
    // The attach has no reply and its failure comes as an error event. The flag is cleared before
    // it, and XSync waits until the server has handled it, so the flag can be read below.
    s_errorSeen = false;
    XShmAttach(m_display, &shared.segment);
    XSync(m_display, False);
    // The segment goes when both sides detach.
    shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    if (s_errorSeen) {
        // A server on another machine cannot see our memory.
        shmdt(memory);
        // XDestroyImage would call free() on the data, which came from shmat and not from malloc.
        shared.image->data = nullptr;
        XDestroyImage(shared.image);
        shared.image = nullptr;
        m_shm = false;
    }
}

void KvX11Display::freeSharedImage(SharedImage &shared) {
    if (shared.image == nullptr)
        return;
    // The sync makes the server finish every earlier put as well as the detach before the memory
    // is unmapped. That is why the pending flag can be cleared here for all windows.
    XShmDetach(m_display, &shared.segment);
    XSync(m_display, False);
    m_sharedPutPending = false;
    shmdt(shared.segment.shmaddr);
    shared.image->data = nullptr;
    XDestroyImage(shared.image);
    shared.image = nullptr;
}

void KvX11Display::readScreen(const KvX11Rect &area, uint32_t *x_pixels) const {
    KvX11Rect root = rootArea();
    int32_t left = std::max(area.x, 0), top = std::max(area.y, 0);
    // The sums are made in 64 bits, as x plus width may exceed 32. With x = -10 and width 100,
    // left is 0 and right is 90.
    int64_t right = std::min<int64_t>(int64_t(area.x) + area.width, root.width);
    int64_t bottom = std::min<int64_t>(int64_t(area.y) + area.height, root.height);
    if (x_pixels == nullptr || right <= left || bottom <= top)
        return;
    // The request covers only the part on the screen, as X fails one that reaches outside the
    // root.
    XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), left, top, unsigned(right - left),
                              unsigned(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr)
        return;
    // The offsets skip the clipped part: with area.x = -10, screen column 0 lands in column 10 of
    // the store. The alpha byte is set because the screen's words don't carry one.
    for (int32_t y = 0; y < image->height; y++)
        for (int32_t x = 0; x < image->width; x++)
            x_pixels[size_t(top - area.y + y) * area.width + size_t(left - area.x + x)] =
                uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    XDestroyImage(image);
}

void KvX11Display::put(Window xid, const KvX11Pixels &store, const KvX11Rect &area) {
    int64_t right = std::min<int64_t>(int64_t(area.x) + area.width, store.width);
    int64_t bottom = std::min<int64_t>(int64_t(area.y) + area.height, store.height);
    int32_t left = std::max(area.x, 0), top = std::max(area.y, 0);
    if (store.pixels == nullptr || right <= left || bottom <= top)
        return;
    uint32_t width = uint32_t(right - left), height = uint32_t(bottom - top);
    const char *pixels = reinterpret_cast<const char *>(store.pixels);
    auto found = m_shared.find(xid);
    XImage *shared = found != m_shared.end() ? found->second.image : nullptr;
    // A small area goes inside the request, which costs less than a wait
    // for the server; a large one through the shared image, whose last put
    // the server must have read before it is written again.
    bool large = uint64_t(width) * height >= kSharedPutPixels;
    // A 128 by 128 area has just the 16384 pixels needed. The sizes must match too, since the same
    // left and top are used in the store, the image and the window.
    if (large && shared != nullptr && uint32_t(shared->width) == store.width &&
        uint32_t(shared->height) == store.height) {
        if (m_sharedPutPending)
            XSync(m_display, False);
        // Rows are copied one by one, as the store's stride may differ from the image's line
        // length.
        for (uint32_t row = 0; row < height; row++)
            std::memcpy(shared->data + size_t(top + int32_t(row)) * size_t(shared->bytes_per_line) + size_t(left) * 4,
                        pixels + size_t(top + int32_t(row)) * store.stride + size_t(left) * 4, size_t(width) * 4);
        // No completion event is asked for, so the flag is the only note that the server may still
        // be reading.
        XShmPutImage(m_display, xid, m_gc, shared, left, top, left, top, width, height, False);
        m_sharedPutPending = true;
    } else {
        // The image only borrows the store's pixels. Its data is set to null below so that
        // XDestroyImage does not free them.
        XImage *image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0, const_cast<char *>(pixels),
                                     store.width, store.height, 32, int(store.stride));
        if (image == nullptr)
            return;
        // The words are in this machine's order; Xlib swaps for the server.
        image->byte_order = LSBFirst;
        XPutImage(m_display, xid, m_gc, image, left, top, left, top, width, height);
        image->data = nullptr;
        XDestroyImage(image);
    }
    XFlush(m_display);
}

void KvX11Display::beep() {
    // Zero percent means the keyboard's base volume, not silence.
    XBell(m_display, 0);
    XFlush(m_display);
}
