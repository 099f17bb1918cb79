// Recent and pushed cards, the card switch's recording, and the stack's
// card operations (show, sort, mark) with their current-card rules.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/exec/string_sort.h"
#include "engine/script/core/syntax_nodes.h"
#include "tests/support/object_double.h"
#include "tests/support/stack_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Reads the global list of recent cards back as text, one name to a line, so a test can count
// entries by counting lines. With a stack given, the list is narrowed to that stack's cards; with
// null it covers all of them.
class CardHistoryTest : public StackFixture {
protected:
    std::string names(KvStack *stack = nullptr) {
        KvExecutionContext context{};
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        KvStringRef list = nullptr;
        if (!g_recentCards->listNames(context, stack, false, list))
            return "failed";
        std::string text = TestStringText(list);
        // The text has been copied into a std::string by now, so the list can be released before
        // returning.
        KvValueRelease(list);
        return text;
    }
    // Counts newlines plus one, so "a" is 1 and "a", newline, "b" is 2. Empty text needs its own
    // answer of 0, because the sum would give 1.
    static uint32_t lineCount(const std::string &text) {
        if (text.empty())
            return 0;
        uint32_t lines = 1;
        for (char c : text)
            lines += c == '\n';
        return lines;
    }
};

TEST_F(CardHistoryTest, TheRecentListKeepsThe32NewestAndRecordsACardOnceInARow) {
    std::unique_ptr<KvStack> stack(makeStack("Trips", 2));
    KvCard *first = cardAt(stack.get(), 0);
    KvCard *second = cardAt(stack.get(), 1);
    g_recentCards->add(first);
    g_recentCards->add(first);
    EXPECT_EQ(g_recentCards->getCount(), 1u);
    // Turn 0 adds second and turn 39 adds first, so neighbours always differ and each call is
    // recorded. One entry plus 40 makes 41, of which 32 stay. Index 0 is then first, the newest,
    // and -1 is second, the one before it.
    for (int i = 0; i < 40; i++)
        g_recentCards->add(i % 2 == 0 ? second : first);
    EXPECT_EQ(lineCount(names()), 32u);
    EXPECT_EQ(g_recentCards->getAt(0), first);
    EXPECT_EQ(g_recentCards->getAt(-1), second);

    // The second card differs from the newest entry and would be recorded without the lock. The
    // lock is a global, so it is lifted again before the checks.
    g_lockRecent = true;
    g_recentCards->add(second);
    g_lockRecent = false;
    EXPECT_EQ(g_recentCards->getAt(0), first);
}

TEST_F(CardHistoryTest, ASwitchRecordsOnlyWhenAskedAndTheStackListsOnlyItsOwnCards) {
    std::unique_ptr<KvStack> stack(makeStack("Trips", 3));
    std::unique_ptr<KvStack> other(makeStack("Other", 1));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    ASSERT_EQ(other->openInOwnMode(), 1u);
    uint16_t opened = g_recentCards->getCount();
    // Opening each stack records its current card once, which makes 2 and relies on the list being
    // empty when the test starts.
    EXPECT_EQ(opened, 2u);
    stack->setCurrentCard(cardAt(stack.get(), 1), false);
    EXPECT_EQ(g_recentCards->getCount(), opened);
    stack->setCurrentCard(cardAt(stack.get(), 2), true);
    EXPECT_EQ(g_recentCards->getAt(0), cardAt(stack.get(), 2));
    // The first stack has its opening card and the third card. The second card was shown without
    // recording and is missing from the list.
    EXPECT_EQ(lineCount(names(stack.get())), 2u);
    EXPECT_EQ(lineCount(names(other.get())), 1u);
}

