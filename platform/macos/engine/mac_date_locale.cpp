// halvex-mac's date locale, built once from the current locale's formatter
// names and patterns, and the local-time services over the system time zone
// taken with it.
#include <string>

#include "engine/core/date_platform.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/macos/engine/mac_cf_bridge.h"
#include "platform/macos/engine/mac_date_locale.h"
#include "platform/macos/standin/cf_standin.h"

namespace {

// Turns the current locale's formatter patterns and names into the engine's date record, and
// converts date records between local time, GMT and seconds since 1970. KvMacDateLocaleBuild takes
// the two zones first, then BuildSlots fills the slots from translated patterns and from sample
// dates formatted in GMT. If a step fails, the partial result is dropped and the default record is
// used whole. The functions that need the record or a zone call EnsureBuilt first, since s_locale,
// s_zone and s_gmt are set nowhere else. Conversions pass through an absolute time,
// CoreFoundation's count of seconds from 1 January 2001 GMT.
KvDateLocale s_locale;
bool s_built = false;
CFTimeZoneRef s_zone = nullptr;
// Offset zero: used for the sample dates, and as a plain calendar without daylight saving.
CFTimeZoneRef s_gmt = nullptr;

// Releases a CoreFoundation object on scope exit.
template <typename T>
struct CFHeld {
    // One owned reference. Copying is deleted because two holders would release it twice.
    T object;
    explicit CFHeld(T value) : object(value) {}
    ~CFHeld() { CFRelease(object); }
    CFHeld(const CFHeld &) = delete;
    CFHeld &operator=(const CFHeld &) = delete;
};

// The absolute time of a GMT date at noon, or at the hour given.
CFAbsoluteTime At(int32_t year, int32_t month, int32_t day, int32_t hour = 12) {
    CFGregorianDate date = {year, int8_t(month), int8_t(day), int8_t(hour), 0, 0};
    return CFGregorianDateGetAbsoluteTime(date, s_gmt);
}

// Formats one instant with a bare pattern such as "EEEE", which is how BuildSlots gets the
// locale's own names. Needs s_gmt set.
bool KvMacFormatDate(CFLocaleRef locale, const char *pattern, CFAbsoluteTime at, KvStringRef &r_text) {
    CFHeld<CFDateFormatterRef> formatter(
        CFDateFormatterCreate(kCFAllocatorDefault, locale, kCFDateFormatterNoStyle, kCFDateFormatterNoStyle));
    CFHeld<CFStringRef> format(CFStringCreateWithCString(kCFAllocatorDefault, pattern, kCFStringEncodingUTF8));
    if (formatter.object == nullptr || format.object == nullptr)
        return false;
    // At makes GMT dates, so the formatter must read them in GMT too. In a zone 13 hours ahead,
    // noon on the 8th would print as the 9th and shift the weekday names.
    CFDateFormatterSetProperty(formatter.object, kCFDateFormatterTimeZone, s_gmt);
    CFDateFormatterSetFormat(formatter.object, format.object);
    CFHeld<CFStringRef> text(CFDateFormatterCreateStringWithAbsoluteTime(kCFAllocatorDefault, formatter.object, at));
    return text.object != nullptr && KvStringCreateWithCFStringRef(text.object, r_text);
}

// One pattern letter run in the engine's format language; false for a
// letter the engine has no conversion for.
bool ConvertRun(char16_t letter, uint32_t n, std::u16string &x_format) {
    // One letter asks for an unpadded number and maps to the "%#" form, two letters to the padded
    // one. For months the length also chooses between number and name: "MM" gives "%m", "MMM"
    // gives "%b".
    switch (letter) {
    case u'E':
        x_format += n > 3 ? u"%A" : u"%a";
        return true;
    // Era and zone letters add nothing but are accepted, so a pattern holding them still converts.
    case u'G':
    case u'Z':
        return true;
    case u'H':
        x_format += n == 1 ? u"%#H" : u"%H";
        return true;
    case u'K':
        x_format += n == 1 ? u"%#J" : u"%J";
        return true;
    case u'M':
        x_format += n == 1 ? u"%#m" : n == 2 ? u"%m" : n == 3 ? u"%b" : u"%B";
        return true;
    case u'a':
        x_format += u"%p";
        return true;
    case u'd':
        x_format += n == 1 ? u"%#d" : u"%d";
        return true;
    case u'h':
        x_format += n == 1 ? u"%#I" : u"%I";
        return true;
    case u'm':
        x_format += n == 1 ? u"%#M" : u"%M";
        return true;
    case u's':
        x_format += n == 1 ? u"%#S" : u"%S";
        return true;
    case u'y':
        x_format += n == 2 ? u"%y" : u"%Y";
        return true;
    default:
        return false;
    }
}

} // namespace

