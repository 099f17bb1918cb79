// The main window procedure: focus, close, moves and sizes, the mouse, keys
// and characters, capture, the relaunch request, the mouse-poll timer, the
// hidden window's wake-ups and the notification-area icon's callbacks.
// While the wait does not dispatch, input is saved for the pump.
#include <cstdlib>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_services.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "platform/windows/engine/win_stack_windows.h"
#include "platform/windows/standin/win_gdi.h"
#include "engine/script/core/execution_context.h"
#include "engine/services/crypto/crypto_library.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "engine/objects/model/message_routine.h"
#include "engine/objects/model/object_interface.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_socket_window.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_code_pages.h"

namespace {

constexpr uint16_t kControl = 2, kAlt = 4;
constexpr UINT kTrayCallback = WM_USER + 1;
constexpr UINT kBalloonClick = 1029;
constexpr uintptr_t kRelaunchData = 1027;

// Stands in when no event record is current, so the handlers can use g_winCurrentEvent without
// testing it for null.
KvWinEventRecord s_defaultRecord;

KvWindowId IdOf(HWND window) {
    return KvWindowId(reinterpret_cast<uintptr_t>(window));
}

// Null when there is no dispatcher, no window, or no stack found for the window, so callers have
// to test the result.
KvStack *StackOf(HWND window) {
    return g_dispatcher != nullptr && window != nullptr ? g_dispatcher->findStackForWindow(IdOf(window)) : nullptr;
}

KvObject *CurrentCardOfDefaultStack(void) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return stack != nullptr ? stack->getCurrentCard() : nullptr;
}

// The A or W form has to match the window, because character messages carry their text in the
// window's own encoding.
LRESULT DefaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                   : DefWindowProcA(window, message, wParam, lParam);
}

void Handled(void) {
    g_winCurrentEvent->handled = true;
}

// Used for buttons, wheel and keys. Moves, focus changes and the rest call Handled, so that only
// these count as input.
void InputHandled(void) {
    g_winCurrentEvent->handled = true;
    g_winCurrentEvent->inputHandled = true;
}

// Modifiers and message time are taken now, since both will have changed by the time the message
// is handled. A keyCode of 0 means none was recorded, and the key handlers then translate the key
// again. The 0 returned lets callers return this call directly.
LRESULT Save(KvWinScreen &screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t keyCode = 0) {
    screen.savedMessages().push_back(
        KvWinSavedMessage{window, message, wParam, lParam, screen.input().modifiers, GetMessageTime(), keyCode});
    return 0;
}

bool Dispatching(void) {
    return g_winCurrentEvent->dispatch;
}

// Stack flag of "cantAbort".
constexpr uint32_t kStackFlagCantAbort = 1u << 16;

// With no default stack there is no flag to forbid it, so g_allowInterrupts decides alone.
bool AbortAllowed(void) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return g_allowInterrupts && (stack == nullptr || !stack->getFlag(kStackFlagCantAbort));
}

// Zero gives the empty string, not a string holding a NUL. Characters above 0xFFFF become a
// surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
KvAutoString TextOf(uint32_t character) {
    KvAutoString text;
    if (character == 0) {
        KvStringCopy(kKvEmptyString, text.OutRef());
        return text;
    }
    std::u16string wide;
    if (character > 0xFFFF) {
        character -= 0x10000;
        wide += char16_t(0xD800 + (character >> 10));
        wide += char16_t(0xDC00 + (character & 0x3FF));
    } else {
        wide += char16_t(character);
    }
    KvWinStringOf(wide, text.OutRef());
    return text;
}

// --- mouse ---

uint32_t ButtonOf(UINT message) {
    // Windows numbers the down, up and double-click messages of a button consecutively, so a range
    // test covers all three. Middle is 2, and the right button is what remains, 3.
    if (message >= WM_LBUTTONDOWN && message <= WM_LBUTTONDBLCLK)
        return 1;
    if (message >= WM_MBUTTONDOWN && message <= WM_MBUTTONDBLCLK)
        return 2;
    return 3;
}

