// Data values: creation, copy-on-write between the forms, range queries and
// searches, and the changes (also with the value as its own source).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "tests/support/value_test_support.h"

namespace {

using namespace value_test;
using ByteVector = std::vector<uint8_t>;

// The checks compare handles, so both creations must return the very object kKvEmptyData and not
// just another value of length zero. A null pointer counts as empty even with a length of 5 beside
// it.
TEST(Data, EmptyInputsGiveTheEmptyConstant) {
    KvAutoData none, from_null;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("x"), 0, none.OutRef()));
    ASSERT_TRUE(KvDataCreateWithBytes(nullptr, 5, from_null.OutRef()));
    EXPECT_EQ(none.Get(), kKvEmptyData);
    EXPECT_EQ(from_null.Get(), kKvEmptyData);
    EXPECT_TRUE(KvDataIsEmpty(kKvEmptyData));
    // Freezing an emptied mutable value gives the constant too.
    KvAutoData emptied = MutableBytes({1, 2});
    // The length reaches far past the two bytes and is cut to the end of the value, so everything
    // goes and the call still succeeds.
    ASSERT_TRUE(KvDataRemove(emptied, KvIndexRange{0, 0xFFFFFFFFu}));
    KvAutoData frozen;
    // Take() gives up the wrapper's reference because the release form consumes the one it is
    // passed. If emptied kept it too, the same reference would be released twice.
    ASSERT_TRUE(KvDataCopyAndRelease(emptied.Take(), frozen.OutRef()));
    EXPECT_EQ(frozen.Get(), kKvEmptyData);
}

TEST(Data, CreationForms) {
    void *block;
    ASSERT_TRUE(KvMemoryAllocateCopy("\x01\x02\x03", 3, &block));
    KvAutoData adopted;
    // The new value takes over the block instead of copying it, so the test does not free it
    // afterwards.
    ASSERT_TRUE(KvDataCreateWithBytesAndRelease(static_cast<uint8_t *>(block), 3, adopted.OutRef()));
    EXPECT_EQ(BytesOf(adopted), (ByteVector{1, 2, 3}));
    EXPECT_FALSE(KvDataIsMutable(adopted));

    KvAutoData joined;
    // The bytes are joined in argument order, so the 9 of the second value lands at index 3, after
    // 1, 2, 3.
    ASSERT_TRUE(KvDataCreateWithData(joined.OutRef(), adopted, Bytes({9})));
    EXPECT_EQ(BytesOf(joined), (ByteVector{1, 2, 3, 9}));
    EXPECT_FALSE(KvDataIsMutable(joined));

    KvAutoData text;
    ASSERT_TRUE(KvDataConvertStringToData(Text("hi!"), text.OutRef()));
    EXPECT_EQ(BytesOf(text), (ByteVector{'h', 'i', '!'}));

    // The caller fills a new mutable value's bytes.
    KvAutoData buffer;
    // The first argument is the length the value starts with, not spare capacity: it reports 16
    // bytes before anything has been written to it.
    ASSERT_TRUE(KvDataCreateMutable(16, buffer.OutRef()));
    EXPECT_EQ(KvDataGetLength(buffer), 16u);
    EXPECT_TRUE(KvDataIsMutable(buffer));
    // The raw pointer is used up to the end of the loop and not after the append below, since
    // growing a value may move its bytes.
    uint8_t *bytes = KvDataGetMutableBytePtr(buffer);
    for (uint8_t i = 0; i < 16; i++)
        bytes[i] = i;
    EXPECT_EQ(KvDataGetByteAtIndex(buffer, 15), 15);
    // Grows a value whose bytes were filled from outside; index 16 is one past the old end, so the
    // length becomes 17.
    ASSERT_TRUE(KvDataAppendByte(buffer, 16));
    EXPECT_EQ(KvDataGetLength(buffer), 17u);
}

