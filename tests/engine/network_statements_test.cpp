// The parse forms of accept, post, load, unload, reply and request, and the
// codes of their parse errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emit_stack_support.h"

namespace {

// Statements are only parsed here, not run, so no connection is opened and the ports and addresses
// in the scripts are mere text.
class NetworkStatementsTest : public EmitStackTest {
protected:
    NetworkStatementsTest() : EmitStackTest("runIt") {}

    // The codes of the parse errors of a one-handler script.
    std::string parseCodes(const std::string &body) {
        stack->setScript(handlerScript(body).c_str());
        // Empties the list that all cases share, after the script is set and before it is parsed,
        // so that a case sees its own errors only.
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }
};

// Several groups add one more piece of a statement at a time, and the code follows the place where
// it breaks off. "load extension" gives 561, adding "from" gives 560, and adding "file" without a
// path gives 556. The accept forms keep to code 4 until the message is complete, and an unfinished
// option after it gives 259.
TEST_F(NetworkStatementsTest, ParseErrorsCarryTheirCodes) {
    struct Case {
        const char *body;
        const char *code;
    } cases[] = {
        {"accept", "4"},
        {"accept connections", "4"},
        {"accept connections on port", "4"},
        {"accept connections on port 80", "4"},
        {"accept connections on port 80 with message", "4"},
        {"accept connections on port 80 with message \"m\" with", "259"},
        {"accept connections on port 80 with message \"m\" without nothing", "259"},
        {"post", "282"},
        {"post 1", "283"},
        {"post 1 to url", "284"},
        {"load", "216"},
        {"load url \"http://a/\" with message", "217"},
        {"load extension", "561"},
        {"load extension from", "560"},
        {"load extension from file", "556"},
        {"load extension from file \"x\" with", "557"},
        {"load extension from file \"x\" with resource", "558"},
        {"load extension from data \"x\" with resource path", "559"},
        {"unload", "433"},
        {"unload extension", "433"},
        {"reply", "343"},
        {"reply \"x\" with keyword", "344"},
        {"request", "345"},
        {"request appleevent", "347"},
        {"request ae bogus", "348"},
        {"request \"x\" from program", "346"},
    };
    for (const Case &c : cases) {
        // Padding both strings with spaces compares whole codes. It matters most for code 4, which
        // would otherwise be found inside 344 or 433.
        std::string codes = " " + parseCodes(c.body) + " ";
        EXPECT_NE(codes.find(" " + std::string(c.code) + " "), std::string::npos) << c.body << ":" << codes;
    }
}

TEST_F(NetworkStatementsTest, TheFormsParseCleanly) {
    // Optional words appear both present and left out, such as "to url" and plain "to" after post,
    // and alternatives stand in pairs, such as "from program" and "of application" after request.
    const char *bodies[] = {
        "accept connections on port 80 with message \"m\"",
        "accept datagram connections on port 80 with message \"m\"",
        "accept datagrams on port 80 with callback \"m\"",
        "accept secure connections on port 80 with message \"m\" with verification",
        "accept secure connections on port 80 with message \"m\" without verification",
        "post \"a=1\" to url \"http://h/\"",
        "post \"a=1\" to \"http://h/\"",
        "load url \"http://h/\"",
        "load \"http://h/\" with message \"done\"",
        "load extension from file \"m.xm\" with resource path \"r\"",
        "load extension from data \"bytes\"",
        "unload url \"http://h/\"",
        "unload extension \"com.example.x\"",
        "reply \"x\"",
        "reply error \"x\"",
        "reply \"x\" with keyword \"key\"",
        "request appleevent data",
        "request ae class with keyword \"k\"",
        "request \"1+1\" from program \"other\"",
        "request \"1+1\" of application \"other\"",
    };
    // A clean parse leaves no codes at all, so the result is compared with an empty string instead
    // of being searched.
    for (const char *body : bodies)
        EXPECT_EQ(parseCodes(body), "") << body;
}

} // namespace