// Letter runs go through ConvertRun, quoted text is copied without its quotes, and other
// characters pass unchanged. "d 'de' MMMM" becomes "%#d de %B"; "h:mm a" with hasTime becomes
// "!%#I:%M %p". If both flags are set, the short-date mark wins.
bool KvMacDateFormatFromPattern(KvStringRef pattern, bool shortDate, bool hasTime, KvStringRef &r_format) {
    uint32_t length = KvStringGetLength(pattern);
    std::u16string units;
    for (uint32_t i = 0; i < length; ++i)
        units += char16_t(KvStringGetCharAtIndex(pattern, i));
    std::u16string format = shortDate ? u"^" : hasTime ? u"!" : u"";
    for (size_t at = 0; at < units.size();) {
        char16_t unit = units[at];
        if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')) {
            uint32_t n = 0;
            while (at < units.size() && units[at] == unit) {
                ++n;
                ++at;
            }
            if (unit < u'E' || unit > u'y' || !ConvertRun(unit, n, format))
                return false;
        } else if (unit == u'\'') {
            size_t close = units.find(u'\'', at + 1);
            // An unclosed quote runs to the end of the pattern; at then becomes size + 1, which
            // ends the loop.
            if (close == std::u16string::npos)
                close = units.size();
            format += units.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            format += unit;
            ++at;
        }
    }
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(format.data()), uint32_t(format.size()),
                                   r_format);
}

namespace {

bool KvMacDateFormatFromStyles(CFLocaleRef locale, CFDateFormatterStyle dateStyle, CFDateFormatterStyle timeStyle,
                               KvStringRef &r_format) {
    CFHeld<CFDateFormatterRef> formatter(CFDateFormatterCreate(kCFAllocatorDefault, locale, dateStyle, timeStyle));
    if (formatter.object == nullptr)
        return false;
    // The conversions below work in Gregorian fields, so a locale whose formatter uses another
    // calendar is refused and the default record is used.
    CFHeld<CFTypeRef> calendar(CFDateFormatterCopyProperty(formatter.object, kCFDateFormatterCalendarName));
    if (!CFEqual(calendar.object, kCFGregorianCalendar))
        return false;
    KvAutoString pattern;
    // By CoreFoundation's Get rule the formatter owns this string, so it is copied and not
    // released.
    return KvStringCreateWithCFStringRef(CFDateFormatterGetFormat(formatter.object), pattern.OutRef()) &&
           KvMacDateFormatFromPattern(pattern, dateStyle == kCFDateFormatterShortStyle,
                                      timeStyle != kCFDateFormatterNoStyle, r_format);
}

// Every "%A" made "%a" and every "%B" "%b".
bool Abbreviated(KvStringRef format, KvStringRef &r_format) {
    // "%A, %B %#d" becomes "%a, %b %#d". A capital without "%" right before it, as in literal
    // text, is kept.
    uint32_t length = KvStringGetLength(format);
    std::u16string units;
    for (uint32_t i = 0; i < length; ++i) {
        KvUnichar unit = KvStringGetCharAtIndex(format, i);
        if (i > 0 && KvStringGetCharAtIndex(format, i - 1) == '%' && (unit == 'A' || unit == 'B'))
            unit = KvUnichar(unit - 'A' + 'a');
        units += char16_t(unit);
    }
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(units.data()), uint32_t(units.size()),
                                   r_format);
}

