// Values a new-interface plug-in stores and fetches through the engine's
// table: each representation in and out, the count of a plug-in's own
// variables, and the answers for missing arguments and unknown types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/services/externals/external_variables.h"
#include "foundation/kv_memory.h"

namespace {

const KvPluginInterface &Table() {
    return *KvPluginInterfaceTable();
}

// SetUp gives each test its own new variable holding one reference, and TearDown expects the last
// release to answer 0. A test that retains m_variable therefore has to release it once more
// itself.
class PluginValuesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Table().variableNew(&m_variable), 0u); }
    void TearDown() override { EXPECT_EQ(Table().variableRelease(m_variable), 0u); }

    // Fetches the value as type 8, a terminated string in memory that passes to the caller, so it
    // is copied first and then given back with KvMemoryDeallocate. A null result reads as empty
    // text.
    std::string text() {
        char *value = nullptr;
        EXPECT_EQ(Table().variableGet(m_variable, 8, &value), 0u);
        std::string copy = value != nullptr ? value : "";
        KvMemoryDeallocate(value);
        return copy;
    }

    KvPluginVariableRef m_variable = nullptr;
};

TEST_F(PluginValuesTest, EachRepresentationGoesInAndComesOut) {
    uint8_t truth = 1;
    ASSERT_EQ(Table().variablePut(m_variable, 1, &truth), 0u);
    EXPECT_EQ(text(), "true");

    uint32_t large = 3000000000u;
    ASSERT_EQ(Table().variablePut(m_variable, 3, &large), 0u);
    int32_t integer = 0;
    // 3000000000 lies above the largest signed 32-bit value, 2147483647, so the fetch as type 2
    // answers 16. The same value fetched as type 3, unsigned, comes back whole.
    EXPECT_EQ(Table().variableGet(m_variable, 2, &integer), 16u);
    uint32_t cardinal = 0;
    EXPECT_EQ(Table().variableGet(m_variable, 3, &cardinal), 0u);
    EXPECT_EQ(cardinal, 3000000000u);

    double half = 0.5;
    ASSERT_EQ(Table().variablePut(m_variable, 4, &half), 0u);
    // 0.5 is in range but is no whole number, so the integer fetch fails with 11, a different code
    // from the 16 that the too large value gave.
    EXPECT_EQ(Table().variableGet(m_variable, 2, &integer), 11u);
    char *formatted = nullptr;
    // The type word carries more than the type: 8 sits in the low bits and 3 is shifted up to bit
    // 26, which makes 201326592 + 8 = 201326600. The result is still the caller's to deallocate.
    ASSERT_EQ(Table().variableGet(m_variable, 8 | (3u << 26), &formatted), 0u);
    EXPECT_STREQ(formatted, "0.5");
    KvMemoryDeallocate(formatted);

    // Lengths count what is read: three of six bytes.
    KvPluginString bytes = {"abcdef", 3};
    ASSERT_EQ(Table().variablePut(m_variable, 7, &bytes), 0u);
    EXPECT_EQ(text(), "abc");
    ASSERT_EQ(Table().variablePut(m_variable, 5, &bytes), 0u);
    EXPECT_EQ(text(), "abc");

    const KvUnichar acute[] = {0xE9, 'x', 0};
    // The length counts UTF-16 units, not bytes, so 1 takes 0xE9 and leaves the 'x' behind.
    // Fetched as type 7 that one unit becomes the two UTF-8 bytes C3 A9.
    KvPluginString units = {acute, 1};
    ASSERT_EQ(Table().variablePut(m_variable, 9, &units), 0u);
    KvPluginString utf8 = {nullptr, 0};
    ASSERT_EQ(Table().variableGet(m_variable, 7, &utf8), 0u);
    ASSERT_EQ(utf8.length, 2u);
    EXPECT_EQ(memcmp(utf8.buffer, "\xC3\xA9", 2), 0);
    // The record's buffer is const because the same struct also carries input, but a buffer
    // fetched as type 7 belongs to the caller, hence the cast before freeing it.
    KvMemoryDeallocate(const_cast<void *>(utf8.buffer));

    const KvUnichar *terminated = acute;
    // Type 10 takes the address of a pointer and reads up to the terminating 0, so the 'x' that
    // the length of 1 cut off above is stored this time.
    ASSERT_EQ(Table().variablePut(m_variable, 10, &terminated), 0u);
    KvUnichar *back = nullptr;
    ASSERT_EQ(Table().variableGet(m_variable, 10, &back), 0u);
    EXPECT_EQ(back[0], 0xE9);
    EXPECT_EQ(back[1], 'x');
    EXPECT_EQ(back[2], 0);
    KvMemoryDeallocate(back);

    uint8_t character = 'q';
    ASSERT_EQ(Table().variablePut(m_variable, 22, &character), 0u);
    uint8_t first = 0;
    ASSERT_EQ(Table().variableGet(m_variable, 22, &first), 0u);
    EXPECT_EQ(first, 'q');
}