// A captured release with the pointer outside the client area: the
// press ends as released outside ("mouseRelease", a widget's cancel).
bool ReleasedOutsideWindow(HWND window, LPARAM lParam) {
    RECT client = {};
    if (!g_winCurrentEvent->live || GetCapture() != window || !GetClientRect(window, &client))
        return false;
    // The halves are read as signed because a captured pointer can be left of or above the client
    // area: 0xFFFB is -5. Right and bottom are exclusive, so in a client area 200 wide x = 200 is
    // already outside.
    int32_t x = int16_t(lParam & 0xFFFF), y = int16_t((lParam >> 16) & 0xFFFF);
    return x < client.left || y < client.top || x >= client.right || y >= client.bottom;
}

// Works in two steps. The button and capture state is brought up to date first, even when the
// message will only be saved; then the event is saved or sent to the dispatcher as a double click,
// a release or a plain press.
LRESULT MouseButton(KvWinScreen &screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam, KvPoint point) {
    KvWinInputState &input = screen.input();
    uint32_t button = ButtonOf(message);
    bool release = message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
    bool doubleClick = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
    // Has to be worked out before the capture is released below, because the test requires this
    // window to hold the capture.
    bool outside = release && ReleasedOutsideWindow(window, lParam);
    if (release) {
        // ReleaseCapture sends WM_CAPTURECHANGED back into the window procedure before it returns,
        // so captureWindow is cleared first. While the pointer is grabbed the capture is left in
        // place.
        if (g_winCurrentEvent->live && !screen.pointerGrabbed()) {
            input.captureWindow = nullptr;
            ReleaseCapture();
        }
        input.captureButton = 0;
        // Button n is bit n - 1, so button 3 is mask 4.
        input.buttons &= ~(1u << (button - 1));
        g_mouseButtons = uint16_t(input.buttons);
    } else {
        // captureWindow is set after SetCapture, because a window losing the capture gets
        // WM_CAPTURECHANGED during the call and that handler sets the field to null.
        if (g_winCurrentEvent->live && !screen.pointerGrabbed()) {
            SetCapture(window);
            input.captureWindow = window;
            input.captureButton = button;
        }
        input.buttons |= 1u << (button - 1);
        // The card asks the engine's own record whether the button is
        // still down after its press.
        g_mouseButtons = uint16_t(input.buttons);
        if (doubleClick)
            input.doubleClickPending = true;
    }
    if (!Dispatching())
        return Save(screen, window, message, wParam, lParam);
    KvWindowId id = IdOf(window);
    if (release) {
        // The release that ends a double click goes out as doubleUp only. Its time is kept so that
        // the next press can tell whether it follows closely.
        if (input.doubleClickPending) {
            input.doubleClickReleaseTime = GetMessageTime();
            input.doubleClickPending = false;
            input.doubleClickReleased = true;
            g_dispatcher->doubleUp(id, button);
        } else if (KvStack *stack = StackOf(window); outside && g_dispatcher->getActivePopup() == nullptr &&
                                                       stack != nullptr) {
            stack->mouseUp(button, true);
        } else {
            g_dispatcher->mouseUp(id, button);
        }
        InputHandled();
        return 0;
    }
    // The second press of a double click is sent without mouseMove or mouseDown, and the stored
    // click position stays that of the first press.
    if (input.doubleClickPending) {
        g_dispatcher->doubleDown(id, button);
        InputHandled();
        return 0;
    }
    // The old click position must be read before setClickStack replaces it below.
    KvPoint click = {0, 0};
    screen.queryClickStack(click);
    // True for a press that soon follows a completed double click near the same spot. The limits
    // are exclusive: with a g_doubleClickDelta of 4, a press 3 units away counts and one 4 units
    // away does not.
    input.isDoubleClick = input.doubleClickReleased &&
                          GetMessageTime() - input.doubleClickReleaseTime < g_doubleClickInterval &&
                          std::abs(point.x - click.x) < g_doubleClickDelta &&
                          std::abs(point.y - click.y) < g_doubleClickDelta;
    // Cleared whatever the outcome, so only the first press after a double click can qualify.
    input.doubleClickReleased = false;
    KvPoint ignored;
    // This position is also the origin from which MouseMove measures a drag.
    screen.setClickStack(screen.queryMouseStack(ignored), point);
    input.dragStarted = false;
    // mouseDown carries no coordinates, so the dispatcher is given the position first.
    g_dispatcher->mouseMove(id, point.x, point.y);
    g_dispatcher->mouseDown(id, button);
    InputHandled();
    return 0;
}

