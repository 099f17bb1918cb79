// Popped-up menus shown to a person on X: each open menu (the popup and the
// submenus opened from it) is an override-redirect window the main
// connection draws through its look, while the reader's connection holds
// the pointer and keyboard and hands their events here. Tracking is
// synchronous on the main thread: press-drag-release and click-release-
// click both choose; Escape or a click outside cancels; the arrow keys,
// Return and type-ahead move and choose; the wheel and the arrows at the
// ends scroll a menu taller than the screen. Stack windows keep putting
// their exposed areas meanwhile.
#pragma once

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/macos/standin/menu_standin.h"
#include "platform/macos/standin/x11/x11_menu_bar.h"
#include "platform/macos/standin/x11/x11_menu_look.h"
#include "platform/shared/x11/x11_reader.h"

class KvX11MenuTracker final : public KvX11MenuInputSink {
public:
    // service puts the stack windows' exposed areas.
    KvX11MenuTracker(Display *display, Visual *visual, int depth, KvX11Reader &reader, std::function<void()> service);
    ~KvX11MenuTracker() override;

    // Runs the popup; true with the chosen item's menu and index.
    bool track(const KvStandinPopupRecord &popup, KvStandinMenu *&r_menu, int32_t &r_index);

    // Runs the screen menu bar's menus from the title pressed: the pointer
    // along the bar and Left and Right switch menus. True with the chosen
    // item's menu and index; the caller chooses it.
    bool trackBar(KvX11MenuBar &bar, int32_t title, KvStandinMenu *&r_menu, int32_t &r_index);

    void take(KvX11MenuInput input) override;

private:
    struct Level;

    // Starts tracking at the pointer's place.
    void begin();
    // Grabs for the window and tracks until a choice or a cancel.
    bool run(Window grabWindow, KvStandinMenu *&r_menu, int32_t &r_index);
    // The bar's title's menu pulled down below it, the title lit.
    void pullDown(int32_t title);
    // The bar's handling of the input; true when it took it.
    bool handleBar(const KvX11MenuInput &input);

    // Opens a menu with its top-left at the screen point, the part of it
    // above the screen scrolled away.
    void open(KvStandinMenu *menu, int32_t left, int32_t top, int32_t highlighted);
    void closeLevelsFrom(size_t level);
    void draw(Level &level);
    // The level whose window holds the point, or -1.
    int32_t levelAt(int32_t x, int32_t y) const;
    // The row at the screen y in the level, or -1 (also on a scroll arrow).
    int32_t rowAt(const Level &level, int32_t y) const;
    void highlight(size_t level, int32_t row);
    // The row under the pointer highlighted, its submenu opened.
    void pointAt(int32_t x, int32_t y);
    // The highlighted row's submenu opened beside it.
    void openSubmenu(size_t level, bool highlightFirst);
    void scrollBy(Level &level, int32_t delta);
    void scrollToShow(Level &level, int32_t row);
    void moveHighlight(int32_t direction);
    void typeAhead(const std::string &text);
    // Chooses the row, or opens its submenu; true when tracking ends.
    bool choose(size_t level, int32_t row);
    void handle(const KvX11MenuInput &input);
    void autoScroll();

    Display *m_display;
    Visual *m_visual;
    int m_depth;
    KvX11Reader &m_reader;
    std::function<void()> m_service;
    Atom m_windowType, m_popupMenuType;
    int32_t m_screenWidth = 0, m_screenHeight = 0;

    std::vector<std::unique_ptr<Level>> m_levels;
    // While the bar's menus track: the bar and its title pulled down.
    KvX11MenuBar *m_bar = nullptr;
    int32_t m_barTitle = -1;
    bool m_done = false;
    KvStandinMenu *m_chosenMenu = nullptr;
    int32_t m_chosenIndex = -1;
    // Where the popup opened and whether the pointer left that place (a
    // release there leaves the menu open for a click).
    int32_t m_startX = 0, m_startY = 0;
    bool m_moved = false;
    bool m_pressedInMenu = false;
    int32_t m_pointerX = 0, m_pointerY = 0;
    std::u16string m_typed;
    uint64_t m_typedAt = 0;

    std::mutex m_inputLock;
    std::condition_variable m_inputArrived;
    std::deque<KvX11MenuInput> m_input;
};
