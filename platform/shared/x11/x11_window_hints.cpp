/*
 * Turns a window's hints into the properties a window manager or compositor reads, and into Shape
 * requests on the X window. The constructor interns the atoms and asks for the Shape extension
 * once; the other methods only send requests with what it stored. apply writes the size hints
 * through setPlacement and then the type, state, Motif and opacity properties, replacing or
 * deleting each so that nothing of an earlier look remains. KvX11ShapeRuns makes the rectangles
 * that applyShape takes.
 */
#include "platform/shared/x11/x11_window_hints.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

namespace {

// The Motif window manager hints: which fields count, then the functions
// and decorations offered.
enum : unsigned long {
    // Bits of three separate words: the first two say which words count, the kMotifFunction values
    // fill the functions word and the kMotifDecoration values the decorations word. Bit 1 of the
    // latter two would mean "all but those named", so it has no name here.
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

KvX11WindowHintsWriter::KvX11WindowHintsWriter(Display *display) : m_display(display) {
    int eventBase = 0, errorBase = 0;
    // Without the extension applyShape does nothing and the window stays a plain rectangle.
    m_hasShape = XShapeQueryExtension(display, &eventBase, &errorBase) != False;
    // False makes the server create a name it does not know yet, so the atoms are valid even when
    // no window manager has run.
    m_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    m_state = XInternAtom(display, "_NET_WM_STATE", False);
    m_motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    m_opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    // In the order of KvX11WindowHints::Type.
    static const char *const kTypeNames[6] = {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY",
                                              "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                              "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DESKTOP"};
    for (int type = 0; type < 6; type++)
        m_types[type] = XInternAtom(display, kTypeNames[type], False);
    m_stateAbove = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    m_stateModal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
}

void KvX11WindowHintsWriter::setPlacement(Window xid, const KvX11WindowHints &windowHints, const KvX11Rect &frame) const {
    // A window manager places the window where the adapter says, and keeps
    // its size when it cannot be resized.
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = frame.x;
    hints.y = frame.y;
    // X allows no window of width or height 0.
    hints.width = int(std::max<uint32_t>(frame.width, 1));
    hints.height = int(std::max<uint32_t>(frame.height, 1));
    // Equal minimum and maximum pin the size to this frame, and the adapter's own limits are
    // passed over. A new size for such a window therefore needs this call again.
    if (!windowHints.resizable) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = hints.width;
        hints.min_height = hints.max_height = hints.height;
    } else {
        // One side is enough for a minimum, since 0 on the other demands nothing. A maximum needs
        // both, since 0 would be sent as a real limit: 800 by 0 sets no maximum.
        if (windowHints.minWidth != 0 || windowHints.minHeight != 0) {
            hints.flags |= PMinSize;
            hints.min_width = int(windowHints.minWidth);
            hints.min_height = int(windowHints.minHeight);
        }
        if (windowHints.maxWidth != 0 && windowHints.maxHeight != 0) {
            hints.flags |= PMaxSize;
            hints.max_width = int(windowHints.maxWidth);
            hints.max_height = int(windowHints.maxHeight);
        }
    }
    XSetWMNormalHints(m_display, xid, &hints);
}

void KvX11WindowHintsWriter::apply(Window xid, const KvX11WindowHints &hints, const KvX11Rect &frame) const {
    setPlacement(xid, hints, frame);
    // The enum's value is the index, so Type and kTypeNames must keep the same order.
    Atom type = m_types[hints.type];
    std::vector<Atom> states;
    if (hints.above)
        states.push_back(m_stateAbove);
    if (hints.modal)
        states.push_back(m_stateModal);
    XChangeProperty(m_display, xid, m_type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&type), 1);
    // Deleting the property clears states left by an earlier call.
    if (states.empty())
        XDeleteProperty(m_display, xid, m_state);
    else
        XChangeProperty(m_display, xid, m_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(states.data()), int(states.size()));

    // Moving is offered whatever the hints say. A window with only titleBar and closable set gets
    // functions 4 + 32 = 36 and decorations 2 + 8 + 16 = 26.
    unsigned long functions = kMotifFunctionMove, decorations = 0;
    if (hints.titleBar)
        decorations |= kMotifDecorationBorder | kMotifDecorationTitle | kMotifDecorationMenu;
    if (hints.resizable) {
        functions |= kMotifFunctionResize;
        decorations |= kMotifDecorationBorder | kMotifDecorationResize;
    }
    if (hints.minimisable) {
        functions |= kMotifFunctionMinimise;
        decorations |= kMotifDecorationMinimise;
    }
    if (hints.maximisable) {
        functions |= kMotifFunctionMaximise;
        decorations |= kMotifDecorationMaximise;
    }
    if (hints.closable)
        functions |= kMotifFunctionClose;
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The fields are
    // flags, functions, decorations, input mode and status.
    long motif[5] = {long(kMotifFunctions | kMotifDecorations), long(functions), long(decorations), 0, 0};
    XChangeProperty(m_display, xid, m_motifHints, m_motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(motif), 5);

    // A compositor's opacity runs from 0 to all ones; opaque is no property.
    if (hints.opacity >= 1) {
        XDeleteProperty(m_display, xid, m_opacity);
    } else {
        // Worked out in double, as a float cannot hold all 32 bits: 0.5 gives 0x7FFFFFFF. Negative
        // values count as 0.
        long opacity = long(double(std::max(hints.opacity, 0.0f)) * 0xFFFFFFFFu);
        XChangeProperty(m_display, xid, m_opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&opacity), 1);
    }
}

// Each row is scanned by skipping uncovered pixels and then measuring the covered ones: columns 2
// to 4 and 7 covered give a run at 2 of width 3 and one at 7 of width 1. XRectangle holds short
// coordinates, so rows and runs starting past 32767 are dropped and widths stop at 65535. The runs
// come out top to bottom and left to right, one pixel high, the order applyShape declares as
// YXBanded.
std::vector<XRectangle> KvX11ShapeRuns(size_t width, size_t height,
                                       const std::function<bool(size_t x, size_t y)> &covered) {
    std::vector<XRectangle> runs;
    for (size_t y = 0; y < height && y <= 0x7FFF; y++)
        for (size_t x = 0; x < width;) {
            while (x < width && !covered(x, y))
                x++;
            size_t start = x;
            while (x < width && covered(x, y))
                x++;
            if (x > start && start <= 0x7FFF)
                runs.push_back(XRectangle{short(start), short(y),
                                          static_cast<unsigned short>(std::min<size_t>(x - start, 0xFFFF)), 1});
        }
    return runs;
}

// Null runs and an empty vector differ: null takes the bounding shape off and gives back the whole
// rectangle, while an empty vector leaves no part of the window showing.
void KvX11WindowHintsWriter::applyShape(Window xid, const std::vector<XRectangle> *runs,
                                        const KvX11WindowHints &hints) const {
    if (!m_hasShape)
        return;
    if (runs == nullptr)
        XShapeCombineMask(m_display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    else
        XShapeCombineRectangles(m_display, xid, ShapeBounding, 0, 0, const_cast<XRectangle *>(runs->data()),
                                int(runs->size()), ShapeSet, YXBanded);
    // An empty input area lets the clicks through to what lies below.
    if (hints.ignoreMouse)
        XShapeCombineRectangles(m_display, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(m_display, xid, ShapeInput, 0, 0, None, ShapeSet);
}
