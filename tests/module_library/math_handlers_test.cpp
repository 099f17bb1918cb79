// The math and math foundation modules' handlers.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/kv_name.h"
#include "modules/library/math_foundation_handlers.h"
#include "modules/library/math_handlers.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// An output is set to this before a call; no row expects it, so a handler that writes nothing is
// noticed.
constexpr double kUnwrittenReal = 12345.5;
constexpr const char kDomainError[] = "com.ombrelix.math.DomainError";

// The module is started once for the whole suite and stopped after the last test, so a test that
// stops it has to start it again before it ends. ExpectDomainError takes the pending error, so
// each call that raises one needs its own check.
class MathHandlers : public HandlerTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvMathBuiltinModuleStart()); }
    static void TearDownTestSuite() { KvMathBuiltinModuleStop(); }

    // The domain error's type, domain and message, taken.
    static void ExpectDomainError() {
        CaughtError caught = Caught();
        EXPECT_EQ(kDomainError, caught.type);
        EXPECT_EQ("math", caught.domain);
        EXPECT_EQ("mathematical function domain error", caught.message);
    }
};

// Both forms of a function share one operand and one expected value. When domainError is set,
// expected holds for the real form only, since the number form then gives no number.
struct RealFunctionCase {
    const char *what;
    void (*real)(double operand, double &value);
    void (*number)(KvNumberRef operand, KvNumberRef &value);
    double operand;
    double expected;
    bool domainError;
};

TEST_F(MathHandlers, FunctionsOfOneRealCheckTheirDomain) {
    // Only an operand outside the domain raises the error. A NaN operand passes through silently,
    // ln of 0 is minus infinity without an error, and sqrt of -1 and tan of infinity give NaN
    // without one.
    const RealFunctionCase cases[] = {
        {"ln of -1", KvMathEvalNaturalLogReal, KvMathEvalNaturalLogNumber, -1, kNaN, true},
        {"ln of NaN", KvMathEvalNaturalLogReal, KvMathEvalNaturalLogNumber, kNaN, kNaN, false},
        {"ln of 0", KvMathEvalNaturalLogReal, KvMathEvalNaturalLogNumber, 0, -kInfinity, false},
        {"log10 of -1", KvMathEvalBase10LogReal, KvMathEvalBase10LogNumber, -1, kNaN, true},
        {"log10 of 1000", KvMathEvalBase10LogReal, KvMathEvalBase10LogNumber, 1000, 3, false},
        {"asin of 2", KvMathEvalAsinReal, KvMathEvalAsinNumber, 2, kNaN, true},
        {"asin of NaN", KvMathEvalAsinReal, KvMathEvalAsinNumber, kNaN, kNaN, false},
        {"acos of -2", KvMathEvalAcosReal, KvMathEvalAcosNumber, -2, kNaN, true},
        {"acos of 1", KvMathEvalAcosReal, KvMathEvalAcosNumber, 1, 0, false},
        {"sqrt of -1", KvMathEvalSqrtReal, KvMathEvalSqrtNumber, -1, kNaN, false},
        {"sqrt of 9", KvMathEvalSqrtReal, KvMathEvalSqrtNumber, 9, 3, false},
        {"exp of 0", KvMathEvalExpReal, KvMathEvalExpNumber, 0, 1, false},
        {"sin of 0", KvMathEvalSinReal, KvMathEvalSinNumber, 0, 0, false},
        {"cos of 0", KvMathEvalCosReal, KvMathEvalCosNumber, 0, 1, false},
        {"tan of infinity", KvMathEvalTanReal, KvMathEvalTanNumber, kInfinity, kNaN, false},
        {"atan of infinity", KvMathEvalAtanReal, KvMathEvalAtanNumber, kInfinity, M_PI / 2, false},
    };
    for (const RealFunctionCase &row : cases) {
        SCOPED_TRACE(row.what);
        double value = kUnwrittenReal;
        row.real(row.operand, value);
        // The Real member writes its NaN before it throws.
        EXPECT_EQ(RealReading(row.expected), RealReading(value));
        if (row.domainError)
            ExpectDomainError();

        KvAutoNumber operand = Real(row.operand);
        KvAutoNumber number;
        row.number(operand, number.OutRef());
        // Unlike the real form, which still writes its NaN, the number form leaves its output null
        // here. The continue skips the assertion that there is a number.
        if (row.domainError) {
            EXPECT_EQ(nullptr, number.Get());
            ExpectDomainError();
            continue;
        }
        ASSERT_TRUE(number);
        EXPECT_EQ(RealReading(row.expected), Read(number));
    }
}

