// A combo box's entry field and list panel: the field made at the open
// with the label, placed left of the arrow, typed into and handed back to
// the label at the close; a press on the arrow opens the list of the menu
// lines, the pointer hilites a line and the release chooses it.
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/event_queue.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/system_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Graphics start up once for the suite, while each test gets its own dispatcher, stack lists, open
// stack and combo box. The stack and card come from the base fixture, so its SetUp() has to run
// first.
class ComboBoxTest : public ControlEditFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        stack->applyRect(KvRectangle{0, 0, 400, 300});
        stack->openInOwnMode();
        KvObjectHandleAssign(g_mouseStack, stack);
        makeCombo();
    }
    // The global handles are cleared before the stack closes, so none of them still refers to an
    // object of this test. The times go back to 0 because each pointer test starts its clock at
    // 1000 again.
    void TearDown() override {
        KvObjectHandleClear(g_mouseStack);
        KvObjectHandleClear(g_openMenuButton);
        KvObjectHandleClear(g_activeField);
        stack->close();
        KvStackListsDestroy();
        delete g_dispatcher;
        g_dispatcher = nullptr;
        g_menuDepth = 0;
        g_lastEventTime = 0;
        g_menuOpenTime = 0;
        ControlEditFixture::TearDown();
    }
    // As a script makes one: the style, the lines, then the mode.
    void makeCombo() {
        combo = new KvButton(true);
        combo->setNameFromCString("C");
        combo->setId(stack->newObjectId());
        stack->appendControl(combo);
        card->appendControl(combo);
        combo->setOwner(card);
        combo->applyRect(KvRectangle{10, 10, 100, 20});
        // Replaces the style bits alone and keeps the button's other flags.
        combo->setRawFlags((combo->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
        KvAutoString lines(TestString("alpha\nbeta\ngamma"));
        combo->setMenuText(lines);
        combo->setMenuMode(kKvButtonMenuModeComboBox);
        // Takes the label from the chosen line, which is the first, so every test starts with
        // "alpha".
        combo->updateLabelFromHistory();
    }
    // Exports the whole text, from 0 to the largest index. The combo box must have its entry field
    // at the time, as the pointer is not checked.
    std::string entryText() {
        KvAutoString text;
        EXPECT_TRUE(combo->getEntryField()->exportAsPlainText(0, 0, INT32_MAX, text.OutRef()));
        return TextOf(text);
    }
    std::string selectedText() {
        KvAutoString text;
        EXPECT_TRUE(combo->getSelectedText(text.OutRef()));
        return TextOf(text);
    }
    // Keeps just the menuPick entries, so focus and mouse messages in the shared log do not
    // disturb the comparison.
    static Log Picks() {
        Log out;
        for (const std::string &entry : TestLog())
            if (entry.find("menuPick") != std::string::npos)
                out.push_back(entry);
        return out;
    }

    KvButton *combo = nullptr;
};

TEST_F(ComboBoxTest, TheEntryFieldShowsTheLabelLeftOfTheArrow) {
    KvField *entry = combo->getEntryField();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entryText(), "alpha");
    EXPECT_EQ(entry->getOwner(), combo);
    // The field carries the id of its button instead of one of its own.
    EXPECT_EQ(entry->getId(), combo->getId());
    EXPECT_EQ(entry->getBorderWidth(), 0);
    uint8_t border = combo->getBorderWidth();
    KvRectangle rect = entry->getRect();
    EXPECT_EQ(rect.x, 10 + border);
    EXPECT_EQ(rect.y, 10 + border);
    // The arrow takes a square as wide as the button is high. With a border of 2 the field would
    // be 100 - 4 - 20 = 76 wide. After the resize the height is 24, so 24 comes off instead.
    EXPECT_EQ(rect.width, 100 - 2 * border - 20);
    // It follows the button.
    combo->setRect(KvRectangle{20, 40, 120, 24});
    EXPECT_EQ(entry->getRect().x, 20 + border);
    EXPECT_EQ(entry->getRect().width, 120 - 2 * border - 24);
}

