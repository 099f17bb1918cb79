// Proper lists: ordered sequences of values indexed from 0, immutable or
// mutable with copy-on-write. List builders: accumulators that join appended
// values' text with a delimiter.
#pragma once

#include <cstdarg>

#include "foundation/kv_base.h"

extern "C" KV_EXPORT KvProperListRef kKvEmptyProperList;

// --- Creation and copies ----------------------------------------------------

KV_API bool KvProperListCreate(const KvValueRef *values, uint32_t count, KvProperListRef &r_list);
KV_API bool KvProperListCreateMutable(KvProperListRef &r_list);
// One value per native element of the foreign type: imported when the type
// has a foundation form, otherwise a foreign value over a copy.
KV_API bool KvProperListCreateWithForeignValues(KvTypeInfoRef typeinfo, const void *values, uint32_t count,
                                                KvProperListRef &r_list);
// A block (owned by the caller, freed with KvMemoryDelete) of the elements' native
// contents; false without an error of its own when an element cannot be
// converted.
KV_API bool KvProperListConvertToForeignValues(KvProperListRef list, KvTypeInfoRef typeinfo, void *&r_block,
                                               uint32_t &r_count);

KV_API bool KvProperListCopy(KvProperListRef list, KvProperListRef &r_copy);
KV_API bool KvProperListCopyAndRelease(KvProperListRef list, KvProperListRef &r_copy);
KV_API bool KvProperListMutableCopy(KvProperListRef list, KvProperListRef &r_copy);
KV_API bool KvProperListMutableCopyAndRelease(KvProperListRef list, KvProperListRef &r_copy);
KV_API bool KvProperListCopySublist(KvProperListRef list, KvIndexRange range, KvProperListRef &r_sublist);

typedef bool (*KvProperListMapCallback)(void *context, KvValueRef element, KvValueRef &r_new_element);
KV_API bool KvProperListMap(KvProperListRef list, KvProperListMapCallback callback, KvProperListRef &r_list,
                            void *context);
// An immutable array with the keys 1 .. length.
KV_API bool KvProperListConvertToArray(KvProperListRef list, KvArrayRef &r_array);

// --- Queries ----------------------------------------------------------------

KV_API bool KvProperListIsMutable(KvProperListRef list);
KV_API uint32_t KvProperListGetLength(KvProperListRef list);
KV_API bool KvProperListIsEmpty(KvProperListRef list);
// The list must not be empty; not retained.
KV_API KvValueRef KvProperListFetchHead(KvProperListRef list);
KV_API KvValueRef KvProperListFetchTail(KvProperListRef list);
// kKvNull past the end; not retained.
KV_API KvValueRef KvProperListFetchElementAtIndex(KvProperListRef list, uint32_t index);
KV_API bool KvProperListIterate(KvProperListRef list, uintptr_t &x_cursor, KvValueRef &r_element);

typedef bool (*KvProperListApplyCallback)(void *context, KvValueRef element);
KV_API bool KvProperListApply(KvProperListRef list, KvProperListApplyCallback callback, void *context);

KV_API bool KvProperListIsEqualTo(KvProperListRef left, KvProperListRef right);
KV_API bool KvProperListBeginsWithList(KvProperListRef list, KvProperListRef prefix);
KV_API bool KvProperListEndsWithList(KvProperListRef list, KvProperListRef suffix);
KV_API bool KvProperListIsListOfType(KvProperListRef list, KvValueTypeCode code);
KV_API bool KvProperListIsHomogeneous(KvProperListRef list, KvValueTypeCode &r_code);

// Searches; the index answered is relative to the (clamped) range start.
KV_API bool KvProperListFirstIndexOfElement(KvProperListRef list, KvValueRef value, uint32_t offset,
                                            uint32_t &r_index);
KV_API bool KvProperListFirstIndexOfElementInRange(KvProperListRef list, KvValueRef value, KvIndexRange range,
                                                   uint32_t &r_index);
