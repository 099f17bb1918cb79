/*
 * Keeps input and custom events in a singly linked first-in, first-out list and replays them
 * against their stacks. The posting functions fill an event, append it and wake the screen's wait;
 * window reshapes and mouse moves first replace an earlier event that they make obsolete.
 * Dispatching unlinks the head, looks its stack up through the handle and calls the stack or the
 * object holding the mouse grab. Mouse handlers also update the global mouse, click and modifier
 * state, on which later events depend, so order matters. A waiting click can instead be taken
 * straight from the list without dispatching it.
 */
#include "engine/core/event_queue.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/object_services.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object_interface.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

uint32_t g_lastEventTime = 0;
uint32_t g_lastReleaseTime = 0;
// Counts quick presses after the first: 0 for a single press, 1 for a double and 2 for a triple.
uint32_t g_clickCount = 0;
bool g_tripleClick = false;

namespace {

enum EventKind : int32_t {
    kWindowReshape,
    kMouseFocus,
    kMousePress,
    kMousePosition,
    kKeyFocus,
    kKeyPress,
    kImeCompose,
    kCustom,
};

// One record serves every kind, and each kind fills only the fields that its dispatcher reads. The
// event owns its handle reference, its text copy and its custom event, and the destructor releases
// them.
struct Event {
    Event *next = nullptr;
    EventKind kind;
    KvObjectHandle *stack = nullptr; // retained, or none
    uint32_t time = 0;
    uint16_t modifiers = 0;
    // Holds a mouse press state or a key press state, depending on the kind.
    int32_t state = 0;
    // Counted from 0; the messages sent to objects count from 1.
    int32_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t keyCode = 0;
    uint32_t character = 0;
    float scale = 1;
    // Means inside for mouse focus, focused for key focus and enabled for input-method
    // composition.
    bool flag = false;
    int32_t offset = 0;
    KvUnichar *characters = nullptr; // owned
    uint32_t count = 0;
    KvCustomEvent *custom = nullptr;

