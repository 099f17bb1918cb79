// try ... catch ... finally ... end try, and throw.
#include "engine/script/statements/control_structures.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/statement_lists.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

enum : uint16_t {
    kErrorBadCatch = 219,
    kErrorThrowExpression = 419,
    kErrorBadStatement = 425,
    kErrorLexer = 426,
    kErrorNotAStatement = 427,
    kErrorBadTryLine = 428,
    kErrorThrowValue = 592,
    kErrorRethrow = 603,
};

// The first three values also index the builders in parse. kPhaseDone has no list and only ends
// the loop in exec.
enum Phase { kPhaseTry, kPhaseCatch, kPhaseFinally, kPhaseDone };

// The catch variable: a plain word that is no factor keyword or constant.
bool ParseCatchVariable(KvScriptLexer &lexer, KvVariableReferenceNode *&r_variable) {
    uint32_t type;
    // A quoted word is refused, since it would be a literal and not something to assign to.
    if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassWord || lexer.isQuotedLiteral())
        return false;
    const KvKeywordRow *row;
    uint32_t constant;
    KvValueRef value;
    KvNameRef name = lexer.getTokenName();
    if (name == nullptr || lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken ||
        lexer.findConstant(constant) == kKvLexerToken ||
        (lexer.getHandler() != nullptr && lexer.getHandler()->findConstantValue(name, value)) ||
        (lexer.getHandlerList() != nullptr && lexer.getHandlerList()->findConstantValue(name, value)))
        return false;
    KvVariableReferenceNode *reference = nullptr;
    // An existing variable is used as it is. A new one is declared as a local holding empty, but
    // not when variables must be declared explicitly.
    if (!KvScriptFindVariable(lexer, name, reference) &&
        (g_explicitVariables || !KvScriptDeclareLocal(lexer, name, kKvEmptyString, reference) ||
         reference == nullptr))
        return false;
    r_variable = reference;
    return true;
}

// A failure in a catch or finally list is still offered to the debugger,
// which may run the statement again.
KvEngineStatus RetryUnderDebugger(KvExecutionContext &context, KvStatementNode *statement) {
    KvEngineStatus status = kKvEngineStatusError;
    // Goes round for as long as the statement fails and the debugger asks for another run. Without
    // an active debugger, or with errors locked, the error comes back at once.
    while (status == kKvEngineStatusError && KvDebuggerIsActive() && !g_lockErrors &&
           context.debugError(statement->line, statement->column, kErrorRethrow))
        status = KvStatementRunOne(context, statement);
    return status;
}

} // namespace

KvTryStatement::KvTryStatement()
    : tryList(nullptr), catchList(nullptr), finallyList(nullptr), catchVariable(nullptr) {}

KvTryStatement::~KvTryStatement() {
    KvStatementListDelete(tryList);
    KvStatementListDelete(catchList);
    KvStatementListDelete(finallyList);
    delete catchVariable;
}

// Sorts the body's statements into three lists according to the current phase, which only moves
// forward.
uint32_t KvTryStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (result == kKvLexerEndOfScript)
        return 1;
    if (result != kKvLexerEndOfLine) {
        g_parseErrors->addAtToken(kErrorBadTryLine, lexer);
        return 0;
    }
    KvStatementListBuilder lists[3];
    Phase phase = kPhaseTry;
    // Called on failure as well, so that the statements gathered so far are owned by the try and
    // freed by its destructor.
    auto finish = [&](uint32_t parsed) {
        tryList = lists[kPhaseTry].take();
        catchList = lists[kPhaseCatch].take();
        finallyList = lists[kPhaseFinally].take();
        return parsed;
    };
    for (;;) {
        result = lexer.nextToken(type);
        if (result == kKvLexerEndOfScript)
            return finish(1);
        if (result == kKvLexerError) {
            g_parseErrors->addAtToken(kErrorLexer, lexer);
            return finish(0);
        }
        if (result == kKvLexerEndOfLine) {
            if (lexer.skipLine() == kKvLexerEndOfScript)
                return finish(1);
            continue;
        }
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindCatch)) {
            // Accepted only from the try phase, which rules out a second catch and a catch after
            // finally.
            if (phase != kPhaseTry || !ParseCatchVariable(lexer, catchVariable)) {
                g_parseErrors->addAtToken(kErrorBadCatch, lexer);
                return finish(0);
            }
            phase = kPhaseCatch;
            continue;
        }
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindFinally)) {
            // A finally may follow the try list directly, as the catch is optional.
            if (phase == kPhaseFinally) {
                g_parseErrors->addAtToken(kErrorBadStatement, lexer);
                return finish(0);
            }
            phase = kPhaseFinally;
            continue;
        }
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindEnd)) {
            // The end must be followed by "try"; the end of another kind of block is an error
            // here.
            if (lexer.nextToken(type) == kKvLexerToken && lexer.tokenIs("try"))
                return finish(1);
            g_parseErrors->addAtToken(kErrorBadTryLine, lexer);
            return finish(0);
        }
        if (KvTokenIsBlockKeyword(lexer, 0)) {
            g_parseErrors->addAtToken(kErrorBadStatement, lexer);
            return finish(0);
        }
        KvStatementNode *statement = KvParseBlockBodyStatement(lexer, type, kErrorBadStatement, kErrorNotAStatement);
        if (statement == nullptr)
            return finish(0);
        lists[phase].append(statement);
    }
}

