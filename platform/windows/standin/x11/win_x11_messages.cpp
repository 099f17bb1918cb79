#include "platform/windows/standin/x11/win_x11_messages.h"

#include <X11/X.h>

#include <cstdlib>
#include <string>

#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_presenter.h"
#include "platform/windows/standin/x11/win_x11_drops.h"
#include "platform/windows/standin/x11/win_x11_keys.h"

namespace {

// X's keysym of AltGr.
constexpr uint32_t kLevel3Shift = 0xFE03;
// How far apart the two presses of a double click may be.
constexpr int32_t kDoubleClickDistance = 4;

LPARAM PackedPoint(int32_t x, int32_t y) { return LPARAM(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16); }

// A mouse message's key bits: the drag's key state without Alt, which
// mouse messages do not carry.
WPARAM KeysOfState(uint32_t state) { return WPARAM(KvWinX11KeyStateOf(state) & ~DWORD(MK_ALT)); }

// The button's down, up and double-click messages; false for none.
bool ButtonMessages(uint32_t button, UINT &r_down, UINT &r_up, UINT &r_double) {
    switch (button) {
    case 1: r_down = WM_LBUTTONDOWN, r_up = WM_LBUTTONUP, r_double = WM_LBUTTONDBLCLK; return true;
    case 2: r_down = WM_MBUTTONDOWN, r_up = WM_MBUTTONUP, r_double = WM_MBUTTONDBLCLK; return true;
    case 3: r_down = WM_RBUTTONDOWN, r_up = WM_RBUTTONUP, r_double = WM_RBUTTONDBLCLK; return true;
    default: return false;
    }
}

} // namespace

void KvWinX11Messages::post(HWND window, const KvWinX11Event &event) {
    switch (event.kind) {
    case KvWinX11Event::kPointer: pointer(window, event.pointer); break;
    case KvWinX11Event::kKey: key(window, event); break;
    case KvWinX11Event::kReshaped: m_reshape(window, event.frame, m_info); break;
    case KvWinX11Event::kFocus:
        if (event.focused)
            SetFocus(window);
        else if (GetFocus() == window)
            SetFocus(nullptr);
        break;
    case KvWinX11Event::kClose: PostMessageW(window, WM_CLOSE, 0, 0); break;
    // Drags go to the window's drop target, not its queue.
    case KvWinX11Event::kDrag: break;
    }
}

void KvWinX11Messages::pointer(HWND window, const KvX11PointerEvent &event) {
    LPARAM where = PackedPoint(event.x, event.y);
    WPARAM keys = KeysOfState(event.state);
    // X's implicit grab while a button is down is Windows' capture.
    bool captured = GetCapture() == window || (event.state & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    switch (event.kind) {
    // The reader's crossings carry the move to the crossing point.
    case KvX11PointerEvent::kEnter:
    case KvX11PointerEvent::kMove:
        // Under capture the window hears only the moves.
        if (!captured)
            PostMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), LPARAM(HTCLIENT | WM_MOUSEMOVE << 16));
        PostMessageW(window, WM_MOUSEMOVE, keys, where);
        break;
    // Leaving, only a captured window hears of the pointer outside; the
    // engine's poll timer sees an uncaptured one go.
    case KvX11PointerEvent::kLeave:
        if (captured)
            PostMessageW(window, WM_MOUSEMOVE, keys, where);
        break;
    case KvX11PointerEvent::kPress:
    case KvX11PointerEvent::kRelease: button(window, event, where, keys); break;
    case KvX11PointerEvent::kWheel: {
        // The wheel's message carries the pointer on the screen.
        LPARAM screen = PackedPoint(event.rootX, event.rootY);
        bool horizontal = event.button >= 6;
        int delta = event.button == 4 || event.button == 7 ? WHEEL_DELTA : -WHEEL_DELTA;
        PostMessageW(window, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL,
                     WPARAM(uint32_t(uint16_t(int16_t(delta))) << 16 | uint32_t(keys)), screen);
        break;
    }
    }
}

void KvWinX11Messages::button(HWND window, const KvX11PointerEvent &event, LPARAM where, WPARAM keys) {
    UINT down = 0, up = 0, twice = 0;
    if (!ButtonMessages(event.button, down, up, twice))
        return;
    if (event.kind == KvX11PointerEvent::kRelease) {
        PostMessageW(window, up, keys, where);
        return;
    }
    bool isDouble = (KvStandinWindowClassStyle(window) & CS_DBLCLKS) != 0 && !m_clickWasDouble &&
                    window == m_clickWindow && event.button == m_clickButton &&
                    event.time - m_clickTime <= GetDoubleClickTime() &&
                    std::abs(event.x - m_clickX) <= kDoubleClickDistance &&
                    std::abs(event.y - m_clickY) <= kDoubleClickDistance;
    m_clickWindow = window;
    m_clickButton = event.button;
    m_clickTime = event.time;
    m_clickX = event.x;
    m_clickY = event.y;
    // A third press starts again.
    m_clickWasDouble = isDouble;
    PostMessageW(window, isDouble ? twice : down, keys, where);
}

void KvWinX11Messages::key(HWND window, const KvWinX11Event &event) {
    const KvX11Key &key = event.key;
    KvWinX11VirtualKey virtualKey = KvWinX11VirtualKeyOf(key.keyName);
    if (virtualKey.key == 0)
        return;
    bool altGr = key.keysym == kLevel3Shift;
    bool wasDown = m_down.count(key.keycode) != 0;
    if (event.press)
        m_down.insert(key.keycode);
    else
        m_down.erase(key.keycode);
    bool alt = (key.state & kKvX11Mod1Bit) != 0 || (virtualKey.key == VK_MENU && !altGr);
    bool control = (key.state & kKvX11ControlBit) != 0;
    // Alt without Control makes system keys, as menus' mnemonics need.
    bool system = alt && !control && !altGr;
    UINT message = event.press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    uint32_t scan = key.keycode >= 8 ? key.keycode - 8 : 0;
    LPARAM flags = LPARAM(1 | (scan & 0xFF) << 16 | (virtualKey.extended ? 1u << 24 : 0) |
                          (system ? 1u << 29 : 0) | (wasDown || !event.press ? 1u << 30 : 0) |
                          (event.press ? 0 : 1u << 31));
    // AltGr comes as the left Control, then the right Alt.
    if (altGr && (event.press ? !wasDown : true)) {
        LPARAM control = LPARAM(1 | 0x1Du << 16 | (event.press ? 0 : 3u << 30));
        PostMessageW(window, event.press ? WM_KEYDOWN : WM_KEYUP, VK_CONTROL, control);
    }
    std::u16string characters;
    bool dead = false;
    if (event.press && !key.isModifier) {
        if (key.composing && key.text.empty() && !key.markedText.empty()) {
            std::u16string marked = KvStandinWideFromUtf8(key.markedText);
            characters = marked.substr(marked.size() - 1);
            dead = true;
        } else {
            characters = KvStandinWideFromUtf8(key.text);
        }
        // With Control (and not AltGr) only control characters are typed.
        if (control && !altGr && !alt && !(characters.size() == 1 && (characters[0] < 0x20 || characters[0] == 0x7F)))
            characters.clear();
    }
    KvStandinPostKeyWithCharacters(window, message, virtualKey.key, flags, characters, dead);
}
