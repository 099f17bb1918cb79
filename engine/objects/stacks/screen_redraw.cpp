/*
 * Decides when a repaint is due and runs the pass that does it. Functions that may clear the way
 * for a repaint call RaiseUpdate, which sets the redraw bit only with no lock, a dirty screen and
 * updates on. KvRedrawUpdateAllStacks tests the same three globals again, because a lock taken
 * later does not take the bit back.
 */
#include "engine/objects/stacks/screen_redraw.h"

#include "engine/core/engine_globals.h"
#include "engine/core/main_loop.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/exec/visual_effect_requests.h"

uint16_t g_lockScreenCount = 0;
bool g_screenDirty = false;
bool g_screenUpdatesDisabled = false;

namespace {

void RaiseUpdate() {
    if (g_lockScreenCount == 0 && g_screenDirty && !g_screenUpdatesDisabled)
        g_deferredActions |= kKvDeferredActionRedraw;
}

// Back-most first: the head of the list is the front-most stack.
template <typename Visit> bool ForEachStackFromBack(Visit visit) {
    if (g_stackList == nullptr || g_stackList->getNodes() == nullptr)
        return true;
    // The list is circular, so the node before the head is the back-most one; with a single stack
    // that is the head itself.
    KvStackListNode *head = g_stackList->getNodes();
    KvStackListNode *node = static_cast<KvStackListNode *>(head->Prev());
    for (;;) {
        // Both values are read before the visit, so the node itself is not touched again
        // afterwards.
        KvStackListNode *previous = static_cast<KvStackListNode *>(node->Prev());
        bool last = node == head;
        if (!visit(node->getStack()))
            return false;
        if (last)
            return true;
        node = previous;
    }
}

} // namespace

bool KvScreenIsLocked(void) { return g_lockScreenCount != 0; }

void KvScreenLock(void) {
    // A count other than 0 blocks RaiseUpdate, so the call below matters only when 65535 wraps to
    // 0.
    g_lockScreenCount = uint16_t(g_lockScreenCount + 1);
    RaiseUpdate();
}

uint16_t KvScreenUnlock(void) {
    if (g_lockScreenCount == 0)
        return 0;
    g_lockScreenCount = uint16_t(g_lockScreenCount - 1);
    RaiseUpdate();
    return g_lockScreenCount;
}

void KvScreenUnlockWithEffects(void) {
    if (g_lockScreenCount == 0)
        return;
    g_lockScreenCount = uint16_t(g_lockScreenCount - 1);
    if (g_lockScreenCount != 0)
        return;
    if (g_visualEffectQueue != nullptr) {
        // The count is already 0 while the effect runs. The queue is emptied below even when there
        // is no default stack to show it.
        KvObject *stack = KvObjectHandleGet(g_defaultStack);
        bool aborted = false;
        if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
            static_cast<KvStack *>(stack)->runVisualEffect(g_visualEffectRect, aborted);
        KvVisualEffectQueueClear();
        // A handler run meanwhile may have locked the screen again.
        if (g_lockScreenCount != 0)
            return;
    }
    RaiseUpdate();
}

void KvScreenForceUnlock(void) {
    g_lockScreenCount = 0;
    RaiseUpdate();
}

void KvScreenSaveLockState(uint16_t &r_count) { r_count = g_lockScreenCount; }

void KvScreenRestoreLockState(uint16_t count) {
    // Sets the count outright, so locks and unlocks made since the save no longer count.
    g_lockScreenCount = count;
    if (count == 0)
        RaiseUpdate();
}

bool KvRedrawIsUpdateNeeded(void) { return g_screenDirty; }

void KvRedrawRequestUpdate(void) {
    g_screenDirty = true;
    RaiseUpdate();
}

bool KvRedrawUpdatesEnabled(void) { return !g_screenUpdatesDisabled; }

void KvRedrawDisableUpdates(void) { g_screenUpdatesDisabled = true; }

void KvRedrawEnableUpdates(void) {
    g_screenUpdatesDisabled = false;
    RaiseUpdate();
}

void KvStackListDirtyAllStacks(void) {
    ForEachStackFromBack([](KvStack *stack) {
        stack->dirtyAll();
        return true;
    });
}

void KvRedrawUpdateAllStacks(void) {
    if (g_lockScreenCount != 0 || !g_screenDirty || g_screenUpdatesDisabled)
        return;
    bool completed = ForEachStackFromBack([](KvStack *stack) {
        if (stack->getStateFlag(kKvStackStateUpdatePending)) {
            // A re-show that waited for the unlock comes first, in a pass
            // of its own.
            stack->changeState(0, kKvStackStateUpdatePending);
            // The pending bit is cleared beforehand, so the nested pass started below does not
            // take this branch again for the same request.
            stack->syncFromWindow(false);
            stack->openInMode(stack->getStoredRect(), kKvStackModeOwn, nullptr, 0, 0);
            RaiseUpdate();
            if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
                KvRunDeferredActions(kKvDeferredActionRedraw);
            // Ends this walk and leaves the dirty flag as the nested pass left it.
            return false;
        }
        stack->prepareForRedraw();
        return true;
    });
    if (completed)
        g_screenDirty = false;
}