// Windows also sends moves when the pointer has not moved, so an unchanged position does nothing
// here. A client-area move updates the stack under the pointer, tells the former one that the
// pointer left, and may start a drag; a non-client move counts as leaving the stack.
LRESULT MouseMove(KvWinScreen &screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam, KvPoint point) {
    KvPoint previousPoint = {0, 0};
    KvObject *previous = screen.queryMouseStack(previousPoint);
    if (previousPoint.x != point.x || previousPoint.y != point.y) {
        screen.setMouseStack(previous, point);
        if (!Dispatching()) {
            Save(screen, window, message, wParam, lParam);
        } else {
            KvStack *stack = StackOf(window);
            if (message == WM_MOUSEMOVE)
                screen.setMouseStack(stack, point);
            if (previous != nullptr && previous != stack && message == WM_MOUSEMOVE)
                previous->mouseLeave();
            if (message == WM_MOUSEMOVE) {
                g_dispatcher->mouseMove(IdOf(window), point.x, point.y);
                KvWinInputState &input = screen.input();
                KvPoint click = {0, 0};
                screen.queryClickStack(click);
                // A drag needs a press captured here, a button still down, and enough distance on
                // one axis: with a g_dragDelta of 4, moving by 3,3 does not start one and 4,0
                // does. dragStarted is set before the call, so a move handled during it cannot
                // start a second drag.
                if (input.captureWindow != nullptr && input.buttons != 0 && !input.dragStarted &&
                    (std::abs(point.x - click.x) >= g_dragDelta || std::abs(point.y - click.y) >= g_dragDelta)) {
                    input.dragStarted = true;
                    g_dispatcher->dragStart(IdOf(window), screen.queryModifiers());
                }
            } else if (stack != nullptr) {
                stack->mouseLeave();
            }
            Handled();
        }
    }
    // Windows still needs non-client moves for its own frame handling, whether or not the position
    // changed.
    return message == WM_NCMOUSEMOVE ? DefaultProcessing(window, message, wParam, lParam) : 0;
}

// Turns a wheel turn into a key press for the control under the pointer, or for the card if there
// is none; the keyboard focus plays no part. No key release follows, and the event is handled at
// once even while other input is being saved.
LRESULT Wheel(KvWinScreen &screen, UINT message, WPARAM wParam) {
    KvPoint ignored;
    KvObject *stack = screen.queryMouseStack(ignored);
    if (stack == nullptr)
        return 0;
    KvObject *card = stack->getCurrentCard();
    KvObject *target = card != nullptr ? static_cast<KvCard *>(card)->getDeepMouseControl() : nullptr;
    if (target == nullptr)
        target = card;
    if (target == nullptr)
        return 0;
    // The distance is the signed high word: 0xFF88 is -120 and gives 0xFF1C for the vertical
    // wheel, +120 gives 0xFF1D.
    int16_t delta = int16_t((wParam >> 16) & 0xFFFF);
    uint32_t code = message == WM_MOUSEWHEEL ? (delta < 0 ? 0xFF1C : 0xFF1D) : (delta < 0 ? 0xFF1E : 0xFF1F);
    target->keyDown(kKvEmptyString, code);
    InputHandled();
    return 0;
}

// --- keys ---

