// Arrays: caseless and exact keys, table growth and shrinking, key paths,
// copy-on-write, index keys and conversion to proper lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/array_internal.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::Describe;
using kv_test::Integer;
using kv_test::Text;

// Hands its reference to the caller, who wraps or releases it. EXPECT is used because ASSERT can't
// return from a function with a result.
KvArrayRef Mutable() {
    KvArrayRef array = nullptr;
    EXPECT_TRUE(KvArrayCreateMutable(array));
    return array;
}

// A missing key reads as -1, so the tests store no negative numbers. The cast is unchecked: the
// value under the key must be a number.
int32_t FetchInteger(KvArrayRef array, bool caseSensitive, const char *key) {
    KvValueRef value;
    if (!KvArrayFetchValue(array, caseSensitive, KvNAME(key), value))
        return -1;
    return KvNumberFetchAsInteger(static_cast<KvNumberRef>(value));
}

// Stores caselessly, so a key already there in another spelling gets the new value. A failed
// ASSERT leaves only this helper, not the test that called it.
void Store(KvArrayRef array, const char *key, int32_t value) {
    KvAutoNumber number(Integer(value));
    ASSERT_TRUE(KvArrayStoreValue(array, false, KvNAME(key), number));
}

// key0 .. key<count - 1>, each holding its number.
void StoreNumberedKeys(KvArrayRef array, int count) {
    char key[16];
    for (int i = 0; i < count; i++) {
        snprintf(key, sizeof(key), "key%d", i);
        Store(array, key, i);
    }
}

// A step in the series of table sizes, not a number of slots.
uint32_t CapacityIndex(KvArrayRef array) { return array->header.flags & kKvArrayFlagCapacityMask; }

} // namespace

TEST(Array, KeysAreExactOrCaseless) {
    KvAutoArray array(Mutable());
    KvAutoNumber one(Integer(1));
    ASSERT_TRUE(KvArrayStoreValue(array, true, KvNAME("Foo"), one));
    EXPECT_EQ(FetchInteger(array, true, "foo"), -1);
    EXPECT_EQ(FetchInteger(array, true, "Foo"), 1);
    EXPECT_EQ(FetchInteger(array, false, "FOO"), 1);
    // A key that isn't there is an ordinary answer and must leave no error behind.
    EXPECT_FALSE(KvErrorIsPending());

    // A caseless store finds the existing key; an exact one adds a second.
    Store(array, "fOO", 2);
    EXPECT_EQ(KvArrayGetCount(array), 1u);
    // Found under "Foo" exactly, so the store as "fOO" changed the value and kept the first
    // spelling.
    EXPECT_EQ(FetchInteger(array, true, "Foo"), 2);
    KvAutoNumber three(Integer(3));
    ASSERT_TRUE(KvArrayStoreValue(array, true, KvNAME("foo"), three));
    EXPECT_EQ(KvArrayGetCount(array), 2u);

    // Exactly, "FOO" matches neither "Foo" nor "foo". Removing an absent key still succeeds, which
    // is why the count is checked as well.
    ASSERT_TRUE(KvArrayRemoveValue(array, true, KvNAME("FOO")));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    // Both remaining keys match without regard to case, but one removal takes only one of them.
    ASSERT_TRUE(KvArrayRemoveValue(array, false, KvNAME("FOO")));
    EXPECT_EQ(KvArrayGetCount(array), 1u);
}

TEST(Array, GrowsAtTheThresholds) {
    KvAutoArray array(Mutable());
    EXPECT_EQ(CapacityIndex(array), 0u);
    const char *keys[] = {"k1", "k2", "k3", "k4", "k5", "k6", "k7"};
    // The first store leaves index 0; three keys fit at index 1 and six at index 2, so the fourth
    // and the seventh are the ones that grow the table.
    const uint32_t indexAfter[] = {1, 1, 1, 2, 2, 2, 3};
    for (int i = 0; i < 7; i++) {
        Store(array, keys[i], i);
        EXPECT_EQ(CapacityIndex(array), indexAfter[i]) << "after key " << i + 1;
    }
    // Read back after all the growth, since a key lost while moving to a larger table would show
    // only here.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(FetchInteger(array, true, keys[i]), i);
}

