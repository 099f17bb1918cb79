// Conversion between the date and time forms: a value parsed from its forms
// into a UTC record, and a record printed in other forms.
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/script/exec/date_format_text.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// The "!" makes reading exact, so each comma must be there; "#" drops the zero padding in print
// and changes nothing in reading. 5 March 2024, 14:07:09 prints as 2024,3,5,14,7,9 and then the
// weekday number.
const std::u16string kDateItemsFormat = u"!%#Y,%#m,%#d,%#H,%#M,%#S,%#w";
const std::u16string kInternetFormat = u"!%a, %#d %b %Y %H:%M:%S %z";

// The largest seconds a date of an unspecified form may be: 3001-01-01
// 07:59:59 UTC.
constexpr double kLastSeconds = 32535244799.0;
// Beyond this the record's year would not hold the date.
constexpr double kSecondsLimit = 1e16;

// A code at or above the system base means the system locale, and one from the English base up to
// it means English. A lower code names no locale and follows the context's flag.
bool IsSystemForm(const KvExecutionContext &context, uint32_t code) {
    if (code >= kKvDateFormSystem)
        return true;
    if (code >= kKvDateFormEnglish)
        return false;
    return (context.flags & kKvContextFlagUseSystemDate) != 0;
}

const KvDateLocale &LocaleOf(const KvExecutionContext &context, uint32_t code) {
    return IsSystemForm(context, code) ? KvPlatformGetDateLocale() : KvDateLocaleGetDefault();
}

bool Parse(const KvExecutionContext &context, const KvDateLocaleText &locale, const std::u16string &text, size_t &x_at,
           const std::u16string &format, bool loose, KvDateTimeParsed &x_parsed) {
    // On failure neither x_at nor x_parsed changes, so callers can try one format after another
    // from the same place without saving state.
    return KvDateParseText(locale, context.centuryCutoff, text, x_at, format, loose, x_parsed);
}

// The time formats in the order they are tried: English first when the
// locale is another, then long and short 12-hour, long and short 24-hour.
bool ParseTime(const KvExecutionContext &context, const KvDateLocale &locale, const std::u16string &text,
               size_t &x_at, KvDateTimeParsed &x_parsed) {
    const KvDateLocale &english = KvDateLocaleGetDefault();
    // The locales are compared by address. When the locale is the English one itself, the loop
    // starts at pass 1 so that the same four formats are not tried twice.
    for (int pass = &locale == &english ? 1 : 0; pass < 2; ++pass) {
        const KvDateLocaleText &names = KvDateLocaleTextOf(pass == 0 ? english : locale);
        for (uint32_t slot : {kKvDateLocaleLong12HourTime, kKvDateLocaleShort12HourTime, kKvDateLocaleLong24HourTime,
                              kKvDateLocaleShort24HourTime}) {
            if (Parse(context, names, text, x_at, names.slots[slot], true, x_parsed))
                return true;
        }
    }
    return false;
}

// The plain date form has no case of its own and shares the short date slot through the default.
uint32_t DateSlot(uint32_t base) {
    switch (base) {
    case kKvDateFormAbbreviatedDate:
        return kKvDateLocaleAbbreviatedDate;
    case kKvDateFormLongDate:
        return kKvDateLocaleLongDate;
    default:
        return kKvDateLocaleShortDate;
    }
}

// One time or date form read at x_at.
bool ParseForm(const KvExecutionContext &context, uint32_t code, const std::u16string &text, size_t &x_at,
               KvDateTimeParsed &x_parsed) {
    const KvDateLocale &locale = LocaleOf(context, code);
    // The remainder drops the locale part of the code and leaves the form, so the English and
    // system variants share the tests below.
    uint32_t base = code % 1000;
    if (base >= kKvDateFormTime && base <= kKvDateFormLongTime)
        return ParseTime(context, locale, text, x_at, x_parsed);
    if (base == kKvDateFormInternetDate)
        return Parse(context, KvDateLocaleTextOf(KvDateLocaleGetDefault()), text, x_at, kInternetFormat, false,
                     x_parsed);
    if (base >= kKvDateFormDate && base <= kKvDateFormLongDate) {
        const KvDateLocaleText &names = KvDateLocaleTextOf(locale);
        return Parse(context, names, text, x_at, names.slots[DateSlot(base)], true, x_parsed);
    }
    // Other forms, such as seconds or date items, cannot be read as one part of a longer text.
    return false;
}

