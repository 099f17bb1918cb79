// Between property rows' native values and script values: each type code has
// a read form (the getter's native value to a tagged value) and a write form
// (a script value converted, range-checked and handed to the setter).
#include <cstdio>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/number_text.h"
#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/property_list_text.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Takes over the caller's reference, so a shared constant must be retained before it is passed in.
// The old contents are released first, or the reference they hold would be lost when overwritten.
void SetValue(KvTaggedValue &r_value, KvValueRef value) {
    KvTaggedValueRelease(r_value);
    KvTaggedValueSetFromValueRef(r_value, value);
}

void SetEmpty(KvTaggedValue &r_value) {
    SetValue(r_value, KvValueRetain(kKvEmptyString));
}

// The member pointer selects the slot field to write. Kind and member are separate arguments and
// must name the same form, since a later reader picks the field by the kind alone.
template <typename T>
void SetScalar(KvTaggedValue &r_value, KvTaggedValueKind kind, T value, T KvTaggedValueSlot::*member) {
    KvTaggedValueRelease(r_value);
    r_value.slot.*member = value;
    r_value.kind = kind;
}

// The script value as one kind; the copy is consumed.
bool Convert(KvExecutionContext &context, const KvTaggedValue &value, KvTaggedValueKind kind,
             KvTaggedValueSlot &r_slot) {
    // The coercion consumes what it is given, while the incoming value is const and still belongs
    // to the caller. Working on a copy keeps the two apart.
    KvTaggedValue copy;
    if (!value.copyAsValue(copy)) {
        // A copy that cannot be made marks the context as failed without a script error code.
        // Callers just return on false and add nothing.
        context.status = kKvEngineStatusError;
        return false;
    }
    r_slot.bits = 0;
    return context.coerceTaggedValue(copy.kind, copy.slot, kind, r_slot);
}

// Decides when a write clears an optional property. A value of no kind and an empty reference
// count as empty; a bare number or bool never does, so writing the integer 0 stores 0 and does not
// clear.
bool IsEmptyValue(const KvTaggedValue &value) {
    if (value.kind == kKvTaggedValueKindNone)
        return true;
    return KvTaggedValueHoldsValueRef(value.kind) && KvValueIsEmpty(value.slot.valueRef);
}

// The base type behind an optional or mixed code.
KvPropertyType BaseType(KvPropertyType type) {
    // Lets the later switches handle one case per native form, while IsOptional and IsMixed look
    // at the original code for the wrapping. For example, kKvPropertyTypeMixedOptionalUInt16 is
    // reduced to kKvPropertyTypeUInt16. Codes without a wrapping fall to the default and stand for
    // themselves.
    switch (type) {
    case kKvPropertyTypeOptionalBool:
    case kKvPropertyTypeMixedBool:
    case kKvPropertyTypeMixedOptionalBool:
        return kKvPropertyTypeBool;
    case kKvPropertyTypeOptionalInt16:
    case kKvPropertyTypeMixedInt16:
    case kKvPropertyTypeMixedOptionalInt16:
        return kKvPropertyTypeInt16;
    case kKvPropertyTypeOptionalUInt16:
    case kKvPropertyTypeMixedUInt16:
    case kKvPropertyTypeMixedOptionalUInt16:
        return kKvPropertyTypeUInt16;
    // The 8-bit forms reduce to the optional code itself, so the switches on the base type must
    // list kKvPropertyTypeOptionalUInt8 as if it were a base.
    case kKvPropertyTypeOptionalUInt8:
    case kKvPropertyTypeMixedOptionalUInt8:
        return kKvPropertyTypeOptionalUInt8;
    case kKvPropertyTypeOptionalUInt32:
    case kKvPropertyTypeMixedUInt32:
    case kKvPropertyTypeMixedOptionalUInt32:
        return kKvPropertyTypeUInt32;
    case kKvPropertyTypeMixedOptionalInt32:
        return kKvPropertyTypeInt32;
    // The read-only form keeps a read-only base instead of joining kKvPropertyTypeUInt16, so it
    // has no case among the written types.
    case kKvPropertyTypeMixedUInt16ReadOnly:
        return kKvPropertyTypeUInt16ReadOnly;
    case kKvPropertyTypeOptionalDouble:
        return kKvPropertyTypeDouble;
    case kKvPropertyTypeOptionalString:
    case kKvPropertyTypeMixedString:
        return kKvPropertyTypeString;
    case kKvPropertyTypeOptionalRectangle:
        return kKvPropertyTypeRectangle;
    case kKvPropertyTypeOptionalPoint:
        return kKvPropertyTypePoint;
    case kKvPropertyTypeOptionalColor:
        return kKvPropertyTypeColor;
    case kKvPropertyTypeOptionalEnum:
    case kKvPropertyTypeMixedEnum:
    case kKvPropertyTypeMixedOptionalEnum:
        return kKvPropertyTypeEnum;
    case kKvPropertyTypeMixedCustom:
        return kKvPropertyTypeCustom;
    case kKvPropertyTypeMixedItemsOfUInt:
        return kKvPropertyTypeItemsOfUInt;
    case kKvPropertyTypeMixedLinesOfUInt:
        return kKvPropertyTypeLinesOfUInt;
    default:
        return type;
    }
}

