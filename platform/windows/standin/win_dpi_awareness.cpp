/*
 * Keeps one process-wide flag that starts false and, once set, stays set.
 */
#include <atomic>

#include "platform/windows/standin/win_user.h"

namespace {

std::atomic<bool> s_aware{false};

} // namespace

BOOL SetProcessDPIAware(void) {
    s_aware = true;
    return TRUE;
}

BOOL IsProcessDPIAware(void) {
    return s_aware ? TRUE : FALSE;
}
