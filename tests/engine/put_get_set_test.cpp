// put, get and set run through a stack's script, with the message box shown
// on standard output as under "-ui"; and the debugger's retry of failed
// evaluations and stores.
#include "engine/core/system_globals.h"
#include "foundation/kv_data.h"
#include "engine/script/exec/engine_value_exec.h"
#include "engine/script/core/message_box.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/variable_references.h"
#include "tests/support/emit_stack_support.h"

namespace {

// The three traces one run of a handler leaves: what reached standard output, what the script
// logged through emit, and the codes of its execution errors separated by spaces.
// PutGetSetTest::run fills them together, so a case can check that the right text appeared and
// that no error came with it.
struct Outcome {
    std::string output;
    std::string log;
    std::string errors;
};

// Runs script text as the body of a handler named runIt, with the engine set to work without a
// user interface so that the message box prints. The flags it changes are globals, hence the
// resets in TearDown.
class PutGetSetTest : public EmitStackTest {
protected:
    PutGetSetTest() : EmitStackTest("runIt") {}

    void SetUp() override {
        EmitStackTest::SetUp();
        g_noUi = true;
    }
    // Tests switch tracing, try depth and script settings themselves and may stop early at a
    // failed ASSERT, so the resets belong here and not only at the end of a test. They come before
    // the base class takes down its own state.
    void TearDown() override {
        g_noUi = false;
        g_traceEnabled = false;
        g_tryDepth = 0;
        KvScriptSettingsReset();
        EmitStackTest::TearDown();
    }

    // Runs the handler with the body, capturing what the message box printed.
    Outcome run(const std::string &body, const std::string &more = "") {
        // Loading comes before the capture starts, so only what the running handler prints is
        // collected.
        loadHandler(body, more);
        testing::internal::CaptureStdout();
        sendHandler();
        Outcome outcome;
        outcome.output = testing::internal::GetCapturedStdout();
        outcome.log = JoinedLog();
        outcome.errors = ErrorCodes(executionErrors());
        return outcome;
    }

