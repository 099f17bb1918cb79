/*
 * Carries out selection changes, hiding and showing, card flipping and the interface locks once a
 * statement has its objects. Visibility and position go through the object's property setter, and
 * the forms with an effect put that call between a snapshot of the stack and the playing of the
 * effect. A held screen lock changes the route: hide and show then set the property plainly and
 * leave the effect queue alone, and unlocking the screen deals with it. Card flipping, the cursor
 * reset and the lock for an effect work on the default stack, looked up again through its handle.
 * Failures reach the script through the context's status or a thrown error.
 */
#include "engine/script/exec/interface_object_state.h"

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/tagged_value.h"
#include "engine/script/exec/visual_effect_requests.h"

bool g_showGroups = true;

namespace {

// Resolves the handle on each call, because a handler may have closed or replaced the stack since
// the last one. Null covers both a handle with no object and an object that is not a stack, and
// the callers treat it as nothing to do.
KvStack *DefaultStack() {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// An id of 0 passes even with an open count of 0, which is how templates get through.
bool IsOpenForSelect(KvObject *object) { return object->getOpenCount() > 0 || object->getId() == 0; }

// Goes through the property setter rather than writing a flag, so partId reaches the object as for
// a scripted property change. False means that the setter refused.
bool SetVisible(KvExecutionContext &context, KvObject *object, uint32_t partId, bool visible) {
    KvTaggedValue value = KvTaggedValueNone();
    value.kind = kKvTaggedValueKindBool;
    value.slot.boolValue = visible;
    return object->setProperty(context, partId, kKvPropertyVisible, nullptr, false, value);
}

bool SetLoc(KvExecutionContext &context, KvObject *object, uint32_t partId, const KvPoint &at) {
    KvTaggedValue value = KvTaggedValueNone();
    value.kind = kKvTaggedValueKindPoint;
    value.slot.pointValue = at;
    return object->setProperty(context, partId, kKvPropertyLoc, nullptr, false, value);
}

// Reads the count without changing it. With no interface services the answer is 0, so hide and
// show then take their effect route.
uint16_t ScreenLockCount() { return g_interfaceServices != nullptr ? g_interfaceServices->saveScreenLock() : 0; }

// Marks every stack for a full redraw (the group borders changed).
void RedrawAllStacks() {
    if (g_interfaceServices == nullptr)
        return;
    // The walk hands out plain objects, so the type is checked before the cast to a stack.
    g_interfaceServices->forEachOpenStack(
        [](KvObject *stack, void *) {
            if (stack->getType() == kKvObjectTypeStack)
                static_cast<KvStack *>(stack)->dirtyAll();
        },
        nullptr);
}

// The object's stack takes the picture of its area, the visibility changes,
// and the queued effect plays over that area.
bool ChangeVisibleWithEffect(KvExecutionContext &context, KvObject *object, uint32_t partId, bool visible) {
    // The area and the picture are both taken before the property changes, since the effect needs
    // the old look to start from. Taking the snapshot after SetVisible would leave it nothing to
    // change from.
    KvObject *owner = object->getStack();
    KvStack *stack = owner != nullptr && owner->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(owner)
                                                                                : nullptr;
    KvRectangle area = object->getRectangle(true);
    if (stack != nullptr) {
        // A stack's or a card's own rectangle is not in card coordinates.
        if (object->getType() == kKvObjectTypeStack || object->getType() == kKvObjectTypeCard)
            area = stack->getCardRect();
        stack->snapshotForEffect(area);
    }
    // The lock covers just the setter call and is released before the effect runs.
    KvScreenLock();
    bool done = SetVisible(context, object, partId, visible);
    KvScreenUnlock();
    // With no stack there is nowhere to play, and clearing the queue keeps this effect from
    // turning up in a later, unrelated change.
    if (stack == nullptr) {
        KvVisualEffectQueueClear();
        return done;
    }
    bool aborted = false;
    // Runs even when the setter failed. An abort is raised as an error just when the change itself
    // succeeded, so a failed setter is not given a second error on top of its own.
    stack->runVisualEffect(area, aborted);
    if (done && aborted) {
        context.throwError(kKvInterfaceErrorEffectAborted);
        return false;
    }
    return done;
}

// The cards form a ring, so the walk ends on coming back to the first one. A single card that
// links to itself is counted once, and a stack with no cards gives 0.
uint32_t CountCards(KvStack *stack, bool markedOnly) {
    uint32_t count = 0;
    KvCard *first = stack->getCards();
    for (KvCard *card = first; card != nullptr;) {
        if (!markedOnly || card->isMarked())
            count += 1;
        card = static_cast<KvCard *>(card->Next());
        if (card == first)
            break;
    }
    return count;
}

} // namespace

void KvInterfaceExecSelectEmpty(KvExecutionContext &) {
    if (g_selectionList != nullptr)
        g_selectionList->clear(true);
}

void KvInterfaceExecSelectObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects) {
    if (g_selectionList == nullptr)
        return;
    for (size_t index = 0; index < objects.size(); ++index) {
        KvObject *object = objects[index];
        if (object == nullptr)
            continue;
        if (!IsOpenForSelect(object)) {
            // The error is recorded and the loop goes on, so one closed object does not stop the
            // later ones from being added. The status still ends as an error.
            g_executionErrors->add(kKvInterfaceErrorNotOpen, context.line, context.column);
            context.status = kKvEngineStatusError;
            continue;
        }
        if (index == 0)
            g_selectionList->clear(false);
        g_selectionList->add(object, true);
    }
}

