// A test-only evaluator: parses one expression as free text (no object,
// script or handler, so its variables are the globals), evaluates it in a
// fresh context, and gives the result or the first error as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "tests/support/text_test_support.h"

namespace expression_test {

inline std::string Ascii(KvStringRef string) {
    std::u16string units = text_test::Text(string);
    return std::string(units.begin(), units.end());
}

inline KvStringRef MakeText(const std::string &text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string));
    return string;
}

// The first line of an error list: "code,line,column[,hint]".
inline std::string FirstError(KvScriptErrorList *list) {
    KvAutoString text;
    if (!list->copyText(text.OutRef()))
        return "";
    std::string all = Ascii(text);
    return all.substr(0, all.find('\n'));
}

inline std::string FirstCode(KvScriptErrorList *list) {
    std::string line = FirstError(list);
    return line.substr(0, line.find(','));
}

// Starts the script state and clears the globals around each test.
class ExpressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        KvScriptVariablesFinalize();
        g_explicitVariables = false;
        KvScriptStateFinalize();
    }

    // Parses the text as one expression; null after a parse error.
    KvExpressionNode *Parse(const std::string &text) {
        KvAutoString source(MakeText(text));
        KvScriptLexer lexer(context, source);
        KvExpressionNode *node = nullptr;
        if (lexer.parseExpression(false, true, node) != 1)
            return nullptr;
        return node;
    }

    // "value", "parse error N" or "execution error N".
    std::string Evaluate(const std::string &text) {
        g_parseErrors->clear();
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        KvAutoString source(MakeText(text));
        KvAutoValue value;
        if (!context.evaluateText(source, value.OutRef())) {
            if (!g_parseErrors->isEmpty())
                return "parse error " + FirstCode(g_parseErrors);
            return "execution error " + FirstCode(g_executionErrors);
        }
        KvAutoString result;
        if (!context.coerceToString(value, result.OutRef()))
            return "<no text>";
        return Ascii(result);
    }

    KvScriptVariable *Global(const char *name) {
        KvAutoString text(MakeText(name));
        KvAutoName key;
        EXPECT_TRUE(KvNameCreate(text, key.OutRef()));
        return KvScriptVariableFindOrCreateGlobal(key);
    }

    KvExecutionContext context{};
};

} // namespace expression_test
