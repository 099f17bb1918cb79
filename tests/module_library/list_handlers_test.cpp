// Lists and arrays beyond the chunk family: head, tail, push and pop,
// insertion and splicing, searches, and the caseless arrays.
#include <gtest/gtest.h>

#include <vector>

#include "modules/library/array_handlers.h"
#include "modules/library/list_handlers.h"
#include "tests/module_library/library_test_support.h"

namespace {

using namespace kv_library_test;

// Push and pop take the list variable by reference and leave their result in it, so one variable
// is followed throughout: "ab" becomes "cab", "cabc" and "cabcnull", and the two pops bring it
// back to "abc". The flag selects the end for both: true is the front, false the back.
TEST(ListHandlers, HeadTailPushAndPop) {
    KvProperListRef list = Letters("ab");
    KvAutoValue head, tail;
    KvListEvalHeadOf(list, head.OutRef());
    KvListEvalTailOf(list, tail.OutRef());
    EXPECT_EQ(Show(head), "a");
    EXPECT_EQ(Show(tail), "b");
    KvAutoString c(Str(u"c"));
    KvListExecPushSingleElementOnto(c, true, list);
    KvListExecPushSingleElementOnto(c, false, list);
    // A null pointer is accepted as an element and goes in as the null value, which Show prints as
    // "null".
    KvListExecPushSingleElementOnto(nullptr, false, list);
    EXPECT_EQ(Show(list), "cabcnull");
    EXPECT_FALSE(KvProperListIsMutable(list));

    KvValueRef front = KvListExecPopElement(true, list);
    KvValueRef back = KvListExecPopElement(false, list);
    EXPECT_EQ(Show(front), "c");
    // Compared by pointer: the element popped from the back is the shared null value itself, not a
    // null pointer.
    EXPECT_EQ(back, kKvNull);
    EXPECT_EQ(Show(list), "abc");
    // The popped elements are the caller's.
    KvValueRelease(front);
    KvValueRelease(back);
    KvValueRelease(list);

    KvProperListRef empty = Letters("");
    KvValueRef value = nullptr;
    // Head and tail of an empty list raise an error and leave the output as it was. CaughtReason
    // takes the pending error, so it has to run after each failing call, before the next one.
    KvListEvalHeadOf(empty, value);
    EXPECT_EQ(CaughtReason(), "chunk index out of range");
    KvListEvalTailOf(empty, value);
    EXPECT_EQ(CaughtReason(), "chunk index out of range");
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(KvListExecPopElement(true, empty), nullptr);
    EXPECT_EQ(CaughtReason(), "pop from empty list");
    EXPECT_EQ(KvProperListGetLength(empty), 0u);
    KvValueRelease(empty);
}

// Storing at 2 turns a, b, c into a, null, c. Inserting before 1 then gives null, a, null, c,
// which Show runs together as "nullanullc".
TEST(ListHandlers, StoringNothingStoresNull) {
    KvProperListRef list = Letters("abc");
    KvListStoreElementOf(nullptr, 2, list);
    KvListStoreBeforeElementOf(nullptr, 1, list);
    EXPECT_EQ(Show(list), "nullanullc");
    KvValueRelease(list);
}

// Indexes count from 1 at the front and from -1 at the back. Before accepts one place past the
// end, so 4 appends to "abc"; after accepts one place ahead of the start, so both 0 and -4
// prepend. For example, before -1 means before the third element and gives "abxc", while after -1
// gives "abcx".
TEST(ListHandlers, InsertionBeforeAndAfter) {
    KvAutoString x(Str(u"x"));
    struct {
        bool after;
        int32_t index;
        const char *expected; // "!" the error
    } cases[] = {
        {false, 1, "xabc"}, {false, 3, "abxc"}, {false, 4, "abcx"}, {false, 0, "!"},  {false, 5, "!"},
        {false, -1, "abxc"}, {false, -3, "xabc"}, {false, -4, "!"}, {true, 0, "xabc"}, {true, 1, "axbc"},
        {true, 3, "abcx"},  {true, 4, "!"},     {true, -1, "abcx"}, {true, -3, "axbc"}, {true, -4, "xabc"},
        {true, -5, "!"},
    };
    for (const auto &c : cases) {
        // Every row starts from a fresh "abc", since a successful store replaces what the variable
        // holds.
        KvProperListRef list = Letters("abc");
        (c.after ? KvListStoreAfterElementOf : KvListStoreBeforeElementOf)(x, c.index, list);
        std::string label = std::string(c.after ? "after " : "before ") + std::to_string(c.index);
        if (std::string(c.expected) == "!") {
            EXPECT_EQ(CaughtReason(), "chunk index out of range") << label;
            // A refused index must leave the list unchanged as well as raise the error.
            EXPECT_EQ(Show(list), "abc") << label;
        } else {
            EXPECT_EQ(Show(list), c.expected) << label;
        }
        // Splicing at the same place inserts every element.
        KvProperListRef spliced = Letters("abc");
        KvAutoProperList xy(Letters("xy"));
        (c.after ? KvListSpliceAfterElementOf : KvListSpliceBeforeElementOf)(xy, c.index, spliced);
        if (std::string(c.expected) == "!") {
            EXPECT_EQ(CaughtReason(), "chunk index out of range") << label;
        } else {
            // The splice result is derived from the single-element one by widening its x: "abxc"
            // becomes "abxyc". Each row that succeeds has an x in its expected text; without one,
            // find would give npos and replace would throw.
            std::string expected = c.expected;
            expected.replace(expected.find('x'), 1, "xy");
            EXPECT_EQ(Show(spliced), expected) << label;
        }
        KvValueRelease(spliced);
        KvValueRelease(list);
    }
}

TEST(ListHandlers, StoreIntoARangeInsertsOneElementSpliceEvery) {
    KvAutoNumber one(kv_test::Integer(1)), two(kv_test::Integer(2)), three(kv_test::Integer(3)),
        four(kv_test::Integer(4));
    KvAutoString value(Str(u"v"));
    KvProperListRef stored = ListOf({one, two, three, four});
    // Elements 2 to 3, both ends included, give way to a single v, leaving 1, v, 4.
    KvListStoreElementRangeOf(value, 2, 3, stored);
    EXPECT_EQ(Show(stored), "1v4");
    // Show joins the elements without separators, so the text alone would not tell how many there
    // are.
    EXPECT_EQ(KvProperListGetLength(stored), 3u);
    KvProperListRef spliced = ListOf({one, two, three, four});
    KvAutoProperList xy(Letters("xy"));
    // The same range as above, but each element of the source list becomes an element of its own:
    // 1, x, y, 4.
    KvListSpliceIntoElementRangeOf(xy, 2, 3, spliced);
    EXPECT_EQ(Show(spliced), "1xy4");
    KvListSpliceIntoElementOf(xy, 1, spliced);
    EXPECT_EQ(Show(spliced), "xyxy4");
    // The first x becomes x, y, giving "xyyxy4"; then the last element, 4, becomes x, y, giving
    // "xyyxyxy".
    KvListSpliceIntoFirstElementOf(xy, spliced);
    KvListSpliceIntoLastElementOf(xy, spliced);
    EXPECT_EQ(Show(spliced), "xyyxyxy");
    // Here the index follows the list, while KvListStoreElementOf takes it before the list.
    // Fetching with the same -1 must return the value just stored.
    KvListStoreIndexOf(value, spliced, -1);
    KvAutoValue indexed;
    KvListFetchIndexOf(spliced, -1, indexed.OutRef());
    EXPECT_EQ(Show(indexed), "v");
    KvValueRelease(spliced);
    KvValueRelease(stored);
}

// The list is passed both as the source and as the variable to be replaced, so the source has to
// stay readable while the target is rebuilt. Either side of "ab" gives the same "abab".
TEST(ListHandlers, SplicingAListIntoItselfDoublesIt) {
    for (auto splice : {KvListSpliceBefore, KvListSpliceAfter}) {
        KvProperListRef list = Letters("ab");
        splice(list, list);
        EXPECT_EQ(Show(list), "abab");
        KvValueRelease(list);
    }
    KvProperListRef empty = Letters("");
    KvAutoProperList ab(Letters("ab"));
    // An empty target takes a splice on either side: the first call makes it "ab", the second puts
    // another "ab" in front.
    KvListSpliceAfter(ab, empty);
    KvListSpliceBefore(ab, empty);
    EXPECT_EQ(Show(empty), "abab");
    KvValueRelease(empty);
}

TEST(ListHandlers, MembershipAndWholeListTests) {
    KvAutoProperList list(Letters("abcab"));
    KvAutoProperList empty(Letters("")), ab(Letters("ab")), ca(Letters("ca")), ba(Letters("ba"));
    KvAutoString b(Str(u"b")), z(Str(u"z"));
    bool result = false;
    KvListEvalIsAmongTheElementsOf(b, list, result);
    EXPECT_TRUE(result);
    KvListEvalIsAmongTheElementsOf(z, list, result);
    EXPECT_FALSE(result);
    // A null pointer may be looked for; this list holds no null value, so the answer is false.
    KvListEvalIsAmongTheElementsOf(nullptr, list, result);
    EXPECT_FALSE(result);
    // The elements must stand next to each other in the given order. In "abcab" the run c, a is at
    // 3 and 4, but b is never followed directly by a, although both letters occur.
    KvListEvalContainsElements(list, ca, result);
    EXPECT_TRUE(result);
    KvListEvalContainsElements(list, ba, result);
    EXPECT_FALSE(result);
    // No list contains the empty list, not even the empty list.
    for (KvProperListRef haystack : {list.Get(), empty.Get()}) {
        // Set to true first, so that a call which wrote nothing could not pass for a false answer.
        result = true;
        KvListEvalContainsElements(haystack, empty, result);
        EXPECT_FALSE(result);
    }
    KvListEvalBeginsWith(list, ab, result);
    EXPECT_TRUE(result);
    KvListEvalEndsWith(list, ab, result);
    EXPECT_TRUE(result);
    // "ca" occurs inside the list but stops one element short of the end.
    KvListEvalEndsWith(list, ca, result);
    EXPECT_FALSE(result);
    KvAutoProperList same(Letters("abcab"));
    KvListEvalIsEqualTo(list, same, result);
    EXPECT_TRUE(result);
    KvListEvalIsNotEqualTo(list, ab, result);
    EXPECT_TRUE(result);
    uint32_t count = 0;
    KvListEvalNumberOfElementsIn(list, count);
    EXPECT_EQ(count, 5u);
}

// In "abcab" the letter a stands at 1 and 4, so first and last occurrence can be told apart.
// Results count from 1, which leaves 0 free to mean not found.
TEST(ListHandlers, IndexOfElements) {
    KvAutoProperList list(Letters("abcab")), empty(Letters(""));
    KvAutoString a(Str(u"a"));
    uint32_t index = 99;
    KvListEvalIndexOfElement(false, a, list, index);
    EXPECT_EQ(index, 1u);
    KvListEvalIndexOfElement(true, a, list, index);
    EXPECT_EQ(index, 4u);
    // The search starts behind position 1, yet the answer still counts from the start of the list:
    // 4, not 3.
    KvListEvalIndexOfElementAfter(false, a, 1, list, index);
    EXPECT_EQ(index, 4u);
    KvListEvalIndexOfElementBefore(false, a, 4, list, index);
    EXPECT_EQ(index, 1u);
    // Position 0 puts no bound on the search. With both occurrences in reach the answer is 4, so
    // with false the Before form gives the last occurrence, unlike the After form.
    KvListEvalIndexOfElementBefore(false, a, 0, list, index);
    EXPECT_EQ(index, 4u);
    // An empty haystack answers 0 whatever the position.
    for (int32_t position : {0, 1, 9, -9}) {
        // Reset to 99 before each call, so that the 0 has to come from the call itself.
        index = 99;
        KvListEvalIndexOfElement(false, a, empty, index);
        EXPECT_EQ(index, 0u);
        index = 99;
        KvListEvalIndexOfElementAfter(false, a, position, empty, index);
        EXPECT_EQ(index, 0u);
        index = 99;
        KvListEvalIndexOfElementBefore(false, a, position, empty, index);
        EXPECT_EQ(index, 0u);
    }
    // Positions such as 9 and -9 raise nothing while the list is empty; the same 9 is an error for
    // the five elements below, and there the index stays unwritten.
    EXPECT_FALSE(KvErrorIsPending());
    index = 99;
    KvListEvalIndexOfElementAfter(false, a, 9, list, index);
    EXPECT_EQ(CaughtReason(), "chunk index out of range");
    EXPECT_EQ(index, 99u);
}

TEST(ListHandlers, ConcatenateReverseAndEmpty) {
    KvAutoProperList ab(Letters("ab")), cd(Letters("cd"));
    KvAutoProperList joined;
    KvListEvalConcatenate(ab, cd, joined.OutRef());
    EXPECT_EQ(Show(joined), "abcd");
    EXPECT_FALSE(KvProperListIsMutable(joined));
    // target gets its own reference to the very list that joined holds. Reversing may replace only
    // what target points to, so joined still reads "abcd" afterwards.
    KvProperListRef target = KvRetain(joined.Get());
    KvListExecReverseElementsOf(target);
    EXPECT_EQ(Show(target), "dcba");
    EXPECT_EQ(Show(joined), "abcd");
    KvValueRelease(target);
    KvAutoProperList empty;
    KvListEvalEmpty(empty.OutRef());
    // The empty result is the shared constant, hence the comparison by pointer.
    EXPECT_EQ(empty.Get(), kKvEmptyProperList);
}

// Fills a mutable array and hands it to KvArrayCopyAndRelease, after which only the frozen array
// may be used. The caller owns the result and has to release it or put it in an auto holder.
KvArrayRef ArrayOf(std::initializer_list<std::pair<const char *, const char *>> entries) {
    KvArrayRef array = nullptr;
    EXPECT_TRUE(KvArrayCreateMutable(array));
    for (const auto &entry : entries) {
        // Each char is widened to one UTF-16 unit, so the literals have to be ASCII.
        KvAutoString value(Str(std::u16string(entry.second, entry.second + strlen(entry.second))));
        EXPECT_TRUE(KvArrayStoreValue(array, false, KvNAME(entry.first), value));
    }
    KvArrayRef frozen = nullptr;
    EXPECT_TRUE(KvArrayCopyAndRelease(array, frozen));
    return frozen;
}

TEST(ArrayHandlers, KeysAndElementsInTheArraysOwnOrder) {
    KvAutoArray array(ArrayOf({{"one", "1"}, {"two", "2"}, {"three", "3"}, {"four", "4"}}));
    // The order of an array's entries is not assumed. One KvArrayApply pass records keys and
    // values together, and the lists and both iterations below must agree with that record.
    std::pair<std::string, std::string> in_order;
    KvArrayApply(
        array,
        [](void *context, KvArrayRef, KvNameRef key, KvValueRef value) {
            auto *seen = static_cast<std::pair<std::string, std::string> *>(context);
            seen->first += Show(KvNameGetString(key));
            seen->second += Show(value);
            return true;
        },
        &in_order);
    const std::string &keys_in_order = in_order.first;
    const std::string &elements_in_order = in_order.second;
    KvAutoProperList keys, elements;
    KvArrayEvalKeysOf(array, keys.OutRef());
    KvArrayEvalElementsOf(array, elements.OutRef());
    EXPECT_EQ(Show(keys), keys_in_order);
    EXPECT_EQ(Show(elements), elements_in_order);
    uint32_t count = 0;
    KvArrayEvalNumberOfElementsIn(array, count);
    EXPECT_EQ(count, 4u);

    std::string walked_keys, walked_elements;
    // The iterator must be null before a walk begins, which is why it is cleared again ahead of
    // the second loop.
    void *iterator = nullptr;
    KvStringRef key = nullptr;
    while (KvArrayRepeatForEachKey(iterator, key, array)) {
        walked_keys += Show(key);
        // Each key handed out belongs to the caller and is released in every round, as are the
        // elements below.
        KvValueRelease(key);
    }
    iterator = nullptr;
    KvValueRef element = nullptr;
    while (KvArrayRepeatForEachElement(iterator, element, array)) {
        walked_elements += Show(element);
        KvValueRelease(element);
        // Cleared after the release, so that the check below shows that the call ending the walk
        // left no element behind.
        element = nullptr;
    }
    EXPECT_EQ(walked_keys, keys_in_order);
    EXPECT_EQ(walked_elements, elements_in_order);
    EXPECT_EQ(element, nullptr);
}

TEST(ArrayHandlers, CaselessKeys) {
    KvArrayRef array = ArrayOf({{"ABC", "x"}});
    KvAutoString lower(Str(u"abc")), missing(Str(u"nope"));
    KvAutoValue value;
    KvArrayFetchElementOfCaseless(array, lower, value.OutRef());
    EXPECT_EQ(Show(value), "x");
    // A missing key raises an error and must leave this variable null.
    KvValueRef none = nullptr;
    KvArrayFetchElementOfCaseless(array, missing, none);
    EXPECT_EQ(CaughtReason(), "array key does not exist");
    EXPECT_EQ(none, nullptr);
    bool result = false;
    KvArrayEvalIsAmongTheKeysOfCaseless(lower, false, array, result);
    EXPECT_TRUE(result);
    // The second argument inverts the answer: "nope" is not a key, so asking with true gives true.
    KvArrayEvalIsAmongTheKeysOfCaseless(missing, true, array, result);
    EXPECT_TRUE(result);
    KvAutoString x(Str(u"x")), y(Str(u"y"));
    KvArrayEvalIsAmongTheElementsOf(x, false, array, result);
    EXPECT_TRUE(result);
    KvArrayEvalIsAmongTheElementsOf(y, false, array, result);
    EXPECT_FALSE(result);
    KvArrayEvalIsAmongTheElementsOf(x, true, array, result);
    EXPECT_FALSE(result);

    // Storing under the key in another case replaces the entry.
    KvAutoArray second(KvRetain(array));
    // second still refers to the array as it was, so these stores must give the variable a new
    // array instead of changing the shared one. "abc" replaces "ABC" and "nope" is added, which
    // makes two entries, not three.
    KvArrayStoreElementOfCaseless(y, array, lower);
    KvArrayStoreElementOfCaseless(nullptr, array, missing);
    uint32_t count = 0;
    KvArrayEvalNumberOfElementsIn(array, count);
    EXPECT_EQ(count, 2u);
    KvArrayFetchElementOfCaseless(array, lower, value.OutRef());
    EXPECT_EQ(Show(value), "y");
    KvArrayFetchElementOfCaseless(array, missing, value.OutRef());
    EXPECT_EQ(value.Get(), kKvNull);
    KvArrayFetchElementOfCaseless(second, lower, value.OutRef());
    EXPECT_EQ(Show(value), "x");
    KvArrayDeleteElementOfCaseless(array, lower);
    // Deleting the key again does nothing and raises no error, so only "nope" remains.
    KvArrayDeleteElementOfCaseless(array, lower);
    KvArrayEvalNumberOfElementsIn(array, count);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_FALSE(KvArrayIsMutable(array));
    KvValueRelease(array);
    KvAutoArray empty;
    KvArrayEvalEmpty(empty.OutRef());
    EXPECT_EQ(empty.Get(), kKvEmptyArray);
}

} // namespace
