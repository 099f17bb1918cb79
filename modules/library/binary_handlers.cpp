// The binary handlers.
#include "modules/library/binary_handlers.h"

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "modules/library/chunk_family.h"

namespace {

// Serves both put handlers, with before choosing the end of the target. A null target has no bytes
// to edit, so it takes a copy of the source instead; for real data 01 02 and source 03, before
// gives 03 01 02 and after gives 01 02 03.
void Put(KvDataRef source, bool before, KvDataRef &x_target) {
    if (kv_library::HoldsNull(x_target)) {
        KvDataRef copy;
        if (KvDataCopy(source, copy) && !KvErrorIsPending())
            kv_library::AssignTarget(x_target, copy);
        return;
    }
    kv_library::EditTarget(x_target, source, KvDataMutableCopyAndRelease, KvDataCopyAndRelease,
                           [&](KvDataRef editable) {
                               return before ? KvDataPrepend(editable, source) : KvDataAppend(editable, source);
                           });
}

} // namespace

void KvBinaryExecPutBytesBefore(KvDataRef pSource, KvDataRef &x_target) { Put(pSource, true, x_target); }

void KvBinaryExecPutBytesAfter(KvDataRef pSource, KvDataRef &x_target) { Put(pSource, false, x_target); }

// Builds the result in a mutable copy of the left data, so neither operand changes. r_result is
// written once the copy, the append and the freezing have all succeeded.
void KvBinaryEvalConcatenateBytes(KvDataRef pLeft, KvDataRef pRight, KvDataRef &r_result) {
    KvAutoData joined;
    if (!KvDataMutableCopy(pLeft, joined.OutRef()) || !KvDataAppend(joined, pRight))
        return;
    KvDataRef frozen;
    if (KvDataCopyAndRelease(joined, frozen)) {
        // The successful freeze consumed the mutable data, so the holder must let go of it.
        joined.Take();
        r_result = frozen;
    }
}

void KvBinaryEvalIsEqualTo(KvDataRef pLeft, KvDataRef pRight, bool &r_result) {
    r_result = KvDataIsEqualTo(pLeft, pRight);
}

void KvBinaryEvalIsNotEqualTo(KvDataRef pLeft, KvDataRef pRight, bool &r_result) {
    r_result = !KvDataIsEqualTo(pLeft, pRight);
}

void KvBinaryEvalIsLessThan(KvDataRef pLeft, KvDataRef pRight, bool &r_result) {
    // The comparison is three-way and its sign carries the order, so equal data is neither less
    // nor greater.
    r_result = KvDataCompareTo(pLeft, pRight) < 0;
}

void KvBinaryEvalIsGreaterThan(KvDataRef pLeft, KvDataRef pRight, bool &r_result) {
    r_result = KvDataCompareTo(pLeft, pRight) > 0;
}

// Adds a reference to the shared empty data, which the caller then owns.
void KvDataEvalEmpty(KvDataRef &r_value) { r_value = KvRetain(kKvEmptyData); }
