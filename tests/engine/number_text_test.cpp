/*
 * Turns text into numbers and numbers back into text, mostly through tables of cases that pair an
 * input with the expected result. Some tests build a temporary string with Text. Others pass a
 * Span, which the parser shortens as it reads, so one span can be parsed field after field. The
 * formatting tests compare with fixed text or with what snprintf prints. Refused input matters as
 * much as accepted input, including what the output variables hold after a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/number_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// The function returns a value, so it uses EXPECT_TRUE: a fatal gtest assertion needs a void
// function. A string that can't be created is recorded as a failure and the test carries on.
KvAutoString Text(const char *text) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
    return string;
}

std::string Native(KvStringRef string) {
    return KvStringGetCString(string);
}

// The span borrows the characters and leaves out the terminating zero, so the text has to outlive
// it. The string literals used here do.
KvCharSpan Span(const char *text) {
    return KvCharSpan{text, uint32_t(strlen(text))};
}

struct IntegerCase {
    const char *text;
    bool ok;
    int32_t value;
};

TEST(NumberText, WholeIntegers) {
    // Hexadecimal text may fill all 32 bits and is then read as signed, so 0xFFFFFFFF gives -1,
    // while decimal 2147483648 is one above the largest value and is refused. A fraction passes
    // when it is zero, as in "1.000", but not in "1.5". The value of a refused row is not
    // compared.
    const IntegerCase cases[] = {
        {"0x1F", true, 31},       {"0x", false, 0},          {"-12", true, -12},
        {" 7 ", true, 7},         {"1.000", true, 1},        {"1.5", false, 0},
        {"12abc", false, 0},      {"12 abc", false, 0},      {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"0xFFFFFFFF", true, -1},  {"", false, 0},
        {"-", false, 0},          {".", false, 0},           {"+5", true, 5},
    };
    for (const IntegerCase &c : cases) {
        int32_t value = 0;
        EXPECT_EQ(KvStringToInteger(Text(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(NumberText, RoundingLooksAtTheFirstDecimalOnly) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. "2.49" gives 2 because its first
    // decimal, 4, is below 5. A number too large for 16 bits wraps instead of failing: 70000 -
    // 65536 = 4464.
    const IntegerCase cases[] = {{"2.5", true, 3}, {"-2.5", true, -3}, {"2.49", true, 2}, {"70000", true, 4464}};
    for (const IntegerCase &c : cases) {
        int16_t value = 0;
        EXPECT_EQ(KvStringToInt16(Text(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(NumberText, OctalOnlyWhenAsked) {
    struct Case {
        const char *text;
        bool octal;
        // With octal asked for, "010" is 8, but "09" holds a digit that octal lacks and still
        // gives 9 instead of an error.
        int32_t value;
    } cases[] = {{"010", true, 8}, {"09", true, 9}, {"010", false, 10}};
    for (const Case &c : cases) {
        KvCharSpan span = Span(c.text);
        bool done = false;
        int32_t value = 0;
        EXPECT_TRUE(KvCharsParseInteger(span, '\0', done, false, c.octal, value)) << c.text;
        EXPECT_TRUE(done);
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(NumberText, DelimiterEndsAFieldAndTheSpanAdvances) {
    // The first call consumes "10", the comma and the space after it, which leaves "20". The
    // second call meets the end of the text instead of a comma, still succeeds and leaves the span
    // empty.
    KvCharSpan span = Span("10, 20");
    bool done = false;
    int32_t value = 0;
    ASSERT_TRUE(KvCharsParseInteger(span, ',', done, false, false, value));
    EXPECT_EQ(value, 10);
    EXPECT_EQ(std::string(span.chars, span.length), "20");
    ASSERT_TRUE(KvCharsParseInteger(span, ',', done, false, false, value));
    EXPECT_EQ(value, 20);
    EXPECT_TRUE(span.IsEmpty());
}

TEST(NumberText, CommaLists) {
    int16_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(KvStringToRectangle(Text("1,2,3,4"), a, b, c, d));
    EXPECT_EQ(a + b + c + d, 10);
    // The rectangle conversion stores nothing until the whole list has parsed, so the 99 survives
    // a list of three numbers.
    int16_t untouched = 99;
    EXPECT_FALSE(KvStringToRectangle(Text("1,2,3"), untouched, b, c, d));
    EXPECT_EQ(untouched, 99);
    EXPECT_FALSE(KvStringToRectangle(Text("1,2,3,4,"), a, b, c, d));

    int32_t first = 0, second = 0;
    EXPECT_TRUE(KvStringToIntPair(Text("-3,7"), first, second));
    EXPECT_EQ(first, -3);
    EXPECT_EQ(second, 7);
    // More text may follow the second number of this pair, but a comma after it must be followed
    // by something: "1,2,rest" passes and "1,2," does not.
    EXPECT_TRUE(KvCharsToInt32Pair(Span("1,2,rest"), first, second));
    EXPECT_FALSE(KvCharsToInt32Pair(Span("1,2,"), first, second));

    int32_t q[4] = {0, 0, 0, 0};
    // Unlike the rectangle, the quad stores numbers as it goes. The third field fails, yet 5 and 6
    // have already been written, so a caller can't rely on old values after a failure.
    EXPECT_FALSE(KvStringToInt32Quad(Text("5,6,x"), q[0], q[1], q[2], q[3]));
    EXPECT_EQ(q[0], 5);
    EXPECT_EQ(q[1], 6);
}

TEST(NumberText, Reals) {
    struct Case {
        const char *text;
        bool ok;
        double value;
    } cases[] = {{"1.5e3", true, 1500}, {"5-3", false, 0}, {"0xg", false, 0}, {"42", true, 42}, {" .25", true, 0.25}};
    // A sign inside the number is refused unless it belongs to an exponent, and a hexadecimal
    // prefix needs a digit after it.
    for (const auto &c : cases) {
        KvCharSpan span = Span(c.text);
        bool done = false;
        double value = 0;
        EXPECT_EQ(KvCharsParseReal(span, '\0', done, false, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    // The variable is shared by both calls on purpose: after "2.5x" is refused it must still read
    // 2.5, not 0.
    double value = 0;
    EXPECT_TRUE(KvStringToRealEx(Text("2.5 "), value, false));
    EXPECT_FALSE(KvStringToRealEx(Text("2.5x"), value, false));
    EXPECT_DOUBLE_EQ(value, 2.5);
}

TEST(NumberText, Booleans) {
    bool value = false;
    // Letter case is ignored, but a trailing space makes the text unknown.
    EXPECT_TRUE(KvStringToBoolean(Text("TRUE"), value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(KvStringToBoolean(Text("False"), value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(KvStringToBoolean(Text("true "), value));
}

TEST(NumberText, RealFormatting) {
    struct Case {
        double value;
        KvNumberFormat format;
        const char *text;
    } cases[] = {
        {3.5, kKvDefaultNumberFormat, "3.5"},     {100, kKvDefaultNumberFormat, "100"},
        {1.0 / 3, kKvDefaultNumberFormat, "0.333333"}, {-0.0000001, kKvDefaultNumberFormat, "0"},
        {-0.0001, {4, 2, 0}, "0"},                {2.5, {4, 2, 2}, "2.50"},
        {2.5, {8, 2, 2}, "00002.50"},             {0.0, {1, 0, 0}, "0"},
        {1e6, kKvDefaultNumberFormat, "1000000"}, {-1.25, kKvDefaultNumberFormat, "-1.25"},
        {3.5, {5, 2, 0}, "03.5"},
    };
    // Length is the least width and counts the point, so 2.5 in {8, 2, 2} becomes "00002.50".
    // Padding comes before zeros are stripped: 3.5 in {5, 2, 0} is first "03.50" and then "03.5".
    for (const Case &c : cases) {
        KvAutoString text;
        ASSERT_TRUE(KvRealFormatAsString(c.value, c.format.length, c.format.maximumDecimals,
                                         c.format.minimumDecimals, text.OutRef()));
        EXPECT_EQ(Native(text), c.text) << c.value;
        // The string keeps the number it was made from. One third reads "0.333333", yet the cached
        // value must equal the original double exactly, which parsing the text could not give.
        double cached = 0;
        EXPECT_TRUE(KvStringGetNumericValue(text, cached));
        EXPECT_EQ(cached, c.value);
    }
}

// Whole numbers skip the floating-point printer: each must read exactly as
// the printed, zero-stripped text of the same format.
TEST(NumberText, WholeNumbersMatchThePrintedForm) {
    const double values[] = {0.0, -0.0, 1, -1, 7, 10, -10, 99, 123456, -2147483648.0, 4294967296.0,
                             999999999999999.0, -999999999999999.0, 1e15, 1e300, -3e20};
    const KvNumberFormat formats[] = {kKvDefaultNumberFormat, {1, 0, 0}, {4, 2, 2}, {8, 2, 2}, {12, 0, 0},
                                      {3, 2, 1}, {5, 3, 1}, {2, 0, 0}};
    for (double value : values) {
        for (const KvNumberFormat &format : formats) {
            // 1e300 takes 301 digits before the point, hence the large buffer.
            char printed[512];
            snprintf(printed, sizeof printed, "%0*.*f", int(format.length), int(format.maximumDecimals), value);
            std::string expected = printed;
            KvRealStripZeros(expected, format.maximumDecimals, format.minimumDecimals);
            // A value that prints as zero loses its minus sign: "-0.00" becomes "0.00". In "-10"
            // the search finds the 1, so the sign stays.
            if (expected.size() > 1 && expected[0] == '-' &&
                expected.find_first_not_of("0.", 1) == std::string::npos)
                expected.erase(0, 1);
            std::string text;
            KvRealFormat(text, value, format.length, format.maximumDecimals, format.minimumDecimals);
            EXPECT_EQ(text, expected) << value << " in " << format.length << "." << format.maximumDecimals;
        }
    }
}

// The digit writers against the C library at each count of digits.
TEST(NumberText, IntegerAndWholeDigitsMatchPrintf) {
    const int32_t integers[] = {0, 1, -1, 9, 10, -10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 1234567,
                                -98765432, 999999999, 1000000000, INT32_MAX, INT32_MIN};
    for (int32_t value : integers) {
        // The longest text, that of INT32_MIN, has 11 characters. The writer returns the length,
        // which is what bounds the string built from chars.
        char chars[12], printed[16];
        snprintf(printed, sizeof printed, "%d", value);
        EXPECT_EQ(std::string(chars, KvIntegerFormat(chars, value)), printed);
    }
    // The values lie on both sides of powers of ten and of 2 to the 32nd, where the number of
    // digits or the width of the integer changes.
    const double wholes[] = {1, -1, 9, 10, 99, 100, -999, 1000, 9999, 10000, 4294967295.0, 4294967296.0,
                             -4294967297.0, 12345678901234.0, 999999999999999.0, -999999999999999.0};
    for (double value : wholes) {
        char chars[24], printed[32];
        snprintf(printed, sizeof printed, "%.0f", value);
        EXPECT_EQ(std::string(chars, KvRealFormatWhole(chars, value, 0, 6, 0)), printed);
    }
}

TEST(NumberText, NumberFormatTextRoundTrips) {
    struct Case {
        const char *text;
        KvNumberFormat format;
    } cases[] = {{"0.######", {8, 6, 0}}, {"0.00", {4, 2, 2}}, {"0", {1, 0, 0}}, {".00", {3, 2, 2}}, {"0.0##", {5, 3, 1}},
                 {"0.0###", {6, 4, 1}}};
    // Length counts the characters of the pattern, '0' marks a decimal that is kept and '#' one
    // that may be dropped. "0.0##" therefore has length 5, at most 3 decimals and at least 1.
    for (const Case &c : cases) {
        uint16_t length, maximum, minimum;
        ASSERT_TRUE(KvNumberFormatParse(Text(c.text), length, maximum, minimum));
        EXPECT_EQ(length, c.format.length) << c.text;
        EXPECT_EQ(maximum, c.format.maximumDecimals) << c.text;
        EXPECT_EQ(minimum, c.format.minimumDecimals) << c.text;
        KvAutoString back;
        ASSERT_TRUE(KvNumberFormatToString(length, maximum, minimum, back.OutRef()));
        EXPECT_EQ(Native(back), c.text);
    }
}

TEST(NumberText, WrapAndExtended) {
    // Wrapping counts from 1 up to the divisor, so 3 in 3 stays 3 and does not become 0. The sign
    // follows the first argument: 4 in -3 gives 1.
    EXPECT_EQ(KvRealWrap(5, 3), 2);
    EXPECT_EQ(KvRealWrap(3, 3), 3);
    EXPECT_EQ(KvRealWrap(-2, 3), -2);
    EXPECT_EQ(KvRealWrap(4, -3), 1);

    // 44100 Hz as AIFF stores it.
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(KvExtendedToReal(rate), 44100.0);
    const uint8_t negative_zero[10] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Negative zero compares equal to zero, so the sign bit is tested instead of the value.
    EXPECT_TRUE(std::signbit(KvExtendedToReal(negative_zero)));
    const uint8_t infinity[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(KvExtendedToReal(infinity)));
}

} // namespace
