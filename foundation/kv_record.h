// Records: values with the fixed, named fields of a record typeinfo; and the
// strict text conversions to integers, reals and booleans.
#pragma once

#include "foundation/kv_base.h"

// An immutable record; the first field-count values are checked against the
// field types and stored.
KV_API bool KvRecordCreate(KvTypeInfoRef typeinfo, const KvValueRef *values, uint32_t count,
                           KvRecordRef &r_record);
// A mutable record whose fields all hold kKvNull.
KV_API bool KvRecordCreateMutable(KvTypeInfoRef typeinfo, KvRecordRef &r_record);

KV_API bool KvRecordCopy(KvRecordRef record, KvRecordRef &r_copy);
KV_API bool KvRecordCopyAndRelease(KvRecordRef record, KvRecordRef &r_copy);
KV_API bool KvRecordMutableCopy(KvRecordRef record, KvRecordRef &r_copy);
KV_API bool KvRecordMutableCopyAndRelease(KvRecordRef record, KvRecordRef &r_copy);
KV_API bool KvRecordIsMutable(KvRecordRef record);

// Fields are found by name without regard to case. A missing field answers
// false without an error.
KV_API bool KvRecordFetchValue(KvRecordRef record, KvNameRef field, KvValueRef &r_value);
// A value that does not conform to the field's type fails with an error.
KV_API bool KvRecordStoreValue(KvRecordRef record, KvNameRef field, KvValueRef value);
KV_API bool KvRecordIterate(KvRecordRef record, uintptr_t &x_cursor, KvNameRef &r_field, KvValueRef &r_value);

KV_API bool KvRecordEncodeAsArray(KvRecordRef record, KvArrayRef &r_array);
// False without an error when a field is missing from the array.
KV_API bool KvRecordDecodeFromArray(KvArrayRef array, KvTypeInfoRef typeinfo, KvRecordRef &r_record);

// Strict conversions; they throw nothing and answer false on failure.
KV_API bool KvTypeConvertStringToLongInteger(KvStringRef string, int32_t &r_integer);
KV_API bool KvTypeConvertStringToReal(KvStringRef string, double &r_real, bool octal);
KV_API bool KvTypeConvertDataToReal(KvDataRef data, double &r_real, bool octal);
// The same reading of native characters, for callers that hold pieces of a
// longer text.
KV_API bool KvTypeConvertNativeCharsToReal(const KvNativeChar *chars, uint32_t length, double &r_real, bool octal);
KV_API bool KvTypeConvertStringToBool(KvStringRef string, bool &r_bool);
