// Browser value lists and dictionaries: typed elements in, out and
// replaced, bad indices and kinds, caseless keys, nested containers.
#include <gtest/gtest.h>

#include <string>

#include "browser/core/kv_browser.h"
#include "foundation/c_strings.h"

namespace {

// Exercises lists and dictionaries through their public calls. A list is created with that many
// elements of type none; setting replaces an element, appending adds one, and a typed getter
// answers true just for the kind that is stored. Dictionaries follow the same rules under keys
// that ignore case. Storing a container takes a reference and getting one does not, so the tests
// release their own handles early and go on reading through the parent. Outputs start with values
// unlike the expected ones, which shows whether a call wrote them.
std::string ListString(KvBrowserListRef list, uint32_t index) {
    char *text = nullptr;
    if (!KvBrowserListGetUTF8String(list, index, &text))
        return "(none)";
    std::string copy = text != nullptr ? text : "(null)";
    KvCStringDelete(text);
    return copy;
}

TEST(BrowserList, ANewListHoldsElementsOfTypeNoneThatGiveNoValue) {
    KvBrowserListRef list = nullptr;
    ASSERT_TRUE(KvBrowserListCreate(&list, 3));
    uint32_t size = 0;
    ASSERT_TRUE(KvBrowserListGetSize(list, &size));
    EXPECT_EQ(size, 3u);
    for (uint32_t index = 0; index < 3; index++) {
        // Starts as another kind, so a getter that answered true without writing would be noticed.
        KvBrowserValueType type = kKvBrowserValueTypeList;
        ASSERT_TRUE(KvBrowserListGetType(list, index, &type));
        EXPECT_EQ(type, kKvBrowserValueTypeNone);
    }
    bool flag = true;
    EXPECT_FALSE(KvBrowserListGetBoolean(list, 0, &flag));
    // The refused getter must leave the output alone; writing false would show here.
    EXPECT_TRUE(flag);
    KvBrowserValueType type = kKvBrowserValueTypeList;
    // Index 3 is one past the last of three elements.
    EXPECT_FALSE(KvBrowserListGetType(list, 3, &type));
    EXPECT_EQ(type, kKvBrowserValueTypeList);
    KvBrowserListRelease(list);

    // Size 0 is valid and gives an empty list, not a failure.
    ASSERT_TRUE(KvBrowserListCreate(&list, 0));
    ASSERT_TRUE(KvBrowserListGetSize(list, &size));
    EXPECT_EQ(size, 0u);
    KvBrowserListRelease(list);
}

TEST(BrowserList, SettingPastTheEndFailsAndAppendingGrows) {
    KvBrowserListRef list = nullptr;
    ASSERT_TRUE(KvBrowserListCreate(&list, 3));
    // Setting never grows a list: with three elements the valid indices are 0 to 2.
    EXPECT_FALSE(KvBrowserListSetInteger(list, 3, 1));
    EXPECT_FALSE(KvBrowserListSetUTF8String(list, 3, "x"));
    ASSERT_TRUE(KvBrowserListAppendInteger(list, 9));
    uint32_t size = 0;
    ASSERT_TRUE(KvBrowserListGetSize(list, &size));
    EXPECT_EQ(size, 4u);
    int32_t number = 0;
    // The appended value lands at the old size, index 3.
    ASSERT_TRUE(KvBrowserListGetInteger(list, 3, &number));
    EXPECT_EQ(number, 9);
    // The same index that was refused above is accepted now that the list has four elements.
    EXPECT_TRUE(KvBrowserListSetInteger(list, 3, 10));
    KvBrowserListRelease(list);
}

TEST(BrowserList, EachKindComesBackAsStoredAndOnlyAsItsOwnKind) {
    KvBrowserListRef list = nullptr, inner = nullptr;
    KvBrowserDictionaryRef dictionary = nullptr;
    ASSERT_TRUE(KvBrowserListCreate(&list, 0));
    // One element makes this list recognisable by its size when it is read back at the end.
    ASSERT_TRUE(KvBrowserListCreate(&inner, 1));
    ASSERT_TRUE(KvBrowserDictionaryCreate(&dictionary, 0));
    ASSERT_TRUE(KvBrowserListAppendBoolean(list, true));
    ASSERT_TRUE(KvBrowserListAppendInteger(list, -5));
    ASSERT_TRUE(KvBrowserListAppendDouble(list, 2.5));
    // The bytes C3 A9 are one accented letter in UTF-8 and must come back unchanged.
    ASSERT_TRUE(KvBrowserListAppendUTF8String(list, "caf\xc3\xa9"));
    ASSERT_TRUE(KvBrowserListAppendList(list, inner));
    ASSERT_TRUE(KvBrowserListAppendDictionary(list, dictionary));
    // The list holds its own references.
    KvBrowserListRelease(inner);
    KvBrowserDictionaryRelease(dictionary);

    // Listed in the order of the appends above, so position and list index agree.
    const KvBrowserValueType expected[] = {kKvBrowserValueTypeBoolean, kKvBrowserValueTypeInteger,
                                           kKvBrowserValueTypeDouble,  kKvBrowserValueTypeUTF8String,
                                           kKvBrowserValueTypeList,    kKvBrowserValueTypeDictionary};
    // Asks every element for all six kinds. Index 1 holds -5, so the integer getter answers true
    // and the double getter false: numbers are not converted into one another.
    for (uint32_t index = 0; index < 6; index++) {
        SCOPED_TRACE(index);
        KvBrowserValueType type = kKvBrowserValueTypeNone;
        ASSERT_TRUE(KvBrowserListGetType(list, index, &type));
        EXPECT_EQ(type, expected[index]);
        bool flag;
        int32_t number;
        double real;
        char *text;
        KvBrowserListRef got_list;
        KvBrowserDictionaryRef got_dictionary;
        EXPECT_EQ(KvBrowserListGetBoolean(list, index, &flag), index == 0);
        EXPECT_EQ(KvBrowserListGetInteger(list, index, &number), index == 1);
        EXPECT_EQ(KvBrowserListGetDouble(list, index, &real), index == 2);
        bool has_text = KvBrowserListGetUTF8String(list, index, &text);
        EXPECT_EQ(has_text, index == 3);
        // A string belongs to the caller only when the getter succeeded; after a failure text is
        // unset and must not be deleted.
        if (has_text)
            KvCStringDelete(text);
        EXPECT_EQ(KvBrowserListGetList(list, index, &got_list), index == 4);
        EXPECT_EQ(KvBrowserListGetDictionary(list, index, &got_dictionary), index == 5);
    }
    bool flag = false;
    int32_t number = 0;
    double real = 0;
    KvBrowserListRef got_list = nullptr;
    KvBrowserDictionaryRef got_dictionary = nullptr;
    // The loop checked the answers alone; here each value is fetched by its own index and
    // compared.
    ASSERT_TRUE(KvBrowserListGetBoolean(list, 0, &flag));
    ASSERT_TRUE(KvBrowserListGetInteger(list, 1, &number));
    ASSERT_TRUE(KvBrowserListGetDouble(list, 2, &real));
    ASSERT_TRUE(KvBrowserListGetList(list, 4, &got_list));
    ASSERT_TRUE(KvBrowserListGetDictionary(list, 5, &got_dictionary));
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, -5);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(ListString(list, 3), "caf\xc3\xa9");
    // Containers come out without a reference of their own.
    EXPECT_EQ(got_list, inner);
    EXPECT_EQ(got_dictionary, dictionary);
    // Reading through the handle shows that inner is still alive, although the test released its
    // own reference before the loop.
    uint32_t size = 0;
    ASSERT_TRUE(KvBrowserListGetSize(got_list, &size));
    EXPECT_EQ(size, 1u);
    KvBrowserListRelease(list);
}