    explicit Event(EventKind eventKind) : kind(eventKind) {}
    ~Event() {
        if (stack != nullptr)
            stack->release();
        delete[] characters;
        if (custom != nullptr)
            custom->destroy();
    }
    // Copying is barred because two copies would release the same handle and text twice.
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    bool isMouse() const { return kind == kMouseFocus || kind == kMousePress || kind == kMousePosition; }
};

// Both are null when the queue is empty, and the last event's next is null.
Event *s_head = nullptr;
Event *s_tail = nullptr;
// Whether any button was released yet: the first press is never a double.
bool s_haveRelease = false;

KvObjectHandle *HandleOf(KvObject *stack) {
    // Takes a reference of its own, which the event's destructor gives back. The handle lets
    // dispatch notice that the stack has gone while the event waited.
    return stack != nullptr ? stack->getHandle()->retain() : nullptr;
}

Event *NewEvent(EventKind kind, KvObject *stack) {
    Event *event = new (std::nothrow) Event(kind);
    if (event != nullptr)
        event->stack = HandleOf(stack);
    return event;
}

void Append(Event *event) {
    if (s_tail != nullptr)
        s_tail->next = event;
    else
        s_head = event;
    s_tail = event;
    // Pinged after the event is linked, so a woken wait finds it in the queue.
    if (g_screen != nullptr)
        g_screen->pingWait();
}

// Unlinks the event; previous is the one before it, or none at the head.
void Unlink(Event *event, Event *previous) {
    if (previous != nullptr)
        previous->next = event->next;
    else
        s_head = event->next;
    // Removing the last event moves the tail back; for a sole event previous is null, which leaves
    // the queue empty at both ends.
    if (s_tail == event)
        s_tail = previous;
    event->next = nullptr;
}

// The last queued event of the stack that the filter accepts, with the one
// before it.
template <typename Filter>
Event *FindLast(KvObject *stack, Filter filter, Event *&r_previous) {
    // The list has no back links, so the whole queue is walked and the latest match kept. The
    // previous event is written only on a match, and is null when that match is the head.
    Event *found = nullptr;
    Event *previous = nullptr;
    for (Event *event = s_head; event != nullptr; previous = event, event = event->next)
        if (event->kind != kCustom && KvObjectHandleGet(event->stack) == stack && filter(*event)) {
            found = event;
            r_previous = previous;
        }
    return found;
}

bool Post(Event *event) {
    if (event == nullptr)
        return false;
    Append(event);
    return true;
}

KvObject *Grab() {
    return g_objectServices != nullptr ? g_objectServices->getMouseGrab() : nullptr;
}

// Points hold 16-bit coordinates, so a plain cast would wrap: 40000 becomes 32767 here instead of
// -25536.
int16_t ClampToPoint(int32_t value) {
    if (value < INT16_MIN)
        return INT16_MIN;
    if (value > INT16_MAX)
        return INT16_MAX;
    return int16_t(value);
}

// Buttons beyond the state word's width are tracked by nothing but their
// messages.
uint16_t ButtonBit(int32_t button) {
    // Button 0 gives 1, button 2 gives 4, and button 16 gives 0, which changes nothing when set or
    // cleared.
    return button >= 0 && button < 16 ? uint16_t(1u << button) : 0;
}

void DispatchMouseFocus(Event &event, KvObject *stack) {
    KvObject *mouseStack = KvObjectHandleGet(g_mouseStack);
    if (!event.flag) {
        // A leave counts only for the stack that has the mouse. If the mouse has already entered
        // another stack, a late leave from the old one must not clear the new one.
        if (stack == mouseStack) {
            stack->mouseLeave();
            KvObjectHandleClear(g_mouseStack);
        }
        return;
    }
    if (stack != mouseStack) {
        // Recorded before mouseEnter runs, so code called from there already sees this stack as
        // the mouse stack.
        KvObjectHandleAssign(g_mouseStack, stack);
        stack->mouseEnter();
    }
    KvObject *grab = Grab();
    // The mouse stack is read again because mouseEnter may have changed it. A focus event carries
    // no coordinates, so the last known position is sent.
    KvObject *target = grab != nullptr ? grab : KvObjectHandleGet(g_mouseStack);
    if (target != nullptr)
        target->mouseMove(g_mousePosition.x, g_mousePosition.y);
}

void SendMouseRelease(KvObject *target, uint32_t number) {
    KvNumberRef value = nullptr;
    if (!KvNumberCreateWithUnsignedInteger(number, value))
        return;
    target->messageWithValue(KvNAME("mouseRelease"), value);
    KvValueRelease(value);
}

void DispatchMousePress(Event &event, KvObject *stack) {
    KvObject *grab = Grab();
    // Without a grab, presses for a stack that doesn't have the mouse are dropped before any state
    // changes.
    if (stack != KvObjectHandleGet(g_mouseStack) && grab == nullptr)
        return;
    bool pressed = event.state == kKvMousePressed;
    if (pressed)
        g_mouseButtons |= ButtonBit(event.button);
    else
        g_mouseButtons &= uint16_t(~ButtonBit(event.button));

    if (pressed) {
        // The unsigned difference stays right when the clock wraps: a release at 0xFFFFFFF0 and a
        // press at 0x10 are 32 apart.
        bool quick = s_haveRelease && event.time - g_lastReleaseTime < g_doubleClickInterval;
        // Both axes must be strictly below the delta: with a delta of 4, a shift of 3 is near and
        // a shift of 4 is not.
        bool near = std::abs(g_mousePosition.x - g_clickPosition.x) < g_doubleClickDelta &&
                    std::abs(g_mousePosition.y - g_clickPosition.y) < g_doubleClickDelta;
        // Three quick presses in one place count 0, 1, 2; a slow or distant one starts again at 0.
        // The click position then moves to this press, so the next is measured from here.
        g_clickCount = quick && near ? g_clickCount + 1 : 0;
        g_clickPosition = g_mousePosition;
    } else {
        g_lastReleaseTime = event.time;
        s_haveRelease = true;
    }
    g_lastEventTime = event.time;
    g_lastModifiers = event.modifiers;
    // The click stack comes from the mouse stack, not from the event, since the two can differ
    // during a grab.
    KvObjectHandleAssign(g_clickStack, KvObjectHandleGet(g_mouseStack));

    KvObject *target = grab != nullptr ? grab : KvObjectHandleGet(g_clickStack);
    if (target == nullptr)
        return;
    uint32_t number = uint32_t(event.button) + 1;
    if (pressed) {
        // A triple click goes out as an ordinary mouseDown with this flag set. A fourth quick
        // press makes the count 3 and clears the flag.
        g_tripleClick = g_clickCount == 2;
        if (g_clickCount == 1)
            target->mouseDoubleDown(number);
        else
            target->mouseDown(number);
    } else if (event.state == kKvMouseReleased) {
        // Releases leave the count alone, so the up call matches the down call of its press.
        if (g_clickCount == 1)
            target->mouseDoubleUp(number);
        else
            target->mouseUp(number, false);
    } else {
        // A release outside ends the click sequence, so the next press can't continue it.
        g_clickCount = 0;
        g_tripleClick = false;
        // The target still gets its mouseUp to finish its own state, but with messages locked;
        // mouseRelease is sent after the lock is put back. The former value is restored because
        // messages may have been locked already.
        bool locked = g_lockMessages;
        g_lockMessages = true;
        target->mouseUp(number, true);
        g_lockMessages = locked;
        SendMouseRelease(target, number);
    }
}

void DispatchMousePosition(Event &event, KvObject *stack) {
    KvObject *grab = Grab();
    KvObject *mouseStack = KvObjectHandleGet(g_mouseStack);
    if (stack != mouseStack && grab == nullptr)
        return;
    g_lastEventTime = event.time;
    g_lastModifiers = event.modifiers;
    KvPoint position{ClampToPoint(event.x), ClampToPoint(event.y)};
    // The event holds window coordinates, which the mouse stack converts to its own. During a grab
    // there may be no mouse stack, and the position is then kept unconverted.
    g_mousePosition = mouseStack != nullptr ? mouseStack->windowToStackLoc(position) : position;
    KvObject *target = grab != nullptr ? grab : mouseStack;
    if (target != nullptr)
        target->mouseMove(g_mousePosition.x, g_mousePosition.y);
}

// Empty for no character or one that is not a code point.
bool KeyText(uint32_t character, KvStringRef &r_text) {
    KvUnichar units[2];
    uint32_t count = 0;
    if (character != 0 && character <= 0xFFFF) {
        units[0] = KvUnichar(character);
        count = 1;
    } else if (character > 0xFFFF && character <= 0x10FFFF) {
        // Splits a code point above 0xFFFF into a surrogate pair. 0xD7C0 is 0xD800 less the 0x40
        // that the 0x10000 offset contributes after the shift: 0x1F600 gives 0xD83D and 0xDE00.
        units[0] = KvUnichar((character >> 10) + 0xD7C0);
        units[1] = KvUnichar((character & 0x3FF) | 0xDC00);
        count = 2;
    }
    return KvStringCreateWithChars(units, count, r_text);
}

void DispatchKeyPress(Event &event, KvObject *stack) {
    KvObject *grab = Grab();
    // Keys need no match with the mouse stack: a grab takes them, otherwise the event's own stack
    // does.
    KvObject *target = grab != nullptr ? grab : stack;
    g_lastModifiers = event.modifiers;
    KvStringRef text = nullptr;
    if (!KeyText(event.character, text))
        return;
    uint32_t keyCode = uint32_t(event.keyCode);
    // The combined state passes both tests, so one event gives a keyDown and then a keyUp with the
    // same text.
    if (event.state == kKvKeyDown || event.state == kKvKeyDownUp)
        target->keyDown(text, keyCode);
    if (event.state == kKvKeyUp || event.state == kKvKeyDownUp)
        target->keyUp(text, keyCode);
    KvValueRelease(text);
}

void DispatchImeCompose(Event &event) {
    if (g_objectServices == nullptr)
        return;
    // The call requires these outputs, but nothing here uses them.
    KvObject *fieldStack = nullptr;
    KvRectangle selection{};
    g_objectServices->composeInputMethodText(event.flag, event.offset, event.characters, event.count, fieldStack,
                                             selection);
}

void DispatchEvent(Event &event) {
    // Custom events carry no stack, so they must be handled before the stack check below, which
    // would drop them.
    if (event.kind == kCustom) {
        event.custom->dispatch();
        return;
    }
    KvObject *stack = KvObjectHandleGet(event.stack);
    if (stack == nullptr)
        return;
    switch (event.kind) {
    case kWindowReshape:
        stack->setScaleFactor(event.scale);
        stack->viewReconfigure();
        break;
    case kMouseFocus:
        DispatchMouseFocus(event, stack);
        break;
    case kMousePress:
        DispatchMousePress(event, stack);
        break;
    case kMousePosition:
        DispatchMousePosition(event, stack);
        break;
    case kKeyFocus:
        if (event.flag)
            stack->focusIn();
        else
            stack->focusOut();
        break;
    case kKeyPress:
        DispatchKeyPress(event, stack);
        break;
    case kImeCompose:
        DispatchImeCompose(event);
        break;
    case kCustom:
        break;
    }
}

void FreeAll() {
    while (Event *event = s_head) {
        s_head = event->next;
        delete event;
    }
    s_tail = nullptr;
}

} // namespace

