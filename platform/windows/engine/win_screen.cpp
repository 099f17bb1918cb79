// The display device's life, displays and their scale, windows and the
// system settings it reads at open.
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_printer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/native_layer_platform.h"
#include "engine/core/notification_queue.h"
#include "engine/core/pixel_scale.h"
#include "engine/objects/model/object_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_native_layer.h"
#include "platform/windows/engine/win_regions.h"
#include "platform/windows/engine/win_snapshot.h"
#include "platform/windows/engine/win_socket_window.h"
#include "platform/windows/engine/win_stack_windows.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_code_pages.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_modules.h"
#include "platform/windows/standin/x11/win_x11_bridge.h"

namespace {

// Runs the Windows display device from open to close and answers for displays, windows, the mouse,
// the beep and the task bar. Opening registers the window classes, makes the hidden window, then
// reads the DPI, on which the conversions between logical points and screen pixels rest, before it
// asks for the displays. Window and mouse calls take logical coordinates and convert them at the
// edge to Win32. Closing releases what opening made, apart from the wake handle, which lasts until
// destruction. Messages from other threads travel through the notification queue, and a post to
// the hidden window wakes the pump.
const char *const kClassNames[] = {"KvWinClassW",     "KvWinClass",         "KvPopupWinClass",   "KvMenuWinClass",
                                   "KvVideoWinClass", "KvSnapshotWinClass", "KvBackdropWinClass"};

// Property numbers of the beep calls. Pitch and duration can be set; loudness reads as 100 and
// setting it does nothing.
enum : int32_t {
    kBeepLoudness = 37,
    kBeepPitch = 38,
    kBeepDuration = 39,
};

LRESULT DefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Registers the first class through the wide call, so its windows are Unicode ones, and the other
// six through the narrow call. Stops with false at the first class Windows refuses.
bool RegisterClasses(void) {
    WNDCLASSW unicode = {CS_DBLCLKS, KvWinWindowProc, 0, 4, nullptr, nullptr, nullptr, nullptr, u"Ombrelix",
                         u"KvWinClassW"};
    if (RegisterClassW(&unicode) == 0)
        return false;
    // Menus cast a shadow where the visual styles' library is there.
    HINSTANCE theme = LoadLibraryA("UxTheme.dll");
    // The library is loaded just to learn whether it exists, so it can be freed before the classes
    // are registered; the flag is all that is kept.
    const UINT shadow = theme != nullptr ? UINT(CS_DROPSHADOW) : 0;
    if (theme != nullptr)
        FreeLibrary(theme);
    // Styles, procedures and class names run in parallel, the names one ahead because entry 0 is
    // the wide class. Index 2 pairs the shadow style with KvMenuWinClass, and index 5 pairs
    // KvWinBackdropWindowProc with KvBackdropWinClass. A class added here needs an entry in each
    // of the three and a higher loop bound.
    const UINT styles[] = {CS_DBLCLKS,           CS_DBLCLKS | CS_SAVEBITS, CS_DBLCLKS | CS_SAVEBITS | shadow,
                           CS_HREDRAW | CS_VREDRAW, CS_CLASSDC | CS_DBLCLKS, CS_CLASSDC};
    const WNDPROC procedures[] = {KvWinWindowProc, KvWinWindowProc, KvWinWindowProc,
                                  DefaultProcedure, KvWinSnapshotWindowProc, KvWinBackdropWindowProc};
    for (size_t index = 0; index < 6; index++) {
        // The 4 is extra bytes kept per window. With no class cursor or background brush, Windows
        // neither resets the pointer over these windows nor erases them by itself.
        WNDCLASSA narrow = {styles[index], procedures[index], 0, 4, nullptr, nullptr, nullptr, nullptr, "Ombrelix",
                            kClassNames[index + 1]};
        if (RegisterClassA(&narrow) == 0)
            return false;
    }
    return true;
}

// "r g b" from the registry as an engine colour; false when missing or empty.
bool RegistryColor(const char *key, KvColor &r_color) {
    KvAutoValue value;
    KvAutoString type, error;
    if (!KvSysQueryRegistry(KvSTR(key), value.OutRef(), type.OutRef(), error.OutRef()) || error.Get() != nullptr ||
        value.Get() == nullptr || KvValueGetTypeCode(value.Get()) != kKvValueTypeCodeString ||
        KvStringIsEmpty(static_cast<KvStringRef>(value.Get())))
        return false;
    std::u16string text;
    if (!KvWinWideOf(static_cast<KvStringRef>(value.Get()), text))
        return false;
    // The colour parser is given commas where the registry has spaces: "0 120 215" becomes
    // "0,120,215".
    std::replace(text.begin(), text.end(), u' ', u',');
    KvAutoString commas;
    return KvWinStringOf(text, commas.OutRef()) && g_screen->parseColor(commas, r_color);
}

// A window id is the HWND's own value, so no table has to be kept in step with the windows.
HWND WindowOf(KvWindowId window) {
    return reinterpret_cast<HWND>(window);
}

// Clamps before the cast, because converting a double outside the integer's range is undefined.
// 40000 becomes 32767.
int16_t Clamped16(double value) {
    return int16_t(std::clamp(value, -32768.0, 32767.0));
}

uint16_t ClampedSize(double value) {
    return uint16_t(std::clamp(value, 0.0, 65535.0));
}

// Edges become origin and size: left -1920 and right 0 give x -1920 and width 1920. An inverted
// rectangle gets size 0 rather than a huge unsigned number.
KvRectangle RectangleOf(const RECT &rect) {
    return KvRectangle{int16_t(rect.left), int16_t(rect.top), uint16_t(std::max<LONG>(rect.right - rect.left, 0)),
                       uint16_t(std::max<LONG>(rect.bottom - rect.top, 0))};
}

BOOL CountMonitor(HMONITOR, HDC, RECT *, LPARAM data) {
    (*reinterpret_cast<uint32_t *>(data))++;
    // TRUE keeps the enumeration going; FALSE would end it after this monitor.
    return TRUE;
}

// What FillMonitor carries from one monitor to the next. The next index starts at 1, since 0 is
// kept for the primary monitor.
struct MonitorFill {
    KvWinScreen *screen;
    KvDisplayInfo *displays;
    uint32_t capacity;
    uint32_t next;
    float scale;
};

BOOL FillMonitor(HMONITOR monitor, HDC, RECT *, LPARAM data) {
    auto *fill = reinterpret_cast<MonitorFill *>(data);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info))
        return TRUE;
    // The primary monitor is always record 0.
    uint32_t index = (info.dwFlags & MONITORINFOF_PRIMARY) != 0 ? 0 : fill->next++;
    // The array was sized by an earlier enumeration. A monitor that appeared between the two
    // passes has no record and is left out instead of written past the end.
    if (index >= fill->capacity)
        return TRUE;
    fill->displays[index] = KvDisplayInfo{index, fill->screen->screenToLogicalRect(RectangleOf(info.rcMonitor)),
                                          fill->screen->screenToLogicalRect(RectangleOf(info.rcWork)), fill->scale};
    return TRUE;
}