LRESULT KeyPress(KvWinScreen &screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWinInputState &input = screen.input();
    // Control alone is not reported as a key; it only counts as a modifier of others.
    if (wParam == WPARAM(VK_CONTROL))
        return 0;
    // A message saved earlier brings its own code. Translating it again would depend on a keyboard
    // state that has since changed.
    uint32_t code = g_winCurrentEvent->keyCode != 0 ? uint32_t(g_winCurrentEvent->keyCode)
                                                    : KvWinKeyTranslate(screen, wParam, lParam);
    // Starts a new key: Character fills in the text it typed, and KeyRelease compares its code
    // with lastKeyCode to find that text again.
    input.deadKeyPending = false;
    input.lastCharacter = 0;
    input.lastKeyCode = code;
    // Control with Break or a full stop interrupts. This stands before the Dispatching test so
    // that it works even while input is only being saved. Where aborting is not allowed, only
    // g_interrupt is set.
    if ((input.modifiers & kControl) != 0 && (wParam == WPARAM(VK_CANCEL) || code == 0x2E)) {
        if (AbortAllowed())
            g_winCurrentEvent->abort = true;
        else
            g_interrupt = 1;
    }
    if (!Dispatching())
        return Save(screen, window, message, wParam, lParam, code);
    if (input.altOnlyChord)
        return 0;
    // The low word counts presses merged into one message, and bit 30 is set when the key was
    // already down. A fresh press with count 3 sends down, up, down, up, down and leaves the last
    // up to KeyRelease; an auto-repeat sends an up after each down.
    uint32_t repeats = uint32_t(lParam & 0xFFFF);
    if (repeats == 0) {
        InputHandled();
        return 0;
    }
    KvWindowId id = IdOf(window);
    for (uint32_t repeat = 1; repeat <= repeats; repeat++) {
        // A system key that no stack takes goes to Windows, which keeps combinations such as
        // Alt+F4 working.
        if (!g_dispatcher->keyDown(id, kKvEmptyString, code) && message == WM_SYSKEYDOWN)
            return DefaultProcessing(window, message, wParam, lParam);
        if (repeat == repeats && (lParam & (LPARAM(1) << 30)) == 0 && !input.deadKeyPending) {
            InputHandled();
            return 0;
        }
        g_dispatcher->keyUp(id, kKvEmptyString, code);
    }
    InputHandled();
    return 0;
}

LRESULT KeyRelease(KvWinScreen &screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWinInputState &input = screen.input();
    bool recorded = g_winCurrentEvent->keyCode != 0;
    uint32_t code = recorded ? uint32_t(g_winCurrentEvent->keyCode) : KvWinKeyTranslate(screen, wParam, lParam);
    if (recorded && input.deadKeyPending && message == WM_KEYUP)
        return 0;
    // The release carries the typed text only if it belongs to the last key pressed and that key
    // produced a character; otherwise character stays 0 and the text is empty.
    uint32_t character = 0;
    if (input.lastKeyCode == code && input.lastCharacter != 0) {
        character = input.lastCharacter;
    } else {
        input.lastCharacter = 0;
        input.lastKeyCode = code;
    }
    if (!Dispatching())
        return Save(screen, window, message, wParam, lParam);
    // Alt has to be the only modifier: Alt alone is 4 and matches, Control with Alt is 6 and does
    // not. The release of such a chord is not sent to the dispatcher.
    input.altOnlyChord = input.modifiers == kAlt;
    if (!input.altOnlyChord)
        g_dispatcher->keyUp(IdOf(window), TextOf(character), code);
    InputHandled();
    return 0;
}