KV_API bool KvProperListLastIndexOfElementInRange(KvProperListRef list, KvValueRef value, KvIndexRange range,
                                                  uint32_t &r_index);
KV_API bool KvProperListFirstOffsetOfList(KvProperListRef list, KvProperListRef needle, uint32_t offset,
                                          uint32_t &r_offset);
KV_API bool KvProperListFirstOffsetOfListInRange(KvProperListRef list, KvProperListRef needle,
                                                 KvIndexRange range, uint32_t &r_offset);
KV_API bool KvProperListLastOffsetOfListInRange(KvProperListRef list, KvProperListRef needle,
                                                KvIndexRange range, uint32_t &r_offset);

// --- Changes (the list must be mutable) -------------------------------------

KV_API bool KvProperListPushElementOntoFront(KvProperListRef list, KvValueRef value);
KV_API bool KvProperListPushElementOntoBack(KvProperListRef list, KvValueRef value);
KV_API bool KvProperListPushElementsOntoFront(KvProperListRef list, const KvValueRef *values, uint32_t count);
KV_API bool KvProperListPushElementsOntoBack(KvProperListRef list, const KvValueRef *values, uint32_t count);
KV_API bool KvProperListInsertElement(KvProperListRef list, KvValueRef value, uint32_t index);
KV_API bool KvProperListInsertElements(KvProperListRef list, const KvValueRef *values, uint32_t count,
                                       uint32_t index);
KV_API bool KvProperListAppendList(KvProperListRef list, KvProperListRef other);
KV_API bool KvProperListInsertList(KvProperListRef list, KvProperListRef other, uint32_t index);
// The caller receives the removed element's reference; the list must not be
// empty.
KV_API bool KvProperListPopFront(KvProperListRef list, KvValueRef &r_element);
KV_API bool KvProperListPopBack(KvProperListRef list, KvValueRef &r_element);
KV_API bool KvProperListRemoveElement(KvProperListRef list, uint32_t index);
KV_API bool KvProperListRemoveElements(KvProperListRef list, uint32_t start, uint32_t count);
KV_API bool KvProperListReverse(KvProperListRef list);

// Not stable: the standard library's quicksort, given pointers to elements.
// The flag has no effect.
typedef int (*KvProperListSortCompare)(const void *left, const void *right);
KV_API bool KvProperListSort(KvProperListRef list, bool flag, KvProperListSortCompare compare);
// Stable merge sort.
typedef int (*KvProperListStableSortCompare)(void *context, KvValueRef left, KvValueRef right);
KV_API bool KvProperListStableSort(KvProperListRef list, bool descending, KvProperListStableSortCompare compare,
                                   void *context);

// --- List builders ----------------------------------------------------------

// A builder delimited by line feeds, with no element.
extern "C" KV_EXPORT KvListRef kKvEmptyList;

KV_API bool KvListCreateMutable(KvNativeChar delimiter, KvListRef &r_list);
KV_API bool KvListCreateMutableWithDelimiter(KvStringRef delimiter, KvListRef &r_list);
// Each append adds one element: booleans, names, strings and builders give
// their text, other values their "%@" formatting.
KV_API bool KvListAppend(KvListRef list, KvValueRef value);
KV_API bool KvListAppendNativeChars(KvListRef list, const KvNativeChar *chars, uint32_t count);
KV_API bool KvListAppendSubstring(KvListRef list, KvStringRef string, KvIndexRange range);
KV_API bool KvListAppendFormat(KvListRef list, const char *format, ...);
KV_API bool KvListAppendFormatV(KvListRef list, const char *format, va_list arguments);
KV_API bool KvListCopy(KvListRef list, KvListRef &r_copy);
KV_API bool KvListCopyAndRelease(KvListRef list, KvListRef &r_copy);
// kKvEmptyString (retained) when nothing was appended.
KV_API bool KvListCopyAsString(KvListRef list, KvStringRef &r_string);
KV_API bool KvListCopyAsStringAndRelease(KvListRef list, KvStringRef &r_string);
KV_API bool KvListIsEmpty(KvListRef list);