TEST(Array, ShrinksOnlyBelowTheThresholdTwoStepsDown) {
    KvAutoArray array(Mutable());
    StoreNumberedKeys(array, 40);
    char key[16];
    uint32_t grown = CapacityIndex(array);
    EXPECT_EQ(grown, 6u);
    int removed = 0;
    // Removes key0, key1 and so on until the index first changes. 22 removals bring 40 keys down
    // to 18, so key22 to key39 are left for the check below.
    while (CapacityIndex(array) == grown) {
        snprintf(key, sizeof(key), "key%d", removed++);
        ASSERT_TRUE(KvArrayRemoveValue(array, false, KvNAME(key)));
    }
    // Index 4 has threshold 19: the table shrinks when 18 are left.
    EXPECT_EQ(KvArrayGetCount(array), 18u);
    // From 6 straight to 4: the table goes down two steps at once. Waiting for the lower threshold
    // keeps a count that wavers around one limit from resizing again and again.
    EXPECT_EQ(CapacityIndex(array), 4u);
    for (int i = removed; i < 40; i++) {
        snprintf(key, sizeof(key), "key%d", i);
        EXPECT_EQ(FetchInteger(array, true, key), i);
    }

    // Four keys bring this one to index 2, where it stays even when the last key is gone.
    KvAutoArray small(Mutable());
    Store(small, "a", 1);
    Store(small, "b", 2);
    Store(small, "c", 3);
    Store(small, "d", 4);
    for (const char *name : {"a", "b", "c", "d"})
        ASSERT_TRUE(KvArrayRemoveValue(small, false, KvNAME(name)));
    EXPECT_EQ(CapacityIndex(small), 2u);
    EXPECT_TRUE(KvArrayIsEmpty(small));
}

TEST(Array, DeletedSlotsAreReused) {
    KvAutoArray array(Mutable());
    // Each round stores the key the round before removed, so all hundred stores start from the
    // same hash. The final count of 1 shows that no round left a live entry behind.
    for (int round = 0; round < 100; round++) {
        Store(array, "x", round);
        ASSERT_TRUE(KvArrayRemoveValue(array, false, KvNAME("x")));
    }
    Store(array, "x", 1);
    EXPECT_EQ(FetchInteger(array, false, "x"), 1);
    EXPECT_EQ(KvArrayGetCount(array), 1u);
}

// The keys in iteration order, those starting with `prefix` only.
std::vector<std::string> KeysInOrder(KvArrayRef array, const std::string &prefix) {
    std::vector<std::string> keys;
    // Iteration starts from a cursor of zero, which each call moves on; key and value are valid
    // only after a call that returned true.
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value)) {
        std::string text = Text(KvNameGetString(key));
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        if (text.rfind(prefix, 0) == 0)
            keys.push_back(text);
    }
    return keys;
}

// Removals leave holes among the entries; adding keys until the entries run
// out closes the holes up without moving any key's place, so the order of
// the keys, their values and copies taken on the way all hold.
TEST(Array, HolesCloseUpWithoutMovingKeys) {
    KvAutoArray array(Mutable());
    StoreNumberedKeys(array, 30);
    char key[16];
    // The size that must still hold at the end: growing instead of closing the holes would change
    // it.
    uint32_t grown = CapacityIndex(array);
    // Takes out key0, key3 up to key27, ten in all, leaving 20 keys with holes between them.
    for (int i = 0; i < 30; i += 3) {
        snprintf(key, sizeof(key), "key%d", i);
        ASSERT_TRUE(KvArrayRemoveValue(array, false, KvNAME(key)));
    }
    std::vector<std::string> order = KeysInOrder(array, "key");
    // Copied while the holes are there, so closing them in the original must not disturb entries
    // the copy still uses.
    KvAutoArray frozen;
    ASSERT_TRUE(KvArrayCopy(array, frozen.OutRef()));
    for (int round = 0; round < 200; round++) {
        snprintf(key, sizeof(key), "extra%d", round);
        Store(array, key, 1000 + round);
        // Rounds 1, 51, 101 and 151 keep their key and the others remove it at once. That uses up
        // entries steadily while the number of live keys hardly rises.
        if (round % 50 != 1)
            ASSERT_TRUE(KvArrayRemoveValue(array, false, KvNAME(key)));
    }
    EXPECT_EQ(CapacityIndex(array), grown);
    // The extras are filtered out by the prefix, so only the order of the surviving original keys
    // is compared.
    EXPECT_EQ(KeysInOrder(array, "key"), order);
    for (int i = 0; i < 30; i++) {
        snprintf(key, sizeof(key), "key%d", i);
        EXPECT_EQ(FetchInteger(array, true, key), i % 3 == 0 ? -1 : i) << key;
    }
    for (int round = 0; round < 200; round++) {
        snprintf(key, sizeof(key), "extra%d", round);
        EXPECT_EQ(FetchInteger(array, true, key), round % 50 == 1 ? 1000 + round : -1) << key;
    }
    // The 20 original keys left plus the 4 extras that were kept.
    EXPECT_EQ(KvArrayGetCount(array), 24u);
    // The copy taken before kept its own entries, holes and all.
    EXPECT_EQ(KvArrayGetCount(frozen), 20u);
    EXPECT_EQ(KeysInOrder(frozen, "key"), order);
    // extra1 was stored in the original after the copy, so finding it here would mean the two
    // still shared entries.
    EXPECT_EQ(FetchInteger(frozen, true, "extra1"), -1);
    EXPECT_EQ(FetchInteger(frozen, true, "key29"), 29);
}

