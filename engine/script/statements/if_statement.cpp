/*
 * Parses and runs the if statement in its one-line, block and mixed layouts. The parser reads
 * token by token and keeps three pieces of state: which part is open, the shape of the lines so
 * far, and whether a statement may still come. Statements gather in two builders, which become the
 * node's lists on the ways out of the token loop. At run time the condition picks one list; a
 * branch of one statement runs directly, while a longer one, or any branch under an active
 * debugger, goes through the list runner. Failures in a branch end up with the same error code on
 * either path.
 */
#include "engine/script/statements/control_structures.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/statement_lists.h"

namespace {

// Codes 184 to 190 are parse errors, added to g_parseErrors at the current token. Codes 252 and
// 253 are execution errors, given to the context's evaluation and to the list functions.
enum : uint16_t {
    kErrorBadCondition = 184,
    kErrorLineEnd = 185,
    kErrorBadStatement = 186,
    kErrorLexer = 187,
    kErrorNotAStatement = 188,
    kErrorNoThen = 189,
    kErrorBadEnd = 190,
    kErrorConditionFailed = 252,
    kErrorBranchFailed = 253,
};

// Which part statements go to, and the shape of the lines read so far.
enum Part { kPartNone, kPartThen, kPartElse };
// Start is the line of the condition, OneLineThen that line once it holds a then statement.
// ConditionLine means that line has ended without opening a block, and the two block shapes mean
// that several statements may follow. The shape decides whether a statement closes its part or
// leaves it open.
enum Shape {
    kShapeStart,
    kShapeOneLineThen,
    kShapeConditionLine,
    kShapeThenBlock,
    kShapeElseBlock,
};

// A one-statement branch that failed: the objects it deleted freed, then
// the debugger's retry, else the branch's error at the statement's position.
[[gnu::noinline]] void FailBranch(KvExecutionContext &context, KvStatementNode *branch) {
    // The error status is cleared before the pool is drained; KvStatementListGoOn gets the error
    // as an argument instead, and its result is what the context ends with.
    context.status = kKvEngineStatusNormal;
    if ((g_deferredActions & kKvDeferredActionDeleteObjects) != 0)
        KvDeletionPoolDrain();
    context.status = KvStatementListGoOn(context, branch, kErrorBranchFailed, kKvEngineStatusError);
}

} // namespace

KvIfStatement::KvIfStatement() : condition(nullptr), thenList(nullptr), elseList(nullptr), m_comparison(nullptr) {}

// m_comparison is not deleted here because it points to the same node as condition.
KvIfStatement::~KvIfStatement() {
    delete condition;
    KvStatementListDelete(thenList);
    KvStatementListDelete(elseList);
}

