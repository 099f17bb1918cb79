// The name servers of a resolver configuration file (resolv.conf form).
#pragma once

#include "foundation/kv_base.h"

// One list element holding a server a line; an empty list when the file is
// missing or names none; false only when the list cannot be made.
bool KvPlatformReadDnsServers(KvStringRef path, KvListRef &r_list);
