// Numbers: creation forms, fetches (with their range checks), comparison and
// parsing from text.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/kv_error.h"
#include "tests/support/value_test_support.h"

namespace {

using namespace value_test;

// Pins down how numbers are made, read back, compared and parsed. The parsing tests are tables of
// text, expected form and value whose results go through ExpectParsed, which checks the number and
// also releases it. Refused text is an ordinary outcome: the call returns false and no error is
// pending. Reading back as an integer rounds and clamps instead of failing, except for the strict
// fetch, which refuses what is not a whole number in range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer and Real name the stored form, not the kind of value: 3000000000 is a whole number but
// does not fit an int32, so it is expected as Real.
enum class Parsed { Fails, Integer, Real };

// The expected value is a double because that holds every int32 exactly and so serves both forms.
// It is not looked at when the form is Fails.
struct ParseCase {
    const char *text;
    Parsed form;
    double value;
};

// The number is read after the parse ran, whatever order arguments take.
void ExpectParsed(bool parsed, KvNumberRef &number, Parsed form, double value) {
    // Checked before the form is looked at, so it holds for refused text as well as for parsed
    // text.
    EXPECT_FALSE(KvErrorIsPending());
    if (form == Parsed::Fails) {
        EXPECT_FALSE(parsed);
        return;
    }
    // Leaves this helper on failure, so a number that was not made is neither read nor released.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(KvNumberIsReal(number), form == Parsed::Real);
    // Exact equality is meant: the text must give the very double the compiler made from the
    // literal in the table.
    EXPECT_EQ(KvNumberFetchAsReal(number), value);
    // The helper takes over the reference, which lets callers use the same variable for their next
    // parse.
    KvValueRelease(number);
}

TEST(Number, ParseTheWholeText) {
    // Space is accepted before a number but not after it. A real too large or too small for a
    // double, such as 1e999 or 1e-999, is refused instead of becoming infinity or zero.
    const ParseCase cases[] = {
        {"12", Parsed::Integer, 12},
        {" 12", Parsed::Integer, 12},
        {"12 ", Parsed::Fails, 0},
        {"-7", Parsed::Integer, -7},
        {"+5", Parsed::Integer, 5},
        {"0x1F", Parsed::Integer, 31},
        {"0X1f", Parsed::Integer, 31},
        {"0x", Parsed::Fails, 0},
        {"0xZZ", Parsed::Fails, 0},
        // Hexadecimal never falls back to a real.
        {"0xFFFFFFFF", Parsed::Fails, 0},
        {"1.5", Parsed::Real, 1.5},
        {"-2147483648", Parsed::Integer, -2147483648.0},
        {"2147483647", Parsed::Integer, 2147483647.0},
        // Past int32 (long is wider here) the text is still a real.
        {"2147483648", Parsed::Real, 2147483648.0},
        {"3000000000", Parsed::Real, 3000000000.0},
        {"-3000000000", Parsed::Real, -3000000000.0},
        {"99999999999999999999", Parsed::Real, 1e20},
        {"1e3", Parsed::Real, 1000},
        {"1e999", Parsed::Fails, 0},
        {"1e-999", Parsed::Fails, 0},
        {"abc", Parsed::Fails, 0},
        {"", Parsed::Fails, 0},
        {" ", Parsed::Fails, 0},
    };
    for (const auto &c : cases) {
        // Puts the text into failure messages that come from inside ExpectParsed, which does not
        // know it.
        SCOPED_TRACE(c.text);
        KvNumberRef number = nullptr;
        ExpectParsed(KvNumberParse(Text(c.text), number), number, c.form, c.value);
    }
}

TEST(Number, ParseIntegerRefusesRealsAndHexadecimal) {
    // The integer parse has no real to fall back on, so 3000000000 fails here although
    // KvNumberParse accepts it.
    const ParseCase cases[] = {
        {"-7", Parsed::Integer, -7},
        {"0x1F", Parsed::Fails, 0},
        {"1.5", Parsed::Fails, 0},
        {"3000000000", Parsed::Fails, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        KvNumberRef number = nullptr;
        ExpectParsed(KvNumberParseInteger(Text(c.text), number), number, c.form, c.value);
    }
}

TEST(Number, ParseUnicodeText) {
    const struct {
        std::u16string units;
        Parsed form;
        double value;
    } cases[] = {
        {u"12", Parsed::Integer, 12},
        {u"2.25", Parsed::Real, 2.25},
        // A unit without a native form cannot be part of a number.
        {u"1\u4E002", Parsed::Fails, 0},
    };
    for (const auto &c : cases) {
        KvNumberRef number = nullptr;
        ExpectParsed(KvNumberParse(UnicodeText(c.units), number), number, c.form, c.value);
        // The same units once more without a string object around them; the number from the call
        // above has already been released.
        ExpectParsed(KvNumberParseUnicodeChars(c.units.data(), uint32_t(c.units.size()), number), number, c.form,
                     c.value);
    }
}

TEST(Number, ParseARangeOfTheText) {
    // From offset 2 of "ab12cd", two units are "12", while three are "12c" and fail, because the
    // whole range must be a number. A length past the end is cut to what is left, and an offset
    // past the end leaves nothing to parse.
    const struct {
        const char *text;
        uint32_t offset;
        uint32_t length;
        Parsed form;
        double value;
    } cases[] = {
        {"ab12cd", 2, 2, Parsed::Integer, 12},
        {"ab12cd", 2, 3, Parsed::Fails, 0},
        {"ab12", 2, 0xFFFFFFFFu, Parsed::Integer, 12},
        {"ab12", 9, 1, Parsed::Fails, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.offset << "," << c.length);
        KvNumberRef number = nullptr;
        ExpectParsed(KvNumberParseOffset(Text(c.text), c.offset, c.length, number), number, c.form, c.value);
        // A Unicode copy of the text must give the same result for the same offset and length.
        KvAutoString unicode;
        ASSERT_TRUE(KvStringUnicodeCopy(Text(c.text), unicode.OutRef()));
        ExpectParsed(KvNumberParseOffset(unicode, c.offset, c.length, number), number, c.form, c.value);
    }
}

TEST(Number, ParseThePrefixOfTheText) {
    // The used count starts at the offset and includes leading space: "  7 apples" uses 3, two
    // spaces and the digit, and "x3.5y" from offset 1 uses 3 for "3.5".
    const struct {
        const char *text;
        uint32_t offset;
        Parsed form;
        double value;
        uint32_t used;
    } cases[] = {
        {"42abc", 0, Parsed::Integer, 42, 2},
        // A prefix that goes on as a real is not cut at the point.
        {"x3.5y", 1, Parsed::Real, 3.5, 3},
        {"1e3 rest", 0, Parsed::Real, 1000, 3},
        {"3000000000!", 0, Parsed::Real, 3000000000.0, 10},
        {"  7 apples", 0, Parsed::Integer, 7, 3},
        {"0x1Fg", 0, Parsed::Integer, 31, 4},
        {"42abc", 10, Parsed::Fails, 0, 0},
        {"abc", 0, Parsed::Fails, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        KvNumberRef number = nullptr;
        // No case uses 99 units, so a successful parse that forgot to set the count would show.
        uint32_t used = 99;
        bool parsed = KvNumberParseOffsetPartial(Text(c.text), c.offset, used, number);
        // What a failed parse leaves in used is not pinned down.
        if (c.form != Parsed::Fails) {
            EXPECT_EQ(used, c.used);
        }
        ExpectParsed(parsed, number, c.form, c.value);
    }
}

TEST(Number, CreationForms) {
    // A whole value does not turn a real into an integer; the way it was created decides the form.
    EXPECT_TRUE(KvNumberIsReal(Real(3.0)));
    EXPECT_TRUE(KvNumberIsInteger(Integer(3)));
    KvAutoNumber small, large;
    ASSERT_TRUE(KvNumberCreateWithUnsignedInteger(2147483647u, small.OutRef()));
    // 4000000000 is past the int32 range and so is kept as a real. A double holds it exactly, so
    // the unsigned fetch still returns it unchanged.
    ASSERT_TRUE(KvNumberCreateWithUnsignedInteger(4000000000u, large.OutRef()));
    EXPECT_TRUE(KvNumberIsInteger(small));
    EXPECT_FALSE(KvNumberIsInteger(large));
    EXPECT_EQ(KvNumberFetchAsReal(large), 4000000000.0);
    EXPECT_EQ(KvNumberFetchAsUnsignedInteger(large), 4000000000u);
    EXPECT_EQ(KvNumberFetchAsInteger(kKvZero), 0);
    EXPECT_EQ(KvNumberFetchAsInteger(kKvOne), 1);
    EXPECT_EQ(KvNumberFetchAsInteger(kKvMinusOne), -1);
}

TEST(Number, FetchAsIntegerRoundsHalfAwayFromZeroAndStaysInRange) {
    // Halves go away from zero, so -2.5 gives -3. The value 2147483647.6 would round to
    // 2147483648, one past INT_MAX, and is held at INT_MAX; NaN gives 0.
    const struct {
        double real;
        int32_t expected;
    } cases[] = {
        {-2.5, -3}, {2.5, 3}, {2.4, 2}, {-2.4, -2}, {0.0, 0},
        // Out of range and NaN are checked before converting.
        {1e20, INT_MAX}, {-1e20, INT_MIN}, {2147483647.6, INT_MAX}, {kNaN, 0},
        {std::numeric_limits<double>::infinity(), INT_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvNumberFetchAsInteger(Real(c.real)), c.expected) << c.real;
    EXPECT_EQ(KvNumberFetchAsInteger(Integer(INT_MIN)), INT_MIN);
}

TEST(Number, FetchAsUnsignedInteger) {
    // 4294967294.4 rounds to one below the largest value, which shows that clamping does not set
    // in early.
    const struct {
        double real;
        uint32_t expected;
    } cases[] = {{2.5, 3}, {-1.0, 0}, {kNaN, 0}, {5e9, UINT32_MAX}, {4294967294.4, 4294967294u}};
    for (const auto &c : cases)
        EXPECT_EQ(KvNumberFetchAsUnsignedInteger(Real(c.real)), c.expected) << c.real;
    // A negative integer is clamped to zero and does not wrap to 4294967291.
    EXPECT_EQ(KvNumberFetchAsUnsignedInteger(Integer(-5)), 0u);
    EXPECT_EQ(KvNumberFetchAsUnsignedInteger(Integer(5)), 5u);
}

TEST(Number, StrictFetchAsIndex) {
    const struct {
        double real;
        bool fetched;
        int32_t index;
    } cases[] = {{4.0, true, 4}, {-3.0, true, -3}, {4.5, false, 0}, {1e10, false, 0}, {kNaN, false, 0}};
    for (const auto &c : cases) {
        // The 77 must survive a refused fetch: the result is written only on success.
        int32_t index = 77;
        EXPECT_EQ(KvNumberStrictFetchAsIndex(Real(c.real), index), c.fetched) << c.real;
        EXPECT_EQ(index, c.fetched ? c.index : 77) << c.real;
    }
    int32_t index;
    EXPECT_TRUE(KvNumberStrictFetchAsIndex(Integer(-9), index));
    EXPECT_EQ(index, -9);
    // The refusals in the loop above must not have raised an error either.
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(Number, CompareTo) {
    // The first two pairs would overflow an int32 if they were compared by subtracting, as INT_MIN
    // - 1 does. The table owns its numbers, so they live until the loop is done.
    const struct {
        KvAutoNumber left;
        KvAutoNumber right;
        int sign;
    } cases[] = {
        {Integer(INT_MIN), Integer(1), -1},
        {Integer(INT_MAX), Integer(INT_MIN), 1},
        {Integer(3), Real(3.0), 0},
        {Real(2.5), Integer(2), 1},
        {Real(-0.0), Integer(0), 0},
        // Comparison calls NaN equal to every number.
        {Real(kNaN), Integer(1), 0},
    };
    for (const auto &c : cases) {
        int order = KvNumberCompareTo(c.left, c.right);
        // Only the sign of the order is promised, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((order > 0) - (order < 0), c.sign)
            << KvNumberFetchAsReal(c.left) << " vs " << KvNumberFetchAsReal(c.right);
    }
}

} // namespace