TEST(ArrayPath, StoreMakesAndReplacesNestedArrays) {
    KvAutoArray array(Mutable());
    KvNameRef path[] = {KvNAME("a"), KvNAME("b")};
    KvAutoNumber seven(Integer(7));
    // Nothing is stored under "a" yet, so the path store has to make the array that holds "b".
    ASSERT_TRUE(KvArrayStoreValueOnPath(array, false, path, 2, seven));
    KvValueRef nested;
    ASSERT_TRUE(KvArrayFetchValue(array, false, KvNAME("a"), nested));
    ASSERT_EQ(KvValueGetTypeCode(nested), kKvValueTypeCodeArray);
    // The nested array must be mutable, or a later store on the same path could not change it in
    // place.
    EXPECT_TRUE(KvArrayIsMutable(static_cast<KvArrayRef>(nested)));
    KvValueRef value;
    ASSERT_TRUE(KvArrayFetchValueOnPath(array, false, KvSpan<KvNameRef>{path, 2}, value));
    // Compared by pointer: the array holds the very number that was stored, not an equal one.
    EXPECT_EQ(value, seven.Get());

    KvAutoArray replaced(Mutable());
    // "a" holds a number here, which the path store replaces with an array. The count of 1 below
    // shows that no second "a" was added.
    Store(replaced, "a", 1);
    ASSERT_TRUE(KvArrayStoreValueOnPath(replaced, false, path, 2, seven));
    ASSERT_TRUE(KvArrayFetchValueOnPath(replaced, true, path, 2, value));
    EXPECT_EQ(value, seven.Get());
    EXPECT_EQ(KvArrayGetCount(replaced), 1u);

    // A non-array before the end of a fetch path answers false.
    KvNameRef through[] = {KvNAME("a"), KvNAME("b"), KvNAME("c")};
    // "b" holds the number 7, so there is nothing to look "c" up in.
    EXPECT_FALSE(KvArrayFetchValueOnPath(replaced, false, through, 3, value));
}

TEST(ArrayPath, SharedNestedArraysAreCopiedBeforeAChange) {
    KvAutoArray array(Mutable());
    KvNameRef path[] = {KvNAME("a"), KvNAME("b")};
    KvAutoNumber one(Integer(1));
    KvAutoNumber two(Integer(2));
    ASSERT_TRUE(KvArrayStoreValueOnPath(array, false, path, 2, one));
    KvAutoArray copy;
    // After this the array under "a" is reachable from both the original and the copy.
    ASSERT_TRUE(KvArrayCopy(array, copy.OutRef()));
    EXPECT_FALSE(KvArrayIsMutable(copy));

    // The nested array must be copied before this store; written in place, it would make the
    // frozen copy read 2 as well.
    ASSERT_TRUE(KvArrayStoreValueOnPath(array, false, path, 2, two));
    KvValueRef value;
    ASSERT_TRUE(KvArrayFetchValueOnPath(copy, false, path, 2, value));
    EXPECT_EQ(value, one.Get());
    ASSERT_TRUE(KvArrayFetchValueOnPath(array, false, path, 2, value));
    EXPECT_EQ(value, two.Get());

    // Removal has to make the same private copy, so the value is read again through the frozen
    // array.
    ASSERT_TRUE(KvArrayRemoveValueOnPath(array, false, path, 2));
    EXPECT_FALSE(KvArrayFetchValueOnPath(array, false, path, 2, value));
    ASSERT_TRUE(KvArrayFetchValueOnPath(copy, false, path, 2, value));
    EXPECT_EQ(value, one.Get());
    // The path breaks off at its first key. As with a single key, having nothing to remove counts
    // as success.
    KvNameRef missing[] = {KvNAME("zz"), KvNAME("b")};
    EXPECT_TRUE(KvArrayRemoveValueOnPath(array, false, missing, 2));
}