// A message on its way from another thread to the engine thread. It owns the parameter list until
// AddOnEngineThread hands that on or frees it.
struct ForeignMessage {
    KvObject *object;
    KvNameRef message;
    double time;
    KvMessageParameter *parameters;
};

// Runs from the notification queue and deletes the record on both paths. When the notification is
// cancelled or the screen is gone, nobody takes the parameters, so they are freed here.
void AddOnEngineThread(void *state, bool cancelled) {
    auto *record = static_cast<ForeignMessage *>(state);
    if (!cancelled && g_screen != nullptr)
        g_screen->KvScreen::addMessage(record->object, record->message, record->time, record->parameters);
    else
        KvMessageParameterListFree(record->parameters);
    delete record;
}

} // namespace

KvWinEventRecord *g_winCurrentEvent = nullptr;

KvScreen *KvScreenCreatePlatform(void) {
    // Out of memory gives null, not an exception.
    return new (std::nothrow) KvWinScreen();
}

KvWinScreen *KvWinGetScreen(void) {
    // The cast is unchecked: with a user interface, g_screen has to be a KvWinScreen.
    return g_noUi ? nullptr : static_cast<KvWinScreen *>(g_screen);
}

// The constructing thread is taken as the engine thread, and addMessage compares against it, so
// the device has to be made there.
KvWinScreen::KvWinScreen() : m_engineThread(std::this_thread::get_id()) {}

KvWinScreen::~KvWinScreen() {
    // The task bar belongs to the whole desktop and would stay hidden after the program ends. It
    // comes back while the device is still open.
    if (m_taskBarHidden)
        showTaskBar();
    // close sets the count to 0 whatever it was, so this runs at most once, and not at all for a
    // device that never opened.
    while (m_openCount > 0)
        close(true);
    if (m_wakeHandle != nullptr)
        CloseHandle(m_wakeHandle);
}

