// What a window manager reads of a window, from a look no player owns: the
// window type and state, the frame's widgets as Motif hints, a fixed size
// when it cannot be resized, its opacity for a compositor; its shape and
// ignoring the mouse through the Shape extension. Each adapter maps its
// own window styles to these hints. Without a window manager or
// compositor only the bypass and the shapes show. Main thread's
// connection.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <vector>

#include "platform/shared/x11/x11_types.h"

struct KvX11WindowHints {
    enum Type { kNormal, kUtility, kDialog, kPopupMenu, kNotification, kDesktop } type = kNormal;
    bool above = false, modal = false;
    bool titleBar = true, resizable = true, minimisable = true, maximisable = true, closable = true;
    // Made override-redirect: no window manager places or frames it.
    bool bypassManager = false;
    // Clicks go through to what lies below.
    bool ignoreMouse = false;
    float opacity = 1;
    // A resizable window's size limits; 0 for none.
    uint32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// The covered runs of each row of a shape; none covered in a row leaves
// it out of the window.
std::vector<XRectangle> KvX11ShapeRuns(size_t width, size_t height,
                                       const std::function<bool(size_t x, size_t y)> &covered);

class KvX11WindowHintsWriter {
public:
    explicit KvX11WindowHintsWriter(Display *display);

    // The window manager's hints, placed at the frame.
    void apply(Window xid, const KvX11WindowHints &hints, const KvX11Rect &frame) const;
    void setPlacement(Window xid, const KvX11WindowHints &hints, const KvX11Rect &frame) const;
    // The shape of the runs (none: the whole window) and the input area.
    void applyShape(Window xid, const std::vector<XRectangle> *runs, const KvX11WindowHints &hints) const;

private:
    Display *m_display;
    bool m_hasShape;
    Atom m_type, m_state, m_motifHints, m_opacity;
    Atom m_types[6];
    Atom m_stateAbove, m_stateModal;
};
