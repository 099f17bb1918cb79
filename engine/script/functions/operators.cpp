/*
 * Evaluates the operator nodes of a script expression. In general an eval turns the operands in
 * left and right into the type it needs, calls a math, logic, string or array routine and stores a
 * tagged value. Arithmetic and comparisons first try a quick path, which reads numbers straight
 * from literals and variables without a context. If it misses, the full path starts again from
 * both operands, so a miss must leave no effect behind. The first look records in the node what
 * its operands are, so left and right must not change after that.
 */
#include "engine/script/functions/operators.h"

#include <cmath>
#include <new>

#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/function_calls.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/math_logic.h"
#include "engine/script/exec/string_ops.h"
#include "engine/script/statements/handler_call_statement.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

// Accepts any token, not just words; callers check the text with tokenIs. The token stays taken,
// so whoever does not want it must put it back.
bool KvOperatorNextWord(KvScriptLexer &lexer) {
    uint32_t type;
    return lexer.nextToken(type) == kKvLexerToken;
}

uint32_t KvOperatorParseFail(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// Does not release what r_value held, so it must come in without a reference to give up. The whole
// slot is cleared first because the bool fills only part of it.
void KvOperatorSetBool(KvTaggedValue &r_value, bool result) {
    r_value.slot.bits = 0;
    r_value.slot.boolValue = result;
    r_value.kind = kKvTaggedValueKindBool;
}

namespace {

// Like KvOperatorSetBool, this overwrites without releasing; SetUnsigned does too.
void SetReal(KvTaggedValue &r_value, double result) {
    r_value.slot.bits = 0;
    r_value.slot.doubleValue = result;
    r_value.kind = kKvTaggedValueKindDouble;
}

void SetUnsigned(KvTaggedValue &r_value, uint32_t result) {
    r_value.slot.bits = 0;
    r_value.slot.unsignedValue = result;
    r_value.kind = kKvTaggedValueKindUnsigned;
}

// A boolean operand: true exactly when its text is "true" in any case.
bool EvaluateTruth(KvExecutionContext &context, KvExpressionNode *node, uint16_t code, bool &r_truth) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(node, code, text.OutRef()))
        return false;
    // Anything but "true" counts as false, so "yes", "1" and an empty text are all false and raise
    // no error. Only an operand that fails to evaluate does.
    r_truth = KvStringIsEqualToCString(text, "true", kKvCompareCaseless);
    return true;
}

// Reads a number that is already stored as one and converts nothing. For every other kind, texts
// included, it returns false and leaves r_number alone.
bool NumberOfKind(const KvTaggedValue &value, double &r_number) {
    switch (value.kind) {
    case kKvTaggedValueKindDouble: r_number = value.slot.doubleValue; return true;
    case kKvTaggedValueKindInteger: r_number = value.slot.integerValue; return true;
    case kKvTaggedValueKindUnsigned: r_number = value.slot.unsignedValue; return true;
    case kKvTaggedValueKindFloat: r_number = value.slot.floatValue; return true;
    case kKvTaggedValueKindNumber:
        r_number = KvNumberFetchAsReal(static_cast<KvNumberRef>(value.slot.valueRef));
        return true;
    default: return false;
    }
}

// A text's number where it needs no parsing: empty is 0, a text that carries
// its number gives it.
bool PeekTextNumber(KvStringRef text, double &r_number) {
    if (KvStringIsEmpty(text)) {
        r_number = 0;
        return true;
    }
    // A text that merely looks like a number but does not carry one misses here, and the full
    // evaluation converts it.
    return KvStringGetNumericValue(text, r_number);
}

// A whole variable's value as an arithmetic operand, where that needs no
// parsing: a number, a text that carries its number, nothing as 0.
[[gnu::always_inline]] inline bool PeekValueNumber(const KvTaggedValue &value, double &r_number) {
    // Doubles are tested ahead of the switch in NumberOfKind, which handles them as well, so that
    // they take the shortest way.
    if (value.kind == kKvTaggedValueKindDouble) {
        r_number = value.slot.doubleValue;
        return true;
    }
    if (NumberOfKind(value, r_number))
        return true;
    // An empty variable counts as 0 in arithmetic. Kinds not named here, arrays among them, miss
    // and are left to the full path.
    if (value.kind == kKvTaggedValueKindNone) {
        r_number = 0;
        return true;
    }
    return value.kind == kKvTaggedValueKindString &&
           PeekTextNumber(static_cast<KvStringRef>(value.slot.valueRef), r_number);
}

// As PeekValueNumber for a variable (none, or one that still holds its own
// name, gives no number).
[[gnu::always_inline]] inline bool PeekVariableNumber(const KvScriptVariable *variable, double &r_number) {
    if (variable == nullptr || variable->holdsOwnName())
        return false;
    return PeekValueNumber(variable->value, r_number);
}

// The number of an arithmetic operand that is one without evaluating
// anything: a number token, or a literal's or a whole variable's text as the arithmetic conversion would, where that needs
// no parsing, and takes a variable holding nothing for 0.
inline bool PeekArithmeticNumber(KvExpressionNode *node, double &r_number) {
    if (KvExpressionNodeGetLiteralNumber(node, r_number))
        return true;
    // A null value means the node is no variable that can be read in place. The only thing left to
    // try without evaluating is then a text literal.
    const KvTaggedValue *value = KvPlainVariableValue(node);
    if (value == nullptr)
        return node->shape == KvNodeShape::TextLiteral &&
               PeekTextNumber(static_cast<KvStringRef>(static_cast<KvLiteralNode *>(node)->value), r_number);
    return PeekValueNumber(*value, r_number);
}

