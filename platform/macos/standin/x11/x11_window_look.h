// A stand-in window's look as X shows it, through the hints window managers
// read: the window type and state of its style, its frame's widgets as
// Motif hints, a fixed size without a resize box, its opacity for a
// compositor; its shape (the mask's pixels above 0 are inside) and ignoring
// the mouse through the Shape extension. Popups and status windows bypass
// the window manager; the backdrop is the desktop's window. Without a window manager or compositor only the
// bypass and the shapes show. Main thread's connection.
#pragma once

#include <X11/Xlib.h>

#include "engine/core/engine_types.h"
#include "platform/macos/standin/cg_standin.h"
#include "platform/macos/standin/window_standin.h"

class KvX11WindowLook {
public:
    explicit KvX11WindowLook(Display *display);

    // Whether a window of the look is made override-redirect.
    static bool bypassesManager(const KvStandinWindowLook &look) { return look.style == 5 || look.style == 6; }
    // The window manager's hints for the look, placed at the frame.
    void apply(Window xid, const KvStandinWindowLook &look, const KvRectangle &frame) const;
    void setPlacement(Window xid, const KvStandinWindowLook &look, const KvRectangle &frame) const;
    // The shape of the mask (none: the whole window) and the input area.
    void applyShape(Window xid, CGImageRef mask, const KvStandinWindowLook &look) const;

private:
    Display *m_display;
    bool m_hasShape;
    Atom m_type, m_state, m_motifHints, m_opacity;
    Atom m_typeNormal, m_typeUtility, m_typeDialog, m_typePopupMenu, m_typeNotification, m_typeDesktop;
    Atom m_stateAbove, m_stateModal;
};