// Answers whether the getter and setter work with a pointer that may be null.
// kKvPropertyTypeOptionalString is not among them: its absence is a null string reference, which
// the export turns into the empty string.
bool IsOptional(KvPropertyType type) {
    switch (type) {
    case kKvPropertyTypeOptionalBool:
    case kKvPropertyTypeOptionalUInt8:
    case kKvPropertyTypeOptionalInt16:
    case kKvPropertyTypeOptionalUInt16:
    case kKvPropertyTypeOptionalUInt32:
    case kKvPropertyTypeOptionalDouble:
    case kKvPropertyTypeOptionalRectangle:
    case kKvPropertyTypeOptionalPoint:
    case kKvPropertyTypeOptionalColor:
    case kKvPropertyTypeOptionalEnum:
    case kKvPropertyTypeMixedOptionalBool:
    case kKvPropertyTypeMixedOptionalInt16:
    case kKvPropertyTypeMixedOptionalInt32:
    case kKvPropertyTypeMixedOptionalUInt8:
    case kKvPropertyTypeMixedOptionalUInt16:
    case kKvPropertyTypeMixedOptionalUInt32:
    case kKvPropertyTypeMixedOptionalEnum:
        return true;
    default:
        return false;
    }
}

bool IsMixed(KvPropertyType type) {
    // Depends on the numeric order of the type codes. kKvPropertyTypeItemsOfString lies inside the
    // mixed range without being mixed, hence the exception; a new plain code placed in that range
    // would need one too.
    return type >= kKvPropertyTypeMixedBool && type <= kKvPropertyTypeMixedLinesOfUInt &&
           type != kKvPropertyTypeItemsOfString;
}

// Types whose getter and setter pass (count, elements).
bool IsList(KvPropertyType type) {
    // Going through the base type makes the mixed list codes count as lists as well. The two
    // proper-list types are absent because their getters give a single list reference, not a count
    // with elements.
    switch (BaseType(type)) {
    case kKvPropertyTypeLinesOfString:
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeLinesOfDouble:
    case kKvPropertyTypeLinesOfPoint:
    case kKvPropertyTypeItemsOfUInt:
    case kKvPropertyTypeItemsOfStringReadOnly:
    case kKvPropertyTypeLinesOfStringSplitByComma:
    case kKvPropertyTypeItemsOfString:
    case kKvPropertyTypeLinesOfLoosePoint:
        return true;
    default:
        return false;
    }
}

// Types that only read; no row gives them a setter.
bool IsReadOnly(KvPropertyType type) {
    // Tests the code as it stands, not its base: kKvPropertyTypeMixedUInt32 is refused for writing
    // while kKvPropertyTypeUInt32 and its optional form are accepted.
    switch (type) {
    case kKvPropertyTypeUInt16ReadOnly:
    case kKvPropertyTypeProperLinesOfString:
    case kKvPropertyTypeProperItemsOfString:
    case kKvPropertyTypeItemsOfStringReadOnly:
    case kKvPropertyTypeMixedUInt32:
    case kKvPropertyTypeMixedUInt16ReadOnly:
    case kKvPropertyTypeMixedOptionalInt32:
    case kKvPropertyTypeMixedLinesOfUInt:
        return true;
    default:
        return false;
    }
}

