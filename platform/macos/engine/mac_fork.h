// Forking to run another program: the players' shared fork.
#pragma once

#include "platform/shared/child_fork.h"

inline pid_t KvMacForkChild(void) {
    return KvPlatformForkChild();
}
