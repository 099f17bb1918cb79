// combine and split between arrays and text, and the set operations on the
// keys of two arrays.
#include "engine/script/exec/array_ops.h"
#include "engine/script/statements/container_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Returns 0, the parse failure result, so that a caller can list the error and leave in one
// statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// On failure the node is deleted and the pointer cleared, so the statement's destructor does not
// delete a half-built node a second time.
bool ParseFactor(KvScriptLexer &lexer, KvExpressionNode *&r_node) {
    if (lexer.parseExpression(true, true, r_node) == 1)
        return true;
    delete r_node;
    r_node = nullptr;
    return false;
}

// The first operand of a set operation as a variable, tried with parse
// errors held back; the lexer is back at its start when it is none.
bool TryVariable(KvScriptLexer &lexer, KvVariableReferenceNode *&r_variable) {
    KvScriptLexer start(lexer);
    start.restoreState(lexer);
    // A counter and not a flag, so holds can nest. Each increment needs its decrement on every
    // path, which is why no return stands between the two.
    g_errorSuppressCount += 1;
    bool found = KvParsePlainVariable(lexer, r_variable);
    g_errorSuppressCount -= 1;
    // r_variable is untouched in this case, because KvParsePlainVariable assigns it only on
    // success.
    if (!found)
        lexer.restoreState(start);
    return found;
}

} // namespace

// --- combine and split --------------------------------------------------------

KvCombineStatement::KvCombineStatement(bool combine)
    : variable(nullptr), primary(nullptr), secondary(nullptr), isCombine(combine), mode(kKvCombineByDelimiters),
      asSet(false) {}

KvCombineStatement::~KvCombineStatement() {
    delete variable;
    delete primary;
    delete secondary;
}

// Reads the variable, then a linking word, then either `column`, `row` or one or two delimiters.
// Parts read before a failure stay in the members for the destructor to free.
uint32_t KvCombineStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvParsePlainVariable(lexer, variable))
        return FailAt(lexer, kKvParseErrorCombineContainer);
    if (!KvSkipPlainWord(lexer, "with") && !KvSkipPlainWord(lexer, "by") && !KvSkipPlainWord(lexer, "using"))
        return FailAt(lexer, kKvParseErrorCombineBy);
    // The column and row forms end the statement here, leaving primary null; running must
    // therefore check the mode before it evaluates a delimiter.
    if (KvSkipPlainWord(lexer, "column")) {
        mode = kKvCombineByColumn;
        return 1;
    }
    if (KvSkipPlainWord(lexer, "row")) {
        mode = kKvCombineByRow;
        return 1;
    }
    if (!ParseFactor(lexer, primary))
        return FailAt(lexer, kKvParseErrorCombineDelimiter);
    if (KvSkipPlainWord(lexer, "and") && !ParseFactor(lexer, secondary))
        return FailAt(lexer, kKvParseErrorCombineDelimiter);
    // `as set` takes exactly one delimiter: `split a by "," as set` parses, while `split a by ","
    // and ":" as set` is an error. The mode stays kKvCombineByDelimiters, so asSet has to be
    // tested before the mode when running.
    if (KvSkipPlainWord(lexer, "as")) {
        if (secondary != nullptr || !KvSkipPlainWord(lexer, "set"))
            return FailAt(lexer, kKvParseErrorCombineAsSet);
        asSet = true;
    }
    return 1;
}

// Evaluates the delimiters, then the variable, converts the value and writes the result back to
// the same variable: combine replaces it with text, split with an array. Every failure before the
// final set leaves the variable as it was.
void KvCombineStatement::exec(KvExecutionContext &context) {
    KvAutoString first, second;
    if (mode == kKvCombineByDelimiters &&
        (!context.evaluateNodeAsString(primary, kKvScriptErrorContainerOperand, first.OutRef()) ||
         !context.evaluateOptionalNodeAsNullableString(secondary, kKvScriptErrorContainerOperand, second.OutRef())))
        return;
    KvAutoValue value;
    if (!context.evaluateNodeAsValue(variable, kKvScriptErrorContainerOperand, value.OutRef()))
        return;

    KvAutoValue result;
    if (isCombine) {
        KvAutoArray array;
        if (!context.coerceToArray(value, false, array.OutRef())) {
            context.throwError(kKvScriptErrorContainerOperand);
            return;
        }
        KvAutoString text;
        if (asSet)
            KvArraysExecCombineAsSet(context, array, first, text.OutRef());
        else if (mode == kKvCombineByRow)
            KvArraysExecCombineByRow(context, array, text.OutRef());
        else if (mode == kKvCombineByColumn)
            KvArraysExecCombineByColumn(context, array, text.OutRef());
        else
            KvArraysExecCombineByDelimiters(context, array, first, second, text.OutRef());
        result.Reset(text.Take());
    } else {
        KvAutoString text;
        if (!context.coerceToString(value, text.OutRef())) {
            context.throwError(kKvScriptErrorContainerOperand);
            return;
        }
        KvAutoArray array;
        if (asSet)
            KvArraysExecSplitAsSet(context, text, first, array.OutRef());
        else if (mode == kKvCombineByColumn)
            KvArraysExecSplitByColumn(context, text, array.OutRef());
        else if (mode == kKvCombineByRow)
            KvArraysExecSplitByDelimiters(context, text, context.rowDelimiter, nullptr, array.OutRef());
        else
            KvArraysExecSplitByDelimiters(context, text, first, second, array.OutRef());
        result.Reset(array.Take());
    }
    // The array functions report failure through the context and not through a return value, so
    // this check must come before the store.
    if (context.isFailed())
        return;
    if (!variable->set(context, result, 0))
        context.status = kKvEngineStatusError;
}

