// One pass of a loop body, inline in the loops that run many: the runner of
// statement_lists.h with its common case (no debugger, nothing deferred, no
// abort, every statement normal) kept to the tests it needs.
#pragma once

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/statement_lists.h"
#include "engine/script/core/syntax_nodes.h"

// As KvStatementListRunLoopBody. The statements run straight on; the first
// statement that leaves anything to look at after it (a status other than
// normal, the abort flag, objects to free, the debugger turned on) hands the
// rest of the pass to the full runner, which goes on exactly from there.
[[gnu::always_inline]] inline void KvLoopPassRun(KvExecutionContext &context, KvStatementNode *body, uint16_t line,
                                                 uint16_t column, bool &r_done) {
    if (KvDebuggerIsActive() || g_abortRequested) {
        KvStatementListRunLoopBody(context, body, line, column, r_done);
        return;
    }
    context.status = kKvEngineStatusNormal;
    for (KvStatementNode *statement = body; statement != nullptr; statement = statement->next) {
        context.line = statement->line;
        context.column = statement->column;
        statement->exec(context);
        if (context.status != kKvEngineStatusNormal || g_abortRequested ||
            (g_deferredActions & kKvDeferredActionDeleteObjects) != 0 || KvDebuggerIsActive()) {
            KvStatementListFinishLoopPass(context, statement, line, column, r_done);
            return;
        }
    }
    r_done = g_screen != nullptr && g_screen->getAbortKey();
    if (r_done)
        KvStatementListAbortLoop(context, line, column);
}
