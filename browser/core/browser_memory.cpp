/*
 * Routes the library's blocks through three replaceable hooks and grows the containers' arrays on
 * top of them. The hooks are shared by the whole process and start as malloc, realloc and free. A
 * block may be resized or freed by a hook other than the one that made it, so the three must be
 * replaced as a matching set before any block exists.
 */
#include "browser/core/browser_memory.h"

#include <cstdlib>
#include <cstring>

#include "browser/core/kv_browser.h"

namespace {

// A zero-byte request still gives a block: realloc would free instead.
size_t EffectiveSize(size_t size) {
    return size == 0 ? 1 : size;
}

bool KvBrowserDefaultAllocate(size_t size, void **r_block) {
    void *block = malloc(EffectiveSize(size));
    if (block == nullptr)
        return false;
    *r_block = block;
    return true;
}

// realloc leaves the old block intact on failure, and r_block is not written then.
bool KvBrowserDefaultReallocate(void *block, size_t size, void **r_block) {
    void *resized = realloc(block, EffectiveSize(size));
    if (resized == nullptr)
        return false;
    *r_block = resized;
    return true;
}

KvBrowserAllocator s_allocator = KvBrowserDefaultAllocate;
KvBrowserReallocator s_reallocator = KvBrowserDefaultReallocate;
KvBrowserDeallocator s_deallocator = free;

} // namespace

// Null brings back the default; the other two hooks are unaffected.
void KvBrowserLibrarySetAllocator(KvBrowserAllocator allocator) {
    s_allocator = allocator != nullptr ? allocator : KvBrowserDefaultAllocate;
}

void KvBrowserLibrarySetReallocator(KvBrowserReallocator reallocator) {
    s_reallocator = reallocator != nullptr ? reallocator : KvBrowserDefaultReallocate;
}

void KvBrowserLibrarySetDeallocator(KvBrowserDeallocator deallocator) {
    s_deallocator = deallocator != nullptr ? deallocator : free;
}

bool KvBrowserAllocate(size_t size, void *&r_block) {
    return s_allocator(size, &r_block);
}

bool KvBrowserReallocate(void *block, size_t size, void *&r_block) {
    return s_reallocator(block, size, &r_block);
}

// The hook is never called with null, so a custom one need not handle it.
void KvBrowserDeallocate(void *block) {
    if (block != nullptr)
        s_deallocator(block);
}

void KvBrowserMemoryClear(void *block, size_t size) {
    memset(block, 0, size);
}

// Expects new_count to be at least old_count, as the difference is unsigned. Growing 16-byte
// elements from 2 to 5 asks for 80 bytes and clears 48 from offset 32.
bool KvBrowserGrowArray(void *&x_array, size_t element_size, uint32_t old_count, uint32_t new_count) {
    if (new_count >= kKvBrowserContainerElementLimit)
        return false;
    void *grown;
    if (!KvBrowserReallocate(x_array, size_t(new_count) * element_size, grown))
        return false;
    KvBrowserMemoryClear(static_cast<char *>(grown) + size_t(old_count) * element_size,
                         size_t(new_count - old_count) * element_size);
    x_array = grown;
    return true;
}
