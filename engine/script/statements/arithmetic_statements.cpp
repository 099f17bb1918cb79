// add, subtract, multiply and divide: one statement class driven by a row
// per statement.
#include <cmath>
#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/container_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/exec/math_logic.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"

// One statement's fixed data: how its words are ordered, which errors it reports and which
// functions calculate. The statement class keeps a reference to its row and branches on these
// fields, so a difference between the four statements usually belongs here and not in the class.
struct KvArithmeticRow {
    uint32_t code;
    // multiply and divide name the destination first.
    bool destinationFirst;
    // The factor-table kind of the optional word before the second part.
    uint32_t wordKind;
    // Error codes listed by the parse steps of the same names, each added at the token where that
    // step stopped.
    uint16_t parseOperand;
    uint16_t parseDestination;
    uint16_t parseWord;
    // Errors thrown while running: the operand gives no number or array, the destination cannot be
    // read as one, an array operand meets a destination that is a single number, and the result
    // cannot be stored in a chunk.
    uint16_t operandError;
    uint16_t destinationError;
    uint16_t mismatchError;
    uint16_t storeError;
    // Called with the destination's number first, except for add, which passes the operand first.
    void (*numberWithNumber)(KvExecutionContext &, double, double, double &);
    // The array is the destination's value and the number is the operand, for add as well; the
    // opposite pairing is a mismatch error and has no function.
    void (*arrayWithNumber)(KvExecutionContext &, KvArrayRef, double, KvArrayRef &);
    void (*arrayWithArray)(KvExecutionContext &, KvArrayRef, KvArrayRef, KvArrayRef &);
};

namespace {

// The initializers are positional, so the seven numbers follow the field order: add lists 7 for a
// bad operand, 6 for a bad destination and 8 for a bad word, then throws 10, 9, 12 or 11 while
// running. Statements hold references into this table, which works because it lives as long as the
// program.
const KvArithmeticRow kArithmeticRows[] = {
    {kKvStatementCodeAdd, false, kKvKeywordKindTo, 7, 6, 8, 10, 9, 12, 11, KvMathExecAddNumberToNumber,
     KvMathExecAddNumberToArray, KvMathExecAddArrayToArray},
    {kKvStatementCodeSubtract, false, kKvKeywordKindFrom, 405, 404, 406, 579, 578, 581, 580,
     KvMathExecSubtractNumberFromNumber, KvMathExecSubtractNumberFromArray, KvMathExecSubtractArrayFromArray},
    {kKvStatementCodeMultiply, true, kKvKeywordKindPreposition, 253, 252, 254, 334, 333, 336, 335,
     KvMathExecMultiplyNumberByNumber, KvMathExecMultiplyArrayByNumber, KvMathExecMultiplyArrayByArray},
    {kKvStatementCodeDivide, true, kKvKeywordKindPreposition, 81, 80, 82, 149, 148, 151, 150,
     KvMathExecDivideNumberByNumber, KvMathExecDivideArrayByNumber, KvMathExecDivideArrayByArray},
};

// Valid only after IsArrayValue has returned true, since the cast itself checks nothing.
KvArrayRef ArrayOf(const KvTaggedValue &value) {
    return static_cast<KvArrayRef>(value.slot.valueRef);
}

// After a successful forceTaggedValueToReal the code treats a value as either an array or a
// double, so this test decides which member of the slot may be read.
bool IsArrayValue(const KvTaggedValue &value) {
    return value.kind == kKvTaggedValueKindArray;
}

// The statement's result where it needs no error check: a finite result
// (and a divisor that is not zero), which the row's function gives as is.
inline bool QuickResult(uint32_t code, double current, double operand, double &r_result) {
    // With 10 in the variable and an operand of 4, subtract gives 10 - 4 = 6 and divide gives 10 /
    // 4 = 2.5. The default case is divide, the one code left in the table. A false return means
    // r_result must not be used.
    switch (code) {
    case kKvStatementCodeAdd: r_result = operand + current; break;
    case kKvStatementCodeSubtract: r_result = current - operand; break;
    case kKvStatementCodeMultiply: r_result = current * operand; break;
    default:
        if (operand == 0)
            return false;
        r_result = current / operand;
        break;
    }
    return std::isfinite(r_result);
}

} // namespace

