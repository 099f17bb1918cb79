/*
 * Runs open menus as a modal loop on the calling thread, with m_levels as a stack: index 0 is the
 * popup or the bar's menu, and each later entry is the submenu of the one before. track and
 * trackBar reset the state with begin, open the first level and enter run. There, events queued by
 * take are passed one by one to handle, and a tick without events drives autoScroll. Handlers
 * report only through m_done and the chosen menu and index, which run reads once the loop ends.
 * The input queue is the one piece of state guarded by a lock.
 */
#include "platform/macos/standin/x11/x11_menu_tracker.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/macos/standin/keyboard_standin.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/shared/x11/x11_put_pixels.h"

namespace {

// The Mac places of the keys a menu reads.
constexpr int32_t kKeyReturn = 36, kKeyEnter = 76, kKeySpace = 49, kKeyEscape = 53;
constexpr int32_t kKeyLeft = 123, kKeyRight = 124, kKeyDown = 125, kKeyUp = 126;
// A pointer this far from where the popup opened has moved.
constexpr int32_t kMoveSlop = 3;
// Pixels scrolled for one wheel press, and for one idle tick while the pointer rests on a scroll
// arrow.
constexpr int32_t kWheelStep = 22, kArrowStep = 8;
// The least height, 88 pixels, that open leaves a menu, unless the whole menu is shorter.
constexpr int32_t kFewRowsHeight = 4 * 22;
// The longest run waits for input, so it also paces the arrow scrolling: 8 pixels per 30 ms tick
// is at most about 266 pixels a second.
constexpr auto kTick = std::chrono::milliseconds(30);
// Typed letters this long apart start a new search.
constexpr uint64_t kTypeAheadMilliseconds = 1000;

// Reads the steady clock, so setting the system time cannot stretch or cut a type-ahead search.
uint64_t NowMilliseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Folds only A to Z; an accented capital stays as it is and matches only itself.
char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Code points of the basic plane; others are not typed ahead.
std::u16string Utf16Of(const std::string &text) {
    std::u16string result;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t point = c;
        // The lead byte's high bits give the sequence length, and the mask below keeps its
        // payload. For C3 A9, C3 >> 5 is 6, so the length is 2; C3 & 1F gives 3, and (3 << 6) | 29
        // gives E9, which is é.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (length > 1)
            point = c & (0x7F >> length);
        // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
        for (size_t k = 1; k < length && i + k < text.size(); k++)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (point < 0x10000)
            result += char16_t(point);
        i += length;
    }
    return result;
}

// The item a row shows, or none when a delegate removed it meanwhile.
KvStandinMenuItem *ItemOfRow(const KvX11MenuLook &look, int32_t row) {
    // Accepts -1, the value for no highlight, so callers may pass a level's highlighted row
    // unchecked.
    if (row < 0 || row >= int32_t(look.rows().size()))
        return nullptr;
    return KvStandinMenuItemAt(look.menu(), look.rows()[size_t(row)].item);
}

} // namespace

// One open menu window. The height is the window's, which may be less than the look's; scroll
// counts the menu's pixels hidden above the window and stays between 0 and the look's height less
// the window's. Levels are held by pointer, so a reference to one stays valid when m_levels grows,
// which openSubmenu relies on.
struct KvX11MenuTracker::Level {
    std::unique_ptr<KvX11MenuLook> look;
    Window xid = 0;
    int32_t left = 0, top = 0, height = 0;
    int32_t scroll = 0;
    int32_t highlighted = -1;
    // The row whose submenu is the next level's menu, or -1.
    int32_t opened = -1;
    // Sized once in open for the window, not for the whole menu; scrolling redraws into the same
    // store.
    std::vector<uint32_t> pixels;
};

KvX11MenuTracker::KvX11MenuTracker(Display *display, Visual *visual, int depth, KvX11Reader &reader,
                                   std::function<void()> service)
    : m_display(display), m_visual(visual), m_depth(depth), m_reader(reader), m_service(std::move(service)) {
    m_windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    m_popupMenuType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
}

// Destroys windows still open; after a finished run there are none, since run closes them itself.
KvX11MenuTracker::~KvX11MenuTracker() { closeLevelsFrom(0); }

// Called for the reader's events; it only queues them under the lock and wakes run, so all menu
// state is touched by the tracking thread alone.
void KvX11MenuTracker::take(KvX11MenuInput input) {
    std::lock_guard<std::mutex> guard(m_inputLock);
    m_input.push_back(std::move(input));
    m_inputArrived.notify_one();
}

