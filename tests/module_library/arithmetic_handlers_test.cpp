// The arithmetic module's handlers called as the shims call them.
#include <climits>
#include <cmath>
#include <limits>

#include "modules/library/arithmetic_handlers.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

// Most tests here are tables: each row holds a function pointer, its operands and the expected
// result, and one loop runs them all. They cover the three representations in turn, 32-bit
// integers, doubles and number objects, and then the conversions between numbers and strings.
// Commands change a target in place, while operators write to an out slot, so what that slot held
// before the call matters wherever a handler declines to answer. Number results are compared as
// readings, which tell an integer from a real of the same value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// What an out slot holds before the call, to show it was not written.
constexpr int32_t kUnwritten = 12345;

struct IntegerCommandCase {
    const char *what;
    // Value first, then the target, which is the order in which the add and subtract handlers take
    // them.
    void (*command)(int32_t value, int32_t &target);
    int32_t value;
    int32_t target;
    // Equal to target in the rows where the command has to leave it alone.
    int32_t expected;
};

// Multiply takes its target first, so this swaps the arguments to fit the table's signature.
void Multiply(int32_t value, int32_t &target) {
    KvArithmeticExecMultiplyIntegerByInteger(target, value);
}

// Swaps the arguments as Multiply() does: the target is the dividend and the value the divisor.
void Divide(int32_t value, int32_t &target) {
    KvArithmeticExecDivideIntegerByInteger(target, value);
}

TEST(ArithmeticHandlers, IntegerCommandsKeepTheTargetWhenTheResultWouldNotFit) {
    // The limits are met from both sides. 65536 times -65536 is -4294967296, far below INT_MIN, so
    // the target stays -65536. INT_MIN divided by -1 would be 2147483648, one more than INT_MAX,
    // and is refused like a division by zero. Division drops the fraction, so -7 by 2 gives -3,
    // not -4.
    const IntegerCommandCase cases[] = {
        {"add", KvArithmeticExecAddIntegerToInteger, 2, 3, 5},
        {"add past the top", KvArithmeticExecAddIntegerToInteger, 1, INT_MAX, INT_MAX},
        {"add past the bottom", KvArithmeticExecAddIntegerToInteger, -1, INT_MIN, INT_MIN},
        {"subtract", KvArithmeticExecSubtractIntegerFromInteger, 2, 5, 3},
        {"subtract past the bottom", KvArithmeticExecSubtractIntegerFromInteger, 1, INT_MIN, INT_MIN},
        {"subtract past the top", KvArithmeticExecSubtractIntegerFromInteger, -1, INT_MAX, INT_MAX},
        {"multiply", Multiply, -3, 4, -12},
        {"multiply past the top", Multiply, 2, INT_MAX, INT_MAX},
        {"multiply the bottom by -1", Multiply, -1, INT_MIN, INT_MIN},
        {"multiply past the bottom", Multiply, 65536, -65536, -65536},
        {"divide", Divide, 2, 7, 3},
        {"divide toward zero", Divide, 2, -7, -3},
        {"divide by zero", Divide, 0, 5, 5},
        {"divide the bottom by -1", Divide, -1, INT_MIN, INT_MIN},
    };
    for (const IntegerCommandCase &row : cases) {
        SCOPED_TRACE(row.what);
        int32_t target = row.target;
        // The row is const and the command writes its target, so it works on the copy.
        row.command(row.value, target);
        EXPECT_EQ(row.expected, target);
    }
}

struct IntegerOperatorCase {
    const char *what;
    // Left and right in reading order, then the out slot; the operators need no adapters.
    void (*operation)(int32_t left, int32_t right, int32_t &value);
    int32_t left;
    int32_t right;
    int32_t expected; // kUnwritten: the slot is left alone
};