// --- set operations -----------------------------------------------------------

KvSetOperationStatement::KvSetOperationStatement(KvSetOperationKind k)
    : destination(nullptr), source(nullptr), right(nullptr), kind(k), hasInto(false) {}

// The three pointers never share a node: when `into` is read, the first operand moves from
// destination to source before destination is replaced. Code that leaves both pointing to one node
// would delete it twice.
KvSetOperationStatement::~KvSetOperationStatement() {
    delete destination;
    delete source;
    delete right;
}

// The first operand is tried as a variable, since only a variable can also receive the result. Any
// other expression goes to source and then needs `into` to name a destination.
uint32_t KvSetOperationStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (kind == kKvSetSymmetricDifference) {
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerError)
            return FailAt(lexer, kKvParseErrorSetSymmetric);
        // The word `difference` is optional; any other token is put back as the start of the first
        // operand.
        if (result == kKvLexerToken && !lexer.tokenIs("difference"))
            lexer.ungetToken();
    }
    if (!TryVariable(lexer, destination)) {
        if (lexer.parseExpression(false, true, source) != 1)
            return FailAt(lexer, kKvParseErrorCombineContainer);
    }
    if (!KvSkipPlainWord(lexer, "with") && !KvSkipPlainWord(lexer, "by"))
        return FailAt(lexer, kKvParseErrorCombineBy);
    if (!ParseFactor(lexer, right))
        return FailAt(lexer, kKvParseErrorCombineDelimiter);
    // Only union and intersect have a recursive form. The kind is changed in place, so running
    // needs no separate flag.
    if (KvSkipPlainWord(lexer, "recursively")) {
        if (kind == kKvSetUnion)
            kind = kKvSetUnionRecursively;
        else if (kind == kKvSetIntersect)
            kind = kKvSetIntersectRecursively;
        else
            return FailAt(lexer, kKvParseErrorSetRecursively);
    }
    if (KvSkipPlainWord(lexer, "into")) {
        KvVariableReferenceNode *target = nullptr;
        if (!KvParsePlainVariable(lexer, target))
            return FailAt(lexer, kKvParseErrorCombineContainer);
        hasInto = true;
        // A variable first operand is then only read.
        if (source == nullptr)
            source = destination;
        destination = target;
    } else if (source != nullptr) {
        return FailAt(lexer, kKvParseErrorSetInto);
    }
    return 1;
}

// The right operand is evaluated before the first one. Without `into` the destination is both read
// and overwritten: `intersect a with b` changes a, while `intersect a with b into c` reads a and
// writes c.
void KvSetOperationStatement::exec(KvExecutionContext &context) {
    KvAutoValue second, first;
    if (!context.evaluateNodeAsValue(right, kKvScriptErrorContainerOperand, second.OutRef()) ||
        !context.evaluateNodeAsValue(hasInto ? source : destination, kKvScriptErrorContainerOperand,
                                     first.OutRef()))
        return;
    KvAutoValue result;
    switch (kind) {
    case kKvSetUnion:
        KvArraysExecUnion(context, first, second, result.OutRef());
        break;
    case kKvSetUnionRecursively:
        KvArraysExecUnionRecursively(context, first, second, result.OutRef());
        break;
    case kKvSetIntersect:
        KvArraysExecIntersect(context, first, second, result.OutRef());
        break;
    case kKvSetIntersectRecursively:
        KvArraysExecIntersectRecursively(context, first, second, result.OutRef());
        break;
    case kKvSetDifference:
        KvArraysExecDifference(context, first, second, result.OutRef());
        break;
    case kKvSetSymmetricDifference:
        KvArraysExecSymmetricDifference(context, first, second, result.OutRef());
        break;
    }
    // A failed operation must not overwrite the destination, which may also be the first operand.
    if (context.isFailed())
        return;
    if (!destination->set(context, result, 0))
        context.status = kKvEngineStatusError;
}
