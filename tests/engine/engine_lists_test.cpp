/*
 * Exercises the engine's small containers: rings of nodes, singly linked lists, sorted integer
 * ranges, growing byte buffers and the checksummed chunk format. Helpers turn each structure into
 * a plain string or vector, so a test compares its whole content at once. Containers are also
 * built or damaged by hand with PutBigEndian and then resealed, so that parsing gets past the
 * length and checksum to the fault under test. zlib's adler32 serves as an independent reference
 * for the checksum. Blocks that the calls allocate are freed by the tests.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_lists.h"
#include "foundation/kv_memory.h"

namespace {

// The node is the base class itself, so Ring can cast a KvDLListNode back to Named. That cast
// holds only while the ring contains nothing but Named nodes.
struct Named : KvDLListNode {
    explicit Named(char letter) : name(letter) {}
    char name;
};

// The names around the ring from the head, checking the back links too.
std::string Ring(Named *head) {
    std::string forward;
    if (head == nullptr)
        return forward;
    // The walk ends only on coming back to the head, so the null head has to be handled before it.
    KvDLListNode *node = head;
    do {
        forward += static_cast<Named *>(node)->name;
        EXPECT_EQ(node->Next()->Prev(), node);
        node = node->Next();
    } while (node != head);
    return forward;
}

struct Link {
    Link *next;
    int value;
};

std::vector<int> Values(Link *list) {
    std::vector<int> values;
    for (; list != nullptr; list = list->next)
        values.push_back(list->value);
    return values;
}

std::vector<std::pair<int32_t, int32_t>> Ranges(const KvRange *ranges, uint32_t count) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (uint32_t index = 0; index < count; index++)
        pairs.emplace_back(ranges[index].from, ranges[index].to);
    return pairs;
}

// Copies the serialised bytes into a vector and frees the block, so callers own nothing that needs
// releasing.
std::vector<uint8_t> Serialize(const KvChunkList *list) {
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(KvChunkListSerialize(list, bytes, length));
    std::vector<uint8_t> result(bytes, bytes + length);
    KvMemoryDeallocate(bytes);
    return result;
}

// Writes the most significant byte first: 100 becomes 0, 0, 0, 100. The four bytes must already
// exist in the vector.
void PutBigEndian(std::vector<uint8_t> &x_bytes, size_t offset, uint32_t value) {
    for (int index = 0; index < 4; index++)
        x_bytes[offset + index] = uint8_t(value >> (24 - 8 * index));
}

// Rewrites the length at offset 4 and the checksum at offset 8 after a change to the body. The sum
// covers offset 12 onwards, so it depends on neither field. The vector must hold at least 12
// bytes, or the subtraction wraps.
void Reseal(std::vector<uint8_t> &x_bytes) {
    PutBigEndian(x_bytes, 4, uint32_t(x_bytes.size()));
    PutBigEndian(x_bytes, 8, KvAdler32(x_bytes.data() + 12, uint32_t(x_bytes.size() - 12)));
}

} // namespace

TEST(CircularLists, AppendInsertAndRemove) {
    Named a('A'), b('B'), c('C'), d('D');
    Named *head = nullptr;
    KvDLListAppend(&a, head);
    KvDLListAppend(&b, head);
    KvDLListAppend(&c, head);
    EXPECT_EQ(Ring(head), "ABC");
    EXPECT_EQ(head->Prev(), &c);

    KvDLListInsertAtFront(&d, head);
    EXPECT_EQ(Ring(head), "DABC");
    EXPECT_EQ(KvDLListRemove(&d, head), &d);
    EXPECT_TRUE(d.IsLone());
    EXPECT_EQ(Ring(head), "ABC");

    // No head is passed here, which works because c is not the first node: d lands between B and C
    // and the head stays A.
    KvDLListInsertBefore(&d, &c);
    EXPECT_EQ(Ring(head), "ABDC");
    KvDLListRemove(&d, head);

    KvDLListMoveToFront(&c, head);
    EXPECT_EQ(Ring(head), "CAB");
    // Moving the node that is already first must leave the ring as it was.
    KvDLListMoveToFront(&c, head);
    EXPECT_EQ(Ring(head), "CAB");

    // C is the head at this point, so the removal has to move the head on to A. Taking out the
    // last node further down leaves it null.
    KvDLListRemove(&c, head);
    EXPECT_EQ(Ring(head), "AB");
    KvDLListRemove(&b, head);
    KvDLListRemove(&a, head);
    EXPECT_EQ(head, nullptr);
    EXPECT_TRUE(a.IsLone());
}

TEST(CircularLists, DestroyingANodeUnlinksIt) {
    Named a('A'), c('C');
    Named *head = nullptr;
    KvDLListAppend(&a, head);
    {
        // The inner scope ends b's life while it is linked between a and c. Its destructor gets no
        // head to update, so the test destroys a middle node and the head stays usable.
        Named b('B');
        KvDLListAppend(&b, head);
        KvDLListAppend(&c, head);
        EXPECT_EQ(Ring(head), "ABC");
    }
    EXPECT_EQ(Ring(head), "AC");
}

TEST(CircularLists, Splice) {
    Named a('A'), b('B'), x('X'), y('Y');
    Named *first = nullptr;
    Named *second = nullptr;
    KvDLListAppend(&a, first);
    KvDLListAppend(&b, first);
    KvDLListAppend(&x, second);
    KvDLListAppend(&y, second);
    // The second ring is joined behind the tail of the first, so AB and XY read as ABXY from the
    // first head.
    KvDLListSplice(first, second);
    EXPECT_EQ(Ring(first), "ABXY");
    KvDLListRemove(&x, first);
    KvDLListRemove(&y, first);
}

TEST(LinkedLists, PushAppendPopRemove) {
    // The links live on the stack and the list only chains them, so nothing here is freed.
    Link one{nullptr, 1}, two{nullptr, 2}, three{nullptr, 3}, stranger{nullptr, 9};
    Link *list = nullptr;
    KvLinkedListAppend(list, &two);
    KvLinkedListAppend(list, &three);
    KvLinkedListPush(list, &one);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));

    // The result tells what was removed: null for a link that is not in the list, the predecessor
    // for three, and the new head for one, which has no predecessor.
    EXPECT_EQ(KvLinkedListRemove(list, &stranger), nullptr);
    EXPECT_EQ(KvLinkedListRemove(list, &three), &two);
    EXPECT_EQ(KvLinkedListRemove(list, &one), &two);
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    EXPECT_EQ(KvLinkedListPop(list), &two);
    EXPECT_EQ(list, nullptr);
    // The list is empty by now, so even a link that was once in it is not found.
    EXPECT_EQ(KvLinkedListRemove(list, &two), nullptr);
}

TEST(RangeLists, InsertMergesOverlapsAndNeighbours) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> before;
        int32_t from, to;
        std::vector<std::pair<int32_t, int32_t>> after;
    };
    // Both ends belong to a range, and ranges that touch are joined: adding 5-7 beside 8-9 gives
    // 5-9, while 1-3 stays apart because 4 is missing. Adding 4-4 closes the gap between 3 and 5
    // and leaves 1-6. The last case reaches both ends of int32_t, where a neighbour worked out as
    // from - 1 or to + 1 would overflow.
    const Case cases[] = {
        {{{1, 3}, {8, 9}}, 5, 7, {{1, 3}, {5, 9}}},
        {{{1, 3}, {5, 6}}, 4, 4, {{1, 6}}},
        {{}, 10, 12, {{10, 12}}},
        {{{1, 3}, {8, 9}}, 5, 5, {{1, 3}, {5, 5}, {8, 9}}},
        {{{5, 6}}, 1, 2, {{1, 2}, {5, 6}}},
        {{{5, 6}}, 10, 20, {{5, 6}, {10, 20}}},
        {{{1, 2}, {4, 5}, {7, 8}, {20, 30}}, 0, 9, {{0, 9}, {20, 30}}},
        {{{2, 10}}, 4, 5, {{2, 10}}},
        {{{INT32_MIN, INT32_MIN + 1}}, INT32_MIN + 2, INT32_MAX, {{INT32_MIN, INT32_MAX}}},
    };
    for (const Case &c : cases) {
        KvRange *ranges = nullptr;
        uint32_t count = 0;
        // The starting ranges go through the same insertion, so they must be listed in their
        // merged form to match the case.
        for (const auto &range : c.before)
            ASSERT_TRUE(KvRangeListInsert(ranges, count, range.first, range.second));
        ASSERT_TRUE(KvRangeListInsert(ranges, count, c.from, c.to));
        EXPECT_EQ(Ranges(ranges, count), c.after) << c.from << "-" << c.to;
        KvMemoryDeallocate(ranges);
    }
}

TEST(RangeLists, Contains) {
    KvRange ranges[] = {{1, 3}, {8, 9}, {20, 20}};
    struct Case {
        int32_t value;
        bool contained;
    };
    // Both ends of a range count as inside, 5 falls in a gap, 0 and 21 lie just outside the list,
    // and 20-20 holds a single value.
    const Case cases[] = {{5, false}, {9, true}, {1, true}, {0, false}, {20, true}, {21, false}, {3, true}};
    for (const Case &c : cases)
        EXPECT_EQ(KvRangeListContains(ranges, 3, c.value), c.contained) << c.value;
    EXPECT_FALSE(KvRangeListContains(nullptr, 0, 1));
}

TEST(ByteBuffers, AppendAndReadBack) {
    uint8_t *block = nullptr;
    uint32_t size = 0, used = 0;
    // Appending nothing must not allocate, hence the null block.
    ASSERT_TRUE(KvByteBufferAppend(block, size, used, "", 0));
    EXPECT_EQ(block, nullptr);
    ASSERT_TRUE(KvByteBufferAppendUInt32(block, size, used, 0xDEADBEEF));
    EXPECT_EQ(size, 4u);
    // A block is stored as a four-byte size followed by its bytes. The total goes from 4 to 11
    // with "abc" and to 15 with the empty block, which still stores its size.
    ASSERT_TRUE(KvByteBufferAppendBlock(block, size, used, "abc", 3));
    ASSERT_TRUE(KvByteBufferAppendBlock(block, size, used, nullptr, 0));
    EXPECT_EQ(used, 15u);
    EXPECT_EQ(size, 15u);

    uint32_t position = 0, value = 0;
    ASSERT_TRUE(KvByteBufferReadUInt32(block, used, position, value));
    EXPECT_EQ(value, 0xDEADBEEF);

    // A supplied block too small for the stored size fails and moves nothing.
    uint8_t small[2];
    uint8_t *into = small;
    uint32_t capacity = sizeof small;
    EXPECT_FALSE(KvByteBufferReadBlock(block, used, position, into, capacity));
    EXPECT_EQ(position, 4u);

    // A null pointer asks the read to allocate. It starts again at 4, where the failed read left
    // the position, and ends at 4 + 4 + 3 = 11.
    uint8_t *allocated = nullptr;
    uint32_t allocated_size = 0;
    ASSERT_TRUE(KvByteBufferReadBlock(block, used, position, allocated, allocated_size));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(allocated), allocated_size), "abc");
    KvMemoryDeallocate(allocated);

    uint8_t *none = nullptr;
    // Starting from 99 shows that the read writes the size even when the stored block is empty.
    uint32_t none_size = 99;
    ASSERT_TRUE(KvByteBufferReadBlock(block, used, position, none, none_size));
    EXPECT_EQ(none_size, 0u);
    EXPECT_EQ(position, used);
    EXPECT_FALSE(KvByteBufferReadUInt32(block, used, position, value));
    KvMemoryDeallocate(block);
}

TEST(ByteBuffers, ReadsNeverPassTheEnd) {
    // A stored size larger than what remains.
    uint8_t bytes[8] = {};
    // The size takes four of the eight bytes, so only four remain for the 100 it claims.
    uint32_t claimed = 100;
    memcpy(bytes, &claimed, 4);
    uint32_t position = 0;
    uint8_t *block = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(KvByteBufferReadBlock(bytes, sizeof bytes, position, block, size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(position, 0u);

    uint8_t out[4];
    // Two bytes are left from here, too few for the four requested.
    position = 6;
    EXPECT_FALSE(KvByteBufferRead(bytes, sizeof bytes, position, out, 4));
    // Beyond the end even a read of nothing fails. A remainder computed as 8 - 20 in uint32_t
    // would wrap to 4294967284 and look like plenty of room.
    position = 20;
    EXPECT_FALSE(KvByteBufferRead(bytes, sizeof bytes, position, out, 0));
}

TEST(ByteBuffers, GrowableBufferCapacitySteps) {
    uint8_t *block = nullptr;
    uint32_t length = 0;
    std::vector<uint8_t> source(70000, 0x5A);
    // The last two arguments are multiplied to give the bytes to append: 1 * 10, then 4 * 1020,
    // makes 4090. The third call adds 65910 to reach 70000.
    ASSERT_EQ(KvGrowableBufferAppend(block, length, source.data(), 1, 10), kKvIoStatusNormal);
    ASSERT_EQ(KvGrowableBufferAppend(block, length, source.data(), 4, 1020), kKvIoStatusNormal);
    EXPECT_EQ(length, 4090u);
    ASSERT_EQ(KvGrowableBufferAppend(block, length, source.data(), 1, 70000 - 4090), kKvIoStatusNormal);
    EXPECT_EQ(length, 70000u);
    EXPECT_EQ(block[69999], 0x5A);
    ASSERT_EQ(KvGrowableBufferAppend(block, length, source.data(), 0, 5), kKvIoStatusNormal);
    EXPECT_EQ(length, 70000u);
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. It must be reported as an error and
    // not pass as an empty append like the one above.
    EXPECT_EQ(KvGrowableBufferAppend(block, length, source.data(), 0x10000, 0x10000), kKvIoStatusError);
    EXPECT_EQ(length, 70000u);
    KvMemoryDeallocate(block);
}

TEST(ChunkLists, SetGetAndReplace) {
    KvChunkList *list = nullptr;
    ASSERT_TRUE(KvChunkListSet(list, 1, "one", 3));
    ASSERT_TRUE(KvChunkListSet(list, 2, "two!", 4));
    ASSERT_TRUE(KvChunkListSet(list, 1, "uno", 3));
    // Setting chunk 1 again does not bring it to the head, which is chunk 2.
    EXPECT_EQ(list->id, 2u);
    const uint8_t *bytes;
    uint32_t size;
    ASSERT_TRUE(KvChunkListGet(list, 1, bytes, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), size), "uno");
    EXPECT_FALSE(KvChunkListGet(list, 3, bytes, size));
    EXPECT_EQ(KvChunkListFind(list, 3), nullptr);
    KvChunkListDelete(list);
    EXPECT_EQ(list, nullptr);
}

TEST(ChunkLists, SerialisedForm) {
    KvChunkList *list = nullptr;
    ASSERT_TRUE(KvChunkListSet(list, 1, "ABC", 3));
    std::vector<uint8_t> bytes = Serialize(list);
    // The size is 12 bytes of header, 4 of id, 4 of size, 3 of data and 1 of padding.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QDCT");
    const std::vector<uint8_t> rest = {0, 0, 0, 24};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), rest);
    // The sum runs over the 12 bytes after the header, padding included, and starts from 1 as
    // Adler-32 does. It is stored high byte first, at offsets 8 to 11.
    uint32_t checksum = uint32_t(adler32(1, bytes.data() + 12, 12));
    EXPECT_EQ(bytes[8], uint8_t(checksum >> 24));
    EXPECT_EQ(bytes[11], uint8_t(checksum));
    // The chunk's own size says 3, as the zero that fills it up to a multiple of four is not
    // counted.
    const std::vector<uint8_t> chunk = {0, 0, 0, 1, 0, 0, 0, 3, 0x41, 0x42, 0x43, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.end()), chunk);
    KvChunkListDelete(list);

    EXPECT_EQ(Serialize(nullptr).size(), 12u);
}

TEST(ChunkLists, ParseRoundTripsAndReplacesEarlierChunks) {
    KvChunkList *list = nullptr;
    // A chunk without data must survive the round trip: it is found with size 0, unlike an id that
    // is absent.
    ASSERT_TRUE(KvChunkListSet(list, 7, "", 0));
    ASSERT_TRUE(KvChunkListSet(list, 5, "hello", 5));
    std::vector<uint8_t> bytes = Serialize(list);
    KvChunkListDelete(list);

    KvChunkList *parsed = nullptr;
    ASSERT_TRUE(KvChunkListParse(parsed, bytes.data(), uint32_t(bytes.size())));
    const uint8_t *data;
    uint32_t size;
    ASSERT_TRUE(KvChunkListGet(parsed, 5, data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size), "hello");
    ASSERT_TRUE(KvChunkListGet(parsed, 7, data, size));
    EXPECT_EQ(size, 0u);
    KvChunkListDelete(parsed);

    // Two chunks with one id: the later one wins.
    std::vector<uint8_t> twice(12);
    memcpy(twice.data(), "QDCT", 4);
    for (const char *text : {"old!", "new!"}) {
        // Each chunk takes 12 bytes: id 9, size 4 and four bytes of text, which need no padding.
        // Two of them bring the container to 36.
        size_t at = twice.size();
        twice.resize(at + 12);
        PutBigEndian(twice, at, 9);
        PutBigEndian(twice, at + 4, 4);
        memcpy(twice.data() + at + 8, text, 4);
    }
    Reseal(twice);
    ASSERT_TRUE(KvChunkListParse(parsed, twice.data(), uint32_t(twice.size())));
    ASSERT_TRUE(KvChunkListGet(parsed, 9, data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size), "new!");
    // The earlier chunk is gone from the list, not merely hidden behind the later one.
    EXPECT_EQ(parsed->next, nullptr);
    KvChunkListDelete(parsed);
}

TEST(ChunkLists, ParseRefusesBadContainers) {
    KvChunkList *list = nullptr;
    ASSERT_TRUE(KvChunkListSet(list, 1, "ABC", 3));
    const std::vector<uint8_t> good = Serialize(list);
    KvChunkListDelete(list);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Eleven bytes cannot hold the 12-byte header.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 11)});
    cases.push_back({"magic", good});
    cases.back().bytes[0] = 'X';
    cases.push_back({"checksum", good});
    cases.back().bytes[11] ^= 1;
    cases.push_back({"length", good});
    // The checksum does not cover the length field, so only the comparison of 23 with the real 24
    // can refuse this one.
    cases.back().bytes[7] = 23;
    cases.push_back({"data", good});
    // Offset 20 is the first data byte, and the flip turns "A" into "a". Without a reseal the
    // stored checksum no longer fits.
    cases.back().bytes[20] ^= 0x20;
    // Sealed correctly, but the chunk claims more than there is.
    cases.push_back({"chunk size", good});
    // Offset 16 holds the chunk's size. It now claims 100 bytes where 4 follow.
    PutBigEndian(cases.back().bytes, 16, 100);
    Reseal(cases.back().bytes);
    // Sixteen bytes leave room for a chunk's id but not for its size.
    cases.push_back({"chunk header", std::vector<uint8_t>(good.begin(), good.begin() + 16)});
    Reseal(cases.back().bytes);

    for (const Case &c : cases) {
        // The list passed in already holds a chunk, so the checks below show that a refused parse
        // leaves the caller's list untouched.
        KvChunkList *kept = nullptr;
        ASSERT_TRUE(KvChunkListSet(kept, 42, "keep", 4));
        EXPECT_FALSE(KvChunkListParse(kept, c.bytes.data(), uint32_t(c.bytes.size()))) << c.what;
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->id, 42u) << c.what;
        EXPECT_EQ(kept->next, nullptr) << c.what;
        KvChunkListDelete(kept);
    }

    // A bare header is an empty container.
    std::vector<uint8_t> empty(good.begin(), good.begin() + 12);
    Reseal(empty);
    KvChunkList *parsed = nullptr;
    EXPECT_TRUE(KvChunkListParse(parsed, empty.data(), 12));
    EXPECT_EQ(parsed, nullptr);
}

TEST(ChunkLists, Adler32MatchesRfc1950) {
    std::vector<uint8_t> bytes(100000);
    for (size_t index = 0; index < bytes.size(); index++)
        bytes[index] = uint8_t(index * 7 + 3);
    // Length 0 covers the starting value alone. zlib sums 5552 bytes before it must reduce modulo
    // 65521, so 5552 and 5553 lie on either side of that step, and 100000 passes it many times.
    for (uint32_t length : {0u, 1u, 5552u, 5553u, 100000u})
        EXPECT_EQ(KvAdler32(bytes.data(), length), uint32_t(adler32(1, bytes.data(), length))) << length;
    EXPECT_EQ(KvAdler32(reinterpret_cast<const uint8_t *>("Wikipedia"), 9), 0x11E60398u);
}