bool KvEventQueuePostWindowReshape(KvObject *stack, float backingScale) {
    Event *event = NewEvent(kWindowReshape, stack);
    if (event == nullptr)
        return false;
    // The new event already exists at this point, so a failed allocation leaves the earlier
    // reshape queued. Only the latest scale matters, and it takes its place at the end of the
    // queue.
    Event *previous = nullptr;
    Event *earlier = FindLast(stack, [](const Event &e) { return e.kind == kWindowReshape; }, previous);
    if (earlier != nullptr) {
        Unlink(earlier, previous);
        delete earlier;
    }
    event->scale = backingScale;
    return Post(event);
}

bool KvEventQueuePostMouseFocus(KvObject *stack, uint32_t time, bool inside) {
    Event *event = NewEvent(kMouseFocus, stack);
    if (event == nullptr)
        return false;
    event->time = time;
    event->flag = inside;
    return Post(event);
}

bool KvEventQueuePostMousePress(KvObject *stack, uint32_t time, uint16_t modifiers, int32_t state, int32_t button) {
    Event *event = NewEvent(kMousePress, stack);
    if (event == nullptr)
        return false;
    event->time = time;
    event->modifiers = modifiers;
    event->state = state;
    event->button = button;
    return Post(event);
}

bool KvEventQueuePostMousePosition(KvObject *stack, uint32_t time, uint16_t modifiers, int32_t x, int32_t y) {
    Event *event = NewEvent(kMousePosition, stack);
    if (event == nullptr)
        return false;
    // Consecutive moves of one stack coalesce into the latest.
    Event *previous = nullptr;
    // The search covers all mouse kinds so that a press stops the merging. Moves to 10 and 20, a
    // press and a move to 30 leave 20, the press and 30, which keeps the press at its right
    // position.
    Event *lastMouse = FindLast(stack, [](const Event &e) { return e.isMouse(); }, previous);
    if (lastMouse != nullptr && lastMouse->kind == kMousePosition) {
        Unlink(lastMouse, previous);
        delete lastMouse;
    }
    event->time = time;
    event->modifiers = modifiers;
    event->x = x;
    event->y = y;
    return Post(event);
}

