// Window events of the stand-in turned into the dispatcher's entry points.
#include "platform/macos/engine/mac_window_events.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/object_services.h"
#include "engine/script/pasteboard_properties.h"
#include "engine/objects/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_menus.h"
#include "platform/macos/standin/panel_standin.h"

namespace {

KvStack *StackOf(KvWindowId window) {
    return g_dispatcher != nullptr ? g_dispatcher->findStackForWindow(window) : nullptr;
}

bool TakesMouse(KvStack *stack) {
    return g_dispatcher->getActivePopup() != nullptr || KvObjectHandleGet(g_mouseStack) == stack;
}

// Objects a handler deletes while an event is handled go at its end, as in
// a wait: the entry points and message routines above still use them.
class EventDeletionFrame {
public:
    EventDeletionFrame() {
        if (g_objectServices != nullptr)
            g_objectServices->pushDeletionFrame(true);
    }
    ~EventDeletionFrame() {
        if (g_objectServices != nullptr)
            g_objectServices->popDeletionFrame(true);
    }
    EventDeletionFrame(const EventDeletionFrame &) = delete;
    EventDeletionFrame &operator=(const EventDeletionFrame &) = delete;
};

// The characters a key equivalent matches: the key's own, lower-cased.
std::u16string KeyEquivalentCharacters(KvStringRef text) {
    std::u16string chars(KvStringGetLength(text), u'\0');
    if (!chars.empty())
        KvStringGetChars(text, KvIndexRange{0, uint32_t(chars.size())}, chars.data());
    for (char16_t &c : chars)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return chars;
}

void ClearDragPasteboard(void) { KvStandinPasteboard::named(kKvStandinDragPasteboard)->clearContents(); }

} // namespace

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

void KvEngineOnWindowReshape(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->configure(window);
}

void KvEngineOnWindowFocus(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->keyFocus(window);
}

void KvEngineOnWindowUnfocus(KvWindowId window) {
    if (g_dispatcher != nullptr)
        g_dispatcher->keyUnfocus(window);
}

void KvEngineOnModifiersChanged(uint16_t modifiers) {
    g_lastModifiers = uint16_t((modifiers & 0xF) | ((modifiers & 0x10) << 3));
}

void KvEngineOnMouseEnter(KvWindowId window) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || KvObjectHandleGet(g_mouseStack) == stack)
        return;
    KvObjectHandleAssign(g_mouseStack, stack);
    g_dispatcher->mouseEnter(window);
}

void KvEngineOnMouseLeave(KvWindowId window) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || KvObjectHandleGet(g_mouseStack) != stack)
        return;
    g_dispatcher->mouseLeave(window);
    KvObjectHandleClear(g_mouseStack);
}

void KvEngineOnMouseMove(KvWindowId window, KvPoint point) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || !TakesMouse(stack))
        return;
    g_mousePosition = stack->windowToStackLoc(point);
    g_dispatcher->mouseMove(window, point.x, point.y);
}

void KvEngineOnMouseDown(KvWindowId window, uint32_t button, uint32_t count) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || !TakesMouse(stack) || button > 15)
        return;
    g_mouseButtons = uint16_t(g_mouseButtons | (1u << button));
    g_clickPosition = g_mousePosition;
    KvObjectHandleAssign(g_clickStack, KvObjectHandleGet(g_mouseStack));
    g_clickCount = count;
    g_tripleClick = count == 2;
    if (count == 1)
        g_dispatcher->doubleDown(window, button + 1);
    else
        g_dispatcher->mouseDown(window, button + 1);
}

void KvEngineOnMouseUp(KvWindowId window, uint32_t button, uint32_t count) {
    KvStack *stack = StackOf(window);
    if (stack == nullptr || !TakesMouse(stack) || button > 15)
        return;
    g_mouseButtons = uint16_t(g_mouseButtons & ~(1u << button));
    if (KvObjectHandleGet(g_clickStack) == nullptr)
        KvObjectHandleAssign(g_clickStack, KvObjectHandleGet(g_mouseStack));
    if (count == 1)
        g_dispatcher->doubleUp(window, button + 1);
    else
        g_dispatcher->mouseUp(window, button + 1);
}

void KvEngineOnMouseDrag(KvWindowId window) {
    EventDeletionFrame frame;
    if (g_dispatcher != nullptr)
        g_dispatcher->dragStart(window, g_lastModifiers);
}

void KvEngineOnMouseSyncAfterTracking(void) {
    g_mouseButtons = 0;
    g_clickCount = 0;
    g_tripleClick = false;
}

void KvEngineOnKeyDown(KvWindowId window, KvStringRef text, uint32_t keyCode) {
    if (g_dispatcher != nullptr)
        g_dispatcher->keyDown(window, text, keyCode);
}

