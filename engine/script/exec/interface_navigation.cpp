/*
 * Carries out the script commands that go to cards, push and pop them, and open, close and revert
 * stacks. Going to a card has its own path, which can also take over another stack's window, while
 * the open commands and the reopening after a revert share one helper. Both paths decide placement
 * first, open the stack with tracing off, and then settle which stack is the default. Since
 * opening and closing can run handlers that delete objects, stacks and cards are held by handle
 * and checked between steps. Missing cards and unresolved stack names are reported in the result,
 * misuse is thrown as an error, and a failed open sets the context's status.
 */
#include "engine/script/exec/interface_navigation.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/core/stack_file_format.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/object_resolution.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"

namespace {

const char kNoSuchCard[] = "No such card";
const char kCantFindStack[] = "can't find stack";

// Keeps a result that an earlier step has already left, so the general text here does not replace
// a more specific one.
void SetResultIfEmpty(KvExecutionContext &context, const char *text) {
    if (!KvEngineResultHasValue())
        context.storeResultCString(text);
}

// Gives null for null as well as for other object types, so callers can pass a lookup straight in
// and test once.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

KvStack *DefaultStack() { return AsStack(KvObjectHandleGet(g_defaultStack)); }

KvStack *ScriptStack(KvExecutionContext &context) {
    return context.object != nullptr ? AsStack(context.object->getStack()) : nullptr;
}

KvCard *CurrentCardOf(KvStack *stack) {
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

bool IsOpen(KvStack *stack) { return stack != nullptr && stack->getOpenCount() > 0; }

bool IsMenuMode(uint32_t mode) { return mode >= kKvStackModePulldown && mode <= kKvStackModeOption; }

bool IsAttachedMode(uint32_t mode) { return mode == kKvStackModeSheet || mode == kKvStackModeDrawer; }

// Tracing stays off while a stack opens; restored on every way out.
class TraceOff {
public:
    // Saves the value found, not a fixed true, so nested uses and tracing that was already off
    // both come back as they were.
    TraceOff() : m_saved(g_traceEnabled) { g_traceEnabled = false; }
    ~TraceOff() { g_traceEnabled = m_saved; }
    TraceOff(const TraceOff &) = delete;
    TraceOff &operator=(const TraceOff &) = delete;

private:
    bool m_saved;
};

// The stack a window text names: a number is a native window, anything
// else a stack name.
KvStack *WindowStack(KvExecutionContext &context, KvStringRef window) {
    KvAutoNumber number;
    if (KvNumberParse(window, number.OutRef())) {
        double id = KvNumberFetchAsReal(number);
        KvWindowId native = 0;
        if (id < 0 || g_screen == nullptr || !g_screen->createWindowForNativeId(uintptr_t(id), native) ||
            g_dispatcher == nullptr)
            return nullptr;
        return AsStack(g_dispatcher->findStackByWindowId(native));
    }
    return KvResolveStackByName(ScriptStack(context), window);
}

} // namespace

// Picks the stack whose rectangle a newly opened stack is placed by: the default stack if open and
// visible, then the top stack if visible, then the fallback. Callers here use the answer without a
// null test, so the fallback they pass must not be null.
KvStack *KvInterfaceGetPlacementStack(KvStack *fallback) {
    KvStack *defaultStack = DefaultStack();
    if (IsOpen(defaultStack) && defaultStack->isVisible(false))
        return defaultStack;
    KvStack *top = AsStack(KvObjectHandleGet(g_topStack));
    if (top != nullptr && top->isVisible(false))
        return top;
    return fallback;
}

// Runs in a fixed order: find the place, take over a window if asked, set visibility, set the
// card, open, then finish the takeover and the default stack. The checks that throw for a bad menu
// button or an unusable window come before the card is changed. A missing card only sets the
// result.
void KvInterfaceGoCard(KvExecutionContext &context, KvCard *card, KvStringRef window, uint32_t mode,
                       bool inThisStack, uint32_t visibility) {
    if (card == nullptr) {
        SetResultIfEmpty(context, kNoSuchCard);
        return;
    }
    KvStack *stack = AsStack(card->getStack());
    if (stack == nullptr) {
        SetResultIfEmpty(context, kNoSuchCard);
        return;
    }
    // Handlers of the messages below may delete the stack, the window's
    // stack or the card: each is held by handle and the go stops with it.
    KvAutoObjectHandle heldStack(stack);
    KvAutoObjectHandle heldCard(card);

    KvStack *parent = nullptr;
    KvRectangle rectangle = stack->getStoredRect();
    if (IsMenuMode(mode)) {
        // Only a button takes a stack as its menu; the menu opens over it.
        KvObject *button = context.object;
        // The button must be in another stack than the one being opened, as a stack cannot serve
        // as a menu inside itself.
        KvStack *own = button != nullptr ? AsStack(button->getStack()) : nullptr;
        if (button == nullptr || button->getType() != kKvObjectTypeButton || own == nullptr || own == stack ||
            !button->openMenu(stack)) {
            context.throwError(kKvInterfaceErrorGoMenu);
            return;
        }
        rectangle = KvStackRectOnScreen(own, button->getRectangle(false));
    } else if (KvStack *scriptStack = ScriptStack(context); IsOpen(scriptStack)) {
        parent = scriptStack;
        rectangle = scriptStack->getStoredRect();
    } else {
        KvStack *placement = KvInterfaceGetPlacementStack(stack);
        rectangle = placement->getStoredRect();
    }
    // The stack's own style decides only when the script names neither a mode nor a window. A
    // style of 1 gives mode 3; style 0 leaves the mode as it was.
    if (mode == kKvStackModeOwn && stack->getStyle() != 0 && window == nullptr && !inThisStack)
        mode = stack->getStyle() + 2;

    // Read before a window changes hands, because resizeStack is later given this width and height
    // as the earlier size.
    KvRectangle cardArea = stack->getCardRect();
    KvStack *windowStack = nullptr;
    bool tookWindow = false;
    if (window != nullptr || inThisStack) {
        windowStack = inThisStack ? DefaultStack() : WindowStack(context, window);
        if (!IsOpen(windowStack)) {
            context.throwError(kKvInterfaceErrorGoWindow);
            return;
        }
        // When the window already belongs to the stack there is nothing to take over, and the go
        // continues as an ordinary one.
        if (windowStack != stack) {
            uint32_t windowMode = windowStack->getWindowMode();
            if (windowMode == kKvStackModeModal || windowMode == kKvStackModeSheet) {
                context.throwError(kKvInterfaceErrorGoWindow);
                return;
            }
            // The window keeps the mode it was open in, whatever mode was asked for.
            mode = windowMode;
            KvAutoObjectHandle heldWindow(windowStack);
            // The effects play in the window from what it shows now.
            if (!KvScreenIsLocked() && g_visualEffectQueue != nullptr)
                windowStack->snapshotForEffect(windowStack->getCardRect());
            windowStack->focusOut();
            // The stack gives up any window of its own before taking the other one. Handlers run
            // by focusOut or close may delete either stack, so both are checked before takeWindow.
            if (heldStack.isValid())
                stack->close();
            if (!heldStack.isValid() || !heldWindow.isValid() || !stack->takeWindow(windowStack)) {
                context.throwError(kKvInterfaceErrorGoWindow);
                return;
            }
            tookWindow = true;
            // The picture of the old content moves along with the window, so the effect run on the
            // new stack can start from it. It is retained for the new holder before the old one
            // lets go.
            stack->setEffectBeforeImage(KvGImageRetain(windowStack->getEffectBeforeImage()));
            windowStack->setEffectBeforeImage(nullptr);
        }
    }
    // Tested after the takeover because the mode may have just come from the window. A sheet or
    // drawer cannot be attached to itself.
    if (parent == stack && IsAttachedMode(mode)) {
        context.throwError(kKvInterfaceErrorGoWindow);
        return;
    }

    TraceOff trace;
    if (visibility != kKvGoVisibilityUnchanged) {
        // A window just taken over is left open, since closing it would undo the takeover. The
        // flag is set before openInMode so that the stack opens with the visibility asked for.
        if (stack->getWindow() != 0 && g_screen != nullptr && !tookWindow)
            g_screen->closeWindow(stack->getWindow());
        stack->setFlags(visibility == kKvGoVisibilityVisible ? uint32_t(kKvObjectFlagVisible) : 0u,
                        kKvObjectFlagVisible);
    }
    // The earlier handle ended with its block. This one watches the stack that gave up its window
    // while the card change and the opening run handlers.
    KvAutoObjectHandle heldWindow(windowStack);
    bool failed = false;
    // A failure is only remembered here, so that the stack still opens and the old window's stack
    // is still closed. A card deleted in the meantime is skipped, and the stack opens on the card
    // it has.
    if (heldCard.isValid() && stack->setCurrentCard(card, true, true) == 0)
        failed = true;
    if (!heldStack.isValid())
        return;
    if (stack->openInMode(rectangle, mode, IsAttachedMode(mode) ? parent : nullptr, 0, 0) == 0)
        failed = true;
    if (!heldStack.isValid())
        return;

    if (tookWindow) {
        KvCard *current = CurrentCardOf(stack);
        KvRectangle area = stack->getCardRect();
        if (current != nullptr)
            KvObject::messageWithIntegers4(current, KvNAME("resizeStack"), area.x, area.y, cardArea.width,
                                           cardArea.height);
        // Runs once the new stack is open, going from the picture carried over to what the stack
        // shows now.
        if (heldStack.isValid() && !KvScreenIsLocked() && g_visualEffectQueue != nullptr) {
            bool aborted = false;
            stack->runVisualEffect(stack->getCardRect(), aborted);
        }
        if (heldWindow.isValid()) {
            // The replaced stack is closed with messages locked, after the new one is in place.
            // The earlier lock value is put back, not false, so a lock set by the script stays on.
            bool savedLock = g_lockMessages;
            g_lockMessages = true;
            windowStack->close();
            g_lockMessages = savedLock;
        }
        if (heldStack.isValid())
            stack->focusIn();
        if (!heldStack.isValid())
            return;
    }
    // Asks the stack for the mode it really opened in, as the requested one may have been replaced
    // by the style or the window's mode. Other modes, such as sheets and menus, leave the default
    // stack alone.
    uint32_t shownMode = stack->getWindowMode();
    if (shownMode == kKvStackModeTopLevel || shownMode == kKvStackModeTopLevelLocked)
        KvObjectHandleAssign(g_defaultStack, stack);
    KvStack *mouseStack = AsStack(KvObjectHandleGet(g_mouseStack));
    if (mouseStack != nullptr)
        mouseStack->resetCursor(false);
    if (failed)
        context.status = kKvEngineStatusError;
}

void KvInterfaceExecGoCardAsMode(KvExecutionContext &context, KvCard *card, uint32_t mode, uint32_t visibility,
                                 bool inThisStack) {
    KvInterfaceGoCard(context, card, nullptr, mode, inThisStack, visibility);
}

void KvInterfaceExecGoCardInWindow(KvExecutionContext &context, KvCard *card, KvStringRef window,
                                   uint32_t visibility, bool inThisStack) {
    KvInterfaceGoCard(context, card, window, kKvStackModeOwn, inThisStack, visibility);
}

// Closes the default stack first unless it is the home stack itself. The card given serves to find
// the home stack; the go then leads to that stack's current card, which may be a different one.
void KvInterfaceExecGoHome(KvExecutionContext &context, KvCard *card) {
    KvStack *home = card != nullptr ? AsStack(card->getStack()) : nullptr;
    KvStack *defaultStack = DefaultStack();
    if (home != nullptr && defaultStack != nullptr && defaultStack != home) {
        defaultStack->close();
        defaultStack->destroyIfUnused();
    }
    // Mode 0 would leave the home stack open without a window mode: it
    // opens in its own.
    KvInterfaceGoCard(context, home != nullptr ? CurrentCardOf(home) : card, nullptr, kKvStackModeOwn, false,
                      kKvGoVisibilityUnchanged);
}

void KvInterfaceExecGoRecentCard(KvExecutionContext &) {
    if (g_recentCards != nullptr)
        g_recentCards->goBy(-1);
}

void KvInterfaceExecGoBackOrForth(KvExecutionContext &, bool forward, double count) {
    if (g_recentCards == nullptr)
        return;
    // The history holds at most 33 entries; larger counts only go round.
    double steps = count < 0 ? 0 : count > 1000000 ? 1000000 : count;
    int32_t offset = int32_t(steps);
    g_recentCards->goBy(forward ? offset : -offset);
}

void KvInterfaceExecGoStartOrEnd(KvExecutionContext &, bool start) {
    if (g_recentCards != nullptr)
        g_recentCards->goToEnd(start);
}

void KvInterfaceExecPushCurrentCard(KvExecutionContext &) {
    KvCardHistoryPush(g_pushedCards, CurrentCardOf(DefaultStack()));
}

// Uses the same offset, -1, as KvInterfaceExecGoRecentCard, but puts the card on the pushed list
// instead of going to it.
void KvInterfaceExecPushRecentCard(KvExecutionContext &) {
    if (g_recentCards != nullptr)
        KvCardHistoryPush(g_pushedCards, g_recentCards->getAt(-1));
}

void KvInterfaceExecPushCard(KvExecutionContext &, KvCard *card) { KvCardHistoryPush(g_pushedCards, card); }

// The flag tells an empty list from an entry whose card is gone. With nothing pushed, the default
// stack's current card is used; with a deleted card, the entry is used up and nothing else
// happens.
void KvInterfaceExecPopCard(KvExecutionContext &context) {
    bool had = false;
    KvCard *card = g_pushedCards != nullptr ? g_pushedCards->take(had) : nullptr;
    if (!had)
        card = CurrentCardOf(DefaultStack());
    // A pushed card deleted since leaves everything as it was.
    KvStack *stack = card != nullptr ? AsStack(card->getStack()) : nullptr;
    if (stack == nullptr)
        return;
    KvAutoObjectHandle heldStack(stack);
    KvAutoObjectHandle heldCard(card);
    // Set before the card and the opening, so handlers run by them already see this stack as the
    // default.
    KvObjectHandleAssign(g_defaultStack, stack);
    TraceOff trace;
    bool failed = stack->setCurrentCard(card, true, false) == 0;
    if (!heldStack.isValid())
        return;
    if (stack->openInOwnMode() == 0)
        failed = true;
    if (failed)
        context.status = kKvEngineStatusError;
}

// Takes the entry off the list as KvInterfaceExecPopCard does, but only gives its long id and
// opens nothing. A pushed card that was deleted gives the empty string, retained because the
// caller owns the reference it receives.
void KvInterfaceExecPopCardInto(KvExecutionContext &context, KvStringRef &r_longId) {
    bool had = false;
    KvCard *card = g_pushedCards != nullptr ? g_pushedCards->take(had) : nullptr;
    if (!had)
        card = CurrentCardOf(DefaultStack());
    if (card == nullptr) {
        r_longId = KvRetain(kKvEmptyString);
        return;
    }
    if (!card->getLongId(r_longId))
        context.status = kKvEngineStatusError;
}

// --- window modes -------------------------------------------------------------

namespace {

// The shared way of opening a stack with a given placement, parent and mode. Opening may change
// the default stack, so the earlier one is remembered by handle and put back for modes other than
// top level. Mode closed leaves the default as the opening left it.
void OpenStack(KvExecutionContext &context, KvStack *stack, KvStack *parent, const KvRectangle &rectangle,
               uint32_t mode, uint32_t edge, uint32_t alignment) {
    KvStack *scriptStack = ScriptStack(context);
    if (!IsMenuMode(mode) && scriptStack != nullptr)
        scriptStack->beginBusy();
    KvAutoObjectHandle remembered(DefaultStack());
    KvAutoObjectHandle heldStack(stack);
    {
        TraceOff trace;
        if (stack->openInMode(rectangle, mode, parent, edge, alignment) == 0)
            context.status = kKvEngineStatusError;
    }
    if (scriptStack != nullptr)
        scriptStack->restoreCursor();
    // Only a top-level window becomes the default stack.
    if (mode != kKvStackModeClosed && mode != kKvStackModeTopLevel && remembered.isValid())
        KvObjectHandleAssign(g_defaultStack, remembered.get());
    else if (mode == kKvStackModeTopLevel && heldStack.isValid())
        KvObjectHandleAssign(g_defaultStack, stack);
}

// A name that finds nothing is reported in the result, not thrown, so the ByName calls simply do
// nothing more.
KvStack *FindByName(KvExecutionContext &context, KvStringRef name) {
    KvStack *stack = KvResolveStackByName(ScriptStack(context), name);
    if (stack == nullptr)
        SetResultIfEmpty(context, kCantFindStack);
    return stack;
}

} // namespace

void KvInterfaceExecOpenStack(KvExecutionContext &context, KvStack *stack, uint32_t mode) {
    KvStack *placement = KvInterfaceGetPlacementStack(stack);
    OpenStack(context, stack, nullptr, placement->getStoredRect(), mode, 0, 0);
}

void KvInterfaceExecOpenStackByName(KvExecutionContext &context, KvStringRef name, uint32_t mode) {
    if (KvStack *stack = FindByName(context, name))
        KvInterfaceExecOpenStack(context, stack, mode);
}

// Opens the stack as the menu of the message's target and places it at that object's rectangle on
// the screen. A target without a stack uses the menu stack's stored rectangle instead.
void KvInterfaceExecOpenMenuStack(KvExecutionContext &context, KvStack *stack, const KvPoint *at, uint32_t mode) {
    KvObject *target = KvObjectHandleGet(g_messageTarget);
    if (target == nullptr) {
        context.throwError(kKvInterfaceErrorMenuNoTarget);
        return;
    }
    KvStack *own = AsStack(target->getStack());
    if (own == stack) {
        context.throwError(kKvInterfaceErrorAttachedParent);
        return;
    }
    // The target may decline the menu, which ends the command without an error and before the
    // mouse position is touched.
    if (!target->openMenu(stack))
        return;
    if (mode == kKvStackModePopup && at != nullptr)
        g_mousePosition = *at;
    KvRectangle rectangle = own != nullptr ? KvStackRectOnScreen(own, target->getRectangle(false))
                                           : stack->getStoredRect();
    OpenStack(context, stack, nullptr, rectangle, mode, 0, 0);
}

void KvInterfaceExecOpenMenuStackByName(KvExecutionContext &context, KvStringRef name, const KvPoint *at,
                                        uint32_t mode) {
    if (KvStack *stack = FindByName(context, name))
        KvInterfaceExecOpenMenuStack(context, stack, at, mode);
}

// Settles the parent in steps: the named stack, replaced by the default stack when inThisStack is
// set, then dropped if it is the stack being opened. Without one, an open default stack is tried,
// then the top stack. If the stack being opened is both of these, it opens with no parent in its
// own rectangle.
void KvInterfaceExecOpenAttachedStack(KvExecutionContext &context, KvStack *stack, KvStringRef parentName,
                                      bool inThisStack, uint32_t mode, uint32_t edge, uint32_t alignment) {
    KvStack *parent = nullptr;
    bool named = parentName != nullptr;
    if (named) {
        parent = KvResolveStackByName(ScriptStack(context), parentName);
        if (parent == nullptr) {
            context.throwError(kKvInterfaceErrorAttachedParent);
            return;
        }
    }
    if (inThisStack)
        parent = DefaultStack();
    if (parent == stack)
        parent = nullptr;
    if (named && parent != nullptr && !IsOpen(parent)) {
        context.throwError(kKvInterfaceErrorAttachedParent);
        return;
    }
    if (parent == nullptr) {
        KvStack *defaultStack = DefaultStack();
        parent = IsOpen(defaultStack) && defaultStack != stack ? defaultStack
                                                               : AsStack(KvObjectHandleGet(g_topStack));
        if (parent == stack)
            parent = nullptr;
    }
    KvRectangle rectangle = parent != nullptr ? parent->getStoredRect() : stack->getStoredRect();
    // Edge and alignment matter only for a drawer; other modes pass 0 for both.
    OpenStack(context, stack, parent, rectangle, mode, mode == kKvStackModeDrawer ? edge : 0,
              mode == kKvStackModeDrawer ? alignment : 0);
}

void KvInterfaceExecOpenAttachedStackByName(KvExecutionContext &context, KvStringRef name, KvStringRef parent,
                                            bool inThisStack, uint32_t mode, uint32_t edge, uint32_t alignment) {
    if (KvStack *stack = FindByName(context, name))
        KvInterfaceExecOpenAttachedStack(context, stack, parent, inThisStack, mode, edge, alignment);
}

// --- close, revert, save ------------------------------------------------------

void KvInterfaceExecCloseStack(KvExecutionContext &, KvStack *stack) {
    if (stack == nullptr)
        stack = DefaultStack();
    if (stack == nullptr)
        return;
    // Closing may already delete the stack, so the handle is checked before it is asked to destroy
    // itself.
    KvAutoObjectHandle held(stack);
    stack->close();
    if (held.isValid())
        stack->destroyIfUnused();
}

void KvInterfaceExecRevert(KvExecutionContext &context) {
    KvInterfaceRevertStack(context, AsStack(KvObjectHandleGet(g_topStack)));
}

void KvInterfaceExecRevertStack(KvExecutionContext &context, KvObject *object) {
    if (object == nullptr || object->getType() != kKvObjectTypeStack) {
        context.throwError(kKvInterfaceErrorRevertNotStack);
        return;
    }
    KvInterfaceRevertStack(context, static_cast<KvStack *>(object));
}

// Replaces a stack with a fresh copy read from its file. Missing globals or a null stack end it
// quietly; a missing file name, an unreadable file or a refused deletion sets the error status.
void KvInterfaceRevertStack(KvExecutionContext &context, KvStack *stack) {
    if (stack == nullptr || g_dispatcher == nullptr || g_stackFileStacks == nullptr)
        return;
    // Taken from the stack given, before a substack is exchanged for its main stack and before
    // anything is deleted, because the reloaded stack is reopened with them.
    uint32_t mode = stack->getOpenCount() > 0 ? stack->getStoredMode() : uint32_t(kKvStackModeClosed);
    KvRectangle rectangle = stack->getStoredRect();
    // A stack the dispatcher does not list is treated as a substack: its owner, the main stack, is
    // what gets reloaded, along with everything in the file.
    if (!g_dispatcher->hasStack(stack)) {
        KvStack *main = AsStack(stack->getOwner());
        if (main == nullptr)
            return;
        stack = main;
    }
    if (AsStack(g_dispatcher->getStacks()) == stack) {
        context.throwError(kKvInterfaceErrorRevertHome);
        return;
    }
    KvStringRef fileName = g_stackFileStacks->getFileName(stack);
    if (fileName == nullptr || KvStringIsEmpty(fileName)) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvAutoString path;
    // Retained because the name belongs to the old stack's entry, and the path is needed again
    // after that stack is deleted.
    path.Retain(fileName);
    // The file is read before the stack goes: a stack whose file cannot be
    // read stays as it is.
    KvObject *fresh = nullptr;
    if (g_dispatcher->readStackFile(path, fresh) != kKvIoStatusNormal || fresh == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (!stack->deleteObject()) {
        // The fresh copy has not been given to the dispatcher yet, so it must be destroyed here or
        // it would be left without an owner.
        g_stackFileStacks->destroyStack(fresh);
        context.status = kKvEngineStatusError;
        return;
    }
    if (g_pendingDeleteStacks != nullptr)
        g_pendingDeleteStacks->remove(stack);
    stack->scheduleDeletion();
    // Added only after the old stack's deletion has succeeded. A stack that was closed is reloaded
    // but not opened.
    KvStack *loaded = AsStack(g_dispatcher->addLoadedStack(path, fresh));
    if (loaded != nullptr && mode != kKvStackModeClosed)
        OpenStack(context, loaded, nullptr, rectangle, mode, 0, 0);
}
