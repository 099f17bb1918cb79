// What shows the stand-in's windows on a screen besides their stores (the
// X11 bridge); without one they stay offscreen. The stand-in tells it of
// each change on the engine thread, and lets it hand in what the screen
// sent (as posted messages) whenever the queue is looked at or waited on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/standin/win_user.h"

class KvStandinWinPresenter {
public:
    virtual ~KvStandinWinPresenter() = default;
    // Created, shown, hidden, moved, sized, titled, restyled or reshaped.
    virtual void windowChanged(HWND window) = 0;
    virtual void windowDestroyed(HWND window) = 0;
    // The store changed in the area (client coordinates).
    virtual void contentChanged(HWND window, const RECT &area) = 0;
    virtual void cursorChanged(HCURSOR cursor) = 0;
    // SetCapture or ReleaseCapture gave the mouse to the window (null for
    // none): it hears the mouse outside every window too.
    virtual void captureChanged(HWND) {}
    // The screen as the display shows it over the area (screen coordinates),
    // as opaque 0xFFRRGGBB words row by row; false when it cannot be read.
    virtual bool screenPixels(const RECT &, std::vector<uint32_t> &) { return false; }
    // SetCursorPos moved the pointer to the point (screen coordinates).
    virtual void pointerMoved(POINT) {}
    // Where the screen's pointer is now, also away from our windows.
    virtual bool pointerLocation(POINT &) { return false; }
    // The screen's events since the last call become messages.
    virtual void service() = 0;
};

// Engine thread.
void KvStandinSetWinPresenter(KvStandinWinPresenter *presenter);
KvStandinWinPresenter *KvStandinGetWinPresenter(void);

// Any thread: a wait on the queue wakes and serves the presenter.
void KvStandinWakeQueue(void);
// Any thread: where the screen's pointer is, for GetCursorPos.
void KvStandinSetPointerFromScreen(LONG x, LONG y);
// Engine thread: a key message whose characters TranslateMessage posts
// (WM_DEADCHAR for a dead key's accent) instead of the US table's.
BOOL KvStandinPostKeyWithCharacters(HWND window, UINT message, WPARAM key, LPARAM lParam,
                                    const std::u16string &characters, bool dead);
// The window's title and class style; empty and 0 for none.
std::u16string KvStandinWindowTitle(HWND window);
UINT KvStandinWindowClassStyle(HWND window);
