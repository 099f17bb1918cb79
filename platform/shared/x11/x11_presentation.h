// What both players' presenters hold of an X server, opened and closed in
// one order: the connection, the map of their windows, the reader thread
// that sends what it reads to the player's event sink, the window-hint
// writer and the cursors. Engine thread.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "platform/shared/x11/x11_cursors.h"
#include "platform/shared/x11/x11_display.h"
#include "platform/shared/x11/x11_reader.h"
#include "platform/shared/x11/x11_window_hints.h"
#include "platform/shared/x11/x11_window_map.h"

class KvX11Presentation {
protected:
    // Connects as program and starts the reader; false with why, and
    // nothing left open, when either fails.
    bool openPresentation(const char *name, const char *program, KvX11EventSink &sink, const char *&r_why);
    // Stops the reader, lets takeDownWindows take the player's X windows
    // down, then closes the rest; nothing when not open.
    template <class TakeDownWindows>
    void closePresentation(TakeDownWindows takeDownWindows) {
        if (m_display == nullptr)
            return;
        m_reader->stop();
        takeDownWindows();
        m_reader.reset();
        m_look.reset();
        m_cursors.reset();
        m_x11.close();
        m_display = nullptr;
    }
    // Waits for the server, then lets the reader see what the wait read.
    void sync();
    // Forgets the window's X window and destroys it; 0 after. Events still
    // on their way find no window and are dropped.
    void destroyXWindow(uint32_t number, Window &x_xid);

    KvX11Display m_x11;
    Display *m_display = nullptr;
    KvX11WindowMap m_windows;
    std::unique_ptr<KvX11Reader> m_reader;
    std::unique_ptr<KvX11WindowHintsWriter> m_look;
    std::unique_ptr<KvX11Cursors> m_cursors;
};
