// The list handlers: the chunk family with the list element as unit, head
// and tail, push and pop, insertion, splicing, searching and concatenation.
// A value that is nothing (null) is stored as the null value.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvListEvalHeadOf(KvProperListRef pTarget, KvValueRef &r_value);
KV_API void KvListEvalTailOf(KvProperListRef pTarget, KvValueRef &r_value);
KV_API void KvListExecPushSingleElementOnto(KvValueRef pValue, bool pIsFront, KvProperListRef &x_target);
// The removed element, owned by the caller; null after an error.
KV_API KvValueRef KvListExecPopElement(bool pIsFront, KvProperListRef &x_source);
KV_API void KvListEvalNumberOfElementsIn(KvProperListRef pTarget, uint32_t &r_count);

KV_API void KvListEvalIsAmongTheElementsOf(KvValueRef pNeedle, KvProperListRef pTarget, bool &r_result);
// A contiguous run of equal elements; never the empty list.
KV_API void KvListEvalContainsElements(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result);
KV_API void KvListEvalBeginsWith(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result);
KV_API void KvListEvalEndsWith(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result);
KV_API void KvListEvalIsEqualTo(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result);
KV_API void KvListEvalIsNotEqualTo(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result);

KV_API void KvListFetchElementOf(int32_t pIndex, KvProperListRef pTarget, KvValueRef &r_value);
KV_API void KvListStoreElementOf(KvValueRef pValue, int32_t pIndex, KvProperListRef &x_target);
KV_API void KvListFetchElementRangeOf(int32_t pStart, int32_t pFinish, KvProperListRef pTarget,
                                      KvProperListRef &r_value);
// The range becomes the one element.
KV_API void KvListStoreElementRangeOf(KvValueRef pValue, int32_t pStart, int32_t pFinish, KvProperListRef &x_target);
KV_API void KvListFetchIndexOf(KvProperListRef pTarget, int32_t pIndex, KvValueRef &r_value);
KV_API void KvListStoreIndexOf(KvValueRef pValue, KvProperListRef &x_target, int32_t pIndex);
KV_API void KvListFetchFirstElementOf(KvProperListRef pTarget, KvValueRef &r_value);
KV_API void KvListStoreFirstElementOf(KvValueRef pValue, KvProperListRef &x_target);
KV_API void KvListFetchLastElementOf(KvProperListRef pTarget, KvValueRef &r_value);
KV_API void KvListStoreLastElementOf(KvValueRef pValue, KvProperListRef &x_target);
// Before element n + 1 appends; after element 0 inserts at the front.
KV_API void KvListStoreBeforeElementOf(KvValueRef pValue, int32_t pIndex, KvProperListRef &x_target);
KV_API void KvListStoreAfterElementOf(KvValueRef pValue, int32_t pIndex, KvProperListRef &x_target);

// Splicing inserts every element of the source.
KV_API void KvListSpliceIntoElementRangeOf(KvProperListRef pSource, int32_t pStart, int32_t pFinish,
                                           KvProperListRef &x_target);
KV_API void KvListSpliceIntoElementOf(KvProperListRef pSource, int32_t pIndex, KvProperListRef &x_target);
KV_API void KvListSpliceIntoFirstElementOf(KvProperListRef pSource, KvProperListRef &x_target);
KV_API void KvListSpliceIntoLastElementOf(KvProperListRef pSource, KvProperListRef &x_target);
KV_API void KvListSpliceBeforeElementOf(KvProperListRef pSource, int32_t pIndex, KvProperListRef &x_target);
KV_API void KvListSpliceAfterElementOf(KvProperListRef pSource, int32_t pIndex, KvProperListRef &x_target);
KV_API void KvListSpliceBefore(KvProperListRef pSource, KvProperListRef &x_target);
KV_API void KvListSpliceAfter(KvProperListRef pSource, KvProperListRef &x_target);

KV_API void KvListExecDeleteElementOf(int32_t pIndex, KvProperListRef &x_target);
KV_API void KvListExecDeleteElementRangeOf(int32_t pStart, int32_t pFinish, KvProperListRef &x_target);
KV_API void KvListExecDeleteFirstElementOf(KvProperListRef &x_target);
KV_API void KvListExecDeleteLastElementOf(KvProperListRef &x_target);

// 1-based positions in the whole list; 0 when not found.
KV_API void KvListEvalIndexOfElement(bool pIsLast, KvValueRef pNeedle, KvProperListRef pHaystack, uint32_t &r_index);
KV_API void KvListEvalIndexOfElementAfter(bool pIsLast, KvValueRef pNeedle, int32_t pAfter,
                                          KvProperListRef pHaystack, uint32_t &r_index);
KV_API void KvListEvalIndexOfElementBefore(bool pIsLast, KvValueRef pNeedle, int32_t pBefore,
                                           KvProperListRef pHaystack, uint32_t &r_index);
KV_API void KvListEvalOffsetOfList(bool pIsLast, KvProperListRef pNeedle, KvProperListRef pHaystack,
                                   uint32_t &r_offset);
KV_API void KvListEvalOffsetOfListAfter(bool pIsLast, KvProperListRef pNeedle, int32_t pAfter,
                                        KvProperListRef pHaystack, uint32_t &r_offset);
KV_API void KvListEvalOffsetOfListBefore(bool pIsLast, KvProperListRef pNeedle, int32_t pBefore,
                                         KvProperListRef pHaystack, uint32_t &r_offset);

KV_API void KvListEvalConcatenate(KvProperListRef pLeft, KvProperListRef pRight, KvProperListRef &r_result);
KV_API void KvListExecReverseElementsOf(KvProperListRef &x_target);
KV_API void KvListEvalEmpty(KvProperListRef &r_value);
// The iterator is an element index from 0; false once it reaches the end.
KV_API bool KvListRepeatForEachElement(void *&x_iterator, KvValueRef &r_iterand, KvProperListRef pContainer);
