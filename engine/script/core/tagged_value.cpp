/*
 * Holds the less frequent work on value references in tagged values: choosing a kind from a
 * value's type, releasing and copying.
 */
#include "engine/script/core/tagged_value.h"

#include "foundation/kv_value.h"

void KvTaggedValueSetFromValueRef(KvTaggedValue &x_value, KvValueRef value) {
    x_value.slot.bits = 0;
    x_value.slot.valueRef = value;
    // Null is tested first, so the type code is only asked of a real value.
    switch (value == nullptr ? kKvValueTypeCodeNull : KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        x_value.kind = kKvTaggedValueKindNone;
        break;
    case kKvValueTypeCodeBoolean:
        x_value.kind = kKvTaggedValueKindBooleanValue;
        break;
    case kKvValueTypeCodeNumber:
        x_value.kind = kKvTaggedValueKindNumber;
        break;
    case kKvValueTypeCodeName:
        x_value.kind = kKvTaggedValueKindName;
        break;
    case kKvValueTypeCodeString:
        x_value.kind = kKvTaggedValueKindString;
        break;
    case kKvValueTypeCodeData:
        x_value.kind = kKvTaggedValueKindData;
        break;
    case kKvValueTypeCodeArray:
        x_value.kind = kKvTaggedValueKindArray;
        break;
    default:
        x_value.kind = kKvTaggedValueKindValue;
        break;
    }
}

void KvTaggedValueReleaseRef(KvTaggedValue &x_value) {
    // Expects a non-null reference of a kind up to 7; KvTaggedValueRelease checks both and empties
    // the slot afterwards.
    KvValueRelease(x_value.slot.valueRef);
}

bool KvTaggedValue::copyValueRef(KvTaggedValue &r_copy) const {
    KvValueRef copy = nullptr;
    if (slot.valueRef != nullptr && !KvValueCopy(slot.valueRef, copy))
        return false;
    // Written only once the copy exists. The old content of r_copy is overwritten, not released.
    r_copy.slot.bits = 0;
    r_copy.slot.valueRef = copy;
    r_copy.kind = kind;
    return true;
}
