// Reading foundation values from streams: booleans, numbers, strings, names,
// arrays, sets and tagged values.
#include "foundation/kv_array.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_set.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/stream_internal.h"

namespace {

// Rebuilds values from a binary stream, where counts and integers are big-endian and
// variable-sized data follows its count. The tagged reader picks a reader by the leading byte, and
// arrays call it for each value after reading a name as the key. No tag stands for an array, so
// arrays cannot nest and input cannot drive the recursion deeper. A failure releases what was
// built so far but does not move the stream back.
enum : uint8_t {
    // These numbers are the bytes found in the stream, so changing one changes the format.
    kTagNull = 0,
    kTagTrue = 1,
    kTagFalse = 2,
    kTagInteger = 3,
    kTagString = 4,
    kTagName = 5,
    kTagSet = 6,
};

// The fewest bytes an array entry takes: a key's count and a value's tag.
constexpr uint64_t kSmallestArrayEntry = 5;

} // namespace

KV_API bool KvStreamReadBoolean(KvStreamRef stream, KvBooleanRef &r_value) {
    uint8_t byte = 0;
    if (!KvStreamReadUInt8(stream, byte))
        return false;
    // Any nonzero byte counts as true. The shared constant is retained because the caller receives
    // a reference of its own.
    r_value = static_cast<KvBooleanRef>(KvValueRetain(byte != 0 ? kKvTrue : kKvFalse));
    return true;
}

KV_API bool KvStreamReadNumber(KvStreamRef stream, KvNumberRef &r_number) {
    uint8_t flag = 0;
    if (!KvStreamReadUInt8(stream, flag))
        return false;
    // Zero announces a 4-byte integer; any other flag announces an 8-byte double.
    if (flag == 0) {
        int32_t integer = 0;
        return KvStreamReadInt32(stream, integer) && KvNumberCreateWithInteger(integer, r_number);
    }
    double real = 0;
    return KvStreamReadDouble(stream, real) && KvNumberCreateWithReal(real, r_number);
}

KV_API bool KvStreamReadString(KvStreamRef stream, KvStringRef &r_string) {
    uint32_t count = 0;
    if (!KvStreamReadUInt32(stream, count))
        return false;
    if (count == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);
    void *block = nullptr;
    // The count is in bytes, since native characters take one byte each. A count larger than the
    // stream can hold fails here instead of causing a large allocation.
    if (!KvStreamReadNewBlock(stream, count, block))
        return false;
    if (!KvStringCreateWithNativeCharsAndRelease(static_cast<KvNativeChar *>(block), count, r_string)) {
        // The string takes over the block only on success, so after a failure it still has to be
        // freed here.
        KvMemoryDeallocate(block);
        return false;
    }
    return true;
}

KV_API bool KvStreamReadName(KvStreamRef stream, KvNameRef &r_name) {
    KvStringRef string = nullptr;
    if (!KvStreamReadString(stream, string))
        return false;
    bool made = KvNameCreate(string, r_name);
    // The string is only a step towards the name and is released on success and failure alike.
    KvValueRelease(string);
    return made;
}

KV_API bool KvStreamReadArray(KvStreamRef stream, KvArrayRef &r_array) {
    uint32_t count = 0;
    if (!KvStreamReadUInt32(stream, count))
        return false;
    if (count == 0) {
        r_array = static_cast<KvArrayRef>(KvValueRetain(kKvEmptyArray));
        return true;
    }
    // Refuses impossible counts before the loop: 1000 entries need at least 5000 bytes. The count
    // is widened first because a 32-bit product could wrap and pass the check.
    if (!KvStreamMayHold(stream, uint64_t(count) * kSmallestArrayEntry))
        return false;

    KvArrayRef array = nullptr;
    if (!KvArrayCreateMutable(array))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        KvNameRef key = nullptr;
        KvValueRef value = nullptr;
        // The order follows the stream, key before value, and the first failure stops the chain.
        bool stored = KvStreamReadName(stream, key) && KvStreamReadValue(stream, value) &&
                      KvArrayStoreValue(array, true, key, value);
        // Both references are dropped after every entry, stored or not. They start as null in each
        // round, so an entry that fails early does not release the previous one's again.
        KvValueRelease(key);
        KvValueRelease(value);
        if (!stored) {
            KvValueRelease(array);
            return false;
        }
    }
    return KvArrayCopyAndRelease(array, r_array);
}

KV_API bool KvStreamReadSet(KvStreamRef stream, KvSetRef &r_set) {
    uint32_t count = 0;
    if (!KvStreamReadUInt32(stream, count))
        return false;
    if (count == 0)
        return KvSetCreateWithIndices(nullptr, 0, r_set);
    void *block = nullptr;
    // The count is in 32-bit limbs, not set members: 3 limbs take 12 bytes. It is widened before
    // multiplying so that a large count cannot wrap.
    if (!KvStreamReadNewBlock(stream, uint64_t(count) * sizeof(uint32_t), block))
        return false;
    if (!KvSetCreateWithLimbsAndRelease(static_cast<uint32_t *>(block), count, r_set)) {
        KvMemoryDeallocate(block);
        return false;
    }
    return true;
}

KV_API bool KvStreamReadValue(KvStreamRef stream, KvValueRef &r_value) {
    uint8_t tag = 0;
    if (!KvStreamReadUInt8(stream, tag))
        return false;
    switch (tag) {
    case kTagNull:
        r_value = KvValueRetain(kKvNull);
        return true;
    case kTagTrue:
        r_value = KvValueRetain(kKvTrue);
        return true;
    case kTagFalse:
        r_value = KvValueRetain(kKvFalse);
        return true;
    case kTagInteger: {
        int32_t integer = 0;
        KvNumberRef number = nullptr;
        if (!KvStreamReadInt32(stream, integer) || !KvNumberCreateWithInteger(integer, number))
            return false;
        // The reference made by the reader passes straight to the caller, so it is neither
        // retained nor released here; the other tagged cases do the same.
        r_value = number;
        return true;
    }
    case kTagString: {
        KvStringRef string = nullptr;
        if (!KvStreamReadString(stream, string))
            return false;
        r_value = string;
        return true;
    }
    case kTagName: {
        KvNameRef name = nullptr;
        if (!KvStreamReadName(stream, name))
            return false;
        r_value = name;
        return true;
    }
    case kTagSet: {
        KvSetRef set = nullptr;
        if (!KvStreamReadSet(stream, set))
            return false;
        r_value = set;
        return true;
    }
    default:
        // An unknown tag fails because its length cannot be known, which leaves no way to find the
        // next item.
        return false;
    }
}
