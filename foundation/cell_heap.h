// The cell heap: where value cells (names, numbers, short strings, array
// headers) live. Cells of up to 128 bytes come from slabs of 2 MB mapped in
// huge pages, one size class a slab, each class with a free list: a cell
// costs no heap header, making and freeing half a million of them costs few
// page faults, and freeing them never makes the heap consolidate. Larger
// cells, and every cell in sanitized builds (whose allocator tracks leaks
// and stale uses), come from the foundation allocator. Not thread-safe:
// values are made and released on the engine thread, as their unlocked
// reference counts already require.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv_cell {

// A zero-filled block of at least `size` bytes.
bool Allocate(size_t size, void *&r_block);
// Frees a block from Allocate.
void Free(void *block);

constexpr size_t kGranule = 16;
constexpr size_t kClassCount = 8;
constexpr size_t kSlabShift = 21;
constexpr size_t kSlabSize = size_t(1) << kSlabShift;

// One reserved address range of slabs; the cell heap is one of these.
class Arena {
public:
    // Reserves `size` bytes of address space (a multiple of the slab size).
    explicit Arena(size_t size);
    ~Arena();
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    bool isReserved() const { return m_base != nullptr; }
    // A zero-filled block of a class, or null when the size has none or
    // the range is full.
    void *allocate(size_t size);
    bool owns(const void *block) const;
    // Frees a block this arena owns.
    void free(void *block);

private:
    struct FreeCell {
        FreeCell *next;
    };
    struct SizeClass {
        FreeCell *free = nullptr;
        char *next = nullptr; // the unused rest of the class's newest slab
        char *end = nullptr;
    };
    bool addSlab(SizeClass &sizeClass, size_t classIndex);

    void *m_mapping = nullptr;
    size_t m_mappingSize = 0;
    char *m_base = nullptr;
    char *m_committed = nullptr; // slabs below this are in use
    size_t m_size = 0;
    SizeClass m_classes[kClassCount];
    uint8_t *m_slabClass = nullptr;
};

} // namespace kv_cell