TEST_F(MathHandlers, PowersAndTheTwoArgumentArctangent) {
    // A negative base with a fractional exponent is the one domain error here. 0 to the power -1
    // is infinity without an error, and NaN to the power 0 is 1, as for the C pow function.
    struct {
        double left, right, expected;
        bool domainError;
    } cases[] = {
        {2, 10, 1024, false},
        {0, -1, kInfinity, false},
        {-8, 1.0 / 3, kNaN, true},
        {kNaN, 0, 1, false},
        {kNaN, 2, kNaN, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(testing::Message() << row.left << " to the power " << row.right);
        double value = kUnwrittenReal;
        KvMathEvalRealToPowerOfReal(row.left, row.right, value);
        // Compared as readings because some rows expect NaN, and a NaN double is not equal to
        // itself.
        EXPECT_EQ(RealReading(row.expected), RealReading(value));
        if (row.domainError)
            ExpectDomainError();
        KvAutoNumber number;
        KvMathEvalNumberToPowerOfNumber(Real(row.left), Real(row.right), number.OutRef());
        if (row.domainError) {
            EXPECT_EQ(nullptr, number.Get());
            ExpectDomainError();
        } else {
            ASSERT_TRUE(number);
            EXPECT_EQ(RealReading(row.expected), Read(number));
        }
    }
    double angle = 0;
    // The order is y, then x: the point (-1, 1) lies at 3π/4, whereas swapped arguments would give
    // -π/4.
    KvMathEvalAtan2Real(1, -1, angle);
    EXPECT_DOUBLE_EQ(3 * M_PI / 4, angle);
    KvAutoNumber number;
    KvMathEvalAtan2Number(Integer(1), Integer(-1), number.OutRef());
    EXPECT_EQ(RealReading(angle), Read(number));
}

TEST_F(MathHandlers, AbsAndTruncKeepTheRepresentation) {
    int32_t integer = 0;
    KvMathEvalAbsInteger(-5, integer);
    EXPECT_EQ(5, integer);
    // INT_MIN has no positive counterpart in 32 bits, so the integer form gives it back unchanged.
    // The number form below moves to the real 2147483648 instead.
    KvMathEvalAbsInteger(INT_MIN, integer);
    EXPECT_EQ(INT_MIN, integer);
    KvMathEvalTruncInteger(-7, integer);
    EXPECT_EQ(-7, integer);
    double real = 0;
    KvMathEvalAbsReal(-0.0, real);
    // -0.0 and 0.0 compare equal, so only the sign bit shows that the minus was dropped.
    EXPECT_FALSE(std::signbit(real));
    // Truncation goes towards zero for both signs: -2.7 gives -2, where floor would give -3.
    KvMathEvalTruncReal(-2.7, real);
    EXPECT_EQ(-2, real);
    KvMathEvalTruncReal(2.7, real);
    EXPECT_EQ(2, real);

    // Integers stay integers and reals stay reals; the absolute value of INT_MIN is the one row
    // that changes kind.
    struct {
        void (*handler)(KvNumberRef operand, KvNumberRef &value);
        KvAutoNumber operand;
        NumberReading expected;
    } cases[] = {
        {KvMathEvalAbsNumber, Integer(-5), IntegerReading(5)},
        {KvMathEvalAbsNumber, Integer(INT_MIN), RealReading(2147483648.0)},
        {KvMathEvalAbsNumber, Real(-2.5), RealReading(2.5)},
        {KvMathEvalTruncNumber, Real(-2.7), RealReading(-2)},
        {KvMathEvalTruncNumber, Integer(-7), IntegerReading(-7)},
    };
    for (auto &row : cases) {
        SCOPED_TRACE(testing::Message() << Read(row.operand));
        KvAutoNumber value;
        row.handler(row.operand, value.OutRef());
        ASSERT_TRUE(value);
        EXPECT_EQ(row.expected, Read(value));
    }
}

TEST_F(MathHandlers, MinAndMaxTakeRightUnlessLeftWins) {
    int32_t integer = 0;
    KvMathEvalMinInteger(-1, 1, integer);
    EXPECT_EQ(-1, integer);
    KvMathEvalMaxInteger(-1, 1, integer);
    EXPECT_EQ(1, integer);
    double real = 0;
    // Comparing with NaN is false either way, so a NaN on the left never wins and the right
    // operand, 3, is the result of both.
    KvMathEvalMinReal(kNaN, 3, real);
    EXPECT_EQ(3, real);
    KvMathEvalMaxReal(kNaN, 3, real);
    EXPECT_EQ(3, real);
    KvMathEvalMaxReal(4, 3, real);
    EXPECT_EQ(4, real);
    KvAutoNumber number;
    // The number forms answer with a real even when both operands are integers.
    KvMathEvalMinNumber(Integer(2), Integer(5), number.OutRef());
    EXPECT_EQ(RealReading(2), Read(number));
    KvMathEvalMaxNumber(Integer(2), Integer(5), number.OutRef());
    EXPECT_EQ(RealReading(5), Read(number));
}

TEST_F(MathHandlers, MinAndMaxOfAListWantNumbers) {
    // An empty error text marks a row that succeeds. The text "2" is not converted, so one such
    // element makes the whole list fail, and an empty list has an error of its own.
    struct {
        KvAutoProperList list;
        double min, max;
        const char *error;
    } cases[] = {
        {ListOf({Integer(3), Integer(1), Integer(2)}), 1, 3, ""},
        {ListOf({Real(-0.5)}), -0.5, -0.5, ""},
        {ListOf({}), 0, 0, "list must be non-empty"},
        {ListOf({Integer(1), Text("2")}), 0, 0, "list must be numeric"},
    };
    for (auto &row : cases) {
        SCOPED_TRACE(row.error);
        KvNumberRef min = nullptr;
        KvNumberRef max = nullptr;
        KvMathEvalMinList(row.list, min);
        // Taken before the maximum is asked for, so that each handler's error is checked
        // separately.
        std::string minError = CaughtReason();
        KvMathEvalMaxList(row.list, max);
        EXPECT_EQ(row.error, minError);
        EXPECT_EQ(row.error, CaughtReason());
        // After an error both outputs must still be null, so there is nothing to read or release.
        if (*row.error != '\0') {
            EXPECT_EQ(nullptr, min);
            EXPECT_EQ(nullptr, max);
            continue;
        }
        EXPECT_EQ(RealReading(row.min), Read(min));
        EXPECT_EQ(RealReading(row.max), Read(max));
        KvValueRelease(min);
        KvValueRelease(max);
    }
}

TEST_F(MathHandlers, RandomRealsLieInTheHalfOpenUnitInterval) {
    for (int i = 0; i < 1000; i++) {
        // Starts outside the interval, so a call that wrote nothing fails the first assertion.
        double value = -1;
        KvMathEvalRandomReal(value);
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
    }
}

struct ToBase10Case {
    const char *text;
    int32_t base;
    int32_t expected;
    const char *error;
};

TEST_F(MathHandlers, TextInABaseBecomesAnInteger) {
    const char *invalid = "integer overflow, or invalid character in source";
    const char *badBase = "source base must be between 2 and 32";
    // The size of the number decides which error is raised. Hexadecimal 80000000 still fits 32
    // unsigned bits but exceeds INT_MAX, so it is "integer overflow"; with a minus it is exactly
    // INT_MIN and passes. 100000000 needs a 33rd bit and gets the invalid text, as do an empty
    // string, a lone sign and a trailing space. "vv" in base 32 is 31 * 32 + 31 = 1023.
    const ToBase10Case cases[] = {
        {"ff", 16, 255, ""},
        {"+Ff", 16, 255, ""},
        {"-80000000", 16, INT_MIN, ""},
        {"7fffffff", 16, INT_MAX, ""},
        {"80000000", 16, 0, "integer overflow"},
        {"-80000001", 16, 0, "integer overflow"},
        {"ffffffff", 16, 0, "integer overflow"},
        {"100000000", 16, 0, invalid},
        {"99999999999", 10, 0, invalid},
        {"vv", 32, 1023, ""},
        {"12", 2, 0, invalid},
        {"1 ", 10, 0, invalid},
        {"", 10, 0, invalid},
        {"-", 10, 0, invalid},
        {"ff", 1, 0, badBase},
        {"ff", 33, 0, badBase},
    };
    for (const ToBase10Case &row : cases) {
        SCOPED_TRACE(testing::Message() << '"' << row.text << "\" in base " << row.base);
        // The rows that fail expect this 0 to be there still.
        int32_t value = 0;
        KvMathEvalConvertToBase10(Text(row.text), row.base, value);
        EXPECT_EQ(row.error, CaughtReason());
        EXPECT_EQ(row.expected, value);
    }
}

struct FromBase10Case {
    int32_t value;
    int32_t base;
    const char *expected;
    const char *error;
};

TEST_F(MathHandlers, IntegersAreWrittenInABase) {
    const char *badBase = "destination base must be between 2 and 32";
    // Digits above 9 are capital letters, up to V for 31 in base 32. A negative value is written
    // as a minus and its magnitude, which for INT_MIN is one more than INT_MAX.
    const FromBase10Case cases[] = {
        {-255, 16, "-FF", ""},
        {0, 2, "0", ""},
        {INT_MIN, 10, "-2147483648", ""},
        {INT_MAX, 2, "1111111111111111111111111111111", ""},
        {31, 32, "V", ""},
        {255, 1, nullptr, badBase},
        {255, 33, nullptr, badBase},
    };
    for (const FromBase10Case &row : cases) {
        SCOPED_TRACE(testing::Message() << row.value << " in base " << row.base);
        KvAutoString value;
        KvMathEvalConvertFromBase10(row.value, row.base, value.OutRef());
        EXPECT_EQ(row.error, CaughtReason());
        // A null expected marks a failing row; it cannot be compared as text, so the output is
        // checked for null instead.
        if (row.expected == nullptr)
            EXPECT_EQ(nullptr, value.Get());
        else
            EXPECT_EQ(row.expected, AsciiOf(value));
    }
}

struct ConvertBaseCase {
    const char *text;
    int32_t source;
    int32_t target;
    const char *expected;
    const char *error;
};

TEST_F(MathHandlers, TextIsConvertedBetweenBasesWithItsSign) {
    const char *invalid = "integer overflow, or invalid character in source";
    // The magnitude may fill 32 unsigned bits, so FFFFFFFF is accepted here although conversion to
    // an integer refuses it. The sign is carried over, except that "-0" becomes plain "0". Bases
    // are checked before the text, the source first: "z" from base 1 to 40 reports the source
    // base, and from 10 to 40 the destination base, not the invalid character.
    const ConvertBaseCase cases[] = {
        {"FFFFFFFF", 16, 10, "4294967295", ""},
        {"100000000", 16, 10, nullptr, invalid},
        {"-ff", 16, 2, "-11111111", ""},
        {"-0", 10, 16, "0", ""},
        {"z", 36, 10, nullptr, "source base must be between 2 and 32"},
        {"z", 10, 40, nullptr, "destination base must be between 2 and 32"},
        {"z", 1, 40, nullptr, "source base must be between 2 and 32"},
        {"g", 16, 10, nullptr, invalid},
    };
    for (const ConvertBaseCase &row : cases) {
        SCOPED_TRACE(row.text);
        KvAutoString value;
        KvMathEvalConvertBase(Text(row.text), row.source, row.target, value.OutRef());
        EXPECT_EQ(row.error, CaughtReason());
        if (row.expected == nullptr)
            EXPECT_EQ(nullptr, value.Get());
        else
            EXPECT_EQ(row.expected, AsciiOf(value));
    }
}

TEST_F(MathHandlers, StartFailsWhenTheTypeCannotBeMadeAndStopReleasesIt) {
    // Stopped, nothing holds the type: its name is free again.
    KvMathBuiltinModuleStop();
    KvAutoTypeInfo named;
    ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(kDomainError), named.OutRef()));
    // The name can be looked up but has no type behind it, which shows that stopping the module
    // let go of its binding.
    EXPECT_FALSE(KvNamedTypeInfoIsBound(named));

    // A name someone else bound cannot be made again.
    ASSERT_TRUE(KvNamedTypeInfoBind(named, kKvStringTypeInfo));
    EXPECT_FALSE(KvMathBuiltinModuleStart());
    // A failed start must leave an error pending. Taking it here also clears it for the calls that
    // follow.
    EXPECT_NE("<nothing pending>", Caught().type);
    // The binding and the reference to the name both have to go before the module can make its own
    // type again.
    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
    named.Reset();
    // Besides being a check, this restores the module for the tests that follow and for the stop
    // at the end of the suite.
    EXPECT_TRUE(KvMathBuiltinModuleStart());
}

