// Typed values: a tag byte and its payload, nested through arrays and proper
// lists to a fixed depth.
#include "engine/core/stack_file_values.h"

#include "engine/core/stack_file_io_internal.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/value_helpers.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Each value starts with this byte, and the reader picks the payload's layout from it alone.
KvIoStatus WriteTag(KvStackFileValueTag tag, KvIoHandle *handle) {
    return KvIoWriteUInt8(tag, handle);
}

// The text goes out as a compact length and UTF-8 bytes. The 0 is the length size, which that form
// does not use.
KvIoStatus WriteTagged(KvStackFileValueTag tag, KvStringRef text, KvIoHandle *handle) {
    KvIoStatus status = WriteTag(tag, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteString(text, handle, true, 0);
    return status;
}

// Declared ahead because arrays and proper lists write their elements through it, while it calls
// their writers in turn.
KvIoStatus WriteValue(KvValueRef value, KvIoHandle *handle, uint32_t depth);

// Keys 1..n whose values can all be fetched by index; anything less is
// written keyed, so that odd keys never make a save fail.
bool CanWriteAsSequence(KvArrayRef array) {
    if (!KvArrayIsSequence(array))
        return false;
    uint32_t count = KvArrayGetCount(array);
    for (uint32_t index = 1; index <= count; ++index) {
        KvValueRef element;
        if (!KvArrayFetchValueAtIndex(array, static_cast<int32_t>(index), element))
            return false;
    }
    return true;
}

// An empty array is its tag alone. Otherwise come the tag, a 32-bit count and the elements. A
// sequence leaves its keys out, since they follow from the order; a keyed array puts each key
// before its value.
KvIoStatus WriteArray(KvArrayRef array, KvIoHandle *handle, uint32_t depth) {
    uint32_t count = KvArrayGetCount(array);
    if (count == 0)
        return WriteTag(kKvStackFileValueTagEmptyArray, handle);
    // Has to be settled before the first byte goes out, because the tag tells the reader whether
    // keys follow.
    bool sequence = CanWriteAsSequence(array);
    KvIoStatus status = WriteTag(sequence ? kKvStackFileValueTagSequence : kKvStackFileValueTagArray, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(count, handle);
    if (sequence) {
        for (uint32_t index = 1; status == kKvIoStatusNormal && index <= count; ++index) {
            KvValueRef element;
            // The result is not checked, because CanWriteAsSequence has already fetched every one
            // of these indexes from the same array.
            KvArrayFetchValueAtIndex(array, static_cast<int32_t>(index), element);
            status = WriteValue(element, handle, depth + 1);
        }
        return status;
    }
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef element;
    // The status is tested first, so a failed write ends the loop without another step. The count
    // is already in the file, so the iteration must deliver exactly that many pairs.
    while (status == kKvIoStatusNormal && KvArrayIterate(array, cursor, key, element)) {
        status = KvIoWriteString(KvNameGetString(key), handle, true, 0);
        if (status == kKvIoStatusNormal)
            status = WriteValue(element, handle, depth + 1);
    }
    return status;
}

// Laid out like a sequence, but proper lists are indexed from 0 and arrays from 1.
KvIoStatus WriteProperList(KvProperListRef list, KvIoHandle *handle, uint32_t depth) {
    uint32_t length = KvProperListGetLength(list);
    if (length == 0)
        return WriteTag(kKvStackFileValueTagEmptyProperList, handle);
    KvIoStatus status = WriteTag(kKvStackFileValueTagProperList, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(length, handle);
    for (uint32_t index = 0; status == kKvIoStatusNormal && index < length; ++index)
        status = WriteValue(KvProperListFetchElementAtIndex(list, index), handle, depth + 1);
    return status;
}

// Depth is 0 for the outermost value and grows by one per container, so with a limit of 256 the
// depths 0 to 255 are written and a value at 256 is an error. A failure deep inside leaves the
// bytes already written in the handle; the caller has to discard them.
KvIoStatus WriteValue(KvValueRef value, KvIoHandle *handle, uint32_t depth) {
    if (value == nullptr || depth >= kKvStackFileMaxNesting)
        return kKvIoStatusError;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        return WriteTag(kKvStackFileValueTagNull, handle);
    case kKvValueTypeCodeBoolean:
        // Compared by identity with the shared false constant; a boolean that is not that object
        // is written as true.
        return WriteTag(value == kKvFalse ? kKvStackFileValueTagFalse : kKvStackFileValueTagTrue, handle);
    case kKvValueTypeCodeNumber: {
        KvNumberRef number = static_cast<KvNumberRef>(value);
        // Integers and reals have separate tags, so a number comes back as the kind it was saved
        // as: four payload bytes for an integer, eight for a real.
        if (KvNumberIsInteger(number)) {
            KvIoStatus status = WriteTag(kKvStackFileValueTagInteger, handle);
            if (status == kKvIoStatusNormal)
                status = KvIoWriteInt32(KvNumberFetchAsInteger(number), handle);
            return status;
        }
        KvIoStatus status = WriteTag(kKvStackFileValueTagReal, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteReal64(KvNumberFetchAsReal(number), handle);
        return status;
    }
    case kKvValueTypeCodeName: {
        KvNameRef name = static_cast<KvNameRef>(value);
        // Empty names, strings and data have tags of their own and no payload. Reading them back
        // gives the shared constant without a block being read.
        if (KvNameIsEmpty(name))
            return WriteTag(kKvStackFileValueTagEmptyName, handle);
        return WriteTagged(kKvStackFileValueTagName, KvNameGetString(name), handle);
    }
    case kKvValueTypeCodeString: {
        KvStringRef string = static_cast<KvStringRef>(value);
        if (KvStringIsEmpty(string))
            return WriteTag(kKvStackFileValueTagEmptyString, handle);
        return WriteTagged(kKvStackFileValueTagString, string, handle);
    }
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        uint32_t length = KvDataGetLength(data);
        if (length == 0)
            return WriteTag(kKvStackFileValueTagEmptyData, handle);
        KvIoStatus status = WriteTag(kKvStackFileValueTagData, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt32(length, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteBytes(KvDataGetBytePtr(data), length, handle);
        return status;
    }
    case kKvValueTypeCodeArray:
        return WriteArray(static_cast<KvArrayRef>(value), handle, depth);
    case kKvValueTypeCodeProperList:
        return WriteProperList(static_cast<KvProperListRef>(value), handle, depth);
    // A value of a kind not listed has no tag and fails the whole write, including the array or
    // list that holds it.
    default:
        return kKvIoStatusError;
    }
}

// Declared ahead for the container readers, which call it for each element and are called by it.
KvIoStatus ReadValue(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state, uint32_t depth);

// Adds a reference to the constant, so that callers release each value they read in the same way,
// shared or newly made.
KvIoStatus Shared(KvValueRef constant, KvValueRef &r_value) {
    r_value = KvValueRetain(constant);
    return kKvIoStatusNormal;
}

// Turns the yes or no of a create call into a status.
KvIoStatus Made(bool made) {
    return made ? kKvIoStatusNormal : kKvIoStatusError;
}

// Every element takes at least its tag byte, so a count beyond the input's
// end is refused before any element is read.
KvIoStatus ReadElementCount(uint32_t &r_count, KvIoHandle *handle, const KvStackFileReadState &state) {
    // The bound is taken after the count's own four bytes. A count of 1000 with 12 bytes left is
    // an error at once. If neither the state nor the handle knows the end, the count passes and
    // the element reads must find the end themselves.
    KvIoStatus status = KvIoReadUInt32(r_count, handle);
    if (status == kKvIoStatusNormal && !state.CanHold(handle, r_count))
        status = kKvIoStatusError;
    return status;
}

// Builds a mutable array and hands out a copy made from it. Until then the array belongs to the
// local holder, so an early return on a bad element frees what was built, and r_value is set only
// on full success.
KvIoStatus ReadSequence(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state, uint32_t depth) {
    uint32_t count;
    KvIoStatus status = ReadElementCount(count, handle, state);
    if (status != kKvIoStatusNormal)
        return status;
    // Indexes are stored as signed 32-bit numbers, so a higher count would turn negative in the
    // cast. This matters when the input's end is unknown and the count went unchecked.
    if (count > INT32_MAX)
        return kKvIoStatusError;
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return kKvIoStatusError;
    // Starts at 1 to match the writer, which left out the keys 1 to count.
    for (uint32_t index = 1; index <= count; ++index) {
        // Declared inside the loop, so that this function's reference to the element is dropped at
        // the end of each round, on the error returns too.
        KvAutoValue element;
        status = ReadValue(element.OutRef(), handle, state, depth + 1);
        if (status != kKvIoStatusNormal)
            return status;
        if (!KvArrayStoreValueAtIndex(array, static_cast<int32_t>(index), element))
            return kKvIoStatusError;
    }
    KvArrayRef result;
    // Take gives up the holder's reference, which this call then releases. Passing the array
    // without it would release it twice.
    if (!KvArrayCopyAndRelease(array.Take(), result))
        return kKvIoStatusError;
    r_value = result;
    return kKvIoStatusNormal;
}

// Reads count pairs, each a name with a compact length followed by a tagged value, in the order
// WriteArray puts them. Only the value counts as a nesting level. The one byte per element assumed
// by the count check is a loose bound here, as a key adds its length word.
KvIoStatus ReadKeyed(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state, uint32_t depth) {
    uint32_t count;
    KvIoStatus status = ReadElementCount(count, handle, state);
    if (status != kKvIoStatusNormal)
        return status;
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return kKvIoStatusError;
    for (uint32_t index = 0; index < count; ++index) {
        KvAutoName key;
        status = KvIoReadName(key.OutRef(), handle, true, 0, state);
        if (status != kKvIoStatusNormal)
            return status;
        KvAutoValue element;
        status = ReadValue(element.OutRef(), handle, state, depth + 1);
        if (status != kKvIoStatusNormal)
            return status;
        if (!KvArrayStoreValue(array, true, key, element))
            return kKvIoStatusError;
    }
    KvArrayRef result;
    if (!KvArrayCopyAndRelease(array.Take(), result))
        return kKvIoStatusError;
    r_value = result;
    return kKvIoStatusNormal;
}

// Elements are pushed onto the back in file order, so the list keeps the order it was written in.
// The index only counts rounds and is never stored, so the signed limit of ReadSequence is not
// needed.
KvIoStatus ReadProperList(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state,
                          uint32_t depth) {
    uint32_t count;
    KvIoStatus status = ReadElementCount(count, handle, state);
    if (status != kKvIoStatusNormal)
        return status;
    KvAutoProperList list;
    if (!KvProperListCreateMutable(list.OutRef()))
        return kKvIoStatusError;
    for (uint32_t index = 0; index < count; ++index) {
        KvAutoValue element;
        status = ReadValue(element.OutRef(), handle, state, depth + 1);
        if (status != kKvIoStatusNormal)
            return status;
        if (!KvProperListPushElementOntoBack(list, element))
            return kKvIoStatusError;
    }
    KvProperListRef result;
    if (!KvProperListCopyAndRelease(list.Take(), result))
        return kKvIoStatusError;
    r_value = result;
    return kKvIoStatusNormal;
}

// The length counts bytes and not elements, so it goes to the block reader with the state and not
// through ReadElementCount.
KvIoStatus ReadData(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state) {
    uint32_t length;
    KvIoStatus status = KvIoReadUInt32(length, handle);
    if (status != kKvIoStatusNormal)
        return status;
    char *bytes = nullptr;
    status = KvStackFileReadBlock(handle, length, state, bytes);
    if (status != kKvIoStatusNormal)
        return status;
    KvDataRef data;
    bool made = KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), length, data);
    // Freed before the result is looked at, so that a failed creation does not leak the block.
    KvMemoryDeallocate(bytes);
    if (made)
        r_value = data;
    return Made(made);
}

// Reads one tag and then its payload. The depth test comes before the tag and uses the writer's
// limit, so that all nesting the writer accepts can be read back. Only the container readers pass
// the depth on; other payloads cannot nest.
KvIoStatus ReadValue(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state, uint32_t depth) {
    if (depth >= kKvStackFileMaxNesting)
        return kKvIoStatusError;
    uint8_t tag;
    KvIoStatus status = KvIoReadUInt8(tag, handle);
    if (status != kKvIoStatusNormal)
        return status;
    switch (tag) {
    case kKvStackFileValueTagNull:
        return Shared(kKvNull, r_value);
    case kKvStackFileValueTagFalse:
        return Shared(kKvFalse, r_value);
    case kKvStackFileValueTagTrue:
        return Shared(kKvTrue, r_value);
    case kKvStackFileValueTagInteger: {
        int32_t integer;
        status = KvIoReadInt32(integer, handle);
        if (status != kKvIoStatusNormal)
            return status;
        KvNumberRef number;
        bool made = KvNumberCreateWithInteger(integer, number);
        // r_value is set only when the number exists, so on failure the caller's variable keeps
        // what it held.
        if (made)
            r_value = number;
        return Made(made);
    }
    case kKvStackFileValueTagReal: {
        double real;
        status = KvIoReadReal64(real, handle);
        if (status != kKvIoStatusNormal)
            return status;
        KvNumberRef number;
        bool made = KvNumberCreateWithReal(real, number);
        if (made)
            r_value = number;
        return Made(made);
    }
    case kKvStackFileValueTagEmptyName:
        return Shared(kKvEmptyName, r_value);
    case kKvStackFileValueTagName: {
        KvNameRef name;
        // The text is written in the compact UTF-8 form, so translation of native text does not
        // apply to names and strings inside values.
        status = KvIoReadName(name, handle, true, 0, state);
        if (status == kKvIoStatusNormal)
            r_value = name;
        return status;
    }
    case kKvStackFileValueTagEmptyString:
        return Shared(kKvEmptyString, r_value);
    case kKvStackFileValueTagString: {
        KvStringRef string;
        status = KvIoReadString(string, handle, true, 0, state);
        if (status == kKvIoStatusNormal)
            r_value = string;
        return status;
    }
    case kKvStackFileValueTagEmptyData:
        return Shared(kKvEmptyData, r_value);
    case kKvStackFileValueTagData:
        return ReadData(r_value, handle, state);
    case kKvStackFileValueTagEmptyArray:
        return Shared(kKvEmptyArray, r_value);
    case kKvStackFileValueTagSequence:
        return ReadSequence(r_value, handle, state, depth);
    case kKvStackFileValueTagArray:
        return ReadKeyed(r_value, handle, state, depth);
    case kKvStackFileValueTagEmptyProperList:
        return Shared(kKvEmptyProperList, r_value);
    case kKvStackFileValueTagProperList:
        return ReadProperList(r_value, handle, state, depth);
    // An unknown tag ends the whole read: without knowing its payload's size, the reader could not
    // find where the next value starts.
    default:
        return kKvIoStatusError;
    }
}

} // namespace

// Starts the depth at 0 for each call. On success the caller owns a reference to the value.
KvIoStatus KvIoReadValue(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state) {
    return ReadValue(r_value, handle, state, 0);
}

// A null value is an error and writes nothing; an absent value has to be passed as the null
// constant, which has its own tag.
KvIoStatus KvIoWriteValue(KvValueRef value, KvIoHandle *handle) {
    return WriteValue(value, handle, 0);
}
