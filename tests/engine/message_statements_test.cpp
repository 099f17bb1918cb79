// Sending messages from scripts (send, call, send in time, dispatch), text
// run as statements (do), quit, wait, front and back scripts, library
// stacks and the message lock: through handlers parsed from script text,
// and through the exec operations where no statement reaches them yet.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/core/dispatcher.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_number.h"
#include "tests/support/script_object_support.h"

namespace {

// Time in seconds reported by TestClock. No test here advances it, so due times can be computed
// exactly: a message queued with a delay of 0.5 is expected at 100.5.
double g_testNow = 100.0;
double TestClock() { return g_testNow; }

// A display device that records its waits instead of waiting.
class RecordingScreen : public KvScreen {
public:
    RecordingScreen() : KvScreen(TestClock) {}
    // Returns at once, so tests that wait take no real time. The duration is stored before onWait
    // runs, so the callback already sees the current wait counted in waits. The returned
    // abortWaits plays the part of a wait cut short: when it is true, the wait operation reports
    // error 624.
    bool wait(double duration, bool dispatching, bool anyEvent) override {
        waits.push_back(duration);
        lastDispatching = dispatching;
        lastAnyEvent = anyEvent;
        if (onWait)
            onWait();
        return abortWaits;
    }
    // Stands in for polling the keyboard, so a test can hold the abort key down by setting
    // abortKey.
    bool getAbortKey() override { return abortKey; }

    std::vector<double> waits;
    bool lastDispatching = false;
    bool lastAnyEvent = false;
    bool abortWaits = false;
    bool abortKey = false;
    // Optional hook run inside a wait, letting a test change script state while an operation is
    // waiting. It is empty by default and is tested before the call, because calling an empty
    // std::function throws.
    std::function<void()> onWait;
};

// Reduces an error list, one record per line, to the text before the first comma of each record:
// "529,0,0,foo" becomes "529". Order is kept. Each record must contain a comma, because the search
// for it is not limited to the current line. Empty input gives an empty vector.
std::vector<std::string> CodesOf(const std::string &errors) {
    std::vector<std::string> codes;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        // The last record may lack a newline. Taking the end of the string then moves start to
        // size + 1, which still ends the loop.
        if (end == std::string::npos)
            end = errors.size();
        codes.push_back(errors.substr(start, errors.find(',', start) - start));
        start = end + 1;
    }
    return codes;
}

class MessageStatementsTest : public ObjectModelTest {
protected:
    // Builds two separate stacks under one dispatcher, each with one button. Tests can then send
    // from button in stack to other in otherStack and see whether the default stack and target
    // change on the way. The base fixture goes first, and g_screen points at the recording screen
    // so that waits and pending messages land there.
    void SetUp() override {
        ObjectModelTest::SetUp();
        g_screen = &screen;
        stack = new ScriptObject(kKvObjectTypeStack, "Main", &dispatcher);
        button = new ScriptObject(kKvObjectTypeButton, "b", stack);
        otherStack = new ScriptObject(kKvObjectTypeStack, "Other", &dispatcher);
        other = new ScriptObject(kKvObjectTypeButton, "c", otherStack);
        button->setId(1003);
        other->setId(1004);
    }
    // The buttons are deleted before the stacks that own them, and the base fixture is torn down
    // last. The globals are process-wide, so a quit or a target left by one test would otherwise
    // show up in the next.
    void TearDown() override {
        delete other;
        delete otherStack;
        delete button;
        delete stack;
        g_screen = nullptr;
        g_quitFlag = false;
        g_exitCode = 0;
        g_executionContextStackDepth = 0;
        KvObjectHandleClear(g_messageTarget);
        ObjectModelTest::TearDown();
    }

    // Runs the handler "test" of the object as a message.
    KvEngineStatus run(KvObject *object, const char *message = "test") {
        KvAuto<KvNameRef> name(TestName(message));
        return KvObject::message(object, name, nullptr, true, true, false);
    }

    // The handler's parameters and the state around it, logged when it runs.
    static void Record(ScriptObject *object, const char *handler, const char *label,
                       uint32_t status = kKvEngineStatusNormal) {
        // The callback runs long after this function has returned, so it captures the label as its
        // own string copy.
        std::string prefix = label;
        // The statement is attached to a handler that the object's script already defines, so
        // callers set the script first and call Record afterwards.
        object->addStatement(kKvHandlerKindMessage, handler,
                             new RecordingStatement(label, status, [prefix](KvExecutionContext &context) {
                                 std::string entry = prefix + ":";
                                 // Parameters are numbered from 1, and the separator goes in front
                                 // of the second and later ones. A label "foo" with the parameters
                                 // 2 and "a,b" gives "foo:2|a,b".
                                 for (uint32_t i = 1; i <= context.handler->getParamCount(); i++)
                                     entry += (i > 1 ? "|" : "") + TextOf(context.handler->getParameter(i));
                                 // RecordingStatement has already logged the bare label when the
                                 // callback runs, so the last entry is overwritten instead of a
                                 // second one being added.
                                 TestLog().back() = entry;
                             }));
    }

    // "it" of the handler running in the context.
    static std::string ItOf(KvExecutionContext &context) {
        // Evaluating the node of "it" gives a tagged value, which may not be a value object yet.
        // It is converted to one before its text is taken, and the holder releases the converted
        // value.
        KvTaggedValue value = KvTaggedValueNone();
        context.itReferenceNode()->eval(context, value);
        KvAutoValue text;
        context.makeValueFromTaggedValue(value.kind, value.slot, text.OutRef());
        return TextOf(text);
    }

