// The single-instance hand-off of a packaged application (the engine runs
// it at start-up when the main stack handles "relaunch").
#pragma once

#include "foundation/kv_base.h"

// The command line less the program name, kept by the entry for the
// hand-off.
extern KvStringRef g_commandLineTail;

// True when a running instance of the same executable and main stack name
// took the launch over; otherwise this instance's pid file is made (and
// held open until exit) and the answer is false.
bool KvWinGetInstanceFolder(KvStringRef stackName);
// Makes the hand-off the engine's relaunch hand-over.
void KvWinInstallRelaunchHandOver(void);