// Fits the menu to the screen and turns what is cut off at the top into scroll. With a screen
// height of 800, a 300 pixel menu at top -50 gets top 0, height 250 and scroll 50. At top 780 only
// 20 pixels would show, so the height becomes 88, the top 712 and the scroll 0.
void KvX11MenuTracker::open(KvStandinMenu *menu, int32_t left, int32_t top, int32_t highlighted) {
    auto level = std::make_unique<Level>();
    level->look.reset(new KvX11MenuLook(menu));
    const KvX11MenuLook &look = *level->look;
    // The inner max keeps the clamp's upper bound from falling below 0 when the menu is wider than
    // the screen; the menu then starts at the left edge.
    level->left = std::clamp(left, 0, std::max(0, m_screenWidth - look.width()));
    level->top = std::max(top, 0);
    int32_t bottom = std::min(top + look.height(), m_screenHeight);
    // A menu pushed past the bottom keeps a few rows showing.
    level->height = std::max(bottom - level->top, std::min(look.height(), kFewRowsHeight));
    level->top = std::min(level->top, m_screenHeight - level->height);
    level->scroll = std::clamp(level->top - top, 0, std::max(0, look.height() - level->height));
    level->highlighted = look.isSelectable(highlighted) ? highlighted : -1;
    level->pixels.assign(size_t(look.width()) * size_t(level->height), 0);

    XSetWindowAttributes attributes{};
    // The window manager leaves an override-redirect window alone, so it gets no frame and stays
    // exactly where it is put.
    attributes.override_redirect = True;
    attributes.save_under = True;
    // With no background the server paints nothing before the menu's own pixels arrive, which
    // avoids a flash.
    attributes.background_pixmap = None;
    // The height is raised to at least 1 because X refuses a window of size zero.
    level->xid = XCreateWindow(m_display, DefaultRootWindow(m_display), level->left, level->top,
                               unsigned(look.width()), unsigned(std::max(level->height, 1)), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWSaveUnder | CWBackPixmap,
                               &attributes);
    XChangeProperty(m_display, level->xid, m_windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&m_popupMenuType), 1);
    XClassHint classHint{const_cast<char *>("halvex-mac"), const_cast<char *>("HalvexMenu")};
    XSetClassHint(m_display, level->xid, &classHint);
    XStoreName(m_display, level->xid, "Halvex menu");
    // Mapped before drawing, since pixels put into an unmapped window are lost. Raising it puts a
    // submenu above its parent, the order levelAt assumes.
    XMapRaised(m_display, level->xid);
    m_levels.push_back(std::move(level));
    draw(*m_levels.back());
    // Makes sure the server has the window before the reader's separate connection is asked to
    // grab for it.
    XSync(m_display, False);
}

// Closes the deepest level first, down to and including the given one; 0 closes everything. With
// m_bar set, the first level's menu is closed too, because pullDown opened it.
void KvX11MenuTracker::closeLevelsFrom(size_t level) {
    while (m_levels.size() > level) {
        Level &last = *m_levels.back();
        XDestroyWindow(m_display, last.xid);
        // The popup's own menu is closed by whoever popped it up.
        if (m_levels.size() > 1 || m_bar != nullptr)
            KvStandinMenuClose(last.look->menu());
        m_levels.pop_back();
    }
    // The surviving parent must forget its submenu, or openSubmenu would take the row as still
    // open and refuse to open it again.
    if (level > 0 && level <= m_levels.size())
        m_levels[level - 1]->opened = -1;
    XFlush(m_display);
}

void KvX11MenuTracker::draw(Level &level) {
    const KvX11MenuLook &look = *level.look;
    // The look wants its stride in bytes, while the put below is given the width in pixels: a menu
    // 200 wide passes 800 here and 200 there.
    look.draw(level.pixels.data(), uint32_t(look.width()) * 4, level.height, level.scroll, level.highlighted);
    KvX11PutPixels(m_display, m_visual, m_depth, level.xid, level.pixels.data(), uint32_t(look.width()),
                   uint32_t(level.height));
}

// Searches from the deepest level because a submenu overlaps its parent, and the one on top must
// win.
int32_t KvX11MenuTracker::levelAt(int32_t x, int32_t y) const {
    for (int32_t i = int32_t(m_levels.size()) - 1; i >= 0; i--) {
        const Level &level = *m_levels[size_t(i)];
        if (x >= level.left && x < level.left + level.look->width() && y >= level.top &&
            y < level.top + level.height)
            return i;
    }
    return -1;
}

