// The dispatcher's event entry points: native window events become calls
// on the stack of the window (or on the active popup), the engine's part of
// drag and drop, and the default behaviour of "paste". Every stack and
// object is held by its handle across the messages sent, so a handler may
// delete it.
#include "engine/core/dispatcher.h"

#include "engine/core/clipboard.h"
#include "engine/core/engine_globals.h"
#include "engine/core/main_loop.h"
#include "engine/core/object_pickle.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_commands.h"
#include "engine/media/image_edit.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/control.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"

namespace {

constexpr uint16_t kModifierOption = 0x4;
constexpr uint32_t kDragActionMove = 1;
constexpr uint32_t kDragActionCopy = 2;

bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The object's stack's current card, for dropping a pressed-button record.
void ClearPressedRecord(KvStack *stack) {
    if (stack == nullptr)
        return;
    KvObject *card = stack->getCurrentCard();
    if (card != nullptr && card->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(card)->clearPressed();
}

} // namespace

KvStack *KvDispatcher::findStackForWindow(KvWindowId window) { return AsStack(findStackByWindowId(window)); }

// --- active popup ------------------------------------------------------------

void KvDispatcher::setActivePopup(KvObject *object) {
    KvObjectHandleAssign(m_activePopup, object);
    ClearPressedRecord(object != nullptr ? AsStack(object->getStack()) : nullptr);
}

void KvDispatcher::clearActivePopup() { KvObjectHandleClear(m_activePopup); }

KvObject *KvDispatcher::getActivePopup() const { return KvObjectHandleGet(m_activePopup); }

// --- windows -----------------------------------------------------------------

void KvDispatcher::configure(KvWindowId window) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return;
    stack->viewReconfigure(true);
    KvScreenForceUnlock();
    if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
        KvRunDeferredActions(kKvDeferredActionRedraw);
}

void KvDispatcher::closeRequest(KvWindowId window) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr || stack->getStateFlag(kKvStackStateClosing))
        return;
    KvAutoObjectHandle held(stack);
    KvObject *card = stack->getCurrentCard();
    KvEngineStatus status = card != nullptr ? card->message(g_closeStackRequestName, nullptr) : kKvEngineStatusNotHandled;
    stack = AsStack(held.get());
    if (stack == nullptr || !TravelsOn(status))
        return;
    stack->focusOut();
    if (AsStack(held.get()) == nullptr)
        return;
    stack->close();
    if (AsStack(held.get()) != nullptr)
        stack->destroyIfUnused();
}

void KvDispatcher::keyFocus(KvWindowId window) {
    if (KvStack *stack = findStackForWindow(window))
        stack->focusIn();
}

void KvDispatcher::keyUnfocus(KvWindowId window) {
    if (KvStack *stack = findStackForWindow(window))
        stack->focusOut();
}

void KvDispatcher::clearWindowFocus(KvWindowId window) {
    if (KvStack *stack = findStackForWindow(window))
        stack->focusOn(nullptr);
}

void KvDispatcher::redrawArea(KvWindowId window, const KvRectangle &area) {
    if (KvStack *stack = findStackForWindow(window))
        stack->dirtyViewRect(area);
}

// --- keys --------------------------------------------------------------------

bool KvDispatcher::keyDown(KvWindowId window, KvStringRef text, uint32_t keyCode) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return false;
    bool alt = (g_lastModifiers & kModifierOption) != 0;
    if (alt && !m_mnemonicsShown) {
        m_mnemonicsShown = true;
        KvStackListDirtyAllStacks();
    }
    if (KvObject *popup = getActivePopup())
        return popup->keyDown(text, keyCode);
    if (stack->keyDown(text, keyCode))
        return true;
    if (!alt || g_stackList == nullptr)
        return false;
    KvButton *button = KvButtonCast(g_stackList->findMnemonic(keyCode));
    if (button == nullptr)
        return false;
    button->activate(keyCode);
    return true;
}

