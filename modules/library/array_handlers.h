// The array handlers: keys and elements, caseless lookups, edits and walks.
#pragma once

#include "foundation/kv_base.h"

// In the order KvArrayApply visits the entries.
KV_API void KvArrayEvalKeysOf(KvArrayRef pTarget, KvProperListRef &r_value);
KV_API void KvArrayEvalElementsOf(KvArrayRef pTarget, KvProperListRef &r_value);
KV_API void KvArrayEvalIsAmongTheKeysOfCaseless(KvStringRef pNeedle, bool pIsNot, KvArrayRef pTarget,
                                                bool &r_result);
KV_API void KvArrayEvalIsAmongTheElementsOf(KvValueRef pNeedle, bool pIsNot, KvArrayRef pTarget, bool &r_result);
KV_API void KvArrayEvalNumberOfElementsIn(KvArrayRef pTarget, uint32_t &r_count);
// A missing key is an error.
KV_API void KvArrayFetchElementOfCaseless(KvArrayRef pTarget, KvStringRef pKey, KvValueRef &r_value);
// Nothing is stored as the null value.
KV_API void KvArrayStoreElementOfCaseless(KvValueRef pValue, KvArrayRef &x_target, KvStringRef pKey);
KV_API void KvArrayDeleteElementOfCaseless(KvArrayRef &x_target, KvStringRef pKey);
KV_API void KvArrayEvalEmpty(KvArrayRef &r_value);
// The iterator is the array's cursor, empty at the start.
KV_API bool KvArrayRepeatForEachElement(void *&x_iterator, KvValueRef &r_iterand, KvArrayRef pContainer);
KV_API bool KvArrayRepeatForEachKey(void *&x_iterator, KvStringRef &r_iterand, KvArrayRef pContainer);