TEST_F(ComboBoxTest, TypedTextIsTheLabelAndTheSelectedText) {
    stack->focusOn(combo);
    ASSERT_TRUE(combo->getEntryField()->isFocused());
    // Selects all five letters of "alpha", so the typed character replaces them.
    combo->getEntryField()->selectRange(0, 5, false, false);
    KvAutoString x(TestString("x"));
    EXPECT_TRUE(combo->keyDown(x, 'x'));
    EXPECT_EQ(entryText(), "x");
    EXPECT_EQ(selectedText(), "x");
    EXPECT_EQ(TextOf(combo->getLabel()), "x");
    // Setting the label gives the field the text.
    KvAutoString label(TestString("typed"));
    combo->setLabel(label);
    EXPECT_EQ(entryText(), "typed");
    // The last close hands the field's text to the label.
    combo->getEntryField()->selectRange(5, 5, false, false);
    EXPECT_TRUE(combo->keyDown(x, 'x'));
    combo->close();
    EXPECT_EQ(combo->getEntryField(), nullptr);
    // Reads the stored label directly, since the field that held the typed text is gone.
    EXPECT_EQ(TextOf(combo->label), "typedx");
    combo->open();
    EXPECT_EQ(entryText(), "typedx");
}

TEST_F(ComboBoxTest, TheArrowOpensTheListAndTheReleaseChoosesALine) {
    // The button spans 10 to 110 and the field ends before 90, so x = 100 falls on the arrow.
    at(100, 20, 1000);
    press(1000);
    ASSERT_TRUE(combo->isMenuShowing());
    KvStack *panel = combo->getMenuStack();
    ASSERT_NE(panel, nullptr);
    KvControl *list = panel->getControls();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getType(), uint32_t(kKvObjectTypeField));
    EXPECT_TRUE(list->getFlag(kKvFieldFlagListBehavior));
    // A quick release leaves the list open.
    release(1050);
    EXPECT_TRUE(combo->isMenuShowing());
    // Over the middle of line 2 of the list (1 in, then its top margin of 6).
    KvRectangle frame = panel->getStoredRect();
    int32_t lineHeight = combo->getTextHeight();
    // Cleared after the opening click, so that the picks checked below come from the choice alone.
    TestLog().clear();
    at(int16_t(frame.x + 10), int16_t(frame.y + 1 + 6 + lineHeight + lineHeight / 2), 1400);
    release(1500);
    EXPECT_FALSE(combo->isMenuShowing());
    // The history counts lines from 1.
    EXPECT_EQ(combo->menuHistory, 2);
    EXPECT_EQ(Picks(), (Log{"C menuPick(beta)"}));
    EXPECT_EQ(entryText(), "beta");
    EXPECT_EQ(selectedText(), "beta");
}

// The release lands inside the 400 by 300 stack but off the list's lines, so the history, the
// entry text and the log of picks must all stay as they were.
TEST_F(ComboBoxTest, AReleaseOffTheLinesChoosesNothing) {
    at(100, 20, 1000);
    press(1000);
    release(1050);
    TestLog().clear();
    at(300, 250, 1400);
    release(1500);
    EXPECT_EQ(Picks(), Log{});
    EXPECT_EQ(combo->menuHistory, 1);
    EXPECT_EQ(entryText(), "alpha");
}

// Leaving combo box mode removes the entry field but keeps its text in the label, from which the
// field is filled when the mode returns.
TEST_F(ComboBoxTest, ANewModeTakesTheFieldAway) {
    combo->setMenuMode(kKvButtonMenuModeOption);
    EXPECT_EQ(combo->getEntryField(), nullptr);
    EXPECT_EQ(TextOf(combo->label), "alpha");
    combo->setMenuMode(kKvButtonMenuModeComboBox);
    ASSERT_NE(combo->getEntryField(), nullptr);
    EXPECT_EQ(entryText(), "alpha");
}

