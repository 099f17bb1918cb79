// Dates between the engine and each player's platform layer: the date
// locale record, the broken-down date record, and the local-time services
// a platform provides (halvex-mac's over its calendar stand-in).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvLocale;

// Slots of the date locale: names, then formats, then the designators.
enum : uint32_t {
    kKvDateLocaleWeekdays = 0,
    kKvDateLocaleAbbreviatedWeekdays = 7,
    kKvDateLocaleMonths = 14,
    kKvDateLocaleAbbreviatedMonths = 26,
    kKvDateLocaleShortDate = 38,
    kKvDateLocaleAbbreviatedDate = 39,
    kKvDateLocaleLongDate = 40,
    kKvDateLocaleShort12HourTime = 41,
    kKvDateLocaleLong12HourTime = 42,
    kKvDateLocaleShort24HourTime = 43,
    kKvDateLocaleLong24HourTime = 44,
    kKvDateLocaleMorning = 45,
    kKvDateLocaleAfternoon = 46,
    kKvDateLocaleSlotCount = 47,
};

struct KvDateLocale {
    KvStringRef slots[kKvDateLocaleSlotCount];
};

// A broken-down date: month 1-12, day 1-31, hour 0-23; bias in minutes
// east of UTC.
struct KvDateTimeRecord {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t bias;

    // Sunday 1 ... Saturday 7.
    int32_t weekday() const;
    // Carries seconds, minutes, hours and months outward and moves days
    // across month boundaries.
    void normalize();
    bool isValid() const;
};

bool KvDateTimeIsLeapYear(int32_t year);
int32_t KvDateTimeDaysInMonth(int32_t year, int32_t month);

// The English record, made on first use; its strings are constants.
const KvDateLocale &KvDateLocaleGetDefault(void);

// Provided by each player's platform layer.
// The system's record, built once on the first call.
const KvDateLocale &KvPlatformGetDateLocale(void);
// Now, in the system time zone, with the bias of that moment.
void KvPlatformGetLocalTime(KvDateTimeRecord &r_record);
// A local date to UTC (bias 0) and back (with the bias of that instant).
bool KvPlatformLocalToUniversal(KvDateTimeRecord &x_record);
bool KvPlatformUniversalToLocal(KvDateTimeRecord &x_record);
// The fields taken as UTC, to seconds since 1970, and back.
bool KvPlatformLocalDateToSeconds(const KvDateTimeRecord &record, double &r_seconds);
bool KvPlatformSecondsToUniversal(KvDateTimeRecord &r_record, double seconds);
// The engine's locale for the system's; null when it cannot be made.
KvLocale *KvPlatformGetSystemLocale(void);
