/*
 * Tests values for emptiness, definedness and kind, compares them with nothing, and splits and
 * joins strings. The tests rest on three private helpers, and the negative forms simply invert the
 * positive ones. IsNothing comes first in each helper that reads a type code, so a null reference
 * never gets that far. The two conversions return a new value that the caller owns, or null when
 * they fail.
 */
#include "modules/library/type_handlers.h"

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_split.h"
#include "modules/library/handler_slots.h"

namespace {

// Nothing has two forms, the null reference and the null value, and both must be tested.
bool IsNothing(KvValueRef value) {
    return value == nullptr || value == kKvNull;
}

// The type code picks the cast, so each case may only cast to its own type. Numbers, booleans and
// other kinds without a case are never empty.
bool IsEmptyValue(KvValueRef value) {
    if (IsNothing(value))
        return false;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeName:
        return KvNameIsEmpty(static_cast<KvNameRef>(value));
    case kKvValueTypeCodeString:
        return KvStringGetLength(static_cast<KvStringRef>(value)) == 0;
    case kKvValueTypeCodeData:
        return KvDataIsEmpty(static_cast<KvDataRef>(value));
    case kKvValueTypeCodeArray:
        return KvArrayIsEmpty(static_cast<KvArrayRef>(value));
    case kKvValueTypeCodeProperList:
        return KvProperListIsEmpty(static_cast<KvProperListRef>(value));
    default:
        return false;
    }
}

bool IsOfKind(KvValueRef value, KvValueTypeCode code) {
    return !IsNothing(value) && KvValueGetTypeCode(value) == code;
}

} // namespace

void KvTypeEvalIsEmpty(KvValueRef p_target, bool &r_value) {
    r_value = IsEmptyValue(p_target);
}

void KvTypeEvalIsNotEmpty(KvValueRef p_target, bool &r_value) {
    // As the plain inverse, this is true for nothing and for a number, since neither counts as
    // empty.
    r_value = !IsEmptyValue(p_target);
}

void KvTypeEvalIsDefined(KvValueRef p_target, bool &r_value) {
    r_value = !IsNothing(p_target);
}

void KvTypeEvalIsNotDefined(KvValueRef p_target, bool &r_value) {
    r_value = IsNothing(p_target);
}

void KvTypeEvalIsABoolean(KvValueRef p_target, bool &r_value) {
    r_value = IsOfKind(p_target, kKvValueTypeCodeBoolean);
}

void KvTypeEvalIsANumber(KvValueRef p_target, bool &r_value) {
    r_value = IsOfKind(p_target, kKvValueTypeCodeNumber);
}

void KvTypeEvalIsAString(KvValueRef p_target, bool &r_value) {
    r_value = IsOfKind(p_target, kKvValueTypeCodeString);
}

void KvTypeEvalIsAData(KvValueRef p_target, bool &r_value) {
    r_value = IsOfKind(p_target, kKvValueTypeCodeData);
}

void KvTypeEvalIsAnArray(KvValueRef p_target, bool &r_value) {
    r_value = IsOfKind(p_target, kKvValueTypeCodeArray);
}

void KvTypeEvalIsAList(KvValueRef p_target, bool &r_value) {
    r_value = IsOfKind(p_target, kKvValueTypeCodeProperList);
}

void KvNothingEvalIsEqualToNothing(KvValueRef p_left, KvValueRef, bool &r_value) {
    // The other operand is left unnamed because that side is nothing by declaration.
    r_value = IsNothing(p_left);
}

void KvNothingEvalIsNothingEqualTo(KvValueRef, KvValueRef p_right, bool &r_value) {
    r_value = IsNothing(p_right);
}

void KvNothingEvalIsNotEqualToNothing(KvValueRef p_left, KvValueRef, bool &r_value) {
    r_value = !IsNothing(p_left);
}

void KvNothingEvalIsNothingNotEqualTo(KvValueRef, KvValueRef p_right, bool &r_value) {
    r_value = !IsNothing(p_right);
}

void KvNothingEvalIsNothingEqualToNothing(KvValueRef, KvValueRef, bool &r_value) {
    // Both sides are nothing by declaration, so the answer is fixed.
    r_value = true;
}

void KvNothingEvalIsNothingNotEqualToNothing(KvValueRef, KvValueRef, bool &r_value) {
    r_value = false;
}

KvProperListRef KvTypeConvertExecSplitStringByDelimiter(KvStringRef p_target, KvStringRef p_delimiter) {
    KvProperListRef list = nullptr;
    return KvStringSplitByDelimiter(p_target, p_delimiter, kKvCompareExact, list) ? list : nullptr;
}

// The builder puts the delimiter between elements, so "a", "b" and "c" with "-" give "a-b-c".
// KvAutoList lets go of the builder on every early return.
KvStringRef KvTypeConvertExecCombineListWithDelimiter(KvProperListRef p_target, KvStringRef p_delimiter) {
    KvAutoList builder;
    if (!KvListCreateMutableWithDelimiter(p_delimiter, builder.OutRef()))
        return nullptr;
    uint32_t count = KvProperListGetLength(p_target);
    for (uint32_t i = 0; i < count; i++) {
        KvValueRef element = KvProperListFetchElementAtIndex(p_target, i);
        // Elements are not converted: a single number in the list fails the whole join, even after
        // earlier strings were appended.
        if (IsNothing(element) || KvValueGetTypeCode(element) != kKvValueTypeCodeString) {
            KvHandlerThrowReason("cannot combine list with non-string elements");
            return nullptr;
        }
        if (!KvListAppend(builder, element))
            return nullptr;
    }
    // The copy keeps the builder when it fails.
    KvStringRef string = nullptr;
    if (!KvListCopyAsStringAndRelease(builder, string))
        return nullptr;
    // The successful copy has already released the builder, so KvAutoList must give it up here or
    // it would be released twice.
    builder.Take();
    return string;
}
