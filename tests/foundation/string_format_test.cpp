// KvStringFormat: C conversions, "%@" values, argument consumption, failures,
// and the descriptions built on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// Returns a reference that the caller owns; the tests hand it to a KvAutoString or release it
// themselves.
KvStringRef Native(const char *text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithCString(text, string));
    return string;
}

// The length 0xFFFFFFFF stands for the rest of the string. The buffer holds exactly the string's
// length, so the copy relies on the range being clamped to the text.
std::u16string UnitsOf(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, 0xFFFFFFFF}, units.data());
    return units;
}

std::string BytesOf(KvStringRef string) {
    std::string bytes(KvStringGetLength(string), '\0');
    KvStringGetNativeChars(string, KvIndexRange{0, 0xFFFFFFFF}, bytes.data());
    return bytes;
}

// The arguments go straight into a C variadic call and get the default promotions, so a string is
// passed as a raw reference through Get() and not as its holder. A failed format gives "<failed>",
// which makes the comparison fail and avoids reading a null result.
template <typename... Args>
std::string Formatted(const char *format, Args... args) {
    KvStringRef result = nullptr;
    EXPECT_TRUE(KvStringFormat(result, format, args...)) << format;
    if (result == nullptr)
        return "<failed>";
    EXPECT_FALSE(KvStringIsMutable(result));
    std::string text = BytesOf(result);
    KvValueRelease(result);
    return text;
}

// Uses the C library as the reference, so expected text need not be spelled out where it may vary
// by platform. Output beyond 511 characters would be cut off.
template <typename... Args>
std::string Expected(const char *format, Args... args) {
    char buffer[512];
    snprintf(buffer, sizeof(buffer), format, args...);
    return buffer;
}

// The result is released in either case, so a format that wrongly succeeds does not leak its
// string.
template <typename... Args>
bool Fails(const char *format, Args... args) {
    KvStringRef result = nullptr;
    bool ok = KvStringFormat(result, format, args...);
    KvValueRelease(result);
    return !ok;
}

TEST(StringFormat, CConversionsMatchTheCLibrary) {
    EXPECT_EQ("7-ab", Formatted("%d-%s", 7, "ab"));
    // Small integers arrive promoted to int and must be narrowed again: 300 prints as 44 under
    // %hhd and 70000 as 4464 under %hd.
    EXPECT_EQ(Expected("%ld|%lld|%hhd|%hd|%zu|%jd|%td", -5L, 1LL << 40, 300, 70000, size_t(9), intmax_t(-3),
                       ptrdiff_t(4)),
              Formatted("%ld|%lld|%hhd|%hd|%zu|%jd|%td", -5L, 1LL << 40, 300, 70000, size_t(9), intmax_t(-3),
                        ptrdiff_t(4)));
    EXPECT_EQ(Expected("%f|%e|%g|%a|%Lf|%5.2f", 0.1, 1e300, 2.5, 1.0, 3.25L, 3.14159),
              Formatted("%f|%e|%g|%a|%Lf|%5.2f", 0.1, 1e300, 2.5, 1.0, 3.25L, 3.14159));
    // Each star takes an int of its own ahead of the value, so 5 and 42 both belong to the first
    // conversion.
    EXPECT_EQ(Expected("%*d|%-*d|%.*f|%c|%x|%#o|%+i|% d", 5, 42, 4, 7, 2, 1.005, 'z', 255, 8, 3, 4),
              Formatted("%*d|%-*d|%.*f|%c|%x|%#o|%+i|% d", 5, 42, 4, 7, 2, 1.005, 'z', 255, 8, 3, 4));
    EXPECT_EQ(Expected("%ls|%lc|%p|%%", L"wide", wint_t(L'w'), (void *)0x1234),
              Formatted("%ls|%lc|%p|%%", L"wide", wint_t(L'w'), (void *)0x1234));
    // A wide field, to show that output is not bound to a short fixed buffer.
    EXPECT_EQ(std::string(300, ' ') + "1", Formatted("%301d", 1));
}

// Every conversion must take exactly its own argument, or all those after it are misread; the
// mixed rows place a value between integers, doubles and strings to show this. "%%@" is a percent
// sign followed by a plain '@' and takes nothing. Flags, width and precision written as digits
// have no effect on a value.
TEST(StringFormat, ValuesAreTakenInOrderAcrossPieces) {
    KvAutoString b(Native("b"));
    EXPECT_EQ("abc", Formatted("%s%@%s", "a", b.Get(), "c"));
    EXPECT_EQ("1 b 2.500000 x", Formatted("%d %@ %f %s", 1, b.Get(), 2.5, "x"));
    EXPECT_EQ("3|b|4", Formatted("%lld|%@|%Lg", 3LL, b.Get(), 4.0L));
    EXPECT_EQ("%@", Formatted("%%@"));
    EXPECT_EQ("(null)", Formatted("%@", static_cast<KvValueRef>(nullptr)));
    EXPECT_EQ("true", Formatted("%@", kKvTrue));
    EXPECT_EQ("b", Formatted("%5@", b.Get()));
    EXPECT_EQ("b", Formatted("%-08.3@", b.Get()));
    EXPECT_EQ("", Formatted(""));
}

