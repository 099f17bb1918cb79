// Custom property value types of the interface: the stack file version.
// Parse operations raise their error through the context and answer false;
// nothing is stored then.
#pragma once

#include <cstdint>

#include "engine/objects/property_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// "major.minor[.patch]" to major·1000 + minor·100 + patch·10, accepted from
// 2400 to 8100; 632 otherwise (also for numbers too large for 32 bits).
bool KvInterfaceStackFileVersionParse(KvExecutionContext &context, KvStringRef text, uint32_t &r_version);
// "major.minor.patch", or "major.minor" when the patch is 0.
bool KvInterfaceStackFileVersionFormat(KvExecutionContext &context, uint32_t version, KvStringRef &r_text);

// Storage: uint32_t version.
extern const KvPropertyCustomInfo kKvInterfaceStackFileVersionCustomInfo;
