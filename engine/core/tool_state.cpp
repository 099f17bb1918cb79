/*
 * Switches the current tool, copies and resets the locks scripts set, and passes messages through
 * the front scripts. A tool switch resolves the code, ends the old tool's edits, updates the open
 * stacks and then messages the context object. The locks live in engine globals: KvLockStateSave
 * copies them, KvLockState::restore puts them back and KvLockStateReset returns them to their
 * defaults. Stacks and images are reached through g_interfaceServices, timers and menus through
 * g_screen, and a step is skipped while the one it needs is null.
 */
#include "engine/core/tool_state.h"

#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"

// The position is the tool code, so the order must agree with the kKvTool constants: browse at 1,
// pointer at 16, select at 24. Each name has at least three characters, which KvEngineToolLookup
// relies on when it reads three without a length check.
const char *const kKvToolNames[kKvToolCount] = {
    "undefined", "browse",  "brush",     "bucket",  "button",          "curve",             "dropper",
    "eraser",    "field",   "graphic",   "help",    "image",           "lasso",             "line",
    "oval",      "pencil",  "pointer",   "polygon", "rectangle",       "regular polygon",   "rounded rectangle",
    "scrollbar", "player",  "browser",   "select",  "spray",           "text",
};

KvInterfaceServices *g_interfaceServices = nullptr;

// Heads of circular lists, null when empty; a walk ends when it comes back to the head.
KvScriptListEntry *g_frontScripts = nullptr;
KvScriptListEntry *g_backScripts = nullptr;

const char *KvEngineToolName(uint32_t code) {
    return code < kKvToolCount ? kKvToolNames[code] : kKvToolNames[0];
}

// The comparison is exact, so "Bru" matches nothing. The first match in table order wins: "bro"
// gives 1. r_code keeps its old value when nothing matches.
bool KvEngineToolLookup(KvStringRef name, uint32_t &r_code) {
    if (name == nullptr || KvStringGetLength(name) < 3)
        return false;
    KvUnichar prefix[3];
    for (uint32_t index = 0; index < 3; index++)
        prefix[index] = KvStringGetCharAtIndex(name, index);
    for (uint32_t code = 0; code < kKvToolCount; code++) {
        const char *tool = kKvToolNames[code];
        if (prefix[0] == static_cast<KvUnichar>(tool[0]) && prefix[1] == static_cast<KvUnichar>(tool[1]) &&
            prefix[2] == static_cast<KvUnichar>(tool[2])) {
            r_code = code;
            return true;
        }
    }
    return false;
}

namespace {

void RescheduleIdle(KvObject *object) {
    if (object == nullptr || g_screen == nullptr)
        return;
    // The pending idle message is cancelled before a new timer is set, so repeated switches to
    // browse do not pile up timers for one object.
    g_screen->cancelMessage(object, g_idleName, nullptr);
    g_screen->addTimer(object, g_idleName, g_idleRate);
}

void RescheduleStackIdle(KvObject *stack, void *) {
    RescheduleIdle(stack);
    // A null card may be passed on, since RescheduleIdle checks for it.
    RescheduleIdle(stack->getCurrentCard());
}

void NotifyStackToolChanged(KvObject *stack, void *) {
    stack->layerToolChanged(g_currentTool);
}

// The stack under the mouse when live, else the default stack.
KvObject *CursorStack(void) {
    KvObject *stack = KvObjectHandleGet(g_mouseStack);
    return stack != nullptr ? stack : KvObjectHandleGet(g_defaultStack);
}

} // namespace