LRESULT Character(KvWinScreen &screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWinInputState &input = screen.input();
    // A character kept for later keeps the code of the key that typed it:
    // translated from the character, Control+H would come back as BackSpace
    // and Control+V as no key at all.
    uint32_t keyCode = uint32_t(g_winCurrentEvent->keyCode);
    if (!Dispatching())
        return Save(screen, window, message, wParam, lParam, keyCode);
    // One repeat is handled now and the rest is queued with the count lowered by one: a count of 3
    // queues 2, which then queues 1, which queues nothing. The upper bits of lParam are kept.
    if ((lParam & 0xFFFF) > 1) {
        screen.savedMessages().push_back(KvWinSavedMessage{window, message, wParam, (lParam & ~LPARAM(0xFFFF)) |
                                                                                       ((lParam & 0xFFFF) - 1),
                                                           input.modifiers, GetMessageTime(), keyCode});
    }
    uint32_t code = keyCode;
    if (code == 0)
        code = input.deadKeyPending ? uint32_t(wParam) : KvWinKeyTranslate(screen, wParam & 0xFFFF, lParam);
    // Windows reports AltGr as Control with Alt. Characters typed that way are text, so the
    // modifiers are dropped to keep them from acting as a shortcut.
    if ((input.modifiers & (kControl | kAlt)) == (kControl | kAlt))
        input.modifiers = 0;
    uint32_t unit = 0;
    if (IsWindowUnicode(window)) {
        unit = uint32_t(wParam & 0xFFFF);
    } else {
        char bytes[2] = {char(wParam & 0xFF), 0};
        int count = 1;
        // In a non-Unicode window an IME character arrives as two bytes with the lead byte high.
        // 0x82A0 is split into 0x82 and 0xA0, which code page 932 converts to U+3042.
        if (message == WM_IME_CHAR) {
            bytes[0] = char((wParam >> 8) & 0xFF);
            bytes[1] = char(wParam & 0xFF);
            count = 2;
        }
        WCHAR wide[2] = {};
        // If the conversion fails, unit stays 0 and is treated below like a control character: the
        // key's code is kept and the text is empty.
        if (MultiByteToWideChar(screen.inputCodePage(), 0, bytes, count, wide, 2) > 0)
            unit = wide[0];
    }
    // Control characters keep the code of their key. For others the character itself becomes the
    // code, with 0x1000000 added above 0xFF: U+00E9 stays 0xE9, U+20AC becomes 0x10020AC.
    bool control = unit < 0x20 || unit == 0x7F;
    input.lastCharacter = control ? 0 : unit;
    if (!control)
        code = unit > 0xFF ? unit | 0x1000000 : unit;
    input.lastKeyCode = code;
    KvAutoString text = TextOf(unit);
    bool replayed = !g_winCurrentEvent->live;
    bool toDefault = false;
    // The key press is sent from here for a replayed character, in key phase 0, after a dead key
    // or within an Alt chord. With a dead key pending the release below follows at once, so the
    // character gets both halves.
    if (replayed || g_winCurrentEvent->keyPhase == 0 || input.deadKeyPending || input.altOnlyChord) {
        input.altOnlyChord = input.modifiers == kAlt;
        // Alt with a character goes to Windows instead of the stacks, as menu mnemonics need. A
        // WM_SYSCHAR that the dispatcher does not take ends up there too.
        if (input.altOnlyChord) {
            toDefault = true;
            DefaultProcessing(window, message, wParam, lParam);
        } else if (!g_dispatcher->keyDown(IdOf(window), text, code) && message == WM_SYSCHAR) {
            DefaultProcessing(window, message, wParam, lParam);
        }
    }
    if (g_winCurrentEvent->keyPhase == 1 || input.deadKeyPending)
        g_dispatcher->keyUp(IdOf(window), text, code);
    InputHandled();
    if (!toDefault)
        input.altOnlyChord = false;
    return 0;
}

// --- the relaunch request ---

LRESULT Relaunch(HWND window, LPARAM lParam) {
    // The result goes back to the sending process: 0 when the request was not taken, 1 when it was
    // taken without a window to name, otherwise a window handle. The data belongs to the sender
    // and is valid only during this message, so it is copied into strings at once.
    const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    if (copy == nullptr || copy->dwData != kRelaunchData || g_dispatcher == nullptr)
        return 0;
    KvObject *target = g_dispatcher->getStacks();
    if (target == nullptr)
        return 0;
    // Cleared first so that the result read after the message cannot be left over from earlier
    // work.
    KvEngineResultClear();
    std::vector<std::u16string> arguments = KvWinRelaunchArguments(copy->lpData, copy->cbData);
    // values only borrows from strings, which is given its full size here and has to outlive every
    // use of values.
    std::vector<KvAutoString> strings(arguments.size());
    std::vector<KvValueRef> values;
    for (size_t index = 0; index < arguments.size(); index++) {
        if (!KvWinStringOf(arguments[index], strings[index].OutRef()))
            return 0;
        values.push_back(strings[index].Get());
    }
    KvMessageParameter *parameters = KvMessageParameterListMake(values.data(), uint32_t(values.size()));
    // A null list is normal when there are no arguments; it is a failure only when there were some
    // to pass.
    if (parameters == nullptr && !values.empty())
        return 0;
    KvEngineStatus status = KvObject::message(target, KvNAME("relaunch"), parameters, true, false, false);
    KvMessageParameterListFree(parameters);
    if (status != kKvEngineStatusNormal)
        return 0;
    // A handler can answer "background", in any letter case, to accept the request without a
    // window being named.
    KvAutoString result;
    KvValueRef value = KvEngineResultGet();
    if (value != nullptr && KvValueCopyDescription(value, result.OutRef()) &&
        KvStringIsEqualToCString(result, "background", kKvCompareCaseless))
        return 1;
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvWindowId own = stack != nullptr && stack->getType() == kKvObjectTypeStack
                         ? static_cast<KvStack *>(stack)->getWindow()
                         : 0;
    (void)window;
    // 0 would read as a refusal, so a missing window is reported as 1.
    return own != 0 ? LRESULT(own) : 1;
}

