// Proper lists (copies, searches, changes, sorting, foreign conversions) and
// list builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"
#include "foundation/proper_list_internal.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::Describe;
using kv_test::Integer;
using kv_test::Text;

// An immutable list of integers.
KvProperListRef Integers(std::initializer_list<int32_t> values) {
    // EXPECT is used rather than ASSERT because a fatal googletest assertion returns without a
    // value and so compiles only in functions returning void.
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListCreateMutable(list));
    for (int32_t value : values) {
        KvAutoNumber number(Integer(value));
        EXPECT_TRUE(KvProperListPushElementOntoBack(list, number));
    }
    KvProperListRef frozen = nullptr;
    // The freezing call consumes the reference in list, so just frozen may be used afterwards. The
    // caller receives ownership of it, which is why the tests wrap the result in an auto holder.
    EXPECT_TRUE(KvProperListCopyAndRelease(list, frozen));
    return frozen;
}

// Builds the immutable list first and thaws it. The reference returned by Integers is passed
// straight to a consuming call, so there is nothing left to release here.
KvProperListRef MutableIntegers(std::initializer_list<int32_t> values) {
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListMutableCopyAndRelease(Integers(values), list));
    return list;
}

} // namespace

TEST(ProperListQuery, FetchingPastTheEndGivesNull) {
    KvAutoProperList list(Integers({1, 2, 3}));
    // An index past the end yields the null value object, not a null pointer and not a failure.
    EXPECT_EQ(KvProperListFetchElementAtIndex(list, 5), kKvNull);
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(KvProperListFetchHead(list))), 1);
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(KvProperListFetchTail(list))), 3);
    // The cursor must be zero before the first step. The iterator advances it by reference and
    // returns false once the elements run out, leaving seen at 3.
    uintptr_t cursor = 0;
    KvValueRef element;
    int seen = 0;
    while (KvProperListIterate(list, cursor, element))
        seen += 1;
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(Describe(list), "[1, 2, 3]");
    EXPECT_EQ(Describe(kKvEmptyProperList), "[]");
}

