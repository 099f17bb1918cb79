#include "engine/core/main_loop.h"

#include <cstring>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/open_resources.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/tool_state.h"
#include "engine/objects/object.h"
#include "engine/objects/object_handle.h"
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

bool ApplicationHasEnded(void) {
    if (g_iconifiedStacks != 0 || (g_screen != nullptr && g_screen->getPendingMessages().count() != 0))
        return false;
    bool stacksOpen = g_dispatcher != nullptr && g_dispatcher->getStacks() != nullptr;
    return !stacksOpen && g_openSocketCount == 0;
}

} // namespace

void KvRunDeferredActions(uint32_t mask) {
    uint32_t pending = g_deferredActions;
    if ((pending & mask & kKvDeferredActionDeleteObjects) != 0) {
        g_deferredActions &= ~kKvDeferredActionDeleteObjects;
        KvDeletionPoolDrain();
    }
    if ((pending & mask & kKvDeferredActionRedraw) != 0)
        g_deferredActions &= ~kKvDeferredActionRedraw;
}

bool KvMainLoopStep(void) {
    volatile int stackBase = 0;
    g_nativeStackBase = uintptr_t(&stackBase);

    if (ApplicationHasEnded()) {
        g_quitFlag = true;
        return false;
    }

    if (g_screen != nullptr)
        g_screen->wait(g_waitCap, true, true);

    KvLockStateReset(true);
    if ((g_deferredActions & kKvDeferredActionRedraw) != 0)
        KvRunDeferredActions(kKvDeferredActionRedraw);
    g_abortScript = false;

    if (KvObjectHandleGet(g_traceDoneHandle) != nullptr) {
        KvAutoObjectHandle target(KvObjectHandleGet(g_traceDoneHandle));
        KvObjectHandleClear(g_traceDoneHandle);
        SendToObject(target.get(), "traceDone");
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
