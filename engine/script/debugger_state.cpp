/*
 * Messages the context's object when a traced run ends, shielding the engine's state from whatever
 * its handlers do. The trace flag and result are saved before the send and put back after it,
 * while a file-wide guard turns nested reports away. Without an object or a message name nothing
 * is sent.
 */
#include "engine/script/debugger_state.h"

#include "engine/core/engine_result.h"
#include "engine/objects/object.h"
#include "engine/script/execution_context.h"
#include "engine/script/execution_context_stack.h"
#include "engine/script/predefined_names.h"
#include "engine/script/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_value.h"

uint16_t g_debugContextIndex = kKvNoDebugContext;

namespace {

bool s_sendingTraceDone = false;

} // namespace

void KvDebuggerSendTraceDone(KvExecutionContext &context) {
    if (s_sendingTraceDone || context.object == nullptr || g_traceDoneName == nullptr)
        return;
    s_sendingTraceDone = true;
    bool savedTrace = g_traceEnabled;
    g_traceEnabled = false;
    KvAutoValue savedResult;
    // Holds its own reference, since handlers of the message may replace the engine result; a null
    // result leaves savedResult empty.
    if (KvEngineResultGet() != nullptr)
        savedResult.Retain(KvEngineResultGet());
    {
        KvExecutionContextStackEntry entry(context);
        KvObject::message(context.object, g_traceDoneName, nullptr, true, false, false);
    }
    KvEngineResultSet(savedResult);
    g_traceEnabled = savedTrace;
    s_sendingTraceDone = false;
}