// The operators' results that need neither the context nor an error: a
// non-finite result, a zero divisor and the rarer operators go the full way.
inline bool QuickResult(uint32_t code, double a, double b, double &r_result) {
    // Tested in turn, the commonest first: cheaper than a jump table here.
    if (code == kKvOperatorPlus)
        r_result = a + b;
    else if (code == kKvOperatorTimes)
        r_result = a * b;
    else if (code == kKvOperatorMinus)
        r_result = a - b;
    else if (code == kKvOperatorOver && b != 0)
        r_result = a / b;
    else
        return code == kKvOperatorMod && KvMathWholeRemainder(a, b, r_result);
    // An overflow such as 1e308 * 10 gives infinity and returns false, so that the math routine of
    // the full path deals with it. r_result may have been written by then, so callers must ignore
    // it on false.
    return std::isfinite(r_result);
}

// What one arithmetic operator needs for each pairing of numbers and arrays. arrayNumber takes the
// array first whichever side it stood on, and the two operand errors are thrown for a side that
// cannot be evaluated or converted.
struct ArithmeticForms {
    void (*numbers)(KvExecutionContext &, double, double, double &);
    void (*arrayNumber)(KvExecutionContext &, KvArrayRef, double, KvArrayRef &);
    void (*arrays)(KvExecutionContext &, KvArrayRef, KvArrayRef, KvArrayRef &);
    uint16_t leftError;
    uint16_t rightError;
    // 0 when a number may stand left of an array (the operands swap).
    uint16_t mismatchError;
};

// Times and plus have 0 as their last entry because their operands can change places: 2 * a is
// worked out as a * 2, while 2 - a throws 314. Any code without a case of its own gets the forms
// of wrap.
const ArithmeticForms &FormsOf(uint32_t code) {
    static const ArithmeticForms kTimes = {KvMathExecMultiplyNumberByNumber, KvMathExecMultiplyArrayByNumber,
                                           KvMathExecMultiplyArrayByArray, 594, 595, 0};
    static const ArithmeticForms kOver = {KvMathExecDivideNumberByNumber, KvMathExecDivideArrayByNumber,
                                          KvMathExecDivideArrayByArray, 375, 376, 377};
    static const ArithmeticForms kDiv = {KvMathEvalDivNumberByNumber, KvMathEvalDivArrayByNumber,
                                         KvMathEvalDivArrayByArray, 155, 156, 157};
    static const ArithmeticForms kMod = {KvMathEvalModNumberByNumber, KvMathEvalModArrayByNumber,
                                         KvMathEvalModArrayByArray, 318, 319, 320};
    static const ArithmeticForms kPlus = {KvMathExecAddNumberToNumber, KvMathExecAddNumberToArray,
                                          KvMathExecAddArrayToArray, 394, 395, 0};
    static const ArithmeticForms kMinus = {KvMathExecSubtractNumberFromNumber, KvMathExecSubtractNumberFromArray,
                                           KvMathExecSubtractArrayFromArray, 312, 313, 314};
    static const ArithmeticForms kWrap = {KvMathEvalWrapNumberByNumber, KvMathEvalWrapArrayByNumber,
                                          KvMathEvalWrapArrayByArray, 643, 644, 645};
    switch (code) {
    case kKvOperatorTimes: return kTimes;
    case kKvOperatorOver: return kOver;
    case kKvOperatorDiv: return kDiv;
    case kKvOperatorMod: return kMod;
    case kKvOperatorPlus: return kPlus;
    case kKvOperatorMinus: return kMinus;
    default: return kWrap;
    }
}

} // namespace

KvGroupingOperator::KvGroupingOperator() {
    // Ranks in these constructors run from or (2) and and (3) through contains (8) to power (12)
    // and the one-sided operators (13). Grouping has 1. Changing one moves it against all the
    // others.
    rank = 1;
    // This mark lets ClassifyQuickOperand look through the parentheses to what they hold.
    shape = KvNodeShape::Grouping;
}

// Passes the inner value on unchanged, of whatever kind. Empty parentheses and an inner expression
// that fails report the same error.
void KvGroupingOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (right == nullptr) {
        context.throwError(239);
        return;
    }
    context.evaluateNode(right, 239, r_value);
}

KvNotOperator::KvNotOperator() {
    rank = 13;
}

void KvNotOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool operand, result = false;
    if (!EvaluateTruth(context, right, 339, operand))
        return;
    KvLogicEvalNot(context, operand, result);
    KvOperatorSetBool(r_value, result);
}

KvBitNotOperator::KvBitNotOperator() {
    rank = 13;
}

void KvBitNotOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    uint32_t operand, result = 0;
    if (!context.evaluateNodeAsUnsigned(right, 340, operand))
        return;
    KvMathEvalBitwiseNot(context, operand, result);
    SetUnsigned(r_value, result);
}

KvPowerOperator::KvPowerOperator() {
    rank = 12;
}

// The exponent is not evaluated if the base fails. r_value is written only after the routine has
// succeeded.
void KvPowerOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    double base, exponent, result = 0;
    if (!context.evaluateNodeAsDouble(left, 400, base) || !context.evaluateNodeAsDouble(right, 401, exponent))
        return;
    KvMathEvalPower(context, base, exponent, result);
    if (!context.isFailed())
        SetReal(r_value, result);
}

