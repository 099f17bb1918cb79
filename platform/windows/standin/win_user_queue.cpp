// The process's one message queue: posted messages (any thread), messages
// sent by other processes, window timers, key and button state, focus,
// capture, the cursor, the multimedia timers and socket notifications.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/windows/standin/win_handles.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_presenter.h"
#include "platform/windows/standin/win_user_internal.h"

namespace {

// WM_TIMER is never stored in the posted queue: it is made when a peek finds the timer due. Window
// and id together name a timer, and due is a tick count that may wrap, so it is compared by signed
// difference.
struct Timer {
    HWND window;
    uintptr_t id;
    UINT interval;
    DWORD due;
};

// Readiness reported by poll lasts until the socket is served, so waiting holds back a second
// notification until Taken sees the first one leave the queue.
struct AsyncSocket {
    HWND window;
    UINT message;
    long events;
    bool waiting; // a notification is in the queue
};

// The mutex guards posted, sent, the creation of wake, and the result and done fields of sent
// messages. The key states that Post changes and the screen's pointer are atomic instead, so they
// are reached without the lock.
struct Queue {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<MSG> posted;
    std::deque<KvStandinSentMessage *> sent;
    // An eventfd that poll can watch beside sockets and handles, which a condition variable could
    // not offer. It stays -1 until EnsureWake makes it.
    int wake = -1;
    // Engine thread only from here on.
    std::vector<Timer> timers;
    std::map<uintptr_t, AsyncSocket> sockets;
    // State as of the last message taken from the queue, bit 0x80 for down and 0x01 for the
    // toggle. It trails asyncKeys, which Post moves as soon as a message is posted.
    BYTE keys[256] = {};
    std::atomic<BYTE> asyncKeys[256] = {};
    DWORD messageTime = 0;
    HWND focus = nullptr;
    HWND capture = nullptr;
    POINT cursor = {0, 0};
    std::map<std::u16string, UINT> registered;
    KvStandinWinPresenter *presenter = nullptr;
    // Key messages from the screen whose characters TranslateMessage posts.
    struct KeyCharacters {
        MSG key;
        std::u16string characters;
        bool dead;
    };
    std::deque<KeyCharacters> keyCharacters;
    // The screen's pointer, once it has told where it is.
    std::atomic<bool> screenPointerKnown{false};
    // Holds x in the high 32 bits and y in the low 32, so that one atomic read never mixes the x
    // of one position with the y of another.
    std::atomic<int64_t> screenPointer{0};
};

Queue &TheQueue() {
    static Queue queue;
    return queue;
}

// The eventfd keeps its count until it is read, so a wake that comes just before the engine thread
// enters poll still ends that poll at once.
void Wake(Queue &queue) {
    if (queue.wake < 0)
        return;
    uint64_t one = 1;
    (void)!write(queue.wake, &one, sizeof one);
}

// Called before the first post, send or wait. The lock keeps two threads from each making a
// descriptor; EFD_NONBLOCK keeps a read of an empty counter from blocking.
void EnsureWake(Queue &queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.wake < 0)
        queue.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// A null window accepts messages for every window, and the range 0 to 0 accepts every message
// number. Otherwise both ends of the range are included.
bool Matches(const MSG &message, HWND window, UINT first, UINT last) {
    if (window != nullptr && message.hwnd != window)
        return false;
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

// The key a key or button message moves, and whether it goes down.
bool KeyOfMessage(const MSG &message, int &r_key, bool &r_down) {
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: r_key = int(message.wParam & 0xFF); r_down = true; return true;
    case WM_KEYUP:
    case WM_SYSKEYUP: r_key = int(message.wParam & 0xFF); r_down = false; return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: r_key = VK_LBUTTON; r_down = true; return true;
    case WM_LBUTTONUP: r_key = VK_LBUTTON; r_down = false; return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: r_key = VK_RBUTTON; r_down = true; return true;
    case WM_RBUTTONUP: r_key = VK_RBUTTON; r_down = false; return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: r_key = VK_MBUTTON; r_down = true; return true;
    case WM_MBUTTONUP: r_key = VK_MBUTTON; r_down = false; return true;
    default: return false;
    }
}

// Traced from 0x00: a press gives 0x81, a repeat leaves 0x81, the release gives 0x01, the next
// press 0x80 and its release 0x00. The toggle bit thus changes only when the key goes from up to
// down.
BYTE Moved(BYTE state, bool down) {
    if (!down)
        return BYTE(state & 0x01);
    // A press toggles (Caps Lock's light); a repeat does not.
    return BYTE(0x80 | ((state & 0x80) != 0 ? state & 0x01 : (state & 0x01) ^ 0x01));
}

// Brings the engine thread's state up to date with a message that has left the queue. Peek calls
// it only on removal, so looking at a message without taking it moves no key and frees no socket.
void Taken(Queue &queue, const MSG &message) {
    queue.messageTime = message.time;
    int key = 0;
    bool down = false;
    if (KeyOfMessage(message, key, down))
        queue.keys[key] = Moved(queue.keys[key], down);
    // The halves of lParam are signed: 0xFFFF becomes -1, which a captured mouse can give left of
    // or above the window. The wheel message lies outside this range and leaves the cursor alone.
    if (message.message >= WM_MOUSEMOVE && message.message <= WM_MBUTTONDBLCLK)
        queue.cursor = POINT{int16_t(message.lParam & 0xFFFF), int16_t((message.lParam >> 16) & 0xFFFF)};
    // Any message's wParam may happen to equal a socket number, so the message number and window
    // must match as well before the socket may notify again.
    auto socket = queue.sockets.find(message.wParam);
    if (socket != queue.sockets.end() && socket->second.message == message.message &&
        socket->second.window == message.hwnd)
        socket->second.waiting = false;
}

// Accepts a null window or a window of this process, and fails with ERROR_INVALID_WINDOW_HANDLE
// for the rest. The message is stamped with its time here, so GetMessageTime later tells when it
// was posted, not when it was taken.
BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && KvStandinWindowProcess(window) != DWORD(getpid())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Queue &queue = TheQueue();
    EnsureWake(queue);
    MSG posted = {window, message, wParam, lParam, GetTickCount(), {0, 0}};
    int key = 0;
    bool down = false;
    // Moved at posting time, so GetAsyncKeyState sees a press that still waits in the queue while
    // GetKeyState does not.
    if (KeyOfMessage(posted, key, down))
        queue.asyncKeys[key] = Moved(queue.asyncKeys[key], down);
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.posted.push_back(posted);
    }
    // Comes after the push, so that a woken wait finds the message when it checks the queue again.
    Wake(queue);
    return TRUE;
}

