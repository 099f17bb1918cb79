// Statement lists inside block statements: parsing one body statement, the
// chain a block builds, and the runners every block uses to execute a list
// and one pass of a loop body.
#pragma once

#include <cstdint>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/syntax_nodes.h"

class KvScriptLexer;
class KvStatementNode;

// How a body statement parse ended.
enum KvBodyStatementResult : uint32_t {
    // The statement parsed and is handed back.
    kKvBodyStatementParsed = 0,
    // It failed; its own error is listed, the block adds its code.
    kKvBodyStatementFailed = 1,
    // The token is neither a statement keyword nor a word.
    kKvBodyStatementNotAStatement = 2,
};

// The lexer stands on the first token of a statement (of the given type): a
// statement keyword makes the factory's node for its code, a word that is
// no keyword a call of the handler of that name; the node then parses.
KvBodyStatementResult KvParseBodyStatement(KvScriptLexer &lexer, uint32_t type, KvStatementNode *&r_statement);

// A body statement as above; when it fails, the block's code for a failed
// statement or for a token that is none is listed and the answer is null.
KvStatementNode *KvParseBlockBodyStatement(KvScriptLexer &lexer, uint32_t type, uint16_t failedCode,
                                           uint16_t notAStatementCode);

// True when the token is a word of the statement table of the given kind
// ("then", "else", "end", "case", ...), or of any block kind with 0.
bool KvTokenIsBlockKeyword(KvScriptLexer &lexer, uint32_t kind);

// The chain a block builds, appended in order.
class KvStatementListBuilder {
public:
    KvStatementListBuilder() : m_first(nullptr), m_last(nullptr), m_count(0) {}
    ~KvStatementListBuilder();
    KvStatementListBuilder(const KvStatementListBuilder &) = delete;
    KvStatementListBuilder &operator=(const KvStatementListBuilder &) = delete;

    void append(KvStatementNode *statement);
    // Hands the chain over (the builder is empty afterwards).
    KvStatementNode *take();
    uint32_t getCount() const { return m_count; }

private:
    KvStatementNode *m_first;
    KvStatementNode *m_last;
    uint32_t m_count;
};

// The statement at a position of a list (null beyond its end).
KvStatementNode *KvStatementListAt(KvStatementNode *first, uint32_t index);

// Runs the statements in order. An error ends the list with the caller's
// code added at the failing statement's position (none while aborting, and
// then the answer is normal); any other status but normal ends the list and
// is answered; the abort flag ends it as normal. The context's status is
// normal afterwards: the caller decides what to leave in it.
KvEngineStatus KvStatementListRun(KvExecutionContext &context, KvStatementNode *first, uint16_t errorCode);

// What a list does after its first statement ran with the status: the
// debugger's retry and the error of a failure, or the statements after it.
KvEngineStatus KvStatementListGoOn(KvExecutionContext &context, KvStatementNode *statement, uint16_t errorCode,
                                   KvEngineStatus status);

// KvStatementListRun with the first statement run in the caller: a branch of
// one statement (`if n < 2 then return n`) that ends without an error costs
// no call of the runner.
inline KvEngineStatus KvStatementListRunInline(KvExecutionContext &context, KvStatementNode *first,
                                               uint16_t errorCode) {
    if (KvDebuggerIsActive())
        return KvStatementListRun(context, first, errorCode);
    context.line = first->line;
    context.column = first->column;
    context.status = kKvEngineStatusNormal;
    first->exec(context);
    KvEngineStatus status = KvEngineStatus(context.status);
    context.status = kKvEngineStatusNormal;
    if ((g_deferredActions & kKvDeferredActionDeleteObjects) != 0)
        KvDeletionPoolDrain();
    // Any status but an error or normal ends the list with it, as does the
    // list's end.
    if (status != kKvEngineStatusError && (status != kKvEngineStatusNormal || first->next == nullptr))
        return status;
    return KvStatementListGoOn(context, first, errorCode, status);
}

// One pass of a loop body (errors of its statements add 490; the abort key
// pressed at its end fails the loop with 488 at the loop's position). The
// context's status is left as the loop's outcome; r_done tells whether the
// loop ends.
void KvStatementListRunLoopBody(KvExecutionContext &context, KvStatementNode *body, uint16_t line, uint16_t column,
                                bool &r_done);
// The rest of a pass as KvStatementListRunLoopBody would run it, from just
// after the statement ran (its status still in the context).
void KvStatementListFinishLoopPass(KvExecutionContext &context, KvStatementNode *statement, uint16_t line,
                                   uint16_t column, bool &r_done);
// Fails the loop at its position because the abort key was pressed.
void KvStatementListAbortLoop(KvExecutionContext &context, uint16_t line, uint16_t column);

// A failed statement offered to the debugger, and run again while it asks
// (only while tracing or breakpoints are on, no try runs and errors are not
// locked). Answers the statement's final status.
KvEngineStatus KvStatementRetryOnError(KvExecutionContext &context, KvStatementNode *statement, uint16_t errorCode);

// The debugger's stop before a statement: the statement to run (its status
// normal again), or null when the debugger ends the run or at a list's end
// (a null statement, no stop). Out of line, and given the statement, so
// that a runner reads the statement's position for it only while the
// debugger is on.
KvStatementNode *KvStatementTraceBefore(KvExecutionContext &context, KvStatementNode *statement);

// Runs one statement as the lists do: position, exec, deferred deletions.
// Answers its status; the context's status is normal afterwards.
KvEngineStatus KvStatementRunOne(KvExecutionContext &context, KvStatementNode *statement);
