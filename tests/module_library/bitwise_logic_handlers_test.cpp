// The bitwise and logic modules' handlers.
#include <climits>

#include "modules/library/bitwise_handlers.h"
#include "modules/library/logic_handlers.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

// Preloaded into the output before each shift, so a row that expects both an error and this number
// checks that the refusing handler wrote nothing.
constexpr int32_t kUnwritten = 12345;

class BitwiseHandlers : public HandlerTest {};

struct ShiftCase {
    void (*shift)(int32_t target, uint32_t shift, int32_t &value);
    int32_t target;
    uint32_t count;
    int32_t expected;
    const char *error;
};

// Counts above 31 act as 31: -1 by 100 gives INT_MIN, as by 31, and -8 shifted right by 100 gives
// -1 because the sign fills in. A left shift fails when the result no longer fits the signed
// range: 1 by 30 is 1073741824, but 1 by 31 would be 2147483648, one above INT_MAX.
TEST_F(BitwiseHandlers, ShiftsCapTheCountAndLeftShiftsRefuseToLoseBits) {
    const char *overflow = "overflow in bitwise operation";
    const ShiftCase cases[] = {
        {KvBitwiseEvalBitwiseShiftLeft, 1, 30, 1073741824, ""},
        {KvBitwiseEvalBitwiseShiftLeft, 1, 31, kUnwritten, overflow},
        {KvBitwiseEvalBitwiseShiftLeft, 3, 31, kUnwritten, overflow},
        {KvBitwiseEvalBitwiseShiftLeft, -1, 31, INT_MIN, ""},
        {KvBitwiseEvalBitwiseShiftLeft, -1, 100, INT_MIN, ""},
        {KvBitwiseEvalBitwiseShiftLeft, INT_MIN, 1, kUnwritten, overflow},
        {KvBitwiseEvalBitwiseShiftLeft, 0x40000000, 1, kUnwritten, overflow},
        {KvBitwiseEvalBitwiseShiftLeft, -3, 2, -12, ""},
        {KvBitwiseEvalBitwiseShiftLeft, 7, 0, 7, ""},
        {KvBitwiseEvalBitwiseShiftRight, -8, 100, -1, ""},
        {KvBitwiseEvalBitwiseShiftRight, -8, 1, -4, ""},
        {KvBitwiseEvalBitwiseShiftRight, 8, 1, 4, ""},
        {KvBitwiseEvalBitwiseShiftRight, INT_MAX, 0xFFFFFFFFu, 0, ""},
    };
    for (const ShiftCase &row : cases) {
        SCOPED_TRACE(testing::Message() << row.target << " by " << row.count);
        int32_t value = kUnwritten;
        row.shift(row.target, row.count, value);
        EXPECT_EQ(row.expected, value);
        EXPECT_EQ(row.error, CaughtReason());
    }
}

// Negative operands stand for their 32-bit patterns. -16 is 0xFFFFFFF0, so the And clears only the
// low four bits, which 0x0FF0 has clear already; -1 is all ones, so the Xor inverts 0x55.
TEST_F(BitwiseHandlers, LogicalOperationsWorkOnTheTwosComplementPattern) {
    int32_t value = 0;
    KvBitwiseEvalBitwiseAnd(0x0FF0, -16, value);
    EXPECT_EQ(0x0FF0, value);
    KvBitwiseEvalBitwiseOr(INT_MIN, 1, value);
    EXPECT_EQ(INT_MIN + 1, value);
    KvBitwiseEvalBitwiseXor(-1, 0x55, value);
    EXPECT_EQ(~0x55, value);
    KvBitwiseEvalBitwiseNot(0, value);
    EXPECT_EQ(-1, value);
    KvBitwiseEvalBitwiseNot(INT_MIN, value);
    EXPECT_EQ(INT_MAX, value);
}

class LogicHandlers : public HandlerTest {};

TEST_F(LogicHandlers, BooleansCompareAndInvert) {
    bool value = false;
    KvLogicEvalNot(false, value);
    EXPECT_TRUE(value);
    KvLogicEvalIsEqualTo(true, true, value);
    EXPECT_TRUE(value);
    KvLogicEvalIsEqualTo(true, false, value);
    EXPECT_FALSE(value);
    KvLogicEvalIsNotEqualTo(true, false, value);
    EXPECT_TRUE(value);
}

TEST_F(LogicHandlers, FormattingGivesTheSharedStrings) {
    for (bool operand : {true, false}) {
        // The comparisons below are between references, so both handlers must hand out this very
        // string object; a new string with the same text would fail.
        KvStringRef shared = operand ? kKvTrueString : kKvFalseString;
        KvAutoString evaluated;
        KvLogicEvalBoolFormattedAsString(operand, evaluated.OutRef());
        KvAutoString executed(KvLogicExecFormatBoolAsString(operand));
        EXPECT_EQ(shared, evaluated.Get());
        EXPECT_EQ(shared, executed.Get());
    }
}

// The whole text has to match apart from case: "true " fails because of its trailing space. A word
// that doesn't match gives a null reference, not false, in both the evaluating and the executing
// form.
TEST_F(LogicHandlers, ParsingIgnoresCaseAndGivesNothingForOtherWords) {
    struct {
        const char *text;
        KvBooleanRef expected;
    } cases[] = {
        {"TRUE", kKvTrue}, {"true", kKvTrue}, {"False", kKvFalse}, {"yes", nullptr}, {"", nullptr}, {"true ", nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        KvAutoString text = Text(row.text);
        KvBooleanRef evaluated = nullptr;
        KvLogicEvalStringParsedAsBool(text, evaluated);
        KvBooleanRef executed = KvLogicExecParseStringAsBool(text);
        EXPECT_EQ(row.expected, evaluated);
        EXPECT_EQ(row.expected, executed);
        KvValueRelease(evaluated);
        KvValueRelease(executed);
    }
}

} // namespace
