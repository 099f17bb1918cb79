// Windows, window classes, the message queue, input state, timers, system
// settings, monitors, the task bar, the notification-area icon, popup menus
// and socket notifications (user32, winmm, imm32, shell32 and winsock
// parts). One queue serves the process; windows live in memory and an HWND
// names its process, so a message sent to another process's window goes
// over that process's per-user socket (win_user_remote.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/standin/win_processes.h"
#include "platform/windows/standin/win_types.h"

typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef WORD ATOM;
typedef struct KvStandinWindowName *HWND;
typedef struct KvStandinMenuName *HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HBRUSH;
typedef HANDLE HDC;
typedef HANDLE HKL;
typedef HANDLE HMONITOR;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
struct COPYDATASTRUCT {
    uintptr_t dwData;
    DWORD cbData;
    LPVOID lpData;
};
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
typedef BOOL (*MONITORENUMPROC)(HMONITOR, HDC, RECT *, LPARAM);

#define HWND_BROADCAST (reinterpret_cast<HWND>(intptr_t(0xFFFF)))
#define HWND_TOP (reinterpret_cast<HWND>(intptr_t(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(intptr_t(1)))

enum : UINT {
    CS_VREDRAW = 0x1,
    CS_HREDRAW = 0x2,
    CS_DBLCLKS = 0x8,
    CS_OWNDC = 0x20,
    CS_CLASSDC = 0x40,
    CS_SAVEBITS = 0x800,
    CS_DROPSHADOW = 0x20000,
};
enum : DWORD {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
    WS_EX_LEFT = 0,
    WS_EX_TOPMOST = 0x8,
};
enum : int {
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_MINIMIZE = 6,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};
enum : UINT {
    SWP_NOSIZE = 0x1,
    SWP_NOMOVE = 0x2,
    SWP_NOZORDER = 0x4,
    SWP_NOREDRAW = 0x8,
    SWP_NOACTIVATE = 0x10,
    SWP_SHOWWINDOW = 0x40,
    SWP_HIDEWINDOW = 0x80,
    SWP_NOOWNERZORDER = 0x200,
    SWP_NOSENDCHANGING = 0x400,
};
enum : UINT {
    WM_NULL = 0x0,
    WM_CREATE = 0x1,
    WM_MOVE = 0x3,
    WM_SIZE = 0x5,
    WM_SETFOCUS = 0x7,
    WM_KILLFOCUS = 0x8,
    WM_PAINT = 0xF,
    WM_CLOSE = 0x10,
    WM_QUIT = 0x12,
    WM_ERASEBKGND = 0x14,
    WM_SYSCOLORCHANGE = 0x15,
    WM_SETTINGCHANGE = 0x1A,
    WM_ACTIVATEAPP = 0x1C,
    WM_FONTCHANGE = 0x1D,
    WM_CANCELMODE = 0x1F,
    WM_SETCURSOR = 0x20,
    WM_GETMINMAXINFO = 0x24,
    WM_WINDOWPOSCHANGING = 0x46,
    WM_COPYDATA = 0x4A,
    WM_INPUTLANGCHANGE = 0x51,
    WM_DISPLAYCHANGE = 0x7E,
    WM_NCACTIVATE = 0x86,
    WM_NCMOUSEMOVE = 0xA0,
    WM_KEYDOWN = 0x100,
    WM_KEYUP = 0x101,
    WM_CHAR = 0x102,
    WM_DEADCHAR = 0x103,
    WM_SYSKEYDOWN = 0x104,
    WM_SYSKEYUP = 0x105,
    WM_SYSCHAR = 0x106,
    WM_SYSDEADCHAR = 0x107,
    WM_IME_STARTCOMPOSITION = 0x10D,
    WM_IME_ENDCOMPOSITION = 0x10E,
    WM_IME_COMPOSITION = 0x10F,
    WM_SYSCOMMAND = 0x112,
    WM_TIMER = 0x113,
    WM_MOUSEMOVE = 0x200,
    WM_LBUTTONDOWN = 0x201,
    WM_LBUTTONUP = 0x202,
    WM_LBUTTONDBLCLK = 0x203,
    WM_RBUTTONDOWN = 0x204,
    WM_RBUTTONUP = 0x205,
    WM_RBUTTONDBLCLK = 0x206,
    WM_MBUTTONDOWN = 0x207,
    WM_MBUTTONUP = 0x208,
    WM_MBUTTONDBLCLK = 0x209,
    WM_MOUSEWHEEL = 0x20A,
    WM_MOUSEHWHEEL = 0x20E,
    WM_CAPTURECHANGED = 0x215,
    WM_POWERBROADCAST = 0x218,
    WM_IME_NOTIFY = 0x282,
    WM_IME_CHAR = 0x286,
    WM_PALETTECHANGED = 0x311,
    WM_THEMECHANGED = 0x31A,
    WM_PRINT = 0x317,
    WM_USER = 0x400,
    WM_APP = 0x8000,
};
// What WM_PRINT asks to be drawn.
enum : LPARAM {
    PRF_CLIENT = 0x4,
    PRF_CHILDREN = 0x10,
};
enum : UINT {
    PM_NOREMOVE = 0,
    PM_REMOVE = 1,
    QS_ALLINPUT = 0x4FF,
    SMTO_BLOCK = 0x1,
    HTCLIENT = 1,
};
enum : WPARAM {
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
    MK_MBUTTON = 0x10,
};
enum : int { WHEEL_DELTA = 120 };
// The system menu's commands, in WM_SYSCOMMAND's wParam (its low four bits
// are the system's own).
enum : WPARAM { SC_CLOSE = 0xF060 };
enum : int {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_PRINT = 0x2A,
    VK_EXECUTE = 0x2B,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F4 = 0x73,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
};
enum : DWORD {
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_TIMEOUT = 1460,
};

