// Copying, pasting and deleting cards: what happens to the card's controls,
// to the backgrounds it shares, and to the ids in the stack; and when a
// card refuses to go (347).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card_data.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/script_state.h"
#include "tests/support/stack_test_support.h"

namespace {

// A bare control that reports itself as a button and visits as one, without being a KvButton. Its
// clone ignores the arguments and copies the object, so a test can see whether a card copy made a
// new control or shared the old one.
class PlainControl : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
    KvControl *clone(bool, uint32_t, bool) override { return new PlainControl(*this); }
};

// Works on a two-card stack that is also the default stack. The tests that run through a table
// call fresh for each case, because deleting a card or opening the stack changes it for good.
class CardOperationsTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        fresh();
    }
    void TearDown() override {
        // The default-stack handle is let go first, then the stack is closed and freed, all before
        // the base fixture takes down what it set up.
        KvObjectHandleClear(g_defaultStack);
        stack->close();
        stack.reset();
        StackFixture::TearDown();
    }
    // A new stack of two cards, the default stack.
    void fresh() {
        // There is no stack on the first call, from SetUp. Later calls close the old one before it
        // is replaced. The card pointers and the default stack are set again, since the old cards
        // go with their stack, and old errors are dropped so that ErrorCode sees just those of the
        // new case.
        if (stack != nullptr)
            stack->close();
        stack.reset(makeStack("Cards", 2));
        first = cardAt(stack.get(), 0);
        second = cardAt(stack.get(), 1);
        KvObjectHandleAssign(g_defaultStack, stack.get());
        g_executionErrors->clear();
    }

    // A shared background on the given cards.
    KvGroup *placeBackground(std::initializer_list<KvCard *> cards) {
        KvGroup *group = NewGroup(true);
        group->changeFlags(kKvGroupFlagShared, kKvGroupFlagShared);
        group->setId(stack->newObjectId());
        stack->appendControl(group);
        for (KvCard *card : cards)
            card->appendControl(group);
        return group;
    }
    PlainControl *placeControl(KvCard *card) {
        auto *control = new PlainControl();
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        return control;
    }
    // The cards are linked in a ring, so the count stops on reaching the first card again. It
    // needs at least one card in the stack.
    uint32_t cardCount() {
        uint32_t count = 0;
        KvCard *card = stack->getCards();
        do {
            count += 1;
            card = static_cast<KvCard *>(card->Next());
        } while (card != stack->getCards());
        return count;
    }
    // Returns what stands before the first comma of the error text, so text beginning "347," gives
    // "347". Text without a comma comes back whole, and no text gives an empty string.
    static std::string ErrorCode() {
        KvStringRef text = nullptr;
        if (!g_executionErrors->copyText(text))
            return "";
        std::string all = TextOf(text);
        KvValueRelease(text);
        return all.substr(0, all.find(','));
    }

    std::unique_ptr<KvStack> stack;
    KvCard *first = nullptr;
    KvCard *second = nullptr;
};

