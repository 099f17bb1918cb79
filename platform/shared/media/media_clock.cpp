#include "platform/shared/media/media_clock.h"

#include <time.h>

namespace {

double Monotonic(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double (*s_now)(void) = Monotonic;

} // namespace

double KvStandinMediaClockNow(void) { return s_now(); }

void KvStandinMediaClockInstall(double (*now)(void)) { s_now = now != nullptr ? now : Monotonic; }

bool KvStandinMediaClockIsManual(void) { return s_now != Monotonic; }
