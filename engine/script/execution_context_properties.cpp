// Between property rows' native values and script values: each type code has
// a read form (the getter's native value to a tagged value) and a write form
// (a script value converted, range-checked and handed to the setter).
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/core/value_helpers.h"
#include "engine/script/execution_context.h"
#include "engine/script/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Takes over the caller's reference to value, so shared constants must be retained before they are
// passed in and freshly made strings are passed as they are.
void SetValue(KvTaggedValue &r_value, KvValueRef value) {
    KvTaggedValueRelease(r_value);
    KvTaggedValueSetFromValueRef(r_value, value);
}

void SetEmpty(KvTaggedValue &r_value) {
    SetValue(r_value, KvValueRetain(kKvEmptyString));
}

template <typename T>
void SetScalar(KvTaggedValue &r_value, KvTaggedValueKind kind, T value, T KvTaggedValueSlot::*member) {
    // The old content must be released before the slot is written, because the write would
    // overwrite the reference to be released. The kind and the slot member have to match; nothing
    // here checks that.
    KvTaggedValueRelease(r_value);
    r_value.slot.*member = value;
    r_value.kind = kind;
}

// The script value as one kind; the copy is consumed.
bool Convert(KvExecutionContext &context, const KvTaggedValue &value, KvTaggedValueKind kind,
             KvTaggedValueSlot &r_slot) {
    // Coercion works on a copy, so the caller's value survives whatever the conversion does to its
    // input. A reference that comes back in r_slot belongs to the caller, which has to release it.
    KvTaggedValue copy;
    if (!value.copyAsValue(copy)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    r_slot.bits = 0;
    return context.coerceTaggedValue(copy.kind, copy.slot, kind, r_slot);
}

// No value at all or a value reference that is empty. Scalars held directly, such as 0 or false,
// are not empty and so do not unset an optional property.
bool IsEmptyValue(const KvTaggedValue &value) {
    if (value.kind == kKvTaggedValueKindNone)
        return true;
    return KvTaggedValueHoldsValueRef(value.kind) && KvValueIsEmpty(value.slot.valueRef);
}

// The base type behind an optional or mixed code.
KvPropertyType BaseType(KvPropertyType type) {
    // Import and export both switch on the result, so one case serves the plain, optional and
    // mixed forms. OptionalUInt8 stands as its own base, which is why it shows up as a case in
    // both switches.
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
    case kKvPropertyTypeOptionalUInt8:
    case kKvPropertyTypeMixedOptionalUInt8:
        return kKvPropertyTypeOptionalUInt8;
    case kKvPropertyTypeOptionalUInt32:
    case kKvPropertyTypeMixedUInt32:
        return kKvPropertyTypeUInt32;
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
    default:
        return type;
    }
}

// Decides whether the native side can say "unset" through a null pointer. The mixed optional codes
// count as well. OptionalString is not among them: its getter receives the storage directly, and a
// null string is exported as empty.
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
    case kKvPropertyTypeMixedOptionalUInt8:
    case kKvPropertyTypeMixedOptionalUInt16:
    case kKvPropertyTypeMixedOptionalEnum:
        return true;
    default:
        return false;
    }
}

bool IsMixed(KvPropertyType type) {
    // Depends on the numeric order of the type codes: a code added between these two bounds counts
    // as mixed unless it is excluded here, as ItemsOfString is.
    return type >= kKvPropertyTypeMixedBool && type <= kKvPropertyTypeMixedLinesOfUInt &&
           type != kKvPropertyTypeItemsOfString;
}

// Native storage large enough for every scalar form.
union NativeStorage {
    KvValueRef valueRef;
    bool boolValue;
    int32_t integerValue;
    uint32_t unsignedValue;
    double doubleValue;
    KvNativeChar charValue;
    KvColor colorValue;
    KvRectangle rectangleValue;
    KvPoint pointValue;
    // Left, top, width and height, in contrast to the text form, which gives right and bottom.
    int32_t quad[4];
    // Room for the native form of a custom type, which its format, parse and free functions share;
    // a custom type may not need more than these 32 bytes.
    uint8_t custom[32];
};