void KvEngineSetToolByIndex(KvExecutionContext &ctxt, KvNameRef name, uint32_t code) {
    g_previousTool = g_currentTool;
    // Only code 0 needs the name. The lookup writes its match into code, so the name "pointer"
    // carries on from here as 16. A null name becomes a null string, which the lookup refuses.
    if (code == 0 && !KvEngineToolLookup(name != nullptr ? KvNameGetString(name) : nullptr, code)) {
        ctxt.throwError(61);
        return;
    }
    // A code of 27 or more is ignored without an error. Choosing the tool already in use also ends
    // here, before edits, undo or selections are touched.
    if (code >= kKvToolCount || code == g_currentTool)
        return;

    // The image edit ends while g_currentTool still names the old tool; undo and selections are
    // cleared after the change.
    if (g_interfaceServices != nullptr)
        g_interfaceServices->endImageEdit();
    g_currentTool = code;
    if (g_interfaceServices != nullptr) {
        g_interfaceServices->clearUndo();
        // A switch to the pointer skips clearSelection and a switch to select skips
        // endPaintSelection; other tools call both.
        if (code != kKvToolPointer)
            g_interfaceServices->clearSelection();
        if (code != kKvToolSelect)
            g_interfaceServices->endPaintSelection();
    }

    // The effective tool is asked for after g_currentTool has changed. An object for which it is
    // browse keeps the focus.
    KvObject *focused = KvObjectHandleGet(g_focusedObject);
    if (focused != nullptr && focused->getEffectiveTool() != kKvToolBrowse)
        focused->focusOut();

    KvObject *contextStack = ctxt.object != nullptr ? ctxt.object->getStack() : nullptr;
    if (contextStack != nullptr)
        contextStack->resetCursor(true);

    if (g_interfaceServices != nullptr) {
        if (code == kKvToolBrowse) {
            g_interfaceServices->forEachOpenStack(RescheduleStackIdle, nullptr);
            g_interfaceServices->updateTopStackToolState();
        }
        g_interfaceServices->forEachOpenStack(NotifyStackToolChanged, nullptr);
        g_interfaceServices->updatePlayerLayers();
        g_interfaceServices->refreshStacksForTool();
    }

    // Sent last, so a handler for this message finds the new tool set and the stacks already told.
    if (ctxt.object != nullptr) {
        KvAutoString toolName;
        if (KvStringCreateWithCString(kKvToolNames[code], toolName.OutRef()))
            ctxt.object->messageWithValue(g_newToolName, toolName.Get());
    }
}

// --- lock state ---

void KvLockStateSave(KvLockState &r_state) {
    // Each field filled here is written back by KvLockState::restore, so a new lock needs a line
    // in both.
    r_state.lockScreenCount = g_interfaceServices != nullptr ? g_interfaceServices->saveScreenLock() : 0;
    r_state.errorSuppressCount = g_errorSuppressCount;
    r_state.cursorChanged = g_cursorChanged;
    r_state.lockErrorDialogs = g_lockErrorDialogs;
    r_state.lockMessages = g_lockMessages;
    r_state.lockMoves = g_screen != nullptr && g_screen->getMovesLocked();
    r_state.lockRecent = g_lockRecent;
    r_state.interrupt = g_interrupt != 0;
    r_state.dragSpeed = g_dragSpeed;
    r_state.dynamicCard = KvObjectHandleGet(g_dynamicCard);
    r_state.errorObject = KvObjectHandleGet(g_errorObject);
    r_state.errorDialogObject = KvObjectHandleGet(g_errorDialogObject);
    r_state.abortRequested = g_abortRequested;
    // Cleared after the copy was taken: the events that follow start with no cursor change of
    // their own, and restore brings the outer mark back.
    g_cursorChanged = false;
}

void KvLockState::restore() const {
    if (g_interfaceServices != nullptr)
        g_interfaceServices->restoreScreenLock(lockScreenCount);
    g_errorSuppressCount = errorSuppressCount;
    g_cursorChanged = cursorChanged;
    g_lockErrorDialogs = lockErrorDialogs;
    g_lockMessages = lockMessages;
    if (g_screen != nullptr)
        g_screen->setMovesLocked(lockMoves);
    g_lockRecent = lockRecent;
    // The saved value is only a flag, so a g_interrupt of 3 comes back as 1.
    g_interrupt = interrupt ? 1 : 0;
    g_dragSpeed = dragSpeed;
    KvDynamicCardSet(dynamicCard);
    KvObjectHandleAssign(g_errorObject, errorObject);
    KvObjectHandleAssign(g_errorDialogObject, errorDialogObject);
    g_abortRequested = abortRequested;
}

