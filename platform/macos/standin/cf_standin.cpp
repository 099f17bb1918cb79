#include "platform/macos/standin/cf_standin.h"

#include "platform/macos/standin/cf_object_standin.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/time.h>

// Compared unit by unit without normalization: é as one unit differs from e followed by a
// combining accent.
struct KvCFString : CFObject {
    std::u16string units;
    KvCFTypeId typeId() const override { return kKvCFTypeString; }
    bool equals(const CFObject &other) const override {
        const KvCFString *string = dynamic_cast<const KvCFString *>(&other);
        return string != nullptr && string->units == units;
    }
};

struct KvCFLocale : CFObject {
    std::string icuId;
    CFStringRef identifier = nullptr;
    ~KvCFLocale() override { CFRelease(identifier); }
};

// A fixed zone answers with fixedOffset and never opens a calendar, but keeps a zoneId because
// formatters need one.
struct KvCFTimeZone : CFObject {
    std::u16string zoneId;
    bool fixed = false;
    double fixedOffset = 0;
    // Made on first use; answers the offsets of the named zone.
    mutable UCalendar *calendar = nullptr;
    ~KvCFTimeZone() override {
        if (calendar != nullptr)
            ucal_close(calendar);
    }
};

struct KvCFDateFormatter : CFObject {
    UDateFormat *format = nullptr;
    // The text last returned by CFDateFormatterGetFormat, owned here; null until the first call.
    CFStringRef pattern = nullptr;
    ~KvCFDateFormatter() override {
        if (format != nullptr)
            udat_close(format);
        CFRelease(pattern);
    }
};

namespace {

constexpr double kSecondsPerDay = 86400;

KvCFString *MakeString(const std::u16string &units) {
    KvCFString *string = new KvCFString();
    string->units = units;
    return string;
}

std::u16string FromUtf8(const char *text) {
    std::u16string units;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The first call only measures. It reports the too-small buffer as an error, so the status is
    // cleared before the second call fills the string.
    u_strFromUTF8(nullptr, 0, &length, text, -1, &status);
    units.resize(size_t(length));
    status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), length, nullptr, text, -1, &status);
    // Malformed UTF-8 gives an empty string. A missing terminator is just a warning in ICU, not a
    // failure.
    if (U_FAILURE(status))
        units.clear();
    return units;
}

CFStringRef Constant(const char *text) {
    KvCFString *string = MakeString(FromUtf8(text));
    string->immortal = true;
    return string;
}

