// The parse errors of the stream, file and media statements, each at its
// own code.
#include "tests/support/emit_stack_support.h"

namespace {

// Puts one statement at a time into a handler on the fixture's stack and parses it. The statements
// are never run, so the files, sockets and processes they name need not exist.
class StreamStatementsTest : public EmitStackTest {
protected:
    StreamStatementsTest() : EmitStackTest("runIt") {}

    // Returns the codes of the errors that parsing this one body produced, or an empty string when
    // there were none.
    std::string parseCodes(const std::string &body) {
        // The temporary string lives until the end of this full expression, so the pointer from
        // c_str stays valid for the whole call.
        stack->setScript(handlerScript(body).c_str());
        // The error list is shared by all the cases. It is cleared right before the parse, or the
        // codes of the previous statement would show up in this one's result.
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }
};

struct ParseCase {
    const char *body;
    // The statement's own code (after any of the expression parser's), or
    // empty when the statement parses.
    const char *code;
};

// Most statements appear several times, each cut off or spoiled one step further on, because the
// code depends on how far the parser got. For read, the codes are 311 with nothing after it, 313
// after a bare "from", 309 for an unknown source, 308 for a file without a name and 310 for a file
// without an amount.
TEST_F(StreamStatementsTest, EachFailureHasItsCode) {
    // Some rows pin down what is let through. "beep (" parses in spite of its broken argument,
    // "rename folder" needs no "to" between the names, and "close printing" takes no operand. An
    // encoding name and "binary" together give 547, while either of them without a following
    // access mode fails with a different code.
    const ParseCase cases[] = {
        {"open", "264"},
        {"open stack \"x\"", ""},
        {"open stack \"x\" as 16", "262"},
        {"open file", "261"},
        {"open file \"x\" for", "263"},
        {"open file \"x\" for binary", "263"},
        {"open file \"x\" for \"UTF-8\" binary read", "547"},
        {"open file \"x\" for \"UTF-8\"", "260"},
        {"open file \"x\" for text text", "260"},
        {"open file \"x\" for \"UTF-8\" read", ""},
        {"open file \"x\" for text update", ""},
        {"open elevated process \"x\" for binary read", ""},
        {"open socket from to \"a\"", "577"},
        {"open socket \"a:1\" with verification for", "551"},
        {"open socket \"a:1\" with verification for host", "550"},
        {"open socket \"a:1\" with message \"m\" without verification", ""},
        {"open printing with dialog as sheet", ""},
        {"open printing to pdf", "484"},
        {"open printing to pdf \"f\" with", "485"},
        {"close", "52"},
        {"close file", "51"},
        {"close printing", ""},
        {"close this stack", ""},
        {"kill process", "210"},
        {"kill 9 \"x\"", "211"},
        {"kill 9 process \"x\"", ""},
        {"launch", "212"},
        {"launch url \"u\" in", "568"},
        {"launch \"doc\" with", "212"},
        {"read", "311"},
        {"read from", "313"},
        {"read from nowhere", "309"},
        {"read from file", "308"},
        {"read from file \"f\" at", "305"},
        {"read from file \"f\"", "310"},
        {"read from file \"f\" by 3", "312"},
        {"read from file \"f\" for", "306"},
        {"read from file \"f\" with message", "307"},
        {"read from file \"f\" for 1 in", "392"},
        {"read from stdin for 1 line in 2 seconds", ""},
        {"read from socket \"s\" for 3 items with message \"m\"", ""},
        {"write", "454"},
        {"write 1", "457"},
        {"write 1 to", "458"},
        {"write 1 to nowhere", "456"},
        {"write 1 to file", "455"},
        {"write 1 to file \"f\" at", "453"},
        {"write 1 to stdout as int2", ""},
        {"seek", "362"},
        {"seek by 1", "357"},
        {"seek to", "360"},
        {"seek to 1 file \"f\"", "361"},
        {"seek to 1 in", "363"},
        {"seek to 1 in stack \"f\"", "359"},
        {"seek to 1 in file", "358"},
        {"seek rel -5 in file \"f\"", ""},
        {"rename", "318"},
        {"rename \"a\" to", "318"},
        {"rename folder \"a\" \"b\"", ""},
        {"cancel", "30"},
        {"cancel printing", ""},
        {"compact", "53"},
        {"revert", ""},
        {"beep", ""},
        {"beep (", ""},
        {"record", "314"},
        {"record pause", ""},
        {"play", "274"},
        {"play stop", ""},
        {"play videoclip \"v\" at", "275"},
        {"play videoclip \"v\" options", "276"},
        {"play \"c\" tempo", "277"},
        {"play \"c\" of", "278"},
        {"play step forward videoclip", ""},
        {"play \"c\" looping tempo 3 \"ceg\"", ""},
        {"prepare image", "278"},
        {"prepare image file", "274"},
        {"prepare video \"v.mov\"", ""},
    };
    for (const ParseCase &c : cases) {
        // The spaces on both sides make the search match whole codes only. Without them "30" would
        // also be found inside "306".
        std::string codes = " " + parseCodes(c.body) + " ";
        // A statement that should parse must leave no code at all, so just the two padding spaces
        // remain. A failing one need only have its own code somewhere in the list, since the
        // expression parser may have added others.
        if (*c.code == '\0')
            EXPECT_EQ(codes, "  ") << c.body;
        else
            EXPECT_NE(codes.find(std::string(" ") + c.code + " "), std::string::npos) << c.body << ":" << codes;
    }
}

} // namespace
