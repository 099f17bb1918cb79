// Control structures, declarations, jumps and handler calls, run through a
// stack's script: each case's "go" handler reports with "emit", a command
// no script handles, which the dispatcher double records.
#include "engine/core/engine_result.h"
#include "tests/support/emit_stack_support.h"

namespace {

// What one script run leaves behind. Entries in the log are separated by spaces, and the
// parameters of one emit by commas, so "1 2" is two commands and "1,2" is one.
struct Outcome {
    uint32_t status;
    std::string log;
    std::string errors;
};

struct Case {
    // Names the case in test output by way of the stream operator below; it plays no part in the
    // run.
    const char *title;
    const char *body;
    const char *log;
};

// GoogleTest picks this up by argument-dependent lookup, so it has to stay in the namespace of
// Case. Without it a failing case would be shown as raw bytes.
std::ostream &operator<<(std::ostream &stream, const Case &c) {
    return stream << c.title;
}

class ControlStructuresTest : public EmitStackTest {
protected:
    // The handler under test is named "exercise". Bodies rely on that name when they write "pass
    // exercise", and renaming it here would turn those lines into parse errors.
    ControlStructuresTest() : EmitStackTest("exercise") {}

    // A script that runs "exit to top" leaves this flag set. It is cleared here so that the next
    // test does not begin with an abort pending.
    void TearDown() override {
        g_abortRequested = false;
        EmitStackTest::TearDown();
    }

    // Runs the handler with the body; more handlers may follow it.
    Outcome run(const std::string &body, const std::string &more = "") {
        // Loads the script anew for each call, so a test can call run several times and compare
        // each log by itself.
        loadHandler(body, more);
        // The handler has to finish before the Outcome is built, since the log and the error list
        // are read from shared state that the run fills.
        uint32_t status = sendHandler();
        return Outcome{status, JoinedLog(), executionErrors()};
    }

    // The codes a script's parse lists, innermost first.
    std::string parseCodes(const std::string &script) {
        KvParsedScript parsed;
        KvAutoString text(TestString(script.c_str()));
        EXPECT_FALSE(parsed.parseText(nullptr, text)) << script;
        return ErrorCodes(parseErrors());
    }
};

// Shared by the instantiations below, which differ just in their group name and table. A new
// language case needs a new row, not a new test body.
class ControlFlowCases : public ControlStructuresTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ControlFlowCases, RunsAsWritten) {
    const Case &c = GetParam();
    Outcome outcome = run(c.body);
    // The error list is streamed so that a script that fails outright shows its codes next to the
    // wrong status.
    EXPECT_EQ(outcome.status, kKvEngineStatusNormal) << outcome.errors;
    EXPECT_EQ(outcome.log, c.log);
}

