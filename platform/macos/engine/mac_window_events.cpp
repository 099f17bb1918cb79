// Window events of the stand-in turned into the dispatcher's entry points.
#include "platform/macos/engine/mac_window_events.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/object_services.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/core/clipboard.h"
#include "engine/core/system_globals.h"
#include "platform/macos/engine/mac_mouse_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_backdrop.h"
#include "platform/macos/engine/mac_key_translation.h"
#include "platform/macos/engine/mac_keyboard_events.h"
#include "platform/macos/engine/mac_menus.h"
#include "platform/macos/engine/mac_server_drag.h"
#include "platform/macos/engine/mac_text_input.h"
#include "platform/macos/engine/mac_view_text_input.h"
#include "platform/macos/standin/panel_standin.h"

namespace {

// A stack that is not null also proves that g_dispatcher is set. The handlers below rely on this
// when they use the dispatcher without a check of their own.
KvStack *StackOf(KvWindowId window) {
    return g_dispatcher != nullptr ? g_dispatcher->findStackForWindow(window) : nullptr;
}

// While a popup is open, a window of any stack passes; otherwise only the stack the mouse last
// entered does. It uses g_dispatcher unchecked, so call it only after StackOf has found a stack.
bool TakesMouse(KvStack *stack) {
    return g_dispatcher->getActivePopup() != nullptr || KvObjectHandleGet(g_mouseStack) == stack;
}

// Objects a handler deletes while an event is handled go at its end, as in
// a wait: the entry points and message routines above still use them.
class EventDeletionFrame {
public:
    // The push and the pop are tied to the scope, so a handler that returns early still closes its
    // frame.
    EventDeletionFrame() {
        if (g_objectServices != nullptr)
            g_objectServices->pushDeletionFrame(true);
    }
    ~EventDeletionFrame() {
        if (g_objectServices != nullptr)
            g_objectServices->popDeletionFrame(true);
    }
    // A copy would pop the same frame a second time.
    EventDeletionFrame(const EventDeletionFrame &) = delete;
    EventDeletionFrame &operator=(const EventDeletionFrame &) = delete;
};

// The characters a key equivalent matches: the key's own, lower-cased.
std::u16string KeyEquivalentCharacters(std::u16string chars) {
    // Only A to Z change: Q becomes q, while an accented capital stays as it is.
    for (char16_t &c : chars)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return chars;
}

// Used to get a stack back from a handle after calls that may have removed it; a null object gives
// null.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The control under the mouse on the current card, through its groups;
// else the card; else the stack.
KvObject *ScrollReceiver(KvStack *stack) {
    KvObject *card = stack->getCurrentCard();
    // Without a current card the stack itself receives the scroll, and the cast below is not
    // reached.
    if (card == nullptr)
        return stack;
    KvObject *control = static_cast<KvCard *>(card)->getDeepMouseControl();
    return control != nullptr ? control : card;
}

void ClearDragPasteboard(void) { KvStandinPasteboard::named(kKvStandinDragPasteboard)->clearContents(); }

// The window server's time of the event being handled.
uint32_t s_eventTime = 0;

} // namespace

// Reads no clock: it gives the time KvMacDeliverWindowEvent stored last, so handlers that run
// later still see the time of the event.
uint32_t KvPlatformGetEventTime(void) { return s_eventTime; }

