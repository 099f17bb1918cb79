// The notification-area icon: the picture of an image object and a tool
// tip, reported back through the hidden window's tray callback.
#include <algorithm>
#include <cstring>

#include "foundation/kv_string.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

constexpr UINT kTrayCallback = WM_USER + 1;
// szTip holds 128 units with its terminator.
constexpr uint32_t kTipLength = 127;

} // namespace

void KvWinScreen::setStatusIcon(uint32_t iconId, KvStringRef, KvStringRef tooltip) {
    NOTIFYICONDATAW data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = m_hiddenWindow;
    data.uID = 1;
    HICON icon = iconId != 0 ? KvWinIconFromImageId(iconId) : nullptr;
    if (icon == nullptr) {
        if (m_trayIconPresent)
            Shell_NotifyIconW(NIM_DELETE, &data);
        m_trayIconPresent = false;
        return;
    }
    data.uFlags = NIF_TIP | NIF_ICON | NIF_MESSAGE;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = icon;
    if (tooltip != nullptr) {
        uint32_t length = std::min(KvStringGetLength(tooltip), kTipLength);
        KvStringGetChars(tooltip, KvIndexRange{0, length}, reinterpret_cast<KvUnichar *>(data.szTip));
    }
    if (Shell_NotifyIconW(m_trayIconPresent ? NIM_MODIFY : NIM_ADD, &data))
        m_trayIconPresent = true;
    // The notification area keeps its own copy.
    DestroyIcon(icon);
}
