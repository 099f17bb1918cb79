// The list handlers over the foundation's proper lists.
#include "modules/library/list_handlers.h"

#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_text_iterator.h"
#include "foundation/kv_value.h"
#include "modules/library/chunk_family.h"

using kv_library::ThrowChunkOutOfRange;

namespace {

// Gives the shared kKvNull object in place of a C++ null pointer, so that a missing value is
// stored or searched for as a real element. Nothing is retained here; the reference stays
// borrowed.
KvValueRef ValueOrNull(KvValueRef value) { return value != nullptr ? value : kKvNull; }

// Turns a first and last position into a zero-based offset and a length within the list. A false
// answer leaves the error to the caller, and the callers here throw the out-of-range error before
// they touch anything.
bool ResolveRange(KvProperListRef list, int32_t first, int32_t last, KvIndexRange &r_range) {
    return KvChunkGetElementRangeExtents(list, nullptr, first, last, true, false, false, r_range.offset,
                                         r_range.length);
}

// Runs one edit on a list held as an in-out target, giving EditTarget the pair of calls that make
// the list mutable and immutable again. The edit receives the mutable list and must return false
// when a step of it fails. The source is the value or list going in, or null when nothing goes in,
// as for pop and reverse.
template <typename Edit>
bool EditList(KvProperListRef &x_target, KvValueRef source, Edit edit) {
    return kv_library::EditTarget(x_target, source, KvProperListMutableCopyAndRelease, KvProperListCopyAndRelease,
                                  edit);
}

// Callers pass the same position twice, so the range covers one element and only its offset is
// used. On a bad position r_value is left as it was.
void FetchElement(int32_t first, int32_t last, KvProperListRef target, KvValueRef &r_value) {
    KvIndexRange range;
    if (!ResolveRange(target, first, last, range)) {
        ThrowChunkOutOfRange();
        return;
    }
    // The list keeps its own reference to the element, so the caller is given a separate one that
    // outlives the list.
    r_value = KvValueRetain(KvProperListFetchElementAtIndex(target, range.offset));
}

// The range of elements replaced by the one value.
void StoreElement(KvValueRef value, int32_t first, int32_t last, KvProperListRef &x_target) {
    KvIndexRange range;
    // The range is worked out on the target before the edit, and its offset and length are then
    // applied to the editable list, which holds the same elements.
    if (!ResolveRange(x_target, first, last, range)) {
        ThrowChunkOutOfRange();
        return;
    }
    EditList(x_target, value, [&](KvProperListRef editable) {
        // Removal comes first, so the offset then marks the gap. Storing x over 2 to 3 of [a, b,
        // c, d] has offset 1 and length 2: removal leaves [a, d] and insertion at 1 gives [a, x,
        // d]. If removal fails, the insertion is not tried.
        return KvProperListRemoveElements(editable, range.offset, range.length) &&
               KvProperListInsertElement(editable, ValueOrNull(value), range.offset);
    });
}

// The offset is zero-based and not checked here; callers pass 0, the target's length or a result
// of InsertionOffset.
void SpliceAt(KvProperListRef source, uint32_t offset, KvProperListRef &x_target) {
    EditList(x_target, source,
             [&](KvProperListRef editable) { return KvProperListInsertList(editable, source, offset); });
}

// The range of elements replaced by every element of the source.
void SpliceInto(KvProperListRef source, int32_t first, int32_t last, KvProperListRef &x_target) {
    KvIndexRange range;
    if (!ResolveRange(x_target, first, last, range)) {
        ThrowChunkOutOfRange();
        return;
    }
    // The list grows by the source's length less the range's length. Splicing [x, y] into element
    // 2 of [a, b, c] removes b at offset 1, then inserts at 1 to give [a, x, y, c].
    EditList(x_target, source, [&](KvProperListRef editable) {
        return KvProperListRemoveElements(editable, range.offset, range.length) &&
               KvProperListInsertList(editable, source, range.offset);
    });
}

// Deleting is splicing in the empty list: the range is removed and nothing takes its place. Range
// errors are therefore the same as for a splice.
void Delete(int32_t first, int32_t last, KvProperListRef &x_target) {
    SpliceInto(kKvEmptyProperList, first, last, x_target);
}

// Where an insertion before (or after) the element at the index goes.
bool InsertionOffset(int32_t index, bool after, KvProperListRef target, uint32_t &r_offset) {
    // A false answer means that the error has already been thrown, so callers just return. The two
    // flags swap with the direction: position 0 is accepted only for "after", and the position one
    // past the end only for "before".
    KvIndexRange position;
    if (!kv_library::ResolvePosition(index, KvProperListGetLength(target), after, !after, position))
        return ThrowChunkOutOfRange();
    // In a list of three, after element 2 gives 1 + 1 = 2, and before element 2 gives 1. Before
    // element 4 gives 3, which appends.
    r_offset = after ? position.offset + position.length : position.offset;
    return true;
}

// A search over a range of the haystack, answered as a whole-list position.
typedef bool (*RangeSearch)(KvProperListRef list, KvValueRef needle, KvIndexRange range, uint32_t &r_index);

// This and the next three functions give the foundation's searches one common signature, so that
// SearchRange can choose between them through a Search pair.
bool FirstElement(KvProperListRef list, KvValueRef needle, KvIndexRange range, uint32_t &r_index) {
    return KvProperListFirstIndexOfElementInRange(list, needle, range, r_index);
}
bool LastElement(KvProperListRef list, KvValueRef needle, KvIndexRange range, uint32_t &r_index) {
    return KvProperListLastIndexOfElementInRange(list, needle, range, r_index);
}
// The needle is cast to a list without a check, so the run searches may only be given list
// needles. An empty needle is answered as not found before the foundation is asked.
bool FirstRun(KvProperListRef list, KvValueRef needle, KvIndexRange range, uint32_t &r_index) {
    return !KvProperListIsEmpty(static_cast<KvProperListRef>(needle)) &&
           KvProperListFirstOffsetOfListInRange(list, static_cast<KvProperListRef>(needle), range, r_index);
}
bool LastRun(KvProperListRef list, KvValueRef needle, KvIndexRange range, uint32_t &r_index) {
    return !KvProperListIsEmpty(static_cast<KvProperListRef>(needle)) &&
           KvProperListLastOffsetOfListInRange(list, static_cast<KvProperListRef>(needle), range, r_index);
}

// The forward and backward form of one kind of search. Both must take the same kind of needle,
// because SearchRange picks either one from a flag.
struct Search {
    RangeSearch first;
    RangeSearch last;
};
const Search kElementSearch{FirstElement, LastElement};
const Search kRunSearch{FirstRun, LastRun};

// Runs the chosen search and turns its result into a 1-based position, with 0 kept for "not
// found". The found index is taken as counted from the start of the range: in [a, b, a, b], a
// search for a from offset 2 finds index 0 and answers 0 + 2 + 1 = 3.
uint32_t SearchRange(const Search &search, bool is_last, KvValueRef needle, KvProperListRef haystack,
                     KvIndexRange range) {
    uint32_t length = KvProperListGetLength(haystack);
    uint32_t start = range.offset < length ? range.offset : length;
    uint32_t index;
    return (is_last ? search.last : search.first)(haystack, needle, range, index) ? index + start + 1 : 0;
}

void SearchAfter(const Search &search, bool is_last, KvValueRef needle, int32_t after, KvProperListRef haystack,
                 uint32_t &r_index) {
    // An empty haystack answers 0 before the position is looked at, so no position is out of range
    // for it.
    if (KvProperListIsEmpty(haystack)) {
        r_index = 0;
        return;
    }
    KvIndexRange position;
    if (!kv_library::ResolvePosition(after, KvProperListGetLength(haystack), true, false, position)) {
        ThrowChunkOutOfRange();
        return;
    }
    // The search begins just past the named element: after 2 starts at offset 1 + 1 = 2. The
    // length is the largest uint32_t, meaning the whole rest of the list, and relies on the range
    // searches to stop at the end.
    r_index = SearchRange(search, is_last, needle, haystack,
                          KvIndexRange{position.offset + position.length, 0xFFFFFFFFu});
}

// Before the element at the position, nearest first unless is_last.
void SearchBefore(const Search &search, bool is_last, KvValueRef needle, int32_t before, KvProperListRef haystack,
                  uint32_t &r_index) {
    if (KvProperListIsEmpty(haystack)) {
        r_index = 0;
        return;
    }
    // A position of 0 skips the lookup and keeps this range, so the entire list is searched.
    KvIndexRange searched{0, 0xFFFFFFFFu};
    if (before != 0) {
        KvIndexRange position;
        if (!kv_library::ResolvePosition(before, KvProperListGetLength(haystack), false, true, position)) {
            ThrowChunkOutOfRange();
            return;
        }
        // The element at the position is itself left out: before 3 has offset 2, so elements 1 and
        // 2 are searched. Before 1 leaves a length of 0 and nothing to find.
        searched.length = position.offset;
    }
    // The flag is turned round because "first" here means nearest to the position, which is the
    // last match in list order. For a before element 4 of [a, b, a, c], is_last false answers 3
    // and is_last true answers 1.
    r_index = SearchRange(search, !is_last, needle, haystack, searched);
}

} // namespace