TEST(ArithmeticHandlers, IntegerOperatorsAbsorbOverflowAndLeaveUndefinedResultsUnwritten) {
    // On overflow, plus gives back its right operand while minus and times give back their left,
    // so INT_MAX plus 1 is 1 but INT_MAX minus -1 is INT_MAX. Mod takes the sign of the left
    // operand. Wrap differs from mod on exact multiples other than zero, where it gives the size
    // of the divisor instead of 0: 6 wrap 3 is 3, while 7 wrap 3 is 1 and 0 wrap 3 is 0. INT_MIN
    // wrap 3 is -2 because 2147483648 leaves 2 when divided by 3.
    const IntegerOperatorCase cases[] = {
        {"plus", KvArithmeticEvalIntegerPlusInteger, 2, 3, 5},
        {"plus past the top gives Right", KvArithmeticEvalIntegerPlusInteger, INT_MAX, 1, 1},
        {"plus past the bottom gives Right", KvArithmeticEvalIntegerPlusInteger, INT_MIN, -1, -1},
        {"minus", KvArithmeticEvalIntegerMinusInteger, 5, 7, -2},
        {"minus past the bottom gives Left", KvArithmeticEvalIntegerMinusInteger, INT_MIN, 1, INT_MIN},
        {"minus past the top gives Left", KvArithmeticEvalIntegerMinusInteger, INT_MAX, -1, INT_MAX},
        {"times", KvArithmeticEvalIntegerTimesInteger, 6, 7, 42},
        {"times past the top gives Left", KvArithmeticEvalIntegerTimesInteger, INT_MAX, 2, INT_MAX},
        {"times past the bottom gives Left", KvArithmeticEvalIntegerTimesInteger, INT_MIN, 2, INT_MIN},
        {"over", KvArithmeticEvalIntegerOverInteger, 7, 2, 3},
        {"over toward zero", KvArithmeticEvalIntegerOverInteger, -7, 2, -3},
        {"over zero", KvArithmeticEvalIntegerOverInteger, 7, 0, kUnwritten},
        {"over the bottom by -1", KvArithmeticEvalIntegerOverInteger, INT_MIN, -1, kUnwritten},
        {"mod of a negative", KvArithmeticEvalIntegerModInteger, -7, 3, -1},
        {"mod by a negative", KvArithmeticEvalIntegerModInteger, 7, -3, 1},
        {"mod both negative", KvArithmeticEvalIntegerModInteger, -7, -3, -1},
        {"mod of the bottom by -1", KvArithmeticEvalIntegerModInteger, INT_MIN, -1, 0},
        {"mod by zero", KvArithmeticEvalIntegerModInteger, 7, 0, kUnwritten},
        {"wrap of a negative", KvArithmeticEvalIntegerWrapInteger, -7, 3, -1},
        {"wrap 7", KvArithmeticEvalIntegerWrapInteger, 7, 3, 1},
        {"wrap 6", KvArithmeticEvalIntegerWrapInteger, 6, 3, 3},
        {"wrap 5", KvArithmeticEvalIntegerWrapInteger, 5, 3, 2},
        {"wrap 3", KvArithmeticEvalIntegerWrapInteger, 3, 3, 3},
        {"wrap -1", KvArithmeticEvalIntegerWrapInteger, -1, 3, -1},
        {"wrap 0", KvArithmeticEvalIntegerWrapInteger, 0, 3, 0},
        {"wrap by a negative", KvArithmeticEvalIntegerWrapInteger, 7, -3, 1},
        {"wrap of the bottom", KvArithmeticEvalIntegerWrapInteger, INT_MIN, 3, -2},
        {"wrap of the bottom by the bottom", KvArithmeticEvalIntegerWrapInteger, INT_MIN, INT_MIN, INT_MIN},
        {"wrap by zero", KvArithmeticEvalIntegerWrapInteger, 7, 0, kUnwritten},
    };
    for (const IntegerOperatorCase &row : cases) {
        SCOPED_TRACE(row.what);
        // Filled before each call with a value no defined case produces, so a handler that writes
        // nothing can be told from one that writes a result.
        int32_t value = kUnwritten;
        row.operation(row.left, row.right, value);
        EXPECT_EQ(row.expected, value);
    }
}

