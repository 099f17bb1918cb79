/*
 * Reads time through one atomic function pointer, so a clock can be swapped while other threads
 * read it.
 */
#include "platform/shared/media/media_clock.h"

#include <time.h>

#include <atomic>

namespace {

double Monotonic(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Read by the outputs' playing threads too.
std::atomic<double (*)(void)> s_now{Monotonic};

} // namespace

double KvStandinMediaClockNow(void) { return s_now.load()(); }

void KvStandinMediaClockInstall(double (*now)(void)) { s_now.store(now != nullptr ? now : Monotonic); }

// Compares function pointers, so installing null makes this false again.
bool KvStandinMediaClockIsManual(void) { return s_now.load() != Monotonic; }
