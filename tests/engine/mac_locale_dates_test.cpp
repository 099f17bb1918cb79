/*
 * Checks how the macOS platform layer turns the system's locale, time zone and strings into the
 * engine's own forms. The environment is fixed before the tests run, because the locale record and
 * the zone are read once and then kept. On that footing the tests compare the record's format
 * strings, convert dates between local and universal time, and carry CFString text into engine
 * strings. The last test needs no locale: it feeds date patterns straight to the converter and
 * compares the format strings that come out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/date_platform.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/macos/engine/mac_cf_bridge.h"
#include "platform/macos/engine/mac_date_locale.h"
#include "platform/macos/standin/cf_standin.h"
#include "tests/support/expression_test_support.h"
#include "tests/support/test_file_selection.h"

namespace {

using expression_test::Ascii;

// The record and the zone are taken once, on first use: en_US two hours
// east of GMT here.
const bool kEnvironment = TestAtFileStart(__FILE__, [] {
    // POSIX zone names count westward, so the minus sign in Etc/GMT-2 means two hours ahead of
    // GMT.
    setenv("TZ", "Etc/GMT-2", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
});

TEST(MacLocaleDates, UnitedStatesRecord) {
    const KvDateLocale &locale = KvPlatformGetDateLocale();
    // Each row's slot is the start of a block plus an offset: weekdays start at Sunday, so +6 is
    // Saturday, and abbreviated months start at January, so +11 is Dec.
    struct Row {
        uint32_t slot;
        const char *text;
    };
    // ICU's narrow no-break space before the designator reads as a space.
    const Row rows[] = {
        {kKvDateLocaleWeekdays, "Sunday"},
        {kKvDateLocaleWeekdays + 6, "Saturday"},
        {kKvDateLocaleAbbreviatedWeekdays + 1, "Mon"},
        {kKvDateLocaleMonths, "January"},
        {kKvDateLocaleAbbreviatedMonths + 11, "Dec"},
        {kKvDateLocaleShortDate, "^%#m/%#d/%y"},
        {kKvDateLocaleAbbreviatedDate, "%a, %b %#d, %Y"},
        {kKvDateLocaleLongDate, "%A, %B %#d, %Y"},
        {kKvDateLocaleShort12HourTime, "!%#I:%M %p"},
        {kKvDateLocaleLong12HourTime, "!%#I:%M:%S %p"},
        {kKvDateLocaleShort24HourTime, "!%#I:%M %p"},
        {kKvDateLocaleLong24HourTime, "!%#I:%M:%S %p"},
        {kKvDateLocaleMorning, "AM"},
        {kKvDateLocaleAfternoon, "PM"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Ascii(locale.slots[row.slot]), row.text) << row.slot;
}

TEST(MacLocaleDates, LocalAndUniversalInAZoneTwoHoursEast) {
    // The bias of 55 is deliberately odd: midnight becomes 22:00 of the day before, exactly two
    // hours back, so the conversion goes by the zone and not by the incoming bias, which it
    // replaces with 0.
    KvDateTimeRecord record = {2024, 1, 1, 0, 0, 0, 55};
    ASSERT_TRUE(KvPlatformLocalToUniversal(record));
    EXPECT_EQ(record.year, 2023);
    EXPECT_EQ(record.month, 12);
    EXPECT_EQ(record.day, 31);
    EXPECT_EQ(record.hour, 22);
    EXPECT_EQ(record.bias, 0);
    ASSERT_TRUE(KvPlatformUniversalToLocal(record));
    EXPECT_EQ(record.day, 1);
    EXPECT_EQ(record.hour, 0);
    EXPECT_EQ(record.bias, 120);
    double seconds = 0;
    KvDateTimeRecord epoch = {1970, 1, 1, 0, 0, 0, 0};
    // No zone shift enters here: midnight read as zone time would give -7200, not 0.
    ASSERT_TRUE(KvPlatformLocalDateToSeconds(epoch, seconds));
    EXPECT_EQ(seconds, 0);
    KvDateTimeRecord back = {};
    // 951782400 is 11016 whole days after the epoch, which lands on the leap day of 2000, a
    // century year that does have one.
    ASSERT_TRUE(KvPlatformSecondsToUniversal(back, 951782400));
    EXPECT_EQ(back.year, 2000);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    KvDateTimeRecord now = {};
    KvPlatformGetLocalTime(now);
    EXPECT_EQ(now.bias, 120);
}

TEST(MacLocaleDates, CFStringKeepsSurrogatePairs) {
    // The middle two units are one character outside the 16-bit range. Length and indexes count
    // UTF-16 units, so the string stays at 4 and both halves keep their places.
    const UniChar units[] = {'a', 0xD83D, 0xDE00, 0x00E9};
    CFStringRef string = CFStringCreateWithCharacters(kCFAllocatorDefault, units, 4);
    KvAutoString converted;
    ASSERT_TRUE(KvStringCreateWithCFStringRef(string, converted.OutRef()));
    ASSERT_EQ(KvStringGetLength(converted), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(KvStringGetCharAtIndex(converted, i), units[i]);
    CFRelease(string);
}

TEST(MacLocaleDates, FormatterCalendarAndZone) {
    CFLocaleRef locale = CFLocaleCopyCurrent();
    KvAutoString identifier;
    ASSERT_TRUE(KvStringCreateWithCFStringRef(CFLocaleGetIdentifier(locale), identifier.OutRef()));
    EXPECT_EQ(Ascii(identifier), "en_US");
    CFDateFormatterRef formatter =
        CFDateFormatterCreate(kCFAllocatorDefault, locale, kCFDateFormatterShortStyle, kCFDateFormatterNoStyle);
    ASSERT_NE(formatter, nullptr);
    CFTypeRef calendar = CFDateFormatterCopyProperty(formatter, kCFDateFormatterCalendarName);
    EXPECT_TRUE(CFEqual(calendar, kCFGregorianCalendar));
    CFRelease(calendar);
    CFRelease(formatter);
    CFRelease(locale);
    CFTimeZoneRef zone = CFTimeZoneCopySystem();
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(zone, 0), 7200);
    CFRelease(zone);
}

} // namespace

namespace {

TEST(MacLocaleDates, PatternsInTheFormatLanguage) {
    struct Row {
        const char *pattern;
        bool shortDate, hasTime;
        const char *format; // null: the conversion fails
    };
    // A leading ^ comes with shortDate and a leading ! with hasTime. Single-letter fields get # to
    // drop the leading zero, so H gives %#H and HH gives %H. The era G is dropped but its
    // surrounding spaces stay, hence the double space, and a doubled quote inside quoted text
    // vanishes. Z alone leaves just the !, while zzzz makes the whole conversion fail.
    const Row rows[] = {
        {"M/d/yy", true, false, "^%#m/%#d/%y"},
        {"EEEE, MMMM d, y", false, false, "%A, %B %#d, %Y"},
        {"h:mm a", false, true, "!%#I:%M %p"},
        {"HH:mm", false, true, "!%H:%M"},
        {"H:mm:ss", false, true, "!%#H:%M:%S"},
        {"K:m:s", false, true, "!%#J:%#M:%#S"},
        {"dd.MM.yyyy", true, false, "^%d.%m.%Y"},
        {"EEE d MMM G y", false, false, "%a %#d %b  %Y"},
        {"d 'de' MMMM 'o''clock'", false, false, "%#d de %B oclock"},
        {"hh:mm a zzzz", false, true, nullptr},
        {"k:mm", false, true, nullptr},
        {"LLL y", false, false, nullptr},
        {"c", false, false, nullptr},
        {"u", false, false, nullptr},
        {"Z", false, true, "!"},
        {"D", false, false, nullptr},
    };
    for (const Row &row : rows) {
        KvAutoString format;
        bool made = KvMacDateFormatFromPattern(KvSTR(row.pattern), row.shortDate, row.hasTime, format.OutRef());
        EXPECT_EQ(made, row.format != nullptr) << row.pattern;
        // The format is read only when one was made and one was expected; a mismatch between the
        // two is already reported above.
        if (made && row.format != nullptr) {
            EXPECT_EQ(Ascii(format), row.format) << row.pattern;
        }
    }
}

} // namespace