// Results count from the start of the searched range, not from the start of the list, so a caller
// needing an absolute position must add the offset back.
TEST(ProperListQuery, SearchesAnswerRelativeToTheRangeStart) {
    KvAutoProperList list(Integers({7, 1, 7, 7}));
    KvAutoNumber seven(Integer(7));
    KvAutoNumber nine(Integer(9));
    // Starts at a value none of the searches can give, so a search that succeeded without writing
    // its result would be noticed.
    uint32_t index = 99;
    // Starting at 2, the element there is already a 7, so the answer is 0 although its absolute
    // index is 2.
    ASSERT_TRUE(KvProperListFirstIndexOfElement(list, seven, 2, index));
    EXPECT_EQ(index, 0u);
    // The range covers 7, 1, 7. The last 7 of the whole list sits at index 3, just outside, so the
    // answer is 2.
    ASSERT_TRUE(KvProperListLastIndexOfElementInRange(list, seven, KvIndexRange{0, 3}, index));
    EXPECT_EQ(index, 2u);
    // Offset 1 plus this length wraps to 0 in 32 bits, so the length has to be clamped to the
    // three remaining elements. The first 7 among 1, 7, 7 is at relative index 1.
    ASSERT_TRUE(KvProperListFirstIndexOfElementInRange(list, seven, KvIndexRange{1, 0xFFFFFFFFu}, index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(KvProperListFirstIndexOfElement(list, nine, 0, index));
    // A start beyond the four elements simply finds nothing, even though 7 is in the list.
    EXPECT_FALSE(KvProperListFirstIndexOfElement(list, seven, 10, index));

    KvAutoProperList needle(Integers({7, 7}));
    KvAutoProperList lone(Integers({1, 7}));
    ASSERT_TRUE(KvProperListFirstOffsetOfList(list, needle, 0, index));
    EXPECT_EQ(index, 2u);
    ASSERT_TRUE(KvProperListLastOffsetOfListInRange(list, lone, KvIndexRange{0, 4}, index));
    EXPECT_EQ(index, 1u);
    // The pair 7, 7 occupies indexes 2 and 3. A range of three elements cuts it in half, and a
    // partial match does not count.
    EXPECT_FALSE(KvProperListFirstOffsetOfListInRange(list, needle, KvIndexRange{0, 3}, index));
    // An empty list is never found by an offset search, yet it does count as a suffix in the check
    // further down. The two answers differ on purpose of the call, so keep them apart when
    // changing either.
    EXPECT_FALSE(KvProperListFirstOffsetOfList(list, kKvEmptyProperList, 0, index));
    // Five elements cannot fit in four. The lengths are unsigned, so computing 4 - 5 for the last
    // possible offset would wrap to a huge number unless this case is ruled out first.
    KvAutoProperList longer(Integers({7, 1, 7, 7, 7}));
    EXPECT_FALSE(KvProperListFirstOffsetOfList(list, longer, 0, index));

    EXPECT_FALSE(KvProperListBeginsWithList(list, lone));
    KvAutoProperList prefix(Integers({7, 1}));
    EXPECT_TRUE(KvProperListBeginsWithList(list, prefix));
    EXPECT_TRUE(KvProperListEndsWithList(list, needle));
    EXPECT_TRUE(KvProperListEndsWithList(list, kKvEmptyProperList));
    EXPECT_FALSE(KvProperListEndsWithList(needle, list));
}

TEST(ProperListQuery, HomogeneityByTypeCode) {
    KvAutoNumber integer(Integer(1));
    KvAutoNumber real;
    ASSERT_TRUE(KvNumberCreateWithReal(2.5, real.OutRef()));
    KvValueRef numbers[] = {integer.Get(), real.Get()};
    KvAutoProperList list;
    ASSERT_TRUE(KvProperListCreate(numbers, 2, list.OutRef()));
    // Seeded with a code that neither list contains, so the check below proves that the call wrote
    // its result.
    KvValueTypeCode code = kKvValueTypeCodeArray;
    ASSERT_TRUE(KvProperListIsHomogeneous(list, code));
    // Integers and reals share one type code, so a list mixing 1 and 2.5 is still homogeneous.
    EXPECT_EQ(code, kKvValueTypeCodeNumber);
    EXPECT_TRUE(KvProperListIsListOfType(list, kKvValueTypeCodeNumber));

    KvValueRef mixed[] = {integer.Get(), kKvTrue};
    KvAutoProperList other;
    ASSERT_TRUE(KvProperListCreate(mixed, 2, other.OutRef()));
    EXPECT_FALSE(KvProperListIsHomogeneous(other, code));
    // An empty list counts as homogeneous and reports the null type code, since there is no
    // element to take a code from.
    ASSERT_TRUE(KvProperListIsHomogeneous(kKvEmptyProperList, code));
    EXPECT_EQ(code, kKvValueTypeCodeNull);
}

TEST(ProperListChange, InsertRemovePopAndReverse) {
    KvAutoProperList list(MutableIntegers({1, 2, 3}));
    KvAutoNumber zero(Integer(0)), nine(Integer(9));
    ASSERT_TRUE(KvProperListPushElementOntoFront(list, zero));
    ASSERT_TRUE(KvProperListInsertElement(list, nine, 2));
    EXPECT_EQ(Describe(list), "[0, 1, 9, 2, 3]");
    KvValueRef pair[] = {nine.Get(), zero.Get()};
    // Index 5 equals the current length, which is a valid insertion point and acts as an append.
    ASSERT_TRUE(KvProperListInsertElements(list, pair, 2, 5));
    // The block goes in front as a unit and keeps its order: 9, 0 and not 0, 9, as pushing the
    // elements singly would give.
    ASSERT_TRUE(KvProperListPushElementsOntoFront(list, pair, 2));
    EXPECT_EQ(Describe(list), "[9, 0, 0, 1, 9, 2, 3, 9, 0]");
    // Removes three elements from index 1 on (0, 0, 1), leaving 9, 9, 2, 3, 9, 0. The next call
    // then drops the first 9.
    ASSERT_TRUE(KvProperListRemoveElements(list, 1, 3));
    ASSERT_TRUE(KvProperListRemoveElement(list, 0));
    EXPECT_EQ(Describe(list), "[9, 2, 3, 9, 0]");

    KvAutoValue front, back;
    ASSERT_TRUE(KvProperListPopFront(list, front.OutRef()));
    ASSERT_TRUE(KvProperListPopBack(list, back.OutRef()));
    // Pointers are compared, not values: a popped element is the very object that was inserted,
    // not a copy.
    EXPECT_EQ(front.Get(), nine.Get());
    EXPECT_EQ(back.Get(), zero.Get());
    ASSERT_TRUE(KvProperListReverse(list));
    EXPECT_EQ(Describe(list), "[9, 3, 2]");
    ASSERT_TRUE(KvProperListRemoveElements(list, 0, 3));
    EXPECT_TRUE(KvProperListIsEmpty(list));
}

TEST(ProperListChange, AppendingAListToItselfDoublesIt) {
    KvAutoProperList list(MutableIntegers({1, 2}));
    // Source and destination are the same list, so its length and elements change while they are
    // being read. The source length must be fixed before growing, and an element pointer taken
    // before a reallocation would dangle.
    ASSERT_TRUE(KvProperListAppendList(list, list));
    EXPECT_EQ(Describe(list), "[1, 2, 1, 2]");
    // The four elements go in after the first one: 1, then 1, 2, 1, 2, then the old rest 2, 1, 2.
    ASSERT_TRUE(KvProperListInsertList(list, list, 1));
    EXPECT_EQ(Describe(list), "[1, 1, 2, 1, 2, 2, 1, 2]");
    KvAutoProperList other(Integers({5}));
    ASSERT_TRUE(KvProperListAppendList(list, other));
    EXPECT_EQ(KvProperListGetLength(list), 9u);
}

TEST(ProperListCopy, CopiesShareUntilChangedAndFreezeElements) {
    KvAutoProperList list(MutableIntegers({1, 2}));
    KvAutoProperList copy;
    // The copy must keep its two elements when the original is pushed to next, whatever storage
    // the two may have in common.
    ASSERT_TRUE(KvProperListCopy(list, copy.OutRef()));
    KvAutoNumber three(Integer(3));
    ASSERT_TRUE(KvProperListPushElementOntoBack(list, three));
    EXPECT_EQ(Describe(copy), "[1, 2]");
    EXPECT_EQ(Describe(list), "[1, 2, 3]");

    KvAutoProperList mutableCopy;
    // The same independence in the other direction: editing a mutable copy must not reach the
    // immutable list it came from.
    ASSERT_TRUE(KvProperListMutableCopy(copy, mutableCopy.OutRef()));
    ASSERT_TRUE(KvProperListRemoveElement(mutableCopy, 0));
    EXPECT_EQ(Describe(copy), "[1, 2]");
    EXPECT_EQ(Describe(mutableCopy), "[2]");

    KvAutoArray inner;
    ASSERT_TRUE(KvArrayCreateMutable(inner.OutRef()));
    KvAutoProperList holder;
    ASSERT_TRUE(KvProperListCreateMutable(holder.OutRef()));
    ASSERT_TRUE(KvProperListPushElementOntoBack(holder, inner));
    KvAutoProperList frozen;
    ASSERT_TRUE(KvProperListCopy(holder, frozen.OutRef()));
    // Copying to an immutable list also freezes what it holds: the array was pushed while mutable,
    // but the one found in the copy is not.
    EXPECT_FALSE(KvArrayIsMutable(static_cast<KvArrayRef>(KvProperListFetchHead(frozen))));

    KvAutoProperList sub;
    // The huge length is clamped to what follows offset 1, giving 2, 3.
    ASSERT_TRUE(KvProperListCopySublist(list, KvIndexRange{1, 0xFFFFFFF0u}, sub.OutRef()));
    EXPECT_EQ(Describe(sub), "[2, 3]");
    // An offset past the end is no error. The result is the shared empty list itself, which the
    // pointer comparison below checks.
    ASSERT_TRUE(KvProperListCopySublist(list, KvIndexRange{7, 2}, sub.OutRef()));
    EXPECT_EQ(sub.Get(), kKvEmptyProperList);
}

namespace {

// Reads the internal flag directly, since the value of the elements alone cannot show whether a
// freeze would have to walk them. A set flag means the list may hold mutable elements.
bool MarkedUnfrozen(KvProperListRef list) { return (list->header.flags & kKvProperListFlagUnfrozen) != 0; }

KvStringRef MutableText(const char *text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateMutable(0, string));
    EXPECT_TRUE(KvStringAppendNativeChars(string, text, uint32_t(strlen(text))));
    return string;
}

} // namespace

// Freezing walks the elements only when an edit added a mutable one, so
// making a long list immutable after a push costs the push, not the list.
TEST(ProperListCopy, FreezingWalksOnlyWhatEditsAdded) {
    KvAutoProperList list(MutableIntegers({1, 2}));
    // Thawing a list whose elements are all immutable leaves the mark clear, so a later freeze has
    // nothing to walk.
    EXPECT_FALSE(MarkedUnfrozen(list));
    KvAutoNumber three(Integer(3));
    ASSERT_TRUE(KvProperListPushElementOntoBack(list, three));
    EXPECT_FALSE(MarkedUnfrozen(list));
    KvAutoString text(MutableText("text"));
    ASSERT_TRUE(KvProperListInsertElement(list, text, 1));
    EXPECT_TRUE(MarkedUnfrozen(list));

    KvProperListRef frozen = nullptr;
    // The extra retain supplies the reference that the call consumes, so the auto holder still
    // owns list.
    ASSERT_TRUE(KvProperListCopyAndRelease(KvRetain(list.Get()), frozen));
    EXPECT_FALSE(MarkedUnfrozen(frozen));
    EXPECT_FALSE(KvStringIsMutable(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(frozen, 1))));
    EXPECT_TRUE(KvStringIsMutable(text)) << "the caller's own string is left alone";
    KvValueRelease(frozen);

    // A list made immutable with a mutable element carries the mark: a
    // later thaw and freeze still freezes that element.
    KvAutoString loose(MutableText("loose"));
    KvValueRef values[] = {loose.Get()};
    KvProperListRef made = nullptr;
    ASSERT_TRUE(KvProperListCreate(values, 1, made));
    EXPECT_TRUE(MarkedUnfrozen(made));
    KvProperListRef thawed = nullptr;
    // The consuming calls here pass a single reference from made to thawed to refrozen. Each
    // earlier name is dead once handed on, and just the last needs an explicit release.
    ASSERT_TRUE(KvProperListMutableCopyAndRelease(made, thawed));
    // Pushing an immutable number must not clear the mark left by the mutable string already in
    // the list.
    ASSERT_TRUE(KvProperListPushElementOntoBack(thawed, three));
    KvProperListRef refrozen = nullptr;
    ASSERT_TRUE(KvProperListCopyAndRelease(thawed, refrozen));
    EXPECT_FALSE(KvStringIsMutable(static_cast<KvStringRef>(KvProperListFetchHead(refrozen))));
    EXPECT_EQ(Describe(refrozen), "[\"loose\", 3]");
    KvValueRelease(refrozen);
}