void KvLockStateReset(bool endOfEvent) {
    if (endOfEvent) {
        if (g_cursorChanged || g_hasCursorId) {
            g_cursorChanged = false;
            // With g_lockCursor set, the cursor a script chose outlives the event; only the
            // changed mark is cleared.
            if (!g_lockCursor) {
                g_hasCursorId = false;
                g_scriptCursor = kKvCursorNone;
            }
            KvObject *stack = CursorStack();
            if (stack != nullptr)
                stack->resetCursor(true);
        }
        if (g_interfaceServices != nullptr)
            g_interfaceServices->forceScreenUnlock();
        if (g_lockMenus) {
            if (g_screen != nullptr)
                g_screen->updateMenuBar(true);
            g_lockMenus = false;
        }
        if (g_selectionPending) {
            // The flag is cleared before the redraw and also without services, so one pending
            // change gives at most one redraw.
            g_selectionPending = false;
            if (g_interfaceServices != nullptr)
                g_interfaceServices->redrawSelectionHandles();
        }
    }
    g_errorSuppressCount = 0;
    g_lockRecent = false;
    g_lockMessages = false;
    g_lockErrorDialogs = false;
    if (g_screen != nullptr)
        g_screen->setMovesLocked(false);
    KvObjectHandleClear(g_errorDialogObject);
    g_interrupt = 0;
    g_dragSpeed = 0;
    KvDynamicCardSet(nullptr);
    KvDynamicPathSet(false);
    g_abortRequested = false;
    // The services release every lock scripts still hold, down to zero.
    if (g_interfaceServices != nullptr)
        g_interfaceServices->unlockClipboard();
    // Set to zero after the release, and also when no services are installed.
    g_clipboardLockCount = 0;
}

namespace {

// A locked cursor stops everything here, the changed mark included. Begin and end differ only in
// the mark they leave, which KvLockStateReset tests at the end of an event.
void ResetBusyCursor(KvObject *stack, bool changed, bool force) {
    if (g_lockCursor)
        return;
    g_cursorChanged = changed;
    KvObject *target = stack != nullptr ? stack : CursorStack();
    if (target != nullptr)
        target->resetCursor(force);
}

} // namespace

void KvCursorBusyBegin(KvObject *stack, bool flag) {
    ResetBusyCursor(stack, true, flag);
}

void KvCursorBusyEnd(KvObject *stack, bool flag) {
    ResetBusyCursor(stack, false, flag);
}

// --- script lists ---

KvScriptListEntry::KvScriptListEntry(KvObject *object) : m_object(nullptr), m_removed(false) {
    KvObjectHandleAssign(m_object, object);
}

KvScriptListEntry::~KvScriptListEntry() {
    KvObjectHandleClear(m_object);
}

// Scripts are asked in list order. If the first passes and the second does not handle the message,
// the result is pass; a status other than those two returns at once and later scripts do not see
// the message.
KvEngineStatus KvFrontScriptsHandle(uint32_t kind, KvNameRef message, KvMessageParameter *parameters) {
    if (g_frontScripts == nullptr)
        return kKvEngineStatusNotHandled;
    bool passed = false;
    KvScriptListEntry *entry = g_frontScripts;
    do {
        KvObject *object = KvObjectHandleGet(entry->m_object);
        if (!entry->m_removed && object != nullptr) {
            // The dynamic path is on for a script only while g_dynamicCard still gives an object.
            // The old value is put back right after the call, before the early return below can
            // leave the loop.
            bool savedPath = g_dynamicPath;
            KvDynamicPathSet(KvObjectHandleGet(g_dynamicCard) != nullptr);
            KvEngineStatus status = object->handleMessage(kind, message, parameters);
            KvDynamicPathSet(savedPath);
            if (status == kKvEngineStatusPass)
                passed = true;
            else if (status != kKvEngineStatusNotHandled)
                return status;
        }
        entry = entry->next();
    } while (entry != g_frontScripts);
    return passed ? kKvEngineStatusPass : kKvEngineStatusNotHandled;
}

// Returns after one deletion because removing an entry can change x_list, the head that ends this
// loop. The caller repeats the call, and each call starts again from the current head.
bool KvScriptListPurgeOne(KvScriptListEntry *&x_list) {
    if (x_list == nullptr)
        return false;
    KvScriptListEntry *entry = x_list;
    do {
        if (entry->m_removed) {
            KvDLListRemove(entry, x_list);
            delete entry;
            // Told after each deletion, once the entry has left the list.
            KvMessageRoutesChanged();
            return true;
        }
        entry = entry->next();
    } while (entry != x_list);
    return false;
}

void KvScriptListsPurgeRemoved(void) {
    while (KvScriptListPurgeOne(g_backScripts)) {
    }
    while (KvScriptListPurgeOne(g_frontScripts)) {
    }
}