TEST(ArrayCopy, CopiesShareContentUntilChanged) {
    KvAutoArray array(Mutable());
    Store(array, "x", 1);
    KvAutoArray mutableCopy;
    // Changes are then made on both sides, "y" in the copy and "x" in the original, as either one
    // may be the first to need its own content.
    ASSERT_TRUE(KvArrayMutableCopy(array, mutableCopy.OutRef()));
    Store(mutableCopy, "y", 2);
    EXPECT_EQ(KvArrayGetCount(array), 1u);
    EXPECT_EQ(KvArrayGetCount(mutableCopy), 2u);
    Store(array, "x", 5);
    EXPECT_EQ(FetchInteger(mutableCopy, false, "x"), 1);

    KvAutoArray frozen;
    // Take gives up the holder's reference because the call consumes the one it is given; keeping
    // it would release the array twice.
    ASSERT_TRUE(KvArrayCopyAndRelease(mutableCopy.Take(), frozen.OutRef()));
    EXPECT_FALSE(KvArrayIsMutable(frozen));
    EXPECT_EQ(FetchInteger(frozen, false, "y"), 2);

    KvAutoArray again;
    // The added reference is the one the call consumes, so frozen keeps its own. With two holders
    // the array can't simply be turned mutable, and frozen is checked for that below.
    ASSERT_TRUE(KvArrayMutableCopyAndRelease(KvRetain(frozen.Get()), again.OutRef()));
    EXPECT_TRUE(KvArrayIsMutable(again));
    EXPECT_FALSE(KvArrayIsMutable(frozen));
}

TEST(ArrayCopy, FreezingFreezesNestedArrays) {
    KvAutoArray array(Mutable());
    KvNameRef path[] = {KvNAME("outer"), KvNAME("inner")};
    KvAutoNumber one(Integer(1));
    // The nested array this store makes is mutable. Were only the outer one frozen, its content
    // could still change through the nested one.
    ASSERT_TRUE(KvArrayStoreValueOnPath(array, false, path, 2, one));
    KvAutoArray frozen;
    ASSERT_TRUE(KvArrayCopy(array, frozen.OutRef()));
    KvValueRef nested;
    ASSERT_TRUE(KvArrayFetchValue(frozen, false, KvNAME("outer"), nested));
    EXPECT_FALSE(KvArrayIsMutable(static_cast<KvArrayRef>(nested)));
}

