/*
 * Checks how script variables are read and written through parsed expressions. The fixture parses
 * a container such as x[1][2], asks the node for its variable reference and stores through it; the
 * tests then read back with Evaluate or look at the global directly. Storage is thus tested along
 * the same path a script would take, including nested arrays, key case, appending and environment
 * names. The context is shared between the steps of a test, so a change to its options affects the
 * reads that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/system_wrappers.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::MakeText;

class ScriptVariablesTest : public ExpressionTest {
protected:
    // Stores into the container the text names (a variable with subscripts).
    bool Put(const std::string &container, KvValueRef value, uint32_t mode = 0) {
        // The node belongs to this method and the reference is reached through it, so the node is
        // deleted after the store and not before. Text that parses but names no container gives a
        // null reference and counts as a failed store.
        KvExpressionNode *node = Parse(container);
        if (node == nullptr)
            return false;
        KvVariableReferenceNode *reference = node->getVariableReference();
        bool stored = reference != nullptr && reference->set(context, value, mode);
        delete node;
        return stored;
    }
    // The modes, as the append test shows: 0 replaces the value, 1 adds at the end and 2 adds at
    // the front.
    bool PutText(const std::string &container, const std::string &text, uint32_t mode = 0) {
        KvAutoString value(MakeText(text));
        return Put(container, value, mode);
    }
};

TEST_F(ScriptVariablesTest, ElementPathsMakeArrays) {
    ASSERT_TRUE(PutText("x", "some text"));
    // Storing under a subscript replaces the plain text in x with an array and creates the missing
    // level [1] on the way.
    ASSERT_TRUE(PutText("x[1][2]", "deep"));
    EXPECT_EQ(Evaluate("x[1][2]"), "deep");
    EXPECT_EQ(Evaluate("x is an array"), "true");
    // Reading a key that does not exist gives empty and raises no error.
    EXPECT_EQ(Evaluate("x[1][3]"), "");
    EXPECT_EQ(Evaluate("x[\"nothing\"]"), "");
}

TEST_F(ScriptVariablesTest, SubscriptForms) {
    // A comma inside one pair of brackets makes a single key, "1,2", and not a path of two keys.
    // The array is searched directly because an expression could not tell the two apart.
    ASSERT_TRUE(PutText("y[1,2]", "joined key"));
    KvNameRef joined = KvNAME("1,2");
    KvValueRef element = nullptr;
    ASSERT_TRUE(Global("y")->isArray());
    EXPECT_TRUE(KvArrayFetchValue(static_cast<KvArrayRef>(Global("y")->value.slot.valueRef), false, joined,
                                  element));

    ASSERT_TRUE(PutText("z[\"a\"][\"b\"]", "two keys"));
    // p becomes a sequence with "a" at 1 and "b" at 2, so z[p] below walks the same path as
    // z["a"]["b"].
    ASSERT_TRUE(PutText("p[1]", "a"));
    ASSERT_TRUE(PutText("p[2]", "b"));
    // A sequence array subscript stands for the whole path.
    EXPECT_EQ(Evaluate("z[p]"), "two keys");
    // The key "first" makes q an array that is no sequence. It has no order to serve as a path, so
    // using it as a subscript is an error.
    ASSERT_TRUE(PutText("q[\"first\"]", "a"));
    EXPECT_EQ(Evaluate("z[q]"), "execution error 620");
}

TEST_F(ScriptVariablesTest, KeyCaseFollowsTheContext) {
    ASSERT_TRUE(PutText("k[\"Key\"]", "v"));
    EXPECT_EQ(Evaluate("k[\"key\"]"), "v");
    // With the options at 0 keys must match exactly. The stored key keeps its spelling, so "Key"
    // is still found and "key" no longer is.
    context.stringOptions = 0;
    EXPECT_EQ(Evaluate("k[\"key\"]"), "");
    EXPECT_EQ(Evaluate("k[\"Key\"]"), "v");
}

TEST_F(ScriptVariablesTest, SeventhKeyMovesThePathToTheHeap) {
    ASSERT_TRUE(PutText("d[1][2][3][4][5][6][7]", "seven"));
    EXPECT_EQ(Evaluate("d[1][2][3][4][5][6][7]"), "seven");
    KvVariableTarget target;
    // Nine keys, 0 to 8, go past the inline room. The path must keep the full count and point to
    // storage other than inlineKeys.
    for (int i = 0; i < 9; i++) {
        KvAutoName key;
        ASSERT_TRUE(KvNameCreateWithIndex(i, key.OutRef()));
        ASSERT_TRUE(target.appendKey(key));
    }
    EXPECT_EQ(target.getKeyPath().count, 9u);
    EXPECT_NE(target.getKeyPath().keys, target.inlineKeys);
}

TEST_F(ScriptVariablesTest, AppendAndPrepend) {
    ASSERT_TRUE(PutText("s", "b"));
    ASSERT_TRUE(PutText("s", "c", 1));
    ASSERT_TRUE(PutText("s", "a", 2));
    EXPECT_EQ(Evaluate("s"), "abc");
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(PutText("s", "x", 1));
    // The three letters and 100 appended ones give 103, which shows that repeated appends lose
    // nothing as the text grows.
    EXPECT_EQ(KvStringGetLength(static_cast<KvStringRef>(Global("s")->getValueRef())), 103u);

    // Binary data after native text appends bytes.
    ASSERT_TRUE(PutText("b", "ab"));
    const uint8_t bytes[] = {0x00, 0xFF};
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(bytes, 2, data.OutRef()));
    ASSERT_TRUE(Put("b", data, 1));
    KvValueRef held = Global("b")->getValueRef();
    ASSERT_EQ(KvValueGetTypeCode(held), uint32_t(kKvValueTypeCodeData));
    // Two bytes of text and two of data make 4, and the variable now holds data instead of a
    // string.
    EXPECT_EQ(KvDataGetLength(static_cast<KvDataRef>(held)), 4u);
}

TEST_F(ScriptVariablesTest, UnquotedLiteralEndsAtTheFirstAssignment) {
    EXPECT_EQ(Evaluate("zorble"), "zorble");
    KvScriptVariable *word = Global("zorble");
    // A bare word evaluates to its own name and leaves behind a variable marked as holding it. The
    // first store clears that mark.
    EXPECT_TRUE(word->holdsOwnName());
    ASSERT_TRUE(PutText("zorble", "value"));
    EXPECT_FALSE(word->holdsOwnName());
    EXPECT_EQ(Evaluate("zorble"), "value");
}

TEST_F(ScriptVariablesTest, EnvironmentGlobals) {
    KvSysInitialize();
    setenv("HALVEX_S17_TEST", "from the environment", 1);
    EXPECT_EQ(Evaluate("$HALVEX_S17_TEST"), "from the environment");
    ASSERT_TRUE(PutText("$HALVEX_S17_TEST", "changed"));
    ASSERT_NE(getenv("HALVEX_S17_TEST"), nullptr);
    EXPECT_EQ(std::string(getenv("HALVEX_S17_TEST")), "changed");

    KvExpressionNode *node = Parse("$HALVEX_S17_TEST");
    ASSERT_NE(node, nullptr);
    // Removing the variable must also remove the environment entry, which the getenv below
    // confirms.
    EXPECT_TRUE(node->getVariableReference()->remove(context));
    delete node;
    EXPECT_EQ(getenv("HALVEX_S17_TEST"), nullptr);

    // The command-line globals never touch the environment.
    setenv("1", "kept", 1);
    ASSERT_TRUE(PutText("$1", "argument"));
    node = Parse("$1");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->getVariableReference()->remove(context));
    delete node;
    ASSERT_NE(getenv("1"), nullptr);
    EXPECT_EQ(std::string(getenv("1")), "kept");
    // The environment belongs to the whole process, so the entry is taken out again for the tests
    // that follow.
    unsetenv("1");
    KvSysFinalize();
}

TEST_F(ScriptVariablesTest, RangeWrites) {
    ASSERT_TRUE(PutText("r", "hello world"));
    KvExpressionNode *node = Parse("r");
    ASSERT_NE(node, nullptr);
    KvAutoString replacement(MakeText("there"));
    // The range is a start and a length: 5 units from 6 turn "hello world" into "hello there".
    // Deleting 1 unit at 0 then leaves "ello there". Done the other way round, the word would
    // start at 5.
    ASSERT_TRUE(node->getVariableReference()->replaceRange(context, replacement, KvIndexRange{6, 5}));
    ASSERT_TRUE(node->getVariableReference()->deleteRange(context, KvIndexRange{0, 1}));
    delete node;
    EXPECT_EQ(Evaluate("r"), "ello there");
}

} // namespace