KvArithmeticOperator::KvArithmeticOperator(uint32_t code_, uint32_t rank_) : code(code_) {
    rank = rank_;
    // Code elsewhere casts a node to KvArithmeticOperator on the strength of this mark alone, so
    // no other class may set it.
    shape = KvNodeShape::Arithmetic;
}

// evaluateReal delivers either a number in number or an array in r_value, and a kind still at None
// is what tells them apart. r_value must therefore come in as None, or the number would be
// dropped.
void KvArithmeticOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    double number;
    if (evaluateReal(context, number, r_value) && r_value.kind == kKvTaggedValueKindNone)
        SetReal(r_value, number);
}

namespace {

// An evaluated operand as a real, or (r_array set) an array kept as one.
[[gnu::noinline]] bool TakeArithmeticOperand(KvExecutionContext &context, KvTaggedValue &value, uint16_t code, double &r_number,
                           KvTaggedValue &r_array) {
    // Takes over value: it is released on failure, handed to r_array if it is an array, and
    // otherwise is a double with nothing to release. The caller must not touch it afterwards.
    if (value.kind != kKvTaggedValueKindDouble && !context.forceTaggedValueToReal(value)) {
        KvTaggedValueRelease(value);
        context.throwError(code);
        return false;
    }
    // After a conversion that succeeded, a kind other than double means an array, which is kept
    // whole.
    if (value.kind == kKvTaggedValueKindDouble)
        r_number = value.slot.doubleValue;
    else
        r_array = value;
    return true;
}

// An element operand (`a[k]`): a number element is read where it is,
// without the copy of it that evaluating the reference makes.
bool EvaluateElementOperand(KvExecutionContext &context, KvVariableReferenceNode *reference, uint16_t code,
                            double &r_number, KvTaggedValue &r_array) {
    KvValueRef element;
    KvTaggedValue value = KvTaggedValueNone();
    // The fetch can report failure by its result or through the context, and value may hold
    // something in either case, so it is released before the error is thrown.
    if (!reference->fetchOneSubscript(context, element, value) || context.isFailed()) {
        KvTaggedValueRelease(value);
        context.throwError(code);
        return false;
    }
    // A non-null element is still owned by the array it lies in. If it is null, whatever the fetch
    // put in value is used as the operand.
    if (element != nullptr) {
        if (KvValueGetTypeCode(element) == kKvValueTypeCodeNumber) {
            r_number = KvNumberFetchAsReal(static_cast<KvNumberRef>(element));
            return true;
        }
        // TakeArithmeticOperand releases its value or passes it on, which must not happen to the
        // array's own element. A copy is therefore made for anything that is not a number.
        KvValueRef copy;
        if (!KvValueCopy(element, copy)) {
            context.status = kKvEngineStatusError;
            context.throwError(code);
            return false;
        }
        KvTaggedValueSetFromValueRef(value, copy);
    }
    return TakeArithmeticOperand(context, value, code, r_number, r_array);
}

// An arithmetic operand as a real, or (r_array set) an array kept as one.
// Numbers at hand and nested arithmetic skip the general evaluation and the
// values it makes.
inline bool EvaluateArithmeticOperand(KvExecutionContext &context, KvExpressionNode *node, uint16_t code,
                                      double &r_number, KvTaggedValue &r_array) {
    // A missing operand counts as 0, so a minus with nothing on its left gives 0 - x.
    if (node == nullptr) {
        r_number = 0;
        return true;
    }
    if (PeekArithmeticNumber(node, r_number))
        return true;
    // Calling evaluateReal directly avoids wrapping the inner result in a tagged value and
    // unwrapping it again. Each enclosing level adds its own operand error when the inner one
    // fails.
    if (node->shape == KvNodeShape::Arithmetic) {
        if (static_cast<KvArithmeticOperator *>(node)->evaluateReal(context, r_number, r_array))
            return true;
        context.throwError(code);
        return false;
    }
    if (node->shape == KvNodeShape::VariableReference &&
        static_cast<KvVariableReferenceNode *>(node)->hasOneSubscript())
        return EvaluateElementOperand(context, static_cast<KvVariableReferenceNode *>(node), code, r_number,
                                      r_array);
    KvTaggedValue value;
    if (!context.evaluateNode(node, code, value))
        return false;
    return TakeArithmeticOperand(context, value, code, r_number, r_array);
}

// An operand whose number is never at hand (a call, a chunk, a property):
// what evaluateNode does for it, without the looks that cannot succeed.
inline bool EvaluateOtherOperand(KvExecutionContext &context, KvExpressionNode *node, uint16_t code,
                                 double &r_number, KvTaggedValue &r_array) {
    KvTaggedValue value;
    value.slot.bits = 0;
    value.kind = kKvTaggedValueKindNone;
    // Calling eval directly means the failure check and the operand error, which evaluateNode
    // would otherwise see to, have to follow here. node must not be nullptr; a missing operand is
    // classified as Zero and never comes this way.
    node->eval(context, value);
    if (context.isFailed()) {
        KvTaggedValueRelease(value);
        context.throwError(code);
        return false;
    }
    if (value.kind == kKvTaggedValueKindDouble) {
        r_number = value.slot.doubleValue;
        return true;
    }
    return TakeArithmeticOperand(context, value, code, r_number, r_array);
}

// A call's value as an operand, as EvaluateOtherOperand takes it.
inline bool TakeCallOperand(KvExecutionContext &context, KvTaggedValue &value, uint16_t code, double &r_number,
                     KvTaggedValue &r_array) {
    // The failure is tested before the value is looked at, because a failed call may still have
    // left something in value that must be released.
    if (context.isFailed()) [[unlikely]] {
        KvTaggedValueRelease(value);
        context.throwError(code);
        return false;
    }
    if (value.kind == kKvTaggedValueKindDouble) [[likely]] {
        r_number = value.slot.doubleValue;
        return true;
    }
    return TakeArithmeticOperand(context, value, code, r_number, r_array);
}

// A call as an operand (in parentheses or not): the call itself through
// the record it was classified with, without the node's evaluation.
[[gnu::always_inline]] inline bool EvaluateCallOperand(KvExecutionContext &context,
                                                       const KvArithmeticOperator::QuickOperand &operand,
                                                       uint16_t code, double &r_number, KvTaggedValue &r_array) {
    KvTaggedValue value;
    value.slot.bits = 0;
    value.kind = kKvTaggedValueKindNone;
    // The line and column of the call node were copied at classification, so the position is at
    // hand without going back to the node.
    KvEngineCallFunctionRecord(context, *operand.call, operand.callLine, operand.callColumn, value);
    return TakeCallOperand(context, value, code, r_number, r_array);
}

} // namespace

