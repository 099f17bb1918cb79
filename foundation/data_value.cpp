// Data values: byte strings with immutable and mutable forms sharing content
// by copy-on-write.
#include <algorithm>
#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/module_lifecycle.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// Stores byte strings and lets copies share their bytes until one of them changes. A value is
// either direct, with a buffer of its own, or indirect, a mutable value that refers to an
// immutable one holding the bytes. Readers go through Direct, which hides the difference, while
// changes call MakeDirect first so that shared bytes are left alone. Copying a mutable value
// usually does the reverse, freezing its content into an immutable value that both sides then use.
// The shared empty value and the table of one-byte values must be set up by KvDataModuleInitialize
// before data is created.
KvDataRef kKvEmptyData = nullptr;

// kIndirectFlag decides which union member is valid: target when set, count and capacity when
// clear. The two overlap in memory, so whatever is still needed from one must be read before the
// other is written.
struct __KvData : __KvValue {
    union {
        struct {
            uint32_t count;
            // The allocated size of a mutable buffer, or 0 if the content is frozen or there is no
            // buffer. Zero does not mean that bytes is null.
            uint32_t capacity;
        };
        // A retained reference to an immutable, direct value, so there is never a second step to
        // follow.
        KvDataRef target;
    };
    // The value's own buffer, freed by DataDestroy; null while the value is indirect.
    uint8_t *bytes;
};

namespace {

constexpr uint32_t kMutableFlag = 1;
// Set only together with kMutableFlag: immutable values are always direct.
constexpr uint32_t kIndirectFlag = 2;
constexpr uint32_t kGrowthStep = 64;

// A table with one slot per byte value, filled by KvDataCopyRange. Each filled slot keeps a
// reference until the module is finalized.
KvDataRef *g_KvSingleByteData = nullptr;

bool CreateSingleByteData(uint8_t byte, KvDataRef &r_data) {
    void *block;
    // The byte is copied to the heap because the new value will later free its buffer.
    if (!KvMemoryAllocateCopy(&byte, 1, &block))
        return false;
    if (!KvDataCreateWithBytesAndRelease(static_cast<uint8_t *>(block), 1, r_data)) {
        KvMemoryDeallocate(block);
        return false;
    }
    return true;
}

bool IsMutable(KvDataRef data) {
    return KvValueHasFlag(data, kMutableFlag);
}

bool IsIndirect(KvDataRef data) {
    return KvValueHasFlag(data, kIndirectFlag);
}

KvDataRef Direct(KvDataRef data) {
    return IsIndirect(data) ? data->target : data;
}

struct ClampedRange {
    uint32_t start;
    uint32_t end;
    uint32_t Length() const { return end - start; }
};

// Cuts a range down to the count without overflow. With a count of 10, offset 5 and length
// 0xFFFFFFFF give 5 to 10, and offset 20 gives the empty range 10 to 10. The end is never before
// the start, so Length cannot wrap.
ClampedRange Clamp(KvIndexRange range, uint32_t count) {
    uint32_t start = std::min(range.offset, count);
    uint32_t room = std::min(range.length, 0xFFFFFFFFu - range.offset);
    uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(range.offset) + room, count));
    return ClampedRange{start, std::max(start, end)};
}

bool CreateCell(uint32_t flags, KvDataRef &r_data) {
    __KvData *data;
    if (!KvValueAllocateCell(kKvValueTypeCodeData, data))
        return false;
    // Only the flags are set here. Callers such as KvDataCreateMutable with a count of 0 rely on
    // the other fields of a new cell being zero.
    data->flags |= flags;
    r_data = data;
    return true;
}

// Freezes a direct mutable value's content: the buffer is trimmed to the
// count and the capacity cleared.
bool TrimBuffer(KvDataRef data) {
    // Both callers deal with an empty value beforehand, so the reallocation below is not asked for
    // zero bytes. If it fails, the value is left as it was.
    if (data->capacity == data->count || data->bytes == nullptr) {
        data->capacity = 0;
        return true;
    }
    void *block;
    if (!KvMemoryReallocate(data->bytes, data->count, &block))
        return false;
    data->bytes = static_cast<uint8_t *>(block);
    data->capacity = 0;
    return true;
}