// Null means either a code without a row or a failed allocation; the caller cannot tell which.
KvStatementNode *KvArithmeticStatementCreate(uint32_t code) {
    for (const KvArithmeticRow &row : kArithmeticRows)
        if (row.code == code)
            return new (std::nothrow) KvArithmeticStatement(row);
    return nullptr;
}

KvArithmeticStatement::KvArithmeticStatement(const KvArithmeticRow &r)
    : row(r), operand(nullptr), destination(nullptr), variable(nullptr) {}

KvArithmeticStatement::~KvArithmeticStatement() {
    delete operand;
    // The chunk owns the variable reference.
    delete destination;
}

// The word may be left out: at the end of the tokens, or when the next token is not a factor of
// the row's kind, parsing still succeeds. A token that does not match is put back because it
// already belongs to the part that follows. Only a lexer error fails.
bool KvArithmeticStatement::parseWord(KvScriptLexer &lexer) {
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (result == kKvLexerError) {
        g_parseErrors->addAtToken(row.parseWord, lexer);
        return false;
    }
    if (result != kKvLexerToken)
        return true;
    const KvKeywordRow *keyword = nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableFactors, keyword) != kKvLexerToken || keyword->kind != row.wordKind)
        lexer.ungetToken();
    return true;
}

// A chunk that fails to parse stays in the member and is freed by the destructor.
bool KvArithmeticStatement::parseDestination(KvScriptLexer &lexer) {
    destination = new (std::nothrow) KvChunk(true);
    if (destination == nullptr || destination->parse(lexer) != 1) {
        g_parseErrors->addAtToken(row.parseDestination, lexer);
        return false;
    }
    // The variable can stay null even for a plain source, so the run-time code tests the variable
    // and not the kind of chunk. With null, reading and writing go through the chunk.
    if (destination->isPlainSource())
        variable = destination->sourceVariable;
    return true;
}

uint32_t KvArithmeticStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    auto parseOperand = [&]() {
        if (lexer.parseExpression(false, true, operand) == 1)
            return true;
        g_parseErrors->addAtToken(row.parseOperand, lexer);
        return false;
    };
    // The && chain fixes the reading order and stops at the first part that fails, so later parts
    // add no errors of their own: `add 1 to n` reads operand, word, destination, while `multiply n
    // by 2` reads destination, word, operand.
    if (row.destinationFirst)
        return parseDestination(lexer) && parseWord(lexer) && parseOperand() ? 1 : 0;
    return parseOperand() && parseWord(lexer) && parseDestination(lexer) ? 1 : 0;
}

void KvArithmeticStatement::exec(KvExecutionContext &context) {
    // A number written in the script into a whole variable that holds a
    // real (`add 1 to n`): computed and stored in place, as the general way
    // would, where the result needs no check.
    double literal, number;
    if (variable != nullptr && operand != nullptr && KvExpressionNodeGetLiteralNumber(operand, literal)) {
        KvScriptVariable *plain = variable->resolvePlainVariable();
        if (plain != nullptr && plain->value.kind == kKvTaggedValueKindDouble && !plain->holdsOwnName() &&
            QuickResult(row.code, plain->value.slot.doubleValue, literal, number)) {
            plain->setReal(number, &context);
            return;
        }
    }
    // Nothing has been changed when control gets here, so the work can start over. `divide n by 0`
    // arrives this way, as does a sum that overflows to infinity, and the row's function then
    // deals with the error.
    execGenerally(context);
}

