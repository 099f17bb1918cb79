// The code unit handlers: chunks of strings by UTF-16 code unit.
#pragma once

#include "foundation/kv_base.h"

// Positions are 1-based and negative ones count from the end: in "abc", 2 and -2 both name "b".
KV_API void KvCodeunitFetchCodeunitOf(int32_t pIndex, KvStringRef pTarget, KvStringRef &r_value);
// The target is an inout slot: the string in it is read and another may take its place, so the
// caller passes the variable itself.
KV_API void KvCodeunitStoreCodeunitOf(KvStringRef pValue, int32_t pIndex, KvStringRef &x_target);
// Both ends are included and use the numbering of the single index, so 2 and -1 name everything
// but the first unit.
KV_API void KvCodeunitFetchCodeunitRangeOf(int32_t pStart, int32_t pFinish, KvStringRef pTarget,
                                           KvStringRef &r_value);
KV_API void KvCodeunitStoreCodeunitRangeOf(KvStringRef pValue, int32_t pStart, int32_t pFinish,
                                           KvStringRef &x_target);
KV_API void KvCodeunitFetchFirstCodeunitOf(KvStringRef pTarget, KvStringRef &r_value);
KV_API void KvCodeunitStoreFirstCodeunitOf(KvStringRef pValue, KvStringRef &x_target);
KV_API void KvCodeunitFetchLastCodeunitOf(KvStringRef pTarget, KvStringRef &r_value);
KV_API void KvCodeunitStoreLastCodeunitOf(KvStringRef pValue, KvStringRef &x_target);
KV_API void KvCodeunitExecDeleteCodeunitOf(int32_t pIndex, KvStringRef &x_target);
KV_API void KvCodeunitExecDeleteCodeunitRangeOf(int32_t pStart, int32_t pFinish, KvStringRef &x_target);
KV_API void KvCodeunitExecDeleteFirstCodeunitOf(KvStringRef &x_target);
KV_API void KvCodeunitExecDeleteLastCodeunitOf(KvStringRef &x_target);

// A surrogate pair counts as 2, so this can exceed the number of characters.
KV_API void KvCodeunitEvalNumberOfCodeunitsIn(KvStringRef pTarget, uint32_t &r_count);

// Offsets after a position count from that position; the others from the start.
KV_API void KvCodeunitEvalOffsetOfCodeunits(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget,
                                            uint32_t &r_offset);
KV_API void KvCodeunitEvalOffsetOfCodeunitsBefore(bool pIsLast, KvStringRef pNeedle, int32_t pBefore,
                                                  KvStringRef pTarget, uint32_t &r_offset);
KV_API void KvCodeunitEvalOffsetOfCodeunitsAfter(bool pIsLast, KvStringRef pNeedle, int32_t pAfter,
                                                 KvStringRef pTarget, uint32_t &r_offset);
// pRange is an offset and a length, not a pair of positions as in the range handlers above.
KV_API void KvCodeunitEvalOffsetOfCodeunitsInRange(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget,
                                                   KvIndexRange pRange, uint32_t &r_offset);

// Whether the source contains, begins or ends with the needle.
KV_API void KvCodeunitEvalContains(KvStringRef pSource, KvStringRef pNeedle, bool &r_result);
KV_API void KvCodeunitEvalBeginsWith(KvStringRef pSource, KvStringRef pNeedle, bool &r_result);
KV_API void KvCodeunitEvalEndsWith(KvStringRef pSource, KvStringRef pNeedle, bool &r_result);

// Start with a null iterator and pass the same variable back each time; its value is an offset,
// not an address to read or free. False means the end or a failed copy, and r_iterand is then left
// as it was.
KV_API bool KvCodeunitRepeatForEachCodeunit(void *&x_iterator, KvStringRef &r_iterand, KvStringRef pContainer);