TEST(BrowserList, ReplacingAValueDropsTheOldOne) {
    KvBrowserListRef list = nullptr, inner = nullptr;
    ASSERT_TRUE(KvBrowserListCreate(&list, 2));
    ASSERT_TRUE(KvBrowserListCreate(&inner, 0));
    // A string replaced by an integer is freed (AddressSanitizer would
    // report it otherwise).
    ASSERT_TRUE(KvBrowserListSetUTF8String(list, 0, "replaced"));
    ASSERT_TRUE(KvBrowserListSetInteger(list, 0, 1));
    // inner now has two references, the test's and the list's.
    ASSERT_TRUE(KvBrowserListSetList(list, 1, inner));
    // Retain returns the handle it was given and raises the count to three.
    EXPECT_EQ(KvBrowserListRetain(inner), inner);
    // Overwriting the element gives back the list's reference.
    ASSERT_TRUE(KvBrowserListSetBoolean(list, 1, false));
    // Only the test's two references are left.
    KvBrowserListRelease(inner);
    // The count is one before this call and two after it.
    ASSERT_TRUE(KvBrowserListSetList(list, 1, inner));
    // Storing the container an element already holds keeps it alive.
    ASSERT_TRUE(KvBrowserListSetList(list, 1, inner));
    // Leaves the list's reference as the last one. Had storing the same container twice lost a
    // reference, inner would be freed here and the reads below would fail.
    KvBrowserListRelease(inner);
    KvBrowserListRef got = nullptr;
    ASSERT_TRUE(KvBrowserListGetList(list, 1, &got));
    // Starts at 7 so that the expected 0 has to be written by the call.
    uint32_t size = 7;
    ASSERT_TRUE(KvBrowserListGetSize(got, &size));
    EXPECT_EQ(size, 0u);
    KvBrowserListRelease(list);
}

