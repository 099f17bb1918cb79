// What handler runs and the message routine share with the debugger: the
// execution context that debugdo works in, and the "traceDone" report that
// ends a traced run. Engine thread only.
#pragma once

#include <cstdint>

class KvExecutionContext;

constexpr uint16_t kKvNoDebugContext = 0xFFFF;

// An index into the execution-context stack; kKvNoDebugContext for none.
// Every message starts with none chosen.
extern uint16_t g_debugContextIndex;

// Sends "traceDone" to the context's object with tracing off and the result
// kept. A run that the report itself starts does not report again.
void KvDebuggerSendTraceDone(KvExecutionContext &context);