TEST(ProperListChange, PushingOneAtATimeReallocatesLogarithmically) {
    KvAutoProperList list;
    ASSERT_TRUE(KvProperListCreateMutable(list.OutRef()));
    KvAutoNumber one(Integer(1));
    uint32_t growths = 0;
    uint32_t capacity = list.Get()->capacity;
    for (int i = 0; i < 100000; i++) {
        ASSERT_TRUE(KvProperListPushElementOntoBack(list, one));
        // Watches the internal capacity, because a reallocation cannot be seen through the public
        // length.
        if (list.Get()->capacity != capacity) {
            growths++;
            capacity = list.Get()->capacity;
        }
        ASSERT_GE(capacity, KvProperListGetLength(list));
    }
    // Doubling takes about 17 growths to reach 100000 and growing by half about 29, so both fit. A
    // fixed step of 16 would need thousands.
    EXPECT_LE(growths, 40u);

    // Popping shrinks the block only once three quarters of it are free.
    for (int i = 0; i < 100000 - 10; i++) {
        KvAutoValue popped;
        ASSERT_TRUE(KvProperListPopBack(list, popped.OutRef()));
        // With a capacity of 1000 the length may fall to 249, as 250 <= 249 + 1, but at 248 the
        // block must already have shrunk.
        ASSERT_LE(list.Get()->capacity / 4, KvProperListGetLength(list) + 1);
    }
    EXPECT_EQ(KvProperListGetLength(list), 10u);
    EXPECT_EQ(Describe(list), "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1]");
    KvAutoProperList frozen;
    ASSERT_TRUE(KvProperListCopy(list, frozen.OutRef()));
    // Pushing to the front moves existing elements, so a copy sharing the block would be damaged
    // unless the list takes its own first.
    ASSERT_TRUE(KvProperListPushElementOntoFront(list, one));
    EXPECT_EQ(KvProperListGetLength(frozen), 10u);
    EXPECT_EQ(KvProperListGetLength(list), 11u);
}