// Drag actions and drag operations use the same values in a different order: action 1 is operation
// 4, 2 is 1 and 4 is 2. Only single values match, so a combination such as 3 gives 0.
uint32_t KvMacDragOperationFromAction(uint32_t action) {
    switch (action) {
    case 1:
        return 4;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// The inverse of KvMacDragOperationFromAction. The two switches must change together, because drag
// answers are turned into operations and back again.
uint32_t KvMacDragActionFromOperation(uint32_t operation) {
    switch (operation) {
    case 4:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

void KvEngineOnWindowCloseRequest(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->closeRequest(window);
}

void KvEngineOnWindowCancel(KvWindowId window) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr)
        return;
    // Both focusOut and close may end with the stack gone, so the pointer is fetched from the
    // handle again after each and the rest is skipped when nothing comes back.
    KvAutoObjectHandle held(stack);
    stack->focusOut();
    if ((stack = AsStack(held.get())) == nullptr)
        return;
    stack->close();
    if ((stack = AsStack(held.get())) != nullptr)
        stack->destroyIfUnused();
}

void KvEngineOnWindowPopupDismissed(KvWindowId window) {
    if (g_dispatcher == nullptr)
        return;
    KvStack *stack = StackOf(window);
    KvAutoObjectHandle held(stack);
    // Closing the popup's menu may already close or remove the stack. It is therefore looked up
    // again, and the window is cancelled only if the stack is still there and open.
    if (KvObject *popup = g_dispatcher->getActivePopup())
        popup->closeMenu(true, true);
    stack = AsStack(held.get());
    if (stack != nullptr && stack->getOpenCount() > 0)
        KvEngineOnWindowCancel(window);
}

void KvEngineOnWindowReshape(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->configure(window);
}

void KvEngineOnWindowConstrain(KvWindowId window, uint16_t &x_width, uint16_t &x_height) {
    // For a window without a stack the width and height stay as the caller passed them.
    if (KvStack *stack = StackOf(window))
        stack->constrainSize(x_width, x_height);
}

void KvEngineOnWindowIconify(KvWindowId window) {
    if (KvStack *stack = StackOf(window))
        stack->iconify();
}

void KvEngineOnWindowUniconify(KvWindowId window) {
    if (KvStack *stack = StackOf(window))
        stack->uniconify();
}

void KvEngineOnWindowFocus(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->keyFocus(window);
}

void KvEngineOnWindowUnfocus(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->keyUnfocus(window);
}

void KvEngineOnViewFocusSwitched(KvWindowId window, uint32_t id) {
    KvStack *stack = StackOf(window);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card == nullptr)
        return;
    // Id 0 stands for the card itself rather than for a control on it.
    if (id == 0) {
        card->focusIn();
        return;
    }
    // The id is looked up among the current card's controls only. One that is not found there
    // takes the focus away from the card instead of leaving it where it was.
    KvObject *control = static_cast<KvCard *>(card)->getChildById(id, kKvObjectTypeAnyControl, 0);
    if (control != nullptr)
        stack->focusOn(control);
    else
        card->focusOut();
}

void KvEngineOnModifiersChanged(uint16_t modifiers) {
    // Bits 0 to 3 stay in place, bit 4 moves to bit 7 and the rest are dropped: 0x13 becomes 0x83.
    g_lastModifiers = uint16_t((modifiers & 0xF) | ((modifiers & 0x10) << 3));
}

void KvEngineOnMouseEnter(KvWindowId window) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || KvObjectHandleGet(g_mouseStack) == stack)
        return;
    // The stack is recorded before mouseEnter is sent, so code run by that call already finds it
    // as the mouse stack. It also makes a repeated enter for the same stack do nothing.
    KvObjectHandleAssign(g_mouseStack, stack);
    g_dispatcher->mouseEnter(window);
}

void KvEngineOnMouseLeave(KvWindowId window) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || KvObjectHandleGet(g_mouseStack) != stack)
        return;
    // The reverse order of the enter: the handle is cleared last, so that the stack is still the
    // mouse stack while mouseLeave runs.
    g_dispatcher->mouseLeave(window);
    KvObjectHandleClear(g_mouseStack);
}

void KvEngineOnMouseMove(KvWindowId window, KvPoint point) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || !TakesMouse(stack))
        return;
    g_lastEventTime = KvPlatformGetEventTime();
    // The global keeps the point in stack coordinates, while the dispatcher is given the window
    // coordinates.
    g_mousePosition = stack->windowToStackLoc(point);
    g_dispatcher->mouseMove(window, point.x, point.y);
}

