#include "engine/core/main_loop.h"
#include "engine/objects/stacks/screen_redraw.h"

#include <cstring>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/recursion_guard.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"

KvObjectHandle *g_traceDoneHandle = nullptr;

namespace {

void SendToObject(KvObject *object, const char *message) {
    KvAutoName name;
    if (object == nullptr || !KvNameCreateWithNativeChars(message, uint32_t(strlen(message)), name.OutRef()))
        return;
    object->message(name, nullptr);
}

// The current card of the default stack, unless there is none or the
// stack is one of the engine's own.
KvObject *ShutdownTarget(void) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr || (g_dispatcher != nullptr && g_dispatcher->hasInternalStack(stack)))
        return nullptr;
    return stack->getCurrentCard();
}

KvShutdownRequestOutcome AskAndShutDown(void) {
    KvObject *card = ShutdownTarget();
    if (card != nullptr) {
        KvAutoObjectHandle target(card);
        KvEngineStatus answer = card->message(g_shutDownRequestName, nullptr);
        if (answer != kKvEngineStatusPass && answer != kKvEngineStatusNotHandled)
            return kKvShutdownRefused;
        if (target.get() != nullptr)
            target.get()->message(g_shutDownName, nullptr);
    }
    g_quitFlag = true;
    g_abortRequested = true;
    return card != nullptr ? kKvShutdownQuitting : kKvShutdownNoDefaultStack;
}

bool ApplicationHasEnded(void) {
    if (g_iconifiedStacks != 0 || (g_screen != nullptr && g_screen->getPendingMessages().count() != 0))
        return false;
    // Open stacks, not loaded ones: closing the last window ends the
    // application even though its stacks stay in memory.
    bool stacksOpen = g_stackList != nullptr && !g_stackList->isEmpty();
    return !stacksOpen && g_openSocketCount == 0;
}

} // namespace

bool KvEngineRequestQuit(int32_t exitCode) {
    if (AskAndShutDown() == kKvShutdownRefused)
        return false;
    g_exitCode = exitCode;
    return true;
}

KvShutdownRequestOutcome KvEngineRequestShutdown(void) {
    return AskAndShutDown();
}

void KvRunDeferredActions(uint32_t mask) {
    uint32_t pending = g_deferredActions;
    if ((pending & mask & kKvDeferredActionDeleteObjects) != 0) {
        g_deferredActions &= ~kKvDeferredActionDeleteObjects;
        KvDeletionPoolDrain();
    }
    if ((pending & mask & kKvDeferredActionRedraw) != 0) {
        g_deferredActions &= ~kKvDeferredActionRedraw;
        KvRedrawUpdateAllStacks();
    }
}

bool KvMainLoopStep(void) {
    volatile int stackBase = 0;
    g_nativeStackBase = uintptr_t(&stackBase);
    KvRecursionGuardUpdate();

    // A quit already asked for ends after this pass, which still releases
    // what waits for deletion.
    if (!g_quitFlag && ApplicationHasEnded()) {
        KvObject *stack = KvObjectHandleGet(g_defaultStack);
        if (stack != nullptr)
            SendToObject(stack->getCurrentCard(), "shutDown");
        g_quitFlag = true;
        return false;
    }

    if (g_screen != nullptr)
        g_screen->wait(g_waitCap, true, true);

    KvLockStateReset(true);
    if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
        KvRunDeferredActions(kKvDeferredActionRedraw);
    g_abortScript = false;

    // Forgotten only after the report, so the report itself does not make
    // its receiver the next pass's target.
    if (KvObjectHandleGet(g_traceDoneHandle) != nullptr) {
        KvDebuggerSendTraceDoneTo(KvObjectHandleGet(g_traceDoneHandle));
        KvObjectHandleClear(g_traceDoneHandle);
    }

    if (g_pendingDeleteStacks != nullptr && !g_pendingDeleteStacks->isEmpty()) {
        // The tooltip may be over one of the stacks going away.
        if (KvTooltip *tooltip = KvTooltipGet())
            tooltip->hide();
        g_pendingDeleteStacks->deletePending();
    }

    KvScriptListsPurgeRemoved();
    if (g_screen != nullptr)
        g_screen->deliverSignals();

    KvObject *top = KvObjectHandleGet(g_topStack);
    if (top != nullptr && KvObjectHandleGet(g_defaultStack) != top)
        KvObjectHandleAssign(g_defaultStack, top);

    KvSysSetAlarm(0);
    return true;
}