// Answers each waiting sender in the order of arrival. The lock is dropped while a procedure runs,
// because the procedure may itself post or peek; its message is already off the list by then, so a
// nested peek cannot run it twice.
void RunSentMessages(Queue &queue) {
    for (;;) {
        KvStandinSentMessage *message = nullptr;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.sent.empty())
                return;
            message = queue.sent.front();
            queue.sent.pop_front();
        }
        LRESULT result = 0;
        WNDPROC procedure = nullptr;
        bool unicode = false;
        // With no such window the procedure is skipped, but the message is still answered with 0,
        // or its sender would block for good.
        if (KvStandinWindowProcedure(message->window, procedure, unicode)) {
            // A pointer from another process means nothing here, so WM_COPYDATA gets a structure
            // built around the received bytes. It lives on this stack and is valid only until the
            // procedure returns.
            COPYDATASTRUCT copy = {message->copyKind, DWORD(message->data.size()), message->data.data()};
            LPARAM lParam = message->message == WM_COPYDATA ? reinterpret_cast<LPARAM>(&copy) : message->lParam;
            result = procedure(message->window, message->message, message->wParam, lParam);
        }
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            // Once done is set and the lock released, the sender may return and destroy the
            // message, so it must not be touched after this block.
            message->result = result;
            message->done = true;
        }
        queue.answered.notify_all();
    }
}

// The socket's readiness as one notification, or 0.
LPARAM SocketEvent(uintptr_t socket, const AsyncSocket &entry, short revents) {
    // Error and hang-up are looked at before readability, so a socket that wants FD_CLOSE hears of
    // a broken connection even with data left. The pending error goes in the high 16 bits and the
    // event in the low 16; a plain hang-up has 0 above.
    if ((revents & (POLLERR | POLLHUP)) != 0 && (entry.events & FD_CLOSE) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(int(socket), SOL_SOCKET, SO_ERROR, &error, &length);
        return LPARAM(FD_CLOSE | (uint32_t(error & 0xFFFF) << 16));
    }
    // One call yields one event, in a fixed order: a socket that is both readable and writable and
    // wants both gets FD_READ now, and FD_WRITE only from a later poll.
    if ((revents & POLLIN) != 0) {
        if ((entry.events & FD_READ) != 0)
            return FD_READ;
        if ((entry.events & FD_ACCEPT) != 0)
            return FD_ACCEPT;
        if ((entry.events & FD_CLOSE) != 0)
            return FD_CLOSE;
    }
    if ((revents & POLLPRI) != 0 && (entry.events & FD_OOB) != 0)
        return FD_OOB;
    if ((revents & POLLOUT) != 0) {
        if ((entry.events & FD_WRITE) != 0)
            return FD_WRITE;
        if ((entry.events & FD_CONNECT) != 0)
            return FD_CONNECT;
    }
    return 0;
}

