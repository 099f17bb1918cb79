// One pass of the engine's main loop, which the platform calls until it
// answers false or the quit flag is set. Engine thread only.
#pragma once

#include <cstdint>

#include "engine/core/system_globals.h"

class KvObjectHandle;

// Bits of g_deferredActions.
enum : uint32_t {
    kKvDeferredActionRedraw = 1,
};

// Waits for something to happen, lets deferred work catch up; false when
// the application ended in this pass.
bool KvMainLoopStep(void);
// Runs each pending action whose bit is also in the mask.
void KvRunDeferredActions(uint32_t mask);

// A request to end the application, from the quit statement or the
// platform: "shutDownRequest" goes to the current card of the default stack
// (unless that stack is one of the engine's own); a handler that takes it
// (neither passed nor not handled) keeps the engine running and the answer
// is false. Otherwise "shutDown" goes to that card, the exit code is stored,
// the quit flag and the abort flag are set (running handlers unwind) and
// the answer is true.
bool KvEngineRequestQuit(int32_t exitCode);
// The platform's own request (g_shutdownRequestHandler): the same steps
// without touching the exit code.
KvShutdownRequestOutcome KvEngineRequestShutdown(void);

// Set by the debugger when a trace finished; the next pass sends
// "traceDone" to its object.
extern KvObjectHandle *g_traceDoneHandle;
