// Table blocks: small ones from the heap, large ones mapped on their own.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_LEAK_CHECKED 1
#endif
#ifdef KV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Below this a table shares the heap: a mapping of its own would cost more
// in system calls than it saves. At and above it the heap allocator would
// first consolidate every small block freed since it last did, which after
// the release of a large array is hundreds of thousands of them.
constexpr size_t kMappedTableSize = size_t(64) << 10;

// From this size on a table takes whole huge pages, aligned to them: the
// system backs only aligned huge-page ranges with huge pages, and an
// unaligned table of some megabytes would fault in most of its pages 4 KB
// at a time, each fault a trap and each page a TLB entry of its own.
constexpr size_t kHugePageSize = size_t(2) << 20;
constexpr size_t kHugeTableSize = kHugePageSize / 2;

bool IsHuge(size_t size) { return size >= kHugeTableSize; }

size_t MappedLength(size_t size) {
    size_t page = IsHuge(size) ? kHugePageSize : 4096;
    return (size + page - 1) & ~(page - 1);
}

bool IsMapped(size_t size) { return size >= kMappedTableSize; }

// Address space of that length at a huge-page boundary: a larger mapping
// trimmed at both ends.
void *MapAligned(size_t length) {
    size_t padded = length + kHugePageSize;
    void *mapped = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return MAP_FAILED;
    uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t aligned = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
    if (aligned != start)
        munmap(mapped, aligned - start);
    size_t tail = (start + padded) - (aligned + length);
    if (tail != 0)
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    return reinterpret_cast<void *>(aligned);
}

// The leak checker scans mapped tables for the values they hold, as it
// scans heap blocks.
void Watch(void *block, size_t length) {
#ifdef KV_LEAK_CHECKED
    __lsan_register_root_region(block, length);
#else
    (void)block;
    (void)length;
#endif
}

void Unwatch(void *block, size_t length) {
#ifdef KV_LEAK_CHECKED
    __lsan_unregister_root_region(block, length);
#else
    (void)block;
    (void)length;
#endif
}

bool Map(size_t size, void **r_block) {
    size_t length = MappedLength(size);
    void *block = IsHuge(size) ? MapAligned(length)
                               : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return KvErrorThrowOutOfMemory();
#ifdef MADV_HUGEPAGE
    madvise(block, length, MADV_HUGEPAGE);
#endif
    Watch(block, length);
    *r_block = block;
    return true;
}

void Unmap(void *block, size_t size) {
    size_t length = MappedLength(size);
    Unwatch(block, length);
    munmap(block, length);
}

// Moves the pages rather than their bytes: growing copies and clears
// nothing that was there, and the new part comes zero-filled. A table that
// cannot grow where it is moves to a huge-page boundary when it is huge.
bool Remap(void *block, size_t oldSize, size_t newSize, void **r_block) {
    size_t oldLength = MappedLength(oldSize);
    size_t newLength = MappedLength(newSize);
    bool aligned = (reinterpret_cast<uintptr_t>(block) & (kHugePageSize - 1)) == 0;
    void *moved = aligned || !IsHuge(newSize) ? mremap(block, oldLength, newLength, 0) : MAP_FAILED;
    if (moved == MAP_FAILED && IsHuge(newSize)) {
        void *destination = MapAligned(newLength);
        if (destination != MAP_FAILED) {
            moved = mremap(block, oldLength, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, destination);
            if (moved == MAP_FAILED)
                munmap(destination, newLength);
        }
    }
    // Anywhere, when no aligned place could be had.
    if (moved == MAP_FAILED)
        moved = mremap(block, oldLength, newLength, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return KvErrorThrowOutOfMemory();
    Unwatch(block, oldLength);
    Watch(moved, newLength);
    // What a shrink keeps beyond the new size must read as zero when the
    // table grows again.
    if (newSize < oldSize)
        memset(static_cast<char *>(moved) + newSize, 0, newLength - newSize);
    *r_block = moved;
    return true;
}

} // namespace

bool KvMemoryNewTable(size_t size, void **r_block) {
    if (IsMapped(size))
        return Map(size, r_block);
    return KvMemoryNew(size, r_block);
}

bool KvMemoryResizeTable(void *block, size_t old_size, size_t new_size, void **r_block) {
    if (!IsMapped(old_size) && !IsMapped(new_size)) {
        if (!KvMemoryReallocate(block, new_size, r_block))
            return false;
        if (new_size > old_size)
            memset(static_cast<char *>(*r_block) + old_size, 0, new_size - old_size);
        return true;
    }
    if (IsMapped(old_size) && IsMapped(new_size))
        return Remap(block, old_size, new_size, r_block);
    void *resized;
    if (!KvMemoryNewTable(new_size, &resized))
        return false;
    memcpy(resized, block, old_size < new_size ? old_size : new_size);
    KvMemoryDeleteTable(block, old_size);
    *r_block = resized;
    return true;
}

void KvMemoryDeleteTable(void *block, size_t size) {
    if (block == nullptr)
        return;
    if (IsMapped(size))
        Unmap(block, size);
    else
        KvMemoryDelete(block);
}
