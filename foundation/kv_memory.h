// Allocation for every foundation module. A request for zero bytes still
// yields a non-null block; a failure throws the out-of-memory error and
// leaves the out-parameters untouched. Blocks are the C library's (malloc
// and free), so a buffer C code allocated may be handed to an AndRelease
// function, and C code may free one it was handed.
#pragma once

#include "foundation/kv_base.h"

KV_API bool KvMemoryAllocate(size_t size, void **r_block);
KV_API bool KvMemoryAllocateCopy(const void *source, size_t size, void **r_block);
// The old block stays valid when this fails.
KV_API bool KvMemoryReallocate(void *block, size_t new_size, void **r_block);
KV_API void KvMemoryDeallocate(void *block);
// Zero-filled.
KV_API bool KvMemoryNew(size_t size, void **r_block);
KV_API void KvMemoryDelete(void *block);
// A zero fill the compiler may not remove.
KV_API void KvMemoryClearSecure(void *block, size_t size);

// Hash tables: zero-filled blocks whose owner knows their size. A large one
// is mapped on its own, in huge pages where the system has them, so that a
// table of a million entries costs few page faults and TLB misses, and
// freeing it neither walks nor consolidates the heap.
KV_API bool KvMemoryNewTable(size_t size, void **r_block);
// The part beyond the old size is zero-filled; the old block stays valid
// when this fails.
KV_API bool KvMemoryResizeTable(void *block, size_t old_size, size_t new_size, void **r_block);
KV_API void KvMemoryDeleteTable(void *block, size_t size);

// Zero-filled arrays of count x element size bytes.
bool KvMemoryAllocateArrayWithCount(uint32_t count, size_t element_size, void **r_block, uint32_t *r_count);
bool KvMemoryAllocateArray(size_t count, size_t element_size, void **r_block);
// Elements beyond the old count are zero-filled; block and count are unchanged on failure.
bool KvMemoryReallocateArray(size_t new_count, size_t element_size, void **x_block, size_t *x_count);
void KvMemoryDeallocateArray(void *block);

// Typed conveniences over the above.
template <typename T>
inline bool KvMemoryNewArray(size_t count, T *&r_block) {
    void *block;
    if (!KvMemoryAllocateArray(count, sizeof(T), &block))
        return false;
    r_block = static_cast<T *>(block);
    return true;
}

template <typename T>
inline bool KvMemoryResizeArray(size_t new_count, T *&x_block, size_t &x_count) {
    void *block = x_block;
    if (!KvMemoryReallocateArray(new_count, sizeof(T), &block, &x_count))
        return false;
    x_block = static_cast<T *>(block);
    return true;
}