uint32_t KvIfStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, condition) != 1) {
        g_parseErrors->addAtToken(kErrorBadCondition, lexer);
        return 0;
    }
    // Null when the condition is no comparison; exec then takes the general evaluation.
    m_comparison = dynamic_cast<KvComparisonOperator *>(condition);
    KvStatementListBuilder thenPart, elsePart;
    Part part = kPartNone;
    Shape shape = kShapeStart;
    bool statementMayCome = false;
    // The lists are handed over on every way out, so a failure frees them
    // with the node.
    auto finish = [&](uint32_t result) {
        thenList = thenPart.take();
        elseList = elsePart.take();
        return result;
    };
    for (;;) {
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        // The end of the script closes the if as it stands, with the statements read so far.
        if (result == kKvLexerEndOfScript)
            return finish(1);
        if (result == kKvLexerError) {
            g_parseErrors->addAtToken(kErrorLexer, lexer);
            return finish(0);
        }
        if (result == kKvLexerEndOfLine) {
            // A part still waiting for statements when its line ends becomes a block: "if a then"
            // at the line's end goes from Start to ThenBlock. With "if a then b", statementMayCome
            // is already false here.
            bool afterThen = part == kPartThen && statementMayCome;
            bool afterElse = part == kPartElse && statementMayCome;
            switch (shape) {
            case kShapeStart:
                shape = afterThen ? kShapeThenBlock : kShapeConditionLine;
                break;
            case kShapeOneLineThen:
                // "if a then b else" with nothing after the else ends the statement here, leaving
                // the else list empty.
                if (part == kPartElse)
                    return finish(1);
                // After "if a then b" the next line may still bring an else. Anything else there
                // that is no keyword of the if is put back and ends it.
                shape = kShapeConditionLine;
                statementMayCome = false;
                break;
            case kShapeConditionLine:
                shape = afterElse ? kShapeElseBlock : kShapeThenBlock;
                break;
            case kShapeThenBlock:
                if (afterElse)
                    shape = kShapeElseBlock;
                break;
            case kShapeElseBlock:
                break;
            }
            // The rest of the line is skipped only after the shape has moved on, so the next token
            // is judged by the new shape. A script that ends at this point is an error.
            if (lexer.skipLine() == kKvLexerEndOfScript) {
                g_parseErrors->addAtToken(kErrorLineEnd, lexer);
                return finish(0);
            }
            continue;
        }

        const KvKeywordRow *row = nullptr;
        bool keyword = lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken;
        uint32_t kind = keyword ? row->kind : kKvKeywordKindNone;
        // These words only switch the part. The statement that follows, or the line's end, decides
        // between a single statement and a block.
        if (kind == kKvKeywordKindThen || kind == kKvKeywordKindElse) {
            part = kind == kKvKeywordKindThen ? kPartThen : kPartElse;
            statementMayCome = true;
            continue;
        }
        if (kind == kKvKeywordKindEnd) {
            // No block is open, so this "end" belongs to whatever encloses the if, such as the
            // handler. It is put back for that parser.
            if (!statementMayCome) {
                lexer.ungetToken();
                return finish(1);
            }
            if (lexer.nextToken(type) == kKvLexerToken && lexer.tokenIs("if"))
                return finish(1);
            g_parseErrors->addAtToken(kErrorBadEnd, lexer);
            return finish(0);
        }
        // These words can end a one-line if standing inside a switch or try, so they are put back
        // for the enclosing parser. Inside an open block they mean that "end if" is missing.
        if (kind == kKvKeywordKindCase || kind == kKvKeywordKindDefault || kind == kKvKeywordKindCatch ||
            kind == kKvKeywordKindFinally) {
            if (statementMayCome) {
                g_parseErrors->addAtToken(kErrorBadEnd, lexer);
                return finish(0);
            }
            lexer.ungetToken();
            return finish(1);
        }
        // An unquoted word that is no keyword counts as a statement, since it may be a handler
        // call.
        bool isStatement = kind == kKvKeywordKindStatement || (!keyword && type == kKvCharClassWord &&
                                                                !lexer.isQuotedLiteral());
        // This test must come before the one for isStatement: once the if is complete, the token
        // belongs to what follows and may be of any kind. Without a then so far, it is an error
        // instead.
        if (!statementMayCome) {
            if (part == kPartNone) {
                g_parseErrors->addAtToken(kErrorNoThen, lexer);
                return finish(0);
            }
            lexer.ungetToken();
            return finish(1);
        }
        if (!isStatement) {
            g_parseErrors->addAtToken(kErrorNotAStatement, lexer);
            return finish(0);
        }
        KvStatementNode *statement = nullptr;
        if (KvParseBodyStatement(lexer, type, statement) != kKvBodyStatementParsed) {
            g_parseErrors->addAtToken(kErrorBadStatement, lexer);
            return finish(0);
        }
        if (part == kPartThen) {
            thenPart.append(statement);
            // A statement on the condition's own line, or on the line after it behind "then", is
            // the whole then part. In ThenBlock statementMayCome stays true, so more statements
            // are taken until else or "end if".
            if (shape == kShapeStart)
                shape = kShapeOneLineThen;
            if (shape == kShapeOneLineThen || shape == kShapeConditionLine)
                statementMayCome = false;
        } else {
            elsePart.append(statement);
            // An else with its statement on the same line takes just that one and needs no "end
            // if". In "if a then b else c" the if is complete after c.
            if (shape != kShapeElseBlock)
                return finish(1);
        }
    }
}

void KvIfStatement::exec(KvExecutionContext &context) {
    bool isTrue;
    // quickTruth is tried first and may decline, in which case the condition is evaluated in full.
    // If that fails too, neither branch runs.
    if ((m_comparison == nullptr || !m_comparison->quickTruth(isTrue)) &&
        !context.evaluateNodeIsTrue(condition, kErrorConditionFailed, isTrue))
        return;
    // An empty branch (no else) runs nothing: no call for it.
    KvStatementNode *branch = isTrue ? thenList : elseList;
    if (branch == nullptr) {
        context.status = kKvEngineStatusNormal;
        return;
    }
    // The direct path below handles one statement and no debugger, so both cases are excluded
    // here.
    if (branch->next != nullptr || KvDebuggerIsActive()) [[unlikely]] {
        context.status = KvStatementListRunInline(context, branch, kErrorBranchFailed);
        return;
    }
    // A branch of one statement (`if n < 2 then return n`) run as the list
    // runner runs it, its status left in the context as the branch's. The
    // objects it deleted are freed where the if's own runner frees those of
    // any statement, as the if returns.
    context.line = branch->line;
    context.column = branch->column;
    context.status = kKvEngineStatusNormal;
    branch->exec(context);
    if (context.status == kKvEngineStatusError) [[unlikely]]
        FailBranch(context, branch);
}