TEST_F(CardHistoryTest, GoingBackOnOneEntryShowsItAndDeadEntriesShowNothing) {
    std::unique_ptr<KvStack> stack(makeStack("Trips", 2));
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    KvCard *first = cardAt(stack.get(), 0);
    g_recentCards->goBy(-1);
    EXPECT_EQ(stack->getCurrentCard(), first);

    KvCard *doomed = cardAt(stack.get(), 1);
    g_recentCards->add(doomed);
    KvCardHistoryPush(g_pushedCards, doomed);
    // The card is in both lists when it is taken out of its stack and deleted. Neither list may
    // keep an entry for it, so the recent list drops from 2 to 1.
    stack->removeCard(doomed);
    delete doomed;
    EXPECT_EQ(g_recentCards->getCount(), 1u);
    // The pushed entry was dropped with its card: pop falls back.
    EXPECT_TRUE(g_pushedCards->isEmpty());
    // A step of -5 reaches far beyond the single entry left, and the card shown is still that
    // entry.
    g_recentCards->goBy(-5);
    EXPECT_EQ(stack->getCurrentCard(), first);
}

TEST_F(CardHistoryTest, PopTakesTheFrontAndOnAnEmptyListTheFirstMainStacksCard) {
    std::unique_ptr<KvStack> stack(makeStack("Trips", 2));
    KvCardHistoryPush(g_pushedCards, cardAt(stack.get(), 1));
    // Pushing null adds nothing, so the count stays at 1.
    KvCardHistoryPush(g_pushedCards, nullptr);
    EXPECT_EQ(g_pushedCards->getCount(), 1u);
    EXPECT_EQ(g_pushedCards->pop(), cardAt(stack.get(), 1));
    // Nothing pushed: the dispatcher's first stack gives its current card.
    KvObject *first = g_dispatcher != nullptr ? g_dispatcher->getStacks() : nullptr;
    KvObject *expected = first != nullptr ? first->getCurrentCard() : nullptr;
    EXPECT_EQ(g_pushedCards->pop(), expected);
}

class CardSortMarkTest : public CardHistoryTest {
protected:
    // The caller owns the returned node; the tests put it into a unique_ptr straight away.
    KvExpressionNode *parse(const char *text) {
        KvAutoString source(TestString(text));
        KvScriptLexer lexer(source);
        KvExpressionNode *node = nullptr;
        EXPECT_EQ(lexer.parseExpression(false, true, node), 1u) << text;
        return node;
    }
    // The cards form a ring, so the walk ends on coming back to the first one, and do-while lets
    // that first card be counted. It expects ids from 1001 up and puts a space after each number,
    // the last one included.
    std::string order(KvStack *stack) {
        std::string text;
        KvCard *card = stack->getCards();
        do {
            text += std::to_string(card->getId() - 1000) + " ";
            card = static_cast<KvCard *>(card->Next());
        } while (card != stack->getCards());
        return text;
    }
};

TEST_F(CardSortMarkTest, SortingIsStableFromTheCurrentCardWithUnmarkedCardsLast) {
    std::unique_ptr<KvStack> stack(makeStack("Deck", 5));
    for (uint32_t i = 0; i < 5; i++)
        cardAt(stack.get(), i)->setId(1001 + i);
    KvObjectHandleAssign(g_defaultStack, stack.get());
    stack->storeCurrentCard(cardAt(stack.get(), 2));
    // Keys true, false, true, true, false for cards 1..5; the walk starts at 3.
    std::unique_ptr<KvExpressionNode> key(parse("(the id of this card) mod 3 is not 0"));
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack.get(), nullptr, nullptr);
    // From card 3 the walk meets 3, 4, 5, 1, 2. Ids 1002 and 1005 divide by 3 and give false,
    // which sorts before true. Equal keys keep the order of the walk, so 5 and 2 come first, then
    // 3, 4 and 1.
    ASSERT_TRUE(stack->sortCards(context, kKvSortAscending, kKvSortTypeText, key.get(), false));
    EXPECT_EQ(order(stack.get()), "5 2 3 4 1 ");
    EXPECT_EQ(stack->getCurrentCard(), stack->getCards());

    std::unique_ptr<KvExpressionNode> number(parse("the id of this card"));
    // The deck now runs 5 2 3 4 1, so positions 1 and 3 are cards 2 and 4. Card 5 has the highest
    // id but is unmarked, and in a descending marked sort it must still come after both.
    cardAt(stack.get(), 1)->setMarked(true);
    cardAt(stack.get(), 3)->setMarked(true);
    for (uint32_t type : {uint32_t(kKvSortTypeText), uint32_t(kKvSortTypeNumeric)}) {
        ASSERT_TRUE(stack->sortCards(context, kKvSortDescending, type, number.get(), true));
        EXPECT_TRUE(cardAt(stack.get(), 0)->isMarked() && cardAt(stack.get(), 1)->isMarked()) << type;
        EXPECT_FALSE(cardAt(stack.get(), 2)->isMarked() || cardAt(stack.get(), 4)->isMarked()) << type;
    }
    // Without a key expression the sort reports failure.
    EXPECT_FALSE(stack->sortCards(context, kKvSortAscending, kKvSortTypeText, nullptr, false));
    // The handle is cleared while the stack still exists; the stack is freed when the test
    // returns.
    KvObjectHandleClear(g_defaultStack);
}