// Moves a direct mutable value's content into a new immutable value and
// makes the mutable value refer to it.
bool MakeIndirect(KvDataRef data) {
    if (IsIndirect(data))
        return true;
    KvDataRef target;
    // Empty content needs no cell of its own: the buffer is dropped and the shared empty value
    // becomes the target.
    if (data->count == 0) {
        KvMemoryDeallocate(data->bytes);
        target = KvRetain(kKvEmptyData);
    } else {
        // If the cell cannot be made after trimming, the value is still direct and valid; its
        // capacity of 0 just makes the next insertion reallocate.
        if (!TrimBuffer(data) || !CreateCell(0, target))
            return false;
        target->count = data->count;
        // The buffer changes owner without being copied, which is why bytes is cleared below:
        // otherwise both values would free it.
        target->bytes = data->bytes;
    }
    data->bytes = nullptr;
    // This overwrites count and capacity, which were moved to the target above.
    data->target = target;
    KvValueSetFlag(data, kIndirectFlag, true);
    return true;
}

// Before any change: take over or copy the target's content.
bool MakeDirect(KvDataRef data) {
    // A direct value passes straight through, whether it is mutable or not. Callers must
    // themselves make sure that they change only mutable values.
    if (!IsIndirect(data))
        return true;
    KvDataRef target = data->target;
    uint32_t count = target->count;
    uint8_t *bytes = nullptr;
    uint32_t capacity = 0;
    // With a retain count of 1 this value is the target's only holder, so its buffer can be taken
    // instead of copied. The shared empty value and interned values are left intact even then.
    if (KvValueGetRetainCount(target) == 1 && target != kKvEmptyData && !KvValueIsInterned(target)) {
        bytes = target->bytes;
        capacity = target->capacity;
        // Without this, releasing the target below would free the buffer just taken.
        target->bytes = nullptr;
        target->count = 0;
    } else if (count != 0) {
        void *block;
        // A failed copy returns before anything has changed, so the value is still indirect and
        // usable.
        if (!KvMemoryAllocateCopy(target->bytes, count, &block))
            return false;
        bytes = static_cast<uint8_t *>(block);
        capacity = count;
    }
    // Released only now that the bytes have been taken or copied, since this may destroy the
    // target.
    KvValueRelease(target);
    KvValueSetFlag(data, kIndirectFlag, false);
    // Writing the count overwrites the target reference, which has already been released.
    data->count = count;
    data->capacity = capacity;
    data->bytes = bytes;
    return true;
}