// The delimiter of a list type's text when read and when written.
KvUnichar ReadDelimiter(KvPropertyType type) {
    // The items types are joined with commas and the rest with line breaks. The proper items type
    // is included because the export passes this delimiter on to JoinProperList.
    switch (BaseType(type)) {
    case kKvPropertyTypeItemsOfUInt:
    case kKvPropertyTypeItemsOfStringReadOnly:
    case kKvPropertyTypeItemsOfString:
    case kKvPropertyTypeProperItemsOfString:
        return ',';
    default:
        return '\n';
    }
}

KvUnichar WriteDelimiter(KvPropertyType type) {
    // One type is not symmetrical: kKvPropertyTypeLinesOfStringSplitByComma is split at commas
    // when written but joined by lines when read, so writing "a,b" and reading it back gives a and
    // b on separate lines.
    return BaseType(type) == kKvPropertyTypeLinesOfStringSplitByComma ? ',' : ReadDelimiter(type);
}

// Native storage large enough for every scalar form.
union NativeStorage {
    // One member is in use at a time, chosen by the base type. Getters and setters receive only an
    // untyped address, so the member used in the switches must match the type that the row's
    // functions expect.
    KvValueRef valueRef;
    bool boolValue;
    int32_t integerValue;
    uint32_t unsignedValue;
    double doubleValue;
    KvNativeChar charValue;
    KvColor colorValue;
    KvRectangle rectangleValue;
    KvPoint pointValue;
    int32_t quad[4];
    int16_t quad16[4];
    // A custom type's native value is built in place here, so it has to fit in these 32 bytes.
    uint8_t custom[32];
};

// Reached for a code the switches do not handle or for a write to a read-only type. It sets the
// failed status directly, with no script error code.
void BadType(KvExecutionContext &context, KvPropertyType type) {
    fprintf(stderr, "KvProperty: ERROR bad type %u\n", unsigned(type));
    context.status = kKvEngineStatusError;
}

// The text of a getter's list; the elements are freed.
bool JoinList(KvPropertyType type, KvPropertyList &x_list, KvStringRef &r_text) {
    // The result is kept in joined and not returned at once, so the elements are freed whether or
    // not the join succeeded.
    KvUnichar delimiter = ReadDelimiter(type);
    bool joined;
    switch (BaseType(type)) {
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeItemsOfUInt: {
        // The cast back to the element type is needed for delete[] as well as for reading, since
        // the list carries only an untyped pointer. A getter must therefore allocate its elements
        // with new[] of exactly this type.
        uint32_t *elements = static_cast<uint32_t *>(x_list.elements);
        joined = KvPropertyListJoinUnsigned(elements, x_list.count, char(delimiter), r_text);
        delete[] elements;
        break;
    }
    case kKvPropertyTypeLinesOfDouble: {
        double *elements = static_cast<double *>(x_list.elements);
        joined = KvPropertyListJoinReals(elements, x_list.count, char(delimiter), r_text);
        delete[] elements;
        break;
    }
    case kKvPropertyTypeLinesOfPoint:
    case kKvPropertyTypeLinesOfLoosePoint: {
        KvPoint *elements = static_cast<KvPoint *>(x_list.elements);
        joined = KvPropertyListJoinPoints(elements, x_list.count, char(delimiter), r_text);
        delete[] elements;
        break;
    }
    // The remaining list types hold strings. Here the getter hands over a reference for each
    // element as well as the array, so both have to be given back.
    default: {
        KvStringRef *elements = static_cast<KvStringRef *>(x_list.elements);
        joined = KvPropertyListJoinStrings(elements, x_list.count, delimiter, r_text);
        for (uint32_t i = 0; i < x_list.count; i++)
            KvValueRelease(elements[i]);
        delete[] elements;
        break;
    }
    }
    // The caller's list still pointed at freed memory, so it is reset to an empty one.
    x_list = KvPropertyList{0, nullptr};
    return joined;
}

