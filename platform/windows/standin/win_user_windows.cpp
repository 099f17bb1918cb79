// Window classes and windows in memory, the task bar, the system settings
// table, monitors and device contexts, the notification-area icon and the
// input-method stubs.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/shared/standin_screens.h"
#include "platform/windows/standin/win_dialog_boxes.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_gdi_printer.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_presenter.h"
#include "platform/windows/standin/win_user_internal.h"

namespace {

struct WindowClass {
    WNDPROC procedure;
    UINT style;
    bool unicode;
};

struct Window {
    std::u16string className;
    std::u16string title;
    WNDPROC procedure;
    bool unicode;
    DWORD style;
    DWORD exStyle;
    RECT rect;
    HWND parent;
    // A top-level window's owner; null for none.
    HWND owner;
    bool visible;
    bool minimized;
    bool enabled = true;
    intptr_t userData = 0;
    // The class's extra bytes, as GetWindowLong index 0 reads them.
    LONG extra = 0;
    // The window SetWindowPos placed this one behind; 0 for none.
    uint32_t behind = 0;
};

struct UserState {
    std::map<std::u16string, WindowClass> classes;
    std::map<uint32_t, Window> windows;
    // Window indices, topmost first.
    std::vector<uint32_t> zOrder;
    uint32_t nextIndex = 1;
    KvStandinSystemSettings settings;
    KvStandinTrayIcon tray;
    bool settingsMade = false;
};

UserState &State() {
    static UserState state;
    return state;
}

std::u16string Folded(const std::u16string &name) {
    std::u16string folded = name;
    for (char16_t &c : folded)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return folded;
}

std::u16string Wide(LPCSTR text) {
    return text != nullptr ? KvStandinWideFromUtf8(text) : std::u16string();
}

HWND HandleOf(uint32_t index) {
    return reinterpret_cast<HWND>((uintptr_t(uint32_t(getpid())) << 32) | index);
}

Window *WindowOf(HWND handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (handle == nullptr || uint32_t(value >> 32) != uint32_t(getpid())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto found = State().windows.find(uint32_t(value));
    if (found == State().windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return &found->second;
}

RECT ClientOf(const Window &window) {
    RECT frame = KvStandinFrameOf(window.style, window.exStyle);
    RECT client{window.rect.left + frame.left, window.rect.top + frame.top, window.rect.right - frame.right,
                window.rect.bottom - frame.bottom};
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

void ResizeStore(HWND handle, const Window &window) {
    RECT client = ClientOf(window);
    KvStandinSurfaceResize(handle, uint32_t(client.right - client.left), uint32_t(client.bottom - client.top));
}

void Raise(uint32_t index) {
    auto found = State().windows.find(index);
    if (found != State().windows.end())
        found->second.behind = 0;
    std::vector<uint32_t> &order = State().zOrder;
    order.erase(std::remove(order.begin(), order.end(), index), order.end());
    order.insert(order.begin(), index);
}

void Changed(HWND window) {
    if (KvStandinWinPresenter *presenter = KvStandinGetWinPresenter())
        presenter->windowChanged(window);
}

ATOM Register(const std::u16string &name, WNDPROC procedure, UINT style, bool unicode) {
    if (name.empty() || procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto inserted = State().classes.emplace(Folded(name), WindowClass{procedure, style, unicode});
    if (!inserted.second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return ATOM(State().classes.size());
}

// The top-level window holding the window: its owner is that, never a child.
HWND TopLevelOf(HWND window) {
    for (int depth = 0; depth < 64; depth++) {
        Window *record = WindowOf(window);
        if (record == nullptr || record->parent == nullptr)
            return window;
        window = record->parent;
    }
    return window;
}

HWND Create(DWORD exStyle, const std::u16string &className, const std::u16string &title, DWORD style, int x, int y,
            int width, int height, HWND parent) {
    auto found = State().classes.find(Folded(className));
    if (found == State().classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    bool child = (style & WS_CHILD) != 0 || parent == HWND_MESSAGE;
    HWND owner = !child && parent != nullptr ? TopLevelOf(parent) : nullptr;
    uint32_t index = State().nextIndex++;
    State().windows[index] = Window{className, title, found->second.procedure, found->second.unicode, style,
                                    exStyle, RECT{x, y, x + width, y + height}, child ? parent : nullptr, owner,
                                    (style & WS_VISIBLE) != 0, false};
    State().zOrder.insert(State().zOrder.begin(), index);
    KvStandinRemoteStartListening();
    HWND handle = HandleOf(index);
    ResizeStore(handle, State().windows[index]);
    Changed(handle);
    return handle;
}

LRESULT TaskBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The shell's task bar, visible from the start.
void EnsureTaskBar(void) {
    for (const auto &entry : State().windows)
        if (Folded(entry.second.className) == u"shell_traywnd")
            return;
    if (State().classes.find(u"shell_traywnd") == State().classes.end())
        Register(u"Shell_TrayWnd", TaskBarProcedure, 0, true);
    Create(0, u"Shell_TrayWnd", u"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr);
}

RECT RectOf(const KvStandinScreen::Frame &frame, double desktopTop) {
    LONG top = LONG(desktopTop - (frame.y + frame.height));
    return RECT{LONG(frame.x), top, LONG(frame.x + frame.width), LONG(double(top) + frame.height)};
}

void MakeDefaultSettings(KvStandinSystemSettings &r_settings) {
    r_settings = KvStandinSystemSettings();
    std::vector<KvStandinScreen> screens = KvStandinGetScreens();
    double desktopTop = 0;
    for (const KvStandinScreen &screen : screens)
        desktopTop = std::max(desktopTop, screen.frame.y + screen.frame.height);
    for (size_t index = 0; index < screens.size(); index++)
        r_settings.monitors.push_back(KvStandinMonitor{RectOf(screens[index].frame, desktopTop),
                                                       RectOf(screens[index].visibleFrame, desktopTop), index == 0});
}

const KvStandinMonitor *PrimaryMonitor(void) {
    for (const KvStandinMonitor &monitor : KvStandinSettings().monitors)
        if (monitor.primary)
            return &monitor;
    return nullptr;
}

} // namespace

bool KvStandinWindowProcedure(HWND window, WNDPROC &r_procedure, bool &r_unicode) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return false;
    r_procedure = record->procedure;
    r_unicode = record->unicode;
    return true;
}

HWND KvStandinWindowOfNumber(uintptr_t number) {
    return number != 0 && (number >> 32) == 0 ? HandleOf(uint32_t(number)) : reinterpret_cast<HWND>(number);
}

DWORD KvStandinWindowProcess(HWND window) {
    return DWORD(reinterpret_cast<uintptr_t>(window) >> 32);
}

ATOM RegisterClassA(const WNDCLASSA *windowClass) {
    return windowClass == nullptr ? 0
                                  : Register(Wide(windowClass->lpszClassName), windowClass->lpfnWndProc,
                                             windowClass->style, false);
}

ATOM RegisterClassW(const WNDCLASSW *windowClass) {
    return windowClass == nullptr || windowClass->lpszClassName == nullptr
               ? 0
               : Register(windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->style, true);
}

ATOM RegisterClassExA(const WNDCLASSEXA *windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(Wide(windowClass->lpszClassName), windowClass->lpfnWndProc, windowClass->style, false);
}

namespace {

// The new window's procedure hears WM_CREATE; -1 undoes the window.
HWND Created(HWND window, const CREATESTRUCTA &creation) {
    if (window == nullptr)
        return nullptr;
    WNDPROC procedure = nullptr;
    bool unicode = false;
    if (KvStandinWindowProcedure(window, procedure, unicode) &&
        procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

} // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
    HWND window = Create(exStyle, Wide(className), Wide(title), style, x, y, width, height, parent);
    return Created(window, CREATESTRUCTA{parameter, instance, menu, parent, height, width, y, x, LONG(style), title,
                                         className, exStyle});
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
    HWND window = Create(exStyle, className != nullptr ? className : u"", title != nullptr ? title : u"", style,
                         x, y, width, height, parent);
    // The names are not passed on: no procedure here reads them.
    return Created(window, CREATESTRUCTA{parameter, instance, menu, parent, height, width, y, x, LONG(style), nullptr,
                                         nullptr, exStyle});
}

BOOL DestroyWindow(HWND window) {
    if (WindowOf(window) == nullptr)
        return FALSE;
    // Its owned windows go first, as on Windows.
    std::vector<HWND> owned;
    for (const auto &entry : State().windows)
        if (entry.second.owner == window)
            owned.push_back(HandleOf(entry.first));
    for (HWND each : owned)
        DestroyWindow(each);
    if (GetFocus() == window)
        SetFocus(nullptr);
    if (GetCapture() == window)
        ReleaseCapture();
    uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(window));
    State().windows.erase(index);
    std::vector<uint32_t> &order = State().zOrder;
    order.erase(std::remove(order.begin(), order.end(), index), order.end());
    KvStandinSurfaceDrop(window);
    if (KvStandinWinPresenter *presenter = KvStandinGetWinPresenter())
        presenter->windowDestroyed(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return WindowOf(window) != nullptr;
}

BOOL IsWindowUnicode(HWND window) {
    Window *record = WindowOf(window);
    return record != nullptr && record->unicode;
}

BOOL IsWindowVisible(HWND window) {
    Window *record = WindowOf(window);
    return record != nullptr && record->visible;
}

BOOL IsIconic(HWND window) {
    Window *record = WindowOf(window);
    return record != nullptr && record->minimized;
}

BOOL ShowWindow(HWND window, int command) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    bool was = record->visible;
    bool show = command != SW_HIDE;
    if (show != was) {
        bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_MINIMIZE && show;
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | (show ? UINT(SWP_SHOWWINDOW) : UINT(SWP_HIDEWINDOW | SWP_NOZORDER));
        if (!activates)
            flags |= SWP_NOACTIVATE;
        WINDOWPOS position{window, HWND_TOP, 0, 0, 0, 0, flags};
        SendMessageW(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
        if ((record = WindowOf(window)) == nullptr)
            return FALSE;
    }
    record->visible = show;
    record->minimized = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
    Changed(window);
    return was;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    if ((flags & SWP_NOSENDCHANGING) == 0) {
        WINDOWPOS position{window, insertAfter, x, y, width, height, flags};
        SendMessageW(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
        if ((record = WindowOf(window)) == nullptr)
            return FALSE;
        insertAfter = position.hwndInsertAfter;
        x = position.x, y = position.y, width = position.cx, height = position.cy;
        flags = position.flags;
    }
    uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(window));
    if ((flags & SWP_NOZORDER) == 0) {
        intptr_t after = reinterpret_cast<intptr_t>(insertAfter);
        std::vector<uint32_t> &order = State().zOrder;
        if (after == 0 || after == -1) {
            Raise(index);
        } else {
            order.erase(std::remove(order.begin(), order.end(), index), order.end());
            auto place = after == 1 ? order.end()
                                    : std::find(order.begin(), order.end(), uint32_t(uintptr_t(insertAfter)));
            record->behind = place == order.end() ? 0 : *place;
            order.insert(place == order.end() ? order.end() : place + 1, index);
        }
    }
    if ((flags & SWP_NOMOVE) == 0) {
        LONG w = record->rect.right - record->rect.left, h = record->rect.bottom - record->rect.top;
        record->rect = RECT{x, y, x + w, y + h};
    }
    RECT oldClient = ClientOf(*record);
    if ((flags & SWP_NOSIZE) == 0) {
        record->rect.right = record->rect.left + width;
        record->rect.bottom = record->rect.top + height;
        ResizeStore(window, *record);
    }
    if ((flags & SWP_SHOWWINDOW) != 0)
        record->visible = true;
    if ((flags & SWP_HIDEWINDOW) != 0)
        record->visible = false;
    RECT client = ClientOf(*record);
    bool sized = client.right - client.left != oldClient.right - oldClient.left ||
                 client.bottom - client.top != oldClient.bottom - oldClient.top;
    // A child hears of its new size at once, as Windows tells it; a
    // top-level window hears of it from the screen.
    bool child = (record->style & WS_CHILD) != 0;
    Changed(window);
    if (sized && child)
        SendMessageW(window, WM_SIZE, 0, LPARAM((client.right - client.left) | (client.bottom - client.top) << 16));
    return TRUE;
}

HWND SetParent(HWND window, HWND parent) {
    Window *record = WindowOf(window);
    if (record == nullptr || parent == window || (parent != nullptr && WindowOf(parent) == nullptr))
        return nullptr;
    HWND old = record->parent;
    record->parent = parent;
    Changed(window);
    return old;
}

HWND GetParent(HWND window) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return nullptr;
    return record->parent != nullptr || (record->style & WS_POPUP) == 0 ? record->parent : record->owner;
}

BOOL GetClientRect(HWND window, RECT *r_rect) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    RECT client = ClientOf(*record);
    *r_rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT *x_point) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    RECT client = ClientOf(*record);
    x_point->x += client.left;
    x_point->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT *x_point) {
    Window *record = WindowOf(window);
    if (record == nullptr || x_point == nullptr)
        return FALSE;
    RECT client = ClientOf(*record);
    x_point->x -= client.left;
    x_point->y -= client.top;
    return TRUE;
}

BOOL OffsetRect(RECT *x_rect, int dx, int dy) {
    if (x_rect == nullptr)
        return FALSE;
    x_rect->left += dx;
    x_rect->right += dx;
    x_rect->top += dy;
    x_rect->bottom += dy;
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    for (uint32_t index : State().zOrder) {
        const Window &window = State().windows[index];
        if (window.visible && window.parent == nullptr && point.x >= window.rect.left &&
            point.x < window.rect.right && point.y >= window.rect.top && point.y < window.rect.bottom)
            return HandleOf(index);
    }
    return nullptr;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    record->title = Wide(text);
    Changed(window);
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (KvStandinDialogSetText(window, text))
        return TRUE;
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    record->title = text != nullptr ? text : u"";
    Changed(window);
    return TRUE;
}

HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title) {
    EnsureTaskBar();
    std::u16string wanted = Folded(Wide(className));
    uint32_t start = after != nullptr ? uint32_t(reinterpret_cast<uintptr_t>(after)) + 1 : 0;
    for (auto entry = State().windows.lower_bound(start); entry != State().windows.end(); ++entry) {
        const Window &window = entry->second;
        if (window.parent == parent && (className == nullptr || Folded(window.className) == wanted) &&
            (title == nullptr || window.title == Wide(title)))
            return HandleOf(entry->first);
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    return FindWindowExA(nullptr, nullptr, className, title);
}

BOOL SetForegroundWindow(HWND window) {
    if (WindowOf(window) == nullptr)
        return FALSE;
    Raise(uint32_t(reinterpret_cast<uintptr_t>(window)));
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (KvStandinDialogMove(window, x, y, width, height))
        return TRUE;
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, RECT *r_rect) {
    if (KvStandinDialogGetRect(window, r_rect))
        return TRUE;
    Window *record = WindowOf(window);
    if (record == nullptr || r_rect == nullptr)
        return FALSE;
    *r_rect = record->rect;
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
    return LONG(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    return LONG(SetWindowLongPtrA(window, index, value));
}

intptr_t GetWindowLongPtrA(HWND window, int index) {
    intptr_t dialog_value = 0;
    if (KvStandinDialogGetLong(window, index, dialog_value))
        return dialog_value;
    Window *record = WindowOf(window);
    if (record == nullptr)
        return 0;
    switch (index) {
    case GWL_STYLE: return intptr_t(LONG(record->style));
    case GWL_EXSTYLE: return intptr_t(LONG(record->exStyle));
    case GWLP_USERDATA: return record->userData;
    case 0: return record->extra;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

intptr_t SetWindowLongPtrA(HWND window, int index, intptr_t value) {
    intptr_t dialog_old = 0;
    if (KvStandinDialogSetLong(window, index, value, dialog_old))
        return dialog_old;
    Window *record = WindowOf(window);
    if (record == nullptr)
        return 0;
    intptr_t previous = GetWindowLongPtrA(window, index);
    switch (index) {
    case GWL_STYLE:
        record->style = DWORD(value);
        ResizeStore(window, *record);
        Changed(window);
        break;
    case GWL_EXSTYLE:
        record->exStyle = DWORD(value);
        ResizeStore(window, *record);
        Changed(window);
        break;
    case GWLP_USERDATA: record->userData = value; break;
    case 0: record->extra = LONG(value); break;
    default: return 0;
    }
    return previous;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    bool wasDisabled = !record->enabled;
    record->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    Window *record = WindowOf(window);
    return record != nullptr && record->enabled;
}

bool KvStandinWindowPlace(HWND window, DWORD &r_style, DWORD &r_exStyle, RECT &r_rect, bool &r_visible,
                          HWND &r_parent) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return false;
    r_style = record->style;
    r_exStyle = record->exStyle;
    r_rect = record->rect;
    r_visible = record->visible;
    r_parent = record->parent;
    return true;
}

std::u16string KvStandinWindowTitle(HWND window) {
    Window *record = WindowOf(window);
    return record != nullptr ? record->title : std::u16string();
}

UINT KvStandinWindowClassStyle(HWND window) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return 0;
    auto found = State().classes.find(Folded(record->className));
    return found != State().classes.end() ? found->second.style : 0;
}

HWND KvStandinWindowPlacedBehind(HWND window) {
    Window *record = WindowOf(window);
    return record != nullptr && record->behind != 0 ? HandleOf(record->behind) : nullptr;
}

std::vector<HWND> KvStandinWindowsInZOrder(void) {
    std::vector<HWND> windows;
    for (uint32_t index : State().zOrder)
        windows.push_back(HandleOf(index));
    return windows;
}

RECT KvStandinFrameOf(DWORD style, DWORD exStyle) {
    const KvStandinSystemSettings &settings = KvStandinSettings();
    LONG side = 0;
    if ((style & WS_THICKFRAME) != 0)
        side = settings.sizingFrame;
    else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0)
        side = settings.fixedFrame;
    else if ((style & WS_BORDER) != 0)
        side = settings.border;
    if ((exStyle & WS_EX_CLIENTEDGE) != 0)
        side += settings.edge;
    LONG caption = (style & WS_CAPTION) == WS_CAPTION
                       ? ((exStyle & WS_EX_TOOLWINDOW) != 0 ? settings.smallCaptionHeight : settings.captionHeight)
                       : 0;
    return RECT{side, side + caption, side, side};
}

RECT KvStandinDesktopRect(void) {
    RECT desktop{0, 0, 0, 0};
    bool first = true;
    for (const KvStandinMonitor &monitor : KvStandinSettings().monitors) {
        if (first) {
            desktop = monitor.monitor;
            first = false;
            continue;
        }
        desktop.left = std::min(desktop.left, monitor.monitor.left);
        desktop.top = std::min(desktop.top, monitor.monitor.top);
        desktop.right = std::max(desktop.right, monitor.monitor.right);
        desktop.bottom = std::max(desktop.bottom, monitor.monitor.bottom);
    }
    return desktop;
}

// A paint no procedure takes begins and ends one (erasing the background
// when asked), so that the window is not asked again. Alt+F4 is the system
// menu's Close, which asks the window to close as its close box does (a
// window without a system menu has neither).
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    constexpr LPARAM kAltDown = LPARAM(1) << 29;
    if (message == WM_SYSKEYDOWN && wParam == WPARAM(VK_F4) && (lParam & kAltDown) != 0)
        SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE &&
        (DWORD(GetWindowLongA(window, GWL_STYLE)) & WS_SYSMENU) != 0)
        PostMessageW(window, WM_CLOSE, 0, 0);
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint) != nullptr)
            EndPaint(window, &paint);
        else
            ValidateRect(window, nullptr);
    }
    return 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND GetDesktopWindow(void) {
    return HandleOf(0);
}

