// The operator nodes of the script language. The parser gives each its
// operands by rank; each evaluates them with its own error codes and calls
// one operation of the math, logic, string or array layer.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/script/exec/math_logic.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/whole_variable.h"

class KvLiteralNode;
struct KvHandlerCallRecord;
void KvEngineCallFunctionRecord(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line,
                                uint16_t column, KvTaggedValue &r_value);

// Steps the operator nodes share.
// Moves to the next token; true when it is a token (not the line's end).
bool KvOperatorNextWord(KvScriptLexer &lexer);
// Lists the parse error at the current token and answers 0, a failed parse.
uint32_t KvOperatorParseFail(KvScriptLexer &lexer, uint16_t code);
// Makes the result the boolean.
void KvOperatorSetBool(KvTaggedValue &r_value, bool result);

// Operator codes of the factor table.
enum KvOperatorCode : uint32_t {
    kKvOperatorGrouping = 1,
    kKvOperatorNot = 2,
    kKvOperatorBitNot = 3,
    kKvOperatorPower = 4,
    kKvOperatorThere = 5,
    kKvOperatorTimes = 6,
    kKvOperatorOver = 7,
    kKvOperatorDiv = 8,
    kKvOperatorMod = 9,
    kKvOperatorPlus = 10,
    kKvOperatorMinus = 11,
    kKvOperatorConcat = 12,
    kKvOperatorConcatSpace = 13,
    kKvOperatorLessThan = 14,
    kKvOperatorLessThanEqual = 15,
    kKvOperatorGreaterThanEqual = 16,
    kKvOperatorGreaterThan = 17,
    kKvOperatorContains = 18,
    kKvOperatorNotEqual = 19,
    kKvOperatorEqual = 20,
    kKvOperatorIs = 21,
    kKvOperatorBitAnd = 22,
    kKvOperatorBitXor = 23,
    kKvOperatorBitOr = 24,
    kKvOperatorAnd = 25,
    kKvOperatorOr = 26,
    kKvOperatorWrap = 27,
    kKvOperatorBeginsWith = 28,
    kKvOperatorEndsWith = 29,
};
constexpr uint32_t kKvOperatorCodeCount = 30;

// parse's answer when the operator read its own operand (or needs none on the
// right): the parser then treats the node as complete.
constexpr uint32_t kKvParseOperandRead = 5;

class KvGroupingOperator : public KvExpressionNode {
public:
    KvGroupingOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

class KvNotOperator : public KvExpressionNode {
public:
    KvNotOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

class KvBitNotOperator : public KvExpressionNode {
public:
    KvBitNotOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

// The seven arithmetic operators share one evaluation.
class KvArithmeticOperator : public KvExpressionNode {
public:
    KvArithmeticOperator(uint32_t code, uint32_t rank);
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
    // As eval without the tagged value for a real result: the real in
    // r_number, or an array in r_array (which must come empty). False when
    // it failed.
    bool evaluateReal(KvExecutionContext &context, double &r_number, KvTaggedValue &r_array) {
        if (m_quickForm >= QuickForm::Never) {
            if (m_quickForm == QuickForm::Calls)
                return evaluateCallsInline(context, r_number, r_array);
            return evaluateRealFully(context, r_number, r_array);
        }
        return quickReal(r_number) || evaluateRealFully(context, r_number, r_array);
    }
    // The real result when every operand's number is at hand and the result
    // needs no error check; evaluates nothing, so a miss costs only the look.
    // A variable plus or minus a number (`n - 1`, `i + 1`) is read inline.
    bool quickReal(double &r_number) const {
        if (m_quickForm == QuickForm::VariableNumber) {
            // A variable in its name's state holds the name, never a real.
            const KvScriptVariable *variable = m_quickLeft.variable.resolve();
            if (variable != nullptr && variable->value.kind == kKvTaggedValueKindDouble) {
                r_number = variable->value.slot.doubleValue + m_quickAddend;
                if (std::isfinite(r_number))
                    return true;
            }
        } else if (m_quickForm == QuickForm::Other) {
            return quickRealNested(r_number);
        }
        return quickRealOther(r_number);
    }

    uint32_t code;

