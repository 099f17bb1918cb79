// Script arrays in stack files: the legacy block of flat values and the
// extended block of nested arrays and numbers.
#include "engine/core/stack_file_arrays.h"

#include <algorithm>

#include "engine/core/stack_file_primitives.h"
#include "engine/core/value_helpers.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// Owns a buffer that a conversion or read fills through bytes, and frees it on every return path,
// early error returns included.
struct BufferHolder {
    char *bytes = nullptr;
    ~BufferHolder() { KvMemoryDeallocate(bytes); }
};

KvIoStatus Made(bool made) {
    return made ? kKvIoStatusNormal : kKvIoStatusError;
}

// Counts characters, which the size sums below take as one byte each.
uint32_t KeyLength(KvNameRef key) {
    return KvStringGetLength(KvNameGetString(key));
}

bool IsEmptyArray(KvValueRef value) {
    return KvValueIsArray(value) && KvArrayIsEmpty(static_cast<KvArrayRef>(value));
}

// --- sizes --------------------------------------------------------------------

uint64_t EntrySize(KvNameRef key, KvValueRef value, uint32_t depth);

// The filter must match the one in WriteBlock, or the measured size and the written entries part
// ways. It holds for this level only: EntrySize measures nested arrays with all their entries.
uint64_t EntriesSize(KvArrayRef array, bool nestedOnly, uint32_t depth) {
    uint64_t total = 0;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value))
        if (!nestedOnly || KvValueIsArray(value))
            total += EntrySize(key, value, depth);
    return total;
}

uint64_t EntrySize(KvNameRef key, KvValueRef value, uint32_t depth) {
    uint64_t k = KeyLength(key);
    // Deeper arrays cannot be written; measuring them stops here.
    if (depth >= kKvStackFileMaxNesting)
        return k + 6;
    // Every entry costs k + 6: a tag byte, four size bytes, the key and one byte more for it. Text
    // adds a four-byte length and its characters, a number eight bytes. Key "ab" with false gives
    // 2 + 6 + 4 + 5 = 17, the k + 15 below. The cases must stay in step with WriteEntry.
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeBoolean:
        return k + (value == kKvFalse ? 15 : 14);
    case kKvValueTypeCodeNumber:
        return k + 14;
    case kKvValueTypeCodeName:
        return k + KvStringGetLength(KvNameGetString(static_cast<KvNameRef>(value))) + 10;
    case kKvValueTypeCodeString:
        return k + KvStringGetLength(static_cast<KvStringRef>(value)) + 10;
    case kKvValueTypeCodeData:
        return k + KvDataGetLength(static_cast<KvDataRef>(value)) + 10;
    case kKvValueTypeCodeArray:
        // An empty array is stored as an empty text.
        if (IsEmptyArray(value))
            return k + 10;
        // The 11 is the common 6 plus the nested block's four-byte count and its closing end tag.
        return k + 11 + EntriesSize(static_cast<KvArrayRef>(value), false, depth + 1);
    default:
        return k + 6;
    }
}

// --- extended block: writing ----------------------------------------------------

KvIoStatus WriteBlock(KvArrayRef array, bool nestedOnly, KvObjectOutputStream &stream, uint32_t depth);

// The length goes first as 32 bits. An empty array arrives here with null bytes and count 0, which
// writes a zero length.
KvIoStatus WriteText(const char *bytes, uint32_t count, KvObjectOutputStream &stream) {
    KvIoStatus status = stream.writeUInt32(count);
    if (status == kKvIoStatusNormal)
        status = stream.write(bytes, count);
    return status;
}

// The length written is that of the converted native bytes, not of the string.
KvIoStatus WriteStringText(KvStringRef string, KvObjectOutputStream &stream) {
    BufferHolder holder;
    uint32_t count = 0;
    if (!KvStringConvertToNative(string, holder.bytes, count))
        return kKvIoStatusError;
    return WriteText(holder.bytes, count, stream);
}