void KvEngineOnMouseDown(KvWindowId window, uint32_t button, uint32_t count) {
    // The backdrop is handled before the stack lookup. Window 0 is ruled out first, so it cannot
    // match a backdrop window that is also 0.
    if (window != 0 && uint32_t(window) == KvMacBackdropWindow()) {
        KvMacBackdropMouse(button, true);
        return;
    }
    KvStack *stack = StackOf(window);
    // The button is a bit number in the 16-bit g_mouseButtons, so 15 is the highest that fits.
    if (stack == nullptr || !TakesMouse(stack) || button > 15)
        return;
    // Buttons count from 0 here and from 1 in the dispatcher: button 0 sets bit 0 and is sent as
    // 1.
    g_mouseButtons = uint16_t(g_mouseButtons | (1u << button));
    g_lastEventTime = KvPlatformGetEventTime();
    // A press carries no point of its own. The click position is the one the last move stored, so
    // the move has to be handled before the press.
    g_clickPosition = g_mousePosition;
    KvObjectHandleAssign(g_clickStack, KvObjectHandleGet(g_mouseStack));
    g_clickCount = count;
    g_tripleClick = count == 2;
    // The count is 0 for a fresh press, 1 for the second of a double click and 2 for the third.
    // Only 1 is sent as doubleDown; the third goes on as a plain mouseDown with g_tripleClick set.
    if (count == 1) {
        g_dispatcher->doubleDown(window, button + 1);
        return;
    }
    // A fresh press starts from the default drag settings, unless the
    // engine is the source of a drag in progress.
    if (count == 0 && !g_dispatcher->isDragSource()) {
        // Second and third presses do not come here, so they keep the drag settings that are in
        // force.
        g_allowableDragActions = 2;
        g_dragAction = 0;
        g_dragImage = 0;
        g_dragImageOffset = {0, 0};
        if (g_dragboard != nullptr)
            g_dragboard->clear();
    }
    g_dispatcher->mouseDown(window, button + 1);
}

void KvEngineOnMouseUp(KvWindowId window, uint32_t button, uint32_t count) {
    if (window != 0 && uint32_t(window) == KvMacBackdropWindow()) {
        KvMacBackdropMouse(button, false);
        return;
    }
    KvStack *stack = StackOf(window);
    if (stack == nullptr || !TakesMouse(stack) || button > 15)
        return;
    g_mouseButtons = uint16_t(g_mouseButtons & ~(1u << button));
    g_lastEventTime = KvPlatformGetEventTime();
    // The stack that was pressed may be gone by the time of the release; the stack under the mouse
    // then takes its place.
    if (KvObjectHandleGet(g_clickStack) == nullptr)
        KvObjectHandleAssign(g_clickStack, KvObjectHandleGet(g_mouseStack));
    // Mirrors the press, so that doubleDown is followed by doubleUp and the other counts by
    // mouseUp.
    if (count == 1)
        g_dispatcher->doubleUp(window, button + 1);
    else
        g_dispatcher->mouseUp(window, button + 1);
}

void KvEngineOnMouseRelease(KvWindowId window, uint32_t button, bool quiet) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || !TakesMouse(stack) || button > 15)
        return;
    g_mouseButtons = uint16_t(g_mouseButtons & ~(1u << button));
    g_tripleClick = false;
    // The release goes straight to an object and not through the dispatcher: to the open popup if
    // there is one, else to the stack that was clicked. With neither, only the button state
    // changes.
    KvObject *target = g_dispatcher->getActivePopup();
    if (target == nullptr)
        target = KvObjectHandleGet(g_clickStack);
    if (target == nullptr)
        return;
    // The earlier value is put back afterwards, not plain false, so that a lock already in force
    // outlasts a quiet release.
    bool locked = g_lockMessages;
    if (quiet)
        g_lockMessages = true;
    target->mouseUp(button + 1, true);
    g_lockMessages = locked;
}

void KvEngineOnMouseDrag(KvWindowId window) {
    EventDeletionFrame frame;
    if (g_dispatcher != nullptr)
        g_dispatcher->dragStart(window, g_lastModifiers);
}