// The texts of a proper list's elements joined; a missing list is empty.
bool JoinProperList(KvExecutionContext &context, KvProperListRef list, KvUnichar delimiter, KvStringRef &r_text) {
    // Owns the converted strings until the join is done. If an element cannot become a string, the
    // early return releases those gathered so far.
    std::vector<KvAutoString> texts;
    uintptr_t cursor = 0;
    KvValueRef element;
    while (list != nullptr && KvProperListIterate(list, cursor, element)) {
        KvAutoString text;
        if (!context.coerceToString(element, text.OutRef()))
            return false;
        texts.push_back(std::move(text));
    }
    // A plain array of references for the join, which owns nothing. texts must outlive it and must
    // not be changed in between.
    std::vector<KvStringRef> elements(texts.begin(), texts.end());
    return KvPropertyListJoinStrings(elements.data(), uint32_t(elements.size()), delimiter, r_text);
}

template <typename T>
void CallListSetter(KvExecutionContext &context, const KvPropertyInfo &row, const KvPropertyTarget &target,
                    std::vector<T> &elements) {
    // The setter is lent the vector's own storage, valid only during the call, so it must copy or
    // retain what it wants to keep. An empty vector gives a count of 0, and its elements pointer
    // may then be null.
    KvPropertyList list = {uint32_t(elements.size()), elements.data()};
    row.setter(context, target, &list);
}

// Splits the text into the row's elements and hands them to the setter; a
// text that does not split records the type's error instead.
void SetList(KvExecutionContext &context, const KvPropertyInfo &row, const KvPropertyTarget &target,
             KvStringRef text) {
    // The row's full type is passed, since the write delimiter can differ from the read one.
    KvUnichar delimiter = WriteDelimiter(row.type);
    switch (BaseType(row.type)) {
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeItemsOfUInt: {
        std::vector<uint32_t> numbers;
        if (!KvPropertyListSplitUnsigned(text, delimiter, numbers))
            context.throwError(kKvScriptErrorNumberOutOfRange);
        else
            CallListSetter(context, row, target, numbers);
        return;
    }
    case kKvPropertyTypeLinesOfDouble: {
        std::vector<double> numbers;
        if (!KvPropertyListSplitReals(text, delimiter, numbers))
            context.throwError(kKvScriptErrorNumberOutOfRange);
        else
            CallListSetter(context, row, target, numbers);
        return;
    }
    case kKvPropertyTypeLinesOfPoint: {
        std::vector<KvPoint> points;
        if (!KvPropertyListSplitPoints(text, delimiter, points))
            context.throwError(kKvScriptErrorBadList);
        else
            CallListSetter(context, row, target, points);
        return;
    }
    case kKvPropertyTypeLinesOfLoosePoint: {
        // An unreadable point or an empty line is a break in the list, not a failure.
        KvPoint *block = nullptr;
        uint32_t count = 0;
        // This counts as a failure only when the conversion refuses, leaves no block and the text
        // is not empty. An empty text therefore reaches the setter with a count of 0 and a null
        // pointer, which clears the list.
        if (!KvStringToPoints(block, count, text) && block == nullptr && !KvStringIsEmpty(text)) {
            context.status = kKvEngineStatusError;
            return;
        }
        KvPropertyList list = {count, block};
        row.setter(context, target, &list);
        // The block came from the string conversion and not from new[], so it goes back through
        // the matching deallocator once the setter has returned.
        KvMemoryDeallocate(block);
        return;
    }
    default: {
        // pieces owns the split strings and elements only borrows them for the setter, so pieces
        // has to live until the call is over.
        std::vector<KvAutoString> pieces;
        if (!KvPropertyListSplitStrings(text, delimiter, pieces)) {
            context.throwError(kKvScriptErrorBadList);
            return;
        }
        std::vector<KvStringRef> elements(pieces.begin(), pieces.end());
        CallListSetter(context, row, target, elements);
        return;
    }
    }
}

} // namespace

