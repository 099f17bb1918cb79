// Records: values holding the fields of a record typeinfo.
#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/record_internal.h"
#include "foundation/typeinfo_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

namespace {

// The record typeinfo behind aliases and named typeinfos.
KvTypeInfoRef StructuralType(KvTypeInfoRef typeinfo) {
    // An alias may point to another alias, so this repeats until something else is reached, and
    // only then follows a named typeinfo.
    while (KvTypeInfoIsAlias(typeinfo))
        typeinfo = KvAliasTypeInfoGetTarget(typeinfo);
    return KvTypeInfoFollowNamed(typeinfo);
}

// Records store no count of their own. It comes from the typeinfo, which therefore has to outlive
// each use of the values block.
uint32_t FieldCount(KvRecordRef record) { return StructuralType(record->typeinfo)->record.fieldCount; }

// Linear search in field order, ignoring case, so the first match wins. On a miss r_index is left
// unset and no error is thrown here.
bool FindField(KvRecordRef record, KvNameRef field, uint32_t &r_index) {
    KvTypeInfoRef type = StructuralType(record->typeinfo);
    for (uint32_t i = 0; i < type->record.fieldCount; i++) {
        if (KvNameIsEqualToCaseless(type->record.fields[i].name, field)) {
            r_index = i;
            return true;
        }
    }
    return false;
}

bool Conforms(KvValueRef value, KvTypeInfoRef fieldType) {
    return KvTypeInfoConforms(KvValueGetTypeInfo(value), fieldType);
}

// Builds a record whose value slots are not yet filled. The caller must write each slot before the
// record can be released, since destroying it releases fieldCount values.
bool Allocate(KvTypeInfoRef typeinfo, uint32_t fieldCount, uint32_t flags, KvRecordRef &r_record) {
    void *block;
    // The block comes before the cell, so a failed cell allocation leaves just this block to
    // delete and no half-built record to destroy.
    if (!KvMemoryNew(sizeof(KvValueRef) * fieldCount, &block))
        return false;
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeRecord, sizeof(__KvRecord), &cell)) {
        KvMemoryDelete(block);
        return false;
    }
    KvRecordRef record = static_cast<KvRecordRef>(cell);
    record->header.flags |= flags;
    // Keeps the typeinfo as given, not the structural one, because equality and hashing go by this
    // pointer.
    record->typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(typeinfo));
    record->values = static_cast<KvValueRef *>(block);
    r_record = record;
    return true;
}

// Checks the count and the type of the values before allocating, so a rejected input leaves
// nothing to undo. The values are retained, and the caller keeps its own references.
bool CreateChecked(KvTypeInfoRef typeinfo, const KvValueRef *values, uint32_t count, uint32_t flags,
                   KvRecordRef &r_record) {
    KvTypeInfoRef type = StructuralType(typeinfo);
    uint32_t fieldCount = type->record.fieldCount;
    // Too few values is an error, while extra ones are ignored: for a type with 2 fields, a count
    // of 3 uses values 0 and 1.
    if (count < fieldCount)
        return KvErrorThrowGeneric(KvSTR("record does not conform to target type: not enough fields"));
    for (uint32_t i = 0; i < fieldCount; i++) {
        KvTypeInfoRef fieldType = type->record.fields[i].type;
        if (!Conforms(values[i], fieldType))
            return KvErrorThrowGenericWithMessage(KvSTR("record field %{field} does not conform to target type %{type}"),
                                                  "field", values[i], "type", fieldType, nullptr);
    }
    KvRecordRef record;
    if (!Allocate(typeinfo, fieldCount, flags, record))
        return false;
    for (uint32_t i = 0; i < fieldCount; i++)
        record->values[i] = KvValueRetain(values[i]);
    r_record = record;
    return true;
}

} // namespace

bool KvRecordCreate(KvTypeInfoRef typeinfo, const KvValueRef *values, uint32_t count, KvRecordRef &r_record) {
    return CreateChecked(typeinfo, values, count, 0, r_record);
}

bool KvRecordCreateMutable(KvTypeInfoRef typeinfo, KvRecordRef &r_record) {
    uint32_t fieldCount = StructuralType(typeinfo)->record.fieldCount;
    KvRecordRef record;
    if (!Allocate(typeinfo, fieldCount, kKvRecordFlagMutable, record))
        return false;
    // Each field starts as null without a check against its type, so a fresh mutable record may
    // not conform until its fields are stored.
    for (uint32_t i = 0; i < fieldCount; i++)
        record->values[i] = KvValueRetain(kKvNull);
    r_record = record;
    return true;
}

bool KvRecordCopy(KvRecordRef record, KvRecordRef &r_copy) {
    // An immutable record can be shared, so its copy is the same cell with one more reference.
    if (!KvRecordIsMutable(record)) {
        r_copy = static_cast<KvRecordRef>(KvValueRetain(record));
        return true;
    }
    // The copy checks the fields again. A field still holding null makes it fail when the field's
    // type does not accept null.
    return CreateChecked(record->typeinfo, record->values, FieldCount(record), 0, r_copy);
}

// On success the caller's reference is used up and r_copy holds one in its place. On failure the
// caller still owns the record.
bool KvRecordCopyAndRelease(KvRecordRef record, KvRecordRef &r_copy) {
    if (!KvRecordIsMutable(record)) {
        r_copy = record;
        return true;
    }
    // With a single reference nobody else can see the change, so clearing the flag freezes the
    // record in place without an allocation.
    if (record->header.references == 1) {
        record->header.flags &= ~kKvRecordFlagMutable;
        r_copy = record;
        return true;
    }
    if (!KvRecordCopy(record, r_copy))
        return false;
    KvValueRelease(record);
    return true;
}

