// The engine thread's side of the bridge: each shown top-level window of
// the stand-in (owned ones too) gets an X window of its client area (the
// window manager draws the frame), placed, titled and hinted from its
// styles, stacked directly under the window SetWindowPos placed it behind,
// which shows its store after each change; exposed areas are put again
// from the store, with no WM_PAINT.
#include "platform/windows/standin/x11/win_x11_bridge.h"

#include <X11/Xlib.h>
#include <pixman.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared/x11/x11_bridge_lifetime.h"
#include "platform/shared/x11/x11_clipboard.h"
#include "platform/shared/x11/x11_cursors.h"
#include "platform/shared/x11/x11_display.h"
#include "platform/shared/x11/x11_presentation.h"
#include "platform/shared/x11/x11_reader.h"
#include "platform/shared/x11/x11_screen_pixels.h"
#include "platform/shared/x11/x11_window_hints.h"
#include "platform/shared/x11/x11_window_map.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_presenter.h"
#include "platform/windows/standin/x11/win_x11_clipboard.h"
#include "platform/shared/x11/x11_drag_source.h"
#include "platform/windows/standin/x11/win_x11_drops.h"
#include "platform/windows/standin/x11/win_x11_events.h"
#include "platform/windows/standin/x11/win_x11_look.h"
#include "platform/windows/standin/x11/win_x11_messages.h"

namespace {

// The shared X11 code knows windows by a 32-bit number, here the low 32 bits of the handle.
// service() turns the number in an exposure or event back into a window with
// KvStandinWindowOfNumber.
uint32_t NumberOf(HWND window) { return uint32_t(reinterpret_cast<uintptr_t>(window)); }

// Turns a corner and size into edges, right and bottom exclusive: 300 by 200 at (10, 20) becomes
// {10, 20, 310, 220}.
RECT RectOf(const KvX11Rect &area) {
    return RECT{LONG(area.x), LONG(area.y), LONG(area.x + int32_t(area.width)), LONG(area.y + int32_t(area.height))};
}

// What a window shows on X while it has an X window.
struct Shown {
    // Stays 0 from the moment the entry enters the map until makeXWindow creates the window, so
    // code that walks or searches the map tests for 0 before using it.
    Window xid = 0;
    // The client area on the screen, as last sent to X or reported by it. windowChanged moves the
    // X window only when the wanted frame differs from this one.
    KvX11Rect frame;
    KvX11WindowHints hints;
    std::u16string title;
    uint32_t storeWidth = 0, storeHeight = 0;
    // The region last applied, kept only to be compared by handle with the surface's present one.
    HRGN shape = nullptr;
    bool perPixelAlpha = false;
    // The window it was last placed behind.
    HWND behind = nullptr;
};

// How the window should show now; false when it should not.
struct Wanted {
    KvX11Rect frame;
    KvX11WindowHints hints;
    // The width of the window's own frame on each side, which converts between the whole window
    // that Windows callers place and the client area that X holds.
    RECT border;
};

// Answers false for a child, hidden, minimised or not yet shown layered window, and for one whose
// client area is empty. windowChanged then takes down any X window it had. r_wanted may be partly
// filled in that case and must not be used.
bool WantedOf(HWND window, Wanted &r_wanted) {
    DWORD style = 0, exStyle = 0;
    RECT place{};
    bool visible = false;
    HWND parent = nullptr;
    if (!KvStandinWindowPlace(window, style, exStyle, place, visible, parent) || !visible || parent != nullptr ||
        IsIconic(window))
        return false;
    BYTE alpha = 255;
    if ((exStyle & WS_EX_LAYERED) != 0 && !KvStandinWindowLayeredShown(window, alpha))
        return false;
    r_wanted.border = KvStandinFrameOf(style, exStyle);
    // A window at {100, 100, 500, 400} with borders of 8 left, 30 top, 8 right and 8 bottom gives
    // a client area of 384 by 262 at (108, 130).
    LONG width = place.right - place.left - r_wanted.border.left - r_wanted.border.right;
    LONG height = place.bottom - place.top - r_wanted.border.top - r_wanted.border.bottom;
    if (width <= 0 || height <= 0)
        return false;
    r_wanted.frame = KvX11Rect{int32_t(place.left + r_wanted.border.left), int32_t(place.top + r_wanted.border.top),
                               uint32_t(width), uint32_t(height)};
    r_wanted.hints = KvWinX11HintsOfStyles(style, exStyle, alpha);
    // The window's own limits on its whole size, as client sizes.
    MINMAXINFO limits{};
    // This runs the window's own procedure before returning. The limits start zeroed, so a field
    // that nobody fills in ends as 0 below.
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    LONG frameWidth = r_wanted.border.left + r_wanted.border.right;
    LONG frameHeight = r_wanted.border.top + r_wanted.border.bottom;
    // The frame is taken off each limit: a least width of 200 with 16 of frame gives 184. The
    // floor at 0 matters because a negative value cast to unsigned would become an enormous limit.
    r_wanted.hints.minWidth = uint32_t(std::max<LONG>(limits.ptMinTrackSize.x - frameWidth, 0));
    r_wanted.hints.minHeight = uint32_t(std::max<LONG>(limits.ptMinTrackSize.y - frameHeight, 0));
    r_wanted.hints.maxWidth = uint32_t(std::max<LONG>(limits.ptMaxTrackSize.x - frameWidth, 0));
    r_wanted.hints.maxHeight = uint32_t(std::max<LONG>(limits.ptMaxTrackSize.y - frameHeight, 0));
    return true;
}

// Compares field by field, so a field added to the hints has to be added here too, or a change in
// it alone would never reach X.
bool SameHints(const KvX11WindowHints &a, const KvX11WindowHints &b) {
    return a.type == b.type && a.above == b.above && a.modal == b.modal && a.titleBar == b.titleBar &&
           a.resizable == b.resizable && a.minimisable == b.minimisable && a.maximisable == b.maximisable &&
           a.closable == b.closable && a.bypassManager == b.bypassManager && a.ignoreMouse == b.ignoreMouse &&
           a.opacity == b.opacity && a.minWidth == b.minWidth && a.minHeight == b.minHeight &&
           a.maxWidth == b.maxWidth && a.maxHeight == b.maxHeight;
}

class WinX11Presenter final : public KvStandinWinPresenter, public KvStandinServerDrag, private KvX11Presentation {
public:
    WinX11Presenter() : m_messages(Reshape, this) {}

