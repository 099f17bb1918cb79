/*
 * Keeps a list of counted actions that the host drives through one callback, and forwards waiting
 * and waking to functions the host installs. New actions go to the front, and a walk calls the
 * live ones from front to back. The walk depth ties removal to walking: above zero, a removed node
 * is only marked, and the outermost walk frees it at the end. The static state has no lock, so
 * calls must not overlap between threads.
 */
#include "browser/core/browser_runloop.h"

#include "browser/core/browser_memory.h"

namespace {

struct KvBrowserRunloopAction {
    KvBrowserRunloopActionCallback callback;
    void *context;
    uint32_t references;
    bool removed;
    KvBrowserRunloopAction *next;
};
static_assert(sizeof(KvBrowserRunloopAction) == 32);

KvBrowserWaitFunction s_waitFunction = nullptr;
KvBrowserBreakWaitFunction s_breakWaitFunction = nullptr;
KvBrowserRunloopAction *s_actions = nullptr;
uint32_t s_walkDepth = 0;

// Passing over marked nodes lets an action removed during a walk be added again at once: it gets a
// new node with a count of 1 while the old one waits to be freed.
KvBrowserRunloopAction *FindLiveAction(KvBrowserRunloopActionCallback callback, void *context) {
    for (KvBrowserRunloopAction *action = s_actions; action != nullptr; action = action->next) {
        if (!action->removed && action->callback == callback && action->context == context)
            return action;
    }
    return nullptr;
}

void UnlinkAndFree(KvBrowserRunloopAction *target) {
    // Follows the links, not the nodes, so removing the head needs no case of its own.
    for (KvBrowserRunloopAction **link = &s_actions; *link != nullptr; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            KvBrowserDeallocate(target);
            return;
        }
    }
}

void FreeRemovedActions() {
    KvBrowserRunloopAction **link = &s_actions;
    while (*link != nullptr) {
        KvBrowserRunloopAction *action = *link;
        if (action->removed) {
            *link = action->next;
            KvBrowserDeallocate(action);
        } else {
            link = &action->next;
        }
    }
}

} // namespace

void KvBrowserLibrarySetWaitFunction(KvBrowserWaitFunction function) {
    s_waitFunction = function;
}

void KvBrowserLibrarySetBreakWaitFunction(KvBrowserBreakWaitFunction function) {
    s_breakWaitFunction = function;
}

bool KvBrowserLibraryGetRunloopCallback(KvBrowserRunloopActionCallback *r_callback, void **r_context) {
    if (r_callback == nullptr || r_context == nullptr)
        return false;
    *r_callback = KvBrowserRunloopCallback;
    *r_context = nullptr;
    return true;
}

bool KvBrowserWait() {
    return s_waitFunction == nullptr || s_waitFunction();
}

void KvBrowserBreakWait() {
    if (s_breakWaitFunction != nullptr)
        s_breakWaitFunction();
}

bool KvBrowserRunloopAddAction(KvBrowserRunloopActionCallback callback, void *context) {
    if (callback == nullptr)
        return false;
    if (KvBrowserRunloopAction *existing = FindLiveAction(callback, context)) {
        existing->references++;
        return true;
    }
    void *block;
    if (!KvBrowserAllocate(sizeof(KvBrowserRunloopAction), block))
        return false;
    auto *action = static_cast<KvBrowserRunloopAction *>(block);
    *action = {callback, context, 1, false, s_actions};
    s_actions = action;
    return true;
}

void KvBrowserRunloopRemoveAction(KvBrowserRunloopActionCallback callback, void *context) {
    KvBrowserRunloopAction *action = FindLiveAction(callback, context);
    // A pair added twice needs two removals: the count goes from 2 to 1 and returns here, then
    // reaches 0 and goes on.
    if (action == nullptr || --action->references > 0)
        return;
    if (s_walkDepth == 0)
        UnlinkAndFree(action);
    else
        action->removed = true;
}

void KvBrowserRunloopCallback(void *) {
    // Actions are only marked during a walk, so the one being called and
    // its successor stay valid; actions added meanwhile go in front.
    s_walkDepth++;
    for (KvBrowserRunloopAction *action = s_actions; action != nullptr; action = action->next) {
        if (!action->removed)
            action->callback(action->context);
    }
    // A callback that runs the loop again brings the depth to 2; freeing there would take nodes
    // from under the outer walk.
    if (s_walkDepth == 1)
        FreeRemovedActions();
    s_walkDepth--;
}
