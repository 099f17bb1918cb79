// Array elements through the plug-in table: iterating every element with
// its key, looking one up (a copy), creating it, and removing it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/services/externals/external_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

const KvPluginInterface &Table() {
    return *KvPluginInterfaceTable();
}

constexpr uint32_t kUtf8 = 8;
// Combined with the value type by a bitwise or. The unsigned literal matters, as 2 << 30 does not
// fit a signed 32-bit int.
constexpr uint32_t kCaseless = 2u << 30;

// The text handed out belongs to the caller, so it is copied and then freed. A null text reads as
// empty.
std::string TextOf(KvPluginVariableRef variable) {
    char *text = nullptr;
    EXPECT_EQ(Table().variableGet(variable, kUtf8, &text), 0u);
    std::string copy = text != nullptr ? text : "";
    KvMemoryDeallocate(text);
    return copy;
}

class PluginArraysTest : public ::testing::Test {
protected:
    // Stores each key's own name as its value, which lets the tests check that key and element
    // belong together. The variable outlives the local holders and is released in TearDown.
    void SetUp() override {
        KvAutoValue array;
        ASSERT_TRUE(KvArrayCreateMutable(reinterpret_cast<KvArrayRef &>(array.OutRef())));
        for (const char *key : {"one", "two"}) {
            KvAutoString value;
            ASSERT_TRUE(KvStringCreateWithCString(key, value.OutRef()));
            ASSERT_TRUE(KvArrayStoreValue(static_cast<KvArrayRef>(array.Get()), false, KvNAME(key), value));
        }
        m_variable = KvExternalValueVariableCreate(array, true);
        ASSERT_NE(m_variable, nullptr);
    }
    void TearDown() override { Table().variableRelease(m_variable); }

    KvPluginVariableRef m_variable = nullptr;
};

TEST_F(PluginArraysTest, IterationHandsOutEveryElementWithItsKey) {
    std::map<std::string, std::string> seen;
    uintptr_t iterator = 0;
    // Two elements and the end take three calls; the bound keeps an iteration that never ends from
    // hanging the test.
    for (int guard = 0; guard < 10; guard++) {
        char *key = nullptr;
        KvPluginVariableRef element = nullptr;
        ASSERT_EQ(Table().arrayIterate(m_variable, &iterator, kUtf8, &key, &element), 0u);
        // The end is a null element with answer 0, not an error, so it must be tested before the
        // key is used.
        if (element == nullptr)
            break;
        seen[key] = TextOf(element);
        // Key and element are both the caller's to give back, on every pass.
        KvMemoryDeallocate(key);
        Table().variableRelease(element);
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"one", "one"}, {"two", "two"}}));

    KvPluginVariableRef empty = nullptr;
    ASSERT_EQ(Table().variableNew(&empty), 0u);
    // A leftover value: iterating a variable without elements has to reset it to 0. A null
    // iterator is refused with 5.
    iterator = 7;
    char *key = nullptr;
    KvPluginVariableRef element = nullptr;
    EXPECT_EQ(Table().arrayIterate(empty, &iterator, kUtf8, &key, &element), 0u);
    EXPECT_EQ(iterator, 0u);
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(Table().arrayIterate(empty, nullptr, kUtf8, &key, &element), 5u);
    Table().variableRelease(empty);
}

TEST_F(PluginArraysTest, LookupCopiesCreatesAndRemoveDrops) {
    const char *one = "ONE";
    KvPluginVariableRef element = nullptr;
    // The keys are passed as an array of C strings, so the address of one pointer is a path of one
    // key.
    ASSERT_EQ(Table().arrayLookup(m_variable, kUtf8 | kCaseless, &one, 0, &element), 0u);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(TextOf(element), "one");
    // A copy: writing to it leaves the array alone.
    const char *changed = "changed";
    ASSERT_EQ(Table().variablePut(element, kUtf8, &changed), 0u);
    Table().variableRelease(element);

    const char *three = "three";
    // With 0 as the fourth argument a missing key answers 0 and a null element; with 1 the element
    // is created, taking the count from 2 to 3.
    ASSERT_EQ(Table().arrayLookup(m_variable, kUtf8, &three, 0, &element), 0u);
    EXPECT_EQ(element, nullptr);
    ASSERT_EQ(Table().arrayLookup(m_variable, kUtf8, &three, 1, &element), 0u);
    ASSERT_NE(element, nullptr);
    Table().variableRelease(element);
    uint32_t count = 0;
    ASSERT_EQ(Table().arrayCount(m_variable, &count), 0u);
    EXPECT_EQ(count, 3u);

    // The caseless removal of "ONE" takes out "one". The exact one after it finds no such key, yet
    // still answers 0.
    ASSERT_EQ(Table().arrayRemove(m_variable, kUtf8 | kCaseless, &one), 0u);
    ASSERT_EQ(Table().arrayRemove(m_variable, kUtf8, &one), 0u);
    ASSERT_EQ(Table().arrayCount(m_variable, &count), 0u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(Table().arrayLookup(m_variable, kUtf8, &one, 0, &element), 0u);
    EXPECT_EQ(element, nullptr);
    // Value type 2 is refused with 8.
    EXPECT_EQ(Table().arrayRemove(m_variable, 2, &one), 8u);
}

} // namespace
