// The sorting core every sort shares: sort types and directions, keys made
// once per element (optionally through a "by" expression evaluated with
// "each" holding the element), and a stable merge sort in both directions.
// Key failures never stop a sort: the element gets its type's fallback key
// (empty text, empty data or the missing number) and nothing is reported.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;

// Sort types and directions (codes of the sort statement's words).
enum : uint32_t {
    kKvSortTypeText = 7,
    kKvSortTypeBinary = 8,
    kKvSortTypeNumeric = 9,
    kKvSortTypeInternational = 10,
    kKvSortTypeDateTime = 11,
    kKvSortAscending = 12,
    kKvSortDescending = 13,
};

// The key of elements without a usable number: first ascending, last
// descending.
constexpr double kKvSortMissingNumber = -1.7976931348623157e308;

// The item owns its key; the payload is the caller's.
struct KvSortItem {
    KvValueRef key;
    void *payload;
};

// Makes the key of one element (the element may be null when the key
// expression needs none) into items[x_count] and counts it; false, nothing
// added, when memory runs out.
bool KvStringsAddSortItem(KvExecutionContext &context, KvSortItem *items, uint32_t &x_count, uint32_t type,
                          KvValueRef element, KvExpressionNode *key, void *payload);
// Sorts in place (nothing below two items). The keys stay with the items:
// the caller releases them with KvStringsReleaseSortItems after reading the
// payloads. False when the scratch array cannot be had.
bool KvStringsSortItems(KvSortItem *items, uint32_t count, uint32_t direction, uint32_t type,
                        KvCompareOption option);
// The merge itself; the scratch array (count items) only borrows keys.
void KvStringsSortMerge(KvSortItem *items, uint32_t count, KvSortItem *scratch, uint32_t type, bool descending,
                        KvCompareOption option);
void KvStringsReleaseSortItems(KvSortItem *items, uint32_t count);

// A new array (KvMemoryDelete) of the same string references, not retained
// again, in sorted order. False when memory runs out.
bool KvStringsSortStringList(KvExecutionContext &context, uint32_t direction, uint32_t type,
                             KvStringRef *strings, uint32_t count, KvExpressionNode *key,
                             KvStringRef *&r_sorted, uint32_t &r_count);