// Days since 1970-01-01 of a proleptic Gregorian date, any month.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Folds the month into 1 to 12 and carries into the year: month 14 of 2023 becomes February
    // 2024, month 0 December 2022.
    year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    // Years are counted from March, so a leap day falls at the end of its year and shifts no other
    // month.
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April (m =
    // 1), 61 for May (m = 2).
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, or 146097 days; 719468 moves the origin from 0000-03-01 to 1970-01-01.
    // For 2000-03-01, era 5 and dayOfEra 0 give 730485 - 719468 = 11017.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t &r_year, int32_t &r_month, int32_t &r_day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing, so that the last day of a leap year stays in it:
    // day 1460 gives (1460 - 1) / 365 = 3, not 4.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    r_day = int32_t(dayOfYear - (153 * mp + 2) / 5 + 1);
    r_month = int32_t(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    r_year = yearOfEra + era * 400 + (r_month <= 2);
}

// The zone the TZ variable names (a zoneinfo path names its tail), else
// the one ICU reads from the system.
std::u16string SystemZoneId() {
    const char *tz = getenv("TZ");
    if (tz != nullptr && *tz == ':')
        ++tz;
    if (tz != nullptr && *tz != '\0') {
        // For example, :/usr/share/zoneinfo/Europe/Paris gives Europe/Paris.
        const char *tail = strstr(tz, "zoneinfo/");
        return FromUtf8(tail != nullptr ? tail + 9 : tz);
    }
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucal_getDefaultTimeZone(zone, 128, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return u"UTC";
    return std::u16string(reinterpret_cast<const char16_t *>(zone), size_t(length));
}

// LC_ALL, LC_TIME, then LANG, without the codeset; en_US when none is set
// or the locale is C or POSIX.
std::string CurrentLocaleId() {
    const char *names[] = {"LC_ALL", "LC_TIME", "LANG"};
    std::string id;
    for (const char *name : names) {
        const char *value = getenv(name);
        if (value != nullptr && *value != '\0') {
            id = value;
            break;
        }
    }
    size_t dot = id.find('.');
    if (dot != std::string::npos) {
        size_t modifier = id.find('@', dot);
        // The modifier survives: de_DE.UTF-8@euro becomes de_DE@euro.
        id = id.substr(0, dot) + (modifier != std::string::npos ? id.substr(modifier) : "");
    }
    // Tested after the codeset is gone, so that C.UTF-8 also gives en_US.
    if (id.empty() || id == "C" || id == "POSIX")
        id = "en_US";
    return id;
}

UDateFormatStyle IcuStyle(CFDateFormatterStyle style) {
    switch (style) {
    case kCFDateFormatterShortStyle:
        return UDAT_SHORT;
    case kCFDateFormatterMediumStyle:
        return UDAT_MEDIUM;
    case kCFDateFormatterLongStyle:
        return UDAT_LONG;
    case kCFDateFormatterFullStyle:
        return UDAT_FULL;
    // Any other style counts as none, which leaves that half out of the formatter.
    default:
        return UDAT_NONE;
    }
}

const UChar *Icu(const std::u16string &units) {
    return reinterpret_cast<const UChar *>(units.data());
}

} // namespace

// 11323 days of 86400 seconds, from 1970-01-01 to 2001-01-01.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFStringRef kCFDateFormatterTimeZone = Constant("kCFDateFormatterTimeZone");
const CFStringRef kCFDateFormatterCalendarName = Constant("kCFDateFormatterCalendarName");
const CFStringRef kCFGregorianCalendar = Constant("gregorian");

CFTypeRef CFRetain(CFTypeRef object) {
    if (object != nullptr)
        ++static_cast<const CFObject *>(object)->references;
    return object;
}

void CFRelease(CFTypeRef object) {
    if (object == nullptr)
        return;
    const CFObject *held = static_cast<const CFObject *>(object);
    // The immortal test comes first, so a constant's count never falls. The virtual destructor
    // lets the object release what it owns.
    if (!held->immortal && --held->references == 0)
        delete held;
}

Boolean CFEqual(CFTypeRef left, CFTypeRef right) {
    if (left == nullptr || right == nullptr)
        return left == right;
    return static_cast<const CFObject *>(left)->equals(*static_cast<const CFObject *>(right));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex count) {
    if (count < 0 || (chars == nullptr && count != 0))
        return nullptr;
    return MakeString(std::u16string(reinterpret_cast<const char16_t *>(chars), size_t(count)));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *text, CFStringEncoding encoding) {
    if (text == nullptr || encoding != kCFStringEncodingUTF8)
        return nullptr;
    return MakeString(FromUtf8(text));
}

CFIndex CFStringGetLength(CFStringRef string) {
    return string != nullptr ? CFIndex(string->units.size()) : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // In UTF-8 one unit takes at most 3 bytes, and a surrogate pair 4 for its two units, so 3 per
    // unit suffices.
    return encoding == kCFStringEncodingUnicode ? length * 2 : length * 3;
}

CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8, Boolean,
                         UInt8 *buffer, CFIndex maxLength, CFIndex *usedLength) {
    CFIndex converted = 0;
    CFIndex length = CFStringGetLength(string);
    if (encoding == kCFStringEncodingUnicode && range.location >= 0 && range.length >= 0 &&
        range.location <= length && range.length <= length - range.location) {
        converted = range.length;
        if (buffer != nullptr) {
            // The result counts units and usedLength bytes: 10 units into 7 bytes copy 3 units, or
            // 6 bytes. Without a buffer the full need is reported.
            if (converted > maxLength / 2)
                converted = maxLength / 2;
            std::memcpy(buffer, string->units.data() + range.location, size_t(converted) * 2);
        }
    }
    if (usedLength != nullptr)
        *usedLength = converted * 2;
    return converted;
}