// --- settings, monitors, device contexts ---

KvStandinSystemSettings &KvStandinSettings(void) {
    if (!State().settingsMade) {
        MakeDefaultSettings(State().settings);
        State().settingsMade = true;
    }
    return State().settings;
}

void KvStandinUserReset(void) {
    State().classes.clear();
    State().windows.clear();
    State().zOrder.clear();
    KvStandinGdiReset();
    State().tray = KvStandinTrayIcon();
    State().settingsMade = false;
    KvStandinQueueReset();
}

int GetSystemMetrics(int index) {
    const KvStandinSystemSettings &settings = KvStandinSettings();
    const KvStandinMonitor *primary = PrimaryMonitor();
    switch (index) {
    case SM_CXSCREEN: return primary != nullptr ? primary->monitor.right - primary->monitor.left : 0;
    case SM_CYSCREEN: return primary != nullptr ? primary->monitor.bottom - primary->monitor.top : 0;
    case SM_CXICON:
    case SM_CYICON: return settings.iconSize;
    case SM_CXCURSOR: return settings.cursorSize;
    case SM_SWAPBUTTON: return settings.buttonsSwapped ? 1 : 0;
    case SM_CXDRAG: return settings.dragX;
    case SM_CYDRAG: return settings.dragY;
    case SM_REMOTESESSION: return settings.remoteSession ? 1 : 0;
    case SM_CXBORDER:
    case SM_CYBORDER: return settings.border;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return settings.fixedFrame;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return settings.sizingFrame;
    case SM_CYCAPTION: return settings.captionHeight;
    case SM_CYSMCAPTION: return settings.smallCaptionHeight;
    case SM_CXEDGE:
    case SM_CYEDGE: return settings.edge;
    default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, LPVOID data, UINT) {
    if (data == nullptr)
        return FALSE;
    switch (action) {
    case SPI_GETWORKAREA: {
        const KvStandinMonitor *primary = PrimaryMonitor();
        if (primary == nullptr)
            return FALSE;
        *static_cast<RECT *>(data) = primary->work;
        return TRUE;
    }
    case SPI_GETNONCLIENTMETRICS: {
        UINT size = *static_cast<UINT *>(data);
        if (size < sizeof(UINT) || !KvStandinSettings().nonClientMetrics)
            return FALSE;
        memset(static_cast<BYTE *>(data) + sizeof(UINT), 0, size - sizeof(UINT));
        KvStandinFillNonClientFonts(static_cast<BYTE *>(data), size);
        return TRUE;
    }
    default: return FALSE;
    }
}

int GetDeviceCaps(HDC dc, int index) {
    if (dc == nullptr)
        return 0;
    if (KvStandinIsPrinterDc(dc))
        return KvStandinPrinterCaps(dc, index);
    const KvStandinSystemSettings &settings = KvStandinSettings();
    switch (index) {
    case HORZSIZE: return settings.widthMM;
    case VERTSIZE: return settings.heightMM;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return settings.bitsPerPixel;
    case LOGPIXELSX: return settings.dpiX;
    case LOGPIXELSY: return settings.dpiY;
    default: return 0;
    }
}

BOOL GdiFlush(void) {
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT *, MONITORENUMPROC procedure, LPARAM data) {
    std::vector<KvStandinMonitor> monitors = KvStandinSettings().monitors;
    for (size_t index = 0; index < monitors.size(); index++) {
        RECT rect = monitors[index].monitor;
        if (!procedure(reinterpret_cast<HMONITOR>(uintptr_t(index + 1)), nullptr, &rect, data))
            break;
    }
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO *r_info) {
    size_t index = reinterpret_cast<uintptr_t>(monitor);
    const std::vector<KvStandinMonitor> &monitors = KvStandinSettings().monitors;
    if (r_info == nullptr || index == 0 || index > monitors.size())
        return FALSE;
    const KvStandinMonitor &chosen = monitors[index - 1];
    r_info->rcMonitor = chosen.monitor;
    r_info->rcWork = chosen.work;
    r_info->dwFlags = chosen.primary ? DWORD(MONITORINFOF_PRIMARY) : 0;
    return TRUE;
}

DWORD GetSysColor(int index) {
    const KvStandinSystemSettings &settings = KvStandinSettings();
    constexpr int kCount = int(sizeof settings.sysColors / sizeof settings.sysColors[0]);
    return index >= 0 && index < kCount ? settings.sysColors[index] : 0;
}

UINT GetDoubleClickTime(void) {
    return KvStandinSettings().doubleClickTime;
}

UINT GetCaretBlinkTime(void) {
    return KvStandinSettings().caretBlinkTime;
}

// --- the notification area, input methods ---

BOOL Shell_NotifyIconW(DWORD action, NOTIFYICONDATAW *data) {
    if (data == nullptr || data->cbSize != sizeof(NOTIFYICONDATAW))
        return FALSE;
    KvStandinTrayIcon &tray = State().tray;
    switch (action) {
    case NIM_ADD:
        if (tray.present)
            return FALSE;
        break;
    case NIM_MODIFY:
        if (!tray.present)
            return FALSE;
        break;
    case NIM_DELETE:
        if (!tray.present)
            return FALSE;
        tray = KvStandinTrayIcon();
        return TRUE;
    default: return FALSE;
    }
    tray.present = true;
    tray.window = data->hWnd;
    if ((data->uFlags & NIF_MESSAGE) != 0)
        tray.callbackMessage = data->uCallbackMessage;
    if ((data->uFlags & NIF_TIP) != 0) {
        size_t length = 0;
        while (length < 127 && data->szTip[length] != 0)
            length++;
        tray.tip.assign(data->szTip, length);
    }
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0, hotX = 0, hotY = 0;
    if ((data->uFlags & NIF_ICON) != 0 && KvStandinIconPixels(data->hIcon, pixels, width, height, hotX, hotY)) {
        tray.iconWidth = width;
        tray.iconHeight = height;
        tray.iconPixels.assign(pixels, pixels + size_t(width) * height);
    }
    return TRUE;
}

KvStandinTrayIcon KvStandinGetTrayIcon(void) {
    return State().tray;
}

HIMC ImmGetContext(HWND window) {
    return WindowOf(window) != nullptr ? reinterpret_cast<HIMC>(window) : nullptr;
}

BOOL ImmReleaseContext(HWND, HIMC) {
    return TRUE;
}

BOOL ImmNotifyIME(HIMC context, DWORD, DWORD, DWORD) {
    return context != nullptr;
}

HKL GetKeyboardLayout(DWORD) {
    return reinterpret_cast<HKL>(uintptr_t(0x04090409));
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

BOOL Beep(DWORD, DWORD) {
    return TRUE;
}
