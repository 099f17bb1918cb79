// The character handlers: chunks of strings by grapheme cluster, their
// offsets, counts and membership, and character codes.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvCharFetchCharOf(int32_t pIndex, KvStringRef pTarget, KvStringRef &r_value);
KV_API void KvCharStoreCharOf(KvStringRef pValue, int32_t pIndex, KvStringRef &x_target);
KV_API void KvCharFetchCharRangeOf(int32_t pStart, int32_t pFinish, KvStringRef pTarget, KvStringRef &r_value);
KV_API void KvCharStoreCharRangeOf(KvStringRef pValue, int32_t pStart, int32_t pFinish, KvStringRef &x_target);
KV_API void KvCharFetchFirstCharOf(KvStringRef pTarget, KvStringRef &r_value);
KV_API void KvCharStoreFirstCharOf(KvStringRef pValue, KvStringRef &x_target);
KV_API void KvCharFetchLastCharOf(KvStringRef pTarget, KvStringRef &r_value);
KV_API void KvCharStoreLastCharOf(KvStringRef pValue, KvStringRef &x_target);
KV_API void KvCharExecDeleteCharOf(int32_t pIndex, KvStringRef &x_target);
KV_API void KvCharExecDeleteCharRangeOf(int32_t pStart, int32_t pFinish, KvStringRef &x_target);
KV_API void KvCharExecDeleteFirstCharOf(KvStringRef &x_target);
KV_API void KvCharExecDeleteLastCharOf(KvStringRef &x_target);

KV_API void KvCharEvalNumberOfCharsIn(KvStringRef pTarget, int32_t &r_count);
// The needle must be one character.
KV_API void KvCharEvalIsAmongTheCharsOf(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result);

// Offsets are character positions; 0 when not found.
KV_API void KvCharEvalOffsetOfChars(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget, uint32_t &r_offset);
KV_API void KvCharEvalOffsetOfCharsBefore(bool pIsLast, KvStringRef pNeedle, int32_t pBefore, KvStringRef pTarget,
                                          uint32_t &r_offset);
KV_API void KvCharEvalOffsetOfCharsAfter(bool pIsLast, KvStringRef pNeedle, int32_t pAfter, KvStringRef pTarget,
                                         uint32_t &r_offset);
// The searched range counts characters; a length of 0xFFFFFFFF runs to the end.
KV_API void KvCharEvalOffsetOfCharsInRange(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget,
                                           KvIndexRange pRange, uint32_t &r_offset);

// Whether the first string contains, begins or ends with the second.
KV_API void KvCharEvalContains(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result);
KV_API void KvCharEvalBeginsWith(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result);
KV_API void KvCharEvalEndsWith(KvStringRef pNeedle, KvStringRef pTarget, bool &r_result);
KV_API void KvCharEvalNewlineCharacter(KvStringRef &r_value);

// The iterator is a code-unit offset from 0; false once it reaches the end.
KV_API bool KvCharRepeatForEachChar(void *&x_iterator, KvStringRef &r_iterand, KvStringRef pContainer);

// One code unit, or a surrogate pair.
KV_API void KvStringEvalCodeOfChar(KvStringRef pChar, uint32_t &r_code);
// Codes up to 0x10FFFF.
KV_API void KvStringEvalCharWithCode(uint32_t pCode, KvStringRef &r_char);
KV_API void KvStringExecReverseCharsOf(KvStringRef &x_target);