TEST(Data, MutableCopiesShareUntilChanged) {
    KvAutoData original = Bytes({1, 2, 3});
    KvAutoData copy;
    ASSERT_TRUE(KvDataMutableCopy(original, copy.OutRef()));
    EXPECT_TRUE(KvDataIsMutable(copy));
    // Equal addresses show that making the mutable copy did not duplicate the bytes. Comparing
    // contents alone could not tell sharing from copying.
    EXPECT_EQ(KvDataGetBytePtr(copy), KvDataGetBytePtr(original));
    EXPECT_EQ(BytesOf(copy), (ByteVector{1, 2, 3}));
    // The first change has to give the copy bytes of its own. Without that step the 4 would show
    // up in original, which is expected to stay 1, 2, 3.
    ASSERT_TRUE(KvDataAppendByte(copy, 4));
    EXPECT_NE(KvDataGetBytePtr(copy), KvDataGetBytePtr(original));
    EXPECT_EQ(BytesOf(copy), (ByteVector{1, 2, 3, 4}));
    EXPECT_EQ(BytesOf(original), (ByteVector{1, 2, 3}));

    // An immutable copy of a mutable value is a snapshot.
    KvAutoData snapshot;
    ASSERT_TRUE(KvDataCopy(copy, snapshot.OutRef()));
    EXPECT_FALSE(KvDataIsMutable(snapshot));
    // Changing copy after the snapshot was taken is what tests it: the snapshot must keep four
    // bytes while copy goes on to five.
    ASSERT_TRUE(KvDataAppendByte(copy, 5));
    EXPECT_EQ(BytesOf(snapshot), (ByteVector{1, 2, 3, 4}));
    EXPECT_EQ(BytesOf(copy), (ByteVector{1, 2, 3, 4, 5}));

    // Two mutable copies of one value change apart.
    KvAutoData second;
    ASSERT_TRUE(KvDataMutableCopy(copy, second.OutRef()));
    // Prepending moves every byte up by one, so writing through shared storage would damage copy
    // as well. Only second may end up as 0, 1, 2, 3, 4, 5.
    ASSERT_TRUE(KvDataPrependByte(second, 0));
    EXPECT_EQ(BytesOf(copy), (ByteVector{1, 2, 3, 4, 5}));
    EXPECT_EQ(BytesOf(second), (ByteVector{0, 1, 2, 3, 4, 5}));
}

// The release forms consume one reference to their source. When that is the last one, the object
// itself can change form and be handed back, which the comparisons with raw prove. When another
// owner remains, a separate value is needed.
TEST(Data, CopyAndReleaseForms) {
    // A single-owner mutable value is frozen in place.
    KvAutoData mutable_data = MutableBytes({1, 2});
    ASSERT_TRUE(KvDataAppendByte(mutable_data, 3));
    // From here raw serves as an address to compare with. The reference it stands for passes to
    // the release form and comes back out in frozen.
    KvDataRef raw = mutable_data.Take();
    KvAutoData frozen;
    ASSERT_TRUE(KvDataCopyAndRelease(raw, frozen.OutRef()));
    EXPECT_EQ(frozen.Get(), raw);
    EXPECT_FALSE(KvDataIsMutable(frozen));
    EXPECT_EQ(BytesOf(frozen), (ByteVector{1, 2, 3}));

    // A single-owner immutable value becomes mutable in place.
    KvDataRef thawed;
    // The output is a bare reference here and not a wrapper, so the test has to release thawed
    // itself once the checks are done.
    ASSERT_TRUE(KvDataMutableCopyAndRelease(frozen.Take(), thawed));
    EXPECT_EQ(thawed, raw);
    EXPECT_TRUE(KvDataIsMutable(thawed));
    KvValueRelease(thawed);

    // A shared mutable value is not frozen under its other owner.
    KvAutoData shared = MutableBytes({7});
    // Brings the count to two: one reference for the wrapper and one for the release form to
    // consume. The wrapper goes on using the object, so it must stay mutable.
    KvValueRetain(shared);
    KvAutoData copy;
    ASSERT_TRUE(KvDataCopyAndRelease(shared, copy.OutRef()));
    EXPECT_TRUE(KvDataIsMutable(shared));
    // The append succeeds only if shared was left mutable, and the copy must still read 7 alone
    // afterwards, so the two cannot be tied together.
    ASSERT_TRUE(KvDataAppendByte(shared, 8));
    EXPECT_EQ(BytesOf(copy), (ByteVector{7}));
}

