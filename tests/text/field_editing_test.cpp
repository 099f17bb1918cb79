// Editing an open field: selecting by indices, typing and deleting with
// their undo records, Return and Tab, the type command's keys, the two key
// tables, and handlers that change or delete the field mid-edit.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/system_test_support.h"

namespace {

// Each test fills one open field, "F", places the selection with selectRange, sends keys through
// keyDown and then compares the exported text, the selection or the message log. Indices count the
// line end between paragraphs as one character, so in "ab\ncd" index 2 is before the line end and
// index 3 before the "c". The undo list, the active field, the modifiers and the choice of key
// table are globals, so a test that sets modifiers or bindings relies on TearDown to put them
// back.
constexpr uint32_t kBackspace = 0xff08;
constexpr uint32_t kDelete = 0xffff;
constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kReturn = 0xff0d;

class FieldEditingTest : public ControlEditFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because the stack and card that make() uses belong to it.
        ControlEditFixture::SetUp();
        stack->open();
        field = make("F");
    }
    void TearDown() override {
        KvObjectHandleClear(g_activeField);
        // Modifiers are read from this global rather than passed to keyDown, so a value left at 2
        // would turn the next test's typing into control keys.
        g_lastModifiers = 0;
        g_emacsKeyBindings = false;
        ControlEditFixture::TearDown();
    }
    KvField *make(const char *name) {
        auto *made = new KvField();
        made->setNameFromCString(name);
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->applyRect({10, 10, 300, 200});
        made->setOwner(card);
        // The first argument gives the new values and the second the mask of flags to change;
        // passing the same flag twice sets it and leaves the others as they were.
        made->changeFlags(kKvFieldFlagTraversalOn, kKvFieldFlagTraversalOn);
        made->open();
        return made;
    }
    void setText(const char *text) {
        KvAutoString string(TestString(text));
        // A failed assertion returns from this helper only, so the calling test runs on.
        ASSERT_TRUE(field->setText(0, string, false));
    }
    std::string text() {
        KvAutoString out;
        EXPECT_TRUE(field->exportAsPlainText(0, 0, 0x7FFFFFFF, out.OutRef()));
        return TextOf(out);
    }
    // Sends one keyDown for each byte, with that byte as both the text and the key code, so it
    // suits ASCII only. The cast through uint8_t keeps a signed char from widening to a huge code.
    void type(const char *keys) {
        for (const char *k = keys; *k != 0; k++) {
            KvAutoString key(TestString(std::string(1, *k).c_str()));
            field->keyDown(key, uint32_t(uint8_t(*k)));
        }
    }
    // Returns whether the field took the key, which is separate from whether the text changed.
    // Keys that carry no character use the empty default.
    bool key(uint32_t code, const char *keyText = "") {
        KvAutoString keyString(TestString(keyText));
        return field->keyDown(keyString, code);
    }
    std::pair<int32_t, int32_t> selection(bool wholeLines = false) {
        // Starting at -1 makes a range that was never filled in differ from every expected one.
        int32_t start = -1, end = -1;
        field->getSelectionRange(wholeLines, start, end, true, false);
        return {start, end};
    }
    bool undo() { return g_undoList->undo(); }

    KvField *field = nullptr;
};