void KvArithmeticStatement::execGenerally(KvExecutionContext &context) {
    KvAutoTaggedValue value;
    double literal;
    // A number written in the script (`add 1 to n`) was read when parsed.
    if (operand != nullptr && KvExpressionNodeGetLiteralNumber(operand, literal)) {
        value->slot.doubleValue = literal;
        value->kind = kKvTaggedValueKindDouble;
    } else {
        if (!context.evaluateNode(operand, row.operandError, *value))
            return;
        // From here on the value is a double or an array, which the branches below rely on.
        if (!context.forceTaggedValueToReal(*value)) {
            context.throwError(row.operandError);
            return;
        }
    }

    // A whole variable that already holds a real (a counter): computed and
    // stored in place, as the general way below would.
    if (variable != nullptr && !IsArrayValue(*value)) {
        // Resolved only after the operand was evaluated, so the number read is the one the
        // variable holds at that point.
        KvScriptVariable *plain = variable->resolvePlainVariable();
        if (plain != nullptr && plain->value.kind == kKvTaggedValueKindDouble && !plain->holdsOwnName()) {
            bool operandFirst = row.code == kKvStatementCodeAdd;
            double a = operandFirst ? value->slot.doubleValue : plain->value.slot.doubleValue;
            double b = operandFirst ? plain->value.slot.doubleValue : value->slot.doubleValue;
            double number = 0;
            row.numberWithNumber(context, a, b, number);
            // A failed calculation leaves the variable with its old number.
            if (!context.isFailed())
                plain->setReal(number, &context);
            return;
        }
    }

    KvVariableTarget target;
    KvAutoTaggedValue current;
    // The target found here is used again for the store at the end, so the value is read from and
    // written to the same container.
    if (variable != nullptr) {
        if (!variable->evalContainer(context, target) || !target.fetchTaggedValue(context, *current)) {
            context.throwError(row.destinationError);
            return;
        }
    } else {
        destination->eval(context, *current);
        if (context.isFailed())
            return;
    }
    if (!context.forceTaggedValueToReal(*current)) {
        context.throwError(row.destinationError);
        return;
    }

    // The destination is the first operand, except that add takes the
    // operand first.
    bool operandFirst = row.code == kKvStatementCodeAdd;
    double number = 0;
    KvAutoArray array;
    // An array operand needs an array destination, while a single number may be applied to an
    // array: adding 5 to an array is allowed, adding an array to 5 is the mismatch error.
    if (IsArrayValue(*value)) {
        if (!IsArrayValue(*current)) {
            context.throwError(row.mismatchError);
            return;
        }
        KvArrayRef first = operandFirst ? ArrayOf(*value) : ArrayOf(*current);
        KvArrayRef second = operandFirst ? ArrayOf(*current) : ArrayOf(*value);
        row.arrayWithArray(context, first, second, array.OutRef());
    } else if (IsArrayValue(*current)) {
        row.arrayWithNumber(context, ArrayOf(*current), value->slot.doubleValue, array.OutRef());
    } else {
        double a = operandFirst ? value->slot.doubleValue : current->slot.doubleValue;
        double b = operandFirst ? current->slot.doubleValue : value->slot.doubleValue;
        row.numberWithNumber(context, a, b, number);
    }
    if (context.isFailed())
        return;

    // A non-null array marks an array result; otherwise the result is in number. A failed store
    // into a variable only sets the status, whereas a failed store into a chunk throws the row's
    // store error.
    if (variable != nullptr) {
        bool stored = array.Get() != nullptr ? target.setValue(context, array) : target.setReal(context, number);
        if (!stored)
            context.status = kKvEngineStatusError;
        return;
    }
    KvAutoNumber real;
    if (array.Get() == nullptr && !KvNumberCreateWithReal(number, real.OutRef())) {
        context.throwError(row.storeError);
        return;
    }
    // Only borrowed: array and real keep ownership until the function returns, after the chunk has
    // been set.
    KvValueRef result = array.Get() != nullptr ? KvValueRef(array.Get()) : KvValueRef(real.Get());
    if (!destination->set(context, kKvChunkPutInto, result))
        context.throwError(row.storeError);
}
