// The process-wide unique-value table behind KvValueInter. It holds no
// reference on its members: a member leaves it when it is destroyed.
#pragma once

#include "foundation/kv_base.h"

// Sizes the empty table (capacity 3); false with the out-of-memory error.
bool KvUniqueTableInitialize();
void KvUniqueTableFinalize();

// The member equal to `value` (retained), or the value's immutable copy made
// a member. With `release` the caller's reference on `value` is consumed.
bool KvUniqueTableInter(KvValueRef value, bool release, KvValueRef &r_unique);

// Drops a member about to be destroyed and clears its interned bit.
void KvUniqueTableRemove(KvValueRef value);

// Live members and slots, for tests and diagnostics.
uint32_t KvUniqueTableGetCount();
uint32_t KvUniqueTableGetCapacity();
