// The sorting core: items that own their keys (sorted stably in both
// directions, released by the caller for any count) and the string-list
// sort of the line and item sorts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/core/predefined_names.h"
#include "engine/script/exec/string_sort.h"
#include "foundation/kv_memory.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::MakeText;

class StringSortTest : public ExpressionTest {
protected:
    // "each" is one of the predefined names.
    void SetUp() override {
        ExpressionTest::SetUp();
        ASSERT_TRUE(KvPredefinedNamesInitialize());
    }
    void TearDown() override {
        // The script variables go first, then the names, and the base fixture last.
        KvScriptVariablesFinalize();
        KvPredefinedNamesFinalize();
        ExpressionTest::TearDown();
    }

    // The elements sorted as items; the payloads are the element indexes.
    std::string SortItems(const std::vector<std::string> &elements, uint32_t direction, uint32_t type,
                          KvExpressionNode *key = nullptr) {
        // The spare element makes sure data() points at real storage even when there is nothing to
        // sort.
        std::vector<KvSortItem> items(elements.size() + 1);
        uint32_t count = 0;
        for (size_t i = 0; i < elements.size(); i += 1) {
            KvAutoString text(MakeText(elements[i]));
            // Adds one item at position count and advances count. The payload is the element's
            // index cast to a pointer, not an address, and is used below to look the text up
            // again.
            EXPECT_TRUE(KvStringsAddSortItem(context, items.data(), count, type, text, key,
                                             reinterpret_cast<void *>(i)));
        }
        EXPECT_EQ(count, elements.size());
        EXPECT_TRUE(KvStringsSortItems(items.data(), count, direction, type, KvCompareOption(context.stringOptions)));
        std::string order;
        for (uint32_t i = 0; i < count; i += 1)
            order += (i == 0 ? "" : ",") + elements[reinterpret_cast<size_t>(items[i].payload)];
        // The keys are the items' own, released once after the payloads.
        KvStringsReleaseSortItems(items.data(), count);
        return order;
    }

    std::string SortList(const std::vector<std::string> &elements, uint32_t direction, uint32_t type,
                         KvExpressionNode *key = nullptr) {
        std::vector<KvStringRef> strings;
        for (const std::string &element : elements)
            strings.push_back(MakeText(element));
        KvStringRef *sorted = nullptr;
        uint32_t count = 0;
        std::string order;
        if (KvStringsSortStringList(context, direction, type, strings.data(), uint32_t(strings.size()), key, sorted,
                                    count)) {
            for (uint32_t i = 0; i < count; i += 1)
                order += (i == 0 ? "" : ",") + Ascii(sorted[i]);
            // Only the array is freed here. Its entries are the same strings that the loop below
            // releases through the input list, so releasing them here as well would be one release
            // too many.
            KvMemoryDelete(sorted);
        } else {
            order = "fails";
        }
        for (KvStringRef string : strings)
            KvValueRelease(string);
        return order;
    }
};