    // Sets up a context bound to button, with null for the two remaining arguments, so that an
    // exec operation can be called directly without a running handler. Tests call it on a
    // zero-initialized context before handing that context to an operation.
    void freeContext(KvExecutionContext &r_context) { KvExecutionContextInit(r_context, button, nullptr, nullptr); }

    RecordingScreen screen;
    TestDispatcher dispatcher;
    ScriptObject *stack = nullptr;
    ScriptObject *button = nullptr;
    ScriptObject *otherStack = nullptr;
    ScriptObject *other = nullptr;
};

// --- splitting the message text ----------------------------------------------

TEST_F(MessageStatementsTest, MessageTextSplitsAtCommasOutsideQuotes) {
    // The name ends at the first space or tab, and each piece between commas is evaluated as an
    // expression: "1+1" becomes "2". A piece that does not evaluate is kept as written, as with "a
    // b" and "4 div 0". An empty piece stays as an empty parameter, so "1,,3" has three. An
    // unclosed quote hides the commas after it, so "\"a,b" remains one piece.
    struct Case {
        const char *text;
        const char *name;
        std::vector<std::string> parameters;
    } cases[] = {
        {"foo", "foo", {}},
        {"foo 1+1,\"a,b\"", "foo", {"2", "a,b"}},
        {"bar\t5", "bar", {"5"}},
        {"foo 1,,3", "foo", {"1", "", "3"}},
        {"foo a b", "foo", {"a b"}},
        {"foo \"a,b", "foo", {"\"a,b"}},
        {"foo 2*3,\"x\" & \"y\",4 div 0", "foo", {"6", "xy", "4 div 0"}},
    };
    for (const Case &c : cases) {
        KvExecutionContext context{};
        freeContext(context);
        KvAutoString text(TestString(c.text));
        KvAutoName name;
        KvMessageParameter *parameters = nullptr;
        ASSERT_TRUE(KvEngineSplitMessage(context, text, name.OutRef(), parameters)) << c.text;
        EXPECT_EQ(TextOf(name), c.name) << c.text;
        std::vector<std::string> values;
        // The parameters come back as a linked list in the order in which they were written.
        for (KvMessageParameter *p = parameters; p != nullptr; p = p->next)
            values.push_back(TextOf(p->value));
        EXPECT_EQ(values, c.parameters) << c.text;
        EXPECT_EQ(context.status, kKvEngineStatusNormal) << c.text;
        // The list belongs to the caller once the split succeeds, so it has to be freed here for
        // every case.
        KvMessageParameterListFree(parameters);
    }
    // The cases whose pieces fail to evaluate must leave nothing in the global error lists either.
    // A leftover record there would surface later as an error of some unrelated statement.
    EXPECT_TRUE(g_executionErrors->isEmpty());
    EXPECT_TRUE(g_parseErrors->isEmpty());
}

// --- send and call -----------------------------------------------------------

TEST_F(MessageStatementsTest, SendAndCallDeliverTheParametersToTheTarget) {
    // The quote constants build the message text foo 1+1,"a,b", whose quoted comma must survive as
    // part of the second parameter. The call has no target clause, so it goes to the object that
    // runs the script, here button.
    button->setScript("on test\n"
                      "  send \"foo 1+1,\" & quote & \"a,b\" & quote to me\n"
                      "  call \"foo 7\"\n"
                      "end test\n"
                      "on foo\nend foo\n");
    Record(button, "foo", "foo");
    EXPECT_EQ(run(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"foo:2|a,b", "foo:7"}));
}

TEST_F(MessageStatementsTest, SendSwitchesDefaultStackAndTargetWhileCallKeepsThem) {
    other->setScript("on foo\nend foo\n");
    // Two entries are added per delivered message: the default stack, then the message target,
    // both as seen from inside the handler.
    std::vector<KvObject *> seen;
    other->addStatement(kKvHandlerKindMessage, "foo",
                        new RecordingStatement("foo", kKvEngineStatusNormal, [&seen](KvExecutionContext &) {
                            seen.push_back(KvObjectHandleGet(g_defaultStack));
                            seen.push_back(KvObjectHandleGet(g_messageTarget));
                        }));
    // The starting state differs from what a message to other would set, so a switch and a
    // non-switch can be told apart.
    KvObjectHandleAssign(g_defaultStack, stack);
    KvMessageTargetState saved = KvMessageTargetSet(button, 0);
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString text(TestString("foo"));
    KvEngineExecSend(context, text, other);
    KvEngineExecCall(context, text, other);
    // The first pair comes from send: the default stack is now the stack that owns the target, and
    // the target is other. The second pair comes from call, and still shows the stack and button
    // set up above.
    EXPECT_EQ(seen, (std::vector<KvObject *>{otherStack, other, stack, button}));
    // The switch made by send lasts only while the message is delivered; the previous default
    // stack is back afterwards.
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), stack);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    KvMessageTargetRestore(saved);
}

TEST_F(MessageStatementsTest, AnUnhandledMessageRunsAsAStatementInTheTarget) {
    KvExecutionContext context{};
    freeContext(context);
    // The object has no script, so nothing handles a message named quit. The whole text is then
    // executed as a statement, and the exit code 4 shows that its argument was evaluated too.
    KvAutoString text(TestString("quit 4"));
    KvEngineExecSend(context, text, other);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_TRUE(g_quitFlag);
    EXPECT_EQ(g_exitCode, 4);
}

