/*
 * Plays the user's part for scripts by calling the mouse, key and focus entry points of objects
 * directly. Click, drag and type first set the global input state that handlers read, then send
 * their events with pauses between them, and an InputStateScope puts the globals back on leaving.
 * Each event may run handlers that close or delete the stack, so the target is held by handle and
 * looked up again before the next event. An open menu's button comes ahead of the stack for moves
 * and keys. A pause that reports an abort ends the command with that command's own error.
 */
#include "engine/script/exec/interface_simulated_input.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/object_resolution.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

namespace {

KvStack *DefaultStack() {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// The modifier and button state of the user, put back when the command
// ends however it ends.
class InputStateScope {
public:
    InputStateScope() : m_modifiers(g_lastModifiers), m_buttons(g_mouseButtons), m_mouse(g_mousePosition) {}
    ~InputStateScope() {
        g_lastModifiers = m_modifiers;
        g_mouseButtons = m_buttons;
        // The pointer position goes back too, so code that runs after the command reads the place
        // the user left it at.
        g_mousePosition = m_mouse;
    }

private:
    uint16_t m_modifiers;
    uint16_t m_buttons;
    KvPoint m_mouse;
};

// Button 1 gives 1 and button 3 gives 4. A number outside 1 to 16 gives 0, which leaves the button
// state unchanged when it is combined in, and also keeps the shift within range.
uint16_t ButtonBit(uint32_t button) { return button >= 1 && button <= 16 ? uint16_t(1u << (button - 1)) : 0; }

// A stack open in a window routes the event itself; a stack shown in no
// window (no user interface) hands it straight to its current card.
KvObject *Receiver(KvAutoObjectHandle &stack) {
    // The handle is read on every call, so a stack deleted by an earlier handler comes out as null
    // and the callers skip their event.
    KvObject *object = stack.get();
    if (object == nullptr || object->getOpenCount() > 0)
        return object;
    return object->getCurrentCard();
}

// The button whose menu is open takes the mouse and the keys first, as it
// does for the user's events.
KvObject *ActivePopup() { return g_dispatcher != nullptr ? g_dispatcher->getActivePopup() : nullptr; }

// Keys go to the open menu's owner, else as Receiver says: a focused
// control of the stack would keep them from the menu.
KvObject *KeyReceiver(KvAutoObjectHandle &stack) {
    if (KvObject *popup = ActivePopup())
        return popup;
    return Receiver(stack);
}

void MoveTo(KvAutoObjectHandle &stack, KvPoint point) {
    // Set before the event is sent, so a handler that asks for the mouse position gets the new
    // point.
    g_mousePosition = point;
    if (KvObject *popup = ActivePopup())
        popup->mouseMove(point.x, point.y);
    else if (KvObject *receiver = Receiver(stack))
        receiver->mouseMove(point.x, point.y);
}

// Simulated events carry the time they happen at, as the user's do.
void StampEventTime() {
    // Seconds become milliseconds by way of 64 bits, so a large time wraps round instead of
    // overflowing the conversion from double: 5,000,000 seconds is 5,000,000,000 ms and is stored
    // as 705,032,704.
    if (g_screen != nullptr)
        g_lastEventTime = uint32_t(uint64_t(g_screen->currentTime() * 1000.0));
}

// True is what the callers take as an abort. With no screen there is no pause at all and the
// answer is false.
bool Wait(double seconds, bool anyEvent) { return g_screen != nullptr && g_screen->wait(seconds, false, anyEvent); }

double Now() { return g_screen != nullptr ? g_screen->currentTime() : 0.0; }

} // namespace

void KvInterfaceExecBeep(KvExecutionContext &context, uint32_t count) {
    if (g_screen == nullptr)
        return;
    for (uint32_t index = 0; index < count; ++index) {
        // The pause comes before each beep except the first, so three beeps wait twice and nothing
        // follows the last one.
        if (index > 0 && g_screen->wait(0.5, false, false)) {
            context.throwError(kKvInputErrorBeepAborted);
            return;
        }
        g_screen->beep();
    }
}

void KvInterfaceExecClick(KvExecutionContext &context, uint32_t button, KvPoint at, uint16_t modifiers) {
    KvStack *stack = DefaultStack();
    if (stack == nullptr || stack->getOpenCount() == 0 || stack->getWindow() == 0) {
        context.throwError(kKvInputErrorClickNoWindow);
        return;
    }
    // Both stacks are held by handle, because the handlers run by the click may delete either of
    // them.
    KvAutoObjectHandle held(stack);
    KvAutoObjectHandle previousMouseStack(KvObjectHandleGet(g_mouseStack));
    bool aborted = false;
    {
        // The inner block ends the scope early, so the user's modifiers, buttons and pointer are
        // back before the mouse stack is restored and an abort is thrown.
        InputStateScope state;
        KvObjectHandleAssign(g_mouseStack, stack);
        g_lastModifiers = modifiers;
        // The button is added to those already down and later taken out alone. If button 3 is
        // held, a click of button 1 goes from 4 to 5 and back to 4.
        g_mouseButtons = uint16_t(g_mouseButtons | ButtonBit(button));
        MoveTo(held, at);
        StampEventTime();
        if (held.isValid() && g_dispatcher != nullptr)
            g_dispatcher->routeMouseDown(static_cast<KvStack *>(held.get()), button);
        else if (held.isValid())
            held.get()->mouseDown(button);
        // An abort is just noted here. The release is still sent, so a stack that received the
        // press is not left waiting for its end, and the error is thrown last.
        aborted = Wait(0.2, false);
        // The click's stack and place are recorded before the release, so the handlers of the
        // release can already read them.
        KvObjectHandleAssign(g_clickStack, held.get());
        g_clickPosition = at;
        // Set again so that the release carries the same modifiers as the press, whatever the
        // handlers or the pause did to the global.
        g_lastModifiers = modifiers;
        g_mouseButtons = uint16_t(g_mouseButtons & ~ButtonBit(button));
        StampEventTime();
        if (held.isValid() && g_dispatcher != nullptr)
            g_dispatcher->routeMouseUp(held.get(), button);
        else if (held.isValid())
            held.get()->mouseUp(button, false);
    }
    KvObject *back = previousMouseStack.get();
    // A previous stack that has since been closed is not made the mouse stack again. Having had
    // none before is a valid state and is put back.
    if (back == nullptr || back->getOpenCount() > 0)
        KvObjectHandleAssign(g_mouseStack, back);
    if (aborted)
        context.throwError(kKvInputErrorClickAborted);
}

void KvInterfaceExecDrag(KvExecutionContext &context, uint32_t button, KvPoint from, KvPoint to,
                         uint16_t modifiers) {
    KvAutoObjectHandle stack(DefaultStack());
    if (!stack.isValid())
        return;
    InputStateScope state;
    // No selection handles are drawn while a script drags.
    bool wasDragging = g_scriptDragging;
    g_scriptDragging = true;
    // Puts back the earlier value rather than false, so a drag started from a handler of another
    // drag does not end the outer one's setting.
    struct DraggingReset {
        bool value;
        ~DraggingReset() { g_scriptDragging = value; }
    } draggingReset{wasDragging};
    g_lastModifiers = modifiers;
    // Replaces the button state, where a click adds to it: during a drag just the dragged button
    // counts as down.
    g_mouseButtons = ButtonBit(button);
    MoveTo(stack, from);
    if (KvObject *receiver = Receiver(stack))
        receiver->mouseDown(button);
    bool aborted = false;
    if (g_dragSpeed <= 0) {
        MoveTo(stack, to);
    } else {
        double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
        // From 0,0 to 30,40 is 50 pixels, so at a speed of 100 the drag lasts 0.5 seconds. At 0.25
        // seconds the point is 15,20.
        double duration = std::sqrt(dx * dx + dy * dy) / g_dragSpeed;
        double start = Now();
        KvPoint at = from;
        // When both ends are the same the loop is not entered, so the zero duration is never
        // divided by.
        while ((at.x != to.x || at.y != to.y) && stack.isValid()) {
            if (Wait(g_syncRate / 1000.0, true)) {
                aborted = true;
                break;
            }
            // The point follows from the time passed, not from the number of steps, so slow
            // handlers make the steps longer and not the drag. Once the duration is over the exact
            // end point is used, which is what lets the loop finish.
            double elapsed = Now() - start;
            KvPoint next = to;
            if (elapsed < duration) {
                next.x = int16_t(from.x + std::trunc(elapsed * dx / duration));
                next.y = int16_t(from.y + std::trunc(elapsed * dy / duration));
            }
            // A slow drag may stay on the same pixel for several rounds, and no move is sent for
            // those.
            if (next.x != at.x || next.y != at.y) {
                at = next;
                MoveTo(stack, at);
            }
        }
    }
    g_mouseButtons = 0;
    // The release is sent after an abort as well, to pair with the press.
    if (KvObject *receiver = Receiver(stack))
        receiver->mouseUp(button, false);
    if (aborted)
        context.throwError(kKvInputErrorDragAborted);
}

uint32_t KvInterfaceTypeKeyCode(KvCodepoint codepoint) {
    // Must come before the next test, which would turn 10 into 0xFF0A.
    if (codepoint == 10)
        return 0xFF0D;
    // A tab, 9, becomes 0xFF09, and 255 becomes 0xFFFF.
    if (codepoint < 32 || codepoint == 255)
        return 0xFF00 | codepoint;
    if ((codepoint >= 32 && codepoint <= 127) || (codepoint >= 160 && codepoint <= 254))
        return codepoint;
    // Covers 128 to 159 and what lies above 255. A character that the native encoding has is sent
    // as its single native byte, so the result depends on the platform's encoding.
    if (codepoint <= 0xFFFF) {
        KvUnichar unit = KvUnichar(codepoint);
        KvAutoString one;
        if (KvStringCreateWithChars(&unit, 1, one.OutRef()) && KvStringIsNative(one))
            return uint8_t(KvStringGetNativeCharAtIndex(one, 0));
    }
    // The offset keeps these apart from the codes above: U+1F600 becomes 0x101F600.
    return 0x1000000 + codepoint;
}

void KvInterfaceExecType(KvExecutionContext &context, KvStringRef text, uint16_t modifiers) {
    KvAutoObjectHandle stack(DefaultStack());
    if (!stack.isValid())
        return;
    InputStateScope state;
    g_lastModifiers = modifiers;
    if (KvObject *receiver = Receiver(stack))
        receiver->focusIn();
    double start = Now();
    uint32_t length = KvStringGetLength(text);
    uint32_t sent = 0;
    for (uint32_t index = 0; index < length && stack.isValid();) {
        KvUnichar unit = KvStringGetCharAtIndex(text, index);
        uint32_t units = 1;
        KvCodepoint codepoint = unit;
        // A high and a low surrogate are joined and typed as one key: D83D and DE00 give 0x10000 +
        // 0xF400 + 0x200, which is U+1F600. A surrogate without its partner is sent as a unit of
        // its own.
        if (unit >= 0xD800 && unit < 0xDC00 && index + 1 < length) {
            KvUnichar low = KvStringGetCharAtIndex(text, index + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                codepoint = 0x10000 + ((KvCodepoint(unit) - 0xD800) << 10) + (low - 0xDC00);
                units = 2;
            }
        }
        uint32_t keyCode = KvInterfaceTypeKeyCode(codepoint);
        KvAutoString character;
        // Control characters and 255 are sent with empty text, so the key code alone tells the
        // receiver which key it was.
        if (codepoint < 32 || codepoint == 255)
            KvStringCreateWithChars(nullptr, 0, character.OutRef());
        else
            KvStringCopySubstring(text, KvIndexRange{index, units}, character.OutRef());
        if (KvObject *receiver = KeyReceiver(stack))
            receiver->keyDown(character, keyCode);
        // Asked again because the key press may have closed the menu or the stack.
        if (KvObject *receiver = KeyReceiver(stack))
            receiver->keyUp(character, keyCode);
        index += units;
        sent += 1;
        // Due times count from the start, so time spent in handlers does not add up. At a rate of
        // 100 the third character is due at 0.3 seconds, and if 0.25 have passed the pause is
        // 0.05. A surrogate pair takes one turn, and no pause follows the last character.
        double due = start + sent * (g_typingRate / 1000.0);
        double remaining = due - Now();
        if (index < length && remaining > 0 && Wait(remaining, false)) {
            context.throwError(kKvInputErrorTypeAborted);
            return;
        }
    }
}

void KvInterfaceExecMoveObject(KvExecutionContext &context, KvObject *object, const KvPoint *points,
                               uint32_t count, bool relative, double seconds, bool wait, bool messages) {
    // The upper limit is there because the screen takes the number of points as 16 bits.
    if (object == nullptr || g_screen == nullptr || count == 0 || count > 0xFFFF)
        return;
    uint32_t total = count == 1 ? 2 : count;
    KvPoint *path = nullptr;
    if (!KvMemoryAllocateArray(total, sizeof(KvPoint), reinterpret_cast<void **>(&path)))
        return;
    if (count == 1) {
        KvRectangle rect = object->getRect();
        KvPoint centre{int16_t(rect.x + rect.width / 2), int16_t(rect.y + rect.height / 2)};
        // For a rectangle at 100,50 of 20 by 40 the centre is 110,70, so a relative point of 5,-10
        // ends the path at 115,60. With several points the relative flag has no effect.
        path[0] = centre;
        path[1] = points[0];
        if (relative)
            path[1] = KvPoint{int16_t(points[0].x + centre.x), int16_t(points[0].y + centre.y)};
    } else {
        for (uint32_t index = 0; index < count; ++index)
            path[index] = points[index];
    }
    KvAutoObjectHandle held(object);
    double duration = seconds;
    g_screen->addMove(object, path, uint16_t(total), duration, wait);
    if (!wait)
        return;
    if (g_screen->wait(duration, messages, false)) {
        context.throwError(kKvInputErrorMoveAborted);
        return;
    }
    // Handlers may have deleted the object during the wait, so the move is ended through the
    // handle and not the original pointer.
    if (held.isValid())
        g_screen->stopMove(held.get(), true);
}

void KvInterfaceExecStopMovingObject(KvExecutionContext &, KvObject *object) {
    if (g_screen != nullptr)
        g_screen->stopMove(object, false);
}

void KvInterfaceExecGrab(KvExecutionContext &, KvObject *control) {
    if (control != nullptr && KvObjectTypeIsControl(control->getType()))
        static_cast<KvControl *>(control)->grab();
}

void KvInterfaceExecFocusOnNothing(KvExecutionContext &) {
    KvStack *stack = DefaultStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card != nullptr)
        card->focusOut();
}

void KvInterfaceExecFocusOnObject(KvExecutionContext &context, KvObject *object) {
    // The object must not be null. It needs both the flag for taking the focus and a real stack
    // above it, since the stack is what moves the focus.
    KvObject *stack = object->getStack();
    if (!object->getFlag(kKvObjectFlagTraversalOn) || stack == nullptr || stack->getType() != kKvObjectTypeStack) {
        context.throwError(kKvInputErrorFocus);
        return;
    }
    static_cast<KvStack *>(stack)->focusOn(object);
}

void KvInterfaceExecResetCursors(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->resetCursors();
}
