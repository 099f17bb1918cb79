// The text style vocabulary: "textstyle" and "textalign" texts, the field
// names and the single style codes.
#include <gtest/gtest.h>

#include <string>

#include "../support/text_test_support.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

class TextStyleTest : public ::testing::Test {
protected:
    // The script state is initialized before the context that the parsers report through, and it
    // is finalized after each test.
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override { KvScriptStateFinalize(); }

    static KvAutoString String(const char *text) {
        KvAutoString string;
        EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
        return string;
    }
    static std::string Text(KvStringRef string) {
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }
    // Reading the errors also clears them, so each row of a table sees just what it caused.
    // Without the clear, one failing text would show up in all the rows after it.
    std::string Errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        std::string errors = Text(text);
        g_executionErrors->clear();
        return errors;
    }
    std::string Format(KvTextStyle style) {
        KvAutoString text;
        // The 0 is the alignment argument, which has no part in formatting a style.
        EXPECT_TRUE(KvTextAttributeFormat(kKvTextPropertyStyle, 0, style, text.OutRef()));
        return Text(text);
    }

    KvExecutionContext context{};
};

TEST_F(TextStyleTest, StyleTextsParseToWords) {
    struct Case {
        const char *text;
        bool parses;
        KvTextStyle style;
        const char *errors;
    };
    // The lowest hex digit is the weight and the next one the width, with 5 as normal in both, so
    // "bold,expanded" is 0x77. Flags sit above them. Later words win: "plain" drops an earlier
    // bold, and box and threedbox replace each other. Spaces may follow a comma but not precede
    // it, and a trailing comma is accepted while an empty item in the middle is not.
    const Case cases[] = {
        {"", true, 0, ""},
        {"plain", true, 0x55, ""},
        {"bold,expanded", true, 0x77, ""},
        {"plain,underline", true, 0x1055, ""},
        {"threedbox,box", true, 0x455, ""},
        {"box,threedbox", true, 0x855, ""},
        {"BOLD, Italic", true, 0x157, ""},
        {"oblique,italic", true, 0x355, ""},
        {"bold,plain,link", true, 0x4055, ""},
        {"group", true, 0x4055, ""},
        {"ultralight,ultracondensed", true, 0x11, ""},
        {"undefined", true, 0x50, ""},
        {"mixed", true, 0x55, ""},
        {"bold,", true, 0x57, ""},
        {"bold ,italic", false, 0, "346,0,0,bold ,italic"},
        {"bold,,italic", false, 0, "346,0,0,bold,,italic"},
        {"shiny", false, 0, "346,0,0,shiny"},
        {",", false, 0, "346,0,0,,"},
    };
    for (const Case &c : cases) {
        uint16_t align = 0x600;
        // All bits start set so that the expected words prove that a parse replaces the old style
        // instead of adding to it; the empty text has to bring it down to 0.
        KvTextStyle style = 0xFFFF;
        context.status = kKvEngineStatusNormal;
        bool parsed = KvTextAttributeParse(context, kKvTextPropertyStyle, String(c.text), align, style);
        EXPECT_EQ(parsed, c.parses) << c.text;
        // After a failed parse the style is not compared, so nothing is promised about its value.
        if (c.parses) {
            EXPECT_EQ(style, c.style) << c.text;
        }
        EXPECT_EQ(Errors(), c.errors) << c.text;
        EXPECT_EQ(align, 0x600) << "style texts leave the alignment";
    }
}