TEST(BrowserList, ANullListOrValueAnswersFalse) {
    uint32_t size = 5;
    KvBrowserValueType type = kKvBrowserValueTypeBoolean;
    // Without a place for the result, create refuses.
    EXPECT_FALSE(KvBrowserListCreate(nullptr, 1));
    EXPECT_FALSE(KvBrowserListGetSize(nullptr, &size));
    EXPECT_FALSE(KvBrowserListGetType(nullptr, 0, &type));
    EXPECT_FALSE(KvBrowserListSetBoolean(nullptr, 0, true));
    EXPECT_FALSE(KvBrowserListAppendUTF8String(nullptr, "x"));
    // The refused calls above must not have touched their outputs.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, kKvBrowserValueTypeBoolean);
    // Null passes through retain, and release accepts it without effect, so callers need no check
    // of their own.
    EXPECT_EQ(KvBrowserListRetain(nullptr), nullptr);
    KvBrowserListRelease(nullptr);
    KvBrowserListRef list = nullptr;
    ASSERT_TRUE(KvBrowserListCreate(&list, 1));
    // A null container is refused as a value, both when set and when appended.
    EXPECT_FALSE(KvBrowserListSetList(list, 0, nullptr));
    EXPECT_FALSE(KvBrowserListAppendDictionary(list, nullptr));
    ASSERT_TRUE(KvBrowserListGetSize(list, &size));
    // Still 1, so the refused append did not leave an empty element behind.
    EXPECT_EQ(size, 1u);
    KvBrowserListRelease(list);
}

// Gives "(none)" for an absent key and also for an entry of another kind; otherwise the text is
// copied so that the getter's string can be deleted.
std::string DictionaryString(KvBrowserDictionaryRef dictionary, const char *key) {
    char *text = nullptr;
    if (!KvBrowserDictionaryGetUTF8String(dictionary, key, &text))
        return "(none)";
    std::string copy = text;
    KvCStringDelete(text);
    return copy;
}

TEST(BrowserDictionary, AKeyInOtherLettersIsTheSameEntryWithItsFirstSpelling) {
    KvBrowserDictionaryRef dictionary = nullptr;
    ASSERT_TRUE(KvBrowserDictionaryCreate(&dictionary, 0));
    ASSERT_TRUE(KvBrowserDictionarySetUTF8String(dictionary, "Name", "first"));
    // Finds the entry made as "Name" and replaces its value, adding no second entry and keeping
    // the stored spelling.
    ASSERT_TRUE(KvBrowserDictionarySetUTF8String(dictionary, "nAME", "second"));
    uint32_t count = 0;
    ASSERT_TRUE(KvBrowserDictionaryGetKeyCount(dictionary, &count));
    EXPECT_EQ(count, 1u);
    char *key = nullptr;
    ASSERT_TRUE(KvBrowserDictionaryGetKey(dictionary, 0, &key));
    EXPECT_STREQ(key, "Name");
    // GetKey hands out a string that the caller has to delete.
    KvCStringDelete(key);
    EXPECT_EQ(DictionaryString(dictionary, "NAME"), "second");
    // With a single entry the valid index is 0.
    EXPECT_FALSE(KvBrowserDictionaryGetKey(dictionary, 1, &key));
    KvBrowserDictionaryRelease(dictionary);
}

