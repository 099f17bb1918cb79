// The date module reads the C run-time clock itself.
#include <sys/time.h>

#include <ctime>

#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/platform_record.h"
#include "modules/library/system_handlers.h"

namespace {

// The two sources have opposite signs: timezone counts seconds west of UTC and leaves daylight
// saving out, tm_gmtoff counts seconds east and includes it. One hour east of UTC in winter gives
// -3600 from the first and 3600 from the second.
int32_t LocalOffset(const tm &broken) {
    if (KvPlatformRecordGet().localDateOffset == kKvLocalDateOffsetBiasWest)
        return int32_t(timezone);
    return int32_t(broken.tm_gmtoff);
}

bool DateList(const tm &broken, int32_t offset, KvProperListRef &r_list) {
    // tm counts years from 1900 and months from 0, so March 2024 is held as 124 and 2 and comes
    // out as 2024 and 3.
    const int32_t fields[] = {broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday, broken.tm_hour,
                              broken.tm_min,         broken.tm_sec,     offset};
    // These own the numbers until the function returns, on failure too; values only borrows them.
    KvAutoNumber numbers[7];
    KvValueRef values[7];
    for (int i = 0; i < 7; i++) {
        if (!KvNumberCreateWithInteger(fields[i], numbers[i].OutRef()))
            return false;
        values[i] = numbers[i].Get();
    }
    return KvProperListCreate(values, 7, r_list);
}

// Leaves r_datetime unwritten when either the breakdown or the list fails.
void StoreDate(bool broken_down, const tm &broken, int32_t offset, KvProperListRef &r_datetime) {
    KvProperListRef list = nullptr;
    if (broken_down && DateList(broken, offset, list))
        r_datetime = list;
}

} // namespace

void KvDateExecGetLocalDate(KvProperListRef &r_datetime) {
    time_t now = time(nullptr);
    tm broken = {};
    // localtime_r need not set the bias; tzset does.
    tzset();
    bool broken_down = localtime_r(&now, &broken) != nullptr;
    StoreDate(broken_down, broken, broken_down ? LocalOffset(broken) : 0, r_datetime);
}

void KvDateExecGetUniversalDate(KvProperListRef &r_datetime) {
    time_t now = time(nullptr);
    tm broken = {};
    bool broken_down = gmtime_r(&now, &broken) != nullptr;
    StoreDate(broken_down, broken, 0, r_datetime);
}

void KvDateExecGetUniversalTime(double &r_seconds) {
    timeval now = {};
    gettimeofday(&now, nullptr);
    // The microseconds become the fraction: 250000 of them add 0.25.
    r_seconds = double(now.tv_sec) + double(now.tv_usec) / 1e6;
}
