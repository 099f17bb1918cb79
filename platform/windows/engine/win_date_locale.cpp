// The system date locale, built once from the user's locale settings, the
// system locale object, and local time over the C run time's clocks.
#include "platform/windows/engine/win_date_locale.h"

#include <cmath>
#include <ctime>

#include "engine/core/date_platform.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_locale.h"

namespace {

// Filled by Build at the first request and kept from then on, so later changes to the user's
// settings don't reach it.
KvDateLocale s_locale;
bool s_built = false;

// The run of equal letters at the index, and where it ends.
size_t RunLength(const std::u16string &pattern, size_t index) {
    size_t end = index;
    while (end < pattern.size() && pattern[end] == pattern[index])
        end++;
    return end - index;
}

// Walks the pattern run by run. The converter appends its own text and returns true, or returns
// false to have the run copied unchanged. As a date, "d 'de' MMMM" becomes "%#d de %B".
template <typename Convert>
std::u16string ConvertPattern(const std::u16string &pattern, Convert convert) {
    std::u16string out;
    for (size_t index = 0; index < pattern.size();) {
        char16_t c = pattern[index];
        if (c == u'\'') {
            size_t end = pattern.find(u'\'', index + 1);
            // An unclosed quote takes the rest of the pattern as literal text.
            if (end == std::u16string::npos)
                end = pattern.size();
            out += pattern.substr(index + 1, end - index - 1);
            index = end + 1;
            continue;
        }
        size_t run = RunLength(pattern, index);
        if (!convert(c, run, out))
            out.append(run, c);
        index += run;
    }
    return out;
}

// Asks for the size first, then for the text. The size counts the terminator, which is cut off at
// the end; a failure of either call gives an empty text.
std::u16string LocaleText(LCTYPE item) {
    int size = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, nullptr, 0);
    if (size <= 0)
        return std::u16string();
    std::u16string buffer(size_t(size), u'\0');
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer.data(), size) == 0)
        return std::u16string();
    buffer.resize(size_t(size) - 1);
    return buffer;
}

void SetSlot(uint32_t slot, const std::u16string &text) {
    KvStringRef value = nullptr;
    // A text that can't be made into a string is replaced by the empty string. The slot then takes
    // over the reference, and its former value is released.
    if (!KvWinStringOf(text, value))
        KvStringCopy(kKvEmptyString, value);
    KvValueRelease(s_locale.slots[slot]);
    s_locale.slots[slot] = value;
}

void Build(void) {
    for (uint32_t day = 0; day < 7; day++) {
        // Sunday first: Windows counts its day names from Monday.
        LCTYPE offset = day == 0 ? 6 : day - 1;
        SetSlot(kKvDateLocaleWeekdays + day, LocaleText(LOCALE_SDAYNAME1 + offset));
        SetSlot(kKvDateLocaleAbbreviatedWeekdays + day, LocaleText(LOCALE_SABBREVDAYNAME1 + offset));
    }
    for (uint32_t month = 0; month < 12; month++) {
        SetSlot(kKvDateLocaleMonths + month, LocaleText(LOCALE_SMONTHNAME1 + month));
        SetSlot(kKvDateLocaleAbbreviatedMonths + month, LocaleText(LOCALE_SABBREVMONTHNAME1 + month));
    }
    std::u16string longDate = KvWinConvertDatePattern(LocaleText(LOCALE_SLONGDATE));
    std::u16string abbreviated = longDate;
    // Only the case of the format letters changes: "%A, %d %B %Y" becomes "%a, %d %b %Y", the
    // short weekday and month names.
    for (char16_t &c : abbreviated)
        c = c == u'A' ? u'a' : c == u'B' ? u'b' : c;
    SetSlot(kKvDateLocaleShortDate,
            std::u16string(1, u'^') + KvWinConvertDatePattern(LocaleText(LOCALE_SSHORTDATE)));
    SetSlot(kKvDateLocaleAbbreviatedDate, abbreviated);
    SetSlot(kKvDateLocaleLongDate, longDate);
    // Windows knows LOCALE_SSHORTTIME only from Windows 7 on; older systems get the full time
    // format for the short slot as well.
    bool shortTime = g_osVersionCode >= 0x60100;
    LCTYPE shortFormat = shortTime ? LOCALE_SSHORTTIME : LOCALE_STIMEFORMAT;
    SetSlot(kKvDateLocaleShort12HourTime, std::u16string(1, u'!') + KvWinConvertTimePattern(LocaleText(shortFormat)));
    // One text fills three slots, the 24-hour ones included, so the clock shown there follows the
    // H or h of the user's own pattern.
    std::u16string longTime = std::u16string(1, u'!') + KvWinConvertTimePattern(LocaleText(LOCALE_STIMEFORMAT));
    SetSlot(kKvDateLocaleLong12HourTime, longTime);
    SetSlot(kKvDateLocaleShort24HourTime, longTime);
    SetSlot(kKvDateLocaleLong24HourTime, longTime);
    SetSlot(kKvDateLocaleMorning, LocaleText(LOCALE_S1159));
    SetSlot(kKvDateLocaleAfternoon, LocaleText(LOCALE_S2359));
    s_built = true;
}

// A struct tm counts years from 1900 and months from 0, hence the two offsets. The bias comes from
// the caller and is in minutes.
void FromTm(const struct tm &fields, int32_t bias, KvDateTimeRecord &r_record) {
    r_record.year = fields.tm_year + 1900;
    r_record.month = fields.tm_mon + 1;
    r_record.day = fields.tm_mday;
    r_record.hour = fields.tm_hour;
    r_record.minute = fields.tm_min;
    r_record.second = fields.tm_sec;
    r_record.bias = bias;
}

