/*
 * Looks a name up in the handler on top of the execution context stack, then in that context's
 * script, on behalf of a different script.
 */
#include "engine/script/core/script_lookup.h"

#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_handler.h"

uint32_t g_scriptParseDepth = 0;

namespace {

// The running handler's own lookup ends in its script, which comes back
// here; one step is all there is.
bool s_searching = false;

} // namespace

bool KvParsedScriptFindInRunningContext(const KvParsedScript *script, KvNameRef name,
                                        KvVariableReferenceNode *&r_node) {
    // The depth test must come first, as the index below would wrap at zero.
    if (s_searching || g_scriptParseDepth > 0 || g_executionContextStackDepth == 0)
        return false;
    KvExecutionContext *running = g_executionContextStack[g_executionContextStackDepth - 1];
    if (running == nullptr || running->handlerList == script)
        return false;
    // Covers both lookups and must be cleared afterwards, or every later search would fail at the
    // first test.
    s_searching = true;
    bool found = (running->handler != nullptr && running->handler->findVariable(name, r_node)) ||
                 (running->handlerList != nullptr && running->handlerList->findVariable(name, false, r_node));
    s_searching = false;
    return found;
}