bool KvDispatcher::keyUp(KvWindowId window, KvStringRef text, uint32_t keyCode) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return false;
    if ((g_lastModifiers & kModifierOption) == 0 && m_mnemonicsShown) {
        m_mnemonicsShown = false;
        KvStackListDirtyAllStacks();
    }
    if (KvObject *popup = getActivePopup())
        return popup->keyUp(text, keyCode);
    return stack->keyUp(text, keyCode);
}

// --- mouse -------------------------------------------------------------------

void KvDispatcher::routeMouseMove(KvStack *stack, int32_t x, int32_t y) {
    KvPoint local = stack->windowToStackLoc(KvPoint{int16_t(x), int16_t(y)});
    if (KvObject *popup = getActivePopup())
        popup->mouseMove(local.x, local.y);
    else
        stack->mouseMove(local.x, local.y);
}

void KvDispatcher::routeMouseDown(KvStack *stack, uint32_t button) {
    if (KvObject *popup = getActivePopup()) {
        popup->mouseDown(button);
        return;
    }
    if (!m_dragSourceActive) {
        g_dragAction = 0;
        g_dragImage = 0;
        g_dragImageOffset = KvPoint{0, 0};
        g_allowableDragActions = kDragActionCopy;
        if (g_dragboard != nullptr)
            g_dragboard->clear();
    }
    stack->mouseDown(button);
}

void KvDispatcher::routeMouseUp(KvObject *object, uint32_t button) {
    if (KvObject *popup = getActivePopup())
        popup->mouseUp(button, false);
    else if (object != nullptr)
        object->mouseUp(button, false);
}

void KvDispatcher::mouseMove(KvWindowId window, int32_t x, int32_t y) {
    if (KvStack *stack = findStackForWindow(window))
        routeMouseMove(stack, x, y);
}

void KvDispatcher::mouseEnter(KvWindowId window) {
    if (KvStack *stack = findStackForWindow(window))
        stack->mouseEnter();
}

void KvDispatcher::mouseLeave(KvWindowId window) {
    if (KvStack *stack = findStackForWindow(window))
        stack->mouseLeave();
}

void KvDispatcher::mouseDown(KvWindowId window, uint32_t button) {
    if (KvStack *stack = findStackForWindow(window))
        routeMouseDown(stack, button);
}

void KvDispatcher::mouseUp(KvWindowId window, uint32_t button) {
    if (KvStack *stack = findStackForWindow(window))
        routeMouseUp(stack, button);
}

void KvDispatcher::doubleDown(KvWindowId window, uint32_t button) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return;
    if (KvObject *popup = getActivePopup())
        popup->mouseDoubleDown(button);
    else
        stack->mouseDoubleDown(button);
}

void KvDispatcher::doubleUp(KvWindowId window, uint32_t button) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return;
    if (KvObject *popup = getActivePopup())
        popup->mouseDoubleUp(button);
    else
        stack->mouseDoubleUp(button);
}

// --- drag and drop -----------------------------------------------------------

void KvDispatcher::dragStart(KvWindowId window, uint16_t) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr || m_dragSourceActive)
        return;
    KvAutoObjectHandle heldStack(stack);
    KvObjectHandleClear(g_dragStartObject);
    stack->beginDrag();
    KvObject *start = KvObjectHandleGet(g_dragStartObject);
    if (g_dragboard == nullptr || g_dragboard->isEmpty() || start == nullptr) {
        if (g_dragboard != nullptr)
            g_dragboard->clear();
        return;
    }
    m_dragSourceActive = true;
    m_dragEndSent = false;
    KvObjectHandleAssign(g_dragSource, start);
    if (start->getType() >= kKvObjectTypeGroup) {
        // The source stops tracking the mouse: the platform drag has it now.
        KvAutoObjectHandle heldStart(start);
        start->mouseLeave();
        if (heldStart.get() != nullptr)
            ClearPressedRecord(AsStack(start->getStack()));
    }
    g_dragboard->lock(true);
    g_dragboard->unlock();
    g_dragboard->syncToPlatform(true);
    uint32_t action = 0;
    stack = AsStack(heldStack.get());
    if (g_screen != nullptr && stack != nullptr)
        action = g_screen->dragAndDrop(stack->getWindow(), g_allowableDragActions, nullptr, &g_dragImageOffset);
    g_dragAction = action;
    finishDragAndDrop(true);
    if (g_dragboard != nullptr) {
        g_dragboard->clear();
        g_dragboard->syncToPlatform(true);
    }
    KvObjectHandleClear(g_dragSource);
    KvObjectHandleClear(g_dragTarget);
    KvObjectHandleClear(g_dropField);
    KvObjectHandleClear(g_dragStartObject);
    m_dragSourceActive = false;
}