void KvListEvalHeadOf(KvProperListRef pTarget, KvValueRef &r_value) {
    // An empty list has no head to fetch, so it is rejected first and r_value stays untouched.
    if (KvProperListIsEmpty(pTarget)) {
        ThrowChunkOutOfRange();
        return;
    }
    r_value = KvValueRetain(KvProperListFetchHead(pTarget));
}

void KvListEvalTailOf(KvProperListRef pTarget, KvValueRef &r_value) {
    if (KvProperListIsEmpty(pTarget)) {
        ThrowChunkOutOfRange();
        return;
    }
    r_value = KvValueRetain(KvProperListFetchTail(pTarget));
}

void KvListExecPushSingleElementOnto(KvValueRef pValue, bool pIsFront, KvProperListRef &x_target) {
    // Replaced once, ahead of the edit, so that EditList and the push both work with the same
    // non-null value.
    KvValueRef value = ValueOrNull(pValue);
    EditList(x_target, value, [&](KvProperListRef editable) {
        return pIsFront ? KvProperListPushElementOntoFront(editable, value)
                        : KvProperListPushElementOntoBack(editable, value);
    });
}

KvValueRef KvListExecPopElement(bool pIsFront, KvProperListRef &x_source) {
    if (KvProperListIsEmpty(x_source)) {
        kv_library::ThrowReason("pop from empty list");
        return nullptr;
    }
    // Starts as null and is filled through the reference captured by the edit. The pop hands its
    // reference to this function, which passes it on to the caller without another retain.
    KvValueRef popped = nullptr;
    bool done = EditList(x_source, nullptr, [&](KvProperListRef editable) {
        return pIsFront ? KvProperListPopFront(editable, popped) : KvProperListPopBack(editable, popped);
    });
    // The edit as a whole may fail after an element has come out, so whatever was popped is
    // released here rather than leaked, and the caller gets null.
    if (!done) {
        KvValueRelease(popped);
        return nullptr;
    }
    return popped;
}