namespace {

// What quickReal's operand is, read once from its node: parentheses around
// an operand (with one inside) are looked through.
void ClassifyQuickOperand(KvArithmeticOperator::QuickOperand &r_operand, KvExpressionNode *node) {
    using Kind = KvArithmeticOperator::QuickKind;
    if (node == nullptr) {
        r_operand.kind = Kind::Zero;
        return;
    }
    // Remembers the node before parentheses are removed, so that a function call can later be told
    // from the same call in parentheses.
    KvExpressionNode *operandNode = node;
    // Parentheses with nothing inside stop the loop and end up as Never. The full path then
    // evaluates the grouping node, which throws its error.
    while (node->shape == KvNodeShape::Grouping && node->right != nullptr)
        node = node->right;
    switch (node->shape) {
    case KvNodeShape::NumberLiteral:
        r_operand.kind = Kind::Number;
        r_operand.number = static_cast<KvLiteralNode *>(node)->number;
        return;
    case KvNodeShape::Arithmetic:
        r_operand.kind = Kind::Nested;
        r_operand.nested = static_cast<KvArithmeticOperator *>(node);
        return;
    case KvNodeShape::VariableReference: {
        auto *reference = static_cast<KvVariableReferenceNode *>(node);
        // An element needs a context to be fetched, so it gets a kind of its own that the quick
        // path refuses. A variable can be read in place.
        r_operand.kind = reference->hasOneSubscript() ? Kind::Element : Kind::Variable;
        r_operand.variable.bind(reference);
        return;
    }
    case KvNodeShape::TextLiteral:
        r_operand.kind = Kind::Text;
        r_operand.text = static_cast<KvLiteralNode *>(node);
        return;
    case KvNodeShape::FunctionCall:
        // Parentheses around a failed call list an error of their own.
        if (node != operandNode) {
            r_operand.kind = Kind::Never;
            return;
        }
        r_operand.kind = Kind::Call;
        r_operand.call = &static_cast<KvFunctionCallNode *>(node)->call;
        r_operand.callLine = node->line;
        r_operand.callColumn = node->column;
        return;
    default:
        r_operand.kind = Kind::Never;
        return;
    }
}

} // namespace

namespace {

// Declared ahead because the quick path below calls both, while their definitions need the quick
// path to be complete.
bool PeekRareQuickOperand(KvArithmeticOperator::QuickOperand &x_operand, KvExpressionNode *node, double &r_number);
bool QuickRealOutOfLine(const KvArithmeticOperator &node, double &r_number);

} // namespace

// quickReal's steps. Nested arithmetic is evaluated inline down to the given
// depth (one level: `s + i * 2 + 1` makes two calls instead of three), then
// through quickReal.
struct KvArithmeticQuickPath {
    template <int inlineDepth>
    [[gnu::always_inline]] static bool real(const KvArithmeticOperator &node, double &r_number) {
        double a, b;
        // If the left side has no number at hand, the right side is not looked at. Nothing needs
        // undoing, as these looks evaluate nothing.
        return operand<inlineDepth>(node.m_quickLeft, node.left, a) &&
               operand<inlineDepth>(node.m_quickRight, node.right, b) && QuickResult(node.code, a, b, r_number);
    }