TEST(BrowserDictionary, EntriesKeepTheirOrderKindsAndKeys) {
    KvBrowserDictionaryRef dictionary = nullptr, inner = nullptr;
    KvBrowserListRef list = nullptr;
    // For a dictionary the size is room, not content: six entries go into one made with 2, and the
    // count below is 6, whereas a list of size 2 would start with two elements.
    ASSERT_TRUE(KvBrowserDictionaryCreate(&dictionary, 2));
    ASSERT_TRUE(KvBrowserDictionaryCreate(&inner, 0));
    ASSERT_TRUE(KvBrowserListCreate(&list, 0));
    ASSERT_TRUE(KvBrowserDictionarySetBoolean(dictionary, "b", true));
    ASSERT_TRUE(KvBrowserDictionarySetInteger(dictionary, "i", 3));
    ASSERT_TRUE(KvBrowserDictionarySetDouble(dictionary, "d", -0.5));
    ASSERT_TRUE(KvBrowserDictionarySetUTF8String(dictionary, "s", "text"));
    ASSERT_TRUE(KvBrowserDictionarySetList(dictionary, "l", list));
    ASSERT_TRUE(KvBrowserDictionarySetDictionary(dictionary, "o", inner));
    // From here the dictionary's references keep both containers alive.
    KvBrowserListRelease(list);
    KvBrowserDictionaryRelease(inner);

    char **keys = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(KvBrowserDictionaryGetKeys(dictionary, &keys, &count));
    // Has to stop the test on a mismatch, because count bounds the loop over the six expected
    // entries below.
    ASSERT_EQ(count, 6u);
    // The order in which the entries were set, which the dictionary must keep.
    const char *expected_keys[] = {"b", "i", "d", "s", "l", "o"};
    const KvBrowserValueType expected_types[] = {kKvBrowserValueTypeBoolean, kKvBrowserValueTypeInteger,
                                                 kKvBrowserValueTypeDouble,  kKvBrowserValueTypeUTF8String,
                                                 kKvBrowserValueTypeList,    kKvBrowserValueTypeDictionary};
    for (uint32_t index = 0; index < count; index++) {
        EXPECT_STREQ(keys[index], expected_keys[index]);
        KvBrowserValueType type = kKvBrowserValueTypeNone;
        // Uses the returned key for the lookup, so the keys handed out must also work as keys.
        ASSERT_TRUE(KvBrowserDictionaryGetType(dictionary, keys[index], &type));
        EXPECT_EQ(type, expected_types[index]);
    }
    bool flag = false;
    int32_t number = 0;
    double real = 0;
    KvBrowserListRef got_list = nullptr;
    KvBrowserDictionaryRef got_dictionary = nullptr;
    // Capital letters here and below show that reading ignores case for each of these kinds, not
    // just for strings.
    ASSERT_TRUE(KvBrowserDictionaryGetBoolean(dictionary, "B", &flag));
    ASSERT_TRUE(KvBrowserDictionaryGetInteger(dictionary, "I", &number));
    ASSERT_TRUE(KvBrowserDictionaryGetDouble(dictionary, "D", &real));
    ASSERT_TRUE(KvBrowserDictionaryGetList(dictionary, "L", &got_list));
    ASSERT_TRUE(KvBrowserDictionaryGetDictionary(dictionary, "O", &got_dictionary));
    // "l" holds a list, so this is refused; got_dictionary must keep the handle from the line
    // before, which the comparison with inner checks.
    EXPECT_FALSE(KvBrowserDictionaryGetDictionary(dictionary, "l", &got_dictionary));
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(real, -0.5);
    EXPECT_EQ(got_list, list);
    EXPECT_EQ(got_dictionary, inner);
    EXPECT_EQ(DictionaryString(dictionary, "s"), "text");
    // An integer is not turned into text.
    EXPECT_EQ(DictionaryString(dictionary, "i"), "(none)");
    KvBrowserDictionaryRelease(dictionary);
}

TEST(BrowserDictionary, AbsentKeysAndNullDictionariesAnswerFalse) {
    KvBrowserDictionaryRef dictionary = nullptr;
    // Room for four entries but none set, so looking up "x" finds nothing.
    ASSERT_TRUE(KvBrowserDictionaryCreate(&dictionary, 4));
    KvBrowserValueType type = kKvBrowserValueTypeList;
    int32_t number = 8;
    uint32_t count = 9;
    EXPECT_FALSE(KvBrowserDictionaryGetType(dictionary, "x", &type));
    EXPECT_FALSE(KvBrowserDictionaryGetInteger(dictionary, "x", &number));
    EXPECT_FALSE(KvBrowserDictionarySetInteger(dictionary, nullptr, 1));
    // A null container is refused before its key is added.
    EXPECT_FALSE(KvBrowserDictionarySetList(dictionary, "x", nullptr));
    // If the refused call had added its key first, this would answer true with type none.
    EXPECT_FALSE(KvBrowserDictionaryGetType(dictionary, "x", &type));
    EXPECT_FALSE(KvBrowserDictionaryGetKeyCount(nullptr, &count));
    EXPECT_FALSE(KvBrowserDictionarySetBoolean(nullptr, "x", true));
    EXPECT_FALSE(KvBrowserDictionaryGetType(nullptr, "x", &type));
    EXPECT_FALSE(KvBrowserDictionaryCreate(nullptr, 1));
    // The three outputs still hold their starting values after every refused getter above.
    EXPECT_EQ(type, kKvBrowserValueTypeList);
    EXPECT_EQ(number, 8);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(KvBrowserDictionaryRetain(nullptr), nullptr);
    KvBrowserDictionaryRelease(nullptr);
    KvBrowserDictionaryRelease(dictionary);
}

} // namespace
