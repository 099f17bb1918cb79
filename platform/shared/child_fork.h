// Forking to run another program.
#pragma once

#include <sys/types.h>

// fork() whose child takes the default action for every signal the engine
// catches from the moment it exists: a signal sent to the child before it
// runs its program is never taken by the engine's handler in its place.
pid_t KvPlatformForkChild(void);