TEST(ArithmeticHandlers, IntegerUnaryOperatorsKeepTheSmallestValue) {
    const int32_t operands[] = {0, 5, -5, INT_MAX, INT_MIN};
    for (int32_t operand : operands) {
        int32_t plus = kUnwritten;
        int32_t minus = kUnwritten;
        KvArithmeticEvalPlusInteger(operand, plus);
        KvArithmeticEvalMinusInteger(operand, minus);
        EXPECT_EQ(operand, plus);
        // INT_MIN has no positive counterpart in 32 bits, and the handler gives it back unchanged.
        // The test picks that case out first because negating INT_MIN here would be undefined
        // behaviour in C++.
        EXPECT_EQ(operand == INT_MIN ? INT_MIN : -operand, minus);
    }
}

struct RealOperatorCase {
    const char *what;
    void (*operation)(double left, double right, double &value);
    double left;
    double right;
    double expected;
};

TEST(ArithmeticHandlers, RealOperatorsAreTheHardwareOnes) {
    // Reals have no unwritten case: overflow and division by zero give infinities or NaN. 1e308
    // times 10 exceeds the largest double and becomes infinity, -1 over 0 gives minus infinity,
    // and 0 over 0 gives NaN. Mod and wrap follow the left operand's sign, so -7.5 mod 2 is -1.5.
    const RealOperatorCase cases[] = {
        {"plus", KvArithmeticEvalRealPlusReal, 0.5, 0.25, 0.75},
        {"minus", KvArithmeticEvalRealMinusReal, 0.5, 0.25, 0.25},
        {"times", KvArithmeticEvalRealTimesReal, 1e308, 10, kInfinity},
        {"over", KvArithmeticEvalRealOverReal, 1, 4, 0.25},
        {"over zero", KvArithmeticEvalRealOverReal, -1, 0, -kInfinity},
        {"zero over zero", KvArithmeticEvalRealOverReal, 0, 0, kNaN},
        {"mod keeps the sign of Left", KvArithmeticEvalRealModReal, -7.5, 2, -1.5},
        {"mod by zero", KvArithmeticEvalRealModReal, 7, 0, kNaN},
        {"wrap", KvArithmeticEvalRealWrapReal, 7.5, 3, 1.5},
        {"wrap of a negative", KvArithmeticEvalRealWrapReal, -7.5, 3, -1.5},
        {"wrap by zero", KvArithmeticEvalRealWrapReal, 7, 0, kNaN},
    };
    for (const RealOperatorCase &row : cases) {
        SCOPED_TRACE(row.what);
        double value = 0;
        row.operation(row.left, row.right, value);
        // NaN isn't equal to itself, so an equality check would fail even on the right answer.
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(row.expected, value);
    }
    double minus = 0;
    KvArithmeticEvalMinusReal(0.0, minus);
    // The sign bit has to be read directly, since -0.0 and 0.0 compare equal. Computing 0 - x
    // instead of a true negation would give positive zero and fail here.
    EXPECT_TRUE(std::signbit(minus));

    // One target runs through all four commands: 1 + 0.5 = 1.5, less 0.25 = 1.25, times 4 = 5,
    // divided by 0 = infinity. Multiply and divide take the target first here as well.
    double target = 1;
    KvArithmeticExecAddRealToReal(0.5, target);
    KvArithmeticExecSubtractRealFromReal(0.25, target);
    KvArithmeticExecMultiplyRealByReal(target, 4);
    KvArithmeticExecDivideRealByReal(target, 0);
    EXPECT_EQ(kInfinity, target);
}

struct NumberOperatorCase {
    const char *what;
    void (*operation)(KvNumberRef left, KvNumberRef right, KvNumberRef &value);
    double expected;
};