// --- the hidden window's own messages ---

void MousePollFired(UINT, UINT, uintptr_t, uintptr_t, uintptr_t) {
    // Multimedia timers call back on a thread of their own, so the stacks are not touched here.
    // The work is posted to the hidden window, whose WM_APP case runs MousePoll. The timer field
    // is cleared first so that MousePoll can start the next one.
    if (KvWinScreen *screen = KvWinGetScreen()) {
        screen->clearMousePollTimer();
        PostMessageA(screen->hiddenWindow(), WM_APP, 0, 0);
    }
}

// Notices a pointer that left the stack's window without any message saying so. While the cursor
// is inside, the one-shot timer is started again; once it is outside, or the geometry cannot be
// read, the stack is told and polling ends until WM_SETCURSOR restarts it.
LRESULT MousePoll(KvWinScreen &screen) {
    KvPoint ignored;
    KvObject *stack = screen.queryMouseStack(ignored);
    if (stack != nullptr && !g_dispatcher->isDragSource()) {
        KvRectangle area;
        if (screen.getWindowGeometry(static_cast<KvStack *>(stack)->getWindow(), area)) {
            KvRectangle pixels = screen.logicalToScreenRect(area);
            POINT cursor = {};
            GetCursorPos(&cursor);
            // Compared in screen pixels with exclusive far edges: a window at x 100 with width 200
            // covers 100 to 299.
            if (cursor.x >= pixels.x && cursor.x < pixels.x + pixels.width && cursor.y >= pixels.y &&
                cursor.y < pixels.y + pixels.height) {
                screen.startMousePollTimer();
                Handled();
                return 0;
            }
        }
        stack->mouseLeave();
    }
    Handled();
    return 0;
}

LRESULT TrayCallback(KvWinScreen &screen, LPARAM lParam) {
    KvWinInputState &input = screen.input();
    KvObject *card = CurrentCardOfDefaultStack();
    UINT event = UINT(lParam);
    // The right button is 2 and the middle one 3, the reverse of ButtonOf. A balloon click also
    // falls through to 3.
    int32_t button = event == WM_LBUTTONUP || event == WM_LBUTTONDBLCLK   ? 1
                     : event == WM_RBUTTONUP || event == WM_RBUTTONDBLCLK ? 2
                                                                           : 3;
    switch (event) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case kBalloonClick:
        // After a double click Windows sends one more button-up, which is swallowed here. The
        // sequence up, double click, up therefore gives one click and one double-click message.
        if (input.trayDoubleClicked)
            input.trayDoubleClicked = false;
        else if (card != nullptr)
            KvObject::messageWithInteger(card, KvNAME("statusIconClick"), button);
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        input.trayDoubleClicked = true;
        if (card != nullptr)
            KvObject::messageWithInteger(card, KvNAME("statusIconDoubleClick"), button);
        break;
    default: break;
    }
    Handled();
    return 0;
}

LRESULT ActivateApplication(KvWinScreen &screen, WPARAM wParam) {
    KvWinInputState &input = screen.input();
    bool active = wParam != 0;
    // A notice that repeats the known state is dropped, so "suspend" and "resume" are not sent
    // twice in a row.
    if (active == input.applicationActive)
        return 0;
    KvWinStackWindowsHidePalettes(!active);
    if (KvObject *card = CurrentCardOfDefaultStack())
        KvObject::message(card, KvNAME(active ? "resume" : "suspend"), nullptr, true, false, false);
    input.applicationActive = active;
    return 0;
}

} // namespace

void KvWinScreen::startMousePollTimer() {
    // A nonzero field means a timer is pending, so at most one runs however often this is called.
    // It fires once after 500 ms. timeSetEvent returns 0 on failure, so the next call simply tries
    // again.
    if (m_mousePollTimer == 0)
        m_mousePollTimer = timeSetEvent(500, 100, MousePollFired, 0, TIME_ONESHOT);
}