// Missing date fields from today, missing time fields 0; then the local
// date to UTC.
bool Complete(KvDateTimeParsed &x_parsed, KvDateTimeRecord &r_record) {
    // Changes x_parsed.record in place, but r_record is written only once the conversion to UTC
    // has succeeded.
    KvDateTimeRecord today;
    KvPlatformGetLocalTime(today);
    KvDateTimeRecord &record = x_parsed.record;
    if (!x_parsed.year)
        record.year = today.year;
    if (!x_parsed.month)
        record.month = today.month;
    if (!x_parsed.day)
        record.day = today.day;
    // KvDateParseText accepts an hour only together with a minute, so once the hour is present
    // just the seconds can be missing: 3:45 becomes 3:45:00.
    if (!x_parsed.hour)
        record.hour = record.minute = record.second = 0;
    else if (!x_parsed.second)
        record.second = 0;
    // The fields are taken as local time, so the bias is cleared before the record is checked and
    // converted.
    record.bias = 0;
    if (!record.isValid() || !KvPlatformLocalToUniversal(record))
        return false;
    r_record = record;
    return true;
}

// The flags must start clear, because KvDateParseText adds to those already set and checks them
// together.
KvDateTimeParsed NothingParsed() {
    KvDateTimeParsed parsed = {};
    return parsed;
}

bool FromSeconds(double seconds, KvDateTimeRecord &r_record) {
    // Infinities, NaN and huge values are turned away before the platform call. What remains is
    // rounded to whole seconds, halves away from zero: 1.5 becomes 2.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kSecondsLimit)
        return false;
    return KvPlatformSecondsToUniversal(r_record, std::round(seconds));
}

bool ParseDateItems(const KvExecutionContext &context, const std::u16string &text, KvDateTimeRecord &r_record) {
    KvDateTimeParsed parsed = NothingParsed();
    size_t at = 0;
    // The items must use up the whole text. The weekday at the end has to be a number, but its
    // value is not stored or compared with the date.
    if (!Parse(context, KvDateLocaleTextOf(KvDateLocaleGetDefault()), text, at, kDateItemsFormat, false, parsed) ||
        at != text.size() || !parsed.year)
        return false;
    // Unlike ParseInternet and Complete, this path has no isValid test; the items are normalized
    // before they are converted from local time.
    parsed.record.normalize();
    parsed.record.bias = 0;
    if (!KvPlatformLocalToUniversal(parsed.record))
        return false;
    r_record = parsed.record;
    return true;
}

bool ParseInternet(const KvExecutionContext &context, const std::u16string &text, KvDateTimeRecord &r_record) {
    KvDateTimeParsed parsed = NothingParsed();
    size_t at = 0;
    // The validity test comes before the zone is applied, since the subtraction below can take the
    // minute out of its range for a while.
    if (!Parse(context, KvDateLocaleTextOf(KvDateLocaleGetDefault()), text, at, kInternetFormat, false, parsed) ||
        at != text.size() || !parsed.record.isValid())
        return false;
    // Subtracting the zone's minutes gives UTC, and normalize then carries the result. For 14:30
    // +0200 the bias is 120, the minute becomes -90, and the time comes out as 12:30.
    parsed.record.minute -= parsed.record.bias;
    parsed.record.bias = 0;
    parsed.record.normalize();
    r_record = parsed.record;
    return true;
}