// The counted cases fit one rule: the variable starts at start minus step, and before each pass it
// is compared with the end and then stepped. So 1 to 3 leaves i at 3, not 4. With 5 to 1 the
// variable is 5 - 1 = 4 and no pass runs. With 1 to 2.5, the value 2 is still below the end, so 3
// runs too. A body that adds 1 itself gives 1, 3, 5, 7, 9, and one that stores 100 stops the loop
// with i still 100. A plain count of 2.5 rounds to 3 passes.
INSTANTIATE_TEST_SUITE_P(Repeat, ControlFlowCases, ::testing::Values(
    Case{"times", "repeat 3 times\nemit \"x\"\nend repeat", "x x x"},
    Case{"for times", "repeat for 2 times\nemit 1\nend repeat", "1 1"},
    Case{"zero and negative counts", "repeat 0\nemit 1\nend repeat\nrepeat -1\nemit 2\nend repeat\nemit \"done\"",
         "done"},
    Case{"fractional count rounds", "repeat 2.5\nemit 1\nend repeat", "1 1 1"},
    Case{"with up", "repeat with i = 1 to 3\nemit i\nend repeat\nemit i", "1 2 3 3"},
    Case{"with down", "repeat with i = 3 down to 1\nemit i\nend repeat", "3 2 1"},
    Case{"fractional end runs past it", "repeat with i = 1 to 2.5\nemit i\nend repeat", "1 2 3"},
    Case{"step", "repeat with i = 1 to 10 step 3\nemit i\nend repeat", "1 4 7 10"},
    Case{"empty range leaves start minus step", "repeat with i = 5 to 1\nemit i\nend repeat\nemit i", "4"},
    Case{"body moving the variable past the end", "repeat with i = 1 to 10\nemit i\nput 100 into i\nend repeat\nemit i",
         "1 100"},
    Case{"body stepping the variable", "repeat with i = 1 to 10\nemit i\nput i + 1 into i\nend repeat", "1 3 5 7 9"},
    Case{"until", "put 0 into n\nrepeat until n = 3\nput n + 1 into n\nemit n\nend repeat", "1 2 3"},
    Case{"while", "put 0 into n\nrepeat while n < 2\nput n + 1 into n\nemit n\nend repeat", "1 2"},
    Case{"until true and while false never run",
         "repeat until true\nemit 1\nend repeat\nrepeat while false\nemit 2\nend repeat\nemit \"done\"", "done"},
    Case{"forever with exit repeat",
         "put 0 into n\nrepeat\nput n + 1 into n\nif n > 3 then exit repeat\nemit n\nend repeat\nemit \"out\"",
         "1 2 3 out"},
    Case{"next repeat", "repeat with i = 1 to 4\nif i = 2 then next repeat\nemit i\nend repeat", "1 3 4"},
    Case{"each item with an empty one", "repeat for each item x in \"a,b,,c\"\nemit \"[\" & x & \"]\"\nend repeat",
         "[a] [b] [] [c]"},
    Case{"each char", "repeat for each char c in \"abc\"\nemit c\nend repeat", "a b c"},
    Case{"each word keeps the last chunk",
         "repeat for each word w in \"one two\"\nput \"x\" into w\nend repeat\nemit w", "two"},
    Case{"each line of empty text", "put \"keep\" into x\nrepeat for each line x in empty\nemit 1\nend repeat\n"
                                    "emit \"[\" & x & \"]\"",
         "[]"},
    Case{"each element of an index run",
         "put \"c\" into a[7]\nput \"a\" into a[5]\nput \"b\" into a[6]\n"
         "repeat for each element e in a\nemit e\nend repeat",
         "a b c"},
    Case{"container walked as it was",
         "put \"a,b\" into s\nrepeat for each item x in s\nput \",z\" after s\nemit x\nend repeat", "a b"}));

// A trailing emit in several bodies shows where the if ends. In "else emit 2" after a block, the
// statement on the else line closes the if without "end if", so "emit 3" runs regardless of the
// condition. After a one-line then, an else alone on its line opens a block that does need its
// "end if". In the last row the command takes 1 and 2 as parameters and must not swallow the else.
INSTANTIATE_TEST_SUITE_P(If, ControlFlowCases, ::testing::Values(
    Case{"one line", "if true then emit 1", "1"},
    Case{"one line with else", "if false then emit 1 else emit 2", "2"},
    Case{"else on the next line", "if false then emit 1\nelse emit 2", "2"},
    Case{"then on the next line", "if true\nthen emit 1\nemit 2", "1 2"},
    Case{"next statement belongs outside", "if false then emit 1\nemit 2", "2"},
    Case{"blocks", "if false then\nemit 1\nelse\nemit 2\nemit 3\nend if\nemit 4", "2 3 4"},
    Case{"else line statement closes the block", "if false then\nemit 1\nelse emit 2\nemit 3", "2 3"},
    Case{"one-line then with else block", "if false then emit 1\nelse\nemit 2\nemit 3\nend if\nemit 4", "2 3 4"},
    Case{"else if chain", "put 2 into n\nif n = 1 then\nemit \"one\"\nelse if n = 2 then\nemit \"two\"\n"
                          "else\nemit \"many\"\nend if\nemit \"end\"",
         "two end"},
    Case{"call parameters stop at else", "if true then emit 1, 2 else emit 3", "1,2"}));