// The four patterns are converted before any name is formatted, so an unsupported pattern fails
// while the slots are still empty. After a later failure the slots already filled keep their
// references, and the caller must release them.
bool BuildSlots(CFLocaleRef locale, KvStringRef (&r_slots)[kKvDateLocaleSlotCount]) {
    KvAutoString shortTime, mediumTime, shortDate, fullDate;
    if (!KvMacDateFormatFromStyles(locale, kCFDateFormatterNoStyle, kCFDateFormatterShortStyle, shortTime.OutRef()) ||
        !KvMacDateFormatFromStyles(locale, kCFDateFormatterNoStyle, kCFDateFormatterMediumStyle,
                                   mediumTime.OutRef()) ||
        !KvMacDateFormatFromStyles(locale, kCFDateFormatterShortStyle, kCFDateFormatterNoStyle, shortDate.OutRef()) ||
        !KvMacDateFormatFromStyles(locale, kCFDateFormatterFullStyle, kCFDateFormatterNoStyle, fullDate.OutRef()))
        return false;
    // April 8, 2007 was a Sunday.
    for (int32_t day = 0; day < 7; ++day)
        if (!KvMacFormatDate(locale, "EEEE", At(2007, 4, 8 + day), r_slots[kKvDateLocaleWeekdays + day]) ||
            !KvMacFormatDate(locale, "EEE", At(2007, 4, 8 + day), r_slots[kKvDateLocaleAbbreviatedWeekdays + day]))
            return false;
    for (int32_t month = 0; month < 12; ++month)
        if (!KvMacFormatDate(locale, "MMMM", At(2001, month + 1, 1), r_slots[kKvDateLocaleMonths + month]) ||
            !KvMacFormatDate(locale, "MMM", At(2001, month + 1, 1), r_slots[kKvDateLocaleAbbreviatedMonths + month]))
            return false;
    if (!KvMacFormatDate(locale, "a", At(2001, 1, 1, 6), r_slots[kKvDateLocaleMorning]) ||
        !KvMacFormatDate(locale, "a", At(2001, 1, 1, 18), r_slots[kKvDateLocaleAfternoon]) ||
        !Abbreviated(fullDate, r_slots[kKvDateLocaleAbbreviatedDate]))
        return false;
    r_slots[kKvDateLocaleShortDate] = shortDate.Take();
    r_slots[kKvDateLocaleLongDate] = fullDate.Take();
    // The 12-hour and 24-hour slots share one string, in whichever clock the locale's pattern
    // uses. Each slot needs its own reference, so the retain must come before Take gives up the
    // holder's.
    r_slots[kKvDateLocaleShort12HourTime] = static_cast<KvStringRef>(KvValueRetain(shortTime));
    r_slots[kKvDateLocaleShort24HourTime] = shortTime.Take();
    r_slots[kKvDateLocaleLong12HourTime] = static_cast<KvStringRef>(KvValueRetain(mediumTime));
    r_slots[kKvDateLocaleLong24HourTime] = mediumTime.Take();
    return true;
}

// The whole record from the locale, or every slot from the English one.
void KvMacDateLocaleBuild(void) {
    // Both zones come before BuildSlots, because At and KvMacFormatDate read s_gmt.
    s_zone = CFTimeZoneCopySystem();
    s_gmt = CFTimeZoneCreateWithTimeIntervalFromGMT(kCFAllocatorDefault, 0);
    KvStringRef slots[kKvDateLocaleSlotCount] = {};
    CFHeld<CFLocaleRef> locale(CFLocaleCopyCurrent());
    bool built = locale.object != nullptr && BuildSlots(locale.object, slots);
    const KvDateLocale &english = KvDateLocaleGetDefault();
    for (uint32_t i = 0; i < kKvDateLocaleSlotCount; ++i) {
        if (built) {
            s_locale.slots[i] = slots[i];
        } else {
            KvValueRelease(slots[i]);
            s_locale.slots[i] = static_cast<KvStringRef>(KvValueRetain(english.slots[i]));
        }
    }
    // Set after a fallback too, so a locale that failed is not tried again on each call.
    s_built = true;
}

void EnsureBuilt(void) {
    if (!s_built)
        KvMacDateLocaleBuild();
}

