// The cell heap: size classes of 16 to 128 bytes carved from 2 MB slabs of
// one reserved address range, so that a block's class is found from its
// address alone.
#include "foundation/cell_heap.h"

#include <sys/mman.h>

#include <cstring>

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

// Clears a reused cell by stores of its class's size: memset of a size known
// only at run time is a string instruction, slow to start for so few bytes.
inline void ClearCell(void *cell, size_t index) {
    switch (index) {
    case 0:
        memset(cell, 0, 16);
        return;
    case 1:
        memset(cell, 0, 32);
        return;
    case 2:
        memset(cell, 0, 48);
        return;
    case 3:
        memset(cell, 0, 64);
        return;
    case 4:
        memset(cell, 0, 80);
        return;
    case 5:
        memset(cell, 0, 96);
        return;
    case 6:
        memset(cell, 0, 112);
        return;
    default:
        memset(cell, 0, 128);
        return;
    }
}

} // namespace

Arena::Arena(size_t size) {
    // Address space only: slabs are committed one at a time as classes fill.
    size_t mappingSize = size + kSlabSize;
    void *range = mmap(nullptr, mappingSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return;
    uint32_t count = uint32_t(size / kSlabSize);
    // Zero-filled pages the system maps as the slabs are first used.
    void *table;
    if (!KvMemoryNewTable((size_t(count) + 1) * sizeof(Slab), &table)) {
        munmap(range, mappingSize);
        return;
    }
    m_slabs = static_cast<Slab *>(table);
    m_mapping = range;
    m_mappingSize = mappingSize;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(range) + kSlabSize - 1) & ~(kSlabSize - 1);
    m_base = reinterpret_cast<char *>(aligned) - kSlabSize;
    m_slabCount = count;
}

Arena::~Arena() {
    if (m_mapping != nullptr)
        munmap(m_mapping, m_mappingSize);
    KvMemoryDeleteTable(m_slabs, (size_t(m_slabCount) + 1) * sizeof(Slab));
}

bool Arena::takeSlab(SizeClass &sizeClass, size_t classIndex) {
    uint32_t slab = m_spare;
    if (slab != kNone) {
        // Given back with MADV_DONTNEED: its pages come back zero.
        m_spare = m_slabs[slab].next;
    } else {
        if (m_committed == m_slabCount)
            return false;
        slab = ++m_committed;
        char *start = m_base + size_t(slab) * kSlabSize;
        if (mprotect(start, kSlabSize, PROT_READ | PROT_WRITE) != 0)
            return false;
#ifdef MADV_HUGEPAGE
        // A class's first slab fills 4 KB page by page: a huge page would
        // cost a small program 2 MB of memory to zero for each class. A
        // class that needs more slabs is a large workload, which huge pages
        // spare most of its page faults and TLB misses.
        if (sizeClass.carving != kNone)
            madvise(start, kSlabSize, MADV_HUGEPAGE);
#endif
    }
    m_slabs[slab] = Slab();
    m_slabs[slab].classIndex = uint8_t(classIndex);
    m_slabsInUse++;
    sizeClass.carving = slab;
    sizeClass.next = m_base + size_t(slab) * kSlabSize;
    sizeClass.end = sizeClass.next + kSlabSize;
    return true;
}

void Arena::list(SizeClass &sizeClass, uint32_t slab) {
    Slab &entry = m_slabs[slab];
    entry.previous = kNone;
    entry.next = sizeClass.partial;
    if (sizeClass.partial != kNone)
        m_slabs[sizeClass.partial].previous = slab;
    sizeClass.partial = slab;
    entry.listed = true;
}

void Arena::unlist(SizeClass &sizeClass, uint32_t slab) {
    Slab &entry = m_slabs[slab];
    if (entry.previous != kNone)
        m_slabs[entry.previous].next = entry.next;
    else
        sizeClass.partial = entry.next;
    if (entry.next != kNone)
        m_slabs[entry.next].previous = entry.previous;
    entry.previous = entry.next = kNone;
    entry.listed = false;
}

void Arena::release(uint32_t slab) {
    madvise(m_base + size_t(slab) * kSlabSize, kSlabSize, MADV_DONTNEED);
    m_slabs[slab] = Slab();
    m_slabs[slab].next = m_spare;
    m_spare = slab;
    m_slabsInUse--;
}

void *Arena::allocate(size_t size) {
    size_t index = ClassIndexFor(size);
    if (index >= kClassCount || m_base == nullptr)
        return nullptr;
    SizeClass &sizeClass = m_classes[index];
    if (sizeClass.partial != kNone) {
        Slab &entry = m_slabs[sizeClass.partial];
        if (FreeCell *cell = entry.free) {
            entry.free = cell->next;
            entry.live++;
            ClearCell(cell, index);
            return cell;
        }
    }
    return allocateElsewhere(sizeClass, index);
}

void *Arena::allocateElsewhere(SizeClass &sizeClass, size_t index) {
    // A slab whose last free cell was taken stays listed until it is found
    // empty here: a cell made and freed in turn (a variable's value replaced
    // on every pass) then neither unlists nor lists its slab each time.
    while (sizeClass.partial != kNone) {
        uint32_t slab = sizeClass.partial;
        Slab &entry = m_slabs[slab];
        FreeCell *cell = entry.free;
        if (cell == nullptr) {
            unlist(sizeClass, slab);
            continue;
        }
        entry.free = cell->next;
        entry.live++;
        ClearCell(cell, index);
        return cell;
    }
    // Fresh slab memory is zero already.
    size_t bytes = (index + 1) * kGranule;
    if (size_t(sizeClass.end - sizeClass.next) < bytes && !takeSlab(sizeClass, index))
        return nullptr;
    void *block = sizeClass.next;
    sizeClass.next += bytes;
    m_slabs[sizeClass.carving].live++;
    return block;
}

bool Arena::owns(const void *block) const {
    const char *at = static_cast<const char *>(block);
    return at >= m_base + kSlabSize && at < m_base + (size_t(m_committed) + 1) * kSlabSize;
}

void Arena::free(void *block) {
    uint32_t slab = uint32_t(size_t(static_cast<char *>(block) - m_base) >> kSlabShift);
    Slab &entry = m_slabs[slab];
    SizeClass &sizeClass = m_classes[entry.classIndex];
    FreeCell *cell = static_cast<FreeCell *>(block);
    cell->next = entry.free;
    entry.free = cell;
    entry.live--;
    // The slab still being carved stays, so that one cell made and freed
    // over and over does not give a slab back each time.
    if (entry.live == 0 && slab != sizeClass.carving) {
        if (entry.listed)
            unlist(sizeClass, slab);
        release(slab);
        return;
    }
    if (!entry.listed)
        list(sizeClass, slab);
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
