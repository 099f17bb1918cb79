// Run-loop actions for module code, the wait and its break, and the browser
// library's run-loop hooks (one action shared by every user).
#include "browser/core/kv_browser.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/core/wait_loop.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"

namespace {

// Connects module code to the screen's run loop: it adds and removes callbacks, waits there and
// breaks the wait. The browser library is given the same wait and break functions and gets one
// action, shared by counting its users. The first setup does the work, later ones only raise the
// count, and the last teardown removes the action. Calls to the library go through a table of
// entries that can be swapped.
const KvEngineBrowserRunloopEntries kLibraryEntries = {
    KvBrowserLibrarySetWaitFunction,
    KvBrowserLibrarySetBreakWaitFunction,
    KvBrowserLibraryGetRunloopCallback,
};

KvEngineBrowserRunloopEntries s_browserEntries = kLibraryEntries;
uint32_t s_browserRunloopUsers = 0;
void *s_browserRunloopAction = nullptr;

void WakeOnly(void *) {}

} // namespace

KV_API bool KvEngineAddRunloopAction(void *pCallback, void *pContext, void *&r_action) {
    // On failure r_action is not written, so callers should start it at null.
    if (g_screen == nullptr || pCallback == nullptr)
        return false;
    KvRunloopAction *action = nullptr;
    if (!g_screen->addRunloopAction(reinterpret_cast<KvRunloopCallback>(pCallback), pContext, action))
        return false;
    r_action = action;
    return true;
}

KV_API void KvEngineRemoveRunloopAction(void *pAction) {
    if (g_screen != nullptr && pAction != nullptr)
        g_screen->removeRunloopAction(static_cast<KvRunloopAction *>(pAction));
}

KV_API bool KvEngineRunloopWait(void) {
    // Without a screen nothing is waited for and the answer is still true.
    if (g_screen != nullptr)
        g_screen->wait(60.0, true, true);
    return true;
}

// Only the queue is touched: safe from any thread.
KV_API void KvEngineRunloopBreakWait(void) {
    KvNotifyPush(WakeOnly, nullptr, false, false);
}

KV_API bool KvEngineBrowserLibrarySetupRunloop(void) {
    // After two setups the count is 2: the first teardown lowers it to 1 and the second removes
    // the action.
    if (s_browserRunloopUsers > 0) {
        s_browserRunloopUsers++;
        return true;
    }
    s_browserEntries.setWaitFunction(KvEngineRunloopWait);
    s_browserEntries.setBreakWaitFunction(KvEngineRunloopBreakWait);
    void (*callback)(void *) = nullptr;
    void *context = nullptr;
    void *action = nullptr;
    if (!s_browserEntries.getRunloopCallback(&callback, &context) ||
        !KvEngineAddRunloopAction(reinterpret_cast<void *>(callback), context, action))
        return false;
    // Action and count are stored only after the add succeeded, so a failed setup leaves zero
    // users and the next call tries again.
    s_browserRunloopAction = action;
    s_browserRunloopUsers = 1;
    return true;
}

KV_API void KvEngineBrowserLibraryTeardownRunloop(void) {
    if (s_browserRunloopUsers > 1) {
        s_browserRunloopUsers--;
        return;
    }
    // A teardown without users also arrives here; the action is then null and the removal ignores
    // it.
    KvEngineRemoveRunloopAction(s_browserRunloopAction);
    s_browserRunloopAction = nullptr;
    s_browserRunloopUsers = 0;
}

KvEngineBrowserRunloopEntries KvEngineSetBrowserRunloopEntries(const KvEngineBrowserRunloopEntries *entries) {
    KvEngineBrowserRunloopEntries previous = s_browserEntries;
    // The table is copied, so the caller's struct need not outlive the call. The previous one is
    // returned so that it can be put back.
    s_browserEntries = entries != nullptr ? *entries : kLibraryEntries;
    return previous;
}

void KvEngineBrowserRunloopReset(void) {
    s_browserRunloopAction = nullptr;
    // With zero users the next setup takes the full path again.
    s_browserRunloopUsers = 0;
}
