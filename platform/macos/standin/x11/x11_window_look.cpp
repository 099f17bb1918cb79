// Window manager hints and shapes of a stand-in window's look.
#include "platform/macos/standin/x11/x11_window_look.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

namespace {

// The Motif window manager hints: which fields count, then the functions
// and decorations offered.
enum : unsigned long {
    // The first two are bits of the hint's flags word and the rest belong to its separate
    // functions and decorations words, so values repeat: 2 is the decorations flag, the resize
    // function and the border. In those two words Motif reads bit 1 as "all except the ones
    // listed", so the lists must leave it out.
    kMotifFunctions = 1,
    kMotifDecorations = 2,
    kMotifFunctionResize = 2,
    kMotifFunctionMove = 4,
    kMotifFunctionMinimise = 8,
    kMotifFunctionMaximise = 16,
    kMotifFunctionClose = 32,
    kMotifDecorationBorder = 2,
    kMotifDecorationResize = 4,
    kMotifDecorationTitle = 8,
    kMotifDecorationMenu = 16,
    kMotifDecorationMinimise = 32,
    kMotifDecorationMaximise = 64,
};

} // namespace

KvX11WindowLook::KvX11WindowLook(Display *display) : m_display(display) {
    int eventBase = 0, errorBase = 0;
    // Shape is an optional extension; without it applyShape() returns at once and the window stays
    // a plain rectangle.
    m_hasShape = XShapeQueryExtension(display, &eventBase, &errorBase) != False;
    // False makes the server create an atom it does not know yet, so the names resolve even when
    // no window manager has run. Atoms stay valid for the connection, so one lookup here serves
    // the later calls.
    m_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    m_state = XInternAtom(display, "_NET_WM_STATE", False);
    m_motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    m_opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    m_typeNormal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    m_typeUtility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    m_typeDialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    m_typePopupMenu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    m_typeNotification = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    m_typeDesktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    m_stateAbove = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    m_stateModal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
}

void KvX11WindowLook::setPlacement(Window xid, const KvStandinWindowLook &look, const KvRectangle &frame) const {
    // A window manager places the window where the stack says, and keeps
    // its size without a resize box.
    XSizeHints hints{};
    // Position and size are flagged both as the user's and as the program's choice, since many
    // window managers override a position that only the program asks for.
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = frame.x;
    hints.y = frame.y;
    // X has no windows of zero width or height, so an empty frame becomes 1 by 1.
    hints.width = std::max<int>(frame.width, 1);
    hints.height = std::max<int>(frame.height, 1);
    if (!look.resizeBox) {
        hints.flags |= PMinSize | PMaxSize;
        // Equal least and greatest sizes pin the window: a 300 by 200 frame gives 300 for both
        // widths and 200 for both heights. The pin follows the frame, so a new size has to come
        // through here again.
        hints.min_width = hints.max_width = hints.width;
        hints.min_height = hints.max_height = hints.height;
    }
    // This replaces the whole hint, so a look that gains a resize box sheds its earlier limits.
    XSetWMNormalHints(m_display, xid, &hints);
}

