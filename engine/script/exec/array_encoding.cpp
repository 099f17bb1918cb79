// arrayEncode and arrayDecode: arrays as the stack file writes them, behind
// one byte that says which form follows.
#include <cstdlib>

#include "engine/core/io_handle.h"
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_arrays.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_file_values.h"
#include "engine/script/exec/array_ops.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"

namespace {

// KvArraysDecodeBytes compares the first byte by order as well as by equality, so the numbers
// matter: 5 and up means a marker to skip, 6 and up a typed value.
enum : uint8_t {
    kFormatEmpty = 2,
    kFormatObjectStream = 5,
    kFormatTypedValue = 6,
};

// The object stream form ends with the versions that had it.
constexpr uint32_t kLastObjectStreamVersion = 6999;

// Builds the whole encoding behind a write handle and turns it into a data object at the end. An
// empty array also gets marker 5 or 6; marker 2 is accepted when decoding but not written here.
bool Encode(KvArrayRef array, bool objectStream, KvDataRef &r_data) {
    KvIoHandle *handle = KvIoHandleCreateForWriting();
    if (handle == nullptr)
        return false;
    KvIoStatus status = KvIoWriteUInt8(objectStream ? kFormatObjectStream : kFormatTypedValue, handle);
    if (status == kKvIoStatusNormal && objectStream) {
        KvObjectOutputStream stream(handle);
        status = KvArraySaveToObjectStream(array, false, stream);
        // Flushed before the buffer is taken, and a failed flush fails the encoding just as a
        // failed write does.
        if (status == kKvIoStatusNormal)
            status = stream.flush();
    } else if (status == kKvIoStatusNormal) {
        status = KvIoWriteValue(array, handle);
    }
    void *bytes = nullptr;
    uint32_t length = 0;
    if (status != kKvIoStatusNormal) {
        KvIoHandleClose(handle);
        return false;
    }
    if (KvIoHandleTakeBuffer(handle, bytes, length) != kKvIoStatusNormal)
        return false;
    bool made = KvDataCreateWithBytes(static_cast<const uint8_t *>(bytes), length, r_data);
    // The buffer taken from the handle belongs to this function, so it is freed whether or not the
    // data object was made.
    free(bytes);
    return made;
}

} // namespace

bool KvArraysDecodeBytes(const uint8_t *bytes, uint32_t length, KvValueRef &r_value) {
    // Has to come before the first look at bytes[0].
    if (length == 0)
        return false;
    if (bytes[0] == kFormatEmpty) {
        r_value = KvRetain(kKvEmptyArray);
        return true;
    }
    // The object stream form follows its marker byte; data of other first
    // bytes is a block of its own, with no marker.
    uint32_t skip = bytes[0] >= kFormatObjectStream ? 1 : 0;
    // With 10 bytes and a first byte of 5, the handle covers 9 bytes from bytes + 1; with a first
    // byte of 0 it covers all 10.
    KvIoHandle *handle = KvIoHandleCreateForReading(bytes + skip, length - skip);
    if (handle == nullptr)
        return false;
    KvStackFileReadState state;
    KvIoStatus status;
    KvAutoValue value;
    if (bytes[0] >= kFormatTypedValue) {
        status = KvIoReadValue(value.OutRef(), handle, state);
    } else {
        KvAutoArray array;
        status = KvArrayCreateMutable(array.OutRef()) ? kKvIoStatusNormal : kKvIoStatusError;
        if (status == kKvIoStatusNormal) {
            KvObjectInputStream stream(handle, length - skip, false, state);
            status = KvArrayLoadFromObjectStream(array, stream);
        }
        KvArrayRef loaded = nullptr;
        // Take hands the mutable array to the call that copies and releases it. If that fails,
        // loaded stays null and the status stops it from reaching the caller.
        if (status == kKvIoStatusNormal && !KvArrayCopyAndRelease(array.Take(), loaded))
            status = kKvIoStatusError;
        value.Reset(loaded);
    }
    KvIoHandleClose(handle);
    if (status != kKvIoStatusNormal)
        return false;
    r_value = value.Take();
    return true;
}

void KvArraysEvalArrayEncode(KvExecutionContext &context, KvArrayRef array, KvStringRef version,
                             KvDataRef &r_data) {
    uint32_t number = 0;
    if (version != nullptr && !KvInterfaceStackFileVersionParse(context, version, number))
        return;
    // No version means the typed value form. Number 6999 still gets the object stream, 7000 does
    // not.
    bool objectStream = version != nullptr && number <= kLastObjectStreamVersion;
    if (!Encode(array, objectStream, r_data))
        context.status = kKvEngineStatusError;
}

void KvArraysEvalArrayDecode(KvExecutionContext &context, KvDataRef data, KvValueRef &r_value) {
    if (!KvArraysDecodeBytes(KvDataGetBytePtr(data), KvDataGetLength(data), r_value))
        context.status = kKvEngineStatusError;
}

void KvArraysEvalArrayDecodeAsArray(KvExecutionContext &context, KvDataRef data, KvArrayRef &r_array) {
    KvAutoValue value;
    KvArraysEvalArrayDecode(context, data, value.OutRef());
    if (context.isFailed())
        return;
    // A decoded value of another type gives the empty array, not an error. Take passes the
    // reference on to the caller.
    r_array = KvValueGetTypeCode(value) == kKvValueTypeCodeArray ? static_cast<KvArrayRef>(value.Take())
                                                                  : KvRetain(kKvEmptyArray);
}