    // How quickReal reads one operand. Worked out from the operand's node
    // when first needed (the tree is complete by then), so that a pass
    // makes one or two tests instead of a chain of tests on the node.
    enum class QuickKind : uint8_t {
        Unknown,
        // No node: 0.
        Zero,
        // A number token, its number held here.
        Number,
        // A reference to a variable without subscripts.
        Variable,
        // Arithmetic, in parentheses or not.
        Nested,
        // A text literal: its text is offered its number each time.
        Text,
        // A node whose number is never at hand (a chunk, a property).
        Never,
        // A call of a script function: never at hand, evaluated by the
        // call itself.
        Call,
        // An element under one subscript (`a[k]`): never at hand either, but
        // read where it is by the full evaluation.
        Element,
    };
    struct QuickOperand {
        QuickKind kind = QuickKind::Unknown;
        // A call's position, beside its record.
        uint16_t callLine = 0;
        uint16_t callColumn = 0;
        union {
            double number = 0;
            const KvArithmeticOperator *nested;
            const KvLiteralNode *text;
            KvHandlerCallRecord *call;
        };
        KvWholeVariable variable;
    };

private:
    bool evaluateRealFully(KvExecutionContext &context, double &r_number, KvTaggedValue &r_array);
    // The Calls form's: both calls made, then the two results combined;
    // two reals that add up are told inline, anything else goes on out of
    // line from where it stands.
    [[gnu::always_inline]] bool evaluateCallsInline(KvExecutionContext &context, double &r_number,
                                                    KvTaggedValue &r_array) {
        KvTaggedValue value;
        value.slot.bits = 0;
        value.kind = kKvTaggedValueKindNone;
        KvEngineCallFunctionRecord(context, *m_quickLeft.call, m_quickLeft.callLine, m_quickLeft.callColumn, value);
        if (context.isFailed() || value.kind != kKvTaggedValueKindDouble) [[unlikely]]
            return evaluateCallsFromLeft(context, value, r_number, r_array);
        double a = value.slot.doubleValue;
        value.slot.bits = 0;
        value.kind = kKvTaggedValueKindNone;
        KvEngineCallFunctionRecord(context, *m_quickRight.call, m_quickRight.callLine, m_quickRight.callColumn,
                                   value);
        if (context.isFailed() || value.kind != kKvTaggedValueKindDouble || code != kKvOperatorPlus) [[unlikely]]
            return evaluateCallsFromRight(context, a, value, r_number, r_array);
        double sum = a + value.slot.doubleValue;
        if (!std::isfinite(sum)) [[unlikely]]
            return evaluateCallsFromRight(context, a, value, r_number, r_array);
        r_number = sum;
        return true;
    }
    // The left call made (its value in x_value): the rest of the Calls form.
    bool evaluateCallsFromLeft(KvExecutionContext &context, KvTaggedValue &x_value, double &r_number,
                               KvTaggedValue &r_array);
    // Both made, the left's real at hand.
    bool evaluateCallsFromRight(KvExecutionContext &context, double a, KvTaggedValue &x_value, double &r_number,
                                KvTaggedValue &r_array);
    // quickReal of nested arithmetic.
    bool quickRealNested(double &r_number) const;
    // quickReal of the other forms, and the first look, which classifies
    // both operands.
    bool quickRealOther(double &r_number) const;
    // evaluateRealFully's operands combined past the usual two reals.
    bool combine(KvExecutionContext &context, double a, double b, KvTaggedValue &first, KvTaggedValue &second,
                 double &r_number, KvTaggedValue &r_array);

    mutable QuickOperand m_quickLeft;
    mutable QuickOperand m_quickRight;
    // What quickReal reads, from both operands' kinds.
    enum class QuickForm : uint8_t {
        Unknown,
        // A variable plus or minus a number: the variable's real plus the
        // addend (the number, negated for minus: the same sum).
        VariableNumber,
        // Both operands numbers or variables: read without the nested
        // cases' tests.
        Leaves,
        // Any other.
        Other,
        // An operand whose number is never at hand (a chunk, a call):
        // quickReal always misses. Never and Calls come last.
        Never,
        // Both operands calls (`fib(n - 1) + fib(n - 2)`).
        Calls,
    };
    mutable QuickForm m_quickForm = QuickForm::Unknown;
    mutable double m_quickAddend = 0;
    // The operator's codes for a failed operand.
    mutable uint16_t m_leftError = 0;
    mutable uint16_t m_rightError = 0;

