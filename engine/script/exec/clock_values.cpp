/*
 * Scales one reading of the system clock, in seconds, for each script clock value; the whole forms
 * round down after scaling, so 2.75 seconds gives 2750 milliseconds and 165 ticks, not 2000 and
 * 120.
 */
#include "engine/script/exec/clock_values.h"

#include <cmath>

#include "engine/core/system_wrappers.h"

void KvDateTimeEvalSeconds(KvExecutionContext &, double &r_seconds) {
    r_seconds = std::floor(KvSysGetCurrentTime());
}

void KvDateTimeEvalMilliseconds(KvExecutionContext &, double &r_milliseconds) {
    r_milliseconds = std::floor(KvSysGetCurrentTime() * 1000.0);
}

void KvDateTimeEvalTicks(KvExecutionContext &, double &r_ticks) {
    r_ticks = std::floor(KvSysGetCurrentTime() * 60.0);
}

void KvDateTimeEvalLongSeconds(KvExecutionContext &, double &r_seconds) {
    r_seconds = KvSysGetCurrentTime();
}

void KvDateTimeEvalLongMilliseconds(KvExecutionContext &, double &r_milliseconds) {
    r_milliseconds = KvSysGetCurrentTime() * 1000.0;
}

void KvDateTimeEvalLongTicks(KvExecutionContext &, double &r_ticks) {
    r_ticks = KvSysGetCurrentTime() * 60.0;
}
