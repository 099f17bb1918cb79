// The wait and the message pump: the engine's own work interleaved with
// the queue, one message (or one saved message) a step, and the polls
// (abort key, buttons, clicks, keys down, flushing) over the saved list.
#include <algorithm>
#include <cfloat>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/main_loop.h"
#include "engine/core/notification_queue.h"
#include "engine/core/object_services.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "platform/windows/engine/win_screen.h"

namespace {

// The largest wait the queue takes below INFINITE.
constexpr double kLongestWaitMs = 4294967294.0;
// In seconds, like the engine's clock: at least 9 ms between two readings of the mouse buttons.
constexpr double kButtonPollInterval = 0.009;
constexpr uint32_t kStackFlagCantAbort = 1u << 16;

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// The queued message's tick base: rebased on first use and at wrap-around.
DWORD s_baseTick = 0xFFFFFFFFu;
// The engine time paired with s_baseTick. A message stamped 250 ticks after the base counts as
// s_baseTime + 0.25 seconds.
double s_baseTime = 0;

bool Pressed(int key) {
    // The top bit of the returned SHORT means the key is down now, which makes the value negative.
    return GetAsyncKeyState(key) < 0;
}

// Windows sends a double-click message in place of the second button-down, so both count as a
// press. Button 0 stands for any of the three; 2 is the middle and 3 the right.
bool IsPress(UINT message, uint16_t button) {
    switch (button) {
    case 0:
        return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
               message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
    case 1: return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
    case 2: return message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
    case 3: return message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK;
    default: return false;
    }
}

bool IsRelease(UINT message, uint16_t button) {
    switch (button) {
    case 0: return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
    case 1: return message == WM_LBUTTONUP;
    case 2: return message == WM_MBUTTONUP;
    case 3: return message == WM_RBUTTONUP;
    default: return false;
    }
}

// Relies on the down, up and double-click messages of a button having consecutive numbers.
// Whatever is neither left nor middle gets the right button's bit, so callers must pass button
// messages only.
uint32_t StateBit(UINT message) {
    if (message >= WM_LBUTTONDOWN && message <= WM_LBUTTONDBLCLK)
        return 1;
    if (message >= WM_MBUTTONDOWN && message <= WM_MBUTTONDBLCLK)
        return 2;
    return 4;
}

// System key messages match kind 0 alone; kinds 3 and 4 cover just the plain key messages.
bool FlushMatches(uint16_t kind, UINT message) {
    switch (kind) {
    case 0: return true;
    case 1: return IsPress(message, 0);
    case 2: return IsRelease(message, 0);
    case 3: return message == WM_KEYDOWN || message == WM_CHAR;
    case 4: return message == WM_KEYUP;
    case 5:
    case 6: return message == 0;
    default: return false;
    }
}

} // namespace