// A matched case runs on into the next one until a break, without testing that case's value, hence
// "one two". With no switch expression each case is a condition: for n = 5, n < 3 fails and n < 10
// holds, and the break keeps "large" out. A break inside a loop does not stop at the loop. It also
// leaves the enclosing switch, so "not" is missing, and with no switch around it ends the handler,
// so "emit 2" never runs.
INSTANTIATE_TEST_SUITE_P(Switch, ControlFlowCases, ::testing::Values(
    Case{"matching case with break",
         "switch 2\ncase 1\nemit \"one\"\nbreak\ncase 2\nemit \"two\"\nbreak\ndefault\nemit \"other\"\nend switch",
         "two"},
    Case{"fall through", "switch 1\ncase 1\nemit \"one\"\ncase 2\nemit \"two\"\nbreak\ncase 3\nemit \"three\"\n"
                         "end switch",
         "one two"},
    Case{"first true case without an expression",
         "put 5 into n\nswitch\ncase n < 3\nemit \"small\"\nbreak\ncase n < 10\nemit \"medium\"\nbreak\n"
         "case n < 20\nemit \"large\"\nend switch",
         "medium"},
    Case{"default", "switch \"z\"\ncase \"a\"\nemit 1\ndefault\nemit 2\nend switch", "2"},
    Case{"no match and no default", "switch \"z\"\ncase \"a\"\nemit 1\nend switch\nemit \"after\"", "after"},
    Case{"caseless by default", "switch \"A\"\ncase \"a\"\nemit 1\nend switch", "1"},
    Case{"exit repeat in a switch ends the loop",
         "repeat with i = 1 to 3\nswitch i\ncase 2\nexit repeat\nend switch\nemit i\nend repeat\nemit \"out\"",
         "1 out"},
    Case{"next repeat in a switch", "repeat with i = 1 to 3\nswitch i\ncase 2\nnext repeat\nend switch\nemit i\n"
                                    "end repeat",
         "1 3"},
    Case{"break in a loop in a case ends both",
         "switch 1\ncase 1\nrepeat with i = 1 to 3\nemit i\nbreak\nend repeat\nemit \"not\"\nend switch\n"
         "emit \"after\"",
         "1 after"},
    Case{"break in a loop at handler level ends the handler", "repeat 3\nemit 1\nbreak\nend repeat\nemit 2", "1"}));

// A throw without a catch skips the rest of the try list and then counts as dealt with. A run-time
// error reaches the catch variable as its error list in text form, while a thrown text arrives
// unchanged. In a finally, "exit repeat" cuts short just that list: "loop1" is still logged and i
// goes on to 2. In the try list, "next repeat" first runs the finally and then skips the
// statements after "end try".
INSTANTIATE_TEST_SUITE_P(Try, ControlFlowCases, ::testing::Values(
    Case{"thrown text caught", "try\nthrow \"oops\"\ncatch e\nemit e\nfinally\nemit \"fin\"\nend try\nemit \"after\"",
         "oops fin after"},
    Case{"throw without catch is dropped", "try\nthrow \"x\"\nemit \"no\"\nend try\nemit \"after\"", "after"},
    Case{"an error's list in the catch variable",
         "try\nrepeat with i = 1 to 2 step 0\nend repeat\ncatch e\nemit e\nend try", "495,3,1"},
    Case{"exit repeat in finally stops only the finally",
         "repeat with i = 1 to 2\ntry\nemit i\nfinally\nexit repeat\nemit \"no\"\nend try\nemit \"loop\" & i\n"
         "end repeat",
         "1 loop1 2 loop2"},
    Case{"next repeat in the try list runs the finally",
         "repeat with i = 1 to 2\ntry\nnext repeat\nfinally\nemit i\nend try\nemit \"no\"\nend repeat", "1 2"}));

// The first row is one emit with six parameters, hence a single entry joined by commas. The plus
// sign of +5 is dropped, the unquoted word hello stands for its own text, and e, declared without
// a value, is empty.
INSTANTIATE_TEST_SUITE_P(Declarations, ControlFlowCases, ::testing::Values(
    Case{"local initial values",
         "local x = -5, y = +5\nlocal z = \"a b\", w = hello, t = true, e\nemit x, y, z, w, t, \"[\" & e & \"]\"",
         "-5,5,a b,hello,true,[]"},
    Case{"local it", "local it\nput 3 into it\nemit it", "3"},
    Case{"constants", "constant k = 3, m = 4\nemit k + m", "7"}));