bool KvWinScreen::hasFeature(uint32_t feature) {
    return feature <= 3;
}

// Fails only when the classes cannot be registered. Later steps, such as the hidden window or the
// colour profile, are not checked.
bool KvWinScreen::open() {
    // Chosen before the monitors are read, which the X server's replace.
    KvWinX11BridgeStart();
    if (!RegisterClasses())
        return false;
    m_blitDc1 = CreateCompatibleDC(nullptr);
    m_blitDc2 = CreateCompatibleDC(nullptr);
    // The default must be in place before the registry is asked, since the result of RegistryColor
    // is ignored and a missing key has to leave a usable colour.
    g_hiliteColor = KvColor{0, 0, 0x8080};
    RegistryColor("HKEY_CURRENT_USER\\Control Panel\\Colors\\Hilight", g_hiliteColor);
    g_accentColor = g_hiliteColor;

    m_mousePollTimer = 0;
    m_pointerGrabbed = false;
    // Never made visible. Its class has to be registered by now, and addMessage posts WM_USER to
    // it to wake the pump.
    m_hiddenWindow = CreateWindowExA(0, "KvWinClass", "Kvdummy", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                                     nullptr);
    g_blinkRate = GetCaretBlinkTime();
    g_doubleClickInterval = GetDoubleClickTime();
    m_openCount++;
    // Comes before getDisplays, because the monitor rectangles are converted to logical points
    // with the DPI read here.
    readMetrics();
    const KvDisplayInfo *displays = nullptr;
    // Record 0 is the primary monitor. Its work area bounds the windows that constrainWindowRect
    // places for modes below 5.
    if (getDisplays(false, displays) > 0)
        g_windowBoundingRect = displays[0].workarea;
    m_systemCodePage = GetACP();
    m_keyboardLayout = GetKeyboardLayout(0);
    char page[8] = {};
    m_inputCodePage = m_systemCodePage;
    // The low word of the layout handle is its language identifier, and the code page comes back
    // as decimal text: "1252" is parsed to 1252. If the call fails, the system code page set above
    // stays.
    if (GetLocaleInfoA(DWORD(reinterpret_cast<uintptr_t>(m_keyboardLayout) & 0xFFFF), LOCALE_IDEFAULTANSICODEPAGE,
                       page, sizeof page) > 0)
        m_inputCodePage = uint32_t(strtoul(page, nullptr, 10));
    g_dragDelta = uint16_t(std::max(GetSystemMetrics(SM_CXDRAG), GetSystemMetrics(SM_CYDRAG)));
    // The handle survives close, so a device opened again keeps the one it has. A negative
    // descriptor means there is none to wrap.
    if (m_wakeHandle == nullptr && KvNotifyGetWakeDescriptor() >= 0)
        m_wakeHandle = KvStandinHandleForDescriptor(KvNotifyGetWakeDescriptor());
    KvWinSocketWindowInstall();
    m_colorProfile = KvWinOpenDisplayProfile();
    // A platform installed before (tests) stays.
    if (g_stackWindowPlatform == nullptr)
        g_stackWindowPlatform = KvWinStackWindowsGet();
    if (g_nativeLayerPlatform == nullptr)
        g_nativeLayerPlatform = KvWinNativeLayersGet();
    return true;
}

// Clears the handles and pointers it releases, so that nothing later takes them for live ones. The
// force argument is not looked at.
bool KvWinScreen::close(bool) {
    if (m_colorProfile != nullptr)
        CloseColorProfile(m_colorProfile);
    m_colorProfile = nullptr;
    KvWinX11BridgeStop();
    freeStandardCursors();
    if (m_trayIconPresent)
        setStatusIcon(0, kKvEmptyString, kKvEmptyString);
    destroyBackdrop();
    // Taken out only when it is this device's own; one that open found already installed is left
    // in place, and the native layers below follow the same rule.
    if (g_stackWindowPlatform == KvWinStackWindowsGet())
        g_stackWindowPlatform = nullptr;
    if (g_nativeLayerPlatform == KvWinNativeLayersGet())
        g_nativeLayerPlatform = nullptr;
    DeleteDC(m_blitDc1);
    DeleteDC(m_blitDc2);
    m_blitDc1 = m_blitDc2 = nullptr;
    m_openCount = 0;
    if (m_mousePollTimer != 0)
        timeKillEvent(m_mousePollTimer);
    m_mousePollTimer = 0;
    timeEndPeriod(1);
    DestroyWindow(m_hiddenWindow);
    m_hiddenWindow = nullptr;
    // The cached displays are this device's.
    clearDisplays();
    return true;
}

