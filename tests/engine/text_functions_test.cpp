/*
 * Evaluates script expressions given as text and compares the result, or the parse error, as text.
 * The cases cover argument counts, the reading of backslashes inside literals, and the use of
 * results in larger expressions.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/expression_test_support.h"

namespace {

using expression_test::ExpressionTest;

class TextFunctionsTest : public ExpressionTest {};

TEST_F(TextFunctionsTest, ArgumentListsThatDoNotParse) {
    // The error number depends on the function, not on whether too few or too many arguments were
    // given.
    const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"format()", "parse error 140"},
        {"matchText(\"a\")", "parse error 237"},
        {"matchChunk()", "parse error 237"},
        {"offset(\"a\")", "parse error 258"},
        {"offset(\"a\", \"b\", 1, 2)", "parse error 258"},
        {"lineOffset()", "parse error 258"},
        {"replaceText(\"a\", \"b\")", "parse error 342"},
        {"replaceText(\"a\", \"b\", \"c\", \"d\")", "parse error 342"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.result) << c.text;
}

TEST_F(TextFunctionsTest, ABackslashInAFormatOrMatchLiteralKeepsTheQuote) {
    // Inside format and the match functions a backslash lets a quote into
    // the literal and stays in the text; elsewhere a quote ends it.
    EXPECT_EQ(Evaluate("format(\"say \\\"hi\\\"\")"), "say \"hi\"");
    EXPECT_EQ(Evaluate("matchText(\"x\\\"y\", \"\\\"\")"), "true");
    // The kept backslash counts as a character: the text is x, backslash, quote, y, so the quote
    // is found at 3.
    EXPECT_EQ(Evaluate("matchChunk(\"x\\\"y\", \"(\\\")\", s, e) && s"), "true 3");
    EXPECT_EQ(Evaluate("offset(\"b\", \"a\\b\")"), "3");
    EXPECT_EQ(Evaluate("format(\"%s\", \"x\") & \"\\\""), "x\\");
}

TEST_F(TextFunctionsTest, ResultsAndTheirKinds) {
    // "ab" first occurs at 2 in "xabab", and the result takes part in arithmetic.
    EXPECT_EQ(Evaluate("offset(\"ab\", \"xabab\") + 1"), "3");
    EXPECT_EQ(Evaluate("matchText(\"abc\", \"b\") and true"), "true");
    EXPECT_EQ(Evaluate("the number of chars in replaceText(\"aaa\", \"a\", \"bb\")"), "6");
}

} // namespace
