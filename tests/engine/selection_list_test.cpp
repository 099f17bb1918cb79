// The selection list: objects of one stack, a selected card or stack given
// up once anything else is selected, "selectedObjectChanged" once per
// change, deleted objects dropping out; and the select, hide and show
// operations over it. Dragging and deleting the selection with their undo
// records, and a grabbed control following the mouse.
#include "engine/objects/stacks/selection_list.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_object_state.h"
#include "engine/script/core/script_errors.h"
#include "tests/support/script_object_support.h"

namespace {

// Logs the selection messages it receives.
class LoggingButton : public KvControl {
public:
    // Reports a button, the type that goes with the "deleteButton" message the deletion tests look
    // for.
    uint32_t getType() override { return kKvObjectTypeButton; }
    using KvObject::handleMessage;
    // Tells the two engine messages apart by comparing name references and "deleteButton" by its
    // text. Any other message goes unlogged, so a test's expected log holds nothing but these
    // three. The status is normal in every case, so a logged message does not look like a failure
    // to its sender.
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *, KvObject *) override {
        std::string label = TextOf(KvNameGetString(getName()));
        if (name == g_selectedObjectChangedName)
            TestLog().push_back("changed " + label);
        else if (name == g_mouseMoveName || TextOf(KvNameGetString(name)) == "deleteButton")
            TestLog().push_back(TextOf(KvNameGetString(name)) + " " + label);
        return kKvEngineStatusNormal;
    }
};

// Gives "x,y,width,height", so that a moved rectangle is compared in one line: {10, 10, 20, 20}
// reads "10,10,20,20".
std::string RectText(KvObject *object) {
    KvRectangle r = object->getRect();
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// A stack with its current card, deleted at the end of the test body, which comes before the
// fixture's TearDown. A test that takes a control out of both the card and the stack has to delete
// that control itself.
struct TestStack {
    explicit TestStack(const char *name) {
        stack = new KvStack();
        stack->setNameFromCString(name);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    }
    ~TestStack() { delete stack; }
    // Builds a control in the order the tests rely on: name, an id drawn from this stack, then the
    // stack and the card. Layers follow the order of the calls, so the first control added is at
    // layer 1, the second at layer 2.
    KvControl *add(const char *name) {
        KvControl *control = new LoggingButton();
        control->setNameFromCString(name);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        return control;
    }
    KvStack *stack;
    KvCard *card;
};

// Installs a fresh selection list and undo list in the engine's globals for each test, so the
// operations under test, which are not handed a list, work on the ones the test inspects.
class SelectionListTest : public ObjectModelTest {
protected:
    // The lists are installed after the globals are reset, so nothing the reset does can displace
    // them.
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        g_selectionList = &list;
        g_undoList = &undoList;
    }
    // Empties the undo list while the base fixture is still set up, then takes both pointers out
    // of the globals before the members they point to are destroyed.
    void TearDown() override {
        undoList.clear();
        g_undoList = nullptr;
        g_selectionList = nullptr;
        ObjectModelTest::TearDown();
    }

    // Joins the names in list order, which makes the order part of each comparison. An empty list
    // gives an empty string.
    std::string Names() {
        std::string names;
        for (KvObject *object : list.objects())
            names += (names.empty() ? "" : ",") + TextOf(KvNameGetString(object->getName()));
        return names;
    }

    KvSelectionList list;
    KvUndoList undoList;
    KvExecutionContext context{};
};

// Adding c from the other stack gives up a and b and takes the selected flag off a. The log has
// one entry per add, sent to the object added; a and b hear nothing when they are dropped.
TEST_F(SelectionListTest, SelectionStaysWithinOneStack) {
    TestStack main("Main"), other("Other");
    KvControl *a = main.add("a"), *b = main.add("b"), *c = other.add("c");
    list.add(a, true);
    list.add(b, true);
    EXPECT_EQ(Names(), "a,b");
    EXPECT_TRUE(a->getStateFlag(kKvObjectStateSelected));
    list.add(c, true);
    EXPECT_EQ(Names(), "c");
    EXPECT_FALSE(a->getStateFlag(kKvObjectStateSelected));
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"changed a", "changed b", "changed c"}));
    // Passing false keeps the clear silent. It runs while the controls still exist, as the two
    // stacks delete them when the scope ends.
    list.clear(false);
}

// The rule looks at what is already selected, not at what is being added. With the card selected
// first, adding a leaves just "a"; with a and b selected first, adding the card keeps them and
// gives "a,b,home".
TEST_F(SelectionListTest, ASelectedCardIsDroppedByTheNextSelection) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b");
    main.card->setNameFromCString("home");
    list.add(main.card, false);
    list.add(a, false);
    EXPECT_EQ(Names(), "a");
    list.add(b, false);
    list.add(main.card, false);
    EXPECT_EQ(Names(), "a,b,home");
    list.clear(false);
}