TEST(ProperListCopy, AnInternedListIsNeverMadeMutableInPlace) {
    KvAutoNumber one(Integer(4242));
    KvValueRef values[] = {one.Get()};
    KvProperListRef list;
    ASSERT_TRUE(KvProperListCreate(values, 1, list));
    KvValueRef unique;
    ASSERT_TRUE(KvValueInterAndRelease(list, unique));
    ASSERT_TRUE(KvValueIsUnique(unique));
    // A sole reference is the condition under which reusing the list in place would be tempting.
    // An interned list must be copied even so, since changing it would leave the intern table with
    // an entry whose contents no longer match its hash.
    ASSERT_EQ(KvValueGetRetainCount(unique), 1u);
    KvAutoProperList changed;
    // Consumes the reference held in unique, so that pointer must not be dereferenced afterwards.
    ASSERT_TRUE(KvProperListMutableCopyAndRelease(static_cast<KvProperListRef>(unique), changed.OutRef()));
    EXPECT_NE(changed.Get(), static_cast<KvProperListRef>(unique));
    EXPECT_TRUE(KvProperListIsMutable(changed));
    EXPECT_FALSE(KvValueIsUnique(changed));
    ASSERT_TRUE(KvProperListPushElementOntoBack(changed, one));

    KvProperListRef equal;
    ASSERT_TRUE(KvProperListCreate(values, 1, equal));
    KvAutoValue member;
    ASSERT_TRUE(KvValueInterAndRelease(equal, member.OutRef()));
    // Interning an equal list must yield a one-element list. Had the push above altered the
    // interned one, this lookup could return the two-element version.
    EXPECT_EQ(KvProperListGetLength(static_cast<KvProperListRef>(member.Get())), 1u);
}