    // The codes of the parse errors of a one-handler script.
    std::string parseCodes(const std::string &body) {
        stack->setScript(handlerScript(body).c_str());
        // Cleared after the script is set and right before parsing, so the codes come from this
        // parse alone. The result of parseScript is ignored because the callers expect it to fail.
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }
};

struct OutputCase {
    const char *title;
    const char *body;
    const char *output;
};

TEST_F(PutGetSetTest, PutShowsTheMessageBoxAndStoresIntoVariables) {
    // A put prints the whole message box, not just the added text: "put 6 after msg" on a box
    // holding 5 prints 56. The line feed is added only if the text lacks one. A name never
    // assigned counts as its own text when read, yet putting after it starts from empty, so lit
    // becomes "x" and not "litx".
    const OutputCase cases[] = {
        {"plain put", "put 5", "5\n"},
        {"no second line feed", "put \"a\" & return", "a\n"},
        {"empty", "put empty", "\n"},
        {"after msg", "put 5\nput 6 after msg", "5\n56\n"},
        {"before message box", "put 5\nput 4 before message box", "5\n45\n"},
        {"into msg box", "put 1\nput 7 into msg box", "1\n7\n"},
        {"message box variable", "put \"a\"\nput msg & \"b\"", "a\nab\n"},
        {"variable into, after, before", "put \"x\" into v\nput \"y\" after v\nput \"w\" before v\nput v", "wxy\n"},
        {"onto", "put 3 onto v\nput v", "3\n"},
        {"put unicode keeps the value", "put \"abc\" into c\nput unicode c into v\nput v", "abc\n"},
        {"array copied whole", "put 1 into a[\"k\"]\nput a into b\nput b[\"k\"]", "1\n"},
        {"unquoted literal replaced", "put \"x\" after lit\nput lit", "x\n"},
        {"get", "get 1 + 2\nput it", "3\n"},
        {"cookie goes nowhere", "put cookie \"a\" with \"b\"\nput secure httponly cookie \"n\" for \"/\" on \"d\" with 1 until 5",
         ""},
        {"one-line if", "if 1 = 1 then put \"yes\" else put \"no\"", "yes\n"},
    };
    for (const OutputCase &c : cases) {
        Outcome outcome = run(c.body);
        EXPECT_EQ(outcome.output, c.output) << c.title;
        EXPECT_EQ(outcome.errors, "") << c.title;
    }
}

TEST_F(PutGetSetTest, ServerOutputFormsFailAtRunTime) {
    for (const char *body : {"put header \"x\"", "put new header \"x\"", "put binary \"x\"", "put content \"x\"",
                             "put unicode content \"x\"", "put markup \"x\"", "put unicode markup \"x\""}) {
        // The second put would print "after" if the handler went on, so the empty output shows
        // that the error stopped it. Only the first code is compared, as others may follow 467.
        Outcome outcome = run(body + std::string("\nput \"after\""));
        EXPECT_EQ(outcome.output, "") << body;
        EXPECT_EQ(outcome.errors.substr(0, 3), "467") << body;
    }
}

TEST_F(PutGetSetTest, ParseErrorsCarryTheirCodes) {
    // The statement's own code follows any the expression or chunk added.
    struct Case {
        const char *body;
        const char *code;
    } cases[] = {
        {"put unicode header \"x\"", "302"}, {"put unicode binary \"x\"", "302"}, {"put secure 5", "302"},
        {"put 5 inot v", "302"},            {"put", "301"},                     {"put 5 into", "300"},
        {"get", "147"},                      {"set the itemdelimiter \";\"", "375"},
        {"set the itemdelimiter to", "372"},
    };
    for (const Case &c : cases) {
        // Padding both sides with spaces makes the search match whole codes, so 302 is not found
        // inside a longer number.
        std::string codes = " " + parseCodes(c.body) + " ";
        EXPECT_NE(codes.find(" " + std::string(c.code) + " "), std::string::npos) << c.body << ":" << codes;
    }
}

TEST_F(PutGetSetTest, AMsgchangedHandlerTakesTheTextInstead) {
    Outcome outcome = run("put 5\nput 6", "on msgchanged handlerName, lineNumber\nemit handlerName, lineNumber, msg\nend "
                                         "msgchanged\n");
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.log, "runIt,2,5 runIt,3,6");

    // Passing the message gives the text back to the engine, which then prints it as if there were
    // no handler.
    outcome = run("put 5", "on msgchanged\npass msgchanged\nend msgchanged\n");
    EXPECT_EQ(outcome.output, "5\n");
}

TEST_F(PutGetSetTest, WithAUserInterfaceNothingGoesToStandardOutput) {
    // Undoes what SetUp chose. The text must still be stored in the message box variable; only the
    // printing stops.
    g_noUi = false;
    Outcome outcome = run("put 5");
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(TextOf(KvScriptVariableGetMessageBox()->getValueRef()), "5");
}

TEST_F(PutGetSetTest, SetAssignsEngineSettings) {
    // The delimiter cases read the setting back, the other two check its effect: with "0.00" the
    // quotient 1/3 prints as 0.33, and with case sensitivity on, "A" no longer equals "a".
    const OutputCase cases[] = {
        {"item delimiter", "set the itemdelimiter to \";\"\nput the itemdelimiter", ";\n"},
        {"without the", "set itemdel to \"|\"\nput the itemdel", "|\n"},
        {"number format", "set the numberformat to \"0.00\"\nput 1/3", "0.33\n"},
        {"case sensitive", "set the casesensitive to true\nput \"A\" = \"a\"", "false\n"},
    };
    for (const OutputCase &c : cases) {
        Outcome outcome = run(c.body);
        EXPECT_EQ(outcome.output, c.output) << c.title;
        EXPECT_EQ(outcome.errors, "") << c.title;
    }
    Outcome refused = run("set the effective stacklimit to 5");
    // The first seven characters are the first two codes, the inner error followed by that of the
    // statement around it.
    EXPECT_EQ(refused.errors.substr(0, 7), "448 535");
}

