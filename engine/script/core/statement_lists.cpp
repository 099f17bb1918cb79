/*
 * Turns the tokens of one body statement into a node, chains nodes through their next pointers,
 * and runs such chains as plain lists or as passes of a loop. A block's parser collects nodes in
 * the builder, which owns them until take hands the chain over. At run time a statement leaves its
 * outcome in context.status, which is copied out and reset to normal before the list logic chooses
 * between retry, error, early end and the next statement. For a loop, that answer is then
 * translated into r_done and the status left in the context. The debugger and the global abort
 * flag are consulted between statements.
 */
#include "engine/script/core/statement_lists.h"

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"

namespace {

// A line that begins with a word that is no keyword calls a handler.
constexpr uint32_t kHandlerCallStatementCode = 0;
// A loop pass whose body failed.
constexpr uint16_t kErrorLoopBodyFailed = 490;
// The abort key was pressed at the end of a pass.
constexpr uint16_t kErrorLoopAborted = 488;

bool IsBlockKind(uint32_t kind) {
    return kind == kKvKeywordKindThen || kind == kKvKeywordKindElse || kind == kKvKeywordKindCase ||
           kind == kKvKeywordKindCatch || kind == kKvKeywordKindDefault || kind == kKvKeywordKindFinally ||
           kind == kKvKeywordKindEnd;
}

} // namespace

KvBodyStatementResult KvParseBodyStatement(KvScriptLexer &lexer, uint32_t type, KvStatementNode *&r_statement) {
    const KvKeywordRow *row = nullptr;
    // The row is filled only by a lookup that answers a token, so the tests below check keyword
    // before they read row.
    bool keyword = lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken;
    KvStatementNode *statement = nullptr;
    // A keyword of another kind, such as "end", matches neither branch and ends as not a
    // statement, and so does a quoted literal.
    if (keyword && row->kind == kKvKeywordKindStatement)
        statement = KvStatementFactoryCreate(row->code);
    else if (!keyword && type == kKvCharClassWord && !lexer.isQuotedLiteral())
        statement = KvStatementFactoryCreate(kHandlerCallStatementCode);
    else
        return kKvBodyStatementNotAStatement;
    if (statement == nullptr)
        return kKvBodyStatementFailed;
    // Only an answer of 1 is success. A node that fails is deleted here and r_statement is not
    // written, so the caller owns a node only after kKvBodyStatementParsed.
    if (statement->parse(lexer) != 1) {
        delete statement;
        return kKvBodyStatementFailed;
    }
    r_statement = statement;
    return kKvBodyStatementParsed;
}

KvStatementNode *KvParseBlockBodyStatement(KvScriptLexer &lexer, uint32_t type, uint16_t failedCode,
                                           uint16_t notAStatementCode) {
    KvStatementNode *statement = nullptr;
    KvBodyStatementResult parsed = KvParseBodyStatement(lexer, type, statement);
    if (parsed == kKvBodyStatementParsed)
        return statement;
    // This code comes on top of whatever the node's own parse has listed, and it goes to the token
    // the lexer stands on now, not to where the statement began.
    g_parseErrors->addAtToken(parsed == kKvBodyStatementFailed ? failedCode : notAStatementCode, lexer);
    return nullptr;
}

bool KvTokenIsBlockKeyword(KvScriptLexer &lexer, uint32_t kind) {
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableStatements, row) != kKvLexerToken)
        return false;
    // Kind 0 is the wildcard: for the token "else", 0 and kKvKeywordKindElse both answer true,
    // while kKvKeywordKindEnd answers false.
    return kind == 0 ? IsBlockKind(row->kind) : row->kind == kind;
}

// Frees a chain that was never taken, so a block that gives up halfway can simply let its builder
// go out of scope. After take, m_first is null.
KvStatementListBuilder::~KvStatementListBuilder() {
    KvStatementListDelete(m_first);
}