// The adds pass false and log nothing, and the locked clear is silent too, so the single "changed
// b" comes from the unlocked clear. It goes to b, the last one added, although two objects were
// dropped.
TEST_F(SelectionListTest, ClearNotifiesOnceAndLockedClearKeepsTheList) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b");
    list.add(a, false);
    list.add(b, false);
    list.setLocked(true);
    list.clear(true);
    EXPECT_EQ(list.count(), 2u);
    list.setLocked(false);
    list.clear(true);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(TestLog(), std::vector<std::string>{"changed b"});
    EXPECT_FALSE(b->getStateFlag(kKvObjectStateSelected));
}

// The controls are added as c, a, b, so neither the add order nor the order after b moves to the
// front matches the layers. Sorting then has to use the layers 1, 2 and 3 to give "a,b,c".
TEST_F(SelectionListTest, DeletedObjectsDropOutAndLongIdsFollowTheOrder) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b"), *c = main.add("c");
    list.add(c, false);
    list.add(a, false);
    list.add(b, false);
    list.moveToFront(b);
    EXPECT_EQ(list.getFirst(), b);
    list.sortByLayer();
    EXPECT_EQ(Names(), "a,b,c");
    // Takes a off the card, then out of the stack, and only then deletes it. The list is not told
    // about any of this, yet its count falls from 3 to 2.
    main.card->removeControl(a, true);
    main.stack->removeControl(static_cast<KvControl *>(a));
    delete a;
    EXPECT_EQ(list.count(), 2u);
    KvAutoString ids;
    // The ids come in list order with a line feed between them and none after the last.
    ASSERT_TRUE(list.getLongIds(ids.OutRef()));
    KvAutoString first, second;
    ASSERT_TRUE(b->getLongId(first.OutRef()));
    ASSERT_TRUE(c->getLongId(second.OutRef()));
    EXPECT_EQ(TextOf(ids), TextOf(first) + "\n" + TextOf(second));
    // The message for a removal goes to the object that was removed, not to one that stays
    // selected.
    list.remove(b, true);
    EXPECT_EQ(Names(), "c");
    EXPECT_EQ(TestLog(), std::vector<std::string>{"changed b"});
    list.clear(false);
}

// A refused call leaves the earlier selection alone, so c is still selected after it. Once the
// objects are open the same call replaces the selection instead of adding to it: "c" becomes
// "a,b".
TEST_F(SelectionListTest, SelectObjectsNeedsOpenObjects) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b"), *c = main.add("c");
    list.add(c, false);
    // Closed objects are refused with 93; the others still join.
    g_executionErrors->clear();
    KvInterfaceExecSelectObjects(context, {a, b});
    EXPECT_EQ(Names(), "c");
    EXPECT_EQ(executionErrors().substr(0, 3), "93,");
    // Opens from the outside in, stack, card, then controls. The end of the test closes them in
    // the reverse order.
    main.stack->open();
    main.card->open();
    a->open();
    b->open();
    // Starts the second call from a normal status instead of whatever the refused call left in the
    // context.
    context.status = kKvEngineStatusNormal;
    KvInterfaceExecSelectObjects(context, {a, b});
    EXPECT_EQ(Names(), "a,b");
    KvInterfaceExecSelectEmpty(context);
    EXPECT_EQ(list.count(), 0u);
    b->close();
    a->close();
    main.card->close();
    main.stack->close();
}

// Covers the plain operations first, then the form with an effect, whose last argument tells
// whether the effect clause worked out.
TEST_F(SelectionListTest, HideAndShowSetTheVisibleFlag) {
    TestStack main("Main");
    KvControl *a = main.add("a");
    ASSERT_TRUE(KvInterfaceExecHideObject(context, a, main.card->getId()));
    EXPECT_FALSE(a->getFlag(kKvObjectFlagVisible));
    ASSERT_TRUE(KvInterfaceExecShowObject(context, a, main.card->getId(), nullptr));
    EXPECT_TRUE(a->getFlag(kKvObjectFlagVisible));
    // An effect clause that failed stops before anything changes.
    g_executionErrors->clear();
    // With false the call reports 245 and a stays visible. The same call with true, made after the
    // status is set back to normal, hides it.
    EXPECT_FALSE(KvInterfaceExecHideObjectWithEffect(context, a, 0, false));
    EXPECT_TRUE(a->getFlag(kKvObjectFlagVisible));
    EXPECT_EQ(executionErrors().substr(0, 4), "245,");
    context.status = kKvEngineStatusNormal;
    EXPECT_TRUE(KvInterfaceExecHideObjectWithEffect(context, a, 0, true));
    EXPECT_FALSE(a->getFlag(kKvObjectFlagVisible));
}

