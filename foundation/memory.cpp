/*
 * Wraps the C heap in calls that return success as a bool, hand the block back through a pointer
 * and raise an out-of-memory error on failure. Output parameters are written only on success.
 * KvMemoryNew and the array calls built on it give zeroed memory, whereas KvMemoryAllocate and
 * KvMemoryReallocate leave new bytes undefined.
 */
#include <cstdlib>
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"

namespace {

// A zero-byte request still yields a block, so success never means null.
size_t EffectiveSize(size_t size) {
    return size == 0 ? 4 : size;
}

bool Fail() {
    return KvErrorThrowOutOfMemory();
}

} // namespace

bool KvMemoryAllocate(size_t size, void **r_block) {
    void *block = malloc(EffectiveSize(size));
    if (block == nullptr)
        return Fail();
    *r_block = block;
    return true;
}

bool KvMemoryAllocateCopy(const void *source, size_t size, void **r_block) {
    void *block;
    if (!KvMemoryAllocate(size, &block))
        return false;
    if (size != 0)
        memcpy(block, source, size);
    *r_block = block;
    return true;
}

bool KvMemoryReallocate(void *block, size_t new_size, void **r_block) {
    void *resized = realloc(block, EffectiveSize(new_size));
    // On failure the old block is still valid and still the caller's.
    if (resized == nullptr)
        return Fail();
    *r_block = resized;
    return true;
}

void KvMemoryDeallocate(void *block) {
    free(block);
}

bool KvMemoryNew(size_t size, void **r_block) {
    void *block = calloc(1, EffectiveSize(size));
    if (block == nullptr)
        return Fail();
    *r_block = block;
    return true;
}

void KvMemoryDelete(void *block) {
    free(block);
}

void KvMemoryClearSecure(void *block, size_t size) {
    // Volatile writes can't be optimised away, as a memset just before a free could be.
    volatile uint8_t *bytes = static_cast<volatile uint8_t *>(block);
    for (size_t i = 0; i < size; i++)
        bytes[i] = 0;
}

bool KvMemoryAllocateArray(size_t count, size_t element_size, void **r_block) {
    // Stops the product from wrapping: with a 64-bit size_t, 2^61 elements of 8 bytes would come
    // to 0 and yield a tiny block.
    if (element_size != 0 && count > SIZE_MAX / element_size)
        return Fail();
    return KvMemoryNew(count * element_size, r_block);
}

bool KvMemoryAllocateArrayWithCount(uint32_t count, size_t element_size, void **r_block, uint32_t *r_count) {
    if (!KvMemoryAllocateArray(count, element_size, r_block))
        return false;
    *r_count = count;
    return true;
}

bool KvMemoryReallocateArray(size_t new_count, size_t element_size, void **x_block, size_t *x_count) {
    if (element_size != 0 && new_count > SIZE_MAX / element_size)
        return Fail();
    void *block;
    if (!KvMemoryReallocate(*x_block, new_count * element_size, &block))
        return false;
    // realloc leaves the grown part undefined, so it is cleared: going from 3 to 5 elements of 8
    // bytes zeroes bytes 24 to 39. This needs the old count, so *x_count is updated afterwards.
    if (new_count > *x_count)
        memset(static_cast<uint8_t *>(block) + *x_count * element_size, 0, (new_count - *x_count) * element_size);
    *x_block = block;
    *x_count = new_count;
    return true;
}

void KvMemoryDeallocateArray(void *block) {
    free(block);
}