void KvEngineOnMouseScroll(KvWindowId window, int32_t dx, int32_t dy) {
    KvStack *stack = StackOf(window);
    // An open popup makes no exception here, unlike for the buttons: only the stack under the
    // mouse scrolls.
    if (stack == nullptr || KvObjectHandleGet(g_mouseStack) != stack)
        return;
    KvObject *receiver = ScrollReceiver(stack);
    // The key sent for dy may remove the receiver, so the handle is asked again before the one for
    // dx.
    KvAutoObjectHandle held(receiver);
    // A scroll becomes one key press for each axis that moved. Only the sign of the delta counts,
    // so 1 and 10 have the same effect.
    if (dy != 0 && held.get() != nullptr)
        held.get()->keyDown(kKvEmptyString, dy > 0 ? 0xFF1D : 0xFF1C);
    if (dx != 0 && held.get() != nullptr)
        held.get()->keyDown(kKvEmptyString, dx > 0 ? 0xFF1F : 0xFF1E);
}

uint32_t KvEngineOnDragEnter(KvWindowId window, const std::vector<KvStandinPasteboardItem> *items) {
    if (g_dispatcher == nullptr)
        return 0;
    // Null items leave the drag pasteboard as it is. Otherwise it is filled before dragEnter, so
    // that the engine finds the data there.
    if (items != nullptr)
        KvStandinPasteboardWriteAsOtherApplication(kKvStandinDragPasteboard, *items);
    g_dispatcher->dragEnter(window);
    // g_dragAction is read after dragEnter, so a change made during that call is in the answer.
    return KvMacDragOperationFromAction(g_dragAction);
}

uint32_t KvEngineOnDragMove(KvWindowId window, KvPoint point) {
    if (g_dispatcher == nullptr)
        return 0;
    return KvMacDragOperationFromAction(g_dispatcher->dragMove(window, point.x, point.y));
}

void KvEngineOnDragLeave(KvWindowId window) {
    if (g_dispatcher == nullptr)
        return;
    // On a leave the pasteboard is emptied first; on a drop it is emptied only after dragDrop,
    // which may still need the data.
    ClearDragPasteboard();
    g_dispatcher->dragLeave(window);
}

bool KvEngineOnDragDrop(KvWindowId window, uint32_t *r_action) {
    if (g_dispatcher == nullptr)
        return false;
    // The return value only tells that a dispatcher took the call. It is true even when the action
    // is 0, so the outcome has to be read from r_action.
    uint32_t action = g_dispatcher->dragDrop(window);
    if (r_action != nullptr)
        *r_action = action;
    ClearDragPasteboard();
    return true;
}