    void setClipboard(KvX11Clipboard *clipboard) {
        m_dragSource.reset(clipboard != nullptr ? new KvX11DragSource(m_display, m_x11.dndAtoms(), *clipboard)
                                                : nullptr);
        KvStandinSetServerDrag(clipboard != nullptr ? this : nullptr);
    }
    // A drag away from our windows goes to X clients by XDND.
    bool begin(HWND source, IDataObject *object, DWORD okEffects) override {
        // The tests run in order: the object's data is copied into entries before they are offered
        // to X. A failure at any step returns false before the keyboard is grabbed.
        std::vector<KvStandinTransferEntry> entries;
        if (m_dragSource == nullptr || !KvStandinCopyDataObject(object, entries) ||
            !m_dragSource->begin(KvWinX11ContentsOfEntries(entries), KvWinX11ActionsOfEffects(okEffects)))
            return false;
        m_reader->grabKeyboardForDrag(source != nullptr ? NumberOf(source) : 0);
        return true;
    }
    DWORD over(POINT screen, DWORD keyState) override {
        return KvWinX11EffectsOf(m_dragSource->over(screen.x, screen.y, (keyState & MK_CONTROL) != 0));
    }
    void leave() override { m_dragSource->leave(); }
    DWORD drop() override { return KvWinX11EffectsOf(m_dragSource->drop()); }
    void end() override {
        m_dragSource->end();
        m_reader->grabKeyboardForDrag(0);
    }

    bool open(const char *name, const char *&r_why);
    void close();