// An operand that fails a chosen number of times before it gives its text.
class FlakyNode : public KvExpressionNode {
public:
    explicit FlakyNode(int failures, const char *text = "ok") : m_failures(failures), m_text(text) {}
    // Fails while the counter is above zero. With one failure the first call throws and returns
    // without touching r_value, and the second succeeds, so a successful retry shows as two calls.
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        calls++;
        if (m_failures-- > 0) {
            context.throwError(900);
            return;
        }
        KvTaggedValueSetFromValueRef(r_value, TestString(m_text));
    }
    int calls = 0;

private:
    int m_failures;
    const char *m_text;
};

TEST_F(PutGetSetTest, TheDebuggerMayRetryAFailedEvaluation) {
    // A handler that sets no traceReturn fixed nothing: its error is not
    // retried.
    const std::string handler = "on traceError handlerName, lineNumber, columnNumber, errorText\n"
                                "emit \"traced\", lineNumber, columnNumber\n";

    // A retry takes three things together: tracing on, no enclosing try, and a traceError handler
    // that sets traceReturn. The first, second and last rows each take one of them away and expect
    // a single evaluation.
    struct Case {
        const char *title;
        bool tracing;
        uint32_t tryDepth;
        bool traceReturn;
        int failures;
        bool succeeds;
        int calls;
        const char *log;
    } cases[] = {
        {"not debugging", false, 0, true, 1, false, 1, ""},
        {"inside try", true, 1, true, 1, false, 1, ""},
        {"handled error retried", true, 0, true, 1, true, 2, "traced,4,7"},
        // Sent as the outermost message here, traceError began a new error
        // list, so only the node's own error follows it.
        {"handled without a traceReturn", true, 0, false, 1, false, 1, "traced,4,7"},
    };
    for (const Case &c : cases) {
        // The handler text above has no end line, so that the traceReturn statement can be slipped
        // in before it is closed.
        std::string script = handler + (c.traceReturn ? "set the traceReturn to true\n" : "") + "end traceError\n";
        stack->setScript(script.c_str());
        ASSERT_TRUE(stack->parseScript(false, true));
        KvExecutionContext context{};
        KvExecutionContextInit(context, stack, stack->getHandlers(), nullptr);
        // Set only after the script has been parsed, and again for every case, because a handled
        // error switches tracing off.
        g_traceEnabled = c.tracing;
        g_tryDepth = c.tryDepth;
        TestLog().clear();
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        FlakyNode node(c.failures);
        KvAutoValue value;
        // 4 and 7 are the line and column the handler must receive, as the log "traced,4,7" shows.
        // 231 is the code added after the node's own 900 when the evaluation fails for good.
        EXPECT_EQ(context.retryEvaluateNodeAsValue(&node, 4, 7, 231, value.OutRef()), c.succeeds) << c.title;
        EXPECT_EQ(node.calls, c.calls) << c.title;
        std::string log;
        for (const std::string &entry : TestLog())
            log += (log.empty() ? "" : " ") + entry;
        EXPECT_EQ(log, c.log) << c.title;
        if (c.succeeds) {
            EXPECT_EQ(TextOf(value), "ok") << c.title;
        } else {
            EXPECT_EQ(ErrorCodes(executionErrors()), c.traceReturn ? "900 231" : "231") << c.title;
        }
    }
    g_traceEnabled = false;
    g_tryDepth = 0;
}

