// The sort handlers over the foundation's stable list sort.
#include "modules/library/sort_handlers.h"

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string_compare.h"
#include "modules/library/chunk_family.h"

namespace {

// Equal numbers compare equal, so the stable sort keeps them in order.
int CompareNumbers(void *, KvValueRef left, KvValueRef right) {
    // Both sides are read as reals, so integer and real numbers can be mixed in one list. The cast
    // relies on the callers having checked the element type.
    double a = KvNumberFetchAsReal(static_cast<KvNumberRef>(left));
    double b = KvNumberFetchAsReal(static_cast<KvNumberRef>(right));
    if (a < b)
        return -1;
    return a == b ? 0 : 1;
}

int CompareStrings(void *, KvValueRef left, KvValueRef right) {
    // Only the sign of the result matters to the sort, as with the other comparisons.
    return KvStringCompareTo(static_cast<KvStringRef>(left), static_cast<KvStringRef>(right), kKvCompareExact);
}

int CompareData(void *, KvValueRef left, KvValueRef right) {
    return KvDataCompareTo(static_cast<KvDataRef>(left), static_cast<KvDataRef>(right));
}

// The three built-in orders share this path. The comparisons take no context, and the direction
// goes to the sort itself, so they are written for ascending order only.
void SortInPlace(KvProperListRef &x_target, bool descending, KvProperListStableSortCompare compare) {
    kv_library::EditTarget(x_target, nullptr, KvProperListMutableCopyAndRelease, KvProperListCopyAndRelease,
                           [&](KvProperListRef editable) {
                               return KvProperListStableSort(editable, descending, compare, nullptr);
                           });
}

// Every element of the type first; the empty list passes.
void SortOfType(KvProperListRef &x_target, bool descending, KvValueTypeCode code, const char *mismatch,
                KvProperListStableSortCompare compare) {
    // Checking before the edit means a list with one wrong element is refused without being
    // touched, and the comparisons can cast freely.
    if (!KvProperListIsListOfType(x_target, code)) {
        kv_library::ThrowReason(mismatch);
        return;
    }
    SortInPlace(x_target, descending, compare);
}

// The foundation's sort cannot stop: after a failure every pair is equal,
// and the sorted copy is thrown away.
struct HandlerComparison {
    // Borrowed from the caller for the length of the sort, not retained here.
    KvHandlerRef handler;
    // Set by CompareWithHandler and read once the sort has returned, since the comparison's own
    // result cannot carry a failure.
    bool failed;
};

int CompareWithHandler(void *context, KvValueRef left, KvValueRef right) {
    HandlerComparison *comparison = static_cast<HandlerComparison *>(context);
    // Without this the handler would be run again for the remaining pairs while its first error is
    // still pending.
    if (comparison->failed)
        return 0;
    // The left element is the first argument, so a negative answer places it before the right one.
    KvValueRef arguments[2] = {left, right};
    // Holds the handler's result and releases it on each way out.
    KvAutoValue result;
    if (!KvHandlerInvoke(comparison->handler, arguments, 2, result.OutRef())) {
        comparison->failed = true;
        return 0;
    }
    // A handler that returns nothing, or something other than a number, leaves the pair in its
    // present order.
    if (result.Get() == nullptr || KvValueGetTypeCode(result) != kKvValueTypeCodeNumber)
        return 0;
    return KvNumberFetchAsInteger(static_cast<KvNumberRef>(result.Get()));
}

} // namespace

void KvSortExecSortList(KvProperListRef &x_target, bool pDescending) {
    const char *no_order = "list type does not have default comparison operator";
    // An empty list has no element type to choose an order from, so it throws here, although the
    // typed sorts below accept it.
    if (KvProperListIsEmpty(x_target)) {
        kv_library::ThrowReason(no_order);
        return;
    }
    // Filled in by the homogeneity check and read only after that succeeds.
    KvValueTypeCode code;
    if (!KvProperListIsHomogeneous(x_target, code)) {
        kv_library::ThrowReason("list elements are not all of the same type");
        return;
    }
    // Numbers, strings and data have an order here. A list of one other type, such as a list of
    // lists, throws.
    switch (code) {
    case kKvValueTypeCodeNumber:
        return SortInPlace(x_target, pDescending, CompareNumbers);
    case kKvValueTypeCodeString:
        return SortInPlace(x_target, pDescending, CompareStrings);
    case kKvValueTypeCodeData:
        return SortInPlace(x_target, pDescending, CompareData);
    default:
        kv_library::ThrowReason(no_order);
    }
}

// The typed sorts name the element type themselves instead of taking it from the list, so each can
// report its own mismatch.
void KvSortExecSortListText(KvProperListRef &x_target, bool pDescending) {
    SortOfType(x_target, pDescending, kKvValueTypeCodeString, "list contains non-string element", CompareStrings);
}

void KvSortExecSortListBinary(KvProperListRef &x_target, bool pDescending) {
    SortOfType(x_target, pDescending, kKvValueTypeCodeData, "list contains non-data element", CompareData);
}

void KvSortExecSortListNumeric(KvProperListRef &x_target, bool pDescending) {
    SortOfType(x_target, pDescending, kKvValueTypeCodeNumber, "list contains non-numeric element", CompareNumbers);
}

// The handlers from here on only fix the direction for the workers above.
void KvSortExecSortListAscending(KvProperListRef &x_target) { KvSortExecSortList(x_target, false); }
void KvSortExecSortListDescending(KvProperListRef &x_target) { KvSortExecSortList(x_target, true); }
void KvSortExecSortListAscendingText(KvProperListRef &x_target) { KvSortExecSortListText(x_target, false); }
void KvSortExecSortListAscendingBinary(KvProperListRef &x_target) { KvSortExecSortListBinary(x_target, false); }
void KvSortExecSortListAscendingNumeric(KvProperListRef &x_target) { KvSortExecSortListNumeric(x_target, false); }
void KvSortExecSortListDescendingText(KvProperListRef &x_target) { KvSortExecSortListText(x_target, true); }
void KvSortExecSortListDescendingBinary(KvProperListRef &x_target) { KvSortExecSortListBinary(x_target, true); }
void KvSortExecSortListDescendingNumeric(KvProperListRef &x_target) { KvSortExecSortListNumeric(x_target, true); }

void KvSortExecSortListAscendingDateTime(KvProperListRef &) {}
void KvSortExecSortListDescendingDateTime(KvProperListRef &) {}

void KvSortExecSortListUsingHandler(KvProperListRef &x_target, KvHandlerRef pHandler) {
    // A copy of its own: the target must stay as it was if the handler fails.
    KvAutoProperList sorted;
    // If this copy fails, nothing has been changed and no handler has run.
    if (!KvProperListMutableCopy(x_target, sorted.OutRef()))
        return;
    // Lives on this stack frame, which is enough because the sort uses the pointer only while it
    // runs.
    HandlerComparison comparison{pHandler, false};
    // The sort may finish normally after the handler has failed, so both results are checked.
    // Returning here discards the sorted copy.
    if (!KvProperListStableSort(sorted, false, CompareWithHandler, &comparison) || comparison.failed)
        return;
    KvProperListRef frozen;
    if (!KvProperListCopyAndRelease(sorted, frozen))
        return;
    // The list now belongs to frozen; letting the holder keep it would release it a second time.
    sorted.Take();
    // The only step that changes the target, reached once the handler and the copies have all
    // succeeded.
    kv_library::AssignTarget(x_target, frozen);
}