// --- classes and windows ---
// WM_CREATE's lParam: the creation parameter and the window's place.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
ATOM RegisterClassA(const WNDCLASSA *windowClass);
ATOM RegisterClassW(const WNDCLASSW *windowClass);
// A structure of another size is refused.
ATOM RegisterClassExA(const WNDCLASSEXA *windowClass);
// The parent of a WS_CHILD window (or HWND_MESSAGE) is its parent; of any
// other window it is the owner: the window stays a top-level one, shown on
// the screen, and goes when its owner is destroyed.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
BOOL DestroyWindow(HWND window);
// Windows of this process only.
BOOL IsWindow(HWND window);
BOOL IsWindowUnicode(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
// Showing a hidden window or hiding a shown one first sends
// WM_WINDOWPOSCHANGING, whose procedure may restack windows itself.
BOOL ShowWindow(HWND window, int command);
// Among all windows, so among a parent's children too: a window placed
// after a sibling lies directly below it. Unless SWP_NOSENDCHANGING, the
// window hears WM_WINDOWPOSCHANGING first and may change the WINDOWPOS.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// A child's rectangle is in its parent's client coordinates; a window with
// a parent (not an owner) is not shown on the screen of its own. The old
// parent; null with an error for no window.
HWND SetParent(HWND window, HWND parent);
// A child's parent; a popup's owner, as Windows answers; else null.
HWND GetParent(HWND window);
BOOL GetClientRect(HWND window, RECT *r_rect);
BOOL ClientToScreen(HWND window, POINT *x_point);
BOOL ScreenToClient(HWND window, POINT *x_point);
BOOL OffsetRect(RECT *x_rect, int dx, int dy);
// The parent of message-only windows: never shown, never enumerated.
#define HWND_MESSAGE (reinterpret_cast<HWND>(intptr_t(-3)))
HWND WindowFromPoint(POINT point);
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
HWND FindWindowA(LPCSTR className, LPCSTR title);
HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title);
BOOL SetForegroundWindow(HWND window);
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
BOOL UpdateWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDesktopWindow(void);

// Dialog and message box answers.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
};