// Calls the row's getter with an address suited to its type, deals with mixed and absent results,
// then turns the native value into a tagged one by its base type. References the getter returns
// are owned here and pass to r_value. A failure in the getter leaves r_value untouched.
void KvExecutionContext::exportPropertyValue(const KvPropertyInfo &row, const KvPropertyTarget &target,
                                             KvTaggedValue &r_value) {
    KvPropertyType type = row.type;
    NativeStorage storage{};
    void *native = &storage;
    // For an optional type the getter gets the address of this pointer. It either writes the value
    // through the pointer into storage or sets the pointer to null to say there is none.
    void *optional_pointer = native;
    // mixed.value doubles as the address for types that are not mixed, so the choice between
    // optional and plain is made once for both.
    KvPropertyMixed mixed = {false, IsOptional(type) ? static_cast<void *>(&optional_pointer) : native};
    KvPropertyList list = {0, nullptr};
    bool listed = IsList(type);
    if (listed)
        mixed.value = &list;

    // The wrappings nest with mixed outermost. kKvPropertyTypeUInt16 gets the storage,
    // kKvPropertyTypeOptionalUInt16 the address of optional_pointer,
    // kKvPropertyTypeMixedOptionalUInt16 the mixed record whose value is that address, and
    // kKvPropertyTypeMixedLinesOfUInt the mixed record whose value is the list.
    void *handed = IsMixed(type) ? static_cast<void *>(&mixed) : (listed ? static_cast<void *>(&list) : mixed.value);
    row.getter(*this, target, handed);
    if (isFailed())
        return;
    // Tested before the optional pointer and the storage, because a getter that reports mixed has
    // no single value to give and neither of them need hold anything.
    if (IsMixed(type) && mixed.isMixed) {
        SetValue(r_value, KvValueRetain(kKvMixedString));
        return;
    }
    if (IsOptional(type) && optional_pointer == nullptr) {
        SetEmpty(r_value);
        return;
    }

    switch (BaseType(type)) {
    case kKvPropertyTypeAny:
        // A getter may leave the reference null to mean nothing; scripts then see the empty
        // string. The constant is retained because SetValue takes over what it is given.
        SetValue(r_value, storage.valueRef != nullptr ? storage.valueRef : KvValueRetain(kKvEmptyString));
        return;
    case kKvPropertyTypeBool:
        SetScalar(r_value, kKvTaggedValueKindBool, storage.boolValue, &KvTaggedValueSlot::boolValue);
        return;
    // Both widths are read from the 32-bit member, so the getter of a 16-bit property must write a
    // full int32_t. The unsigned cases below follow the same rule, down to the 8-bit one.
    case kKvPropertyTypeInt16:
    case kKvPropertyTypeInt32:
        SetScalar(r_value, kKvTaggedValueKindInteger, storage.integerValue, &KvTaggedValueSlot::integerValue);
        return;
    case kKvPropertyTypeUInt16ReadOnly:
    case kKvPropertyTypeUInt16:
    case kKvPropertyTypeUInt32:
    case kKvPropertyTypeOptionalUInt8:
        SetScalar(r_value, kKvTaggedValueKindUnsigned, storage.unsignedValue, &KvTaggedValueSlot::unsignedValue);
        return;
    case kKvPropertyTypeDouble:
        SetScalar(r_value, kKvTaggedValueKindDouble, storage.doubleValue, &KvTaggedValueSlot::doubleValue);
        return;
    case kKvPropertyTypeChar:
        SetScalar(r_value, kKvTaggedValueKindChar, storage.charValue, &KvTaggedValueSlot::charValue);
        return;
    case kKvPropertyTypeString:
    case kKvPropertyTypeData:
    case kKvPropertyTypeName:
    case kKvPropertyTypeArray:
        SetValue(r_value, storage.valueRef != nullptr ? storage.valueRef : KvValueRetain(kKvEmptyString));
        return;
    case kKvPropertyTypeColor:
        SetScalar(r_value, kKvTaggedValueKindColor, storage.colorValue, &KvTaggedValueSlot::colorValue);
        return;
    case kKvPropertyTypeRectangle:
        SetScalar(r_value, kKvTaggedValueKindRectangle, storage.rectangleValue, &KvTaggedValueSlot::rectangleValue);
        return;
    case kKvPropertyTypePoint:
        SetScalar(r_value, kKvTaggedValueKindPoint, storage.pointValue, &KvTaggedValueSlot::pointValue);
        return;
    // The native form is left, top, width and height, while the text gives the edges. A stored 10,
    // 20, 30, 40 reads as "10,20,40,60".
    case kKvPropertyTypeRectangle32: {
        KvStringRef text;
        const int32_t *q = storage.quad;
        if (!KvStringFormat(text, "%d,%d,%d,%d", q[0], q[1], q[0] + q[2], q[1] + q[3])) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeInt16Point:
    case kKvPropertyTypeInt16Rectangle:
    case kKvPropertyTypeInt32Rectangle: {
        KvStringRef text;
        const int32_t *q = storage.quad;
        const int16_t *h = storage.quad16;
        // Only the 16-bit rectangle is held in 16-bit members. The 16-bit point sits in the first
        // two 32-bit ones, matching the way the import stores it.
        bool formatted = BaseType(type) == kKvPropertyTypeInt16Point
                             ? KvStringFormat(text, "%d,%d", q[0], q[1])
                         : BaseType(type) == kKvPropertyTypeInt16Rectangle
                             ? KvStringFormat(text, "%d,%d,%d,%d", h[0], h[1], h[2], h[3])
                             : KvStringFormat(text, "%d,%d,%d,%d", q[0], q[1], q[2], q[3]);
        if (!formatted) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeProperLinesOfString:
    case kKvPropertyTypeProperItemsOfString: {
        // Takes over the list reference from the getter and releases it on leaving, whether or not
        // the join succeeds.
        KvAutoValue list(storage.valueRef);
        KvStringRef text;
        if (!JoinProperList(*this, static_cast<KvProperListRef>(storage.valueRef), ReadDelimiter(type), text)) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeSet:
        // typeInfo is untyped, so a row with a set, enum or custom type must point it at the
        // matching info structure; nothing here checks that.
        if (!formatSet(*static_cast<const KvPropertySetInfo *>(row.typeInfo), storage.unsignedValue, r_value))
            status = kKvEngineStatusError;
        return;
    case kKvPropertyTypeEnum:
        formatEnumValue(*static_cast<const KvPropertyEnumInfo *>(row.typeInfo), storage.unsignedValue, r_value);
        return;
    case kKvPropertyTypeCustom: {
        const KvPropertyCustomInfo &info = *static_cast<const KvPropertyCustomInfo *>(row.typeInfo);
        // format returns nothing, so a text that is still null afterwards is the sign that it
        // failed.
        KvStringRef text = nullptr;
        info.format(*this, storage.custom, text);
        // The native value is freed before the text is tested, so the failing path does not leak
        // it.
        info.free(*this, storage.custom);
        if (text == nullptr) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeLinesOfString:
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeLinesOfDouble:
    case kKvPropertyTypeLinesOfPoint:
    case kKvPropertyTypeItemsOfUInt:
    case kKvPropertyTypeItemsOfStringReadOnly:
    case kKvPropertyTypeLinesOfStringSplitByComma:
    case kKvPropertyTypeItemsOfString:
    case kKvPropertyTypeLinesOfLoosePoint: {
        KvStringRef text;
        // JoinList frees the getter's elements in either case, so the error path has nothing left
        // to release.
        if (!JoinList(type, list, text)) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeTaggedValue:
        // The getter wrote a whole tagged value into the storage. It is moved out by plain copy,
        // reference included, so the storage must not be released as well.
        KvTaggedValueRelease(r_value);
        r_value = *static_cast<KvTaggedValue *>(static_cast<void *>(&storage));
        return;
    default:
        BadType(*this, type);
        return;
    }
}

// Converts the script value to the row's native form and hands its address to the setter. Plain
// forms break out of the switch to the shared setter call at the end; those that own a reference,
// a list or a custom value call the setter themselves, so they can clean up afterwards. A failed
// conversion or range check returns before the setter, leaving the property unchanged.
void KvExecutionContext::importPropertyValue(const KvPropertyInfo &row, const KvPropertyTarget &target,
                                             const KvTaggedValue &value) {
    KvPropertyType type = row.type;
    // Has to come before any use of the setter, as these types have none.
    if (IsReadOnly(type)) {
        BadType(*this, type);
        return;
    }
    // A null address tells the setter to clear the property. Without this branch an empty value
    // would go on to the conversion for the base type.
    if (IsOptional(type) && IsEmptyValue(value)) {
        row.setter(*this, target, nullptr);
        return;
    }
    KvTaggedValueSlot slot;
    NativeStorage storage{};
    switch (BaseType(type)) {
    case kKvPropertyTypeAny:
        if (!Convert(*this, value, kKvTaggedValueKindValue, slot))
            return;
        storage.valueRef = slot.valueRef;
        row.setter(*this, target, &storage);
        // The converted reference is still owned here after the call, so the setter must retain it
        // if it stores it.
        KvValueRelease(storage.valueRef);
        return;
    case kKvPropertyTypeBool:
        if (!Convert(*this, value, kKvTaggedValueKindBool, slot))
            return;
        storage.boolValue = slot.boolValue;
        break;
    case kKvPropertyTypeInt16:
    case kKvPropertyTypeInt32:
        if (!Convert(*this, value, kKvTaggedValueKindInteger, slot))
            return;
        // The coercion checks only for a 32-bit integer, so the narrower range is enforced here:
        // 32767 is stored and 32768 throws. The setter still receives an int32_t.
        if (BaseType(type) == kKvPropertyTypeInt16 && (slot.integerValue < -32768 || slot.integerValue > 32767)) {
            throwError(kKvScriptErrorNumberOutOfRange);
            return;
        }
        storage.integerValue = slot.integerValue;
        break;
    case kKvPropertyTypeUInt16:
    case kKvPropertyTypeUInt32:
    case kKvPropertyTypeOptionalUInt8: {
        if (!Convert(*this, value, kKvTaggedValueKindUnsigned, slot))
            return;
        // The 16-bit form allows up to 65535 and the 8-bit one up to 255, so 256 is refused for
        // the latter and accepted for the former. For 32 bits the limit is the largest uint32_t
        // and the test below can never fail.
        uint32_t limit = BaseType(type) == kKvPropertyTypeUInt16 ? 65535u
                         : BaseType(type) == kKvPropertyTypeOptionalUInt8 ? 255u
                                                                          : UINT32_MAX;
        if (slot.unsignedValue > limit) {
            throwError(kKvScriptErrorNumberOutOfRange);
            return;
        }
        storage.unsignedValue = slot.unsignedValue;
        break;
    }
    case kKvPropertyTypeDouble:
        if (!Convert(*this, value, kKvTaggedValueKindDouble, slot))
            return;
        storage.doubleValue = slot.doubleValue;
        break;
    case kKvPropertyTypeChar:
        if (!Convert(*this, value, kKvTaggedValueKindChar, slot))
            return;
        storage.charValue = slot.charValue;
        break;
    case kKvPropertyTypeString:
    case kKvPropertyTypeData:
    case kKvPropertyTypeName:
    case kKvPropertyTypeArray: {
        // The four types share one path because each is a reference in the slot; only the kind
        // asked of the coercion differs.
        KvTaggedValueKind kind = BaseType(type) == kKvPropertyTypeString ? kKvTaggedValueKindString
                                 : BaseType(type) == kKvPropertyTypeData ? kKvTaggedValueKindData
                                 : BaseType(type) == kKvPropertyTypeName ? kKvTaggedValueKindName
                                                                         : kKvTaggedValueKindArray;
        if (!Convert(*this, value, kind, slot))
            return;
        storage.valueRef = slot.valueRef;
        row.setter(*this, target, &storage);
        KvValueRelease(storage.valueRef);
        return;
    }
    case kKvPropertyTypeColor:
        if (!Convert(*this, value, kKvTaggedValueKindColor, slot))
            return;
        storage.colorValue = slot.colorValue;
        break;
    case kKvPropertyTypeRectangle:
        if (!Convert(*this, value, kKvTaggedValueKindRectangle, slot))
            return;
        storage.rectangleValue = slot.rectangleValue;
        break;
    case kKvPropertyTypePoint:
        if (!Convert(*this, value, kKvTaggedValueKindPoint, slot))
            return;
        storage.pointValue = slot.pointValue;
        break;
    case kKvPropertyTypeRectangle32: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        // Takes over the converted string, so it is released on the error return as well as on
        // success. The other cases that parse text do the same.
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        int32_t left, top, right, bottom;
        if (!KvStringToInt32Quad(text, left, top, right, bottom)) {
            throwError(kKvScriptErrorBadRectangle);
            return;
        }
        storage.quad[0] = left;
        storage.quad[1] = top;
        // Turns edges back into the width and height that the property holds, reversing the
        // export: "10,20,40,60" is stored as 10, 20, 30, 40.
        storage.quad[2] = right - left;
        storage.quad[3] = bottom - top;
        break;
    }
    case kKvPropertyTypeSet:
        // parseSet is given the value itself, not a converted copy, and a false result simply ends
        // the write with no further error raised here. The enum case works the same way.
        if (!parseSet(*static_cast<const KvPropertySetInfo *>(row.typeInfo), value, storage.unsignedValue))
            return;
        break;
    case kKvPropertyTypeEnum:
        if (!coerceToEnum(*static_cast<const KvPropertyEnumInfo *>(row.typeInfo), value, storage.unsignedValue))
            return;
        break;
    case kKvPropertyTypeCustom: {
        const KvPropertyCustomInfo &info = *static_cast<const KvPropertyCustomInfo *>(row.typeInfo);
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        info.parse(*this, text, storage.custom);
        // parse reports failure through the status. This return skips info.free, so a parse that
        // fails must leave nothing in the storage that needs freeing.
        if (isFailed())
            return;
        row.setter(*this, target, storage.custom);
        // Freed after the setter has run, so the setter must copy what it keeps from the custom
        // value.
        info.free(*this, storage.custom);
        return;
    }
    case kKvPropertyTypeInt16Point: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        // Parsing into 16-bit variables sets the accepted range; the pair is then widened, because
        // this property passes its point as two 32-bit integers.
        int16_t x, y;
        if (!KvStringToInt16Pair(text, x, y)) {
            throwError(kKvScriptErrorBadPoint);
            return;
        }
        storage.quad[0] = x;
        storage.quad[1] = y;
        break;
    }
    case kKvPropertyTypeInt16Rectangle: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        // Parsed straight into the storage, as this rectangle's native form really is four 16-bit
        // integers.
        int16_t *h = storage.quad16;
        if (!KvStringToRectangle(text, h[0], h[1], h[2], h[3])) {
            throwError(kKvScriptErrorBadRectangle);
            return;
        }
        break;
    }
    case kKvPropertyTypeInt32Rectangle: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        int32_t left, top, right, bottom;
        if (!KvStringToInt32Quad(text, left, top, right, bottom)) {
            throwError(kKvScriptErrorBadRectangle);
            return;
        }
        storage.quad[0] = left;
        storage.quad[1] = top;
        // The edges are stored as given, with no change to width and height as for
        // kKvPropertyTypeRectangle32. "10,20,40,60" stays 10, 20, 40, 60.
        storage.quad[2] = right;
        storage.quad[3] = bottom;
        break;
    }
    case kKvPropertyTypeLinesOfString:
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeLinesOfDouble:
    case kKvPropertyTypeLinesOfPoint:
    case kKvPropertyTypeItemsOfUInt:
    case kKvPropertyTypeLinesOfStringSplitByComma:
    case kKvPropertyTypeItemsOfString:
    case kKvPropertyTypeLinesOfLoosePoint: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        // SetList calls the setter itself or records the error, so this case must not go on to the
        // shared call below. text stays alive until it returns.
        SetList(*this, row, target, text);
        return;
    }
    case kKvPropertyTypeTaggedValue: {
        // The setter takes a non-const address, so it is given a local copy of the tagged value.
        // Nothing is converted, and nothing is released here.
        KvTaggedValue handed = value;
        row.setter(*this, target, &handed);
        return;
    }
    default:
        BadType(*this, type);
        return;
    }
    // Each union member starts at the same address, so the one just filled is what the setter
    // finds, whatever its type.
    row.setter(*this, target, &storage);
}