TEST_F(PutGetSetTest, EveryRetryingEvaluatorRunsAHandledFailureAgain) {
    // The debugger lets each handled error go on at once; tracing is left
    // on only for a trace stack, so each case turns it on.
    stack->setScript("on traceError\nset the traceReturn to true\nend traceError\n");
    ASSERT_TRUE(stack->parseScript(false, true));
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, stack->getHandlers(), nullptr);
    g_traceEnabled = true;

    // Fails once and then gives text that converts to a number, so both the retry and the
    // conversion are covered.
    FlakyNode number(1, "2.5");
    double real = 0;
    EXPECT_TRUE(context.retryEvaluateNodeAsDouble(&number, 1, 1, 252, real));
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(number.calls, 2);

    g_traceEnabled = true;
    FlakyNode condition(1, "TRUE");
    bool isTrue = false;
    // Despite its name, this evaluator yields a truth value here: it is true for the text "TRUE",
    // so capitals are accepted.
    EXPECT_TRUE(context.retryEvaluateNodeAsString(&condition, 1, 1, 252, isTrue));
    EXPECT_TRUE(isTrue);
    EXPECT_EQ(condition.calls, 2);

    g_traceEnabled = true;
    FlakyNode argument(1, "arg");
    KvAutoTaggedValue tagged;
    EXPECT_TRUE(context.retryEvaluateArgument(&argument, 1, 1, 572, *tagged));
    EXPECT_EQ(argument.calls, 2);
    KvAutoValue boxed;
    // Take hands the value to the conversion, which consumes it; the automatic holder must not
    // release it again.
    KvTaggedValue taken = tagged.Take();
    ASSERT_TRUE(context.makeValueFromTaggedValue(taken.kind, taken.slot, boxed.OutRef()));
    EXPECT_EQ(TextOf(boxed), "arg");

    g_traceEnabled = false;
    // The node itself succeeds at once and it is the conversion of "abc" that fails. With tracing
    // off there is no second evaluation.
    FlakyNode notANumber(0, "abc");
    EXPECT_FALSE(context.retryEvaluateNodeAsDouble(&notANumber, 1, 1, 252, real));
    EXPECT_EQ(notANumber.calls, 1);
}

TEST_F(PutGetSetTest, AnUnhandledTraceErrorLetsTheErrorThrough) {
    // An empty script has no traceError handler, so no one can ask for a retry even though tracing
    // is on.
    stack->setScript("");
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    g_traceEnabled = true;
    // Five failures are more than a stray retry could use up, so one would show in the call count.
    FlakyNode node(5);
    KvAutoValue value;
    EXPECT_FALSE(context.retryEvaluateNodeAsValue(&node, 2, 3, 231, value.OutRef()));
    EXPECT_EQ(node.calls, 1);
    EXPECT_EQ(context.status, uint32_t(kKvEngineStatusError));
    g_traceEnabled = false;
}

TEST_F(PutGetSetTest, RetryStoreVariableReplacesTheValue) {
    KvScriptVariable *global = KvScriptVariableFindOrCreateGlobal(KvAuto<KvNameRef>(TestName("gStore")));
    ASSERT_NE(global, nullptr);
    // The caller owns the reference node and deletes it at the end of the test; the global
    // variable itself stays.
    KvVariableReferenceNode *reference = global->newReference();
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    KvAutoTaggedValue first, second;
    KvTaggedValueSetFromValueRef(*first, TestString("one"));
    KvTaggedValueSetFromValueRef(*second, TestString("two"));
    EXPECT_TRUE(context.retryStoreVariable(reference, 1, 1, 100, *first));
    // The second store goes through the same reference and must replace "one", not be joined to
    // it.
    EXPECT_TRUE(context.retryStoreVariable(reference, 1, 1, 100, *second));
    EXPECT_EQ(TextOf(global->getValueRef()), "two");
    delete reference;
}

