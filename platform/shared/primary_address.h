// The machine's own IPv4 address, as a proxy script's address query answers.
#pragma once

#include "foundation/kv_base.h"

// The first IPv4 address of the interface that carries the default route, as
// dotted text, or the empty string when there is none. Answers false only
// when the string cannot be made.
bool KvPlatformGetPrimaryIPv4Address(KvStringRef &r_address);
