// The navigation statements and the object query functions: each malformed
// form's own parse error code, and the key messages the base key handling
// sends for the keys a script cannot type.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_keys.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "tests/support/emit_stack_support.h"

namespace {

// A statement to parse and the error code it must give. The code is text because it is searched
// for in the list of codes.
struct ParseCase {
    const char *body;
    const char *code;
};

class NavigationStatementsTest : public EmitStackTest {
protected:
    NavigationStatementsTest() : EmitStackTest("runIt") {}

    std::string parseCodes(const std::string &body) {
        stack->setScript(handlerScript(body).c_str());
        // Cleared between setting and parsing the script, so the codes come from this parse alone
        // and not from an earlier case.
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }
    // The handlers' entries, without the passes the dispatcher records.
    static std::string HandlerLog() {
        // Entries are joined with single spaces and keep the order in which the handlers ran, as
        // in "raw,97 keyDown,a".
        std::string log;
        for (const std::string &entry : TestLog())
            if (entry.rfind("dispatcher ", 0) != 0)
                log += (log.empty() ? "" : " ") + entry;
        return log;
    }
};

TEST_F(NavigationStatementsTest, StatementParseErrorsCarryTheirCodes) {
    // Many of these bodies break off part way through a statement, so the code tells how far the
    // parser got: "pop card into" gives 279, while a bare "pop" gives 281.
    const std::vector<ParseCase> cases = {
        // go
        {"go", "160"},
        {"go to stack x card 3", "152"},
        {"go to card 1 as", "161"},
        {"go to cards", "159"},
        {"go to button 1", "150"},
        {"go to card 1 in window", "157"},
        // subwindows
        {"modal", "407"},
        {"palette", "407"},
        // hide, show, lock, unlock, push, pop, save
        {"hide", "179"},
        {"show", "381"},
        {"show this stack at", "380"},
        {"lock", "222"},
        {"lock nothing", "223"},
        {"unlock", "435"},
        {"unlock nothing", "436"},
        {"push", "299"},
        {"pop", "281"},
        {"pop card into", "279"},
        {"pop card with tVar", "280"},
        {"save", "355"},
        {"save stack x as", "356"},
        {"save stack x with", "569"},
        // visual effect
        {"visual", "448"},
        {"visual wipe left right", "444"},
        // query functions
        {"get owner()", "142"},
        {"get owner(this card", "125"},
        {"get the owner", "124"},
        {"get target(", "125"},
        {"get controlAtLoc()", "522"},
        {"get controlAtLoc(1,2)", "522"},
        {"get the selectedButton", "123"},
        {"get the selectedButton of card", "367"},
        {"get the selectedButton of family", "122"},
        {"get the selectedButton of family 1 of", "368"},
        {"get selectedText(", "142"},
        {"get textHeightSum()", "142"},
        {"get within(this card)", "452"},
        {"get intersect(this card)", "202"},
        {"get exists()", "142"},
    };
    for (const ParseCase &c : cases) {
        // The spaces at both ends make the search match whole codes; without them 36 would be
        // found inside 436. The code may stand among others, since one bad statement can report
        // several errors.
        std::string codes = " " + parseCodes(c.body) + " ";
        EXPECT_NE(codes.find(" " + std::string(c.code) + " "), std::string::npos) << c.body << ":" << codes;
    }
}

TEST_F(NavigationStatementsTest, QueryFunctionFormsParseCleanly) {
    // Where a function has several spellings they are listed side by side: "the target",
    // "target()" and "target" must all parse.
    const char *bodies[] = {
        "get the owner of this card",
        "get owner(this card)",
        "get the target",
        "get target()",
        "get target",
        "get the selectedText",
        "get selectedText()",
        "get the selectedChunk of this card",
        "get the selectedLine",
        "get the selectedLoc",
        "get the selectedButton of background family 2 of this card",
        "get controlAtLoc(\"1,1\")",
        "get controlAtScreenLoc(\"1,1\")",
        "get textHeightSum(this card)",
        "revert",
        "revert this stack",
        "close this stack",
        "close stack \"x\"",
    };
    for (const char *body : bodies) {
        stack->setScript(handlerScript(body).c_str());
        g_parseErrors->clear();
        // Relies on the answer of parseScript; the error list is only printed when a case fails.
        EXPECT_TRUE(stack->parseScript(false, true)) << body << ": " << parseErrors();
    }
}

// Handlers that record and pass, except those listed as taking the key.
const char kKeyHandlers[] =
    "on rawKeyDown k\n emit \"raw\", k\n pass rawKeyDown\nend rawKeyDown\n"
    "on functionKey n\n emit \"functionKey\", n\n pass functionKey\nend functionKey\n"
    "on help\n emit \"help\"\nend help\n"
    "on arrowKey d\n emit \"arrowKey\", d\n pass arrowKey\nend arrowKey\n"
    "on copyKey\n emit \"copyKey\"\n pass copyKey\nend copyKey\n"
    "on cutKey\n emit \"cutKey\"\nend cutKey\n"
    "on pasteKey\n emit \"pasteKey\"\nend pasteKey\n"
    "on deleteKey\n emit \"deleteKey\"\nend deleteKey\n"
    "on undoKey\n emit \"undoKey\"\nend undoKey\n"
    "on enterKey\n emit \"enterKey\"\nend enterKey\n"
    "on commandKeyDown k\n emit \"commandKeyDown\", k\n pass commandKeyDown\nend commandKeyDown\n"
    "on keyDown t\n emit \"keyDown\", t\n pass keyDown\nend keyDown\n"
    "on rawKeyUp k\n emit \"rawUp\", k\n pass rawKeyUp\nend rawKeyUp\n"
    "on keyUp t\n emit \"keyUp\", t\n pass keyUp\nend keyUp\n";

TEST_F(NavigationStatementsTest, BaseKeyHandlingSendsTheKeyMessages) {
    // Loads the key handlers beside an empty main handler. Those that pass let the key go on to
    // the base handling, which sends the next message in the expected log.
    loadHandler("", kKeyHandlers);
    // Covers both kinds of key. Function, arrow and editing keys carry no text and get a message
    // of their own after rawKeyDown: 65474 gives functionKey 5 and 65470 gives 1, five keys up
    // from 65469. Keys with text go on to keyDown, or to commandKeyDown when modifier 2 is held.
    // The log shows codes in decimal, so 0x1004ff65 reads 268762981.
    const struct {
        uint32_t key;
        uint16_t modifiers;
        const char *text;
        const char *log;
        // True when the last handler reached does not pass its message: cutKey keeps the key,
        // while copyKey passes it and leaves it unhandled. Key 65379 without a modifier reaches no
        // handler after rawKeyDown, so it is unhandled too.
        bool handled;
    } cases[] = {
        {65474, 0, "", "raw,65474 functionKey,5", false},
        {65470, 0, "", "raw,65470 functionKey,1 help", true},
        {65361, 0, "", "raw,65361 arrowKey,left", false},
        {65364, 0, "", "raw,65364 arrowKey,down", false},
        {65535, 1, "", "raw,65535 cutKey", true},
        {65535, 0, "", "raw,65535 deleteKey", true},
        {65379, 1, "", "raw,65379 pasteKey", true},
        {65379, 2, "", "raw,65379 copyKey", false},
        {65379, 0, "", "raw,65379", false},
        {65421, 0, "", "raw,65421 enterKey", true},
        {0x1004ff65, 0, "", "raw,268762981 undoKey", true},
        // Control-c: the command key message, then the copy shortcut.
        {'c', 2, "c", "raw,99 commandKeyDown,c copyKey", false},
        {'x', 2, "x", "raw,120 commandKeyDown,x cutKey", true},
        {'a', 0, "a", "raw,97 keyDown,a", false},
        {0x1000101, 0, "\xc4\x81", "raw,16777473 keyDown,\xc4\x81", false},
    };
    for (const auto &c : cases) {
        TestLog().clear();
        // The base handling takes the modifiers from this global and not from an argument, so it
        // must be set before keyDown. It is put back to 0 after the loop for the tests that
        // follow.
        g_lastModifiers = c.modifiers;
        KvAutoString text;
        // Decoded as UTF-8 because the last case holds one character in two bytes: c4 81 is
        // U+0101, which is also the low part of its key code 0x1000101.
        ASSERT_TRUE(KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(c.text), uint32_t(strlen(c.text)),
                                            kKvTextEncodingUTF8, false, text.OutRef()));
        EXPECT_EQ(stack->keyDown(text, c.key), c.handled) << c.key;
        EXPECT_EQ(HandlerLog(), c.log) << c.key;
    }
    g_lastModifiers = 0;
}

