// The message path: front scripts, behaviours around the object's own
// handler, the owners up to the dispatcher, and what the routine saves,
// restores and reports.
#include <cstdio>

#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/message_routine.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/script_state.h"
#include "tests/support/script_object_support.h"

namespace {

// Each test sends to an ownership chain of button, card, stack and dispatcher, and reads the
// outcome from three places: the returned status, the order of lines in TestLog, and the globals
// the routine touches. The objects start without scripts, so a test sees only the handlers it
// adds. Ids 1002 and 1003 matter because they show up in the object lines of the expected error
// texts.
class MessageRoutineTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        mouseUp = TestName("mouseUp");
        stack = new ScriptObject(kKvObjectTypeStack, "S", &dispatcher);
        card = new ScriptObject(kKvObjectTypeCard, "Home", stack);
        button = new ScriptObject(kKvObjectTypeButton, "OK", card);
        card->setId(1002);
        button->setId(1003);
    }
    void TearDown() override {
        // Children go before their owners, the reverse of SetUp, so no object is left with a
        // deleted owner. The base class comes last because the objects and the name were made
        // after its SetUp.
        delete button;
        delete card;
        delete stack;
        KvValueRelease(mouseUp);
        ObjectModelTest::TearDown();
    }

    // A mouseUp handler whose one statement logs the label and ends with
    // the status.
    static void Handle(ScriptObject *object, const char *label, uint32_t status,
                       std::function<void(KvExecutionContext &)> action = {}) {
        // The script text only declares an empty handler; what it does comes from the statement
        // added afterwards. The order matters, since addStatement looks for a handler of that kind
        // and name in the script already set.
        object->setScript("on mouseUp\nend mouseUp\n");
        object->addStatement(kKvHandlerKindMessage, "mouseUp", new RecordingStatement(label, status, action));
    }
    // With the defaults this is a plain message. Passing sendFlag makes it a send, which the tests
    // below show to differ in the result, the default stack, disabled objects and error dialogs.
    // force delivers to a disabled object without being a send.
    KvEngineStatus send(KvObject *object, bool changeDefault = true, bool sendFlag = false, bool force = false) {
        return KvObject::message(object, mouseUp, nullptr, changeDefault, sendFlag, force);
    }

    // Held by value, so it outlives the three objects that TearDown deletes and that have it at
    // the end of their owner chain.
    TestDispatcher dispatcher;
    ScriptObject *stack = nullptr;
    ScriptObject *card = nullptr;
    ScriptObject *button = nullptr;
    KvNameRef mouseUp = nullptr;
};

TEST_F(MessageRoutineTest, PassedMessagesClimbTheOwnersToTheDispatcher) {
    Handle(button, "button", kKvEngineStatusPass);
    Handle(card, "card", kKvEngineStatusPass);
    Handle(stack, "stack", kKvEngineStatusPass);
    // The status is that of the handlers that passed, not of the end of the path: the same
    // dispatcher gives NotHandled in the next test, where no handler ran on the way.
    EXPECT_EQ(send(button), kKvEngineStatusPass);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"button", "card", "stack", "dispatcher mouseUp"}));
}

TEST_F(MessageRoutineTest, AHandledMessageStopsAndUnhandledOnesTravelOn) {
    Handle(card, "card", kKvEngineStatusNormal);
    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"card"}));
    TestLog().clear();
    // Replacing the script takes the card's handler away, so the second message finds nothing in
    // the chain and reaches the dispatcher.
    card->setScript("");
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"dispatcher mouseUp"}));
}

