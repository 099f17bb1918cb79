// The engine's answers that scripts under -ui do not reach: outside a
// handler, the command-line arguments, the target and the script lists.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine_lifecycle.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/exec/engine_functions.h"
#include "foundation/kv_array.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::MakeText;

// Calls the KvEngineEval functions directly on the context of the base class, with no script
// running around them.
class EngineFunctionsTest : public ExpressionTest {
protected:
    // The string the operation gives, or "<failed>".
    template <typename Operation>
    std::string Text(Operation operation) {
        // Set back first, so that a failure left by an earlier call is not taken for a failure of
        // this one.
        context.status = kKvEngineStatusNormal;
        KvAutoString text;
        operation(context, text.OutRef());
        if (context.isFailed())
            return "<failed>";
        return Ascii(text);
    }

    static uint32_t LineCount(const std::string &text) {
        // Starts at one because newlines separate the lines: "a\nb" gives 2, and an empty text
        // gives 1.
        uint32_t lines = 1;
        for (char c : text)
            lines += c == '\n' ? 1 : 0;
        return lines;
    }
};

TEST_F(EngineFunctionsTest, OutsideAHandler) {
    EXPECT_EQ(Text(KvEngineEvalVariableNames), "\n");
    EXPECT_EQ(Text(KvEngineEvalLocalNames), "");
    EXPECT_EQ(Text(KvEngineEvalParams), "");
    // Starts at a value the call must not leave, so the 0 below was written by it.
    int32_t count = -1;
    KvEngineEvalParamCount(context, count);
    EXPECT_EQ(count, 0);
    // Below, at and just above zero: with no handler running, each index gives empty and no error.
    for (int32_t index : {-1, 0, 1}) {
        KvAutoValue value;
        KvEngineEvalParam(context, index, value.OutRef());
        KvAutoString text;
        ASSERT_TRUE(context.coerceToString(value, text.OutRef()));
        EXPECT_EQ(Ascii(text), "") << index;
    }
}

TEST_F(EngineFunctionsTest, CommandArguments) {
    KvAutoArray arguments;
    ASSERT_TRUE(KvArrayCreateMutable(arguments.OutRef()));
    KvAutoString first(MakeText("-x")), second(MakeText("file"));
    // The arguments are stored from key 1, which makes index 0 invalid in the table below.
    ASSERT_TRUE(KvArrayStoreValueAtIndex(arguments, 1, first));
    ASSERT_TRUE(KvArrayStoreValueAtIndex(arguments, 2, second));
    KvArrayRef saved = g_commandArguments;
    // The global takes the bare pointer, so it is restored before the local array is released.
    g_commandArguments = arguments;
    struct Case {
        uint32_t index;
        const char *expected;
    };
    // An index past the end (7) gives empty, but 0 is an error.
    const Case cases[] = {{1, "-x"}, {2, "file"}, {7, ""}, {0, "error 862"}};
    for (const Case &c : cases) {
        // Cleared for each row, so that FirstCode reads the error of this row.
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        KvAutoValue value;
        KvEngineEvalCommandArgument(context, c.index, value.OutRef());
        std::string got;
        if (context.isFailed()) {
            got = "error " + expression_test::FirstCode(g_executionErrors);
        } else {
            KvAutoString text;
            ASSERT_TRUE(context.coerceToString(value, text.OutRef()));
            got = Ascii(text);
        }
        EXPECT_EQ(got, c.expected) << c.index;
    }
    KvAutoArray copy;
    context.status = kKvEngineStatusNormal;
    KvEngineEvalCommandArguments(context, copy.OutRef());
    EXPECT_EQ(KvArrayGetCount(copy), 2u);
    g_commandArguments = saved;
}

TEST_F(EngineFunctionsTest, NoTargetAndEmptyScriptLists) {
    // Saved and put back, because the target is shared with whatever runs next.
    KvObjectHandle *saved = g_messageTarget;
    g_messageTarget = nullptr;
    EXPECT_EQ(Text(KvEngineEvalTarget), "");
    EXPECT_EQ(Text(KvEngineEvalTargetText), "");
    g_messageTarget = saved;
    EXPECT_EQ(Text(KvEngineEvalFrontScripts), "");
    EXPECT_EQ(Text(KvEngineEvalBackScripts), "");
    EXPECT_EQ(Text(KvEngineEvalCommandName), g_commandName != nullptr ? Ascii(g_commandName) : "");
}

TEST_F(EngineFunctionsTest, Vocabulary) {
    std::string commands = Text(KvEngineEvalCommandNames);
    EXPECT_EQ(LineCount(commands), 141u);
    // The 20 characters are 9 and 6 and 3 letters or signs plus two newlines, so the first three
    // entries are checked whole.
    EXPECT_EQ(commands.substr(0, 20), "_internal\naccept\nadd");
    // These words belong inside other statements and are not listed. Newlines around both the list
    // and the word make the search match whole lines, so "end" is not found inside a longer word.
    for (const char *word : {"case", "catch", "default", "else", "end", "finally", "then"})
        EXPECT_EQ(("\n" + commands + "\n").find(std::string("\n") + word + "\n"), std::string::npos) << word;
    std::string constants = Text(KvEngineEvalConstantNames);
    EXPECT_EQ(LineCount(constants), 49u);
    EXPECT_EQ(constants.substr(0, 6), "arrow\n");
    // Five characters take in the newline before "zero", so the last entry is exactly that word.
    EXPECT_EQ(constants.substr(constants.size() - 5), "\nzero");
}

TEST_F(EngineFunctionsTest, Environment) {
    bool savedNoUi = g_noUi;
    uint32_t savedSecurity = g_securityDisabled;
    struct Case {
        bool noUi;
        uint32_t disabled;
        const char *expected;
    };
    const uint32_t all = kKvSecurityDisk | kKvSecurityNetwork | kKvSecurityProcess | kKvSecurityPrinting |
                         kKvSecurityPrivacy;
    // No user interface decides first, whatever is disabled. After that, only all five
    // restrictions together give "helper application"; the disk alone is not enough.
    const Case cases[] = {{true, all, "command line"},
                          {false, all, "helper application"},
                          {false, kKvSecurityDisk, "standalone application"},
                          {false, 0, "standalone application"}};
    for (const Case &c : cases) {
        g_noUi = c.noUi;
        g_securityDisabled = c.disabled;
        KvAutoName name;
        context.status = kKvEngineStatusNormal;
        KvEngineEvalEnvironment(context, name.OutRef());
        EXPECT_EQ(Ascii(KvNameGetString(name)), c.expected);
    }
    g_noUi = savedNoUi;
    g_securityDisabled = savedSecurity;
}

} // namespace