// The first switch picks the tag and turns away types that have no stored form before anything
// reaches the stream; the second writes what follows the key.
KvIoStatus WriteEntry(KvNameRef key, KvValueRef value, KvObjectOutputStream &stream, uint32_t depth) {
    uint8_t tag;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        tag = kKvArrayEntryEmpty;
        break;
    // These four kinds share the text tag, so ReadBlock gives all of them back as strings.
    case kKvValueTypeCodeBoolean:
    case kKvValueTypeCodeName:
    case kKvValueTypeCodeString:
    case kKvValueTypeCodeData:
        tag = kKvArrayEntryText;
        break;
    case kKvValueTypeCodeNumber:
        tag = kKvArrayEntryNumber;
        break;
    case kKvValueTypeCodeArray:
        tag = IsEmptyArray(value) ? kKvArrayEntryText : kKvArrayEntryArray;
        break;
    default:
        return kKvIoStatusError;
    }
    // The stored size leaves out the tag byte before it: key "ab" with true measures 16 and stores
    // 15. A size beyond 32 bits fails instead of being cut.
    uint64_t size = EntrySize(key, value, depth) - 1;
    if (size > UINT32_MAX)
        return kKvIoStatusError;
    KvIoStatus status = stream.writeUInt8(tag);
    if (status == kKvIoStatusNormal)
        status = stream.writeUInt32(static_cast<uint32_t>(size));
    if (status == kKvIoStatusNormal)
        status = stream.writeString(KvNameGetString(key), false);
    if (status != kKvIoStatusNormal)
        return status;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        return kKvIoStatusNormal;
    case kKvValueTypeCodeBoolean:
        return value == kKvFalse ? WriteText("false", 5, stream) : WriteText("true", 4, stream);
    case kKvValueTypeCodeName:
        return WriteStringText(KvNameGetString(static_cast<KvNameRef>(value)), stream);
    case kKvValueTypeCodeString:
        return WriteStringText(static_cast<KvStringRef>(value), stream);
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        return WriteText(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data), stream);
    }
    case kKvValueTypeCodeNumber:
        // Integers are stored as reals too, so each number takes the eight bytes EntrySize counts.
        return stream.writeFloat64(KvNumberFetchAsReal(static_cast<KvNumberRef>(value)));
    default:
        // Only arrays get this far, as the first switch returned for other types. The tag already
        // tells an empty array from one that needs a block of its own.
        if (tag == kKvArrayEntryText)
            return WriteText(nullptr, 0, stream);
        return WriteBlock(static_cast<KvArrayRef>(value), false, stream, depth + 1);
    }
}

KvIoStatus WriteBlock(KvArrayRef array, bool nestedOnly, KvObjectOutputStream &stream, uint32_t depth) {
    // The outermost block has depth 0, so kKvStackFileMaxNesting levels can be written and one
    // more fails the whole save.
    if (depth >= kKvStackFileMaxNesting)
        return kKvIoStatusError;
    // This is the count of the whole array, even when nestedOnly leaves entries out. ReadBlock
    // goes by the end tag and not by this number.
    KvIoStatus status = stream.writeUInt32(KvArrayGetCount(array));
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (status == kKvIoStatusNormal && KvArrayIterate(array, cursor, key, value))
        if (!nestedOnly || KvValueIsArray(value))
            status = WriteEntry(key, value, stream, depth);
    if (status == kKvIoStatusNormal)
        status = stream.writeUInt8(kKvArrayEntryEnd);
    return status;
}

// --- extended block: reading ----------------------------------------------------

// Native text of a stated length, read in bounded steps so that a damaged
// length cannot make a large allocation.
KvIoStatus ReadText(KvObjectInputStream &stream, KvStringRef &r_string) {
    uint32_t count;
    KvIoStatus status = stream.readUInt32(count);
    if (status != kKvIoStatusNormal)
        return status;
    if (count == 0) {
        r_string = KvRetain(kKvEmptyString);
        return kKvIoStatusNormal;
    }
    // A length beyond what the stream still holds is refused before any memory is taken.
    if (count > stream.getUnreadCount())
        return kKvIoStatusEndOfFile;
    BufferHolder holder;
    uint32_t done = 0;
    while (done < count) {
        // A step is at most 1,048,576 bytes: a text of 2,500,000 is read as two full steps and one
        // of 402,848.
        uint32_t step = std::min<uint32_t>(count - done, 1 << 20);
        void *block = nullptr;
        // The result goes to a separate pointer, so that after a failure the holder still owns the
        // earlier buffer and frees it.
        if (!KvMemoryReallocate(holder.bytes, size_t(done) + step, &block))
            return kKvIoStatusError;
        holder.bytes = static_cast<char *>(block);
        status = stream.read(holder.bytes + done, step);
        if (status != kKvIoStatusNormal)
            return status;
        done += step;
    }
    return Made(KvStringCreateWithNativeChars(holder.bytes, count, r_string));
}