TEST_F(ComboBoxTest, AnOptionMenuInTheWindows95LookOpensAListOnItsLine) {
    g_lookAndFeel = kKvLookWindows95;
    auto *option = new KvButton(true);
    option->setNameFromCString("O");
    option->setId(stack->newObjectId());
    stack->appendControl(option);
    card->appendControl(option);
    option->setOwner(card);
    option->applyRect(KvRectangle{10, 100, 100, 20});
    option->setRawFlags((option->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
    option->setMenuMode(kKvButtonMenuModeOption);
    KvAutoString lines(TestString("one\ntwo\nthree"));
    option->setMenuText(lines);
    option->setMenuHistory(3);
    EXPECT_EQ(option->getEntryField(), nullptr);
    at(50, 110, 1000);
    press(1000);
    ASSERT_TRUE(option->isMenuShowing());
    auto *list = static_cast<KvField *>(option->getMenuStack()->getControls());
    ASSERT_EQ(list->getType(), uint32_t(kKvObjectTypeField));
    EXPECT_EQ(list->getFirstHilitedLine(), 3u);
    option->closeMenu(false, true);
}

// Each round deletes the button from inside one of the messages that focusing or typing sends. The
// code that sent the message must then stop without touching the button again.
TEST_F(ComboBoxTest, AHandlerDeletingTheButtonFromItsFieldsMessagesEndsTheEvent) {
    for (const char *message : {"C focusIn", "C keyDown(x)", "C textChanged"}) {
        SCOPED_TRACE(message);
        if (combo == nullptr)
            makeCombo();
        // The handle shows whether the button was deleted, which the raw pointer cannot.
        KvAutoObjectHandle held(combo);
        std::string wanted = message;
        // Reports the message as not handled, so the event would carry on as usual if the button
        // were still there.
        end.onMessage = [&](const std::string &entry) {
            if (entry == wanted && held.isValid())
                EXPECT_TRUE(KvButtonCast(held.get())->deleteObject());
            return kKvEngineStatusNotHandled;
        };
        stack->focusOn(combo);
        KvAutoString x(TestString("x"));
        // In the focusIn round the button is already gone at this point, so no key is sent.
        if (held.isValid())
            combo->keyDown(x, 'x');
        // The hook captures wanted and held by reference, and both end with this round, so it has
        // to be removed first.
        end.onMessage = nullptr;
        EXPECT_FALSE(held.isValid());
        // deleteObject() left the memory to the test. The null pointer makes the next round build
        // a new combo box.
        delete combo;
        combo = nullptr;
        KvDeletionPoolDrain();
    }
}

TEST_F(ComboBoxTest, TheEntryFieldFollowsTheButtonsEnabledAndCantSelect) {
    KvExecutionContext context{};
    combo->setDisabled(context, 0, true);
    EXPECT_TRUE(combo->getEntryField()->isDisabled());
    combo->setEnabled(context, 0, true);
    EXPECT_FALSE(combo->getEntryField()->isDisabled());
    combo->setCantSelect(true);
    EXPECT_NE(combo->getEntryField()->getExtraFlags() & kKvObjectExtraCantSelect, 0);
}

TEST_F(ComboBoxTest, ATextHeightReachesTheFieldAndTheListIsMadeAgain) {
    KvExecutionContext context{};
    // Builds the list panel before the height changes, so the check below sees whether an existing
    // panel is made again.
    ASSERT_TRUE(combo->resolveMenu(true));
    combo->setTextHeight(context, 30);
    EXPECT_EQ(combo->getEntryField()->getStoredTextHeight(), 30);
    KvStack *panel = combo->getMenuStack();
    ASSERT_NE(panel, nullptr);
    // Three lines of 30 and the 4 around them.
    EXPECT_EQ(panel->getStoredRect().height, 3 * 30 + 4);
}

} // namespace
