/*
 * Lays out the main menu's titles and draws them with cairo into a window along the top of the
 * screen. refresh lays the titles out afresh, compares them with those in m_titles and touches the
 * window only when something differs. draw and titleAt work from that kept list, so they are as
 * current as the last refresh, while menuOf uses the kept item index to look in the main menu as
 * it is now.
 */
#include "platform/macos/standin/x11/x11_menu_bar.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cmath>

#include "platform/macos/standin/x11/x11_menu_look.h"
#include "platform/shared/x11/x11_put_pixels.h"

namespace {

constexpr int32_t kFirstLeft = 10;
constexpr int32_t kTitlePadding = 10;
constexpr double kBaseline = 17;

} // namespace

KvX11MenuBar::KvX11MenuBar(Display *display, Visual *visual, int depth)
    : m_display(display), m_visual(visual), m_depth(depth) {}

KvX11MenuBar::~KvX11MenuBar() {
    if (m_xid != 0)
        XDestroyWindow(m_display, m_xid);
}

std::vector<KvX11MenuBar::Title> KvX11MenuBar::layOut() const {
    std::vector<Title> titles;
    KvStandinMenu *main = KvStandinGetMainMenu();
    if (main == nullptr || !KvStandinIsMenuBarVisible())
        return titles;
    int32_t left = kFirstLeft;
    for (int32_t i = 0; i < KvStandinMenuNumberOfItems(main); i++) {
        KvStandinMenuItem *item = KvStandinMenuItemAt(main, i);
        // Skipped items make a title's index differ from its item's index in the menu, so the
        // title keeps the latter.
        if (item->hidden || item->separator || item->submenu == nullptr)
            continue;
        std::u16string text = KvX11MenuShownTitle(*item);
        // The first title kept is measured in bold, matching what draw does for index 0. A text
        // 43.2 wide takes 44 + 20 = 64 pixels, so after a first title at 10 the next starts at 74.
        int32_t width = int32_t(std::ceil(KvX11MenuTextWidth(text, titles.empty()))) + 2 * kTitlePadding;
        titles.push_back({i, text, left, width});
        left += width;
    }
    return titles;
}

bool KvX11MenuBar::refresh() {
    std::vector<Title> titles = layOut();
    int screen = DefaultScreen(m_display);
    int32_t width = DisplayWidth(m_display, screen);
    bool show = !titles.empty();
    // A title's width need not be compared, as it follows from its text and position in the list.
    bool same = show == m_shown && width == m_width && titles.size() == m_titles.size();
    for (size_t i = 0; same && i < titles.size(); i++)
        same = titles[i].text == m_titles[i].text && titles[i].left == m_titles[i].left;
    if (same)
        return false;
    bool changed = show != m_shown;
    m_titles = std::move(titles);
    m_width = width;
    m_shown = show;
    // The list may have become shorter than the lit index; with no titles this also clears it.
    if (m_lit >= titleCount())
        m_lit = -1;
    if (!show) {
        // The window is unmapped but kept, and the next showing uses it again.
        if (m_xid != 0)
            XUnmapWindow(m_display, m_xid);
        XFlush(m_display);
        return changed;
    }
    if (m_xid == 0) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = None;
        m_xid = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, unsigned(width), unsigned(kHeight), 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap,
                              &attributes);
        Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        Atom dock = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        // Xlib takes 32-bit property items as an array of longs, which is the size an Atom has.
        XChangeProperty(m_display, m_xid, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&dock), 1);
        XClassHint classHint{const_cast<char *>("halvex-mac"), const_cast<char *>("HalvexMenuBar")};
        XSetClassHint(m_display, m_xid, &classHint);
        XStoreName(m_display, m_xid, "Halvex menu bar");
    } else {
        XResizeWindow(m_display, m_xid, unsigned(width), unsigned(kHeight));
    }
    // Mapped and raised only on going from hidden to shown, so a changed title does not bring the
    // bar up over other windows.
    if (changed)
        XMapRaised(m_display, m_xid);
    XSync(m_display, False);
    draw();
    return changed;
}

void KvX11MenuBar::draw() {
    // Makes a call while the bar is hidden harmless; setLit calls this without checking.
    if (!m_shown || m_xid == 0)
        return;
    uint32_t stride = uint32_t(m_width) * 4;
    m_pixels.assign(size_t(m_width) * kHeight, 0);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(m_pixels.data()), CAIRO_FORMAT_RGB24, m_width, kHeight, int(stride));
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.72, 0.72, 0.72);
    cairo_rectangle(cr, 0, kHeight - 1, m_width, 1);
    cairo_fill(cr);
    for (size_t i = 0; i < m_titles.size(); i++) {
        const Title &title = m_titles[i];
        bool lit = int32_t(i) == m_lit;
        if (lit) {
            cairo_set_source_rgb(cr, 0.2, 0.44, 0.9);
            // Stops one pixel short so that the line along the bottom, at y 23, stays visible
            // under a lit title.
            cairo_rectangle(cr, title.left, 0, title.width, kHeight - 1);
            cairo_fill(cr);
        }
        if (lit)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        KvX11MenuShowText(cr, title.text, title.left + kTitlePadding, kBaseline, i == 0);
    }
    cairo_destroy(cr);
    // cairo may hold drawing back; after the flush m_pixels has it all and can be sent.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    KvX11PutPixels(m_display, m_visual, m_depth, m_xid, m_pixels.data(), uint32_t(m_width), uint32_t(kHeight));
}

int32_t KvX11MenuBar::titleAt(int32_t x) const {
    for (size_t i = 0; i < m_titles.size(); i++)
        if (x >= m_titles[i].left && x < m_titles[i].left + m_titles[i].width)
            return int32_t(i);
    return -1;
}

KvStandinMenu *KvX11MenuBar::menuOf(int32_t title) const {
    KvStandinMenu *main = KvStandinGetMainMenu();
    if (main == nullptr || title < 0 || title >= titleCount())
        return nullptr;
    KvStandinMenuItem *item = KvStandinMenuItemAt(main, m_titles[size_t(title)].item);
    return item != nullptr ? item->submenu : nullptr;
}

void KvX11MenuBar::setLit(int32_t title) {
    if (title == m_lit)
        return;
    // An index that matches no title, such as -1, lights none.
    m_lit = title;
    draw();
}