    // Both operands numbers or variables.
    [[gnu::always_inline]] static bool leaves(const KvArithmeticOperator &node, double &r_number) {
        double a, b;
        return leaf(node.m_quickLeft, a) && leaf(node.m_quickRight, b) && QuickResult(node.code, a, b, r_number);
    }
    // Takes everything that is not a number literal for a variable. It may be used only once
    // classify has found both sides to be one of the two; other operands have no variable bound.
    [[gnu::always_inline]] static bool leaf(const KvArithmeticOperator::QuickOperand &operand, double &r_number) {
        if (operand.kind == KvArithmeticOperator::QuickKind::Number) {
            r_number = operand.number;
            return true;
        }
        return PeekVariableNumber(operand.variable.resolve(), r_number);
    }
    static bool isLeaf(const KvArithmeticOperator::QuickOperand &operand) {
        return operand.kind == KvArithmeticOperator::QuickKind::Number ||
               operand.kind == KvArithmeticOperator::QuickKind::Variable;
    }
    // Kinds that cannot be had without running code or fetching with a context. Unknown is
    // deliberately not among them, so that an operand not yet looked at gets classified.
    static bool neverAtHand(const KvArithmeticOperator::QuickOperand &operand) {
        return operand.kind == KvArithmeticOperator::QuickKind::Never ||
               operand.kind == KvArithmeticOperator::QuickKind::Call ||
               operand.kind == KvArithmeticOperator::QuickKind::Element;
    }
    // Runs once for each node. The form depends on the kinds of both operands, so these come
    // first; one that PeekRareQuickOperand has already classified is left as it is.
    static void classify(const KvArithmeticOperator &node) {
        if (node.m_quickLeft.kind == KvArithmeticOperator::QuickKind::Unknown)
            ClassifyQuickOperand(node.m_quickLeft, node.left);
        if (node.m_quickRight.kind == KvArithmeticOperator::QuickKind::Unknown)
            ClassifyQuickOperand(node.m_quickRight, node.right);
        // The error numbers are kept in the node here, so the full path must not evaluate an
        // operand before classification.
        node.m_leftError = FormsOf(node.code).leftError;
        node.m_rightError = FormsOf(node.code).rightError;
        using Form = KvArithmeticOperator::QuickForm;
        bool plusOrMinus = node.code == kKvOperatorPlus || node.code == kKvOperatorMinus;
        if (plusOrMinus && node.m_quickLeft.kind == KvArithmeticOperator::QuickKind::Variable &&
            node.m_quickRight.kind == KvArithmeticOperator::QuickKind::Number) {
            // With the sign folded into the addend, x - 3 becomes x plus -3 and x + 3 becomes x
            // plus 3. One addition then serves both operators.
            node.m_quickForm = Form::VariableNumber;
            node.m_quickAddend = node.code == kKvOperatorMinus ? -node.m_quickRight.number : node.m_quickRight.number;
        } else if (node.m_quickLeft.kind == KvArithmeticOperator::QuickKind::Call &&
                   node.m_quickRight.kind == KvArithmeticOperator::QuickKind::Call) {
            // This has to be tested before the next branch, because a call also counts as never at
            // hand and the pair would otherwise be marked Never.
            node.m_quickForm = Form::Calls;
        } else if (neverAtHand(node.m_quickLeft) || neverAtHand(node.m_quickRight)) {
            node.m_quickForm = Form::Never;
        } else {
            // A missing operand, a text literal or nested arithmetic on either side makes the form
            // Other, since leaf cannot read those.
            node.m_quickForm = isLeaf(node.m_quickLeft) && isLeaf(node.m_quickRight) ? Form::Leaves : Form::Other;
        }
    }

    // Tested in turn, the commonest first: cheaper than a jump table here.
    template <int inlineDepth>
    [[gnu::always_inline]] static bool operand(KvArithmeticOperator::QuickOperand &x_operand, KvExpressionNode *node,
                                               double &r_number) {
        using Kind = KvArithmeticOperator::QuickKind;
        if (x_operand.kind == Kind::Number) {
            r_number = x_operand.number;
            return true;
        }
        if (x_operand.kind == Kind::Variable)
            return PeekVariableNumber(x_operand.variable.resolve(), r_number);
        if (x_operand.kind == Kind::Nested) {
            // Each nested level uses up one of inlineDepth. At 0 an ordinary call takes over,
            // which also ends the template recursion for expressions of any depth.
            if constexpr (inlineDepth > 0)
                return real<inlineDepth - 1>(*x_operand.nested, r_number);
            else
                return QuickRealOutOfLine(*x_operand.nested, r_number);
        }
        // Only Zero, Text and Unknown get as far as the call; calls, elements and the other costly
        // operands miss at once.
        return !neverAtHand(x_operand) && PeekRareQuickOperand(x_operand, node, r_number);
    }
};

namespace {

// quickReal as a call, where nested arithmetic is not evaluated inline: its
// inline form would only crowd the caller.
[[gnu::noinline]] bool QuickRealOutOfLine(const KvArithmeticOperator &node, double &r_number) {
    return node.quickReal(r_number);
}

// No operand, a text literal, and the first look, which classifies.
[[gnu::noinline]] bool PeekRareQuickOperand(KvArithmeticOperator::QuickOperand &x_operand, KvExpressionNode *node,
                                            double &r_number) {
    using Kind = KvArithmeticOperator::QuickKind;
    if (x_operand.kind == Kind::Zero) {
        r_number = 0;
        return true;
    }
    if (x_operand.kind == Kind::Text)
        return PeekTextNumber(static_cast<KvStringRef>(x_operand.text->value), r_number);
    // Once classified, the operand is no longer Unknown, so this second look cannot come back here
    // to classify again. Zero and Text pass through once more and are answered above.
    ClassifyQuickOperand(x_operand, node);
    return KvArithmeticQuickPath::operand<0>(x_operand, node, r_number);
}

} // namespace

bool KvArithmeticOperator::quickRealNested(double &r_number) const {
    // With a depth of 2, two further levels of nested arithmetic are expanded in place, and deeper
    // ones are reached by calls.
    return KvArithmeticQuickPath::real<2>(*this, r_number);
}