// --- the queue ---
// Any thread.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Engine thread: sent messages waiting from other processes run first.
BOOL PeekMessageA(MSG *r_message, HWND window, UINT first, UINT last, UINT remove);
BOOL PeekMessageW(MSG *r_message, HWND window, UINT first, UINT last, UINT remove);
// Waits for a message and removes it; FALSE for WM_QUIT.
BOOL GetMessageW(MSG *r_message, HWND window, UINT first, UINT last);
// A key-down of a key with a character posts that character (WM_CHAR, or
// WM_SYSCHAR after WM_SYSKEYDOWN), from the key and the Shift and Caps Lock
// state.
BOOL TranslateMessage(const MSG *message);
LRESULT DispatchMessageA(const MSG *message);
LRESULT DispatchMessageW(const MSG *message);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Another process's window: over its per-user socket, answered only for
// the same user; 0 at once when that process is gone. Only WM_COPYDATA
// carries data across.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            uintptr_t *r_result);
// WAIT_OBJECT_0 + i for a ready handle (descriptor handles only), WAIT_OBJECT_0
// + count for queue input, WAIT_TIMEOUT.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds, DWORD mask);
DWORD GetMessageTime(void);
DWORD GetTickCount(void);
UINT RegisterWindowMessageW(LPCWSTR name);

// --- timers ---
typedef void (*TIMERPROC)(HWND, UINT, uintptr_t, DWORD);
uintptr_t SetTimer(HWND window, uintptr_t id, UINT milliseconds, TIMERPROC procedure);
BOOL KillTimer(HWND window, uintptr_t id);
typedef void (*LPTIMECALLBACK)(UINT id, UINT message, uintptr_t user, uintptr_t, uintptr_t);
enum : UINT {
    TIME_ONESHOT = 0,
    TIME_PERIODIC = 1,
};
// The callback runs on a timer thread of its own.
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, uintptr_t user, UINT flags);
UINT timeKillEvent(UINT id);
DWORD timeEndPeriod(DWORD period);

// --- focus, capture, keys, the cursor ---
HWND SetFocus(HWND window);
HWND GetFocus(void);
HWND SetCapture(HWND window);
BOOL ReleaseCapture(void);
HWND GetCapture(void);
// Follows the key and button messages taken from the queue; high bit down,
// low bit toggled.
short GetKeyState(int key);
// Follows those posted to it.
short GetAsyncKeyState(int key);
BOOL GetKeyboardState(BYTE *r_state);
HKL GetKeyboardLayout(DWORD thread);
BOOL GetCursorPos(POINT *r_point);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
enum : uintptr_t {
    IDC_ARROW = 32512,
    IDC_IBEAM = 32513,
    IDC_WAIT = 32514,
    IDC_CROSS = 32515,
    IDC_SIZE = 32640,
    IDC_HELP = 32651,
};
HCURSOR LoadCursorA(HINSTANCE instance, uintptr_t id);
enum : uintptr_t { IDI_APPLICATION = 32512 };
HICON LoadIconA(HINSTANCE instance, uintptr_t id);
BOOL MessageBeep(UINT type);
BOOL Beep(DWORD frequency, DWORD duration);
UINT GetDoubleClickTime(void);
enum : int {
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_MENUTEXT = 7,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_MENUHILIGHT = 29,
};
// 0 for an index the table does not have.
DWORD GetSysColor(int index);
UINT GetCaretBlinkTime(void);

// --- system settings and monitors ---
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXFIXEDFRAME = 7,
    SM_CYFIXEDFRAME = 8,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXCURSOR = 13,
    SM_CXSIZEFRAME = 32,
    SM_CYSIZEFRAME = 33,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CYSMCAPTION = 51,
    SM_SWAPBUTTON = 23,
    SM_CXDRAG = 68,
    SM_CYDRAG = 69,
    SM_REMOTESESSION = 0x1000,
};
enum : UINT {
    SPI_GETNONCLIENTMETRICS = 0x29,
    SPI_GETWORKAREA = 0x30,
};
enum : int {
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
};
enum : DWORD {
    MONITORINFOF_PRIMARY = 1,
};
int GetSystemMetrics(int index);
// The process's DPI awareness: off until it is set, never unset.
BOOL SetProcessDPIAware(void);
BOOL IsProcessDPIAware(void);
// WM_WINDOWPOSCHANGING's record: what SetWindowPos is about to do.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};
// WM_GETMINMAXINFO's record: sizes and places of the whole window.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// NONCLIENTMETRICSW is 504 bytes; the stand-in zeroes it but its size and
// its five fonts (KvStandinNonClientFont).
BOOL SystemParametersInfoW(UINT action, UINT parameter, LPVOID data, UINT winIni);
// Device contexts: win_gdi.h.
int GetDeviceCaps(HDC dc, int index);
BOOL GdiFlush(void);
BOOL EnumDisplayMonitors(HDC dc, const RECT *clip, MONITORENUMPROC procedure, LPARAM data);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO *r_info);