int32_t KvX11MenuTracker::rowAt(const Level &level, int32_t y) const {
    int32_t inside = y - level.top;
    // An arrow's strip counts only while something is hidden at that end. With top 100 and scroll
    // 40, y 110 is 10 pixels inside, within the 18 pixel arrow, so it gives -1; y 130 gives the
    // row at 70 of the unscrolled menu.
    if ((level.scroll > 0 && inside < KvX11MenuLook::kScrollArrowHeight) ||
        (level.scroll + level.height < level.look->height() &&
         inside >= level.height - KvX11MenuLook::kScrollArrowHeight))
        return -1;
    return level.look->rowAt(inside + level.scroll);
}

// Rows that cannot be selected count as -1. Going to -1 clears the highlight but keeps an open
// submenu, so the pointer may cross a separator on its way there; only another selectable row
// closes it.
void KvX11MenuTracker::highlight(size_t level, int32_t row) {
    Level &shown = *m_levels[level];
    if (!shown.look->isSelectable(row))
        row = -1;
    if (shown.opened >= 0 && shown.opened != row && row >= 0)
        closeLevelsFrom(level + 1);
    if (shown.highlighted == row)
        return;
    shown.highlighted = row;
    draw(shown);
}

// Works from the highlighted row, so callers highlight first. It does nothing when that row's
// submenu is already open, which lets pointAt call it on every motion.
void KvX11MenuTracker::openSubmenu(size_t level, bool highlightFirst) {
    Level &parent = *m_levels[level];
    int32_t row = parent.highlighted;
    if (row < 0 || parent.opened == row)
        return;
    KvStandinMenuItem *item = ItemOfRow(*parent.look, row);
    if (item == nullptr || item->submenu == nullptr)
        return;
    closeLevelsFrom(level + 1);
    // Opened before it is measured, because a look fixes its layout when it is built.
    KvStandinMenuOpen(item->submenu);
    KvX11MenuLook measured(item->submenu);
    // Overlaps the parent by 2 pixels and flips to its left side when the right has no room. With
    // a parent at 900, 200 wide, a 180 wide submenu and a 1200 wide screen, 1098 + 180 is too far,
    // so left becomes 722.
    int32_t left = parent.left + parent.look->width() - 2;
    if (left + measured.width() > m_screenWidth)
        left = parent.left - measured.width() + 2;
    int32_t top = parent.top + parent.look->rows()[size_t(row)].top - parent.scroll - KvX11MenuLook::kPadding;
    if (top + measured.height() > m_screenHeight)
        top = std::max(0, m_screenHeight - measured.height());
    int32_t first = -1;
    if (highlightFirst)
        for (size_t r = 0; r < measured.rows().size() && first < 0; r++)
            if (measured.isSelectable(int32_t(r)))
                first = int32_t(r);
    // Set after closeLevelsFrom, which resets this field to -1.
    parent.opened = row;
    open(item->submenu, left, top, first);
}

// Clamps to the menu's ends and redraws only on a real change, so callers may ask for more than is
// left.
void KvX11MenuTracker::scrollBy(Level &level, int32_t delta) {
    int32_t scroll = std::clamp(level.scroll + delta, 0, std::max(0, level.look->height() - level.height));
    if (scroll == level.scroll)
        return;
    level.scroll = scroll;
    draw(level);
}

// Keeps an arrow's height free on both sides, so the row does not end up under an arrow. In a 200
// pixel window at scroll 0, a row at 190 of height 22 needs 190 + 22 + 18 = 230, so it scrolls by
// 30.
void KvX11MenuTracker::scrollToShow(Level &level, int32_t row) {
    if (row < 0)
        return;
    const KvX11MenuRow &place = level.look->rows()[size_t(row)];
    int32_t arrows = KvX11MenuLook::kScrollArrowHeight;
    if (place.top - arrows < level.scroll)
        scrollBy(level, place.top - arrows - level.scroll);
    else if (place.top + place.height + arrows > level.scroll + level.height)
        scrollBy(level, place.top + place.height + arrows - level.scroll - level.height);
}

// Moves within the deepest menu, skipping rows that cannot be selected. Without a highlight, Down
// starts at the first row and Up at the last. There is no wrapping: past either end the highlight
// stays where it was.
void KvX11MenuTracker::moveHighlight(int32_t direction) {
    size_t last = m_levels.size() - 1;
    Level &level = *m_levels[last];
    int32_t count = int32_t(level.look->rows().size());
    int32_t row = level.highlighted;
    for (int32_t step = 0; step < count; step++) {
        row = row < 0 ? (direction > 0 ? 0 : count - 1) : row + direction;
        if (row < 0 || row >= count)
            return;
        if (level.look->isSelectable(row)) {
            highlight(last, row);
            scrollToShow(level, row);
            return;
        }
    }
}

