// Sending "startUp" once the application is loaded.
#include <cstdlib>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/standalone_hooks.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"

KvRelaunchHandOver g_relaunchHandOver = nullptr;
// Set only while the startUp message is being handled.
KvObjectHandle *g_startupStack = nullptr;

KvObject *KvSendStartup(bool relaunchCheck) {
    if (relaunchCheck && g_relaunchHandOver != nullptr) {
        KvAutoString name;
        // The hand-over is asked only if the query yields a name; when it accepts, this process
        // ends before any message is sent.
        if (KvStandaloneRelaunchQuery(name.OutRef()) && g_relaunchHandOver(name))
            exit(0);
    }
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr)
        return nullptr;
    // The handler may delete the stack, so the result is read back from this handle rather than
    // from the raw pointer.
    KvAutoObjectHandle held(stack);
    KvObjectHandleAssign(g_startupStack, stack);
    KvObject *card = stack->getCurrentCard();
    if (card != nullptr)
        card->message(g_startUpName, nullptr);
    KvObjectHandleClear(g_startupStack);
    return held.get();
}