bool KvInterfaceExecHideObject(KvExecutionContext &context, KvObject *object, uint32_t partId) {
    return SetVisible(context, object, partId, false);
}

bool KvInterfaceExecShowObject(KvExecutionContext &context, KvObject *object, uint32_t partId, const KvPoint *at) {
    // The position is set before the object becomes visible, so it does not appear at the old
    // place and then jump. If the position is refused, visible is left as it was.
    if (at != nullptr && !SetLoc(context, object, partId, *at))
        return false;
    if (!SetVisible(context, object, partId, true))
        return false;
    context.status = kKvEngineStatusNormal;
    return true;
}

bool KvInterfaceExecHideObjectWithEffect(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                         bool effectQueued) {
    // Under a lock nothing can be seen changing, so the plain form runs. effectQueued is not
    // looked at here, so a failed effect clause raises no 245 while the screen is locked.
    if (ScreenLockCount() > 0)
        return KvInterfaceExecHideObject(context, object, partId);
    if (!effectQueued) {
        context.throwError(kKvInterfaceErrorHideEffect);
        return false;
    }
    return ChangeVisibleWithEffect(context, object, partId, false);
}

bool KvInterfaceExecShowObjectWithEffect(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                         const KvPoint *at, bool effectQueued) {
    if (ScreenLockCount() > 0)
        return KvInterfaceExecShowObject(context, object, partId, at);
    // Moving comes first so that the rectangle and picture taken in ChangeVisibleWithEffect belong
    // to the new place. It also comes before the clause check, so a 543 can leave the object
    // moved.
    if (at != nullptr && !SetLoc(context, object, partId, *at))
        return false;
    if (!effectQueued) {
        context.throwError(kKvInterfaceErrorShowEffect);
        return false;
    }
    if (!ChangeVisibleWithEffect(context, object, partId, true))
        return false;
    context.status = kKvEngineStatusNormal;
    return true;
}

// The setting is global and not kept per stack, so the open stacks are all marked for redraw, not
// just the default one.
void KvInterfaceExecHideGroups(KvExecutionContext &) {
    g_showGroups = false;
    RedrawAllStacks();
}

void KvInterfaceExecShowGroups(KvExecutionContext &) {
    g_showGroups = true;
    RedrawAllStacks();
}

void KvInterfaceExecHideMenuBar(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->hideMenuBar();
}

void KvInterfaceExecShowMenuBar(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->showMenuBar();
}

void KvInterfaceExecHideTaskBar(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->hideTaskBar();
}

void KvInterfaceExecShowTaskBar(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->showTaskBar();
}

bool KvInterfaceExecShowCards(KvExecutionContext &context, uint32_t count) {
    // No default stack counts as success with nothing shown.
    KvStack *stack = DefaultStack();
    if (stack == nullptr)
        return true;
    // The stack's walk stops after a round that shows nothing, so a handler
    // that unmarks cards cannot keep it going.
    if (stack->showCards(count))
        return true;
    g_executionErrors->add(kKvInterfaceErrorShowCardsAborted, 0, 0);
    context.status = kKvEngineStatusError;
    return false;
}