TEST(ArithmeticHandlers, NumberOperatorsAlwaysGiveReals) {
    // Both operands are integer numbers, 2 and 3, yet the results are reals even where they are
    // whole: 2 plus 3 is the real 5. Over keeps the fraction, unlike the integer operator, which
    // would give 0.
    const NumberOperatorCase cases[] = {
        {"plus", KvArithmeticEvalNumberPlusNumber, 5},
        {"minus", KvArithmeticEvalNumberMinusNumber, -1},
        {"times", KvArithmeticEvalNumberTimesNumber, 6},
        {"over", KvArithmeticEvalNumberOverNumber, 2.0 / 3},
        {"mod", KvArithmeticEvalNumberModNumber, 2},
        {"wrap", KvArithmeticEvalNumberWrapNumber, 2},
    };
    KvAutoNumber two = Integer(2);
    KvAutoNumber three = Integer(3);
    for (const NumberOperatorCase &row : cases) {
        SCOPED_TRACE(row.what);
        KvAutoNumber value;
        row.operation(two, three, value.OutRef());
        // Stops the test before an empty number would be read.
        ASSERT_TRUE(value);
        EXPECT_EQ(RealReading(row.expected), Read(value));
    }

    KvAutoNumber zero = Integer(0);
    // Division by zero still writes a number object, holding infinity or NaN, where the integer
    // operators leave the slot alone. The comparison of readings has to treat two NaNs as equal
    // for the last two rows to pass.
    const NumberOperatorCase byZero[] = {
        {"over zero", KvArithmeticEvalNumberOverNumber, kInfinity},
        {"mod by zero", KvArithmeticEvalNumberModNumber, kNaN},
        {"wrap by zero", KvArithmeticEvalNumberWrapNumber, kNaN},
    };
    for (const NumberOperatorCase &row : byZero) {
        SCOPED_TRACE(row.what);
        KvAutoNumber value;
        row.operation(two, zero, value.OutRef());
        ASSERT_TRUE(value);
        EXPECT_EQ(RealReading(row.expected), Read(value));
    }
}

struct NumberCommandCase {
    const char *what;
    void (*command)(KvNumberRef value, KvNumberRef &target);
    double expected;
};

// Swaps the arguments for the same reason as Multiply(), this time with the target passed as a
// reference to a number object.
void MultiplyNumber(KvNumberRef value, KvNumberRef &target) {
    KvArithmeticExecMultiplyNumberByNumber(target, value);
}

void DivideNumber(KvNumberRef value, KvNumberRef &target) {
    KvArithmeticExecDivideNumberByNumber(target, value);
}

TEST(ArithmeticHandlers, NumberCommandsReplaceTheTargetWithAReal) {
    // Every row starts from a target of 4 and a value of 2, so subtract gives 4 - 2 = 2 and divide
    // 4 / 2 = 2. The order of the operands shows in both, since 2 - 4 and 2 / 4 would differ.
    const NumberCommandCase cases[] = {
        {"add", KvArithmeticExecAddNumberToNumber, 6},
        {"subtract", KvArithmeticExecSubtractNumberFromNumber, 2},
        {"multiply", MultiplyNumber, 8},
        {"divide", DivideNumber, 2},
    };
    KvAutoNumber two = Integer(2);
    for (const NumberCommandCase &row : cases) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, because the command replaces the number it is given.
        KvAutoNumber held = Integer(4);
        // The handler owns the target's reference while it runs.
        KvNumberRef target = held.Take();
        row.command(two, target);
        // Takes over the reference the handler left in target, so the result is released with held
        // and the number given up by Take() is not released a second time.
        held.Reset(target);
        EXPECT_EQ(RealReading(row.expected), Read(held));
    }
}

TEST(ArithmeticHandlers, NumberUnaryOperatorsKeepTheRepresentation) {
    KvAutoNumber five = Integer(5);
    KvAutoNumber same;
    KvArithmeticEvalPlusNumber(five, same.OutRef());
    // Compares object addresses: unary plus hands back the operand itself, not an equal copy.
    EXPECT_EQ(five.Get(), same.Get());

    // Negation keeps an integer an integer as long as the result fits. The opposite of INT_MIN
    // doesn't, so it comes back as the real 2147483648.0, unlike the plain integer operator, which
    // gives INT_MIN again.
    struct {
        KvAutoNumber operand;
        NumberReading expected;
    } cases[] = {
        {Integer(5), IntegerReading(-5)},
        {Real(2.5), RealReading(-2.5)},
        {Integer(INT_MIN), RealReading(2147483648.0)},
        {Real(kNaN), RealReading(kNaN)},
    };
    for (auto &row : cases) {
        KvAutoNumber negated;
        KvArithmeticEvalMinusNumber(row.operand, negated.OutRef());
        ASSERT_TRUE(negated);
        EXPECT_EQ(row.expected, Read(negated));
    }
}