// --- the math foundation module ----------------------------------------------

TEST_F(MathHandlers, RoundingGoesToTheNearestWithHalvesAwayFromZero) {
    // Several rows catch rounding done by adding 0.5 and taking the floor. 0.49999999999999994 +
    // 0.5 is rounded to 1 in a double, though the answer is 0. 4503599627370497 is 2^52 + 1, where
    // adding 0.5 would land on the even neighbour ending in 498.
    struct {
        double operand, expected;
    } cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.5, 1},
        {-0.4, -0.0},
        {0.49999999999999994, 0},
        {4503599627370497.0, 4503599627370497.0},
        {-4503599627370497.0, -4503599627370497.0},
        {kInfinity, kInfinity},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(testing::Message() << row.operand);
        double evaluated = 0;
        KvMathFoundationEvalRoundedRealToNearest(row.operand, evaluated);
        double target = row.operand;
        // This form rounds the variable in place, so it works on a copy of the operand.
        KvMathFoundationExecRoundRealToNearest(target);
        KvAutoNumber number;
        KvMathFoundationEvalRoundedNumberToNearest(Real(row.operand), number.OutRef());
        for (double value : {evaluated, target, KvNumberFetchAsReal(number)}) {
            EXPECT_EQ(row.expected, value);
            // -0.4 rounds to -0.0, which equals 0.0, so the sign has to be compared separately.
            EXPECT_EQ(std::signbit(row.expected), std::signbit(value));
        }
        EXPECT_TRUE(KvNumberIsReal(number));
    }
}