// Dates and times in either order, each at most once.
bool ParseAny(const KvExecutionContext &context, const std::u16string &text, KvDateTimeRecord &r_record) {
    // The two exact forms go first because they must match the whole text, and they leave r_record
    // alone when they fail.
    if (ParseDateItems(context, text, r_record) || ParseInternet(context, text, r_record))
        return true;
    // Code 0 names no locale, so this asks the context's flag; the base found is then added to
    // each form code below.
    uint32_t locale = IsSystemForm(context, 0) ? kKvDateFormSystem : kKvDateFormEnglish;
    KvDateTimeParsed parsed = NothingParsed();
    bool haveDate = false, haveTime = false;
    size_t at = 0;
    while (at < text.size()) {
        bool progress = false;
        // One date form at most is taken. A form that fails moves nothing, so the next starts at
        // the same place, and later turns skip the dates once one is found.
        for (uint32_t form : {kKvDateFormLongDate, kKvDateFormAbbreviatedDate, kKvDateFormShortDate}) {
            if (haveDate)
                break;
            if (ParseForm(context, locale + form, text, at, parsed))
                haveDate = progress = true;
        }
        if (!haveTime && at < text.size() && ParseForm(context, locale + kKvDateFormTime, text, at, parsed))
            haveTime = progress = true;
        // A turn that reads nothing means that the rest is neither a missing date nor a missing
        // time. This also ends the loop, as each of the two can be found only once.
        if (!progress)
            return false;
    }
    return (haveDate || haveTime) && Complete(parsed, r_record);
}

void FormatRecord(const KvExecutionContext &context, const KvDateTimeRecord &local, uint32_t code,
                  std::u16string &x_text) {
    uint32_t base = code % 1000;
    // Date items and internet dates use English names whatever locale the code or the context asks
    // for.
    const KvDateLocaleText &english = KvDateLocaleTextOf(KvDateLocaleGetDefault());
    if (base == kKvDateFormDateItems) {
        KvDateFormatText(english, local, kDateItemsFormat, x_text);
        return;
    }
    if (base == kKvDateFormInternetDate) {
        KvDateFormatText(english, local, kInternetFormat, x_text);
        return;
    }
    const KvDateLocaleText &names = KvDateLocaleTextOf(LocaleOf(context, code));
    if (base >= kKvDateFormTime && base <= kKvDateFormLongTime) {
        bool isLong = base == kKvDateFormLongTime;
        // Printing follows the global 12-hour or 24-hour setting, while ParseTime accepts both
        // kinds.
        uint32_t slot = g_twelveHourTime ? (isLong ? kKvDateLocaleLong12HourTime : kKvDateLocaleShort12HourTime)
                                         : (isLong ? kKvDateLocaleLong24HourTime : kKvDateLocaleShort24HourTime);
        KvDateFormatText(names, local, names.slots[slot], x_text);
        return;
    }
    KvDateFormatText(names, local, names.slots[DateSlot(base)], x_text);
}

// A range test, so it depends on the numeric order of the form constants.
bool IsPrintable(uint32_t code) {
    uint32_t base = code % 1000;
    return base >= kKvDateFormSeconds && base <= kKvDateFormInternetDate;
}

} // namespace

bool KvDateTimeParseValue(KvExecutionContext &context, KvValueRef value, uint32_t primary, uint32_t secondary,
                          KvDateTimeRecord &r_record) {
    uint32_t base = primary % 1000;
    // Handled before the value is turned into a string, so a number is not passed through its
    // printed form. Negative seconds are allowed here, unlike in the branch for an unspecified
    // form.
    if (base == kKvDateFormSeconds) {
        double seconds = 0;
        return context.coerceToReal(value, seconds) && FromSeconds(seconds, r_record);
    }
    KvAutoString string;
    if (!context.coerceToString(value, string.OutRef()) || KvStringIsEmpty(string))
        return false;
    std::u16string text = KvDateTextOf(string);
    if (base == kKvDateFormAny) {
        double seconds = 0;
        bool numeric = false;
        // A value that reads as a number is taken as seconds and nothing else: 20240305 means that
        // many seconds, not a day in March. If it is negative or too large the parse fails, with
        // no second try as text.
        context.tryCoerceToReal(value, numeric, seconds);
        if (numeric)
            return seconds >= 0 && seconds <= kLastSeconds && FromSeconds(seconds, r_record);
        return ParseAny(context, text, r_record);
    }
    if (base == kKvDateFormDateItems)
        return ParseDateItems(context, text, r_record);
    // With a secondary form the internet date goes through ParseForm instead, as the first part of
    // a longer text.
    if (base == kKvDateFormInternetDate && secondary == 0)
        return ParseInternet(context, text, r_record);
    KvDateTimeParsed parsed = NothingParsed();
    size_t at = 0;
    // Both forms share the position and the parsed fields, so the secondary continues where the
    // primary stopped and adds its fields. Anything left over in the text is a failure.
    if (!ParseForm(context, primary, text, at, parsed) ||
        (secondary != 0 && !ParseForm(context, secondary, text, at, parsed)) || at != text.size())
        return false;
    return Complete(parsed, r_record);
}