TEST_F(MessageRoutineTest, BehavioursWrapTheOwnHandler) {
    ScriptObject library(kKvObjectTypeCard, "Library", stack);
    ScriptObject behaviour(kKvObjectTypeButton, "Behaviour", &library);
    // The behaviour has one handler of each kind, so the log shows where each falls: before, the
    // button's own, the behaviour's, after, and only then the owner. The behaviour's own mouseUp
    // runs because the button's handler passes; the card is reached because the behaviour's passes
    // too.
    behaviour.setScript("before mouseUp\nend mouseUp\non mouseUp\nend mouseUp\nafter mouseUp\nend mouseUp\n");
    behaviour.addStatement(kKvHandlerKindBefore, "mouseUp", new RecordingStatement("before", kKvEngineStatusNormal));
    behaviour.addStatement(kKvHandlerKindMessage, "mouseUp", new RecordingStatement("behaviour", kKvEngineStatusPass));
    behaviour.addStatement(kKvHandlerKindAfter, "mouseUp", new RecordingStatement("after", kKvEngineStatusNormal));
    KvAuto<KvNameRef> libraryName(TestName("S"));
    KvParentScriptUse *use = KvParentScriptAcquireUse(button, 7, libraryName);
    // The parent object is bound by hand. No object here is given id 7, so the test does not
    // depend on looking it up.
    use->getParent()->setObject(&behaviour);
    button->setParentScriptUse(use);
    button->setScript("on mouseUp\nend mouseUp\n");
    button->addStatement(kKvHandlerKindMessage, "mouseUp", new RecordingStatement("own", kKvEngineStatusPass));
    Handle(card, "card", kKvEngineStatusNormal);

    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"before", "own", "behaviour", "after", "card"}));
    // Handler names match whatever their case: the script says mouseUp and the question is
    // MOUSEUP.
    EXPECT_TRUE(button->hasHandler(KvAuto<KvNameRef>(TestName("MOUSEUP"))));
    // The behaviour is a local that dies at the end of this test, while the button lives until
    // TearDown, so the use has to be dropped here.
    button->setParentScriptUse(nullptr);
}

TEST_F(MessageRoutineTest, FrontScriptThatPassesMakesTheResultPassed) {
    ScriptObject front(kKvObjectTypeButton, "Front", card);
    Handle(&front, "front", kKvEngineStatusPass);
    g_frontScripts = new KvScriptListEntry(&front);
    // The button has no handler and the dispatcher does not take the message, yet the answer is
    // Pass rather than NotHandled, because the front script ran and passed.
    EXPECT_EQ(send(button), kKvEngineStatusPass);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"front", "dispatcher mouseUp"}));
    // The list is global and its entry refers to a local object. Left in place, it would be
    // consulted by the messages of later tests after that object is gone.
    delete g_frontScripts;
    g_frontScripts = nullptr;
}

TEST_F(MessageRoutineTest, MessagesThatAreNotDelivered) {
    Handle(button, "button", kKvEngineStatusNormal);
    // Without an owner the object gets no message although its script has the handler. The empty
    // log at the end also rules out the dispatcher: a message held back does not travel on, unlike
    // one that is merely unhandled.
    ScriptObject orphan(kKvObjectTypeButton, "Orphan");
    orphan.setScript("on mouseUp\nend mouseUp\n");
    EXPECT_EQ(send(&orphan), kKvEngineStatusNotHandled);

    g_lockMessages = true;
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    g_lockMessages = false;
    button->setMessagesBlocked(false);
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    button->setMessagesBlocked(true);
    EXPECT_TRUE(TestLog().empty());
}

TEST_F(MessageRoutineTest, DisabledObjectInBrowseModeNeedsSendOrForce) {
    Handle(button, "button", kKvEngineStatusNormal);
    // Mask and value are the same flag, so this sets disabled and leaves the other flags as they
    // are.
    button->changeFlags(kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    EXPECT_TRUE(TestLog().empty());
    EXPECT_EQ(send(button, true, true, false), kKvEngineStatusNormal);
    EXPECT_EQ(send(button, true, false, true), kKvEngineStatusNormal);
    // A disabled object stops plain messages only in browse mode, so with the pointer tool the
    // same plain message goes through. Together with the send and the forced message that makes
    // three log lines; the refused first message adds none.
    button->tool = kKvToolPointer;
    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog().size(), 3u);
}

