// The cell heap: size classes of 16 to 128 bytes carved from 2 MB slabs of
// one reserved address range, so that a block's class is found from its
// address alone.
#include "foundation/cell_heap.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "foundation/kv_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_CELLS_FROM_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_CELLS_FROM_MALLOC 1
#endif

namespace kv_cell {

namespace {

size_t ClassIndexFor(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

} // namespace

Arena::Arena(size_t size) {
    // Address space only: slabs are committed one at a time as classes fill.
    size_t mappingSize = size + kSlabSize;
    void *range = mmap(nullptr, mappingSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return;
    m_slabClass = new (std::nothrow) uint8_t[size / kSlabSize]();
    if (m_slabClass == nullptr) {
        munmap(range, mappingSize);
        return;
    }
    m_mapping = range;
    m_mappingSize = mappingSize;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(range) + kSlabSize - 1) & ~(kSlabSize - 1);
    m_base = reinterpret_cast<char *>(aligned);
    m_committed = m_base;
    m_size = size;
}

Arena::~Arena() {
    if (m_mapping != nullptr)
        munmap(m_mapping, m_mappingSize);
    delete[] m_slabClass;
}

bool Arena::addSlab(SizeClass &sizeClass, size_t classIndex) {
    char *slab = m_committed;
    if (slab + kSlabSize > m_base + m_size || mprotect(slab, kSlabSize, PROT_READ | PROT_WRITE) != 0)
        return false;
#ifdef MADV_HUGEPAGE
    madvise(slab, kSlabSize, MADV_HUGEPAGE);
#endif
    m_committed += kSlabSize;
    m_slabClass[size_t(slab - m_base) >> kSlabShift] = uint8_t(classIndex);
    sizeClass.next = slab;
    sizeClass.end = slab + kSlabSize;
    return true;
}

void *Arena::allocate(size_t size) {
    size_t index = ClassIndexFor(size);
    if (index >= kClassCount || m_base == nullptr)
        return nullptr;
    SizeClass &sizeClass = m_classes[index];
    size_t bytes = (index + 1) * kGranule;
    if (FreeCell *cell = sizeClass.free) {
        sizeClass.free = cell->next;
        memset(static_cast<void *>(cell), 0, bytes);
        return cell;
    }
    // Fresh slab memory is zero already.
    if (size_t(sizeClass.end - sizeClass.next) < bytes && !addSlab(sizeClass, index))
        return nullptr;
    void *block = sizeClass.next;
    sizeClass.next += bytes;
    return block;
}

bool Arena::owns(const void *block) const {
    const char *at = static_cast<const char *>(block);
    return at >= m_base && at < m_committed;
}

void Arena::free(void *block) {
    size_t index = m_slabClass[size_t(static_cast<char *>(block) - m_base) >> kSlabShift];
    FreeCell *cell = static_cast<FreeCell *>(block);
    cell->next = m_classes[index].free;
    m_classes[index].free = cell;
}

namespace {

#ifndef KV_CELLS_FROM_MALLOC
// Made on first use and never destroyed: cells may be released by static
// destructors after every other object of the foundation is gone. 16 GB
// holds a hundred million cells and stays within what tools such as
// valgrind let a program reserve.
Arena &TheHeap() {
    static Arena *heap = new Arena(size_t(16) << 30);
    return *heap;
}
#endif

} // namespace

bool Allocate(size_t size, void *&r_block) {
#ifndef KV_CELLS_FROM_MALLOC
    if (void *block = TheHeap().allocate(size)) {
        r_block = block;
        return true;
    }
#endif
    return KvMemoryNew(size, &r_block);
}

void Free(void *block) {
#ifndef KV_CELLS_FROM_MALLOC
    Arena &heap = TheHeap();
    if (heap.owns(block)) {
        heap.free(block);
        return;
    }
#endif
    KvMemoryDelete(block);
}

} // namespace kv_cell
