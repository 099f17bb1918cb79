#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/script/keyword_tables.h"
#include "engine/script/operators.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::ExpressionTest;
using expression_test::FirstCode;

class OperatorsTest : public ExpressionTest {};

// A node class that has no evaluation of its own.
class BareExpression : public KvExpressionNode {};
class BareStatement : public KvStatementNode {};

TEST_F(OperatorsTest, BaseNodesRecordAnExecutionError) {
    BareExpression expression;
    KvTaggedValue value = KvTaggedValueNone();
    expression.eval(context, value);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(FirstCode(g_executionErrors), "950");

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
        node->eval(context, value);
        if (!context.isFailed())
            KvTaggedValueRelease(value);
    }
    // An operator whose operation is not part of the engine yet fails cleanly.
    EXPECT_EQ(Evaluate("\"1,1\" is within \"0,0,2,2\""), "execution error 950");
    EXPECT_EQ(Evaluate("there is a file \"x\""), "execution error 950");
    EXPECT_EQ(Evaluate("\"k\" is among the keys of the clipboarddata"), "execution error 950");
}

TEST_F(OperatorsTest, RanksOfTheNodes) {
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

} // namespace