void KvDispatcher::dragEnter(KvWindowId window) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return;
    m_dragTargetActive = true;
    // Controls send the drag's messages instead of the mouse's.
    g_dragOverEngineWindow = true;
    m_lastDragPoint = KvPoint{INT16_MIN, INT16_MIN};
    m_lastDragModifiers = 0xFFFF;
    if (g_dragboard != nullptr)
        g_dragboard->syncFromPlatform();
    KvStack *mouseStack = AsStack(KvObjectHandleGet(g_mouseStack));
    if (mouseStack != nullptr && mouseStack != stack) {
        KvAutoObjectHandle held(stack);
        mouseStack->mouseLeave();
        if (held.get() == nullptr)
            return;
    }
    KvObjectHandleAssign(g_mouseStack, stack);
}

uint32_t KvDispatcher::dragMove(KvWindowId window, int32_t x, int32_t y) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return 0;
    KvPoint local = stack->windowToStackLoc(KvPoint{int16_t(x), int16_t(y)});
    if (local.x == m_lastDragPoint.x && local.y == m_lastDragPoint.y && g_lastModifiers == m_lastDragModifiers)
        return g_dragAction;
    m_lastDragPoint = local;
    m_lastDragModifiers = g_lastModifiers;
    g_mousePosition = local;
    stack->mouseMove(local.x, local.y);
    return g_dragAction;
}

void KvDispatcher::dragLeave(KvWindowId window) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return;
    if (KvObjectHandleGet(g_mouseStack) == stack) {
        stack->mouseLeave();
        KvObjectHandleClear(g_mouseStack);
    }
    if (g_dragboard != nullptr) {
        g_dragboard->syncToPlatform(false);
        g_dragboard->dropForeignContents();
    }
    m_dragTargetActive = false;
    g_dragOverEngineWindow = false;
}

uint32_t KvDispatcher::dragDrop(KvWindowId window) {
    KvStack *stack = findStackForWindow(window);
    if (stack == nullptr)
        return 0;
    KvAutoObjectHandle held(stack);
    uint32_t action = g_dragAction;
    if (action != 0)
        finishDragAndDrop(false);
    if (held.get() != nullptr)
        KvObjectHandleAssign(g_mouseStack, held.get());
    if (g_dragboard != nullptr)
        g_dragboard->clear();
    m_dragTargetActive = false;
    g_dragOverEngineWindow = false;
    return action;
}

