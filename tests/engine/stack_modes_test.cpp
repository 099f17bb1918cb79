// Opening stacks in window modes, closing them, titles and the deferred
// deletion of destroyStack stacks.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_value.h"
#include "tests/support/stack_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Adds nothing to StackFixture. Most tests make a stack, let RecordMessages write what it receives
// into TestLog, and compare the log with the messages expected.
class StackModesTest : public StackFixture {};

// The messages of one full open and close. At namespace scope the array behind the list lives as
// long as the list itself, so several tests can use it.
const std::initializer_list<const char *> kOpenAndClose = {"preOpenStack", "preOpenCard", "openStack",
                                                           "openCard",     "closeCard",   "closeStack"};

TEST_F(StackModesTest, OpeningSendsTheOpenMessagesOnceAndClosingTheCloseMessages) {
    std::unique_ptr<KvStack> stack(makeStack("Calc"));
    RecordMessages(stack.get(), "stack", kOpenAndClose);

    EXPECT_EQ(stack->openInOwnMode(), 1u);
    EXPECT_EQ(TestLog(), (Log{"stack preOpenStack", "stack preOpenCard", "stack openStack", "stack openCard"}));
    EXPECT_EQ(stack->getWindowMode(), uint32_t(kKvStackModeTopLevel));
    EXPECT_TRUE(g_stackList->contains(stack.get()));
    EXPECT_EQ(KvObjectHandleGet(g_lastTopLevelStack), stack.get());
    EXPECT_EQ(KvObjectHandleGet(g_topStack), stack.get());

    // The log is emptied so that it shows only the repeated opens. Neither opening in its own mode
    // nor naming the mode it already has sends a message or raises the open count.
    TestLog().clear();
    EXPECT_EQ(stack->openInOwnMode(), 1u);
    EXPECT_EQ(stack->openInMode(stack->getStoredRect(), kKvStackModeTopLevel, nullptr, 0, 0), 1u);
    EXPECT_TRUE(TestLog().empty());
    EXPECT_EQ(stack->getOpenCount(), 1u);

    stack->close();
    // Closing runs from the inside out, the card before its stack, and leaves the window mode at
    // 0.
    EXPECT_EQ(TestLog(), (Log{"stack closeCard", "stack closeStack"}));
    EXPECT_EQ(stack->getWindowMode(), 0u);
    EXPECT_FALSE(g_stackList->contains(stack.get()));
}

TEST_F(StackModesTest, ReopeningInAnotherModeSendsNoMessages) {
    std::unique_ptr<KvStack> stack(makeStack("Calc"));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // Recording starts after the first open, so whatever appears in the log would come from the
    // change of mode.
    RecordMessages(stack.get(), "stack", kOpenAndClose);
    TestLog().clear();
    EXPECT_EQ(stack->openInMode(stack->getStoredRect(), kKvStackModeModeless, nullptr, 0, 0), 1u);
    EXPECT_EQ(TestLog(), Log{});
    EXPECT_EQ(stack->getWindowMode(), uint32_t(kKvStackModeModeless));
    EXPECT_EQ(stack->getOpenCount(), 1u);
    // Messages must not be left locked by the reopening, since the lock is a global that outlasts
    // the call.
    EXPECT_FALSE(g_lockMessages);
    stack->close();
}

TEST_F(StackModesTest, CantModifyOpensLockedAndStylesGiveTheirModes) {
    // The style is kept in the low three bits of the flags. Style 0 opens in mode 1, or in mode 2
    // when the stack can't be modified; styles 1 and 2 give modes 3 and 4.
    struct Case {
        uint32_t style;
        bool cantModify;
        uint32_t mode;
    } cases[] = {{0, false, 1}, {0, true, 2}, {1, false, 3}, {2, false, 4}};
    for (const Case &c : cases) {
        std::unique_ptr<KvStack> stack(makeStack("Styled"));
        // The second argument is the mask of bits to change: 7 covers the style, and the flag is
        // added so that both are set in one call.
        stack->changeFlags(c.style | (c.cantModify ? kKvStackFlagCantModify : 0u), 7 | kKvStackFlagCantModify);
        EXPECT_EQ(stack->openInOwnMode(), 1u);
        EXPECT_EQ(stack->getWindowMode(), c.mode) << c.style << " " << c.cantModify;
        stack->close();
    }
}

TEST_F(StackModesTest, AFailingPreOpenMessageStopsTheOpen) {
    std::unique_ptr<KvStack> stack(makeStack("Broken"));
    // The handler for preOpenCard records the message and then returns an error, which is what
    // ends the open.
    RecordMessages(stack.get(), "stack", {"preOpenCard"}, kKvEngineStatusError);
    // The count is raised only around the failing open and lowered by the same amount, so errors
    // in other tests are not affected.
    g_errorSuppressCount += 1;
    EXPECT_EQ(stack->openInOwnMode(), 0u);
    g_errorSuppressCount -= 1;
    // The stack has no handler for preOpenStack here, so that message reaches the dispatcher.
    // After the failure neither openStack nor openCard is sent.
    EXPECT_EQ(TestLog(), (Log{"dispatcher preOpenStack", "stack preOpenCard"}));
    // The stack stays open but no longer opening, so a new open is not a no-op.
    EXPECT_EQ(stack->getOpenCount(), 1u);
    EXPECT_FALSE(stack->getStateFlag(kKvStackStateOpening));
}