TEST_F(MessageStatementsTest, APrivateHandlerCannotBeReachedBySendOrCall) {
    other->setScript("private command foo\nend foo\n");
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString text(TestString("foo"));
    KvEngineExecCall(context, text, other);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    // The record holds the code 529, a line and column of 0, since the operation was called
    // without a script statement, and the message name.
    EXPECT_EQ(executionErrors(), "529,0,0,foo");
}

TEST_F(MessageStatementsTest, SendingRunsWithMessagesUnlockedAndRestoresTheLock) {
    other->setScript("on foo\nend foo\n");
    // Starts as the opposite of the expected value, so a handler that never ran cannot make the
    // test pass.
    bool lockedInside = true;
    other->addStatement(kKvHandlerKindMessage, "foo",
                        new RecordingStatement("foo", kKvEngineStatusNormal,
                                               [&lockedInside](KvExecutionContext &) { lockedInside = g_lockMessages; }));
    KvExecutionContext context{};
    freeContext(context);
    KvEngineExecLockMessages(context);
    KvAutoString text(TestString("foo"));
    KvEngineExecSend(context, text, other);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"foo"}));
    EXPECT_FALSE(lockedInside);
    EXPECT_TRUE(g_lockMessages);
    // The lock is in force again after the send: the same handler, reached as an ordinary message,
    // is now skipped and the result is not handled.
    EXPECT_EQ(run(other, "foo"), kKvEngineStatusNotHandled);
    // The lock is global state, so it is released before the test ends.
    KvEngineExecUnlockMessages(context);
    EXPECT_FALSE(g_lockMessages);
}

TEST_F(MessageStatementsTest, SendScriptRunsTheTextInTheTarget) {
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString text(TestString("quit 6"));
    KvEngineExecSendScript(context, text, other);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_EQ(g_exitCode, 6);
}

// --- send in time and cancel --------------------------------------------------

TEST_F(MessageStatementsTest, SendInTimeQueuesTheMessageAndAnswersItsId) {
    // The delay is converted to seconds by its unit. Without a unit the number counts ticks, 60 to
    // the second, so "in 2" is 2/60 and "30 ticks" is 0.5. The call form with an "in" clause is
    // queued in the same way as send.
    struct Case {
        const char *statement;
        double delay;
    } cases[] = {
        {"send \"foo 1+2\" to me in 500 milliseconds", 0.5},
        {"send \"foo\" to me in 2", 2.0 / 60.0},
        {"send \"foo\" to me in 3 seconds", 3.0},
        {"call \"foo\" of me in 1 sec", 1.0},
        {"send \"foo\" to me in 30 ticks", 0.5},
    };
    for (const Case &c : cases) {
        std::string script = std::string("on test\n") + c.statement + "\nend test\n";
        button->setScript(script.c_str());
        ASSERT_EQ(run(button), kKvEngineStatusNormal) << c.statement << "\n" << executionErrors() << parseErrors();
        KvPendingMessageList &pending = screen.getPendingMessages();
        ASSERT_EQ(pending.count(), 1u) << c.statement;
        const KvPendingMessage &entry = pending.at(0);
        // The entry stores an absolute due time, the clock reading plus the delay, and not the
        // delay itself.
        EXPECT_NEAR(entry.time, g_testNow + c.delay, 1e-9) << c.statement;
        EXPECT_EQ(KvObjectHandleGet(entry.object), button);
        // The message text has already been split: the stored name is "foo" even where the
        // statement said "foo 1+2".
        EXPECT_EQ(TextOf(entry.message), "foo");
        // The id is handed to the script through the result, which is how a script can name the
        // message when it wants to cancel it.
        EXPECT_EQ(TextOf(KvEngineResultGet()), std::to_string(entry.id)) << c.statement;
        // Emptied so that the next case again finds exactly one entry, at index 0.
        pending.clear();
    }
    // Parameters are evaluated when the message is queued and not when it is delivered: 1+2 is
    // already stored as "3". The unquoted x names nothing else here and evaluates to its own name.
    button->setScript("on test\nsend \"foo 1+2,x\" to me in 1\nend test\n");
    ASSERT_EQ(run(button), kKvEngineStatusNormal);
    const KvPendingMessage &entry = screen.getPendingMessages().at(0);
    ASSERT_NE(entry.parameters, nullptr);
    EXPECT_EQ(TextOf(entry.parameters->value), "3");
    ASSERT_NE(entry.parameters->next, nullptr);
    EXPECT_EQ(TextOf(entry.parameters->next->value), "x");
}

TEST_F(MessageStatementsTest, AnInClauseWithoutATargetIsNoDelay) {
    // The delay is read only as part of a target clause. The script is parsed and its tree
    // inspected, without being run.
    button->setScript("on test\nsend \"foo\" in 5\nend test\n");
    button->parseScript(false, true);
    KvAuto<KvNameRef> name(TestName("test"));
    KvScriptHandler *handler = button->findHandler(kKvHandlerKindMessage, name);
    ASSERT_NE(handler, nullptr);
    // The cast holds because the send is the first and only statement of the handler.
    auto *send = static_cast<KvSendStatement *>(handler->getStatements());
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->target, nullptr);
    EXPECT_EQ(send->delayOrProgram, nullptr);
}