// Opens k bytes at offset o, moving the tail up.
bool MakeRoom(KvDataRef data, uint32_t offset, uint32_t k) {
    // The offset must not lie beyond the count. The opened bytes hold leftovers until the caller
    // fills them.
    if (!MakeDirect(data))
        return false;
    // Summed in 64 bits so that passing the 32-bit limit is seen and reported instead of wrapping.
    uint64_t needed = uint64_t(data->count) + k;
    if (needed > 0xFFFFFFFFu)
        return KvErrorThrowOutOfMemory();
    if (data->capacity == 0 || needed > data->capacity) {
        // Rounds up to a multiple of 64: 64 stays 64 and 65 becomes 128. Near the 32-bit limit the
        // rounded value could pass it, hence the cap that follows.
        uint64_t capacity = (needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
        capacity = std::min<uint64_t>(capacity, 0xFFFFFFFFu);
        void *block;
        if (!KvMemoryReallocate(data->bytes, size_t(capacity), &block))
            return false;
        data->bytes = static_cast<uint8_t *>(block);
        data->capacity = uint32_t(capacity);
    }
    // The two areas may overlap, so memmove is needed. With a count of 10, offset 4 and k = 3, six
    // bytes move from 4 to 7.
    memmove(data->bytes + offset + k, data->bytes + offset, data->count - offset);
    data->count += k;
    return true;
}

// Gives an immutable value with the same content, avoiding a copy of the bytes where it can. With
// release, the caller's reference is used up on success but still held on failure.
bool Copy(KvDataRef data, bool release, KvDataRef &r_copy) {
    if (!IsMutable(data)) {
        // An immutable value serves as its own copy; with release, the caller's reference simply
        // passes to the result.
        r_copy = release ? data : KvRetain(data);
        return true;
    }
    if (IsIndirect(data)) {
        r_copy = KvRetain(data->target);
        if (release)
            KvValueRelease(data);
        return true;
    }
    // Nobody else holds the value, so it can turn immutable in place instead of getting a target.
    if (release && KvValueGetRetainCount(data) == 1) {
        if (data->count == 0) {
            KvValueRelease(data);
            r_copy = KvRetain(kKvEmptyData);
            return true;
        }
        if (!TrimBuffer(data))
            return false;
        KvValueSetFlag(data, kMutableFlag, false);
        r_copy = data;
        return true;
    }
    // Others may still hold this value, so it stays mutable and its content moves to a target that
    // it shares with the copy.
    if (!MakeIndirect(data))
        return false;
    r_copy = KvRetain(data->target);
    if (release)
        KvValueRelease(data);
    return true;
}

bool MutableCopy(KvDataRef data, bool release, KvDataRef &r_copy) {
    // The only reference is being given up, so the same cell can serve as the mutable copy,
    // whether direct or indirect. The shared empty value and interned values must not change and
    // take the longer way.
    if (release && KvValueGetRetainCount(data) == 1 && !KvValueIsInterned(data) && data != kKvEmptyData) {
        KvValueSetFlag(data, kMutableFlag, true);
        r_copy = data;
        return true;
    }
    // A mutable source must first freeze its content, because a target has to be immutable.
    if (IsMutable(data) && !MakeIndirect(data))
        return false;
    KvDataRef copy;
    if (!CreateCell(kMutableFlag | kIndirectFlag, copy))
        return false;
    // Direct gives the source itself if it is immutable, and otherwise its target. The bytes are
    // copied only when one side changes.
    copy->target = KvRetain(Direct(data));
    r_copy = copy;
    if (release)
        KvValueRelease(data);
    return true;
}

// Runs a change whose source may share the changed value's bytes: the value
// itself, or its target, which making the value direct may take over.
template <typename Change>
bool WithSource(KvDataRef data, KvDataRef source, Change change) {
    // Unrelated values cannot disturb each other's bytes, so the source pointer can be used as it
    // is.
    if (Direct(source) != Direct(data))
        return change(KvDataGetBytePtr(source), KvDataGetLength(source));
    // The extra reference held here keeps the target's retain count above 1, so MakeDirect copies
    // the bytes instead of taking them. That is what lets a value be appended to itself.
    KvAutoData copy;
    if (!KvDataCopy(source, copy.OutRef()))
        return false;
    return change(KvDataGetBytePtr(copy), KvDataGetLength(copy));
}

bool BytesEqualAt(const uint8_t *bytes, uint32_t position, const uint8_t *needle, uint32_t length) {
    return memcmp(bytes + position, needle, length) == 0;
}

} // namespace

bool KvDataCreateWithBytes(const uint8_t *bytes, uint32_t count, KvDataRef &r_data) {
    // Null or empty input gives the shared empty value, and no cell is allocated.
    if (bytes == nullptr || count == 0) {
        r_data = KvRetain(kKvEmptyData);
        return true;
    }
    void *block;
    if (!KvMemoryAllocateCopy(bytes, count, &block))
        return false;
    if (!KvDataCreateWithBytesAndRelease(static_cast<uint8_t *>(block), count, r_data)) {
        KvMemoryDeallocate(block);
        return false;
    }
    return true;
}

// Takes over the buffer without copying it. It must come from the Kv memory functions, because
// DataDestroy frees it with them, and on failure it still belongs to the caller.
bool KvDataCreateWithBytesAndRelease(uint8_t *bytes, uint32_t count, KvDataRef &r_data) {
    KvDataRef data;
    if (!CreateCell(0, data))
        return false;
    data->count = count;
    data->bytes = bytes;
    r_data = data;
    return true;
}

bool KvDataCreateWithData(KvDataRef &r_data, KvDataRef first, KvDataRef second) {
    KvAutoData data;
    // The copy shares the first value's bytes until the append makes it direct.
    if (!KvDataMutableCopy(first, data.OutRef()) || !KvDataAppend(data, second))
        return false;
    // Take leaves a single reference, so a joined value that is not empty and owns its bytes is
    // frozen in place.
    return KvDataCopyAndRelease(data.Take(), r_data);
}

