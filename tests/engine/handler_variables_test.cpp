// Variables inside handlers: locals, parameters, globals and "it" resolved
// through the running activation, and script locals that outlive handler
// calls and, when asked, a new parse.
#include <memory>

#include "engine/objects/model/message_routine.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/variable_references.h"
#include "tests/support/script_object_support.h"

namespace {

// Parses expression text in the scope of a handler, as a body line would.
KvExpressionNode *ParseInHandler(KvParsedScript &script, KvScriptHandler *handler, const char *text) {
    KvAutoString source(TestString(text));
    KvScriptLexer lexer(nullptr, &script, source);
    // Binds the lexer to the handler, so words in the text resolve to its parameters, locals and
    // declared globals. Resolution happens here, while parsing, so a variable must be declared
    // before any text that uses it is parsed.
    lexer.setHandler(handler);
    KvExpressionNode *node = nullptr;
    // A result other than 1 becomes null, which the callers check. On success the caller owns the
    // returned node and passes it to a statement, which deletes it through a unique_ptr.
    if (lexer.parseExpression(false, true, node) != 1)
        return nullptr;
    return node;
}

// "put <expression> into <variable>", or into "it" without a target.
class PutStatement : public KvStatementNode {
public:
    // Takes ownership of both nodes. The target may be null, meaning "it"; any other target must
    // have a variable reference, because exec uses it without checking.
    PutStatement(KvExpressionNode *target, KvExpressionNode *source) : m_target(target), m_source(source) {}
    void exec(KvExecutionContext &context) override {
        KvTaggedValue value = KvTaggedValueNone();
        // The source is evaluated before the target is touched, so "put a into a["k"]" reads the
        // old value of "a" first. When evaluation fails nothing is stored.
        if (!context.evaluateNode(m_source.get(), 1, value))
            return;
        // A store into a variable that fails is turned into an error status on the context, so the
        // test sees it in the result of the run.
        if (m_target == nullptr)
            context.storeTaggedValueInIt(value);
        else if (!m_target->getVariableReference()->setTaggedValue(context, value, 0))
            context.status = kKvEngineStatusError;
        // Both kinds of store, and a failed one, come through here, so the evaluated value is
        // released once in each case.
        KvTaggedValueRelease(value);
    }

private:
    std::unique_ptr<KvExpressionNode> m_target;
    std::unique_ptr<KvExpressionNode> m_source;
};

// Logs the value of an expression.
class LogStatement : public KvStatementNode {
public:
    explicit LogStatement(KvExpressionNode *source) : m_source(source) {}
    void exec(KvExecutionContext &context) override {
        KvAutoValue value;
        // A failed evaluation adds no entry at all, which keeps it apart from an empty value,
        // logged as "".
        if (context.evaluateNodeAsValue(m_source.get(), 1, value.OutRef()))
            TestLog().push_back(TextOf(value));
    }

private:
    std::unique_ptr<KvExpressionNode> m_source;
};

// Fixture whose handlers are parsed with empty bodies and then filled by hand: put and log parse
// an expression in the handler's scope and append a statement, and run executes them in the order
// added. Declare locals and globals before calling put or log, since names are bound when the
// expression is parsed.
class HandlerVariablesTest : public ObjectModelTest {
protected:
    void TearDown() override {
        // The script is a member and would outlive this function. It is cleared first because its
        // nodes can point at variables, which the next call finalizes.
        script.clear();
        KvScriptVariablesFinalize();
        // This flag is shared by the whole process and one test turns it on. Left set, it would
        // change how later tests parse.
        g_preserveVariables = false;
        ObjectModelTest::TearDown();
    }