TEST_F(CardSortMarkTest, MarkingKeepsTheCurrentCardAndShowingStopsAfterAnEmptyRound) {
    std::unique_ptr<KvStack> stack(makeStack("Deck", 4));
    for (uint32_t i = 0; i < 4; i++)
        cardAt(stack.get(), i)->setId(1001 + i);
    KvObjectHandleAssign(g_defaultStack, stack.get());
    KvCard *current = cardAt(stack.get(), 1);
    stack->storeCurrentCard(current);
    // Ids 1002 and 1004 are even, which are the cards at positions 1 and 3.
    std::unique_ptr<KvExpressionNode> even(parse("the id of this card mod 2 is 0"));
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack.get(), nullptr, nullptr);
    stack->markCards(context, even.get(), true);
    EXPECT_EQ(stack->getCurrentCard(), current);
    EXPECT_TRUE(cardAt(stack.get(), 1)->isMarked() && cardAt(stack.get(), 3)->isMarked());
    EXPECT_FALSE(cardAt(stack.get(), 0)->isMarked() || cardAt(stack.get(), 2)->isMarked());
    stack->markCardsByFind(context, 1, KvSTR("nothing here"), nullptr, true);
    EXPECT_EQ(stack->getCurrentCard(), current);

    EXPECT_TRUE(stack->showCards(0));
    EXPECT_EQ(stack->getCurrentCard(), current);
    // Two steps from position 1 end at position 3; the count of 0 before it moved nothing.
    EXPECT_TRUE(stack->showCards(2));
    EXPECT_EQ(stack->getCurrentCard(), cardAt(stack.get(), 3));
    // Marked-only with every card unmarked: one round, then the walk ends.
    stack->markCards(context, nullptr, false);
    stack->setMarkedCardsOnly();
    EXPECT_TRUE(stack->showCards(5));
    EXPECT_EQ(stack->getCurrentCard(), cardAt(stack.get(), 3));

    stack->find(context, 1, KvSTR("word"), nullptr);
    EXPECT_EQ(stack->getCurrentCard(), cardAt(stack.get(), 3));
    KvObjectHandleClear(g_defaultStack);
}

TEST_F(CardSortMarkTest, FindTextSplitsAtWhiteSpaceOnlyForTheWordModes) {
    KvStringRef *words = nullptr;
    uint32_t count = 0;
    // Runs of white space and the spaces at both ends produce no empty words in mode 1. The caller
    // owns the array and releases it with the count it was given, before the variables are used
    // again.
    ASSERT_TRUE(KvStack::splitFindText(KvSTR("  two words\tthree "), 1, words, count));
    EXPECT_EQ(count, 3u);
    KvStackReleaseFindWords(words, count);
    ASSERT_TRUE(KvStack::splitFindText(KvSTR("two words"), 5, words, count));
    EXPECT_EQ(count, 1u);
    KvStackReleaseFindWords(words, count);
    // Text made of spaces alone still gives one entry in a word mode, not zero.
    ASSERT_TRUE(KvStack::splitFindText(KvSTR("   "), 3, words, count));
    EXPECT_EQ(count, 1u);
    KvStackReleaseFindWords(words, count);
}

} // namespace