TEST_F(MessageStatementsTest, CancelRemovesThePendingMessageById) {
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString text(TestString("foo"));
    // Even a delay of 0 puts the message in the pending list instead of delivering it at once.
    KvEngineExecSendInTime(context, text, other, 0, kKvTimeUnitTicks);
    KvEngineExecSendInTime(context, text, other, 0, kKvTimeUnitTicks);
    ASSERT_EQ(screen.getPendingMessages().count(), 2u);
    uint32_t first = screen.getPendingMessages().at(0).id;
    // Id 0 and an id that is not in the list are ignored and leave both entries in place.
    KvEngineExecCancelMessage(context, 0);
    KvEngineExecCancelMessage(context, 9999);
    EXPECT_EQ(screen.getPendingMessages().count(), 2u);
    KvEngineExecCancelMessage(context, first);
    ASSERT_EQ(screen.getPendingMessages().count(), 1u);
    // Both entries have the same message and target, so the id is what tells which one was
    // removed.
    EXPECT_NE(screen.getPendingMessages().at(0).id, first);
}

TEST_F(MessageStatementsTest, AFullPendingListRefusesWithTheMessageName) {
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString text(TestString("foo"));
    // The bound is inclusive, so the loop queues limit + 1 messages, all of them accepted. The
    // list refuses once its count is above the limit, and the message after these is the first to
    // fail.
    for (uint32_t i = 0; i <= kKvPendingMessageLimit; i++)
        KvEngineExecSendInTime(context, text, other, 1, kKvTimeUnitSeconds);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    KvEngineExecSendInTime(context, text, other, 1, kKvTimeUnitSeconds);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(executionErrors(), "807,0,0,foo");
    // The refused message must not have been added.
    EXPECT_EQ(screen.getPendingMessages().count(), kKvPendingMessageLimit + 1);
}

// --- dispatch ----------------------------------------------------------------

TEST_F(MessageStatementsTest, DispatchReportsInItWhetherTheMessageWasHandled) {
    // A handler that ends with the pass status gives "passed" instead of "handled". The handler
    // kind matters as well: a plain dispatch does not find a function handler, while "dispatch
    // function" does.
    struct Case {
        const char *script;
        bool handlerPasses;
        const char *expected;
    } cases[] = {
        {"on test\ndispatch \"foo\"\nend test\non foo\nend foo\n", false, "handled"},
        {"on test\ndispatch \"foo\"\nend test\non foo\nend foo\n", true, "passed"},
        {"on test\ndispatch \"foo\"\nend test\n", false, "unhandled"},
        {"on test\ndispatch \"foo\"\nend test\nfunction foo\nend foo\n", false, "unhandled"},
        {"on test\ndispatch function \"foo\"\nend test\nfunction foo\nend foo\n", false, "handled"},
    };
    for (const Case &c : cases) {
        other->setScript(c.script);
        if (c.handlerPasses)
            other->addStatement(kKvHandlerKindMessage, "foo", new RecordingStatement("pass", kKvEngineStatusPass));
        // A marker that dispatch never produces, so a test handler that did not reach its last
        // statement is not mistaken for a result.
        std::string it = "<not run>";
        // An added statement runs after those from the script, so this one reads "it" once the
        // dispatch has set it. The reference to the local string is good because the handler runs
        // within the same round of the loop.
        other->addStatement(kKvHandlerKindMessage, "test",
                            new RecordingStatement("it", kKvEngineStatusNormal,
                                                   [&it](KvExecutionContext &context) { it = ItOf(context); }));
        // An unhandled dispatch is an ordinary outcome and not an error, unlike a call that finds
        // no handler.
        EXPECT_EQ(run(other), kKvEngineStatusNormal) << c.script << executionErrors();
        EXPECT_EQ(it, c.expected) << c.script;
    }
}

TEST_F(MessageStatementsTest, DispatchPassesItsParametersToTheTarget) {
    // The expressions after "with" are evaluated separately and passed as values, so 1 + 1 arrives
    // as "2". No message text is split here.
    button->setScript("on test\ndispatch \"foo\" to me with 1 + 1, \"x\"\nend test\non foo\nend foo\n");
    Record(button, "foo", "foo");
    EXPECT_EQ(run(button), kKvEngineStatusNormal) << executionErrors();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"foo:2|x"}));
}

TEST_F(MessageStatementsTest, DispatchWithTheAbortKeyFails) {
    // With the key reported as down, the dispatch fails with error 240.
    screen.abortKey = true;
    KvExecutionContext context{};
    freeContext(context);
    KvAuto<KvNameRef> name(TestName("foo"));
    KvEngineExecDispatch(context, kKvDispatchCommand, name, other, nullptr);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(CodesOf(executionErrors()), (std::vector<std::string>{"240"}));
}

// --- do ----------------------------------------------------------------------

TEST_F(MessageStatementsTest, DoRunsTheTextAsStatements) {
    // The expression builds two lines, the first being send "foo 5" to me and the second quit 2.
    // Both have to run in order: the logged parameter shows the first one ran, and the exit code
    // shows the second.
    button->setScript("on test\ndo \"send \" & quote & \"foo 5\" & quote & \" to me\" & return & \"quit 2\"\nend test\n"
                      "on foo\nend foo\n");
    Record(button, "foo", "foo");
    EXPECT_EQ(run(button), kKvEngineStatusNormal) << executionErrors();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"foo:5"}));
    EXPECT_EQ(g_exitCode, 2);
}