// Reports a type code that has no case in the switch. The context gets an error status, but no
// script error code is thrown.
void BadType(KvExecutionContext &context, KvPropertyType type) {
    fprintf(stderr, "KvProperty: ERROR bad type %u\n", unsigned(type));
    context.status = kKvEngineStatusError;
}

// Joins elements' texts with a delimiter.
bool JoinUnsigned(const uint32_t *elements, uint32_t count, char delimiter, KvStringRef &r_string) {
    std::string text;
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0)
            text += delimiter;
        // Printed as signed, so 4294967295 comes out as "-1". SplitUnsigned reads signed numbers
        // and casts back, which makes the round trip exact.
        text += std::to_string(int32_t(elements[i]));
    }
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_string);
}

// Pieces between delimiters; an empty text gives none.
bool SplitText(KvStringRef text, KvUnichar delimiter, std::vector<KvAutoString> &r_pieces) {
    uint32_t length = KvStringGetLength(text);
    if (length == 0)
        return true;
    // Each turn cuts one piece from start up to the next delimiter, or up to the end of the text
    // when none is left. "a,b," gives "a", "b" and an empty last piece.
    uint32_t start = 0;
    for (;;) {
        uint32_t end;
        if (!KvStringFirstIndexOfChar(text, delimiter, start, kKvCompareExact, end))
            end = length;
        KvAutoString piece;
        if (!KvStringCopySubstring(text, KvIndexRange{start, end - start}, piece.OutRef()))
            return false;
        r_pieces.push_back(std::move(piece));
        if (end == length)
            return true;
        start = end + 1;
    }
}

// Whole 32-bit integers; an empty piece is 0 and a final delimiter adds none.
bool SplitUnsigned(KvStringRef text, KvUnichar delimiter, std::vector<uint32_t> &r_numbers) {
    std::vector<KvAutoString> pieces;
    if (!SplitText(text, delimiter, pieces))
        return false;
    // Drops the empty piece after a final delimiter: "1,2," gives 1 and 2, while "1,,3" gives 1, 0
    // and 3. Just one piece is dropped, so "," gives a single 0.
    if (!pieces.empty() && KvStringIsEmpty(pieces.back()) && KvStringGetLength(text) > 0)
        pieces.pop_back();
    for (KvAutoString &piece : pieces) {
        int32_t number = 0;
        // Text that is no 32-bit integer fails the whole split. Numbers read before it may already
        // be in r_numbers, so callers must not use the list after a failure.
        if (!KvStringIsEmpty(piece) && !KvStringToInt32(piece, number))
            return false;
        r_numbers.push_back(uint32_t(number));
    }
    return true;
}

} // namespace