    void windowChanged(HWND window) override;
    void windowDestroyed(HWND window) override;
    void contentChanged(HWND window, const RECT &area) override;
    void cursorChanged(HCURSOR cursor) override;
    void captureChanged(HWND window) override;
    bool screenPixels(const RECT &area, std::vector<uint32_t> &r_pixels) override {
        // An empty or inverted area is refused first, since its negative width would turn into a
        // huge unsigned one.
        return area.right > area.left && area.bottom > area.top &&
               KvX11ReadScreen(m_display, KvX11Rect{int32_t(area.left), int32_t(area.top),
                                                    uint32_t(area.right - area.left), uint32_t(area.bottom - area.top)},
                               r_pixels);
    }
    void pointerMoved(POINT point) override {
        // With no source window and the root as destination, the move is absolute, in root
        // coordinates. The request has no reply to wait for, so it is flushed to go out now.
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, point.x, point.y);
        XFlush(m_display);
    }
    bool pointerLocation(POINT &r_point) override {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // XQueryPointer answers False when the pointer is on another screen than this root;
        // r_point is then left as it was.
        if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask))
            return false;
        r_point = POINT{rootX, rootY};
        return true;
    }
    void service() override;

private:
    static void Reshape(HWND window, const KvX11Rect &frame, void *info);
    void reshape(HWND window, const KvX11Rect &frame);
    void makeXWindow(HWND window, Shown &shown);
    // A see-through window that never drew starts with what it covers.
    void takeWhatLiesBeneath(HWND window, const Shown &shown);
    // Where SetWindowPos last placed it: directly under that window.
    void restack(HWND window, Shown &shown);
    // The X window of the shown window it was placed behind; 0 for none.
    Window shownAbove(HWND window) const;
    void takeDown(HWND window, Shown &shown);
    void applyShape(HWND window, Shown &shown);
    void put(HWND window, const KvX11Rect &area);
    // A child window's change shows in its top-level window's X window.
    bool putInTopLevel(HWND window, const RECT &area);
    void reportMonitors();

    KvWinX11Events m_events;
    KvWinX11Messages m_messages;
    std::unique_ptr<KvWinX11Drops> m_drops;
    std::unique_ptr<KvX11DragSource> m_dragSource;
    std::map<HWND, Shown> m_shown;
    // A top-level store with its children drawn over it.
    std::vector<uint32_t> m_composed;
    // Remembered so that an X window made later starts with the present cursor, not just those
    // that exist when it changes.
    HCURSOR m_cursor = reinterpret_cast<HCURSOR>(uintptr_t(IDC_ARROW));
    // Our own changes report no window changes back.
    bool m_reshaping = false;
};

// The event sink has its display name before openPresentation is handed the sink. The drop handler
// comes after, as it needs the opened display and its atoms. On failure r_why is passed to
// openPresentation for the reason and no drop handler is made.
bool WinX11Presenter::open(const char *name, const char *&r_why) {
    m_events.setDisplayName(name);
    if (!openPresentation(name, "halvex-win", m_events, r_why))
        return false;
    m_drops.reset(new KvWinX11Drops(m_display, m_x11.dndAtoms()));
    reportMonitors();
    return true;
}

void WinX11Presenter::reportMonitors() {
    KvStandinSettings().monitors = {KvStandinMonitor{RectOf(m_x11.rootArea()), RectOf(m_x11.workArea()), true}};
}

void WinX11Presenter::close() {
    // The X windows are destroyed before the map is cleared, because the map holds the ids needed
    // to destroy them.
    closePresentation([this] {
        for (auto &entry : m_shown)
            takeDown(entry.first, entry.second);
        m_shown.clear();
        m_drops.reset();
    });
}