TEST_F(MessageRoutineTest, ObjectDeletedByItsOwnHandlerLivesUntilTheLoopEnds) {
    bool destroyed = false;
    // Its destructor sets the flag, which tells real destruction apart from a handle that has
    // merely become invalid.
    struct Mortal : ScriptObject {
        Mortal(bool &flag, KvObject *owner) : ScriptObject(kKvObjectTypeButton, "Doomed", owner), flag(flag) {}
        ~Mortal() override { flag = true; }
        bool &flag;
    };
    ScriptObject other(kKvObjectTypeStack, "Other", &dispatcher);
    KvObjectHandleAssign(g_defaultStack, &other);
    // The pool is opened before the object is created and closed after the message. An object
    // scheduled for deletion in between is destroyed by the pop, which is why the test never
    // deletes it itself.
    KvDeletionPoolPush(true);
    auto *doomed = new Mortal(destroyed, card);
    KvAutoObjectHandle handle(doomed);
    Handle(doomed, "doomed", kKvEngineStatusNormal, [&](KvExecutionContext &) {
        // While the handler runs, the default stack is the one that owns the object, reached
        // through card, and not the one assigned before the message.
        EXPECT_EQ(KvObjectHandleGet(g_defaultStack), stack);
        doomed->removeReferences();
        doomed->scheduleDeletion();
    });
    EXPECT_EQ(send(doomed), kKvEngineStatusNormal);
    // The handle is already invalid while the object still exists. Code that runs after a handler
    // has to ask the handle, and the routine can still finish with the object's memory until the
    // pool is popped. The former default stack comes back even though the object is on its way
    // out.
    EXPECT_FALSE(handle.isValid());
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), &other);
    KvDeletionPoolPop(true);
    EXPECT_TRUE(destroyed);
}

TEST_F(MessageRoutineTest, DefaultStackChangeSurvivesOnlyASend) {
    ScriptObject other(kKvObjectTypeStack, "Other", &dispatcher);
    ScriptObject third(kKvObjectTypeStack, "Third", &dispatcher);
    KvObjectHandleAssign(g_defaultStack, &other);
    Handle(button, "button", kKvEngineStatusNormal,
           [&](KvExecutionContext &) { KvObjectHandleAssign(g_defaultStack, &third); });
    // The handler switches to third both times. After a plain message the caller's stack is put
    // back, so other is seen; after a send the change stays and third is seen.
    send(button);
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), &other);
    send(button, true, true, false);
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), &third);
}

TEST_F(MessageRoutineTest, TargetIsTheObjectForTheRunAndRestoredAfter) {
    KvObject *seen = nullptr;
    // The handler sits on the card but the message goes to the button, so a target of button shows
    // that it is the object first addressed, not the owner whose handler runs.
    Handle(card, "card", kKvEngineStatusNormal,
           [&](KvExecutionContext &) { seen = KvObjectHandleGet(g_messageTarget); });
    // Set returns the previous target and part, which Restore needs at the end. The part number 4
    // is only there to show that the routine puts back both halves of the state.
    KvMessageTargetState outer = KvMessageTargetSet(stack, 4);
    send(button);
    EXPECT_EQ(seen, button);
    EXPECT_EQ(KvObjectHandleGet(g_messageTarget), stack);
    EXPECT_EQ(g_messageTargetPart, 4u);
    KvMessageTargetRestore(outer);
}

TEST_F(MessageRoutineTest, PlainMessagesEmptyTheResultAndSendsKeepIt) {
    Handle(button, "button", kKvEngineStatusNormal, [](KvExecutionContext &) {
        KvAutoString text(TestString("kept"));
        KvEngineResultSet(text);
    });
    send(button);
    // The handler did set a result, so it is emptied after the run and not just before it. Only a
    // send hands the result to its caller.
    EXPECT_FALSE(KvEngineResultHasValue());
    send(button, true, true, false);
    EXPECT_EQ(TextOf(KvEngineResultGet()), "kept");
}

TEST_F(MessageRoutineTest, UncaughtErrorWithoutUserInterfacePrintsOneLine) {
    g_noUi = true;
    // The global string is replaced for this test. The old pointer is kept without being released,
    // and the temporary path is released at the end before the old one returns.
    KvStringRef savedPath = g_enginePath;
    g_enginePath = TestString("/opt/halvex/halvex-mac");
    auto *failing = new RecordingStatement("fails", kKvEngineStatusError);
    failing->line = 2;
    failing->column = 7;
    button->setScript("on mouseUp\nend mouseUp\n");
    button->addStatement(kKvHandlerKindMessage, "mouseUp", failing);

    testing::internal::CaptureStderr();
    EXPECT_EQ(send(button), kKvEngineStatusError);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "/opt/halvex/halvex-mac: Script execution error at line 2, column 7 in button \"OK\"\n");
    EXPECT_EQ(KvObjectHandleGet(g_errorObject), button);
    // Only the object line is looked for, since the list also holds the entries for the failure
    // itself.
    EXPECT_NE(executionErrors().find("353,0,0,button id 1003 of card id 1002 of stack \"S\""), std::string::npos);

    // Inside a try the error belongs to the script that catches it. The status is still Error, but
    // nothing is printed.
    g_tryDepth = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(send(button), kKvEngineStatusError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    g_tryDepth = 0;

    KvValueRelease(g_enginePath);
    g_enginePath = savedPath;
    g_noUi = false;
}