TEST_F(ControlStructuresTest, FailuresAtRunTimeCarryTheirCodes) {
    struct Failure {
        const char *body;
        // The leading codes of the error list, innermost first. The unknown command gives "573
        // 241" by itself, and inside an if block 253 appears between the two.
        const char *codes;
        // An unknown command still travels the whole message path before it fails, so the
        // dispatcher has logged it by the time the error is raised.
        const char *log;
    } failures[] = {
        {"exit repeat", "241", ""},
        {"next repeat", "241", ""},
        {"repeat with i = 1 to 3 step 0\nend repeat", "495 241", ""},
        {"repeat \"abc\" times\nend repeat", "489 241", ""},
        {"repeat with i = 1 to 3\nput \"x\" into i\nend repeat", "496 241", ""},
        {"nosuch 1", "573 241", "dispatcher nosuch"},
        {"if true then\nnosuch\nend if", "573 253 241", "dispatcher nosuch"},
        // An error in the catch list ends the try; its finally does not run.
        {"try\nthrow \"a\"\ncatch e\nthrow \"b\"\nfinally\nemit \"fin\"\nend try\nemit \"after\"", "b", ""},
    };
    for (const Failure &failure : failures) {
        Outcome outcome = run(failure.body);
        EXPECT_EQ(outcome.status, kKvEngineStatusError) << failure.body;
        // Compares just as many characters as the row lists, so further codes behind them do not
        // matter. In the last row the text thrown from the catch list takes the place of a code.
        EXPECT_EQ(ErrorCodes(outcome.errors).substr(0, strlen(failure.codes)), failure.codes)
            << failure.body << "\n" << outcome.errors;
        EXPECT_EQ(outcome.log, failure.log) << failure.body;
    }
}

// Here pass does not send the message on: the dispatcher logs no "exercise". The thrown text comes
// back as an error once the finally has run, and "after" is not reached.
TEST_F(ControlStructuresTest, PassInACatchRethrowsAfterTheFinally) {
    Outcome outcome = run("try\nthrow \"first\"\ncatch e\nemit e\npass exercise\nfinally\nemit \"fin\"\nend try\n"
                          "emit \"after\"");
    EXPECT_EQ(outcome.status, kKvEngineStatusError);
    EXPECT_EQ(outcome.log, "first fin");
    // Sixteen characters cover "first" and its line break (6), "603,2,1" and its line break (8)
    // and the first two digits of the next line (2).
    EXPECT_EQ(outcome.errors.substr(0, 16), "first\n603,2,1\n24") << outcome.errors;
}

TEST_F(ControlStructuresTest, PassAndExitToTopEndTheHandler) {
    Outcome passed = run("emit 1\npass exercise\nemit 2");
    // The passed message reaches the dispatcher after the first emit, and the statement behind
    // pass does not run.
    EXPECT_EQ(passed.log, "1 dispatcher exercise");
    // Cleared between the two runs so that the check at the end can be met by the second script
    // alone.
    g_abortRequested = false;
    // The exit happens in inner, yet the calling handler stops as well, so "no" is not logged. The
    // status stays normal: the abort shows in the flag, not as an error.
    Outcome stopped = run("inner\nemit \"no\"", "on inner\nexit to top\nend inner\n");
    EXPECT_EQ(stopped.status, kKvEngineStatusNormal);
    EXPECT_EQ(stopped.log, "");
    EXPECT_TRUE(g_abortRequested);
}

