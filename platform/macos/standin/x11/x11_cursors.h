// Stand-in cursors as X cursors: the arrow, crosshair and I-beam of the
// cursor font, an empty picture for a hidden pointer, and a picture's
// pixels through Xcursor. Main thread's connection.
#pragma once

#include <X11/Xlib.h>

#include <utility>
#include <vector>

#include "platform/macos/standin/window_cursor_standin.h"

class KvX11Cursors {
public:
    explicit KvX11Cursors(Display *display);
    ~KvX11Cursors();
    KvX11Cursors(const KvX11Cursors &) = delete;
    KvX11Cursors &operator=(const KvX11Cursors &) = delete;

    // The window shows the cursor (none: the arrow) from now on.
    void define(Window xid, const KvStandinCursor *cursor);
    // The picture cursor a window had goes with it.
    void forget(Window xid);

private:
    Cursor standard(KvStandinCursorShape shape);

    Display *m_display;
    Cursor m_arrow = None, m_crosshair = None, m_iBeam = None, m_hidden = None;
    // Each window's picture cursor, freed when it changes.
    std::vector<std::pair<Window, Cursor>> m_pictures;
};