TEST(ArrayCopy, AnInternedArrayIsNeverMadeMutableInPlace) {
    KvNameRef keys[] = {KvNAME("interned-key")};
    KvAutoNumber one(Integer(1));
    KvValueRef values[] = {one.Get()};
    // A plain reference, not an automatic holder, because interning consumes it.
    KvArrayRef array;
    ASSERT_TRUE(KvArrayCreate(false, keys, values, 1, array));
    KvValueRef unique;
    ASSERT_TRUE(KvValueInterAndRelease(array, unique));
    ASSERT_TRUE(KvValueIsUnique(unique));
    // With a single holder, changing in place would look allowed. Asserting the count makes sure
    // the test meets that case, where only being interned forbids it.
    ASSERT_EQ(KvValueGetRetainCount(unique), 1u);

    KvAutoArray changed;
    ASSERT_TRUE(KvArrayMutableCopyAndRelease(static_cast<KvArrayRef>(unique), changed.OutRef()));
    // A different object must come back, and one that is not interned itself.
    EXPECT_NE(changed.Get(), static_cast<KvArrayRef>(unique));
    EXPECT_FALSE(KvValueIsUnique(changed));
    Store(changed, "interned-key", 2);

    // Interning an equal array again gives the shared member. It still reads 1, so the 2 stored in
    // the changed copy never reached it.
    KvArrayRef equal;
    ASSERT_TRUE(KvArrayCreate(false, keys, values, 1, equal));
    KvAutoValue member;
    ASSERT_TRUE(KvValueInterAndRelease(equal, member.OutRef()));
    EXPECT_EQ(FetchInteger(static_cast<KvArrayRef>(member.Get()), false, "interned-key"), 1);

    // A path store through an interned nested array held only by its slot.
    KvAutoArray outer(Mutable());
    ASSERT_TRUE(KvArrayStoreValue(outer, false, KvNAME("inner"), member));
    // Leaves the slot in outer as this test's only hold on the interned array, the nested form of
    // the case above.
    member.Reset();
    KvNameRef path[] = {KvNAME("inner"), KvNAME("interned-key")};
    KvAutoNumber three(Integer(3));
    ASSERT_TRUE(KvArrayStoreValueOnPath(outer, false, path, 2, three));
    KvValueRef nested;
    ASSERT_TRUE(KvArrayFetchValue(outer, false, KvNAME("inner"), nested));
    // The slot now holds an ordinary array, so the store replaced the interned one instead of
    // writing into it.
    EXPECT_FALSE(KvValueIsUnique(nested));
    EXPECT_EQ(FetchInteger(static_cast<KvArrayRef>(nested), false, "interned-key"), 3);
}

TEST(ArrayCreate, LaterKeysReplaceAndEmptyGivesTheConstant) {
    KvNameRef keys[] = {KvNAME("a"), KvNAME("A"), KvNAME("b")};
    KvAutoNumber one(Integer(1)), two(Integer(2)), three(Integer(3));
    KvValueRef values[] = {one.Get(), two.Get(), three.Get()};
    KvAutoArray caseless, exact, empty;
    // Without case "a" and "A" are one key: the later value 2 wins and the first spelling stays,
    // so an exact read of "a" finds it. The exact array below keeps all three.
    ASSERT_TRUE(KvArrayCreate(false, keys, values, 3, caseless.OutRef()));
    ASSERT_TRUE(KvArrayCreate(true, keys, values, 3, exact.OutRef()));
    ASSERT_TRUE(KvArrayCreate(false, keys, values, 0, empty.OutRef()));
    EXPECT_FALSE(KvArrayIsMutable(caseless));
    EXPECT_EQ(KvArrayGetCount(caseless), 2u);
    EXPECT_EQ(FetchInteger(caseless, true, "a"), 2);
    EXPECT_EQ(KvArrayGetCount(exact), 3u);
    // Compared by pointer, since an empty result is the shared constant and not a new empty array.
    EXPECT_EQ(empty.Get(), kKvEmptyArray);
}

TEST(ArrayIndex, IndexKeysNeverMakeNamesWhenReading) {
    KvAutoArray array(Mutable());
    KvValueRef value;
    // The number has to be one whose name nothing else in this process has made; if another test
    // used it as a key, this check would fail.
    EXPECT_EQ(KvNameLookupIndex(918273), nullptr);
    EXPECT_FALSE(KvArrayFetchValueAtIndex(array, 918273, value));
    EXPECT_TRUE(KvArrayRemoveValueAtIndex(array, 918273));
    // Neither the read nor the removal above may have made the name as a side effect.
    EXPECT_EQ(KvNameLookupIndex(918273), nullptr);

    KvAutoNumber five(Integer(5));
    ASSERT_TRUE(KvArrayStoreValueAtIndex(array, 3, five));
    ASSERT_TRUE(KvArrayFetchValueAtIndex(array, 3, value));
    EXPECT_EQ(value, five.Get());
    // Index 3 and the key "3" are the same entry.
    EXPECT_EQ(FetchInteger(array, true, "3"), 5);
    ASSERT_TRUE(KvArrayRemoveValueAtIndex(array, 3));
    EXPECT_TRUE(KvArrayIsEmpty(array));
}

