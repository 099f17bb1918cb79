/*
 * Splits a table of texts at a delimiter, given as a string or as a single character, and compares
 * the pieces in order. Both tests read the same table and hand the resulting C array to one
 * helper, which copies the pieces out and then releases the array.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/exec/string_split.h"
#include "foundation/kv_string.h"

namespace {

// The texts are copied before KvStringSplitRelease, because the array belongs to the caller of a
// split and must not be read after that call.
std::vector<std::string> Pieces(KvStringRef *strings, uint32_t count) {
    std::vector<std::string> pieces;
    for (uint32_t index = 0; index < count; index += 1)
        pieces.emplace_back(KvStringGetCString(strings[index]));
    KvStringSplitRelease(strings, count);
    return pieces;
}

// A text with n delimiters gives n + 1 pieces, so "a,b," ends with an empty one. Matches are taken
// from the left without overlap: "aXXXb" at "XX" leaves "Xb".
const struct {
    const char *text;
    const char *delimiter;
    std::vector<std::string> pieces;
} kSplitCases[] = {
    {"", ",", {""}},
    {"a", ",", {"a"}},
    {"a,b", ",", {"a", "b"}},
    {"a,b,", ",", {"a", "b", ""}},
    {",a", ",", {"", "a"}},
    {"a,,b", ",", {"a", "", "b"}},
    {"aXYbXYXYc", "XY", {"a", "b", "", "c"}},
    {"aXXXb", "XX", {"a", "Xb"}},
    {"aXb", "x", {"aXb"}},
    {"a,b", "", {"a,b"}},
};

TEST(StringSplit, ByString) {
    for (const auto &c : kSplitCases) {
        KvStringRef text = KvSTR(c.text);
        KvStringRef delimiter = KvSTR(c.delimiter);
        KvStringRef *strings = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(KvStringSplitByStringIntoCArray(text, delimiter, strings, count)) << c.text;
        EXPECT_EQ(Pieces(strings, count), c.pieces) << c.text << " at " << c.delimiter;
    }
}

TEST(StringSplit, ByCharacter) {
    for (const auto &c : kSplitCases) {
        // A character split cannot express the rows with "XY", "XX" or an empty delimiter.
        if (std::string(c.delimiter).size() != 1 || c.delimiter[0] == 'x')
            continue;
        KvStringRef *strings = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(KvStringSplitIntoCArray(KvSTR(c.text), KvUnichar(c.delimiter[0]), strings, count));
        EXPECT_EQ(Pieces(strings, count), c.pieces) << c.text;
    }
    KvStringRef *strings = nullptr;
    uint32_t count = 0;
    // Exact: a differently cased letter is no delimiter.
    ASSERT_TRUE(KvStringSplitIntoCArray(KvSTR("aXb"), 'x', strings, count));
    EXPECT_EQ(Pieces(strings, count), std::vector<std::string>{"aXb"});
}

} // namespace
