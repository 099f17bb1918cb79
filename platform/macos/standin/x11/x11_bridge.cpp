// The main thread's side of the bridge: its connection creates, maps,
// titles and places an X window for each stand-in window and puts the
// store's pixels on it after each update (through MIT-SHM when the server
// has it); exposed areas are put again from the store, with no redraw.
#include "platform/macos/standin/x11/x11_bridge.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/macos/standin/keyboard_standin.h"
#include "platform/macos/standin/menu_standin.h"
#include "platform/macos/standin/pasteboard_standin.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/window_view_standin.h"
#include "platform/macos/standin/x11/x11_mac_clipboard.h"
#include "platform/macos/standin/x11/x11_mac_events.h"
#include "platform/macos/standin/x11/x11_mac_look.h"
#include "platform/macos/standin/x11/x11_mac_screen.h"
#include "platform/macos/standin/x11/x11_menu_bar.h"
#include "platform/macos/standin/x11/x11_menu_tracker.h"
#include "platform/shared/standin_screens.h"
#include "platform/shared/x11/x11_bridge_lifetime.h"
#include "platform/shared/x11/x11_cursors.h"
#include "platform/shared/x11/x11_display.h"
#include "platform/shared/x11/x11_drag_source.h"
#include "platform/shared/x11/x11_presentation.h"
#include "platform/shared/x11/x11_reader.h"
#include "platform/shared/x11/x11_window_hints.h"
#include "platform/shared/x11/x11_window_map.h"

namespace {

// A stand-in window has an X window while it is visible.
struct Shown {
    // Frame, look and title are kept while the window is hidden too, because makeXWindow builds
    // the X window from them.
    KvRectangle frame;
    KvStandinWindowLook look;
    std::string title;
    // 0 while there is no X window; the handlers below test it before they send anything to the
    // server.
    Window xid = 0;
};

KvX11Rect X11Rect(const KvRectangle &frame) { return KvX11Rect{frame.x, frame.y, frame.width, frame.height}; }

// Points into the store's own memory and copies nothing, so use it before the store changes its
// buffer.
KvX11Pixels PixelsOf(KvMemoryStackSurface *store) {
    return KvX11Pixels{store->getPixels(), store->getWidth(), store->getHeight(), store->getStride()};
}

// Mirrors the window layer's calls onto the X server. A handler first records the change in
// m_shown and then, if the window has an X window, sends it on; a hidden window catches up in
// makeXWindow. Pixels take a separate path, from windowContentChanged or service() through put().
// The display, the reader and the window helpers are inherited members, ready once
// openPresentation has succeeded.
class X11Presenter final : public KvStandinWindowPresenter, private KvX11Presentation {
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
    // A null clipboard removes the drag source, after which serverDragBegin declines every drag.
    void setClipboard(KvX11Clipboard *clipboard) {
        m_dragSource.reset(clipboard != nullptr ? new KvX11DragSource(m_display, m_x11.dndAtoms(), *clipboard)
                                                : nullptr);
    }
    bool serverDragBegin(uint32_t number, const std::vector<KvStandinPasteboardItem> &items,
                         uint32_t allowed) override {
        if (m_dragSource == nullptr || !m_dragSource->begin(KvX11MacContentsOfItems(items), allowed))
            return false;
        // Taken only once the drag has begun, so a refused drag leaves the keyboard alone.
        m_reader->grabKeyboardForDrag(number);
        return true;
    }
    // This and the other drag calls below use m_dragSource without a test: they are valid only
    // after serverDragBegin has returned true.
    uint32_t serverDragOver(KvPoint screenPoint, bool control) override {
        return m_dragSource->over(screenPoint.x, screenPoint.y, control);
    }
    void serverDragLeave() override { m_dragSource->leave(); }
    uint32_t serverDragDrop() override { return m_dragSource->drop(); }
    void serverDragEnd() override {
        m_dragSource->end();
        // The counterpart of the grab in serverDragBegin, with 0 in place of a window number.
        m_reader->grabKeyboardForDrag(0);
    }
    // Another client's drag gets the answer as XdndStatus or XdndFinished.
    void dragAnswered(uint32_t number, uint32_t action, bool dropped) override {
        // The window may have been hidden or destroyed before its answer came; then there is no X
        // window to answer for.
        Window xid = Window(m_windows.xidOf(number));
        if (xid != 0)
            m_events.drops().answer(m_display, m_x11.dndAtoms(), xid, action, dropped);
    }

