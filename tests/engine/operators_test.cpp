/*
 * Checks the script operators at two levels: nodes made directly by the factories, for their rank
 * and their behaviour without operands, and whole expressions handed to Evaluate as text. Evaluate
 * turns values, parse errors and execution errors into text, so one table can hold all three.
 * Errors also collect in g_parseErrors and g_executionErrors; tests that evaluate nodes by hand
 * clear the execution errors and reset the context status between nodes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/script/core/keyword_tables.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/expression_test_support.h"
#include "tests/support/object_double.h"

namespace {

using expression_test::ExpressionTest;
using expression_test::FirstCode;

class OperatorsTest : public ExpressionTest {
protected:
    // Function nodes such as the clock read the system interface.
    TestSystemInterface system;
};

// A node class that has no evaluation of its own.
class BareExpression : public KvExpressionNode {};
class BareStatement : public KvStatementNode {};

TEST_F(OperatorsTest, BaseNodesRecordAnExecutionError) {
    BareExpression expression;
    KvTaggedValue value = KvTaggedValueNone();
    expression.eval(context, value);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(FirstCode(g_executionErrors), "950");

    // Without the clear, the first code would still be the expression's 950 and would say nothing
    // about the statement.
    g_executionErrors->clear();
    context.status = kKvEngineStatusNormal;
    BareStatement statement;
    statement.exec(context);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(FirstCode(g_executionErrors), "950");
}

// Every operator code and every function code with a class gives a node whose
// evaluation ends in a value or a recorded error, never the end of the
// process. Function codes 222-233 name no class.
TEST_F(OperatorsTest, EveryCodeYieldsANodeThatEvaluates) {
    for (uint32_t code = 1; code < kKvOperatorCodeCount; code++) {
        std::unique_ptr<KvExpressionNode> node(KvOperatorFactoryCreate(code));
        ASSERT_NE(node, nullptr) << "operator " << code;
    }
    for (uint32_t code = 1; code < 281; code++) {
        if (code >= 222 && code <= 233)
            continue;
        std::unique_ptr<KvExpressionNode> node(KvFunctionFactoryCreate(code));
        if (node == nullptr)
            continue;
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        KvTaggedValue value = KvTaggedValueNone();
        // The node was never parsed and so has no operands; it must still come back with a value
        // or a failed status.
        node->eval(context, value);
        // Only a successful evaluation hands over a value, which is then the caller's to release.
        if (!context.isFailed())
            KvTaggedValueRelease(value);
    }
    // Without a clipboard no key is among its keys.
    EXPECT_EQ(Evaluate("\"k\" is among the keys of the clipboarddata"), "false");
    EXPECT_EQ(Evaluate("\"k\" is not among the keys of the clipboarddata"), "true");
    EXPECT_EQ(Evaluate("\"1/1/2000\" is a date"), "true");
    EXPECT_EQ(Evaluate("\"1/1/2000\" is not a date"), "false");
}

TEST_F(OperatorsTest, RanksOfTheNodes) {
    // A higher rank binds tighter: times at 11 goes before plus at 10, so 1 + 2 * 3 is 1 + 6.
    // Operators of equal rank, such as times and wrap, are taken from left to right.
    const struct {
        uint32_t code;
        uint32_t rank;
    } cases[] = {{kKvOperatorGrouping, 1}, {kKvOperatorNot, 13}, {kKvOperatorPower, 12}, {kKvOperatorTimes, 11},
                 {kKvOperatorWrap, 11},    {kKvOperatorPlus, 10}, {kKvOperatorConcat, 9}, {kKvOperatorContains, 8},
                 {kKvOperatorEqual, 7},    {kKvOperatorIs, 7},    {kKvOperatorBitAnd, 6}, {kKvOperatorBitXor, 5},
                 {kKvOperatorBitOr, 4},    {kKvOperatorAnd, 3},   {kKvOperatorOr, 2}};
    for (const auto &c : cases) {
        std::unique_ptr<KvExpressionNode> node(KvOperatorFactoryCreate(c.code));
        EXPECT_EQ(node->rank, c.rank) << c.code;
    }
}

TEST_F(OperatorsTest, IsForms) {
    // "=" and "is in" share a rank, so the first case groups from the left: ("b" is in "abc") =
    // true gives true, while "b" is in ("abc" = true) would search the text "false" and give
    // false.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"\"b\" is in \"abc\" = true", "true"},
        {"\"k\" is among the keys of empty", "false"},
        {"\"k\" is not among the keys of empty", "true"},
        {"\"x\" is a among", "false"},
        {"5 is strictly nothing", "false"},
        {"\"a\" is not strictly an array", "true"},
        {"\"abc\" is not in \"xyz\"", "true"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

// Left and top edges are inside, right and bottom edges outside.
TEST_F(OperatorsTest, PointWithinRectangle) {
    // With a right edge of 32767, x = 32766 is inside and 32767 outside. The rectangle 5,5,5,5 has
    // no area under that rule, yet it contains its own corner 5,5, though not 6,5. Text that is no
    // point gives error 268, text that is no rectangle 269.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"\"1,1\" is within \"0,0,2,2\"", "true"},
        {"\"0,0\" is within \"0,0,2,2\"", "true"},
        {"\"2,1\" is within \"0,0,2,2\"", "false"},
        {"\"1,2\" is within \"0,0,2,2\"", "false"},
        {"\"-1,0\" is within \"0,0,2,2\"", "false"},
        {"\"5,5\" is within \"5,5,5,5\"", "true"},
        {"\"6,5\" is within \"5,5,5,5\"", "false"},
        {"\"1,1\" is not within \"0,0,2,2\"", "false"},
        {"\"3,3\" is not within \"0,0,2,2\"", "true"},
        {"\"32766,32766\" is within \"32000,32000,32767,32767\"", "true"},
        {"\"32767,32766\" is within \"32000,32000,32767,32767\"", "false"},
        {"\"x\" is within \"0,0,2,2\"", "execution error 268"},
        {"\"1,1\" is within \"0,0\"", "execution error 269"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

// Tokens are those of the script lexer; the characters of a text are its
// substrings.
TEST_F(OperatorsTest, AmongTheTokensAndCharacters) {
    // The comparison ignores case, so "B" finds b. The text "a b" splits into two tokens and
    // equals neither of them, and an empty text matches no token.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"\"b\" is among the tokens of \"a + b\"", "true"},
        {"\"+\" is among the tokens of \"a+b\"", "true"},
        {"\"B\" is among the tokens of \"a+b\"", "true"},
        {"\"a b\" is among the tokens of \"a b\"", "false"},
        {"\"ab\" is not among the tokens of \"a b\"", "true"},
        {"\"\" is among the tokens of \"a b\"", "false"},
        {"\"bc\" is among the chars of \"abcd\"", "true"},
        {"\"x\" is not among the characters of \"abcd\"", "true"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

// A match that starts or ends inside a character (a letter followed by a
// combining mark) does not count.
TEST_F(OperatorsTest, MatchesStopAtCharacterBoundaries) {
    // U+0301 joins the letter before it into one character. It is kept in a script variable so
    // that the expressions below can stay plain ASCII literals.
    const KvUnichar combiningAcute = 0x301;
    KvAutoString mark;
    ASSERT_TRUE(KvStringCreateWithChars(&combiningAcute, 1, mark.OutRef()));
    ASSERT_TRUE(Global("tMark")->setValue(mark));
    // In x, e, mark, y a match of "xe" ends between e and its mark and is refused, while "y"
    // starts on a boundary and counts. A refused match does not end the search: with "ye" at the
    // end, the second e is found. "ends with" binds looser than &, so "e" & tMark on the right is
    // joined first.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"(\"xe\" & tMark & \"y\") contains \"e\"", "false"},
        {"(\"xe\" & tMark & \"y\") contains \"xe\"", "false"},
        {"(\"xe\" & tMark & \"y\") contains \"y\"", "true"},
        {"(\"xe\" & tMark & \"y\") contains \"x\"", "true"},
        {"(\"xe\" & tMark & \"ye\") contains \"e\"", "true"},
        {"\"e\" is in (\"e\" & tMark & \"e\" & tMark)", "false"},
        {"\"e\" is in (\"xe\" & tMark)", "false"},
        {"\"e\" is among the chars of (\"xe\" & tMark)", "false"},
        {"(\"e\" & tMark & \"x\") begins with \"e\"", "false"},
        {"(\"e\" & tMark & \"x\") begins with (\"e\" & tMark)", "true"},
        {"(tMark & \"x\") ends with \"x\"", "true"},
        {"(\"xe\" & tMark) ends with \"e\" & tMark", "true"},
        {"(\"ex\" & tMark) ends with \"x\"", "false"},
        {"\"abc\" begins with \"ab\"", "true"},
        {"\"abc\" ends with \"bc\"", "true"},
        {"\"abc\" begins with \"\"", "true"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

// "there is" objects: resolved quietly, so a missing object is false, not an
// error, and leaves no error behind.
TEST_F(OperatorsTest, ThereIsAnObject) {
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"there is a card 1", "false"},
        {"there is not a button \"x\"", "true"},
        {"there is no field 2", "true"},
        {"not (there is a stack \"nowhere\")", "true"},
        {"there is a stack \"nowhere\" or true", "true"},
        {"there", "parse error 417"},
        {"there was a card 1", "parse error 417"},
        {"there is a line 1 of \"x\"", "parse error 418"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. Cases that fail to parse are left out, as the check concerns evaluation.
        if (std::string(c.expected).rfind("parse", 0) != 0) {
            EXPECT_TRUE(g_executionErrors->isEmpty()) << c.text;
        }
    }
    // The missing operand's own error comes first, then the operator's.
    EXPECT_EQ(Evaluate("there is a file"), "parse error 114");
    // Each error takes one line that begins with its code; the newline in front of 416 shows that
    // it is not the first entry.
    KvAutoString errors;
    ASSERT_TRUE(g_parseErrors->copyText(errors.OutRef()));
    EXPECT_NE(expression_test::Ascii(errors).find("\n416,"), std::string::npos);
}

} // namespace