bool KvEventQueuePostKeyFocus(KvObject *stack, bool focused) {
    Event *event = NewEvent(kKeyFocus, stack);
    if (event == nullptr)
        return false;
    event->flag = focused;
    return Post(event);
}

bool KvEventQueuePostKeyPress(KvObject *stack, uint16_t modifiers, uint32_t character, int32_t keyCode,
                              int32_t state) {
    Event *event = NewEvent(kKeyPress, stack);
    if (event == nullptr)
        return false;
    event->modifiers = modifiers;
    event->character = character;
    event->keyCode = keyCode;
    event->state = state;
    return Post(event);
}

bool KvEventQueuePostImeCompose(KvObject *stack, bool enabled, int32_t offset, const KvUnichar *characters,
                                uint32_t count) {
    if (characters == nullptr)
        count = 0;
    // The caller's characters need not outlive this call. The copy belongs to this function until
    // the event takes it over, so a failed event allocation must free it here.
    KvUnichar *copy = nullptr;
    if (count != 0) {
        copy = new (std::nothrow) KvUnichar[count];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, characters, count * sizeof(KvUnichar));
    }
    Event *event = NewEvent(kImeCompose, stack);
    if (event == nullptr) {
        delete[] copy;
        return false;
    }
    event->flag = enabled;
    event->offset = offset;
    event->characters = copy;
    event->count = count;
    return Post(event);
}