// Entries go into the caller's array as they are read, so after an error it holds those that came
// before the damage.
KvIoStatus ReadBlock(KvArrayRef array, KvObjectInputStream &stream, uint32_t depth) {
    // The same limit as in writing; it also bounds the recursion that a damaged file could cause.
    if (depth >= kKvStackFileMaxNesting)
        return kKvIoStatusError;
    // Read to move past it; the loop ends at the end tag or at the first error.
    uint32_t count;
    KvIoStatus status = stream.readUInt32(count);
    while (status == kKvIoStatusNormal) {
        uint8_t tag;
        status = stream.readUInt8(tag);
        if (status != kKvIoStatusNormal || tag == kKvArrayEntryEnd)
            break;
        // The size is passed over as well: each entry is read by its tag and its own lengths.
        uint32_t size;
        status = stream.readUInt32(size);
        if (status != kKvIoStatusNormal)
            break;
        KvAutoName key;
        status = stream.readName(key.OutRef(), false);
        if (status != kKvIoStatusNormal)
            break;
        KvAutoValue value;
        switch (tag) {
        case kKvArrayEntryEmpty:
            // A null value therefore comes back as an empty string.
            value.Retain(kKvEmptyString);
            break;
        case kKvArrayEntryText: {
            KvStringRef text = nullptr;
            status = ReadText(stream, text);
            // Reset takes over the reference from ReadText. After a failed read text is still
            // null, and the status keeps it from being stored.
            value.Reset(text);
            break;
        }
        // Both number tags carry the same eight-byte real; WriteEntry uses only the first.
        case kKvArrayEntryNumber:
        case kKvArrayEntryLegacyNumber: {
            double real;
            KvNumberRef number = nullptr;
            status = stream.readFloat64(real);
            if (status == kKvIoStatusNormal)
                status = Made(KvNumberCreateWithReal(real, number));
            value.Reset(number);
            break;
        }
        case kKvArrayEntryArray: {
            // The nested array is filled while mutable, then turned into the value to store. Take
            // gives up the reference that KvArrayCopyAndRelease releases, so it is not released
            // twice; if the block fails, nested frees it instead.
            KvAutoArray nested;
            KvArrayRef copy = nullptr;
            status = Made(KvArrayCreateMutable(nested.OutRef()));
            if (status == kKvIoStatusNormal)
                status = ReadBlock(nested, stream, depth + 1);
            if (status == kKvIoStatusNormal)
                status = Made(KvArrayCopyAndRelease(nested.Take(), copy));
            value.Reset(copy);
            break;
        }
        default:
            // An unknown tag ends the load with an error; the entry is not skipped by its size.
            status = kKvIoStatusError;
            break;
        }
        if (status == kKvIoStatusNormal)
            status = Made(KvArrayStoreValue(array, true, key, value));
    }
    return status;
}

} // namespace

uint32_t KvArrayEntrySize(KvNameRef key, KvValueRef value) {
    // Sizes are summed in 64 bits and capped, so a huge value reports UINT32_MAX and not a small
    // wrapped number.
    return static_cast<uint32_t>(std::min<uint64_t>(EntrySize(key, value, 0), UINT32_MAX));
}

uint32_t KvArrayMeasureExtended(KvArrayRef array, bool nestedOnly) {
    // Zero means there is nothing to put in an extended block, so not even the five bytes of an
    // empty one are counted.
    if (nestedOnly && !KvArrayHasNestedArrays(array))
        return 0;
    // The 5 is the block's four-byte count and its end tag. An array holding only "ab" with true
    // measures 5 + 16 = 21.
    return static_cast<uint32_t>(std::min<uint64_t>(5 + EntriesSize(array, nestedOnly, 0), UINT32_MAX));
}

KvIoStatus KvArraySaveToObjectStream(KvArrayRef array, bool nestedOnly, KvObjectOutputStream &stream) {
    return WriteBlock(array, nestedOnly, stream, 0);
}

KvIoStatus KvArrayLoadFromObjectStream(KvArrayRef array, KvObjectInputStream &stream) {
    return ReadBlock(array, stream, 0);
}

// --- legacy block -----------------------------------------------------------------