bool KvArithmeticOperator::quickRealOther(double &r_number) const {
    // The first look classifies the node and starts over. This ends because classify sets a form
    // other than Unknown on each of its branches.
    if (m_quickForm == QuickForm::Unknown) {
        KvArithmeticQuickPath::classify(*this);
        return quickReal(r_number);
    }
    // Depends on the order in which the forms are declared: Never and whatever follows it have no
    // quick result. What passes goes to leaves, which copes with numbers and variables only, so a
    // new form must be placed with both in mind.
    if (m_quickForm >= QuickForm::Never)
        return false;
    // A variable form whose variable holds no real, or whose sum is not
    // finite, is read as any two leaves would be.
    return KvArithmeticQuickPath::leaves(*this, r_number);
}

bool KvArithmeticOperator::evaluateRealFully(KvExecutionContext &context, double &r_number,
                                             KvTaggedValue &r_array) {
    // Classification may still be due if the quick path was never tried. It supplies the error
    // numbers and the operand kinds used below, and it may find two calls, which have their own
    // route.
    if (m_quickForm == QuickForm::Unknown) {
        KvArithmeticQuickPath::classify(*this);
        if (m_quickForm == QuickForm::Calls)
            return evaluateCallsInline(context, r_number, r_array);
    }
    double a = 0, b = 0;
    // Both start as None, because after evaluation the kind is what tells an array operand from a
    // number in a or b.
    KvTaggedValue first = KvTaggedValueNone(), second = KvTaggedValueNone();
    // Calls as operands (`fib(n - 1) + fib(n - 2)`) go straight to their node.
    auto evaluate = [&context](const QuickOperand &quick, KvExpressionNode *node, uint16_t error, double &r_operand,
                               KvTaggedValue &r_operandArray) {
        // The kind picks the shortest way that can succeed: a call through its record, a costly
        // operand straight through eval, and the rest through the looks at numbers at hand.
        if (quick.kind == QuickKind::Call)
            return EvaluateCallOperand(context, quick, error, r_operand, r_operandArray);
        return quick.kind == QuickKind::Never ? EvaluateOtherOperand(context, node, error, r_operand, r_operandArray)
                                              : EvaluateArithmeticOperand(context, node, error, r_operand,
                                                                          r_operandArray);
    };
    if (!evaluate(m_quickLeft, left, m_leftError, a, first))
        return false;
    if (!evaluate(m_quickRight, right, m_rightError, b, second)) {
        // The left operand may be an array already owned here. combine, which would release it, is
        // not reached.
        KvTaggedValueRelease(first);
        return false;
    }
    if (first.kind == kKvTaggedValueKindNone && second.kind == kKvTaggedValueKindNone &&
        QuickResult(code, a, b, r_number))
        return true;
    // combine takes over first and second, so neither may be used after this.
    return combine(context, a, b, first, second, r_number, r_array);
}

// Carries on once the left call has been made and its value lies in x_value. That value is checked
// and converted before the right call runs, so a failure on the left keeps the right call from
// happening.
bool KvArithmeticOperator::evaluateCallsFromLeft(KvExecutionContext &context, KvTaggedValue &x_value,
                                                 double &r_number, KvTaggedValue &r_array) {
    double a;
    KvTaggedValue first = KvTaggedValueNone();
    if (!TakeCallOperand(context, x_value, m_leftError, a, first))
        return false;
    KvTaggedValue value;
    value.slot.bits = 0;
    value.kind = kKvTaggedValueKindNone;
    KvEngineCallFunctionRecord(context, *m_quickRight.call, m_quickRight.callLine, m_quickRight.callColumn, value);
    double b;
    KvTaggedValue second = KvTaggedValueNone();
    if (!TakeCallOperand(context, value, m_rightError, b, second)) {
        KvTaggedValueRelease(first);
        return false;
    }
    return combine(context, a, b, first, second, r_number, r_array);
}

// Carries on when the left side is already the number a and only the right call's value needs
// converting. first stays None, which tells combine that the left operand is a number.
bool KvArithmeticOperator::evaluateCallsFromRight(KvExecutionContext &context, double a, KvTaggedValue &x_value,
                                                  double &r_number, KvTaggedValue &r_array) {
    double b;
    KvTaggedValue first = KvTaggedValueNone(), second = KvTaggedValueNone();
    if (!TakeCallOperand(context, x_value, m_rightError, b, second))
        return false;
    return combine(context, a, b, first, second, r_number, r_array);
}