    KvScriptHandler *parse(const char *text, const char *name) {
        KvAutoString source(TestString(text));
        // A non-fatal check, because gtest's ASSERT macros need a function returning void. A parse
        // that fails, or a name that is not found, therefore has to be caught by the caller
        // testing the handler for null.
        EXPECT_TRUE(script.parseText(nullptr, source)) << parseErrors();
        KvAuto<KvNameRef> handlerName(TestName(name));
        KvScriptHandler *handler = nullptr;
        KvParsedScriptFindHandler(&script, kKvHandlerKindMessage, handlerName, handler);
        return handler;
    }
    // A null target means "it". The ASSERT checks below leave only this helper, so after a failure
    // the test goes on without the statement.
    void put(KvScriptHandler *handler, const char *target, const char *source) {
        KvExpressionNode *targetNode = target != nullptr ? ParseInHandler(script, handler, target) : nullptr;
        KvExpressionNode *sourceNode = ParseInHandler(script, handler, source);
        ASSERT_NE(sourceNode, nullptr) << source << ": " << parseErrors();
        // PutStatement calls through the variable reference unchecked, so a target that is not a
        // variable or an element of one is refused here.
        ASSERT_TRUE(target == nullptr || (targetNode != nullptr && targetNode->getVariableReference() != nullptr))
            << target;
        handler->appendStatement(new PutStatement(targetNode, sourceNode));
    }
    void log(KvScriptHandler *handler, const char *source) {
        KvExpressionNode *node = ParseInHandler(script, handler, source);
        ASSERT_NE(node, nullptr) << source << ": " << parseErrors();
        handler->appendStatement(new LogStatement(node));
    }
    // Runs the handler once with string arguments matched to its parameters by position. The
    // status is returned rather than checked, so each test decides what it expects.
    KvEngineStatus run(KvScriptHandler *handler, std::vector<const char *> values = {}) {
        std::vector<KvValueRef> refs;
        for (const char *value : values)
            refs.push_back(TestString(value));
        // The list is built before the references are released and is used after that, so it must
        // keep the values alive by itself until it is freed below.
        KvMessageParameter *parameters = KvMessageParameterListMake(refs.data(), uint32_t(refs.size()));
        for (KvValueRef ref : refs)
            KvValueRelease(ref);
        // Each run gets a new context, so a status left by one run cannot leak into the next.
        KvExecutionContext context{};
        KvExecutionContextInit(context, nullptr, &script, handler);
        KvEngineStatus status = handler->run(context, parameters);
        KvMessageParameterListFree(parameters);
        return status;
    }
    std::string global(const char *name) {
        KvScriptVariable *variable = KvScriptVariableFindGlobalByCString(name);
        return variable != nullptr ? TextOf(variable->getValueRef()) : "<none>";
    }

    KvParsedScript script;
};

TEST_F(HandlerVariablesTest, ExpressionsOverLocalsParametersAndGlobals) {
    KvScriptHandler *handler = parse("on calc a, b\nend calc\n", "calc");
    ASSERT_NE(handler, nullptr);
    KvAuto<KvNameRef> total(TestName("total")), weight(TestName("weight"));
    KvAutoString ten(TestString("10"));
    KvVariableReferenceNode *node = nullptr;
    ASSERT_TRUE(handler->newLocal(total, ten, node));
    // The caller owns the reference node that newLocal hands back. Deleting it leaves the local
    // itself in the handler, where later expressions find it by name.
    delete node;
    ASSERT_TRUE(handler->declareGlobal(weight));
    // First run: 10 + 3 * 4 * 2 = 34, after which weight becomes 3. Second run: total is 10 again,
    // so 10 + 1 * 1 * 3 = 13, and weight ends at 4.
    put(handler, "total", "total + a * b * weight");
    log(handler, "total");
    // The capitals in TOTAL check that names are matched without regard to case.
    log(handler, "a & \",\" & b & \",\" & TOTAL");
    put(handler, "weight", "weight + 1");
    // Set after the expressions were parsed: a node refers to the variable, not to the value it
    // had at parse time. The declaration above has already created the global, so the lookup is
    // used directly.
    KvScriptVariableFindGlobal(weight)->setValue(KvAutoString(TestString("2")));

    EXPECT_EQ(run(handler, {"3", "4"}), kKvEngineStatusNormal) << executionErrors();
    EXPECT_EQ(run(handler, {"1", "1"}), kKvEngineStatusNormal) << executionErrors();
    // Locals start afresh in every activation; the global carries over.
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"34", "3,4,34", "13", "1,1,13"}));
    EXPECT_EQ(global("weight"), "4");
}

