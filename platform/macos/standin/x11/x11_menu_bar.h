// The stand-in's screen menu bar on X: an override-redirect window along
// the top of the screen showing the titles of the main menu's items (the
// application menu's in bold), shown while the main menu has titles and
// the menu bar is visible, the title whose menu is open lit. Main
// thread's connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/macos/standin/menu_standin.h"

class KvX11MenuBar {
public:
    KvX11MenuBar(Display *display, Visual *visual, int depth);
    ~KvX11MenuBar();
    KvX11MenuBar(const KvX11MenuBar &) = delete;
    KvX11MenuBar &operator=(const KvX11MenuBar &) = delete;

    // Shows, hides or draws the bar again as the main menu and the menu
    // bar's visibility now are; true when whether it shows changed.
    bool refresh();
    bool isShown() const { return m_shown; }
    Window xid() const { return m_xid; }
    // Draws the bar again (after an exposure).
    void draw();

    int32_t titleCount() const { return int32_t(m_titles.size()); }
    // The title under the bar's point, or -1.
    int32_t titleAt(int32_t x) const;
    int32_t titleLeft(int32_t title) const { return m_titles[size_t(title)].left; }
    // The menu a title pulls down (the item's submenu), or none.
    KvStandinMenu *menuOf(int32_t title) const;
    void setLit(int32_t title);

    static constexpr int32_t kHeight = 24;

private:
    struct Title {
        int32_t item;
        std::u16string text;
        int32_t left, width;
    };
    // The titles as the main menu now has them.
    std::vector<Title> layOut() const;

    Display *m_display;
    Visual *m_visual;
    int m_depth;
    Window m_xid = 0;
    bool m_shown = false;
    int32_t m_width = 0;
    int32_t m_lit = -1;
    std::vector<Title> m_titles;
    std::vector<uint32_t> m_pixels;
};
