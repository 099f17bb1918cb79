// The object and simulated-input statements: each malformed form's parse
// error code, the forms they accept, the key codes type sends, and the
// undo list's order, ownership and messages.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/objects/stacks/undo_list.h"
#include "engine/script/exec/interface_menu_items.h"
#include "engine/script/exec/interface_simulated_input.h"
#include "tests/support/emit_stack_support.h"

namespace {

// The body is a statement placed inside a handler; the code is the parse error that must be among
// those reported for it.
struct ParseCase {
    const char *body;
    const char *code;
};

class ObjectStatementsTest : public EmitStackTest {
protected:
    ObjectStatementsTest() : EmitStackTest("runIt") {}

    // The error list is cleared after the script is set and just before it is parsed, so the codes
    // returned belong to this body and not to the case before it.
    std::string parseCodes(const std::string &body) {
        stack->setScript(handlerScript(body).c_str());
        g_parseErrors->clear();
        stack->parseScript(false, true);
        return ErrorCodes(parseErrors());
    }
};

TEST_F(ObjectStatementsTest, StatementParseErrorsCarryTheirCodes) {
    // The code tells how far the parser got. For drag, "drag button" gives 86, "drag from" 88 for
    // the missing point, "drag from 1,1" 90 for the missing "to", and "drag from 1,1 to" 87 for
    // the missing end point.
    const std::vector<ParseCase> cases = {
        {"create", "71"},
        {"create frobnicate", "70"},
        {"create char", "67"},
        {"create script stack", "67"},
        {"create script only stack \"a\" in this card", "67"},
        {"create widget \"w\"", "67"},
        {"create folder", "69"},
        {"create alias \"a\"", "68"},
        {"create alias \"a\" to file", "66"},
        {"create button in (", "65"},
        {"clone", "48"},
        {"clone this stack as", "49"},
        {"delete variable tNoSuchVariable", "78"},
        {"delete file", "77"},
        {"delete url", "77"},
        {"define", "76"},
        {"define stack of this stack", "76"},
        {"define myWord of", "75"},
        {"select", "364"},
        {"select the text of", "366"},
        {"copy to", "63"},
        {"cut this stack to", "63"},
        {"enable", "79"},
        {"hilite", "79"},
        {"crop image", "72"},
        {"crop", "73"},
        {"flip (", "133"},
        {"flip this stack", "134"},
        {"rotate image", "352"},
        {"rotate", "353"},
        {"grab", "162"},
        {"place", "272"},
        {"place this card onto", "273"},
        {"click button", "45"},
        {"click", "47"},
        {"click at", "46"},
        {"click at 1,1 with", "397"},
        {"click at 1,1 with nokey", "393"},
        {"click at 1,1 with shiftkey x", "396"},
        {"drag button", "86"},
        {"drag to 1,1", "89"},
        {"drag from", "88"},
        {"drag from 1,1", "90"},
        {"drag from 1,1 to", "87"},
        {"move", "247"},
        {"move this stack from", "249"},
        {"move this stack", "251"},
        {"move this stack to", "248"},
        {"move this stack to 1,1 without stopping", "250"},
        {"type", "429"},
        {"focus on (", "136"},
    };
    for (const ParseCase &c : cases) {
        // Blanks around the list and around the code make the search match whole codes; otherwise
        // "47" would be found inside "247". Further codes in the list are accepted.
        std::string codes = " " + parseCodes(c.body) + " ";
        EXPECT_NE(codes.find(" " + std::string(c.code) + " "), std::string::npos) << c.body << ":" << codes;
    }
}

TEST_F(ObjectStatementsTest, TheFormsTheStatementsAcceptParseCleanly) {
    const char *bodies[] = {
        "create stack",
        "create invisible stack \"a\" in this stack",
        "new stack \"a\" with this stack",
        "create script only stack",
        "create folder \"f\"",
        "create alias \"a\" to folder \"b\"",
        "create button \"b\" in this card",
        "create widget \"w\" as \"kind\"",
        "clone invisible this stack as \"c\"",
        "delete",
        "delete this stack and this card",
        "clear variable x",
        "delete local x",
        "delete session",
        "delete folder \"f\"",
        "undefine myWord on this stack",
        "select empty",
        "select before char 1 of x",
        "select the text of this card",
        "undo",
        "redo",
        "paste",
        "copy",
        "cut this stack and this card to this stack",
        "disable this card and this stack",
        "dehilite this card",
        "crop image 1 to 0,0,1,1",
        "flip vertical",
        "rotate image 1 by 90",
        "grab this card",
        "place this card after onto this card",
        "click with button 3 at 1,1 with shiftkey, commandkey",
        "drag from 1,1 to 2,2 with optionkey",
        "move this stack from 1,1 to 2,2 in 3 seconds without waiting",
        "move this stack rel 5,5 without messages",
        "type \"abc\" with shiftkey",
        "focus on nothing",
        "focus this card",
    };
    for (const char *body : bodies) {
        // Several bodies use x, so the declaration is put in front of all of them.
        std::string script = handlerScript(std::string("local x\n") + body);
        stack->setScript(script.c_str());
        g_parseErrors->clear();
        EXPECT_TRUE(stack->parseScript(false, true)) << body << ": " << parseErrors();
    }
}

// The menu item at the offset, edited in the button's text; an edit that
// changes nothing leaves the text alone (and writes nothing back).
TEST(MenuItems, EditsChangeOnlyTheItemAtTheOffset) {
    // start is the offset of the item's first character in the whole text: 5 for Save after "Open"
    // and its line end, 7 for the second item after "!nBold".
    struct Case {
        const char *text;
        uint32_t start;
        KvMenuItemEdit edit;
        const char *result; // null: unchanged
    };
    // A leading "(" marks an item as disabled. A "!" and a letter, at the start or right after the
    // "(", hold the state: hilite turns n into c and u into r, dehilite does the reverse. An item
    // without such a mark, or one already in the wanted state, is left unchanged, and so is the
    // text when the offset lies past its end.
    const Case cases[] = {
        {"Open\nSave\nQuit", 5, kKvMenuItemDisable, "Open\n(Save\nQuit"},
        {"Open\n(Save\nQuit", 5, kKvMenuItemDisable, nullptr},
        {"Open\n(Save\nQuit", 5, kKvMenuItemEnable, "Open\nSave\nQuit"},
        {"Open\nSave", 5, kKvMenuItemEnable, nullptr},
        {"Open\n", 5, kKvMenuItemDisable, "Open\n("},
        {"!nBold\n!cItalic", 0, kKvMenuItemHilite, "!cBold\n!cItalic"},
        {"!nBold\n!cItalic", 7, kKvMenuItemDehilite, "!nBold\n!nItalic"},
        {"(!uLeft\n!rRight", 0, kKvMenuItemHilite, "(!rLeft\n!rRight"},
        {"(!uLeft\n!rRight", 8, kKvMenuItemDehilite, "(!uLeft\n!uRight"},
        {"!cBold", 0, kKvMenuItemHilite, nullptr},
        {"Plain", 0, kKvMenuItemHilite, nullptr},
        {"Plain", 0, kKvMenuItemDehilite, nullptr},
        {"(", 0, kKvMenuItemHilite, nullptr},
        {"ab", 9, kKvMenuItemDisable, nullptr},
        // A state letter past a short or empty item belongs to the next one.
        {"\nn", 0, kKvMenuItemHilite, nullptr},
        {"(\nn", 0, kKvMenuItemHilite, nullptr},
        {"\nc", 0, kKvMenuItemDehilite, nullptr},
    };
    for (const Case &c : cases) {
        // Both references start as null because the releases at the end of the loop run whether or
        // not an edit produced a new text.
        KvStringRef text = nullptr, edited = nullptr;
        ASSERT_TRUE(KvStringCreateWithCString(c.text, text));
        // The item ends at its line end, as the line chunk resolves it.
        std::string whole = c.text;
        // For the last item find returns npos, and min brings that down to the length of the text.
        // With "ab" and offset 9 the end is 2 and lies before the start, which the edit has to
        // cope with.
        size_t end = std::min(whole.find('\n', c.start), whole.size());
        bool changed = KvInterfaceEditMenuItemText(text, c.start, uint32_t(end), c.edit, edited);
        EXPECT_EQ(changed, c.result != nullptr) << c.text << " " << c.edit;
        // A change that was not expected has already been reported above; checking the result as
        // well keeps the null pointer out of the string comparison.
        if (changed && c.result != nullptr) {
            EXPECT_EQ(TextOf(edited), c.result) << c.text << " " << c.edit;
        }
        KvValueRelease(edited);
        KvValueRelease(text);
    }
}

// 9, 10 and 255 have key codes of their own, and the other code points below 256 in the table are
// sent as they are. Higher ones use their native character if there is one, so 0x20AC becomes
// 0xDB; the rest are added to 0x1000000, so 0x0101 becomes 0x1000101.
TEST(SimulatedInput, TypeSendsTheNativeKeyCodeOrTheCodePoint) {
    const struct {
        KvCodepoint codepoint;
        uint32_t keyCode;
    } cases[] = {
        {'a', 'a'},      {10, 0xFF0D},      {9, 0xFF09},         {255, 0xFFFF},
        {0xE9, 0xE9},    {0x1F600, 0x101F600},
        // The native character set of this player is Mac OS Roman.
        {0x03A9, 0xBD},  {0x20AC, 0xDB},    {0x0101, 0x1000101},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvInterfaceTypeKeyCode(c.codepoint), c.keyCode) << std::hex << c.codepoint;
}

// Swaps a counter on each undo and logs what the list asks of it.
class UndoableObject : public ScriptObject {
public:
    UndoableObject(const char *name, KvObject *owner) : ScriptObject(kKvObjectTypeButton, name, owner) {}
    // The destructor logs so that the tests can see whether and when the list destroys an object.
    // The name can still be read here, because the base class is destroyed after this body has
    // run.
    ~UndoableObject() override { TestLog().push_back(std::string("destroyed ") + label()); }
    void undo(KvUndoRecord &) override {
        undone += 1;
        TestLog().push_back(std::string("undo ") + label());
    }
    void freeUndo() override { TestLog().push_back(std::string("free ") + label()); }
    std::string label() { return TextOf(KvNameGetString(getName())); }
    int undone = 0;
};

// The first undo visits a and b in the order they were pushed and the second visits them the other
// way round, so the redo retraces the undo. Both records stay in the list in between, which is why
// each object is asked twice.
TEST_F(ObjectStatementsTest, UndoReversesTheOrderAndASecondUndoRedoes) {
    KvUndoList list;
    EXPECT_FALSE(list.undo());
    UndoableObject a("a", stack), b("b", stack);
    KvUndoRecord move{kKvUndoKindMove, 3, 4, 0, {0, 0, 0, 0}};
    list.push(&a, move);
    list.push(&b, move);
    EXPECT_EQ(list.getLastObject(), &a);
    EXPECT_EQ(list.getLastRecord()->dx, 3);
    TestLog().clear();
    EXPECT_TRUE(list.undo());
    EXPECT_TRUE(list.undo());
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"undo a", "undo b", "undo b", "undo a"}));
    EXPECT_EQ(a.undone, 2);
    TestLog().clear();
    // Removing b has its undo data freed without undoing it, and the next undo reaches a alone.
    list.removeObject(&b);
    list.undo();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"free b", "undo a"}));
    // a and b are declared after the list and so are destroyed before it. Emptying the list here
    // keeps it from holding pointers to objects that are gone.
    list.clear();
}

