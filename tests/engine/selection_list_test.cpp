// The selection list: objects of one stack, a selected card or stack given
// up once anything else is selected, "selectedObjectChanged" once per
// change, deleted objects dropping out; and the select, hide and show
// operations over it.
#include "engine/objects/selection_list.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/card.h"
#include "engine/objects/control.h"
#include "engine/objects/object_handle.h"
#include "engine/objects/stack.h"
#include "engine/script/execution_context.h"
#include "engine/script/interface_object_state.h"
#include "engine/script/script_errors.h"
#include "tests/support/script_object_support.h"

namespace {

// Logs the selection messages it receives.
class LoggingButton : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    using KvObject::handleMessage;
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *, KvObject *) override {
        if (name == g_selectedObjectChangedName)
            TestLog().push_back("changed " + TextOf(KvNameGetString(getName())));
        return kKvEngineStatusNormal;
    }
};

struct TestStack {
    explicit TestStack(const char *name) {
        stack = new KvStack();
        stack->setNameFromCString(name);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    }
    ~TestStack() { delete stack; }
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

class SelectionListTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        g_selectionList = &list;
    }
    void TearDown() override {
        g_selectionList = nullptr;
        ObjectModelTest::TearDown();
    }

    std::string Names() {
        std::string names;
        for (KvObject *object : list.objects())
            names += (names.empty() ? "" : ",") + TextOf(KvNameGetString(object->getName()));
        return names;
    }

    KvSelectionList list;
    KvExecutionContext context{};
};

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
    list.clear(false);
}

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
    main.card->removeControl(a, true);
    main.stack->removeControl(static_cast<KvControl *>(a));
    delete a;
    EXPECT_EQ(list.count(), 2u);
    KvAutoString ids;
    ASSERT_TRUE(list.getLongIds(ids.OutRef()));
    KvAutoString first, second;
    ASSERT_TRUE(b->getLongId(first.OutRef()));
    ASSERT_TRUE(c->getLongId(second.OutRef()));
    EXPECT_EQ(TextOf(ids), TextOf(first) + "\n" + TextOf(second));
    list.remove(b, true);
    EXPECT_EQ(Names(), "c");
    EXPECT_EQ(TestLog(), std::vector<std::string>{"changed b"});
    list.clear(false);
}

TEST_F(SelectionListTest, SelectObjectsNeedsOpenObjects) {
    TestStack main("Main");
    KvControl *a = main.add("a"), *b = main.add("b"), *c = main.add("c");
    list.add(c, false);
    // Closed objects are refused with 93; the others still join.
    g_executionErrors->clear();
    KvInterfaceExecSelectObjects(context, {a, b});
    EXPECT_EQ(Names(), "c");
    EXPECT_EQ(executionErrors().substr(0, 3), "93,");
    main.stack->open();
    main.card->open();
    a->open();
    b->open();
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

TEST_F(SelectionListTest, HideAndShowSetTheVisibleFlag) {
    TestStack main("Main");
    KvControl *a = main.add("a");
    ASSERT_TRUE(KvInterfaceExecHideObject(context, a, main.card->getId()));
    EXPECT_FALSE(a->getFlag(kKvObjectFlagVisible));
    ASSERT_TRUE(KvInterfaceExecShowObject(context, a, main.card->getId(), nullptr));
    EXPECT_TRUE(a->getFlag(kKvObjectFlagVisible));
    // An effect clause that failed stops before anything changes.
    g_executionErrors->clear();
    EXPECT_FALSE(KvInterfaceExecHideObjectWithEffect(context, a, 0, false));
    EXPECT_TRUE(a->getFlag(kKvObjectFlagVisible));
    EXPECT_EQ(executionErrors().substr(0, 4), "245,");
    context.status = kKvEngineStatusNormal;
    EXPECT_TRUE(KvInterfaceExecHideObjectWithEffect(context, a, 0, true));
    EXPECT_FALSE(a->getFlag(kKvObjectFlagVisible));
}

TEST_F(SelectionListTest, ShowCardsFlipsFromTheCurrentCard) {
    TestStack main("Main");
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
    ASSERT_TRUE(KvInterfaceExecShowAllCards(context));
    EXPECT_EQ(main.stack->getCurrentCard(), cards[1]);
    KvObjectHandleClear(g_defaultStack);
}

} // namespace