// Makes a new cell even from an immutable record. The field values themselves are shared by
// retain, not copied.
bool KvRecordMutableCopy(KvRecordRef record, KvRecordRef &r_copy) {
    return CreateChecked(record->typeinfo, record->values, FieldCount(record), kKvRecordFlagMutable, r_copy);
}

bool KvRecordMutableCopyAndRelease(KvRecordRef record, KvRecordRef &r_copy) {
    if (!KvRecordMutableCopy(record, r_copy))
        return false;
    KvValueRelease(record);
    return true;
}

bool KvRecordIsMutable(KvRecordRef record) { return (record->header.flags & kKvRecordFlagMutable) != 0; }

bool KvRecordFetchValue(KvRecordRef record, KvNameRef field, KvValueRef &r_value) {
    uint32_t index;
    if (!FindField(record, field, index))
        return false;
    // The value is borrowed. A caller that needs it after the field is overwritten or the record
    // is released must retain it.
    r_value = record->values[index];
    return true;
}

bool KvRecordStoreValue(KvRecordRef record, KvNameRef field, KvValueRef value) {
    uint32_t index;
    // An unknown field returns false without throwing here, whereas a value of the wrong type
    // throws.
    if (!FindField(record, field, index))
        return false;
    if (!Conforms(value, StructuralType(record->typeinfo)->record.fields[index].type))
        return KvErrorThrowGeneric(nullptr);
    KvValueRef old = record->values[index];
    // Retaining the new value before releasing the old one matters when both are the same value
    // and the record holds its last reference. The slot is also up to date by the time the old
    // value may be destroyed.
    record->values[index] = KvValueRetain(value);
    KvValueRelease(old);
    return true;
}

// The cursor is the index of the next field and starts at 0. With 2 fields the calls yield fields
// 0 and 1, then return false with the cursor at 2. Field and value are both borrowed.
bool KvRecordIterate(KvRecordRef record, uintptr_t &x_cursor, KvNameRef &r_field, KvValueRef &r_value) {
    KvTypeInfoRef type = StructuralType(record->typeinfo);
    if (x_cursor >= type->record.fieldCount)
        return false;
    r_field = type->record.fields[x_cursor].name;
    r_value = record->values[x_cursor];
    x_cursor += 1;
    return true;
}

bool KvRecordEncodeAsArray(KvRecordRef record, KvArrayRef &r_array) {
    KvTypeInfoRef type = StructuralType(record->typeinfo);
    KvArrayRef array;
    if (!KvArrayCreateMutable(array))
        return false;
    for (uint32_t i = 0; i < type->record.fieldCount; i++) {
        if (!KvArrayStoreValue(array, false, type->record.fields[i].name, record->values[i])) {
            KvValueRelease(array);
            return false;
        }
    }
    // The array is frozen before it is handed out, so the caller gets an immutable one.
    return KvArrayCopyAndRelease(array, r_array);
}

// Looks up each field of the type by name. A missing key or a value of the wrong type fails the
// whole decode, while keys that match no field are not looked at.
bool KvRecordDecodeFromArray(KvArrayRef array, KvTypeInfoRef typeinfo, KvRecordRef &r_record) {
    KvRecordRef record;
    if (!KvRecordCreateMutable(typeinfo, record))
        return false;
    KvTypeInfoRef type = StructuralType(typeinfo);
    for (uint32_t i = 0; i < type->record.fieldCount; i++) {
        KvNameRef name = type->record.fields[i].name;
        KvValueRef value;
        if (!KvArrayFetchValue(array, false, name, value) || !KvRecordStoreValue(record, name, value)) {
            // Fields not reached yet hold null, so a partly filled record can be released
            // normally.
            KvValueRelease(record);
            return false;
        }
    }
    return KvRecordCopyAndRelease(record, r_record);
}

bool KvRecordModuleInitialize() { return true; }

void KvRecordModuleFinalize() {}

namespace kv_kind {

void RecordDestroy(KvRecordRef record) {
    if (record->values != nullptr) {
        // Counting the fields reads the typeinfo, so its reference is released last.
        uint32_t count = FieldCount(record);
        for (uint32_t i = 0; i < count; i++)
            KvValueRelease(record->values[i]);
        KvMemoryDelete(record->values);
    }
    KvValueRelease(record->typeinfo);
}

bool RecordIsEqualTo(KvRecordRef left, KvRecordRef right) {
    // Types are compared by pointer, so a record made with an alias differs from one made with its
    // target even when the fields match. Mutability plays no part.
    if (left->typeinfo != right->typeinfo)
        return false;
    uint32_t count = FieldCount(left);
    for (uint32_t i = 0; i < count; i++)
        if (!KvValueIsEqualTo(left->values[i], right->values[i]))
            return false;
    return true;
}

// Chains the type pointer's hash and then the field hashes in order, the same things equality
// compares. Storing a field can change the result, and the pointer makes it unfit for keeping
// between runs.
uint32_t RecordHash(KvRecordRef record) {
    uint32_t typeHash = KvHashPointer(record->typeinfo);
    uint32_t hash = KvHashBytesStream(0, &typeHash, sizeof(typeHash));
    uint32_t count = FieldCount(record);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t valueHash = KvValueHash(record->values[i]);
        hash = KvHashBytesStream(hash, &valueHash, sizeof(valueHash));
    }
    return hash;
}

bool RecordCopyDescription(KvRecordRef, KvStringRef &) { return false; }

} // namespace kv_kind