// Without a user interface nothing clears the list of an uncaught error;
// it is over when the next outermost message starts.
TEST_F(MessageRoutineTest, AnOutermostMessageStartsWithNoErrorsOfAnEarlierOne) {
    auto *failing = new RecordingStatement("fails", kKvEngineStatusError);
    failing->line = 2;
    button->setScript("on mouseUp\nend mouseUp\n");
    button->addStatement(kKvHandlerKindMessage, "mouseUp", failing);
    g_noUi = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(send(button), kKvEngineStatusError);
    // Reading the captured text also ends the capture; the text itself does not matter here.
    testing::internal::GetCapturedStderr();
    g_noUi = false;
    EXPECT_FALSE(g_executionErrors->isEmpty());

    bool emptyInside = false;
    // The list is examined from inside the handler, because the rule is about how a message
    // starts. The flag begins false, so a handler that never ran would fail the test as well.
    Handle(card, "card", kKvEngineStatusNormal,
           [&emptyInside](KvExecutionContext &) { emptyInside = g_executionErrors->isEmpty(); });
    EXPECT_EQ(send(card), kKvEngineStatusNormal);
    EXPECT_TRUE(emptyInside);
}

TEST_F(MessageRoutineTest, ScriptWithErrorsReportsOnceAndAnswersNotHandled) {
    std::vector<std::string> reports;
    card->setScript("on scriptParsingError report\nend scriptParsingError\n");
    card->addStatement(kKvHandlerKindMessage, "scriptParsingError",
                       new RecordingStatement("report", kKvEngineStatusNormal, [&](KvExecutionContext &context) {
                           reports.push_back(TextOf(context.handler->getParameter(1)));
                       }));
    button->setScript("on mouseUp\nend mouseDown\n");
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    // The failed parse is remembered in the handler flags, so the second message gets the same
    // answer without a second report.
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("167,2,", 0), 0u) << reports[0];
    // Entries are separated by newlines, so what follows the last one is the closing entry, which
    // names the object whose script failed.
    std::string last = reports[0].substr(reports[0].rfind('\n') + 1);
    EXPECT_EQ(last, "1,0,0,button id 1003 of card id 1002 of stack \"S\"");
    EXPECT_NE(button->getHandlerFlags() & kKvHandlerFlagParseFailed, 0);
    EXPECT_TRUE(g_parseErrors->isEmpty());
}

TEST_F(MessageRoutineTest, TemplateObjectIsNeverParsed) {
    ScriptObject templateButton(kKvObjectTypeButton);
    templateButton.setScript("on mouseUp\nend mouseDown\n");
    // The script has the same mismatched end as in the test above, yet parsing answers true,
    // because it is skipped: there are no handlers afterwards and no errors.
    EXPECT_TRUE(templateButton.parseScript(true, false));
    EXPECT_EQ(templateButton.getHandlers(), nullptr);
    EXPECT_EQ(send(&templateButton), kKvEngineStatusNotHandled);
    EXPECT_TRUE(g_parseErrors->isEmpty());
}

TEST_F(MessageRoutineTest, HandlerFlagsSayWhichFrequentMessagesAreHandled) {
    // Parsing sets one flag for each frequent message with a handler. A before handler counts, as
    // resizeControl shows, but a private one does not, so openControl adds no flag.
    button->setScript("on mouseWithin\nend mouseWithin\nbefore resizeControl\nend resizeControl\n"
                      "private on openControl\nend openControl\non idle\nend idle\n");
    ASSERT_TRUE(button->parseScript(true, false));
    EXPECT_EQ(button->getHandlerFlags(), kKvHandlerFlagMouseWithin | kKvHandlerFlagResizeControl | kKvHandlerFlagIdle);

    KvAuto<KvNameRef> mouseWithin(TestName("mouseWithin"));
    button->addStatement(kKvHandlerKindMessage, "mouseWithin", new RecordingStatement("within", kKvEngineStatusNormal));
    // When the flag is not set, nothing is delivered and the answer is still Normal. Callers
    // therefore cannot take Normal from this function as proof that a handler ran; the log tells
    // the two cases apart.
    EXPECT_EQ(KvObject::conditionalMessage(button, kKvHandlerFlagMouseStillDown, mouseWithin), kKvEngineStatusNormal);
    EXPECT_TRUE(TestLog().empty());
    EXPECT_EQ(KvObject::conditionalMessage(button, kKvHandlerFlagMouseWithin, mouseWithin), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"within"}));
}