KvNameRef KvWinScreen::getDisplayName() {
    return KvNAME("local Win32");
}

KvNameRef KvWinScreen::getPlatformName() {
    return KvNAME("Win32");
}

// Window 0 marks the pointer as grabbed without capturing the mouse for a window.
void KvWinScreen::grabPointer(KvWindowId window) {
    if (window != 0)
        SetCapture(WindowOf(window));
    m_pointerGrabbed = true;
}

void KvWinScreen::ungrabPointer() {
    // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED before it returns and whatever
    // handles that should already see the grab as over.
    m_pointerGrabbed = false;
    ReleaseCapture();
}

uint16_t KvWinScreen::getWidthMM() {
    HDC dc = GetDC(nullptr);
    uint16_t width = uint16_t(GetDeviceCaps(dc, HORZSIZE));
    ReleaseDC(nullptr, dc);
    return width;
}

uint16_t KvWinScreen::getHeightMM() {
    HDC dc = GetDC(nullptr);
    uint16_t height = uint16_t(GetDeviceCaps(dc, VERTSIZE));
    ReleaseDC(nullptr, dc);
    return height;
}

// Screen pixels per logical point, from the larger of the two DPIs: 144 DPI gives 1.5. It is 1
// while pixel scaling is off, which makes the conversions below leave values unchanged.
float KvWinScreen::uiScale() const {
    return KvPixelScalingIsEnabled() ? float(std::max(m_dpiX, m_dpiY)) / 96.0f : 1.0f;
}

// Points are cut toward zero in both directions, so a round trip can lose one: at scale 1.5, 101
// becomes 151, and 151 comes back as 100.
KvPoint KvWinScreen::logicalToScreenPoint(const KvPoint &point) {
    float scale = uiScale();
    return KvPoint{Clamped16(std::trunc(point.x * scale)), Clamped16(std::trunc(point.y * scale))};
}

KvPoint KvWinScreen::screenToLogicalPoint(const KvPoint &point) {
    float scale = uiScale();
    return KvPoint{Clamped16(std::trunc(point.x / scale)), Clamped16(std::trunc(point.y / scale))};
}

// Rounds down, while screenToLogicalRect rounds up, so the pair brings a rectangle back: at scale
// 1.5, 101 becomes 151, and 151 / 1.5 = 100.67 returns to 101. Changing one rounding alone would
// make windows creep or shrink as their geometry is read and set again.
KvRectangle KvWinScreen::logicalToScreenRect(const KvRectangle &rect) {
    double scale = uiScale();
    return KvRectangle{Clamped16(std::floor(rect.x * scale)), Clamped16(std::floor(rect.y * scale)),
                       ClampedSize(std::floor(rect.width * scale)), ClampedSize(std::floor(rect.height * scale))};
}

KvRectangle KvWinScreen::screenToLogicalRect(const KvRectangle &rect) {
    double scale = uiScale();
    return KvRectangle{Clamped16(std::ceil(rect.x / scale)), Clamped16(std::ceil(rect.y / scale)),
                       ClampedSize(std::ceil(rect.width / scale)), ClampedSize(std::ceil(rect.height / scale))};
}

// Logical width of the primary screen with the fraction dropped: 1366 pixels at scale 1.25 are
// 1092.8, so 1092.
uint16_t KvWinScreen::getWidth() {
    HDC dc = GetDC(nullptr);
    double width = GetDeviceCaps(dc, HORZRES) / uiScale();
    ReleaseDC(nullptr, dc);
    return ClampedSize(width);
}

uint16_t KvWinScreen::getHeight() {
    HDC dc = GetDC(nullptr);
    double height = GetDeviceCaps(dc, VERTRES) / uiScale();
    ReleaseDC(nullptr, dc);
    return ClampedSize(height);
}