TEST_F(HandlerVariablesTest, ParametersAreHeldByValue) {
    KvScriptHandler *handler = parse("on change a\nend change\n", "change");
    ASSERT_NE(handler, nullptr);
    put(handler, "a", "a & \"!\"");
    // By now "a" holds "hi!". That string is read first and then stored under "k", which replaces
    // the string in "a" with an array.
    put(handler, "a[\"k\"]", "a");
    log(handler, "a[\"k\"]");
    KvScriptVariable *caller = KvScriptVariableFindOrCreateGlobal(KvAuto<KvNameRef>(TestName("x")));
    ASSERT_TRUE(caller->setValue(KvAutoString(TestString("hi"))));

    // Passes the very value the global holds instead of going through run(), which would make new
    // strings. A change made in place would then show up in "x".
    KvValueRef value = caller->getValueRef();
    KvMessageParameter *parameters = KvMessageParameterListMake(&value, 1);
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, &script, handler);
    EXPECT_EQ(handler->run(context, parameters), kKvEngineStatusNormal) << executionErrors();
    KvMessageParameterListFree(parameters);

    // The element path turned the parameter into an array; the value the
    // caller passed is untouched.
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"hi!"}));
    EXPECT_EQ(global("x"), "hi");
    EXPECT_EQ(handler->getParameterTarget(0), nullptr);
}

TEST_F(HandlerVariablesTest, ItIsSetAndRead) {
    const struct {
        const char *script;
        const char *name;
        uint32_t parameters;
    } cases[] = {
        {"on plain\nend plain\n", "plain", 0},
        {"on named it\nend named\n", "named", 1},
    };
    for (const auto &c : cases) {
        TestLog().clear();
        KvScriptHandler *handler = parse(c.script, c.name);
        ASSERT_NE(handler, nullptr) << c.script;
        log(handler, "it");
        // The null target sends 42 to "it", so the log before this line shows the starting value
        // and the one after it shows the stored one.
        put(handler, nullptr, "6 * 7");
        log(handler, "it");
        std::string found;
        // The callback reads "it" by name, to check that this lookup reaches the same variable the
        // put wrote, and then clears it for the last log. It captures a local of this loop pass by
        // reference, so the handler must not run again once the pass ends.
        handler->appendStatement(new RecordingStatement("seen", kKvEngineStatusNormal, [&](KvExecutionContext &context) {
            KvScriptVariable *it = context.findVariable(g_itName);
            found = it != nullptr ? TextOf(it->getValueRef()) : "<none>";
            context.clearIt();
        }));
        log(handler, "it");
        // Both handlers are given "start". The one without parameters ignores it and begins with
        // an empty "it"; the one with a parameter called "it" begins with "start".
        EXPECT_EQ(run(handler, {"start"}), kKvEngineStatusNormal) << c.script << executionErrors();
        // A parameter named "it" is the handler's "it".
        std::string initial = c.parameters == 1 ? "start" : "";
        EXPECT_EQ(TestLog(), (std::vector<std::string>{initial, "42", "seen", ""})) << c.script;
        EXPECT_EQ(found, "42") << c.script;
    }
}

TEST_F(HandlerVariablesTest, ItOutsideAHandlerIsIgnored) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    EXPECT_EQ(context.itReferenceNode(), nullptr);
    // Without a handler there is no "it" to write to. Storing and clearing must then do nothing
    // and leave the status normal, not fail.
    context.storeInIt(kKvEmptyString);
    context.clearIt();
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_EQ(context.findVariable(g_itName), nullptr);
}

