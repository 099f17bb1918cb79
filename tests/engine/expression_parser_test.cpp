/*
 * Checks how script expressions are parsed and what the parsed tree evaluates to. Most tests hand
 * source text to the Evaluate helper, which answers with the value as text, or with "parse error"
 * or "execution error" and a code, so one table can hold results and failures alike. Two tests
 * drive the lexer directly instead, to see which token is left after an expression ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/script/core/expression_parser.h"
#include "engine/script/functions/operators.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::ExpressionTest;

// Pairs a source text with the exact answer expected from Evaluate.
struct Case {
    const char *text;
    const char *expected;
};

class ExpressionParserTest : public ExpressionTest {};

TEST_F(ExpressionParserTest, PrecedenceAndAssociativity) {
    // Several rows have a different answer under another grouping. 2 ^ 3 ^ 2 is 2 ^ 9 = 512, not 8
    // ^ 2 = 64; 8 - 2 - 1 is 5, not 7; the minus in -2 ^ 2 is applied first, giving 4. 5 bitand 3
    // bitor 8 is 1 bitor 8 = 9, where the other order would give 1. A number literal keeps its
    // spelling until arithmetic needs its value, hence 0071 beside 8.
    const Case cases[] = {
        {"2 ^ 3 ^ 2", "512"},
        {"8 - 2 - 1", "5"},
        {"-2 ^ 2", "4"},
        {"10/4", "2.5"},
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"2 * (3 + 4) - 1", "13"},
        {"1 * (2 + 3) - 4", "1"},
        {"\"a\" & \"b\" && \"c\"", "ab c"},
        {"\"a\" & \"b\" = \"ab\"", "true"},
        {"3 + 2 is 5", "true"},
        {"3 + 2 is not 5", "false"},
        {"not true and true", "false"},
        {"not false and true", "true"},
        {"true or false and false", "true"},
        {"- 3", "-3"},
        {"1 - -2", "3"},
        {"2 * -3", "-6"},
        {"(\"a\", \"b\")", "a,b"},
        {"\"x\", 1 + 1", "x,2"},
        {"007 & 1", "0071"},
        {"007 + 1", "8"},
        {"1 < 2 = true", "true"},
        {"5 bitand 3 bitor 8", "9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

TEST_F(ExpressionParserTest, WordsAndOperatorsReadingWords) {
    // A bare word with no variable behind it yields its own text. Text comparison ignores case, an
    // empty string is contained in nothing, and "strictly" looks at the type a value has: 1 + 1 is
    // a real and not a string, although it could be converted to one.
    const Case cases[] = {
        {"foo", "foo"},
        {"foo & bar", "foobar"},
        {"empty", ""},
        {"true", "true"},
        {"\"b\" is among the chars of \"abc\"", "true"},
        {"\"d\" is not among the characters of \"abc\"", "true"},
        {"\"two\" is among the lines of (\"one\" & return & \"two\")", "true"},
        {"\"b\" is among the items of \"a,b,c\"", "true"},
        {"\"bc\" is among the words of \"a bc d\"", "true"},
        {"\"x\" is among the cards of \"x\"", "false"},
        {"\"abc\" contains \"\"", "false"},
        {"\"abc\" contains \"B\"", "true"},
        {"\"b\" is in \"abc\"", "true"},
        {"\"abc\" begins with \"ab\"", "true"},
        {"\"abc\" ends with \"bc\"", "true"},
        {"5 is a number", "true"},
        {"\"x\" is not a number", "true"},
        {"2.0 is an integer", "true"},
        {"\"TRUE\" is a boolean", "true"},
        {"\"1,2\" is a point", "true"},
        {"\"abc\" is an ascii string", "true"},
        {"\"abc\" is strictly a string", "true"},
        {"(1 + 1) is strictly a string", "false"},
        {"(1 + 1) is strictly a real", "true"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

TEST_F(ExpressionParserTest, ShortCircuitSkipsTheRightOperand) {
    // A call of x would fail here: no object handles it.
    EXPECT_EQ(Evaluate("false and x()"), "false");
    EXPECT_EQ(Evaluate("true or x()"), "true");
    // The control case: with the left side true the call is made and does fail, so the two results
    // above prove that it was skipped.
    EXPECT_EQ(Evaluate("true and x()"), "execution error 219");
}

TEST_F(ExpressionParserTest, ParseErrorsAndTheirCodes) {
    // The same mistake has a code that depends on where it stands: two operands in a row give 117
    // at the top level and 119 inside parentheses. A second unary operator directly after the
    // first is refused with 112, though 1 - -2 is valid because there the first minus is binary.
    const Case cases[] = {
        {"(1 + 2", "parse error 116"},
        {"1 +", "parse error 114"},
        {")", "parse error 114"},
        {"()", "parse error 114"},
        {"1.2.3", "parse error 118"},
        {"- -1", "parse error 112"},
        {"not -1", "parse error 112"},
        {"1 * * 2", "parse error 112"},
        {"x is a foo", "parse error 204"},
        {"x is strictly a float", "parse error 564"},
        {"x is strictly", "parse error 562"},
        {"x is strictly a binary", "parse error 563"},
        {"x is among the elements of y", "parse error 203"},
        {"\"a\" begins \"b\"", "parse error 473"},
        {"there file \"x\"", "parse error 417"},
        {"1 2", "parse error 117"},
        {"(1 2)", "parse error 119"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

TEST_F(ExpressionParserTest, UndeclaredWordsUnderExplicitVariables) {
    g_explicitVariables = true;
    EXPECT_EQ(Evaluate("foo"), "parse error 118");
    // The flag is global, so it is set back here, which also shows that the same word parses
    // again.
    g_explicitVariables = false;
    EXPECT_EQ(Evaluate("foo"), "foo");
}

TEST_F(ExpressionParserTest, CommaEndsAnExpressionUnlessItJoins) {
    KvAutoString source(expression_test::MakeText("1 + 2, 3"));
    KvScriptLexer lexer(context, source);
    KvExpressionNode *node = nullptr;
    ASSERT_EQ(lexer.parseExpression(false, false, node), 1u);
    // The comma is not consumed by the expression, so the caller can read it as the next token and
    // go on with its own list.
    uint32_t type;
    ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
    EXPECT_EQ(type, uint32_t(kKvCharClassComma));
    KvTaggedValue value = KvTaggedValueNone();
    ASSERT_TRUE(context.evaluateNode(node, 1, value));
    double real = 0;
    // Converts the value in place, which makes it valid to read the double from its slot on the
    // next line.
    EXPECT_TRUE(context.forceTaggedValueToReal(value));
    real = value.slot.doubleValue;
    EXPECT_EQ(real, 3);
    // The parsed tree belongs to the caller, which has to delete it.
    delete node;
}

TEST_F(ExpressionParserTest, SingleFactorStopsAfterTheFirstOperand) {
    KvAutoString source(expression_test::MakeText("2 + 3"));
    KvScriptLexer lexer(context, source);
    KvExpressionNode *node = nullptr;
    // The first argument asks for a single operand, so parsing ends after 2 and the plus sign is
    // left for the caller.
    ASSERT_EQ(lexer.parseExpression(true, false, node), 1u);
    uint32_t type;
    ASSERT_EQ(lexer.nextToken(type), kKvLexerToken);
    EXPECT_TRUE(lexer.tokenIs("+"));
    delete node;
}

// The nesting limit has to stop both shapes: 5000 open parentheses, and a chain of 5000 additions
// that has no parentheses at all but still builds a deep tree. One hundred levels must stay within
// it.
TEST_F(ExpressionParserTest, DeepNestingIsAParseErrorNotACrash) {
    const std::string deepGroups = std::string(5000, '(') + "1" + std::string(5000, ')');
    std::string longChain = "1";
    for (int i = 0; i < 5000; i++)
        longChain += " + 1";
    EXPECT_EQ(Evaluate(deepGroups), "parse error 951");
    EXPECT_EQ(Evaluate(longChain), "parse error 951");
    const std::string shallow = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_EQ(Evaluate(shallow), "1");
}

// An argument left out between commas is accepted by the parser, so f(1,,3) fails only when the
// call is made. After the last comma an operand is required, and two operands without a comma have
// a code of their own, 126.
TEST_F(ExpressionParserTest, FunctionCallArguments) {
    // No object: the call is reported with the function's name.
    EXPECT_EQ(Evaluate("f(1,,3)"), "execution error 219");
    // The argument's own error comes first.
    EXPECT_EQ(Evaluate("f(1,"), "parse error 114");
    EXPECT_EQ(Evaluate("f(1 2)"), "parse error 126");
}

} // namespace