    CGImageRef captureScreen(const KvRectangle &area) override { return KvX11MacCaptureScreen(m_display, area); }
    bool trackScreenSelection(KvPoint &r_start, KvPoint &r_current) override {
        // The overlay gets service() to call, so that exposed windows can still be put again
        // during the selection.
        KvX11SnapshotOverlay overlay(m_display, m_x11.visual(), m_x11.depth(), *m_reader, [this] { service(); });
        // Makes service() leave the menu bar alone until the selection ends.
        m_tracking = true;
        bool tracked = overlay.track(r_start, r_current);
        m_tracking = false;
        return tracked;
    }

    bool pointerLocation(KvPoint &r_point) override {
        int rootX = 0, rootY = 0;
        unsigned int mask = 0;
        if (!queryPointer(rootX, rootY, mask))
            return false;
        // X reports the position as int while the point holds 16 bits; clamping stops a large
        // value from wrapping, so 40000 becomes 32767.
        r_point = KvPoint{int16_t(std::clamp(rootX, -32768, 32767)), int16_t(std::clamp(rootY, -32768, 32767))};
        return true;
    }
    bool pressedMouseButtons(uint32_t &r_buttons) override {
        int rootX = 0, rootY = 0;
        unsigned int mask = 0;
        if (!queryPointer(rootX, rootY, mask))
            return false;
        // X numbers the middle button 2 and the right one 3, while here the right button is bit 1
        // and the middle one bit 2. Left and middle together give 1 + 4 = 5.
        r_buttons = ((mask & Button1Mask) != 0 ? 1u : 0u) | ((mask & Button3Mask) != 0 ? 2u : 0u) |
                    ((mask & Button2Mask) != 0 ? 4u : 0u);
        return true;
    }
    void warpPointer(KvPoint point) override {
        // With no source window the move is unconditional, and with the root as destination the
        // point is absolute.
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, point.x, point.y);
        // Nothing waits for a reply, so without the flush the request could stay in Xlib's buffer.
        XFlush(m_display);
    }

    bool isKeyDown(uint16_t macKeyCode) {
        // The key is looked up by its name, which is what links a Mac key code to the reader's
        // keys.
        return m_reader != nullptr && m_reader->isKeyDown(KvStandinMacKeyName(macKeyCode));
    }

    static bool TrackPopup(const KvStandinPopupRecord &popup, KvStandinMenu *&r_menu, int32_t &r_index, void *info) {
        // Called through a plain function pointer; info is the presenter that open() registered.
        X11Presenter *presenter = static_cast<X11Presenter *>(info);
        presenter->m_tracking = true;
        bool chosen = presenter->m_menus->track(popup, r_menu, r_index);
        presenter->m_tracking = false;
        return chosen;
    }
    // A menu tracking sees the bar's change once it ends.
    static void MenuBarChanged(void *info) {
        X11Presenter *presenter = static_cast<X11Presenter *>(info);
        // A change skipped here is not lost: serviceMenuBar starts with a refresh the next time
        // service() runs without tracking.
        if (!presenter->m_tracking)
            presenter->refreshMenuBar();
    }

private:
    bool queryPointer(int &r_rootX, int &r_rootY, unsigned int &r_mask) {
        Window root = 0, child = 0;
        int x = 0, y = 0;
        // XQueryPointer returns False when the pointer is on another screen than this root, and
        // the callers then report failure.
        return XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &r_rootX, &r_rootY, &x, &y,
                             &r_mask) != False;
    }
    void put(uint32_t number, KvGIntegerRectangle area);
    // The pixels to put for the area (clipped to the store), with the
    // native views drawn over the store's.
    KvX11Pixels composeViews(uint32_t number, const KvX11Pixels &store, KvGIntegerRectangle &x_area);
    // X blends nothing: a window that is not opaque shows the colours of
    // the pixels its shape keeps, without their coverage.
    KvX11Pixels withoutCoverage(const KvX11Pixels &shown, KvGIntegerRectangle &x_area);
    void applyShape(uint32_t number, const Shown &shown);
    void makeXWindow(uint32_t number, Shown &shown);
    // The root as the one screen, less what a window manager's work area
    // leaves out.
    void reportScreen();
    void takeDownXWindow(uint32_t number, Shown &shown);
    // The screen menu bar as the main menu now is, and a press on it.
    void refreshMenuBar();
    void serviceMenuBar();
    // A menu panel shown or taken down: the newest one showing has the
    // pointer grabbed.
    void panelShown(uint32_t number, bool shown);

    std::map<uint32_t, Shown> m_shown;
    // The store with the window's native views over it, for a put.
    std::vector<uint32_t> m_composed;
    KvX11MacEvents m_events;
    std::unique_ptr<KvX11MenuTracker> m_menus;
    std::unique_ptr<KvX11MenuBar> m_bar;
    std::unique_ptr<KvX11DragSource> m_dragSource;
    // A menu is tracking: the bar waits.
    bool m_tracking = false;
    // The menu panels showing, oldest first.
    std::vector<uint32_t> m_panels;
};