TEST_F(StackModesTest, AStackWithoutCardsOpensOnAFirstCard) {
    // Made directly because makeStack supplies cards, and this test needs a stack without one.
    auto *stack = new KvStack();
    stack->setOwner(&dispatcher);
    std::unique_ptr<KvStack> owned(stack);
    EXPECT_EQ(stack->openInOwnMode(), 1u);
    ASSERT_NE(stack->getCurrentCard(), nullptr);
    EXPECT_EQ(stack->getCurrentCard()->getOpenCount(), 1u);
    stack->close();
    // Closing ends the card's open state but keeps the card as the current one.
    EXPECT_EQ(stack->getCurrentCard()->getOpenCount(), 0u);
}

TEST_F(StackModesTest, TitlesCountTheCurrentCardAndMarkEditableStacks) {
    // The current card is counted from 0 here and from 1 in the title, so card 1 of 3 shows as
    // "(2)". The number is left out for a single card, and the star when the stack can't be
    // modified. A title set on the stack is used as it is, without either.
    struct Case {
        uint32_t cards;
        uint32_t current;
        bool cantModify;
        const char *title;
        const char *expected;
    } cases[] = {
        {3, 1, false, nullptr, "Calc (2) *"}, {1, 0, false, nullptr, "Calc *"},
        {3, 2, true, nullptr, "Calc (3)"},    {1, 0, true, nullptr, "Calc"},
        {3, 1, false, "My Calc", "My Calc"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<KvStack> stack(makeStack("Calc", c.cards));
        // Each case has a new stack, and its card is chosen before the open, so the stack opens
        // straight on that card.
        stack->storeCurrentCard(cardAt(stack.get(), c.current));
        if (c.cantModify)
            stack->changeFlags(kKvStackFlagCantModify, kKvStackFlagCantModify);
        if (c.title != nullptr) {
            KvAutoString title(TestString(c.title));
            stack->setTitle(title);
        }
        ASSERT_EQ(stack->openInOwnMode(), 1u);
        KvAutoString composed;
        ASSERT_TRUE(stack->composeWindowTitle(composed.OutRef()));
        EXPECT_EQ(TextOf(composed), c.expected) << c.cards << " " << c.current;
        stack->close();
    }
}

TEST_F(StackModesTest, ADestroyStackIsDeletedOnceItAndItsSubstacksAreClosed) {
    // A plain pointer, because the pending list deletes this stack; a unique_ptr would delete it a
    // second time.
    KvStack *main = makeStack("Main");
    main->changeFlags(kKvStackFlagDestroyStack, kKvStackFlagDestroyStack);
    KvStack *sub = makeStack("Sub");
    main->appendSubstack(sub);
    // The handle does not keep the stack alive. It tells at the end whether the stack is gone,
    // without touching freed memory.
    KvAutoObjectHandle watch(main);

    ASSERT_EQ(main->openInOwnMode(), 1u);
    ASSERT_EQ(sub->openInOwnMode(), 1u);
    main->close();
    main->destroyIfUnused();
    // Main is closed, but its substack is still open, so it may not be listed for deletion yet.
    EXPECT_TRUE(g_pendingDeleteStacks->isEmpty());

    sub->close();
    // The call is made on the substack, yet it is the main stack that gets listed, now that both
    // are closed.
    sub->destroyIfUnused();
    EXPECT_TRUE(g_pendingDeleteStacks->contains(main));
    // Opening again takes it off the list.
    ASSERT_EQ(main->openInOwnMode(), 1u);
    EXPECT_TRUE(g_pendingDeleteStacks->isEmpty());
    // Opening took main off the list, so it has to be closed and offered again before it can be
    // deleted.
    main->close();
    main->destroyIfUnused();

    // Deletion takes two steps here: the list gives up its stacks, then the pool is drained. The
    // handle is checked only after both.
    g_pendingDeleteStacks->deletePending();
    KvDeletionPoolDrain();
    EXPECT_FALSE(watch.isValid());
    EXPECT_TRUE(g_pendingDeleteStacks->isEmpty());
}

// Without the flag, destroyIfUnused leaves the stack alone, so the unique_ptr remains its only
// owner.
TEST_F(StackModesTest, AStackWithoutDestroyStackStaysAfterClosing) {
    std::unique_ptr<KvStack> stack(makeStack("Keep"));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    stack->close();
    stack->destroyIfUnused();
    EXPECT_TRUE(g_pendingDeleteStacks->isEmpty());
}

TEST_F(StackModesTest, SetCurrentCardSendsTheCardMessagesOnlyWhenOpen) {
    std::unique_ptr<KvStack> stack(makeStack("Cards", 3));
    RecordMessages(stack.get(), "stack", {"closeCard", "preOpenCard", "openCard"});
    KvCard *second = cardAt(stack.get(), 1);

    // On a closed stack the current card changes and the call succeeds, but no messages are sent.
    EXPECT_EQ(stack->setCurrentCard(second), 1u);
    EXPECT_TRUE(TestLog().empty());
    EXPECT_EQ(stack->getCurrentCard(), second);

    // Goes back to the first card before opening, so that the next call is a real change of card.
    stack->storeCurrentCard(cardAt(stack.get(), 0));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    TestLog().clear();
    EXPECT_EQ(stack->setCurrentCard(second), 1u);
    // The old card is closed before the new one is announced and opened, and the open count moves
    // from one card to the other.
    EXPECT_EQ(TestLog(), (Log{"stack closeCard", "stack preOpenCard", "stack openCard"}));
    EXPECT_EQ(stack->getCurrentCard(), second);
    EXPECT_EQ(second->getOpenCount(), 1u);
    EXPECT_EQ(cardAt(stack.get(), 0)->getOpenCount(), 0u);

    TestLog().clear();
    // Choosing the card that is already current succeeds without sending anything.
    EXPECT_EQ(stack->setCurrentCard(second), 1u);
    EXPECT_TRUE(TestLog().empty());
    stack->close();
}

TEST_F(StackModesTest, SizeConstraintsClampToMaximumThenMinimum) {
    std::unique_ptr<KvStack> stack(makeStack("Sized"));
    // The minimum of 500 is above the maximum of 400, so setting it lifts the maximum to 500 as
    // well.
    stack->setMaxWidth(400);
    stack->setMinWidth(500);
    EXPECT_EQ(stack->getMinWidth(), 500);
    EXPECT_EQ(stack->getMaxWidth(), 500);
    stack->setMaxHeight(100);
    stack->setMinHeight(50);
    // Both values are changed in place: the width of 1000 comes down to 500, and the height of 10
    // goes up to the minimum of 50.
    uint16_t width = 1000, height = 10;
    stack->constrainSize(width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 50);
}

} // namespace