TEST(ArrayConvert, OnlySequencesBecomeProperLists) {
    KvAutoArray sequence(Mutable());
    // The holders release what they hold at the end, so each constant string is retained first.
    KvAutoString a(KvRetain(KvSTR("a"))), b(KvRetain(KvSTR("b")));
    // Index 2 goes in before index 1, so the order of the list must come from the indexes and not
    // from the order of storing.
    ASSERT_TRUE(KvArrayStoreValueAtIndex(sequence, 2, b));
    ASSERT_TRUE(KvArrayStoreValueAtIndex(sequence, 1, a));
    KvAutoProperList list;
    ASSERT_TRUE(KvArrayConvertToProperList(sequence, list.OutRef()));
    ASSERT_NE(list.Get(), nullptr);
    EXPECT_EQ(Describe(list), "[\"a\", \"b\"]");

    KvAutoArray gap(Mutable());
    ASSERT_TRUE(KvArrayStoreValueAtIndex(gap, 1, a));
    // Index 2 is missing, so the keys 1 and 3 are no sequence.
    ASSERT_TRUE(KvArrayStoreValueAtIndex(gap, 3, b));
    KvAutoProperList none;
    // The call succeeds with a null list: not being a sequence is an answer, not an error, so
    // callers must test the list as well as the result.
    ASSERT_TRUE(KvArrayConvertToProperList(gap, none.OutRef()));
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_FALSE(KvErrorIsPending());
}

namespace {

// Returns true to go on and false to stop: the first entry makes the count 1 and continues, the
// second makes it 2 and stops.
bool CountEntries(void *context, KvArrayRef, KvNameRef, KvValueRef) {
    int &count = *static_cast<int *>(context);
    return ++count < 2;
}

} // namespace

TEST(ArrayVisit, IterateApplyEqualityAndDescription) {
    KvAutoArray array(Mutable());
    Store(array, "one", 1);
    Store(array, "two", 2);
    Store(array, "three", 3);
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    int seen = 0;
    while (KvArrayIterate(array, cursor, key, value))
        seen += 1;
    EXPECT_EQ(seen, 3);

    int applied = 0;
    // The visitor's false comes back as the result, and the third entry is never visited.
    EXPECT_FALSE(KvArrayApply(array, CountEntries, &applied));
    EXPECT_EQ(applied, 2);

    // The same keys in another order of storing: neither equality nor the hash may depend on it.
    KvAutoArray same(Mutable());
    Store(same, "three", 3);
    Store(same, "one", 1);
    Store(same, "two", 2);
    EXPECT_TRUE(KvValueIsEqualTo(array, same));
    EXPECT_EQ(KvValueHash(array), KvValueHash(same));
    Store(same, "two", 4);
    EXPECT_FALSE(KvValueIsEqualTo(array, same));

    EXPECT_EQ(Describe(kKvEmptyArray), "{}");
    KvAutoArray single(Mutable());
    Store(single, "k", 2);
    EXPECT_EQ(Describe(single), "{k: 2}");
}

