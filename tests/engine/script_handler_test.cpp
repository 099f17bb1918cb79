// Handlers: header and body parse errors, parameter binding, activations
// and how the final status of a run is mapped.
#include "tests/support/script_object_support.h"

namespace {

class ScriptHandlerTest : public ObjectModelTest {
protected:
    // Gives null when the text does not parse or when it does not hold exactly one handler of the
    // kind. The handler belongs to the fixture's script, and a new parse replaces the old contents
    // (the status test parses in a loop and still finds one), so don't keep a pointer from an
    // earlier call.
    KvScriptHandler *parseOne(const char *text, uint32_t kind = kKvHandlerKindMessage) {
        KvAutoString script(TestString(text));
        if (!parsed.parseText(nullptr, script) || parsed.getHandlerCount(kind) != 1)
            return nullptr;
        return parsed.getHandler(kind, 0);
    }
    KvEngineStatus run(KvScriptHandler *handler, std::vector<const char *> values) {
        std::vector<KvValueRef> refs;
        for (const char *value : values)
            refs.push_back(TestString(value));
        KvMessageParameter *parameters = nullptr;
        // Points at the slot the next parameter goes into, first the head and then the next field
        // of the last one made. The list therefore keeps the order of the values without a special
        // case for the first, and with no values the head stays null.
        KvMessageParameter **link = &parameters;
        for (KvValueRef ref : refs) {
            *link = KvMessageParameterCreate(ref);
            link = &(*link)->next;
            KvValueRelease(ref);
        }
        KvExecutionContext context{};
        KvExecutionContextInit(context, nullptr, &parsed, handler);
        KvEngineStatus status = handler->run(context, parameters);
        // Freed after the run has returned, because the handler reads its parameters from this
        // list while its statements execute.
        KvMessageParameterListFree(parameters);
        return status;
    }

    KvParsedScript parsed;
};

TEST_F(ScriptHandlerTest, ParseErrorsRecordTheirCodes) {
    // The second member is the start of the expected error text. Its comma closes the code, so
    // "17" could not pass for "170", and line and column are left open.
    const struct {
        const char *script;
        const char *firstError;
    } cases[] = {
        {"on put\nend put\n", "169,"},
        {"function length\nend length\n", "169,"},
        {"on 12\nend 12\n", "169,"},
        {"on\n", "175,"},
        {"on foo name\nend foo\n", "170,"},
        {"on foo text, b\nend foo\n", "170,"},
        {"on foo a b\nend foo\n", "170,"},
        {"on foo empty\nend foo\n", "170,"},
        {"on foo a, a\nend foo\n", "493,"},
        {"on foo a, @A\nend foo\n", "493,"},
        {"getprop p[\nend p\n", "170,"},
        {"on foo", "171,"},
        {"on foo\nend bar\n", "167,"},
        {"on foo\nend 3\n", "167,"},
        {"on foo\nend\n", "174,"},
        {"on foo\nbeep\n", "168,"},
        {"on foo\nbeep", "173,"},
        {"on foo\nthen\nend foo\n", "176,"},
        {"on foo\nelse\nend foo\n", "176,"},
        {"on foo\n(\nend foo\n", "173,"},
        {"on foo\n\"quoted\"\nend foo\n", "173,"},
        {"on foo\non bar\nend foo\n", "166,"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseOne(c.script), nullptr) << c.script;
        std::string errors = parseErrors();
        // rfind with position 0 looks at the start of the text alone, so this checks the first
        // entry of the list and not an entry further down.
        EXPECT_EQ(errors.rfind(c.firstError, 0), 0u) << c.script << " gave " << errors;
        // The specific error comes first, and an entry with code 165 must follow on a later line.
        // The leading line break in the pattern keeps it from matching the first entry.
        EXPECT_NE(errors.find("\n165,"), std::string::npos) << c.script << " gave " << errors;
    }
}

TEST_F(ScriptHandlerTest, HeaderPartsAndLines) {
    KvScriptHandler *handler = parseOne("\n\non Log a, @b\n  beep\n  doThat\nEND LOG\n");
    ASSERT_NE(handler, nullptr) << parseErrors();
    EXPECT_EQ(TextOf(handler->getName()), "Log");
    EXPECT_EQ(handler->getFirstLine(), 3);
    EXPECT_EQ(handler->getLastLine(), 6);
    ASSERT_EQ(handler->getParameterCount(), 2u);
    // The name is stored without its "@"; that mark survives as the by-reference flag checked
    // below.
    EXPECT_EQ(TextOf(handler->getParameterName(1)), "b");
    EXPECT_FALSE(handler->isParameterByReference(0));
    EXPECT_TRUE(handler->isParameterByReference(1));
    // Nothing is declared in the body, so the one local is the implicit "it".
    EXPECT_EQ(handler->getLocalCount(), 1u);
    int statements = 0;
    for (KvStatementNode *s = handler->getStatements(); s != nullptr; s = s->next)
        statements += 1;
    EXPECT_GE(statements, 2);
}

TEST_F(ScriptHandlerTest, KeyParameterOfPropertyHandlers) {
    KvScriptHandler *handler = parseOne("setprop size[key] newValue\nend size\n", kKvHandlerKindSetProp);
    ASSERT_NE(handler, nullptr) << parseErrors();
    EXPECT_TRUE(handler->hasKeyParameter());
    // The key in brackets is an ordinary parameter at index 0, with newValue after it at index 1,
    // hence two in all.
    EXPECT_EQ(handler->getParameterCount(), 2u);
    EXPECT_EQ(TextOf(handler->getParameterName(0)), "key");
}

TEST_F(ScriptHandlerTest, ParameterNamedItTakesThePlaceOfTheLocal) {
    KvScriptHandler *handler = parseOne("on foo it\nend foo\n");
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getLocalCount(), 0u);
}

