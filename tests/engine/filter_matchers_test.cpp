/*
 * Checks which lines, items and array entries the wildcard, regular expression and
 * where-expression matchers keep. For text, a matcher is built over a source, prepared, and handed
 * with that same source to KvStringsFilterLines, which returns the kept pieces joined by the
 * delimiter. For arrays, a matcher is built with an array in place of the source and asked about
 * one entry at a time through matchEntry. The last test calls the native wildcard function
 * directly, with no matcher around it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/filter_matchers.h"
#include "foundation/kv_array.h"
#include "foundation/kv_name.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::MakeText;
using text_test::Chars;
using text_test::Unicode;

enum Kind { kWildcard, kRegex };

// Adds a clean regex cache to the expression fixture, so that a pattern compiled by one test is
// not found by the next.
class FilterTest : public ExpressionTest {
protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        KvRegexCacheClear();
    }
    void TearDown() override {
        KvRegexCacheClear();
        ExpressionTest::TearDown();
    }

    // A matcher works on a source or on an array; the tests pass null for the one they do not use.
    // The matchers are built from the caller's strings, which the callers here keep until the
    // filtering is done.
    std::unique_ptr<KvFilterMatcher> Make(Kind kind, KvStringRef pattern, KvStringRef source, KvArrayRef array,
                                          uint32_t options) {
        if (kind == kWildcard)
            return std::make_unique<KvWildcardFilterMatcher>(pattern, source, array, options);
        return std::make_unique<KvRegexFilterMatcher>(pattern, source, array, options);
    }

    // The kept lines with "|" for the line delimiter; "<prepare failed>" when
    // the matcher cannot run.
    std::string Filter(KvFilterMatcher &matcher, KvStringRef source, bool without, uint32_t options,
                       KvStringRef delimiter = nullptr) {
        KvAutoString error;
        // A regular expression is compiled here, so a bad pattern shows up before any line is
        // looked at, and its message becomes the returned text.
        if (!matcher.prepare(error.OutRef()))
            return "<prepare failed: " + Ascii(error) + ">";
        // The options go to the context as well as to the matcher's constructor, so callers pass
        // the same value to both.
        context.stringOptions = options;
        KvAutoString result;
        KvStringsFilterLines(context, source, without, delimiter != nullptr ? delimiter : context.lineDelimiter,
                             matcher, result.OutRef());
        EXPECT_FALSE(context.isFailed());
        std::string text = Ascii(result);
        // Only line ends are replaced. With another delimiter the result stays as it is, such as
        // "ba,bb" for a comma.
        for (char &c : text)
            if (c == '\n')
                c = '|';
        return text;
    }

    // Builds the matcher and the filtered text from one source string, and keeps both strings
    // alive in this scope until the other overload has returned.
    std::string Filter(Kind kind, const std::string &pattern, const std::string &source, bool without = false,
                       uint32_t options = kKvCompareCaseless) {
        KvAutoString patternString(MakeText(pattern)), sourceString(MakeText(source));
        auto matcher = Make(kind, patternString, sourceString, nullptr, options);
        return Filter(*matcher, sourceString, without, options);
    }
};

TEST_F(FilterTest, LinesKeptAndDropped) {
    // Two rows worth tracing: "[!a]*" drops the empty line because a bracket has to consume a
    // character, so of abc, bcd, an empty line, ax and c only bcd and c stay. "^$" over "a\n\nb\n"
    // keeps the empty second line and the empty last one, and two empty lines joined by one
    // delimiter read "|". A bracket without its end, as in "[ab", stands for itself.
    const struct {
        Kind kind;
        const char *pattern;
        const char *source;
        bool without;
        const char *kept;
    } cases[] = {
        // A text ending in the delimiter has a last, empty line.
        {kWildcard, "*", "a\nb\n", false, "a|b|"},
        {kWildcard, "*", "a\nb\n", true, ""},
        {kWildcard, "[!a]*", "abc\nbcd\n\nax\nc", false, "bcd|c"},
        {kWildcard, "[a-c]?", "ab\nb\nbz\nd1\ncc\nabc", false, "ab|bz|cc"},
        {kWildcard, "[]x]", "]\nx\ny", false, "]|x"},
        {kWildcard, "[-x]", "-\nx\ny", false, "-|x"},
        {kWildcard, "a*b*c", "abc\naXbYc\nac\nabbc", false, "abc|aXbYc|abbc"},
        {kWildcard, "a**", "a\nab\nb", false, "a|ab"},
        {kWildcard, "A?", "ab\nAB\nb", false, "ab|AB"},
        {kWildcard, "[ab", "[ab\na", false, "[ab"},
        {kWildcard, "*", "", false, ""},
        // A match anywhere counts, not only the whole line.
        {kRegex, "b", "b\nabc\nxyz\nbb", false, "b|abc|bb"},
        {kRegex, "b", "b\nabc\nxyz\nbb", true, "xyz"},
        {kRegex, "^$", "a\n\nb\n", false, "|"},
        {kRegex, "^B", "ab\nbc\nBd", false, "bc|Bd"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Filter(c.kind, c.pattern, c.source, c.without), c.kept) << c.pattern << " on " << c.source;
}

TEST_F(FilterTest, CaseFollowsTheComparisonOption) {
    EXPECT_EQ(Filter(kWildcard, "A*", "abc\nAbc\nb", false, kKvCompareExact), "Abc");
    EXPECT_EQ(Filter(kRegex, "A", "abc\nAbc\nb", false, kKvCompareExact), "Abc");
    EXPECT_EQ(Filter(kRegex, "A", "abc\nAbc\nb", false, kKvCompareCaseless), "abc|Abc");
    // Beyond ASCII, caseless regular expressions fold É and é.
    for (uint32_t options : {uint32_t(kKvCompareCaseless), uint32_t(kKvCompareCaselessNormalized)}) {
        text_test::Str pattern = Chars(u"^\u00e9t\u00e9$");
        // The third line, "ete", must stay out under both options: folding case does not make a
        // plain e equal to an accented one.
        text_test::Str source = Unicode(u"\u00c9T\u00c9\n\u00e9t\u00e9\nete");
        auto matcher = Make(kRegex, pattern, source, nullptr, options);
        EXPECT_EQ(Filter(*matcher, source, false, options), "\xC9T\xC9|\xE9t\xE9") << options;
    }
}

// The same patterns run over the same text in both string forms, and the results must agree
// whatever they are; the expected lines themselves are covered by the tests above.
TEST_F(FilterTest, NativeAndUnicodeTextFilterAlike) {
    const char *patterns[] = {"*b*", "[!a]?", "?[x-z]", "a*", "*"};
    const char *lines = "ab\nby\nbx\naz\ncb\n";
    // Widening char by char is enough here because the text is plain ASCII.
    std::u16string wide(lines, lines + strlen(lines));
    for (const char *pattern : patterns) {
        for (uint32_t options : {uint32_t(kKvCompareExact), uint32_t(kKvCompareCaseless)}) {
            KvAutoString patternString(MakeText(pattern)), native(MakeText(lines));
            text_test::Str unicode = Unicode(wide);
            // Without this check a Unicode string that had turned native would have the test
            // compare one code path with itself.
            ASSERT_FALSE(KvStringIsNative(unicode));
            KvWildcardFilterMatcher nativeMatcher(patternString, native, nullptr, options);
            KvWildcardFilterMatcher unicodeMatcher(patternString, unicode, nullptr, options);
            EXPECT_EQ(Filter(nativeMatcher, native, false, options), Filter(unicodeMatcher, unicode, false, options))
                << pattern;
        }
    }
}

// The delimiter decides both where the source is split and how the kept pieces are joined: "ab"
// goes, and "ba" and "bb" come back with a comma between them.
TEST_F(FilterTest, ItemsUseTheirDelimiter) {
    KvAutoString pattern(MakeText("b*")), source(MakeText("ba,ab,bb")), comma(MakeText(","));
    KvWildcardFilterMatcher matcher(pattern, source, nullptr, kKvCompareCaseless);
    EXPECT_EQ(Filter(matcher, source, false, kKvCompareCaseless, comma), "ba,bb");
}

TEST_F(FilterTest, APatternThatDoesNotCompileStopsTheFilter) {
    EXPECT_EQ(Filter(kRegex, "(b", "abc"), "<prepare failed: unbalanced ()>");
}

TEST_F(FilterTest, WhereExpressionsSeeEachAndSuppressErrors) {
    KvAutoString source(MakeText("ab\ncd\nbe"));
    // The matchers only borrow the parsed nodes. Two of them share this one, and the test deletes
    // it itself at the end.
    KvExpressionNode *contains = Parse("each contains \"b\"");
    KvExpressionNode *failing = Parse("each + 1 > 0");
    ASSERT_NE(contains, nullptr);
    ASSERT_NE(failing, nullptr);
    KvExpressionFilterMatcher matcher(contains, source, nullptr, kKvCompareCaseless);
    EXPECT_EQ(Filter(matcher, source, false, kKvCompareCaseless), "ab|be");
    KvExpressionFilterMatcher without(contains, source, nullptr, kKvCompareCaseless);
    EXPECT_EQ(Filter(without, source, true, kKvCompareCaseless), "cd");
    // Each line fails to add: every line counts as false and nothing is reported.
    g_executionErrors->clear();
    KvExpressionFilterMatcher errors(failing, source, nullptr, kKvCompareCaseless);
    EXPECT_EQ(Filter(errors, source, false, kKvCompareCaseless), "");
    // "ab" + 1 is an error in a normal evaluation. The filter must leave the global list empty,
    // which is why it was cleared just before.
    EXPECT_TRUE(g_executionErrors->isEmpty());
    delete contains;
    delete failing;
}

// The last argument of matchEntry picks what is tested: true for the key, false for the element
// stored under it.
TEST_F(FilterTest, ArrayEntriesByKeyAndByElement) {
    KvAutoArray array;
    ASSERT_TRUE(KvArrayCreateMutable(array.OutRef()));
    const struct {
        const char *key;
        const char *element;
    } entries[] = {{"apple", "red"}, {"banana", "yellow"}};
    for (const auto &entry : entries) {
        KvAutoString key(MakeText(entry.key)), element(MakeText(entry.element));
        KvAutoName name;
        ASSERT_TRUE(KvNameCreate(key, name.OutRef()));
        ASSERT_TRUE(KvArrayStoreValue(array, false, name, element));
    }
    // The lookups use names made anew from the same texts, not the ones the entries were stored
    // with.
    KvAutoName apple, banana, missing;
    {
        KvAutoString a(MakeText("apple")), b(MakeText("banana")), m(MakeText("cherry"));
        ASSERT_TRUE(KvNameCreate(a, apple.OutRef()) && KvNameCreate(b, banana.OutRef()) &&
                    KvNameCreate(m, missing.OutRef()));
    }
    KvAutoString wildcard(MakeText("b*")), regex(MakeText("e")), expressionText(MakeText(""));
    // "b*" fits the key banana but not its element yellow, so one entry gives both answers.
    KvWildcardFilterMatcher byWildcard(wildcard, nullptr, array, kKvCompareCaseless);
    EXPECT_FALSE(byWildcard.matchEntry(context, apple, true));
    EXPECT_TRUE(byWildcard.matchEntry(context, banana, true));
    EXPECT_FALSE(byWildcard.matchEntry(context, banana, false));
    KvRegexFilterMatcher byRegex(regex, nullptr, array, kKvCompareCaseless);
    KvAutoString error;
    // The regular expression has to be compiled before matchEntry can use it. The wildcard matcher
    // above is asked without a prepare call.
    ASSERT_TRUE(byRegex.prepare(error.OutRef()));
    // "e" occurs in apple, red and yellow but not in banana, so the two entries differ only when
    // their keys are tested.
    EXPECT_TRUE(byRegex.matchEntry(context, apple, true));
    EXPECT_TRUE(byRegex.matchEntry(context, apple, false));
    EXPECT_FALSE(byRegex.matchEntry(context, banana, true));
    EXPECT_TRUE(byRegex.matchEntry(context, banana, false));
    // An element that is not there is no match.
    EXPECT_FALSE(byRegex.matchEntry(context, missing, false));
    KvExpressionNode *isYellow = Parse("each is \"yellow\"");
    ASSERT_NE(isYellow, nullptr);
    KvExpressionFilterMatcher byExpression(isYellow, nullptr, array, kKvCompareCaseless);
    // Here "each" stands for the element or for the key, depending on the last argument, so
    // "yellow" is found only by element.
    EXPECT_TRUE(byExpression.matchEntry(context, banana, false));
    EXPECT_FALSE(byExpression.matchEntry(context, banana, true));
    delete isYellow;
}

// Needs no fixture, since the function takes plain bytes with their lengths. "*X*X*" needs two
// X's: "aXbXc" has them and "aXb" does not. In "a*b*" both stars may match nothing, so "ab" fits.
TEST(NativeWildcard, BytesAndBrackets) {
    const struct {
        const char *text;
        const char *pattern;
        bool caseless;
        bool matches;
    } cases[] = {
        {"", "", false, true},     {"", "*", false, true},      {"a", "", false, false},
        {"abc", "a?c", false, true}, {"ABC", "a?c", false, false}, {"ABC", "a?c", true, true},
        // Members of a set compare exactly, caseless or not.
        {"B", "[a-c]", true, false}, {"b", "[a-c]", true, true},  {"d", "[!a-c]", false, true},
        {"aXbXc", "*X*X*", false, true}, {"aXb", "*X*X*", false, false}, {"ab", "a*b*", false, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvNativeWildcardMatch(c.text, uint32_t(strlen(c.text)), c.pattern, uint32_t(strlen(c.pattern)),
                                        c.caseless),
                  c.matches)
            << c.text << " " << c.pattern;
}

} // namespace