// Keys stored as native characters: short ones are kept as text, and every
// reading, visit and comparison sees what a name key would give.
TEST(ArrayTextKeys, BehaveAsTheirNames) {
    auto storeText = [](KvArrayRef array, bool caseSensitive, const char *key, int32_t value) {
        KvAutoNumber number(Integer(value));
        return KvArrayStoreValueWithNativeChars(array, caseSensitive, key, uint32_t(strlen(key)), number);
    };
    KvAutoArray text(Mutable());
    KvAutoArray named(Mutable());
    // Two of the keys are index texts, "-5" and "12". The two long ones are 15 and 16 characters
    // and differ only in the last, so a comparison that stops short would confuse them.
    const char *keys[] = {"k1", "Key", "-5", "12", "abcdefghijklmno", "abcdefghijklmnop", "z"};
    for (int32_t i = 0; i < 7; i++) {
        ASSERT_TRUE(storeText(text, false, keys[i], i));
        Store(named, keys[i], i);
    }
    // Asked both ways round, as either kind of array may be the left operand.
    EXPECT_TRUE(KvValueIsEqualTo(text, named));
    EXPECT_TRUE(KvValueIsEqualTo(named, text));

    // Name reads, caseless and exact, and text reads of another spelling.
    EXPECT_EQ(FetchInteger(text, false, "KEY"), 1);
    EXPECT_EQ(FetchInteger(text, true, "KEY"), -1);
    EXPECT_EQ(FetchInteger(text, true, "abcdefghijklmno"), 4);
    KvValueRef value = nullptr;
    EXPECT_TRUE(KvArrayFetchValueWithNativeChars(text, false, "K1", 2, value));
    EXPECT_FALSE(KvArrayFetchValueWithNativeChars(text, true, "K1", 2, value));
    // The 16-character key is the sixth in the list, so its value is 5.
    EXPECT_TRUE(KvArrayFetchValueWithText(text, false, KvSTR("ABCDEFGHIJKLMNOP"), value));
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)), 5);
    // Index texts stay names, so index reads find them.
    EXPECT_TRUE(KvArrayFetchValueAtIndex(text, 12, value));
    EXPECT_TRUE(KvArrayFetchValueAtIndex(text, -5, value));

    // A caseless store of another spelling replaces the value, not the key;
    // an exact one adds a key.
    ASSERT_TRUE(storeText(text, false, "KEY", 10));
    EXPECT_EQ(KvArrayGetCount(text), 7u);
    ASSERT_TRUE(storeText(text, true, "KEY", 11));
    EXPECT_EQ(KvArrayGetCount(text), 8u);
    // The exact store of 11 added "KEY" beside "Key", which keeps the 10 from the caseless store.
    EXPECT_EQ(FetchInteger(text, true, "Key"), 10);

    // Visits give the keys' names in the order name keys would have.
    Store(named, "KEY", 10);
    // The exact "KEY" gives named the same eighth entry. The name is released after the store, as
    // the array holds its own reference.
    KvNameRef exact;
    ASSERT_TRUE(KvNameCreateWithNativeChars("KEY", 3, exact));
    KvAutoNumber eleven(Integer(11));
    ASSERT_TRUE(KvArrayStoreValue(named, true, exact, eleven));
    KvValueRelease(exact);
    // Both arrays are walked in step, so a difference in order shows at the first entry where they
    // part.
    uintptr_t textCursor = 0, namedCursor = 0;
    KvNameRef textKey, namedKey;
    KvValueRef textValue, namedValue;
    uint32_t visited = 0;
    while (KvArrayIterate(text, textCursor, textKey, textValue)) {
        ASSERT_TRUE(KvArrayIterate(named, namedCursor, namedKey, namedValue));
        // Names are compared by pointer: a text key must give the same name object that the name
        // key holds.
        EXPECT_EQ(textKey, namedKey);
        EXPECT_TRUE(KvValueIsEqualTo(textValue, namedValue));
        visited++;
    }
    EXPECT_EQ(visited, 8u);
    // named has to run out at the same entry, or it would hold keys that text lacks.
    EXPECT_FALSE(KvArrayIterate(named, namedCursor, namedKey, namedValue));

    // A copy keeps its keys when the original loses them.
    KvAutoArray more(Mutable());
    ASSERT_TRUE(storeText(more, false, "q1", 1));
    KvAutoArray moreCopy;
    ASSERT_TRUE(KvArrayCopy(more, moreCopy.OutRef()));
    // Takes the key from the original only, in another spelling; the copy must still find "q1" on
    // its own.
    ASSERT_TRUE(KvArrayRemoveValue(more, false, KvNAME("Q1")));
    EXPECT_EQ(KvArrayGetCount(more), 0u);
    EXPECT_TRUE(KvArrayFetchValueWithNativeChars(moreCopy, false, "q1", 2, value));
    EXPECT_EQ(FetchInteger(moreCopy, false, "Q1"), 1);
    KvAutoArray changed;
    ASSERT_TRUE(KvArrayMutableCopy(moreCopy, changed.OutRef()));
    // The caseless store finds "q1" and keeps its spelling, so the count stays 1 and the exact
    // read below succeeds. The frozen copy must still read 1.
    Store(changed, "Q1", 2);
    EXPECT_EQ(KvArrayGetCount(changed), 1u);
    EXPECT_EQ(FetchInteger(changed, true, "q1"), 2);
    EXPECT_EQ(FetchInteger(moreCopy, true, "q1"), 1);
    EXPECT_EQ(Describe(moreCopy), "{q1: 1}");
    EXPECT_FALSE(KvErrorIsPending());
}

