// Integers written and read in a base.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_system.h"
#include "tests/support/system_test_support.h"

namespace {

// Checks the conversion between text and a 32-bit magnitude with a separate sign, for bases 2 to
// 36. Formatting writes capital letters for digits above 9, while parsing takes either case. Both
// calls refuse other bases by returning false, and parsing also sets its error flag.
TEST(SystemNumberBase, FormatsDigitsMostSignificantFirst) {
    struct Case {
        uint32_t magnitude;
        bool negative;
        uint32_t base;
        const char *text;
    };
    // With the sign kept apart, the full unsigned range can be negative, as in -4294967295. Zero
    // still gives one digit.
    const Case cases[] = {
        {255, false, 16, "FF"}, {10, true, 2, "-1010"},         {0, false, 10, "0"},
        {35, false, 36, "Z"},            {4294967295u, false, 2, "11111111111111111111111111111111"},
        {4294967295u, true, 10, "-4294967295"},
    };
    for (const Case &c : cases) {
        KvAuto<KvStringRef> text;
        ASSERT_TRUE(KvNumberFormatInBase(c.magnitude, c.negative, c.base, text.OutRef()));
        EXPECT_EQ(Utf8(text), c.text);
    }
}

TEST(SystemNumberBase, RefusesBasesOutsideTwoToThirtySix) {
    for (uint32_t base : {0u, 1u, 37u}) {
        KvAuto<KvStringRef> text;
        EXPECT_FALSE(KvNumberFormatInBase(5, false, base, text.OutRef()));
        // A refused base is reported through the return value, with no error left pending.
        EXPECT_FALSE(KvErrorIsPending());
        bool negative, error;
        uint32_t value;
        KvAuto<KvStringRef> digits(MakeString("1"));
        EXPECT_FALSE(KvNumberParseInBase(digits, base, negative, value, error));
        EXPECT_TRUE(error);
    }
}

TEST(SystemNumberBase, ParsesSignsDigitsAndLettersOfEitherCase) {
    struct Case {
        const char *text;
        uint32_t base;
        bool parsed;
        bool negative;
        uint32_t value;
    };
    // A lone sign parses as 0, but empty text is refused. In "--1" the first sign is taken and the
    // second is not a digit. "zZ" gives 35 * 36 + 35 = 1295.
    const Case cases[] = {
        {"ff", 16, true, false, 255},
        {"-101", 2, true, true, 5},
        {"+", 10, true, false, 0},
        {"zZ", 36, true, false, 35 * 36 + 35},
        {"12", 2, false, false, 0},
        {"", 10, false, false, 0},
        {"1 2", 10, false, false, 0},
        {"--1", 10, false, true, 0},
        {"\xC3\xA9", 36, false, false, 0},
        // Wraps in 32 bits.
        {"4294967296", 10, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        KvAuto<KvStringRef> text(MakeString(c.text));
        bool negative = false, error = false;
        uint32_t value = 0;
        EXPECT_EQ(KvNumberParseInBase(text, c.base, negative, value, error), c.parsed);
        EXPECT_EQ(error, !c.parsed);
        // The sign and value are compared after a successful parse; for refused text those columns
        // are not checked.
        if (c.parsed) {
            EXPECT_EQ(negative, c.negative);
            EXPECT_EQ(value, c.value);
        }
    }
}

} // namespace