TEST_F(MathHandlers, RoundingANumberReplacesItOnlyWhenItChanges) {
    KvAutoNumber held = Integer(3);
    KvNumberRef original = held.Get();
    // The handler may put another number into the variable, so the holder gives up its reference
    // first and gets back whatever is there afterwards. Otherwise it could release a number that
    // had already been replaced.
    KvNumberRef target = held.Take();
    KvMathFoundationExecRoundNumberToNearest(target);
    // 3 is already whole, so the very same number object must remain.
    EXPECT_EQ(original, target);
    held.Reset(target);

    held.Reset(Real(2.5).Take());
    target = held.Take();
    KvMathFoundationExecRoundNumberToNearest(target);
    held.Reset(target);
    EXPECT_EQ(RealReading(3), Read(held));
}

TEST_F(MathHandlers, FloorCeilingAndPi) {
    double value = 0;
    // Floor goes down and ceiling up whatever the sign, so -2.5 gives -3 and -2.
    KvMathFoundationEvalFloorReal(-2.5, value);
    EXPECT_EQ(-3, value);
    KvMathFoundationEvalCeilingReal(-2.5, value);
    EXPECT_EQ(-2, value);
    KvAutoNumber number;
    // An integer operand comes back as a real, although its value does not change.
    KvMathFoundationEvalFloorNumber(Integer(4), number.OutRef());
    EXPECT_EQ(RealReading(4), Read(number));
    KvMathFoundationEvalCeilingNumber(Real(0.1), number.OutRef());
    EXPECT_EQ(RealReading(1), Read(number));

    KvMathFoundationEvalPi(value);
    uint64_t bits = 0;
    // Copying the bytes gives the exact bit pattern without reading a double through an integer
    // pointer. The comparison then allows no rounding difference in pi.
    memcpy(&bits, &value, sizeof bits);
    EXPECT_EQ(0x400921FB54442D18u, bits);
}

} // namespace