TEST_F(MessageRoutineTest, RecursionTooDeepIsErrorTwo) {
    Handle(button, "button", kKvEngineStatusNormal);
    char here;
    bool savedCheck = g_checkNativeStack;
    uintptr_t savedBase = g_nativeStackBase;
    uint32_t savedLimit = g_recursionLimit;
    g_checkNativeStack = true;
    // The base is placed 100000 bytes above a local variable, so the native stack looks at least
    // about that deep on a stack that grows downwards. With a limit of 1000 the check fails at
    // once, before the handler runs.
    g_nativeStackBase = reinterpret_cast<uintptr_t>(&here) + 100000;
    g_recursionLimit = 1000;
    // A send leaves its errors in the list for the caller, so the whole list can be compared: one
    // entry with code 2 and no object line.
    EXPECT_EQ(send(button, true, true, false), kKvEngineStatusError);
    g_checkNativeStack = savedCheck;
    g_nativeStackBase = savedBase;
    g_recursionLimit = savedLimit;
    EXPECT_TRUE(TestLog().empty());
    EXPECT_EQ(executionErrors(), "2,0,0");
}

TEST_F(MessageRoutineTest, NotificationsReportEachHandlerRun) {
    std::vector<std::string> notes;
    card->setScript("on messageHandled handlerKind, message\nend messageHandled\n");
    card->addStatement(kKvHandlerKindMessage, "messageHandled",
                       new RecordingStatement("note", kKvEngineStatusNormal, [&](KvExecutionContext &context) {
                           // Parameters are counted from 1: the first is the kind of the handler
                           // that ran, the second the message name.
                           notes.push_back(TextOf(context.handler->getParameter(1)) + " " +
                                           TextOf(context.handler->getParameter(2)));
                       }));
    Handle(button, "button", kKvEngineStatusNormal);
    g_messageNotifications = true;
    send(button);
    g_messageNotifications = false;
    // Notifications are still on while messageHandled itself runs, yet there is just one note, so
    // the notification does not report itself and cannot loop.
    EXPECT_EQ(notes, (std::vector<std::string>{"message mouseUp"}));
}

TEST_F(MessageRoutineTest, DomessRunsTextAndSwallowsParseErrors) {
    KvAutoString good(TestString(""));
    // Text that parses and runs gives 1, text that does not parse gives 0. In the second case the
    // errors are dropped, so they cannot turn up in a later report.
    EXPECT_EQ(button->domess(good, nullptr, true), 1u);
    KvAutoString bad(TestString("then"));
    EXPECT_EQ(button->domess(bad, nullptr, true), 0u);
    EXPECT_TRUE(g_parseErrors->isEmpty());
}

TEST_F(MessageRoutineTest, MessagesCarryValuesAndIntegers) {
    std::vector<std::string> seen;
    button->setScript("on mouseUp a, b\nend mouseUp\n");
    button->addStatement(kKvHandlerKindMessage, "mouseUp",
                         new RecordingStatement("values", kKvEngineStatusNormal, [&](KvExecutionContext &context) {
                             seen.push_back(TextOf(context.handler->getParameter(1)) + "," +
                                            TextOf(context.handler->getParameter(2)));
                         }));
    KvAutoString first(TestString("one"));
    KvObject::messageWithValues2(button, mouseUp, first, kKvEmptyString);
    // The integers arrive as text, so 3 and -4 are read back in the same way as the string values
    // before them.
    KvObject::messageWithIntegers2(button, mouseUp, 3, -4);
    EXPECT_EQ(seen, (std::vector<std::string>{"one,", "3,-4"}));
}