bool KvInterfaceExecShowAllCards(KvExecutionContext &context) {
    KvStack *stack = DefaultStack();
    if (stack == nullptr)
        return true;
    // The count makes one full round of what will be shown: with 10 cards of which 3 are marked,
    // it is 3 when the stack is limited to marked cards and 10 otherwise.
    return KvInterfaceExecShowCards(context, CountCards(stack, stack->getStateFlag(kKvStackStateMarkedCardsOnly)));
}

bool KvInterfaceExecShowMarkedCards(KvExecutionContext &context) {
    KvStack *stack = DefaultStack();
    if (stack == nullptr)
        return true;
    bool wasMarkedOnly = stack->getStateFlag(kKvStackStateMarkedCardsOnly);
    // The limit must be on before the flipping starts, so that the stack's walk passes over the
    // same cards that CountCards counted.
    stack->setMarkedCardsOnly();
    bool done = KvInterfaceExecShowCards(context, CountCards(stack, true));
    // Handlers run during the flipping and may change the default stack, so the old pointer is
    // used again just when the handle still resolves to it. A stack that was limited to marked
    // cards beforehand stays so.
    if (!wasMarkedOnly && DefaultStack() == stack)
        stack->clearMarkedCardsOnly();
    return done;
}

void KvInterfaceExecLockCursor(KvExecutionContext &) { g_lockCursor = true; }

void KvInterfaceExecUnlockCursor(KvExecutionContext &) {
    // The flag is cleared first, so the reset runs with the cursor already unlocked. Unlocking the
    // menus keeps the same order.
    g_lockCursor = false;
    if (KvStack *stack = DefaultStack())
        stack->resetCursor(true);
}

void KvInterfaceExecLockMenus(KvExecutionContext &) { g_lockMenus = true; }

void KvInterfaceExecUnlockMenus(KvExecutionContext &) {
    g_lockMenus = false;
    if (g_screen != nullptr)
        g_screen->updateMenuBar(true);
}

// This lock is held by the screen, unlike the cursor, menu and recent locks, which are globals.
void KvInterfaceExecLockMoves(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->setMovesLocked(true);
}

void KvInterfaceExecUnlockMoves(KvExecutionContext &) {
    if (g_screen != nullptr)
        g_screen->setMovesLocked(false);
}

void KvInterfaceExecLockRecent(KvExecutionContext &) { g_lockRecent = true; }
void KvInterfaceExecUnlockRecent(KvExecutionContext &) { g_lockRecent = false; }

void KvInterfaceExecLockScreen(KvExecutionContext &) {
    // Locks nest by count: a count of 2 becomes 3, and as many unlocks are needed to get back.
    if (g_interfaceServices != nullptr)
        g_interfaceServices->restoreScreenLock(uint16_t(ScreenLockCount() + 1));
}

void KvInterfaceExecLockScreenForEffect(KvExecutionContext &, const KvRectangle *area) {
    // Under an outer lock the rectangle and picture are already settled, and taking them again
    // would replace the starting picture of the pending effect.
    if (!KvScreenIsLocked()) {
        KvStack *stack = DefaultStack();
        if (area != nullptr)
            g_visualEffectRect = *area;
        else if (stack != nullptr)
            g_visualEffectRect = stack->getCardRect();
        if (stack != nullptr)
            stack->snapshotForEffect(g_visualEffectRect);
    }
    KvScreenLock();
}

void KvInterfaceExecUnlockScreen(KvExecutionContext &) {
    // With no lock held there is no change waiting to be revealed, so the queued effects are
    // dropped instead of lingering until some later unlock.
    if (KvScreenIsLocked())
        KvScreenUnlockWithEffects();
    else
        KvVisualEffectQueueClear();
}

bool KvInterfaceExecUnlockScreenWithEffect(KvExecutionContext &context, bool effectQueued) {
    // The check comes before the unlock, so a failed clause leaves the lock count as it was.
    if (!effectQueued) {
        context.throwError(kKvInterfaceErrorUnlockEffect);
        return false;
    }
    KvInterfaceExecUnlockScreen(context);
    return true;
}
