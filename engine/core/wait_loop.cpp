/*
 * Runs the screen's wait loop together with the run-loop actions and signals it serves. Each pass
 * first does the work that is ready (actions, pending messages, one queued event, signals,
 * notifications) and only then sleeps in KvSysPoll. The loop ends at the deadline, on g_quitFlag,
 * or after some activity when anyEvent is set. The wait depth and the deletion frame are raised
 * before the loop and undone after it, so the loop must be left by break and not by return.
 */
#include "engine/core/wait_loop.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/notification_queue.h"
#include "engine/core/object_services.h"
#include "engine/core/screen.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object_interface.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

void RunActions(KvRunloopAction *action) {
    while (action != nullptr) {
        // The action may remove itself.
        KvRunloopAction *next = action->next;
        action->callback(action->context);
        action = next;
    }
}

// Without a default stack or a current card the signal is dropped, not kept for later.
void SendSignal(const char *number) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card == nullptr)
        return;
    KvStringRef parameter = nullptr;
    if (!KvStringCreateWithCString(number, parameter))
        return;
    card->messageWithValue(KvNAME("signal"), parameter);
    KvValueRelease(parameter);
}

} // namespace

// A zero or negative duration still makes one full pass. The result is g_quitFlag, so true tells
// the caller to unwind.
bool KvScreen::wait(double duration, bool dispatching, bool anyEvent) {
    g_waitDepth++;
    if (g_objectServices != nullptr)
        g_objectServices->pushDeletionFrame(dispatching);

    double now = currentTime();
    double end = now + (duration > 0 ? duration : 0);
    for (;;) {
        RunActions(m_runloopActions);

        double wake = end;
        bool handled = handlePendingMessages(now, wake, dispatching);
        // The event queue is tried only when no pending message was handled, and gives at most one
        // event per pass.
        if (!handled && dispatching)
            handled = KvEventQueueDispatchNext();

        deliverSignals();
        KvModeNotify(kKvModeNotifyWaitPass);

        bool notified = KvNotifyDispatch(dispatching);
        if ((notified || handled) && anyEvent)
            break;
        if (g_quitFlag)
            break;

        bool reported = false;
        // After handled work the poll does not sleep, so further work is picked up at once.
        // Otherwise, with now at 10.0 and wake at 10.25, it waits up to 0.25.
        if (wake > now)
            reported = KvSysPoll(handled ? 0 : wake - now, KvNotifyGetWakeDescriptor());
        // Also without a poll: a wake-up already due must not stop the clock.
        now = currentTime();
        if (!(now < end) || (anyEvent && (reported || handled)))
            break;
    }

    if (g_objectServices != nullptr)
        g_objectServices->popDeletionFrame(dispatching);
    g_waitDepth--;
    return g_quitFlag;
}

void KvScreen::pingWait() {
    KvNotifyWakeUp();
}

bool KvScreen::addRunloopAction(KvRunloopCallback callback, void *context, KvRunloopAction *&r_action) {
    if (findRunloopAction(callback, context, r_action)) {
        r_action->references++;
        return true;
    }
    // The new record goes to the head of the list, so it runs before the older ones from the next
    // walk on.
    KvRunloopAction *action = new (std::nothrow) KvRunloopAction{callback, context, 1, m_runloopActions};
    if (action == nullptr)
        return false;
    m_runloopActions = action;
    r_action = action;
    return true;
}

void KvScreen::removeRunloopAction(KvRunloopAction *action) {
    if (action == nullptr)
        return;
    if (action->references > 1) {
        action->references--;
        return;
    }
    // Walking the links rather than the records lets the head and later records be unlinked in the
    // same way. A record that is not in the list is left alone.
    for (KvRunloopAction **link = &m_runloopActions; *link != nullptr; link = &(*link)->next)
        if (*link == action) {
            *link = action->next;
            delete action;
            return;
        }
}

bool KvScreen::findRunloopAction(KvRunloopCallback callback, void *context, KvRunloopAction *&r_action) {
    for (KvRunloopAction *action = m_runloopActions; action != nullptr; action = action->next)
        if (action->callback == callback && action->context == context) {
            r_action = action;
            return true;
        }
    return false;
}

void KvScreen::runRunloopActions() {
    RunActions(m_runloopActions);
}

void KvScreen::deliverSignals() {
    static const char *const kNumbers[2] = {"1", "2"};
    for (uint32_t which = 0; which < 2; which++)
        while (g_signalCounts[which] != 0) {
            // Counted down before sending, so a handler that itself waits does not deliver the
            // same signal again.
            g_signalCounts[which]--;
            SendSignal(kNumbers[which]);
        }
}