TEST_F(ScriptHandlerTest, ExtraParametersAreKeptForParam) {
    KvScriptHandler *handler = parseOne("on foo a\nend foo\n");
    ASSERT_NE(handler, nullptr);
    std::vector<std::string> seen;
    // The statement runs inside the activation, the one time parameters and locals can be read
    // with their bound values. It records the count, then the values at 0 to 4, then local 0.
    handler->appendStatement(new RecordingStatement("body", kKvEngineStatusNormal, [&](KvExecutionContext &) {
        seen.push_back(std::to_string(handler->getParamCount()));
        for (uint32_t i = 0; i <= 4; i++)
            seen.push_back(TextOf(handler->getParameter(i)));
        seen.push_back(TextOf(handler->getLocal(0)));
    }));
    EXPECT_EQ(run(handler, {"x", "y", "z"}), kKvEngineStatusNormal);
    // Index 0 is the handler's name, 1 to 3 are the passed values although the header declares
    // just one, and 4 lies past the end and reads as empty. The last entry is "it", empty at the
    // start of a run.
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "foo", "x", "y", "z", "", ""}));
    seen.clear();
    EXPECT_EQ(run(handler, {}), kKvEngineStatusNormal);
    // With nothing passed the declared parameter still exists and reads as empty, but the count is
    // 0: it counts values passed, not names declared.
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "foo", "", "", "", "", ""}));
}

TEST_F(ScriptHandlerTest, GetPropWithoutKeyBindsFromTheSecondParameter) {
    KvScriptHandler *handler = parseOne("getprop size v\nend size\n", kKvHandlerKindGetProp);
    ASSERT_NE(handler, nullptr);
    std::string first;
    handler->appendStatement(new RecordingStatement(
        "body", kKvEngineStatusNormal, [&](KvExecutionContext &) { first = TextOf(handler->getParameter(1)); }));
    // Two values are passed while the header names one. Since it has no bracketed key, the first
    // value is skipped and v, read as parameter 1, gets "value".
    run(handler, {"key", "value"});
    EXPECT_EQ(first, "value");
}

TEST_F(ScriptHandlerTest, ByReferenceParameterWithoutAVariableFails) {
    KvScriptHandler *handler = parseOne("\non foo @a\nend foo\n");
    ASSERT_NE(handler, nullptr);
    handler->appendStatement(new RecordingStatement("body", kKvEngineStatusNormal));
    // A plain value has no variable behind it to refer to, so binding to "@a" fails. The same
    // holds when no value is passed at all.
    EXPECT_EQ(run(handler, {"x"}), kKvEngineStatusError);
    EXPECT_EQ(run(handler, {}), kKvEngineStatusError);
    // The empty log shows that binding fails before the first statement is executed.
    EXPECT_TRUE(TestLog().empty());
    EXPECT_EQ(executionErrors(), "242,1,1,foo\n242,1,1,foo");
}