bool X11Presenter::open(const char *name, const char *&r_why) {
    m_events.setDisplayName(name);
    if (!openPresentation(name, "halvex-mac", m_events, r_why))
        return false;
    // Needs the display and the reader, so it can only follow openPresentation.
    m_menus.reset(new KvX11MenuTracker(m_display, m_x11.visual(), m_x11.depth(), *m_reader, [this] { service(); }));
    // Registered after m_menus is set, because TrackPopup uses it without a test.
    KvStandinSetPopupTracker(TrackPopup, this);
    m_bar.reset(new KvX11MenuBar(m_display, m_x11.visual(), m_x11.depth()));
    KvStandinSetMenuBarObserver(MenuBarChanged, this);
    // Comes after the bar is made, since a bar that shows takes part of the work area.
    reportScreen();
    return true;
}

void X11Presenter::reportScreen() {
    // Both areas count down from the top of the root. On a root 1000 high, a work area that starts
    // at 30 and is 900 high is reported with y = 1000 - (30 + 900) = 70.
    KvX11Rect rootArea = m_x11.rootArea(), work = m_x11.workArea();
    double width = rootArea.width, height = rootArea.height;
    double areaX = work.x, areaY = work.y, areaWidth = work.width, areaHeight = work.height;
    // The menu bar takes the top of the screen while it shows.
    if (m_bar != nullptr && m_bar->isShown() && areaY < KvX11MenuBar::kHeight) {
        // Only the part not already left out is taken off. Were the bar 24 high and the work area
        // to start at 10, the height would lose 14 and the area would start at 24.
        areaHeight -= KvX11MenuBar::kHeight - areaY;
        areaY = KvX11MenuBar::kHeight;
    }
    // The window server's frames grow upwards from the screen's bottom.
    KvStandinScreen root{{0, 0, width, height}, {areaX, height - (areaY + areaHeight), areaWidth, areaHeight}, 1};
    KvStandinSetScreens({root});
}

void X11Presenter::close() {
    // Nothing was opened, or it is closed already.
    if (m_display == nullptr)
        return;
    // The callbacks go first: they hold this presenter and use m_menus and m_bar, which are freed
    // next.
    KvStandinSetPopupTracker(nullptr, nullptr);
    KvStandinSetMenuBarObserver(nullptr, nullptr);
    m_menus.reset();
    m_bar.reset();
    closePresentation([this] {
        // The entries stay in the map during the loop and are cleared together afterwards, so the
        // iteration is not disturbed.
        for (auto &entry : m_shown)
            takeDownXWindow(entry.first, entry.second);
        m_shown.clear();
        KvStandinSetScreens({});
    });
}

void X11Presenter::panelShown(uint32_t number, bool shown) {
    auto found = std::find(m_panels.begin(), m_panels.end(), number);
    // Nothing to do when the list already agrees. Repeated calls therefore neither add a panel
    // twice nor renew the grab.
    if (shown == (found != m_panels.end()))
        return;
    if (shown)
        m_panels.push_back(number);
    else
        m_panels.erase(found);
    // The grab follows the end of the list: with panels 5 and 8 showing, taking down 8 hands it
    // back to 5, and taking down 5 as well passes 0 for none.
    m_reader->grabForPanel(m_panels.empty() ? 0 : m_panels.back());
}

void X11Presenter::applyShape(uint32_t number, const Shown &shown) {
    CGImageRef mask = KvStandinWindowGetMask(number);
    // A window that is not opaque takes its shape from the store's pixels together with the mask.
    // An opaque one uses the mask alone, or has no shape when there is no mask.
    KvMemoryStackSurface *store = shown.look.opaque ? nullptr : KvStandinWindowGetBackingStore(number);
    std::vector<XRectangle> runs;
    if (store != nullptr)
        runs = KvX11MacShapeOfStore(PixelsOf(store), mask);
    else if (mask != nullptr)
        runs = KvX11MacShapeOfMask(mask);
    // An empty list of runs is still a shape, one that covers nothing, and must not be confused
    // with the null that means no shape.
    bool shaped = store != nullptr || mask != nullptr;
    m_look->applyShape(shown.xid, shaped ? &runs : nullptr, KvX11MacHintsOfLook(shown.look));
}