// Follows the current card through three cards. Two calls that show one card each go from cards[0]
// to cards[1] to cards[2]; showing the marked cards then ends on cards[1], the only marked one.
TEST_F(SelectionListTest, ShowCardsFlipsFromTheCurrentCard) {
    TestStack main("Main");
    // The show operations take no stack, so the test names its stack through the default stack
    // handle. The handle is cleared again at the end, before the stack is deleted.
    KvObjectHandleAssign(g_defaultStack, main.stack);
    KvCard *cards[3] = {main.card, new KvCard(), new KvCard()};
    for (int index = 1; index < 3; ++index) {
        cards[index]->setId(main.stack->newObjectId());
        main.stack->appendCard(cards[index]);
    }
    main.stack->setCurrentCard(cards[0]);
    ASSERT_TRUE(KvInterfaceExecShowCards(context, 1));
    ASSERT_EQ(main.stack->getCurrentCard(), cards[1]);
    ASSERT_TRUE(KvInterfaceExecShowCards(context, 1));
    EXPECT_EQ(main.stack->getCurrentCard(), cards[2]);
    cards[1]->setMarked(true);
    ASSERT_TRUE(KvInterfaceExecShowMarkedCards(context));
    EXPECT_EQ(main.stack->getCurrentCard(), cards[1]);
    EXPECT_FALSE(main.stack->getStateFlag(kKvStackStateMarkedCardsOnly));
    // Showing all cards ends on the card it started from, here cards[1]. The check before it makes
    // sure the restriction to marked cards did not outlast the previous call.
    ASSERT_TRUE(KvInterfaceExecShowAllCards(context));
    EXPECT_EQ(main.stack->getCurrentCard(), cards[1]);
    KvObjectHandleClear(g_defaultStack);
}

// The locked control is part of the selection but must stay at 90,10 through the drag and through
// the undo, while a and b move together.
TEST_F(SelectionListTest, ADragMovesTheSelectionAndUndoTogglesEachControlByItsOwnRecord) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b"), *locked = main.add("locked");
    a->setRect({10, 10, 20, 20});
    b->setRect({50, 10, 20, 20});
    locked->setRect({90, 10, 20, 20});
    locked->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    // With the grid off, a move is taken as it is; the 7 pixels down would otherwise be open to
    // rounding.
    g_grid = false;
    list.add(a, false);
    list.add(b, false);
    list.add(locked, false);
    // The mouse goes from 15,15 to 20,18 and on to 25,22, so the steps are 5,3 and 5,4. Together
    // they make 10,7, which takes a from 10,10 to 20,17. The record must hold this total, not the
    // last step.
    list.setStartPoint(15, 15, false);
    list.continueMove(20, 18);
    list.continueMove(25, 22);
    EXPECT_EQ(RectText(a), "20,17,20,20");
    EXPECT_EQ(RectText(b), "60,17,20,20");
    EXPECT_EQ(RectText(locked), "90,10,20,20");
    ASSERT_TRUE(list.endMove());
    ASSERT_NE(undoList.getLastRecord(), nullptr);
    EXPECT_EQ(undoList.getLastRecord()->dx, 10);
    EXPECT_EQ(undoList.getLastRecord()->dy, 7);
    // Undo moves each back by its record; undo again is the state after the drag.
    ASSERT_TRUE(undoList.undo());
    EXPECT_EQ(RectText(a), "10,10,20,20");
    EXPECT_EQ(RectText(b), "50,10,20,20");
    EXPECT_EQ(RectText(locked), "90,10,20,20");
    ASSERT_TRUE(undoList.undo());
    EXPECT_EQ(RectText(a), "20,17,20,20");
    EXPECT_EQ(RectText(b), "60,17,20,20");

    // A drag back to its start point records nothing and keeps the last action.
    list.setStartPoint(5, 5, false);
    // Out by 4,4 and back makes a total of 0,0. The last record still shows a dx of 10, so the
    // earlier drag can still be undone.
    list.continueMove(9, 9);
    list.continueMove(5, 5);
    EXPECT_FALSE(list.endMove());
    EXPECT_EQ(undoList.getLastRecord()->dx, 10);
    list.clear(false);
}

// The mouse moves by 5,1, which would take a from 10,10 to 15,11. On a grid of 8 it comes to rest
// at 16,8, a real move of 6,-2. The same 6,-2 is applied to b, from 43,10 to 49,8, so b's left
// edge is off the grid and the gap of 33 between the two is kept.
TEST_F(SelectionListTest, TheFirstControlSnapsToTheGridAndTheOthersKeepTheirDistance) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b");
    a->setRect({10, 10, 20, 20});
    b->setRect({43, 10, 20, 20});
    list.add(a, false);
    list.add(b, false);
    g_grid = true;
    g_gridSize = 8;
    list.setStartPoint(12, 12, false);
    list.continueMove(17, 13);
    g_grid = false;
    EXPECT_EQ(RectText(a), "16,8,20,20");
    EXPECT_EQ(RectText(b), "49,8,20,20");
    list.clear(false);
}