CFLocaleRef CFLocaleCopyCurrent(void) {
    KvCFLocale *locale = new KvCFLocale();
    locale->icuId = CurrentLocaleId();
    locale->identifier = MakeString(FromUtf8(locale->icuId.c_str()));
    return locale;
}

CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale) {
    return locale != nullptr ? locale->identifier : nullptr;
}

CFTimeZoneRef CFTimeZoneCopySystem(void) {
    KvCFTimeZone *zone = new KvCFTimeZone();
    zone->zoneId = SystemZoneId();
    return zone;
}

CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval interval) {
    KvCFTimeZone *zone = new KvCFTimeZone();
    zone->fixed = true;
    zone->fixedOffset = interval;
    // 19800 seconds are 330 minutes, hence GMT+05:30. Seconds beyond a whole minute are missing
    // from the id but kept in fixedOffset.
    int32_t minutes = int32_t(std::fabs(interval) / 60);
    char id[32] = "GMT";
    if (minutes != 0)
        std::snprintf(id, sizeof id, "GMT%c%02d:%02d", interval < 0 ? '-' : '+', minutes / 60, minutes % 60);
    zone->zoneId = FromUtf8(id);
    return zone;
}

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef zone, CFAbsoluteTime at) {
    // A null zone, or one ICU can't open, counts as GMT.
    if (zone == nullptr)
        return 0;
    if (zone->fixed)
        return zone->fixedOffset;
    UErrorCode status = U_ZERO_ERROR;
    if (zone->calendar == nullptr) {
        zone->calendar = ucal_open(Icu(zone->zoneId), int32_t(zone->zoneId.size()), "en_US", UCAL_GREGORIAN, &status);
        if (U_FAILURE(status)) {
            zone->calendar = nullptr;
            return 0;
        }
    }
    ucal_setMillis(zone->calendar, (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0, &status);
    // ICU gives the standard offset and the daylight part apart, in milliseconds: Berlin in summer
    // is 3600000 + 3600000, or 7200 seconds.
    int32_t offset = ucal_get(zone->calendar, UCAL_ZONE_OFFSET, &status);
    int32_t daylight = ucal_get(zone->calendar, UCAL_DST_OFFSET, &status);
    return U_FAILURE(status) ? 0 : (offset + daylight) / 1000.0;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    timeval now;
    gettimeofday(&now, nullptr);
    return double(now.tv_sec) + now.tv_usec / 1e6 - kCFAbsoluteTimeIntervalSince1970;
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef zone) {
    double local = at + CFTimeZoneGetSecondsFromGMT(zone, at) + kCFAbsoluteTimeIntervalSince1970;
    // floor, not truncation, keeps times before 1970 on the right day: local -1 gives day -1 and
    // rest 86399, or 23:59:59.
    double days = std::floor(local / kSecondsPerDay);
    double rest = local - days * kSecondsPerDay;
    int64_t year;
    int32_t month, day;
    CivilFromDays(int64_t(days), year, month, day);
    CFGregorianDate date;
    date.year = int32_t(year);
    date.month = int8_t(month);
    date.day = int8_t(day);
    int32_t whole = int32_t(rest);
    date.hour = int8_t(whole / 3600);
    date.minute = int8_t(whole / 60 % 60);
    date.second = rest - (whole / 60) * 60;
    return date;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate date, CFTimeZoneRef zone) {
    // Days and times are summed without range checks, so an hour of 25 rolls into the next day.
    double local = double(DaysFromCivil(date.year, date.month, 1) + date.day - 1) * kSecondsPerDay +
                   date.hour * 3600.0 + date.minute * 60.0 + date.second - kCFAbsoluteTimeIntervalSince1970;
    // The offset in force at the instant: where the first guess crosses a
    // change of offset, the second one settles it.
    double offset = CFTimeZoneGetSecondsFromGMT(zone, local);
    double at = local - offset;
    double settled = CFTimeZoneGetSecondsFromGMT(zone, at);
    // In New York on 2024-03-10, 05:00 read as GMT gives -5 hours, which leads to 10:00 GMT, where
    // -4 hours holds; the result is 09:00 GMT.
    return settled == offset ? at : local - settled;
}

CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef, CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle) {
    if (locale == nullptr)
        return nullptr;
    UDateFormatStyle date = IcuStyle(dateStyle), time = IcuStyle(timeStyle);
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat *format;
    // Without either style the formatter starts with an empty pattern, to be filled by
    // CFDateFormatterSetFormat.
    if (date == UDAT_NONE && time == UDAT_NONE)
        format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale->icuId.c_str(), nullptr, -1, u"", 0, &status);
    else
        format = udat_open(time, date, locale->icuId.c_str(), nullptr, -1, nullptr, -1, &status);
    if (U_FAILURE(status) || format == nullptr)
        return nullptr;
    KvCFDateFormatter *formatter = new KvCFDateFormatter();
    formatter->format = format;
    return formatter;
}