// Call only while xid is 0. The window is left unmapped, so the caller can show it with its look,
// shape, cursor and title already in place.
void X11Presenter::makeXWindow(uint32_t number, Shown &shown) {
    KvX11Rect frame = X11Rect(shown.frame);
    KvX11WindowHints hints = KvX11MacHintsOfLook(shown.look);
    shown.xid = m_x11.createWindow(frame, hints.bypassManager);
    m_look->apply(shown.xid, hints, frame);
    applyShape(number, shown);
    // Cursor and mask are read from the window layer here, which is why their handlers record
    // nothing for a hidden window.
    m_cursors->define(shown.xid, KvX11MacCursorSpec(KvStandinWindowGetCursor(number)));
    m_x11.setTitle(shown.xid, shown.title);
    m_windows.add(number, shown.xid, frame);
    // The reader's connection can name the window once the server has it.
    XSync(m_display, False);
    m_reader->watch(shown.xid);
    // The store may have been drawn before the window was shown, so the X side is sized to it now.
    if (KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number))
        m_x11.sizeStore(shown.xid, store->getWidth(), store->getHeight());
}

// The other handlers take a nonzero xid for a live window, so shown.xid has to be 0 once this is
// done.
void X11Presenter::takeDownXWindow(uint32_t number, Shown &shown) { destroyXWindow(number, shown.xid); }

// No X window yet; windowVisibilityChanged makes it when the window is first shown.
void X11Presenter::windowCreated(uint32_t number, const KvRectangle &frame) { m_shown[number].frame = frame; }

void X11Presenter::windowDestroyed(uint32_t number) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    // Must precede the erase, which frees the entry that holds the xid.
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
    m_windows.setPlaced(number, X11Rect(frame));
    m_look->setPlacement(shown.xid, KvX11MacHintsOfLook(shown.look), X11Rect(frame));
    // X rejects a window with a zero width or height, so an empty frame becomes at least 1 by 1.
    XMoveResizeWindow(m_display, shown.xid, frame.x, frame.y, std::max<unsigned>(frame.width, 1),
                      std::max<unsigned>(frame.height, 1));
    // The store may have changed size along with the frame, and later puts rely on a matching
    // size.
    if (KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number))
        m_x11.sizeStore(shown.xid, store->getWidth(), store->getHeight());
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
        // A window that is already visible keeps its X window and is only mapped and restacked
        // again.
        if (found->second.xid == 0)
            makeXWindow(number, found->second);
        // Lowered before it is mapped, so that it does not appear above the others for a moment;
        // ordinary windows are raised after mapping.
        if (found->second.look.belowOthers)
            XLowerWindow(m_display, found->second.xid);
        XMapWindow(m_display, found->second.xid);
        if (!found->second.look.belowOthers)
            XRaiseWindow(m_display, found->second.xid);
    }
    sync();
    // Comes after the sync because X refuses a pointer grab on a window that is not viewable.
    panelShown(number, visible && found->second.look.style == kKvStandinWindowStylePopup);
}

void X11Presenter::windowMadeKey(uint32_t number) {
    auto found = m_shown.find(number);
    // If the window has the focus already, asking again would only raise it and send needless
    // requests. Without an X window there is nothing that could take the focus.
    if (found == m_shown.end() || found->second.xid == 0 || m_reader->hasFocus(found->second.xid))
        return;
    XRaiseWindow(m_display, found->second.xid);
    // X accepts only a viewable window here. If it later stops being viewable, RevertToParent
    // passes the focus to its parent.
    XSetInputFocus(m_display, found->second.xid, RevertToParent, CurrentTime);
    sync();
}

void X11Presenter::windowTitleChanged(uint32_t number, const std::string &title) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    // Stored before the test for an X window, so a title set while hidden appears when the window
    // is shown.
    found->second.title = title;
    if (found->second.xid == 0)
        return;
    m_x11.setTitle(found->second.xid, title);
    sync();
}