namespace {

// Pairs {key, tag} compared by key only.
int CompareKeys(void *, KvValueRef left, KvValueRef right) {
    int32_t a = KvNumberFetchAsInteger(static_cast<KvNumberRef>(KvProperListFetchHead(static_cast<KvProperListRef>(left))));
    int32_t b = KvNumberFetchAsInteger(static_cast<KvNumberRef>(KvProperListFetchHead(static_cast<KvProperListRef>(right))));
    // Gives -1, 0 or 1 without subtracting the keys, which could overflow for values far apart.
    return (a > b) - (a < b);
}

// Follows the qsort convention: the arguments point at array slots holding the elements, hence the
// extra dereference that CompareKeys does not need.
int CompareNumberPointers(const void *left, const void *right) {
    int32_t a = KvNumberFetchAsInteger(*static_cast<const KvNumberRef *>(left));
    int32_t b = KvNumberFetchAsInteger(*static_cast<const KvNumberRef *>(right));
    return (a > b) - (a < b);
}

// Joins the tail of each pair into one string. The tags are single digits, so each character
// stands for one element and the string shows the order.
std::string Tags(KvProperListRef list) {
    std::string tags;
    for (uint32_t i = 0; i < KvProperListGetLength(list); i++) {
        KvProperListRef pair = static_cast<KvProperListRef>(KvProperListFetchElementAtIndex(list, i));
        tags += std::to_string(KvNumberFetchAsInteger(static_cast<KvNumberRef>(KvProperListFetchTail(pair))));
    }
    return tags;
}

} // namespace

TEST(ProperListSort, StableSortKeepsEqualElementsInOrder) {
    // The tag is the original position. Key 1 has tags 1 and 3, key 2 has 0, 2 and 5, key 3 has 4,
    // so ascending order reads 130254.
    const int32_t keys[] = {2, 1, 2, 1, 3, 2};
    KvAutoProperList ascending;
    ASSERT_TRUE(KvProperListCreateMutable(ascending.OutRef()));
    for (int32_t tag = 0; tag < 6; tag++) {
        KvAutoProperList pair(Integers({keys[tag], tag}));
        ASSERT_TRUE(KvProperListPushElementOntoBack(ascending, pair));
    }
    KvAutoProperList descending;
    // Copied before the first sort so that both sorts start from the same original order.
    ASSERT_TRUE(KvProperListMutableCopy(ascending, descending.OutRef()));
    ASSERT_TRUE(KvProperListStableSort(ascending, false, CompareKeys, nullptr));
    EXPECT_EQ(Tags(ascending), "130254");
    // Descending order reverses the keys but not the ties: 4, then 0, 2, 5, then 1, 3. Sorting
    // ascending and reversing the result would give 452031 instead.
    ASSERT_TRUE(KvProperListStableSort(descending, true, CompareKeys, nullptr));
    EXPECT_EQ(Tags(descending), "402513");
}