// Pushes a record by hand, without a drag. The first undo gives the control the recorded rectangle
// 1,2,3,4 and must keep 30,40,50,60 in its place, or the second undo would have nothing to go back
// to.
TEST_F(SelectionListTest, UndoOfAResizeSwapsTheRectangles) {
    TestStack main("Main");
    KvControl *a = main.add("a");
    a->setRect({30, 40, 50, 60});
    undoList.push(a, KvUndoRecord{kKvUndoKindResize, 0, 0, 0, {1, 2, 3, 4}});
    undoList.undo();
    EXPECT_EQ(RectText(a), "1,2,3,4");
    undoList.undo();
    EXPECT_EQ(RectText(a), "30,40,50,60");
}

// The layers start as a 1, b 2, c 3, d 4. Without b and d, c falls to 2. The selection order is d,
// b, and the "deleteButton" messages follow that order, not the layers.
TEST_F(SelectionListTest, DeletedSelectionComesBackAtItsLayersAndGoesAgain) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b"), *c = main.add("c"), *d = main.add("d");
    list.add(d, false);
    list.add(b, false);
    TestLog().clear();
    ASSERT_TRUE(list.deleteAll());
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(main.card->findReference(b), nullptr);
    EXPECT_EQ(main.card->findReference(d), nullptr);
    EXPECT_EQ(KvSelectionLayerOf(c), 2u);
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"deleteButton d", "deleteButton b"}));

    // The first undo must bring back each control at its old layer: d can be at 4 only with b back
    // at 2 and c at 3. Both are selected again, and the record's kind changes to reinserted, which
    // is how the next undo knows to delete.
    ASSERT_TRUE(undoList.undo());
    EXPECT_EQ(KvSelectionLayerOf(a), 1u);
    EXPECT_EQ(KvSelectionLayerOf(b), 2u);
    EXPECT_EQ(KvSelectionLayerOf(c), 3u);
    EXPECT_EQ(KvSelectionLayerOf(d), 4u);
    EXPECT_TRUE(list.contains(b));
    EXPECT_TRUE(list.contains(d));
    EXPECT_EQ(undoList.getLastRecord()->kind, uint32_t(kKvUndoKindReinserted));

    // Undo again deletes them again; the list owns them until it lets go
    // (the leak check sees one that is never freed, or freed twice).
    ASSERT_TRUE(undoList.undo());
    EXPECT_EQ(main.card->findReference(b), nullptr);
    EXPECT_EQ(undoList.getLastRecord()->kind, uint32_t(kKvUndoKindDeleted));
    // Lets go of the two deleted controls here, while the stack still exists, and not in TearDown.
    // The card is unaffected: c stays at layer 2.
    undoList.clear();
    EXPECT_EQ(KvSelectionLayerOf(c), 2u);
}

// a may be deleted and comes first in the list, yet it too is still on the card after b refuses.
// No undo record is left for a deletion that did not happen.
TEST_F(SelectionListTest, AControlRefusingDeletionKeepsTheWholeSelection) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b");
    b->changeFlags(kKvObjectFlagCantDelete, kKvObjectFlagCantDelete);
    list.add(a, false);
    list.add(b, false);
    EXPECT_FALSE(list.deleteAll());
    EXPECT_EQ(Names(), "a,b");
    EXPECT_NE(main.card->findReference(a), nullptr);
    EXPECT_TRUE(undoList.isEmpty());
    list.clear(false);
}

// Without the pressed state the grab returns false, and a later mouse move leaves the rectangle as
// it was.
TEST_F(SelectionListTest, OnlyAPressedControlFollowsTheMouseOnceGrabbed) {
    TestStack main("Main");
    KvControl *a = main.add("a");
    a->setRect({10, 10, 20, 20});
    a->setLastMouse(15, 17);
    EXPECT_FALSE(a->grab());
    a->mouseMove(40, 50);
    EXPECT_EQ(RectText(a), "10,10,20,20");

    // The grab keeps the offset from the latest mouse point over the control.
    a->setLastMouse(15, 17);
    // The pressed state is the one thing that differs from the failed try above. The mouse point
    // was set again first, because the move to 40,50 came in between.
    a->changeState(kKvControlStatePressed, kKvControlStatePressed);
    ASSERT_TRUE(a->grab());
    TestLog().clear();
    // The grab point 15,17 lies 5,7 inside the control at 10,10. With the mouse at 40,50 the
    // corner therefore goes to 35,43.
    a->mouseMove(40, 50);
    EXPECT_EQ(RectText(a), "35,43,20,20");
    EXPECT_EQ(TestLog(), std::vector<std::string>{"mouseMove a"});
}

} // namespace
