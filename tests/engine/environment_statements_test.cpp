// The environment statements and functions: parse errors of wait, domenu,
// edit, resolve, insert, remove, start, stop, _internal and the value, keys,
// resource, registry and network functions; and the operations behind them
// that no statement reaches yet (program messages, the legacy functions,
// Base64, the registry without a registry service).
#include <cstdio>
#include <cstring>

#include "engine/core/system_globals.h"
#include "engine/script/exec/engine_environment_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/filters_exec.h"
#include "engine/script/exec/legacy_exec.h"
#include "engine/script/exec/program_message_exec.h"
#include "engine/script/exec/registry_resource_exec.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "modules/canvas/kv_canvas.h"
#include "tests/support/emit_stack_support.h"
#include "tests/support/engine_system_support.h"

namespace {

// A stack whose current card is a plain object of its own.
class StackWithCard : public ScriptObject {
public:
    StackWithCard() : ScriptObject(kKvObjectTypeStack, "S") {}
    // Answers the card a test has assigned, so an operation that asks a stack for its current card
    // reaches an object whose handlers the test controls.
    KvObject *getCurrentCard() override { return card; }
    // Borrowed: the test declares the card as a local and nothing here deletes it. Until it is
    // assigned, getCurrentCard answers null.
    KvObject *card = nullptr;
};

// One body that must not parse. The code is kept as text because it is searched for in the list of
// codes that parseCodes returns.
struct ParseCase {
    const char *body;
    const char *code;
};

// Works in two ways. Statements that parse are tested through a script in the handler runIt, while
// the functions behind them are called directly with the bare context that freshContext prepares.
class EnvironmentStatementsTest : public EmitStackTest {
protected:
    EnvironmentStatementsTest() : EmitStackTest("runIt") {}

    // Both globals outlive a test, and several tests set them. Resetting them here also covers a
    // test that an ASSERT ended early; otherwise the next test would start with a category
    // disabled or its messages locked.
    void TearDown() override {
        g_securityDisabled = 0;
        g_lockMessages = false;
        EmitStackTest::TearDown();
    }

    // The codes of the parse errors of a one-handler script.
    std::string parseCodes(const std::string &body) {
        // The order matters when bodies are tried in a loop: the errors of the previous body are
        // cleared just before this one is parsed, so the codes returned belong to this body alone.
        stack->setScript(handlerScript(body).c_str());
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }

    // Each body's parse errors include its code.
    void expectCodes(const std::vector<ParseCase> &cases) {
        for (const ParseCase &c : cases) {
            // The spaces on both sides make the search match whole codes, so "33" is not found
            // inside "333". Other codes may stand beside the expected one, because one mistake can
            // be reported at more than one level.
            std::string codes = " " + parseCodes(c.body) + " ";
            EXPECT_NE(codes.find(" " + std::string(c.code) + " "), std::string::npos) << c.body << ":" << codes;
        }
    }

    // Runs the action inside the handler, with its context.
    void runInHandler(std::function<void(KvExecutionContext &)> action) {
        // The recording statement is added after the parsed body and runs when the handler is
        // sent, so the action gets the context of a running handler. Tests that read or store the
        // variable it need this rather than freshContext. The action has finished when
        // runInHandler returns, so it may capture the test's locals by reference.
        loadHandler("emit 1", "");
        stack->addStatement(kKvHandlerKindMessage, "runIt", new RecordingStatement("ran", 1, action));
        sendHandler();
    }

    // Destroys the context and builds a new one in the same storage, which drops the status left
    // by earlier calls. References from earlier calls therefore name the new context too. The
    // global execution errors and the result are not touched here, so a test that checks them once
    // per row clears them itself.
    KvExecutionContext &freshContext() {
        context.~KvExecutionContext();
        new (&context) KvExecutionContext{};
        KvExecutionContextInit(context, stack, nullptr, nullptr);
        return context;
    }

