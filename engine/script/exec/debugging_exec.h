// What scripts use to inspect and steer execution: debugdo, assert, and
// the rows of the breakpoints, watchedVariables, debugContext and
// executionContexts properties. The hooks themselves are the debugger's
// (debugger_state.h).
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;

// breakpoint: "traceBreak" with no condition, from the statement's place.
class KvBreakpointStatement : public KvStatementNode {
public:
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;
};

// Runs the text as statements in the chosen debug context (the statement's
// own when none is chosen), which sees that handler's variables.
void KvDebuggingExecDebugDo(KvExecutionContext &context, KvStringRef text, uint16_t line, uint16_t column);

// The kinds of assert (plain, true, false, success, failure), with the
// expression's outcome: evaluated tells whether it evaluated, value whether
// it was true. A failed assertion sends "assertError".
void KvEngineExecAssert(KvExecutionContext &context, int32_t kind, bool evaluated, bool value, uint16_t line,
                        uint16_t column);

namespace KvDebugging {
void getBreakpoints(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBreakpoints(KvExecutionContext &, const KvPropertyTarget &, void *);
void getWatchedVariables(KvExecutionContext &, const KvPropertyTarget &, void *);
void setWatchedVariables(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDebugContext(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDebugContext(KvExecutionContext &, const KvPropertyTarget &, void *);
void getExecutionContexts(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvDebugging
