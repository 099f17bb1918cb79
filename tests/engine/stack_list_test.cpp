// The stack list: window order with palettes and modal stacks ahead, the
// top stack, and the accelerator and mnemonic tables.
#include <memory>
#include <vector>

#include "engine/objects/controls/button.h"
#include "tests/support/stack_test_support.h"

namespace {

// Each test opens stacks through open() and compares g_stackList with the order it expects,
// frontmost first. Stacks are told apart by pointer, so their short names play no part in the
// checks.
class StackListTest : public StackFixture {
protected:
    KvStack *open(const char *name, uint32_t mode) {
        stacks.emplace_back(makeStack(name));
        KvStack *stack = stacks.back().get();
        EXPECT_EQ(stack->openInMode(stack->getStoredRect(), mode, nullptr, 0, 0), 1u);
        return stack;
    }
    // getNth counts from 1 and gives null past the last stack, which ends the loop.
    std::vector<KvStack *> order() {
        std::vector<KvStack *> result;
        for (uint32_t n = 1; g_stackList->getNth(n) != nullptr; n++)
            result.push_back(g_stackList->getNth(n));
        return result;
    }
    // Every stack is closed before the first is destroyed, and all are gone before the base
    // fixture is torn down. A stack that its test has already closed is closed here a second time.
    void TearDown() override {
        for (auto &stack : stacks)
            stack->close();
        stacks.clear();
        StackFixture::TearDown();
    }

    // Owns the stacks whose plain pointers open() hands out. Growth of the vector moves only the
    // unique_ptrs, so those pointers stay good until TearDown.
    std::vector<std::unique_ptr<KvStack>> stacks;
};

TEST_F(StackListTest, PalettesStayInFrontOfDocumentsWhileRaisePalettesIsOn) {
    KvStack *palette = open("P", kKvStackModePalette);
    KvStack *document = open("D", kKvStackModeTopLevel);
    EXPECT_EQ(order(), (std::vector<KvStack *>{palette, document}));

    g_raisePalettes = false;
    g_stackList->top(document);
    EXPECT_EQ(order(), (std::vector<KvStack *>{document, palette}));
}

TEST_F(StackListTest, ModalStacksOutrankSheets) {
    KvStack *sheet = open("S", kKvStackModeSheet);
    KvStack *modal = open("M", kKvStackModeModal);
    // Open calls do not wait here: the wait ends at once without a screen.
    EXPECT_EQ(order(), (std::vector<KvStack *>{modal, sheet}));
    // A request to come to the top moves a sheet no further than just behind the modal stack.
    g_stackList->top(sheet);
    EXPECT_EQ(order(), (std::vector<KvStack *>{modal, sheet}));
}

TEST_F(StackListTest, TheTopStackIsTheFrontmostOfTheLowestMode) {
    KvStack *document = open("D", kKvStackModeTopLevel);
    KvStack *modeless = open("L", kKvStackModeModeless);
    KvStack *palette = open("P", kKvStackModePalette);
    EXPECT_EQ(order().front(), palette);
    // The top stack is not simply the first in the list: the palette is in front, yet the document
    // has the lowest mode. Once it closes, the modeless stack takes over, still behind the
    // palette.
    EXPECT_EQ(KvObjectHandleGet(g_topStack), document);
    document->close();
    EXPECT_EQ(KvObjectHandleGet(g_topStack), modeless);
    EXPECT_EQ(g_stackList->getNth(3), nullptr);
}

TEST_F(StackListTest, TheFrontmostStacksMnemonicWins) {
    KvStack *back = open("B", kKvStackModeTopLevel);
    KvStack *front = open("F", kKvStackModeTopLevel);
    KvGroup backButton, frontButton;
    // addMnemonic is given no stack, so the owner is what ties each group to its window.
    backButton.setOwner(back);
    frontButton.setOwner(front);
    g_stackList->addMnemonic(&backButton, 'k');
    g_stackList->addMnemonic(&frontButton, 'k');
    EXPECT_EQ(g_stackList->findMnemonic('k'), &frontButton);
    // Only the window order changes here, not the table, so the answer cannot depend on which
    // entry was added last.
    g_stackList->top(back);
    EXPECT_EQ(g_stackList->findMnemonic('k'), &backButton);
    g_stackList->deleteMnemonic(&backButton);
    EXPECT_EQ(g_stackList->findMnemonic('k'), &frontButton);
    EXPECT_EQ(g_stackList->findMnemonic('x'), nullptr);
}

// The buttons a key clicked: check boxes mark themselves visited.
std::vector<KvObject *> Clicked(std::initializer_list<KvButton *> buttons) {
    std::vector<KvObject *> clicked;
    for (KvButton *button : buttons) {
        if (button->getStateFlag(kKvButtonStateVisited))
            clicked.push_back(button);
        // Clears the mark for the next case. Otherwise the letter clicked by 'S' would still be
        // reported when '!' is tried.
        button->changeState(0, kKvButtonStateVisited);
    }
    return clicked;
}

TEST_F(StackListTest, AcceleratorsOnLettersNeedTheShiftStateAndOthersIgnoreIt) {
    KvStack *stack = open("A", kKvStackModeTopLevel);
    KvButton letter, punctuation;
    for (KvButton *button : {&letter, &punctuation}) {
        button->setOwner(stack);
        // Clicked() reads the visited mark, which a check box sets when it is clicked.
        button->setStyle(kKvButtonStyleCheckbox);
    }
    g_stackList->addAccelerator(&letter, stack, 's', 0x2);
    g_stackList->addAccelerator(&punctuation, stack, '!', 0x2);

    // Both entries are registered with 0x2. The letter matches 's' and 'S' but fails once 0x1 is
    // added, while '!' is taken with 0x2 and 0x3 alike.
    struct Case {
        uint32_t key;
        uint16_t modifiers;
        KvObject *expected;
    } cases[] = {
        {'s', 0x2, &letter}, {'S', 0x2, &letter}, {'s', 0x3, nullptr}, {'!', 0x3, &punctuation}, {'!', 0x2, &punctuation},
        {'s', 0x0, nullptr},
    };
    for (const Case &c : cases) {
        // handleAccelerator receives only the key and takes the modifiers from this global, so it
        // must be set first.
        g_lastModifiers = c.modifiers;
        bool taken = g_stackList->handleAccelerator(c.key);
        EXPECT_EQ(taken, c.expected != nullptr) << char(c.key) << " " << c.modifiers;
        std::vector<KvObject *> clicked = Clicked({&letter, &punctuation});
        if (c.expected != nullptr) {
            EXPECT_EQ(clicked, (std::vector<KvObject *>{c.expected}));
        }
    }
    // A null stack still removes the entry that was registered for a particular stack. The key and
    // modifiers tried next are the pair that matched before.
    g_stackList->deleteAccelerator(&letter, nullptr);
    g_lastModifiers = 0x2;
    EXPECT_FALSE(g_stackList->handleAccelerator('s'));
}

} // namespace
