// The table-driven built-in functions: every function row of the factor
// table reaches its family's node, rows match their operations' signatures,
// and parse errors land where the families put them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/script/functions/builtin_function_nodes.h"
#include "engine/script/core/keyword_tables.h"
#include "tests/support/expression_test_support.h"
#include "tests/support/object_double.h"

namespace {

using expression_test::ExpressionTest;

// Adds a way to check parse errors as one string. Parse and Evaluate come from the base fixture;
// the tests that walk the function tables need neither and create nodes through the factory.
class BuiltInFunctionsTest : public ExpressionTest {
protected:
    TestSystemInterface system;

    // Every parse error line of the text, joined by "|".
    std::string ParseErrors(const std::string &text) {
        // The parse errors are global and would otherwise still hold those of the text before.
        g_parseErrors->clear();
        KvExpressionNode *node = Parse(text);
        // The node may be null after a failed parse, which delete accepts.
        delete node;
        KvAutoString all;
        EXPECT_TRUE(g_parseErrors->copyText(all.OutRef()));
        std::string lines = expression_test::Ascii(all);
        // With the lines joined, a single comparison checks the errors, their number and their
        // order.
        for (char &c : lines)
            if (c == '\n')
                c = '|';
        return lines;
    }
};

// A null node gives false, so a function the factory cannot create fails the check instead of
// crashing it.
template <typename Node>
bool Is(KvExpressionNode *node) {
    return dynamic_cast<Node *>(node) != nullptr;
}

TEST_F(BuiltInFunctionsTest, EveryFunctionRowGivesItsFamilysNode) {
    // Sets of codes, not counters: several words of the factor table may share one code, and each
    // code must count once.
    std::set<uint32_t> argumentless, oneArgument, stats, twoArguments;
    const KvKeywordTable &factors = KvKeywordTableGet(kKvKeywordTableFactors);
    for (uint32_t i = 0; i < factors.count; i++) {
        const KvKeywordRow &row = factors.rows[i];
        if (row.kind != kKvKeywordKindFunction)
            continue;
        KvExpressionNode *node = KvFunctionFactoryCreate(row.code);
        // The families are tried in turn and the first match decides. A function found in none of
        // the four passes without a check on its node.
        if (KvBuiltInFunctionFind(kKvArgumentlessFunctions, row.code) != nullptr) {
            EXPECT_TRUE(Is<KvArgumentlessFunctionNode>(node)) << row.name;
            argumentless.insert(row.code);
        } else if (KvBuiltInFunctionFind(kKvOneArgumentFunctions, row.code) != nullptr) {
            EXPECT_TRUE(Is<KvOneArgumentFunctionNode>(node)) << row.name;
            oneArgument.insert(row.code);
        } else if (KvBuiltInFunctionFind(kKvStatsFunctions, row.code) != nullptr) {
            EXPECT_TRUE(Is<KvStatsFunctionNode>(node)) << row.name;
            stats.insert(row.code);
        } else if (KvBuiltInFunctionFind(kKvTwoArgumentFunctions, row.code) != nullptr) {
            EXPECT_TRUE(Is<KvTwoArgumentFunctionNode>(node)) << row.name;
            twoArguments.insert(row.code);
        }
        delete node;
    }
    // Each row of the families is a function word of the factor table.
    EXPECT_EQ(argumentless.size(), kKvArgumentlessFunctions.count);
    // Only codes found in the family's own table went into its set. The sizes can therefore be
    // equal only if the factor table reaches every row of the family and no two rows share a code.
    EXPECT_EQ(oneArgument.size(), kKvOneArgumentFunctions.count);
    EXPECT_EQ(stats.size(), kKvStatsFunctions.count);
    EXPECT_EQ(twoArguments.size(), kKvTwoArgumentFunctions.count);
}

TEST_F(BuiltInFunctionsTest, OperationsTakeAndGiveTheirRowsKinds) {
    for (uint32_t i = 0; i < kKvArgumentlessFunctions.count; i++) {
        const KvArgumentlessFunctionRow &row = kKvArgumentlessFunctions.rows[i];
        // A row without a built operation has no signature to compare, so it is passed over here
        // and in the loops below.
        if (!row.operation.isBuilt())
            continue;
        EXPECT_EQ(row.operation.arity(), 0u) << row.code;
        EXPECT_EQ(row.operation.resultKind(), row.result) << row.code;
    }
    for (uint32_t i = 0; i < kKvOneArgumentFunctions.count; i++) {
        const KvOneArgumentFunctionRow &row = kKvOneArgumentFunctions.rows[i];
        if (!row.operation.isBuilt())
            continue;
        EXPECT_EQ(row.operation.arity(), 1u) << row.code;
        // The node converts by the kinds named in the row while the operation has kinds of its
        // own, so the two descriptions must agree.
        EXPECT_EQ(row.operation.argumentKind(0), row.argument) << row.code;
        EXPECT_EQ(row.operation.resultKind(), row.result) << row.code;
    }
    for (uint32_t i = 0; i < kKvTwoArgumentFunctions.count; i++) {
        const KvTwoArgumentFunctionRow &row = kKvTwoArgumentFunctions.rows[i];
        if (row.operation.isBuilt()) {
            EXPECT_EQ(row.operation.arity(), 2u) << row.code;
            EXPECT_EQ(row.operation.argumentKind(0), row.first) << row.code;
            EXPECT_EQ(row.operation.argumentKind(1), row.second) << row.code;
            EXPECT_EQ(row.operation.resultKind(), row.result) << row.code;
        }
        // This is the operation for a call that leaves out the second argument. Only rows of the
        // one-or-two shape may have it, and it must take the same first kind and give the same
        // result kind as the full form. It is checked even if the main operation is not built.
        if (row.withoutSecond.isBuilt()) {
            EXPECT_EQ(row.shape, kKvTwoArgumentShapeOneOrTwo) << row.code;
            EXPECT_EQ(row.withoutSecond.arity(), 1u) << row.code;
            EXPECT_EQ(row.withoutSecond.argumentKind(0), row.first) << row.code;
            EXPECT_EQ(row.withoutSecond.resultKind(), row.result) << row.code;
        }
    }
}

TEST_F(BuiltInFunctionsTest, ParseErrorsAndTheirPlaces) {
    // Each error starts with its code, and its third field is the place in the text, counted from
    // 0. In "1 + max()" the function name begins at 4 and the closing bracket is at 8. Where an
    // error names a token, the token comes last. Every row ends with 110, after the more specific
    // errors.
    struct Case {
        const char *text;
        const char *errors;
    };
    const Case cases[] = {
        // Statistics: at the function, after what the list itself listed.
        {"1 + max()", "239,0,4|110,0,8,)"},
        {"1 + sum", "124,0,4|408,0,4|110,0,4"},
        // Two arguments: 10, 22, 55 and 354 at the function, the rest at the token.
        {"1 + atan2(1)", "22,0,4|110,0,11,)"},
        {"1 + annuity(1)", "10,0,4|110,0,13,)"},
        {"1 + compound(1, 2, 3)", "55,0,4|110,0,20,)"},
        {"1 + round()", "354,0,4|110,0,10,)"},
        {"1 + matrixMultiply(1)", "238,0,20,)|110,0,20,)"},
        {"1 + vectorDotProduct(1)", "572,0,22,)|110,0,22,)"},
        // No argument, one argument.
        {"mouseH(1)", "141,0,8,)|110,0,8,)"},
        {"the me", "242,0,4,me|110,0,4,me"},
        {"sqrt()", "387,0,5,)|110,0,5,)"},
        {"sqrt", "123,0,1,sqrt|110,0,1,sqrt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseErrors(c.text), c.errors) << c.text;
}

TEST_F(BuiltInFunctionsTest, FormsThatParse) {
    // "the sqrt of 16 + 1" is 5 because the function takes only the 16: 4 + 1, not the root of 17.
    // For 2.5, round goes up to 3 while statRound goes to the even neighbour, 2. "the round of
    // 2.5" uses the form without a second argument. The clock functions change from run to run, so
    // they are only compared with 0.
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"the sqrt of 16", "4"},   {"sqrt(16)", "4"},          {"the sqrt of 16 + 1", "5"},
        {"round(2.5)", "3"},       {"round(2.567, 2)", "2.57"}, {"the round of 2.5", "3"},
        {"statRound(2.5)", "2"},   {"sum(1, 2, 3)", "6"},       {"the ticks > 0", "true"},
        {"milliseconds() > 0", "true"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

} // namespace
