// Names: uniqueness, caseless groups, index names, literals and the growth
// and shrinking of the name table.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/name_internal.h"

namespace {

// Creates names from native characters, UTF-16 units, strings and 32-bit indexes, and checks that
// one spelling gives one pointer while spellings that differ in case stay separate names with a
// shared search key. The tests own a reference for each successful creation and give it back by
// hand, whereas lookups and literals are used without a release. That bookkeeping matters beyond
// the single test: the last test starts from a table of 1024 buckets and compares its group
// counts, so a grown table left behind would upset it.
KvNameRef Name(const char *text) {
    KvNameRef name = nullptr;
    EXPECT_TRUE(KvNameCreateWithNativeChars(text, uint32_t(strlen(text)), name));
    return name;
}

// Sizes the buffer to the string's length and then asks for a range that runs far past it. The
// range has to be cut at the end of the string, since the buffer has no byte to spare, not even
// for a terminator.
std::string TextOf(KvNameRef name) {
    KvStringRef string = KvNameGetString(name);
    std::string bytes(KvStringGetLength(string), '\0');
    KvStringGetNativeChars(string, KvIndexRange{0, 0xFFFFFFFF}, bytes.data());
    return bytes;
}

TEST(Name, OneNamePerExactSpelling) {
    KvNameRef first = Name("Spelling");
    KvNameRef second = Name("Spelling");
    EXPECT_EQ(first, second);
    // Two creations of one spelling gave one object holding two references.
    EXPECT_EQ(2u, KvValueGetRetainCount(first));
    const char16_t units[] = u"Spelling";
    KvNameRef wide = nullptr;
    ASSERT_TRUE(KvNameCreateWithChars(units, 8, wide));
    EXPECT_EQ(first, wide);
    KvStringRef unicode = nullptr;
    ASSERT_TRUE(KvStringCreateUnicodeWithChars(units, 8, unicode));
    KvNameRef from_unicode = nullptr;
    // This call consumes the string, so unicode is not released below even though it was created
    // here.
    ASSERT_TRUE(KvNameCreateAndRelease(unicode, from_unicode));
    EXPECT_EQ(first, from_unicode);
    // The four variables are the same pointer, but four creations took four references, so it is
    // released four times.
    for (KvNameRef name : {first, second, wide, from_unicode})
        KvValueRelease(name);
}

TEST(Name, CaselessGroupsShareTheirFirstName) {
    KvNameRef upper_first = Name("Foo");
    KvNameRef lower = Name("foo");
    KvNameRef upper = Name("FOO");
    EXPECT_NE(upper_first, lower);
    EXPECT_NE(lower, upper);
    // The key belongs to the group, so a caseless comparison comes down to comparing two keys.
    EXPECT_EQ(KvNameGetCaselessSearchKey(upper_first), KvNameGetCaselessSearchKey(lower));
    EXPECT_EQ(KvNameGetCaselessSearchKey(upper_first), KvNameGetCaselessSearchKey(upper));
    EXPECT_TRUE(KvNameIsEqualToCaseless(lower, upper));
    EXPECT_TRUE(KvNameIsEqualTo(lower, upper, kKvCompareCaselessNormalized));
    EXPECT_TRUE(KvNameIsEqualTo(lower, upper, kKvCompareCaseless));
    EXPECT_FALSE(KvNameIsEqualTo(lower, upper, kKvCompareExact));
    // Normalising alone does not fold case, so this option separates the spellings just as the
    // exact one does.
    EXPECT_FALSE(KvNameIsEqualTo(lower, upper, kKvCompareNormalized));
    EXPECT_TRUE(KvNameIsEqualTo(lower, lower, kKvCompareExact));

    KvStringRef probe = nullptr;
    ASSERT_TRUE(KvStringCreateWithCString("fOO", probe));
    // No name was ever spelled "fOO", yet its group is found and answers with the first member.
    // The result is borrowed and must not be released.
    EXPECT_EQ(upper_first, KvNameLookupCaseless(probe));
    KvValueRelease(probe);

    // The later members hold the first name alive.
    KvValueRelease(upper_first);
    // One reference from its own creation and one from each later member made three; giving back
    // the first leaves two.
    EXPECT_EQ(2u, KvValueGetRetainCount(upper_first));
    EXPECT_EQ("Foo", TextOf(upper_first));
    // Once both later members are gone nothing holds the first name, so upper_first must not be
    // used after these two releases.
    KvValueRelease(lower);
    KvValueRelease(upper);

    KvStringRef gone = nullptr;
    ASSERT_TRUE(KvStringCreateWithCString("FoO", gone));
    // The lookup does not bring a group into being; with the members released it finds nothing.
    EXPECT_EQ(nullptr, KvNameLookupCaseless(gone));
    KvValueRelease(gone);
}

TEST(Name, EmptyAndBuiltinNames) {
    KvNameRef empty = nullptr;
    ASSERT_TRUE(KvNameCreate(kKvEmptyString, empty));
    // The empty string leads to the shared constant, but the creation still took a reference,
    // which is released below.
    EXPECT_EQ(kKvEmptyName, empty);
    EXPECT_TRUE(KvNameIsEmpty(empty));
    KvValueRelease(empty);
    KvNameRef truth = Name("TRUE");
    EXPECT_TRUE(KvNameIsEqualToCaseless(truth, kKvTrueName));
    EXPECT_EQ("false", TextOf(kKvFalseName));
    KvValueRelease(truth);
}

TEST(Name, IndexNamesAreFoundWithoutAString) {
    struct Case {
        int32_t index;
        const char *text;
    } cases[] = {{-12, "-12"}, {0, "0"}, {7, "7"}, {99, "99"}, {100, "100"}, {123456789, "123456789"},
                 {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const Case &c : cases) {
        // This needs the digits to have no live name at this point, which is why each pass
        // releases both of its references.
        EXPECT_EQ(nullptr, KvNameLookupIndex(c.index)) << c.text;
        KvNameRef by_index = nullptr;
        ASSERT_TRUE(KvNameCreateWithIndex(c.index, by_index));
        EXPECT_EQ(c.text, TextOf(by_index));
        EXPECT_EQ(by_index, KvNameLookupIndex(c.index));
        KvNameRef by_text = Name(c.text);
        EXPECT_EQ(by_index, by_text);
        KvValueRelease(by_text);
        KvValueRelease(by_index);
    }
    // The other direction: the name is made from text first and must then be found by its number.
    KvNameRef seven = Name("7");
    EXPECT_EQ(seven, KvNameLookupIndex(7));
    KvNameRef again = nullptr;
    ASSERT_TRUE(KvNameCreateWithIndex(7, again));
    EXPECT_EQ(seven, again);
    KvValueRelease(again);
    KvValueRelease(seven);
}

TEST(Name, LiteralsTakeOneReference) {
    KvNameRef first = KvNAME("literalName");
    // The count is read rather than assumed, because only its staying the same matters.
    uint32_t count = KvValueGetRetainCount(first);
    // The literal in the loop is a second place in the code with the same text. Neither that nor a
    // hundred evaluations may add a reference.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(first, KvNAME("literalName"));
    EXPECT_EQ(count, KvValueGetRetainCount(first));
    KvNameRef made = Name("literalName");
    EXPECT_EQ(first, made);
    KvValueRelease(made);
}

TEST(Name, GenericOperations) {
    KvNameRef name = Name("Described");
    KvStringRef description = nullptr;
    ASSERT_TRUE(KvValueCopyDescription(name, description));
    KvStringRef expected = nullptr;
    ASSERT_TRUE(KvStringCreateWithCString("Described", expected));
    EXPECT_TRUE(KvValueIsEqualTo(description, expected));
    KvNameRef other = Name("described");
    EXPECT_FALSE(KvValueIsEqualTo(name, other));
    // The hash ignores case although equality does not, so unequal names of one group land on the
    // same hash.
    EXPECT_EQ(KvValueHash(name), KvValueHash(other));
    KvValueRef copy = nullptr;
    ASSERT_TRUE(KvValueCopy(name, copy));
    // Copying a name returns the same object with one more reference, so name and copy are both
    // released below.
    EXPECT_EQ(static_cast<KvValueRef>(name), copy);
    for (KvValueRef value : {static_cast<KvValueRef>(name), static_cast<KvValueRef>(other), copy,
                             static_cast<KvValueRef>(description), static_cast<KvValueRef>(expected)})
        KvValueRelease(value);
}

TEST(NameTable, GrowsAndHalvesAtItsThresholds) {
    // The thresholds below are worked out for this starting size, so the test stops at once if the
    // table has another one.
    ASSERT_EQ(1024u, kv_name::TableCapacity());
    uint32_t existing = kv_name::TableGroupCount();
    std::vector<KvNameRef> names;
    // Groups up to the capacity fit; the next one doubles the table.
    while (kv_name::TableGroupCount() < 1024)
        names.push_back(Name(("group " + std::to_string(names.size())).c_str()));
    EXPECT_EQ(1024u, kv_name::TableCapacity());
    // The table holds 1024 groups in 1024 buckets here; the 1025th group is the one that doubles
    // it.
    names.push_back(Name("one more group"));
    EXPECT_EQ(2048u, kv_name::TableCapacity());

    // Every name is still found after the rehash.
    for (size_t i = 0; i + 1 < names.size(); i++) {
        // Another spelling joins the existing group instead of adding one, so the count stays put.
        // The loop leaves out the last entry, which is not named by its number.
        KvNameRef again = Name(("GROUP " + std::to_string(i)).c_str());
        ASSERT_EQ(KvNameGetCaselessSearchKey(names[i]), KvNameGetCaselessSearchKey(again)) << i;
        KvValueRelease(again);
    }

    // At 2048 buckets the table halves once the count falls to 639.
    while (kv_name::TableGroupCount() > 640) {
        // Names go from the back, so the survivors are still "group 0", "group 1" and so on,
        // matching their index in the check further down.
        KvValueRelease(names.back());
        names.pop_back();
    }
    // At exactly 640 groups the table must not have shrunk yet; the next release makes 639 and
    // halves it.
    EXPECT_EQ(2048u, kv_name::TableCapacity());
    KvValueRelease(names.back());
    names.pop_back();
    EXPECT_EQ(639u, kv_name::TableGroupCount());
    EXPECT_EQ(1024u, kv_name::TableCapacity());
    for (size_t i = 0; i < names.size(); i++) {
        KvNameRef again = Name(("group " + std::to_string(i)).c_str());
        ASSERT_EQ(names[i], again) << i;
        KvValueRelease(again);
    }
    for (KvNameRef name : names)
        KvValueRelease(name);
    // With the last member of each added group released, the count is back to what was there
    // before.
    EXPECT_EQ(existing, kv_name::TableGroupCount());
}

} // namespace
