// Numbered stand-in windows over memory stores.
#include "platform/macos/standin/window_standin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <new>

#include "platform/macos/standin/panel_standin.h"
#include "platform/macos/standin/standin_application.h"
#include "platform/macos/standin/window_view_standin.h"

namespace {

// Lets a unique_ptr give up one reference instead of deleting an image that others may still hold.
struct MaskRelease {
    void operator()(CGImageRef mask) const { CGImageRelease(mask); }
};

struct CursorRelease {
    void operator()(KvStandinCursor *cursor) const { KvStandinCursorRelease(cursor); }
};

// One window's state. The frame is in points while the store and held area are in device pixels.
// The window owns its store and one reference each to its cursor and mask, so erasing its table
// entry gives up all three.
struct StandinWindow {
    KvRectangle frame;
    float scale;
    bool visible = false;
    bool needsDisplay = false;
    KvStandinWindowLook look;
    std::unique_ptr<KvStandinCursor, CursorRelease> cursor;
    std::unique_ptr<KvMemoryStackSurface> store;
    std::unique_ptr<KvCGImage, MaskRelease> mask;
    // Drawn while screen updates were disabled, not yet on screen.
    bool held = false;
    // Means something only while held is true.
    KvGIntegerRectangle heldArea = {0, 0, 0, 0};
};

// The state the functions here share. Numbers are handed out upward from 1, which leaves 0 to mean
// no window, and the map sorts by them, so walking it backwards meets the newest window first.
struct WindowTable {
    KvStandinWindowPresenter *presenter = nullptr;
    std::map<uint32_t, StandinWindow> windows;
    std::deque<KvStandinWindowEvent> events;
    uint32_t next = 1;
    uint32_t key = 0;
    uint32_t screenUpdatesDisabled = 0;
};

// Built at the first call, so code that runs during static initialisation can use it too.
WindowTable &Table() {
    static WindowTable table;
    return table;
}

// The pointer stays good while other windows are added or erased, since map entries do not move;
// it ends with its own window.
StandinWindow *Find(uint32_t number) {
    auto found = Table().windows.find(number);
    return found != Table().windows.end() ? &found->second : nullptr;
}

float ScaleForNewWindows() {
    const char *text = std::getenv("HALVEX_STANDIN_BACKING_SCALE");
    if (text == nullptr)
        return 1;
    double scale = std::strtod(text, nullptr);
    // Text that is no number reads as 0 and falls back to 1, as do NaN and scales outside 1 to 4.
    return scale >= 1 && scale <= 4 ? float(scale) : 1;
}

// Replaces the store, so pointers to the old one end here. Part pixels are cut off: a frame of 101
// by 50 points at scale 1.5 gets 151 by 75 pixels.
bool MakeStore(StandinWindow &window) {
    uint32_t width = uint32_t(std::floor(window.frame.width * window.scale));
    uint32_t height = uint32_t(std::floor(window.frame.height * window.scale));
    window.store.reset(new (std::nothrow) KvMemoryStackSurface(width, height, true));
    return window.store != nullptr;
}

// The smallest rectangle around both, gap included: x 10 width 20 and x 40 width 5 give x 10 width
// 35. Edges are summed in 64 bits because an int32 position plus a uint32 size may not fit in 32.
KvGIntegerRectangle Enclosing(const KvGIntegerRectangle &a, const KvGIntegerRectangle &b) {
    int64_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return KvGIntegerRectangle{int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

} // namespace

// The number is used up only on success; a failed store erases the entry, and the next call tries
// the same number. The presenter is told last, when the window and its store can already be looked
// up.
uint32_t KvStandinWindowCreate(const KvRectangle &contentFrame) {
    WindowTable &table = Table();
    uint32_t number = table.next;
    StandinWindow &window = table.windows[number];
    window.frame = contentFrame;
    window.scale = ScaleForNewWindows();
    // Offscreen stores are displayed whether the window is shown or not.
    window.needsDisplay = true;
    if (!MakeStore(window)) {
        table.windows.erase(number);
        return 0;
    }
    table.next++;
    if (table.presenter != nullptr)
        table.presenter->windowCreated(number, contentFrame);
    return number;
}

// Native views are told while the window is still in the table, the presenter only after it is
// gone and only if it existed. Events already queued for the window stay queued.
void KvStandinWindowDestroy(uint32_t number) {
    WindowTable &table = Table();
    if (table.key == number)
        table.key = 0;
    KvStandinNativeViewWindowDestroyed(number);
    if (table.windows.erase(number) != 0 && table.presenter != nullptr)
        table.presenter->windowDestroyed(number);
}

void KvStandinWindowSetPresenter(KvStandinWindowPresenter *presenter) { Table().presenter = presenter; }

KvStandinWindowPresenter *KvStandinWindowGetPresenter(void) { return Table().presenter; }

bool KvStandinWindowExists(uint32_t number) { return Find(number) != nullptr; }

uint32_t KvStandinWindowAtPoint(KvPoint screenPoint, uint32_t excluded) {
    // The left and top edges count as inside, the right and bottom ones do not, so windows side by
    // side never both hold a point: x 10 with width 20 holds 10 but not 30.
    auto holds = [&](uint32_t number, const StandinWindow &window, bool below) {
        const KvRectangle &frame = window.frame;
        return number != excluded && window.visible && !window.look.ignoreMouse && window.look.belowOthers == below &&
               screenPoint.x >= frame.x && screenPoint.y >= frame.y && screenPoint.x < frame.x + int32_t(frame.width) &&
               screenPoint.y < frame.y + int32_t(frame.height);
    };
    WindowTable &table = Table();
    // A key window that lies below the others fails this test and has to wait for the second pass.
    if (StandinWindow *key = Find(table.key); key != nullptr && holds(table.key, *key, false))
        return table.key;
    for (bool below : {false, true})
        for (auto entry = table.windows.rbegin(); entry != table.windows.rend(); ++entry)
            if (holds(entry->first, entry->second, below))
                return entry->first;
    return 0;
}

bool KvStandinWindowGetContentFrame(uint32_t number, KvRectangle &r_frame) {
    StandinWindow *window = Find(number);
    if (window == nullptr)
        return false;
    r_frame = window->frame;
    return true;
}

// A move alone keeps the store and its pixels. When a new store cannot be made the answer is
// false, but the new frame stays set.
bool KvStandinWindowSetContentFrame(uint32_t number, const KvRectangle &frame) {
    StandinWindow *window = Find(number);
    if (window == nullptr)
        return false;
    bool resized = frame.width != window->frame.width || frame.height != window->frame.height;
    bool moved = frame.x != window->frame.x || frame.y != window->frame.y;
    // Read before the frame is overwritten, because the native views are given both the old and
    // the new height.
    int32_t oldHeight = window->frame.height;
    window->frame = frame;
    if (resized)
        KvStandinNativeViewWindowResized(number, oldHeight, frame.height);
    bool made = true;
    if (resized) {
        window->needsDisplay = true;
        made = MakeStore(*window);
    }
    // Comes after the store is replaced, so a presenter that asks for it here gets the one of the
    // new size.
    if ((resized || moved) && Table().presenter != nullptr)
        Table().presenter->windowFrameChanged(number, frame);
    return made;
}

float KvStandinWindowGetBackingScale(uint32_t number) {
    StandinWindow *window = Find(number);
    return window != nullptr ? window->scale : 1;
}

// Setting the state a window already has stops early, so the presenter hears of real changes only.
void KvStandinWindowSetVisible(uint32_t number, bool visible) {
    StandinWindow *window = Find(number);
    if (window == nullptr || window->visible == visible)
        return;
    window->visible = visible;
    if (Table().presenter != nullptr)
        Table().presenter->windowVisibilityChanged(number, visible);
}

void KvStandinBeep(void) {
    if (Table().presenter != nullptr)
        Table().presenter->beep();
}

bool KvStandinPointerLocation(KvPoint &r_point) {
    return Table().presenter != nullptr && Table().presenter->pointerLocation(r_point);
}

bool KvStandinPressedMouseButtons(uint32_t &r_buttons) {
    return Table().presenter != nullptr && Table().presenter->pressedMouseButtons(r_buttons);
}

void KvStandinWarpPointer(KvPoint point) {
    if (Table().presenter != nullptr)
        Table().presenter->warpPointer(point);
}

void KvStandinWindowResetTextInput(uint32_t number) {
    if (Find(number) != nullptr && Table().presenter != nullptr)
        Table().presenter->textInputReset(number);
}

// The title is passed on and not kept with the window, so a presenter set later does not learn it
// from here.
void KvStandinWindowSetTitle(uint32_t number, const std::string &title) {
    if (Find(number) != nullptr && Table().presenter != nullptr)
        Table().presenter->windowTitleChanged(number, title);
}

void KvStandinWindowSetLook(uint32_t number, const KvStandinWindowLook &look) {
    StandinWindow *window = Find(number);
    if (window == nullptr)
        return;
    window->look = look;
    if (Table().presenter != nullptr)
        Table().presenter->windowLookChanged(number, look);
}

bool KvStandinWindowGetLook(uint32_t number, KvStandinWindowLook &r_look) {
    StandinWindow *window = Find(number);
    if (window == nullptr)
        return false;
    r_look = window->look;
    return true;
}

void KvStandinWindowSetCursor(uint32_t number, KvStandinCursor *cursor) {
    StandinWindow *window = Find(number);
    if (window == nullptr || window->cursor.get() == cursor)
        return;
    // The new cursor is retained before the old one is released. Null clears the cursor, as
    // retaining null gives null.
    window->cursor.reset(KvStandinCursorRetain(cursor));
    if (Table().presenter != nullptr)
        Table().presenter->windowCursorChanged(number, cursor);
}

KvStandinCursor *KvStandinWindowGetCursor(uint32_t number) {
    StandinWindow *window = Find(number);
    return window != nullptr ? window->cursor.get() : nullptr;
}

bool KvStandinWindowIsVisible(uint32_t number) {
    StandinWindow *window = Find(number);
    return window != nullptr && window->visible;
}

// Number 0 takes the key status from whichever window has it, even behind a front panel, and the
// presenter is not told. For other numbers, each refusal leaves the present key window as it was.
void KvStandinWindowMakeKey(uint32_t number) {
    // A front panel keeps key status from every stack window.
    if (number != 0 && KvStandinGetFrontPanel() != nullptr)
        return;
    StandinWindow *window = number != 0 ? Find(number) : nullptr;
    if (number != 0 && window == nullptr)
        return;
    // The keys stay with the window whose menu or tooltip it is.
    if (window != nullptr &&
        (window->look.style == kKvStandinWindowStylePopup || window->look.style == kKvStandinWindowStyleTooltip))
        return;
    Table().key = number;
    if (number != 0 && Table().presenter != nullptr)
        Table().presenter->windowMadeKey(number);
}

// Skips the panel, popup and tooltip checks of KvStandinWindowMakeKey, since it records what has
// already happened.
void KvStandinWindowNoteKey(uint32_t number) {
    if (Find(number) != nullptr)
        Table().key = number;
}

uint32_t KvStandinWindowGetKey(void) { return Table().key; }

void KvStandinWindowSetNeedsDisplay(uint32_t number) {
    if (StandinWindow *window = Find(number))
        window->needsDisplay = true;
}

// Answers the lowest number first. The flag is cleared before the caller draws, so a request made
// during that drawing is kept for a later call.
uint32_t KvStandinWindowTakeNeedingDisplay(void) {
    for (auto &entry : Table().windows)
        if (entry.second.needsDisplay) {
            entry.second.needsDisplay = false;
            return entry.first;
        }
    return 0;
}

// Borrowed: a resize or the end of the window frees the store, so fetch it again after either.
KvMemoryStackSurface *KvStandinWindowGetBackingStore(uint32_t number) {
    StandinWindow *window = Find(number);
    return window != nullptr ? window->store.get() : nullptr;
}

void KvStandinWindowContentChanged(uint32_t number, const KvGIntegerRectangle &area) {
    StandinWindow *window = Find(number);
    if (window == nullptr || area.width == 0 || area.height == 0)
        return;
    if (Table().screenUpdatesDisabled > 0) {
        // The first area is taken as it is; joining it with the initial zero rectangle would
        // stretch it to the origin.
        window->heldArea = window->held ? Enclosing(window->heldArea, area) : area;
        window->held = true;
        return;
    }
    if (Table().presenter != nullptr)
        Table().presenter->windowContentChanged(number, area);
}

void NSDisableScreenUpdates(void) { Table().screenUpdatesDisabled++; }

// After two disables the first enable only lowers the count to 1; the second reaches 0 and shows
// the held areas.
void NSEnableScreenUpdates(void) {
    WindowTable &table = Table();
    // An enable without a disable is ignored, which keeps the unsigned count from wrapping round
    // to a huge value.
    if (table.screenUpdatesDisabled == 0 || --table.screenUpdatesDisabled != 0)
        return;
    // Collected first and shown afterwards, so a presenter that creates or destroys windows in its
    // call cannot upset the walk over the table. For the same reason each window is looked up
    // again before it is shown.
    std::vector<std::pair<uint32_t, KvGIntegerRectangle>> held;
    for (auto &[number, window] : table.windows)
        if (window.held) {
            window.held = false;
            held.emplace_back(number, window.heldArea);
        }
    for (const auto &[number, area] : held)
        if (table.presenter != nullptr && Find(number) != nullptr)
            table.presenter->windowContentChanged(number, area);
}

void KvStandinWindowPostEvent(const KvStandinWindowEvent &event) { Table().events.push_back(event); }

void KvStandinWindowPostFromServer(const KvStandinWindowEvent &event) {
    KvStandinEvent posted{kKvStandinEventWindow, 0, intptr_t(event.window)};
    // Copies of the posted event share this one read-only copy, with its texts and items.
    posted.window = std::make_shared<const KvStandinWindowEvent>(event);
    KvStandinApplication::sharedApplication()->postEvent(posted, false);
}

// Empties the application's queue of window events before the presenter's service call, which is
// left out while screen updates are disabled.
void KvStandinWindowPump(void) {
    KvStandinApplication *application = KvStandinApplication::sharedApplication();
    KvStandinEvent posted;
    while (application->nextEvent(kKvStandinEventMaskWindow, 0, true, posted))
        application->sendEvent(posted);
    // Exposed areas wait in the presenter until updates are enabled.
    if (Table().presenter != nullptr && Table().screenUpdatesDisabled == 0)
        Table().presenter->service();
}

bool KvStandinWindowTakeEvent(KvStandinWindowEvent &r_event) {
    std::deque<KvStandinWindowEvent> &events = Table().events;
    if (events.empty())
        return false;
    r_event = std::move(events.front());
    events.pop_front();
    return true;
}

bool KvStandinWindowNextIsDragEvent(void) {
    const std::deque<KvStandinWindowEvent> &events = Table().events;
    if (events.empty())
        return false;
    KvStandinWindowEventKind kind = events.front().kind;
    // Relies on the four drag kinds standing together in the enum; a kind added between them would
    // count as a drag too.
    return kind >= kKvStandinWindowDragEnter && kind <= kKvStandinWindowDragDrop;
}

void KvStandinWindowDragAnswered(uint32_t number, uint32_t action, bool dropped) {
    if (Table().presenter != nullptr)
        Table().presenter->dragAnswered(number, action, dropped);
}

// Finds the first matching press and the first later release of the same button, and changes
// nothing unless both are there. With a press, a move to window 2, a release and a key down
// queued, r_release names window 2 and only the key down stays.
bool KvStandinWindowTakeClick(uint32_t button, KvStandinWindowEvent &r_release) {
    std::deque<KvStandinWindowEvent> &events = Table().events;
    auto wanted = [button](const KvStandinWindowEvent &event) {
        // The request counts buttons from 1, with 0 for any, while events count from 0: a request
        // for 3 matches event button 2.
        return button == 0 || (button == 1 && event.button == 0) || (button == 2 && event.button == 1) ||
               (button == 3 && event.button == 2);
    };
    auto press = events.begin();
    while (press != events.end() && !(press->kind == kKvStandinWindowMousePress && wanted(*press)))
        ++press;
    if (press == events.end())
        return false;
    auto release = press + 1;
    while (release != events.end() && !(release->kind == kKvStandinWindowMouseRelease && release->button == press->button))
        ++release;
    if (release == events.end())
        return false;
    r_release = *release;
    bool moved = false;
    // The events to keep are gathered apart, because erasing from the deque inside the loop would
    // invalidate the press and release iterators it compares with.
    std::deque<KvStandinWindowEvent> kept;
    for (auto entry = events.begin(); entry != events.end(); ++entry) {
        // Takes in enter, leave and move, which stand together in the enum.
        bool isMove = entry->kind >= kKvStandinWindowMouseEnter && entry->kind <= kKvStandinWindowMouseMove;
        // Moves from before the press are dropped as well. Each one overwrites the last, so the
        // latest before the release decides the window and point.
        if (entry < release && isMove) {
            r_release.window = entry->window;
            r_release.point = entry->point;
            moved = true;
            continue;
        }
        // Other events keep their order, even those between the press and the release.
        if (entry != press && entry != release)
            kept.push_back(std::move(*entry));
    }
    if (!moved)
        r_release.window = 0;
    events.swap(kept);
    return true;
}

uint32_t KvStandinWindowPendingEventCount(void) { return uint32_t(Table().events.size()); }

void KvStandinWindowDiscardEvents(void) { Table().events.clear(); }

// Mask 5 (1 + 4) drops presses and key downs and keeps their releases. Kinds without a mask bit,
// such as moves and drags, stay whatever the mask.
void KvStandinWindowDiscardEventsMatching(uint32_t mask) {
    auto matches = [mask](const KvStandinWindowEvent &event) {
        switch (event.kind) {
        case kKvStandinWindowMousePress: return (mask & kKvStandinEventMaskMouseDown) != 0;
        case kKvStandinWindowMouseRelease: return (mask & kKvStandinEventMaskMouseUp) != 0;
        case kKvStandinWindowKeyDown: return (mask & kKvStandinEventMaskKeyDown) != 0;
        case kKvStandinWindowKeyUp: return (mask & kKvStandinEventMaskKeyUp) != 0;
        default: return false;
        }
    };
    std::deque<KvStandinWindowEvent> &events = Table().events;
    events.erase(std::remove_if(events.begin(), events.end(), matches), events.end());
}

void KvStandinWindowSetMask(uint32_t number, CGImageRef mask) {
    StandinWindow *window = Find(number);
    if (window == nullptr)
        return;
    // The new reference is taken before the old one is given up, so setting the same mask again
    // cannot free it in between.
    window->mask.reset(mask != nullptr ? CGImageRetain(mask) : nullptr);
    window->needsDisplay = true;
    if (Table().presenter != nullptr)
        Table().presenter->windowMaskChanged(number);
}

CGImageRef KvStandinWindowGetMask(uint32_t number) {
    StandinWindow *window = Find(number);
    return window != nullptr ? window->mask.get() : nullptr;
}