void KvStatementListBuilder::append(KvStatementNode *statement) {
    // Cleared because the runners follow next until null; a stale link would pull foreign nodes
    // into this list.
    statement->next = nullptr;
    if (m_last != nullptr)
        m_last->next = statement;
    else
        m_first = statement;
    m_last = statement;
    m_count += 1;
}

KvStatementNode *KvStatementListBuilder::take() {
    // Ownership passes to the caller. The members are reset so that the destructor does not delete
    // the chain a second time, and the builder can start a new one.
    KvStatementNode *first = m_first;
    m_first = m_last = nullptr;
    m_count = 0;
    return first;
}

KvStatementNode *KvStatementListAt(KvStatementNode *first, uint32_t index) {
    // The index counts from zero: on a list of two, index 1 gives the second node, and index 2
    // steps past it and gives null.
    while (first != nullptr && index > 0) {
        first = first->next;
        index -= 1;
    }
    return first;
}

namespace {

// A statement's status taken from the context as the lists take it, with
// the objects it deleted freed.
[[gnu::always_inline]] inline KvEngineStatus TakeStatementStatus(KvExecutionContext &context) {
    // The status is copied before the reset, and the pool is drained after a failed statement as
    // well as after a good one.
    KvEngineStatus status = KvEngineStatus(context.status);
    context.status = kKvEngineStatusNormal;
    if ((g_deferredActions & kKvDeferredActionDeleteObjects) != 0)
        KvDeletionPoolDrain();
    return status;
}

} // namespace

KvEngineStatus KvStatementRunOne(KvExecutionContext &context, KvStatementNode *statement) {
    // The position is set before exec so that the context names this statement while it runs. The
    // status starts as normal, so an exec that leaves it alone counts as success.
    context.line = statement->line;
    context.column = statement->column;
    context.status = kKvEngineStatusNormal;
    statement->exec(context);
    return TakeStatementStatus(context);
}

KvStatementNode *KvStatementTraceBefore(KvExecutionContext &context, KvStatementNode *statement) {
    // The null test comes first, which keeps the end of a list from being dereferenced for its
    // position.
    if (statement == nullptr || !KvDebuggerTraceAt(context, statement->line, statement->column))
        return nullptr;
    context.status = kKvEngineStatusNormal;
    return statement;
}

KvEngineStatus KvStatementRetryOnError(KvExecutionContext &context, KvStatementNode *statement, uint16_t errorCode) {
    // Starts as an error because callers come here only after a failure. If a condition fails at
    // once, that error is the answer. Otherwise the whole statement runs again, effects included,
    // until it stops failing or the debugger declines.
    KvEngineStatus status = kKvEngineStatusError;
    while (status == kKvEngineStatusError && KvDebuggerIsActive() && g_tryDepth == 0 && !g_lockErrors &&
           context.debugError(statement->line, statement->column, errorCode))
        status = KvStatementRunOne(context, statement);
    return status;
}