TEST_F(MessageStatementsTest, DoTextErrorsCarryTheirCodesAtTheStatement) {
    // The codes are listed with those from the parse errors first and those from the execution
    // errors after them. Text may thus fail with several codes, as a lone "send" does with 114,
    // 369 and 161.
    struct Case {
        const char *text;
        std::vector<std::string> codes;
    } cases[] = {
        {"1 + 2", {"166"}},
        {"end foo", {"167"}},
        {"send", {"114", "369", "161"}},
        {"include \"x\"", {"732", "162"}},
        {"require \"x\"", {"735", "162"}},
        {"dispatch \"x\" with", {"479", "161"}},
    };
    for (const Case &c : cases) {
        // Both lists are global and keep their records, so they are emptied before each case.
        g_executionErrors->clear();
        g_parseErrors->clear();
        KvExecutionContext context{};
        freeContext(context);
        KvAutoString text(TestString(c.text));
        // The last two arguments are the line and column of the do statement itself, which is
        // where a failure of its text is to be reported.
        KvEngineExecDo(context, text, 7, 3);
        EXPECT_EQ(context.status, kKvEngineStatusError) << c.text;
        std::vector<std::string> codes = CodesOf(parseErrors());
        for (const std::string &code : CodesOf(executionErrors()))
            codes.push_back(code);
        EXPECT_EQ(codes, c.codes) << c.text;
        uint16_t line = 0, column = 0;
        g_executionErrors->getPosition(line, column);
        if (c.codes.size() == 1) {
            EXPECT_EQ(line, 7) << c.text;
        }
    }
}

TEST_F(MessageStatementsTest, DoOfEmptyTextDoesNothing) {
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString text(TestString(""));
    KvEngineExecDo(context, text, 1, 1);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_TRUE(g_executionErrors->isEmpty());
}

TEST_F(MessageStatementsTest, DoInCallerNeedsACaller) {
    button->setScript("on test\ndo \"quit 1\" in caller\nend test\n");
    // The handler is started directly by the test, so there is no calling handler whose context
    // could be used.
    EXPECT_EQ(run(button), kKvEngineStatusError);
    // Further codes may follow as the error travels up, so the comparison takes the first.
    EXPECT_EQ(CodesOf(executionErrors())[0], "778");
    EXPECT_FALSE(g_quitFlag);
    // The context stack must be balanced on the failing path as well, or later handlers would see
    // a caller that does not exist.
    EXPECT_EQ(g_executionContextStackDepth, 0);
}

TEST_F(MessageStatementsTest, DoInCallerRunsInTheCallersContext) {
    // test calls foo; foo's do runs a dispatch whose "it" lands in test.
    button->setScript("on test\ncall \"foo\"\nend test\n"
                      "on foo\ndo \"dispatch \" & quote & \"nobody\" & quote in caller\nend foo\n");
    std::string testIt;
    std::string fooIt;
    // These statements follow the script's own, so foo reads its "it" after the do has finished,
    // and test reads its own after the call has returned.
    button->addStatement(kKvHandlerKindMessage, "foo",
                         new RecordingStatement("foo", kKvEngineStatusNormal,
                                                [&fooIt](KvExecutionContext &context) { fooIt = ItOf(context); }));
    button->addStatement(kKvHandlerKindMessage, "test",
                         new RecordingStatement("test", kKvEngineStatusNormal,
                                                [&testIt](KvExecutionContext &context) { testIt = ItOf(context); }));
    EXPECT_EQ(run(button), kKvEngineStatusNormal) << executionErrors();
    // No object handles "nobody", so the dispatch answers "unhandled", and the answer is stored in
    // the "it" of test.
    EXPECT_EQ(testIt, "unhandled");
    // The "it" of foo stays untouched although foo executed the do.
    EXPECT_EQ(fooIt, "");
}

TEST_F(MessageStatementsTest, DoFormsWithoutAHostHereFail) {
    // These forms parse without complaint and fail when the statement runs, each with its own
    // code.
    struct Case {
        const char *statement;
        const char *code;
    } cases[] = {
        {"do \"x\" in browser", "702"},
        {"do \"x\" in me", "881"},
        {"do \"x\" as \"sh\"", "697"},
    };
    // The mask is global: one more bit is set for the loop, and the saved value goes back
    // afterwards.
    uint32_t savedSecurity = g_securityDisabled;
    g_securityDisabled |= 1u << 8;
    for (const Case &c : cases) {
        g_executionErrors->clear();
        std::string script = std::string("on test\n") + c.statement + "\nend test\n";
        button->setScript(script.c_str());
        EXPECT_EQ(run(button), kKvEngineStatusError) << c.statement;
        std::vector<std::string> codes = CodesOf(executionErrors());
        ASSERT_FALSE(codes.empty()) << c.statement;
        EXPECT_EQ(codes[0], c.code) << c.statement;
    }
    g_securityDisabled = savedSecurity;
}

// --- log -----------------------------------------------------------------------

TEST_F(MessageStatementsTest, LogCallsTheHandlerTheSettingNames) {
    // The saved pointer is kept without taking a new reference. Each name made by this test is
    // therefore released before the setting is overwritten, and the original goes back at the end.
    KvNameRef savedLog = g_logMessage;
    g_logMessage = TestName("");
    // Nothing is evaluated while the setting is empty: the call would fail.
    button->setScript("on test\nlog missing()\nend test\n");
    EXPECT_EQ(run(button), kKvEngineStatusNormal) << executionErrors();
    KvValueRelease(g_logMessage);

    g_logMessage = TestName("myLog");
    // The arguments of log are evaluated and become the parameters of the named handler, so myLog
    // receives 2 and "x".
    button->setScript("on test\nlog 1 + 1, \"x\"\nend test\non myLog\nend myLog\n");
    Record(button, "myLog", "myLog");
    EXPECT_EQ(run(button), kKvEngineStatusNormal) << executionErrors();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"myLog:2|x"}));
    KvValueRelease(g_logMessage);
    g_logMessage = savedLog;
}

