/*
 * Checks the script engine's arithmetic, comparison, rounding, base conversion and statistics,
 * partly by calling the evaluation functions and partly by evaluating script text. Direct calls
 * mostly pass through Call and Call2, which reset the shared context and error list, run the
 * function and keep the first error code in lastError. Script text goes through Evaluate, which
 * returns a result or an error as a string that can be compared. The closing test needs no context
 * and holds number equality against a plain reference formula.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/script/exec/math_logic.h"
#include "foundation/kv_number.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::FirstCode;
using expression_test::MakeText;

class MathLogicTest : public ExpressionTest {
protected:
    // The result of a one-operand function, or NaN after an error (its code
    // in lastError).
    template <typename F>
    double Call(F function, double x) {
        // Both the error list and the status must be reset, since a failure in an earlier call
        // would otherwise be reported as this one's.
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        // Starting from NaN makes a function that returns without writing a result visible,
        // because NaN equals no expected value.
        double result = NAN;
        function(context, x, result);
        lastError = context.isFailed() ? FirstCode(g_executionErrors) : "";
        return result;
    }
    // The same steps for functions with two operands, with the same reset and the same use of
    // lastError.
    template <typename F>
    double Call2(F function, double x, double y) {
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        double result = NAN;
        function(context, x, y, result);
        lastError = context.isFailed() ? FirstCode(g_executionErrors) : "";
        return result;
    }
    // Empty after a call that succeeded, so it always describes the latest Call or Call2.
    std::string lastError;
};

// Round takes halves away from zero and the statistical version takes them to the even neighbour,
// so 2.5 gives 3 and 2 while 3.5 gives 4 in the latter. Negative operands mirror the positive
// ones.
TEST_F(MathLogicTest, Rounding) {
    EXPECT_EQ(Call(KvMathEvalRound, 2.5), 3);
    EXPECT_EQ(Call(KvMathEvalRound, -2.5), -3);
    EXPECT_EQ(Call(KvMathEvalStatRound, 2.5), 2);
    EXPECT_EQ(Call(KvMathEvalStatRound, 3.5), 4);
    EXPECT_EQ(Call(KvMathEvalStatRound, -2.5), -2);
    EXPECT_EQ(Call(KvMathEvalStatRound, -3.5), -4);
    // The comparison is exact, so these values fix the rounding down to the last bits of the
    // double: the result is not the nearest double to 1.01. A negative precision rounds to the
    // left of the point, here to hundreds.
    EXPECT_EQ(Call2(KvMathEvalRoundToPrecision, 1.005, 2), 1.0099999999999996);
    EXPECT_EQ(Call2(KvMathEvalRoundToPrecision, 1234.5678, 2), 1234.5699999999995);
    EXPECT_EQ(Call2(KvMathEvalRoundToPrecision, 1234, -2), 1200.0000000000005);
    EXPECT_EQ(Call(KvMathEvalTrunc, -2.7), -2);
    EXPECT_EQ(Call(KvMathEvalFloor, -2.7), -3);
}

// Division truncates toward zero, so -7 div 2 is -3 and the remainder keeps the sign of the
// dividend. Wrap counts from 1 up to the divisor: 3 wrap 3 is 3 and not 0, though 0 stays 0 and
// negative values mirror positive ones. Error 153 is for a zero divisor or zero to a negative
// power, 152 for a result too large for a double.
TEST_F(MathLogicTest, ArithmeticThroughTheOperators) {
    // Operands that both read as numbers compare as numbers, so 10 is not below 9, while "a10"
    // comes before "a9" as text. Empty is not taken for 0. A bad operand of + gives a different
    // code on the left (394) than on the right (395). In logic only the text true counts, in any
    // case; 1 and "yes" are false.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"7 div 2", "3"},         {"-7 div 2", "-3"},       {"-7 mod 3", "-1"},
        {"5 wrap 3", "2"},        {"3 wrap 3", "3"},        {"0 wrap 3", "0"},
        {"-1 wrap 3", "-1"},      {"1 / 0", "execution error 153"},
        {"1 div 0", "execution error 153"},                 {"1 mod 0", "execution error 153"},
        {"1 wrap 0", "execution error 153"},                {"0 ^ -1", "execution error 153"},
        {"10 ^ 400", "execution error 152"},                {"1e308 * 10", "execution error 152"},
        {"bitnot 0", "4294967295"},                         {"0.1 + 0.2 = 0.3", "true"},
        {"empty = 0", "false"},   {"\"abc\" = \"ABC\"", "true"},
        {"1 = 1.0", "true"},      {"\"1\" = \"1e0\"", "true"},
        {"10 < 9", "false"},      {"\"a10\" < \"a9\"", "true"},
        {"empty < 1", "true"},    {"\"x\" + 1", "execution error 394"},
        {"1 + \"x\"", "execution error 395"},               {"true and \"TRUE\"", "true"},
        {"1 and true", "false"},  {"not empty", "true"},    {"\"yes\" or false", "false"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

TEST_F(MathLogicTest, CaseSensitiveComparison) {
    // Zero options turn off the case folding that made "abc" equal "ABC" in the operator cases,
    // and this reaches contains as well as =.
    context.stringOptions = 0;
    EXPECT_EQ(Evaluate("\"abc\" = \"ABC\""), "false");
    EXPECT_EQ(Evaluate("\"abc\" contains \"B\""), "false");
}

TEST_F(MathLogicTest, ArraysElementByElement) {
    // Keys 1 to 3 end up holding 10, 20 and 30.
    KvScriptVariable *numbers = Global("tArray");
    for (int i = 1; i <= 3; i++) {
        KvAutoName key;
        ASSERT_TRUE(KvNameCreateWithIndex(i, key.OutRef()));
        KvAutoNumber value;
        ASSERT_TRUE(KvNumberCreateWithInteger(i * 10, value.OutRef()));
        KvNameRef path[] = {key};
        ASSERT_TRUE(numbers->storeOnPath(KvNameSpan{path, 1}, true, value));
    }
    // A number may stand on the left of + and *, where order does not matter, but not on the left
    // of - or /, each of which has its own error code.
    EXPECT_EQ(Evaluate("3 - tArray"), "execution error 314");
    EXPECT_EQ(Evaluate("3 / tArray"), "execution error 377");
    EXPECT_EQ(Evaluate("(3 + tArray) = (tArray + 3)"), "true");
    EXPECT_EQ(Evaluate("(tArray * 2) = (tArray + tArray)"), "true");
    EXPECT_EQ(Evaluate("(tArray - tArray) = (tArray * 0)"), "true");
    EXPECT_EQ(Evaluate("tArray = (tArray + 0)"), "true");
    EXPECT_EQ(Evaluate("tArray = \"10\""), "false");
    // The zero divisor is reported just as it is for a single number.
    EXPECT_EQ(Evaluate("tArray div 0"), "execution error 153");
    KvScriptVariable *words = Global("tWords");
    KvAutoString text(MakeText("x"));
    KvNameRef key[] = {KvNAME("other")};
    ASSERT_TRUE(words->storeOnPath(KvNameSpan{key, 1}, true, text));
    EXPECT_EQ(Evaluate("tArray - tWords"), "execution error 311");
}

TEST_F(MathLogicTest, ElementaryFunctions) {
    EXPECT_TRUE(std::isnan(Call(KvMathEvalSqrt, -1)));
    EXPECT_EQ(lastError, "7");
    Call(KvMathEvalLn, 0);
    EXPECT_EQ(lastError, "153");
    Call(KvMathEvalExp, 1000);
    EXPECT_EQ(lastError, "152");
    // An infinite operand gives infinity with no error, whereas 1000 is finite and overflows,
    // which counts as an error.
    EXPECT_EQ(Call(KvMathEvalExp, INFINITY), INFINITY);
    EXPECT_EQ(lastError, "");
    // At rate 0 the usual formula would divide by zero, so the answer is the number of periods. At
    // rate -1 the base 1 + rate is 0 and is raised to a negative power, hence the division error.
    EXPECT_EQ(Call2(KvMathEvalAnnuity, 0, 5), 5);
    Call2(KvMathEvalAnnuity, -1, 2);
    EXPECT_EQ(lastError, "153");
    // (1 + 1) to the power 3.
    EXPECT_EQ(Call2(KvMathEvalCompound, 1, 3), 8);
}

TEST_F(MathLogicTest, RandomNumbers) {
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(Call(KvMathEvalRandom, 1), 1);
    // A limit of 0.4 is refused as too small, while 2.5 is accepted and may yield 3 as well as 1
    // and 2.
    Call(KvMathEvalRandom, 0.4);
    EXPECT_EQ(lastError, "469");
    for (int i = 0; i < 50; i++) {
        double r = Call(KvMathEvalRandom, 2.5);
        EXPECT_TRUE(r == 1 || r == 2 || r == 3) << r;
    }
    std::vector<double> first, second;
    KvMathSetRandomSeed(context, 1234);
    for (int i = 0; i < 5; i++)
        first.push_back(Call(KvMathEvalRandom, 1000));
    // Setting the same seed again restarts the sequence, so five draws in the same order must
    // repeat exactly.
    KvMathSetRandomSeed(context, 1234);
    for (int i = 0; i < 5; i++)
        second.push_back(Call(KvMathEvalRandom, 1000));
    EXPECT_EQ(first, second);
}

// A minus sign is read apart from the digits, so "-11" in base 2 is -3 and a lone "-" still gives
// "-0". Digits beyond the base and an empty text share error 42, while a base of 37 gives 41 as
// the source and 39 as the target.
TEST_F(MathLogicTest, BaseConvert) {
    const struct {
        const char *value;
        int32_t from;
        int32_t to;
        const char *expected;
    } cases[] = {
        {"FF", 16, 10, "255"}, {"-11", 2, 10, "-3"}, {"ff", 16, 2, "11111111"},
        {"12", 2, 10, "error 42"}, {"", 10, 2, "error 42"}, {"1", 37, 10, "error 41"},
        {"1", 10, 37, "error 39"}, {"-", 10, 10, "-0"},
    };
    for (const auto &c : cases) {
        // Failing cases are followed by one that must succeed, so the error state is cleared each
        // time round.
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        KvAutoString value(MakeText(c.value));
        KvAutoString result;
        KvMathEvalBaseConvert(context, value, c.from, c.to, result.OutRef());
        std::string got = context.isFailed() ? "error " + FirstCode(g_executionErrors) : Ascii(result);
        EXPECT_EQ(got, c.expected) << c.value;
    }
}

TEST_F(MathLogicTest, Statistics) {
    // An array cannot have zero elements in standard C++, so one is declared and a count of 0 is
    // passed. Sum and mean of nothing are both 0, not an error.
    double none[1] = {0};
    double result = NAN;
    KvMathEvalSum(context, none, 0, result);
    EXPECT_EQ(result, 0);
    KvMathEvalArithmeticMean(context, none, 0, result);
    EXPECT_EQ(result, 0);
    // Given out of order on purpose: the median of an even count is the mean of the two middle
    // values once sorted, here (2 + 3) / 2.
    double four[] = {4, 1, 3, 2};
    KvMathEvalMedian(context, four, 4, result);
    EXPECT_EQ(result, 2.5);
    // Sample variance divides by the count less one, which is 0 here, so a single value must be
    // answered separately.
    double one[] = {7};
    KvMathEvalSampleVariance(context, one, 1, result);
    EXPECT_EQ(result, 0);
    // The reciprocal of the second value does not exist; the mean is 0 and the context must not be
    // marked as failed.
    double harmonic[] = {1, 0};
    KvMathEvalHarmonicMean(context, harmonic, 2, result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(context.isFailed());
    // The mean is 5 and the squared differences add up to 32, so the variance over 8 values is 4
    // and its root 2.
    double values[] = {2, 4, 4, 4, 5, 5, 7, 9};
    KvMathEvalPopulationStandardDeviation(context, values, 8, result);
    EXPECT_EQ(result, 2);
    // The plain product would be 1e400, beyond the range of a double, so the mean must be found
    // without forming it. The comparison allows a few units in the last place.
    double geometric[] = {1e200, 1e200};
    KvMathEvalGeometricMean(context, geometric, 2, result);
    EXPECT_DOUBLE_EQ(result, 1e200);
}

} // namespace

// Two numbers are equal within a relative tolerance (absolute near zero).
// The quick rejection of numbers far apart must give the quotient's answer
// at and around the boundary, where a product and a quotient round apart.
TEST(NumbersEqualTest, AgreesWithTheToleranceAtItsBoundary) {
    auto byQuotient = [](double a, double b) {
        if (a == b)
            return true;
        double smaller = std::fmin(std::fabs(a), std::fabs(b));
        double difference = std::fabs(a - b);
        // Near zero the quotient would blow up or divide by zero, so the difference itself is
        // compared with the tolerance.
        if (smaller < kKvNumericTolerance)
            return difference < kKvNumericTolerance;
        return difference / smaller < kKvNumericTolerance;
    };
    const double scales[] = {1e-14, 1, 3, 1e6, 7.5e200};
    const double ratios[] = {0.5, 0.999999, 1, 1.000001, 1.5, 1.999999, 2, 2.000001, 3, 1e6};
    for (double scale : scales) {
        for (double ratio : ratios) {
            // Ratio 1 puts b one tolerance away from the scale, right at the boundary, and its
            // neighbours fall just to either side. The negated a tests the same size with opposite
            // signs.
            double b = scale * (1 + ratio * kKvNumericTolerance);
            for (double a : {scale, -scale}) {
                SCOPED_TRACE(testing::Message() << a << " vs " << b);
                EXPECT_EQ(KvLogicNumbersEqual(a, b), byQuotient(a, b));
                // Comparison must call two numbers equal exactly where the equality test does, or
                // sorting and = would disagree.
                EXPECT_EQ(KvLogicCompareNumbers(a, b) == 0, byQuotient(a, b));
            }
        }
    }
    // Equal infinities have a difference of NaN, so they count as equal only if compared directly
    // first. An infinity and 1e308 differ by infinity and are unequal. NaN is unequal to
    // everything, itself included.
    struct Case {
        double a, b;
        bool equal;
    } cases[] = {
        {1, 2, false}, {2, 2, true}, {0, 1e-16, true}, {0, 1e-14, false}, {-0.0, 0.0, true},
        {INFINITY, INFINITY, true}, {INFINITY, -INFINITY, false}, {INFINITY, 1e308, false},
        {NAN, NAN, false}, {NAN, 1, false}, {1, NAN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(KvLogicNumbersEqual(c.a, c.b), c.equal);
    }
}
