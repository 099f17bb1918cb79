// The cell heap's arena: blocks by size class, zero-filled, reused after a
// free, spread over slabs, and sizes it has no class for left to the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "foundation/cell_heap.h"
#include "foundation/kv_memory.h"

namespace {

using kv_cell::Arena;

// Exercises the arena through its public calls: blocks are taken, filled with a known pattern,
// freed and taken again, and the addresses, contents and slab counts are compared. Each test
// builds an arena of its own, sized in whole slabs, so the slab where a block lands can be worked
// out from the number of blocks before it. The last test goes through the heap's own Allocate and
// Free instead, which also serve sizes the arena declines.
constexpr size_t kArenaSize = 8 * kv_cell::kSlabSize;

bool AllZero(const void *block, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(CellArena, BlocksAreZeroFilledAlignedAndReusedAfterAFree) {
    Arena arena(kArenaSize);
    ASSERT_TRUE(arena.isReserved());
    void *first = arena.allocate(40);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) % kv_cell::kGranule);
    EXPECT_TRUE(arena.owns(first));
    // The request was for 40 bytes, but the block is checked and then filled to 48, the class size
    // it is rounded up to.
    EXPECT_TRUE(AllZero(first, 48));
    // Dirties the block so that the zero check after reuse can only pass if the arena cleared it.
    memset(first, 0xAB, 48);
    arena.free(first);
    // 33 rounds up to 48 just as 40 did, so both requests draw on the same class.
    void *again = arena.allocate(33);
    EXPECT_EQ(first, again) << "a freed block of the class comes back first";
    EXPECT_TRUE(AllZero(again, 48)) << "a reused block is cleared";
    void *other = arena.allocate(16);
    EXPECT_NE(nullptr, other);
    EXPECT_NE(again, other);
    int outside = 0;
    EXPECT_FALSE(arena.owns(&outside));
}

TEST(CellArena, SizesWithoutAClassAreLeftToTheCaller) {
    Arena arena(kArenaSize);
    // 128 is the largest class, so 129 is refused even though the arena is empty. Zero is no
    // refusal: it still gets a block.
    EXPECT_EQ(nullptr, arena.allocate(129));
    EXPECT_NE(nullptr, arena.allocate(128));
    EXPECT_NE(nullptr, arena.allocate(0));
}

TEST(CellArena, BlocksOfEveryClassStayApartAcrossSlabs) {
    Arena arena(kArenaSize);
    // More 128-byte blocks than one slab holds, and small ones between.
    size_t count = kv_cell::kSlabSize / 128 + 100;
    std::vector<unsigned char *> large, small;
    for (size_t i = 0; i < count; i++) {
        unsigned char *block = static_cast<unsigned char *>(arena.allocate(128));
        ASSERT_NE(nullptr, block) << i;
        // The fill runs from 1 to 128 and then repeats (i = 127 gives 128, i = 128 gives 1). It is
        // never zero, so a block cleared by mistake shows up.
        memset(block, int(i & 0x7F) + 1, 128);
        large.push_back(block);
        if (i % 64 == 0) {
            unsigned char *tiny = static_cast<unsigned char *>(arena.allocate(8));
            ASSERT_NE(nullptr, tiny);
            // Writes 16 bytes to an 8-byte request, the size of the class it falls in. 0xFF lies
            // outside the large blocks' patterns, so a small block laid over the start of a large
            // one is noticed.
            memset(tiny, 0xFF, 16);
            small.push_back(tiny);
        }
    }
    std::set<unsigned char *> distinct(large.begin(), large.end());
    EXPECT_EQ(count, distinct.size());
    for (size_t i = 0; i < count; i++)
        ASSERT_EQ(int(i & 0x7F) + 1, large[i][0]) << i;
    for (unsigned char *block : large)
        arena.free(block);
    for (unsigned char *tiny : small)
        arena.free(tiny);
    // Freed and made again: as many distinct blocks, each cleared.
    std::set<void *> again;
    for (size_t i = 0; i < count; i++) {
        void *block = arena.allocate(128);
        ASSERT_NE(nullptr, block) << i;
        ASSERT_TRUE(AllZero(block, 128)) << i;
        // The set drops duplicates, so a cell handed out twice leaves it smaller than count.
        again.insert(block);
    }
    EXPECT_EQ(count, again.size());
}

