/*
 * Translates the application's life into engine calls and turns their results into a status, an
 * exit code or a flag. Start-up comes first, then one call of KvEngineOnApplicationRun for each
 * pass. An agreed shut-down request can set g_quitFlag, which makes the next pass report the end.
 */
#include "platform/macos/entry/mac_application_events.h"

#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/engine_result.h"
#include "engine/core/main_loop.h"
#include "engine/core/system_globals.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

void KvEngineOnApplicationStartup(int32_t argc, KvStringRef *argv, KvStringRef *envp, int32_t &r_status,
                                  KvStringRef &r_error) {
    KvEngineStartRecord record = {argc, argv, envp, nullptr, nullptr};
    r_error = nullptr;
    if (KvEngineInitialize(record)) {
        r_status = 0;
        return;
    }
    r_status = -1;
    KvValueRef result = KvEngineHasResultVariable() ? KvEngineResultGet() : nullptr;
    // Each branch makes a reference for the caller to release: an empty string without a result,
    // the result itself when it is a string, a fixed text for other types.
    if (!KvEngineHasResultVariable() || result == nullptr)
        r_error = KvRetain(kKvEmptyString);
    else if (KvValueGetTypeCode(result) == kKvValueTypeCodeString)
        r_error = static_cast<KvStringRef>(KvValueRetain(result));
    else
        KvStringCreateWithCString("Unknown error occurred", r_error);
}

void KvEngineOnApplicationShutdown(int32_t &r_exitCode) {
    r_exitCode = KvEngineClose();
}

void KvEngineOnApplicationShutdownRequest(bool &r_terminate) {
    KvShutdownRequestOutcome outcome =
        g_shutdownRequestHandler != nullptr ? g_shutdownRequestHandler() : kKvShutdownNoDefaultStack;
    if (outcome == kKvShutdownRefused) {
        r_terminate = false;
        return;
    }
    // Without a handler the outcome is kKvShutdownNoDefaultStack, so the flags are set here.
    if (outcome != kKvShutdownQuitting) {
        g_quitFlag = true;
        g_abortRequested = true;
    }
    r_terminate = true;
}

void KvEngineOnApplicationRun(bool &r_continue) {
    r_continue = KvMainLoopStep() && !g_quitFlag;
}
