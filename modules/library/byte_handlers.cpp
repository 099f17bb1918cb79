// The byte handlers: the chunk family with the byte as unit.
#include "modules/library/byte_handlers.h"

#include "foundation/kv_data.h"
#include "foundation/kv_system.h"
#include "foundation/kv_text_iterator.h"
#include "modules/library/chunk_family.h"

namespace {

// Turns first and last byte numbers into an offset and length within the target. The handlers
// below pass 1 for the first byte and -1 for the last. A false result is turned into the
// out-of-range error by the callers.
bool ResolveRange(KvDataRef target, int32_t first, int32_t last, KvIndexRange &r_range) {
    return KvChunkGetByteRangeExtents(target, nullptr, first, last, true, false, false, r_range.offset,
                                      r_range.length);
}

// Copies the resolved bytes into new data for the caller. After a range error or a failed copy
// r_value is unwritten.
void Fetch(int32_t first, int32_t last, KvDataRef target, KvDataRef &r_value) {
    KvIndexRange range;
    if (!ResolveRange(target, first, last, range)) {
        kv_library::ThrowChunkOutOfRange();
        return;
    }
    KvDataRef part;
    if (KvDataCopyRange(target, range, part))
        r_value = part;
}

// The new value need not be as long as the range it replaces, so the target can grow or shrink:
// three bytes stored over byte 2 of a four-byte target leave six.
void Store(KvDataRef value, int32_t first, int32_t last, KvDataRef &x_target) {
    KvIndexRange range;
    // The range is resolved before the edit starts, so a bad index throws with the target
    // unchanged.
    if (!ResolveRange(x_target, first, last, range)) {
        kv_library::ThrowChunkOutOfRange();
        return;
    }
    kv_library::EditTarget(x_target, value, KvDataMutableCopyAndRelease, KvDataCopyAndRelease,
                           [&](KvDataRef editable) { return KvDataReplace(editable, range, value); });
}

// Deleting is storing empty data over the range, so it shares the range check and the error of
// Store.
void Delete(int32_t first, int32_t last, KvDataRef &x_target) { Store(kKvEmptyData, first, last, x_target); }

} // namespace

// A single byte is a range whose two ends are the same index.
void KvByteFetchByteOf(int32_t pIndex, KvDataRef pTarget, KvDataRef &r_value) { Fetch(pIndex, pIndex, pTarget, r_value); }

void KvByteStoreByteOf(KvDataRef pValue, int32_t pIndex, KvDataRef &x_target) { Store(pValue, pIndex, pIndex, x_target); }

void KvByteFetchByteRangeOf(int32_t pStart, int32_t pFinish, KvDataRef pTarget, KvDataRef &r_value) {
    Fetch(pStart, pFinish, pTarget, r_value);
}

void KvByteStoreByteRangeOf(KvDataRef pValue, int32_t pStart, int32_t pFinish, KvDataRef &x_target) {
    Store(pValue, pStart, pFinish, x_target);
}

void KvByteFetchFirstByteOf(KvDataRef pTarget, KvDataRef &r_value) { Fetch(1, 1, pTarget, r_value); }

void KvByteStoreFirstByteOf(KvDataRef pValue, KvDataRef &x_target) { Store(pValue, 1, 1, x_target); }

// An index of -1 counts from the end, so the length need not be read here.
void KvByteFetchLastByteOf(KvDataRef pTarget, KvDataRef &r_value) { Fetch(-1, -1, pTarget, r_value); }

void KvByteStoreLastByteOf(KvDataRef pValue, KvDataRef &x_target) { Store(pValue, -1, -1, x_target); }

void KvByteExecDeleteByteOf(int32_t pIndex, KvDataRef &x_target) { Delete(pIndex, pIndex, x_target); }

void KvByteExecDeleteByteRangeOf(int32_t pStart, int32_t pFinish, KvDataRef &x_target) {
    Delete(pStart, pFinish, x_target);
}

void KvByteExecDeleteFirstByteOf(KvDataRef &x_target) { Delete(1, 1, x_target); }

void KvByteExecDeleteLastByteOf(KvDataRef &x_target) { Delete(-1, -1, x_target); }

void KvByteEvalNumberOfBytesIn(KvDataRef pTarget, uint32_t &r_count) { r_count = KvDataGetLength(pTarget); }

// The other offset handlers end up here, so the rules for an empty needle and for the base of the
// result are settled in one place. An empty needle counts as not found.
void KvByteEvalOffsetOfBytesInRange(KvDataRef pNeedle, KvDataRef pTarget, bool pIsLast, KvIndexRange pRange,
                                    uint32_t &r_offset) {
    uint32_t length = KvDataGetLength(pTarget);
    // A range that begins past the end is treated as beginning at the end.
    uint32_t start = pRange.offset < length ? pRange.offset : length;
    uint32_t index;
    bool found = !KvDataIsEmpty(pNeedle) &&
                 (pIsLast ? KvDataLastIndexOf(pTarget, pNeedle, pRange, index)
                          : KvDataFirstIndexOf(pTarget, pNeedle, pRange, index));
    // The search reports an index relative to the start of the range. Adding the start and 1 makes
    // it a position in the whole data: a match at index 2 of a range starting at 3 gives 6.
    r_offset = found ? index + start + 1 : 0;
}