namespace {

KvPoint ScreenPointOf(const KvStandinWindowEvent &event) {
    KvRectangle frame;
    // Without a content frame there is nothing to add, and the window point is returned
    // unconverted.
    if (!KvStandinWindowGetContentFrame(event.window, frame))
        return event.point;
    return {int16_t(frame.x + event.point.x), int16_t(frame.y + event.point.y)};
}

// The window server sends a move to the window the mouse is over: its own
// when the point lies in it, else the one under the point.
uint32_t WindowUnderMove(const KvStandinWindowEvent &event, KvPoint screenPoint) {
    KvRectangle frame;
    // The far edges lie outside: in a window 200 wide, x from 0 to 199 belongs to it and 200 is
    // looked up on the screen instead.
    if (KvStandinWindowGetContentFrame(event.window, frame) && event.point.x >= 0 && event.point.y >= 0 &&
        event.point.x < int32_t(frame.width) && event.point.y < int32_t(frame.height))
        return event.window;
    return KvStandinWindowAtPoint(screenPoint, event.window);
}

// While the colour panel is the front panel, stack windows take neither
// key status nor the mouse.
bool RefusedByFrontPanel(KvStandinWindowEventKind kind) {
    if (KvStandinGetFrontPanel() == nullptr)
        return false;
    // The kinds not listed, such as reshape, focus out and close requests, still go through, so
    // the window's state keeps up while a panel is in front.
    switch (kind) {
    case kKvStandinWindowFocusIn:
    case kKvStandinWindowMouseEnter:
    case kKvStandinWindowMouseMove:
    case kKvStandinWindowMousePress:
    case kKvStandinWindowMouseRelease:
    case kKvStandinWindowMouseLeave:
    case kKvStandinWindowScroll:
        return true;
    default:
        return false;
    }
}

void DeliverKeyDown(const KvStandinWindowEvent &event) {
    std::u16string unmodified = KvMacUtf16OfUtf8(event.unmodifiedText.empty() ? event.text : event.unmodifiedText);
    KvMacTranslatedKey key = KvMacTranslateKeyEvent(event);
    // The menus see a key first: an item's key equivalent or Tab and
    // Escape are delivered as a press and release there.
    if (KvPlatformMenusPerformKeyEquivalent(event.window, KeyEquivalentCharacters(unmodified), uint32_t(key.keyCode),
                                            event.modifiers))
        return;
    KvWindowId window = KvWindowId(event.window);
    // A key the menus took never gets this far, while one the input context takes has already been
    // reported raw.
    KvEngineOnRawKeyDown(window, key.keyCode, key.mapped, event.keyCode);
    // When the context takes the key, nothing more is sent from here: inserted text and commands
    // have reached the engine through the view's client. Only a key it declines, or one in a
    // window without text input, becomes the plain key-down below.
    if (KvMacWindowTakesTextInput(window) && KvMacViewOfferKeyToInputContext(event))
        return;
    KvEngineOnKeyDown(window, key.keyCode, key.mapped, event.keyCode);
}

} // namespace