bool KvDataConvertStringToData(KvStringRef string, KvDataRef &r_data) {
    KvAutoString native;
    if (!KvStringNativeCopy(string, native.OutRef()))
        return false;
    uint32_t length;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(native, length);
    return KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(chars), length, r_data);
}

// The value has length count from the start, not just room for it, and nothing here sets the
// bytes.
bool KvDataCreateMutable(uint32_t count, KvDataRef &r_data) {
    KvDataRef data;
    if (!CreateCell(kMutableFlag, data))
        return false;
    if (count != 0) {
        void *block;
        if (!KvMemoryAllocate(count, &block)) {
            KvValueRelease(data);
            return false;
        }
        data->bytes = static_cast<uint8_t *>(block);
        data->count = count;
        data->capacity = count;
    }
    r_data = data;
    return true;
}

bool KvDataCopy(KvDataRef data, KvDataRef &r_copy) {
    return Copy(data, false, r_copy);
}

bool KvDataCopyAndRelease(KvDataRef data, KvDataRef &r_copy) {
    return Copy(data, true, r_copy);
}

bool KvDataMutableCopy(KvDataRef data, KvDataRef &r_copy) {
    return MutableCopy(data, false, r_copy);
}

bool KvDataMutableCopyAndRelease(KvDataRef data, KvDataRef &r_copy) {
    return MutableCopy(data, true, r_copy);
}

bool KvDataCopyRange(KvDataRef data, KvIndexRange range, KvDataRef &r_copy) {
    ClampedRange clamped = Clamp(range, KvDataGetLength(data));
    if (clamped.Length() == 1) {
        // A reference to the slot, so a newly made value lands in the table, which keeps one
        // reference while the caller gets another.
        KvDataRef &shared = g_KvSingleByteData[KvDataGetBytePtr(data)[clamped.start]];
        if (shared == nullptr && !CreateSingleByteData(KvDataGetBytePtr(data)[clamped.start], shared))
            return false;
        r_copy = KvRetain(shared);
        return true;
    }
    return KvDataCreateWithBytes(KvDataGetBytePtr(data) + clamped.start, clamped.Length(), r_copy);
}

bool KvDataCopyRangeAndRelease(KvDataRef data, KvIndexRange range, KvDataRef &r_copy) {
    // On failure the caller keeps its reference to data.
    if (!KvDataCopyRange(data, range, r_copy))
        return false;
    KvValueRelease(data);
    return true;
}

bool KvDataIsMutable(KvDataRef data) {
    return IsMutable(data);
}

bool KvDataIsEmpty(KvDataRef data) {
    return KvDataGetLength(data) == 0;
}

uint32_t KvDataGetLength(KvDataRef data) {
    return Direct(data)->count;
}

// The pointer holds only until the value is changed or released, and may be null if the value is
// empty.
const uint8_t *KvDataGetBytePtr(KvDataRef data) {
    return Direct(data)->bytes;
}

// The index is not checked and must be below the length.
uint8_t KvDataGetByteAtIndex(KvDataRef data, uint32_t index) {
    return Direct(data)->bytes[index];
}

uint8_t *KvDataGetMutableBytePtr(KvDataRef data) {
    // Gives the value bytes of its own first, so that writing through the pointer cannot alter
    // copies. An empty value may also yield null, so null does not by itself mean failure.
    if (!MakeDirect(data))
        return nullptr;
    return data->bytes;
}

bool KvDataIsEqualTo(KvDataRef left, KvDataRef right) {
    uint32_t count = KvDataGetLength(left);
    return count == KvDataGetLength(right) &&
           (count == 0 || memcmp(KvDataGetBytePtr(left), KvDataGetBytePtr(right), count) == 0);
}

// Orders by unsigned bytes, and a value that is a prefix of the other comes first: "ab" sorts
// before "abc".
int KvDataCompareTo(KvDataRef left, KvDataRef right) {
    uint32_t left_count = KvDataGetLength(left);
    uint32_t right_count = KvDataGetLength(right);
    uint32_t shorter = std::min(left_count, right_count);
    int order = shorter == 0 ? 0 : memcmp(KvDataGetBytePtr(left), KvDataGetBytePtr(right), shorter);
    if (order != 0)
        return order;
    return left_count < right_count ? -1 : (left_count > right_count ? 1 : 0);
}