TEST_F(NavigationStatementsTest, EmacsBindingsLeaveControlKeysAlone) {
    loadHandler("", kKeyHandlers);
    g_lastModifiers = 2;
    g_emacsKeyBindings = true;
    TestLog().clear();
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("x", text.OutRef()));
    // The same key and modifier gave cutKey and a handled key in the test above. With the bindings
    // on, the command key message is still sent but the cut shortcut is not.
    EXPECT_FALSE(stack->keyDown(text, 'x'));
    EXPECT_EQ(HandlerLog(), "raw,120 commandKeyDown,x");
    // Both globals outlast the test, so they are restored by hand.
    g_emacsKeyBindings = false;
    g_lastModifiers = 0;
}

TEST_F(NavigationStatementsTest, KeyUpSkipsArrowsAndControlCharacters) {
    loadHandler("", kKeyHandlers);
    // rawKeyUp is sent in each case, keyUp only for the plain letter. The arrow is given the text
    // "x" to show that its key code is enough to stop keyUp; the last two are stopped with control
    // characters as their text.
    const struct {
        uint32_t key;
        const char *text;
        const char *log;
    } cases[] = {
        {'a', "a", "rawUp,97 keyUp,a"},
        {65361, "x", "rawUp,65361"},
        {65289, "\t", "rawUp,65289"},
        {127, "\x7f", "rawUp,127"},
    };
    for (const auto &c : cases) {
        TestLog().clear();
        KvAutoString text;
        ASSERT_TRUE(KvStringCreateWithCString(c.text, text.OutRef()));
        // The two key-up handlers both pass, so the key is left unhandled.
        EXPECT_FALSE(stack->keyUp(text, c.key));
        EXPECT_EQ(HandlerLog(), c.log) << c.key;
    }
}

// The bracket comes right after Z and checks the upper bound. A code of 0x1000000 plus a character
// is lowered in the same way, 0x1000041 to 0x1000061, while the accented capital 0xC9 stays as it
// is in both forms.
TEST(KeysymLowerCase, LowersOnlyTheAsciiRange) {
    const struct {
        uint32_t key;
        uint32_t lowered;
    } cases[] = {
        {'A', 'a'},        {'z', 'z'},       {'[', '['},         {0xC9, 0xC9},
        {0x1000041, 0x1000061}, {0x10000C9, 0x10000C9}, {65293, 65293}, {0x1004ff02, 0x1004ff02},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvKeysymToLowerCase(c.key), c.lowered) << c.key;
}

} // namespace
