// The behaviour registry: shared records, chains, resolution, growth and
// shrinking of the table, and what happens when behaviour objects go.
#include "tests/support/script_object_support.h"

namespace {

// Stacks and buttons by name and id, counting the lookups.
class TestLookup : public KvBehaviourLookup {
public:
    // The first argument, the object the search starts from, is ignored, so a test controls what
    // can be found purely through the stacks list. The count rises on misses too, which is what
    // lets a test prove that a second search never happened.
    KvObject *findStackByName(KvObject *, KvNameRef name) override {
        lookups += 1;
        for (KvObject *stack : stacks)
            if (stack->hasName(name))
                return stack;
        return nullptr;
    }
    // Id and owning stack must both match, so a button needs a card inside a listed stack to be
    // found. This search does not raise the count: lookups covers searches for stacks only.
    KvObject *findButtonById(KvObject *stack, uint32_t id) override {
        for (KvObject *button : buttons)
            if (button->getId() == id && button->getStack() == stack)
                return button;
        return nullptr;
    }
    void markHoldsBehaviours(KvObject *) override { marks += 1; }

    // Both lists borrow their pointers. Since the searches dereference each entry until one
    // matches, a test that deletes an object early must also take it out of the list.
    std::vector<KvObject *> stacks;
    std::vector<KvObject *> buttons;
    int lookups = 0;
    int marks = 0;
};

// Installs the lookup above as the global one, so resolution in these tests can find just the
// stacks and buttons that a test lists. Tests that list nothing work with unresolved records only.
class BehaviourRegistryTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        g_behaviourLookup = &lookup;
    }
    void TearDown() override {
        // The global must be cleared here because it points at a member of the fixture, which is
        // destroyed soon after TearDown returns.
        g_behaviourLookup = nullptr;
        ObjectModelTest::TearDown();
    }

    TestLookup lookup;
};

TEST_F(BehaviourRegistryTest, UsersOfOneBehaviourShareARecord) {
    KvAuto<KvNameRef> stackName(TestName("Library"));
    ScriptObject first(kKvObjectTypeButton, "A");
    ScriptObject second(kKvObjectTypeButton, "B");
    ASSERT_TRUE(first.setParentScriptByName(1005, stackName));
    KvAuto<KvNameRef> otherCase(TestName("LIBRARY"));
    // The second name differs from the first only in case and must lead to the same record, so
    // names are matched without regard to case.
    ASSERT_TRUE(second.setParentScriptByName(1005, otherCase));
    // Setting a behaviour by name only records it and raises this flag; finding the object is left
    // to a later resolve.
    EXPECT_TRUE(g_behavioursNeedResolving);
    EXPECT_EQ(KvParentScriptRegistryCount(), 1u);
    EXPECT_EQ(KvParentScriptRegistrySize(), 1024u);
    EXPECT_EQ(first.getParentScriptUse()->getParent(), second.getParentScriptUse()->getParent());
    // The record is shared, but each object holds its own use of it.
    EXPECT_NE(first.getParentScriptUse(), second.getParentScriptUse());

    // Dropping one of the two uses leaves the record in place, and dropping the last one removes
    // it from the table.
    first.setParentScriptUse(nullptr);
    EXPECT_EQ(KvParentScriptRegistryCount(), 1u);
    second.setParentScriptUse(nullptr);
    EXPECT_EQ(KvParentScriptRegistryCount(), 0u);
}

TEST_F(BehaviourRegistryTest, ResolutionBindsAndBuildsTheChain) {
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject library(kKvObjectTypeStack, "Library", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "C", &library);
    ScriptObject behaviour(kKvObjectTypeButton, "Behaviour", &card);
    behaviour.setId(1005);
    lookup.stacks.push_back(&library);
    lookup.buttons.push_back(&behaviour);

    // The behaviour has a behaviour of its own. Id 0 with a stack name stands for the stack
    // itself, which is why the chain below ends at library and not at a button.
    ASSERT_TRUE(behaviour.setParentScriptByName(0, KvAuto<KvNameRef>(TestName("Library"))));
    ScriptObject user(kKvObjectTypeButton, "User", &card);
    ASSERT_TRUE(user.setParentScriptByName(1005, KvAuto<KvNameRef>(TestName("Library"))));
    // Resolving the user alone is enough: it binds the button with id 1005 and then follows that
    // button's own behaviour to build the next link.
    ASSERT_TRUE(user.resolveParentScript());

    EXPECT_EQ(user.getParentScript(), &behaviour);
    EXPECT_NE(behaviour.getInternalFlags() & kKvObjectInternalIsBehaviour, 0);
    KvParentScriptUse *super = user.getParentScriptUse()->getSuperUse();
    ASSERT_NE(super, nullptr);
    EXPECT_EQ(super->getParent()->getObject(), &library);
    // The link above belongs to the user's own chain, so its referrer is the user and not the
    // behaviour button it was derived from.
    EXPECT_EQ(super->getReferrer(), &user);
    EXPECT_EQ(KvParentScriptFindByObject(&behaviour), user.getParentScriptUse()->getParent());
    EXPECT_GE(lookup.marks, 1);

    // listUsers hands back an array that the caller has to release. The user is its one entry.
    KvArrayRef users = nullptr;
    ASSERT_TRUE(user.getParentScriptUse()->getParent()->listUsers(users));
    EXPECT_EQ(KvArrayGetCount(users), 1u);
    KvValueRelease(users);
}

