// halvex-mac's system interface over POSIX. Facilities the system lacks
// (Finder data, aliases, Launch Services, the Text Encoding Converter) have
// POSIX or Linux stand-ins that keep the texts and results scripts see.
#pragma once

#include "platform/shared/player_system.h"

using KvMacSystem = KvPlayerSystem;

// The name servers of a resolver configuration file: one list element
// holding a server a line.
bool KvMacReadDnsServers(KvStringRef path, KvListRef &r_list);

// The program's elevated helper mode ("-elevated-slave"); refused here, so
// it answers false and the entry ends the program with -1.
bool KvMacElevatedHelperMain(int argc, char **argv);