TEST(CellArena, AFullRangeAnswersNull) {
    Arena arena(kv_cell::kSlabSize);
    // Expects the whole slab to be cells: any bookkeeping kept inside it would make the last of
    // these allocations fail.
    size_t fits = kv_cell::kSlabSize / 64;
    for (size_t i = 0; i < fits; i++)
        ASSERT_NE(nullptr, arena.allocate(64)) << i;
    EXPECT_EQ(nullptr, arena.allocate(64));
    EXPECT_EQ(nullptr, arena.allocate(16)) << "no slab is left for another class";
}

TEST(CellArena, ASlabWhoseCellsAreAllFreedServesAnotherClass) {
    Arena arena(2 * kv_cell::kSlabSize);
    size_t perSlab = kv_cell::kSlabSize / 128;
    std::vector<unsigned char *> first;
    // Fills the first slab exactly, so the next 128-byte block has to open the second one.
    for (size_t i = 0; i < perSlab; i++) {
        first.push_back(static_cast<unsigned char *>(arena.allocate(128)));
        ASSERT_NE(nullptr, first.back());
        memset(first.back(), 0xCD, 128);
    }
    unsigned char *second = static_cast<unsigned char *>(arena.allocate(128));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2u, arena.slabsInUse());
    for (unsigned char *block : first)
        arena.free(block);
    EXPECT_EQ(1u, arena.slabsInUse()) << "the emptied slab is given back";
    // Both slabs had been taken by the 128-byte class, so this 16-byte block can only come from
    // the slab just given back.
    void *small = arena.allocate(16);
    ASSERT_NE(nullptr, small) << "the slab given back is used again";
    EXPECT_EQ(2u, arena.slabsInUse());
    // The old cells were filled with 0xCD, so clearing has to hold across a change of class too.
    EXPECT_TRUE(AllZero(small, 16));
    // This frees the only live cell of the second slab, yet the slab is kept because new cells are
    // still being cut from it.
    arena.free(second);
    EXPECT_EQ(2u, arena.slabsInUse()) << "the slab still being carved stays";
    EXPECT_EQ(second, arena.allocate(120));
}

// A slab whose last free cell is taken stays listed until an allocation
// finds it empty: cells still come from the right slab, and the slab still
// goes back when its cells are all freed.
TEST(CellArena, ASlabEmptiedByAllocationServesAgainOnlyWhenFreed) {
    Arena arena(3 * kv_cell::kSlabSize);
    size_t perSlab = kv_cell::kSlabSize / 128;
    std::vector<void *> first;
    for (size_t i = 0; i < perSlab; i++) {
        first.push_back(arena.allocate(128));
        ASSERT_NE(nullptr, first.back());
    }
    // The first slab is full, so this block opens a second slab, which becomes the one being
    // carved.
    void *carved = arena.allocate(128);
    ASSERT_NE(nullptr, carved);
    std::set<void *> firstSlab(first.begin(), first.end());
    arena.free(first[0]);
    EXPECT_EQ(first[0], arena.allocate(128)) << "the freed cell comes back";
    // The first slab's single free cell has just been taken again, so this block must come from
    // the carved slab.
    void *next = arena.allocate(128);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(0u, firstSlab.count(next)) << "the emptied slab has nothing more to give";
    EXPECT_NE(carved, next);
    arena.free(first[5]);
    EXPECT_EQ(first[5], arena.allocate(128)) << "a cell freed into it again is found";
    // Cells 0 and 5 were freed and handed out again at the same addresses, so each pointer in the
    // list is live and is freed once here.
    for (void *block : first)
        arena.free(block);
    EXPECT_EQ(1u, arena.slabsInUse()) << "the emptied slab is given back";
    void *small = arena.allocate(16);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(2u, arena.slabsInUse());
    EXPECT_TRUE(AllZero(small, 16));
}

TEST(CellHeap, CellsOfAnySizeComeAndGo) {
    // The sizes lie on both sides of the arena's 128-byte limit. Allocate must succeed and zero
    // the block either way, and Free gets only the pointer, with no size to tell the two kinds
    // apart.
    for (size_t size : {size_t(1), size_t(48), size_t(128), size_t(129), size_t(4096)}) {
        void *block = nullptr;
        ASSERT_TRUE(kv_cell::Allocate(size, block)) << size;
        EXPECT_TRUE(AllZero(block, size)) << size;
        kv_cell::Free(block);
    }
}

} // namespace