// The text has 10 characters: "abcdef" at 0 to 6, its line end, then "ghi" from 7 to 10. Whole
// lines at index 2 therefore give 0 to 7, which includes the line end.
TEST_F(FieldEditingTest, SelectingByIndices) {
    setText("abcdef\nghi");
    struct Case {
        int32_t start, end;
        bool wholeLines;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {3, 3, false, {3, 3}},
        {1, 4, false, {1, 4}},
        {5, 9, false, {5, 9}},
        // Select all: past the text ends at the last paragraph.
        {0, 11, false, {0, 10}},
        {0, 500, false, {0, 10}},
        // Whole lines of an insertion point in the last paragraph end at
        // the end of the text.
        {8, 8, true, {7, 10}},
        {2, 2, true, {0, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        ASSERT_TRUE(field->selectRange(c.start, c.end, false, false));
        EXPECT_EQ(selection(c.wholeLines), c.expected);
    }
}

TEST_F(FieldEditingTest, TypingAndItsUndo) {
    setText("ab");
    field->selectRange(1, 1, false, false);
    type("X");
    EXPECT_EQ(text(), "aXb");
    type("YZ");
    EXPECT_EQ(text(), "aXYZb");
    // Three keys, one step.
    EXPECT_TRUE(undo());
    EXPECT_EQ(text(), "ab");
    // A second undo puts the typing back, so undo works as a toggle between the two states.
    EXPECT_TRUE(undo());
    EXPECT_EQ(text(), "aXYZb");
}

// Replacing "two" (4 to 7) is a removal and an insertion, yet one undo must reverse both.
TEST_F(FieldEditingTest, TypingOverASelectionUndoesToTheWord) {
    setText("one two three");
    field->selectRange(4, 7, false, false);
    type("x");
    EXPECT_EQ(text(), "one x three");
    EXPECT_TRUE(undo());
    EXPECT_EQ(text(), "one two three");
}

TEST_F(FieldEditingTest, DeletingAndJoining) {
    struct Case {
        int32_t at;
        uint32_t key;
        const char *expected;
        // Also the expected result of undo(): false means that the key left no record.
        bool undoable;
    } cases[] = {
        {2, kBackspace, "a\ncd", true},
        {3, kBackspace, "abcd", true},
        {2, kDelete, "abcd", true},
        {1, kDelete, "a\ncd", true},
        // The very start and end of the text: nothing, undo untouched.
        {0, kBackspace, "ab\ncd", false},
        {5, kDelete, "ab\ncd", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.key));
        setText("ab\ncd");
        // Emptied after setText and before the key, so whatever undo() finds was recorded by this
        // key alone.
        g_undoList->clear();
        field->selectRange(c.at, c.at, false, false);
        // The key is taken even where there is nothing to delete.
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(text(), c.expected);
        EXPECT_EQ(undo(), c.undoable);
        // Holds for every case: either the undo restored the text or the key never changed it.
        EXPECT_EQ(text(), "ab\ncd");
    }
}

TEST_F(FieldEditingTest, UndoingAJoinSelectsTheLineEnd) {
    setText("ab\ncd");
    field->selectRange(3, 3, false, false);
    key(kBackspace);
    ASSERT_EQ(text(), "abcd");
    undo();
    EXPECT_EQ(text(), "ab\ncd");
    // The selection covers the restored line end, 2 to 3, rather than returning to the insertion
    // point at 3.
    EXPECT_EQ(selection(), std::make_pair(2, 3));
}

TEST_F(FieldEditingTest, ReturnAsksFirstThenSplits) {
    setText("ab");
    // The handler records the message and passes it on, which lets the field go on to split the
    // paragraph.
    RecordMessages(field, "F", {"returnInField"}, kKvEngineStatusPass);
    field->selectRange(1, 1, false, false);
    TestLog().clear();
    EXPECT_TRUE(key(kReturn));
    EXPECT_EQ(text(), "a\nb");
    // A copy, so both searches below give iterators into the same vector and can be compared.
    std::vector<std::string> log = TestLog();
    auto asked = std::find(log.begin(), log.end(), "F returnInField");
    auto changed = std::find(log.begin(), log.end(), "F textChanged");
    ASSERT_NE(asked, log.end());
    // Needed beside the order check: a missing textChanged would give end(), which comes after
    // asked and would pass it.
    EXPECT_NE(changed, log.end());
    EXPECT_LT(asked, changed);
    // Handled, it changes nothing.
    RecordMessages(field, "F", {"returnInField"});
    field->selectRange(1, 1, false, false);
    EXPECT_TRUE(key(kReturn));
    EXPECT_EQ(text(), "a\nb");
}

// Moving the focus without tab stops is seen through the outside, in the
// typing script.
TEST_F(FieldEditingTest, TabTypesATabOnlyWithTabStops) {
    setText("ab");
    field->selectRange(1, 1, false, false);
    // Taken without typing anything, although the key carries a tab character.
    EXPECT_TRUE(key(kTab, "\t"));
    EXPECT_EQ(text(), "ab");

    field->changeFlags(kKvFieldFlagTabStops, kKvFieldFlagTabStops);
    field->selectRange(1, 1, false, false);
    EXPECT_TRUE(key(kTab, "\t"));
    EXPECT_EQ(text(), "a\tb");
    // A handled tabKey leaves it to the script.
    RecordMessages(field, "F", {"tabKey"});
    EXPECT_TRUE(key(kTab, "\t"));
    EXPECT_EQ(text(), "a\tb");
}

TEST_F(FieldEditingTest, LockedFieldsTakeEditingKeysAndChangeNothing) {
    setText("ab");
    field->selectRange(1, 1, false, false);
    field->changeFlags(kKvFieldFlagLockText, kKvFieldFlagLockText);
    for (uint32_t code : {uint32_t('x'), kBackspace, kDelete, kReturn}) {
        SCOPED_TRACE(code);
        // Only "x" carries text; the other keys are known by their code alone.
        EXPECT_TRUE(key(code, code == 'x' ? "x" : ""));
        EXPECT_EQ(text(), "ab");
    }
    // Select all still works.
    g_lastModifiers = 2;
    // With control held, "a" selects 0 to 2, which is all of "ab".
    EXPECT_TRUE(key('a', "a"));
    EXPECT_EQ(selection(), std::make_pair(0, 2));
}

TEST_F(FieldEditingTest, ControlKeysAreNotTyped) {
    setText("");
    field->selectRange(0, 0, false, false);
    g_lastModifiers = 2;
    // Not in the table: not consumed, nothing typed.
    EXPECT_FALSE(key('q', "q"));
    g_emacsKeyBindings = true;
    // The emacs table has control-k, so it is consumed even though the field is empty.
    EXPECT_TRUE(key('k', "k"));
    g_lastModifiers = 0;
    type("Z");
    // A lone "Z" shows that neither control key left a character behind.
    EXPECT_EQ(text(), "Z");
}

TEST_F(FieldEditingTest, KeyTables) {
    struct Case {
        uint32_t key;
        // Bits that add up: 1 is Shift, 2 Control and 4 Alt, so 6 is Control with Alt.
        uint16_t modifiers;
        bool emacs;
        // Zero means that the chosen table has no entry. Control-z gives 11 in the default table
        // and 0 in the emacs one.
        uint8_t action;
    } cases[] = {
        {0xff50, 0, false, 39}, {0xff50, 2, false, 42}, {0xff50, 4, false, 42}, {0xff50, 6, false, 17},
        {0xff51, 6, false, 20}, {0xff52, 2, false, 42}, {0xff54, 2, false, 46}, {0xff57, 4, false, 46},
        {0xff08, 4, false, 11}, {0xffff, 2, false, 5},  {0xff63, 2, false, 14}, {0xff0d, 2, false, 19},
        {'a', 2, false, 58},    {'A', 2, false, 58},    {'z', 2, false, 11},    {'q', 2, false, 0},
        {0x1004ff6a, 6, false, 10}, {0xff1d, 0, false, 49}, {0xff1d, 2, false, 0}, {0xff89, 0, false, 0},
        // Shift is the action's, not the table's.
        {0xff51, 1, false, 23},
        {0xff50, 0, true, 37},  {0xff57, 0, true, 38},  {0xffff, 0, true, 1},   {0xff89, 0, true, 16},
        {'k', 2, true, 13},     {'a', 2, true, 39},     {'a', 4, true, 40},     {'a', 6, true, 27},
        {'v', 4, true, 35},     {']', 6, true, 46},     {'[', 4, true, 27},     {0xff55, 0, true, 35},
        {0xff1f, 0, true, 52},  {'z', 2, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.modifiers) + (c.emacs ? " emacs" : ""));
        EXPECT_EQ(KvFieldKeyAction(c.key, c.modifiers, c.emacs), c.action);
    }
}

