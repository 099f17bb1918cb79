// A list field's hilite by presses, drags and the arrow keys: one line
// alone, Shift with multipleHilites, toggling presses, and the messages a
// release and a key send.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/open_field_fixture.h"
#include "tests/support/system_test_support.h"

namespace {

constexpr uint32_t kUp = 0xff52;
constexpr uint32_t kDown = 0xff54;
constexpr uint16_t kShift = 0x1;
constexpr uint16_t kControl = 0x2;

using Lines = std::vector<int>;

class FieldListTest : public OpenFieldFixture {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        field = placeField(new KvField(), {10, 10, 200, 200});
        field->setNameFromCString("L");
        field->changeFlags(kKvFieldFlagListBehavior | kKvFieldFlagLockText,
                           kKvFieldFlagListBehavior | kKvFieldFlagLockText);
        field->open();
        KvAutoString text(TestString("one\ntwo\nthree\nfour\nfive"));
        EXPECT_TRUE(field->setText(0, text, false));
        g_textArrows = true;
    }
    void TearDown() override {
        g_lastModifiers = 0;
        g_textArrows = false;
        OpenFieldFixture::TearDown();
    }
    // The card y of the middle of a 1-based line.
    int32_t yOf(int line) {
        KvParagraph *p = field->getParagraphs();
        for (int i = 1; i < line; i++)
            p = p->next();
        return field->getTextTop() + field->getParagraphY(p) + p->getHeight(field->getFixedLineHeight()) / 2;
    }
    void press(int line, uint16_t modifiers = 0) {
        g_lastModifiers = modifiers;
        field->startSelection(field->getTextLeft(), yOf(line), 0);
        g_lastModifiers = 0;
    }
    void release() { field->endSelection(); }
    Lines hilited() {
        Lines lines;
        int number = 0;
        KvParagraphEach(field->getParagraphs(), [&](KvParagraph *p) {
            number++;
            if (p->getSelectionStart() != kKvParagraphNoIndex)
                lines.push_back(number);
        });
        return lines;
    }
    bool key(uint32_t code, uint16_t modifiers = 0) {
        g_lastModifiers = modifiers;
        KvAutoString empty(TestString(""));
        bool taken = field->keyDown(empty, code);
        g_lastModifiers = 0;
        return taken;
    }

    KvField *field = nullptr;
};