TEST_F(StringSortTest, ItemsOfAnyCountSortStablyAndReleaseTheirKeys) {
    // Rows with equal keys show that the sort is stable in both directions: "A" and "a" are equal
    // here, and a descending sort gives b,A,a, not b,a,A. Numeric keys use the leading number, so
    // "2 b" and "2 a" tie at 2 and keep their order. Text without a number sorts below the
    // numbers, even below -0.5 if it were there, and ties with other such text.
    const struct {
        std::vector<std::string> elements;
        uint32_t direction;
        uint32_t type;
        const char *order;
    } cases[] = {
        {{}, kKvSortAscending, kKvSortTypeText, ""},
        {{"b"}, kKvSortAscending, kKvSortTypeText, "b"},
        {{"b", "a"}, kKvSortAscending, kKvSortTypeText, "a,b"},
        {{"b", "A", "a"}, kKvSortAscending, kKvSortTypeText, "A,a,b"},
        {{"b", "A", "a"}, kKvSortDescending, kKvSortTypeText, "b,A,a"},
        {{"10", "", "9", "x"}, kKvSortAscending, kKvSortTypeNumeric, ",x,9,10"},
        {{"10", "", "9", "x"}, kKvSortDescending, kKvSortTypeNumeric, "10,9,,x"},
        {{"2 b", "1", "2 a", "12 apples", "-0.5"}, kKvSortAscending, kKvSortTypeNumeric, "-0.5,1,2 b,2 a,12 apples"},
        {{"b", "ab", "", "a"}, kKvSortAscending, kKvSortTypeBinary, ",a,ab,b"},
        {{"f", "E", "e"}, kKvSortAscending, kKvSortTypeInternational, "E,e,f"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SortItems(c.elements, c.direction, c.type), c.order) << c.order;
}

TEST_F(StringSortTest, DateAndTimeKeysAreSecondsWithNonDatesFirst) {
    // The order differs from plain text, where "1/15/2000" would come before "12/31/1999". The
    // elements "x" and "" are not dates and share one lowest key, so they keep their own order at
    // the front when ascending and at the end when descending.
    const std::vector<std::string> dates = {"3/1/2000", "x", "1/15/2000", "", "12/31/1999"};
    EXPECT_EQ(SortItems(dates, kKvSortAscending, kKvSortTypeDateTime), "x,,12/31/1999,1/15/2000,3/1/2000");
    EXPECT_EQ(SortList(dates, kKvSortAscending, kKvSortTypeDateTime), "x,,12/31/1999,1/15/2000,3/1/2000");
    EXPECT_EQ(SortList(dates, kKvSortDescending, kKvSortTypeDateTime), "3/1/2000,1/15/2000,12/31/1999,x,");
}

TEST_F(StringSortTest, KeyExpressionsSeeEachAndFallBackQuietly) {
    // The keys are the second characters c, a and b, so ascending order is ya, zb, xc. The parsed
    // expression belongs to the test, which deletes it after both sorts.
    KvExpressionNode *key = Parse("char 2 of each");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(SortItems({"xc", "ya", "zb"}, kKvSortAscending, kKvSortTypeText, key), "ya,zb,xc");
    EXPECT_EQ(SortList({"xc", "ya", "zb"}, kKvSortDescending, kKvSortTypeText, key), "xc,zb,ya");
    delete key;
    // A key that fails for some elements: the fallback key, nothing thrown.
    KvExpressionNode *numeric = Parse("each * 2");
    ASSERT_NE(numeric, nullptr);
    // Cleared first, so the check for an empty list below speaks only of these two sorts.
    g_executionErrors->clear();
    // The keys are 6 for "3" and 2 for "1". Multiplying "x" fails, so it gets the fallback key and
    // comes first.
    EXPECT_EQ(SortItems({"3", "x", "1"}, kKvSortAscending, kKvSortTypeNumeric, numeric), "x,1,3");
    EXPECT_EQ(SortList({"3", "x", "1"}, kKvSortAscending, kKvSortTypeNumeric, numeric), "x,1,3");
    EXPECT_TRUE(g_executionErrors->isEmpty());
    // The failed key must not leave the context in an error state either, or the statement that
    // asked for the sort would fail with it.
    EXPECT_EQ(context.status, uint32_t(kKvEngineStatusNormal));
    delete numeric;
}

TEST_F(StringSortTest, StringListsUnderEachComparisonOption) {
    // Under the caseless option "A" and "a" tie and keep their input order. With option 0 they
    // differ: A comes before a as text, so descending gives b,a,A, while the international order
    // puts e before E.
    const struct {
        uint32_t options;
        std::vector<std::string> elements;
        uint32_t direction;
        uint32_t type;
        const char *order;
    } cases[] = {
        {kKvStringOptionCaseless, {"b", "A", "a"}, kKvSortAscending, kKvSortTypeText, "A,a,b"},
        {kKvStringOptionCaseless, {"b", "A", "a"}, kKvSortDescending, kKvSortTypeText, "b,A,a"},
        {0, {"b", "A", "a"}, kKvSortAscending, kKvSortTypeText, "A,a,b"},
        {0, {"b", "A", "a"}, kKvSortDescending, kKvSortTypeText, "b,a,A"},
        {0, {"10", "", "9", "x"}, kKvSortAscending, kKvSortTypeNumeric, ",x,9,10"},
        {0, {"f", "E", "e"}, kKvSortAscending, kKvSortTypeInternational, "e,E,f"},
        {0, {"ab", "b", "a"}, kKvSortDescending, kKvSortTypeBinary, "b,ab,a"},
        {0, {}, kKvSortAscending, kKvSortTypeText, ""},
    };
    for (const auto &c : cases) {
        // SortList takes its options from the shared context, so they have to be set before each
        // call.
        context.stringOptions = c.options;
        EXPECT_EQ(SortList(c.elements, c.direction, c.type), c.order) << c.order;
    }
}

} // namespace
