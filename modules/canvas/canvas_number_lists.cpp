// Numbers read from and written to proper lists.
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/canvas/canvas_internal.h"

namespace {

// A foreign number converts through its descriptor; a type that cannot be
// resolved is simply not a number here, so its error is dropped.
bool FetchForeignNumber(KvForeignValueRef element, double &r_number) {
    KvTypeInfoRef type = KvValueGetTypeInfo(element);
    if (!KvTypeInfoConforms(type, kKvNumberTypeInfo)) {
        KvErrorReset();
        return false;
    }
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(type);
    // Without a descriptor or an import function there is no way to convert, so the value counts
    // as no number.
    if (descriptor == nullptr || descriptor->importValue == nullptr)
        return false;
    // Owns the imported value and releases it on each way out, so the number has to be read before
    // returning.
    KvAutoValue imported;
    if (!descriptor->importValue(descriptor, KvForeignValueGetContentsPtr(element), false, imported.OutRef())) {
        KvErrorReset();
        return false;
    }
    // Conforming to the number type does not settle what the import hands back, so the result is
    // tested before the cast.
    if (KvValueGetTypeCode(imported) != kKvValueTypeCodeNumber)
        return false;
    r_number = KvNumberFetchAsReal(static_cast<KvNumberRef>(imported.Get()));
    return true;
}

} // namespace

bool KvCanvasFetchNumber(KvValueRef element, double &r_number) {
    switch (KvValueGetTypeCode(element)) {
    case kKvValueTypeCodeNumber:
        r_number = KvNumberFetchAsReal(static_cast<KvNumberRef>(element));
        return true;
    case kKvValueTypeCodeForeignValue:
        return FetchForeignNumber(static_cast<KvForeignValueRef>(element), r_number);
    default:
        return false;
    }
}

bool KvCanvasListFetchFloats(KvProperListRef list, uint32_t min_count, uint32_t max_count, float *r_values,
                             uint32_t &r_count) {
    uint32_t count = KvProperListGetLength(list);
    if (count < min_count || count > max_count)
        return false;
    // Collects the numbers first, so that a bad element leaves r_values and r_count untouched:
    // with [1, 2, "x"] nothing is written. The loop is bounded only by max_count, which must
    // therefore not exceed 8.
    float values[8];
    for (uint32_t i = 0; i < count; i++) {
        double number;
        if (!KvCanvasFetchNumber(KvProperListFetchElementAtIndex(list, i), number))
            return false;
        values[i] = float(number);
    }
    for (uint32_t i = 0; i < count; i++)
        r_values[i] = values[i];
    r_count = count;
    return true;
}

bool KvCanvasListFetchFloatsOrThrow(KvProperListRef list, uint32_t count, KvTypeInfoRef error_type, float *r_values) {
    uint32_t fetched;
    // Passing count as both bounds demands an exact length. A wrong length and an element that is
    // no number raise the same error.
    if (!KvCanvasListFetchFloats(list, count, count, r_values, fetched))
        return KvNamedErrorThrow(error_type);
    return true;
}

bool KvCanvasListCreateWithFloats(const float *values, uint32_t count, KvProperListRef &r_list) {
    // Released automatically on the early returns, so a failure halfway leaves no partial list.
    KvAutoProperList list;
    if (!KvProperListCreateMutable(list.OutRef()))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        KvAutoNumber number;
        if (!KvNumberCreateWithReal(values[i], number.OutRef()) || !KvProperListPushElementOntoBack(list, number))
            return false;
    }
    // Take gives up the automatic reference because the call consumes it. Otherwise the list would
    // be released twice.
    return KvProperListCopyAndRelease(list.Take(), r_list);
}

bool KvCanvasFetchRadiiList(KvProperListRef list, KvGSize &r_radii) {
    float radii[2];
    // The caller's radii are written only after both numbers have been read.
    if (!KvCanvasListFetchFloatsOrThrow(list, 2, kKvCanvasRadiiListFormatErrorTypeInfo, radii))
        return false;
    r_radii = {radii[0], radii[1]};
    return true;
}