void KvX11MenuTracker::typeAhead(const std::string &text) {
    uint64_t now = NowMilliseconds();
    if (now - m_typedAt > kTypeAheadMilliseconds)
        m_typed.clear();
    // Renewed with each key, so the limit applies to the gap between keys and not to the whole
    // search.
    m_typedAt = now;
    for (char16_t c : Utf16Of(text))
        m_typed += Folded(c);
    size_t last = m_levels.size() - 1;
    Level &level = *m_levels[last];
    // The first selectable title that starts with everything typed so far wins: "s" then "a" looks
    // for "sa". Without a match the highlight stays and the typed text is kept.
    for (size_t row = 0; row < level.look->rows().size(); row++) {
        if (!level.look->isSelectable(int32_t(row)))
            continue;
        std::u16string title = KvX11MenuShownTitle(*ItemOfRow(*level.look, int32_t(row)));
        if (title.size() < m_typed.size())
            continue;
        bool match = true;
        for (size_t k = 0; k < m_typed.size() && match; k++)
            match = Folded(title[k]) == m_typed[k];
        if (match) {
            highlight(last, int32_t(row));
            scrollToShow(level, int32_t(row));
            return;
        }
    }
}

bool KvX11MenuTracker::choose(size_t level, int32_t row) {
    Level &shown = *m_levels[level];
    if (!shown.look->isSelectable(row))
        return false;
    KvStandinMenuItem *item = ItemOfRow(*shown.look, row);
    if (item->submenu != nullptr) {
        // The highlight must move first, as openSubmenu reads it. Returning false keeps tracking
        // going.
        highlight(level, row);
        openSubmenu(level, true);
        return false;
    }
    // Kept apart from the level, because run closes all levels before it hands out the result.
    m_chosenMenu = shown.look->menu();
    m_chosenIndex = shown.look->rows()[size_t(row)].item;
    return true;
}

void KvX11MenuTracker::pointAt(int32_t x, int32_t y) {
    int32_t level = levelAt(x, y);
    if (level < 0) {
        // Off the menus: the deepest menu loses its highlight unless it is
        // showing a submenu.
        Level &last = *m_levels.back();
        if (last.opened < 0 && last.highlighted >= 0)
            highlight(m_levels.size() - 1, -1);
        return;
    }
    // Highlighting comes first: it closes another row's submenu, and openSubmenu then acts on the
    // new highlight.
    highlight(size_t(level), rowAt(*m_levels[size_t(level)], y));
    openSubmenu(size_t(level), false);
}

// Takes pointer events on the bar's strip unless an open menu covers the point. Motion here does
// not set m_moved, so sliding along the titles and releasing on the bar keeps the menu open.
bool KvX11MenuTracker::handleBar(const KvX11MenuInput &input) {
    if (m_bar == nullptr || input.kind == KvX11MenuInput::kKey || input.rootY < 0 ||
        input.rootY >= KvX11MenuBar::kHeight || levelAt(input.rootX, input.rootY) >= 0)
        return false;
    if (input.kind == KvX11MenuInput::kMotion) {
        m_pointerX = input.rootX, m_pointerY = input.rootY;
        int32_t title = m_bar->titleAt(input.rootX);
        if (title >= 0 && title != m_barTitle)
            pullDown(title);
        return true;
    }
    if (input.kind == KvX11MenuInput::kPress && input.button <= 3) {
        // A press on the open menu's title (or the bar's empty part)
        // closes it; on another title it pulls that one down.
        int32_t title = m_bar->titleAt(input.rootX);
        if (title < 0 || title == m_barTitle)
            m_done = true;
        else
            pullDown(title);
        return true;
    }
    // A release on the bar leaves the menu open.
    return input.kind == KvX11MenuInput::kRelease;
}