namespace {

// What a list does with the status a statement left: true when it goes on
// to the next statement, else r_status is the list's answer.
[[gnu::always_inline]] inline bool ListGoesOn(KvExecutionContext &context, KvStatementNode *statement,
                                              uint16_t errorCode, KvEngineStatus status, KvEngineStatus &r_status) {
    if (status == kKvEngineStatusError)
        status = KvStatementRetryOnError(context, statement, errorCode);
    // Tested again because a retry may have replaced the error with another status, which is then
    // handled like that of a first run.
    if (status == kKvEngineStatusError) {
        if (g_abortRequested) {
            r_status = kKvEngineStatusNormal;
            return false;
        }
        g_executionErrors->add(errorCode, statement->line, statement->column);
        r_status = kKvEngineStatusError;
        return false;
    }
    // Another status ends the list with it; the abort flag ends it as normal.
    r_status = status;
    return status == kKvEngineStatusNormal && !g_abortRequested;
}

// The list runner itself, inlined into the loop body's runner: a loop pass
// costs no call of its own.
[[gnu::always_inline]] inline KvEngineStatus RunList(KvExecutionContext &context, KvStatementNode *first,
                                                     uint16_t errorCode) {
    for (KvStatementNode *statement = first; statement != nullptr; statement = statement->next) {
        // When the debugger ends the run, this statement is not executed and the list answers
        // normal, just as it does at its end.
        if (KvDebuggerIsActive() && !KvDebuggerTraceAt(context, statement->line, statement->column))
            return kKvEngineStatusNormal;
        KvEngineStatus status = KvStatementRunOne(context, statement);
        KvEngineStatus listStatus;
        if (!ListGoesOn(context, statement, errorCode, status, listStatus))
            return listStatus;
    }
    return kKvEngineStatusNormal;
}

// The end of a loop pass whose list answered the status.
[[gnu::always_inline]] inline void EndLoopPass(KvExecutionContext &context, KvEngineStatus status, uint16_t line,
                                               uint16_t column, bool &r_done) {
    // The loop consumes this status: it ends, but the context is normal again, so the statement
    // after the loop still runs.
    if (status == kKvEngineStatusExitRepeat) {
        r_done = true;
        context.status = kKvEngineStatusNormal;
        return;
    }
    // An abort, an error or a status meant for an outer level ends the loop and stays in the
    // context for the enclosing list. A "next repeat" status falls through, as it only cuts the
    // pass short.
    if ((status == kKvEngineStatusNormal && g_abortRequested) ||
        (status != kKvEngineStatusNormal && status != kKvEngineStatusNextRepeat)) {
        r_done = true;
        context.status = status;
        return;
    }
    // Reset before the key test, because KvStatementListAbortLoop may report a failure through the
    // context and a later reset would wipe it out. Without a screen, no key is polled.
    context.status = kKvEngineStatusNormal;
    r_done = g_screen != nullptr && g_screen->getAbortKey();
    if (r_done) {
        KvStatementListAbortLoop(context, line, column);
        return;
    }
    // The next pass begins at the repeat line.
    if (KvDebuggerIsActive() && !KvDebuggerTraceAt(context, line, column))
        r_done = true;
}

} // namespace

KvEngineStatus KvStatementListRun(KvExecutionContext &context, KvStatementNode *first, uint16_t errorCode) {
    return RunList(context, first, errorCode);
}

KvEngineStatus KvStatementListGoOn(KvExecutionContext &context, KvStatementNode *statement, uint16_t errorCode,
                                   KvEngineStatus status) {
    KvEngineStatus listStatus;
    // If the list stops here, ListGoesOn has already filled listStatus; otherwise the rest of the
    // list supplies it.
    if (ListGoesOn(context, statement, errorCode, status, listStatus))
        listStatus = RunList(context, statement->next, errorCode);
    return listStatus;
}

void KvStatementListRunLoopBody(KvExecutionContext &context, KvStatementNode *body, uint16_t line, uint16_t column,
                                bool &r_done) {
    // An empty body answers normal, so even a loop with nothing in it reaches the abort key test
    // on each pass.
    EndLoopPass(context, RunList(context, body, kErrorLoopBodyFailed), line, column, r_done);
}

void KvStatementListFinishLoopPass(KvExecutionContext &context, KvStatementNode *statement, uint16_t line,
                                   uint16_t column, bool &r_done) {
    // The status must still be the one the statement left, so nothing may overwrite context.status
    // between its exec and this call.
    KvEngineStatus status = TakeStatementStatus(context);
    KvEngineStatus listStatus;
    if (ListGoesOn(context, statement, kErrorLoopBodyFailed, status, listStatus))
        listStatus = RunList(context, statement->next, kErrorLoopBodyFailed);
    EndLoopPass(context, listStatus, line, column, r_done);
}

void KvStatementListAbortLoop(KvExecutionContext &context, uint16_t line, uint16_t column) {
    // Points the context at the loop instead of the last body statement before the error is
    // thrown.
    context.line = line;
    context.column = column;
    context.throwError(kErrorLoopAborted);
}