TEST(ProperListSort, QuicksortSortsByElementPointers) {
    KvAutoProperList list(MutableIntegers({5, 3, 9, 1, 3}));
    // Here true selects ascending order, whereas true passed to the stable sort above selects
    // descending.
    ASSERT_TRUE(KvProperListSort(list, true, CompareNumberPointers));
    EXPECT_EQ(Describe(list), "[1, 3, 3, 5, 9]");
}

namespace {

bool Double(void *, KvValueRef element, KvValueRef &r_new) {
    KvNumberRef number;
    if (!KvNumberCreateWithInteger(KvNumberFetchAsInteger(static_cast<KvNumberRef>(element)) * 2, number))
        return false;
    // The callback hands over a reference of its own through r_new. FailOnThree keeps to the same
    // rule by retaining the element it passes on.
    r_new = number;
    return true;
}

bool FailOnThree(void *, KvValueRef element, KvValueRef &r_new) {
    if (KvNumberFetchAsInteger(static_cast<KvNumberRef>(element)) == 3)
        return false;
    r_new = KvValueRetain(element);
    return true;
}

} // namespace

TEST(ProperListConvert, MapArraysAndEquality) {
    KvAutoProperList list(Integers({1, 2, 3}));
    KvAutoProperList doubled;
    ASSERT_TRUE(KvProperListMap(list, Double, doubled.OutRef(), nullptr));
    EXPECT_EQ(Describe(doubled), "[2, 4, 6]");
    EXPECT_FALSE(KvProperListIsMutable(doubled));
    KvAutoProperList failed;
    // The callback accepts 1 and 2 and refuses 3, so the map fails as a whole after two results
    // have already been produced.
    EXPECT_FALSE(KvProperListMap(list, FailOnThree, failed.OutRef(), nullptr));

    KvAutoArray array;
    ASSERT_TRUE(KvProperListConvertToArray(list, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 3u);
    KvAutoProperList back;
    ASSERT_TRUE(KvArrayConvertToProperList(array, back.OutRef()));
    EXPECT_TRUE(KvProperListIsEqualTo(list, back));
    EXPECT_TRUE(KvValueIsEqualTo(list, back));
    // Equal lists must hash alike even when built separately, or hashed lookups would miss them.
    EXPECT_EQ(KvValueHash(list), KvValueHash(back));
    EXPECT_FALSE(KvProperListIsEqualTo(list, doubled));
}

TEST(ProperListConvert, ForeignValuesRoundTrip) {
    // 65535 is the largest 16-bit unsigned value and 300 needs both bytes, so a signed reading or
    // a narrowing to one byte would show.
    const uint16_t shorts[] = {1, 65535, 300};
    KvAutoProperList numbers;
    ASSERT_TRUE(KvProperListCreateWithForeignValues(kKvUInt16TypeInfo, shorts, 3, numbers.OutRef()));
    EXPECT_EQ(Describe(numbers), "[1, 65535, 300]");

    void *block = nullptr;
    uint32_t count = 0;
    // The call allocates the block and the caller frees it with KvMemoryDelete, which is why each
    // successful conversion here is followed by one.
    ASSERT_TRUE(KvProperListConvertToForeignValues(numbers, kKvUInt16TypeInfo, block, count));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(memcmp(block, shorts, sizeof(shorts)), 0);
    KvMemoryDelete(block);

    // Pointers have no foundation form: they stay foreign values.
    void *pointers[] = {nullptr, &count};
    KvAutoProperList foreign;
    ASSERT_TRUE(KvProperListCreateWithForeignValues(kKvPointerTypeInfo, pointers, 2, foreign.OutRef()));
    EXPECT_EQ(KvValueGetTypeInfo(KvProperListFetchTail(foreign)), kKvPointerTypeInfo);
    // This overwrites count, whose address is one of the stored pointers. That is harmless, as the
    // comparison looks at the addresses and not at what they point to.
    ASSERT_TRUE(KvProperListConvertToForeignValues(foreign, kKvPointerTypeInfo, block, count));
    EXPECT_EQ(memcmp(block, pointers, sizeof(pointers)), 0);
    KvMemoryDelete(block);

    KvAutoNumber tooBig(Integer(70000));
    KvValueRef values[] = {tooBig.Get()};
    KvAutoProperList overflow;
    ASSERT_TRUE(KvProperListCreate(values, 1, overflow.OutRef()));
    // 70000 exceeds 65535, so the conversion fails instead of truncating the value.
    EXPECT_FALSE(KvProperListConvertToForeignValues(overflow, kKvUInt16TypeInfo, block, count));
    // Clears any error left by the overflow, so that the pending check below concerns just the
    // next call. A number that has no pointer form is refused by the return value alone, without
    // raising an error.
    KvErrorReset();
    EXPECT_FALSE(KvProperListConvertToForeignValues(numbers, kKvPointerTypeInfo, block, count));
    EXPECT_FALSE(KvErrorIsPending());

    // An empty list converts successfully with a count of 0, and the block is released as in the
    // other cases.
    ASSERT_TRUE(KvProperListConvertToForeignValues(kKvEmptyProperList, kKvUInt16TypeInfo, block, count));
    EXPECT_EQ(count, 0u);
    KvMemoryDelete(block);
}

// --- List builders ----------------------------------------------------------

TEST(ListBuilder, AppendsTextOfEachKind) {
    KvAutoList list;
    ASSERT_TRUE(KvListCreateMutable(',', list.OutRef()));
    EXPECT_TRUE(KvListIsEmpty(list));
    KvAutoNumber three(Integer(3));
    ASSERT_TRUE(KvListAppend(list, kKvTrue));
    ASSERT_TRUE(KvListAppend(list, KvNAME("abc")));
    ASSERT_TRUE(KvListAppend(list, three));
    ASSERT_TRUE(KvListAppend(list, KvSTR("a string")));
    KvAutoString text;
    ASSERT_TRUE(KvListCopyAsString(list, text.OutRef()));
    EXPECT_EQ(Text(text), "true,abc,3,a string");

    KvAutoList empty;
    ASSERT_TRUE(KvListCreateMutableWithDelimiter(KvSTR("; "), empty.OutRef()));
    // An empty string is still an item. The list stops being empty, so the next append writes a
    // delimiter first and the final text starts with one.
    ASSERT_TRUE(KvListAppend(empty, kKvEmptyString));
    EXPECT_FALSE(KvListIsEmpty(empty));
    ASSERT_TRUE(KvListAppendNativeChars(empty, "xy", 2));
    ASSERT_TRUE(KvListAppendSubstring(empty, KvSTR("hello"), KvIndexRange{1, 3}));
    ASSERT_TRUE(KvListAppendFormat(empty, "%d-%d", 4, 5));
    // The appended list contributes its text as one item, joined inside by its own comma and set
    // off by the outer delimiter.
    ASSERT_TRUE(KvListAppend(empty, list));
    ASSERT_TRUE(KvListCopyAsString(empty, text.OutRef()));
    EXPECT_EQ(Text(text), "; xy; ell; 4-5; true,abc,3,a string");
}

TEST(ListBuilder, CopiesKeepTheirText) {
    KvAutoList list;
    ASSERT_TRUE(KvListCreateMutable('\n', list.OutRef()));
    ASSERT_TRUE(KvListAppend(list, KvSTR("one")));
    KvAutoList copy;
    ASSERT_TRUE(KvListCopy(list, copy.OutRef()));
    // Appending to the original after the copy must not show up in the copy, which still reads
    // "one".
    ASSERT_TRUE(KvListAppend(list, KvSTR("two")));
    KvAutoString text;
    ASSERT_TRUE(KvListCopyAsString(copy, text.OutRef()));
    EXPECT_EQ(Text(text), "one");
    EXPECT_EQ(Describe(copy), "\"one\"");
    EXPECT_FALSE(KvValueIsEqualTo(list, copy));

    KvAutoList fresh;
    ASSERT_TRUE(KvListCreateMutable(',', fresh.OutRef()));
    ASSERT_TRUE(KvListCopyAsString(fresh, text.OutRef()));
    // A builder with no items yields the shared empty string itself, so pointers can be compared.
    EXPECT_EQ(text.Get(), kKvEmptyString);
    EXPECT_TRUE(KvValueIsEqualTo(fresh, kKvEmptyList));
    EXPECT_EQ(KvValueHash(fresh), KvValueHash(kKvEmptyList));

    // Take gives up the holder's reference for the call to consume. Passing list directly would
    // leave the holder to release it a second time.
    ASSERT_TRUE(KvListCopyAsStringAndRelease(list.Take(), text.OutRef()));
    EXPECT_EQ(Text(text), "one\ntwo");
}