TEST(Data, CopyRange) {
    // Each byte equals its own index, so the expected results can be read straight off the ranges.
    KvAutoData ten = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    KvAutoData a, b;
    ASSERT_TRUE(KvDataCopyRange(ten, KvIndexRange{5, 1}, a.OutRef()));
    ASSERT_TRUE(KvDataCopyRange(ten, KvIndexRange{5, 1}, b.OutRef()));
    // One byte is the shared value of that byte.
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(BytesOf(a), (ByteVector{5}));

    // A range is an offset and a length, cut to the ten bytes present. {8, 0xFFFFFFFF} gives
    // indexes 8 and 9, although 8 + 0xFFFFFFFF wraps to 7 in 32 bits, so an end found by plain
    // addition would lie before the start. Offsets past the end, such as 20, give an empty value
    // and still succeed.
    const struct {
        KvIndexRange range;
        ByteVector expected;
    } cases[] = {
        {{8, 0xFFFFFFFFu}, {8, 9}},
        {{2, 3}, {2, 3, 4}},
        {{20, 3}, {}},
        {{0xFFFFFFF0u, 0xFFFFFFFFu}, {}},
        {{3, 0}, {}},
    };
    for (const auto &c : cases) {
        KvAutoData part;
        ASSERT_TRUE(KvDataCopyRange(ten, c.range, part.OutRef()));
        EXPECT_EQ(BytesOf(part), c.expected) << c.range.offset << "," << c.range.length;
    }
    KvAutoData released;
    // KvRetain supplies the extra reference that this form consumes. The count of 1 at the end
    // shows that it was dropped and that the two-byte result holds no reference to ten.
    ASSERT_TRUE(KvDataCopyRangeAndRelease(KvRetain(ten.Get()), KvIndexRange{0, 2}, released.OutRef()));
    EXPECT_EQ(BytesOf(released), (ByteVector{0, 1}));
    EXPECT_EQ(KvValueGetRetainCount(ten), 1u);
}

TEST(Data, ComparisonsAndAffixes) {
    // Bytes are compared from the front and the first difference decides, so {1, 3} sorts after
    // the longer {1, 2, 9}. Length matters when one value is a prefix of the other: {1, 2} sorts
    // before {1, 2, 0}.
    const struct {
        ByteVector left;
        ByteVector right;
        int order;
    } cases[] = {
        {{1, 2}, {1, 2, 0}, -1}, {{1, 2, 0}, {1, 2}, 1}, {{1, 3}, {1, 2, 9}, 1}, {{}, {}, 0}, {{5}, {5}, 0},
    };
    for (const auto &c : cases) {
        int order = KvDataCompareTo(Bytes(c.left), Bytes(c.right));
        // Reduces the result to its sign, because the test does not depend on its size. An order
        // of 5 gives 1 - 0 = 1, and an order of -5 gives 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
        // Equality is a separate call and has to agree with the ordering: equal exactly where the
        // order is 0.
        EXPECT_EQ(KvDataIsEqualTo(Bytes(c.left), Bytes(c.right)), c.order == 0);
    }
    KvAutoData data = Bytes({1, 2, 3, 4});
    EXPECT_TRUE(KvDataBeginsWith(data, Bytes({1, 2})));
    EXPECT_FALSE(KvDataBeginsWith(data, Bytes({2})));
    EXPECT_TRUE(KvDataEndsWith(data, Bytes({3, 4})));
    // A suffix longer than the value must be refused before the start position is worked out, as 4
    // - 5 would fall below zero.
    EXPECT_FALSE(KvDataEndsWith(data, Bytes({1, 2, 3, 4, 5})));
    EXPECT_TRUE(KvDataBeginsWith(data, kKvEmptyData));
    EXPECT_TRUE(KvDataContains(data, Bytes({2, 3})));
    // An empty value counts as contained and as a prefix, whereas the index searches in the next
    // test report an empty needle as not found.
    EXPECT_TRUE(KvDataContains(data, kKvEmptyData));
    EXPECT_FALSE(KvDataContains(data, Bytes({3, 2})));
    EXPECT_FALSE(KvDataContains(Bytes({1}), Bytes({1, 1})));
}