// Chooses between a shape from the pixels' alpha, a shape from the window's region, and none.
// Whether there is a shape is kept apart from the runs: a fully clear window has an empty list,
// which is not the same as the null passed for an unshaped one.
void WinX11Presenter::applyShape(HWND window, Shown &shown) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    std::vector<XRectangle> runs;
    bool shaped = false;
    if (surface != nullptr && surface->perPixelAlpha) {
        // A layered window's clear pixels are not part of it.
        const uint32_t *pixels = surface->pixels.data();
        uint32_t width = surface->width;
        // Any alpha above zero counts as part of the window, so 0x01000000 is inside and
        // 0x00FFFFFF is outside.
        runs = KvX11ShapeRuns(width, surface->height,
                              [&](size_t x, size_t y) { return (pixels[y * width + x] >> 24) != 0; });
        shaped = true;
    } else if (surface != nullptr && surface->shape != nullptr) {
        // The region is the window's; the X window is its client area.
        Wanted wanted;
        LONG left = 0, top = 0;
        // Should the window not be wanted just now, the offsets stay 0 and the region is taken as
        // it stands.
        if (WantedOf(window, wanted))
            left = wanted.border.left, top = wanted.border.top;
        int count = 0;
        const pixman_box32_t *boxes = pixman_region32_rectangles(KvStandinRegionOf(surface->shape), &count);
        for (int index = 0; index < count; index++) {
            // With a border of 8 left and 30 top, a box from (0, 0) to (100, 50) becomes (0, 0) to
            // (92, 20). The parts over the frame or past the client area are cut off, and a box
            // with nothing left is skipped.
            int32_t x1 = std::max<int32_t>(boxes[index].x1 - left, 0), y1 = std::max<int32_t>(boxes[index].y1 - top, 0);
            int32_t x2 = std::min<int32_t>(boxes[index].x2 - left, int32_t(shown.frame.width));
            int32_t y2 = std::min<int32_t>(boxes[index].y2 - top, int32_t(shown.frame.height));
            if (x2 > x1 && y2 > y1)
                runs.push_back(XRectangle{short(x1), short(y1), (unsigned short)(x2 - x1), (unsigned short)(y2 - y1)});
        }
        shaped = true;
    }
    // Recorded so that windowChanged applies the shape again only when the region handle or the
    // alpha mode differs.
    shown.shape = surface != nullptr ? surface->shape : nullptr;
    shown.perPixelAlpha = surface != nullptr && surface->perPixelAlpha;
    m_look->applyShape(shown.xid, shaped ? &runs : nullptr, shown.hints);
}

// The entry must already be in m_shown with its frame and hints set, since the last step finds it
// there by window. Hints, shape and title are applied before the window is mapped, so the window
// manager has them when it first sees the window.
void WinX11Presenter::makeXWindow(HWND window, Shown &shown) {
    uint32_t number = NumberOf(window);
    shown.xid = m_x11.createWindow(shown.frame, shown.hints.bypassManager);
    m_look->apply(shown.xid, shown.hints, shown.frame);
    applyShape(window, shown);
    m_cursors->define(shown.xid, KvWinX11CursorSpec(m_cursor));
    shown.title = KvStandinWindowTitle(window);
    m_x11.setTitle(shown.xid, KvStandinUtf8FromWide(shown.title));
    m_windows.add(number, shown.xid, shown.frame);
    // The reader's connection can name the window once the server has it.
    XSync(m_display, False);
    m_reader->watch(shown.xid);
    const uint32_t *pixels = nullptr;
    // The store's size is written straight into the entry, which later tells windowChanged whether
    // the store has been resized.
    if (KvStandinWindowStore(window, pixels, shown.storeWidth, shown.storeHeight))
        m_x11.sizeStore(shown.xid, shown.storeWidth, shown.storeHeight);
    takeWhatLiesBeneath(window, shown);
    // A window made behind another (one replacing it) shows there.
    shown.behind = KvStandinWindowPlacedBehind(window);
    Window above = shownAbove(window);
    if (above != 0) {
        // XRestackWindows leaves the first window where it is and puts the next one under it, so
        // the window above has to come first. Mapping without raising keeps the new window from
        // flashing up on top.
        Window order[2] = {above, shown.xid};
        XMapWindow(m_display, shown.xid);
        XRestackWindows(m_display, order, 2);
    } else {
        XMapRaised(m_display, shown.xid);
    }
    put(window, KvX11Rect{0, 0, shown.storeWidth, shown.storeHeight});
}