// FD_CLOSE asks for POLLIN because a peer's orderly shutdown shows up as a readable socket. Errors
// and hang-ups need no bit, as poll reports them unasked.
short SocketPollEvents(long events) {
    short wanted = 0;
    if ((events & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0)
        wanted |= POLLIN;
    if ((events & (FD_WRITE | FD_CONNECT)) != 0)
        wanted |= POLLOUT;
    if ((events & FD_OOB) != 0)
        wanted |= POLLPRI;
    return wanted;
}

// Posts what the registered sockets are ready for; true when any was.
bool PostSocketReadiness(Queue &queue, const std::vector<pollfd> &polled, size_t from) {
    bool any = false;
    for (size_t index = from; index < polled.size(); index++) {
        // Entries before from are the wake descriptor and the caller's handles, which the wait
        // deals with itself.
        if (polled[index].revents == 0)
            continue;
        auto found = queue.sockets.find(uintptr_t(polled[index].fd));
        if (found == queue.sockets.end() || found->second.waiting)
            continue;
        LPARAM event = SocketEvent(found->first, found->second, polled[index].revents);
        if (event == 0)
            continue;
        // Set before posting, and cleared by Taken when that message is removed. Until then the
        // wait leaves this socket out of its poll.
        found->second.waiting = true;
        Post(found->second.window, found->second.message, found->first, event);
        any = true;
    }
    return any;
}

bool QueueHasInput(Queue &queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    return !queue.posted.empty() || !queue.sent.empty();
}

// The first due timer's message; false when none is due.
bool TakeDueTimer(Queue &queue, HWND window, UINT first, UINT last, bool remove, MSG &r_message) {
    DWORD now = GetTickCount();
    for (Timer &timer : queue.timers) {
        // The signed difference survives the wrap of the tick count: with now 0xFFFFFFF0 and due
        // 0x00000010 it is -32, so the timer is not yet due, where a plain comparison would fire
        // it early.
        if (int32_t(now - timer.due) < 0)
            continue;
        MSG message = {timer.window, WM_TIMER, timer.id, 0, now, {0, 0}};
        if (!Matches(message, window, first, last))
            continue;
        // Counted from now and not from the old due time, so missed ticks are not made up. A timer
        // of 100 ms due at 100 but first taken at 350 gives one message and is next due at 450.
        if (remove)
            timer.due = now + timer.interval;
        r_message = message;
        return true;
    }
    return false;
}

// The timeout for poll: -1 with no timers, meaning no limit, and 0 when one is already overdue.
int MillisecondsToNextTimer(Queue &queue) {
    if (queue.timers.empty())
        return -1;
    DWORD now = GetTickCount();
    int32_t soonest = INT32_MAX;
    for (const Timer &timer : queue.timers)
        soonest = std::min(soonest, std::max<int32_t>(0, int32_t(timer.due - now)));
    return soonest;
}

// Searches in a fixed order: messages sent by other processes are run, then posted messages,
// painting and timers are tried, and the first match is returned. Runs on the engine thread, and
// window procedures may be called from inside it.
BOOL Peek(MSG *r_message, HWND window, UINT first, UINT last, UINT remove) {
    Queue &queue = TheQueue();
    // Runs before the search, so that whatever it posts can be returned by this same call.
    if (queue.presenter != nullptr)
        queue.presenter->service();
    RunSentMessages(queue);
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (auto at = queue.posted.begin(); at != queue.posted.end(); ++at)
            if (Matches(*at, window, first, last)) {
                *r_message = *at;
                if ((remove & PM_REMOVE) != 0)
                    queue.posted.erase(at);
                found = true;
                break;
            }
    }
    // A shown window with something to paint gets WM_PAINT until it is
    // validated, after the posted messages and before the timers.
    HWND painting = nullptr;
    // Painting is asked for only when no posted message matched and the range can hold WM_PAINT. A
    // range of key messages fails the test, since its first number is above WM_PAINT; 0 to 0
    // passes. Nothing is removed here, so the message comes back until the window no longer needs
    // painting.
    if (!found && (first == 0 || first <= WM_PAINT) && (last == 0 || last >= WM_PAINT) &&
        (painting = KvStandinWindowNeedingPaint(window)) != nullptr) {
        *r_message = MSG{painting, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
        return TRUE;
    }
    if (!found && TakeDueTimer(queue, window, first, last, (remove & PM_REMOVE) != 0, *r_message))
        found = true;
    if (found && (remove & PM_REMOVE) != 0)
        Taken(queue, *r_message);
    return found ? TRUE : FALSE;
}

LRESULT Dispatch(const MSG *message) {
    WNDPROC procedure = nullptr;
    bool unicode = false;
    if (message == nullptr || !KvStandinWindowProcedure(message->hwnd, procedure, unicode))
        return 0;
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// Calls the procedure directly on the calling thread, past the queue, so it returns only when the
// message has been handled. An unknown window gives 0.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    bool unicode = false;
    if (!KvStandinWindowProcedure(window, procedure, unicode))
        return 0;
    return procedure(window, message, wParam, lParam);
}

// US keyboard characters of a key, unshifted and shifted; 0 for none.
char16_t CharacterOfKey(int key, bool shift, bool caps, bool control) {
    static const char kDigits[] = ")!@#$%^&*(";
    struct Oem {
        int key;
        char plain, shifted;
    };
    static const Oem kOem[] = {{VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
                               {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
                               {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},
                               {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'}};
    if (key >= 'A' && key <= 'Z') {
        // Control with a letter gives the control codes from 1: A is 1, C is 3, Z is 26. The other
        // keys give nothing with control.
        if (control)
            return char16_t(key - 'A' + 1);
        // Shift and Caps Lock cancel each other: with exactly one of them the letter is a capital,
        // with both or neither 32 is added for the small letter, 65 to 97 for A.
        return char16_t(shift != caps ? key : key + 32);
    }
    if (control)
        return 0;
    // The table is indexed by digit, so shifted 0 is ')' and shifted 1 is '!'.
    if (key >= '0' && key <= '9')
        return char16_t(shift ? kDigits[key - '0'] : key);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return char16_t('0' + key - VK_NUMPAD0);
    switch (key) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    default: break;
    }
    for (const Oem &oem : kOem)
        if (oem.key == key)
            return char16_t(shift ? oem.shifted : oem.plain);
    return 0;
}

// Wraps a file descriptor as a waitable handle. It has no destructor of its own that closes the
// descriptor, so closing it is left to whoever opened it.
struct DescriptorHandle : KvStandinObject {
    explicit DescriptorHandle(int descriptor) : fd(descriptor) {}
    int fd;
};

// Shared by the timer's thread and the table below, so it outlives its removal from the table
// while the thread still uses it.
struct MediaTimer {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

std::mutex s_mediaTimersMutex;
std::map<UINT, std::shared_ptr<MediaTimer>> s_mediaTimers;
// Starts at 1 because timeSetEvent returns 0 for failure.
UINT s_nextMediaTimer = 1;

} // namespace

// Only a pointer is queued, so x_message must stay in place until done is set; blocking here
// ensures that. There is no time limit: the answer comes when the engine thread next peeks, so
// calling this from the engine thread would hang it.
LRESULT KvStandinDeliverSentMessage(KvStandinSentMessage &x_message) {
    Queue &queue = TheQueue();
    EnsureWake(queue);
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.sent.push_back(&x_message);
    lock.unlock();
    Wake(queue);
    lock.lock();
    queue.answered.wait(lock, [&] { return x_message.done; });
    return x_message.result;
}

// For the engine thread. Messages sent by other processes stay in the list, since their senders
// are still blocked on an answer. Registered message numbers and the presenter stay too.
void KvStandinQueueReset(void) {
    Queue &queue = TheQueue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.posted.clear();
    }
    queue.timers.clear();
    queue.sockets.clear();
    queue.keyCharacters.clear();
    memset(queue.keys, 0, sizeof queue.keys);
    for (std::atomic<BYTE> &key : queue.asyncKeys)
        key = 0;
    queue.focus = nullptr;
    queue.capture = nullptr;
    queue.cursor = POINT{0, 0};
    queue.messageTime = 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam);
}

BOOL PeekMessageA(MSG *r_message, HWND window, UINT first, UINT last, UINT remove) {
    return Peek(r_message, window, first, last, remove);
}

BOOL PeekMessageW(MSG *r_message, HWND window, UINT first, UINT last, UINT remove) {
    return Peek(r_message, window, first, last, remove);
}

// Returns FALSE only for WM_QUIT. A wait may end for input outside the asked window or range, so
// the peek is repeated until something matches.
BOOL GetMessageW(MSG *r_message, HWND window, UINT first, UINT last) {
    while (!PeekMessageW(r_message, window, first, last, PM_REMOVE))
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0xFFFFFFFFu, QS_ALLINPUT);
    return r_message->message != WM_QUIT;
}

// The characters the screen gave the key message, posted ahead of what
// waits; false when it gave none.
bool TranslateFromScreen(Queue &queue, const MSG &message) {
    // The time is not compared, because the record was made with time 0. Where identical key
    // messages wait, the oldest record is used.
    auto found = std::find_if(queue.keyCharacters.begin(), queue.keyCharacters.end(), [&](const auto &entry) {
        return entry.key.hwnd == message.hwnd && entry.key.message == message.message &&
               entry.key.wParam == message.wParam && entry.key.lParam == message.lParam;
    });
    if (found == queue.keyCharacters.end())
        return false;
    bool system = message.message == WM_SYSKEYDOWN;
    UINT kind = found->dead ? (system ? WM_SYSDEADCHAR : WM_DEADCHAR) : (system ? WM_SYSCHAR : WM_CHAR);
    // Copied out first, since the erase below destroys the record.
    std::u16string characters = found->characters;
    // Older records go as well: their keys came earlier and were not translated, so their
    // characters are no longer wanted.
    queue.keyCharacters.erase(queue.keyCharacters.begin(), found + 1);
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Pushed to the front in reverse to keep the typing order: for "ab" first b and then a, which
    // leaves a, b. With no characters nothing is posted, yet the key counts as translated.
    for (auto character = characters.rbegin(); character != characters.rend(); ++character)
        queue.posted.push_front(MSG{message.hwnd, kind, WPARAM(*character), message.lParam, message.time, message.pt});
    return true;
}

// Posts the characters of a key press to the front of the queue, so they are read before later
// keys. The screen's own characters win; the US table serves only keys without a record.
BOOL TranslateMessage(const MSG *message) {
    if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    Queue &queue = TheQueue();
    if (TranslateFromScreen(queue, *message))
        return TRUE;
    // Uses the state as of the messages taken so far, which fits this key even when a later
    // release of Shift is already waiting.
    bool shift = (queue.keys[VK_SHIFT] & 0x80) != 0, caps = (queue.keys[VK_CAPITAL] & 0x01) != 0;
    // Control with Alt held is not taken as control, so Ctrl+Alt with a letter gives the letter
    // and not a control code.
    bool control = (queue.keys[VK_CONTROL] & 0x80) != 0 && (queue.keys[VK_MENU] & 0x80) == 0;
    char16_t character = CharacterOfKey(int(message->wParam & 0xFF), shift, caps, control);
    if (character == 0)
        return FALSE;
    MSG translated = {message->hwnd, message->message == WM_KEYDOWN ? UINT(WM_CHAR) : UINT(WM_SYSCHAR),
                      WPARAM(character), message->lParam, message->time, message->pt};
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.posted.push_front(translated);
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG *message) {
    return Dispatch(message);
}

LRESULT DispatchMessageW(const MSG *message) {
    return Dispatch(message);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            uintptr_t *r_result) {
    // A window of another process is reached over the remote channel, and only there does the
    // timeout count. For a window of this process the procedure is called at once and runs as long
    // as it likes.
    if (window != nullptr && KvStandinWindowProcess(window) != DWORD(getpid())) {
        bool delivered = false;
        LRESULT result = KvStandinRemoteSend(window, message, wParam, lParam, timeout, delivered);
        if (r_result != nullptr)
            *r_result = uintptr_t(result);
        return delivered ? 1 : 0;
    }
    if (!IsWindow(window))
        return 0;
    LRESULT result = Send(window, message, wParam, lParam);
    if (r_result != nullptr)
        *r_result = uintptr_t(result);
    return 1;
}

// Returns WAIT_OBJECT_0 plus the index of a ready handle, or plus count when there is input of any
// kind. With two handles, 0 and 1 name the handles and 2 means the queue.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL, DWORD milliseconds, DWORD) {
    Queue &queue = TheQueue();
    EnsureWake(queue);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        MSG ignored;
        if (queue.presenter != nullptr)
            queue.presenter->service();
        // Checked before each poll, since messages, painting and due timers may already be there
        // without anything new to wake it. The timer is only looked at, not taken, so the
        // following peek still finds it.
        if (QueueHasInput(queue) || KvStandinWindowNeedingPaint(nullptr) != nullptr ||
            TakeDueTimer(queue, nullptr, 0, 0, false, ignored))
            return WAIT_OBJECT_0 + count;
        std::vector<pollfd> polled;
        // The order in this list matters below: wake at 0, the caller's handles from 1 to count,
        // then the sockets from firstSocket on.
        polled.push_back(pollfd{queue.wake, POLLIN, 0});
        for (DWORD index = 0; index < count; index++) {
            // A null handle, or an object of another kind, fails the cast and ends the wait with
            // an error.
            auto *handle = dynamic_cast<DescriptorHandle *>(static_cast<KvStandinObject *>(handles[index]));
            if (handle == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            polled.push_back(pollfd{handle->fd, POLLIN, 0});
        }
        size_t firstSocket = polled.size();
        for (const auto &entry : queue.sockets)
            if (!entry.second.waiting)
                polled.push_back(pollfd{int(entry.first), SocketPollEvents(entry.second.events), 0});

        int timeout = -1;
        if (milliseconds != INFINITE) {
            // Taken from the start of the whole call, so that wake-ups and signals along the way
            // do not lengthen the wait.
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 start)
                               .count();
            timeout = elapsed >= int64_t(milliseconds) ? 0 : int(int64_t(milliseconds) - elapsed);
        }
        int timer = MillisecondsToNextTimer(queue);
        // The nearer limit wins: 500 ms left and a timer due in 120 polls for 120. A negative
        // timeout means no limit, so any timer replaces it.
        if (timer >= 0 && (timeout < 0 || timer < timeout))
            timeout = timer;
        int ready = poll(polled.data(), nfds_t(polled.size()), timeout);
        // A signal is no failure: the loop goes round again and works out a fresh timeout.
        if (ready < 0 && errno != EINTR) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (ready > 0) {
            for (DWORD index = 0; index < count; index++)
                if ((polled[index + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    return WAIT_OBJECT_0 + index;
            // One read sets the counter back to 0, however many wakes it gathered. Without it
            // every later poll would return at once.
            if (polled[0].revents != 0) {
                uint64_t drained;
                (void)!read(queue.wake, &drained, sizeof drained);
            }
            if (PostSocketReadiness(queue, polled, firstSocket))
                return WAIT_OBJECT_0 + count;
            // A wake alone does not end the wait. The loop starts over, serves the presenter and
            // looks at the queue again.
            continue;
        }
        if (ready == 0) {
            if (TakeDueTimer(queue, nullptr, 0, 0, false, ignored))
                return WAIT_OBJECT_0 + count;
            // The poll may have ended for a timer, so the caller's own limit is checked before
            // reporting a timeout.
            if (milliseconds != INFINITE &&
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds))
                return WAIT_TIMEOUT;
        }
    }
}

DWORD GetMessageTime(void) {
    return TheQueue().messageTime;
}

DWORD GetTickCount(void) {
    return timeGetTime();
}

// Numbers run from 0xC000 in the order of first use, so the first name gets 0xC000 and the second
// 0xC001. Entries are never removed, which keeps the numbers distinct; the same name gives the
// same number again, and null counts as the empty name.
UINT RegisterWindowMessageW(LPCWSTR name) {
    Queue &queue = TheQueue();
    std::u16string key = name != nullptr ? name : u"";
    auto found = queue.registered.find(key);
    if (found != queue.registered.end())
        return found->second;
    UINT id = UINT(0xC000 + queue.registered.size());
    queue.registered[key] = id;
    return id;
}

uintptr_t SetTimer(HWND window, uintptr_t id, UINT milliseconds, TIMERPROC) {
    Queue &queue = TheQueue();
    // Setting a known timer again replaces its interval and restarts it from now instead of adding
    // a second one.
    for (Timer &timer : queue.timers)
        if (timer.window == window && timer.id == id) {
            timer.interval = milliseconds;
            timer.due = GetTickCount() + milliseconds;
            return id;
        }
    queue.timers.push_back(Timer{window, id, milliseconds, GetTickCount() + milliseconds});
    return id;
}

// As timers are not posted ahead, a killed timer leaves no WM_TIMER behind in the queue.
BOOL KillTimer(HWND window, uintptr_t id) {
    Queue &queue = TheQueue();
    auto found = std::find_if(queue.timers.begin(), queue.timers.end(),
                              [&](const Timer &timer) { return timer.window == window && timer.id == id; });
    if (found == queue.timers.end())
        return FALSE;
    queue.timers.erase(found);
    return TRUE;
}

// Each timer gets a thread of its own, and the callback runs on that thread, not on the engine
// thread. A periodic timer waits the full delay after each callback returns, so its period is the
// delay plus the callback's time.
UINT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, uintptr_t user, UINT flags) {
    if (callback == nullptr)
        return 0;
    auto timer = std::make_shared<MediaTimer>();
    std::lock_guard<std::mutex> lock(s_mediaTimersMutex);
    UINT id = s_nextMediaTimer++;
    s_mediaTimers[id] = timer;
    // Detached: a callback already under way when the timer is killed
    // only posts its message.
    std::thread([timer, delay, callback, user, flags, id] {
        std::unique_lock<std::mutex> hold(timer->mutex);
        do {
            // True only when cancelled; the thread then ends without another callback. Running out
            // the delay gives false and goes on to the callback.
            if (timer->changed.wait_for(hold, std::chrono::milliseconds(delay), [&] { return timer->cancelled; }))
                return;
            // Released around the callback, so that the callback can kill its own timer, which
            // needs this mutex.
            hold.unlock();
            callback(id, 0, user, 0, 0);
            hold.lock();
        } while ((flags & TIME_PERIODIC) != 0 && !timer->cancelled);
    }).detach();
    return id;
}