bool KvDateTimeFormatValue(KvExecutionContext &context, const KvDateTimeRecord &record, uint32_t primary,
                           uint32_t secondary, KvStringRef &r_text) {
    if (!IsPrintable(primary))
        return false;
    if (primary % 1000 == kKvDateFormSeconds) {
        double seconds = 0;
        if (!KvPlatformLocalDateToSeconds(record, seconds))
            return false;
        // The number is also stored as the context's result, besides being returned as text.
        context.storeResultReal(seconds);
        return context.formatReal(seconds, r_text);
    }
    // The shift to local time is made in place, so it works on a copy and the caller's record
    // stays in UTC.
    KvDateTimeRecord local = record;
    if (!KvPlatformUniversalToLocal(local))
        return false;
    std::u16string text;
    FormatRecord(context, local, primary, text);
    // A secondary form that cannot be appended is ignored rather than reported: the text then
    // holds the primary form alone. Nothing follows an internet date, and date items and seconds
    // are not used as a second part.
    if (secondary != 0 && IsPrintable(secondary) && primary % 1000 != kKvDateFormInternetDate &&
        secondary % 1000 != kKvDateFormDateItems && secondary % 1000 != kKvDateFormSeconds) {
        text += u' ';
        FormatRecord(context, local, secondary, text);
    }
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()), r_text);
}

bool KvDateTimeConvert(KvExecutionContext &context, KvValueRef value, uint32_t fromPrimary, uint32_t fromSecondary,
                       uint32_t toPrimary, uint32_t toSecondary, KvStringRef &r_text) {
    // The record in the middle is in UTC: the parser converts to it, and the formatter converts
    // back to local time where the form needs it.
    KvDateTimeRecord record = {};
    return KvDateTimeParseValue(context, value, fromPrimary, fromSecondary, record) &&
           KvDateTimeFormatValue(context, record, toPrimary, toSecondary, r_text);
}

void KvDateTimeExecConvert(KvExecutionContext &context, KvStringRef text, uint32_t fromPrimary,
                           uint32_t fromSecondary, uint32_t toPrimary, uint32_t toSecondary, KvStringRef &r_text) {
    // Cleared first because the conversion may store a result itself, as the seconds form does, so
    // it must not be cleared afterwards.
    context.clearResult();
    if (KvDateTimeConvert(context, text, fromPrimary, fromSecondary, toPrimary, toSecondary, r_text))
        return;
    // On failure the input comes back unchanged, retained so that the caller owns a reference on
    // this path as well, and the result tells the script what happened.
    r_text = static_cast<KvStringRef>(KvValueRetain(text));
    context.storeResultCString("invalid date");
}

// Only success matters; the parsed record is thrown away. An empty string is not a date.
void KvDateTimeEvalIsADate(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvDateTimeRecord record = {};
    r_result = KvDateTimeParseValue(context, value, kKvDateFormAny, 0, record);
}

void KvDateTimeEvalIsNotADate(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvDateTimeEvalIsADate(context, value, r_result);
    r_result = !r_result;
}