void KvListEvalNumberOfElementsIn(KvProperListRef pTarget, uint32_t &r_count) {
    r_count = KvProperListGetLength(pTarget);
}

void KvListEvalIsAmongTheElementsOf(KvValueRef pNeedle, KvProperListRef pTarget, bool &r_result) {
    uint32_t index;
    // Only the found flag matters; the index is discarded. A null needle matches a stored null
    // value, because both go through ValueOrNull.
    r_result = KvProperListFirstIndexOfElement(pTarget, ValueOrNull(pNeedle), 0, index);
}

void KvListEvalContainsElements(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result) {
    uint32_t offset = 0;
    r_result = !KvProperListIsEmpty(pNeedle) && KvProperListFirstOffsetOfList(pTarget, pNeedle, 0, offset);
}

void KvListEvalBeginsWith(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result) {
    // An empty needle is not singled out, unlike in KvListEvalContainsElements; the foundation's
    // answer is passed on as it is. The same holds for the suffix test.
    r_result = KvProperListBeginsWithList(pTarget, pNeedle);
}

void KvListEvalEndsWith(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result) {
    r_result = KvProperListEndsWithList(pTarget, pNeedle);
}

void KvListEvalIsEqualTo(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result) {
    r_result = KvProperListIsEqualTo(pTarget, pNeedle);
}

void KvListEvalIsNotEqualTo(KvProperListRef pTarget, KvProperListRef pNeedle, bool &r_result) {
    r_result = !KvProperListIsEqualTo(pTarget, pNeedle);
}

void KvListFetchElementOf(int32_t pIndex, KvProperListRef pTarget, KvValueRef &r_value) {
    FetchElement(pIndex, pIndex, pTarget, r_value);
}

void KvListStoreElementOf(KvValueRef pValue, int32_t pIndex, KvProperListRef &x_target) {
    StoreElement(pValue, pIndex, pIndex, x_target);
}