UINT timeKillEvent(UINT id) {
    std::shared_ptr<MediaTimer> timer;
    {
        std::lock_guard<std::mutex> lock(s_mediaTimersMutex);
        auto found = s_mediaTimers.find(id);
        if (found == s_mediaTimers.end())
            return 97; // MMSYSERR_INVALPARAM
        timer = found->second;
        s_mediaTimers.erase(found);
    }
    {
        std::lock_guard<std::mutex> lock(timer->mutex);
        // Set under the timer's mutex, or the thread could miss the notification between testing
        // the flag and going to sleep.
        timer->cancelled = true;
    }
    timer->changed.notify_all();
    return 0;
}

DWORD timeEndPeriod(DWORD) {
    return 0;
}

HWND SetFocus(HWND window) {
    Queue &queue = TheQueue();
    HWND previous = queue.focus;
    if (previous == window)
        return previous;
    // Changed before either message is sent, so a procedure that calls GetFocus while handling
    // them already sees the new window.
    queue.focus = window;
    if (previous != nullptr)
        Send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr)
        Send(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus(void) {
    return TheQueue().focus;
}

HWND SetCapture(HWND window) {
    Queue &queue = TheQueue();
    HWND previous = queue.capture;
    queue.capture = window;
    if (previous != window)
        if (KvStandinWinPresenter *presenter = KvStandinGetWinPresenter())
            presenter->captureChanged(window);
    return previous;
}

BOOL ReleaseCapture(void) {
    Queue &queue = TheQueue();
    HWND previous = queue.capture;
    // Cleared before the message is sent, so a procedure that releases the capture again while
    // handling it finds none and does not recurse.
    queue.capture = nullptr;
    if (previous != nullptr) {
        if (KvStandinWinPresenter *presenter = KvStandinGetWinPresenter())
            presenter->captureChanged(nullptr);
        Send(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture(void) {
    return TheQueue().capture;
}

short GetKeyState(int key) {
    BYTE state = TheQueue().keys[key & 0xFF];
    // Down sets the top bit, which makes the short negative; the toggle stays in bit 0. A state of
    // 0x81 gives 0x8001.
    return short(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 0x01));
}

short GetAsyncKeyState(int key) {
    BYTE state = TheQueue().asyncKeys[key & 0xFF];
    return short((state & 0x80) != 0 ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE *r_state) {
    if (r_state == nullptr)
        return FALSE;
    // The caller's buffer must hold 256 bytes, one for each key code.
    memcpy(r_state, TheQueue().keys, 256);
    return TRUE;
}

// Three sources in order: the presenter if it knows the place, the last position the screen told,
// and last the position from mouse messages or SetCursorPos.
BOOL GetCursorPos(POINT *r_point) {
    if (r_point == nullptr)
        return FALSE;
    Queue &queue = TheQueue();
    if (queue.presenter != nullptr && queue.presenter->pointerLocation(*r_point))
        return TRUE;
    if (queue.screenPointerKnown) {
        int64_t packed = queue.screenPointer;
        *r_point = POINT{LONG(int32_t(packed >> 32)), LONG(int32_t(packed & 0xFFFFFFFF))};
        return TRUE;
    }
    *r_point = queue.cursor;
    return TRUE;
}

void KvStandinSetPointerFromScreen(LONG x, LONG y) {
    Queue &queue = TheQueue();
    // Each half goes through uint32_t so that a negative y does not spill into x: -1 and 5 pack as
    // 0xFFFFFFFF00000005. The position is stored before the flag, so a reader that sees the flag
    // finds a position.
    queue.screenPointer = int64_t(uint64_t(uint32_t(x)) << 32 | uint32_t(y));
    queue.screenPointerKnown = true;
}

void KvStandinSetWinPresenter(KvStandinWinPresenter *presenter) {
    TheQueue().presenter = presenter;
    // Without a presenter the screen's last position is stale, so GetCursorPos goes back to the
    // queue's own cursor.
    if (presenter == nullptr)
        TheQueue().screenPointerKnown = false;
}

KvStandinWinPresenter *KvStandinGetWinPresenter(void) { return TheQueue().presenter; }

// For any thread: makes a running wait go round once more and serve the presenter, without giving
// the program a message.
void KvStandinWakeQueue(void) {
    Queue &queue = TheQueue();
    EnsureWake(queue);
    Wake(queue);
}

BOOL KvStandinPostKeyWithCharacters(HWND window, UINT message, WPARAM key, LPARAM lParam,
                                    const std::u16string &characters, bool dead) {
    Queue &queue = TheQueue();
    if (!Post(window, message, key, lParam))
        return FALSE;
    // A key that types nothing (one ending a sequence that composes
    // nothing) is kept too, so that the US table does not type for it.
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN)
        return TRUE;
    // Keys no one translates leave their characters behind: only the
    // newest few are kept.
    constexpr size_t kKept = 64;
    // Dropping the oldest makes room for the new record, so the list never grows past kKept. A
    // dropped key that is translated after all gets its character from the US table.
    if (queue.keyCharacters.size() == kKept)
        queue.keyCharacters.pop_front();
    queue.keyCharacters.push_back({MSG{window, message, key, lParam, 0, POINT{0, 0}}, characters, dead});
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    Queue &queue = TheQueue();
    queue.cursor = POINT{x, y};
    if (queue.presenter != nullptr)
        queue.presenter->pointerMoved(POINT{x, y});
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR s_current = nullptr;
    HCURSOR previous = s_current;
    s_current = cursor;
    // The presenter hears only of real changes, so a program may set the same cursor on every
    // mouse move at little cost.
    if (previous != cursor && TheQueue().presenter != nullptr)
        TheQueue().presenter->cursorChanged(cursor);
    return previous;
}

// The handle is the id itself in pointer form. It can be compared, and two loads of one id are
// equal, but it points to nothing and must not be dereferenced.
HCURSOR LoadCursorA(HINSTANCE, uintptr_t id) {
    return reinterpret_cast<HCURSOR>(id);
}

HICON LoadIconA(HINSTANCE, uintptr_t id) {
    return reinterpret_cast<HICON>(id);
}

int WSAAsyncSelect(uintptr_t socket, HWND window, UINT message, long events) {
    Queue &queue = TheQueue();
    // Asking for no events ends the notifications. One already posted stays in the queue.
    if (events == 0) {
        queue.sockets.erase(socket);
        return 0;
    }
    AsyncSocket &entry = queue.sockets[socket];
    // Kept when window and message are unchanged, as the earlier notification may still be queued
    // and a second would double it. With a new window or message, Taken could no longer match the
    // old one, so the flag starts out clear.
    bool waiting = entry.waiting && entry.window == window && entry.message == message;
    entry = AsyncSocket{window, message, events, waiting};
    return 0;
}

HANDLE KvStandinHandleForDescriptor(int descriptor) {
    return new DescriptorHandle(descriptor);
}