void X11Presenter::windowLookChanged(uint32_t number, const KvStandinWindowLook &look) {
    auto found = m_shown.find(number);
    if (found == m_shown.end())
        return;
    Shown &shown = found->second;
    // Compared before the old look is overwritten. Computing a shape can mean going through the
    // store, so it is done only when one of these two flags changes.
    bool shapeChanged = look.ignoreMouse != shown.look.ignoreMouse || look.opaque != shown.look.opaque;
    shown.look = look;
    if (shown.xid == 0)
        return;
    // The style can change while the window shows, which turns it into a panel or back. For a
    // hidden window windowVisibilityChanged settles this later.
    panelShown(number, look.style == kKvStandinWindowStylePopup);
    m_look->apply(shown.xid, KvX11MacHintsOfLook(look), X11Rect(shown.frame));
    if (shapeChanged)
        applyShape(number, shown);
    sync();
}

void X11Presenter::windowMaskChanged(uint32_t number) {
    auto found = m_shown.find(number);
    if (found == m_shown.end() || found->second.xid == 0)
        return;
    // applyShape fetches the new mask from the window layer itself.
    applyShape(number, found->second);
    sync();
}

void X11Presenter::windowCursorChanged(uint32_t number, const KvStandinCursor *cursor) {
    auto found = m_shown.find(number);
    if (found == m_shown.end() || found->second.xid == 0)
        return;
    m_cursors->define(found->second.xid, KvX11MacCursorSpec(cursor));
    // A flush is enough here, as no later step depends on the server having handled it.
    XFlush(m_display);
}

void X11Presenter::put(uint32_t number, KvGIntegerRectangle area) {
    auto found = m_shown.find(number);
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number);
    // Calls for hidden or storeless windows end here, so callers need not check first.
    if (found == m_shown.end() || found->second.xid == 0 || store == nullptr)
        return;
    KvX11Pixels pixels = PixelsOf(store);
    // Views go over the store first and coverage is removed second, so translucent views are
    // treated like the store's own pixels. An opaque window without views skips both steps and is
    // put straight from the store.
    if (KvStandinWindowHasShownViews(number))
        pixels = composeViews(number, pixels, area);
    if (!found->second.look.opaque)
        pixels = withoutCoverage(pixels, area);
    m_x11.put(found->second.xid, pixels, KvX11Rect{area.x, area.y, area.width, area.height});
}

KvX11Pixels X11Presenter::composeViews(uint32_t number, const KvX11Pixels &store, KvGIntegerRectangle &x_area) {
    // Limits the area to the store: x -5 with width 20 becomes left 0 and right 15, so width 15.
    int32_t left = std::max(x_area.x, 0), top = std::max(x_area.y, 0);
    int32_t right = std::min<int32_t>(x_area.x + int32_t(x_area.width), int32_t(store.width));
    int32_t bottom = std::min<int32_t>(x_area.y + int32_t(x_area.height), int32_t(store.height));
    // Nothing to compose; the store comes back with the area unchanged.
    if (left >= right || top >= bottom)
        return store;
    x_area = KvGIntegerRectangle{left, top, uint32_t(right - left), uint32_t(bottom - top)};
    // As large as the whole store, so a pixel has the same coordinates in both. Only the area is
    // refreshed; the rest may hold pixels of an earlier put, even another window's, and must not
    // be shown.
    m_composed.resize(size_t(store.width) * store.height);
    for (int32_t y = top; y < bottom; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(
            reinterpret_cast<const uint8_t *>(store.pixels) + size_t(y) * store.stride);
        std::copy(row + left, row + right, m_composed.data() + size_t(y) * store.width + left);
    }
    KvGRaster raster{kKvGRasterFormatPremultipliedARGB, store.width, store.height, store.width * 4,
                     m_composed.data()};
    KvStandinWindowComposeViews(number, raster, x_area);
    // Points into m_composed, which every window shares, so the result is good only until the next
    // put.
    return KvX11Pixels{m_composed.data(), store.width, store.height, size_t(store.width) * 4};
}

KvX11Pixels X11Presenter::withoutCoverage(const KvX11Pixels &shown, KvGIntegerRectangle &x_area) {
    // Clipped again because composeViews may not have run; after it, this changes nothing.
    int32_t left = std::max(x_area.x, 0), top = std::max(x_area.y, 0);
    int32_t right = std::min<int32_t>(x_area.x + int32_t(x_area.width), int32_t(shown.width));
    int32_t bottom = std::min<int32_t>(x_area.y + int32_t(x_area.height), int32_t(shown.height));
    if (left >= right || top >= bottom)
        return shown;
    x_area = KvGIntegerRectangle{left, top, uint32_t(right - left), uint32_t(bottom - top)};
    // The views may have been composed there already: rows are read before
    // they are written.
    if (shown.pixels != m_composed.data())
        m_composed.resize(size_t(shown.width) * shown.height);
    for (int32_t y = top; y < bottom; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(
            reinterpret_cast<const uint8_t *>(shown.pixels) + size_t(y) * shown.stride);
        uint32_t *out = m_composed.data() + size_t(y) * shown.width;
        for (int32_t x = left; x < right; x++)
            out[x] = KvX11MacUncovered(row[x]);
    }
    return KvX11Pixels{m_composed.data(), shown.width, shown.height, size_t(shown.width) * 4};
}

