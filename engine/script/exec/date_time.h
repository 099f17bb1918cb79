// The DateTime module: the date format language (printing and parsing),
// conversion between the date and time forms scripts name, and the script
// operations over them. Parsing never throws: it answers false.
#pragma once

#include <cstdint>

#include "engine/core/date_platform.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Form codes; "english" adds 1000, "system" 2000.
enum : uint32_t {
    kKvDateFormAny = 0,
    kKvDateFormSeconds = 5,
    kKvDateFormDateItems = 6,
    kKvDateFormTime = 7,
    kKvDateFormShortTime = 8,
    kKvDateFormAbbreviatedTime = 9,
    kKvDateFormLongTime = 10,
    kKvDateFormDate = 11,
    kKvDateFormShortDate = 12,
    kKvDateFormAbbreviatedDate = 13,
    kKvDateFormLongDate = 14,
    kKvDateFormInternetDate = 15,
    kKvDateFormEnglish = 1000,
    kKvDateFormSystem = 2000,
};

// Modifiers of the property-style forms (the date, the time ...), with the
// same 1000 and 2000 offsets.
enum : uint32_t {
    kKvDateModifierShort = 1,
    kKvDateModifierAbbreviated = 2,
    kKvDateModifierLong = 3,
    kKvDateModifierInternet = 4,
};

// The fields a parse found.
struct KvDateTimeParsed {
    KvDateTimeRecord record;
    bool year, month, day, hour, minute, second, zone;
};

// The record printed with the format (a leading "!" or "^" is ignored).
bool KvDateTimeFormatWithFormat(const KvDateLocale &locale, const KvDateTimeRecord &record, KvStringRef format,
                                KvStringRef &r_text);
// Parses from x_at, which moves past what was read; loose allows what the
// format's prefix allows. Only the fields read are set in x_parsed.
bool KvDateTimeParseWithFormat(const KvDateLocale &locale, uint16_t centuryCutoff, KvStringRef text, uint32_t &x_at,
                               KvStringRef format, bool loose, KvDateTimeParsed &x_parsed);

// The value in the forms (secondary 0: none) to a UTC record.
bool KvDateTimeParseValue(KvExecutionContext &context, KvValueRef value, uint32_t primary, uint32_t secondary,
                          KvDateTimeRecord &r_record);
// The UTC record in the forms; "seconds" also goes into the result.
bool KvDateTimeFormatValue(KvExecutionContext &context, const KvDateTimeRecord &record, uint32_t primary,
                           uint32_t secondary, KvStringRef &r_text);
// Parse then format.
bool KvDateTimeConvert(KvExecutionContext &context, KvValueRef value, uint32_t fromPrimary, uint32_t fromSecondary,
                       uint32_t toPrimary, uint32_t toSecondary, KvStringRef &r_text);
// The convert statement's operation: on success the new text and the
// result cleared before formatting (to seconds leaves the seconds there);
// on failure the text unchanged and the result "invalid date".
void KvDateTimeExecConvert(KvExecutionContext &context, KvStringRef text, uint32_t fromPrimary,
                           uint32_t fromSecondary, uint32_t toPrimary, uint32_t toSecondary, KvStringRef &r_text);

// v is a date: v as text converted from any form to seconds.
void KvDateTimeEvalIsADate(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvDateTimeEvalIsNotADate(KvExecutionContext &context, KvValueRef value, bool &r_result);

// The property-style forms: the date, the time, the dateFormat, the
// monthNames and the weekdayNames with a modifier (0 none).
void KvDateTimeEvalDateOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text);
void KvDateTimeEvalTimeOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text);
void KvDateTimeEvalDateFormatOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text);
void KvDateTimeEvalMonthNamesOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text);
void KvDateTimeEvalWeekdayNamesOfForm(KvExecutionContext &context, uint32_t modifier, KvStringRef &r_text);

// The plain functions: date(), the time ... in their default form.
void KvDateTimeEvalDate(KvExecutionContext &context, KvStringRef &r_text);
void KvDateTimeEvalTime(KvExecutionContext &context, KvStringRef &r_text);
void KvDateTimeEvalDateFormat(KvExecutionContext &context, KvStringRef &r_text);
void KvDateTimeEvalMonthNames(KvExecutionContext &context, KvStringRef &r_text);
void KvDateTimeEvalWeekdayNames(KvExecutionContext &context, KvStringRef &r_text);

// The property node's function forms ("the long date" ...): the string of
// the form operation as the value.
template <void (*Eval)(KvExecutionContext &, uint32_t, KvStringRef &)>
void KvDateTimeFunctionForm(KvExecutionContext &context, uint32_t modifier, bool, KvTaggedValue &r_value) {
    KvStringRef text = nullptr;
    Eval(context, modifier, text);
    if (text == nullptr)
        return;
    KvTaggedValueRelease(r_value);
    KvTaggedValueSetFromValueRef(r_value, text);
}
