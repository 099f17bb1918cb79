/*
 * Checks date and time conversion from script-level text down to the record beneath it, and the
 * parse errors of the encoding functions. Conversions run through one helper that joins the
 * converted text and the engine result, so a single string shows both the output and any error.
 * Formatting and normalising are also tested directly on records. The expected texts depend on the
 * process running in UTC with the C locale, set before first use, and on a global clock setting
 * that the fixture saves and restores.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/script/exec/date_time.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/expression_test_support.h"
#include "tests/support/test_file_selection.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::MakeText;

// The system zone and locale are taken once, on first use: UTC and C here.
const bool kEnvironment = TestAtFileStart(__FILE__, [] {
    // The final 1 overwrites a value inherited from the shell; otherwise the expected texts would
    // depend on the machine.
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
});

class DateTimeTest : public ExpressionTest {
protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        // Tests change this global freely; TearDown puts the saved value back.
        m_twelveHourTime = g_twelveHourTime;
    }
    void TearDown() override {
        g_twelveHourTime = m_twelveHourTime;
        // The engine result outlives a single conversion, so it is cleared to keep it out of the
        // next test.
        KvEngineResultClear();
        ExpressionTest::TearDown();
    }

    // The converted text, then "|" and the result.
    std::string Convert(const std::string &text, uint32_t from, uint32_t fromSecond, uint32_t to, uint32_t toSecond) {
        KvAutoString source(MakeText(text));
        KvAutoString converted;
        // Planted so that an untouched result shows up. A row expecting nothing after the bar
        // passes only if the conversion cleared this text.
        KvEngineResultSetCString("stale");
        KvDateTimeExecConvert(context, source, from, fromSecond, to, toSecond, converted.OutRef());
        KvAutoString result;
        // A null result is left as the empty string, and any other value, such as a number of
        // seconds, is turned into text first.
        KvValueRef held = KvEngineResultGet();
        if (held != nullptr)
            context.coerceToString(held, result.OutRef());
        return Ascii(converted) + "|" + (result.Get() != nullptr ? Ascii(result) : "");
    }

private:
    bool m_twelveHourTime = true;
};

// Added to a date or time form to ask for its English variant.
constexpr uint32_t kEnglish = kKvDateFormEnglish;

TEST_F(DateTimeTest, ConvertsBetweenForms) {
    g_twelveHourTime = true;
    // A second form of 0 means there is none; otherwise it names the time that follows the date.
    struct Row {
        const char *text;
        uint32_t from, fromSecond, to, toSecond;
        const char *expected;
    };
    // On failure the source text comes back unchanged, with "invalid date" as the result. The last
    // date item is the weekday, counted from Sunday as 1, and is worked out afresh whatever the
    // input says. Offsets are subtracted: 10:00 at +0530 is 04:30 UTC. Fractions are rounded, so
    // 86399.6 becomes 86400, midnight on 2 January 1970. Negative seconds are accepted only when
    // the seconds form is named.
    const Row rows[] = {
        // Two-digit years: below the cutoff (35) this century, else the last.
        {"1/2/24", kEnglish + kKvDateFormShortDate, 0, kKvDateFormDateItems, 0, "2024,1,2,0,0,0,3|"},
        {"1/2/40", kEnglish + kKvDateFormShortDate, 0, kKvDateFormDateItems, 0, "1940,1,2,0,0,0,3|"},
        // dateItems are normalised; the same day as a short date is invalid.
        {"2024,2,30,0,0,0,1", kKvDateFormDateItems, 0, kEnglish + kKvDateFormShortDate, 0, "3/1/24|"},
        {"2024,1,32,0,0,0,1", kKvDateFormDateItems, 0, kEnglish + kKvDateFormLongDate, 0, "Thursday, February 1, 2024|"},
        {"2024,13,1,0,0,0,1", kKvDateFormDateItems, 0, kEnglish + kKvDateFormShortDate, 0, "1/1/25|"},
        {"2/30/24", kEnglish + kKvDateFormShortDate, 0, kKvDateFormDateItems, 0, "2/30/24|invalid date"},
        // Seconds: the result holds them too.
        {"0", kKvDateFormAny, 0, kKvDateFormSeconds, 0, "0|0"},
        {"1/2/24 3:05 PM", kEnglish + kKvDateFormShortDate, kEnglish + kKvDateFormTime, kKvDateFormDateItems, 0,
         "2024,1,2,15,5,0,3|"},
        {"Tue, 2 Jan 2024 10:00:00 +0530", kKvDateFormAny, 0, kKvDateFormSeconds, 0, "1704169800|1704169800"},
        {"Tue, 2 Jan 2024 10:00:00 +0530", kKvDateFormInternetDate, 0, kKvDateFormInternetDate, 0,
         "Tue, 2 Jan 2024 04:30:00 +0000|"},
        {"0", kKvDateFormSeconds, 0, kKvDateFormInternetDate, 0, "Thu, 1 Jan 1970 00:00:00 +0000|"},
        {"0", kKvDateFormSeconds, 0, kEnglish + kKvDateFormShortDate, kEnglish + kKvDateFormLongTime,
         "1/1/70 12:00:00 AM|"},
        {"0", kKvDateFormSeconds, 0, kEnglish + kKvDateFormAbbreviatedDate, 0, "Thu, Jan 1, 1970|"},
        {"86399.6", kKvDateFormSeconds, 0, kKvDateFormDateItems, 0, "1970,1,2,0,0,0,6|"},
        // The last second of an unspecified form, and the one after it.
        {"32535244799", kKvDateFormAny, 0, kKvDateFormDateItems, 0, "3001,1,1,7,59,59,5|"},
        {"32535244800", kKvDateFormAny, 0, kKvDateFormDateItems, 0, "32535244800|invalid date"},
        {"-1", kKvDateFormAny, 0, kKvDateFormDateItems, 0, "-1|invalid date"},
        {"-1", kKvDateFormSeconds, 0, kKvDateFormDateItems, 0, "1969,12,31,23,59,59,4|"},
        // Seconds the record cannot hold are no date.
        {"1e300", kKvDateFormSeconds, 0, kKvDateFormDateItems, 0, "1e300|invalid date"},
        {"inf", kKvDateFormSeconds, 0, kKvDateFormDateItems, 0, "inf|invalid date"},
        {"nan", kKvDateFormSeconds, 0, kKvDateFormDateItems, 0, "nan|invalid date"},
        {"", kKvDateFormAny, 0, kKvDateFormSeconds, 0, "|invalid date"},
        {"3:05 PM", kEnglish + kKvDateFormTime, 0, kEnglish + kKvDateFormLongTime, 0, "3:05:00 PM|"},
        {"Jan 2, 2024", kEnglish + kKvDateFormLongDate, 0, kKvDateFormDateItems, 0, "Jan 2, 2024|invalid date"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Convert(row.text, row.from, row.fromSecond, row.to, row.toSecond), row.expected) << row.text;
}

TEST_F(DateTimeTest, TwelveHourTimesPrintOnTheTwentyFourHourClock) {
    // The setting affects only printing: "3:05 PM" is still read as a twelve-hour time and comes
    // out as 15:05, and 12 AM becomes hour 00.
    g_twelveHourTime = false;
    EXPECT_EQ(Convert("3:05 PM", kEnglish + kKvDateFormTime, 0, kEnglish + kKvDateFormTime, 0), "15:05|");
    EXPECT_EQ(Convert("12:00 AM", kEnglish + kKvDateFormTime, 0, kEnglish + kKvDateFormLongTime, 0), "00:00:00|");
}

TEST_F(DateTimeTest, MissingFieldsComeFromToday) {
    time_t now = time(nullptr);
    tm today;
    // UTC is used here because the conversion also runs in UTC; local time could give another year
    // around New Year.
    gmtime_r(&now, &today);
    std::string year = std::to_string(today.tm_year + 1900);
    // Eleven characters cover the year, month and day with their commas, as in "2024,12,25,". The
    // time and weekday after them are not compared.
    EXPECT_EQ(Convert("12/25", kEnglish + kKvDateFormShortDate, 0, kKvDateFormDateItems, 0).substr(0, 11),
              year + ",12,25,");
    std::string date = Convert("3:05 PM", kEnglish + kKvDateFormTime, 0, kKvDateFormDateItems, 0);
    EXPECT_EQ(date.substr(0, date.find(',')), year);
}

TEST_F(DateTimeTest, ZoneOffsetsPrintAsSignedHoursAndMinutes) {
    // The last field is the zone offset in minutes: 330 is 5 hours 30 minutes, printed as +0530.
    KvDateTimeRecord record = {2024, 1, 2, 3, 4, 5, 330};
    KvAutoString text;
    ASSERT_TRUE(KvDateTimeFormatWithFormat(KvDateLocaleGetDefault(), record, KvSTR("%z %%"), text.OutRef()));
    EXPECT_EQ(Ascii(text), "+0530 %");
    record.bias = -330;
    ASSERT_TRUE(KvDateTimeFormatWithFormat(KvDateLocaleGetDefault(), record, KvSTR("%z|%I %p|%#H|%J"),
                                           text.OutRef()));
    EXPECT_EQ(Ascii(text), "-0530|03 AM|3|03");
}

TEST_F(DateTimeTest, RecordArithmetic) {
    struct Row {
        KvDateTimeRecord in;
        KvDateTimeRecord out;
    };
    // Fields out of range carry or borrow. Month 0 of 2024 is December 2023, and day 0 of that is
    // the day before the 1st, so 30 November 2023. 146097 days are 400 Gregorian years, so three
    // times that moves 2000 to 3200.
    const Row rows[] = {
        {{2024, 1, 32, 0, 0, 0, 0}, {2024, 2, 1, 0, 0, 0, 0}},
        {{2024, 13, 1, 0, 0, 0, 0}, {2025, 1, 1, 0, 0, 0, 0}},
        {{2024, 2, 30, 0, 0, 0, 0}, {2024, 3, 1, 0, 0, 0, 0}},
        {{2023, 2, 29, 0, 0, 0, 0}, {2023, 3, 1, 0, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, -1, 0}, {2023, 12, 31, 23, 59, 59, 0}},
        {{2024, 0, 0, 0, 0, 0, 0}, {2023, 11, 30, 0, 0, 0, 0}},
        {{2000, 1, 1, 0, 0, 86400 * 3, 0}, {2000, 1, 4, 0, 0, 0, 0}},
        {{2000, 1, 1 + 146097 * 3, 0, 0, 0, 0}, {3200, 1, 1, 0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        // normalize changes the record in place, so it works on a copy of the constant row.
        KvDateTimeRecord record = row.in;
        record.normalize();
        EXPECT_EQ(record.year, row.out.year);
        EXPECT_EQ(record.month, row.out.month);
        EXPECT_EQ(record.day, row.out.day);
        EXPECT_EQ(record.hour, row.out.hour);
        EXPECT_EQ(record.minute, row.out.minute);
        EXPECT_EQ(record.second, row.out.second);
        EXPECT_TRUE(record.isValid());
    }
    // 2000 divides by 400 and is a leap year; 1900 divides by 100 but not by 400 and is not.
    EXPECT_TRUE(KvDateTimeIsLeapYear(2000));
    EXPECT_FALSE(KvDateTimeIsLeapYear(1900));
    EXPECT_TRUE(KvDateTimeIsLeapYear(2024));
    // Weekdays run from 1 for Sunday, so Thursday, 1 January 1970, gives 5. The extra parentheses
    // stop the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((KvDateTimeRecord{2007, 4, 8, 0, 0, 0, 0}.weekday()), 1);
    EXPECT_EQ((KvDateTimeRecord{1970, 1, 1, 0, 0, 0, 0}.weekday()), 5);
    // isValid judges the fields as they stand and does not normalise them first, so 30 February
    // and second 60 are both refused.
    EXPECT_FALSE((KvDateTimeRecord{2024, 2, 30, 0, 0, 0, 0}.isValid()));
    EXPECT_FALSE((KvDateTimeRecord{2024, 1, 1, 0, 0, 60, 0}.isValid()));
}

// The nodes of the encoding family list their own parse errors.
TEST_F(DateTimeTest, EncodingFunctionParseErrors) {
    struct Row {
        const char *text;
        const char *expected;
    };
    // A wrong argument count is caught while parsing, with a number that depends on the function;
    // uniEncode and uniDecode share 432. uuid("md5") has an accepted count, so it parses and fails
    // only when run. The valid calls show that the same functions still evaluate.
    const Row rows[] = {
        {"baseConvert(255, 10)", "parse error 27"},
        {"baseConvert(255, 10, 16)", "FF"},
        {"binaryDecode()", "parse error 28"},
        {"binaryEncode()", "parse error 29"},
        {"uniEncode()", "parse error 432"},
        {"uniDecode(1, 2, 3)", "parse error 432"},
        {"arrayEncode()", "parse error 477"},
        {"uuid(1, 2)", "parse error 524"},
        {"uuid(1, 2, 3, 4)", "parse error 524"},
        {"uuid(\"md5\")", "execution error 784"},
        {"textDecode()", "parse error 542"},
        {"textEncode()", "parse error 543"},
        {"normalizeText(\"a\")", "parse error 544"},
        {"codepointProperty(\"a\")", "parse error 545"},
        {"messageDigest(\"a\")", "parse error 578"},
        {"messageDigest(\"a\", \"md5\", 1)", "parse error 578"},
        {"the number of chars of textEncode(\"abc\")", "3"},
        {"normalizeText(\"abc\", \"NFC\")", "abc"},
    };
    // Evaluate returns errors as text too, so one comparison serves both failing and working rows.
    for (const Row &row : rows)
        EXPECT_EQ(Evaluate(row.text), row.expected) << row.text;
}

} // namespace