bool KvDataContains(KvDataRef data, KvDataRef needle) {
    uint32_t count = KvDataGetLength(data);
    uint32_t length = KvDataGetLength(needle);
    if (length > count)
        return false;
    // An empty needle counts as contained here, whereas the two index searches below never find
    // one.
    if (length == 0)
        return true;
    const uint8_t *bytes = KvDataGetBytePtr(data);
    for (uint32_t position = 0; position + length <= count; position++)
        if (BytesEqualAt(bytes, position, KvDataGetBytePtr(needle), length))
            return true;
    return false;
}

bool KvDataBeginsWith(KvDataRef data, KvDataRef prefix) {
    uint32_t length = KvDataGetLength(prefix);
    return length <= KvDataGetLength(data) &&
           (length == 0 || BytesEqualAt(KvDataGetBytePtr(data), 0, KvDataGetBytePtr(prefix), length));
}

bool KvDataEndsWith(KvDataRef data, KvDataRef suffix) {
    uint32_t count = KvDataGetLength(data);
    uint32_t length = KvDataGetLength(suffix);
    return length <= count &&
           (length == 0 || BytesEqualAt(KvDataGetBytePtr(data), count - length, KvDataGetBytePtr(suffix), length));
}

bool KvDataFirstIndexOf(KvDataRef data, KvDataRef needle, KvIndexRange range, uint32_t &r_index) {
    uint32_t count = KvDataGetLength(data);
    ClampedRange clamped = Clamp(range, count);
    uint32_t length = KvDataGetLength(needle);
    if (clamped.Length() == 0 || length == 0 || length > count || length > clamped.Length())
        return false;
    const uint8_t *bytes = KvDataGetBytePtr(data);
    for (uint32_t position = clamped.start; position + length <= clamped.end; position++) {
        if (BytesEqualAt(bytes, position, KvDataGetBytePtr(needle), length)) {
            // The index counts from the start of the range: finding "c" in "abcabc" with offset 3
            // and length 3 gives 2, not 5.
            r_index = position - clamped.start;
            return true;
        }
    }
    // The early return above leaves r_index untouched, so only the returned bool tells whether
    // there was a match.
    r_index = 0;
    return false;
}

bool KvDataLastIndexOf(KvDataRef data, KvDataRef needle, KvIndexRange range, uint32_t &r_index) {
    uint32_t length = KvDataGetLength(needle);
    if (length == 0)
        return false;
    ClampedRange clamped = Clamp(range, KvDataGetLength(data));
    if (clamped.Length() < length)
        return false;
    const uint8_t *bytes = KvDataGetBytePtr(data);
    // Starts one past the last possible position, because the test lowers it before the body runs.
    // For a range of 0 to 6 and a needle of 2, the body sees 4 down to 0 and stops without
    // wrapping below zero.
    for (uint32_t position = clamped.end - length + 1; position-- > clamped.start;) {
        if (BytesEqualAt(bytes, position, KvDataGetBytePtr(needle), length)) {
            r_index = position - clamped.start;
            return true;
        }
    }
    return false;
}

bool KvDataInsertBytes(KvDataRef data, uint32_t offset, const uint8_t *bytes, uint32_t count) {
    // Must come before count is read, which is not valid while the value is indirect.
    if (!MakeDirect(data))
        return false;
    // An offset past the end appends.
    offset = std::min(offset, data->count);
    if (count == 0)
        return true;
    if (!MakeRoom(data, offset, count))
        return false;
    // bytes must not point into this value's own buffer, which MakeRoom may have moved;
    // KvDataInsert guards against that through WithSource.
    memcpy(data->bytes + offset, bytes, count);
    return true;
}

bool KvDataAppendBytes(KvDataRef data, const uint8_t *bytes, uint32_t count) {
    return KvDataInsertBytes(data, KvDataGetLength(data), bytes, count);
}

bool KvDataAppendByte(KvDataRef data, uint8_t byte) {
    return KvDataAppendBytes(data, &byte, 1);
}

bool KvDataPrependBytes(KvDataRef data, const uint8_t *bytes, uint32_t count) {
    return KvDataInsertBytes(data, 0, bytes, count);
}

bool KvDataPrependByte(KvDataRef data, uint8_t byte) {
    return KvDataPrependBytes(data, &byte, 1);
}

