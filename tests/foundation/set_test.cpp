// Sets of indices: membership, growth of the limbs, the set operations, and
// the generic equality, hash and description.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_set.h"
#include "tests/support/value_test_support.h"

namespace {

using namespace value_test;
using Indices = std::vector<uint32_t>;

// Duplicates and any order are accepted. The set is immutable, and for an empty list it is the
// shared empty set.
KvAutoSet SetOf(const Indices &indices) {
    KvAutoSet set;
    EXPECT_TRUE(KvSetCreateWithIndices(indices.data(), uint32_t(indices.size()), set.OutRef()));
    return set;
}

// Goes through an immutable set, since creation from indices gives only that kind. The temporary
// lives until the copy call has returned.
KvAutoSet MutableSetOf(const Indices &indices) {
    KvAutoSet set;
    EXPECT_TRUE(KvSetMutableCopy(SetOf(indices), set.OutRef()));
    return set;
}

// Gives the members in ascending order, whatever order they were added in, so tests can compare
// with a sorted list. The cursor must start at 0.
Indices MembersOf(KvSetRef set) {
    Indices members;
    uint32_t cursor = 0, index;
    while (KvSetIterate(set, cursor, index))
        members.push_back(index);
    return members;
}

// Counts limbs held, including zero ones at the end, so equal sets can give different counts.
uint32_t LimbCountOf(KvSetRef set) {
    uint32_t count;
    KvSetGetLimbs(set, count);
    return count;
}

TEST(Set, IncludeGrowsTheLimbs) {
    KvAutoSet set;
    ASSERT_TRUE(KvSetCreateMutable(set.OutRef()));
    EXPECT_TRUE(KvSetIsEmpty(set));
    // Limbs hold 32 indices each: 70 = 2 * 32 + 6, so the member is bit 6 of limb 2, and three
    // limbs are needed.
    ASSERT_TRUE(KvSetIncludeIndex(set, 70));
    uint32_t count;
    const uint32_t *limbs = KvSetGetLimbs(set, count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(limbs[0], 0u);
    EXPECT_EQ(limbs[1], 0u);
    EXPECT_EQ(limbs[2], 1u << 6);
    EXPECT_TRUE(KvSetContainsIndex(set, 70));
    EXPECT_FALSE(KvSetContainsIndex(set, 69));
    // Index 1000 would lie in limb 31, far past the three held; the lookup answers false.
    EXPECT_FALSE(KvSetContainsIndex(set, 1000));
    EXPECT_FALSE(KvSetIsEmpty(set));

    ASSERT_TRUE(KvSetExcludeIndex(set, 70));
    // Excluding an index beyond the last limb succeeds and changes nothing.
    ASSERT_TRUE(KvSetExcludeIndex(set, 5000));
    EXPECT_TRUE(KvSetIsEmpty(set));

    // Iteration skips the empty limbs between members.
    ASSERT_TRUE(KvSetIncludeIndex(set, 3));
    // This index falls in limb 32768, leaving a long run of zero limbs after the one that holds 3.
    ASSERT_TRUE(KvSetIncludeIndex(set, 1u << 20));
    EXPECT_EQ(MembersOf(set), (Indices{3, 1u << 20}));
}

TEST(Set, CreationForms) {
    KvAutoSet empty = SetOf({});
    KvAutoSet again = SetOf({});
    // Compares pointers: empty immutable sets are one shared object, which matters for the
    // in-place conversions tested in Copies.
    EXPECT_EQ(empty.Get(), again.Get());
    EXPECT_TRUE(KvSetIsEmpty(empty));
    EXPECT_FALSE(KvSetIsMutable(empty));

    KvAutoSet singleton;
    ASSERT_TRUE(KvSetCreateSingleton(33, singleton.OutRef()));
    EXPECT_EQ(MembersOf(singleton), (Indices{33}));
    EXPECT_FALSE(KvSetIsMutable(singleton));

    EXPECT_EQ(MembersOf(SetOf({40, 3, 0, 3})), (Indices{0, 3, 40}));

    uint32_t *limbs;
    // The set takes over this buffer, so it comes from the library's allocator and the test does
    // not free it.
    ASSERT_TRUE(KvMemoryNewArray(2, limbs));
    // 0x5 sets bits 0 and 2; bit 0 of the second limb stands for index 32.
    limbs[0] = 0x5;
    limbs[1] = 0x1;
    KvAutoSet adopted;
    ASSERT_TRUE(KvSetCreateWithLimbsAndRelease(limbs, 2, adopted.OutRef()));
    EXPECT_EQ(MembersOf(adopted), (Indices{0, 2, 32}));
}

TEST(Set, ImmutableSetsRefuseChangesQuietly) {
    KvAutoSet set = SetOf({1});
    KvAutoSet other = SetOf({2});
    // Each call reports the refusal only through its result; no error is raised and the members
    // stay as they were.
    EXPECT_FALSE(KvSetIncludeIndex(set, 2));
    EXPECT_FALSE(KvSetExcludeIndex(set, 1));
    EXPECT_FALSE(KvSetUnion(set, other));
    EXPECT_FALSE(KvSetIntersect(set, other));
    EXPECT_FALSE(KvSetDifference(set, other));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(MembersOf(set), (Indices{1}));
}

TEST(Set, Operations) {
    // The three operations share this shape: the left set is changed in place and the right one is
    // only read.
    typedef bool (*Operation)(KvSetRef, KvSetRef);
    // limbs is the count expected afterwards. Index 100 lies in limb 3, so a union with it needs
    // four. Difference keeps the left count even when no members remain: {1} minus {1, 99} is
    // empty but still has one limb.
    const struct {
        const char *name;
        Operation operation;
        Indices left;
        Indices right;
        Indices expected;
        uint32_t limbs;
    } cases[] = {
        {"union grows", KvSetUnion, {1}, {2, 100}, {1, 2, 100}, 4},
        {"union into the larger", KvSetUnion, {1, 100}, {2}, {1, 2, 100}, 4},
        // Intersecting shrinks the limbs to the smaller count.
        {"intersect", KvSetIntersect, {1, 40}, {1}, {1}, 1},
        {"intersect nothing", KvSetIntersect, {1, 40}, {}, {}, 0},
        {"difference", KvSetDifference, {1, 2, 40}, {2}, {1, 40}, 2},
        {"difference past the limbs", KvSetDifference, {1}, {1, 99}, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KvAutoSet set = MutableSetOf(c.left);
        ASSERT_TRUE(c.operation(set, SetOf(c.right)));
        EXPECT_EQ(MembersOf(set), c.expected);
        EXPECT_EQ(LimbCountOf(set), c.limbs);
    }
}

TEST(Set, Relations) {
    // contains asks whether left holds all of right. An empty right set is therefore contained in
    // any left one, yet intersects nothing, not even another empty set.
    const struct {
        Indices left;
        Indices right;
        bool equal;
        bool contains;
        bool intersects;
    } cases[] = {
        {{1, 5}, {1, 5}, true, true, true},
        {{1, 5, 90}, {5}, false, true, true},
        {{5}, {1, 5, 90}, false, false, true},
        {{1}, {40}, false, false, false},
        {{}, {}, true, true, false},
        {{3}, {}, false, true, false},
    };
    for (const auto &c : cases) {
        KvAutoSet left = SetOf(c.left), right = SetOf(c.right);
        EXPECT_EQ(KvSetIsEqualTo(left, right), c.equal);
        EXPECT_EQ(KvSetContains(left, right), c.contains);
        EXPECT_EQ(KvSetIntersects(left, right), c.intersects);
    }
}

TEST(Set, TrailingZeroLimbsDoNotChangeEqualityOrHash) {
    KvAutoSet short_set = SetOf({1, 5});
    // 127 lies in limb 3, so this set has four limbs. Excluding it clears the bit but keeps the
    // limbs, while short_set needs just one for 1 and 5.
    KvAutoSet long_set = MutableSetOf({1, 5, 127});
    ASSERT_TRUE(KvSetExcludeIndex(long_set, 127));
    ASSERT_EQ(LimbCountOf(long_set), 4u);
    EXPECT_TRUE(KvValueIsEqualTo(short_set, long_set));
    // Sets that compare equal must hash alike, so zero limbs at the end may not affect the hash.
    EXPECT_EQ(KvValueHash(short_set), KvValueHash(long_set));
    EXPECT_EQ(KvValueHash(SetOf({})), 0u);
    EXPECT_NE(KvValueHash(SetOf({1})), KvValueHash(SetOf({2})));
}

TEST(Set, Copies) {
    KvAutoSet mutable_set = MutableSetOf({4});
    KvAutoSet frozen;
    ASSERT_TRUE(KvSetCopy(mutable_set, frozen.OutRef()));
    EXPECT_FALSE(KvSetIsMutable(frozen));
    // Changing the source after the copy shows that the frozen set has limbs of its own.
    ASSERT_TRUE(KvSetIncludeIndex(mutable_set, 5));
    EXPECT_EQ(MembersOf(frozen), (Indices{4}));

    // Copying an immutable set shares it.
    KvAutoSet shared;
    ASSERT_TRUE(KvSetCopy(frozen, shared.OutRef()));
    EXPECT_EQ(shared.Get(), frozen.Get());

    // A single-owner mutable set is frozen in place; a shared one is copied.
    KvSetRef raw = MutableSetOf({9}).Take();
    KvSetRef result;
    ASSERT_TRUE(KvSetCopyAndRelease(raw, result));
    EXPECT_EQ(result, raw);
    EXPECT_FALSE(KvSetIsMutable(result));
    // raw and result are the same object with one reference between them, so it is released once,
    // by hand.
    KvValueRelease(result);

    // The call below consumes a reference. This extra one is for it to use, so the handle keeps
    // its own, and the count is back to 1 afterwards.
    KvValueRetain(mutable_set);
    ASSERT_TRUE(KvSetCopyAndRelease(mutable_set, result));
    EXPECT_NE(result, mutable_set.Get());
    EXPECT_EQ(KvValueGetRetainCount(mutable_set), 1u);
    EXPECT_TRUE(KvSetIsMutable(mutable_set));
    KvValueRelease(result);

    // The shared empty set is never made mutable in place.
    KvAutoSet empty = SetOf({});
    KvSetRef thawed;
    ASSERT_TRUE(KvSetMutableCopyAndRelease(empty.Take(), thawed));
    // Had the shared empty set been thawed in place, this would add 1 to it, and the fresh
    // SetOf({}) below would no longer be empty.
    ASSERT_TRUE(KvSetIncludeIndex(thawed, 1));
    EXPECT_TRUE(KvSetIsEmpty(SetOf({})));
    KvValueRelease(thawed);
}

TEST(Set, Descriptions) {
    // Members appear in ascending order, separated by commas without spaces, and an empty set
    // still gets its braces.
    const struct {
        Indices members;
        const char *expected;
    } cases[] = {
        {{0, 3, 40}, "{0,3,40}"},
        {{}, "{}"},
        {{7}, "{7}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Describe(SetOf(c.members)), c.expected);
}

} // namespace
