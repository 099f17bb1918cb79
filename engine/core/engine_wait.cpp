/*
 * Hands a wait to the installed function and returns its answer; otherwise polls and reports no
 * abort.
 */
#include "engine/core/engine_wait.h"

#include "engine/core/system_interface.h"

KvEngineWaitFunction g_engineWait = nullptr;

bool KvEngineWait(double seconds, bool dispatching, bool anyEvent) {
    if (g_engineWait != nullptr)
        return g_engineWait(seconds, dispatching, anyEvent);
    if (g_systemInterface != nullptr)
        g_systemInterface->poll(seconds, 0);
    return false;
}