// Splits at blanks, except within an argument that begins with a quote. The text app "my docs\a" b
// gives app, my docs/a and b, since backslashes become slashes everywhere, quoted or not. A quote
// in the middle of an argument is an ordinary character. An odd last byte is dropped: 5 bytes give
// 2 units.
std::vector<std::u16string> KvWinRelaunchArguments(const void *data, uint32_t byteCount) {
    std::u16string text;
    const auto *bytes = static_cast<const uint8_t *>(data);
    // Whole UTF-16 units only, and no further than the count says.
    for (uint32_t at = 0; data != nullptr && at + 1 < byteCount; at += 2)
        text += char16_t(bytes[at] | (bytes[at + 1] << 8));
    // Text ends at a NUL, as the string would.
    text = text.substr(0, text.find(u'\0'));
    for (char16_t &c : text)
        if (c == u'\\')
            c = u'/';
    std::vector<std::u16string> arguments;
    size_t at = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (at < text.size()) {
        while (at < text.size() && blank(text[at]))
            at++;
        if (at >= text.size())
            break;
        size_t end;
        std::u16string argument;
        if (text[at] == u'"') {
            // A quote that is never closed takes the rest of the text.
            end = text.find(u'"', at + 1);
            if (end == std::u16string::npos)
                end = text.size();
            argument = text.substr(at + 1, end - at - 1);
            at = end < text.size() ? end + 1 : end;
        } else {
            end = at;
            while (end < text.size() && !blank(text[end]))
                end++;
            argument = text.substr(at, end - at);
            at = end;
        }
        // A pair of quotes with nothing between them yields no argument.
        if (!argument.empty())
            arguments.push_back(argument);
    }
    return arguments;
}

