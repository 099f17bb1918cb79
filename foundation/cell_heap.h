// The cell heap: where value cells (names, numbers, short strings, array
// headers) live. Cells of up to 128 bytes come from slabs of 2 MB, one size
// class a slab (in huge pages once a class outgrows its first), each slab
// with its own free cells: a cell costs no heap header, making and freeing
// half a million of them costs few page faults, and freeing them never
// makes the heap consolidate. Larger cells, and every cell in sanitized
// builds (whose allocator tracks leaks and stale uses), come from the
// foundation allocator. Not thread-safe: values are made and released on
// the engine thread, as their unlocked reference counts already require.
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

// One reserved address range of slabs; the cell heap is one of these. Each
// slab keeps its own free cells and a count of the cells in use, so that a
// slab whose cells are all freed goes back to the system and can later
// serve any class.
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
    // Slabs holding cells in use.
    uint32_t slabsInUse() const { return m_slabsInUse; }

private:
    // Slabs are numbered from 1, so that a zero-filled table of them is a
    // table of unused slabs; 0 stands for none.
    static constexpr uint32_t kNone = 0;
    struct FreeCell {
        FreeCell *next;
    };
    struct Slab {
        FreeCell *free = nullptr;
        uint32_t live = 0; // cells handed out and not freed
        // Links in the class's list of slabs with free cells, where a slab
        // whose last cell was taken stays until an allocation finds it so
        // (next also in the list of spare slabs).
        uint32_t previous = kNone;
        uint32_t next = kNone;
        uint8_t classIndex = 0;
        bool listed = false;
    };
    struct SizeClass {
        uint32_t partial = kNone; // the first listed slab
        uint32_t carving = kNone; // the slab whose unused rest is [next, end)
        char *next = nullptr;
        char *end = nullptr;
    };
    // The slow way to a cell: past the slabs found empty, else carved.
    [[gnu::noinline]] void *allocateElsewhere(SizeClass &sizeClass, size_t classIndex);
    bool takeSlab(SizeClass &sizeClass, size_t classIndex);
    void list(SizeClass &sizeClass, uint32_t slab);
    void unlist(SizeClass &sizeClass, uint32_t slab);
    void release(uint32_t slab);

    void *m_mapping = nullptr;
    size_t m_mappingSize = 0;
    char *m_base = nullptr;   // where slab 0 would be
    uint32_t m_slabCount = 0; // slabs the range holds
    uint32_t m_committed = 0; // the last slab made usable so far
    uint32_t m_spare = kNone; // slabs given back, usable again
    uint32_t m_slabsInUse = 0;
    SizeClass m_classes[kClassCount];
    Slab *m_slabs = nullptr;
};

} // namespace kv_cell