// With the deleted kind the list owns the object: the test allocates it and has no delete of its
// own. Clearing the list frees the undo data first and then destroys the object, and the exact log
// shows that each happens once.
TEST_F(ObjectStatementsTest, ADeletedObjectLivesAsLongAsItsNodeAndGoesOnce) {
    KvUndoList list;
    UndoableObject *gone = new UndoableObject("gone", stack);
    KvUndoRecord deleted{kKvUndoKindDeleted, 0, 0, 2, {0, 0, 0, 0}};
    list.push(gone, deleted);
    // The log is emptied after the push, so that it holds nothing but what clear causes.
    TestLog().clear();
    list.clear();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"free gone", "destroyed gone"}));
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ObjectStatementsTest, EveryPushTellsTheDefaultStacksCard) {
    KvUndoList list;
    UndoableObject a("a", stack);
    KvUndoRecord move{kKvUndoKindMove, 1, 1, 0, {0, 0, 0, 0}};
    // No default stack: nobody to tell.
    EXPECT_FALSE(list.push(&a, move));
    // The same push now returns true, since the default stack supplies a card that can be told.
    KvObjectHandleAssign(g_defaultStack, stack);
    EXPECT_TRUE(list.push(&a, move));
    // The handle is dropped again so that the test leaves no default stack set behind it.
    KvObjectHandleClear(g_defaultStack);
    list.clear();
}

} // namespace