void KvX11MenuTracker::handle(const KvX11MenuInput &input) {
    if (handleBar(input))
        return;
    if (m_levels.empty()) {
        // A bar title whose menu went away: any key or press ends it.
        m_done = input.kind == KvX11MenuInput::kKey || input.kind == KvX11MenuInput::kPress;
        return;
    }
    switch (input.kind) {
    case KvX11MenuInput::kMotion: {
        m_pointerX = input.rootX, m_pointerY = input.rootY;
        // A shift of 3 pixels still counts as a click, 4 as a drag. Once set, m_moved holds until
        // the next begin.
        if (std::abs(input.rootX - m_startX) > kMoveSlop || std::abs(input.rootY - m_startY) > kMoveSlop)
            m_moved = true;
        pointAt(input.rootX, input.rootY);
        return;
    }
    case KvX11MenuInput::kPress: {
        int32_t level = levelAt(input.rootX, input.rootY);
        if (input.button == 4 || input.button == 5) {
            if (level >= 0) {
                // The rows move under a resting pointer, so the highlight is worked out again
                // afterwards.
                scrollBy(*m_levels[size_t(level)], input.button == 4 ? -kWheelStep : kWheelStep);
                pointAt(input.rootX, input.rootY);
            }
            return;
        }
        if (level < 0) {
            m_done = true;
            return;
        }
        m_pressedInMenu = true;
        return;
    }
    case KvX11MenuInput::kRelease: {
        if (input.button > 3)
            return;
        int32_t level = levelAt(input.rootX, input.rootY);
        // Without a drag or a press inside a menu, this is the release of the click that opened
        // it, and it must not choose the row it lands on.
        bool held = m_moved || m_pressedInMenu;
        m_pressedInMenu = false;
        if (level < 0) {
            // A drag that ends off the menus cancels; a click's release
            // leaves the menu open.
            m_done = m_moved;
            return;
        }
        // A separator, a disabled row or a submenu's title makes choose return false, so the menus
        // stay open.
        if (held)
            m_done = choose(size_t(level), rowAt(*m_levels[size_t(level)], input.rootY));
        return;
    }
    case KvX11MenuInput::kKey: {
        size_t last = m_levels.size() - 1;
        int32_t macKeyCode = KvStandinMacKeyCodeForName(input.keyName.c_str());
        if (macKeyCode < 0)
            return;
        switch (macKeyCode) {
        case kKeyEscape:
            m_done = true;
            return;
        case kKeyUp:
        case kKeyDown:
            moveHighlight(macKeyCode == kKeyDown ? 1 : -1);
            return;
        case kKeyRight: {
            Level &deepest = *m_levels[last];
            KvStandinMenuItem *item = ItemOfRow(*deepest.look, deepest.highlighted);
            bool opens = item != nullptr && item->submenu != nullptr;
            // In a popup, a row without a submenu also comes here, and openSubmenu then does
            // nothing.
            if (opens || m_bar == nullptr)
                openSubmenu(last, true);
            else
                pullDown((m_barTitle + 1) % m_bar->titleCount());
            return;
        }
        case kKeyLeft:
            // Inside a submenu Left closes only that level. On the bar, adding the count before
            // taking one off keeps the remainder from going negative: from title 0 of 3, (0 + 3 -
            // 1) % 3 gives 2.
            if (last > 0)
                closeLevelsFrom(last);
            else if (m_bar != nullptr)
                pullDown((m_barTitle + m_bar->titleCount() - 1) % m_bar->titleCount());
            return;
        case kKeySpace:
            // Within a search the space is part of what is typed.
            if (!m_typed.empty() && NowMilliseconds() - m_typedAt <= kTypeAheadMilliseconds) {
                typeAhead(input.text);
                return;
            }
            [[fallthrough]];
        case kKeyReturn:
        case kKeyEnter:
            if (m_levels[last]->highlighted >= 0)
                m_done = choose(last, m_levels[last]->highlighted);
            return;
        default:
            // Skips control characters; the unsigned cast lets the lead bytes of longer UTF-8
            // sequences through.
            if (!input.text.empty() && static_cast<unsigned char>(input.text[0]) >= 0x20)
                typeAhead(input.text);
            return;
        }
    }
    }
}

// Runs only on ticks without input. When nothing scrolls it returns before pointAt, so a resting
// pointer does not take back a highlight moved by the keys.
void KvX11MenuTracker::autoScroll() {
    if (m_levels.empty())
        return;
    int32_t level = levelAt(m_pointerX, m_pointerY);
    if (level < 0)
        return;
    Level &shown = *m_levels[size_t(level)];
    int32_t inside = m_pointerY - shown.top;
    if (shown.scroll > 0 && inside < KvX11MenuLook::kScrollArrowHeight)
        scrollBy(shown, -kArrowStep);
    else if (shown.scroll + shown.height < shown.look->height() &&
             inside >= shown.height - KvX11MenuLook::kScrollArrowHeight)
        scrollBy(shown, kArrowStep);
    else
        return;
    pointAt(m_pointerX, m_pointerY);
}