void WinX11Presenter::takeWhatLiesBeneath(HWND window, const Shown &shown) {
    DWORD style = 0, exStyle = 0;
    RECT place{};
    bool visible = false;
    HWND parent = nullptr;
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    // The screen is read straight into the surface's pixels, so the surface must be exactly as
    // large as the frame. One already painted is left alone, so as not to overwrite its drawing.
    // The style test passes only windows that are transparent without being layered. This has to
    // run before the window is mapped and covers what is being read.
    if (surface == nullptr || surface->painted || surface->width != shown.frame.width ||
        surface->height != shown.frame.height || !KvStandinWindowPlace(window, style, exStyle, place, visible, parent) ||
        (exStyle & (WS_EX_TRANSPARENT | WS_EX_LAYERED)) != WS_EX_TRANSPARENT)
        return;
    m_x11.readScreen(shown.frame, surface->pixels.data());
}

void WinX11Presenter::restack(HWND window, Shown &shown) {
    HWND behind = KvStandinWindowPlacedBehind(window);
    // Acts only when the placement itself has changed. Without this test, each title or size
    // change would push the window back under the other one, undoing any stacking done since.
    if (behind == shown.behind)
        return;
    // Stored even if the window above has no X window; the order is then not tried again until the
    // placement changes once more.
    shown.behind = behind;
    Window above = shownAbove(window);
    if (above == 0)
        return;
    Window order[2] = {above, shown.xid};
    XRestackWindows(m_display, order, 2);
}

Window WinX11Presenter::shownAbove(HWND window) const {
    auto found = m_shown.find(KvStandinWindowPlacedBehind(window));
    return found != m_shown.end() ? found->second.xid : 0;
}

// Only the X side goes; the callers erase or clear the map entry afterwards.
void WinX11Presenter::takeDown(HWND window, Shown &shown) { destroyXWindow(NumberOf(window), shown.xid); }

void WinX11Presenter::windowChanged(HWND window) {
    // Reports raised by our own SetWindowPos are dropped, as reshape calls this again when it is
    // finished. For a child, the oversized rectangle asks putInTopLevel for a full redraw.
    // GetParent also answers with the owner of an owned window; putInTopLevel returns false when
    // that window is its own top level, and it is then handled here.
    if (m_reshaping || (GetParent(window) != nullptr && putInTopLevel(window, RECT{0, 0, 0x7FFF, 0x7FFF})))
        return;
    Wanted wanted;
    auto found = m_shown.find(window);
    if (!WantedOf(window, wanted)) {
        if (found != m_shown.end()) {
            // The entry is used for the takedown before it is erased, as erasing it loses the X
            // window's id.
            takeDown(window, found->second);
            m_shown.erase(found);
            sync();
        }
        return;
    }
    if (found == m_shown.end()) {
        Shown &shown = m_shown[window];
        shown.frame = wanted.frame;
        shown.hints = wanted.hints;
        makeXWindow(window, shown);
        sync();
        return;
    }
    Shown &shown = found->second;
    // A frame that X itself reported was already stored by reshape, so it compares equal here and
    // is not sent back as a move.
    if (!(shown.frame == wanted.frame)) {
        shown.frame = wanted.frame;
        m_windows.setPlaced(NumberOf(window), shown.frame);
        m_look->setPlacement(shown.xid, shown.hints, shown.frame);
        XMoveResizeWindow(m_display, shown.xid, shown.frame.x, shown.frame.y, shown.frame.width, shown.frame.height);
    }
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    // The store can change size on its own, so it is compared separately from the frame; the X
    // side's store is resized only when it differs.
    if (KvStandinWindowStore(window, pixels, width, height) && (width != shown.storeWidth || height != shown.storeHeight)) {
        shown.storeWidth = width;
        shown.storeHeight = height;
        m_x11.sizeStore(shown.xid, width, height);
    }
    if (!SameHints(shown.hints, wanted.hints)) {
        shown.hints = wanted.hints;
        m_look->apply(shown.xid, shown.hints, shown.frame);
        // The shape call also takes the hints, so it is repeated whenever they change.
        applyShape(window, shown);
    }
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface != nullptr && (surface->shape != shown.shape || surface->perPixelAlpha != shown.perPixelAlpha))
        applyShape(window, shown);
    restack(window, shown);
    std::u16string title = KvStandinWindowTitle(window);
    if (title != shown.title) {
        shown.title = title;
        m_x11.setTitle(shown.xid, KvStandinUtf8FromWide(title));
    }
    sync();
}

