// The date format language: "%" conversions printed from a record and read
// back from text, with the "!" (exact) and "^" (loose, trailing year may be
// left out) prefixes.
#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>

#include "engine/script/exec/date_format_text.h"
#include "foundation/kv_string.h"

namespace {

// Integers read from dates stay far from overflow in any later carry.
constexpr int64_t kIntegerLimit = 999999999;

// The no-break space (0xA0) and the narrow no-break space (0x202F) count too, so an ordinary space
// in a format matches them in a text, and the other way round.
bool IsSpace(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == 0xA0 || unit == 0x202F;
}

// Skips plain spaces only; the wider set of IsSpace applies where the format itself has white
// space.
void SkipSpaces(const std::u16string &text, size_t &x_at) {
    while (x_at < text.size() && text[x_at] == u' ')
        ++x_at;
}

// Pads with zeros to width, and width 0 means no padding: 5 gives 05 at width 2 and 5 at width 0.
// A minus sign counts towards the width.
void AppendNumber(std::u16string &x_text, int64_t value, int width) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(value));
    for (const char *c = digits; *c != '\0'; ++c)
        x_text += char16_t(*c);
}

// An optional sign and at least one digit; r_length counts what was read.
bool ReadInteger(const std::u16string &text, size_t &x_at, int32_t &r_value, size_t &r_length) {
    size_t at = x_at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    size_t digitsStart = at;
    int64_t value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at++] - u'0');
        // Tested after each digit, so value never grows past ten digits and the result fits in
        // int32_t. A longer number fails as a whole, with x_at unmoved, instead of being cut
        // short.
        if (value > kIntegerLimit)
            return false;
    }
    if (at == digitsStart)
        return false;
    r_value = int32_t(negative ? -value : value);
    // The length includes the sign and leading zeros; TwoDigitYear uses it to tell 24 from 0024.
    r_length = at - x_at;
    x_at = at;
    return true;
}

// Folds one unit to one unit, so a name and the text it matches have the same length and can be
// compared by index.
char16_t Fold(char16_t unit) {
    return char16_t(u_foldCase(unit, U_FOLD_CASE_DEFAULT));
}

// The length of the longest name of the lists that the text begins with
// at x_at (caseless), and its index within its list.
bool MatchName(const KvDateLocaleText &locale, uint32_t first, uint32_t second, uint32_t count,
               const std::u16string &text, size_t &x_at, int32_t &r_index) {
    // Taking the longest match keeps "Mar" from winning over "March" and leaving "ch" behind. On a
    // tie the earlier name stays. UINT32_MAX as a list means no list.
    size_t best = 0;
    for (uint32_t list : {first, second}) {
        if (list == UINT32_MAX)
            continue;
        for (uint32_t i = 0; i < count; ++i) {
            const std::u16string &name = locale.slots[list + i];
            // The subtraction is unsigned, so x_at must not lie beyond the end of the text.
            if (name.empty() || name.size() <= best || text.size() - x_at < name.size())
                continue;
            size_t k = 0;
            while (k < name.size() && Fold(text[x_at + k]) == Fold(name[k]))
                ++k;
            if (k == name.size()) {
                best = name.size();
                r_index = int32_t(i);
            }
        }
    }
    x_at += best;
    return best != 0;
}

bool MatchDesignator(const std::u16string &designator, const std::u16string &text, size_t &x_at) {
    // An empty designator counts as no match, so a locale without one does not appear to have read
    // it.
    if (designator.empty() || text.size() - x_at < designator.size())
        return false;
    for (size_t k = 0; k < designator.size(); ++k)
        if (Fold(text[x_at + k]) != Fold(designator[k]))
            return false;
    x_at += designator.size();
    return true;
}

int32_t TwoDigitYear(int32_t value, size_t length, uint16_t cutoff) {
    // Only a year written in at most two characters gets a century. With a cutoff of 35, 34
    // becomes 2034 and 35 becomes 1935, while 0024 stays the year 24.
    if (value >= 0 && value < 100 && length <= 2)
        return value < cutoff ? 2000 + value : 1900 + value;
    return value;
}

} // namespace