// Must come before any menu is opened, because open and track use the screen size read here.
void KvX11MenuTracker::begin() {
    int screen = DefaultScreen(m_display);
    m_screenWidth = DisplayWidth(m_display, screen);
    m_screenHeight = DisplayHeight(m_display, screen);
    m_done = false;
    m_moved = m_pressedInMenu = false;
    m_chosenMenu = nullptr;
    m_chosenIndex = -1;
    m_typed.clear();
    {
        std::lock_guard<std::mutex> guard(m_inputLock);
        // Drops events left over from an earlier run, which could otherwise choose or cancel at
        // once.
        m_input.clear();
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned state = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &windowX, &windowY, &state);
    m_startX = m_pointerX = rootX;
    m_startY = m_pointerY = rootY;
}

// Expects the first level to be set up already. On a cancel or a failed grab it returns false and
// leaves r_menu and r_index untouched.
bool KvX11MenuTracker::run(Window grabWindow, KvStandinMenu *&r_menu, int32_t &r_index) {
    if (!m_reader.grabForMenu(grabWindow, this)) {
        closeLevelsFrom(0);
        return false;
    }
    while (!m_done) {
        std::deque<KvX11MenuInput> input;
        {
            std::unique_lock<std::mutex> lock(m_inputLock);
            m_inputArrived.wait_for(lock, kTick, [this] { return !m_input.empty(); });
            // Takes the whole queue at once, so events are handled without the lock and take never
            // waits for drawing.
            input.swap(m_input);
        }
        // Events after the one that ended tracking are dropped.
        for (const KvX11MenuInput &one : input)
            if (!m_done)
                handle(one);
        if (!m_done && input.empty())
            autoScroll();
        if (m_service)
            m_service();
    }
    m_reader.releaseMenuGrab();
    closeLevelsFrom(0);
    XSync(m_display, False);
    if (m_chosenMenu == nullptr)
        return false;
    r_menu = m_chosenMenu;
    r_index = m_chosenIndex;
    return true;
}

bool KvX11MenuTracker::track(const KvStandinPopupRecord &popup, KvStandinMenu *&r_menu, int32_t &r_index) {
    begin();
    // The popup's point is in the window's content, y up, or the screen's.
    int32_t x = int32_t(popup.x), y = m_screenHeight - int32_t(popup.y);
    KvRectangle frame;
    if (popup.window != 0 && KvStandinWindowGetContentFrame(popup.window, frame)) {
        x = frame.x + int32_t(popup.x);
        // Turns y up into y down: a frame at y 100 with height 400 and a popup y of 50 give 450.
        y = frame.y + int32_t(frame.height) - int32_t(popup.y);
    }
    KvX11MenuLook measured(popup.menu);
    int32_t row = measured.rowOfItem(popup.positioningItem);
    // Shifts the menu up so that the positioning item's row starts at the point; a row at 27 with
    // y 700 gives top 673. Only a menu without such a row is moved to fit the screen here;
    // otherwise open cuts and scrolls it.
    int32_t top = row >= 0 ? y - measured.rows()[size_t(row)].top : y;
    if (row < 0 && top + measured.height() > m_screenHeight)
        top = std::max(0, m_screenHeight - measured.height());
    open(popup.menu, x, top, row);
    return run(m_levels[0]->xid, r_menu, r_index);
}

// Closes the old title's menus before opening the new one. A title without a menu is lit with no
// level open, a state handle and autoScroll check for.
void KvX11MenuTracker::pullDown(int32_t title) {
    closeLevelsFrom(0);
    m_barTitle = title;
    m_bar->setLit(title);
    KvStandinMenu *menu = m_bar->menuOf(title);
    if (menu == nullptr)
        return;
    KvStandinMenuOpen(menu);
    open(menu, m_bar->titleLeft(title), KvX11MenuBar::kHeight, -1);
}

bool KvX11MenuTracker::trackBar(KvX11MenuBar &bar, int32_t title, KvStandinMenu *&r_menu, int32_t &r_index) {
    begin();
    // Set after begin and before pullDown, which needs it, and kept through run so that the bar
    // menu is closed along with its submenus.
    m_bar = &bar;
    pullDown(title);
    bool chosen = run(bar.xid(), r_menu, r_index);
    bar.setLit(-1);
    m_bar = nullptr;
    m_barTitle = -1;
    return chosen;
}
