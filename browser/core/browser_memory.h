// The library's allocation: every block of its objects and containers comes
// from the installed hooks (the C library's heap by default) and goes back
// through them.
#pragma once

#include <cstddef>
#include <cstdint>

// Containers hold fewer elements than this, so that a byte size of 16-byte
// elements never wraps in 32 bits.
constexpr uint32_t kKvBrowserContainerElementLimit = uint32_t(1) << 28;

bool KvBrowserAllocate(size_t size, void *&r_block);
// The old block stays valid when this fails; a null block allocates.
bool KvBrowserReallocate(void *block, size_t size, void *&r_block);
void KvBrowserDeallocate(void *block);
void KvBrowserMemoryClear(void *block, size_t size);

// Grows an array of element_size-byte elements from old_count to new_count,
// the new elements zero-filled; the array is unchanged on failure.
bool KvBrowserGrowArray(void *&x_array, size_t element_size, uint32_t old_count, uint32_t new_count);