TEST_F(ScriptHandlerTest, RecursiveActivationsKeepTheirOwnParameters) {
    KvScriptHandler *handler = parseOne("on foo a\nend foo\n");
    ASSERT_NE(handler, nullptr);
    std::vector<std::string> seen;
    bool nested = false;
    handler->appendStatement(new RecordingStatement("body", kKvEngineStatusNormal, [&](KvExecutionContext &) {
        // The flag stops the recursion after one level; without it the body would call itself for
        // ever.
        if (!nested) {
            nested = true;
            EXPECT_EQ(handler->getActivationDepth(), 1);
            run(handler, {"inner"});
        }
        seen.push_back(TextOf(handler->getParameter(1)));
    }));
    run(handler, {"outer"});
    // The inner run finishes first and records "inner". The outer body then reads its own
    // parameter, which must again be "outer", so leaving an activation has to restore the one
    // below it.
    EXPECT_EQ(seen, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_FALSE(handler->isRunning());
}

TEST_F(ScriptHandlerTest, FinalStatusMapping) {
    const struct {
        uint32_t statementStatus;
        KvEngineStatus handlerStatus;
        // Says that the second statement must not run, which leaves one log entry instead of two.
        bool stopsAtOnce;
        bool error;
    } cases[] = {
        {kKvEngineStatusNormal, kKvEngineStatusNormal, false, false},
        {kKvEngineStatusExitHandler, kKvEngineStatusNormal, true, false},
        {kKvEngineStatusBreak, kKvEngineStatusNormal, true, false},
        {kKvEngineStatusReturnHandler, kKvEngineStatusNormal, true, false},
        {kKvEngineStatusPass, kKvEngineStatusPass, true, false},
        {kKvEngineStatusPassAll, kKvEngineStatusPassAll, true, false},
        {kKvEngineStatusNotHandled, kKvEngineStatusNotHandled, true, false},
        {kKvEngineStatusError, kKvEngineStatusError, true, true},
        {kKvEngineStatusNextRepeat, kKvEngineStatusError, true, true},
        {kKvEngineStatusExitRepeat, kKvEngineStatusError, true, true},
    };
    for (const auto &c : cases) {
        KvScriptHandler *handler = parseOne("on foo\nend foo\n");
        ASSERT_NE(handler, nullptr);
        auto *first = new RecordingStatement("first", c.statementStatus);
        // A position of its own for the failing statement, so that the expected "241,2,3,foo"
        // proves the error is reported at the statement and not at the header.
        first->line = 2;
        first->column = 3;
        handler->appendStatement(first);
        handler->appendStatement(new RecordingStatement("second", kKvEngineStatusNormal));
        // The log, the error list and the passed flag are globals shared by the rounds of this
        // loop. Left over from an earlier case they would spoil the size and text compared below.
        TestLog().clear();
        g_executionErrors->clear();
        g_handlerPassed = false;
        EXPECT_EQ(run(handler, {}), c.handlerStatus) << c.statementStatus;
        // A normal status lets both statements run; the other statuses end the handler after the
        // first, even those that map back to normal.
        EXPECT_EQ(TestLog().size(), c.stopsAtOnce ? 1u : 2u) << c.statementStatus;
        EXPECT_EQ(executionErrors(), c.error ? "241,2,3,foo" : "") << c.statementStatus;
        // Pass sets the flag, PassAll does not, although both are handed on to the caller
        // unchanged.
        EXPECT_EQ(g_handlerPassed, c.statementStatus == kKvEngineStatusPass) << c.statementStatus;
    }
}

TEST_F(ScriptHandlerTest, AbortEndsAFailingRunAsHandled) {
    KvScriptHandler *handler = parseOne("on foo\nend foo\n");
    ASSERT_NE(handler, nullptr);
    // The statement fails and requests an abort in the same step. The abort wins, and the run ends
    // as normal instead of as an error.
    handler->appendStatement(new RecordingStatement("fails", kKvEngineStatusError,
                                                    [](KvExecutionContext &) { g_abortRequested = true; }));
    EXPECT_EQ(run(handler, {}), kKvEngineStatusNormal);
    // The flag is global and would otherwise turn failures in later tests into normal ends.
    g_abortRequested = false;
}

TEST_F(ScriptHandlerTest, ListsParametersAndLocals) {
    KvScriptHandler *handler = parseOne("on foo a, b\nend foo\n");
    ASSERT_NE(handler, nullptr);
    KvAutoString list;
    ASSERT_TRUE(handler->listVariables(list.OutRef()));
    // Parameters stand on the first line and locals on the second, with the implicit "it" among
    // the locals.
    EXPECT_EQ(TextOf(list), "a,b\nit");
}

} // namespace
