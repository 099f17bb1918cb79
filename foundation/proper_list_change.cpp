// Proper lists: insertion, removal, reversal and sorting in place.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_value.h"
#include "foundation/proper_list_internal.h"

using kv_proper_list::Contents;
using kv_proper_list::InsertValues;
using kv_proper_list::MakeDirect;

namespace {

// Moves the removed elements past the new end and shortens the list before
// they are released, so a destroy that re-enters the list sees it whole.
bool RemoveRange(KvProperListRef list, uint32_t start, uint32_t count, KvValueRef *r_taken) {
    // An indirect list has a target where a direct one has its elements block, so nothing below
    // may touch elements until this succeeds.
    if (!MakeDirect(list))
        return false;
    // Returns before r_taken is written and before any pointer arithmetic on a block that may not
    // exist.
    if (count == 0)
        return true;
    KvValueRef *elements = list->elements;
    // With [a, b, c, d, e], start 1 and count 2, the rotation gives [a, d, e, b, c]. The length
    // then drops to 3 and the removed b and c sit in slots 3 and 4. The caller must keep start +
    // count within the length.
    std::rotate(elements + start, elements + start + count, elements + list->length);
    list->length -= count;
    // Taking hands over the list's own reference, with no extra retain. One slot is all r_taken
    // can receive, so the callers that pass it use a count of 1.
    if (r_taken != nullptr)
        *r_taken = elements[list->length];
    else
        for (uint32_t i = 0; i < count; i++)
            KvValueRelease(elements[list->length + i]);
    // An emptied list gives up its block altogether, which also keeps a size of zero away from the
    // reallocation below.
    if (list->length == 0) {
        KvMemoryDeallocate(list->elements);
        list->elements = nullptr;
        list->capacity = 0;
        return true;
    }
    // Shrinking waits for three quarters of the block to be free, so pops
    // and pushes near one length do not reallocate each time. A shrink that
    // fails keeps the larger block, which is still correct.
    if (list->length > list->capacity / 4)
        return true;
    void *block;
    if (KvMemoryReallocate(list->elements, sizeof(KvValueRef) * list->length, &block)) {
        list->elements = static_cast<KvValueRef *>(block);
        list->capacity = list->length;
    } else {
        // The removal has already happened and the result is true, so no error from the failed
        // shrink may stay pending.
        KvErrorReset();
    }
    return true;
}

// Sorts each half, merges them into scratch and copies the result back. One scratch block of at
// least count slots serves the whole recursion, because a nested call is done with it before its
// caller starts to merge. References only move, so no retain or release is needed.
void MergeSort(KvValueRef *items, uint32_t count, KvValueRef *scratch, bool descending,
               KvProperListStableSortCompare compare, void *context) {
    if (count < 2)
        return;
    uint32_t half = count / 2;
    MergeSort(items, half, scratch, descending, compare, context);
    MergeSort(items + half, count - half, scratch, descending, compare, context);
    uint32_t first = 0;
    uint32_t second = half;
    uint32_t filled = 0;
    while (first < half && second < count) {
        int order = compare(context, items[first], items[second]);
        // The right element goes first only when it is strictly ahead. Ties take the left one in
        // both directions, which keeps the sort stable.
        if (descending ? order < 0 : order > 0)
            scratch[filled++] = items[second++];
        else
            scratch[filled++] = items[first++];
    }
    while (first < half)
        scratch[filled++] = items[first++];
    // Right-half items left over are already in place. Merging [1, 4] with [2, 9] fills 1, 2, 4,
    // and 9 stays in slot 3.
    memcpy(items, scratch, sizeof(KvValueRef) * filled);
}

// The other list's elements, or an immutable copy when it is the list itself.
bool InsertList(KvProperListRef list, KvProperListRef other, uint32_t index) {
    if (other != list) {
        // Contents follows an indirect list to its target, so the other list is read without being
        // changed.
        KvProperListRef contents = Contents(other);
        return InsertValues(list, index, contents->elements, contents->length);
    }
    // Inserting from the list's own block would read elements while they are being shifted or
    // reallocated.
    KvProperListRef copy;
    if (!KvProperListCopy(list, copy))
        return false;
    bool inserted = InsertValues(list, index, Contents(copy)->elements, Contents(copy)->length);
    // The list retained what it inserted, so the copy can go whether or not the insertion worked.
    KvValueRelease(copy);
    return inserted;
}

} // namespace

bool KvProperListPushElementOntoFront(KvProperListRef list, KvValueRef value) {
    return InsertValues(list, 0, &value, 1);
}

bool KvProperListPushElementOntoBack(KvProperListRef list, KvValueRef value) {
    // The length comes from the accessor because the length field is meaningful only in the direct
    // form.
    return InsertValues(list, KvProperListGetLength(list), &value, 1);
}

bool KvProperListPushElementsOntoFront(KvProperListRef list, const KvValueRef *values, uint32_t count) {
    return InsertValues(list, 0, values, count);
}

bool KvProperListPushElementsOntoBack(KvProperListRef list, const KvValueRef *values, uint32_t count) {
    return InsertValues(list, KvProperListGetLength(list), values, count);
}

bool KvProperListInsertElement(KvProperListRef list, KvValueRef value, uint32_t index) {
    return InsertValues(list, index, &value, 1);
}

bool KvProperListInsertElements(KvProperListRef list, const KvValueRef *values, uint32_t count, uint32_t index) {
    return InsertValues(list, index, values, count);
}

bool KvProperListAppendList(KvProperListRef list, KvProperListRef other) {
    return InsertList(list, other, KvProperListGetLength(list));
}

bool KvProperListInsertList(KvProperListRef list, KvProperListRef other, uint32_t index) {
    return InsertList(list, other, index);
}

// The caller receives the list's reference and must release it. The list must not be empty.
bool KvProperListPopFront(KvProperListRef list, KvValueRef &r_element) {
    return RemoveRange(list, 0, 1, &r_element);
}

bool KvProperListPopBack(KvProperListRef list, KvValueRef &r_element) {
    return RemoveRange(list, KvProperListGetLength(list) - 1, 1, &r_element);
}

bool KvProperListRemoveElement(KvProperListRef list, uint32_t index) { return RemoveRange(list, index, 1, nullptr); }

bool KvProperListRemoveElements(KvProperListRef list, uint32_t start, uint32_t count) {
    return RemoveRange(list, start, count, nullptr);
}

bool KvProperListReverse(KvProperListRef list) {
    if (!MakeDirect(list))
        return false;
    std::reverse(list->elements, list->elements + list->length);
    return true;
}

bool KvProperListSort(KvProperListRef list, bool, KvProperListSortCompare compare) {
    if (!MakeDirect(list))
        return false;
    // qsort hands compare pointers to the slots, not the values themselves, and may reorder equal
    // elements.
    if (list->length > 1)
        qsort(list->elements, list->length, sizeof(KvValueRef), compare);
    return true;
}

bool KvProperListStableSort(KvProperListRef list, bool descending, KvProperListStableSortCompare compare,
                            void *context) {
    // Nothing to order, so the list keeps its present form and no scratch is allocated.
    if (KvProperListGetLength(list) < 2)
        return true;
    if (!MakeDirect(list))
        return false;
    void *scratch;
    if (!KvMemoryAllocate(sizeof(KvValueRef) * list->length, &scratch))
        return false;
    // The block and length are read once here, so compare must not change the list while the sort
    // runs.
    MergeSort(list->elements, list->length, static_cast<KvValueRef *>(scratch), descending, compare, context);
    KvMemoryDeallocate(scratch);
    return true;
}
