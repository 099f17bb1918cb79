// halvex-mac's wait: each pass takes what the window server sent, runs the
// engine's due work and one window event, and brings the stack windows up
// to date, so a handler waiting with messages sees its changes on screen
// and its windows answer the user meanwhile.
#include "platform/macos/engine/mac_screen.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/main_loop.h"
#include "engine/core/notification_queue.h"
#include "engine/core/object_services.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/stacks/stack.h"
#include "platform/macos/engine/mac_stack_windows.h"
#include "platform/macos/engine/mac_window_events.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// Queues what the window server sent, and draws windows that came on
// screen whole, as the window server asks a newly shown window's view to.
void TakeFromWindowServer(void) {
    KvStandinWindowPump();
    while (uint32_t number = KvStandinWindowTakeNeedingDisplay()) {
        KvObject *stack = g_dispatcher != nullptr ? g_dispatcher->findStackByWindowId(KvWindowId(number)) : nullptr;
        if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
            continue;
        // It comes on screen with its stack's title.
        static_cast<KvStack *>(stack)->updateWindowTitle();
        KvMacStackWindowsGet()->updateWindow(static_cast<KvStack *>(stack), KvWindowId(number), nullptr);
    }
}

void RedrawStackWindows(void) {
    if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
        KvRunDeferredActions(kKvDeferredActionRedraw);
}

} // namespace

bool KvMacScreen::wait(double duration, bool dispatching, bool anyEvent) {
    g_waitDepth++;
    if (g_objectServices != nullptr)
        g_objectServices->pushDeletionFrame(dispatching);

    double now = currentTime();
    double end = now + (duration > 0 ? duration : 0);
    for (;;) {
        runRunloopActions();
        // Before the window server's queue is read: a wake-up for an event
        // that arrives after the read stays set and ends this pass's sleep.
        bool notified = KvNotifyDispatch(dispatching);
        TakeFromWindowServer();

        double wake = end;
        bool handled = handlePendingMessages(now, wake, dispatching);
        if (!handled && dispatching)
            handled = KvEventQueueDispatchNext();
        KvStandinWindowEvent event;
        if (!handled && dispatching && KvStandinWindowTakeEvent(event)) {
            KvMacDeliverWindowEvent(event);
            handled = true;
        }

        deliverSignals();
        KvModeNotify(kKvModeNotifyWaitPass);
        RedrawStackWindows();
        if ((notified || handled) && anyEvent)
            break;
        if (g_quitFlag)
            break;

        bool reported = false;
        if (wake > now)
            reported = KvSysPoll(handled ? 0 : wake - now, KvNotifyGetWakeDescriptor());
        now = currentTime();
        if (!(now < end) || (anyEvent && (reported || handled)))
            break;
    }
    RedrawStackWindows();

    if (g_objectServices != nullptr)
        g_objectServices->popDeletionFrame(dispatching);
    g_waitDepth--;
    return g_quitFlag;
}
