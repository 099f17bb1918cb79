/*
 * Drives the cache of compiled patterns through KvRegexCompile and checks what the resulting
 * matchers report. The tests watch the cache from outside, by the pattern held in each of its 20
 * slots and by a running compile count. That count is read first and compared as a difference,
 * since other compiles may have raised it before. Callers own the matchers they get, while the
 * cache keeps its own entries, which the fixture clears around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/script/exec/regex_cache.h"
#include "engine/script/exec/string_regex.h"
#include "foundation/kv_hash.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::ExpressionTest;
using expression_test::MakeText;
using text_test::Chars;
using text_test::Unicode;

class RegexCacheTest : public ExpressionTest {
protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        // Entries left by another test would turn expected compiles into hits and shift the slots.
        KvRegexCacheClear();
    }
    void TearDown() override {
        KvRegexCacheClear();
        ExpressionTest::TearDown();
    }

    // Compiles (or finds) the pattern; true when it compiled or was cached.
    bool Compile(KvStringRef pattern, bool caseless = false) {
        // The matcher is freed on return, but the entry it put in the cache stays, which is what
        // most callers here are after.
        std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, caseless));
        return matcher != nullptr;
    }

    // Compares references, not characters, so the caller has to pass the same string object that
    // was compiled. Gives -1 when none of the 20 slots holds it.
    int32_t SlotOf(KvStringRef pattern) {
        for (uint32_t i = 0; i < 20; i++)
            if (KvRegexCacheSlotPattern(i) == pattern)
                return int32_t(i);
        return -1;
    }
};

TEST_F(RegexCacheTest, ALiteralInALoopCompilesOnceAndBuiltTextEachTime) {
    KvExpressionNode *literal = Parse("matchText(\"abc\", \"b\")");
    // Joining with empty makes a new string on each evaluation, whereas the literal hands over the
    // same one every time.
    KvExpressionNode *built = Parse("matchText(\"abc\", \"b\" & empty)");
    ASSERT_NE(literal, nullptr);
    ASSERT_NE(built, nullptr);
    uint32_t before = KvRegexCacheCompileCount();
    for (int i = 0; i < 5; i++) {
        KvAutoTaggedValue value;
        literal->eval(context, value.Out());
        ASSERT_FALSE(context.isFailed());
    }
    EXPECT_EQ(KvRegexCacheCompileCount(), before + 1);
    for (int i = 0; i < 2; i++) {
        KvAutoTaggedValue value;
        built->eval(context, value.Out());
    }
    // One compile for the five literal runs plus one for each of the two built runs. Even the
    // first built "b" misses, although a pattern with the same characters is already cached: equal
    // text is not enough for a hit.
    EXPECT_EQ(KvRegexCacheCompileCount(), before + 3);
    delete literal;
    delete built;
}

TEST_F(RegexCacheTest, TheCaseFlagIsPartOfTheKey) {
    KvAutoString pattern(MakeText("b"));
    uint32_t before = KvRegexCacheCompileCount();
    EXPECT_TRUE(Compile(pattern, false));
    EXPECT_TRUE(Compile(pattern, true));
    EXPECT_TRUE(Compile(pattern, false));
    // Three calls but two compiles: the third finds the entry made by the first, and the caseless
    // one in between did not replace it.
    EXPECT_EQ(KvRegexCacheCompileCount(), before + 2);
}

TEST_F(RegexCacheTest, NewEntriesGoToSlotZeroAndAFullCacheEvictsByPointerHash) {
    // Holds a reference to every pattern for the whole test, so the addresses compared below stay
    // valid even for a pattern the cache has dropped. The first 20 fill the cache and the last one
    // forces an eviction.
    std::vector<KvAutoString> patterns;
    for (int i = 0; i < 21; i++)
        patterns.emplace_back(MakeText("p" + std::to_string(i)));
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(Compile(patterns[i]));
        EXPECT_EQ(KvRegexCacheSlotPattern(0), patterns[i].Get());
    }
    for (uint32_t i = 0; i < 20; i++)
        ASSERT_NE(KvRegexCacheSlotPattern(i), nullptr);
    // A hit leaves the order as it is.
    KvStringRef firstSlot = KvRegexCacheSlotPattern(1);
    uint32_t before = KvRegexCacheCompileCount();
    EXPECT_TRUE(Compile(patterns[3]));
    EXPECT_EQ(KvRegexCacheCompileCount(), before);
    EXPECT_EQ(KvRegexCacheSlotPattern(1), firstSlot);

    KvStringRef newcomer = patterns[20];
    // The slot depends on the newcomer's address and so varies between runs; the test works it out
    // the same way the cache does.
    uint32_t victim = KvHashPointer(newcomer) % 20;
    // Both occupants have to be noted before the compile, which rearranges the slots.
    KvStringRef evicted = KvRegexCacheSlotPattern(victim);
    KvStringRef inSlotZero = KvRegexCacheSlotPattern(0);
    ASSERT_TRUE(Compile(newcomer));
    EXPECT_EQ(KvRegexCacheCompileCount(), before + 1);
    EXPECT_EQ(KvRegexCacheSlotPattern(0), newcomer);
    // The old occupant of slot 0 moves into the freed slot. With a victim of 7, the pattern in
    // slot 7 is dropped, the one from slot 0 goes to 7 and the newcomer takes 0. With a victim of
    // 0 the old occupant is itself the one dropped, so there is no move to check.
    if (victim != 0) {
        EXPECT_EQ(KvRegexCacheSlotPattern(victim), inSlotZero);
        EXPECT_EQ(SlotOf(evicted), -1);
    }
    // The evicted pattern compiles again; the others are still there.
    for (int i = 0; i < 20; i++) {
        if (patterns[i].Get() != evicted) {
            EXPECT_NE(SlotOf(patterns[i]), -1) << i;
        }
    }
    // Comes after the loop because this compile needs a slot too and pushes out another pattern.
    EXPECT_TRUE(Compile(evicted));
    EXPECT_EQ(KvRegexCacheCompileCount(), before + 2);
}

TEST_F(RegexCacheTest, AMatcherOutlivesItsEntryInTheCache) {
    KvAutoString pattern(MakeText("(b+)"));
    std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, false));
    ASSERT_NE(matcher, nullptr);
    // Drops the cache's entry while the matcher is still held; the match below has to work without
    // it.
    KvRegexCacheClear();
    EXPECT_EQ(SlotOf(pattern), -1);
    KvAutoString text(MakeText("abbc"));
    ASSERT_TRUE(matcher->exec(text, {0, 4}));
    // Pairs are half open: "bb" in "abbc" starts at 1 and ends at 3, one past its last character.
    EXPECT_EQ(matcher->pairStart(1), 1);
    EXPECT_EQ(matcher->pairEnd(1), 3);
}

TEST_F(RegexCacheTest, MoreGroupsThanPairsFillsAllFifty) {
    std::string pattern, text;
    for (int i = 0; i < 55; i++) {
        pattern += "(a)";
        text += "a";
    }
    KvAutoString patternString(MakeText(pattern)), textString(MakeText(text));
    std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(patternString, false));
    ASSERT_NE(matcher, nullptr);
    EXPECT_EQ(matcher->groupCount(), 55u);
    ASSERT_TRUE(matcher->exec(textString, {0, 55}));
    EXPECT_EQ(matcher->pairStart(0), 0);
    EXPECT_EQ(matcher->pairEnd(0), 55);
    // Pair 0 is the whole match, so the fifty pairs leave room for groups 1 to 49. Group 49 took
    // the 49th "a", from 48 to 49. Groups 50 to 55 still count in groupCount but have no pair.
    EXPECT_EQ(matcher->pairStart(49), 48);
    EXPECT_EQ(matcher->pairEnd(49), 49);
}

TEST_F(RegexCacheTest, UnsetGroupsAndRangesAsSubjects) {
    KvAutoString pattern(MakeText("^(x)?(b)"));
    KvAutoString text(MakeText("abc"));
    std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, false));
    ASSERT_NE(matcher, nullptr);
    // From the start of the text "^" faces "a", which is neither "x" nor "b".
    EXPECT_FALSE(matcher->exec(text, {0, 3}));
    // The range is a subject of its own: "^" matches at its start and the
    // pairs count from there.
    ASSERT_TRUE(matcher->exec(text, {1, 2}));
    // The optional group took no part in the match, which -1 tells apart from an empty match at 0.
    EXPECT_EQ(matcher->pairStart(1), -1);
    EXPECT_EQ(matcher->pairEnd(1), -1);
    // The "b" is at 1 in the text but at 0 in the range.
    EXPECT_EQ(matcher->pairStart(2), 0);
    // The pattern has only two groups; asking for a third gives -1 as well.
    EXPECT_EQ(matcher->pairStart(3), -1);
}

TEST_F(RegexCacheTest, Utf16Mode) {
    // The last two rows differ only in the flag, so case folding has to reach beyond ASCII for the
    // accented letters to match.
    struct {
        std::u16string text;
        const char16_t *pattern;
        bool caseless;
        bool matches;
    } cases[] = {
        // One character above U+FFFF is one "." (a surrogate pair).
        {u"\U0001F600", u"^.$", false, true},
        {u"\U0001F600", u"^..$", false, false},
        // A lone surrogate in the text never fails the match.
        {std::u16string(u"a") + char16_t(0xD800) + u"b", u"b", false, true},
        {std::u16string(u"a") + char16_t(0xDC00), u"^a", false, true},
        {u"\u00c9t\u00e9", u"^\u00e9T\u00c9$", true, true},
        {u"\u00c9t\u00e9", u"^\u00e9T\u00c9$", false, false},
    };
    for (const auto &c : cases) {
        text_test::Str pattern = Chars(c.pattern);
        text_test::Str text = Unicode(c.text);
        std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, c.caseless));
        ASSERT_NE(matcher, nullptr);
        // Lengths are in 16-bit units: the single character above U+FFFF needs a range of 2.
        EXPECT_EQ(matcher->exec(text, {0, uint32_t(c.text.size())}), c.matches)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
}

TEST_F(RegexCacheTest, DeepBacktrackingOverALongTextStillMatches) {
    // Far more nesting than compiled code's fixed stack holds.
    std::string text(200000, 'a');
    text += "c";
    KvAutoString pattern(MakeText("^(a|b)*c$")), subject(MakeText(text));
    std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, false));
    ASSERT_NE(matcher, nullptr);
    ASSERT_TRUE(matcher->exec(subject, {0, uint32_t(text.size())}));
    EXPECT_EQ(matcher->pairEnd(0), int32_t(text.size()));
    // A repeated group reports its last pass. The text is 200001 long with "c" at 200000, so the
    // last "a" is at 199999, the size less 2.
    EXPECT_EQ(matcher->pairStart(1), int32_t(text.size()) - 2);
}

TEST_F(RegexCacheTest, CompileErrorsKeepTheirText) {
    const struct {
        const char *pattern;
        const char *error;
    } cases[] = {
        {"(a", "unbalanced ()"},
        {"a)", "unbalanced ()"},
        {"[a", "unbalanced []"},
        {"*a", "? * + invalid"},
        {"a{3,2}", "invalid repeat counts in {}"},
        {"[z-a]", "bad range inside []"},
        {"\\", "bad escape sequence"},
        {"(?<n", "pattern error"},
    };
    uint32_t before = KvRegexCacheCompileCount();
    for (const auto &c : cases) {
        KvAutoString pattern(MakeText(c.pattern));
        EXPECT_FALSE(Compile(pattern)) << c.pattern;
        EXPECT_EQ(expression_test::Ascii(KvRegexGetLastError()), c.error) << c.pattern;
        // A pattern that failed to compile takes no slot.
        EXPECT_EQ(SlotOf(pattern), -1);
    }
    // Failed attempts count as compiles too, one for each row.
    EXPECT_EQ(KvRegexCacheCompileCount(), before + sizeof(cases) / sizeof(cases[0]));
    // Clearing the cache also resets the last error, which still holds the text from the final
    // row.
    KvRegexCacheClear();
    EXPECT_EQ(expression_test::Ascii(KvRegexGetLastError()), "");
}

} // namespace