// --- parsing -----------------------------------------------------------------

TEST_F(MessageStatementsTest, MalformedStatementsGiveTheirParseErrors) {
    // The codes tell apart what is missing: 369 is a send or call without a message, 371 a missing
    // target, also after "program", and 392 a missing delay.
    struct Case {
        const char *statement;
        const char *code;
    } cases[] = {
        {"send", "369"},
        {"send \"x\" to", "371"},
        {"send \"x\" to me in", "392"},
        {"send \"x\" to program", "371"},
        {"send \"x\" to program \"p\" with", "370"},
        {"call", "369"},
        {"dispatch", "478"},
        {"dispatch \"x\" to", "480"},
        {"dispatch \"x\" with", "479"},
        {"do", "83"},
        {"do \"x\" in", "481"},
        {"do \"x\" as", "84"},
        {"include", "514"},
        {"require", "514"},
        {"assert", "538"},
    };
    for (const Case &c : cases) {
        g_parseErrors->clear();
        std::string script = std::string("on test\n") + c.statement + "\nend test\n";
        button->setScript(script.c_str());
        // Parsing alone must fail; no handler is run in this test.
        EXPECT_FALSE(button->parseScript(false, true)) << c.statement;
        // An operand's own error comes first, then the statement's.
        std::vector<std::string> codes = CodesOf(parseErrors());
        EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << c.statement << "\n" << parseErrors();
    }
}

TEST_F(MessageStatementsTest, StatementsParseTheirForms) {
    // Each check casts the first statement of the parsed handler to the node type that its
    // statement text produces, so the text and the cast have to be changed together. For assert,
    // the word true alone is the expression and gives the plain form. Followed by another
    // expression, it selects the form instead.
    struct Case {
        const char *statement;
        std::function<void(KvStatementNode *)> check;
    } cases[] = {
        {"send script \"quit\" to me",
         [](KvStatementNode *node) {
             auto *send = static_cast<KvSendStatement *>(node);
             EXPECT_EQ(send->isScript, 1);
             EXPECT_NE(send->target, nullptr);
         }},
        {"send script to me",
         [](KvStatementNode *node) {
             auto *send = static_cast<KvSendStatement *>(node);
             // With no expression between "script" and "to", the word is taken as the message
             // itself and not as the keyword.
             EXPECT_EQ(send->isScript, 0);
         }},
        {"send \"a\" to program \"Finder\" without reply",
         [](KvStatementNode *node) {
             auto *send = static_cast<KvSendStatement *>(node);
             EXPECT_EQ(send->toProgram, 1);
             EXPECT_EQ(send->wantReply, 0);
         }},
        {"call \"a\" of me in 5 milliseconds",
         [](KvStatementNode *node) {
             auto *call = static_cast<KvSendStatement *>(node);
             EXPECT_EQ(call->isSend, 0);
             EXPECT_EQ(call->delayUnits, kKvTimeUnitMilliseconds);
         }},
        {"dispatch function \"f\" to me with 1, 2",
         [](KvStatementNode *node) {
             auto *dispatch = static_cast<KvDispatchStatement *>(node);
             // The function bit is masked out, so other flags in the same field do not affect the
             // comparison.
             EXPECT_EQ(dispatch->flags & kKvDispatchFlagFunction, kKvDispatchFlagFunction);
             EXPECT_EQ(dispatch->parameterCount, 2);
             EXPECT_NE(dispatch->target, nullptr);
         }},
        {"do \"x\" in caller",
         [](KvStatementNode *node) {
             EXPECT_EQ(static_cast<KvDoStatement *>(node)->flags, kKvDoFlagInCaller);
         }},
        {"do \"x\" as \"AppleScript\"",
         [](KvStatementNode *node) { EXPECT_NE(static_cast<KvDoStatement *>(node)->language, nullptr); }},
        {"debugdo \"x\"",
         [](KvStatementNode *node) { EXPECT_EQ(static_cast<KvDoStatement *>(node)->flags, kKvDoFlagDebug); }},
        {"assert true",
         [](KvStatementNode *node) { EXPECT_EQ(static_cast<KvAssertStatement *>(node)->form, kKvAssertPlain); }},
        {"assert true 1 = 1",
         [](KvStatementNode *node) { EXPECT_EQ(static_cast<KvAssertStatement *>(node)->form, kKvAssertTrue); }},
        {"assert false 1 = 2",
         [](KvStatementNode *node) { EXPECT_EQ(static_cast<KvAssertStatement *>(node)->form, kKvAssertFalse); }},
        {"assert failure foo()",
         [](KvStatementNode *node) { EXPECT_EQ(static_cast<KvAssertStatement *>(node)->form, kKvAssertFailure); }},
        {"quit", [](KvStatementNode *node) { EXPECT_EQ(static_cast<KvQuitStatement *>(node)->exitCode, nullptr); }},
        {"quit 1 + 2",
         [](KvStatementNode *node) { EXPECT_NE(static_cast<KvQuitStatement *>(node)->exitCode, nullptr); }},
    };
    for (const Case &c : cases) {
        g_parseErrors->clear();
        std::string script = std::string("on test\n") + c.statement + "\nend test\n";
        button->setScript(script.c_str());
        ASSERT_TRUE(button->parseScript(false, true)) << c.statement << "\n" << parseErrors();
        KvAuto<KvNameRef> name(TestName("test"));
        KvScriptHandler *handler = button->findHandler(kKvHandlerKindMessage, name);
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(handler->getStatements(), nullptr) << c.statement;
        c.check(handler->getStatements());
    }
}