TEST(Data, FirstAndLastIndexOf) {
    // The pair 2, 3 occurs at indexes 1 and 3, so a search from the front and one from the back
    // give different answers over the full range.
    KvAutoData data = Bytes({1, 2, 3, 2, 3});
    // Found indexes count from the start of the range, not of the value. The range {2, 3} covers
    // the bytes 3, 2, 3, so the match at index 3 of the value is reported as 3 - 2 = 1. A match
    // must also lie wholly inside the range.
    const struct {
        ByteVector needle;
        KvIndexRange range;
        bool first_found;
        uint32_t first;
        bool last_found;
        uint32_t last;
    } cases[] = {
        {{2, 3}, {2, 3}, true, 1, true, 1},
        // The match at 1 would end outside the range.
        {{2, 3}, {0, 2}, false, 0, false, 0},
        {{2, 3}, {0, 0xFFFFFFFFu}, true, 1, true, 3},
        {{}, {0, 5}, false, 0, false, 0},
        {{9}, {0, 5}, false, 0, false, 0},
        {{1, 2, 3, 2, 3, 4}, {0, 9}, false, 0, false, 0},
        {{3}, {9, 2}, false, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.offset << "," << c.range.length);
        KvAutoData needle = Bytes(c.needle);
        // 77 is none of the expected indexes, so an output that was not written when a match was
        // found fails the check.
        uint32_t first = 77, last = 77;
        EXPECT_EQ(KvDataFirstIndexOf(data, needle, c.range, first), c.first_found);
        EXPECT_EQ(KvDataLastIndexOf(data, needle, c.range, last), c.last_found);
        // The index is checked here only for a match. What a failed search leaves in it depends on
        // why it failed, as the two cases after the loop show.
        if (c.first_found) {
            EXPECT_EQ(first, c.first);
        }
        if (c.last_found) {
            EXPECT_EQ(last, c.last);
        }
    }
    // A search that runs and finds nothing answers index 0.
    uint32_t index = 77;
    EXPECT_FALSE(KvDataFirstIndexOf(data, Bytes({9}), KvIndexRange{0, 5}, index));
    EXPECT_EQ(index, 0u);
    // An empty range leaves the index alone.
    index = 77;
    // Offset 5 equals the length, so nothing is left to search and the output is not touched. The
    // two kinds of failure leave different indexes, so a caller has to go by the return value.
    EXPECT_FALSE(KvDataFirstIndexOf(data, Bytes({1}), KvIndexRange{5, 1}, index));
    EXPECT_EQ(index, 77u);
}

