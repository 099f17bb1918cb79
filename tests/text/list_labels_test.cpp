// List labels: numbering texts, bullets, and the number a list paragraph
// counts from the paragraphs before it.
#include "tests/text/text_test_support.h"

#include "engine/text/list_labels.h"

namespace {

// The formatter reports where its text starts in the buffer as well as how long it is, so the
// string is cut from there and does not rely on a terminating zero.
std::string Label(uint32_t style, uint32_t number) {
    char buffer[32];
    uint32_t start = 0, length = 0;
    KvListFormatNumber(style, number, buffer, start, length);
    return std::string(buffer + start, length);
}

// Letters count without a zero digit: 26 is z, 27 is aa, and 40000 = 2*17576 + 7*676 + 4*26 + 12
// gives BGDL. Roman thousands stop at four, so 5000 reads like 4000. Zero leaves just the full
// stop except in decimal, and styles 1 and 9 give no text.
TEST(ListLabels, NumberingTexts) {
    struct Case {
        uint32_t style;
        uint32_t number;
        const char *text;
    } cases[] = {
        {4, 3, "3."},          {4, 0, "0."},       {5, 1, "a."},        {5, 26, "z."},     {5, 27, "aa."},
        {5, 28, "ab."},        {5, 52, "az."},     {6, 53, "BA."},      {5, 0, "."},       {7, 4, "iv."},
        {7, 1994, "mcmxciv."}, {8, 2024, "MMXXIV."}, {8, 4000, "MMMM."}, {8, 5000, "MMMM."}, {8, 0, "."},
        {6, 40000, "BGDL."},   {4, 65535, "65535."}, {1, 3, ""},         {9, 3, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Label(c.style, c.number), c.text) << c.style << " " << c.number;
}

TEST(ListLabels, Bullets) {
    EXPECT_EQ(KvListBulletChar(1, true), 0x2022u);
    EXPECT_EQ(KvListBulletChar(2, true), 0x25E6u);
    EXPECT_EQ(KvListBulletChar(3, true), 0x25AAu);
    for (uint32_t style = 1; style <= 3; style++)
        EXPECT_EQ(KvListBulletChar(style, false), 0x95u);
}

class ListNumberTest : public TextFixture {
protected:
    // A list of paragraphs given as (style, depth, list index or 0).
    struct Item {
        uint32_t style;
        uint32_t depth;
        uint16_t index;
    };
    // Makes all the paragraphs before asking for a number, because the last one goes into each
    // getListNumber call as the end of the text. Plain paragraphs get an entry in the result too.
    std::vector<uint32_t> numbers(const std::vector<Item> &items) {
        std::vector<KvParagraph *> made;
        for (const Item &item : items) {
            KvParagraph *p = make(u"x");
            // Style 0 leaves the paragraph plain, and the item's depth is then not used.
            if (item.style != 0) {
                p->setListStyle(item.style);
                p->setListDepth(item.depth);
            }
            // The flag marks the index as set and must go with the value. An index of 0 means none
            // here, so a list restarting at 0 cannot be written as an Item.
            if (item.index != 0) {
                p->ensureAttributes()->flags |= kKvParagraphAttrListIndex;
                p->getAttributes()->listIndex = item.index;
            }
            made.push_back(p);
        }
        std::vector<uint32_t> result;
        for (KvParagraph *p : made)
            result.push_back(p->getListNumber(made.back()));
        return result;
    }
};

// A nested or skip paragraph reports 1 itself, yet the outer list goes on to 2 after it. 40000
// lies above the signed 16-bit range, so reading the index as signed would turn it negative.
TEST_P(ListNumberTest, CountingFromThePreviousParagraphs) {
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"three in a row", {{4, 1, 0}, {4, 1, 0}, {4, 1, 0}}, {1, 2, 3}},
        {"a plain paragraph restarts", {{4, 1, 0}, {4, 1, 0}, {0, 1, 0}, {4, 1, 0}}, {1, 2, 1, 1}},
        {"a nested list does not interrupt", {{4, 1, 0}, {4, 2, 0}, {4, 1, 0}}, {1, 1, 2}},
        {"a skip paragraph is not counted", {{4, 1, 0}, {9, 1, 0}, {4, 1, 0}}, {1, 1, 2}},
        {"a change of style restarts", {{4, 1, 0}, {5, 1, 0}, {4, 1, 0}}, {1, 1, 1}},
        {"an index restarts from it", {{4, 1, 10}, {4, 1, 0}, {4, 1, 0}}, {10, 11, 12}},
        {"a large index stays positive", {{4, 1, 40000}, {4, 1, 0}}, {40000, 40001}},
        {"the walk stops at the end of the text", {{4, 1, 0}}, {1}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(numbers(c.items), c.numbers) << c.what;
        // Both lists are emptied, or the next case would count on from these paragraphs.
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
    }
}

TEST_P(ListNumberTest, FormatListLabelUsesTheParagraphsStyleAndNumber) {
    KvParagraph *a = make(u"a");
    KvParagraph *b = make(u"b");
    for (KvParagraph *p : {a, b})
        p->setListStyle(kKvListStyleUpperRoman);
    char buffer[32];
    uint32_t start = 0, length = 0;
    // The paragraph is passed as its own end of text, being the last; as the second of two it is
    // number 2.
    b->formatListLabel(b, buffer, start, length);
    EXPECT_EQ(std::string(buffer + start, length), "II.");
}

TEXT_SUITE(ListNumberTest);

} // namespace
