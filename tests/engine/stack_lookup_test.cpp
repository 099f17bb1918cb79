// Lookups through a stack: cards by ordinal, number, id and name under the
// card filter, controls and substacks, and the object-id cache.
#include "engine/objects/stacks/stack_lookup.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "tests/support/script_object_support.h"

namespace {

// The least a control needs to be found as a button: getType answers type filters, and visitSelf
// sends visitors to their button handler.
class PlainButton : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
};

std::string NameOf(KvObject *object) {
    if (object == nullptr)
        return "<none>";
    return object->getName() == nullptr ? std::string() : TextOf(KvNameGetString(object->getName()));
}

class StackModelTest : public ObjectModelTest {
protected:
    // The globals are reset after the base set-up, so a test does not start with engine state left
    // by the one before it.
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
    }
};

// A stack with the cards a, b, c, d in that order, b current.
class StackLookupTest : public StackModelTest {
protected:
    void SetUp() override {
        StackModelTest::SetUp();
        for (const char *name : {"a", "b", "c", "d"}) {
            auto *card = new KvCard();
            card->setNameFromCString(name);
            stack.appendCard(card);
            cards.push_back(card);
        }
        stack.setCurrentCard(cards[1]);
    }
    // The stack goes before the deletion pool its objects use.
    void TearDown() override {
        delete owned;
        StackModelTest::TearDown();
    }

    // A null expression is passed on as a null string, for ordinals that need no value. The type
    // asked for is always card.
    std::string Card(uint32_t ordinal, const char *expression = nullptr) {
        KvAutoString value(expression != nullptr ? TestString(expression) : nullptr);
        return NameOf(stack.getCard(ordinal, value.Get(), kKvObjectTypeCard));
    }

    // Held by pointer because a member object would be destroyed only after TearDown had finished,
    // too late for the deletion pool. The reference below must stay declared after it, since
    // members are initialised in that order.
    KvStack *owned = new KvStack();
    KvStack &stack = *owned;
    // Plain pointers for comparing; a test that removes a card from the stack has to delete it
    // itself.
    std::vector<KvCard *> cards;
};

