// The engine's handlers of the application's life: start-up, the main-loop
// pass, quit requests and shut-down.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// status 0, or -1 with the error text (a new reference).
void KvEngineOnApplicationStartup(int32_t argc, KvStringRef *argv, KvStringRef *envp, int32_t &r_status,
                                  KvStringRef &r_error);
void KvEngineOnApplicationShutdown(int32_t &r_exitCode);
void KvEngineOnApplicationShutdownRequest(bool &r_terminate);
void KvEngineOnApplicationRun(bool &r_continue);