void KvEngineOnKeyUp(KvWindowId window, KvStringRef text, uint32_t keyCode) {
    if (g_dispatcher != nullptr)
        g_dispatcher->keyUp(window, text, keyCode);
}

uint32_t KvEngineOnDragEnter(KvWindowId window, const std::vector<KvStandinPasteboardItem> *items) {
    if (g_dispatcher == nullptr)
        return 0;
    if (items != nullptr)
        KvStandinPasteboardWriteAsOtherApplication(kKvStandinDragPasteboard, *items);
    g_dispatcher->dragEnter(window);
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
    ClearDragPasteboard();
    g_dispatcher->dragLeave(window);
}

bool KvEngineOnDragDrop(KvWindowId window) {
    if (g_dispatcher == nullptr)
        return false;
    g_dispatcher->dragDrop(window);
    ClearDragPasteboard();
    return true;
}

void KvMacDeliverWindowEvent(const KvStandinWindowEvent &event) {
    EventDeletionFrame frame;
    KvWindowId window = KvWindowId(event.window);
    KvEngineOnModifiersChanged(event.modifiers);
    // While the colour panel is the front panel, stack windows take neither
    // key status nor the mouse.
    if (KvStandinGetFrontPanel() != nullptr) {
        switch (event.kind) {
        case kKvStandinWindowFocusIn:
        case kKvStandinWindowMouseMove:
        case kKvStandinWindowMousePress:
        case kKvStandinWindowMouseRelease:
        case kKvStandinWindowMouseLeave:
            return;
        default:
            break;
        }
    }
    switch (event.kind) {
    case kKvStandinWindowCloseRequest:
        KvEngineOnWindowCloseRequest(window);
        break;
    case kKvStandinWindowReshape:
        KvStandinWindowSetContentFrame(event.window, event.frame);
        KvEngineOnWindowReshape(window);
        break;
    case kKvStandinWindowFocusIn:
        KvStandinWindowMakeKey(event.window);
        KvEngineOnWindowFocus(window);
        break;
    case kKvStandinWindowFocusOut:
        if (KvStandinWindowGetKey() == event.window)
            KvStandinWindowMakeKey(0);
        KvEngineOnWindowUnfocus(window);
        break;
    case kKvStandinWindowMouseEnter:
        KvEngineOnMouseEnter(window);
        break;
    case kKvStandinWindowMouseLeave:
        KvEngineOnMouseLeave(window);
        break;
    case kKvStandinWindowMouseMove:
        KvEngineOnMouseMove(window, event.point);
        break;
    case kKvStandinWindowMousePress:
        KvEngineOnMouseDown(window, event.button, event.clickCount);
        break;
    case kKvStandinWindowMouseRelease:
        KvEngineOnMouseUp(window, event.button, event.clickCount);
        break;
    case kKvStandinWindowKeyDown:
    case kKvStandinWindowKeyUp: {
        KvAutoString text;
        if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(event.text.data()),
                                     uint32_t(event.text.size()), kKvTextEncodingUTF8, false, text.OutRef()))
            break;
        // The menus see a key first: an item's key equivalent or Tab and
        // Escape are delivered as a press and release there.
        if (event.kind == kKvStandinWindowKeyDown &&
            KvPlatformMenusPerformKeyEquivalent(event.window, KeyEquivalentCharacters(text), event.keyCode,
                                                event.modifiers))
            break;
        if (event.kind == kKvStandinWindowKeyDown)
            KvEngineOnKeyDown(window, text, event.keyCode);
        else
            KvEngineOnKeyUp(window, text, event.keyCode);
        break;
    }
    case kKvStandinWindowDragEnter:
        KvEngineOnDragEnter(window, event.items.empty() ? nullptr : &event.items);
        break;
    case kKvStandinWindowDragMove:
        KvEngineOnDragMove(window, event.point);
        break;
    case kKvStandinWindowDragLeave:
        KvEngineOnDragLeave(window);
        break;
    case kKvStandinWindowDragDrop:
        KvEngineOnDragDrop(window);
        break;
    }
}

uint32_t KvMacRunPlatformDrag(void) {
    uint32_t operation = 0;
    KvStandinWindowEvent event;
    while (KvStandinWindowNextIsDragEvent() && KvStandinWindowTakeEvent(event)) {
        KvWindowId window = KvWindowId(event.window);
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
            operation = 0;
            break;
        case kKvStandinWindowDragDrop:
            // The operation the window last answered is the one performed.
            return KvEngineOnDragDrop(window) ? KvMacDragActionFromOperation(operation) : 0;
        default:
            break;
        }
    }
    return 0;
}