    // One object for the whole test. Anything a test wants to know about its status must be
    // checked before the next freshContext.
    KvExecutionContext context{};
};


TEST_F(EnvironmentStatementsTest, StatementParseErrorsCarryTheirCodes) {
    // Rows for one statement differ in how far the parser gets. "choose" alone lacks its tool
    // (33), while "choose (" has an expression that fails (32); "resolve image id" fails in the
    // object (534), and with a whole object the wrong word after it fails (535). The _internal
    // words are matched by case: VectorPath or getBBox gives 494, while the lower-case words go on
    // to the path, 301 when it is missing and 496 when more text follows it.
    const std::vector<ParseCase> cases = {
        {"choose", "33"},
        {"choose (", "32"},
        {"reset", "33"},
        {"reset the foo", "349"},
        {"wait", "450"},
        {"wait until (", "449"},
        {"domenu", "85"},
        {"edit 5 of this stack", "94"},
        {"edit the script this stack", "93"},
        {"edit the script of", "95"},
        {"edit the script of this stack at", "536"},
        {"resolve 5 relative to this card", "534"},
        {"resolve image id", "534"},
        {"resolve image id 5 to this card", "535"},
        {"insert the script into front", "201"},
        {"insert script on", "198"},
        {"insert the script of this card front", "199"},
        {"insert the script of this card into middle", "200"},
        {"remove the script of this card", "316"},
        {"remove the script of this card from middle", "317"},
        {"remove all", "316"},
        {"remove all scripts", "316"},
        {"remove the script of", "315"},
        {"start", "390"},
        {"start xyz", "389"},
        {"start using", "388"},
        {"start using font file", "388"},
        {"library", "388"},
        {"stop", "403"},
        {"stop xyz", "402"},
        {"stop moving (", "401"},
        {"release using", "388"},
        {"_internal", "494"},
        {"_internal 5", "494"},
        {"_internal VectorPath getbbox x", "494"},
        {"_internal vectorpath getBBox x", "494"},
        {"_internal vectorpath getbbox", "301"},
        {"_internal vectorpath getbbox x y", "496"},
    };
    expectCodes(cases);
}

TEST_F(EnvironmentStatementsTest, TheFormsTheStatementsAcceptParseCleanly) {
    // Here the list of codes must be empty, so one stray error fails the row. Many rows leave out
    // optional words, such as "edit script" without the, or "remove script this card" without of.
    // In the one-line if, "stop drag" must end before else and leave that word for the if to read.
    const char *bodies[] = {
        "choose browse tool",
        "choose the round rect tool",
        "choose \"brush\" tool",
        "reset the templateButton",
        "reset cursors",
        "wait 30",
        "wait for 2 seconds with messages",
        "wait 5 ms",
        "wait for messages",
        "wait until x is 1",
        "wait while 1 > 2 with messages",
        "domenu \"Quit\"",
        "edit the script of this stack",
        "edit script of this card at 3",
        "resolve image \"a\" relative to this card",
        "resolve image id 5 relative to this stack",
        "insert the script of this card into front",
        "insert script on this stack onto back",
        "remove the script of this card from front",
        "remove script this card from back",
        "remove all scripts from front",
        "remove this card from from this card",
        "start using this stack",
        "start using stack \"S\"",
        "start using \"S\"",
        "start using font file \"f.ttf\" globally",
        "library \"S\"",
        "start session",
        "start editing this card",
        "start player this card",
        "stop using this stack",
        "release using \"S\"",
        "stop editing",
        "stop editing this card",
        "stop drag",
        "stop playing",
        "stop recording",
        "stop session",
        "stop using font file \"f.ttf\"",
        "if true then stop drag else stop playing",
        "_internal vectorpath getbbox \"M 0 0 L 10 20\"",
    };
    for (const char *body : bodies)
        EXPECT_EQ(parseCodes(body), "") << body;
}

// Path data that does not parse stops the handler without a code of its
// own, and the library's error does not outlive the statement.
TEST_F(EnvironmentStatementsTest, VectorPathBoundsLeaveNoFoundationErrorPending) {
    // Path data is read by the canvas module, which this test starts and finalizes itself. The
    // checks after this line are EXPECTs, which do not leave the test, so the finalize at the end
    // is reached even when one fails.
    ASSERT_TRUE(KvCanvasModuleInitialize());
    loadHandler("_internal vectorpath getbbox \"M 0 0 L 10 20\"", "");
    sendHandler();
    // The line runs from 0,0 to 10,20, and each of the four numbers is written with ten decimals.
    EXPECT_EQ(ResultText(), "0.0000000000,0.0000000000,10.0000000000,20.0000000000");
    EXPECT_EQ(ErrorCodes(executionErrors()), "");
    // Path data has to begin with a move, so a leading L is refused. The emit after it is there to
    // show that the handler stopped: had it gone on, the log would not be empty.
    loadHandler("_internal vectorpath getbbox \"L 1 2\"\nemit 1", "");
    EXPECT_EQ(sendHandler(), kKvEngineStatusError);
    EXPECT_EQ(JoinedLog(), "");
    // The foundation keeps its pending error apart from the engine's execution errors. One left
    // behind could be taken by a later, unrelated call for its own failure.
    EXPECT_FALSE(KvErrorIsPending());
    // Clears the error even when the check above has failed, so that failure does not spread to
    // later tests.
    KvErrorReset();
    KvCanvasModuleFinalize();
}

TEST_F(EnvironmentStatementsTest, FunctionParseErrorsCarryTheirCodes) {
    // The rows cover failing expressions and wrong argument counts. The resource functions share
    // 350 whether there are too few arguments, as in getResources(), or too many, as in
    // setResource with five. In value, a missing comma or closing bracket gives 125, while a comma
    // with nothing after it gives 441.
    const std::vector<ParseCase> cases = {
        {"put keys 5", "123"},
        {"put the keys of the foo", "209"},
        {"put the keys of the", "209"},
        {"put value 5", "124"},
        {"put the value of", "440"},
        {"put value(1 2)", "125"},
        {"put value(1, )", "441"},
        {"put value(1, this card 2)", "125"},
        {"put cmdargs(1, 2)", "122"},
        {"put files(1, 2, 3)", "575"},
        {"put folders(1, 2, 3)", "576"},
        {"put getResource(1, 2)", "350"},
        {"put getResources()", "350"},
        {"put setResource(1, 2, 3, 4, 5)", "350"},
        {"put copyResource(1, 2, 3)", "350"},
        {"put deleteResource(1)", "350"},
        {"put queryRegistry()", "303"},
        {"put setRegistry(1)", "376"},
        {"put mciSendString(1, 2)", "240"},
        {"put hostNameToAddress()", "183"},
        {"put httpProxyForUrl(1)", "9"},
    };
    expectCodes(cases);
}

// --- value and edit ----------------------------------------------------------

TEST_F(EnvironmentStatementsTest, ValueEvaluatesTextInTheHandlerOrWithAnObject) {
    KvExecutionContext &c = freshContext();
    struct Case {
        const char *text;
        // Empty text has an empty value and is not an error.
        const char *value;
    } cases[] = {{"", ""}, {"1 + 2", "3"}, {"\"a\" & \"b\"", "ab"}};
    for (const Case &row : cases) {
        KvAutoString text(TestString(row.text));
        KvAutoValue value;
        KvEngineEvalValue(c, text, value.OutRef());
        EXPECT_EQ(TextOf(value), row.value) << row.text;
        KvAutoValue ofObject;
        // None of the rows uses a variable or an object, so evaluating them with the stack as the
        // object must give the same answers as evaluating them in the context.
        KvEngineEvalValueOfObject(c, text, stack, ofObject.OutRef());
        EXPECT_EQ(TextOf(ofObject), row.value) << row.text;
    }
    KvAutoValue none;
    // Null text is taken like empty text. The status check that follows covers the rows above as
    // well, since they all ran in this one context.
    KvEngineEvalValue(c, nullptr, none.OutRef());
    EXPECT_EQ(TextOf(none), "");
    EXPECT_EQ(c.status, kKvEngineStatusNormal);

    KvAutoString bad(TestString("1 +"));
    KvAutoValue failed;
    KvEngineEvalValue(c, bad, failed.OutRef());
    EXPECT_EQ(c.status, kKvEngineStatusError);
    // Only the first code is compared: 618 comes first, and the codes of the parse failure itself
    // may follow it.
    EXPECT_EQ(ErrorCodes(executionErrors()).substr(0, 3), "618");
}

TEST_F(EnvironmentStatementsTest, EditSendsEditScriptEvenWhileMessagesAreLocked) {
    // The script to be edited belongs to the stack, yet the message goes to the stack's current
    // card. That is why the handler is put on the card while the stack is what is passed to the
    // call.
    StackWithCard owner;
    ScriptObject card(kKvObjectTypeCard, "c", &owner);
    owner.card = &card;
    card.setScript("on editScript\nend editScript\n");
    // Starts as true, so the test also fails if the handler never runs.
    bool lockedInside = true;
    // The action replaces the entry that the recording statement has just logged with one that
    // lists the parameters. Parameters count from 1, so two of them read "edit:first|second".
    card.addStatement(kKvHandlerKindMessage, "editScript",
                      new RecordingStatement("edit", 1, [&lockedInside](KvExecutionContext &context) {
                          lockedInside = g_lockMessages;
                          std::string entry = "edit:";
                          for (uint32_t i = 1; i <= context.handler->getParamCount(); i++)
                              entry += (i > 1 ? "|" : "") + TextOf(context.handler->getParameter(i));
                          TestLog().back() = entry;
                      }));
    KvExecutionContext &c = freshContext();
    // Cleared so that the single entry expected below can only come from this edit.
    TestLog().clear();
    g_lockMessages = true;
    KvAutoString at(TestString("3"));
    KvEngineExecEditScript(c, &owner, at);
    // The lock is lifted just for the message: off inside the handler, and back to the caller's
    // setting afterwards.
    EXPECT_TRUE(g_lockMessages);
    EXPECT_FALSE(lockedInside);
    ASSERT_EQ(TestLog().size(), 1u);
    EXPECT_EQ(TestLog()[0].substr(0, 5), "edit:");
    // The first parameter is left unchecked. The bar before the 3 shows that the position is
    // passed after at least one other parameter.
    EXPECT_EQ(TestLog()[0].substr(TestLog()[0].size() - 2), "|3");
}

// --- domenu ------------------------------------------------------------------

TEST_F(EnvironmentStatementsTest, MenuItemsMatchWithoutRegardToCase) {
    struct Case {
        const char *item;
        // Null means that no script is found. The whole item has to match apart from case: "quit "
        // with a space after it finds nothing, as does an empty item.
        const char *script;
    } cases[] = {
        {"Quit HyperCard", "quit"},     {"quit", "quit"},          {"PRINT CARD", "print this card"},
        {"next", "go to next card"},    {"find...", "modeless \"Find\""},
        {"Open", nullptr},              {"", nullptr},             {"quit ", nullptr},
    };
    for (const Case &c : cases) {
        KvAutoString item(TestString(c.item));
        const char *script = KvLegacyFindMenuScript(item);
        // No match is a null pointer, which callers can tell from an empty script.
        if (c.script == nullptr)
            EXPECT_EQ(script, nullptr) << c.item;
        else
            EXPECT_STREQ(script, c.script) << c.item;
    }
    // This script has several lines. Only its closing "end if" on a line of its own is looked for,
    // so the lines before it may change freely.
    KvAutoString openStack(TestString("open stack..."));
    EXPECT_NE(strstr(KvLegacyFindMenuScript(openStack), "\nend if"), nullptr);
}

TEST_F(EnvironmentStatementsTest, AnUnknownMenuItemIsReportedInTheResult) {
    KvExecutionContext &c = freshContext();
    KvAutoString item(TestString("Open"));
    KvLegacyExecDoMenu(c, item);
    // An unknown item does not stop the handler. The script learns of it from the result, which
    // quotes the item as it was given.
    EXPECT_EQ(c.status, kKvEngineStatusNormal);
    EXPECT_EQ(ResultText(), "doMenu \"Open\" not implemented");
}

// --- program messages and alternate languages -----------------------------

TEST_F(EnvironmentStatementsTest, SendToProgramChecksTheEventTypeAndTheProcessCategory) {
    // A type must have eight characters: three or nine give 529, and a null type is accepted. The
    // last row has both a bad type and a disabled category and still gives 529, so the type is
    // checked first. Each of the two categories blocks the call with a code of its own.
    struct Case {
        const char *type;
        uint32_t disabled;
        const char *errors;
        const char *result;
    } cases[] = {
        {"abc", 0, "529", ""},
        {"abcdefghi", 0, "529", ""},
        {"aevtodoc", 0, "", "no such program"},
        {nullptr, 0, "", "no such program"},
        {"aevtodoc", kKvSecurityProcess, "681", ""},
        {"aevtodoc", kKvSecurityApplescript, "696", ""},
        {"abc", kKvSecurityProcess, "529", ""},
    };
    for (const Case &row : cases) {
        KvExecutionContext &c = freshContext();
        // Errors and result are global, so they are cleared for each row. Without this a row that
        // expects "" would see what the row before it left.
        g_executionErrors->clear();
        KvEngineResultClear();
        g_securityDisabled = row.disabled;
        KvAutoString message(TestString("hello"));
        KvAutoString program(TestString("Finder"));
        KvAutoString type(row.type != nullptr ? TestString(row.type) : nullptr);
        KvEngineExecSendToProgram(c, message, program, type, true);
        EXPECT_EQ(ErrorCodes(executionErrors()), row.errors) << (row.type ? row.type : "none");
        EXPECT_EQ(ResultText(), row.result) << (row.type ? row.type : "none");
    }
}

// halvex-mac's answers with no event being handled and no such program.
TEST_F(EnvironmentStatementsTest, ReplyAndRequestWithoutAnEventOrAProgram) {
    // Starting from "unset" tells an it that was emptied from an action that never ran.
    std::string it = "unset", described = "unset";
    runInHandler([&it, &described](KvExecutionContext &c) {
        KvAutoString text(TestString("x"));
        // Replying with no event to reply to is silent: nothing goes into the result.
        KvEngineExecReply(c, text, nullptr);
        EXPECT_EQ(ResultText(), "");
        KvEngineExecReplyError(c, text);
        EXPECT_EQ(ResultText(), "");
        // The answer to this request goes into it, even when it only says that there is no event.
        // It is read back through the reference node as a tagged value, which then has to be made
        // into a plain value before its text can be compared.
        KvEngineExecRequestAppleEvent(c, 3, nullptr);
        KvTaggedValue answer = KvTaggedValueNone();
        c.itReferenceNode()->eval(c, answer);
        KvAutoValue answerValue;
        c.makeValueFromTaggedValue(answer.kind, answer.slot, answerValue.OutRef());
        described = TextOf(answerValue);
        // Puts something into it and clears the result first, so the empty it and the message
        // checked afterwards must both come from this request. A failed request therefore empties
        // it instead of leaving the old value.
        KvAutoString seed(TestString("seed"));
        c.storeInIt(seed);
        KvEngineResultClear();
        KvEngineExecRequestFromProgram(c, text, text);
        EXPECT_EQ(ResultText(), "no such program");
        KvTaggedValue value = KvTaggedValueNone();
        c.itReferenceNode()->eval(c, value);
        KvAutoValue itValue;
        c.makeValueFromTaggedValue(value.kind, value.slot, itValue.OutRef());
        it = TextOf(itValue);
    });
    EXPECT_EQ(described, "No current Apple event");
    EXPECT_EQ(it, "");
}

TEST_F(EnvironmentStatementsTest, AlternateLanguagesNeedTheirCategory) {
    KvExecutionContext &c = freshContext();
    // The two operations treat the disabled category differently. Asking for the languages gives
    // an empty list with no error, so a script may ask freely; running a script in one is an
    // error, 697.
    g_securityDisabled = kKvSecurityDoAlternate;
    KvAutoString list;
    KvEngineEvalAlternateLanguages(c, list.OutRef());
    EXPECT_EQ(TextOf(list), "");
    EXPECT_EQ(c.status, kKvEngineStatusNormal);
    EXPECT_EQ(executionErrors(), "");

    KvEngineResultClear();
    KvAutoString script(TestString("return 1"));
    KvAutoString language(TestString("AppleScript"));
    KvEngineExecDoAsAlternateLanguage(c, script, language);
    EXPECT_EQ(c.status, kKvEngineStatusError);
    EXPECT_EQ(ErrorCodes(executionErrors()), "697");

    g_securityDisabled = 0;
    // The same storage as c, built anew. This drops the error status from the refused call, so the
    // normal status checked below belongs to the calls that follow.
    KvExecutionContext &enabled = freshContext();
    KvAutoString languages;
    KvEngineEvalAlternateLanguages(enabled, languages.OutRef());
    EXPECT_EQ(TextOf(languages), "");
    // With the category allowed there is still no language to find. That is an answer in the
    // result and not an execution error.
    KvEngineExecDoAsAlternateLanguage(enabled, script, language);
    EXPECT_EQ(enabled.status, kKvEngineStatusNormal);
    EXPECT_EQ(ResultText(), "alternate language not found");
}

// --- legacy functions and Base64 ---------------------------------------------

TEST_F(EnvironmentStatementsTest, LegacyFunctionsGiveTheirFixedAnswers) {
    KvExecutionContext &c = freshContext();
    // Zero differs from the fixed answer, so the checks show that the functions wrote to it.
    int32_t heap = 0;
    int32_t stackSpace = 0;
    KvLegacyEvalHeapSpace(c, heap);
    KvLegacyEvalStackSpace(c, stackSpace);
    EXPECT_EQ(heap, 1000000);
    EXPECT_EQ(stackSpace, 1000000);
    bool has = false;
    KvLegacyEvalHasMemory(c, 1000, has);
    EXPECT_TRUE(has);
    // Asking for no bytes at all is answered with true as well.
    KvLegacyEvalHasMemory(c, 0, has);
    EXPECT_TRUE(has);

    struct Case {
        const char *text;
        // An exponent counts as part of a number. Letters after the digits do not, and empty text
        // is not a number.
        bool number;
    } cases[] = {{"12.5", true}, {"-3", true}, {"1e3", true}, {"abc", false}, {"12a", false}, {"", false}};
    for (const Case &row : cases) {
        KvAutoString text(TestString(row.text));
        // Starts as the opposite of the expected answer, so a call that left it unwritten would
        // fail the row.
        bool number = !row.number;
        KvLegacyEvalIsNumber(c, text, number);
        EXPECT_EQ(number, row.number) << row.text;
    }
    EXPECT_EQ(c.status, kKvEngineStatusNormal);
}

// Resident pages of this process.
long ResidentPages() {
    // The first two fields of statm are the total and the resident size, both in pages. If the
    // file cannot be opened or read the answer is 0; both readings are then 0 and the growth is
    // too.
    long size = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    fclose(statm);
    return resident;
}

TEST_F(EnvironmentStatementsTest, HasMemoryNeverWritesItsBlock) {
    // A zero-filled probe would make its whole size resident.
    KvExecutionContext &c = freshContext();
    long before = ResidentPages();
    bool has = false;
    // The block is 1 << 28 bytes, 256 MiB. Whether it can be had depends on the machine, so the
    // answer in has is not checked.
    KvLegacyEvalHasMemory(c, 1u << 28, has);
    long grown = ResidentPages() - before;
    // Writing the whole block would add 65536 pages of 4096 bytes, twice the limit. The limit of
    // half the block leaves room for whatever else the process touches in between.
    EXPECT_LT(grown * 4096L, 128L << 20);
    EXPECT_EQ(c.status, kKvEngineStatusNormal);
}

TEST_F(EnvironmentStatementsTest, Base64BreaksLinesAfter72CharactersAndDecodesBack) {
    KvExecutionContext &c = freshContext();
    std::string bytes(100, '\0');
    // The first byte is zero and many are above 127, so treating the data as a C string or as
    // signed characters would damage it.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7);
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()),
                                      data.OutRef()));
    KvAutoString text;
    KvFiltersEvalBase64Encode(c, data, text.OutRef());
    std::string encoded = TextOf(text);
    ASSERT_EQ(encoded.find('\n'), 72u);
    // 100 bytes make 34 groups of three, the last one incomplete, and so 136 characters. The one
    // line break comes after 72 of them and leaves 64 on the second line, with no break at the
    // end.
    EXPECT_EQ(encoded.size(), 136u + 1u);
    EXPECT_EQ(encoded.substr(encoded.size() - 1), "=");
    KvAutoData decoded;
    // The text still holds its line break, so decoding has to pass over it to get the same 100
    // bytes back.
    KvFiltersEvalBase64Decode(c, text, decoded.OutRef());
    ASSERT_EQ(KvDataGetLength(decoded), bytes.size());
    EXPECT_EQ(memcmp(KvDataGetBytePtr(decoded), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(c.status, kKvEngineStatusNormal);
}

// --- registry, resources and MCI without their services ----------------------

TEST_F(EnvironmentStatementsTest, RegistryAndResourcesAnswerNotSupportedHere) {
    // All the calls below share this context, so the check of its status at the end covers each of
    // them: a missing service gives empty or false answers and never an execution error.
    KvExecutionContext &c = freshContext();
    KvAutoString key(TestString("HKEY_CURRENT_USER\\Software\\x"));
    KvAutoString file(TestString("/tmp/none"));
    KvAutoString word(TestString("TEXT"));

    KvAutoValue value;
    KvAutoString type;
    KvFilesEvalQueryRegistryWithType(c, key, value.OutRef(), type.OutRef());
    EXPECT_EQ(TextOf(value), "");
    EXPECT_EQ(TextOf(type), "");
    EXPECT_EQ(ResultText(), "not supported");

    // Starts as true, and is set to true again before the delete, so each false must have been
    // written by its own call.
    bool done = true;
    KvFilesEvalSetRegistry(c, key, key, done);
    EXPECT_FALSE(done);
    done = true;
    KvFilesEvalDeleteRegistry(c, key, done);
    EXPECT_FALSE(done);
    KvAutoString list;
    KvFilesEvalListRegistry(c, key, list.OutRef());
    EXPECT_EQ(TextOf(list), "");

    KvAutoString resource;
    KvFilesEvalGetResource(c, file, word, word, resource.OutRef());
    EXPECT_EQ(TextOf(resource), "");
    KvAutoString resources;
    KvFilesEvalGetResources(c, file, resources.OutRef());
    EXPECT_EQ(TextOf(resources), "");
    KvAutoString answer;
    KvMultimediaEvalMciSendString(c, word, answer.OutRef());
    EXPECT_EQ(TextOf(answer), "");
    EXPECT_EQ(ResultText(), "not supported");
    EXPECT_EQ(c.status, kKvEngineStatusNormal);
    EXPECT_EQ(executionErrors(), "");
}

TEST_F(EnvironmentStatementsTest, DisabledCategoriesThrow) {
    struct Case {
        uint32_t disabled;
        const char *code;
        // Each call keeps its outputs to itself because only the status and the error code matter
        // here. Reading and writing the registry are separate categories that share the code 682;
        // the resource functions fall under the disk category, 679.
        std::function<void(KvExecutionContext &)> call;
    } cases[] = {
        {kKvSecurityRegistryRead, "682",
         [](KvExecutionContext &c) {
             KvAutoValue v;
             KvFilesEvalQueryRegistry(c, kKvEmptyString, v.OutRef());
         }},
        {kKvSecurityRegistryRead, "682",
         [](KvExecutionContext &c) {
             KvAutoString v;
             KvFilesEvalListRegistry(c, kKvEmptyString, v.OutRef());
         }},
        {kKvSecurityRegistryWrite, "682",
         [](KvExecutionContext &c) {
             bool done;
             KvFilesEvalSetRegistry(c, kKvEmptyString, kKvEmptyString, done);
         }},
        {kKvSecurityRegistryWrite, "682",
         [](KvExecutionContext &c) {
             bool done;
             KvFilesEvalDeleteRegistry(c, kKvEmptyString, done);
         }},
        {kKvSecurityDisk, "679",
         [](KvExecutionContext &c) {
             KvAutoString v;
             KvFilesEvalGetResources(c, kKvEmptyString, v.OutRef());
         }},
        {kKvSecurityDisk, "679",
         [](KvExecutionContext &c) {
             KvAutoString v;
             KvFilesEvalDeleteResource(c, kKvEmptyString, kKvEmptyString, kKvEmptyString, v.OutRef());
         }},
    };
    for (const Case &row : cases) {
        // A new context and an empty error list for each row, since the row before it ended in an
        // error.
        KvExecutionContext &c = freshContext();
        g_executionErrors->clear();
        g_securityDisabled = row.disabled;
        row.call(c);
        EXPECT_EQ(c.status, kKvEngineStatusError) << row.code;
        EXPECT_EQ(ErrorCodes(executionErrors()), row.code);
    }
}

TEST_F(EnvironmentStatementsTest, RegistryTypeNamesMapCaselesslyToStrings) {
    // The numbers are the Windows registry's own value types. A name that is not known, an empty
    // one and null all become 1, the plain string, while "none" is a known name with its own
    // number 0.
    struct Case {
        const char *name;
        int32_t type;
    } cases[] = {{"dword", 4}, {"DWORDBigEndian", 5}, {"sz", 1}, {"multisz", 7}, {"qword", 11},
                 {"none", 0},  {"unknown", 1},         {"", 1}};
    for (const Case &row : cases) {
        KvAutoString name(TestString(row.name));
        EXPECT_EQ(KvFilesRegistryTypeFromName(name), row.type) << row.name;
    }
    EXPECT_EQ(KvFilesRegistryTypeFromName(nullptr), 1);
}

} // namespace