TEST_F(MessageRoutineTest, DispatchUsesTheKindAndRestoresTheDefaultStack) {
    ScriptObject other(kKvObjectTypeStack, "Other", &dispatcher);
    KvObjectHandleAssign(g_defaultStack, &other);
    KvObject *defaultDuringRun = nullptr;
    // Two handlers share one name and differ only in kind. Asking for the function must not run
    // the message handler, so the log holds one line.
    button->setScript("function twice\nend twice\non twice\nend twice\n");
    button->addStatement(kKvHandlerKindFunction, "twice",
                         new RecordingStatement("function", kKvEngineStatusNormal, [&](KvExecutionContext &) {
                             defaultDuringRun = KvObjectHandleGet(g_defaultStack);
                         }));
    button->addStatement(kKvHandlerKindMessage, "twice", new RecordingStatement("command", kKvEngineStatusNormal));
    KvAuto<KvNameRef> twice(TestName("twice"));
    EXPECT_EQ(KvObject::dispatch(button, kKvHandlerKindFunction, twice, nullptr), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"function"}));
    EXPECT_EQ(defaultDuringRun, stack);
    // As with a plain message, the button's stack is the default only during the run. The target,
    // which was empty before, is empty again too.
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), &other);
    EXPECT_EQ(KvObjectHandleGet(g_messageTarget), nullptr);
}

TEST_F(MessageRoutineTest, PrivateHandlersDoNotReceiveMessages) {
    button->setScript("private on mouseUp\nend mouseUp\n");
    button->addStatement(kKvHandlerKindMessage, "mouseUp", new RecordingStatement("private", kKvEngineStatusNormal));
    // A private handler is passed over and the message goes on to the dispatcher as if it were not
    // there. hasHandler agrees with that, while hasHandlerOfKind still finds it, so the two are
    // not interchangeable.
    EXPECT_EQ(send(button), kKvEngineStatusNotHandled);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"dispatcher mouseUp"}));
    EXPECT_FALSE(button->hasHandler(mouseUp));
    EXPECT_TRUE(button->hasHandlerOfKind(kKvHandlerKindMessage, mouseUp));
}

// Handlers of objects in the trace stack run with tracing on ("trace" for
// the first line, each statement and the last line, here taken by no one);
// when the run ends "traceDone" goes to the object and tracing is off
// again. The debugger's own "traceDone" handler runs untraced.
TEST_F(MessageRoutineTest, TraceStackHandlersRunTracedAndReportTheEnd) {
    // Makes an action that logs whether tracing is on at that moment. The statement logs its label
    // before it runs the action, so each label is followed by its tracing line.
    auto traced = [](const char *label) {
        return [label](KvExecutionContext &) {
            TestLog().push_back(std::string(label) + (g_traceEnabled ? " on" : " off"));
        };
    };
    Handle(button, "button", kKvEngineStatusNormal, traced("  tracing"));
    stack->setScript("on traceDone\nend traceDone\n");
    stack->addStatement(kKvHandlerKindMessage, "traceDone",
                        new RecordingStatement("traceDone", kKvEngineStatusNormal, traced("  tracing")));

    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"button", "  tracing off"}));

    TestLog().clear();
    // The trace stack is the one that owns the button, which brings its handler under tracing. Two
    // trace messages come before the statement's own log line, for the first line and for the
    // statement, and one after it for the last line.
    KvObjectHandleAssign(g_traceStack, stack);
    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"dispatcher trace", "dispatcher trace", "button", "  tracing on",
                                                   "dispatcher trace", "traceDone", "  tracing off"}));
    EXPECT_FALSE(g_traceEnabled);

    // Tracing that was already on is left to whoever turned it on.
    TestLog().clear();
    g_traceEnabled = true;
    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"dispatcher trace", "dispatcher trace", "button", "  tracing on",
                                                   "dispatcher trace"}));
    EXPECT_TRUE(g_traceEnabled);
    g_traceEnabled = false;

    // Objects of other stacks run untraced.
    TestLog().clear();
    // The trace stack is still set here, so it is the other owner that keeps this card's handler
    // untraced.
    ScriptObject other(kKvObjectTypeStack, "Other", &dispatcher);
    ScriptObject otherCard(kKvObjectTypeCard, "Elsewhere", &other);
    Handle(&otherCard, "other card", kKvEngineStatusNormal, traced("  tracing"));
    EXPECT_EQ(send(&otherCard), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"other card", "  tracing off"}));
    KvObjectHandleClear(g_traceStack);
}

TEST_F(MessageRoutineTest, EveryMessageStartsWithNoDebugContext) {
    uint16_t seen = 0;
    Handle(button, "button", kKvEngineStatusNormal, [&seen](KvExecutionContext &) { seen = g_debugContextIndex; });
    // An index left over from earlier must not be seen by the handler, which records the value
    // during its run.
    g_debugContextIndex = 3;
    EXPECT_EQ(send(button), kKvEngineStatusNormal);
    EXPECT_EQ(seen, kKvNoDebugContext);
}


