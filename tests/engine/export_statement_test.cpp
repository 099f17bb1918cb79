// The export statement's forms: each malformed one fails to parse with its
// code, and the accepted forms parse cleanly.
#include "tests/support/emit_stack_support.h"

namespace {

// Builds on the emit-stack fixture but uses only the parsing half: no statement is run.
class ExportStatementTest : public EmitStackTest {
protected:
    ExportStatementTest() : EmitStackTest("runIt") {}

    std::string parseCodes(const std::string &body) {
        // The order matters: the error list is cleared after the script is set and before it is
        // parsed, so the codes returned belong to this body alone. An empty result means a clean
        // parse.
        stack->setScript(handlerScript(body).c_str());
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }
};

// An unclosed parenthesis stands in for an operand that cannot be parsed, which puts the failure
// at one chosen clause. The code then tells the clauses apart: a bad file name after "to file"
// gives 102, a bad target after "to" 105 and a bad mask 103.
TEST_F(ExportStatementTest, MalformedFormsFailWithTheirCodes) {
    struct Case {
        const char *body;
        const char *code;
    };
    const Case cases[] = {
        {"export", "108"},
        {"export (", "104"},
        {"export snapshot from rect ( to tData", "104"},
        {"export snapshot from stack 1 of display ( to tData", "104"},
        {"export snapshot to tData as", "104"},
        {"export snapshot to tData as fancy", "104"},
        {"export snapshot from stack ( to tData", "191"},
        {"export snapshot from ( to tData", "191"},
        {"export snapshot at size ( to tData", "191"},
        {"export snapshot at tData", "191"},
        {"export snapshot with metadata ( to tData", "191"},
        {"export snapshot from this card with colours to tData", "191"},
        {"export snapshot from this card without to tData", "191"},
        {"export snapshot", "107"},
        {"export snapshot from this card into tData", "107"},
        {"export this card to array (", "566"},
        {"export snapshot to file (", "102"},
        {"export snapshot to (", "105"},
        {"export snapshot to file \"a.png\" with", "106"},
        {"export snapshot to file \"a.png\" with fancy \"m\"", "106"},
        {"export snapshot to file \"a.png\" with mask (", "103"},
        {"export snapshot to tData as png with palette (", "482"},
        {"export snapshot to tData as png with standard", "482"},
        {"export snapshot to tData as gif with optimized colours", "482"},
        {"export snapshot to tData as png with 16 colours", "482"},
        {"export snapshot to tData as raw with 16 color optimized", "482"},
    };
    for (const Case &c : cases) {
        // Spaces are put around both the list and the code so that only a whole code matches; 104
        // would otherwise be found inside a longer number. The search allows further codes beside
        // the expected one, since a broken clause may upset what follows it.
        std::string codes = " " + parseCodes(c.body) + " ";
        EXPECT_NE(codes.find(" " + std::string(c.code) + " "), std::string::npos) << c.body << ":" << codes;
    }
}

// These bodies are parsed and not executed, so the files, windows and variables they name need not
// exist. Several are counterparts of the malformed forms: "with 16 color palette" passes where
// "with 16 colours" fails with 482, because the word palette is required after a colour count, as
// it is after standard and optimized.
TEST_F(ExportStatementTest, TheAcceptedFormsParseCleanly) {
    // Some entries differ in wording only, such as mask and pbm, or "with metadata" and "and
    // metadata", and keep both spellings accepted.
    const char *bodies[] = {
        "export snapshot to tData as png",
        "export snapshot from rect \"0,0,10,10\" to file \"a.png\" as png",
        "export snapshot from rect \"0,0,10,10\" of this card with effects at size 5,5 to tData as png",
        "export snapshot from rect \"0,0,10,10\" on stack 1 of display 2 to tData",
        "export snapshot from window \"12\" at size 10,10 to file \"w.png\" as png",
        "export snapshot from wd 4 to tData as raw bgra",
        "export snapshot from this card without effects to tData as raw",
        "export snapshot from this card with metadata tMeta to file \"a.png\" as png",
        "export snapshot from this card and metadata tMeta to file \"a.png\" as png",
        "export snapshot to file \"a.png\" with mask \"a.pbm\" as png",
        "export snapshot to file \"a.png\" with pbm \"a.pbm\" as png",
        "export snapshot relative file \"a.png\" as ppm",
        "export snapshot to tData as png with palette \"red\"",
        "export snapshot to tData as gif with standard palette",
        "export snapshot to tData as gif with optimized palette",
        "export snapshot to tData as png with 16 color palette",
        "export snapshot to tData as raw with 16 color optimized palette",
        "export snapshot to tData as raw argb with palette tColours",
        "export paint to tData as png",
        "export image 1 to byte 2 of tData as jpeg",
        "export this card to array tArray",
    };
    for (const char *body : bodies)
        EXPECT_EQ(parseCodes(body), "") << body;
}

} // namespace