const KvDateLocaleText &KvDateLocaleTextOf(const KvDateLocale &locale) {
    // A record is known by its slots' strings; a process has two in use
    // (the English one and the system's), so a few entries suffice.
    constexpr int kEntries = 4;
    static KvDateLocale s_keys[kEntries];
    static KvDateLocaleText s_texts[kEntries];
    static int s_next = 0;
    // Compares the string references in the slots, not their characters, so a lookup that hits
    // converts nothing.
    for (int i = 0; i < kEntries; ++i)
        if (std::memcmp(s_keys[i].slots, locale.slots, sizeof locale.slots) == 0)
            return s_texts[i];
    // Entries are replaced in turn. A returned reference points into this table, and its contents
    // change when the entry is reused, so it is meant for use at once and not for keeping.
    int entry = s_next;
    s_next = (s_next + 1) % kEntries;
    for (uint32_t i = 0; i < kKvDateLocaleSlotCount; ++i)
        s_texts[entry].slots[i] = KvDateTextOf(locale.slots[i]);
    s_keys[entry] = locale;
    return s_texts[entry];
}

std::u16string KvDateTextOf(KvStringRef string) {
    uint32_t length = KvStringGetLength(string);
    std::u16string units(length, u'\0');
    if (length != 0)
        KvStringGetChars(string, KvIndexRange{0, length}, reinterpret_cast<KvUnichar *>(units.data()));
    return units;
}

// Appends to x_text without clearing it, which lets a caller join a date and a time in one string.
void KvDateFormatText(const KvDateLocaleText &locale, const KvDateTimeRecord &record, const std::u16string &format,
                      std::u16string &x_text) {
    size_t at = 0;
    // The prefixes matter only to reading, so they are skipped here.
    if (!format.empty() && (format[0] == u'!' || format[0] == u'^'))
        at = 1;
    while (at < format.size()) {
        char16_t unit = format[at++];
        // A "%" at the very end has no conversion to name and is printed as it is.
        if (unit != u'%' || at == format.size()) {
            x_text += unit;
            continue;
        }
        // Numbers are padded to two digits unless "#" follows the "%"; the year and the weekday
        // choose their own widths below.
        int width = 2;
        if (format[at] == u'#') {
            width = 0;
            if (++at == format.size())
                break;
        }
        // The 12-hour clock has no zero: hours 0 and 12 both show as 12, and 13 shows as 1. The J
        // conversion keeps the 0.
        int32_t hour12 = record.hour % 12 == 0 ? 12 : record.hour % 12;
        switch (format[at++]) {
        case u'A':
            // weekday() counts from 1, hence the step back to reach the first name slot.
            x_text += locale.slots[kKvDateLocaleWeekdays + record.weekday() - 1];
            break;
        case u'a':
            x_text += locale.slots[kKvDateLocaleAbbreviatedWeekdays + record.weekday() - 1];
            break;
        case u'B':
            x_text += locale.slots[kKvDateLocaleMonths + (record.month - 1) % 12];
            break;
        case u'b':
            x_text += locale.slots[kKvDateLocaleAbbreviatedMonths + (record.month - 1) % 12];
            break;
        case u'd':
            AppendNumber(x_text, record.day, width);
            break;
        case u'm':
            AppendNumber(x_text, record.month, width);
            break;
        case u'Y':
            AppendNumber(x_text, record.year, width == 0 ? 0 : 4);
            break;
        case u'y':
            // The remainder of a negative year is negative in C++, so 100 is added and the
            // remainder taken again: -5 gives 95.
            AppendNumber(x_text, ((record.year % 100) + 100) % 100, width);
            break;
        case u'H':
            AppendNumber(x_text, record.hour, width);
            break;
        case u'J':
            AppendNumber(x_text, record.hour % 12, width);
            break;
        case u'I':
            AppendNumber(x_text, hour12, width);
            break;
        case u'M':
            AppendNumber(x_text, record.minute, width);
            break;
        case u'S':
            AppendNumber(x_text, record.second, width);
            break;
        case u'p':
            x_text += locale.slots[record.hour > 11 ? kKvDateLocaleAfternoon : kKvDateLocaleMorning];
            break;
        case u'w':
            AppendNumber(x_text, record.weekday(), width == 0 ? 0 : 1);
            break;
        case u'z': {
            // Minutes become a decimal hhmm number: 330 gives 530, printed as +0530, and -330
            // gives -530, printed as -0530. The sign is written apart so that the padding covers
            // four digits.
            int32_t hhmm = record.bias / 60 * 100 + record.bias % 60;
            x_text += hhmm < 0 ? u'-' : u'+';
            AppendNumber(x_text, hhmm < 0 ? -int64_t(hhmm) : hhmm, 4);
            break;
        }
        case u'%':
            x_text += u'%';
            break;
        // An unknown conversion prints nothing, whereas the parser fails on it.
        default:
            break;
        }
    }
}