TEST_F(BehaviourRegistryTest, MissingBehaviourIsMarkedAndNotLookedUpAgain) {
    ScriptObject card(kKvObjectTypeCard, "C");
    ScriptObject user(kKvObjectTypeButton, "User", &card);
    ASSERT_TRUE(user.setParentScriptByName(1005, KvAuto<KvNameRef>(TestName("Nowhere"))));
    // A behaviour that cannot be found is no failure: resolve still returns true, and the record
    // remembers the miss.
    EXPECT_TRUE(user.resolveParentScript());
    EXPECT_TRUE(user.getParentScriptUse()->getParent()->isUnresolvable());
    EXPECT_EQ(user.getParentScript(), nullptr);
    EXPECT_TRUE(user.resolveParentScript());
    // Two resolves but one stack search: the mark on the record stops the second from asking
    // again.
    EXPECT_EQ(lookup.lookups, 1);
}

TEST_F(BehaviourRegistryTest, DeletedBehaviourKeepsItsUsersUntilItIsBack) {
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject library(kKvObjectTypeStack, "Library", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "C", &library);
    // Created on the heap so that it can go while its user is still alive.
    auto *behaviour = new ScriptObject(kKvObjectTypeButton, "Behaviour", &card);
    behaviour->setId(1005);
    lookup.stacks.push_back(&library);
    lookup.buttons.push_back(behaviour);
    ScriptObject user(kKvObjectTypeButton, "User", &card);
    ASSERT_TRUE(user.setParentScriptByName(1005, KvAuto<KvNameRef>(TestName("Library"))));
    ASSERT_TRUE(user.resolveParentScript());

    delete behaviour;
    // Without this the next search would read the id of a deleted button.
    lookup.buttons.clear();
    EXPECT_EQ(user.getParentScript(), nullptr);
    // The use outlives the object, and with it the id and stack name that a later resolve needs.
    ASSERT_NE(user.getParentScriptUse(), nullptr);

    ScriptObject replacement(kKvObjectTypeButton, "Again", &card);
    replacement.setId(1005);
    lookup.buttons.push_back(&replacement);
    // The replacement has the same id, 1005, in the same stack, so the existing use binds to it
    // without being set again.
    ASSERT_TRUE(user.resolveParentScript());
    EXPECT_EQ(user.getParentScript(), &replacement);
}

TEST_F(BehaviourRegistryTest, ABehaviourLoopEndsWithAFailure) {
    ScriptObject dispatcher(kKvObjectTypeControl);
    ScriptObject stack(kKvObjectTypeStack, "S", &dispatcher);
    ScriptObject card(kKvObjectTypeCard, "C", &stack);
    ScriptObject a(kKvObjectTypeButton, "A", &card);
    ScriptObject b(kKvObjectTypeButton, "B", &card);
    a.setId(1);
    b.setId(2);
    lookup.stacks.push_back(&stack);
    lookup.buttons = {&a, &b};
    KvAuto<KvNameRef> name(TestName("S"));
    // A names button 2, which is B, and B names button 1, which is A. Both calls succeed because
    // nothing is followed until resolve, which has to notice the circle instead of building links
    // for ever.
    ASSERT_TRUE(a.setParentScriptByName(2, name));
    ASSERT_TRUE(b.setParentScriptByName(1, name));
    EXPECT_FALSE(a.resolveParentScript());
}

TEST_F(BehaviourRegistryTest, TableGrowsPastItsSizeAndShrinksBack) {
    KvAuto<KvNameRef> name(TestName("Stack"));
    std::vector<KvParentScriptUse *> uses;
    // One record more than the 1024 entries the table starts with, which forces it to double to
    // 2048.
    for (uint32_t id = 1; id <= 1025; id++)
        uses.push_back(KvParentScriptAcquireUse(nullptr, id, name));
    EXPECT_EQ(KvParentScriptRegistryCount(), 1025u);
    EXPECT_EQ(KvParentScriptRegistrySize(), 2048u);
    // Ids start at 1, so id 700 belongs to uses[699]. Getting the same record back shows that
    // entries can still be found after the table has grown.
    KvParentScriptUse *again = KvParentScriptAcquireUse(nullptr, 700, name);
    EXPECT_EQ(again->getParent(), uses[699]->getParent());
    again->destroy();

    // Uses go from the back, which leaves ids 1 to 512. That is a quarter of 2048, and the table
    // is back at 1024 by then.
    while (uses.size() > 512) {
        uses.back()->destroy();
        uses.pop_back();
    }
    EXPECT_EQ(KvParentScriptRegistrySize(), 1024u);
    KvParentScriptUse *found = KvParentScriptAcquireUse(nullptr, 300, name);
    EXPECT_EQ(found->getParent(), uses[299]->getParent());
    found->destroy();
    for (KvParentScriptUse *use : uses)
        use->destroy();
    EXPECT_EQ(KvParentScriptRegistryCount(), 0u);
    // An empty table keeps 1024 entries; it does not shrink below its starting size.
    EXPECT_EQ(KvParentScriptRegistrySize(), 1024u);
}

TEST_F(BehaviourRegistryTest, CopiedObjectGetsItsOwnUseOfTheSameChain) {
    ScriptObject card(kKvObjectTypeCard, "C");
    ScriptObject source(kKvObjectTypeButton, "Source", &card);
    // No stack called Lib is listed, so the copy is made from a behaviour that was never resolved.
    ASSERT_TRUE(source.setParentScriptByName(9, KvAuto<KvNameRef>(TestName("Lib"))));
    ScriptObject copy(source);
    ASSERT_NE(copy.getParentScriptUse(), nullptr);
    EXPECT_NE(copy.getParentScriptUse(), source.getParentScriptUse());
    EXPECT_EQ(copy.getParentScriptUse()->getParent(), source.getParentScriptUse()->getParent());
    // The copy's use must name the copy as its referrer, not the source it was copied from.
    EXPECT_EQ(copy.getParentScriptUse()->getReferrer(), &copy);
}

} // namespace