TEST_F(PutGetSetTest, PuttingIntoARangeOfAVariable) {
    KvScriptVariable *global = KvScriptVariableFindOrCreateGlobal(KvAuto<KvNameRef>(TestName("gRange")));
    ASSERT_NE(global, nullptr);
    KvVariableReferenceNode *reference = global->newReference();
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    struct Case {
        const char *title;
        uint32_t preposition;
        bool ranged;
        KvIndexRange range;
        const char *result;
    } cases[] = {
        {"into the range", kKvPutPrepositionInto, true, {1, 2}, "aXdef"},
        {"before the range", kKvPutPrepositionBefore, true, {1, 2}, "aXbcdef"},
        {"after the range", kKvPutPrepositionAfter, true, {1, 2}, "abcXdef"},
        {"a range past the end", kKvPutPrepositionAfter, true, {10, 5}, "abcdefX"},
        {"empty range", kKvPutPrepositionInto, true, {3, 0}, "abcXdef"},
        {"whole variable", kKvPutPrepositionInto, false, {0, 0}, "X"},
        {"after the variable", kKvPutPrepositionAfter, false, {0, 0}, "abcdefX"},
        {"before the variable", kKvPutPrepositionBefore, false, {0, 0}, "Xabcdef"},
    };
    for (const Case &c : cases) {
        // Every case changes the variable, so each one has to start again from the full text.
        global->setValue(KvAutoString(TestString("abcdef")));
        KvAutoString x(TestString("X"));
        // A null range means the whole variable, which is not the same as an empty range: "into"
        // then replaces everything.
        EXPECT_TRUE(KvEngineExecPutIntoVariableChunk(context, x, c.preposition, *reference,
                                                     c.ranged ? &c.range : nullptr))
            << c.title;
        EXPECT_EQ(TextOf(global->getValueRef()), c.result) << c.title;
    }

    // Bytes are replaced only when both are data; text into data makes text.
    const uint8_t bytes[] = {1, 2, 3, 4};
    KvAutoData data, two;
    ASSERT_TRUE(KvDataCreateWithBytes(bytes, 4, data.OutRef()));
    ASSERT_TRUE(KvDataCreateWithBytes(bytes, 2, two.OutRef()));
    global->setValue(data);
    KvIndexRange middle = {1, 2};
    // Puts the bytes 1 and 2 over the middle of 1, 2, 3, 4, which gives 1, 1, 2, 4. Index 1 shows
    // the new bytes and index 3 shows that the tail survived.
    EXPECT_TRUE(KvEngineExecPutIntoVariableChunk(context, two, kKvPutPrepositionInto, *reference, &middle));
    KvValueRef stored = global->getValueRef();
    ASSERT_EQ(KvValueGetTypeCode(stored), uint32_t(kKvValueTypeCodeData));
    ASSERT_EQ(KvDataGetLength(static_cast<KvDataRef>(stored)), 4u);
    EXPECT_EQ(KvDataGetByteAtIndex(static_cast<KvDataRef>(stored), 1), 1);
    EXPECT_EQ(KvDataGetByteAtIndex(static_cast<KvDataRef>(stored), 3), 4);

    KvAutoData letters;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("abcd"), 4, letters.OutRef()));
    global->setValue(letters);
    KvAutoTaggedValue text;
    KvTaggedValueSetFromValueRef(*text, TestString("XY"));
    // The bytes "abcd" are read as characters and "bc" gives way to "XY". The result changes type
    // from data to string, so the type code is checked as well as the text.
    EXPECT_TRUE(KvEngineExecPutTaggedIntoVariableChunk(context, *text, kKvPutPrepositionInto, *reference, &middle));
    EXPECT_EQ(KvValueGetTypeCode(global->getValueRef()), uint32_t(kKvValueTypeCodeString));
    EXPECT_EQ(TextOf(global->getValueRef()), "aXYd");
    delete reference;
}

TEST_F(PutGetSetTest, WritingTheMessageBoxByKind) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    KvAutoString x(TestString("x")), y(TestString("y")), z(TestString("z"));
    EXPECT_TRUE(KvEngineWriteMessageBox(context, kKvOutputPlain, x));
    EXPECT_TRUE(KvEngineWriteMessageBox(context, kKvOutputAfter, y));
    EXPECT_TRUE(KvEngineWriteMessageBox(context, kKvOutputBefore, z));
    // 6 is not a kind of output this call accepts. It must fail without printing, which the
    // captured text below confirms.
    EXPECT_FALSE(KvEngineWriteMessageBox(context, 6, x));
    // UTF-16 units, the odd last byte ignored.
    const uint8_t units[] = {'h', 0, 'i', 0, 'x'};
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(units, sizeof units, data.OutRef()));
    KvEngineExecPutUnicodeIntoMessageBox(context, data);
    // Each successful write prints the whole box: x, then xy, then zxy. The Unicode put replaces
    // that text instead of adding to it, so the box ends up holding only "hi".
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x\nxy\nzxy\nhi\n");
    EXPECT_EQ(TextOf(KvScriptVariableGetMessageBox()->getValueRef()), "hi");
}

} // namespace