TEST_F(HandlerVariablesTest, GlobalSharedByTwoHandlersOnlyWhereDeclared) {
    KvAutoString text(TestString("on setIt\nend setIt\non getIt\nend getIt\non other\nend other\n"));
    ASSERT_TRUE(script.parseText(nullptr, text)) << parseErrors();
    KvAuto<KvNameRef> shared(TestName("shared"));
    KvScriptHandler *handlers[3] = {};
    const char *names[] = {"setIt", "getIt", "other"};
    for (int i = 0; i < 3; i++)
        KvParsedScriptFindHandler(&script, kKvHandlerKindMessage, KvAuto<KvNameRef>(TestName(names[i])), handlers[i]);
    ASSERT_TRUE(handlers[0]->declareGlobal(shared));
    // Declaring the same global twice in one handler is accepted and must not add a second entry,
    // hence the count of 1 below.
    ASSERT_TRUE(handlers[0]->declareGlobal(shared));
    ASSERT_TRUE(handlers[1]->declareGlobal(shared));
    EXPECT_EQ(handlers[0]->getGlobalCount(), 1u);
    put(handlers[0], "shared", "\"hello\"");
    log(handlers[1], "shared");
    // Undeclared there, the word is an unquoted literal of its own.
    log(handlers[2], "shared");

    // The reader runs before the writer, so it logs "" for a global that is declared but not yet
    // set. After the writer has run, the same handler logs "hello".
    EXPECT_EQ(run(handlers[1]), kKvEngineStatusNormal);
    EXPECT_EQ(run(handlers[0]), kKvEngineStatusNormal);
    EXPECT_EQ(run(handlers[1]), kKvEngineStatusNormal);
    EXPECT_EQ(run(handlers[2]), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"", "hello", "shared"}));
}

TEST_F(HandlerVariablesTest, EnvironmentGlobalsResolveWithoutDeclaration) {
    KvScriptVariable *environment = KvScriptVariableFindOrCreateGlobal(KvAuto<KvNameRef>(TestName("$HALVEX_TEST")));
    ASSERT_TRUE(environment->isEnvironment);
    ASSERT_TRUE(environment->setValue(KvAutoString(TestString("set"))));
    KvScriptHandler *handler = parse("on env\nend env\n", "env");
    ASSERT_NE(handler, nullptr);
    // The lower case spelling finds the variable created in capitals, and no declareGlobal is
    // needed for the name to resolve.
    log(handler, "$halvex_test");
    EXPECT_EQ(run(handler), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"set"}));
}

TEST_F(HandlerVariablesTest, LocalsDeclaredWhileRunningLastForTheActivation) {
    KvScriptHandler *handler = parse("on grow\nend grow\n", "grow");
    ASSERT_NE(handler, nullptr);
    uint32_t declared = handler->getLocalCount();
    std::string value;
    handler->appendStatement(new RecordingStatement("declare", kKvEngineStatusNormal, [&](KvExecutionContext &context) {
        // The text is parsed and evaluated while the handler is running. "later" is declared
        // nowhere, so it stands for its own name and the result is "later?".
        KvAutoString text(TestString("later & \"?\""));
        KvAutoValue result;
        // A failure here leaves only the callback. The value then stays empty, and the comparison
        // after the run reports it.
        ASSERT_TRUE(context.evaluateText(text, result.OutRef())) << executionErrors() << parseErrors();
        value = TextOf(result);
    }));
    EXPECT_EQ(run(handler), kKvEngineStatusNormal);
    EXPECT_EQ(value, "later?");
    // The count taken before the run must be back, so whatever the evaluated text added is gone
    // once the activation ends.
    EXPECT_EQ(handler->getLocalCount(), declared);
}