void KvMacDeliverWindowEvent(const KvStandinWindowEvent &event) {
    // The window may have gone while the event waited.
    if (!KvStandinWindowExists(event.window))
        return;
    // Opened before anything is dispatched, so it covers the whole event, nested handlers
    // included.
    EventDeletionFrame frame;
    KvWindowId window = KvWindowId(event.window);
    // Events without a time of their own keep the last one's.
    if (event.time > 0)
        s_eventTime = uint32_t(uint64_t(event.time));
    // Comes before the front panel test, so the modifiers stay current even when the event itself
    // is refused.
    KvPlatformHandleModifiersChanged(event.modifiers);
    if (RefusedByFrontPanel(event.kind))
        return;
    switch (event.kind) {
    case kKvStandinWindowCloseRequest:
        KvEngineOnWindowCloseRequest(window);
        break;
    case kKvStandinWindowReshape:
        // The window's frame is stored before the engine is told, so that configure runs with the
        // new size in place.
        KvStandinWindowSetContentFrame(event.window, event.frame);
        KvEngineOnWindowReshape(window);
        break;
    case kKvStandinWindowFocusIn:
        KvStandinWindowNoteKey(event.window);
        KvEngineOnWindowFocus(window);
        break;
    case kKvStandinWindowFocusOut:
        // Key status is given up only if this window still holds it. If another window's focus in
        // came first, that window remains the key one.
        if (KvStandinWindowGetKey() == event.window)
            KvStandinWindowMakeKey(0);
        KvEngineOnWindowUnfocus(window);
        break;
    case kKvStandinWindowMouseEnter:
    case kKvStandinWindowMouseMove: {
        KvPoint screenPoint = ScreenPointOf(event);
        // Enter and move share this path: what counts is the window found under the point, not the
        // kind of event.
        KvPlatformHandleMouseMove(screenPoint, WindowUnderMove(event, screenPoint));
        break;
    }
    case kKvStandinWindowMouseLeave: {
        KvPoint screenPoint = ScreenPointOf(event);
        // The event's own window is not tried first here, as it is for a move, because the mouse
        // has just left it.
        KvPlatformHandleMouseMove(screenPoint, KvStandinWindowAtPoint(screenPoint, event.window));
        break;
    }
    case kKvStandinWindowMousePress:
    case kKvStandinWindowMouseRelease:
        // Neither the window nor the point is passed on, so a press acts where the last handled
        // move left the mouse.
        KvPlatformHandleMousePress(event.button, event.kind == kKvStandinWindowMousePress, event.time);
        break;
    case kKvStandinWindowScroll:
        KvPlatformHandleMouseScroll(event.deltaX, event.deltaY);
        break;
    case kKvStandinWindowIconify:
        KvEngineOnWindowIconify(window);
        break;
    case kKvStandinWindowUniconify:
        KvEngineOnWindowUniconify(window);
        break;
    case kKvStandinWindowTrackingEnded:
        KvPlatformSyncMouseAfterTracking();
        break;
    case kKvStandinWindowPopupDismissed:
        KvEngineOnWindowPopupDismissed(window);
        break;
    case kKvStandinWindowViewFocusSwitched:
        KvEngineOnViewFocusSwitched(window, event.viewId);
        break;
    case kKvStandinWindowCancel:
        KvEngineOnWindowCancel(window);
        break;
    case kKvStandinWindowLiveResizeBegin:
        KvPlatformHandleLiveResizeBegin();
        break;
    case kKvStandinWindowLiveResizeEnd:
        KvPlatformHandleLiveResizeEnd();
        break;
    case kKvStandinWindowKeyDown:
        DeliverKeyDown(event);
        break;
    case kKvStandinWindowKeyUp:
        KvEngineOnKeyUp(window);
        break;
    case kKvStandinWindowDragEnter:
        KvEngineOnDragEnter(window, event.items.empty() ? nullptr : &event.items);
        break;
    case kKvStandinWindowDragMove:
        // KvEngineOnDragMove answers with an operation, while the window is told an action, hence
        // the conversion back.
        KvStandinWindowDragAnswered(event.window,
                                    KvMacDragActionFromOperation(KvEngineOnDragMove(window, event.point)), false);
        break;
    case kKvStandinWindowDragLeave:
        KvEngineOnDragLeave(window);
        break;
    case kKvStandinWindowDragDrop: {
        // Stays 0 when there is no dispatcher, so the window still gets an answer to the drop.
        uint32_t action = 0;
        KvEngineOnDragDrop(window, &action);
        KvStandinWindowDragAnswered(event.window, action, true);
        break;
    }
    }
}

uint32_t KvMacRunPlatformDrag(KvWindowId source, uint32_t allowed) {
    uint32_t action = 0;
    // When the server runs the drag, its action is the result and the queue is not touched. The
    // loop below is the other way, fed by queued drag events.
    if (KvMacRunServerDrag(source, allowed, action))
        return action;
    uint32_t operation = 0;
    KvStandinWindowEvent event;
    // Stops at the first event that is not part of a drag and leaves it in the queue for normal
    // delivery.
    while (KvStandinWindowNextIsDragEvent() && KvStandinWindowTakeEvent(event)) {
        KvWindowId window = KvWindowId(event.window);
        // These events do not pass through KvMacDeliverWindowEvent, so the modifiers have to be
        // handed on here.
        KvEngineOnModifiersChanged(event.modifiers);
        switch (event.kind) {
        case kKvStandinWindowDragEnter:
            operation = KvEngineOnDragEnter(window, event.items.empty() ? nullptr : &event.items);
            break;
        case kKvStandinWindowDragMove:
            operation = KvEngineOnDragMove(window, event.point);
            break;
        case kKvStandinWindowDragLeave:
            KvEngineOnDragLeave(window);
            // Forgets the answer of the window just left, so that a later drop cannot report it.
            operation = 0;
            break;
        case kKvStandinWindowDragDrop:
            // The operation the window last answered is the one performed.
            return KvEngineOnDragDrop(window) ? KvMacDragActionFromOperation(operation) : 0;
        default:
            break;
        }
    }
    // The drag events ran out before a drop, so no action was performed.
    return 0;
}
