// The stack object: defaults of a new stack, the id counter, copies and
// their names.
#include <string>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "tests/support/script_object_support.h"

namespace {

// New stacks take their size limits from the engine defaults.
class StackTest : public ObjectModelTest {
protected:
    // The globals are reset after the base set-up, so a size limit or stack handle changed by an
    // earlier test can't alter the defaults expected here.
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
    }
};

// The smallest concrete control the stack tests can put on a card. Its clone ignores all three
// arguments and goes through the copy constructor, handing back a new heap object.
class PlainControl : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *) override { return true; }
    KvControl *clone(bool, uint32_t, bool) override { return new PlainControl(*this); }
};

// An object without a name gives an empty string, so the null name never reaches KvNameGetString.
std::string NameOf(KvObject *object) {
    return object->getName() == nullptr ? std::string() : TextOf(KvNameGetString(object->getName()));
}

TEST_F(StackTest, NewStackHasDefaults) {
    KvStack stack;
    EXPECT_EQ(stack.getId(), 1001u);
    EXPECT_EQ(stack.getType(), 41u);
    EXPECT_STREQ(stack.getTypeString(), "stack");
    KvRectangle rect = stack.getStoredRect();
    EXPECT_EQ(rect.width, 256);
    EXPECT_EQ(rect.height, 256);
    EXPECT_TRUE(stack.getFlag(kKvObjectFlagVisible));
    EXPECT_TRUE(stack.getFlag(0x1000000)); // resizable
    EXPECT_EQ(stack.getDecorations(), 0x21F);
    EXPECT_EQ(stack.getMinWidth(), 32);
    EXPECT_EQ(stack.getMinHeight(), 32);
    EXPECT_EQ(stack.getMaxWidth(), 65535);
    EXPECT_EQ(stack.getMaxHeight(), 65535);
    EXPECT_EQ(stack.getWindowMode(), 0u);
    // getId reports the id counter itself. Taking a new id advances it from 1001 to 1002 and
    // returns the advanced value, so both calls agree.
    EXPECT_EQ(stack.newObjectId(), 1002u);
    EXPECT_EQ(stack.getId(), 1002u);
}

TEST_F(StackTest, CopyKeepsIdsAndNamesUnnamedCopiesByTime) {
    KvStack source;
    auto *control = new PlainControl();
    control->setId(source.newObjectId());
    source.appendControl(control);
    KvCard *card = source.getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    ASSERT_NE(card, nullptr);
    // The stack was given the control itself. The card gets a reference to it, which
    // getReferences()->getObject() reads back below.
    card->appendControl(control);

    KvStack first(source);
    KvStack second(source);
    std::string a = NameOf(&first), b = NameOf(&second);
    // With a start position of 0, rfind can match only at index 0, which makes this a prefix test.
    // The rest of the name depends on the clock and is not compared.
    ASSERT_EQ(a.rfind("Stack ", 0), 0u);
    // Within one second the second copy carries the counter 2.
    if (b.find('.') != std::string::npos) {
        EXPECT_EQ(b, a + ".2");
    }
    // The counter is copied along with the ids, so an object made later in the copy doesn't reuse
    // an id that a copied object already has.
    EXPECT_EQ(first.getId(), source.getId());
    EXPECT_NE(first.getControlById(kKvObjectTypeAnyControl, control->getId(), false), nullptr);
    KvCard *copied = first.findCardById(card->getId());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->hasObjectId(control->getId()));
    // The copied card must refer to the clone, not to the source's control with the same id, or it
    // would depend on the lifetime of the source.
    EXPECT_NE(copied->getReferences()->getObject(), control);
}

TEST_F(StackTest, CardsAppendAfterCurrentAndRemovalKeepsOne) {
    KvStack stack;
    auto *one = new KvCard();
    stack.appendCard(one);
    auto *two = new KvCard();
    stack.appendCard(two);
    stack.setCurrentCard(one);
    auto *three = new KvCard();
    // The current card is one, so three goes in right after it and the order becomes one, three,
    // two.
    stack.appendCard(three);
    EXPECT_EQ(stack.getCurrentCard(), three);
    EXPECT_EQ(stack.getCard(kKvOrdinalFirst + 1, nullptr, kKvObjectTypeCard), three);
    EXPECT_EQ(stack.getCard(kKvOrdinalLast, nullptr, kKvObjectTypeCard), two);
    EXPECT_EQ(one->getId(), 1002u);

    // Position 1 is the front of the list: the order is now two, one, three.
    stack.setCardPosition(two, 1);
    EXPECT_EQ(stack.getCards(), two);

    stack.removeCard(three);
    delete three;
    EXPECT_EQ(stack.getCurrentCard(), two);
    stack.removeCard(one);
    delete one;
    // Taking out the last remaining card must still leave a current card. Removed cards are no
    // longer the stack's, so the test deletes them itself.
    stack.removeCard(two);
    delete two;
    EXPECT_NE(stack.getCurrentCard(), nullptr);
}

TEST_F(StackTest, DeletingMovesEngineHandles) {
    auto *stack = new KvStack();
    auto *other = new KvStack();
    KvObjectHandleAssign(g_defaultStack, stack);
    KvObjectHandleAssign(g_lastTopLevelStack, other);
    // The default stack handle must not be left on the deleted stack. It moves to the stack held
    // by g_lastTopLevelStack.
    delete stack;
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), other);
    KvObjectHandleClear(g_lastTopLevelStack);
    delete other;
}

} // namespace