    // The quick evaluation's steps (operators.cpp), which evaluate nested
    // arithmetic inline.
    friend struct KvArithmeticQuickPath;
};

class KvPowerOperator : public KvExpressionNode {
public:
    KvPowerOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

class KvTimesOperator : public KvArithmeticOperator {
public:
    KvTimesOperator() : KvArithmeticOperator(kKvOperatorTimes, 11) {}
};
class KvOverOperator : public KvArithmeticOperator {
public:
    KvOverOperator() : KvArithmeticOperator(kKvOperatorOver, 11) {}
};
class KvDivOperator : public KvArithmeticOperator {
public:
    KvDivOperator() : KvArithmeticOperator(kKvOperatorDiv, 11) {}
};
class KvModOperator : public KvArithmeticOperator {
public:
    KvModOperator() : KvArithmeticOperator(kKvOperatorMod, 11) {}
};
class KvWrapOperator : public KvArithmeticOperator {
public:
    KvWrapOperator() : KvArithmeticOperator(kKvOperatorWrap, 11) {}
};
class KvPlusOperator : public KvArithmeticOperator {
public:
    KvPlusOperator() : KvArithmeticOperator(kKvOperatorPlus, 10) {}
};
class KvMinusOperator : public KvArithmeticOperator {
public:
    KvMinusOperator() : KvArithmeticOperator(kKvOperatorMinus, 10) {}
};

// The text of a concatenation as native characters, for a caller that
// needs no string of it (an array key).
struct KvJoinedText {
    static constexpr uint32_t kCapacity = 128;
    char chars[kCapacity];
    uint32_t length = 0;
    bool present = false;
    // The number a whole number's text alone reads back as exactly.
    bool whole = false;
    double number = 0;
    // The text's hash as an array key (KvArrayHashKeyChars), where the join
    // worked it out on the way.
    bool hashed = false;
    uint32_t hash = 0;
};

class KvConcatOperator : public KvExpressionNode {
public:
    KvConcatOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
    // eval, with a result of native text up to the capacity given in r_text
    // (present) instead of a string in r_value. Failure as eval reports it.
    // Inline, so that the usual array key skips the general path's frame.
    void evalJoinedText(KvExecutionContext &context, KvJoinedText &r_text, KvTaggedValue &r_value) {
        r_text.present = false;
        if (m_joinShape != JoinShape::Other && joinPrefixAndNumber(context, r_text))
            return;
        evalJoinedTextGenerally(context, r_text, r_value);
    }

    // `"k" & i`: a short literal text before a whole variable, the usual
    // array key. The literal's text is copied here when first joined.
    static constexpr uint32_t kPrefixCapacity = 16;
    enum class JoinShape : uint8_t { Unknown, PrefixThenVariable, Other };

private:
    bool joinPrefixAndNumber(KvExecutionContext &context, KvJoinedText &r_text);
    void evalJoinedTextGenerally(KvExecutionContext &context, KvJoinedText &r_text, KvTaggedValue &r_value);
    JoinShape m_joinShape = JoinShape::Unknown;
    uint8_t m_prefixLength = 0;
    char m_prefix[kPrefixCapacity];
    // The prefix's hash as an array key, which each key's hash goes on from.
    uint32_t m_prefixHash = 0;
};

class KvConcatSpaceOperator : public KvExpressionNode {
public:
    KvConcatSpaceOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

// "<", "<=", ">=", ">", "=", "<>".
class KvComparisonOperator : public KvExpressionNode {
public:
    KvComparisonOperator(uint32_t code, uint32_t rank);
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
    // The result when both sides' numbers are at hand (a counter against a
    // literal); evaluates nothing, so a miss costs only the look. A variable
    // holding a real against a number is read inline.
    bool quickTruth(bool &r_truth) const {
        if (m_quickVariableNumber) {
            // As quickReal's: a real is never a variable's own name.
            const KvScriptVariable *variable = m_quickLeft.variable.resolve();
            if (variable != nullptr && variable->value.kind == kKvTaggedValueKindDouble) {
                r_truth = truthOfRightNumber(variable->value.slot.doubleValue);
                return true;
            }
        }
        return quickTruthOther(r_truth);
    }

    uint32_t code;

private:
    bool quickTruthOther(bool &r_truth) const;
    // The operator's truth for KvLogicCompareNumbers's order of the two;
    // the tolerance is looked at only where it can change the answer.
    bool truthOf(double a, double b) const {
        bool side = a < b ? m_truthBelow : m_truthAbove;
        if (side == m_truthEqual || !KvLogicNumbersEqual(a, b))
            return side;
        return m_truthEqual;
    }
    // truthOf against the right side's number: a left side outside the band
    // where the tolerance can count is told by one comparison.
    bool truthOfRightNumber(double a) const {
        if (a < m_nearRightBelow)
            return m_truthBelow;
        if (a > m_nearRightAbove)
            return m_truthAbove;
        return truthOf(a, m_quickRight.number);
    }