// Handles at most one message, fresh or replayed. The event record on this stack frame is
// published through g_winCurrentEvent while the message is delivered, and the abort, input and
// handled results are read from it afterwards.
bool KvWinScreen::pumpOneEvent(double timeout, bool dispatching, bool, bool &r_abort, bool &r_inputHandled) {
    // Delivery can pump again, so the outer record is kept and put back at the end. Any new early
    // return must restore it too, or the global would point at a dead stack frame.
    KvWinEventRecord *saved = g_winCurrentEvent;
    KvWinEventRecord record = {dispatching, false, false, false, true, 2, 0};
    g_winCurrentEvent = &record;
    if (!m_wheelRegistered) {
        RegisterWindowMessageW(u"MSWHEEL_ROLLMSG");
        m_wheelRegistered = true;
    }
    MSG message = {};
    bool have = false;
    // Saved messages are replayed only when dispatching, oldest first and ahead of the system
    // queue. A non-dispatching call reads the queue even when the list has entries.
    if (!dispatching || m_saved.empty()) {
        have = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
        if (!have && timeout != 0) {
            // Seconds become milliseconds, so 0.25 waits 250. The upper clamp keeps a huge timeout
            // from overflowing the DWORD or turning into INFINITE.
            double milliseconds = std::clamp(timeout * 1000.0, 0.0, kLongestWaitMs);
            DWORD count = m_wakeHandle != nullptr ? 1 : 0;
            // The wait can also end because of the wake handle, so the queue is peeked again and
            // may still be empty.
            if (MsgWaitForMultipleObjects(count, &m_wakeHandle, FALSE, DWORD(milliseconds), QS_ALLINPUT) !=
                WAIT_TIMEOUT)
                have = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
        }
    } else {
        KvWinSavedMessage replay = m_saved.front();
        m_saved.pop_front();
        // Marks the message as replayed, which makes queryModifiers answer from the stored
        // modifiers instead of the keyboard.
        record.live = false;
        // Needed for saved character messages, which skip the key branch below and so would have
        // no key code.
        record.keyCode = int32_t(replay.keyCode);
        m_input.modifiers = replay.modifiers;
        g_lastModifiers = replay.modifiers;
        message = MSG{replay.window, replay.message, replay.wParam, replay.lParam, replay.time, {0, 0}};
        have = true;
    }
    if (have) {
        g_lastEventTime = message.time;
        if (IsKeyMessage(message.message)) {
            record.keyCode = int32_t(KvWinKeyTranslate(*this, message.wParam, message.lParam));
            record.keyPhase = message.message == WM_KEYUP || message.message == WM_SYSKEYUP ? 1 : 0;
            g_lastModifiers = m_input.modifiers;
            // TranslateMessage posts the character to the queue. Taking it out at once lets it
            // replace the key message while the record still holds the code and phase of that key.
            TranslateMessage(&message);
            bool system = message.message == WM_SYSKEYDOWN || message.message == WM_SYSKEYUP;
            MSG character;
            if (g_dispatcher != nullptr && g_dispatcher->findStackForWindow(KvWindowId(
                                               reinterpret_cast<uintptr_t>(message.hwnd))) != nullptr &&
                PeekMessageW(&character, message.hwnd, system ? WM_SYSCHAR : WM_CHAR,
                             system ? WM_SYSDEADCHAR : WM_DEADCHAR, PM_REMOVE))
                message = character;
        }
        bool stackWindow =
            g_dispatcher != nullptr &&
            g_dispatcher->findStackForWindow(KvWindowId(reinterpret_cast<uintptr_t>(message.hwnd))) != nullptr;
        // When dispatching, stack windows get the message by a direct call to the engine's window
        // procedure; everything else goes through the system's dispatch.
        if (dispatching && stackWindow)
            KvWinWindowProc(message.hwnd, message.message, message.wParam, message.lParam);
        else
            DispatchMessageW(&message);
    }
    r_abort = record.abort;
    r_inputHandled = record.inputHandled;
    bool handled = record.handled;
    g_winCurrentEvent = saved;
    return handled;
}

