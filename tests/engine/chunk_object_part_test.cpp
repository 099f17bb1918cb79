// The object-level record owns its two expressions and never its next link.
#include <gtest/gtest.h>

#include "engine/script/core/chunk_object_part.h"
#include "engine/script/core/syntax_nodes.h"

namespace {

// Counts its own destruction.
class CountedNode : public KvExpressionNode {
public:
    // The counter belongs to the test and is held by reference, so it must outlive the node.
    explicit CountedNode(int &x_destroyed) : m_destroyed(x_destroyed) {}
    ~CountedNode() override { ++m_destroyed; }

private:
    int &m_destroyed;
};

TEST(ChunkObjectPart, AFreshRecordDestroysNothing) {
    auto *part = new KvChunkObjectPart();
    EXPECT_EQ(part->entryKind, 0u);
    EXPECT_EQ(part->objectType, 0);
    EXPECT_EQ(part->qualifyingType, 0);
    EXPECT_EQ(part->first, nullptr);
    EXPECT_EQ(part->second, nullptr);
    EXPECT_EQ(part->next, nullptr);
    delete part;
}

TEST(ChunkObjectPart, DestroysItsExpressionsAlone) {
    int firstDestroyed = 0, secondDestroyed = 0;
    {
        KvChunkObjectPart part;
        // The first expression stays null, so destruction must cope with one missing expression.
        // It happens at the closing brace, before the count is read.
        part.second = new CountedNode(secondDestroyed);
    }
    EXPECT_EQ(secondDestroyed, 1);
    {
        KvChunkObjectPart part;
        part.first = new CountedNode(firstDestroyed);
        part.second = new CountedNode(secondDestroyed);
    }
    EXPECT_EQ(firstDestroyed, 1);
    // The counter carries over from the block above, so one more destruction makes two.
    EXPECT_EQ(secondDestroyed, 2);
}

TEST(ChunkObjectPart, DestroyingOneRecordLeavesTheChainBehindIt) {
    int destroyed[3] = {0, 0, 0};
    KvChunkObjectPart *chain = nullptr;
    // Building from the back puts record 0 at the head, so destroyed[i] counts the node of record
    // i.
    for (int i = 2; i >= 0; --i) {
        auto *part = new KvChunkObjectPart();
        part->first = new CountedNode(destroyed[i]);
        part->next = chain;
        chain = part;
    }
    // The link is saved first because the head cannot be read once it is deleted.
    KvChunkObjectPart *rest = chain->next;
    delete chain;
    EXPECT_EQ(destroyed[0], 1);
    EXPECT_EQ(destroyed[1], 0);
    EXPECT_EQ(rest->first != nullptr, true);
    // Deleting the list, unlike deleting a record, follows the links and frees both remaining
    // records.
    KvChunkObjectPartListDelete(rest);
    EXPECT_EQ(destroyed[1], 1);
    EXPECT_EQ(destroyed[2], 1);
}

} // namespace