// A display device that records the delayed messages and keeps the timers
// in its pending list.
class RecordingScreen : public KvScreen {
public:
    // The clock stands still at 100, so time never moves on while a test looks at the timers.
    RecordingScreen() : KvScreen([] { return 100.0; }) {}
    // Replaces the queueing, so an error dialog message is noted but never delivered. The texts
    // are copied; the object stays a plain pointer and is only compared.
    void addMessageWithArgs(KvObject *object, KvNameRef message, KvStringRef first, KvStringRef second) override {
        delayed.push_back({object, TextOf(message), TextOf(first), TextOf(second)});
    }
    uint32_t timersFor(KvObject *object, KvNameRef name) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < getPendingMessages().count(); i++) {
            const KvPendingMessage &entry = getPendingMessages().at(i);
            // Entries hold handles, so they are resolved before the comparison; names match
            // without regard to case, as handler names do.
            if (KvObjectHandleGet(entry.object) == object && KvNameIsEqualToCaseless(entry.message, name))
                count += 1;
        }
        return count;
    }
    struct Delayed {
        KvObject *object;
        std::string name;
        std::string first;
        std::string second;
    };
    std::vector<Delayed> delayed;
};

// Adds a screen to the message tests, which is what lets errors become dialogs and idle messages
// become timers. The base fixture runs without one.
class MessageRoutineScreenTest : public MessageRoutineTest {
protected:
    void SetUp() override {
        MessageRoutineTest::SetUp();
        g_screen = &screen;
        idle = TestName("idle");
    }
    void TearDown() override {
        KvValueRelease(idle);
        // The timers are cleared and the screen is taken away while the button, card and stack
        // still exist; the base TearDown deletes them afterwards.
        screen.getPendingMessages().clear();
        g_screen = nullptr;
        KvObjectHandleClear(g_errorDialogObject);
        MessageRoutineTest::TearDown();
    }

    RecordingScreen screen;
    KvNameRef idle = nullptr;
};

TEST_F(MessageRoutineScreenTest, FailureWithAUserInterfaceQueuesOneErrorDialog) {
    auto *failing = new RecordingStatement("fails", kKvEngineStatusError);
    failing->line = 2;
    failing->column = 1;
    button->setScript("on mouseUp\nend mouseUp\n");
    button->addStatement(kKvHandlerKindMessage, "mouseUp", failing);
    EXPECT_EQ(send(button), kKvEngineStatusError);
    ASSERT_EQ(screen.delayed.size(), 1u);
    EXPECT_EQ(screen.delayed[0].object, button);
    EXPECT_EQ(screen.delayed[0].name, "errorDialog");
    EXPECT_EQ(screen.delayed[0].first,
              "241,2,1,mouseUp\n353,0,0,button id 1003 of card id 1002 of stack \"S\"");
    EXPECT_EQ(screen.delayed[0].second, "");
    // Queueing the dialog takes the errors over: the list and the error object are empty
    // afterwards, so the next failure starts afresh.
    EXPECT_TRUE(g_executionErrors->isEmpty());
    EXPECT_EQ(KvObjectHandleGet(g_errorObject), nullptr);

    // The object that locked the error dialogs takes them while they stay
    // locked, and only then.
    KvObjectHandleAssign(g_errorDialogObject, card);
    g_lockErrorDialogs = true;
    EXPECT_EQ(send(button), kKvEngineStatusError);
    ASSERT_EQ(screen.delayed.size(), 2u);
    EXPECT_EQ(screen.delayed[1].object, card);
    g_lockErrorDialogs = false;
    // The card is still assigned but the lock is off, so the dialog goes to the failing button
    // again.
    EXPECT_EQ(send(button), kKvEngineStatusError);
    ASSERT_EQ(screen.delayed.size(), 3u);
    EXPECT_EQ(screen.delayed[2].object, button);

    // A failing send returns the error to its caller and queues no dialog, so the count stays at
    // 3.
    EXPECT_EQ(send(button, true, true, false), kKvEngineStatusError);
    EXPECT_EQ(screen.delayed.size(), 3u);
    KvObjectHandleClear(g_errorDialogObject);
}