// The table every setting above is read from; tests change it. The
// monitors default to the shared screen description.
struct KvStandinMonitor {
    RECT monitor;
    RECT work;
    bool primary;
};
struct KvStandinSystemSettings {
    std::vector<KvStandinMonitor> monitors;
    int dpiX = 96, dpiY = 96;
    int widthMM = 361, heightMM = 271;
    int bitsPerPixel = 32;
    UINT doubleClickTime = 500;
    UINT caretBlinkTime = 530;
    int dragX = 4, dragY = 4;
    int iconSize = 32, cursorSize = 32;
    bool buttonsSwapped = false;
    bool remoteSession = false;
    // Off: SPI_GETNONCLIENTMETRICS fails.
    bool nonClientMetrics = true;
    // The window frame's parts, in pixels.
    int border = 1, fixedFrame = 3, sizingFrame = 4, edge = 2;
    int captionHeight = 23, smallCaptionHeight = 17;
    // GetSysColor's table, by COLOR_ index: the default theme's colours.
    DWORD sysColors[31] = {
        0xC8D0D4, 0x984E00, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
};
KvStandinSystemSettings &KvStandinSettings(void);
// Back to the defaults, with the queue, windows, classes and input state
// emptied (tests).
void KvStandinUserReset(void);

// --- the notification area, popup menus, input methods ---
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    UINT uTimeout;
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    struct {
        DWORD a, b, c, d;
    } guidItem;
    HICON hBalloonIcon;
};
enum : DWORD {
    NIM_ADD = 0,
    NIM_MODIFY = 1,
    NIM_DELETE = 2,
    NIF_MESSAGE = 1,
    NIF_ICON = 2,
    NIF_TIP = 4,
};
BOOL Shell_NotifyIconW(DWORD action, NOTIFYICONDATAW *data);
struct KvStandinTrayIcon {
    bool present = false;
    HWND window = nullptr;
    UINT callbackMessage = 0;
    std::u16string tip;
    // A copy of the icon's pixels (the caller keeps its icon).
    uint32_t iconWidth = 0, iconHeight = 0;
    std::vector<uint32_t> iconPixels;
};
KvStandinTrayIcon KvStandinGetTrayIcon(void);

typedef HANDLE HIMC;
enum : DWORD {
    NI_COMPOSITIONSTR = 0x15,
    CPS_CANCEL = 0x4,
};
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);

// --- socket notifications ---
enum : long {
    FD_READ = 1,
    FD_WRITE = 2,
    FD_OOB = 4,
    FD_ACCEPT = 8,
    FD_CONNECT = 16,
    FD_CLOSE = 32,
};
// While the queue waits, a registered socket's readiness for the events
// is posted to the window as the message (wParam the socket, lParam the
// event, an error in its high word); one such message per socket waits in
// the queue at a time. Events 0 unregisters.
int WSAAsyncSelect(uintptr_t socket, HWND window, UINT message, long events);

// --- stand-in details ---
// A waitable handle over a descriptor the caller keeps (readable is
// signalled), for MsgWaitForMultipleObjects.
HANDLE KvStandinHandleForDescriptor(int descriptor);
// The process an HWND names.
DWORD KvStandinWindowProcess(HWND window);
// A window number as scripts hold it (an HWND's 32 significant bits): the
// HWND of this process's window, the handle itself when it names another
// process already.
HWND KvStandinWindowOfNumber(uintptr_t number);
