/*
 * Checks how colour text is parsed, the table of colour names and the image palette of a screen.
 * The parse cases run through one parameterised test, while the others walk the name table
 * directly and compare search and listing with it. Channels are 16 bits wide, so an 8-bit value is
 * expected multiplied by 257, which repeats the byte: 128 becomes 0x8080. The tests share nothing
 * but that table, which they only read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/colour_names.h"
#include "engine/core/screen.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

struct ParseCase {
    const char *text;
    bool parses;
    // Compared only when parses is true, so the failing cases leave it empty.
    KvColor color;
};

bool Parse(const char *text, KvColor &r_color) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
    return KvColorParse(string, r_color);
}

class ColourParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ColourParseTest, ParsesAsScriptsWriteColours) {
    const ParseCase &c = GetParam();
    // A parse that reported success without storing anything would leave 1, 2, 3 here and miss the
    // red, white and black cases.
    KvColor color = {1, 2, 3};
    ASSERT_EQ(Parse(c.text, color), c.parses) << c.text;
    if (c.parses) {
        EXPECT_EQ(color.red, c.color.red) << c.text;
        EXPECT_EQ(color.green, c.color.green) << c.text;
        EXPECT_EQ(color.blue, c.color.blue) << c.text;
    }
}

constexpr KvColor kRed = {0xFFFF, 0, 0};
constexpr KvColor kWhite = {0xFFFF, 0xFFFF, 0xFFFF};
constexpr KvColor kBlack = {0, 0, 0};

// A single number is a palette index counted from 1 and clamped: 0 and -5 give white like 1, and
// 300 gives black like 256. For 7, the zero-based 6 is one full run of six blues, so green drops a
// step to 0xCCCC. Hex channels are filled up by repeating their digits: "#123456789" gives 0x123
// and then 0x1231 for red.
INSTANTIATE_TEST_SUITE_P(
    Forms, ColourParseTest,
    ::testing::Values(ParseCase{"255,0,0", true, kRed}, ParseCase{"#FF0000", true, kRed},
                      ParseCase{"red", true, kRed}, ParseCase{"Red", true, kRed},
                      ParseCase{"  light Gray ", true, {160 * 257, 159 * 257, 157 * 257}},
                      ParseCase{" 1, 2 , 3 ", true, {257, 514, 771}},
                      ParseCase{"0x10,0,0", true, {16 * 257, 0, 0}},
                      ParseCase{"1", true, kWhite}, ParseCase{"0", true, kWhite}, ParseCase{"-5", true, kWhite},
                      ParseCase{"300", true, kBlack}, ParseCase{"256", true, kBlack},
                      ParseCase{"216", true, {238 * 257, 0, 0}}, ParseCase{"246", true, {238 * 257, 238 * 257, 238 * 257}},
                      ParseCase{"7", true, {0xFFFF, 0xCCCC, 0xFFFF}},
                      ParseCase{"1,2", false, {}}, ParseCase{"1,2,3,4", false, {}}, ParseCase{"1,2,", false, {}},
                      ParseCase{"1 2", false, {}}, ParseCase{"1,2,3x", false, {}},
                      ParseCase{"#FFF", true, kWhite},
                      ParseCase{"#f00", true, kRed}, ParseCase{"#abc", true, {0xAAAA, 0xBBBB, 0xCCCC}},
                      ParseCase{"#123456789", true, {0x1231, 0x4564, 0x7897}},
                      ParseCase{"#000100020003", true, {1, 2, 3}},
                      ParseCase{"#12345", false, {}}, ParseCase{"#ggg", false, {}}, ParseCase{"#", false, {}},
                      ParseCase{"Gray50", true, {128 * 257, 128 * 257, 128 * 257}},
                      ParseCase{"gray0", true, kBlack}, ParseCase{"GRAY100", true, kWhite},
                      ParseCase{"Transparent", true, {21 * 257, 5 * 257, 23 * 257}},
                      ParseCase{"Yellow2", true, {238 * 257, 233 * 257, 23 * 257}},
                      ParseCase{"navy", true, {0, 0, 128 * 257}},
                      ParseCase{"nosuchcolour", false, {}}, ParseCase{"", false, {}}));

TEST(ColourNamesTest, TableIsSortedWithoutCaseAndComplete) {
    // The count is written out, so adding or removing a name means changing it here too.
    ASSERT_EQ(kKvColorNameCount, 552u);
    // The strict comparison also rules out two names that differ only in case.
    for (uint32_t i = 1; i < kKvColorNameCount; i++)
        EXPECT_LT(strcasecmp(kKvColorNames[i - 1].name, kKvColorNames[i].name), 0) << kKvColorNames[i].name;
    // Every name is found by the search that uses the order.
    for (uint32_t i = 0; i < kKvColorNameCount; i++) {
        KvColor color;
        const KvColorNameEntry &entry = kKvColorNames[i];
        ASSERT_TRUE(KvColorLookupNameChars(entry.name, uint32_t(strlen(entry.name)), color)) << entry.name;
        EXPECT_EQ(color.red, entry.red * 257);
    }
}

TEST(ColourNamesTest, GreyRampRoundsHalfUp) {
    for (int n = 0; n <= 100; n++) {
        std::string name = "gray" + std::to_string(n);
        KvColor color;
        ASSERT_TRUE(KvColorLookupNameChars(name.c_str(), uint32_t(name.size()), color));
        // Integer rounding of n * 255 / 100 with halves going up. For n = 50 the exact value is
        // 127.5, and (25500 + 100) / 200 gives 128.
        int expected = (n * 255 * 2 + 100) / 200;
        EXPECT_EQ(color.red, expected * 257) << name;
        EXPECT_EQ(color.blue, color.green);
    }
}

TEST(ColourNamesTest, ParseGivesTheNameAsWrittenOnlyForNames) {
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("Light Blue", text.OutRef()));
    KvColor color;
    KvStringRef name = nullptr;
    ASSERT_TRUE(KvColorParseAndName(text, color, &name));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(KvStringIsEqualToCString(name, "Light Blue", kKvCompareExact));
    // The name comes back as a reference that the caller owns.
    KvValueRelease(name);

    KvAutoString numbers;
    ASSERT_TRUE(KvStringCreateWithCString("1,2,3", numbers.OutRef()));
    // The variable still holds the released pointer, so the null expected below proves that the
    // call stores null itself when the text is not a name.
    ASSERT_TRUE(KvColorParseAndName(numbers, color, &name));
    EXPECT_EQ(name, nullptr);
}

TEST(ColourNamesTest, ListHasEveryNameInTableOrder) {
    KvAutoString list;
    ASSERT_TRUE(KvColorListNames(list.OutRef()));
    KvAutoString expected;
    std::string text;
    // The separator goes before each name but the first, so the list has no line feed at its end.
    for (uint32_t i = 0; i < kKvColorNameCount; i++)
        text += std::string(i ? "\n" : "") + kKvColorNames[i].name;
    EXPECT_TRUE(KvStringIsEqualToCString(list, text.c_str(), kKvCompareExact));
}

struct PaletteCase {
    uint32_t index;
    // Packed as 0xRRGGBB and unpacked by the shifts below.
    uint32_t rgb;
};

TEST(ColourNamesTest, ImagePalette) {
    // These indices count from 0, unlike the numbers in colour text. From 10 to 225 blue moves
    // fastest: 16 is 6 past the start, one step of green, and 46 is 36 past it, one step of red.
    // Indices above 255 give black.
    const PaletteCase cases[] = {{0, 0x000000}, {7, 0xC0C0C0}, {9, 0xA6CAF0}, {10, 0x000000},
                                 {11, 0x000033}, {16, 0x003300}, {46, 0x330000}, {225, 0xFFFFFF},
                                 {226, 0x101010}, {245, 0xF4F4F4}, {246, 0xFFF6F0}, {255, 0xFFFFFF},
                                 {256, 0x000000}, {1000, 0x000000}};
    KvScreen screen;
    for (const PaletteCase &c : cases) {
        KvColor color;
        screen.getPaletteColor(c.index, color);
        EXPECT_EQ(color.red, ((c.rgb >> 16) & 0xFF) * 257) << c.index;
        EXPECT_EQ(color.green, ((c.rgb >> 8) & 0xFF) * 257) << c.index;
        EXPECT_EQ(color.blue, (c.rgb & 0xFF) * 257) << c.index;
    }
}

} // namespace