TEST_F(HandlerVariablesTest, RecursiveActivationsKeepTheirLocals) {
    KvScriptHandler *handler = parse("on deep n\nend deep\n", "deep");
    ASSERT_NE(handler, nullptr);
    KvAuto<KvNameRef> mine(TestName("mine"));
    KvVariableReferenceNode *node = nullptr;
    ASSERT_TRUE(handler->newLocal(mine, kKvEmptyString, node));
    delete node;
    put(handler, "mine", "n");
    handler->appendStatement(new RecordingStatement("recurse", kKvEngineStatusNormal, [&](KvExecutionContext &) {
        // Only the outer call recurses: the inner one gets "inner", which fails this test, so the
        // depth stops at two.
        if (TextOf(handler->getParameter(1)) == "outer")
            run(handler, {"inner"});
    }));
    // The outer activation logs after the inner one has set "mine" to "inner". It must still see
    // "outer", so each activation needs its own copy of the locals.
    log(handler, "mine");
    EXPECT_EQ(run(handler, {"outer"}), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"recurse", "recurse", "inner", "outer"}));
}

TEST_F(HandlerVariablesTest, ScriptLocalsOutliveCallsAndFollowPreservation) {
    KvScriptHandler *handler = parse("on bump\nend bump\n", "bump");
    ASSERT_NE(handler, nullptr);
    KvAuto<KvNameRef> counter(TestName("counter")), other(TestName("other"));
    KvAutoString zero(TestString("0")), five(TestString("5"));
    KvVariableReferenceNode *node = nullptr;
    ASSERT_TRUE(script.newLocal(counter, zero, node, true));
    delete node;
    put(handler, "counter", "counter + 1");
    log(handler, "counter");
    // The counter goes from 0 to 1 to 2 across the two runs, where a handler local would start at
    // 0 again each time.
    run(handler);
    run(handler);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"1", "2"}));

    // As a parse does when variables are preserved: a declaration of the
    // same name takes the old variable over, value and all.
    script.preserveLocals();
    // Preserved locals are set aside and no longer counted; they come back only when a declaration
    // claims them by name.
    EXPECT_EQ(script.getScriptLocalCount(), 0u);
    ASSERT_TRUE(script.newLocal(other, five, node, false));
    delete node;
    // The initial 0 is ignored in favour of the preserved 2. Since "other" was declared first,
    // "counter" now has index 1, whatever its place was before.
    ASSERT_TRUE(script.newLocal(counter, zero, node, false));
    KvExecutionContext context{};
    // No handler is passed: a script local can be read without a running activation.
    KvExecutionContextInit(context, nullptr, &script, nullptr);
    KvTaggedValue value = KvTaggedValueNone();
    node->eval(context, value);
    KvAutoValue kept;
    ASSERT_TRUE(context.makeValueFromTaggedValue(value.kind, value.slot, kept.OutRef()));
    EXPECT_EQ(TextOf(kept), "2");
    EXPECT_EQ(node->index, 1);
    delete node;
    script.dropPreservedLocals();
    KvAutoString names;
    ASSERT_TRUE(script.listVariables(names.OutRef()));
    // The names come in the order of the new declarations, not in the order the variables were
    // first created.
    EXPECT_EQ(TextOf(names), "other,counter");
    EXPECT_EQ(TextOf(script.getScriptLocal(0)->getValueRef()), "5");

    // A new parse with preservation on and no declaration left drops them.
    g_preserveVariables = true;
    parse("on bump\nend bump\n", "bump");
    EXPECT_EQ(script.getScriptLocalCount(), 0u);
}