// Results fetched as types 5 and 6 are not deallocated here, unlike those of types 7, 8 and 10:
// their storage stays with the engine.
TEST_F(PluginValuesTest, NativeFetchesShareOneCacheAndRefuseNul) {
    const char *first = "first";
    ASSERT_EQ(Table().variablePut(m_variable, 6, &first), 0u);
    const char *cached = nullptr;
    ASSERT_EQ(Table().variableGet(m_variable, 6, &cached), 0u);
    EXPECT_STREQ(cached, "first");
    KvPluginString record = {nullptr, 0};
    ASSERT_EQ(Table().variableGet(m_variable, 5, &record), 0u);
    EXPECT_EQ(record.length, 5u);
    // The length of 3 carries the embedded zero byte into the variable. A type 6 result has no
    // length and would end after "a", so that fetch answers 13 instead of handing out a shortened
    // string.
    KvPluginString nul = {"a\0b", 3};
    ASSERT_EQ(Table().variablePut(m_variable, 5, &nul), 0u);
    EXPECT_EQ(Table().variableGet(m_variable, 6, &cached), 13u);
}

TEST_F(PluginValuesTest, PlugInVariablesCountTheirReferencesAndSwap) {
    uint32_t count = 0;
    // Retain raises the count from 1 to 2, which inspect query 4 reports. The release below brings
    // it back to 1, so that the one in TearDown is the last.
    ASSERT_EQ(Table().variableRetain(m_variable), 0u);
    ASSERT_EQ(Table().variableInspect(m_variable, 4, &count), 0u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(Table().variableRelease(m_variable), 0u);

    KvPluginVariableRef other = nullptr;
    ASSERT_EQ(Table().variableNew(&other), 0u);
    const char *otherText = "other";
    ASSERT_EQ(Table().variablePut(other, 8, &otherText), 0u);
    // The swap exchanges values, not handles: m_variable now reads "other", and each handle still
    // needs its own release, this one here and m_variable's in TearDown.
    ASSERT_EQ(Table().variableSwap(m_variable, other), 0u);
    EXPECT_EQ(text(), "other");
    ASSERT_EQ(Table().variableRelease(other), 0u);
}

TEST_F(PluginValuesTest, MissingArgumentsAndUnknownTypesAnswerTheirCodes) {
    int32_t integer = 0;
    struct Case {
        const char *what;
        uint32_t answer;
        uint32_t expected;
    };
    // The calls run while the array is being built, and the loop only compares their answers. The
    // integer is scratch space shared by the rows. In the last row the expected 0 is the answer
    // code for success, not the count that was written.
    const Case cases[] = {
        {"reserved word 12", Table().reserved12(), 2},
        {"get without a variable", Table().variableGet(nullptr, 2, &integer), 3},
        {"get without an output", Table().variableGet(m_variable, 2, nullptr), 4},
        {"put without a value", Table().variablePut(m_variable, 2, nullptr), 4},
        {"put of type 12", Table().variablePut(m_variable, 12, &integer), 8},
        {"get of type 30", Table().variableGet(m_variable, 30, &integer), 8},
        {"inspect query 9", Table().variableInspect(m_variable, 9, &integer), 19},
        {"new without an address", Table().variableNew(nullptr), 3},
        {"context query 99", Table().queryContext(99, 0, &integer), 20},
        {"empty counts 0", Table().arrayCount(m_variable, reinterpret_cast<uint32_t *>(&integer)), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.what;
}

} // namespace
