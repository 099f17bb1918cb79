// X's events as the messages Windows posts a window: the pointer's moves
// (after WM_SETCURSOR), presses with double clicks for classes that ask
// for them, the wheel, keys with their scan codes, repeats, extended bits
// and characters (a dead key's accent as WM_DEADCHAR), a move or resize
// from outside, focus and close requests. Engine thread.
#pragma once

#include <cstdint>
#include <set>

#include "platform/windows/standin/win_user.h"
#include "platform/windows/standin/x11/win_x11_events.h"

class KvWinX11Messages {
public:
    // The window's client area now has the frame on the root.
    using Reshape = void (*)(HWND window, const KvX11Rect &frame, void *info);
    KvWinX11Messages(Reshape reshape, void *info) : m_reshape(reshape), m_info(info) {}

    void post(HWND window, const KvWinX11Event &event);

private:
    void pointer(HWND window, const KvX11PointerEvent &event);
    void button(HWND window, const KvX11PointerEvent &event, LPARAM where, WPARAM keys);
    void key(HWND window, const KvWinX11Event &event);

    Reshape m_reshape;
    void *m_info;
    // The last press, for double clicks.
    HWND m_clickWindow = nullptr;
    uint32_t m_clickButton = 0;
    unsigned long m_clickTime = 0;
    int32_t m_clickX = 0, m_clickY = 0;
    bool m_clickWasDouble = false;
    // X keycodes down, for the repeat bit.
    std::set<uint32_t> m_down;
};
