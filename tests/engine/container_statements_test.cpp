// The parse errors of add ... divide, combine and split, the set
// operations, find, mark, sort and convert, and the forms they accept.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/script_object_support.h"

namespace {

// Picks the code out of each line of the error text, the part before the first comma: "6,3,1" and
// "405,2,1" on two lines give "6" and "405". Each line must contain a comma.
std::vector<std::string> CodesOf(const std::string &errors) {
    std::vector<std::string> codes;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        // The last line may lack a line feed and then runs to the end of the text.
        if (end == std::string::npos)
            end = errors.size();
        codes.push_back(errors.substr(start, errors.find(',', start) - start));
        // Steps past the line feed, so one at the very end of the text ends the loop without
        // adding an empty code.
        start = end + 1;
    }
    return codes;
}

// Sets up a dispatcher, a stack and a button in a chain of owners. Every statement is parsed as
// part of the button's script, and none of them is run.
class ContainerStatementsTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        stack = new ScriptObject(kKvObjectTypeStack, "Main", &dispatcher);
        button = new ScriptObject(kKvObjectTypeButton, "b", stack);
    }
    // The button goes before the stack that owns it.
    void TearDown() override {
        delete button;
        delete stack;
        ObjectModelTest::TearDown();
    }

    // "" when the statement parses, else the parse error codes.
    std::vector<std::string> parse(const char *statement) {
        // Without this, codes from an earlier statement could satisfy the check for the current
        // one.
        g_parseErrors->clear();
        // The two put lines make x and y known variables before the statement under test, so an
        // expected error comes from the statement's form and not from an unknown name.
        std::string script = std::string("on test\nput 1 into x\nput 2 into y\n") + statement + "\nend test\n";
        button->setScript(script.c_str());
        if (button->parseScript(false, true))
            return {};
        return CodesOf(parseErrors());
    }

    TestDispatcher dispatcher;
    ScriptObject *stack = nullptr;
    ScriptObject *button = nullptr;
};

// One mistake may report several errors as the parser unwinds, so the expected code has to be
// among those found but need not be the first or the sole one.
TEST_F(ContainerStatementsTest, MalformedStatementsGiveTheirParseErrors) {
    // Neighbouring cases differ by where the text breaks off. "add 1 to" and "add 1 to" with a
    // quoted "x" both give 6, because a literal cannot receive a result. "convert x to long and"
    // gives 58, whereas "convert x to date and" is complete up to its second format and gives 60.
    const struct {
        const char *statement;
        const char *code;
    } cases[] = {
        {"add", "7"},
        {"add 1 to", "6"},
        {"add 1 to \"x\"", "6"},
        {"subtract", "405"},
        {"subtract 1 from", "404"},
        {"multiply", "252"},
        {"multiply x by", "253"},
        {"divide", "80"},
        {"divide x by", "81"},
        {"combine \"x\" with \",\"", "14"},
        {"combine x", "15"},
        {"combine x into \",\"", "15"},
        {"split x by", "16"},
        {"split x by \",\" and", "16"},
        {"combine x with \",\" and \"=\" as set", "523"},
        {"split x with \",\" as", "523"},
        {"split x with \",\" as list", "523"},
        {"union", "14"},
        {"union x", "15"},
        {"union x and y", "15"},
        {"intersect x with", "16"},
        {"union x with y into", "14"},
        {"union x with y into \"z\"", "14"},
        {"difference x with y recursively", "580"},
        {"symmetric difference x with y recursively", "580"},
        {"union (x) with y", "581"},
        {"union \"a\" with y", "581"},
        {"find", "132"},
        {"find whole", "131"},
        {"find \"a\" in", "130"},
        {"mark", "232"},
        {"unmark all", "232"},
        {"mark all things", "232"},
        {"mark cards", "231"},
        {"mark cards where", "230"},
        {"mark cards by", "233"},
        {"mark cards by name", "233"},
        {"mark cards by finding", "234"},
        {"mark cards by finding whole", "229"},
        {"unmark cards by finding \"a\" in", "228"},
        {"mark cards of", "235"},
        {"mark (", "236"},
        {"sort", "385"},
        {"sort ascending numeric", "385"},
        {"sort lines of x by", "383"},
        {"sort lines of (", "384"},
        {"convert", "59"},
        {"convert x", "62"},
        {"convert x from", "60"},
        {"convert x to", "60"},
        {"convert x to banana", "61"},
        {"convert x to long and", "58"},
        {"convert x to date and", "60"},
        {"convert x from date", "62"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> codes = parse(c.statement);
        EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << c.statement << "\n" << parseErrors();
    }
}

TEST_F(ContainerStatementsTest, WellFormedStatementsParse) {
    // Some of these are near relatives of the failing ones. "union (x) with y" is refused with
    // 581, since an expression in brackets cannot hold the result, but adding "into z" gives the
    // result a place and the statement parses. Connecting words can be left out, as in "add 3 x"
    // and "multiply x 2". Converting "junk" is accepted because its content plays no part in
    // parsing.
    const char *statements[] = {
        "add 3 to x",
        "add 3 x",
        "add 1 to item 2 of x",
        "add 1 to x[\"a\"]",
        "subtract 2 from x",
        "subtract 2 x",
        "multiply x by 2",
        "multiply x 2",
        "divide word 2 of x by 3",
        "combine x with \",\"",
        "combine x by \",\" and \"=\"",
        "combine x using return",
        "combine x by row",
        "combine x by column",
        "combine x with \",\" as set",
        "split x by \",\" and \"=\"",
        "split x by column",
        "split x using \",\" as set",
        "union x with y",
        "union x by y",
        "union x with y recursively",
        "intersect x with y recursively into z",
        "difference x with y",
        "symmetric difference x with y",
        "symmetric x by y",
        "union (x) with y into z",
        "find \"a\"",
        "find whole \"a\" in field 1",
        "find characters empty",
        "mark card 1",
        "unmark this card",
        "mark all cards",
        "unmark cards where the number of this card > 1",
        "mark cards by finding \"a\"",
        "mark cards by finding words \"a\" in field 2",
        "sort x",
        "sort lines of x descending numeric",
        "sort numeric items of x",
        "sort items in x international by char 2 of each",
        "sort by the number of words of each",
        "sort marked cards by the short name of this card",
        "sort cards descending dateTime by x",
        "convert x to long date",
        "convert x to seconds",
        "convert x from internet date to system date and time",
        "convert x from english short date and long time to dateItems",
        "convert \"junk\" to seconds",
    };
    // On failure the statement is printed with its errors, as the loop gives no other hint of
    // which one failed.
    for (const char *statement : statements)
        EXPECT_TRUE(parse(statement).empty()) << statement << "\n" << parseErrors();
}

} // namespace
