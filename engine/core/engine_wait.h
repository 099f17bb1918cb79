// The display device's wait as the system boundary uses it: the shell and
// process reads keep the interface alive through it, and an abort by the user
// ends them. Without a display device it is a poll of the system interface.
#pragma once

// Waits up to the time; dispatching runs events, anyEvent stops at the first
// event. True when the user aborted.
typedef bool (*KvEngineWaitFunction)(double seconds, bool dispatching, bool anyEvent);

// Installed by the display device; null means the plain poll.
extern KvEngineWaitFunction g_engineWait;

bool KvEngineWait(double seconds, bool dispatching, bool anyEvent);