TEST(Data, Changes) {
    // Lambdas without captures convert to this plain function pointer, which lets KvDataReverse
    // stand in the same table as the calls that need extra arguments.
    typedef bool (*Change)(KvDataRef);
    // Every row starts from 1, 2, 3. Positions past the end are tolerated: inserting at 99
    // appends, and removing at 5 changes nothing yet returns true. Replacing may change the
    // length: swapping one byte for three 8s gives 3 - 1 + 3 = 5 bytes.
    const struct {
        const char *name;
        Change change;
        ByteVector expected;
    } cases[] = {
        {"insert", [](KvDataRef d) { return KvDataInsertBytes(d, 1, (const uint8_t *)"\x09\x09", 2); }, {1, 9, 9, 2, 3}},
        {"insert past the end", [](KvDataRef d) { return KvDataInsertBytes(d, 99, (const uint8_t *)"\x07", 1); },
         {1, 2, 3, 7}},
        {"append", [](KvDataRef d) { return KvDataAppendBytes(d, (const uint8_t *)"\x04\x05", 2); }, {1, 2, 3, 4, 5}},
        {"prepend", [](KvDataRef d) { return KvDataPrependByte(d, 0); }, {0, 1, 2, 3}},
        {"remove", [](KvDataRef d) { return KvDataRemove(d, KvIndexRange{1, 1}); }, {1, 3}},
        {"remove past the end", [](KvDataRef d) { return KvDataRemove(d, KvIndexRange{5, 1}); }, {1, 2, 3}},
        {"remove the rest", [](KvDataRef d) { return KvDataRemove(d, KvIndexRange{1, 0xFFFFFFFFu}); }, {1}},
        {"replace growing", [](KvDataRef d) { return KvDataReplaceBytes(d, KvIndexRange{1, 1}, (const uint8_t *)"\x08\x08\x08", 3); },
         {1, 8, 8, 8, 3}},
        {"replace shrinking", [](KvDataRef d) { return KvDataReplaceBytes(d, KvIndexRange{0, 2}, (const uint8_t *)"\x06", 1); },
         {6, 3}},
        {"replace with nothing", [](KvDataRef d) { return KvDataReplaceBytes(d, KvIndexRange{0, 3}, nullptr, 0); }, {}},
        {"reverse", KvDataReverse, {3, 2, 1}},
        {"pad", [](KvDataRef d) { return KvDataPad(d, 0xEE, 3); }, {1, 2, 3, 0xEE, 0xEE, 0xEE}},
        {"pad nothing", [](KvDataRef d) { return KvDataPad(d, 0xEE, 0); }, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each change runs on a direct value and on one sharing its bytes.
        KvAutoData direct = MutableBytes({1, 2, 3});
        // Adding a byte and taking it off again leaves 1, 2, 3 but makes the value hold bytes of
        // its own, whatever form it started in.
        ASSERT_TRUE(KvDataAppendByte(direct, 0));
        ASSERT_TRUE(KvDataRemove(direct, KvIndexRange{3, 1}));
        KvAutoData source = Bytes({1, 2, 3});
        KvAutoData indirect;
        // No change is made before the loop, so indirect still shares the bytes of source when the
        // tested call reaches it and must part from them first.
        ASSERT_TRUE(KvDataMutableCopy(source, indirect.OutRef()));
        for (KvDataRef data : {direct.Get(), indirect.Get()}) {
            ASSERT_TRUE(c.change(data));
            EXPECT_EQ(BytesOf(data), c.expected);
        }
        // Guards the shared bytes: a change that wrote to them in place could give the right
        // result in indirect and still spoil source.
        EXPECT_EQ(BytesOf(source), (ByteVector{1, 2, 3}));
    }
}

TEST(Data, GrowthKeepsEarlierBytes) {
    // Starts with no bytes at all, so growth from zero is covered along with the later
    // enlargements.
    KvAutoData data = MutableBytes({});
    for (uint32_t i = 0; i < 1000; i++)
        ASSERT_TRUE(KvDataAppendByte(data, uint8_t(i)));
    // Stops the test on a wrong length, before the loop below reads indexes that may not exist.
    // The stored bytes wrap at 256, so index 999 holds 999 - 768 = 231.
    ASSERT_EQ(KvDataGetLength(data), 1000u);
    for (uint32_t i = 0; i < 1000; i++)
        ASSERT_EQ(KvDataGetByteAtIndex(data, i), uint8_t(i));
}

// The result must be as if the source had been read in full before the change began. Opening a gap
// in the target moves the bytes that are still to be copied when both are the same value, and
// growing it may move the whole block.
TEST(Data, AValueCanBeItsOwnSource) {
    // Inserting at 2 gives 1, 2, then the whole source 1, 2, 3, then the remaining 3. Replacing
    // {1, 1} drops the 2 and puts the whole source between 1 and 3.
    const struct {
        const char *name;
        bool (*change)(KvDataRef data, KvDataRef source);
        ByteVector expected;
    } cases[] = {
        {"append", KvDataAppend, {1, 2, 3, 1, 2, 3}},
        {"prepend", KvDataPrepend, {1, 2, 3, 1, 2, 3}},
        {"insert at 2", [](KvDataRef d, KvDataRef s) { return KvDataInsert(d, 2, s); }, {1, 2, 1, 2, 3, 3}},
        {"replace", [](KvDataRef d, KvDataRef s) { return KvDataReplace(d, KvIndexRange{1, 1}, s); }, {1, 1, 2, 3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KvAutoData direct = MutableBytes({1, 2});
        ASSERT_TRUE(KvDataAppendByte(direct, 3));
        ASSERT_TRUE(c.change(direct, direct));
        EXPECT_EQ(BytesOf(direct), c.expected);

        // A value whose target only it holds: making it direct takes over
        // the very bytes the source reads.
        KvAutoData indirect;
        // The temporary gives up its reference at the end of this statement, which leaves indirect
        // as the sole owner of the shared target.
        ASSERT_TRUE(KvDataMutableCopy(Bytes({1, 2, 3}), indirect.OutRef()));
        ASSERT_TRUE(c.change(indirect, indirect));
        EXPECT_EQ(BytesOf(indirect), c.expected);

        // Its target as the source, held elsewhere too.
        KvAutoData target = Bytes({1, 2, 3});
        KvAutoData sharing;
        // The wrapper target keeps its own reference, so here the bytes cannot be taken over. They
        // have to be copied, and target must read 1, 2, 3 after the change.
        ASSERT_TRUE(KvDataMutableCopy(target, sharing.OutRef()));
        ASSERT_TRUE(c.change(sharing, target));
        EXPECT_EQ(BytesOf(sharing), c.expected);
        EXPECT_EQ(BytesOf(target), (ByteVector{1, 2, 3}));
    }
}

TEST(Data, GenericOperations) {
    KvAutoData data = Bytes({'a', 'b', 'c'});
    KvAutoData mutable_data = MutableBytes({'a', 'b', 'c'});
    EXPECT_TRUE(KvValueIsEqualTo(data, mutable_data));
    // The hash depends on the bytes alone. Both forms must give the same one because they compare
    // equal, and equal values with different hashes would break hashed lookups.
    EXPECT_EQ(KvValueHash(data), KvHashBytes("abc", 3));
    EXPECT_EQ(KvValueHash(mutable_data), KvValueHash(data));
    // The description tells the size and not the contents, and it does not show whether the value
    // is mutable.
    EXPECT_EQ(Describe(mutable_data), "<data: 3 B>");
    EXPECT_EQ(Describe(kKvEmptyData), "<data: 0 B>");
}

} // namespace
