// Window classes and windows in memory, the task bar, the system settings
// table, monitors and device contexts, the notification-area icon and the
// input-method stubs.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/shared/standin_screens.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_posix.h"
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
    bool visible;
    bool minimized;
};

struct UserState {
    std::map<std::u16string, WindowClass> classes;
    std::map<uint32_t, Window> windows;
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

HWND Create(DWORD exStyle, const std::u16string &className, const std::u16string &title, DWORD style, int x, int y,
            int width, int height, HWND parent) {
    auto found = State().classes.find(Folded(className));
    if (found == State().classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    uint32_t index = State().nextIndex++;
    State().windows[index] = Window{className, title, found->second.procedure, found->second.unicode, style,
                                    exStyle, RECT{x, y, x + width, y + height}, parent,
                                    (style & WS_VISIBLE) != 0, false};
    KvStandinRemoteStartListening();
    return HandleOf(index);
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

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
    return Create(exStyle, Wide(className), Wide(title), style, x, y, width, height, parent);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
    return Create(exStyle, className != nullptr ? className : u"", title != nullptr ? title : u"", style, x, y,
                  width, height, parent);
}

BOOL DestroyWindow(HWND window) {
    if (WindowOf(window) == nullptr)
        return FALSE;
    if (GetFocus() == window)
        SetFocus(nullptr);
    if (GetCapture() == window)
        ReleaseCapture();
    State().windows.erase(uint32_t(reinterpret_cast<uintptr_t>(window)));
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
    record->visible = command != SW_HIDE;
    record->minimized = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
    return was;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    if ((flags & SWP_NOMOVE) == 0) {
        LONG w = record->rect.right - record->rect.left, h = record->rect.bottom - record->rect.top;
        record->rect = RECT{x, y, x + w, y + h};
    }
    if ((flags & SWP_NOSIZE) == 0) {
        record->rect.right = record->rect.left + width;
        record->rect.bottom = record->rect.top + height;
    }
    if ((flags & SWP_SHOWWINDOW) != 0)
        record->visible = true;
    if ((flags & SWP_HIDEWINDOW) != 0)
        record->visible = false;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT *r_rect) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    *r_rect = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT *x_point) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    x_point->x += record->rect.left;
    x_point->y += record->rect.top;
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    for (auto entry = State().windows.rbegin(); entry != State().windows.rend(); ++entry) {
        const Window &window = entry->second;
        if (window.visible && point.x >= window.rect.left && point.x < window.rect.right &&
            point.y >= window.rect.top && point.y < window.rect.bottom)
            return HandleOf(entry->first);
    }
    return nullptr;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    record->title = Wide(text);
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    Window *record = WindowOf(window);
    if (record == nullptr)
        return FALSE;
    record->title = text != nullptr ? text : u"";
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
    return WindowOf(window) != nullptr;
}

BOOL InvalidateRect(HWND window, const RECT *, BOOL) {
    return window == nullptr || WindowOf(window) != nullptr;
}

BOOL UpdateWindow(HWND window) {
    return WindowOf(window) != nullptr;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) {
    return 0;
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
        if (size < sizeof(UINT))
            return FALSE;
        memset(static_cast<BYTE *>(data) + sizeof(UINT), 0, size - sizeof(UINT));
        KvStandinFillNonClientFonts(static_cast<BYTE *>(data), size);
        return TRUE;
    }
    default: return FALSE;
    }
}

HDC GetDC(HWND window) {
    return window == nullptr || WindowOf(window) != nullptr ? reinterpret_cast<HDC>(uintptr_t(1)) : nullptr;
}

int ReleaseDC(HWND, HDC) {
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    return reinterpret_cast<HDC>(uintptr_t(2));
}

BOOL DeleteDC(HDC dc) {
    return dc != nullptr;
}

int GetDeviceCaps(HDC dc, int index) {
    if (dc == nullptr)
        return 0;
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
    r_info->dwFlags = chosen.primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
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
