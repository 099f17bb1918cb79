/*
 * Queues X events from the reader's thread for the engine thread. Each handler that has something
 * to report fills a record with its kind, the window's number and the fields for that kind, then
 * pushes it and wakes the engine's queue. The engine thread collects everything at once with take,
 * in order of arrival.
 */
#include "platform/windows/standin/x11/win_x11_events.h"

#include <utility>

#include "platform/windows/standin/win_presenter.h"
#include "platform/windows/standin/x11/win_x11_clipboard.h"

void KvWinX11Events::push(KvWinX11Event event) {
    {
        // The inner block frees the lock before the wake, so the woken thread does not run
        // straight into it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
    }
    KvStandinWakeQueue();
}

void KvWinX11Events::pointer(uint32_t number, const KvX11PointerEvent &event) {
    KvWinX11Event taken;
    taken.kind = KvWinX11Event::kPointer;
    taken.number = number;
    taken.pointer = event;
    // GetCursorPos follows the pointer at once, as it does on Windows.
    KvStandinSetPointerFromScreen(event.rootX, event.rootY);
    push(std::move(taken));
}

void KvWinX11Events::key(uint32_t number, const KvX11Key &key, bool press, unsigned long time) {
    KvWinX11Event taken;
    taken.kind = KvWinX11Event::kKey;
    taken.number = number;
    taken.key = key;
    taken.press = press;
    taken.time = time;
    push(std::move(taken));
}

void KvWinX11Events::reshaped(uint32_t number, const KvX11Rect &frame) {
    KvWinX11Event taken;
    taken.kind = KvWinX11Event::kReshaped;
    taken.number = number;
    taken.frame = frame;
    push(std::move(taken));
}

void KvWinX11Events::focusChanged(uint32_t number, bool focused) {
    KvWinX11Event taken;
    taken.kind = KvWinX11Event::kFocus;
    taken.number = number;
    taken.focused = focused;
    push(std::move(taken));
}

void KvWinX11Events::closeRequested(uint32_t number) {
    KvWinX11Event taken;
    taken.kind = KvWinX11Event::kClose;
    taken.number = number;
    push(std::move(taken));
}

void KvWinX11Events::drag(uint32_t number, Window xid, const KvX11DragMessage &message) {
    KvWinX11Event taken;
    taken.kind = KvWinX11Event::kDrag;
    taken.number = number;
    taken.drag = message;
    taken.xid = xid;
    // Only entering carries data; later messages of the drag leave dragged empty. The fetch runs
    // before push takes the lock, so its waits never block the engine thread in take.
    if (message.kind == KvX11DragMessage::kEnter) {
        KvX11ClipboardContents contents;
        KvX11FetchSelection(m_displayName.c_str(), "XdndSelection", message.types, contents);
        taken.dragged = KvWinX11EntriesOfContents(contents);
    }
    push(std::move(taken));
}

// Queues nothing; it just makes the engine thread look again.
void KvWinX11Events::wake() { KvStandinWakeQueue(); }

std::deque<KvWinX11Event> KvWinX11Events::take() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::deque<KvWinX11Event> taken;
    // Swapping holds the lock briefly however many events there are, and leaves the queue empty.
    taken.swap(m_events);
    return taken;
}