void KvWinScreen::readMetrics() {
    HDC dc = GetDC(nullptr);
    // Without a device context 96 is assumed, which keeps the scale at 1 and not at 0, by which
    // the conversions would divide.
    m_dpiX = dc != nullptr ? uint32_t(GetDeviceCaps(dc, LOGPIXELSX)) : 96;
    m_dpiY = dc != nullptr ? uint32_t(GetDeviceCaps(dc, LOGPIXELSY)) : 96;
    ReleaseDC(nullptr, dc);
}

// Counts the monitors, allocates, then enumerates again to fill the records. The array passes to
// the caller; on a failed allocation the results stay null and 0.
bool KvWinScreen::fetchDisplays(bool, KvDisplayInfo *&r_displays, uint32_t &r_count) {
    r_displays = nullptr;
    r_count = 0;
    uint32_t count = 0;
    EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&count));
    // The monitor scale: no per-monitor DPI here, so the device's.
    float scale = float(std::max(m_dpiX, m_dpiY)) / 96.0f;
    KvDisplayInfo *displays = nullptr;
    if (count > 0) {
        if (!KvMemoryNewArray(count, displays))
            return false;
        MonitorFill fill = {this, displays, count, 1, scale};
        EnumDisplayMonitors(nullptr, nullptr, FillMonitor, reinterpret_cast<LPARAM>(&fill));
    } else {
        // No monitor was enumerated, so one record is made up from the screen size and the
        // system's work area.
        if (!KvMemoryNewArray(1, displays))
            return false;
        RECT work = {};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        displays[0] = KvDisplayInfo{0, KvRectangle{0, 0, getWidth(), getHeight()},
                                    screenToLogicalRect(RectangleOf(work)), 1.0f};
        count = 1;
    }
    // A hidden task bar reserves no space, so the work area grows to the full display.
    if (m_taskBarHidden)
        for (uint32_t index = 0; index < count; index++)
            displays[index].workarea = displays[index].viewport;
    r_displays = displays;
    r_count = count;
    return true;
}

// Gives the client area, without frame or title bar, in logical screen coordinates. False for
// window 0 or a handle Windows refuses, with the result left untouched.
bool KvWinScreen::getWindowGeometry(KvWindowId window, KvRectangle &r_rect) {
    RECT client;
    if (window == 0 || !GetClientRect(WindowOf(window), &client))
        return false;
    POINT origin = {0, 0};
    ClientToScreen(WindowOf(window), &origin);
    // A client rectangle starts at 0, 0, so its right and bottom are already the width and height.
    r_rect = screenToLogicalRect(KvRectangle{int16_t(origin.x), int16_t(origin.y), uint16_t(client.right),
                                             uint16_t(client.bottom)});
    return true;
}

// Moves the rectangle into the allowed area and never resizes it. One larger than the area is
// aligned to the left and top edges, so it overhangs on the right and bottom.
void KvWinScreen::constrainWindowRect(KvRectangle &x_rect, bool titleBar, uint32_t mode, bool) {
    KvRectangle area = g_windowBoundingRect;
    if (mode >= 5) {
        const KvDisplayInfo *nearest = getNearestDisplay(x_rect);
        if (nearest != nullptr)
            area = nearest->workarea;
    }
    // Worked out in 32 bits, since position plus size can pass the 16-bit range. In an area 0 to
    // 1920, x 1800 with width 300 ends at 2100 and is moved to 1620.
    int32_t x = x_rect.x, y = x_rect.y;
    if (x < area.x)
        x = area.x;
    else if (x + x_rect.width > area.x + area.width)
        x = std::max<int32_t>(area.x, area.x + area.width - x_rect.width);
    // Keeps 16 points free above the content for the title bar. In an area 1040 high, top is 16
    // and available 1024; y 900 with height 300 ends at 1200, past 1040, and moves to 740.
    int32_t band = titleBar ? 16 : 0;
    int32_t top = area.y + band, available = area.height - band;
    if (y < top)
        y = top;
    else if (y + x_rect.height > top + available)
        y = std::max<int32_t>(top, top + available - x_rect.height);
    x_rect.x = int16_t(x);
    x_rect.y = int16_t(y);
}

void KvWinScreen::queryMouse(int16_t &r_x, int16_t &r_y) {
    // Zeroed so that a failed query reports 0, 0 and not stray values.
    POINT point = {};
    GetCursorPos(&point);
    KvPoint logical = screenToLogicalPoint(KvPoint{int16_t(point.x), int16_t(point.y)});
    r_x = logical.x;
    r_y = logical.y;
}

