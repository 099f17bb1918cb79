// The main thread's connection of the X11 layer: opened on a server whose
// default visual takes 0xXXRRGGBB words as they are, it creates, titles and
// takes down X windows and puts a pixel store's areas on them (through
// MIT-SHM when the server has it and can see our memory). Requests on
// windows already gone fail harmlessly; when the server goes away the
// program ends at once with one line on standard error. It calls no
// player code: each adapter maps its own window objects onto it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/shared/x11/x11_dnd.h"
#include "platform/shared/x11/x11_types.h"

class KvX11Display {
public:
    KvX11Display() = default;
    ~KvX11Display() { close(); }
    KvX11Display(const KvX11Display &) = delete;
    KvX11Display &operator=(const KvX11Display &) = delete;

    // False with the reason when the server cannot be used. programName
    // starts the line written when the connection is lost; className and
    // instanceName go in every window's class hint.
    bool open(const char *name, const char *programName, const char *className, const char *&r_why);
    void close();

    Display *display() const { return m_display; }
    Visual *visual() const { return m_visual; }
    int depth() const { return m_depth; }
    bool isOpen() const { return m_display != nullptr; }
    const KvX11DndAtoms &dndAtoms() const { return m_dnd; }

    // The root's size, and the work area a window manager gives (the root
    // when it gives none).
    KvX11Rect rootArea() const;
    KvX11Rect workArea() const;

    // A window of the frame on the root, with no background (an exposed
    // area keeps what it showed until it is put again) and the close
    // protocol; override-redirect when it bypasses the window manager.
    Window createWindow(const KvX11Rect &frame, bool bypassManager);
    void destroyWindow(Window xid);
    void setTitle(Window xid, const std::string &utf8);
    // The shared image a window's puts use, for a store of the size.
    void sizeStore(Window xid, uint32_t width, uint32_t height);
    // Puts the area of the store (clipped to it) on the window.
    void put(Window xid, const KvX11Pixels &store, const KvX11Rect &area);
    // What the screen shows in the area, as opaque 0xFFRRGGBB words into a
    // store of its size; the part off the screen is left as it was.
    void readScreen(const KvX11Rect &area, uint32_t *x_pixels) const;
    void beep();

private:
    // An image of the window's size in shared memory.
    struct SharedImage {
        XImage *image = nullptr;
        XShmSegmentInfo segment{};
    };
    void freeSharedImage(SharedImage &shared);

    Display *m_display = nullptr;
    Visual *m_visual = nullptr;
    int m_depth = 0;
    GC m_gc = nullptr;
    bool m_shm = false;
    // A shared image put not yet known to be read by the server.
    bool m_sharedPutPending = false;
    Atom m_deleteWindow = 0, m_netWmName = 0, m_utf8 = 0;
    KvX11DndAtoms m_dnd;
    std::string m_className, m_instanceName;
    std::map<Window, SharedImage> m_shared;
};