// A window without an X window, such as a child, has no entry and needs no work here.
void WinX11Presenter::windowDestroyed(HWND window) {
    auto found = m_shown.find(window);
    if (found == m_shown.end())
        return;
    takeDown(window, found->second);
    m_shown.erase(found);
    sync();
}

void WinX11Presenter::put(HWND window, const KvX11Rect &area) {
    auto found = m_shown.find(window);
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    // Returns quietly when there is nothing to draw to or from, which lets service() pass on an
    // exposure for a window that has since gone.
    if (found == m_shown.end() || found->second.xid == 0 || !KvStandinWindowStore(window, pixels, width, height))
        return;
    // The last value is the length of a row in bytes, at 4 bytes a pixel: 400 for a store 100
    // pixels wide.
    KvX11Pixels store{pixels, width, height, size_t(width) * 4};
    if (KvStandinWindowHasShownChildren(window)) {
        // Children are drawn over a copy, so the window's own store keeps only its own pixels and
        // a child that moves away leaves no trace. The buffer is a member so that its memory is
        // reused from one put to the next.
        m_composed.assign(pixels, pixels + size_t(width) * height);
        KvStandinComposeChildWindows(window, m_composed.data(), width, height, RectOf(area));
        store.pixels = m_composed.data();
    }
    m_x11.put(found->second.xid, store, area);
}

// True means that the window belongs inside another top-level window, even if that one has no X
// window at present. False tells windowChanged to treat the window as a top level itself.
bool WinX11Presenter::putInTopLevel(HWND window, const RECT &area) {
    HWND top = nullptr;
    POINT origin{0, 0};
    if (!KvStandinTopLevelPlace(window, top, origin) || top == window)
        return false;
    auto found = m_shown.find(top);
    if (found != m_shown.end()) {
        // The whole top-level: the child may have moved or gone.
        bool whole = area.right - area.left >= 0x7FFF;
        // A child's area is moved by its origin in the top-level window: {0, 0, 50, 10} in a child
        // at (20, 40) becomes {20, 40, 70, 50}.
        RECT placed = whole ? RECT{0, 0, LONG(found->second.storeWidth), LONG(found->second.storeHeight)}
                            : RECT{area.left + origin.x, area.top + origin.y, area.right + origin.x,
                                   area.bottom + origin.y};
        if (placed.right > placed.left && placed.bottom > placed.top)
            put(top, KvX11Rect{int32_t(placed.left), int32_t(placed.top), uint32_t(placed.right - placed.left),
                               uint32_t(placed.bottom - placed.top)});
        XFlush(m_display);
    }
    return true;
}

void WinX11Presenter::contentChanged(HWND window, const RECT &area) {
    auto found = m_shown.find(window);
    // Either a child, whose pixels go to its top-level window, or a top level without an X window,
    // for which nothing is drawn.
    if (found == m_shown.end()) {
        putInTopLevel(window, area);
        return;
    }
    // A layered window's alpha may have changed what is part of it.
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    // The shape comes from the pixels here, so it is worked out again on each change, before the
    // new pixels are put.
    if (surface != nullptr && surface->perPixelAlpha)
        applyShape(window, found->second);
    if (area.right > area.left && area.bottom > area.top)
        put(window, KvX11Rect{int32_t(area.left), int32_t(area.top), uint32_t(area.right - area.left),
                              uint32_t(area.bottom - area.top)});
    XFlush(m_display);
}