void KvWinScreen::setMouse(int16_t x, int16_t y) {
    KvPoint point = logicalToScreenPoint(KvPoint{x, y});
    SetCursorPos(point.x, point.y);
}

// Takes logical coordinates. Null when no window is there, when there is no dispatcher, or when
// the window is not a stack's.
KvObject *KvWinScreen::getStackAtPoint(int32_t x, int32_t y) {
    KvPoint point = logicalToScreenPoint(KvPoint{int16_t(x), int16_t(y)});
    HWND window = WindowFromPoint(POINT{point.x, point.y});
    return window != nullptr && g_dispatcher != nullptr
               ? g_dispatcher->findStackForWindow(KvWindowId(reinterpret_cast<uintptr_t>(window)))
               : nullptr;
}

void KvWinScreen::openWindow(KvWindowId window, bool noActivate) {
    KvStack *stack = g_dispatcher != nullptr ? g_dispatcher->findStackForWindow(window) : nullptr;
    // The order decides: not activating wins over the stack's iconic state, and a window that is
    // minimized though its stack is not needs SW_RESTORE, because SW_SHOW would leave it
    // minimized.
    int command = noActivate                                   ? int(SW_SHOWNA)
                  : stack != nullptr && stack->isIconic()      ? int(SW_SHOWMINIMIZED)
                  : IsIconic(WindowOf(window)) != FALSE        ? int(SW_RESTORE)
                                                               : int(SW_SHOW);
    ShowWindow(WindowOf(window), command);
}

void KvWinScreen::closeWindow(KvWindowId window) {
    ShowWindow(WindowOf(window), SW_HIDE);
}

void KvWinScreen::destroyWindow(KvWindowId &x_window) {
    DestroyWindow(WindowOf(x_window));
    // Clears the caller's id too, so it cannot go on naming a destroyed window.
    x_window = 0;
}