struct ComparisonRow {
    double left;
    double right;
    // These are in the order in which the results are stored in got, so a failure's "comparison 4"
    // means equal.
    bool greater, greaterOrEqual, less, lessOrEqual, equal, notEqual;
};

TEST(ArithmeticHandlers, ComparisonsFollowIeeeOnEveryRepresentation) {
    // With a NaN on either side every comparison is false except "not equal", even for NaN against
    // NaN. The pair -1 and -2 makes sure that negative values are ordered by value and not by
    // size.
    const ComparisonRow rows[] = {
        {1, 2, false, false, true, true, false, true},
        {2, 2, false, true, false, true, true, false},
        {-1, -2, true, true, false, false, false, true},
        {kNaN, kNaN, false, false, false, false, false, true},
        {kNaN, 1, false, false, false, false, false, true},
    };
    for (const ComparisonRow &row : rows) {
        SCOPED_TRACE(testing::Message() << row.left << " against " << row.right);
        bool got[6] = {};
        KvArithmeticEvalRealIsGreaterThanReal(row.left, row.right, got[0]);
        KvArithmeticEvalRealIsGreaterThanOrEqualToReal(row.left, row.right, got[1]);
        KvArithmeticEvalRealIsLessThanReal(row.left, row.right, got[2]);
        KvArithmeticEvalRealIsLessThanOrEqualToReal(row.left, row.right, got[3]);
        KvArithmeticEvalEqualToReal(row.left, row.right, got[4]);
        KvArithmeticEvalNotEqualToReal(row.left, row.right, got[5]);
        const bool expected[6] = {row.greater, row.greaterOrEqual, row.less, row.lessOrEqual, row.equal, row.notEqual};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(expected[i], got[i]) << "comparison " << i << " of reals";

        // The same pair again as number objects, which must give the same six answers as the plain
        // doubles.
        KvAutoNumber left = Real(row.left);
        KvAutoNumber right = Real(row.right);
        KvArithmeticEvalNumberIsGreaterThanNumber(left, right, got[0]);
        KvArithmeticEvalNumberIsGreaterThanOrEqualToNumber(left, right, got[1]);
        KvArithmeticEvalNumberIsLessThanNumber(left, right, got[2]);
        KvArithmeticEvalNumberIsLessThanOrEqualToNumber(left, right, got[3]);
        KvArithmeticEvalEqualToNumber(left, right, got[4]);
        KvArithmeticEvalNotEqualToNumber(left, right, got[5]);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(expected[i], got[i]) << "comparison " << i << " of numbers";

        // NaN has no integer form, and converting it would be undefined. Looking at the left side
        // is enough because every row with a NaN has one there.
        if (std::isnan(row.left))
            continue;
        // The remaining rows hold whole numbers, so the conversion loses nothing and the same
        // expectations apply.
        auto l = int32_t(row.left);
        auto r = int32_t(row.right);
        KvArithmeticEvalIntegerIsGreaterThanInteger(l, r, got[0]);
        KvArithmeticEvalIntegerIsGreaterThanOrEqualToInteger(l, r, got[1]);
        KvArithmeticEvalIntegerIsLessThanInteger(l, r, got[2]);
        KvArithmeticEvalIntegerIsLessThanOrEqualToInteger(l, r, got[3]);
        KvArithmeticEvalEqualToInteger(l, r, got[4]);
        KvArithmeticEvalNotEqualToInteger(l, r, got[5]);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(expected[i], got[i]) << "comparison " << i << " of integers";
    }
}

class ArithmeticConversions : public HandlerTest {};

