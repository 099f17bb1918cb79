// Sets of non-negative integer indices, stored as bits in 32-bit limbs.
#pragma once

#include "foundation/kv_base.h"

KV_API bool KvSetCreateSingleton(uint32_t index, KvSetRef &r_set);
KV_API bool KvSetCreateWithIndices(const uint32_t *indices, uint32_t count, KvSetRef &r_set);
// Takes over a limb array of the allocate family.
KV_API bool KvSetCreateWithLimbsAndRelease(uint32_t *limbs, uint32_t limb_count, KvSetRef &r_set);
KV_API bool KvSetCreateMutable(KvSetRef &r_set);
KV_API bool KvSetCopy(KvSetRef set, KvSetRef &r_copy);
KV_API bool KvSetCopyAndRelease(KvSetRef set, KvSetRef &r_copy);
KV_API bool KvSetMutableCopy(KvSetRef set, KvSetRef &r_copy);
KV_API bool KvSetMutableCopyAndRelease(KvSetRef set, KvSetRef &r_copy);

KV_API bool KvSetIsMutable(KvSetRef set);
KV_API bool KvSetIsEmpty(KvSetRef set);
KV_API bool KvSetIsEqualTo(KvSetRef left, KvSetRef right);
KV_API bool KvSetContains(KvSetRef set, KvSetRef other);
KV_API bool KvSetIntersects(KvSetRef set, KvSetRef other);
KV_API bool KvSetContainsIndex(KvSetRef set, uint32_t index);

// The changes answer false without an error when the set is not mutable.
KV_API bool KvSetIncludeIndex(KvSetRef set, uint32_t index);
KV_API bool KvSetExcludeIndex(KvSetRef set, uint32_t index);
KV_API bool KvSetUnion(KvSetRef set, KvSetRef other);
KV_API bool KvSetIntersect(KvSetRef set, KvSetRef other);
KV_API bool KvSetDifference(KvSetRef set, KvSetRef other);

// The next member at or after the cursor; the cursor moves past it.
KV_API bool KvSetIterate(KvSetRef set, uint32_t &x_cursor, uint32_t &r_index);

// The limbs as stored, for streams and pickles.
const uint32_t *KvSetGetLimbs(KvSetRef set, uint32_t &r_limb_count);
