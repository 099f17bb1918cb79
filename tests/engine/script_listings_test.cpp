// Constants as literal nodes, the name listings of handlers, and the lookup
// step that lets one-off text see the running handler of another script.
#include <memory>
#include <string>

#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/script_lookup.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_proper_list.h"
#include "tests/support/script_object_support.h"

namespace {

// gShared is declared both by the script and by work, which lets the listings show that a repeated
// name appears once. The empty idle handler shows what comes from the script alone.
const char kScript[] = "global gShared, gScriptOnly\n"
                       "local sCount\n"
                       "constant kScript = \"from script\"\n"
                       "on work pFirst, pSecond\n"
                       "  global gShared, gOwn\n"
                       "  local tOne, tTwo\n"
                       "  constant kOwn = 7\n"
                       "end work\n"
                       "on idle\n"
                       "end idle\n";

class ScriptListingsTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvAutoString source(TestString(kScript));
        ASSERT_TRUE(script.parseText(nullptr, source)) << parseErrors();
        work = Find(script, "work");
        idle = Find(script, "idle");
        ASSERT_NE(work, nullptr);
        ASSERT_NE(idle, nullptr);
    }
    void TearDown() override {
        // Both scripts are emptied first, then the script variables are finalized, and the base
        // fixture goes last, the reverse of the order in which SetUp built things up.
        script.clear();
        other.clear();
        KvScriptVariablesFinalize();
        ObjectModelTest::TearDown();
    }
    static KvScriptHandler *Find(KvParsedScript &in, const char *name) {
        KvAuto<KvNameRef> key(TestName(name));
        // Stays null when the search finds nothing, which is why the status of the call can be
        // ignored.
        KvScriptHandler *handler = nullptr;
        KvParsedScriptFindHandler(&in, kKvHandlerKindMessage, key, handler);
        return handler;
    }
    static std::string Constant(const KvScriptHandler *handler, const char *name) {
        KvAuto<KvNameRef> key(TestName(name));
        KvExpressionNode *node = nullptr;
        if (!handler->findConstant(key, node))
            return "<none>";
        // findConstant hands over a node that the caller must delete. The cast below is unchecked
        // and relies on constants arriving as literal nodes.
        std::unique_ptr<KvExpressionNode> owned(node);
        return TextOf(static_cast<KvLiteralNode *>(node)->value);
    }
    // Consumes the list: it releases the reference once the text is built. Callers can therefore
    // pass the same variable to the next copy call without a release in between.
    static std::string Joined(KvProperListRef list) {
        std::string text;
        for (uint32_t i = 0; i < KvProperListGetLength(list); i++)
            text += (i == 0 ? "" : ",") + TextOf(KvProperListFetchElementAtIndex(list, i));
        KvValueRelease(list);
        return text;
    }

    KvParsedScript script;
    KvParsedScript other;
    KvScriptHandler *work = nullptr;
    KvScriptHandler *idle = nullptr;
};

TEST_F(ScriptListingsTest, ConstantsOfTheHandlerThenOfTheScript) {
    EXPECT_EQ(Constant(work, "kOwn"), "7");
    // Found through the script after the handler has no such name, and in different letter case
    // from the declaration.
    EXPECT_EQ(Constant(work, "KSCRIPT"), "from script");
    EXPECT_EQ(Constant(idle, "kOwn"), "<none>");
    EXPECT_EQ(Constant(idle, "kScript"), "from script");
    // tOne is a local of the same handler, so a name that exists but is no constant must not be
    // found.
    EXPECT_EQ(Constant(work, "tOne"), "<none>");
}

TEST_F(ScriptListingsTest, VariableListingLinesAndGlobals) {
    KvAutoString plain, full, empty;
    ASSERT_TRUE(work->listVariables(false, plain.OutRef()));
    // One line each for parameters, handler locals and script locals. Passing true adds a fourth
    // line with the globals.
    EXPECT_EQ(TextOf(plain), "pFirst,pSecond\nit,tOne,tTwo\nsCount");
    // The script's globals follow the handler's, each once.
    ASSERT_TRUE(work->listVariables(true, full.OutRef()));
    EXPECT_EQ(TextOf(full), "pFirst,pSecond\nit,tOne,tTwo\nsCount\ngShared,gOwn,gScriptOnly");
    ASSERT_TRUE(idle->listVariables(true, empty.OutRef()));
    // idle has no parameters, yet its first line stays as an empty one, so a reader can still tell
    // the groups apart by line number.
    EXPECT_EQ(TextOf(empty), "\nit\nsCount\ngShared,gScriptOnly");
}

TEST_F(ScriptListingsTest, NamesAsProperLists) {
    KvProperListRef names = nullptr;
    ASSERT_TRUE(work->copyParameterNames(names));
    EXPECT_EQ(Joined(names), "pFirst,pSecond");
    ASSERT_TRUE(work->copyLocalNames(names));
    // "it" is the implicit local of a handler without such a parameter.
    EXPECT_EQ(Joined(names), "it,tOne,tTwo");
    ASSERT_TRUE(work->copyGlobalNames(names));
    // The handler's own declarations alone: gScriptOnly is missing here although the full listing
    // above shows it.
    EXPECT_EQ(Joined(names), "gShared,gOwn");
    ASSERT_TRUE(work->copyConstantNames(names));
    EXPECT_EQ(Joined(names), "kOwn");
    ASSERT_TRUE(idle->copyConstantNames(names));
    // A handler without constants yields an empty list, not null. It does not go through Joined,
    // so it must be released by hand.
    EXPECT_EQ(KvProperListGetLength(names), 0u);
    KvValueRelease(names);
}

// Text of another script finds the running handler's variables; the running
// script itself, a whole-script parse and no running context do not.
TEST_F(ScriptListingsTest, LookupReachesTheRunningHandlerOfAnotherScript) {
    KvAuto<KvNameRef> tOne(TestName("tOne"));
    KvAuto<KvNameRef> pSecond(TestName("pSecond"));
    KvAuto<KvNameRef> unknown(TestName("tNowhere"));
    KvVariableReferenceNode *node = nullptr;
    EXPECT_FALSE(other.findVariable(tOne, false, node));

    KvExecutionContext running{};
    KvExecutionContextInit(running, nullptr, &script, work);
    // Makes the context the running one for as long as this object lives, which is what turns the
    // failed lookup above into a success.
    KvExecutionContextStackEntry entry(running);
    ASSERT_TRUE(other.findVariable(tOne, false, node));
    // A successful lookup gives a new node to the caller. It is taken over at once, because the
    // next call writes to the same pointer and would lose it.
    std::unique_ptr<KvVariableReferenceNode> local(node);
    EXPECT_EQ(local->handler, work);
    EXPECT_FALSE(local->isParameter);
    ASSERT_TRUE(other.findVariable(pSecond, false, node));
    std::unique_ptr<KvVariableReferenceNode> parameter(node);
    EXPECT_TRUE(parameter->isParameter);
    EXPECT_FALSE(other.findVariable(unknown, false, node));
    // The script is the one that is running, so its own text gets no view into the handler's
    // locals and tOne stays unknown.
    EXPECT_FALSE(script.findVariable(tOne, false, node));
    {
        // Marks a whole-script parse until the closing brace. The running context is still in
        // place, so this refusal comes from the scope alone.
        KvScriptParseScope parsing;
        EXPECT_FALSE(other.findVariable(tOne, false, node));
    }
}

} // namespace