// Sets up storage in the shape the row's type calls for, lets the getter fill it, then turns the
// content into a tagged value. The mixed and unset answers are settled first, because the storage
// holds no usable value in those cases. References the getter leaves in the storage pass to
// r_value.
void KvExecutionContext::exportPropertyValue(const KvPropertyInfo &row, const KvPropertyTarget &target,
                                             KvTaggedValue &r_value) {
    KvPropertyType type = row.type;
    NativeStorage storage{};
    void *native = &storage;
    // Starts out pointing at the storage. A getter of an optional type writes through it, or sets
    // it to null for "unset"; pointing it elsewhere would have no effect, as the value is always
    // read from the storage.
    void *optional_pointer = native;
    // The wrappers nest: a mixed optional getter receives the mixed record, whose value leads to
    // the optional pointer, which leads to the storage.
    KvPropertyMixed mixed = {false, IsOptional(type) ? static_cast<void *>(&optional_pointer) : native};
    KvPropertyList list = {0, nullptr};
    bool listed = type == kKvPropertyTypeLinesOfString || type == kKvPropertyTypeLinesOfUInt ||
                  type == kKvPropertyTypeItemsOfUInt || type == kKvPropertyTypeMixedItemsOfUInt;
    // List types use the count and elements record in place of the scalar storage, and a mixed
    // list reaches it through the mixed record.
    if (listed)
        mixed.value = &list;

    // For types neither mixed nor listed, mixed.value already holds the right address, either the
    // storage or the optional pointer, so it is reused here.
    void *handed = IsMixed(type) ? static_cast<void *>(&mixed) : (listed ? static_cast<void *>(&list) : mixed.value);
    row.getter(*this, target, handed);
    // After a failed getter r_value keeps its former content.
    if (isFailed())
        return;
    // Elements that disagree yield the shared "mixed" string instead of a value of the property's
    // own type.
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
        // A null reference from the getter becomes the empty string, so scripts never receive a
        // null value.
        SetValue(r_value, storage.valueRef != nullptr ? storage.valueRef : KvValueRetain(kKvEmptyString));
        return;
    case kKvPropertyTypeBool:
        SetScalar(r_value, kKvTaggedValueKindBool, storage.boolValue, &KvTaggedValueSlot::boolValue);
        return;
    case kKvPropertyTypeInt16:
    case kKvPropertyTypeInt32:
        // Int16 is read back as a full int32_t, so its getter has to write 32 bits for a negative
        // number to survive.
        SetScalar(r_value, kKvTaggedValueKindInteger, storage.integerValue, &KvTaggedValueSlot::integerValue);
        return;
    case kKvPropertyTypeUInt16ReadOnly:
    case kKvPropertyTypeUInt16:
    case kKvPropertyTypeUInt32:
    case kKvPropertyTypeOptionalUInt8:
        // The narrow unsigned types are read as 32 bits too; the storage starts zeroed.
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
    case kKvPropertyTypeRectangle32: {
        KvStringRef text;
        const int32_t *q = storage.quad;
        // Size is turned into far edges: left 10, top 20, width 30, height 40 gives "10,20,40,60".
        if (!KvStringFormat(text, "%d,%d,%d,%d", q[0], q[1], q[0] + q[2], q[1] + q[3])) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeSet:
        if (!formatSet(*static_cast<const KvPropertySetInfo *>(row.typeInfo), storage.unsignedValue, r_value))
            status = kKvEngineStatusError;
        return;
    case kKvPropertyTypeEnum:
        formatEnumValue(*static_cast<const KvPropertyEnumInfo *>(row.typeInfo), storage.unsignedValue, r_value);
        return;
    case kKvPropertyTypeCustom: {
        const KvPropertyCustomInfo &info = *static_cast<const KvPropertyCustomInfo *>(row.typeInfo);
        KvStringRef text = nullptr;
        info.format(*this, storage.custom, text);
        // The custom value is freed as soon as it is formatted and before the result is tested, so
        // it is released on the failure path as well.
        info.free(*this, storage.custom);
        if (text == nullptr) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeLinesOfString: {
        // The getter hands over an array made with new[] along with a reference to each string.
        // Every element is released in the loop and the array after it.
        KvStringRef *elements = static_cast<KvStringRef *>(list.elements);
        KvAutoString text(KvRetain(kKvEmptyString));
        for (uint32_t i = 0; i < list.count; i++) {
            KvStringRef joined;
            // The first line is copied alone, so no separator comes before it; later ones are
            // joined to the text so far with a newline. An empty list gives the empty string.
            bool ok = i == 0 ? KvStringCopy(elements[i], joined)
                             : KvStringCreateWithStringsAndSeparator(joined, '\n', text, elements[i]);
            if (ok)
                text.Reset(joined);
            KvValueRelease(elements[i]);
        }
        delete[] elements;
        SetValue(r_value, text.Take());
        return;
    }
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeItemsOfUInt: {
        uint32_t *elements = static_cast<uint32_t *>(list.elements);
        KvStringRef text;
        bool joined = JoinUnsigned(elements, list.count, BaseType(type) == kKvPropertyTypeLinesOfUInt ? '\n' : ',',
                                   text);
        // The numbers are in the text by now, so the array goes before the result is tested and
        // both paths free it.
        delete[] elements;
        if (!joined) {
            status = kKvEngineStatusError;
            return;
        }
        SetValue(r_value, text);
        return;
    }
    case kKvPropertyTypeTaggedValue:
        // The getter has built a complete tagged value in the storage. What r_value held is
        // released before it is replaced.
        KvTaggedValueRelease(r_value);
        r_value = *static_cast<KvTaggedValue *>(static_cast<void *>(&storage));
        return;
    default:
        BadType(*this, type);
        return;
    }
}

// Converts the script value to the row's base type, checks its range and calls the setter with a
// pointer to the native form. Unlike getters, setters see no mixed record and no pointer to a
// pointer: optional types get either the value's address or null. The pointer is to local data, so
// a setter must copy or retain what it keeps. If a conversion fails, the setter is not called.
void KvExecutionContext::importPropertyValue(const KvPropertyInfo &row, const KvPropertyTarget &target,
                                             const KvTaggedValue &value) {
    KvPropertyType type = row.type;
    // Must come before the conversions, which would otherwise be asked to make a number or a point
    // from an empty value.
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
        // The coerced reference is owned here and dropped once the setter returns, whether or not
        // the setter succeeded.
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
        // Only Int16 is checked: 32767 passes and 32768 throws. Int32 shares the conversion and
        // takes the full range.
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
        // The limit follows the base type, so 256 is refused for the 8-bit type and accepted for
        // UInt16. For UInt32 the limit is the largest value and the test below never fires.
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
        // These four share one path since each is a reference to retain and release; only the kind
        // asked of the conversion differs.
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
        // The holder takes over the converted string, so the early return on a bad rectangle
        // releases it too.
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        int32_t left, top, right, bottom;
        if (!KvStringToInt32Quad(text, left, top, right, bottom)) {
            throwError(kKvScriptErrorBadRectangle);
            return;
        }
        storage.quad[0] = left;
        storage.quad[1] = top;
        // Far edges go back to a size, the reverse of the export: "10,20,40,60" is stored as 10,
        // 20, 30, 40.
        storage.quad[2] = right - left;
        storage.quad[3] = bottom - top;
        break;
    }
    case kKvPropertyTypeSet:
        // The names in the value become one unsigned number, which the setter call after the
        // switch passes on.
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
        // The setter runs only on a value that was parsed without error.
        if (isFailed())
            return;
        row.setter(*this, target, storage.custom);
        // Freed after the setter has returned, so the setter may not keep pointers into the custom
        // value.
        info.free(*this, storage.custom);
        return;
    }
    case kKvPropertyTypeLinesOfString: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        std::vector<KvAutoString> pieces;
        // An empty text gives an empty list. A final newline does add an empty last element here,
        // unlike in the number lists.
        if (!SplitText(text, '\n', pieces)) {
            throwError(kKvScriptErrorBadList);
            return;
        }
        std::vector<KvStringRef> elements;
        for (KvAutoString &piece : pieces)
            elements.push_back(piece.Get());
        KvPropertyList list = {uint32_t(elements.size()), elements.data()};
        row.setter(*this, target, &list);
        return;
    }
    case kKvPropertyTypeLinesOfUInt:
    case kKvPropertyTypeItemsOfUInt: {
        if (!Convert(*this, value, kKvTaggedValueKindString, slot))
            return;
        KvAutoString text(static_cast<KvStringRef>(slot.valueRef));
        std::vector<uint32_t> numbers;
        // Lines and items differ only in the delimiter, newline or comma. A piece that is not a
        // number raises the same error as one that is too large.
        if (!SplitUnsigned(text, BaseType(type) == kKvPropertyTypeLinesOfUInt ? '\n' : ',', numbers)) {
            throwError(kKvScriptErrorNumberOutOfRange);
            return;
        }
        KvPropertyList list = {uint32_t(numbers.size()), numbers.data()};
        row.setter(*this, target, &list);
        return;
    }
    case kKvPropertyTypeTaggedValue: {
        // The setter works on a local copy, passed with no conversion, so the property sees the
        // kind the script supplied.
        KvTaggedValue handed = value;
        row.setter(*this, target, &handed);
        return;
    }
    default:
        // UInt16ReadOnly ends up here: it has a case for export but none for import.
        BadType(*this, type);
        return;
    }
    // Shared end of the cases that leave a plain value in the storage; the cases that own a
    // reference or a list call the setter themselves and return.
    row.setter(*this, target, &storage);
}