// The record's fields taken as a GMT date, as an absolute time: the month
// goes through the Gregorian date (brought into 1-12 first), the narrower
// fields are added as seconds so that any of them may be out of range.
double UniversalSeconds(const KvDateTimeRecord &record) {
    // Counts months from 0 and divides rounding down; C++ division rounds toward zero, so
    // negatives need their own branch. Month 13 gives years 1 and January of the next year; month
    // 0 gives months -1, years -1 and December of the year before.
    int32_t months = record.month - 1;
    int32_t years = months >= 0 ? months / 12 : -((11 - months) / 12);
    CFGregorianDate date = {record.year + years, int8_t(months - years * 12 + 1), 1, 0, 0, 0};
    // Day 1 adds nothing, so day 0 is the last day of the month before. Doubles keep large fields
    // from overflowing int32.
    return CFGregorianDateGetAbsoluteTime(date, s_gmt) + (double(record.day) - 1) * 86400.0 +
           double(record.hour) * 3600.0 + double(record.minute) * 60.0 + double(record.second);
}

// Any fraction of a second is cut off. The bias, in minutes, is stored as given, so it must match
// the zone the date was made in.
void FromGregorian(const CFGregorianDate &date, int32_t bias, KvDateTimeRecord &r_record) {
    r_record.year = date.year;
    r_record.month = date.month;
    r_record.day = date.day;
    r_record.hour = date.hour;
    r_record.minute = date.minute;
    r_record.second = int32_t(date.second);
    r_record.bias = bias;
}

} // namespace

const KvDateLocale &KvPlatformGetDateLocale(void) {
    EnsureBuilt();
    return s_locale;
}

void KvPlatformGetLocalTime(KvDateTimeRecord &r_record) {
    EnsureBuilt();
    // One reading serves both the fields and the offset, so they agree even around a daylight
    // saving change.
    CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    FromGregorian(CFAbsoluteTimeGetGregorianDate(now, s_zone), int32_t(CFTimeZoneGetSecondsFromGMT(s_zone, now) / 60),
                  r_record);
}

bool KvPlatformLocalToUniversal(KvDateTimeRecord &x_record) {
    EnsureBuilt();
    // Reading the fields as GMT first brings out-of-range ones into order; the tidy fields are
    // then taken as a date in s_zone. One hour ahead of GMT, 00:30 on 2 March becomes 23:30 on 1
    // March. The record's own bias is not read.
    double local = UniversalSeconds(x_record);
    CFGregorianDate asGmt = CFAbsoluteTimeGetGregorianDate(local, s_gmt);
    CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(asGmt, s_zone);
    FromGregorian(CFAbsoluteTimeGetGregorianDate(at, s_gmt), 0, x_record);
    return true;
}

bool KvPlatformUniversalToLocal(KvDateTimeRecord &x_record) {
    EnsureBuilt();
    CFAbsoluteTime at = UniversalSeconds(x_record);
    // The offset is the one in force at the converted instant, not today's. At 5:30 ahead of GMT
    // it is 19800 / 60 = 330.
    FromGregorian(CFAbsoluteTimeGetGregorianDate(at, s_zone), int32_t(CFTimeZoneGetSecondsFromGMT(s_zone, at) / 60),
                  x_record);
    return true;
}

bool KvPlatformLocalDateToSeconds(const KvDateTimeRecord &record, double &r_seconds) {
    EnsureBuilt();
    // The constant, 978307200 seconds, moves the origin from 2001 to 1970, so 1 January 1970 00:00
    // gives 0. The fields are read as they stand: neither s_zone nor the bias enters.
    r_seconds = UniversalSeconds(record) + kCFAbsoluteTimeIntervalSince1970;
    return true;
}

bool KvPlatformSecondsToUniversal(KvDateTimeRecord &r_record, double seconds) {
    EnsureBuilt();
    FromGregorian(CFAbsoluteTimeGetGregorianDate(seconds - kCFAbsoluteTimeIntervalSince1970, s_gmt), 0, r_record);
    return true;
}

// Reads the current locale afresh on each call, apart from the built record. Null means that a
// step failed.
KvLocale *KvPlatformGetSystemLocale(void) {
    CFHeld<CFLocaleRef> locale(CFLocaleCopyCurrent());
    KvAutoString identifier;
    KvLocale *result = nullptr;
    if (locale.object == nullptr ||
        !KvStringCreateWithCFStringRef(CFLocaleGetIdentifier(locale.object), identifier.OutRef()) ||
        !KvLocaleCreateWithName(identifier, result))
        return nullptr;
    return result;
}