// The fields taken as UTC, as seconds since 1970; every field may be out of
// its range.
double UniversalSeconds(const KvDateTimeRecord &record) {
    int64_t months = int64_t(record.month) - 1;
    // Rounds down for negative values too, which keeps tm_mon within 0 to 11. Month 0 gives months
    // -1, years -1 and tm_mon 11, December of the year before; month 14 gives years 1 and tm_mon
    // 1, February of the next.
    int64_t years = months >= 0 ? months / 12 : -((11 - months) / 12);
    struct tm fields = {};
    fields.tm_year = int(record.year + years - 1900);
    fields.tm_mon = int(months - years * 12);
    // Only the first of the month goes through the calendar; the day and time are added as
    // seconds. Day 0 is thus the last day of the previous month, and hour 25 runs into the next
    // day.
    fields.tm_mday = 1;
    double base = double(timegm(&fields));
    return base + (double(record.day) - 1) * 86400.0 + double(record.hour) * 3600.0 + double(record.minute) * 60.0 +
           double(record.second);
}

bool SecondsToLocal(double seconds, KvDateTimeRecord &r_record) {
    // Floor, since a plain cast rounds towards zero: -0.5 belongs to second -1, not 0.
    time_t at = time_t(std::floor(seconds));
    struct tm fields;
    if (localtime_r(&at, &fields) == nullptr)
        return false;
    // The offset is in seconds east of UTC, so 3600 becomes a bias of 60.
    FromTm(fields, int32_t(fields.tm_gmtoff / 60), r_record);
    return true;
}

} // namespace

std::u16string KvWinConvertDatePattern(const std::u16string &pattern) {
    // The run length picks the table entry: "dd/MM/yyyy" becomes "%d/%m/%Y". A run of three y, or
    // of more than four of these letters, adds nothing.
    return ConvertPattern(pattern, [](char16_t c, size_t n, std::u16string &x_out) {
        static const char16_t *const kMonth[] = {u"%#m", u"%m", u"%b", u"%B"};
        static const char16_t *const kDay[] = {u"%#d", u"%d", u"%a", u"%A"};
        static const char16_t *const kYear[] = {u"%#y", u"%y", u"", u"%Y"};
        const char16_t *const *table = c == u'M' ? kMonth : c == u'd' ? kDay : c == u'y' ? kYear : nullptr;
        if (table == nullptr)
            return false;
        if (n >= 1 && n <= 4)
            x_out += table[n - 1];
        return true;
    });
}

std::u16string KvWinConvertTimePattern(const std::u16string &pattern) {
    // "h:mm:ss tt" becomes "%#I:%M:%S %p". A run of t of any length gives one "%p"; runs of the
    // other letters longer than two add nothing.
    return ConvertPattern(pattern, [](char16_t c, size_t n, std::u16string &x_out) {
        const char16_t *one = nullptr, *two = nullptr;
        switch (c) {
        case u'H': one = u"%#H"; two = u"%H"; break;
        case u'h': one = u"%#I"; two = u"%I"; break;
        case u'm': one = u"%#M"; two = u"%M"; break;
        case u's': one = u"%#S"; two = u"%S"; break;
        case u't': x_out += u"%p"; return true;
        default: return false;
        }
        if (n == 1)
            x_out += one;
        else if (n == 2)
            x_out += two;
        return true;
    });
}

const KvDateLocale &KvPlatformGetDateLocale(void) {
    if (!s_built)
        Build();
    return s_locale;
}

void KvPlatformGetLocalTime(KvDateTimeRecord &r_record) {
    struct __timeb64 now;
    _ftime64(&now);
    // Whole seconds only; the milliseconds of the clock are not used.
    SecondsToLocal(double(now.time), r_record);
}

bool KvPlatformLocalToUniversal(KvDateTimeRecord &x_record) {
    // The local fields through the zone's rules, as the run time's mktime.
    double local = UniversalSeconds(x_record);
    time_t at = time_t(std::floor(local));
    struct tm fields;
    // Going through seconds and back brings out-of-range fields into range before mktime sees
    // them.
    if (gmtime_r(&at, &fields) == nullptr)
        return false;
    // Lets the zone's rules decide on daylight saving; the 0 left by gmtime_r would claim standard
    // time.
    fields.tm_isdst = -1;
    time_t universal = mktime(&fields);
    // -1 is mktime's error value but also the last second before 1970 in UTC, so it is accepted
    // when the fields read 31 December 1969.
    if (universal == time_t(-1) && !(fields.tm_year == 69 && fields.tm_mon == 11 && fields.tm_mday == 31))
        return false;
    struct tm out;
    if (gmtime_r(&universal, &out) == nullptr)
        return false;
    FromTm(out, 0, x_record);
    return true;
}

bool KvPlatformUniversalToLocal(KvDateTimeRecord &x_record) {
    // The record is read in full before it is written, so one record can serve as both, and it
    // keeps its old fields on failure. Its bias is not used.
    return SecondsToLocal(UniversalSeconds(x_record), x_record);
}

// Applies no zone shift: the local fields are counted as if they were UTC.
bool KvPlatformLocalDateToSeconds(const KvDateTimeRecord &record, double &r_seconds) {
    r_seconds = UniversalSeconds(record);
    return true;
}

bool KvPlatformSecondsToUniversal(KvDateTimeRecord &r_record, double seconds) {
    time_t at = time_t(std::floor(seconds));
    struct tm fields;
    if (gmtime_r(&at, &fields) == nullptr)
        return false;
    FromTm(fields, 0, r_record);
    return true;
}

KvLocale *KvPlatformGetSystemLocale(void) {
    KvLocale *locale = nullptr;
    return KvLocaleCreateWithWindowsLocaleId(GetUserDefaultLCID(), locale) ? locale : nullptr;
}