namespace {

TEST_F(StackModesTest, ArrowKeysMoveBetweenCardsInDocumentModes) {
    std::unique_ptr<KvStack> stack(makeStack("Arrows", 4));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // The rows build on each other, starting from card 0 of four. 0xFF53 goes forward to 1, and
    // with modifier 0x2 to the last card, 3. 0xFF51 goes back to 2, with 0x2 to the first card, 0,
    // and from there wraps round to 3. Changing the order of the rows changes the expected cards.
    struct Case {
        uint32_t key;
        uint16_t modifiers;
        uint32_t expected;
    } cases[] = {
        {0xFF53, 0, 1}, {0xFF53, 0x2, 3}, {0xFF51, 0, 2}, {0xFF51, 0x2, 0}, {0xFF51, 0, 3},
    };
    for (const Case &c : cases) {
        g_lastModifiers = c.modifiers;
        EXPECT_TRUE(stack->keyDown(nullptr, c.key));
        EXPECT_EQ(stack->getCurrentCard(), cardAt(stack.get(), c.expected)) << c.key << " " << c.modifiers;
    }
    // With arrow navigation off, the key is reported as not handled and the stack stays on card 3.
    g_navigationArrows = false;
    g_lastModifiers = 0;
    EXPECT_FALSE(stack->keyDown(nullptr, 0xFF53));
    EXPECT_EQ(stack->getCurrentCard(), cardAt(stack.get(), 3));
    // The setting is global, so it is put back for the code that runs after this.
    g_navigationArrows = true;
    stack->close();
}

} // namespace

namespace {

constexpr uint32_t kPropertyFormatForPrinting = 371;

// An object without a font counts as not using a printing font.
bool PrintingFont(KvObject *object) {
    return object->getFont() != nullptr && (object->getFont()->flags & kKvFontFlagPrinter) != 0;
}

TEST_F(StackModesTest, PrintingFontsFollowFormatForPrintingOnAnOpenStack) {
    std::unique_ptr<KvStack> stack(makeStack("Printed"));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // Only the stack is checked: without platform fonts the font cache
    // cannot tell a printer font from the screen font its children map.
    stack->recomputeFonts(nullptr, true);
    // The starting point must be a screen font, otherwise the first pass of the loop would prove
    // nothing.
    ASSERT_FALSE(PrintingFont(stack.get()));
    // On comes first, then off, so the font must change each time while the stack stays open. The
    // loop leaves the flag off for the closed case below.
    for (KvBooleanRef value : {kKvTrue, kKvFalse}) {
        bool on = value == kKvTrue;
        ASSERT_TRUE(stack->setPropertyValue(kPropertyFormatForPrinting, value));
        EXPECT_EQ(stack->getFlag(kKvStackFlagFormatForPrinting), on);
        EXPECT_EQ(PrintingFont(stack.get()), on);
    }
    stack->close();
    // Closed, the flag changes and the fonts wait for the next open.
    ASSERT_TRUE(stack->setPropertyValue(kPropertyFormatForPrinting, kKvTrue));
    EXPECT_FALSE(PrintingFont(stack.get()));
}

} // namespace