// Each pass runs engine work, picks how long it may sleep, then handles one engine event or pumps
// one message. It returns true when the wait was aborted or the engine is quitting, and false when
// time ran out or, with anyEvent, something happened.
bool KvWinScreen::wait(double duration, bool dispatching, bool anyEvent) {
    if (g_objectServices != nullptr)
        g_objectServices->pushDeletionFrame(dispatching);
    // The depth and the deletion frame are undone after the loop, so leave the loop by break and
    // not by return.
    g_waitDepth++;
    double now = currentTime();
    double deadline = now + std::max(duration, 0.0);
    bool result = false;
    for (;;) {
        runRunloopActions();
        deliverSignals();
        KvModeNotify(kKvModeNotifyWaitPass);
        // Notifications are dispatched on every pass, but they end the wait only if the caller
        // asked for any event.
        if (KvNotifyDispatch(dispatching) && anyEvent)
            break;
        // The sleep may last until the deadline or the first pending message, whichever is
        // earlier.
        double next = deadline;
        if (m_messages.count() > 0)
            next = std::min(next, m_messages.at(0).time);
        // Stands for an empty queue: it is later than any deadline, so pending messages get their
        // turn.
        double messageTime = DBL_MAX;
        MSG queued;
        if (PeekMessageA(&queued, nullptr, 0, 0, PM_NOREMOVE)) {
            if (s_baseTick > queued.time) {
                s_baseTime = now;
                s_baseTick = GetTickCount();
            }
            messageTime = double(queued.time - s_baseTick) / 1000.0 + s_baseTime;
        }
        double timeout;
        bool pendingRan = false;
        // Pending engine messages run first only when the queued message is later than the next
        // due time. If one ran, the timeout is 0 and the queue is polled without sleeping.
        if (messageTime > next) {
            double wake = deadline;
            pendingRan = handlePendingMessages(now, wake, dispatching);
            timeout = pendingRan ? 0 : wake - now;
        } else {
            timeout = next - now;
        }
        // A due time already passed gives a negative difference, which becomes a plain poll.
        timeout = std::max(timeout, 0.0);
        // Checked before pumping, so a quit set by the work above does not sleep first.
        if (g_quitFlag) {
            result = true;
            break;
        }
        bool abort = false;
        // An engine event takes the place of the pump in this pass; messages are pumped once no
        // event was dispatched.
        if (dispatching && KvEventQueueDispatchNext()) {
            if (anyEvent)
                break;
        } else {
            bool inputHandled = false;
            bool handled = pumpOneEvent(timeout, dispatching, anyEvent, abort, inputHandled);
            if (anyEvent && (handled || pendingRan))
                break;
        }
        if (abort || g_quitFlag) {
            result = true;
            break;
        }
        if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
            KvRunDeferredActions(kKvDeferredActionRedraw);
        now = currentTime();
        // Tested at the end, so a wait of zero or negative duration still makes one full pass.
        if (!(now < deadline))
            break;
    }
    g_waitDepth--;
    if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
        KvRunDeferredActions(kKvDeferredActionRedraw);
    if (g_objectServices != nullptr)
        g_objectServices->popDeletionFrame(dispatching);
    return result || g_quitFlag;
}

// The range decides only when to stop: each step pumps the next message of the whole queue,
// without dispatching, until none in the range is left. A range of 0 to 0 means no filter. False
// means a pumped message asked for an abort.
bool KvWinScreen::saveQueued(UINT first, UINT last) {
    MSG queued;
    while (PeekMessageW(&queued, nullptr, first, last, PM_NOREMOVE)) {
        bool abort = false, inputHandled = false;
        pumpOneEvent(0, false, false, abort, inputHandled);
        if (abort)
            return false;
    }
    return true;
}

bool KvWinScreen::getAbortKey() {
    // Reading and clearing the flag in one atomic step means each request is served once, and
    // calls in between return cheaply.
    if (!__atomic_exchange_n(&g_abortKeyCheckDue, false, __ATOMIC_RELAXED))
        return false;
    bool found = !saveQueued(WM_KEYDOWN, WM_KEYDOWN);
    bool control = Pressed(VK_CONTROL);
    // The scan goes on after a match, so several presses of Ctrl+Break or Ctrl+period make one
    // abort and none is replayed later.
    for (auto at = m_saved.begin(); at != m_saved.end();) {
        if (at->message == WM_KEYDOWN &&
            (at->wParam == WPARAM(VK_CANCEL) || (at->wParam == WPARAM(VK_OEM_PERIOD) && control))) {
            at = m_saved.erase(at);
            found = true;
        } else {
            ++at;
        }
    }
    if (!found)
        return false;
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    // A missing default stack does not block the abort. When it is blocked, the request is kept in
    // g_interrupt and the caller carries on.
    if (g_allowInterrupts && (stack == nullptr || !stack->getFlag(kStackFlagCantAbort)))
        return true;
    g_interrupt = 1;
    return false;
}

uint16_t KvWinScreen::queryModifiers() {
    // A replayed message keeps the modifiers it arrived with.
    if (g_winCurrentEvent != nullptr && !g_winCurrentEvent->live)
        return m_input.modifiers;
    uint16_t modifiers = 0;
    if (Pressed(VK_SHIFT))
        modifiers |= 1;
    if (Pressed(VK_CONTROL))
        modifiers |= 2;
    if (Pressed(VK_MENU))
        modifiers |= 4;
    // The low bit of GetKeyState is the toggle state, so this reports caps lock being on, not its
    // key being held. Shift with caps lock gives 1 + 128 = 129.
    if ((GetKeyState(VK_CAPITAL) & 1) != 0)
        modifiers |= 128;
    return modifiers;
}

