// The C run time's start-up as the stand-in gives it: the process's
// arguments become its Windows command line, the environment gains COMSPEC,
// SIGPIPE is ignored (a closed pipe is an error return, as on Windows).
#pragma once

#include "platform/windows/standin/win_types.h"

// Called by the program's main before anything else of the stand-in.
void KvStandinStartProcess(int argc, char **argv);