KvIoStatus KvArraySaveLegacy(KvArrayRef array, KvIoHandle *handle) {
    // Two passes are needed because the header, with the count and the length width, comes before
    // the entries. Both must skip nested arrays alike, or the count would not match what follows.
    uint32_t count = 0;
    bool wide = false;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value)) {
        if (KvValueIsArray(value))
            continue;
        ++count;
        // Any value too long for a 16-bit length widens every length, so
        // that no value is cut.
        KvAutoString text;
        if (!KvValueCopyAsString(value, text.OutRef()))
            return kKvIoStatusError;
        if (text && KvStringGetLength(text) > 65535)
            wide = true;
    }
    // The count must stay below bit 30, which the header uses as the flag for wide lengths.
    if (count >= (1u << 30))
        return kKvIoStatusError;
    // Three entries with one long value among them give 0x40000003.
    KvIoStatus status = KvIoWriteUInt32(count | (wide ? 1u << 30 : 0), handle);
    cursor = 0;
    while (status == kKvIoStatusNormal && KvArrayIterate(array, cursor, key, value)) {
        if (KvValueIsArray(value))
            continue;
        BufferHolder keyBytes;
        uint32_t keyCount = 0;
        if (!KvStringConvertToNative(KvNameGetString(key), keyBytes.bytes, keyCount))
            return kKvIoStatusError;
        // An empty key is written by hand as a length of 1 and a single zero byte.
        if (keyCount == 0) {
            status = KvIoWriteUInt8(1, handle);
            if (status == kKvIoStatusNormal)
                status = KvIoWriteUInt8(0, handle);
        } else {
            status = KvIoWriteCStringRaw(keyBytes.bytes, keyCount, handle, 1, true);
        }
        if (status != kKvIoStatusNormal)
            break;
        KvAutoString text;
        BufferHolder valueBytes;
        uint32_t valueCount = 0;
        // A value that yields no string is written as empty text, so the entry still has both its
        // parts.
        if (!KvValueCopyAsString(value, text.OutRef()) ||
            !KvStringConvertToNative(text ? text.Get() : kKvEmptyString, valueBytes.bytes, valueCount))
            return kKvIoStatusError;
        // All values use the one width the header announced, as the reader picks it once for the
        // whole block.
        status = KvIoWriteCStringRaw(valueBytes.bytes, valueCount, handle, wide ? 4 : 2, false);
    }
    // The writers' different failures all reach the caller as the one error status.
    return status == kKvIoStatusNormal ? status : kKvIoStatusError;
}

KvIoStatus KvArrayLoadLegacy(KvArrayRef array, KvIoHandle *handle, const KvStackFileReadState &state) {
    uint32_t header;
    KvIoStatus status = KvIoReadUInt32(header, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // The low 30 bits are the count and bit 30 selects the width: 0x40000003 means three entries
    // with four-byte value lengths.
    uint32_t count = header & 0x3FFFFFFF;
    uint8_t valueLengthSize = (header & (1u << 30)) != 0 ? 4 : 2;
    for (uint32_t index = 0; index < count; ++index) {
        // The holders live for one round, so each entry's buffers are freed before the next is
        // read, and on the error returns too.
        BufferHolder keyBytes;
        uint32_t keyCount = 0;
        status = KvIoReadCStringRaw(keyBytes.bytes, keyCount, handle, 1, true, true, state);
        if (status != kKvIoStatusNormal)
            return status;
        KvAutoName key;
        if (keyCount == 0)
            key.Retain(kKvEmptyName);
        else if (!KvNameCreateWithNativeChars(keyBytes.bytes, keyCount, key.OutRef()))
            return kKvIoStatusError;
        BufferHolder valueBytes;
        uint32_t valueCount = 0;
        status = KvIoReadCStringRaw(valueBytes.bytes, valueCount, handle, valueLengthSize, false, false, state);
        if (status != kKvIoStatusNormal)
            return status;
        // Every value comes back as a string, since the block keeps no types: a saved number
        // returns as its text.
        KvAutoString value;
        if (valueCount == 0)
            value.Retain(kKvEmptyString);
        else if (!KvStringCreateWithNativeChars(valueBytes.bytes, valueCount, value.OutRef()))
            return kKvIoStatusError;
        // Entries are stored one at a time, so a later failure leaves the earlier ones in the
        // caller's array.
        if (!KvArrayStoreValue(array, true, key, value))
            return kKvIoStatusError;
    }
    return kKvIoStatusNormal;
}