bool KvWinScreen::getMouseButtonState(uint16_t button) {
    double now = currentTime();
    // A caller polling in a tight loop is made to wait here, which keeps messages and pending work
    // moving. If that wait is aborted, the button reads as up.
    if (now - m_lastButtonPoll < kButtonPollInterval) {
        if (wait(kButtonPollInterval, false, false))
            return false;
        now = currentTime();
    }
    m_lastButtonPoll = now;
    // GetAsyncKeyState reports physical buttons, so a swapped mouse needs the mapping undone:
    // button 1 then reads VK_RBUTTON.
    bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    int primary = swapped ? VK_RBUTTON : VK_LBUTTON, secondary = swapped ? VK_LBUTTON : VK_RBUTTON;
    switch (button) {
    case 0: return Pressed(primary) || Pressed(VK_MBUTTON) || Pressed(secondary);
    case 1: return Pressed(primary);
    case 2: return Pressed(VK_MBUTTON);
    case 3: return Pressed(secondary);
    default: return false;
    }
}

// Looks for a complete click, a press followed by its release, among the saved messages. The
// reported point is where the button was released.
bool KvWinScreen::getMouseClick(uint16_t button, KvPoint &r_point) {
    if (!saveQueued(WM_MOUSEMOVE, WM_MOUSEHWHEEL))
        return false;
    auto press = std::find_if(m_saved.begin(), m_saved.end(),
                              [&](const KvWinSavedMessage &saved) { return IsPress(saved.message, button); });
    if (press == m_saved.end())
        return false;
    // With no release yet, the button stays marked as down and the press stays in the list, so a
    // later call can find it again.
    m_input.buttons |= StateBit(press->message);
    // Starting after the press keeps an older, unrelated release from completing the click.
    auto release = std::find_if(press + 1, m_saved.end(),
                                [&](const KvWinSavedMessage &saved) { return IsRelease(saved.message, button); });
    if (release == m_saved.end())
        return false;
    m_input.buttons &= ~StateBit(release->message);
    // The low word is x and the high word y, both signed: 0x0014FFF6 gives x -10 and y 20. Without
    // the int16_t casts, points left of or above the window would turn into large positive
    // numbers.
    KvPoint point = screenToLogicalPoint(
        KvPoint{int16_t(release->lParam & 0xFFFF), int16_t((release->lParam >> 16) & 0xFFFF)});
    KvPoint ignored;
    setClickStack(queryMouseStack(ignored), point);
    r_point = point;
    size_t releaseAt = size_t(release - m_saved.begin());
    m_saved.erase(m_saved.begin() + std::ptrdiff_t(releaseAt));
    m_saved.erase(press);
    return true;
}

void KvWinScreen::flushEvents(uint16_t kind) {
    // Empties the system queue through the non-dispatching pump first, with no filter, before the
    // saved list is searched.
    saveQueued(0, 0);
    m_saved.erase(std::remove_if(m_saved.begin(), m_saved.end(),
                                 [&](const KvWinSavedMessage &saved) { return FlushMatches(kind, saved.message); }),
                  m_saved.end());
}

bool KvWinScreen::getKeysDown(KvListRef &r_keys) {
    BYTE state[256];
    KvAutoList keys;
    if (!KvListCreateMutable(',', keys.OutRef()))
        return false;
    if (GetKeyboardState(state)) {
        uint16_t modifiers = queryModifiers();
        // Caps lock selects the shifted codes just as the shift key does.
        bool shifted = (modifiers & (1 | 128)) != 0;
        for (uint32_t key = 0; key < 256; key++) {
            // The top bit means held down; the low bit is a toggle and is ignored, so caps lock
            // being on does not list its key.
            if ((state[key] & 0x80) == 0)
                continue;
            // Code 0 marks a key to leave out of the list.
            uint32_t code = KvWinKeyTableCode(key, shifted);
            if (code != 0 && !KvListAppendFormat(keys, "%u", code))
                return false;
        }
    }
    // Take gives up the auto's ownership, because the call releases the mutable list itself;
    // passing the auto directly would release it twice.
    return KvListCopyAndRelease(keys.Take(), r_keys);
}
