/*
 * Parses and runs the statement that ends the engine with an optional exit code: exitCode stays
 * null when no expression follows, and exec then passes 0 to KvEngineExecQuit.
 */
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/core/script_state.h"

KvQuitStatement::KvQuitStatement() : exitCode(nullptr) {}

KvQuitStatement::~KvQuitStatement() {
    delete exitCode;
}

uint32_t KvQuitStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The exit code is optional: anything that is not an expression is left
    // for the next statement, without an error.
    KvScriptLexer beforeCode(lexer);
    g_errorSuppressCount += 1;
    bool parsed = lexer.parseExpression(false, true, exitCode) == 1;
    g_errorSuppressCount -= 1;
    if (!parsed) {
        // A failed attempt may leave a partial tree here. Nulling the pointer after the delete
        // keeps exec on its default of 0 and the destructor from freeing the tree twice.
        delete exitCode;
        exitCode = nullptr;
        lexer.restoreState(beforeCode);
    }
    return 1;
}

void KvQuitStatement::exec(KvExecutionContext &context) {
    int32_t code = 0;
    if (exitCode != nullptr) {
        KvTaggedValue value = KvTaggedValueNone();
        exitCode->evalAs(context, kKvTaggedValueKindInteger, value);
        // A code that cannot be evaluated as an integer cancels the quit.
        if (context.isFailed())
            return;
        code = value.slot.integerValue;
    }
    KvEngineExecQuit(context, code);
}