// --- quit ----------------------------------------------------------------------

TEST_F(MessageStatementsTest, QuitStoresTheExitCodeAndUnwinds) {
    // The exit code is an expression, evaluated to 3. The send after the quit must not run,
    // because quitting also raises the abort request that ends the handler.
    button->setScript("on test\nquit 1 + 2\nsend \"foo\" to me\nend test\non foo\nend foo\n");
    Record(button, "foo", "foo");
    run(button);
    EXPECT_TRUE(g_quitFlag);
    EXPECT_TRUE(g_abortRequested);
    EXPECT_EQ(g_exitCode, 3);
    // The foo handler would have logged an entry, so an empty log proves that the send was not
    // reached.
    EXPECT_TRUE(TestLog().empty());
}

TEST_F(MessageStatementsTest, QuitWithoutACodeExitsWithZero) {
    // A value other than 0 shows that quit writes the default code and does not merely leave the
    // old one.
    g_exitCode = 9;
    button->setScript("on test\nquit\nend test\n");
    run(button);
    EXPECT_TRUE(g_quitFlag);
    EXPECT_EQ(g_exitCode, 0);
}

// --- wait ------------------------------------------------------------------------

TEST_F(MessageStatementsTest, WaitConvertsItsUnitToSeconds) {
    // Ticks are divided by 60 and milliseconds by 1000, so 30 ticks and 500 milliseconds both give
    // 0.5 seconds.
    struct Case {
        double time;
        uint32_t unit;
        double seconds;
    } cases[] = {
        {30, kKvTimeUnitTicks, 0.5},
        {500, kKvTimeUnitMilliseconds, 0.5},
        {2, kKvTimeUnitSeconds, 2},
    };
    for (const Case &c : cases) {
        screen.waits.clear();
        KvExecutionContext context{};
        freeContext(context);
        KvEngineExecWaitFor(context, c.time, c.unit, true);
        ASSERT_EQ(screen.waits.size(), 1u);
        EXPECT_DOUBLE_EQ(screen.waits[0], c.seconds);
        // The dispatching flag given to the operation is passed on to the screen. A wait for a set
        // time does not end at any event.
        EXPECT_TRUE(screen.lastDispatching);
        EXPECT_FALSE(screen.lastAnyEvent);
        EXPECT_EQ(context.status, kKvEngineStatusNormal);
    }
    screen.waits.clear();
    KvExecutionContext context{};
    freeContext(context);
    // A unit of 0 means that no duration was given. The wait is then as long as g_waitCap allows
    // and may end at any event.
    KvEngineExecWaitFor(context, 0, 0, false);
    ASSERT_EQ(screen.waits.size(), 1u);
    EXPECT_DOUBLE_EQ(screen.waits[0], g_waitCap);
    EXPECT_TRUE(screen.lastAnyEvent);
}

TEST_F(MessageStatementsTest, AnAbortedWaitFails) {
    // The screen now reports its wait as cut short, which the operation turns into error 624.
    screen.abortWaits = true;
    KvExecutionContext context{};
    freeContext(context);
    KvEngineExecWaitFor(context, 1, kKvTimeUnitTicks, false);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(CodesOf(executionErrors()), (std::vector<std::string>{"624"}));
}

TEST_F(MessageStatementsTest, WaitUntilRetestsTheConditionBetweenWaits) {
    KvExecutionContext context{};
    freeContext(context);
    KvAutoString always(TestString("true"));
    KvScriptLexer lexer(context, always);
    KvExpressionNode *condition = nullptr;
    ASSERT_EQ(lexer.parseExpression(false, true, condition), 1u);
    // The condition is tested before the first wait, so one that already holds causes no wait at
    // all.
    KvEngineExecWaitUntil(context, condition, false);
    EXPECT_TRUE(screen.waits.empty());
    // The parsed expression belongs to the test, and the variable is reused for the next one, so
    // it is deleted in between.
    delete condition;
    KvAutoString never(TestString("false"));
    KvScriptLexer neverLexer(context, never);
    ASSERT_EQ(neverLexer.parseExpression(false, true, condition), 1u);
    // The counterpart of the case above: "while" stops on false, again before any wait.
    KvEngineExecWaitWhile(context, condition, false);
    EXPECT_TRUE(screen.waits.empty());
    delete condition;

    // A global turns true after three waits.
    KvAuto<KvNameRef> doneName(TestName("gWaitDone"));
    KvScriptVariable *done = KvScriptVariableFindOrCreateGlobal(doneName);
    ASSERT_NE(done, nullptr);
    // The value has to be false before the loop starts, or the first test of the condition would
    // end it.
    done->setValue(kKvFalse);
    KvAutoString text(TestString("gWaitDone"));
    KvScriptLexer globalLexer(context, text);
    ASSERT_EQ(globalLexer.parseExpression(false, true, condition), 1u) << parseErrors();
    // Runs inside each wait, after that wait has been counted. The third wait sets the global to
    // true, and the test of the condition that follows it ends the loop.
    screen.onWait = [this, done]() {
        if (screen.waits.size() == 3)
            done->setValue(kKvTrue);
    };
    KvEngineExecWaitUntil(context, condition, true);
    // The condition is polled a quarter of a second at a time. Three entries mean that it was
    // tested again after every wait, and that no fourth wait began once it was true.
    EXPECT_EQ(screen.waits, (std::vector<double>{0.25, 0.25, 0.25}));
    EXPECT_TRUE(screen.lastDispatching);
    EXPECT_TRUE(screen.lastAnyEvent);
    delete condition;
}

