// Text run as statements of the running handler: the "do" path.
#include "engine/core/screen.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"

namespace {

// Given to the factory for a word the statement table does not hold, which is then parsed as a
// handler call.
constexpr uint32_t kHandlerCallStatementCode = 0;

// Owns its statements: those still linked when the list goes out of scope are deleted, which
// covers a parse that stops midway and a run that ends early.
struct StatementList {
    StatementList() = default;
    ~StatementList() { KvStatementListDelete(first); }
    StatementList(const StatementList &) = delete;
    StatementList &operator=(const StatementList &) = delete;

    void append(KvStatementNode *statement) {
        statement->next = nullptr;
        if (last != nullptr)
            last->next = statement;
        else
            first = statement;
        last = statement;
    }
    // Needs a non-empty list. The statement leaves with its link cut and belongs to the caller,
    // who must delete it.
    KvStatementNode *takeFirst() {
        KvStatementNode *statement = first;
        first = statement->next;
        if (first == nullptr)
            last = nullptr;
        statement->next = nullptr;
        return statement;
    }

    KvStatementNode *first = nullptr;
    KvStatementNode *last = nullptr;
};

// Switches g_explicitVariables off for a scope and puts the earlier value back on every return.
// Its one use is inside ParseStatements, so the statements themselves run under the setting the
// caller had.
class ExplicitVariablesOff {
public:
    ExplicitVariablesOff() : m_saved(g_explicitVariables) { g_explicitVariables = false; }
    ~ExplicitVariablesOff() { g_explicitVariables = m_saved; }
    ExplicitVariablesOff(const ExplicitVariablesOff &) = delete;
    ExplicitVariablesOff &operator=(const ExplicitVariablesOff &) = delete;

private:
    bool m_saved;
};

// 0 when parsing failed with the error recorded at the position.
bool ParseStatements(KvScriptLexer &lexer, KvStringRef text, uint16_t line, uint16_t column,
                     StatementList &r_list) {
    ExplicitVariablesOff explicitOff;
    for (;;) {
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerEndOfScript)
            return true;
        if (result == kKvLexerError)
            return false;
        if (result == kKvLexerEndOfLine) {
            KvLexerResult skipped = lexer.skipLine();
            if (skipped == kKvLexerEndOfScript)
                return true;
            if (skipped != kKvLexerToken) {
                g_executionErrors->addValue(kKvScriptErrorDoLineEnd, line, column, text);
                return false;
            }
            continue;
        }
        if (type != kKvCharClassWord || lexer.isQuotedLiteral()) {
            g_executionErrors->addValue(kKvScriptErrorNotACommand, line, column, lexer.getTokenString());
            return false;
        }
        const KvKeywordRow *row = nullptr;
        KvStatementNode *statement = nullptr;
        if (lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken) {
            // Words in the table that are not statements are refused here, not tried as handler
            // names.
            if (row->kind != kKvKeywordKindStatement) {
                g_executionErrors->addValue(kKvScriptErrorNotAStatement, line, column, lexer.getTokenString());
                return false;
            }
            statement = KvStatementFactoryCreate(row->code);
        } else {
            statement = KvStatementFactoryCreate(kHandlerCallStatementCode);
        }
        if (statement == nullptr)
            return false;
        // The statement is not in the list yet, so a failed one has to be deleted here; those
        // parsed earlier go with the caller's list.
        if (statement->parse(lexer) != 1) {
            delete statement;
            g_executionErrors->addValue(kKvScriptErrorDoParse, line, column, text);
            return false;
        }
        r_list.append(statement);
    }
}

// What the statements run in: the caller's settings, which they may change
// without carrying the change back.
void CopyContext(const KvExecutionContext &source, KvExecutionContext &r_copy) {
    // KvExecutionContextInit reads ownedDelimiters, so r_copy must arrive zero-filled or already
    // initialised. The setters below take references for the copy itself, so either context can
    // replace a delimiter without affecting the other. The source's status is not copied; the copy
    // starts as normal.
    KvExecutionContextInit(r_copy, source.object, source.handlerList, source.handler);
    r_copy.partId = source.partId;
    r_copy.parentScript = source.parentScript;
    r_copy.setItemDelimiter(source.itemDelimiter);
    r_copy.setColumnDelimiter(source.columnDelimiter);
    r_copy.setLineDelimiter(source.lineDelimiter);
    r_copy.setRowDelimiter(source.rowDelimiter);
    r_copy.numberFormatWidth = source.numberFormatWidth;
    r_copy.numberFormatTrailing = source.numberFormatTrailing;
    r_copy.numberFormatForce = source.numberFormatForce;
    r_copy.centuryCutoff = source.centuryCutoff;
    r_copy.line = source.line;
    r_copy.column = source.column;
    r_copy.stringOptions = source.stringOptions;
    r_copy.flags = source.flags;
}

} // namespace

// Parses the whole text before running any of it, so a syntax error in the last statement keeps
// the first from running. The lexer is gone by the time statements run.
void KvExecutionContext::executeText(KvStringRef text, uint16_t line, uint16_t column) {
    StatementList statements;
    {
        KvScriptLexer lexer(*this, text);
        lexer.setLine(line > 0 ? uint16_t(line - 1) : 0);
        if (!ParseStatements(lexer, text, line, column, statements)) {
            status = kKvEngineStatusError;
            return;
        }
    }

    KvExecutionContext copy{};
    CopyContext(*this, copy);
    while (statements.first != nullptr) {
        KvStatementNode *statement = statements.takeFirst();
        copy.status = kKvEngineStatusNormal;
        // Errors thrown through the copy are placed at the statement's own position; the one added
        // below after a failure uses the position passed in.
        copy.line = statement->line;
        copy.column = statement->column;
        statement->exec(copy);
        delete statement;
        if (copy.status == kKvEngineStatusError) {
            g_executionErrors->addValue(kKvScriptErrorDoFailed, line, column, text);
            status = kKvEngineStatusError;
            return;
        }
        // Any other status, such as one that leaves the handler, ends the text but stays in the
        // copy: the caller's status is unchanged.
        if (g_abortRequested || copy.status != kKvEngineStatusNormal)
            return;
    }
    // Reached only when every statement ended normally; a pressed abort key then turns the run
    // into an error.
    if (g_screen != nullptr && g_screen->getAbortKey()) {
        g_executionErrors->add(kKvScriptErrorDoAbort, line, column);
        status = kKvEngineStatusError;
    }
}