bool KvDataInsert(KvDataRef data, uint32_t offset, KvDataRef other) {
    return WithSource(data, other, [&](const uint8_t *bytes, uint32_t count) {
        return KvDataInsertBytes(data, offset, bytes, count);
    });
}

bool KvDataAppend(KvDataRef data, KvDataRef other) {
    return WithSource(data, other, [&](const uint8_t *bytes, uint32_t count) {
        return KvDataAppendBytes(data, bytes, count);
    });
}

bool KvDataPrepend(KvDataRef data, KvDataRef other) {
    return KvDataInsert(data, 0, other);
}

// Resizes the gap first and then writes over it. With 10 bytes and the range 2 to 5, five new
// bytes open two more at offset 5 and fill 2 to 7, while one new byte moves the tail from 5 to 3
// and leaves a count of 8.
bool KvDataReplaceBytes(KvDataRef data, KvIndexRange range, const uint8_t *bytes, uint32_t count) {
    if (!MakeDirect(data))
        return false;
    ClampedRange clamped = Clamp(range, data->count);
    uint32_t removed = clamped.Length();
    if (count > removed) {
        if (!MakeRoom(data, clamped.end, count - removed))
            return false;
    } else if (count < removed) {
        memmove(data->bytes + clamped.start + count, data->bytes + clamped.end, data->count - clamped.end);
        // Only the count shrinks; the buffer keeps its size for later growth.
        data->count -= removed - count;
    }
    // KvDataRemove passes null bytes with a count of 0, so the copy must be skipped then.
    if (count != 0)
        memcpy(data->bytes + clamped.start, bytes, count);
    return true;
}

bool KvDataReplace(KvDataRef data, KvIndexRange range, KvDataRef other) {
    return WithSource(data, other, [&](const uint8_t *bytes, uint32_t count) {
        return KvDataReplaceBytes(data, range, bytes, count);
    });
}

bool KvDataRemove(KvDataRef data, KvIndexRange range) {
    return KvDataReplaceBytes(data, range, nullptr, 0);
}

bool KvDataReverse(KvDataRef data) {
    if (!MakeDirect(data))
        return false;
    std::reverse(data->bytes, data->bytes + data->count);
    return true;
}

bool KvDataPad(KvDataRef data, uint8_t byte, uint32_t count) {
    if (!MakeDirect(data))
        return false;
    uint32_t offset = data->count;
    if (count == 0)
        return true;
    if (!MakeRoom(data, offset, count))
        return false;
    memset(data->bytes + offset, byte, count);
    return true;
}

namespace kv_kind {

// Follows the same flag as the union: an indirect value owns a reference, a direct one a buffer.
void DataDestroy(KvDataRef data) {
    if (IsIndirect(data))
        KvValueRelease(data->target);
    else
        KvMemoryDeallocate(data->bytes);
}

bool DataIsEqualTo(KvDataRef left, KvDataRef right) {
    return KvDataIsEqualTo(left, right);
}

uint32_t DataHash(KvDataRef data) {
    // Hashes the content, so mutable and immutable values with equal bytes hash alike. The hash of
    // a mutable value changes with its bytes.
    return KvHashBytes(KvDataGetBytePtr(data), KvDataGetLength(data));
}

bool DataCopyDescription(KvDataRef data, KvStringRef &r_description) {
    return KvStringFormat(r_description, "<data: %u B>", KvDataGetLength(data));
}

} // namespace kv_kind

bool KvDataModuleInitialize() {
    // Made straight from a cell, because KvDataCreateWithBytes would answer an empty request with
    // this very value.
    if (!CreateCell(0, kKvEmptyData))
        return false;
    // The shared one-byte data are made as they are first asked for.
    return KvMemoryAllocateArray(256, sizeof(KvDataRef), reinterpret_cast<void **>(&g_KvSingleByteData));
}

void KvDataModuleFinalize() {
    // The table may be missing if initialization failed before it was allocated.
    if (g_KvSingleByteData != nullptr) {
        for (uint32_t byte = 0; byte < 256; byte++)
            KvValueRelease(g_KvSingleByteData[byte]);
        KvMemoryDeallocateArray(g_KvSingleByteData);
        g_KvSingleByteData = nullptr;
    }
    KvValueRelease(kKvEmptyData);
    kKvEmptyData = nullptr;
}