// The helper handlers are appended to the script of each run. The sign @ marks a parameter passed
// by reference, so bump changes the caller's variable while bumpCopy changes its own copy.
TEST_F(ControlStructuresTest, HandlerCallsPassValuesReferencesAndResults) {
    const char *handlers = "on bump @x\nput x + 1 into x\nend bump\n"
                           "on bumpCopy x\nput x + 1 into x\nend bumpCopy\n"
                           "function twice n\nreturn n * 2\nend twice\n"
                           "on forValue\nreturn 5 for value\nend forValue\n"
                           "on forError\nreturn 7 for error\nend forError\n"
                           "private command secret a, b\nemit \"secret\", a, b\nend secret\n";
    // Two calls on the same variable: 1 becomes 2, then 3.
    EXPECT_EQ(run("put 1 into v\nbump v\nbump v\nemit v", handlers).log, "3");
    // A reference can also name a single array element, and the new value is written back into the
    // array.
    EXPECT_EQ(run("put 1 into a[\"k\"]\nbump a[\"k\"]\nemit a[\"k\"]", handlers).log, "2");
    EXPECT_EQ(run("put 1 into v\nbumpCopy v\nemit v", handlers).log, "1");
    // The inner call runs first: twice(1) is 2 and twice(2) is 4, which with twice(4) = 8 makes
    // 12.
    EXPECT_EQ(run("emit twice(4) + twice(twice(1))", handlers).log, "12");
    EXPECT_EQ(run("forValue\nemit it", handlers).log, "5");
    // Reads the engine result left by the run just above, so no other run may come between them.
    // "return for value" fills it and leaves the result unset.
    EXPECT_FALSE(KvEngineResultHasValue());
    // The opposite of the case before: "return for error" empties it, which held 3, and puts 7
    // into the result.
    EXPECT_EQ(run("put 3 into it\nforError\nemit \"[\" & it & \"]\"", handlers).log, "[]");
    EXPECT_EQ(TextOf(KvEngineResultGet()), "7");
    EXPECT_EQ(run("secret 1, 2 + 3", handlers).log, "secret,1,5");

    // A literal has no variable to refer to, so passing 5 to a reference parameter is an error.
    // The code is searched for anywhere in the list, since its position is not part of the check.
    Outcome literal = run("bump 5", handlers);
    EXPECT_EQ(literal.status, kKvEngineStatusError);
    EXPECT_NE(ErrorCodes(literal.errors).find("242"), std::string::npos) << literal.errors;
}

// The reference is handed on: y in inner stands for x in outer, which stands for v. In the
// recursion each call of countDown has its own n, and the call with 0 ends it without logging.
TEST_F(ControlStructuresTest, ReferencesReachThroughNestedCalls) {
    const char *handlers = "on outer @x\ninner x\nend outer\n"
                           "on inner @y\nput \"set\" into y\nend inner\n"
                           "on countDown n\nif n > 0 then\nemit n\ncountDown n - 1\nend if\nend countDown\n";
    EXPECT_EQ(run("put \"no\" into v\nouter v\nemit v", handlers).log, "set");
    EXPECT_EQ(run("countDown 3", handlers).log, "3 2 1");
}

TEST_F(ControlStructuresTest, GlobalsAreSharedBetweenHandlers) {
    // Both handlers have to declare g as global; the value set in one is then seen in the other.
    EXPECT_EQ(run("global g\nput 5 into g\nother", "on other\nglobal g\nemit g\nend other\n").log, "5");
    // The global outlives the run and is looked up by name from outside the script. The null check
    // comes first because the next line dereferences the pointer.
    KvScriptVariable *g = KvScriptVariableFindGlobalByCString("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(TextOf(g->getValueRef()), "5");
}

TEST_F(ControlStructuresTest, ParseErrorsCarryTheirCodes) {
    struct Bad {
        const char *body;
        const char *code;
    } bad[] = {
        {"repeat\nemit 1\nend exercise", "339"},
        {"if true then\nemit 1\nend repeat", "190"},
        {"next", "255"},
        {"next loop", "256"},
        {"exit to", "98"},
        {"exit somewhere", "97"},
        {"local x\nlocal x", "220"},
        {"local w =", "218"},
        {"constant k", "57"},
        {"emit 1,", "394"},
        {"repeat with i 1 to 3\nend repeat", "335"},
        {"repeat with i = 1 then 3\nend repeat", "336"},
        {"repeat with i = 1 down 3\nend repeat", "331"},
        {"try x\nend try", "428"},
        {"switch\ncase 1 2\nend switch", "409"},
        {"return 1 for nothing", "574"},
        {"pass elsewhere", "269"},
        {"global 5", "148"},
    };
    for (const Bad &b : bad) {
        // Each body is wrapped in a complete handler, so the first code listed comes from the
        // body's own mistake.
        std::string codes = parseCodes(std::string("on exercise\n") + b.body + "\nend exercise\n");
        // Keeps the text up to the first space, which is the innermost code. With a single code
        // find gives npos and the whole string is compared.
        EXPECT_EQ(codes.substr(0, codes.find(' ')), b.code) << b.body << ": " << codes;
    }
    // A private command may not pass even its own name. It needs a separate check because the loop
    // above wraps its bodies in an ordinary handler.
    EXPECT_EQ(parseCodes("private command p\npass p\nend p\n").substr(0, 3), "472");
}

} // namespace
