// The code unit handlers over the string chunk family.
#include "modules/library/codeunit_handlers.h"

#include "modules/library/string_chunk_family.h"

using Codeunits = kv_library::StringChunks<kv_library::CodeunitUnit>;

// A single unit is the range whose two ends are the same index, so one Fetch, Store and Delete
// serve both the single and the range handlers.
void KvCodeunitFetchCodeunitOf(int32_t pIndex, KvStringRef pTarget, KvStringRef &r_value) {
    Codeunits::Fetch(pIndex, pIndex, pTarget, r_value);
}

void KvCodeunitStoreCodeunitOf(KvStringRef pValue, int32_t pIndex, KvStringRef &x_target) {
    Codeunits::Store(pValue, pIndex, pIndex, x_target);
}

void KvCodeunitFetchCodeunitRangeOf(int32_t pStart, int32_t pFinish, KvStringRef pTarget, KvStringRef &r_value) {
    Codeunits::Fetch(pStart, pFinish, pTarget, r_value);
}

void KvCodeunitStoreCodeunitRangeOf(KvStringRef pValue, int32_t pStart, int32_t pFinish, KvStringRef &x_target) {
    Codeunits::Store(pValue, pStart, pFinish, x_target);
}

void KvCodeunitFetchFirstCodeunitOf(KvStringRef pTarget, KvStringRef &r_value) {
    Codeunits::Fetch(1, 1, pTarget, r_value);
}

void KvCodeunitStoreFirstCodeunitOf(KvStringRef pValue, KvStringRef &x_target) {
    Codeunits::Store(pValue, 1, 1, x_target);
}

// Passing -1 for both ends counts from the end, so no length has to be read here; in a string of 5
// units it names position 5.
void KvCodeunitFetchLastCodeunitOf(KvStringRef pTarget, KvStringRef &r_value) {
    Codeunits::Fetch(-1, -1, pTarget, r_value);
}

void KvCodeunitStoreLastCodeunitOf(KvStringRef pValue, KvStringRef &x_target) {
    Codeunits::Store(pValue, -1, -1, x_target);
}

void KvCodeunitExecDeleteCodeunitOf(int32_t pIndex, KvStringRef &x_target) {
    Codeunits::Delete(pIndex, pIndex, x_target);
}

void KvCodeunitExecDeleteCodeunitRangeOf(int32_t pStart, int32_t pFinish, KvStringRef &x_target) {
    Codeunits::Delete(pStart, pFinish, x_target);
}

void KvCodeunitExecDeleteFirstCodeunitOf(KvStringRef &x_target) { Codeunits::Delete(1, 1, x_target); }

void KvCodeunitExecDeleteLastCodeunitOf(KvStringRef &x_target) { Codeunits::Delete(-1, -1, x_target); }

// The string's length already counts code units, so the chunk family is not needed here.
void KvCodeunitEvalNumberOfCodeunitsIn(KvStringRef pTarget, uint32_t &r_count) {
    r_count = KvStringGetLength(pTarget);
}

void KvCodeunitEvalOffsetOfCodeunits(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget, uint32_t &r_offset) {
    Codeunits::Offset(pIsLast, pNeedle, pTarget, r_offset);
}

void KvCodeunitEvalOffsetOfCodeunitsBefore(bool pIsLast, KvStringRef pNeedle, int32_t pBefore, KvStringRef pTarget,
                                           uint32_t &r_offset) {
    Codeunits::OffsetBefore(pIsLast, pNeedle, pBefore, pTarget, r_offset);
}

void KvCodeunitEvalOffsetOfCodeunitsAfter(bool pIsLast, KvStringRef pNeedle, int32_t pAfter, KvStringRef pTarget,
                                          uint32_t &r_offset) {
    Codeunits::OffsetAfter(pIsLast, pNeedle, pAfter, pTarget, r_offset);
}

void KvCodeunitEvalOffsetOfCodeunitsInRange(bool pIsLast, KvStringRef pNeedle, KvStringRef pTarget,
                                            KvIndexRange pRange, uint32_t &r_offset) {
    Codeunits::OffsetInRange(pIsLast, pNeedle, pTarget, pRange, r_offset);
}

// This test and the two below need no position resolved, so they go straight to the string layer
// instead of through Codeunits.
void KvCodeunitEvalContains(KvStringRef pSource, KvStringRef pNeedle, bool &r_result) {
    r_result = KvStringContains(pSource, pNeedle, kKvCompareExact);
}

void KvCodeunitEvalBeginsWith(KvStringRef pSource, KvStringRef pNeedle, bool &r_result) {
    r_result = KvStringBeginsWith(pSource, pNeedle, kKvCompareExact, nullptr);
}

void KvCodeunitEvalEndsWith(KvStringRef pSource, KvStringRef pNeedle, bool &r_result) {
    r_result = KvStringEndsWith(pSource, pNeedle, kKvCompareExact, nullptr);
}

// The iterator is the offset of the next unit, kept in the pointer itself, so nothing is allocated
// and a loop left early has nothing to free. For "ab" the calls give "a" and "b", leaving 1 and
// then 2; the third finds 2 >= 2 and answers false.
bool KvCodeunitRepeatForEachCodeunit(void *&x_iterator, KvStringRef &r_iterand, KvStringRef pContainer) {
    uintptr_t offset = reinterpret_cast<uintptr_t>(x_iterator);
    // At or past the end: the loop body may have shortened the container.
    if (offset >= KvStringGetLength(pContainer))
        return false;
    // Copied into a local first, so a failed copy ends the loop with the iterand and the iterator
    // both unchanged.
    KvStringRef unit;
    if (!KvStringCopySubstring(pContainer, KvIndexRange{uint32_t(offset), 1}, unit))
        return false;
    // The old iterand is overwritten without a release, so a reference held in the slot is the
    // caller's to give up before the next call.
    r_iterand = unit;
    // Steps by one unit even inside a surrogate pair, whose halves come out as two iterands.
    x_iterator = reinterpret_cast<void *>(offset + 1);
    return true;
}