// Runs the try list, then the catch list if an error occurred, then the finally list, and leaves
// the final status in the context. An empty try list skips all of it, finally included.
void KvTryStatement::exec(KvExecutionContext &context) {
    if (tryList == nullptr)
        return;
    // Must be lowered on every way out, including the early returns inside the loop.
    g_tryDepth += 1;
    // What the whole statement will report. It is held back while the finally list runs, so a
    // return or break in the try list takes effect after it.
    KvEngineStatus outcome = kKvEngineStatusNormal;
    Phase phase = kPhaseTry;
    while (phase != kPhaseDone) {
        KvStatementNode *list = phase == kPhaseTry ? tryList : phase == kPhaseCatch ? catchList : finallyList;
        // The usual step is on to finally, even from the try list. Only a caught error redirects
        // it to the catch list.
        Phase nextPhase = phase == kPhaseFinally ? kPhaseDone : kPhaseFinally;
        bool listEnded = true;
        for (KvStatementNode *statement = list; statement != nullptr; statement = statement->next) {
            if (KvDebuggerIsActive() && !KvDebuggerTraceAt(context, statement->line, statement->column)) {
                outcome = kKvEngineStatusNormal;
                break;
            }
            KvEngineStatus status = KvStatementRunOne(context, statement);
            // Errors of the try list are not offered for a rerun, as they are about to be caught.
            if (status == kKvEngineStatusError && phase != kPhaseTry)
                status = RetryUnderDebugger(context, statement);
            if (status == kKvEngineStatusNormal) {
                if (g_abortRequested) {
                    outcome = kKvEngineStatusNormal;
                    break;
                }
                continue;
            }
            if (status == kKvEngineStatusError) {
                // While an abort is requested, an error in the try list is not caught either: the
                // statement ends at once, with normal status.
                if (phase != kPhaseTry || g_abortRequested) {
                    // An error of the catch or finally list ends the try
                    // with that error; no finally runs for it.
                    g_tryDepth -= 1;
                    context.status = g_abortRequested ? kKvEngineStatusNormal : kKvEngineStatusError;
                    return;
                }
                if (catchVariable != nullptr) {
                    KvAutoString errors;
                    // The error text has to be copied before the lists are cleared below, or the
                    // catch variable would receive nothing.
                    if (!g_executionErrors->copyText(errors.OutRef()) || !catchVariable->set(context, errors, 0)) {
                        g_tryDepth -= 1;
                        context.status = kKvEngineStatusError;
                        return;
                    }
                }
                g_executionErrors->clear();
                g_parseErrors->clear();
                // An error is dropped even without a catch list: outcome stays normal and finally
                // is next.
                nextPhase = catchList != nullptr ? kPhaseCatch : kPhaseFinally;
                listEnded = false;
                break;
            }
            listEnded = false;
            // Leaving the finally list early, by a break for example, cancels any outcome held
            // back so far, including a rethrown error.
            if (phase == kPhaseFinally) {
                g_executionErrors->clear();
                outcome = kKvEngineStatusNormal;
                break;
            }
            // A pass means rethrow only inside the catch list. From the try list it is kept as an
            // ordinary outcome.
            if (phase == kPhaseCatch && status == kKvEngineStatusPass) {
                // Rethrow: the catch variable's text becomes the error list.
                KvAutoString text;
                if (catchVariable != nullptr &&
                    context.evaluateNodeAsString(catchVariable, kErrorRethrow, text.OutRef()))
                    g_executionErrors->setText(text, false);
                // The status is set to normal so that the finally list can still run; the error
                // itself waits in outcome.
                context.status = kKvEngineStatusNormal;
                g_executionErrors->add(kErrorRethrow, line, column);
                outcome = kKvEngineStatusError;
                break;
            }
            outcome = status;
            break;
        }
        // Skipped when a list was left early, so a rethrown error's text survives. The finally
        // list does not clear either, for the same reason.
        if (listEnded && phase != kPhaseFinally)
            g_executionErrors->clear();
        phase = nextPhase;
    }
    g_tryDepth -= 1;
    // An abort turns a pending error into a normal end, matching the early return above.
    context.status = g_abortRequested && outcome == kKvEngineStatusError ? kKvEngineStatusNormal : outcome;
}

KvThrowStatement::KvThrowStatement() : expression(nullptr) {}

KvThrowStatement::~KvThrowStatement() {
    delete expression;
}

uint32_t KvThrowStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, expression) != 1) {
        g_parseErrors->addAtToken(kErrorThrowExpression, lexer);
        return 0;
    }
    return 1;
}

// The value is turned into text first, and that text is what gets thrown. If the evaluation fails,
// its own error stands instead.
void KvThrowStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(expression, kErrorThrowValue, text.OutRef()))
        return;
    context.throwErrorValue(text);
}