TEST_F(MessageRoutineScreenTest, IdleTimerStartsWhenAnIdleScriptOpens) {
    button->setScript("on idle\nend idle\n");
    ASSERT_TRUE(button->parseScript(true, false));
    // Having an idle handler is not enough. The timer is started by open, not by parsing.
    EXPECT_EQ(screen.timersFor(button, idle), 0u);
    button->open();
    EXPECT_EQ(screen.timersFor(button, idle), 1u);
    button->close();
}

TEST_F(MessageRoutineScreenTest, IdleDeliveryRunsTheHandlerAndRearms) {
    button->setScript("on idle\nend idle\n");
    button->addStatement(kKvHandlerKindMessage, "idle", new RecordingStatement("idle", kKvEngineStatusNormal));
    button->open();
    // open has already queued a timer. It is removed first, so that the one counted after delivery
    // can only come from rearming.
    screen.getPendingMessages().clear();
    button->deliverTimerMessage(idle, nullptr);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"idle"}));
    EXPECT_EQ(screen.timersFor(button, idle), 1u);

    screen.getPendingMessages().clear();
    // Outside browse mode the handler does not run and the timer is not renewed, so the idle
    // messages stop.
    button->tool = kKvToolPointer;
    button->deliverTimerMessage(idle, nullptr);
    EXPECT_EQ(TestLog().size(), 1u);
    EXPECT_EQ(screen.timersFor(button, idle), 0u);
    button->close();
}

TEST_F(MessageRoutineScreenTest, DelayedMessageThatFailsRaisesTheDialog) {
    button->setScript("on later\nend later\n");
    button->addStatement(kKvHandlerKindMessage, "later", new RecordingStatement("later", kKvEngineStatusError));
    KvAuto<KvNameRef> later(TestName("later"));
    button->deliverTimerMessage(later, KvMessageParameterCreate(kKvEmptyString));
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"later"}));
    // No calling script is there to receive the failure, so a delayed message raises the dialog as
    // a plain one does.
    ASSERT_EQ(screen.delayed.size(), 1u);
    EXPECT_EQ(screen.delayed[0].name, "errorDialog");
}

// A timer message that arrives while a handler waits runs under a context
// of its own, so that the waiting handler is not its caller.
TEST_F(MessageRoutineScreenTest, DelayedMessageRunsUnderAPlaceholderContext) {
    KvScriptHandler waiting(kKvHandlerKindMessage, false);
    KvExecutionContext interrupted{};
    KvExecutionContextInit(interrupted, card, nullptr, &waiting);
    // Puts the waiting handler's context on the stack, as if it had been interrupted. It is
    // declared after the context it refers to and so is destroyed before it. The depth is read
    // after this, with the waiting context already counted.
    KvExecutionContextStackEntry entry(interrupted);
    uint16_t depth = g_executionContextStackDepth;

    KvExecutionContext *top = nullptr;
    button->setScript("on later\nend later\n");
    button->addStatement(kKvHandlerKindMessage, "later",
                         new RecordingStatement("later", kKvEngineStatusNormal, [&top](KvExecutionContext &) {
                             top = g_executionContextStack[g_executionContextStackDepth - 1];
                         }));
    KvAuto<KvNameRef> later(TestName("later"));
    button->deliverTimerMessage(later, nullptr);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"later"}));
    ASSERT_NE(top, nullptr);
    // The context on top during the run must be a different one from the waiting handler's.
    // Afterwards the depth is the same as before, so whatever was pushed has been removed.
    EXPECT_NE(top, &interrupted);
    EXPECT_EQ(g_executionContextStackDepth, depth);
}

TEST_F(MessageRoutineScreenTest, ParseErrorsJoinTheDialogWithTheObjectLine) {
    KvAutoString stray(TestString("x"));
    // The four values become one entry, 166,4,2,x. sendErrorDialog then adds the object line, with
    // code 1 here where execution errors have 353, and passes the parse errors as the second
    // argument of the dialog message.
    g_parseErrors->addValue(166, 4, 2, stray);
    button->sendErrorDialog();
    ASSERT_EQ(screen.delayed.size(), 1u);
    EXPECT_EQ(screen.delayed[0].second, "166,4,2,x\n1,0,0,button id 1003 of card id 1002 of stack \"S\"");
    EXPECT_TRUE(g_parseErrors->isEmpty());
}

} // namespace