TEST_F(ArithmeticConversions, FormattedNumbersCarryTheirNumber) {
    struct {
        KvAutoNumber number;
        const char *text;
        double cached;
    } cases[] = {
        {Real(0.1), "0.1", 0.1},
        {Real(1e20), "1e+20", 1e20},
        {Integer(42), "42", 42},
        {Integer(-7), "-7", -7},
        {Real(2.5), "2.5", 2.5},
    };
    for (auto &row : cases) {
        SCOPED_TRACE(row.text);
        KvAutoString evaluated;
        // The operator form writes its result to an out slot, while the command form below returns
        // a reference that the auto string takes over. Both must give the same text.
        KvArithmeticEvalNumberFormattedAsString(row.number, evaluated.OutRef());
        KvAutoString executed(KvArithmeticExecFormatNumberAsString(row.number));
        for (KvStringRef string : {evaluated.Get(), executed.Get()}) {
            ASSERT_NE(nullptr, string);
            EXPECT_EQ(row.text, AsciiOf(string));
            double cached = 0;
            // The formatted string keeps the number it was made from, so the value can be had back
            // without parsing the digits.
            EXPECT_TRUE(KvStringGetNumericValue(string, cached));
            EXPECT_EQ(row.cached, cached);
        }
    }
}

TEST_F(ArithmeticConversions, ParsedStringsAreRealsOrNothing) {
    KvAutoString cached = Text("not digits");
    // The text can't be parsed, so a result of 7 can only come from the number attached to the
    // string; the attached number wins over the text.
    ASSERT_TRUE(KvStringSetNumericValue(cached, 7));
    // Text without a number, the empty string included, is expected to give null. A whole number
    // such as "3" still becomes a real, not an integer.
    struct {
        KvAutoString text;
        bool parses;
        double value;
    } cases[] = {
        {Text("12.5"), true, 12.5},
        {Text("3"), true, 3},
        {Text("-1e3"), true, -1000},
        {Text("abc"), false, 0},
        {Text(""), false, 0},
        {std::move(cached), true, 7},
    };
    for (auto &row : cases) {
        SCOPED_TRACE(AsciiOf(row.text));
        KvAutoNumber evaluated;
        KvArithmeticEvalStringParsedAsNumber(row.text, evaluated.OutRef());
        KvAutoNumber executed(KvArithmeticExecParseStringAsNumber(row.text));
        for (KvNumberRef number : {evaluated.Get(), executed.Get()}) {
            // A string that doesn't parse leaves the operator's slot empty and makes the command
            // return null.
            if (!row.parses) {
                EXPECT_EQ(nullptr, number);
                continue;
            }
            ASSERT_NE(nullptr, number);
            EXPECT_EQ(RealReading(row.value), Read(number));
        }
    }
}

TEST_F(ArithmeticConversions, ListsOfStringsParseElementByElement) {
    // The element in the middle can't be parsed, which shows what becomes of its place in the
    // result.
    KvAutoProperList strings = ListOf({Text("1.5"), Text("x"), Text("2")});
    KvAutoProperList evaluated;
    KvArithmeticEvalListOfStringParsedAsListOfNumber(strings, evaluated.OutRef());
    KvAutoProperList executed(KvArithmeticExecParseListOfStringAsListOfNumber(strings));
    for (KvProperListRef list : {evaluated.Get(), executed.Get()}) {
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(3u, KvProperListGetLength(list));
        // The result is finished and can't be changed by whoever receives it.
        EXPECT_FALSE(KvProperListIsMutable(list));
        EXPECT_EQ(RealReading(1.5), Read(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 0))));
        // A string that fails becomes the null object instead of being dropped, so each result
        // stays at the index of its source string and the length remains 3.
        EXPECT_EQ(kKvNull, KvProperListFetchElementAtIndex(list, 1));
        EXPECT_EQ(RealReading(2), Read(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 2))));
    }

    // The second element is a number, not a string. That fails the whole conversion, where a
    // string that merely doesn't parse spoils only its own element.
    KvAutoProperList mixed = ListOf({Text("1"), Integer(2)});
    // A plain reference rather than an auto object, to show that the operator leaves the slot as
    // it was when it raises its error.
    KvProperListRef untouched = nullptr;
    KvArithmeticEvalListOfStringParsedAsListOfNumber(mixed, untouched);
    EXPECT_EQ(nullptr, untouched);
    // Read after each form on its own, so that both are shown to raise the error.
    EXPECT_EQ("not a list of string", CaughtReason());
    EXPECT_EQ(nullptr, KvArithmeticExecParseListOfStringAsListOfNumber(mixed));
    EXPECT_EQ("not a list of string", CaughtReason());
}

} // namespace
