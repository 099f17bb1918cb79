// The date record's arithmetic and the English date locale.
#include "engine/core/date_platform.h"

#include "foundation/kv_string.h"

namespace {

// February has its common length here; KvDateTimeDaysInMonth adds the leap day.
constexpr int32_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Carries the excess of a field into the next larger one.
void Carry(int32_t &x_field, int32_t &x_larger, int32_t size) {
    // Division truncates toward zero, so a negative remainder borrows one more unit. For -61
    // seconds, carried is -1 and the field -1; the correction makes them -2 minutes and 59
    // seconds.
    int32_t carried = x_field / size;
    x_field %= size;
    if (x_field < 0) {
        x_field += size;
        --carried;
    }
    x_larger += carried;
}

} // namespace

bool KvDateTimeIsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t KvDateTimeDaysInMonth(int32_t year, int32_t month) {
    // The month must be at least 1, as 0 would index before the array. Both callers here make sure
    // of that first.
    return month == 2 && KvDateTimeIsLeapYear(year) ? 29 : kMonthLengths[(month - 1) % 12];
}

int32_t KvDateTimeRecord::weekday() const {
    int64_t m = month, y = year;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year. For 1 January 2000, m is 13, y is 1999 and the sum 2519; its
    // remainder 6 gives 7, Saturday.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    // Floor division keeps years before 1 on the same cycle.
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int64_t sum = day + y + floorDiv(6 * m + 6, 10) + floorDiv(y, 400) + 2 * m + floorDiv(y, 4) - floorDiv(y, 100) + 1;
    int64_t w = sum % 7;
    if (w < 0)
        w += 7;
    return int32_t(w + 1);
}

void KvDateTimeRecord::normalize() {
    // The smallest unit goes first, because each carry can overflow the next field. Months are
    // settled before days, since the day loops need a month from 1 to 12 to know its length.
    Carry(second, minute, 60);
    Carry(minute, hour, 60);
    Carry(hour, day, 24);
    int32_t monthIndex = month - 1;
    Carry(monthIndex, year, 12);
    month = monthIndex + 1;
    // Whole 400-year cycles first, so huge day counts take no long walk.
    constexpr int32_t kDaysPer400Years = 146097;
    if (day > kDaysPer400Years || day < -kDaysPer400Years) {
        // The calendar repeats after 400 years, so whole cycles change the year but not the month
        // or day.
        int32_t cycles = day / kDaysPer400Years;
        day -= cycles * kDaysPer400Years;
        year += cycles * 400;
    }
    while (day < 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
        // The length added is that of the month just stepped back into: day 0 of March 2024
        // becomes 29 February.
        day += KvDateTimeDaysInMonth(year, month);
    }
    while (day > KvDateTimeDaysInMonth(year, month)) {
        // The current month's length comes off before the month advances: 31 April becomes 1 May.
        day -= KvDateTimeDaysInMonth(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

bool KvDateTimeRecord::isValid() const {
    // The month is tested first so that the day count is asked only for a real month. The year and
    // the bias are not checked.
    return month >= 1 && month <= 12 && day >= 1 && day <= KvDateTimeDaysInMonth(year, month) && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second < 60;
}

const KvDateLocale &KvDateLocaleGetDefault(void) {
    // The order must match the slot constants: 14 weekday names, 24 month names, seven formats,
    // then the two designators.
    static const char *const kEnglish[kKvDateLocaleSlotCount] = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
        "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat",
        "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December",
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
        "^%#m/%#d/%y", "%a, %b %#d, %#Y", "%A, %B %#d, %#Y",
        "!%#I:%M %p", "!%#I:%M:%S %p", "!%H:%M", "!%H:%M:%S",
        "AM", "PM",
    };
    static KvDateLocale s_english = [] {
        KvDateLocale locale;
        for (uint32_t i = 0; i < kKvDateLocaleSlotCount; ++i)
            locale.slots[i] = KvSTR(kEnglish[i]);
        return locale;
    }();
    return s_english;
}