    // How quickTruth reads each side, worked out on the first look as for
    // arithmetic; a text never counts here (it is compared the full way).
    mutable KvArithmeticOperator::QuickOperand m_quickLeft;
    mutable KvArithmeticOperator::QuickOperand m_quickRight;
    mutable bool m_quickClassified = false;
    // The left side a variable, the right a number.
    mutable bool m_quickVariableNumber = false;
    // Around the right side's number, the band outside which no left side
    // is equal to it within the tolerance (empty, NaN, until classified).
    mutable double m_nearRightBelow = NAN;
    mutable double m_nearRightAbove = NAN;
    // The truth when the left is below, equal to or above the right.
    mutable bool m_truthBelow = false;
    mutable bool m_truthEqual = false;
    mutable bool m_truthAbove = false;
};
class KvLessThanOperator : public KvComparisonOperator {
public:
    KvLessThanOperator() : KvComparisonOperator(kKvOperatorLessThan, 8) {}
};
class KvLessThanEqualOperator : public KvComparisonOperator {
public:
    KvLessThanEqualOperator() : KvComparisonOperator(kKvOperatorLessThanEqual, 8) {}
};
class KvGreaterThanEqualOperator : public KvComparisonOperator {
public:
    KvGreaterThanEqualOperator() : KvComparisonOperator(kKvOperatorGreaterThanEqual, 8) {}
};
class KvGreaterThanOperator : public KvComparisonOperator {
public:
    KvGreaterThanOperator() : KvComparisonOperator(kKvOperatorGreaterThan, 8) {}
};
class KvNotEqualOperator : public KvComparisonOperator {
public:
    KvNotEqualOperator() : KvComparisonOperator(kKvOperatorNotEqual, 7) {}
};
class KvEqualOperator : public KvComparisonOperator {
public:
    KvEqualOperator() : KvComparisonOperator(kKvOperatorEqual, 7) {}
};

class KvContainsOperator : public KvExpressionNode {
public:
    KvContainsOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

// "begins with" and "ends with".
class KvBeginsWithOperator : public KvExpressionNode {
public:
    KvBeginsWithOperator();
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};
class KvEndsWithOperator : public KvExpressionNode {
public:
    KvEndsWithOperator();
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

// "bitand", "bitxor", "bitor".
class KvBitwiseOperator : public KvExpressionNode {
public:
    KvBitwiseOperator(uint32_t code, uint32_t rank);
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    uint32_t code;
};
class KvBitAndOperator : public KvBitwiseOperator {
public:
    KvBitAndOperator() : KvBitwiseOperator(kKvOperatorBitAnd, 6) {}
};
class KvBitXorOperator : public KvBitwiseOperator {
public:
    KvBitXorOperator() : KvBitwiseOperator(kKvOperatorBitXor, 5) {}
};
class KvBitOrOperator : public KvBitwiseOperator {
public:
    KvBitOrOperator() : KvBitwiseOperator(kKvOperatorBitOr, 4) {}
};

class KvAndOperator : public KvExpressionNode {
public:
    KvAndOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};
class KvOrOperator : public KvExpressionNode {
public:
    KvOrOperator();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

// Forms of "is".
enum KvIsForm : uint32_t {
    kKvIsFormAmong = 1,
    kKvIsFormNotAmong = 2,
    kKvIsFormEqual = 3,
    kKvIsFormIn = 4,
    kKvIsFormNotEqual = 5,
    kKvIsFormNotIn = 6,
    kKvIsFormWithin = 7,
    kKvIsFormNotWithin = 8,
    kKvIsFormAmongDragData = 9,
    kKvIsFormStrictly = 21,
    kKvIsFormNotStrictly = 22,
};

class KvIsOperator : public KvExpressionNode {
public:
    KvIsOperator();
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    uint32_t form;
    // Type code of the "a"/"an" and "strictly" forms; chunk code of "among".
    uint32_t valueType;
    // The factor-table code of the plural word after "among", or 0 for keys.
    uint32_t chunkCode;
    bool negated;

private:
    // A literal operand of the equality forms whose text no setting reads as
    // a number (a word), looked for on the first comparison: the other side
    // is then compared with it as text without being offered to numbers.
    enum class WordSide : uint8_t { Unknown, None, Left, Right };
    WordSide wordSide = WordSide::Unknown;
    // Borrowed from the literal node.
    KvStringRef wordText = nullptr;
    void findWordOperand();
    void evalAgainstWord(KvExecutionContext &context, KvTaggedValue &r_value);
    void evalAmong(KvExecutionContext &context, KvTaggedValue &r_value);
    void evalType(KvExecutionContext &context, KvTaggedValue &r_value);
    void evalStrictType(KvExecutionContext &context, KvTaggedValue &r_value);
};

// The operand (a chunk node for an object, else the name expression) sits
// in the right slot.
class KvThereOperator : public KvExpressionNode {
public:
    KvThereOperator();
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    // Code of keyword table 28, or 0 for an object.
    uint32_t mode;
    bool negated;
};
