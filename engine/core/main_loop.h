// One pass of the engine's main loop, which the platform calls until it
// answers false or the quit flag is set. Engine thread only.
#pragma once

#include <cstdint>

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

// Set by the debugger when a trace finished; the next pass sends
// "traceDone" to its object.
extern KvObjectHandle *g_traceDoneHandle;