// A field dragging its selected text and a field that takes dropped text
// move or copy it between them; other sources and destinations only get
// the messages.
void KvDispatcher::finishDragAndDrop(bool afterPlatformDrag) {
    KvObject *source = KvObjectHandleGet(g_dragSource);
    KvObject *destination = KvObjectHandleGet(g_dragTarget);
    if (!m_dragEndSent && source != nullptr && (destination == nullptr || g_dragAction == 0)) {
        m_dragEndSent = true;
        KvAutoObjectHandle held(source);
        source->message(g_dragEndName, nullptr);
        if (KvField *field = KvFieldCast(held.get()))
            field->endTextDrag();
        return;
    }
    if (afterPlatformDrag)
        return;
    KvObjectHandleClear(g_dropField);
    g_dropCharIndex = 0;
    KvField *dropField = KvFieldCast(destination);
    if (dropField != nullptr && dropField->acceptsDroppedText()) {
        KvObjectHandleAssign(g_dropField, dropField);
        g_dropCharIndex = uint32_t(dropField->indexAtPoint(g_mousePosition.x, g_mousePosition.y));
    } else {
        dropField = nullptr;
    }
    KvField *sourceField = KvFieldCast(source);
    if (sourceField != nullptr && !sourceField->isDraggingText())
        sourceField = nullptr;
    bool move = g_dragAction == kDragActionMove;
    if (sourceField != nullptr && sourceField == dropField) {
        m_dragEndSent = sourceField->dropOwnText(int32_t(g_dropCharIndex), move);
        return;
    }
    int32_t start = 0, end = 0;
    bool sourceRange = sourceField != nullptr && sourceField->getSelectionRange(false, start, end, true, false);
    KvEngineStatus dropped = kKvEngineStatusNotHandled;
    if (destination != nullptr)
        dropped = destination->message(g_dragDropName, nullptr);
    if (KvField *field = KvFieldCast(KvObjectHandleGet(g_dropField)); field != nullptr) {
        if (dropField != nullptr && dropped != kKvEngineStatusNormal)
            field->dropText(int32_t(g_dropCharIndex), false);
        KvObjectHandleClear(g_dropField);
    }
    source = KvObjectHandleGet(g_dragSource);
    if (source == nullptr || m_dragEndSent)
        return;
    m_dragEndSent = true;
    KvAutoObjectHandle held(source);
    KvEngineStatus ended = source->message(g_dragEndName, nullptr);
    sourceField = KvFieldCast(held.get());
    if (sourceField == nullptr)
        return;
    if (sourceRange && ended != kKvEngineStatusNormal && move)
        sourceField->deleteRangeWithUndo(start, end);
    if (held.isValid())
        sourceField->endTextDrag();
}

// --- paste -------------------------------------------------------------------

// Text into a focused field and images into the image being painted come
// with those classes; objects from the clipboard are placed here.
bool KvDispatcher::paste(KvObject *&r_last, bool explicitPaste) {
    r_last = nullptr;
    // A field with the text focus takes the clipboard's text.
    if (KvField *field = KvFieldCast(KvObjectHandleGet(g_activeField)); field != nullptr && field->isFocused())
        return field->pasteClipboard();
    // The image being painted takes a picture as a floating selection.
    if (KvImageCommandPasteClipboard(KvImageCast(KvObjectHandleGet(g_activeImage))))
        return true;
    KvStack *stack = AsStack(KvObjectHandleGet(g_defaultStack));
    if (stack == nullptr || g_clipboard == nullptr)
        return false;
    if (!explicitPaste && stack->getEffectiveTool() != kKvToolPointer)
        return false;
    KvObject *objects = nullptr;
    g_clipboard->lock();
    if (g_clipboard->containsObjects()) {
        KvAutoData pickle;
        if (g_clipboard->fetchObjects(pickle.OutRef()) && !KvObjectPickleRead(pickle, stack, objects))
            objects = nullptr;
    }
    g_clipboard->unlock();
    if (objects == nullptr)
        return false;
    if (g_selectionList != nullptr)
        g_selectionList->clear(true);
    KvObjectHandle *last = nullptr;
    while (objects != nullptr) {
        KvObject *object = objects;
        KvDLListRemove(object, objects);
        KvAutoObjectHandle held(object);
        object->paste();
        if (held.get() == nullptr)
            continue;
        object->resolveParentScript();
        if (held.get() == nullptr)
            continue;
        if (object->getOwner() == nullptr) {
            object->scheduleDeletion();
            continue;
        }
        KvObjectHandleAssign(last, object);
    }
    r_last = KvObjectHandleGet(last);
    KvObjectHandleClear(last);
    return true;
}