// A key's hash finished from its prefix's, as a join of a literal and a
// number works it out, is the key's own hash; stores and reads with a
// hash find what those without one find.
TEST(ArrayTextKeys, HashesGoOnFromAPrefix) {
    // "\x80" and "\x8A" are one letter's two cases in Mac OS Roman, the
    // tests' native encoding.
    const char *prefixes[] = {"", "k", "Key", "\x80" "b"};
    // Includes the empty rest, digits, a sign, and the two-case letter alone and after a digit, so
    // the hash is carried on across each sort of join.
    const char *rests[] = {"", "123", "-45", "0", "x9", "AB", "\x8A", "7\x80"};
    for (const char *prefix : prefixes) {
        // Worked out once and carried on with every rest: the hash of "k" finished with "123" must
        // equal that of "k123".
        uint32_t start = KvArrayHashKeyChars(prefix, uint32_t(strlen(prefix)));
        for (const char *rest : rests) {
            std::string whole = std::string(prefix) + rest;
            EXPECT_EQ(KvArrayHashKeyCharsFrom(start, rest, uint32_t(strlen(rest))),
                      KvArrayHashKeyChars(whole.data(), uint32_t(whole.size())))
                << prefix << "|" << rest;
        }
    }
    // The hash ignores case beyond ASCII too; otherwise a caseless read in the other spelling
    // would look in the wrong place.
    EXPECT_EQ(KvArrayHashKeyChars("\x80", 1), KvArrayHashKeyChars("\x8A", 1));

    KvAutoArray array(Mutable());
    const char *keys[] = {"k1", "K22", "-3", "a\x80"};
    for (int32_t i = 0; i < 4; i++) {
        KvAutoNumber number(Integer(i));
        uint32_t length = uint32_t(strlen(keys[i]));
        ASSERT_TRUE(KvArrayStoreValueWithHashedChars(array, false, keys[i], length,
                                                     KvArrayHashKeyChars(keys[i], length), number));
    }
    KvValueRef value = nullptr;
    // "k22" hashes as the stored "K22" does, so the hash worked out from the reader's own spelling
    // finds the value 1.
    ASSERT_TRUE(KvArrayFetchValueWithHashedChars(array, false, "k22", 3, KvArrayHashKeyChars("k22", 3), value));
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)), 1);
    // Stored with a hash and read without one, both letters in their other case.
    ASSERT_TRUE(KvArrayFetchValueWithNativeChars(array, false, "A\x8A", 2, value));
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)), 3);
    // The hashes of "K1" and "k1" agree, so it is the exact comparison of the characters that must
    // refuse this one.
    EXPECT_FALSE(KvArrayFetchValueWithHashedChars(array, true, "K1", 2, KvArrayHashKeyChars("K1", 2), value));
    EXPECT_EQ(FetchInteger(array, false, "-3"), 2);
    // "-3" went in as characters, yet it has to be found by index as well.
    EXPECT_TRUE(KvArrayFetchValueAtIndex(array, -3, value));
    EXPECT_EQ(KvArrayGetCount(array), 4u);
}

TEST(Array, ReleasingADeepNestingKeepsToTheStack) {
    // A million levels, each array holding the one before under "x".
    KvArrayRef inner = Mutable();
    for (int level = 0; level < 1000000; level++) {
        KvArrayRef outer = Mutable();
        // The store takes its own reference, so releasing inner afterwards leaves outer as its
        // only holder, and each level hangs on the one above.
        ASSERT_TRUE(KvArrayStoreValue(outer, false, KvNAME("x"), inner));
        KvValueRelease(inner);
        inner = outer;
    }
    // This one release frees the whole chain. Done by recursion it would need a stack frame or
    // more for each of the million levels and overflow the stack.
    KvValueRelease(inner);
    // The pools take each array back; a leak or a second release would
    // show under the sanitizers.
    KvAutoArray after(Mutable());
    // A new array is stored to and read after the mass release, to show that allocation still
    // works.
    Store(after, "y", 2);
    EXPECT_EQ(FetchInteger(after, false, "y"), 2);
}