// Reads text from x_at against the format and returns true only if the whole format is satisfied;
// text may remain after it. Fields are added to those x_parsed already holds, so a date and a time
// can be read by two calls.
bool KvDateParseText(const KvDateLocaleText &locale, uint16_t centuryCutoff, const std::u16string &text, size_t &x_at,
                     const std::u16string &format, bool loose, KvDateTimeParsed &x_parsed) {
    size_t f = 0;
    bool trailingYear = false;
    // "!" overrides a loose request from the caller, while "^" has an effect only if the caller
    // asked for loose reading.
    if (!format.empty() && format[0] == u'!') {
        loose = false;
        f = 1;
    } else if (!format.empty() && format[0] == u'^') {
        trailingYear = loose;
        f = 1;
    }
    // Work is done on copies that are written back at the very end, so a failure halfway leaves
    // the caller's position and fields as they were.
    KvDateTimeParsed parsed = x_parsed;
    size_t at = x_at;
    while (f < format.size()) {
        char16_t unit = format[f];
        if (unit != u'%') {
            // White space in the format matches any amount of it in the text, even none.
            if (IsSpace(unit)) {
                while (at < text.size() && IsSpace(text[at]))
                    ++at;
                ++f;
                continue;
            }
            if (at < text.size() && text[at] == unit) {
                ++at;
                ++f;
                continue;
            }
            if (!loose)
                return false;
            if (trailingYear) {
                // Under "^" a literal may be missing only before a final conversion of two or
                // three characters, such as %y or %#y, or when no conversion follows. With
                // ^%m/%d/%y the text 3/5 passes, as only %y is left at the missing slash; 3 5
                // fails, since the five characters %d/%y remain.
                size_t next = format.find(u'%', f);
                size_t left = next == std::u16string::npos ? 0 : format.size() - next;
                if (left != 0 && left != 2 && left != 3)
                    return false;
            }
            // The rest of the literal run goes, with the text's white space.
            while (f < format.size() && format[f] != u'%')
                ++f;
            while (at < text.size() && IsSpace(text[at]))
                ++at;
            continue;
        }
        if (++f == format.size())
            return false;
        // "#" is accepted so that one format serves both directions, but it has no effect on
        // reading.
        if (format[f] == u'#' && ++f == format.size())
            return false;
        char16_t conversion = format[f++];
        SkipSpaces(text, at);
        int32_t value = 0;
        size_t length = 0;
        int32_t index = 0;
        switch (conversion) {
        case u'A':
        case u'a': {
            uint32_t first = conversion == u'A' ? kKvDateLocaleWeekdays : kKvDateLocaleAbbreviatedWeekdays;
            uint32_t other = conversion == u'A' ? kKvDateLocaleAbbreviatedWeekdays : kKvDateLocaleWeekdays;
            // The weekday name must be present, but its index is dropped and not checked against
            // the date. Exact reading accepts only the list the conversion names.
            if (!MatchName(locale, first, loose ? other : UINT32_MAX, 7, text, at, index))
                return false;
            break;
        }
        case u'B':
        case u'b': {
            uint32_t first = conversion == u'B' ? kKvDateLocaleMonths : kKvDateLocaleAbbreviatedMonths;
            uint32_t other = conversion == u'B' ? kKvDateLocaleAbbreviatedMonths : kKvDateLocaleMonths;
            // Unlike weekdays, months accept both full and abbreviated names even in exact
            // reading.
            if (!MatchName(locale, first, other, 12, text, at, index))
                return false;
            parsed.record.month = index + 1;
            parsed.month = true;
            break;
        }
        case u'd':
        case u'm':
        case u'H':
        case u'J':
        case u'I':
        case u'M':
        case u'S':
        case u'w':
            // The w conversion shares this read but has no branch below, so its number is consumed
            // and dropped.
            if (!ReadInteger(text, at, value, length))
                return false;
            if (conversion == u'd') {
                parsed.record.day = value;
                parsed.day = true;
            } else if (conversion == u'm') {
                parsed.record.month = value;
                parsed.month = true;
            } else if (conversion == u'H' || conversion == u'J' || conversion == u'I') {
                // 12 on the 12-hour clock is stored as 0 so that the p conversion can simply add
                // 12: 12 PM ends as 12, 12 AM as 0 and 2 PM as 14. This assigns the hour, so p has
                // to come after it in the format.
                parsed.record.hour = conversion == u'I' && value == 12 ? 0 : value;
                parsed.hour = true;
            } else if (conversion == u'M') {
                parsed.record.minute = value;
                parsed.minute = true;
            } else if (conversion == u'S') {
                parsed.record.second = value;
                parsed.second = true;
            }
            break;
        case u'Y':
        case u'y':
            if (!ReadInteger(text, at, value, length)) {
                // In loose reading the year may be absent. The flag then stays as it was, and the
                // caller can supply a year.
                if (loose)
                    break;
                return false;
            }
            parsed.record.year = TwoDigitYear(value, length, centuryCutoff);
            parsed.year = true;
            break;
        case u'p': {
            // With no afternoon designator, the morning one is required unless the locale has
            // none; in that case its absence is read as morning.
            const std::u16string &morning = locale.slots[kKvDateLocaleMorning];
            if (MatchDesignator(locale.slots[kKvDateLocaleAfternoon], text, at)) {
                parsed.record.hour += 12;
            } else if (!MatchDesignator(morning, text, at) && !morning.empty()) {
                return false;
            }
            break;
        }
        case u'z':
            if (!ReadInteger(text, at, value, length))
                return false;
            // Splits hhmm into minutes. Division truncates towards zero, so the sign carries
            // through both parts: -0530 gives -300 and -30, which is -330.
            parsed.record.bias = value / 100 * 60 + value % 100;
            parsed.zone = true;
            break;
        case u'%':
            if (at >= text.size() || text[at] != u'%')
                return false;
            ++at;
            break;
        default:
            return false;
        }
    }
    // Checks the fields gathered so far, those of earlier calls included: month and day go
    // together, as do hour and minute, a year needs a month, and seconds need a minute. A day and
    // month without a year are allowed.
    if ((parsed.year && !parsed.month) || parsed.month != parsed.day || (parsed.second && !parsed.minute) ||
        parsed.hour != parsed.minute)
        return false;
    x_parsed = parsed;
    x_at = at;
    return true;
}

bool KvDateTimeFormatWithFormat(const KvDateLocale &locale, const KvDateTimeRecord &record, KvStringRef format,
                                KvStringRef &r_text) {
    std::u16string text;
    KvDateFormatText(KvDateLocaleTextOf(locale), record, KvDateTextOf(format), text);
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()), r_text);
}

bool KvDateTimeParseWithFormat(const KvDateLocale &locale, uint16_t centuryCutoff, KvStringRef text, uint32_t &x_at,
                               KvStringRef format, bool loose, KvDateTimeParsed &x_parsed) {
    size_t at = x_at;
    if (!KvDateParseText(KvDateLocaleTextOf(locale), centuryCutoff, KvDateTextOf(text), at, KvDateTextOf(format),
                         loose, x_parsed))
        return false;
    // The position counts UTF-16 units and moves only on success, so a caller can try another
    // format from the same place.
    x_at = uint32_t(at);
    return true;
}