void X11Presenter::windowContentChanged(uint32_t number, const KvGIntegerRectangle &area) {
    // What a window that is not opaque covers follows what it draws.
    auto found = m_shown.find(number);
    // The shape is set before the pixels, so newly covered parts exist when the put reaches them.
    // It is worked out from the whole store, not just the changed area.
    if (found != m_shown.end() && found->second.xid != 0 && !found->second.look.opaque)
        applyShape(number, found->second);
    put(number, area);
}

// Runs from the window layer and also from inside menu and selection tracking, through the
// function given to them. Exposures are handled in either case.
void X11Presenter::service() {
    for (const KvX11Exposure &exposure : m_reader->takeExposures())
        put(exposure.number, KvGIntegerRectangle{exposure.x, exposure.y, exposure.width, exposure.height});
    // Without this test, a press on the bar during tracking would start a second tracking inside
    // the first.
    if (!m_tracking)
        serviceMenuBar();
}

void X11Presenter::refreshMenuBar() {
    // Read before the refresh, which may itself show the bar; the comparison tells a bar that has
    // just appeared from one that only changed.
    bool wasShown = m_bar->isShown();
    if (m_bar->refresh()) {
        if (!wasShown)
            m_reader->watchMenuBar(m_bar->xid());
        // The bar takes space from the work area, so a change of the bar is followed by a new
        // screen report.
        reportScreen();
    }
}

void X11Presenter::serviceMenuBar() {
    refreshMenuBar();
    if (m_reader->takeMenuBarExposed())
        m_bar->draw();
    // Takes the press out of the reader, so one that hits no title is dropped and not tried again.
    // A negative value means there was none.
    int32_t x = m_reader->takeMenuBarPress();
    int32_t title = x >= 0 && m_bar->isShown() ? m_bar->titleAt(x) : -1;
    if (title < 0)
        return;
    KvStandinMenu *menu = nullptr;
    int32_t index = -1;
    // trackBar gets service() called while it runs, and the flag keeps that from coming back in
    // here.
    m_tracking = true;
    bool chosen = m_menus->trackBar(*m_bar, title, menu, index);
    // Cleared before the choice is sent, so a menu change made by the chosen command can refresh
    // the bar at once.
    m_tracking = false;
    // Sent as a choice from the system's menu bar is.
    if (chosen)
        KvStandinMenuChoose(menu, index);
}

void X11Presenter::beep() { m_x11.beep(); }

// Declared ahead to break a circle: MacBridgeParts refers to this function, whose body needs
// s_bridge, whose type needs MacBridgeParts.
bool KeyIsDownOnServer(uint16_t macKeyCode);

struct MacBridgeParts {
    using Presenter = X11Presenter;
    using ClipboardSystem = KvX11MacClipboard;
    static constexpr const char *kProgram = "halvex-mac";
    // The keys' states come from the server while the windows show there.
    static void Show(X11Presenter *presenter) {
        // A null presenter withdraws both hooks, so key states are no longer asked of a bridge
        // that has gone.
        KvStandinWindowSetPresenter(presenter);
        KvStandinSetKeyStateSource(presenter != nullptr ? KeyIsDownOnServer : nullptr);
    }
    static void SetClipboardSystem(KvX11MacClipboard *system) { KvStandinPasteboardSetSystem(system); }
};

// The one bridge of the process; start, stop and the key-state query all go through it.
KvX11BridgeLifetime<MacBridgeParts> s_bridge;

// The abort key's thread asks for key states while the bridge may stop.
bool KeyIsDownOnServer(uint16_t macKeyCode) {
    // Goes through the lifetime object rather than a stored presenter pointer, which could be
    // stale on another thread.
    return s_bridge.ask([macKeyCode](X11Presenter &presenter) { return presenter.isKeyDown(macKeyCode); });
}

} // namespace

bool KvX11BridgeStart(void) { return s_bridge.start(); }

void KvX11BridgeStop(void) { s_bridge.stop(); }