LRESULT KvWinWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWinScreen *screen = KvWinGetScreen();
    if (screen == nullptr || g_dispatcher == nullptr)
        return DefaultProcessing(window, message, wParam, lParam);
    // Worked out for every message, but lParam holds a position only for the mouse messages, and
    // only their handlers receive the point.
    KvPoint point = screen->screenToLogicalPoint(
        KvPoint{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)});
    if (g_winCurrentEvent == nullptr)
        g_winCurrentEvent = &s_defaultRecord;
    bool hidden = window == screen->hiddenWindow();
    KvSslFeedEntropy(message, wParam, lParam);

    switch (message) {
    case WM_MOVE:
    case WM_SIZE: {
        KvStack *stack = StackOf(window);
        if (stack == nullptr)
            return 0;
        // wParam 1 is SIZE_MINIMIZED. Coming back from that state, the dispatcher takes the new
        // geometry before the stack is uniconified.
        if (message == WM_SIZE && wParam == 1) {
            stack->iconify();
        } else if (stack->isIconic()) {
            g_dispatcher->configure(IdOf(window));
            stack->uniconify();
        } else {
            g_dispatcher->configure(IdOf(window));
        }
        Handled();
        return 0;
    }
    case WM_SETFOCUS:
        if (!Dispatching())
            return Save(*screen, window, message, wParam, lParam);
        // Asks for the focus as it is now, because a saved message may be handled after the focus
        // has moved on.
        g_dispatcher->keyFocus(IdOf(GetFocus()));
        Handled();
        return 0;
    case WM_KILLFOCUS:
        if (!Dispatching())
            return Save(*screen, window, message, wParam, lParam);
        g_dispatcher->keyUnfocus(IdOf(window));
        Handled();
        return 0;
    case WM_CLOSE:
        // Not passed to the default processing, which would destroy the window; the dispatcher
        // decides what the request leads to.
        g_dispatcher->closeRequest(IdOf(window));
        Handled();
        return 0;
    case WM_ERASEBKGND: return 0;
    case WM_GETMINMAXINFO:
        if (KvStack *stack = StackOf(window)) {
            KvWinStackWindowsSizeLimits(stack, *reinterpret_cast<MINMAXINFO *>(lParam));
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
        // A window without a stack is only validated. Without that its update region would never
        // empty and Windows would keep sending WM_PAINT.
        if (KvStack *stack = StackOf(window))
            KvWinStackWindowsPaint(stack, window);
        else
            ValidateRect(window, nullptr);
        return 0;
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
        // These broadcasts reach every top-level window, so only the hidden one reacts and the
        // displays are read once.
        if (hidden)
            screen->displaysChanged(true);
        return 0;
    case WM_ACTIVATEAPP: return ActivateApplication(*screen, wParam);
    case WM_CANCELMODE:
        // A grab is ended as if Escape had been pressed and released. Afterwards the pointer is
        // moved to -1,-1 with no stack under it, so that nothing stays marked as being under the
        // mouse.
        if (screen->pointerGrabbed()) {
            KvAutoString escape = TextOf(0x1B);
            g_dispatcher->keyDown(IdOf(window), escape, 0xFF1B);
            g_dispatcher->keyUp(IdOf(window), escape, 0xFF1B);
            Handled();
            screen->clearPointerGrab();
            screen->setMouseStack(nullptr, KvPoint{-1, -1});
            g_dispatcher->mouseMove(IdOf(window), -1, -1);
        }
        return 0;
    case WM_SETCURSOR:
        // Outside the client area a live, ungrabbed pointer is left to Windows, which shows its
        // own cursors for borders and captions.
        if (!g_winCurrentEvent->live || screen->pointerGrabbed() || (lParam & 0xFFFF) == HTCLIENT) {
            KvPoint position;
            KvObject *previous = screen->queryMouseStack(position);
            KvStack *stack = StackOf(window);
            // The new stack is recorded before the messages go out, and the old one is told of the
            // leave before the new one hears of the enter. Nothing is sent if the stack is the
            // same.
            screen->setMouseStack(stack, position);
            if (stack != nullptr) {
                stack->resetCursor(true);
                screen->startMousePollTimer();
            }
            if (previous == stack)
                return 0;
            if (previous != nullptr)
                previous->mouseLeave();
            if (stack != nullptr)
                stack->mouseEnter();
            return 0;
        }
        return DefaultProcessing(window, message, wParam, lParam);
    case WM_COPYDATA: return Relaunch(window, lParam);
    case WM_INPUTLANGCHANGE: {
        // The low word of lParam names the language, and its ANSI code page comes back as text,
        // "1252" for example. The system's code page is used when the lookup fails. Character
        // converts typed bytes with the result.
        char page[8] = {};
        uint32_t input = GetACP();
        if (GetLocaleInfoA(DWORD(lParam & 0xFFFF), LOCALE_IDEFAULTANSICODEPAGE, page, sizeof page) > 0)
            input = uint32_t(strtoul(page, nullptr, 10));
        screen->setCodePages(GetACP(), input);
        return 0;
    }
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE: return MouseMove(*screen, window, message, wParam, lParam, point);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return KeyPress(*screen, window, message, wParam, lParam);
    case WM_KEYUP:
    case WM_SYSKEYUP: return KeyRelease(*screen, window, message, wParam, lParam);
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_IME_CHAR: return Character(*screen, window, message, wParam, lParam);
    case WM_DEADCHAR:
    // Nothing is sent for the accent itself. The flag lasts until the next KeyPress clears it, and
    // Character consults it when choosing code and phases.
    case WM_SYSDEADCHAR: screen->input().deadKeyPending = true; return 0;
    case WM_TIMER: Handled(); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: return MouseButton(*screen, window, message, wParam, lParam, point);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: return Wheel(*screen, message, wParam);
    case WM_CAPTURECHANGED:
        // Losing the capture during a grab cancels it with Escape, sent straight to the stack here
        // and not through the dispatcher.
        if (screen->input().captureWindow != nullptr && screen->pointerGrabbed()) {
            if (KvStack *stack = StackOf(window)) {
                KvAutoString escape = TextOf(0x1B);
                stack->keyDown(escape, 0xFF1B);
                stack->keyUp(escape, 0xFF1B);
                stack->mouseLeave();
            }
            screen->clearPointerGrab();
            Handled();
        }
        // Cleared for any loss of capture, grabbed or not; MouseMove starts no drag while it is
        // null.
        screen->input().captureWindow = nullptr;
        return 0;
    case WM_POWERBROADCAST:
        if (g_systemInterface != nullptr)
            if (auto *service =
                    static_cast<KvWindowsSystemInterface *>(g_systemInterface->queryInterface(kKvSystemServiceWindows)))
                service->resetTimer();
        return 1;
    case WM_USER:
        // wParam 0 is addMessage's wake-up; others are socket events.
        if (wParam != 0)
            KvWinSocketWindowEvent(wParam, lParam);
        Handled();
        return 0;
    case kTrayCallback: return TrayCallback(*screen, lParam);
    // Posted by MousePollFired, so the poll runs on the window's own thread.
    case WM_APP: return MousePoll(*screen);
    default: return DefaultProcessing(window, message, wParam, lParam);
    }
}
