// Data: byte strings in immutable and mutable forms with copy-on-write.
// Ranges are clamped to the data; the change functions take mutable values.
#pragma once

#include "foundation/kv_base.h"

KV_API bool KvDataCreateWithBytes(const uint8_t *bytes, uint32_t count, KvDataRef &r_data);
// Takes over a buffer of the allocate family.
KV_API bool KvDataCreateWithBytesAndRelease(uint8_t *bytes, uint32_t count, KvDataRef &r_data);
KV_API bool KvDataCreateWithData(KvDataRef &r_data, KvDataRef first, KvDataRef second);
// The bytes of the string's native form.
KV_API bool KvDataConvertStringToData(KvStringRef string, KvDataRef &r_data);
// count bytes, contents unspecified, for the caller to fill.
KV_API bool KvDataCreateMutable(uint32_t count, KvDataRef &r_data);
KV_API bool KvDataCopy(KvDataRef data, KvDataRef &r_copy);
KV_API bool KvDataCopyAndRelease(KvDataRef data, KvDataRef &r_copy);
KV_API bool KvDataMutableCopy(KvDataRef data, KvDataRef &r_copy);
KV_API bool KvDataMutableCopyAndRelease(KvDataRef data, KvDataRef &r_copy);
KV_API bool KvDataCopyRange(KvDataRef data, KvIndexRange range, KvDataRef &r_copy);
KV_API bool KvDataCopyRangeAndRelease(KvDataRef data, KvIndexRange range, KvDataRef &r_copy);

KV_API bool KvDataIsMutable(KvDataRef data);
KV_API bool KvDataIsEmpty(KvDataRef data);
KV_API uint32_t KvDataGetLength(KvDataRef data);
KV_API const uint8_t *KvDataGetBytePtr(KvDataRef data);
KV_API uint8_t KvDataGetByteAtIndex(KvDataRef data, uint32_t index);
KV_API bool KvDataIsEqualTo(KvDataRef left, KvDataRef right);
KV_API int KvDataCompareTo(KvDataRef left, KvDataRef right);
KV_API bool KvDataContains(KvDataRef data, KvDataRef needle);
KV_API bool KvDataBeginsWith(KvDataRef data, KvDataRef prefix);
KV_API bool KvDataEndsWith(KvDataRef data, KvDataRef suffix);
// The index is relative to the range's start.
KV_API bool KvDataFirstIndexOf(KvDataRef data, KvDataRef needle, KvIndexRange range, uint32_t &r_index);
KV_API bool KvDataLastIndexOf(KvDataRef data, KvDataRef needle, KvIndexRange range, uint32_t &r_index);

// The mutable bytes of a mutable value (made direct first); null on failure.
uint8_t *KvDataGetMutableBytePtr(KvDataRef data);

KV_API bool KvDataAppend(KvDataRef data, KvDataRef other);
KV_API bool KvDataAppendBytes(KvDataRef data, const uint8_t *bytes, uint32_t count);
KV_API bool KvDataAppendByte(KvDataRef data, uint8_t byte);
KV_API bool KvDataPrepend(KvDataRef data, KvDataRef other);
KV_API bool KvDataPrependBytes(KvDataRef data, const uint8_t *bytes, uint32_t count);
KV_API bool KvDataPrependByte(KvDataRef data, uint8_t byte);
KV_API bool KvDataInsert(KvDataRef data, uint32_t offset, KvDataRef other);
KV_API bool KvDataInsertBytes(KvDataRef data, uint32_t offset, const uint8_t *bytes, uint32_t count);
KV_API bool KvDataRemove(KvDataRef data, KvIndexRange range);
KV_API bool KvDataReplace(KvDataRef data, KvIndexRange range, KvDataRef other);
KV_API bool KvDataReplaceBytes(KvDataRef data, KvIndexRange range, const uint8_t *bytes, uint32_t count);
KV_API bool KvDataReverse(KvDataRef data);
KV_API bool KvDataPad(KvDataRef data, uint8_t byte, uint32_t count);

extern "C" {
KV_EXPORT extern KvDataRef kKvEmptyData;
}