// Takes over both operands. Without an array there is nothing to release, since the numbers travel
// in a and b; with one, both are released after the routine has used them.
bool KvArithmeticOperator::combine(KvExecutionContext &context, double a, double b, KvTaggedValue &first,
                                   KvTaggedValue &second, double &r_number, KvTaggedValue &r_array) {
    const ArithmeticForms &forms = FormsOf(code);
    bool leftArray = first.kind == kKvTaggedValueKindArray;
    bool rightArray = second.kind == kKvTaggedValueKindArray;
    if (!leftArray && !rightArray) {
        if (QuickResult(code, a, b, r_number))
            return true;
        double result = 0;
        // Gets here when QuickResult declined, for example for a zero divisor, an overflow or an
        // operator it does not handle. The routine has the context and can fail through it, so
        // r_number is set only afterwards.
        forms.numbers(context, a, b, result);
        if (context.isFailed())
            return false;
        r_number = result;
        return true;
    }
    KvArrayRef result = nullptr;
    if (leftArray && rightArray) {
        forms.arrays(context, static_cast<KvArrayRef>(first.slot.valueRef),
                     static_cast<KvArrayRef>(second.slot.valueRef), result);
    } else if (leftArray) {
        forms.arrayNumber(context, static_cast<KvArrayRef>(first.slot.valueRef), b, result);
    } else if (forms.mismatchError == 0) {
        // The number on the left and the array on the right change places here, which is why only
        // operators with a mismatch error of 0 may come this way.
        forms.arrayNumber(context, static_cast<KvArrayRef>(second.slot.valueRef), a, result);
    } else {
        context.throwError(forms.mismatchError);
    }
    // Runs after a mismatch or a failed routine as well, so no path with an array leaves an
    // operand behind.
    KvTaggedValueRelease(first);
    KvTaggedValueRelease(second);
    if (context.isFailed()) {
        KvValueRelease(result);
        return false;
    }
    // The result's reference passes to r_array, and its kind, no longer None, tells the caller
    // that r_number was not set.
    KvTaggedValueSetFromValueRef(r_array, result);
    return true;
}

KvComparisonOperator::KvComparisonOperator(uint32_t code_, uint32_t rank_) : code(code_) {
    rank = rank_;
}

namespace {

// A comparison side's number where it is at hand without evaluating
// anything: a number token, a whole variable holding a number, or arithmetic
// over such (parentheses looked through). A miss costs only the look.
[[gnu::always_inline]] inline bool ComparisonOperand(const KvArithmeticOperator::QuickOperand &operand,
                                                     double &r_number) {
    using Kind = KvArithmeticOperator::QuickKind;
    if (operand.kind == Kind::Variable) {
        const KvScriptVariable *variable = operand.variable.resolve();
        // Texts and empty variables miss here, unlike in PeekValueNumber. An empty variable may
        // count as 0 in a sum, but how it compares with 0 is for the full comparison to say.
        if (variable == nullptr || variable->holdsOwnName())
            return false;
        if (variable->value.kind == kKvTaggedValueKindDouble) {
            r_number = variable->value.slot.doubleValue;
            return true;
        }
        return NumberOfKind(variable->value, r_number);
    }
    if (operand.kind == Kind::Number) {
        r_number = operand.number;
        return true;
    }
    // Nested arithmetic with a quick result is a number in any case, so it can be compared as one
    // even if its operands were texts that carry numbers.
    if (operand.kind == Kind::Nested)
        return operand.nested->quickReal(r_number);
    return false;
}

// The first look at a side; no side (a node that never parsed) is no number.
void ClassifyComparisonOperand(KvArithmeticOperator::QuickOperand &r_operand, KvExpressionNode *node) {
    ClassifyQuickOperand(r_operand, node);
    if (r_operand.kind == KvArithmeticOperator::QuickKind::Zero)
        r_operand.kind = KvArithmeticOperator::QuickKind::Never;
}

} // namespace

bool KvComparisonOperator::quickTruthOther(bool &r_truth) const {
    if (!m_quickClassified) {
        // Set before quickTruth is called again below; otherwise that call could come back here
        // and classify without end.
        m_quickClassified = true;
        // The operator is reduced to its answer for a left side below, equal to or above the
        // right. Less than or equal gives true, true, false; not equal gives true, false, true.
        // Later looks then need not test the code.
        m_truthBelow = code == kKvOperatorLessThan || code == kKvOperatorLessThanEqual || code == kKvOperatorNotEqual;
        m_truthEqual = code != kKvOperatorLessThan && code != kKvOperatorGreaterThan && code != kKvOperatorNotEqual;
        m_truthAbove =
            code == kKvOperatorGreaterThan || code == kKvOperatorGreaterThanEqual || code == kKvOperatorNotEqual;
        ClassifyComparisonOperand(m_quickLeft, left);
        ClassifyComparisonOperand(m_quickRight, right);
        using Kind = KvArithmeticOperator::QuickKind;
        m_quickVariableNumber = m_quickLeft.kind == Kind::Variable && m_quickRight.kind == Kind::Number;
        if (m_quickRight.kind == Kind::Number) {
            // Twice what KvLogicNumbersEqual can accept, the rounding of the
            // band's ends included (an infinite number's band has no outside).
            double b = m_quickRight.number;
            // For a right side of 10 the band is 2 * 21 = 42 tolerances wide on either side, and
            // for 0 it is 2. A left number outside these ends cannot count as equal, so its side
            // alone settles the answer.
            double band = 2 * kKvNumericTolerance * (1 + 2 * std::fabs(b));
            m_nearRightBelow = b - band;
            m_nearRightAbove = b + band;
        }
        return quickTruth(r_truth);
    }
    double a, b;
    // Either side without a number at hand gives up the quick answer, and eval then compares the
    // evaluated values.
    if (!ComparisonOperand(m_quickLeft, a) || !ComparisonOperand(m_quickRight, b))
        return false;
    r_truth = truthOf(a, b);
    return true;
}

void KvComparisonOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool quick;
    if (quickTruth(quick)) {
        KvOperatorSetBool(r_value, quick);
        return;
    }
    // The automatic holders release both values on every way out, including when the second
    // operand fails after the first was evaluated.
    KvAutoValue first, second;
    if (!context.evaluateNodeAsValue(left, 198, first.OutRef()) ||
        !context.evaluateNodeAsValue(right, 199, second.OutRef()))
        return;
    bool result = false;
    // The ordering tests come from the logic routines, while equal and not equal come from the
    // array ones. Any code without a case of its own is compared for equality.
    switch (code) {
    case kKvOperatorLessThan: KvLogicEvalIsLessThan(context, first, second, result); break;
    case kKvOperatorLessThanEqual: KvLogicEvalIsLessThanOrEqualTo(context, first, second, result); break;
    case kKvOperatorGreaterThanEqual: KvLogicEvalIsGreaterThanOrEqualTo(context, first, second, result); break;
    case kKvOperatorGreaterThan: KvLogicEvalIsGreaterThan(context, first, second, result); break;
    case kKvOperatorNotEqual: KvArraysEvalIsNotEqualTo(context, first, second, result); break;
    default: KvArraysEvalIsEqualTo(context, first, second, result); break;
    }
    if (!context.isFailed())
        KvOperatorSetBool(r_value, result);
}

KvContainsOperator::KvContainsOperator() {
    rank = 8;
}

void KvContainsOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString text, needle;
    // The left operand is the text searched and the right one what is looked for. If the left
    // fails, the right is not evaluated.
    if (!context.evaluateNodeAsString(left, 120, text.OutRef()) ||
        !context.evaluateNodeAsString(right, 121, needle.OutRef()))
        return;
    bool result = false;
    KvStringsEvalContains(context, text, needle, result);
    KvOperatorSetBool(r_value, result);
}

namespace {

// "begins" and "ends" need "with" after them.
uint32_t ParseWith(KvExpressionNode &node, KvScriptLexer &lexer) {
    // Reads only the word "with" and returns 1, leaving the right operand unread. The there
    // operator differs in this, as it reads its own operand and returns kKvParseOperandRead.
    node.initPosition(lexer);
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken || !lexer.tokenIs("with")) {
        g_parseErrors->addAtToken(473, lexer);
        return 0;
    }
    return 1;
}

} // namespace

KvBeginsWithOperator::KvBeginsWithOperator() {
    rank = 8;
}

uint32_t KvBeginsWithOperator::parse(KvScriptLexer &lexer) {
    return ParseWith(*this, lexer);
}

void KvBeginsWithOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString text, prefix;
    // The left operand has the higher error number here, 649 against 648, and the ends with
    // operator uses the same pair.
    if (!context.evaluateNodeAsString(left, 649, text.OutRef()) ||
        !context.evaluateNodeAsString(right, 648, prefix.OutRef()))
        return;
    bool result = false;
    KvStringsEvalBeginsWith(context, text, prefix, result);
    KvOperatorSetBool(r_value, result);
}

KvEndsWithOperator::KvEndsWithOperator() {
    rank = 8;
}

uint32_t KvEndsWithOperator::parse(KvScriptLexer &lexer) {
    return ParseWith(*this, lexer);
}

void KvEndsWithOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString text, suffix;
    if (!context.evaluateNodeAsString(left, 649, text.OutRef()) ||
        !context.evaluateNodeAsString(right, 648, suffix.OutRef()))
        return;
    bool result = false;
    KvStringsEvalEndsWith(context, text, suffix, result);
    KvOperatorSetBool(r_value, result);
}

KvBitwiseOperator::KvBitwiseOperator(uint32_t code_, uint32_t rank_) : code(code_) {
    rank = rank_;
}

void KvBitwiseOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    // Only the left error is chosen; the right one is the next number. That gives 16 and 17 for
    // and, 630 and 631 for xor, 372 and 373 for or, so each pair has to stay adjacent.
    uint16_t leftError = code == kKvOperatorBitAnd ? 16 : code == kKvOperatorBitXor ? 630 : 372;
    uint32_t a, b, result = 0;
    if (!context.evaluateNodeAsUnsigned(left, leftError, a) ||
        !context.evaluateNodeAsUnsigned(right, uint16_t(leftError + 1), b))
        return;
    // As with the error numbers above, any code that is neither and nor xor is treated as or.
    if (code == kKvOperatorBitAnd)
        KvMathEvalBitwiseAnd(context, a, b, result);
    else if (code == kKvOperatorBitXor)
        KvMathEvalBitwiseXor(context, a, b, result);
    else
        KvMathEvalBitwiseOr(context, a, b, result);
    SetUnsigned(r_value, result);
}

KvAndOperator::KvAndOperator() {
    rank = 3;
}

void KvAndOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool first, second = false, result = false;
    if (!EvaluateTruth(context, left, 14, first))
        return;
    // The right side is evaluated only if the left is true. Otherwise second keeps its false, and
    // neither the effects nor the errors of the right side occur, which scripts may count on.
    if (first && !EvaluateTruth(context, right, 15, second))
        return;
    KvLogicEvalAnd(context, first, second, result);
    KvOperatorSetBool(r_value, result);
}

KvOrOperator::KvOrOperator() {
    rank = 2;
}

void KvOrOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool first, second = false, result = false;
    if (!EvaluateTruth(context, left, 370, first))
        return;
    // Mirrors and: a true left side settles the result, and the right side is not evaluated at
    // all.
    if (!first && !EvaluateTruth(context, right, 371, second))
        return;
    KvLogicEvalOr(context, first, second, result);
    KvOperatorSetBool(r_value, result);
}