TEST_F(HandlerVariablesTest, ScriptLookupOrder) {
    KvScriptHandler *handler = parse("on look\nend look\n", "look");
    ASSERT_NE(handler, nullptr);
    KvAuto<KvNameRef> name(TestName("v"));
    KvAutoString scriptValue(TestString("script")), localValue(TestString("local"));
    KvVariableReferenceNode *node = nullptr;
    ASSERT_TRUE(script.newLocal(name, scriptValue, node, true));
    delete node;
    ASSERT_TRUE(script.declareGlobal(KvAuto<KvNameRef>(TestName("g"))));
    log(handler, "v");
    log(handler, "g");
    // A handler local of the same name hides the script local.
    ASSERT_TRUE(handler->newLocal(name, localValue, node));
    delete node;
    log(handler, "v");
    KvScriptVariableFindGlobalByCString("g")->setValue(KvAutoString(TestString("global")));
    EXPECT_EQ(run(handler), kKvEngineStatusNormal) << executionErrors();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"script", "global", "local"}));
    // The message box variable is found without any declaration, as a node pointing at the one
    // shared variable.
    EXPECT_TRUE(script.findVariable(g_msgName, false, node));
    EXPECT_EQ(node->variable, KvScriptVariableGetMessageBox());
    delete node;
    EXPECT_FALSE(script.findVariable(KvAuto<KvNameRef>(TestName("nowhere")), false, node));
}

// Through the message path: the button's handler computes over its
// parameters and passes; the card's handler sees the global the button set.
TEST_F(HandlerVariablesTest, MessageParametersAndGlobalsAlongThePath) {
    TestDispatcher dispatcher;
    // Declared from the outermost object inwards, so that at the end of the test each object is
    // destroyed before the parent it points to.
    ScriptObject stack(kKvObjectTypeStack, "S", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "Home", &stack);
    ScriptObject button(kKvObjectTypeButton, "OK", &card);
    KvAuto<KvNameRef> message(TestName("addUp")), total(TestName("lastTotal"));
    button.setScript("on addUp a, b\nend addUp\n");
    card.setScript("on addUp\nend addUp\n");
    ASSERT_TRUE(button.parseScript(true, false)) << parseErrors();
    ASSERT_TRUE(card.parseScript(true, false));
    KvScriptHandler *buttonHandler = nullptr, *cardHandler = nullptr;
    KvParsedScriptFindHandler(button.getHandlers(), kKvHandlerKindMessage, message, buttonHandler);
    KvParsedScriptFindHandler(card.getHandlers(), kKvHandlerKindMessage, message, cardHandler);
    ASSERT_NE(buttonHandler, nullptr);
    ASSERT_NE(cardHandler, nullptr);
    // Each handler has to declare the global for itself, and before its expressions are parsed
    // below. The two scripts are separate, but both declarations lead to the same variable.
    ASSERT_TRUE(buttonHandler->declareGlobal(total));
    ASSERT_TRUE(cardHandler->declareGlobal(total));

    KvExpressionNode *target = ParseInHandler(*button.getHandlers(), buttonHandler, "lastTotal");
    KvExpressionNode *source = ParseInHandler(*button.getHandlers(), buttonHandler, "a + b");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    button.addStatement(kKvHandlerKindMessage, "addUp", new PutStatement(target, source));
    // Appended after the put, so the global is set before the message is passed on to the card.
    button.addStatement(kKvHandlerKindMessage, "addUp", new RecordingStatement("pass", kKvEngineStatusPass));
    KvExpressionNode *shown = ParseInHandler(*card.getHandlers(), cardHandler, "lastTotal * 10");
    ASSERT_NE(shown, nullptr);
    card.addStatement(kKvHandlerKindMessage, "addUp", new LogStatement(shown));

    KvAutoString three(TestString("3")), four(TestString("4"));
    // The button stores 3 + 4 = 7 and passes; the card then logs 7 * 10 = 70. The result is normal
    // because the card's handler finishes without passing.
    EXPECT_EQ(KvObject::messageWithValues2(&button, message, three, four), kKvEngineStatusNormal) << executionErrors();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"pass", "70"}));
    EXPECT_EQ(global("lastTotal"), "7");
}

} // namespace