CFStringRef CFDateFormatterGetFormat(CFDateFormatterRef formatter) {
    if (formatter == nullptr)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_toPattern(formatter->format, false, nullptr, 0, &status);
    std::u16string pattern(size_t(length), u'\0');
    status = U_ZERO_ERROR;
    udat_toPattern(formatter->format, false, reinterpret_cast<UChar *>(pattern.data()), length, &status);
    if (U_FAILURE(status))
        return nullptr;
    // ICU may put a narrow no-break space before the AM/PM mark; callers get a plain space, while
    // the format itself keeps its own.
    for (char16_t &unit : pattern)
        if (unit == u'\u202F')
            unit = u' ';
    // The formatter owns the pattern it returns, so a string from an earlier call goes here unless
    // the caller retained it. After a failure the old one stays.
    CFRelease(formatter->pattern);
    formatter->pattern = MakeString(pattern);
    return formatter->pattern;
}

void CFDateFormatterSetFormat(CFDateFormatterRef formatter, CFStringRef pattern) {
    if (formatter != nullptr && pattern != nullptr)
        udat_applyPattern(formatter->format, false, Icu(pattern->units), int32_t(pattern->units.size()));
}

void CFDateFormatterSetProperty(CFDateFormatterRef formatter, CFStringRef key, CFTypeRef value) {
    if (formatter == nullptr || !CFEqual(key, kCFDateFormatterTimeZone) || value == nullptr)
        return;
    // The key alone vouches for the type: value must be a time zone.
    const KvCFTimeZone *zone = static_cast<const KvCFTimeZone *>(static_cast<const CFObject *>(value));
    UErrorCode status = U_ZERO_ERROR;
    // The formatter's own calendar type stays; only the zone changes.
    UCalendar *copy = ucal_clone(udat_getCalendar(formatter->format), &status);
    if (U_SUCCESS(status)) {
        ucal_setTimeZone(copy, Icu(zone->zoneId), int32_t(zone->zoneId.size()), &status);
        if (U_SUCCESS(status))
            udat_setCalendar(formatter->format, copy);
        // udat_setCalendar takes its own copy, so the clone is closed in either case.
        ucal_close(copy);
    }
}

CFTypeRef CFDateFormatterCopyProperty(CFDateFormatterRef formatter, CFStringRef key) {
    if (formatter == nullptr || !CFEqual(key, kCFDateFormatterCalendarName))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // For a Gregorian calendar ICU answers gregorian, which CFEqual finds equal to
    // kCFGregorianCalendar.
    const char *type = ucal_getType(udat_getCalendar(formatter->format), &status);
    if (U_FAILURE(status) || type == nullptr)
        return nullptr;
    return MakeString(FromUtf8(type));
}

CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFAllocatorRef, CFDateFormatterRef formatter,
                                                        CFAbsoluteTime at) {
    if (formatter == nullptr)
        return nullptr;
    // ICU dates are milliseconds since 1970, so time 0 becomes 978307200000.
    UDate instant = (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0;
    UErrorCode status = U_ZERO_ERROR;
    // Measured first, then formatted into a string of exactly that length.
    int32_t length = udat_format(formatter->format, instant, nullptr, 0, nullptr, &status);
    std::u16string text(size_t(length), u'\0');
    status = U_ZERO_ERROR;
    udat_format(formatter->format, instant, reinterpret_cast<UChar *>(text.data()), length, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return MakeString(text);
}
