#include "platform/windows/entry/win_browser_factories.h"

#include "browser/cef-standin/cef_api.h"
#include "browser/cef/cef_runtime.h"
#include "browser/core/browser.h"
#include "foundation/kv_base.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_posix.h"

namespace {

KvBrowserFactoryTableEntry s_winBrowserFactories[] = {
    {"CEF", nullptr, KvCefBrowserFactoryCreate},
    {nullptr, nullptr, nullptr},
};

} // namespace

void KvWinBrowserFactoriesInstall() {
    KvBrowserFactoryTableInstall(s_winBrowserFactories);
}

// What the CEF stand-in asks of halvex-win: its browser windows, children
// of the parent view, and its path mapping.
namespace {

const char kBrowserWindowClass[] = "KvCefStandinBrowserWindow";

void FillWhite(HWND window, HDC dc) {
    RECT client{};
    if (dc != nullptr && GetClientRect(window, &client))
        BitBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, nullptr, 0, 0, WHITENESS);
}

// The stand-in lays out no page: its window shows a blank one, white, on
// the screen and when printed into a snapshot.
LRESULT BrowserWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(window, &paint)) {
            FillWhite(window, dc);
            EndPaint(window, &paint);
            return 0;
        }
    } else if (message == WM_PRINT && (lParam & PRF_CLIENT) != 0) {
        FillWhite(window, reinterpret_cast<HDC>(wParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void *CreateBrowserWindow(void *parent, uint32_t style, int x, int y, int width, int height) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = BrowserWindowProcedure;
    window_class.lpszClassName = kBrowserWindowClass;
    // A second registration fails: the class stays.
    RegisterClassA(&window_class);
    return CreateWindowExA(0, kBrowserWindowClass, "", style, x, y, width, height, static_cast<HWND>(parent), nullptr,
                           nullptr, nullptr);
}

void DestroyBrowserWindow(void *window) {
    DestroyWindow(static_cast<HWND>(window));
}

bool PosixPath(const char16_t *windows_path, std::string *r_posix) {
    return windows_path != nullptr && r_posix != nullptr && KvStandinPosixPath(windows_path, *r_posix);
}

bool WindowsPath(const char *posix_path, std::u16string *r_windows) {
    if (posix_path == nullptr || r_windows == nullptr)
        return false;
    *r_windows = KvStandinWindowsPath(posix_path);
    return true;
}

const KvCefStandinHostCalls kHostCalls = {CreateBrowserWindow, DestroyBrowserWindow, PosixPath, WindowsPath};

} // namespace

KV_API const KvCefStandinHostCalls *KvCefStandinHost(void) {
    return &kHostCalls;
}
