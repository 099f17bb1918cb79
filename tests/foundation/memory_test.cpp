// The allocators: the zero-size rule, zero fills, array resizing and the
// out-of-memory path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"

namespace {

// Gives the allocators one signature, so a single loop can run them all. Each wrapper below fixes
// the size at zero.
typedef bool (*ZeroSizeAllocator)(void **r_block);

bool AllocateNothing(void **r_block) {
    return KvMemoryAllocate(0, r_block);
}
bool NewNothing(void **r_block) {
    return KvMemoryNew(0, r_block);
}
// A null source is allowed because there is nothing to copy.
bool CopyNothing(void **r_block) {
    return KvMemoryAllocateCopy(nullptr, 0, r_block);
}
// With no old block, reallocation acts as a fresh allocation.
bool ReallocateNothing(void **r_block) {
    return KvMemoryReallocate(nullptr, 0, r_block);
}
bool ArrayOfNothing(void **r_block) {
    return KvMemoryAllocateArray(0, 8, r_block);
}

TEST(Memory, ZeroByteRequestsGiveUsableBlocks) {
    const struct {
        const char *name;
        ZeroSizeAllocator allocate;
    } cases[] = {
        {"allocate", AllocateNothing}, {"new", NewNothing},          {"copy", CopyNothing},
        {"reallocate", ReallocateNothing}, {"array", ArrayOfNothing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        void *block = nullptr;
        ASSERT_TRUE(c.allocate(&block));
        ASSERT_NE(block, nullptr);
        // The four bytes behind a zero-byte block are ours to touch.
        memset(block, 0xAB, 4);
        // The same call frees the blocks of all five allocators, the array one included.
        KvMemoryDeallocate(block);
        EXPECT_FALSE(KvErrorIsPending());
    }
}

TEST(Memory, NewZeroFillsAndCopyCopies) {
    void *block;
    ASSERT_TRUE(KvMemoryNew(64, &block));
    const uint8_t zeros[64] = {};
    EXPECT_EQ(memcmp(block, zeros, 64), 0);
    KvMemoryDelete(block);

    const char source[] = "halvex";
    // sizeof counts the terminator, so seven bytes are copied and the block can be compared as a C
    // string.
    ASSERT_TRUE(KvMemoryAllocateCopy(source, sizeof source, &block));
    EXPECT_STREQ(static_cast<char *>(block), "halvex");

    // Growing keeps the old bytes.
    void *grown;
    ASSERT_TRUE(KvMemoryReallocate(block, 4096, &grown));
    EXPECT_STREQ(static_cast<char *>(grown), "halvex");
    // Only the grown block is freed: a successful reallocation takes over the old one, whose
    // pointer must not be used again.
    KvMemoryDeallocate(grown);
}

TEST(Memory, ClearSecureZeroesExactlyTheRange) {
    uint8_t bytes[8];
    memset(bytes, 0xFF, sizeof bytes);
    // Clears bytes 2 to 5. The 0xFF bytes left on both sides would reveal a write outside the
    // range.
    KvMemoryClearSecure(bytes + 2, 4);
    const uint8_t expected[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
}

TEST(Memory, AllocateArrayWithCountZeroFillsAndReportsTheCount) {
    void *block;
    uint32_t count = 0;
    ASSERT_TRUE(KvMemoryAllocateArrayWithCount(5, sizeof(uint32_t), &block, &count));
    EXPECT_EQ(count, 5u);
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(static_cast<uint32_t *>(block)[i], 0u);
    KvMemoryDeallocateArray(block);
}

TEST(Memory, ReallocateArrayZeroFillsOnlyTheNewElements) {
    const struct {
        size_t from;
        size_t to;
    } cases[] = {{3, 5}, {5, 3}, {0, 4}, {4, 0}, {4, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        uint32_t *elements;
        ASSERT_TRUE(KvMemoryNewArray(c.from, elements));
        // The old elements are nonzero so they can't be mistaken for zero fill: 3 to 5 must give
        // 100, 101, 102, 0, 0.
        for (size_t i = 0; i < c.from; i++)
            elements[i] = uint32_t(100 + i);
        size_t count = c.from;
        // The pointer and the count are both read and updated: the old count tells the call where
        // the zero fill begins.
        ASSERT_TRUE(KvMemoryResizeArray(c.to, elements, count));
        EXPECT_EQ(count, c.to);
        for (size_t i = 0; i < c.to; i++)
            EXPECT_EQ(elements[i], i < c.from ? uint32_t(100 + i) : 0u) << "element " << i;
        // An array resized to zero elements still has to be freed.
        KvMemoryDeallocateArray(elements);
    }
}

TEST(Memory, OverflowingArrayRequestsThrowOutOfMemoryAndLeaveOutputsAlone) {
    // The variable holds its own address, a known value that no allocation could return, so any
    // write by the failing call would show.
    void *block = &block;
    // The byte count, about 2^65 where size_t has 64 bits, does not fit. The call has to notice
    // this rather than allocate the wrapped product.
    EXPECT_FALSE(KvMemoryAllocateArray(SIZE_MAX / 2, 4, &block));
    EXPECT_EQ(block, static_cast<void *>(&block));
    ASSERT_TRUE(KvErrorIsPending());
    EXPECT_EQ(KvValueGetTypeInfo(KvErrorPeek()), kKvOutOfMemoryErrorTypeInfo);
    // Clears the error so that the pending check after the failed resize can only see that call's
    // own error.
    KvErrorReset();

    uint32_t *elements;
    ASSERT_TRUE(KvMemoryNewArray(2, elements));
    size_t count = 2;
    void *kept = elements;
    // A failed resize leaves the old array with the caller, who still frees it below.
    EXPECT_FALSE(KvMemoryResizeArray(SIZE_MAX / 2, elements, count));
    EXPECT_EQ(static_cast<void *>(elements), kept);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(KvErrorIsPending());
    KvErrorReset();
    KvMemoryDeallocateArray(elements);
}

} // namespace

namespace {

// The range excludes its end. An empty range counts as zero, which is what a shrink passes, where
// kept equals next.
bool TableIsZeroFrom(const unsigned char *table, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        if (table[i] != 0)
            return false;
    return true;
}

// Tables small enough for the heap and large enough for a mapping of their
// own, grown and shrunk across that line and within mappings (a shrink to
// the middle of a page, then growth past what it dropped): contents kept,
// new parts zero.
TEST(MemoryTable, ResizesKeepTheContentAndZeroTheNewPart) {
    // The first pass resizes 64 to 64. Bytes past 2 MB + 123 still hold the pattern written before
    // the 3 to 5 MB step, so growing to 4 MB fails the zero check if the dropped part of the page
    // is not cleared.
    const size_t sizes[] = {64,  4096, size_t(64) << 10, size_t(3) << 20, size_t(5) << 20, (size_t(2) << 20) + 123,
                            size_t(4) << 20, 100, size_t(5) << 20, 1000};
    void *block = nullptr;
    ASSERT_TRUE(KvMemoryNewTable(sizes[0], &block));
    unsigned char *table = static_cast<unsigned char *>(block);
    ASSERT_TRUE(TableIsZeroFrom(table, 0, sizes[0]));
    size_t size = sizes[0];
    for (size_t next : sizes) {
        size_t kept = size < next ? size : next;
        for (size_t i = 0; i < kept; i++)
            table[i] = static_cast<unsigned char>(i * 7 + 1);
        void *resized = nullptr;
        // The caller passes the old size and has to keep track of it. The old pointer is replaced
        // at once, since the table may have moved.
        ASSERT_TRUE(KvMemoryResizeTable(table, size, next, &resized)) << next;
        table = static_cast<unsigned char *>(resized);
        for (size_t i = 0; i < kept; i++)
            ASSERT_EQ(static_cast<unsigned char>(i * 7 + 1), table[i]) << size << " to " << next << " at " << i;
        EXPECT_TRUE(TableIsZeroFrom(table, kept, next)) << size << " to " << next;
        // Tables of a megabyte and more start at a huge-page boundary, or
        // the system gives them no huge pages.
        if (next >= (size_t(1) << 20))
            EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % (size_t(2) << 20), 0u) << size << " to " << next;
        size = next;
    }
    // Deletion needs the current size too, which is why the loop updates it after each resize. A
    // null table of size zero is accepted.
    KvMemoryDeleteTable(table, size);
    KvMemoryDeleteTable(nullptr, 0);
}

} // namespace