TEST_F(TextStyleTest, WordsFormatInTheirFixedOrder) {
    struct Case {
        KvTextStyle style;
        const char *text;
    };
    // Normal parts give no word of their own: 0x55 is "plain", but 0x1055 is just "underline". A
    // weight or width digit past 9, as in 0x5A and 0xA5, reads "undefined". With both slant bits
    // set, italic is the one named.
    const Case cases[] = {
        {0x55, "plain"},
        {0, ""},
        {0x77, "bold,expanded"},
        {0x1055, "underline"},
        {0x35, "condensed"},
        {0x1157, "bold,italic,underline"},
        {0x355, "italic"},
        {0x255, "oblique"},
        {0x7C55, "box,threedbox,underline,strikeout,link"},
        {0x5A, "undefined"},
        {0xA5, "undefined"},
        {0x65, "semiexpanded"},
        {0x59, "ultrabold"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(c.style), c.text) << std::hex << c.style;
}

TEST_F(TextStyleTest, FieldNamesAndSlants) {
    for (uint16_t i = 0; i < 16; i++) {
        // The same number goes into both fields, so 3 gives 0x33, and one pass tests weight and
        // width together.
        KvTextStyle style = KvTextStyle(i | (i << 4));
        KvTextStyle weight = 0x55, width = 0x55;
        KvAutoString weightName = String(KvTextStyleFormatWeight(style));
        KvAutoString widthName = String(KvTextStyleFormatWidth(style));
        ASSERT_TRUE(KvTextStyleParseWeight(weight, weightName)) << i;
        ASSERT_TRUE(KvTextStyleParseWidth(width, widthName)) << i;
        // Names exist for 0 to 9. The numbers 10 to 15 are formatted with the name that parses
        // back to 0.
        uint16_t expected = i < 10 ? i : 0;
        EXPECT_EQ(KvTextStyleGetWeight(weight), expected) << i;
        EXPECT_EQ(KvTextStyleGetWidth(width), expected) << i;
    }
    KvTextStyle style = 0x55;
    // The two fields have separate vocabularies: "normal" is a width and not a weight, and "bold"
    // is a weight and not a width.
    EXPECT_FALSE(KvTextStyleParseWeight(style, String("normal")));
    EXPECT_FALSE(KvTextStyleParseWidth(style, String("bold")));
    EXPECT_TRUE(KvTextStyleParseSlant(style, String("Oblique")));
    EXPECT_TRUE(KvTextStyleParseSlant(style, String("italic")));
    EXPECT_FALSE(KvTextStyleParseSlant(style, String("upright")));
    // Each slant sets its own bit, 0x200 for oblique and 0x100 for italic, and neither clears the
    // other. The rejected "upright" leaves the word as it was.
    EXPECT_EQ(style, 0x355);
    EXPECT_STREQ(KvTextStyleFormatSlant(style), "italic");
    EXPECT_STREQ(KvTextStyleFormatSlant(0x255), "oblique");
    EXPECT_STREQ(KvTextStyleFormatSlant(0x55), "");
}

TEST_F(TextStyleTest, StyleCodesSetClearAndTest) {
    struct Case {
        const char *name;
        uint32_t code;
        KvTextStyle set;
    };
    // The third value is the plain word 0x55 after the code is set: bold raises the weight digit
    // to 7, condensed lowers the width digit to 3, and the others add one flag.
    const Case cases[] = {
        {"bold", 1, 0x57},       {"condensed", 2, 0x35},  {"expanded", 3, 0x75},   {"italic", 4, 0x155},
        {"oblique", 5, 0x255},   {"box", 6, 0x455},       {"threedbox", 7, 0x855}, {"underline", 8, 0x1055},
        {"strikeout", 9, 0x2055}, {"link", 10, 0x4055},   {"GROUP", 10, 0x4055},
    };
    for (const Case &c : cases) {
        uint32_t code = 0;
        ASSERT_TRUE(KvTextStyleParseName(context, String(c.name), code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        KvTextStyle style = 0x55;
        KvTextStyleSetCode(style, code, true);
        EXPECT_EQ(style, c.set) << c.name;
        EXPECT_TRUE(KvTextStyleHasCode(style, code)) << c.name;
        // Clearing bold, condensed or expanded has to return the digit to the normal 5 and not to
        // 0, so the word ends at 0x55 again.
        KvTextStyleSetCode(style, code, false);
        EXPECT_EQ(style, 0x55) << c.name;
        EXPECT_FALSE(KvTextStyleHasCode(style, code)) << c.name;
    }
    EXPECT_FALSE(KvTextStyleHasCode(0x56, 1)) << "bold means weight 7 exactly";
    KvTextStyle style = 0x55;
    // Codes run from 1 to 10. Those outside are ignored when set and never reported as present,
    // even in a word with every bit on.
    KvTextStyleSetCode(style, 11, true);
    KvTextStyleSetCode(style, 0, true);
    EXPECT_EQ(style, 0x55);
    EXPECT_FALSE(KvTextStyleHasCode(0xFFFF, 11));
    uint32_t code = 0;
    // "plain" is a word of the style texts but not a single style that could be set or cleared, so
    // it has no code.
    EXPECT_FALSE(KvTextStyleParseName(context, String("plain"), code));
    EXPECT_EQ(Errors(), "346,0,0,plain");
}

TEST_F(TextStyleTest, AlignmentNames) {
    struct Case {
        const char *text;
        bool parses;
        uint16_t align;
    };
    const Case cases[] = {
        {"left", true, 0x1}, {"", true, 0x1},          {"Center", true, 0x201}, {"right", true, 0x401},
        {"justify", true, 0x601}, {"middle", false, 0x1},
    };
    for (const Case &c : cases) {
        // The alignment takes up two bits, 0x600, of a word that holds other things too. The extra
        // 1 stands for those and must survive each parse.
        uint16_t align = 0x601;
        KvTextStyle style = 0;
        EXPECT_EQ(KvTextAttributeParse(context, kKvTextPropertyAlign, String(c.text), align, style), c.parses)
            << c.text;
        // This holds for the failed row as well: "middle" is refused, yet the alignment goes back
        // to left.
        EXPECT_EQ(align, c.align) << c.text;
        KvAutoString text;
        ASSERT_TRUE(KvTextAttributeFormat(kKvTextPropertyAlign, align, 0, text.OutRef()));
        const char *names[] = {"left", "center", "right", "justify"};
        // The two bits serve as an index into the names: for "right", 0x401 >> 9 is 2.
        EXPECT_EQ(Text(text), names[(c.align >> 9) & 3]) << c.text;
    }
    // The errors are read once after the whole table, so this also shows that the accepted names
    // reported nothing.
    EXPECT_EQ(Errors(), "342,0,0,middle");
}

} // namespace