TEST_F(FieldListTest, PressesHiliteByTheFieldsFlags) {
    struct Press {
        int line;
        uint16_t modifiers;
        Lines expected;
    };
    struct Case {
        const char *name;
        uint32_t flags;
        std::vector<Press> presses;
    } cases[] = {
        {"single", 0, {{2, 0, {2}}, {4, 0, {4}}, {1, kShift, {1}}}},
        {"multiple", kKvFieldFlagMultipleHilites, {{2, 0, {2}}, {4, kShift, {2, 3, 4}}, {1, kShift, {1, 2}}}},
        {"noncontiguous", kKvFieldFlagMultipleHilites | kKvFieldFlagNoncontiguousHilites,
         {{2, 0, {2}}, {4, kControl, {2, 4}}, {2, kControl, {4}}, {5, 0, {5}}}},
        {"toggle", kKvFieldFlagToggleHilites, {{3, 0, {3}}, {3, 0, {}}, {1, 0, {1}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field->changeFlags(c.flags, kKvFieldFlagMultipleHilites | kKvFieldFlagNoncontiguousHilites |
                                        kKvFieldFlagToggleHilites);
        field->unhiliteAll();
        for (const Press &p : c.presses) {
            SCOPED_TRACE(p.line);
            press(p.line, p.modifiers);
            release();
            EXPECT_EQ(hilited(), p.expected);
        }
    }
}

TEST_F(FieldListTest, ADragCarriesThePress) {
    struct Case {
        uint32_t flags;
        Lines expected;
    } cases[] = {
        {0, {4}},
        {kKvFieldFlagMultipleHilites, {2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        field->changeFlags(c.flags, kKvFieldFlagMultipleHilites);
        field->unhiliteAll();
        press(2);
        field->extendSelection(field->getTextLeft(), yOf(4));
        release();
        EXPECT_EQ(hilited(), c.expected);
        // After the release a move hilites nothing more.
        field->extendSelection(field->getTextLeft(), yOf(5));
        EXPECT_EQ(hilited(), c.expected);
    }
}

TEST_F(FieldListTest, ArrowKeysMoveTheHiliteAndTellScripts) {
    press(2);
    release();
    TestLog().clear();
    struct Step {
        uint32_t key;
        Lines expected;
    } steps[] = {
        {kDown, {3}}, {kDown, {4}}, {kUp, {3}}, {kUp, {2}}, {kUp, {1}},
        // Up from the first line stays there.
        {kUp, {1}},
    };
    for (const Step &step : steps) {
        EXPECT_TRUE(key(step.key));
        EXPECT_EQ(hilited(), step.expected);
    }
    std::vector<std::string> log = TestLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "L selectionChanged"), 6);
}

TEST_F(FieldListTest, AnArmedListHilitesTheLineUnderThePointer) {
    field->changeFlags(kKvFieldFlagAutoArm, kKvFieldFlagAutoArm);
    int32_t x = field->getTextLeft() + 4;
    struct Move {
        int32_t x, y;
        Lines expected;
    } moves[] = {
        {x, yOf(3), {3}},
        {x, yOf(5), {5}},
        {x, yOf(2), {2}},
        // Outside the text area the hilite stays.
        {field->getRect().x + field->getRect().width + 5, yOf(4), {2}},
    };
    for (const Move &move : moves) {
        SCOPED_TRACE(move.y);
        field->mouseMove(move.x, move.y);
        EXPECT_EQ(hilited(), move.expected);
    }
    // Without lockText the list is not armed.
    field->changeFlags(0, kKvFieldFlagLockText);
    field->mouseMove(x, yOf(4));
    EXPECT_EQ(hilited(), Lines{2});
}

TEST_F(FieldListTest, AnArmedListTakesTheFirstWholeLineAfterAScrollbarRelease) {
    std::string text;
    for (int i = 1; i <= 40; i++)
        text += "line " + std::to_string(i) + (i < 40 ? "\n" : "");
    KvAutoString lines(TestString(text.c_str()));
    ASSERT_TRUE(field->setText(0, lines, false));
    field->changeFlags(kKvFieldFlagAutoArm, kKvFieldFlagAutoArm);
    field->setScrollbarShown(false, true);
    ASSERT_NE(field->getVScrollbar(), nullptr);
    // Scrolled by the wheel to cut a line at the top, then a press and a
    // release on the bar, which take them.
    EXPECT_TRUE(key(0xff1c));
    KvRectangle bar = field->getVScrollbar()->getRect();
    field->setLastMouse(int16_t(bar.x + bar.width / 2), int16_t(bar.y + bar.height / 2));
    EXPECT_TRUE(field->mouseDown(1));
    EXPECT_TRUE(field->mouseUp(1, false));
    ASSERT_GT(field->getVScroll(), 0);
    int first = 1;
    for (KvParagraph *p = field->getParagraphs(); field->getParagraphY(p) < field->getTopMargin(); p = p->next())
        first++;
    // Down from the insertion point hilites the line after it.
    EXPECT_TRUE(key(kDown));
    EXPECT_EQ(hilited(), Lines{first + 1});
}

TEST_F(FieldListTest, AMenuListsKeysMoveItsHiliteAndTypedLettersFindTheNextLine) {
    // The list of an open option menu's panel: "one" to "five".
    constexpr uint32_t kHome = 0xff50, kEnd = 0xff57, kTab = 0xff09;
    struct Step {
        uint32_t key;
        const char *text;
        bool moves;
        Lines expected;
    } steps[] = {
        // Down from no hilite takes the first line.
        {kDown, "", true, {1}},
        {kDown, "", true, {2}},
        {kEnd, "", true, {5}},
        {kDown, "", true, {5}},
        {kHome, "", true, {1}},
        {kUp, "", true, {1}},
        // A letter: the next line beginning with it, caselessly, round to
        // the first.
        {'t', "t", true, {2}},
        {'T', "T", true, {3}},
        {'t', "t", true, {2}},
        {'f', "f", true, {4}},
        {'f', "f", true, {5}},
        {'f', "f", true, {4}},
        // No line begins with it, or no character: the hilite stays.
        {'z', "z", false, {4}},
        {kTab, "\t", false, {4}},
        {kTab, "", false, {4}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key);
        KvAutoString text(TestString(step.text));
        EXPECT_EQ(field->moveMenuListHilite(step.key, text), step.moves);
        EXPECT_EQ(hilited(), step.expected);
    }
    // A letter with Alt is a mnemonic, not a search.
    g_lastModifiers = 0x04;
    KvAutoString letter(TestString("o"));
    EXPECT_FALSE(field->moveMenuListHilite('o', letter));
    g_lastModifiers = 0;
    EXPECT_EQ(hilited(), Lines{4});
}

} // namespace
