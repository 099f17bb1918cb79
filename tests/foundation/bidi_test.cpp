// Bidirectional levels of paragraphs and the first strong direction.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/kv_bidi.h"
#include "foundation/kv_memory.h"
#include "tests/support/text_test_support.h"

using namespace text_test;

namespace {

// Runs the resolver and returns one level per UTF-16 code unit. The count starts at 99 so the size
// check proves that the call wrote it. The caller owns the returned array, so it is copied before
// KvMemoryDeallocate frees it; widening to int makes gtest print numbers, not characters.
std::vector<int> Levels(const std::u16string &text, uint8_t paragraph_level) {
    uint8_t *levels = nullptr;
    uint32_t count = 99;
    EXPECT_TRUE(KvBidiResolveLevels(Chars(text), paragraph_level, levels, count));
    EXPECT_EQ(count, text.size());
    std::vector<int> result(levels, levels + count);
    KvMemoryDeallocate(levels);
    return result;
}

// These are strings, not char16_t values, so that + joins them; two characters would add up as
// integers.
const std::u16string kLRE = u"\u202A", kRLE = u"\u202B", kPDF = u"\u202C", kLRO = u"\u202D", kRLO = u"\u202E";
const std::u16string kLRI = u"\u2066", kRLI = u"\u2067", kFSI = u"\u2068", kPDI = u"\u2069";
const std::u16string kAlef = u"\u05D0", kBet = u"\u05D1", kArabicAlef = u"\u0627";

TEST(Bidi, EmptyStringHasNoLevels) {
    // Both outputs start with junk, so the checks prove that an empty text overwrites them with
    // null and 0.
    uint8_t *levels = reinterpret_cast<uint8_t *>(1);
    uint32_t count = 99;
    ASSERT_TRUE(KvBidiResolveLevels(kKvEmptyString, 0, levels, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(levels, nullptr);
}

struct LevelCase {
    const char *name;
    std::u16string text;
    uint8_t paragraph;
    std::vector<int> expected;
};

TEST(Bidi, LevelTable) {
    // An opening embedding or override reports the level it opens and PDF the level it returns to,
    // while RLI and its PDI keep the outer level. In "mixed sentence" the space before 3 lies
    // between right-to-left neighbours and gets 1; the one after 3 faces a Latin letter and falls
    // back to 0.
    const LevelCase cases[] = {
        {"latin auto", u"abc", kKvBidiParagraphLevelAuto, {0, 0, 0}},
        {"hebrew auto", kAlef + kBet + kAlef, kKvBidiParagraphLevelAuto, {1, 1, 1}},
        {"hebrew then digits", kAlef + kBet + u"12", 0, {1, 1, 2, 2}},
        {"latin in rtl", u"ab", 1, {2, 2}},
        {"mixed sentence", u"a " + kAlef + kBet + u" 3 c", 0, {0, 0, 1, 1, 1, 2, 0, 0}},
        {"terminators next to digits", u"$" + kAlef + u"1$", 0, {0, 1, 2, 2}},
        {"arabic digits after arabic letter", kArabicAlef + u"12", 0, {1, 2, 2}},
        {"separator between numbers", kAlef + u"1,2", 0, {1, 2, 2, 2}},
        {"supplementary right to left letter", u"a\U00010900", 0, {0, 1, 1}},
        {"override", kRLO + u"ab" + kPDF + u"c", 0, {1, 1, 1, 0, 0}},
        {"left override in rtl", kLRO + kAlef + kPDF, 1, {2, 2, 1}},
        {"embedding", u"a" + kRLE + u"b" + kPDF + u"c", 0, {0, 1, 2, 0, 0}},
        {"embedding closes to rtl paragraph", kLRE + u"a" + kPDF + u"b", 1, {2, 2, 1, 2}},
        {"isolate", u"a" + kRLI + u"b" + kPDI + u"c", 0, {0, 0, 2, 0, 0}},
        {"unmatched pdi", u"a" + kRLI + u"b" + kPDI + kPDI + u"c", 0, {0, 0, 2, 0, 0, 0}},
        {"first strong isolate", kFSI + kAlef + kPDI + u"a", 0, {0, 1, 0, 0}},
        {"nsm after letter", kAlef + u"\u05B4", 0, {1, 1}},
        {"paragraph separator", kAlef + u"\u2029", 1, {1, 1}},
    };
    for (const LevelCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Levels(c.text, c.paragraph), c.expected);
    }
}

TEST(Bidi, DeepEmbeddingOverflowsAtTheStackLimit) {
    std::u16string text;
    // LRE i opens level 2 * (i + 1), so i = 124 reaches 250 and the last one, i = 125, overflows
    // and stays there.
    for (int i = 0; i < 126; ++i)
        text += kLRE;
    text += u"a";
    for (int i = 0; i < 126; ++i)
        text += kPDF;
    text += u"b";
    std::vector<int> levels = Levels(text, 0);
    ASSERT_EQ(levels.size(), 254u);
    for (int i = 0; i < 125; ++i)
        EXPECT_EQ(levels[i], 2 * (i + 1)) << "LRE " << i;
    EXPECT_EQ(levels[125], 250);
    EXPECT_EQ(levels[126], 250);
    // Index 127 is the first PDF, after 126 LREs and the "a". Each later PDF drops two levels: 248
    // at 128, down to 0 at 252.
    EXPECT_EQ(levels[127], 250) << "the first PDF only takes back the overflow";
    EXPECT_EQ(levels[128], 248);
    EXPECT_EQ(levels[252], 0);
    EXPECT_EQ(levels[253], 0);
}

TEST(Bidi, DeepIsolatesNeverUnderflowTheStack) {
    std::u16string text;
    // 130 nested RLIs would need level 259, past the 250 where the test above stops. Ten of the
    // 140 PDIs have no partner and must change nothing.
    for (int i = 0; i < 130; ++i)
        text += kRLI;
    for (int i = 0; i < 140; ++i)
        text += kPDI;
    text += u"x";
    std::vector<int> levels = Levels(text, 0);
    ASSERT_EQ(levels.size(), 271u);
    EXPECT_EQ(levels.back(), 0);
}

TEST(Bidi, FirstStrongDirection) {
    // The second argument is the index to start from: starting at 1 skips the alef, and 10 lies
    // past the end and gives 0. Text inside a closed isolate is passed over, but the alef after an
    // unclosed FSI still counts.
    EXPECT_EQ(KvBidiFirstStrongDirection(Chars(kRLI + u"abc" + kPDI + kArabicAlef), 0), 1);
    EXPECT_EQ(KvBidiFirstStrongDirection(Native("123"), 0), 0);
    EXPECT_EQ(KvBidiFirstStrongDirection(Chars(u"1 " + kAlef + u"a"), 0), 1);
    EXPECT_EQ(KvBidiFirstStrongDirection(Chars(kAlef + u"a"), 1), 0);
    EXPECT_EQ(KvBidiFirstStrongDirection(Chars(kFSI + kAlef), 0), 1);
    EXPECT_EQ(KvBidiFirstStrongDirection(Chars(u"ab"), 10), 0);
}

} // namespace