void KvListFetchElementRangeOf(int32_t pStart, int32_t pFinish, KvProperListRef pTarget, KvProperListRef &r_value) {
    KvIndexRange range;
    if (!ResolveRange(pTarget, pStart, pFinish, range)) {
        ThrowChunkOutOfRange();
        return;
    }
    // The sublist goes into a local first, so a failed copy leaves r_value as it was. On success
    // the new reference passes to the caller.
    KvProperListRef part;
    if (KvProperListCopySublist(pTarget, range, part))
        r_value = part;
}

void KvListStoreElementRangeOf(KvValueRef pValue, int32_t pStart, int32_t pFinish, KvProperListRef &x_target) {
    StoreElement(pValue, pStart, pFinish, x_target);
}

// Same lookup and errors as KvListFetchElementOf; only the order of the parameters differs.
void KvListFetchIndexOf(KvProperListRef pTarget, int32_t pIndex, KvValueRef &r_value) {
    FetchElement(pIndex, pIndex, pTarget, r_value);
}

void KvListStoreIndexOf(KvValueRef pValue, KvProperListRef &x_target, int32_t pIndex) {
    StoreElement(pValue, pIndex, pIndex, x_target);
}

void KvListFetchFirstElementOf(KvProperListRef pTarget, KvValueRef &r_value) { FetchElement(1, 1, pTarget, r_value); }

void KvListStoreFirstElementOf(KvValueRef pValue, KvProperListRef &x_target) { StoreElement(pValue, 1, 1, x_target); }

// Position -1 counts from the end, so the last element is found without reading the length here.
void KvListFetchLastElementOf(KvProperListRef pTarget, KvValueRef &r_value) { FetchElement(-1, -1, pTarget, r_value); }

void KvListStoreLastElementOf(KvValueRef pValue, KvProperListRef &x_target) {
    StoreElement(pValue, -1, -1, x_target);
}

void KvListStoreBeforeElementOf(KvValueRef pValue, int32_t pIndex, KvProperListRef &x_target) {
    uint32_t offset = 0;
    // The offset is settled before the edit starts, so a bad position changes nothing. No element
    // is removed and the list grows by one.
    if (!InsertionOffset(pIndex, false, x_target, offset))
        return;
    EditList(x_target, pValue,
             [&](KvProperListRef editable) { return KvProperListInsertElement(editable, ValueOrNull(pValue), offset); });
}

void KvListStoreAfterElementOf(KvValueRef pValue, int32_t pIndex, KvProperListRef &x_target) {
    uint32_t offset = 0;
    if (!InsertionOffset(pIndex, true, x_target, offset))
        return;
    EditList(x_target, pValue,
             [&](KvProperListRef editable) { return KvProperListInsertElement(editable, ValueOrNull(pValue), offset); });
}

void KvListSpliceIntoElementRangeOf(KvProperListRef pSource, int32_t pStart, int32_t pFinish,
                                    KvProperListRef &x_target) {
    SpliceInto(pSource, pStart, pFinish, x_target);
}

void KvListSpliceIntoElementOf(KvProperListRef pSource, int32_t pIndex, KvProperListRef &x_target) {
    SpliceInto(pSource, pIndex, pIndex, x_target);
}

void KvListSpliceIntoFirstElementOf(KvProperListRef pSource, KvProperListRef &x_target) {
    SpliceInto(pSource, 1, 1, x_target);
}

void KvListSpliceIntoLastElementOf(KvProperListRef pSource, KvProperListRef &x_target) {
    SpliceInto(pSource, -1, -1, x_target);
}

void KvListSpliceBeforeElementOf(KvProperListRef pSource, int32_t pIndex, KvProperListRef &x_target) {
    uint32_t offset = 0;
    if (InsertionOffset(pIndex, false, x_target, offset))
        SpliceAt(pSource, offset, x_target);
}

void KvListSpliceAfterElementOf(KvProperListRef pSource, int32_t pIndex, KvProperListRef &x_target) {
    uint32_t offset = 0;
    if (InsertionOffset(pIndex, true, x_target, offset))
        SpliceAt(pSource, offset, x_target);
}

// Needs no position lookup, so it raises no range error, even for an empty target.
void KvListSpliceBefore(KvProperListRef pSource, KvProperListRef &x_target) { SpliceAt(pSource, 0, x_target); }

void KvListSpliceAfter(KvProperListRef pSource, KvProperListRef &x_target) {
    // The length is read before the edit and equals the offset just past the last element, so the
    // source is appended.
    SpliceAt(pSource, KvProperListGetLength(x_target), x_target);
}

void KvListExecDeleteElementOf(int32_t pIndex, KvProperListRef &x_target) { Delete(pIndex, pIndex, x_target); }

