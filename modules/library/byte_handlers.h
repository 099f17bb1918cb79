// The byte handlers: chunks of data by byte, their offsets, byte codes and
// random bytes.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvByteFetchByteOf(int32_t pIndex, KvDataRef pTarget, KvDataRef &r_value);
KV_API void KvByteStoreByteOf(KvDataRef pValue, int32_t pIndex, KvDataRef &x_target);
KV_API void KvByteFetchByteRangeOf(int32_t pStart, int32_t pFinish, KvDataRef pTarget, KvDataRef &r_value);
KV_API void KvByteStoreByteRangeOf(KvDataRef pValue, int32_t pStart, int32_t pFinish, KvDataRef &x_target);
KV_API void KvByteFetchFirstByteOf(KvDataRef pTarget, KvDataRef &r_value);
KV_API void KvByteStoreFirstByteOf(KvDataRef pValue, KvDataRef &x_target);
KV_API void KvByteFetchLastByteOf(KvDataRef pTarget, KvDataRef &r_value);
KV_API void KvByteStoreLastByteOf(KvDataRef pValue, KvDataRef &x_target);
KV_API void KvByteExecDeleteByteOf(int32_t pIndex, KvDataRef &x_target);
KV_API void KvByteExecDeleteByteRangeOf(int32_t pStart, int32_t pFinish, KvDataRef &x_target);
KV_API void KvByteExecDeleteFirstByteOf(KvDataRef &x_target);
KV_API void KvByteExecDeleteLastByteOf(KvDataRef &x_target);

KV_API void KvByteEvalNumberOfBytesIn(KvDataRef pTarget, uint32_t &r_count);
// Every offset is the 1-based position in the whole data; 0 when not found.
KV_API void KvByteEvalOffsetOfBytes(bool pIsLast, KvDataRef pNeedle, KvDataRef pTarget, uint32_t &r_offset);
KV_API void KvByteEvalOffsetOfBytesBefore(bool pIsLast, KvDataRef pNeedle, int32_t pBefore, KvDataRef pTarget,
                                          uint32_t &r_offset);
KV_API void KvByteEvalOffsetOfBytesAfter(bool pIsLast, KvDataRef pNeedle, int32_t pAfter, KvDataRef pTarget,
                                         uint32_t &r_offset);
KV_API void KvByteEvalOffsetOfBytesInRange(KvDataRef pNeedle, KvDataRef pTarget, bool pIsLast, KvIndexRange pRange,
                                           uint32_t &r_offset);
KV_API void KvByteEvalContainsBytes(KvDataRef pTarget, KvDataRef pNeedle, bool &r_result);
KV_API void KvByteEvalBeginsWithBytes(KvDataRef pTarget, KvDataRef pNeedle, bool &r_result);
KV_API void KvByteEvalEndsWithBytes(KvDataRef pTarget, KvDataRef pNeedle, bool &r_result);
// The needle must be one byte.
KV_API void KvByteEvalIsAmongTheBytesOf(KvDataRef pNeedle, KvDataRef pTarget, bool pIsNot, bool &r_result);

// The iterator is a byte offset from 0; false once it reaches the end.
KV_API bool KvByteRepeatForEachByte(void *&x_iterator, KvDataRef &r_iterand, KvDataRef pContainer);

KV_API void KvDataExecRandomBytes(uint32_t pCount, KvDataRef &r_value);
// Codes 0 to 255.
KV_API void KvByteEvalByteWithCode(uint32_t pCode, KvDataRef &r_value);
// The data must be one byte.
KV_API void KvByteEvalCodeOfByte(KvDataRef pTarget, uint32_t &r_code);
KV_API void KvDataExecReverseBytesOf(KvDataRef &x_target);