void KvByteEvalOffsetOfBytes(bool pIsLast, KvDataRef pNeedle, KvDataRef pTarget, uint32_t &r_offset) {
    // The length 0xFFFFFFFF leaves the search open up to the end of the data.
    KvByteEvalOffsetOfBytesInRange(pNeedle, pTarget, pIsLast, KvIndexRange{0, 0xFFFFFFFFu}, r_offset);
}

void KvByteEvalOffsetOfBytesAfter(bool pIsLast, KvDataRef pNeedle, int32_t pAfter, KvDataRef pTarget,
                                  uint32_t &r_offset) {
    // Answered before the position is checked, so an empty needle gives 0 even when pAfter is out
    // of range.
    if (KvDataIsEmpty(pNeedle)) {
        r_offset = 0;
        return;
    }
    KvIndexRange position;
    if (!kv_library::ResolvePosition(pAfter, KvDataGetLength(pTarget), true, false, position)) {
        kv_library::ThrowChunkOutOfRange();
        return;
    }
    // The search starts just past the given byte: a position with offset 2 and length 1 starts it
    // at offset 3. The result still counts from the start of the whole data.
    KvByteEvalOffsetOfBytesInRange(pNeedle, pTarget, pIsLast,
                                   KvIndexRange{position.offset + position.length, 0xFFFFFFFFu}, r_offset);
}

void KvByteEvalOffsetOfBytesBefore(bool pIsLast, KvDataRef pNeedle, int32_t pBefore, KvDataRef pTarget,
                                   uint32_t &r_offset) {
    if (KvDataIsEmpty(pNeedle)) {
        r_offset = 0;
        return;
    }
    // Starts as the whole data, and stays so when pBefore is 0. Any other position cuts the range
    // to the bytes in front of it.
    KvIndexRange searched{0, 0xFFFFFFFFu};
    if (pBefore != 0) {
        KvIndexRange position;
        if (!kv_library::ResolvePosition(pBefore, KvDataGetLength(pTarget), false, true, position)) {
            kv_library::ThrowChunkOutOfRange();
            return;
        }
        searched.length = position.offset;
    }
    // The direction is turned round: with pIsLast false the search runs from the position
    // backwards and finds the nearest match, and with pIsLast true it finds the one nearest the
    // start.
    KvByteEvalOffsetOfBytesInRange(pNeedle, pTarget, !pIsLast, searched, r_offset);
}

void KvByteEvalContainsBytes(KvDataRef pTarget, KvDataRef pNeedle, bool &r_result) {
    r_result = KvDataContains(pTarget, pNeedle);
}

void KvByteEvalBeginsWithBytes(KvDataRef pTarget, KvDataRef pNeedle, bool &r_result) {
    r_result = KvDataBeginsWith(pTarget, pNeedle);
}

void KvByteEvalEndsWithBytes(KvDataRef pTarget, KvDataRef pNeedle, bool &r_result) {
    r_result = KvDataEndsWith(pTarget, pNeedle);
}

void KvByteEvalIsAmongTheBytesOf(KvDataRef pNeedle, KvDataRef pTarget, bool pIsNot, bool &r_result) {
    if (KvDataGetLength(pNeedle) != 1) {
        kv_library::ThrowReason("needle must be a single byte");
        return;
    }
    // With the needle known to be one byte, containing it is the same as having it among the
    // bytes. pIsNot then flips the answer.
    r_result = KvDataContains(pTarget, pNeedle) != pIsNot;
}

bool KvByteRepeatForEachByte(void *&x_iterator, KvDataRef &r_iterand, KvDataRef pContainer) {
    uintptr_t offset = reinterpret_cast<uintptr_t>(x_iterator);
    // At or past the end: the loop body may have shortened the container.
    if (offset >= KvDataGetLength(pContainer))
        return false;
    KvDataRef unit;
    // The one-byte copy is new data that passes to the caller. The iterator moves on after the
    // copy succeeds, so a failed step leaves both outputs as they were.
    if (!KvDataCopyRange(pContainer, KvIndexRange{uint32_t(offset), 1}, unit))
        return false;
    r_iterand = unit;
    x_iterator = reinterpret_cast<void *>(offset + 1);
    return true;
}

void KvDataExecRandomBytes(uint32_t pCount, KvDataRef &r_value) {
    KvDataRef bytes;
    if (KvSRandomData(pCount, bytes))
        r_value = bytes;
}

void KvByteEvalByteWithCode(uint32_t pCode, KvDataRef &r_value) {
    // Checked before the narrowing cast, which would otherwise turn 256 into 0.
    if (pCode > 255) {
        kv_library::ThrowReason("overflow in byte operation");
        return;
    }
    uint8_t byte = uint8_t(pCode);
    KvDataRef made;
    if (KvDataCreateWithBytes(&byte, 1, made))
        r_value = made;
}

void KvByteEvalCodeOfByte(KvDataRef pTarget, uint32_t &r_code) {
    // The length check also guards the read at index 0, which empty data does not have.
    if (KvDataGetLength(pTarget) != 1) {
        kv_library::ThrowReason("not a single byte");
        return;
    }
    r_code = KvDataGetByteAtIndex(pTarget, 0);
}

// Reverses the whole data through the same edit path as Store; no other data is put in, so the
// source is null.
void KvDataExecReverseBytesOf(KvDataRef &x_target) {
    kv_library::EditTarget(x_target, nullptr, KvDataMutableCopyAndRelease, KvDataCopyAndRelease,
                           [](KvDataRef editable) { return KvDataReverse(editable); });
}