TEST_F(StackLookupTest, CardsByOrdinalNumberIdAndName) {
    // Kept in a named string because the table stores its c_str(), which must stay valid until the
    // loop ends.
    std::string idOfD = std::to_string(cards[3]->getId());
    // Ordinals from kKvOrdinalFirst count upwards, so +2 is the third card, c, and +4 runs past
    // the four cards. The middle of four is the third. An expression can be a number from 1, the
    // word "window" for the current card, or a name, the last two in either case.
    struct Case {
        uint32_t ordinal;
        const char *expression;
        const char *expected;
    } cases[] = {
        {kKvOrdinalThis, nullptr, "b"},
        {kKvOrdinalNext, nullptr, "c"},
        {kKvOrdinalPrevious, nullptr, "a"},
        {kKvOrdinalFirst, nullptr, "a"},
        {kKvOrdinalFirst + 2, nullptr, "c"},
        {kKvOrdinalFirst + 4, nullptr, "<none>"},
        {kKvOrdinalLast, nullptr, "d"},
        {kKvOrdinalMiddle, nullptr, "c"},
        {kKvOrdinalByExpression, "3", "c"},
        {kKvOrdinalByExpression, "0", "<none>"},
        {kKvOrdinalByExpression, "5", "<none>"},
        {kKvOrdinalByExpression, "window", "b"},
        {kKvOrdinalByExpression, "WINDOW", "b"},
        {kKvOrdinalByExpression, "D", "d"},
        {kKvOrdinalByExpression, "missing", "<none>"},
        {kKvOrdinalById, idOfD.c_str(), "d"},
        {kKvOrdinalById, "9999", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Card(c.ordinal, c.expression), c.expected)
            << "ordinal " << c.ordinal << " " << (c.expression ? c.expression : "");
    // The type must fit as well: the current card exists, but it is not a group.
    EXPECT_EQ(stack.getCard(kKvOrdinalThis, nullptr, kKvObjectTypeGroup), nullptr);
    // Lookup by name also accepts a number: no card is called "2", so the second card is given.
    EXPECT_EQ(NameOf(stack.getCardByName(KvNAME("2"))), "b");
    EXPECT_EQ(NameOf(stack.getCardByName(KvNAME("C"))), "c");
}

TEST_F(StackLookupTest, NextAndPreviousWrapAround) {
    // The fixture starts on b, which has neighbours on both sides, so the current card is moved to
    // each end in turn.
    stack.setCurrentCard(cards[3]);
    EXPECT_EQ(Card(kKvOrdinalNext), "a");
    stack.setCurrentCard(cards[0]);
    EXPECT_EQ(Card(kKvOrdinalPrevious), "d");
}

// Cards a and c are marked while the current card b is not, so each row shows whether a lookup
// skips b and d.
TEST_F(StackLookupTest, MarkedCardsOnlyFiltersOrdinalsAndIds) {
    cards[0]->setMarked(true);
    cards[2]->setMarked(true);
    stack.setMarkedCardsOnly();
    // Positions count marked cards only: "2" is c, the second of a and c, and kKvOrdinalFirst + 2
    // finds nothing. The middle of two is the second. Next and previous start from the unmarked b
    // and reach c and a. A name does not get round the filter, so "d" is not found.
    struct Case {
        uint32_t ordinal;
        const char *expression;
        const char *expected;
    } cases[] = {
        {kKvOrdinalFirst, nullptr, "a"},
        {kKvOrdinalFirst + 1, nullptr, "c"},
        {kKvOrdinalFirst + 2, nullptr, "<none>"},
        {kKvOrdinalLast, nullptr, "c"},
        {kKvOrdinalMiddle, nullptr, "c"},
        {kKvOrdinalNext, nullptr, "c"},
        {kKvOrdinalPrevious, nullptr, "a"},
        {kKvOrdinalByExpression, "2", "c"},
        {kKvOrdinalByExpression, "d", "<none>"},
        // The current card itself is taken by id without the filter.
        {kKvOrdinalThis, nullptr, "b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Card(c.ordinal, c.expression), c.expected)
            << "ordinal " << c.ordinal << " " << (c.expression ? c.expression : "");
    // Both cards are unmarked, yet b is found because it is the current card and d is not.
    EXPECT_EQ(stack.findCardById(cards[1]->getId()), cards[1]);
    EXPECT_EQ(stack.findCardById(cards[3]->getId()), nullptr);
    uint32_t count = 0;
    stack.countObjects(kKvObjectTypeCard, 0, nullptr, count);
    EXPECT_EQ(count, 2u);

    stack.clearMarkedCardsOnly();
    EXPECT_EQ(Card(kKvOrdinalLast), "d");
}

// No card is marked here. Next wraps around the ring of cards, so the search has to stop by itself
// when nothing passes the filter.
TEST_F(StackLookupTest, NoCardPassingTheFilterGivesNone) {
    stack.setMarkedCardsOnly();
    EXPECT_EQ(Card(kKvOrdinalNext), "<none>");
    EXPECT_EQ(Card(kKvOrdinalAny), "<none>");
    EXPECT_EQ(Card(kKvOrdinalFirst), "<none>");
}

TEST_F(StackModelTest, AStackWithoutCardsMakesItsFirstCard) {
    KvStack stack;
    // getCards only reports what is there and makes no card.
    EXPECT_EQ(stack.getCards(), nullptr);
    KvAutoString zero(TestString("0"));
    // The number 0 matches nothing, but the lookup itself makes the first card, as the next call
    // to getCards shows.
    EXPECT_EQ(stack.getCard(kKvOrdinalByExpression, zero, kKvObjectTypeCard), nullptr);
    KvCard *first = stack.getCards();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getOwner(), &stack);
    EXPECT_EQ(stack.getCurrentCard(), first);
    // The new card is given the width of the stack.
    EXPECT_EQ(first->getRect().width, stack.getStoredRect().width);
    // A stack of one card: next, previous and any give that card.
    for (uint32_t ordinal : {kKvOrdinalNext, kKvOrdinalPrevious, kKvOrdinalAny, kKvOrdinalLast})
        EXPECT_EQ(stack.getCard(ordinal, nullptr, kKvObjectTypeCard), first) << ordinal;
}

TEST_F(StackLookupTest, CardsByIdComeFromTheCacheOnceFound) {
    uint32_t id = cards[2]->getId();
    // Appending a card does not put it in the cache; the lookup by id below does.
    EXPECT_EQ(stack.lookupCachedObject(id), nullptr);
    EXPECT_EQ(stack.getCardByIdCached(id), cards[2]);
    EXPECT_EQ(stack.lookupCachedObject(id), cards[2]);
    // Removed cards leave the cache.
    stack.removeCard(cards[2]);
    EXPECT_EQ(stack.lookupCachedObject(id), nullptr);
    EXPECT_EQ(stack.getCardByIdCached(id), nullptr);
    // Once removed, the card no longer goes with the stack, so the test deletes it.
    delete cards[2];
}

TEST_F(StackLookupTest, ControlsByIdAndName) {
    auto *button = new PlainButton();
    button->setId(stack.newObjectId());
    button->setNameFromCString("Go");
    // The button is put both in the stack's list of controls and on the current card. It is still
    // one object, and the count at the end is 1.
    stack.appendControl(button);
    cards[1]->appendControl(button);

    EXPECT_EQ(stack.getControlById(kKvObjectTypeAnyControl, button->getId(), false), button);
    EXPECT_EQ(stack.lookupCachedObject(button->getId()), button);
    EXPECT_EQ(stack.getControlById(kKvObjectTypeButton, button->getId(), false), button);
    // The button is already in the cache by now, so this shows that the type is checked for a
    // cached object too.
    EXPECT_EQ(stack.getControlById(kKvObjectTypeField, button->getId(), false), nullptr);
    EXPECT_EQ(stack.getControlByName(kKvObjectTypeButton, KvNAME("go")), button);
    EXPECT_EQ(stack.getControlByName(kKvObjectTypeField, KvNAME("go")), nullptr);
    uint32_t count = 0;
    stack.countObjects(kKvObjectTypeButton, 0, nullptr, count);
    EXPECT_EQ(count, 1u);
}

// Main holds One and Two, and One holds Inner. The same names and numbers are asked of main and of
// one to show where each search starts.
TEST_F(StackModelTest, SubstacksByNameAndNumber) {
    KvStack main;
    main.setNameFromCString("Main");
    auto *one = new KvStack();
    one->setNameFromCString("One");
    auto *two = new KvStack();
    two->setNameFromCString("Two");
    main.appendSubstack(one);
    main.appendSubstack(two);
    auto *inner = new KvStack();
    inner->setNameFromCString("Inner");
    one->appendSubstack(inner);

    EXPECT_EQ(main.findRelatedStackByName(KvNAME("main")), &main);
    EXPECT_EQ(main.findRelatedStackByName(KvNAME("two")), two);
    // No stack is called "2", so it is read as a number and gives the second substack of main.
    EXPECT_EQ(main.findRelatedStackByName(KvNAME("2")), two);
    // Asked of a substack, the search goes by way of the main stack, so it finds the sibling Two
    // and also Main itself.
    EXPECT_EQ(one->findRelatedStackByName(KvNAME("Two")), two);
    EXPECT_EQ(one->findRelatedStackByName(KvNAME("Main")), &main);
    // Only the main stack's substacks are searched by name; a number counts
    // those of the stack asked.
    EXPECT_EQ(one->findRelatedStackByName(KvNAME("Inner")), nullptr);
    EXPECT_EQ(one->findRelatedStackByName(KvNAME("1")), inner);
    EXPECT_EQ(main.findRelatedStackByName(KvNAME("3")), nullptr);
    EXPECT_EQ(one->getMainStack(), &main);
}

// Cached objects are added once, grow the table past its maximum, and are
// never given back once deleted.
TEST_F(StackModelTest, IdCacheGrowsAndForgetsDeletedObjects) {
    // The cache does not own what it holds: the cards are made, and in the end deleted, by the
    // test.
    KvIdCache cache;
    std::vector<KvCard *> objects;
    for (uint32_t id = 1; id <= 4; id++) {
        auto *card = new KvCard();
        card->setId(id * 1000);
        objects.push_back(card);
    }
    for (uint32_t i = 0; i < 3; i++)
        ASSERT_TRUE(cache.add(objects[i]));
    // Three objects fill the table exactly. Adding the first again changes nothing, and the fourth
    // takes the capacity from 3 to 7, after which all four must still be found.
    EXPECT_EQ(cache.getCapacity(), 3u);
    ASSERT_TRUE(cache.add(objects[0]));
    EXPECT_EQ(cache.getCount(), 3u);
    ASSERT_TRUE(cache.add(objects[3]));
    EXPECT_EQ(cache.getCapacity(), 7u);
    EXPECT_EQ(cache.getCount(), 4u);
    for (KvCard *card : objects)
        EXPECT_EQ(cache.lookup(card->getId()), card);

    // No call to remove is made: deleting the card is enough for its id to find nothing and for
    // the count to drop from 4 to 3.
    delete objects[1];
    EXPECT_EQ(cache.lookup(2000), nullptr);
    EXPECT_EQ(cache.getCount(), 3u);

    cache.remove(objects[0]);
    EXPECT_EQ(cache.lookup(1000), nullptr);
    // The flag on the object goes together with its entry, and the object can then be added again.
    EXPECT_EQ(objects[0]->getInternalFlags() & kKvObjectInternalIdCached, 0);
    ASSERT_TRUE(cache.add(objects[0]));
    EXPECT_EQ(cache.lookup(1000), objects[0]);

    // Clearing drops the entries and their flags but leaves the cards alive. They are deleted
    // below, except objects[1], which is already gone.
    cache.clear();
    EXPECT_EQ(cache.getCount(), 0u);
    EXPECT_EQ(objects[2]->getInternalFlags() & kKvObjectInternalIdCached, 0);
    EXPECT_EQ(cache.lookup(3000), nullptr);
    delete objects[0];
    delete objects[2];
    delete objects[3];
}

} // namespace