void KvListExecDeleteElementRangeOf(int32_t pStart, int32_t pFinish, KvProperListRef &x_target) {
    Delete(pStart, pFinish, x_target);
}

void KvListExecDeleteFirstElementOf(KvProperListRef &x_target) { Delete(1, 1, x_target); }

void KvListExecDeleteLastElementOf(KvProperListRef &x_target) { Delete(-1, -1, x_target); }

void KvListEvalIndexOfElement(bool pIsLast, KvValueRef pNeedle, KvProperListRef pHaystack, uint32_t &r_index) {
    r_index = SearchRange(kElementSearch, pIsLast, ValueOrNull(pNeedle), pHaystack, KvIndexRange{0, 0xFFFFFFFFu});
}

void KvListEvalIndexOfElementAfter(bool pIsLast, KvValueRef pNeedle, int32_t pAfter, KvProperListRef pHaystack,
                                   uint32_t &r_index) {
    SearchAfter(kElementSearch, pIsLast, ValueOrNull(pNeedle), pAfter, pHaystack, r_index);
}

void KvListEvalIndexOfElementBefore(bool pIsLast, KvValueRef pNeedle, int32_t pBefore, KvProperListRef pHaystack,
                                    uint32_t &r_index) {
    SearchBefore(kElementSearch, pIsLast, ValueOrNull(pNeedle), pBefore, pHaystack, r_index);
}

void KvListEvalOffsetOfList(bool pIsLast, KvProperListRef pNeedle, KvProperListRef pHaystack, uint32_t &r_offset) {
    // Despite its name the result is 1-based like the element searches: the run [b, c] in [a, b,
    // c] answers 2. An empty needle answers 0.
    r_offset = SearchRange(kRunSearch, pIsLast, pNeedle, pHaystack, KvIndexRange{0, 0xFFFFFFFFu});
}

void KvListEvalOffsetOfListAfter(bool pIsLast, KvProperListRef pNeedle, int32_t pAfter, KvProperListRef pHaystack,
                                 uint32_t &r_offset) {
    SearchAfter(kRunSearch, pIsLast, pNeedle, pAfter, pHaystack, r_offset);
}

void KvListEvalOffsetOfListBefore(bool pIsLast, KvProperListRef pNeedle, int32_t pBefore, KvProperListRef pHaystack,
                                  uint32_t &r_offset) {
    SearchBefore(kRunSearch, pIsLast, pNeedle, pBefore, pHaystack, r_offset);
}

void KvListEvalConcatenate(KvProperListRef pLeft, KvProperListRef pRight, KvProperListRef &r_result) {
    // Holds the mutable copy and releases it on an early return. The right list is appended to
    // this copy, so neither operand is changed.
    KvAutoProperList joined;
    if (!KvProperListMutableCopy(pLeft, joined.OutRef()) || !KvProperListAppendList(joined, pRight))
        return;
    KvProperListRef frozen;
    if (KvProperListCopyAndRelease(joined, frozen)) {
        // A successful freeze has already consumed the mutable list's reference, so the holder
        // must give it up or it would be released twice. When the freeze fails the holder still
        // owns it and r_result is not written.
        joined.Take();
        r_result = frozen;
    }
}

void KvListExecReverseElementsOf(KvProperListRef &x_target) {
    EditList(x_target, nullptr, [](KvProperListRef editable) { return KvProperListReverse(editable); });
}

// The empty list is a shared constant, so the caller gets its own reference and can release it
// like any other result.
void KvListEvalEmpty(KvProperListRef &r_value) { r_value = KvRetain(kKvEmptyProperList); }

bool KvListRepeatForEachElement(void *&x_iterator, KvValueRef &r_iterand, KvProperListRef pContainer) {
    // The iterator pointer carries a number, not an address, and must never be dereferenced. A
    // null iterator is index 0 and starts the loop.
    uintptr_t index = reinterpret_cast<uintptr_t>(x_iterator);
    // At or past the end: the loop body may have shortened the container.
    if (index >= KvProperListGetLength(pContainer))
        return false;
    // The iterand is retained, so it survives even if the loop body removes it from the container.
    // With two elements the calls see index 0, then 1, then 2, which ends the loop without writing
    // r_iterand.
    r_iterand = KvValueRetain(KvProperListFetchElementAtIndex(pContainer, uint32_t(index)));
    x_iterator = reinterpret_cast<void *>(index + 1);
    return true;
}