void WinX11Presenter::cursorChanged(HCURSOR cursor) {
    m_cursor = cursor;
    for (auto &entry : m_shown)
        if (entry.second.xid != 0)
            m_cursors->define(entry.second.xid, KvWinX11CursorSpec(cursor));
    XFlush(m_display);
}

void WinX11Presenter::captureChanged(HWND window) {
    // Windows' capture outlasts X's implicit grab of a press: a menu keeps
    // it to hear a click away from every window.
    auto found = window != nullptr ? m_shown.find(window) : m_shown.end();
    // Capture held by a child or by a window not on X counts as none, and 0 is passed on for it.
    bool shown = found != m_shown.end() && found->second.xid != 0;
    m_reader->grabPointerFor(shown ? NumberOf(window) : 0);
}

void WinX11Presenter::Reshape(HWND window, const KvX11Rect &frame, void *info) {
    static_cast<WinX11Presenter *>(info)->reshape(window, frame);
}

void WinX11Presenter::reshape(HWND window, const KvX11Rect &frame) {
    auto found = m_shown.find(window);
    Wanted wanted;
    if (found == m_shown.end() || !WantedOf(window, wanted))
        return;
    // Stored before the window is moved, so that the windowChanged call below finds the frame X
    // already has and sends no move back.
    found->second.frame = frame;
    const RECT &border = wanted.border;
    m_reshaping = true;
    // Adds the border back on: a client area of 384 by 262 at (108, 130) with borders of 8, 30, 8
    // and 8 becomes a window of 400 by 300 at (100, 100).
    SetWindowPos(window, nullptr, frame.x - border.left, frame.y - border.top,
                 int(frame.width) + border.left + border.right, int(frame.height) + border.top + border.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    m_reshaping = false;
    // Catches up on what was ignored during the move, such as a resized store. If the window ended
    // up with another place or size than X reported, its frame now differs and X is moved to
    // match.
    windowChanged(window);
    // The low half holds x and the high half y. Going through 16 bits keeps a negative x out of
    // y's half: -5 becomes 0xFFFB.
    PostMessageW(window, WM_MOVE, 0, LPARAM(uint32_t(uint16_t(frame.x)) | uint32_t(uint16_t(frame.y)) << 16));
    PostMessageW(window, WM_SIZE, 0, LPARAM(frame.width | frame.height << 16));
}

void WinX11Presenter::service() {
    if (m_display == nullptr)
        return;
    // Exposures only copy stored pixels to X, and they are dealt with before the events, whose
    // handling may move or resize windows.
    for (const KvX11Exposure &exposure : m_reader->takeExposures()) {
        HWND window = KvStandinWindowOfNumber(exposure.number);
        put(window, KvX11Rect{exposure.x, exposure.y, exposure.width, exposure.height});
    }
    for (const KvWinX11Event &event : m_events.take()) {
        HWND window = KvStandinWindowOfNumber(event.number);
        // Tested for each event rather than once, because a window may have gone since the event
        // was queued or while an earlier one in this batch was handled.
        if (m_shown.count(window) == 0)
            continue;
        if (event.kind == KvWinX11Event::kDrag)
            m_drops->take(window, event);
        else
            m_messages.post(window, event);
    }
    m_reader->nudgeIfQueued(m_display);
    XFlush(m_display);
}

struct WinBridgeParts {
    using Presenter = WinX11Presenter;
    using ClipboardSystem = KvWinX11Clipboard;
    static constexpr const char *kProgram = "halvex-win";
    static void Show(WinX11Presenter *presenter) { KvStandinSetWinPresenter(presenter); }
    static void SetClipboardSystem(KvWinX11Clipboard *system) { KvStandinOleSetClipboardSystem(system); }
};

KvX11BridgeLifetime<WinBridgeParts> s_bridge;

} // namespace

bool KvWinX11BridgeStart(void) { return s_bridge.start(); }

void KvWinX11BridgeStop(void) { s_bridge.stop(); }