bool KvEventQueuePostCustom(KvCustomEvent *custom) {
    Event *event = new (std::nothrow) Event(kCustom);
    if (event == nullptr) {
        // The caller has already given the event up, so it is destroyed on this path too.
        custom->destroy();
        return false;
    }
    event->custom = custom;
    return Post(event);
}

void KvEventQueueInitialize(void) {
    FreeAll();
    // Forgets earlier releases, so the first press of a new run can't count as a double click.
    s_haveRelease = false;
}

void KvEventQueueFinalize(void) {
    FreeAll();
}

bool KvEventQueueDispatchNext(void) {
    Event *event = s_head;
    if (event == nullptr)
        return false;
    // Unlinked before dispatch, so a handler that dispatches or purges the queue itself can't run
    // or free this event a second time.
    Unlink(event, nullptr);
    DispatchEvent(*event);
    delete event;
    return true;
}

void KvEventQueuePurgeForStack(KvObject *stack) {
    Event *previous = nullptr;
    Event *event = s_head;
    while (event != nullptr) {
        Event *next = event->next;
        KvObject *owner = KvObjectHandleGet(event->stack);
        // Custom events have no owner either, so the kind is tested first to keep them from being
        // dropped as events of a dead stack.
        if (event->kind != kCustom && (owner == nullptr || owner == stack)) {
            Unlink(event, previous);
            delete event;
        } else {
            // Moves on only past events that stay, because previous must never point at a deleted
            // one.
            previous = event;
        }
        event = next;
    }
}

bool KvEventQueueTakeClick(int32_t button) {
    // The argument counts buttons from 1 and events count from 0, so 1 matches a stored 0.
    auto matches = [button](const Event &event) { return button == 0 || event.button + 1 == button; };
    Event *lastPosition = nullptr;
    Event *press = nullptr;
    Event *release = nullptr;
    for (Event *event = s_head; event != nullptr && release == nullptr; event = event->next) {
        // Finds the first matching press, the last move before it, and then the first release of
        // that same button. Moves after the press are ignored, so the click lies where the button
        // went down.
        if (event->kind == kMousePosition && press == nullptr)
            lastPosition = event;
        else if (event->kind == kMousePress && press == nullptr && event->state == kKvMousePressed &&
                 matches(*event))
            press = event;
        else if (event->kind == kMousePress && press != nullptr && event->state == kKvMouseReleased &&
                 event->button == press->button)
            release = event;
    }
    if (release == nullptr)
        return false;

    g_lastModifiers = release->modifiers;
    KvObject *mouseStack = KvObjectHandleGet(g_mouseStack);
    KvObjectHandleAssign(g_clickStack, mouseStack);
    if (lastPosition != nullptr) {
        KvPoint position{ClampToPoint(lastPosition->x), ClampToPoint(lastPosition->y)};
        // The move, like the release read above, must be used before the loop below deletes it.
        g_clickPosition = mouseStack != nullptr ? mouseStack->windowToStackLoc(position) : position;
    } else {
        // With no move queued before the press, the mouse is still at its last dispatched
        // position.
        g_clickPosition = g_mousePosition;
    }

    Event *previous = nullptr;
    Event *event = s_head;
    for (;;) {
        Event *next = event->next;
        // Noted before the deletion, since the release itself is freed in this pass. The release
        // is known to be in the list, so the loop ends there.
        bool last = event == release;
        if (event->isMouse()) {
            Unlink(event, previous);
            delete event;
        } else {
            // Key, window and custom events before the release stay queued in their order.
            previous = event;
        }
        if (last)
            break;
        event = next;
    }
    return true;
}
