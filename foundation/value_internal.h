// What every kind's module needs of the value core: the header flag layout,
// cell allocation and destruction, and the capacity table shared by the
// unique-value table and arrays.
#pragma once

#include "foundation/kv_base.h"

constexpr uint32_t kKvValueTypeCodeShift = 28;
constexpr uint32_t kKvValueInternedFlag = 1u << 27;
// Bits 0-26 (0-27 for names) belong to the kind.
constexpr uint32_t kKvValueKindFlagsMask = (1u << 27) - 1;

inline __KvValue *KvValueHeader(KvValueRef value) {
    return static_cast<__KvValue *>(value);
}

inline uint32_t KvValueTypeCodeOf(KvValueRef value) {
    return KvValueHeader(value)->flags >> kKvValueTypeCodeShift;
}

inline bool KvValueIsKind(KvValueRef value, uint32_t code) {
    return KvValueTypeCodeOf(value) == code;
}

// True for every kind but names, whose bit 27 is a hash bit.
inline bool KvValueIsInterned(KvValueRef value) {
    return KvValueTypeCodeOf(value) != kKvValueTypeCodeName && (KvValueHeader(value)->flags & kKvValueInternedFlag) != 0;
}

inline bool KvValueHasFlag(KvValueRef value, uint32_t flag) {
    return (KvValueHeader(value)->flags & flag) != 0;
}

inline void KvValueSetFlag(KvValueRef value, uint32_t flag, bool on) {
    if (on)
        KvValueHeader(value)->flags |= flag;
    else
        KvValueHeader(value)->flags &= ~flag;
}

// True when the value's immutable copy is the value itself, so a container
// that freezes its elements has nothing to do for it.
bool KvValueIsFrozen(KvValueRef value);

// A zero-filled cell of at least `size` bytes with reference count 1 and the
// type code set; cells of codes 0-7 come from the recycling pools.
bool KvValueAllocate(uint32_t code, size_t size, KvValueRef *r_value);

template <typename T>
inline bool KvValueAllocateCell(uint32_t code, T *&r_cell) {
    KvValueRef value;
    if (!KvValueAllocate(code, sizeof(T), &value))
        return false;
    r_cell = static_cast<T *>(value);
    return true;
}

// Called by KvValueRelease at the last reference.
void KvValueDestroy(KvValueRef value);

// Free cells waiting in the recycling pool of a code (0 for codes without one).
uint32_t KvValuePoolGetCount(uint32_t code);

// The capacity table: 41 capacities (index 0 is 0, index 40 is 2^32 - 1), and
// beside each the live count at which a table of that capacity must grow.
constexpr uint32_t kKvCapacityIndexCount = 41;
uint32_t KvCapacityForIndex(uint32_t index);
uint32_t KvCapacityThresholdForIndex(uint32_t index);
// The smallest index from 1 whose threshold holds `needed` (0 for 0).
uint32_t KvCapacityIndexForCount(uint32_t needed);
