// What the value core (value.cpp) calls in each kind's module when it
// destroys, compares, hashes or describes a value. Each kind's owner defines
// its hooks in its own source files; copies go through the kinds' exported
// Copy / CopyAndRelease functions instead.
//
// Destroy: release everything the cell holds (not the cell itself).
// IsEqualTo: both values are of the kind and are not the same pointer.
// Hash: agrees with IsEqualTo.
// CopyDescription: a new string for the caller; false with the error pending.
#pragma once

#include "foundation/kv_base.h"

namespace kv_kind {

void NameDestroy(KvNameRef name);
bool NameCopyDescription(KvNameRef name, KvStringRef &r_description);

void StringDestroy(KvStringRef string);
bool StringIsEqualTo(KvStringRef left, KvStringRef right);
uint32_t StringHash(KvStringRef string);
bool StringCopyDescription(KvStringRef string, KvStringRef &r_description);

bool NumberIsEqualTo(KvNumberRef left, KvNumberRef right);
uint32_t NumberHash(KvNumberRef number);
bool NumberCopyDescription(KvNumberRef number, KvStringRef &r_description);

void DataDestroy(KvDataRef data);
bool DataIsEqualTo(KvDataRef left, KvDataRef right);
uint32_t DataHash(KvDataRef data);
bool DataCopyDescription(KvDataRef data, KvStringRef &r_description);

void ArrayDestroy(KvArrayRef array);
bool ArrayIsEqualTo(KvArrayRef left, KvArrayRef right);
uint32_t ArrayHash(KvArrayRef array);
bool ArrayCopyDescription(KvArrayRef array, KvStringRef &r_description);

void ListDestroy(KvListRef list);
bool ListIsEqualTo(KvListRef left, KvListRef right);
uint32_t ListHash(KvListRef list);
bool ListCopyDescription(KvListRef list, KvStringRef &r_description);

void SetDestroy(KvSetRef set);
bool SetIsEqualTo(KvSetRef left, KvSetRef right);
uint32_t SetHash(KvSetRef set);
bool SetCopyDescription(KvSetRef set, KvStringRef &r_description);

void ProperListDestroy(KvProperListRef list);
bool ProperListIsEqualTo(KvProperListRef left, KvProperListRef right);
uint32_t ProperListHash(KvProperListRef list);
bool ProperListCopyDescription(KvProperListRef list, KvStringRef &r_description);

void RecordDestroy(KvRecordRef record);
bool RecordIsEqualTo(KvRecordRef left, KvRecordRef right);
uint32_t RecordHash(KvRecordRef record);
bool RecordCopyDescription(KvRecordRef record, KvStringRef &r_description);

void HandlerDestroy(KvHandlerRef handler);
bool HandlerIsEqualTo(KvHandlerRef left, KvHandlerRef right);
uint32_t HandlerHash(KvHandlerRef handler);
bool HandlerCopyDescription(KvHandlerRef handler, KvStringRef &r_description);

void TypeInfoDestroy(KvTypeInfoRef typeinfo);
bool TypeInfoIsEqualTo(KvTypeInfoRef left, KvTypeInfoRef right);
uint32_t TypeInfoHash(KvTypeInfoRef typeinfo);
bool TypeInfoCopyDescription(KvTypeInfoRef typeinfo, KvStringRef &r_description);

void ErrorDestroy(KvErrorRef error);
bool ErrorIsEqualTo(KvErrorRef left, KvErrorRef right);
uint32_t ErrorHash(KvErrorRef error);
bool ErrorCopyDescription(KvErrorRef error, KvStringRef &r_description);

void ForeignValueDestroy(KvForeignValueRef value);
bool ForeignValueIsEqualTo(KvForeignValueRef left, KvForeignValueRef right);
uint32_t ForeignValueHash(KvForeignValueRef value);
bool ForeignValueCopyDescription(KvForeignValueRef value, KvStringRef &r_description);

// Custom values run their typeinfo's callbacks (custom_value.cpp).
void CustomDestroy(KvCustomValueRef value);
bool CustomIsEqualTo(KvCustomValueRef left, KvCustomValueRef right);
uint32_t CustomHash(KvCustomValueRef value);
bool CustomCopyDescription(KvCustomValueRef value, KvStringRef &r_description);

} // namespace kv_kind