void KvX11WindowLook::apply(Window xid, const KvStandinWindowLook &look, const KvRectangle &frame) const {
    setPlacement(xid, look, frame);
    Atom type = m_typeNormal;
    std::vector<Atom> states;
    // Styles 5 and 6 are the ones bypassesManager() picks out. Styles not listed stay normal
    // windows without a state.
    switch (look.style) {
    case 2:
        type = m_typeUtility;
        states.push_back(m_stateAbove);
        break;
    case 3:
        type = m_typeDialog;
        states.push_back(m_stateModal);
        break;
    case 4:
        type = m_typeUtility;
        break;
    case 5:
        type = m_typePopupMenu;
        break;
    case 6:
        type = m_typeNotification;
        break;
    default:
        break;
    }
    // Comes after the switch because it replaces whatever type the style chose.
    if (look.belowOthers)
        type = m_typeDesktop;
    // Xlib takes format 32 data as an array of longs, also where a long has 64 bits; an Atom is an
    // unsigned long and fits as it is.
    XChangeProperty(m_display, xid, m_type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&type), 1);
    // A state left by an earlier look has to go, or the window would stay above or modal.
    if (states.empty())
        XDeleteProperty(m_display, xid, m_state);
    else
        XChangeProperty(m_display, xid, m_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(states.data()), int(states.size()));

    unsigned long functions = kMotifFunctionMove, decorations = 0;
    if (look.titleBar)
        decorations |= kMotifDecorationBorder | kMotifDecorationTitle | kMotifDecorationMenu;
    if (look.resizeBox) {
        functions |= kMotifFunctionResize;
        decorations |= kMotifDecorationBorder | kMotifDecorationResize;
    }
    if (look.minimiseBox) {
        functions |= kMotifFunctionMinimise;
        decorations |= kMotifDecorationMinimise;
    }
    if (look.zoomBox) {
        functions |= kMotifFunctionMaximise;
        decorations |= kMotifDecorationMaximise;
    }
    // Motif has no decoration bit for a close button, so only the function is set.
    if (look.closeBox)
        functions |= kMotifFunctionClose;
    // The array must be of longs for format 32. The flags word is 3, so both sets count, and the
    // last two fields are not flagged. A title bar with close and minimise boxes gives functions 4
    // + 8 + 32 = 44 and decorations 2 + 8 + 16 + 32 = 58.
    long motif[5] = {long(kMotifFunctions | kMotifDecorations), long(functions), long(decorations), 0, 0};
    XChangeProperty(m_display, xid, m_motifHints, m_motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(motif), 5);

    // A compositor's opacity runs from 0 to all ones; opaque is no property.
    if (look.opacity >= 1) {
        XDeleteProperty(m_display, xid, m_opacity);
    } else {
        // Negative opacity counts as 0. For 0.5 the product is 2147483647.5, stored as 2147483647.
        long opacity = long(double(std::max(look.opacity, 0.0f)) * 0xFFFFFFFFu);
        XChangeProperty(m_display, xid, m_opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&opacity), 1);
    }
}

void KvX11WindowLook::applyShape(Window xid, CGImageRef mask, const KvStandinWindowLook &look) const {
    if (!m_hasShape)
        return;
    if (mask == nullptr) {
        // Combining with None drops the window's bounding shape, so an earlier mask does not
        // linger.
        XShapeCombineMask(m_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        // Each row's runs of covered pixels.
        std::vector<XRectangle> runs;
        size_t width = CGImageGetWidth(mask), height = CGImageGetHeight(mask);
        for (size_t y = 0; y < height && y <= 0x7FFF; y++)
            for (size_t x = 0; x < width;) {
                // Only the top byte of a pixel decides. A row with top bytes 0, 255, 255, 0, 9
                // yields a run at 1 of width 2 and a run at 4 of width 1.
                while (x < width && (KvCGImageGetPixel(mask, x, y) >> 24) == 0)
                    x++;
                size_t start = x;
                while (x < width && (KvCGImageGetPixel(mask, x, y) >> 24) != 0)
                    x++;
                // Uncovered pixels at the row's end leave x equal to start and add no run. X11
                // rectangles hold signed 16-bit positions and unsigned 16-bit sizes, hence the
                // limits.
                if (x > start && start <= 0x7FFF)
                    runs.push_back(XRectangle{short(start), short(y),
                                              static_cast<unsigned short>(std::min<size_t>(x - start, 0xFFFF)), 1});
            }
        // YXBanded promises rectangles sorted by row, then by column, with equal heights within a
        // row; the loops above produce just that order. A mask without covered pixels gives no
        // rectangles and so an empty shape, unlike a null mask.
        XShapeCombineRectangles(m_display, xid, ShapeBounding, 0, 0, runs.data(), int(runs.size()), ShapeSet,
                                YXBanded);
    }
    // An empty input area lets the clicks through to what lies below.
    if (look.ignoreMouse)
        XShapeCombineRectangles(m_display, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(m_display, xid, ShapeInput, 0, 0, None, ShapeSet);
}