TEST_F(CardOperationsTest, DeletingACardLeavesItsBackgroundsWithTheStack) {
    struct Case {
        const char *what;
        bool deleteCurrent;
        std::vector<std::string> log;
    } cases[] = {
        // The card that is left opens as any card does.
        {"the current card", true,
         {"card closeCard", "card deleteCard", "dispatcher preOpenCard", "dispatcher openCard"}},
        {"a card that is not shown", false, {"card closeCard", "card deleteCard"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        KvGroup *shared = placeBackground({first, second});
        KvGroup *alone = placeBackground({first});
        PlainControl *control = placeControl(first);
        // The ids are read while the objects exist. The control goes with its card, so afterwards
        // it may be looked up by id but not through its pointer.
        uint32_t sharedId = shared->getId(), aloneId = alone->getId(), controlId = control->getId();
        if (!c.deleteCurrent)
            stack->storeCurrentCard(second);
        ASSERT_EQ(stack->openInOwnMode(), 1u);
        RecordMessages(first, "card", {"closeCard", "deleteCard"});
        // Cleared after the stack has opened, so the log holds just the messages of the deletion.
        TestLog().clear();
        KvAutoObjectHandle doomed(first);
        ASSERT_TRUE(first->deleteObject());
        // deleteObject takes the card out of the stack and scheduleDeletion disposes of the
        // object; the handle must find nothing after both.
        first->scheduleDeletion();
        EXPECT_FALSE(doomed.isValid());
        EXPECT_EQ(TestLog(), c.log);
        EXPECT_EQ(cardCount(), 1u);
        EXPECT_EQ(stack->getCurrentCard(), second);
        EXPECT_EQ(stack->getControlById(kKvObjectTypeGroup, sharedId, false), shared);
        EXPECT_EQ(shared->getOwner(), second) << "open on the card that is left";
        EXPECT_EQ(stack->getControlById(kKvObjectTypeGroup, aloneId, false), alone);
        // No remaining card shows this group, so it belongs to the stack itself, while the shared
        // group belongs to the open second card.
        EXPECT_EQ(alone->getOwner(), stack.get());
        EXPECT_EQ(stack->getControlById(kKvObjectTypeAnyControl, controlId, false), nullptr);
    }
}

TEST_F(CardOperationsTest, ACardThatCannotGoSays347) {
    // The check field is passed on to canDelete and deleteObject. With false the card's own
    // cantDelete flag is not consulted, so the same flag gives 347 in one case and none in the
    // next.
    struct Case {
        const char *what;
        bool cantDelete;
        bool check;
        bool editing;
        bool busy;
        bool controlRefuses;
        bool sharedRefuses;
        bool deletable;
    } cases[] = {
        {"a plain card", false, true, false, false, false, false, true},
        {"cantDelete set", true, true, false, false, false, false, false},
        {"cantDelete not asked about", true, false, false, false, false, false, true},
        {"while a background is edited", false, true, true, false, false, false, false},
        {"while a handler of the card runs", false, true, false, true, false, false, false},
        {"a control that refuses", false, true, false, false, true, false, false},
        {"a shared group that refuses stays out of it", false, true, false, false, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        KvGroup *shared = placeBackground({first, second});
        KvGroup *inner = NewGroup(false);
        inner->setId(stack->newObjectId());
        stack->appendControl(inner);
        first->appendControl(inner);
        // One refusing group is shared with the second card, the other sits on the first card
        // alone. Deleting the card would take just the inner one with it, so only that one can
        // block the deletion.
        shared->changeFlags(c.sharedRefuses ? kKvGroupFlagCantDelete : 0u, kKvGroupFlagCantDelete);
        inner->changeFlags(c.controlRefuses ? kKvGroupFlagCantDelete : 0u, kKvGroupFlagCantDelete);
        first->changeFlags(c.cantDelete ? kKvObjectFlagCantDelete : 0u, kKvObjectFlagCantDelete);
        ASSERT_EQ(stack->openInOwnMode(), 1u);
        if (c.editing)
            stack->startEditingBackground(shared);
        if (c.busy)
            first->addBusy(1);
        g_executionErrors->clear();
        EXPECT_EQ(first->canDelete(c.check), c.deletable);
        EXPECT_EQ(ErrorCode(), c.deletable ? "" : "347");
        if (!c.deletable) {
            // Cleared again so that the second 347 is known to come from deleteObject and not from
            // the question before it. The deletion itself is tried just where refusal is expected,
            // which keeps the count at 2 in all the cases.
            g_executionErrors->clear();
            EXPECT_FALSE(first->deleteObject(c.check));
            EXPECT_EQ(ErrorCode(), "347");
        }
        // The busy count and the background editing are undone here, before the next case closes
        // this stack.
        if (c.busy)
            first->addBusy(-1);
        if (c.editing)
            stack->stopEditingBackground();
        EXPECT_EQ(cardCount(), 2u);
    }
}

TEST_F(CardOperationsTest, CreateCardShowsTheBackgroundsOfTheCurrentCard) {
    KvGroup *shared = placeBackground({second});
    KvGroup *other = placeBackground({first});
    placeControl(second);
    stack->storeCurrentCard(second);
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    uint32_t before = stack->getId();
    // The card copied shows another background: it is not passed on.
    KvCard model(*first);
    // The card cloned is a copy of first, but the backgrounds are taken from the current card,
    // second. With false for the controls, second's own control is not passed on either, so the
    // new card has one child, the shared group.
    KvCard *made = model.clone(true, false, stack.get());
    ASSERT_NE(made, nullptr);
    // The stack's own id is the last one handed out, so the next new object gets one more.
    EXPECT_EQ(made->getId(), before + 1);
    EXPECT_EQ(stack->getCurrentCard(), made);
    EXPECT_EQ(second->Next(), made) << "after the card that was current";
    EXPECT_EQ(cardCount(), 3u);
    EXPECT_NE(made->findReference(shared), nullptr);
    EXPECT_EQ(made->findReference(other), nullptr);
    uint32_t count = 0;
    made->countChildren(kKvObjectTypeAnyControl, nullptr, count);
    EXPECT_EQ(count, 1u);
}

TEST_F(CardOperationsTest, ACopyWithControlsSharesBackgroundsAndCopiesTheRest) {
    KvGroup *shared = placeBackground({first});
    PlainControl *control = placeControl(first);
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    KvCard *made = first->clone(true, true, stack.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(stack->getCurrentCard(), made);
    EXPECT_EQ(made->findReference(shared), made->getReferences()) << "the same group, first";
    // The references keep their order, so the group comes first and the copied control second. The
    // entry stores an id of its own beside the object, and both must name the copy, or a later
    // lookup by id would find the original.
    KvCardObjectRef *copyEntry = made->getReferences()->next();
    KvObject *copy = copyEntry->getObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, control);
    EXPECT_NE(copy->getId(), control->getId());
    EXPECT_EQ(copyEntry->getId(), copy->getId());
    EXPECT_EQ(stack->getControlById(kKvObjectTypeAnyControl, copy->getId(), false), copy);
}

TEST_F(CardOperationsTest, APastedCardAndItsControlsTakeFreshIds) {
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // A cut card comes with its controls, under the ids of the stack it
    // came from.
    auto *cut = new KvCard();
    // These ids clash on purpose with those of the stack: the cut card has the id of the second
    // card. Without new ids on paste, a lookup by id could return the wrong object.
    cut->setId(second->getId());
    auto *control = new PlainControl();
    control->setId(second->getId() + 1);
    cut->appendControl(control);
    control->setOwner(cut);
    uint32_t next = stack->getId();
    cut->paste();
    EXPECT_EQ(cut->getOwner(), stack.get());
    // The card is numbered before its control, so they get the next two ids in that order, and the
    // card's reference follows the control's new id.
    EXPECT_EQ(cut->getId(), next + 1);
    EXPECT_EQ(control->getId(), next + 2);
    EXPECT_EQ(cut->getReferences()->getId(), control->getId());
    EXPECT_EQ(stack->getCurrentCard(), cut);
    EXPECT_EQ(stack->getControlById(kKvObjectTypeAnyControl, control->getId(), false), control);
    EXPECT_EQ(cardCount(), 3u);

    // A stack that cannot be modified takes nothing.
    auto *refused = new KvCard();
    stack->changeFlags(kKvStackFlagCantModify, kKvStackFlagCantModify);
    refused->paste();
    EXPECT_EQ(refused->getOwner(), nullptr);
    EXPECT_EQ(cardCount(), 3u);
    stack->changeFlags(0, kKvStackFlagCantModify);
    // The refused card never got an owner, so the test still has to delete it; the pasted one now
    // belongs to the stack.
    delete refused;
}

// The hilite a button keeps for a card; -1 when it keeps none.
int HiliteOn(KvButton *button, uint32_t cardId) {
    KvCardData *record = KvCardDataFind(button->getCardHilites(), cardId);
    return record != nullptr ? int(record->getHilite()) : -1;
}

// A new button whose one record is its own hilite for the card.
KvButton *HilitedButton(uint32_t cardId, bool on) {
    auto *button = new KvButton();
    button->changeFlags(0, kKvButtonFlagSharedHilite);
    KvCardData *record = button->getCardHilites();
    // A record the button already has is reused and given the card id and hilite below; a new one
    // is appended only when there is none. Adding without looking could leave two records.
    if (record == nullptr) {
        record = new KvCardData(cardId);
        button->appendCardRecord(record);
    }
    record->setCardId(cardId);
    record->setHilite(on);
    return button;
}

TEST_F(CardOperationsTest, CopiedAndPastedCardsCarryTheirButtonsHilites) {
    // A card's own button and a button of a shared background, both
    // hilited on the first card only.
    KvButton *own = HilitedButton(first->getId(), true);
    own->setId(stack->newObjectId());
    stack->appendControl(own);
    first->appendControl(own);
    KvGroup *shared = placeBackground({first});
    KvButton *inBackground = HilitedButton(first->getId(), true);
    inBackground->setId(stack->newObjectId());
    // This button goes into the group alone and not onto the card, so the card reaches it through
    // the shared background. It is not copied with the card and needs a second record for the new
    // one.
    shared->appendControl(inBackground);
    ASSERT_EQ(stack->openInOwnMode(), 1u);

    KvCard *made = first->clone(true, true, stack.get());
    ASSERT_NE(made, nullptr);
    // The button was put on the card before the background, so its copy is the first reference.
    // Changing the order of the set-up would make this cast see the group.
    KvButton *copy = KvButtonCast(made->getReferences()->getObject());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, own);
    EXPECT_EQ(HiliteOn(copy, made->getId()), 1) << "the copy shows the hilite under the new card's id";
    EXPECT_EQ(HiliteOn(inBackground, made->getId()), 1) << "the shared background's button too";
    EXPECT_EQ(HiliteOn(own, made->getId()), -1) << "the original keeps only its own card";
    EXPECT_EQ(HiliteOn(inBackground, first->getId()), 1);

    // A cut card keeps its own hilites under card id 0 until it is pasted;
    // a shared hilite stays the shared record.
    auto *cut = new KvCard();
    cut->setId(second->getId());
    KvButton *unshared = HilitedButton(0, true);
    KvButton *sharedHilite = HilitedButton(0, true);
    // HilitedButton cleared this flag, so it is set again for one of the two; otherwise both
    // buttons start out alike, with one record under id 0.
    sharedHilite->changeFlags(kKvButtonFlagSharedHilite, kKvButtonFlagSharedHilite);
    for (KvButton *button : {unshared, sharedHilite}) {
        button->setId(second->getId() + 1);
        cut->appendControl(button);
        button->setOwner(cut);
    }
    cut->paste();
    // The record of the unshared button moves from id 0 to the id the card got on paste, and none
    // stays behind under 0. The shared hilite keeps its record under 0.
    EXPECT_EQ(HiliteOn(unshared, cut->getId()), 1);
    EXPECT_EQ(HiliteOn(unshared, 0), -1);
    EXPECT_EQ(HiliteOn(sharedHilite, 0), 1);
}

} // namespace
