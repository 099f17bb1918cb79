// The system and date modules' handlers: the operating system and
// architecture, the command line, the last system error, and the clock.
#pragma once

#include "foundation/kv_base.h"

// "mac" or "windows", as the platform record says.
KV_API void KvSystemExecGetOperatingSystem(KvStringRef &r_platform);
KV_API void KvSystemExecGetArchitecture(KvStringRef &r_platform);
// What the platform start-up stored.
KV_API void KvSystemExecGetCommandName(KvStringRef &r_platform);
KV_API void KvSystemExecGetCommandArguments(KvProperListRef &r_arguments);
// The last system error's code and text (KvSErrorReset clears it).
KV_API void KvSystemEvalErrorCode(uint32_t &r_code);
KV_API void KvSystemEvalErrorDescription(KvStringRef &r_platform);

// Seven integer numbers: year, month, day, hour, minute, second and the
// offset from universal time in the player's convention (the universal
// date's is 0). Unwritten, without an error, when the clock cannot be read.
KV_API void KvDateExecGetLocalDate(KvProperListRef &r_datetime);
KV_API void KvDateExecGetUniversalDate(KvProperListRef &r_datetime);
// Seconds since 1970-01-01 00:00:00 UTC with the clock's fraction.
KV_API void KvDateExecGetUniversalTime(double &r_seconds);
