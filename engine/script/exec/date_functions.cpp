// The date, the time, the dateFormat, the monthNames and the weekdayNames
// in their property-style forms.
#include "engine/core/engine_globals.h"
#include "engine/script/exec/date_format_text.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_string.h"

namespace {

// The thousands of the modifier outrank the context's flag: 2003 takes the platform's locale, 1003
// the default one, and only a modifier below 1000, such as 3, lets kKvContextFlagUseSystemDate
// decide.
const KvDateLocale &LocaleOf(const KvExecutionContext &context, uint32_t modifier) {
    bool system = modifier >= kKvDateFormSystem ||
                  (modifier < kKvDateFormEnglish && (context.flags & kKvContextFlagUseSystemDate) != 0);
    return system ? KvPlatformGetDateLocale() : KvDateLocaleGetDefault();
}

// A string that cannot be made is reported only through the context's status, so callers need no
// check of their own. The cast relies on KvUnichar being a 16-bit unit like char16_t.
void Make(KvExecutionContext &context, const std::u16string &text, KvStringRef &r_text) {
    if (!KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()), r_text))
        context.status = kKvEngineStatusError;
}

void PrintNow(KvExecutionContext &context, const KvDateLocale &locale, const std::u16string &format,
              KvStringRef &r_text) {
    // The clock is read as local time, not as the UTC record that the value conversions in
    // date_time.h work with.
    KvDateTimeRecord now;
    KvPlatformGetLocalTime(now);
    std::u16string text;
    KvDateFormatText(KvDateLocaleTextOf(locale), now, format, text);
    Make(context, text, r_text);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid for PrintNow.
const std::u16string &InternetFormat() {
    static const std::u16string kFormat = u"!%a, %#d %b %Y %H:%M:%S %z";
    return kFormat;
}

// Twelve or seven lines: numbers for the short form, else names.
void Names(KvExecutionContext &context, uint32_t modifier, uint32_t full, uint32_t abbreviated, uint32_t count,
           KvStringRef &r_text) {
    const KvDateLocaleText &names = KvDateLocaleTextOf(LocaleOf(context, modifier));
    // Drops the 1000 or 2000 offset, which LocaleOf has already used: 2001 leaves 1, the short
    // form.
    uint32_t low = modifier % 1000;
    std::u16string text;
    for (uint32_t i = 0; i < count; ++i) {
        // The separator goes before each line but the first, so the list has no trailing newline.
        if (i != 0)
            text += u'\n';
        // Numbers are written by hand as one or two digits: i = 8 gives "9", i = 11 gives "1" then
        // "2". This holds for counts up to 99.
        if (low == kKvDateModifierShort) {
            if (i + 1 >= 10)
                text += char16_t(u'0' + (i + 1) / 10);
            text += char16_t(u'0' + (i + 1) % 10);
        } else {
            // The names of one kind sit in consecutive slots, so the first slot plus i finds each.
            // Any form other than short and abbreviated, 0 included, gives the full names.
            text += names.slots[(low == kKvDateModifierAbbreviated ? abbreviated : full) + i];
        }
    }
    Make(context, text, r_text);
}

} // namespace

void KvDateTimeEvalDateOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text) {
    uint32_t low = modifier % 1000;
    // Tested before a locale is chosen, so neither the offsets nor the context's flag matter here:
    // 4 and 2004 both print with the default locale.
    if (low == kKvDateModifierInternet) {
        PrintNow(context, KvDateLocaleGetDefault(), InternetFormat(), r_text);
        return;
    }
    const KvDateLocale &locale = LocaleOf(context, modifier);
    // Short is the fallback: modifier 0 and any unlisted value land there as well as 1.
    uint32_t slot = low == kKvDateModifierAbbreviated ? kKvDateLocaleAbbreviatedDate
                    : low == kKvDateModifierLong      ? kKvDateLocaleLongDate
                                                      : kKvDateLocaleShortDate;
    PrintNow(context, locale, KvDateLocaleTextOf(locale).slots[slot], r_text);
}

void KvDateTimeEvalTimeOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text) {
    uint32_t low = modifier % 1000;
    // The internet form has no time-only variant; it prints the same date and time text as the
    // date does.
    if (low == kKvDateModifierInternet) {
        PrintNow(context, KvDateLocaleGetDefault(), InternetFormat(), r_text);
        return;
    }
    const KvDateLocale &locale = LocaleOf(context, modifier);
    // Only 3 selects the long time; abbreviated has no slot of its own and prints the short one.
    bool isLong = low == kKvDateModifierLong;
    // The global setting picks the 12 or 24 hour slot within whichever locale was chosen, so the
    // locale does not decide it.
    uint32_t slot = g_twelveHourTime ? (isLong ? kKvDateLocaleLong12HourTime : kKvDateLocaleShort12HourTime)
                                     : (isLong ? kKvDateLocaleLong24HourTime : kKvDateLocaleShort24HourTime);
    PrintNow(context, locale, KvDateLocaleTextOf(locale).slots[slot], r_text);
}

void KvDateTimeEvalDateFormatOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text) {
    // The system's format unless "english" is given.
    bool english = modifier >= kKvDateFormEnglish && modifier < kKvDateFormSystem;
    // LocaleOf is not used because the context's flag has no say here: modifier 1 means the
    // platform's locale even when the flag is clear.
    const KvDateLocale &locale = english ? KvDateLocaleGetDefault() : KvPlatformGetDateLocale();
    uint32_t low = modifier % 1000;
    // There is no internet branch, so 4 gives the short date format.
    uint32_t slot = low == kKvDateModifierAbbreviated ? kKvDateLocaleAbbreviatedDate
                    : low == kKvDateModifierLong      ? kKvDateLocaleLongDate
                                                      : kKvDateLocaleShortDate;
    // A copy, since the slots are shared by everyone who uses this locale and the next step may
    // cut the text.
    std::u16string format = KvDateLocaleTextOf(locale).slots[slot];
    // At most one leading mark is removed, so "!%d" becomes "%d"; an empty format passes through
    // unchanged.
    if (!format.empty() && (format[0] == u'!' || format[0] == u'^'))
        format.erase(0, 1);
    Make(context, format, r_text);
}

void KvDateTimeEvalMonthNamesOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text) {
    Names(context, modifier, kKvDateLocaleMonths, kKvDateLocaleAbbreviatedMonths, 12, r_text);
}

void KvDateTimeEvalWeekdayNamesOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text) {
    Names(context, modifier, kKvDateLocaleWeekdays, kKvDateLocaleAbbreviatedWeekdays, 7, r_text);
}

void KvDateTimeEvalDate(KvExecutionContext &context, KvStringRef &r_text) {
    KvDateTimeEvalDateOfForm(context, 0, r_text);
}

void KvDateTimeEvalTime(KvExecutionContext &context, KvStringRef &r_text) {
    KvDateTimeEvalTimeOfForm(context, 0, r_text);
}

void KvDateTimeEvalDateFormat(KvExecutionContext &context, KvStringRef &r_text) {
    KvDateTimeEvalDateFormatOfForm(context, 0, r_text);
}

// Modifier 0 gives full names, not numbers, in the locale the context's flag selects.
void KvDateTimeEvalMonthNames(KvExecutionContext &context, KvStringRef &r_text) {
    KvDateTimeEvalMonthNamesOfForm(context, 0, r_text);
}

void KvDateTimeEvalWeekdayNames(KvExecutionContext &context, KvStringRef &r_text) {
    KvDateTimeEvalWeekdayNamesOfForm(context, 0, r_text);
}