TEST_F(FieldEditingTest, TheTypeCommandKeepsUnhandledKeysAndSendsPairsWhole) {
    setText("");
    field->selectRange(0, 0, false, false);
    // The handler takes "b".
    KvAutoString script(TestString("on keyDown k\nif k is \"b\" then exit keyDown\npass keyDown\nend keyDown\n"));
    field->setScriptText(script);
    // The old handlers are dropped before the new text is parsed, so only the script above answers
    // keyDown.
    field->freeHandlers();
    ASSERT_TRUE(field->parseScript(true, false));
    KvAutoString typed(TestString("abc"));
    field->typeText(typed);
    EXPECT_EQ(text(), "ac");

    setText("");
    // Three UTF-16 units: "x" and a surrogate pair.
    const char16_t pair[] = u"x\U0001F600";
    KvAutoString emoji;
    ASSERT_TRUE(KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(pair), 3, emoji.OutRef()));
    // Cleared so that the keyDowns of "abc" are not counted below.
    TestLog().clear();
    field->typeText(emoji);
    KvAutoString out;
    ASSERT_TRUE(field->exportAsPlainText(0, 0, 0x7FFFFFFF, out.OutRef()));
    EXPECT_EQ(KvStringGetLength(out), 3u);
    size_t keyDowns = 0;
    for (const std::string &entry : TestLog())
        keyDowns += entry.rfind("F keyDown", 0) == 0 ? 1 : 0;
    // One for "x" and one for the whole pair; sending each unit separately would make three.
    EXPECT_EQ(keyDowns, 2u);
}

TEST_F(FieldEditingTest, AHandlerThatDeletesTheFieldEndsTheEdit) {
    setText("ab");
    field->selectRange(1, 1, false, false);
    KvAutoObjectHandle held(field);
    end.onMessage = [this](const std::string &entry) {
        if (entry == "F textChanged") {
            // Runs inside keyDown, since textChanged is sent while the edit is still under way, so
            // the editing code must cope with its field going away.
            EXPECT_TRUE(field->deleteObject());
            field->scheduleDeletion();
        }
        return kKvEngineStatusNotHandled;
    };
    type("x");
    end.onMessage = nullptr;
    // The pointer is only compared here, never followed, because the field has been deleted.
    EXPECT_NE(KvObjectHandleGet(g_activeField), field);
}

} // namespace
