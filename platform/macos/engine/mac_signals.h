// Signal handling of halvex-mac. Handlers only record the signal and wake the
// wait through a self-pipe; the work that needs the engine runs later on the
// engine thread. Signals that end the program end it from the handler with
// calls that are safe there.
#pragma once

#include <sys/types.h>

// Installs the handlers and the self-pipe (once); the engine path goes into
// the message printed on a fatal signal.
void KvMacSignalsInstall(const char *enginePath);
// The read end of the self-pipe, for the wait to watch; -1 before install.
int KvMacSignalsDescriptor(void);
// Runs the work of the signals recorded since the last call: reaping
// children, "signal" counts, termination requests. True when any was pending.
bool KvMacSignalsDispatch(void);

// Children the fatal-signal path kills; registered when started.
void KvMacSignalsAddChild(pid_t child);
void KvMacSignalsRemoveChild(pid_t child);
