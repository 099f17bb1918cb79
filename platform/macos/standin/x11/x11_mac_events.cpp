#include "platform/macos/standin/x11/x11_mac_events.h"

#include <algorithm>

#include "engine/core/notification_queue.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/x11/x11_mac_clipboard.h"
#include "platform/macos/standin/x11/x11_mac_keys.h"

namespace {

void Post(const KvStandinWindowEvent &event) {
    // Posting comes before the wake-up, so a loop roused by it finds the event already there.
    KvStandinWindowPostFromServer(event);
    KvNotifyWakeUp();
}

KvStandinWindowEvent Event(KvStandinWindowEventKind kind, uint32_t number, uint16_t modifiers) {
    KvStandinWindowEvent event;
    event.kind = kind;
    event.window = number;
    event.modifiers = modifiers;
    return event;
}

// Clamping pins far coordinates to the edge: 40000 becomes 32767, where a bare cast would wrap to
// -25536.
int16_t Clamp16(int32_t value) { return int16_t(std::clamp(value, -32768, 32767)); }

} // namespace

void KvX11MacEvents::pointer(uint32_t number, const KvX11PointerEvent &x) {
    KvStandinWindowEventKind kind = kKvStandinWindowMouseMove;
    switch (x.kind) {
    case KvX11PointerEvent::kMove:
        break;
    case KvX11PointerEvent::kEnter:
        kind = kKvStandinWindowMouseEnter;
        break;
    case KvX11PointerEvent::kLeave:
        kind = kKvStandinWindowMouseLeave;
        break;
    case KvX11PointerEvent::kPress:
    case KvX11PointerEvent::kRelease:
        // Only buttons 1 to 3 are passed on; they become 0 to 2 below.
        if (x.button > 3)
            return;
        kind = x.kind == KvX11PointerEvent::kPress ? kKvStandinWindowMousePress : kKvStandinWindowMouseRelease;
        break;
    case KvX11PointerEvent::kWheel: {
        KvStandinWindowEvent event = Event(kKvStandinWindowScroll, number, KvX11MacModifiersOfState(x.state));
        event.time = double(x.time);
        // X reports wheel steps as buttons: 4 and 5 give a deltaY of 1 and -1, 6 and 7 a deltaX of
        // 1 and -1. One step is one event, and it carries no point.
        event.deltaY = x.button == 4 ? 1 : x.button == 5 ? -1 : 0;
        event.deltaX = x.button == 6 ? 1 : x.button == 7 ? -1 : 0;
        Post(event);
        return;
    }
    }
    KvStandinWindowEvent event = Event(kind, number, KvX11MacModifiersOfState(x.state));
    if (kind == kKvStandinWindowMousePress || kind == kKvStandinWindowMouseRelease)
        event.button = x.button - 1;
    event.point = {Clamp16(x.x), Clamp16(x.y)};
    event.time = double(x.time);
    Post(event);
}

void KvX11MacEvents::key(uint32_t number, const KvX11Key &key, bool press, unsigned long time) {
    int32_t macKeyCode = KvX11MacKeyCodeOf(key);
    // Modifier keys post no event of their own; their effect travels in the modifiers of other
    // events. The test for a negative code must also precede the unsigned cast below.
    if (key.isModifier || macKeyCode < 0)
        return;
    KvStandinWindowEvent event =
        Event(press ? kKvStandinWindowKeyDown : kKvStandinWindowKeyUp, number, KvX11MacModifiersOfState(key.state));
    event.keyCode = uint32_t(macKeyCode);
    event.text = key.text;
    // unmodifiedText is filled only when it differs from text, so an event that leaves it unset
    // means the two are the same.
    if (key.unmodifiedText != key.text)
        event.unmodifiedText = key.unmodifiedText;
    event.composing = key.composing;
    event.markedText = key.markedText;
    event.time = double(time);
    Post(event);
}

void KvX11MacEvents::reshaped(uint32_t number, const KvX11Rect &frame) {
    KvStandinWindowEvent event = Event(kKvStandinWindowReshape, number, 0);
    // Sizes are capped before narrowing: a width of 70000 becomes 65535 rather than wrapping to
    // 4464.
    event.frame = {Clamp16(frame.x), Clamp16(frame.y), uint16_t(std::min<uint32_t>(frame.width, 65535)),
                   uint16_t(std::min<uint32_t>(frame.height, 65535))};
    Post(event);
}

void KvX11MacEvents::focusChanged(uint32_t number, bool focused) {
    Post(Event(focused ? kKvStandinWindowFocusIn : kKvStandinWindowFocusOut, number, 0));
}

void KvX11MacEvents::closeRequested(uint32_t number) { Post(Event(kKvStandinWindowCloseRequest, number, 0)); }

void KvX11MacEvents::pressedOutsidePanel(uint32_t number) { Post(Event(kKvStandinWindowPopupDismissed, number, 0)); }

void KvX11MacEvents::drag(uint32_t number, Window xid, const KvX11DragMessage &message) {
    switch (message.kind) {
    case KvX11DragMessage::kEnter: {
        KvX11ClipboardContents contents;
        // The dragged data is fetched on entry, so the enter event already carries the items. The
        // later move and drop events bring only position, modifiers or time.
        KvX11FetchSelection(m_displayName.c_str(), "XdndSelection", message.types, contents);
        m_drops.begin(message.source, xid);
        KvStandinWindowEvent event = Event(kKvStandinWindowDragEnter, number, 0);
        event.items = KvX11MacItemsOfContents(contents);
        Post(event);
        break;
    }
    case KvX11DragMessage::kPosition: {
        // Records what the source requested and offered before the move is posted, so that state
        // is current when the event is handled.
        m_drops.position(message.source, message.requested, message.offered);
        KvStandinWindowEvent event = Event(kKvStandinWindowDragMove, number, KvX11MacModifiersOfState(message.state));
        event.point = {Clamp16(message.x), Clamp16(message.y)};
        event.time = double(message.time);
        Post(event);
        break;
    }
    case KvX11DragMessage::kLeave:
        m_drops.end(message.source);
        Post(Event(kKvStandinWindowDragLeave, number, 0));
        break;
    case KvX11DragMessage::kDrop: {
        KvStandinWindowEvent event = Event(kKvStandinWindowDragDrop, number, 0);
        event.time = double(message.time);
        Post(event);
        break;
    }
    }
}

// Wakes the engine without posting an event.
void KvX11MacEvents::wake() { KvNotifyWakeUp(); }