void KvWinScreen::raiseWindow(KvWindowId window) {
    // A null insert-after handle means the top of the Z order. The flags make Windows ignore the
    // zero position and size and leave activation alone.
    SetWindowPos(WindowOf(window), nullptr, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void KvWinScreen::iconifyWindow(KvWindowId window) {
    ShowWindow(WindowOf(window), SW_MINIMIZE);
}

void KvWinScreen::uniconifyWindow(KvWindowId window) {
    ShowWindow(WindowOf(window), SW_RESTORE);
}

void KvWinScreen::setWindowTitle(KvWindowId window, KvStringRef title) {
    std::u16string text;
    // A title that cannot be converted leaves the old one standing.
    if (!KvWinWideOf(title, text))
        return;
    if (IsWindowUnicode(WindowOf(window)))
        SetWindowTextW(WindowOf(window), text.c_str());
    else
        SetWindowTextA(WindowOf(window), KvStandinUtf8FromWide(text).c_str());
}

void KvWinScreen::flush(KvWindowId) {
    GdiFlush();
}

// Uses the set pitch and duration for the "internal" sound or in a remote session; otherwise
// Windows plays its simple beep, which takes neither.
void KvWinScreen::beep() {
    bool internal = false;
    KvStringRef sound = nullptr;
    if (getBeepSound(sound)) {
        internal = KvStringIsEqualToCString(sound, "internal", kKvCompareCaseless);
        // getBeepSound hands over a reference on success, which has to be given back once
        // compared.
        KvValueRelease(sound);
    }
    if (internal || GetSystemMetrics(SM_REMOTESESSION) != 0)
        Beep(DWORD(m_beepPitch), DWORD(m_beepDuration));
    else
        MessageBeep(0xFFFFFFFFu);
}

void KvWinScreen::setInputFocus(KvWindowId window) {
    SetFocus(WindowOf(window));
}

bool KvWinScreen::createWindowForNativeId(uintptr_t id, KvWindowId &r_window) {
    // A window id as scripts read it (windowId) holds the handle's low 32
    // bits, the part that names a window.
    r_window = KvWindowId(reinterpret_cast<uintptr_t>(KvStandinWindowOfNumber(id)));
    return true;
}

int32_t KvWinScreen::getBeepProperty(int32_t property) {
    switch (property) {
    case kBeepLoudness: return 100;
    case kBeepPitch: return m_beepPitch;
    case kBeepDuration: return m_beepDuration;
    default: return 0;
    }
}

// A value of -1 picks 1440 for the pitch and 1000 for the duration. Numbers other than these two
// properties are ignored.
void KvWinScreen::setBeepProperty(int32_t property, int32_t value) {
    if (property == kBeepPitch)
        m_beepPitch = int16_t(value == -1 ? 1440 : value);
    else if (property == kBeepDuration)
        m_beepDuration = int16_t(value == -1 ? 1000 : value);
}

KvWindowId KvWinScreen::getRootWindow() {
    return KvWindowId(reinterpret_cast<uintptr_t>(GetDesktopWindow()));
}

void KvWinScreen::taskBarRoutine(bool show) {
    HWND bar = FindWindowA("Shell_traywnd", "");
    if (bar != nullptr)
        SetWindowPos(bar, nullptr, 0, 0, 0, 0, (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOACTIVATE);
    // The Start button is looked for as a top-level window of its own; where there is none, this
    // step is passed over.
    HWND start = FindWindowExA(nullptr, nullptr, "Button", "Start");
    if (start != nullptr)
        SetWindowPos(start, nullptr, 0, 0, 0, 0, (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOACTIVATE);
    displaysChanged(false);
}

void KvWinScreen::hideTaskBar() {
    if (m_taskBarHidden)
        return;
    // Set before the routine runs, because fetchDisplays reads the flag to decide whether the work
    // area covers the whole display. showTaskBar keeps the same order.
    m_taskBarHidden = true;
    taskBarRoutine(false);
}

void KvWinScreen::showTaskBar() {
    if (!m_taskBarHidden)
        return;
    m_taskBarHidden = false;
    taskBarRoutine(true);
}

// Reads the DPI first, since the display records are scaled with it. desktopChanged goes to the
// default stack's current card, and only if the displays really differ and the caller wants it;
// the task bar calls pass false.
void KvWinScreen::displaysChanged(bool notify) {
    readMetrics();
    bool changed = false;
    refreshDisplays(changed);
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (notify && changed && card != nullptr)
        addMessageWithArgs(card, KvNAME("desktopChanged"), nullptr, nullptr);
}

void KvWinScreen::updateWindows() {
    MSG message;
    // The filter takes paint messages alone and leaves input queued in its order. Removing
    // WM_PAINT does not clear the update region, so the loop ends only once the window procedures
    // have validated their windows.
    while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessageW(&message);
}

// Takes over the parameters on each path: the base list gets them, the record carries them, or
// they are freed when the message cannot be queued.
void KvWinScreen::addMessage(KvObject *object, KvNameRef message, double time, KvMessageParameter *parameters) {
    if (std::this_thread::get_id() == m_engineThread) {
        // No wait sleeps while the engine thread runs, so no wake is posted:
        // a wake stamped with the coarser tick would be taken for an earlier
        // event and hold the message back for a whole extra wait.
        KvScreen::addMessage(object, message, time, parameters);
        return;
    }
    // Only the engine thread touches the list: another thread's message is
    // added there. Values are not retained here: their counts belong to the
    // engine thread.
    auto *record = new (std::nothrow) ForeignMessage{object, message, time, parameters};
    // When the push fails, the callback will not run, so the record and parameters are released
    // here and the message is dropped silently. Deleting a null record does nothing.
    if (record == nullptr || !KvNotifyPushRequired(AddOnEngineThread, record, false, false)) {
        delete record;
        KvMessageParameterListFree(parameters);
        return;
    }
    // Posted after the push, so that the pump it wakes finds the notification already queued.
    if (m_hiddenWindow != nullptr)
        PostMessageA(m_hiddenWindow, WM_USER, 0, 0);
}

// Cancels an unfinished composition, so its text is dropped and not entered. The context taken
// from the window has to be released to the same window.
void KvWinScreen::clearIME(KvWindowId window) {
    HIMC context = ImmGetContext(WindowOf(window));
    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    ImmReleaseContext(WindowOf(window), context);
}

// The caller owns the region and gives it back through releaseWindowRegion. Null without a bitmap.
void *KvWinScreen::createWindowRegion(const KvImageBitmap *bitmap) {
    return bitmap != nullptr ? KvWinRegionFromAlpha(*bitmap) : nullptr;
}

void KvWinScreen::releaseWindowRegion(void *region) {
    if (region != nullptr)
        DeleteObject(region);
}

KvPrintController *KvWinScreen::createPrinter() {
    return KvWinPrinterCreate();
}

bool KvWinScreen::listPrinters(KvStringRef &r_printers) {
    return KvWinPrinterListNames(r_printers);
}