// Before '@' a star takes a pointer to a range, not an int width. Ranges are clamped to the text,
// and the last row must not wrap: 1 + 0xFFFFFFFF is 0 in 32 bits, yet the result runs to the end.
TEST(StringFormat, StarWidthTakesARangeOfTheText) {
    KvAutoString text(Native("abcdef"));
    struct Case {
        KvIndexRange range;
        const char *expected;
    } cases[] = {{{2, 3}, "<cde>"}, {{4, 100}, "<ef>"}, {{9, 1}, "<>"}, {{1, 0xFFFFFFFF}, "<bcdef>"}};
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, Formatted("<%*@>", &c.range, text.Get()));
}

// One value outside the native set is enough to move the whole result to Unicode storage, brackets
// included. Without such a value it stays native.
TEST(StringFormat, UnicodeTextSwitchesTheResult) {
    const char16_t alpha[] = u"\u03B1";
    KvStringRef greek = nullptr;
    ASSERT_TRUE(KvStringCreateWithChars(alpha, 1, greek));
    KvAutoString held(greek);
    KvStringRef result = nullptr;
    ASSERT_TRUE(KvStringFormat(result, "[%@]", greek));
    KvAutoString formatted(result);
    EXPECT_FALSE(KvStringIsNative(formatted));
    EXPECT_EQ(u"[\u03B1]", UnitsOf(formatted));

    KvStringRef native = nullptr;
    ASSERT_TRUE(KvStringFormat(native, "%d-%s", 7, "ab"));
    KvAutoString plain(native);
    EXPECT_TRUE(KvStringIsNative(plain));
}

TEST(StringFormat, MalformedFormatsFail) {
    KvAutoString value(Native("v"));
    EXPECT_TRUE(Fails("100%"));
    EXPECT_TRUE(Fails("%q"));
    // In C, %n stores through its pointer argument instead of printing, and here it is refused.
    EXPECT_TRUE(Fails("%n", nullptr));
    EXPECT_TRUE(Fails("%d %"));
    // A "*" precision has no argument of its own before a value.
    EXPECT_TRUE(Fails("%.*@", 3, value.Get()));
    // The bad conversion comes after a value that has already been handled, and the call must
    // still fail as a whole.
    EXPECT_TRUE(Fails("%@ %y", value.Get()));
    // Windows size prefixes are only known to halvex-win.
    EXPECT_TRUE(Fails("%I64d", 1LL));
}

// The second string shows that %I64d takes a full 64-bit argument, since "next" would otherwise be
// read from the wrong place. Formatted checks with EXPECT and so always returns, which lets the
// Mac record be put back before the comparisons and the tests that follow.
TEST(StringFormat, WindowsSizePrefixes) {
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    std::string wide = Formatted("%I64d|%I32u|%Iu|%I64x", 1LL << 40, 7u, size_t(9), 255LL);
    std::string after = Formatted("%I64d %s", 5LL, "next");
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    EXPECT_EQ(Expected("%lld|%u|%zu|%llx", 1LL << 40, 7u, size_t(9), 255LL), wide);
    EXPECT_EQ("5 next", after);
}

TEST(StringFormat, AppendFormatLeavesTheTargetOnFailure) {
    KvStringRef target = nullptr;
    ASSERT_TRUE(KvStringCreateMutable(0, target));
    KvAutoString held(target);
    ASSERT_TRUE(KvStringAppendNativeChars(target, "n=", 2));
    ASSERT_TRUE(KvStringAppendFormat(target, "%d;", 12));
    // The %d is valid and the lone '%' after it is not. The target must not keep the "13" that
    // could already have been produced.
    EXPECT_FALSE(KvStringAppendFormat(target, "%d%", 13));
    EXPECT_EQ("n=12;", BytesOf(target));
}

// Strings are described in quotes. Reals get six decimals, so -1e-7 rounds to zero but keeps its
// sign, and integers get none. Each copied description is owned by the caller and released before
// the variable is used again.
TEST(StringFormat, Descriptions) {
    KvAutoString text(Native("quote me"));
    KvStringRef description = nullptr;
    ASSERT_TRUE(KvValueCopyDescription(text, description));
    EXPECT_EQ("\"quote me\"", BytesOf(description));
    KvValueRelease(description);

    struct Case {
        double real;
        const char *expected;
    } reals[] = {{0.1, "0.100000"}, {2.5, "2.500000"}, {-1e-7, "-0.000000"}};
    for (const Case &c : reals) {
        KvNumberRef number = nullptr;
        ASSERT_TRUE(KvNumberCreateWithReal(c.real, number));
        ASSERT_TRUE(KvValueCopyDescription(number, description));
        EXPECT_EQ(c.expected, BytesOf(description));
        KvValueRelease(description);
        KvValueRelease(number);
    }
    KvNumberRef integer = nullptr;
    ASSERT_TRUE(KvNumberCreateWithInteger(-42, integer));
    ASSERT_TRUE(KvValueCopyDescription(integer, description));
    EXPECT_EQ("-42", BytesOf(description));
    KvValueRelease(description);
    KvValueRelease(integer);
}

} // namespace