// --- front and back scripts --------------------------------------------------------

TEST_F(MessageStatementsTest, InsertedScriptsAreOfferedMessagesNewestFirst) {
    // Both handlers return the pass status, so the message goes on to the next script in the list,
    // and the log shows the order of the whole list.
    button->setScript("on foo\nend foo\n");
    other->setScript("on foo\nend foo\n");
    button->addStatement(kKvHandlerKindMessage, "foo", new RecordingStatement("b", kKvEngineStatusPass));
    other->addStatement(kKvHandlerKindMessage, "foo", new RecordingStatement("c", kKvEngineStatusPass));
    KvExecutionContext context{};
    freeContext(context);
    KvEngineExecInsertScript(context, button, true);
    KvEngineExecInsertScript(context, other, true);
    // Inserting an object that is already in the list moves it to the front and adds no second
    // entry: after b, c, b the order is b, c, with b logged once.
    KvEngineExecInsertScript(context, button, true);
    KvAuto<KvNameRef> name(TestName("foo"));
    // Both scripts passed the message, so the list as a whole reports pass. With no scripts left,
    // further down, the answer is not handled.
    EXPECT_EQ(KvFrontScriptsHandle(kKvHandlerKindMessage, name, nullptr), kKvEngineStatusPass);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"b", "c"}));

    TestLog().clear();
    KvEngineExecRemoveScript(context, button, true);
    EXPECT_EQ(KvFrontScriptsHandle(kKvHandlerKindMessage, name, nullptr), kKvEngineStatusPass);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"c"}));

    TestLog().clear();
    KvEngineExecRemoveAllScripts(context, true);
    KvEngineExecRemoveAllScripts(context, false);
    EXPECT_EQ(KvFrontScriptsHandle(kKvHandlerKindMessage, name, nullptr), kKvEngineStatusNotHandled);
    EXPECT_TRUE(TestLog().empty());
    // The list head is compared with null after the purge, which drops the entries that the calls
    // above removed.
    KvScriptListsPurgeRemoved();
    EXPECT_EQ(g_frontScripts, nullptr);
}

TEST_F(MessageStatementsTest, AnObjectWhoseScriptDoesNotCompileIsNotInserted) {
    // The send lacks its message, so the script fails to parse.
    other->setScript("on foo\nsend\nend foo\n");
    KvExecutionContext context{};
    freeContext(context);
    // The false selects the back scripts, which is why g_backScripts is the list examined below.
    KvEngineExecInsertScript(context, other, false);
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(CodesOf(executionErrors()), (std::vector<std::string>{"265"}));
    EXPECT_EQ(g_backScripts, nullptr);
}

// --- library stacks ------------------------------------------------------------------

TEST_F(MessageStatementsTest, StartUsingMovesTheStackToTheEndAndTellsIt) {
    // Both handlers log their message, so the log shows when the stack is told that it is taken
    // into use or released.
    stack->setScript("on libraryStack\nend libraryStack\non releaseStack\nend releaseStack\n");
    stack->addStatement(kKvHandlerKindMessage, "libraryStack", new RecordingStatement("library", 1));
    stack->addStatement(kKvHandlerKindMessage, "releaseStack", new RecordingStatement("release", 1));
    KvExecutionContext context{};
    freeContext(context);
    KvEngineExecStartUsingStack(context, stack);
    KvEngineExecStartUsingStack(context, otherStack);
    // Starting a stack that is already in use moves it to the end: stack, otherStack, stack leaves
    // otherStack at index 0 and stack at index 1. The stack is sent libraryStack again as well.
    KvEngineExecStartUsingStack(context, stack);
    ASSERT_EQ(g_stacksInUseCount, 2);
    EXPECT_EQ(g_stacksInUse[0], otherStack);
    EXPECT_EQ(g_stacksInUse[1], stack);
    KvEngineExecStopUsingStack(context, stack);
    // The stack is no longer in the list, so the count does not change, yet releaseStack is sent
    // once more. That is why "release" appears twice in the log.
    KvEngineExecStopUsingStack(context, stack);
    ASSERT_EQ(g_stacksInUseCount, 1);
    EXPECT_EQ(g_stacksInUse[0], otherStack);
    // The other stack has no handler: its message reaches the dispatcher.
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"library", "dispatcher libraryStack", "library", "release",
                                                   "release"}));
    // Leaves the global list empty before the fixture deletes the stacks it would otherwise still
    // point to.
    KvEngineExecStopUsingStack(context, otherStack);
    EXPECT_EQ(g_stacksInUseCount, 0);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
}

TEST_F(MessageStatementsTest, StartUsingAnUnknownStackNameFails) {
    KvExecutionContext context{};
    freeContext(context);
    // No stack of this name exists in the fixture. The lookup must fail with code 568 and leave
    // the list of stacks in use as it was.
    KvAutoString name(TestString("Nowhere"));
    KvEngineExecStartUsingStackByName(context, name);
    EXPECT_EQ(CodesOf(executionErrors()), (std::vector<std::string>{"568"}));
    EXPECT_EQ(g_stacksInUseCount, 0);
}

} // namespace
