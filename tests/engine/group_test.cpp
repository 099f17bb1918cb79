// The group object: a new group's settings, copies, deletion checks, lookups
// of its children, focus and tab groups, routing of the mouse to its
// children, relayering into and out of groups, and editing a background.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/group.h"
#include "engine/script/core/script_state.h"
#include "tests/support/stack_test_support.h"

namespace {

using Log = std::vector<std::string>;

// A control that logs what the group hands it and takes the mouse when it
// lies over its rectangle, or anywhere while it tracks a press.
class LoggingControl : public KvControl {
public:
    // The label is what appears in the log. It is separate from the object's name, which addChild
    // sets to the same text.
    explicit LoggingControl(const char *label, bool takesFocus = true) : m_label(label), m_takesFocus(takesFocus) {}
    uint32_t getType() override { return kKvObjectTypeButton; }
    // Visits as a button, in agreement with getType, so lookups for buttons can find these
    // controls.
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
    // Ignores its arguments and copies the whole control, label and focus choice included.
    KvControl *clone(bool, uint32_t, bool) override { return new LoggingControl(*this); }
    // Only answers whether it would take the focus; focusIn is what sets the state. Saying no
    // while focused is what lets a walk go on to the next child instead of stopping at the same
    // one.
    bool takeFocusNext() override { return m_takesFocus && !getStateFlag(kKvObjectStateFocused); }
    bool takeFocusPrevious() override { return takeFocusNext(); }
    void focusIn() override {
        m_state |= kKvObjectStateFocused;
        TestLog().push_back(m_label + " focusIn");
    }
    void focusOut() override {
        m_state &= ~kKvObjectStateFocused;
        TestLog().push_back(m_label + " focusOut");
    }
    // True means the control takes the mouse. While pressed it says so for any point, so a press
    // can be followed outside the rectangle.
    bool mouseMove(int32_t x, int32_t y) override {
        return getStateFlag(kKvControlStatePressed) || KvRectangleContainsPoint(m_rect, x, y);
    }
    void mouseEnter() override { TestLog().push_back(m_label + " mouseEnter"); }
    void mouseLeave() override { TestLog().push_back(m_label + " mouseLeave"); }
    bool mouseDown(uint32_t) override {
        m_state |= kKvControlStatePressed;
        TestLog().push_back(m_label + " mouseDown");
        return true;
    }
    // The log tells the two endings apart: release true is written as mouseRelease, false as
    // mouseUp.
    bool mouseUp(uint32_t, bool release) override {
        m_state &= ~kKvControlStatePressed;
        TestLog().push_back(m_label + (release ? " mouseRelease" : " mouseUp"));
        return true;
    }

private:
    std::string m_label;
    bool m_takesFocus;
};

class GroupTest : public StackFixture {
protected:
    // The base fixture is set up first. The error list is emptied last, so errors left by building
    // the stack cannot be mistaken for those of a test.
    void SetUp() override {
        StackFixture::SetUp();
        stack.reset(makeStack("Groups", 2));
        card = static_cast<KvCard *>(stack->getCurrentCard());
        g_executionErrors->clear();
    }
    // The stack is closed and deleted before the base fixture is torn down. The globals that tests
    // here switch are put back, so that no test inherits a tool or a grouping mode from the one
    // before.
    void TearDown() override {
        stack->close();
        stack.reset();
        g_currentTool = kKvToolBrowse;
        g_selectGroupedControls = false;
        g_relayerGroupedControls = false;
        StackFixture::TearDown();
    }

    // Gives the group an id from the stack, then adds it both to the stack's controls and to a
    // card: the fixture's current card unless another is passed.
    KvGroup *placeGroup(bool background, KvCard *on = nullptr) {
        KvGroup *group = NewGroup(background);
        group->setId(stack->newObjectId());
        stack->appendControl(group);
        (on != nullptr ? on : card)->appendControl(group);
        return group;
    }
    // Appends at the end of the group, so a later child lies above an earlier one. The child joins
    // only the group's list, not the stack's or the card's.
    LoggingControl *addChild(KvGroup *group, const char *label, KvRectangle rect, bool takesFocus = true) {
        auto *child = new LoggingControl(label, takesFocus);
        child->setId(stack->newObjectId());
        child->setNameFromCString(label);
        child->applyRect(rect);
        group->appendControl(child);
        return child;
    }
    // Tests call this after building their objects; clearing the log drops what opening itself
    // wrote. A failed ASSERT here returns from this helper only, and the test goes on.
    void open() {
        ASSERT_EQ(stack->openInOwnMode(), 1u);
        TestLog().clear();
    }
    static std::string Name(KvObject *object) {
        return object != nullptr ? TextOf(KvNameGetString(object->getName())) : "<none>";
    }

    std::unique_ptr<KvStack> stack;
    // Borrowed from the stack, so it must not be used once the stack is reset.
    KvCard *card = nullptr;
};

TEST_F(GroupTest, ANewGroupStartsPlain) {
    KvGroup group;
    EXPECT_EQ(group.getType(), uint32_t(kKvObjectTypeGroup));
    EXPECT_STREQ(group.getTypeString(), "group");
    EXPECT_TRUE(group.getFlag(kKvGroupFlagRadioBehavior));
    EXPECT_TRUE(group.getFlag(kKvObjectFlagTraversalOn));
    EXPECT_FALSE(group.isBackground());
    EXPECT_FALSE(group.getFlag(kKvObjectFlagShowBorder));
    EXPECT_FALSE(group.getFlag(kKvObjectFlagOpaque));
    EXPECT_EQ(group.getLeftMargin(), 4);
    EXPECT_EQ(group.getBottomMargin(), 4);
    EXPECT_EQ(group.getScrollbarWidth(), 20);
    EXPECT_EQ(group.getTransientOutset(), 0u);
    // This group lies on no card, and -1 stands for that.
    EXPECT_EQ(group.getCardNumber(), -1);
}

TEST_F(GroupTest, CopiesKeepChildIdsOnlyWhenAsked) {
    KvGroup *group = placeGroup(false);
    addChild(group, "a", {10, 10, 20, 20});
    KvGroup *inner = new KvGroup();
    inner->setId(stack->newObjectId());
    group->appendControl(inner);
    addChild(inner, "b", {12, 12, 5, 5});
    // The tree is group > a, inner > b. Both rounds copy the same original, and each copy is
    // destroyed at the end of its round.
    for (bool keepIds : {true, false}) {
        SCOPED_TRACE(keepIds);
        KvGroup copy(*group, keepIds);
        KvControl *a = copy.getChildren();
        KvGroup *innerCopy = KvAsGroup(static_cast<KvControl *>(a->Next()));
        ASSERT_NE(innerCopy, nullptr);
        EXPECT_EQ(a->getOwner(), &copy);
        // Comparing the equality with keepIds checks both directions: ids must match when kept and
        // must differ when not.
        EXPECT_EQ(a->getId() == group->getChildren()->getId(), keepIds);
        EXPECT_EQ(innerCopy->getChildren()->getId() == inner->getChildren()->getId(), keepIds);
        EXPECT_EQ(innerCopy->getChildren()->getRect().x, 12);
        if (!keepIds) {
            // The copy gets the stack as its owner before it asks for ids, as the stack is what
            // hands them out.
            copy.setOwner(stack.get());
            copy.assignIds();
            EXPECT_NE(a->getId(), 0u);
            EXPECT_NE(innerCopy->getChildren()->getId(), 0u);
        }
    }
}

TEST_F(GroupTest, LookupsOfChildren) {
    // Builds the tree outer > "12", inner > "second", then "third". Counting goes into inner where
    // it stands, so the buttons are number 1 "12", number 2 "second" and number 3 "third".
    KvGroup *group = placeGroup(false);
    group->setNameFromCString("outer");
    LoggingControl *first = addChild(group, "12", {0, 0, 5, 5});
    KvGroup *inner = new KvGroup();
    inner->setId(stack->newObjectId());
    inner->setNameFromCString("inner");
    group->appendControl(inner);
    LoggingControl *second = addChild(inner, "second", {0, 0, 5, 5});
    LoggingControl *third = addChild(group, "third", {0, 0, 5, 5});
    KvAutoString thirdId(TestString(std::to_string(third->getId()).c_str()));
    KvAutoString notAnId(TestString("x"));
    // A name made of digits is taken as a position, so "2" finds the second button although none
    // has that name, and "0" finds nothing.
    KvAutoName two(TestName("2")), zero(TestName("0")), thirdName(TestName("third"));
    struct Case {
        const char *what;
        KvControl *found;
        KvControl *expected;
    } cases[] = {
        {"first button", group->getChildByOrdinal(11, kKvObjectTypeButton), first},
        {"second button is inside the inner group", group->getChildByOrdinal(12, kKvObjectTypeButton), second},
        {"last button", group->getChildByOrdinal(21, kKvObjectTypeButton), third},
        {"middle button of three", group->getChildByOrdinal(24, kKvObjectTypeButton), second},
        {"last group is not the group itself", group->getChildByOrdinal(21, kKvObjectTypeGroup), inner},
        {"a name that reads as a number is a number", group->getChildByName(two, kKvObjectTypeButton),
         second},
        {"number 0 is none", group->getChildByName(zero, kKvObjectTypeButton), nullptr},
        {"by name", group->getChildByName(thirdName, kKvObjectTypeButton), third},
        {"by id", group->getChildById(second->getId(), kKvObjectTypeButton), second},
        {"by id text", group->getChildByExpression(27, thirdId, kKvObjectTypeButton),
         third},
        {"non-numeric id", group->getChildByExpression(27, notAnId, kKvObjectTypeButton), nullptr},
        {"types below groups", group->getChildByExpression(11, nullptr, kKvObjectTypeCard), nullptr},
        // Without the alternate form, ids are searched inside only for images.
        {"findById stays on the group", group->findById(kKvObjectTypeButton, first->getId(), false), nullptr},
        {"findById with alternate", group->findById(kKvObjectTypeButton, first->getId(), true), first},
        {"findControlById", group->findControlById(kKvObjectTypeButton, second->getId()), second},
    };
    // The lookups already ran while the table was being filled, before the stack is opened; this
    // loop only compares the results.
    for (const Case &c : cases)
        EXPECT_EQ(c.found, c.expected) << c.what;

    // The card counts a group first and then its members.
    open();
    // Layers count from 1 and give each group a number of its own before its members: group 1,
    // first 2, inner 3, second 4, third 5. Layer 0 and layers past the end give null.
    struct Layer {
        uint32_t layer;
        KvControl *expected;
    } layers[] = {{0, nullptr}, {1, group}, {2, first}, {3, inner}, {4, second}, {5, third}, {6, nullptr},
                  {65536, nullptr}};
    for (const Layer &l : layers)
        EXPECT_EQ(card->getObjectByLayer(l.layer), l.expected) << l.layer;
    KvAutoString twoText(TestString("2"));
    KvAutoString innerId(TestString(std::to_string(inner->getId()).c_str()));
    // The card reaches into its groups and counts as the group did, so "2" is again the button
    // inside inner.
    EXPECT_EQ(card->getChild(28, twoText, kKvObjectTypeButton, 0), second);
    EXPECT_EQ(card->getChild(21, nullptr, kKvObjectTypeButton, 0), third);
    EXPECT_EQ(card->getChild(27, innerId, kKvObjectTypeGroup, 0), inner);
    EXPECT_EQ(card->getChild(11, nullptr, kKvObjectTypeCard, 0), nullptr);
    // The group is no background: the background layer holds nothing.
    EXPECT_EQ(card->getChild(11, nullptr, kKvObjectTypeButton, 45), nullptr);
    EXPECT_EQ(card->getChild(11, nullptr, kKvObjectTypeButton, 46), first);
}

TEST_F(GroupTest, DeletionIsRefusedWithError347) {
    struct Case {
        const char *what;
        bool cantDelete;
        bool childCantDelete;
        bool orphan;
        bool deletable;
    } cases[] = {
        {"a plain group", false, false, false, true},
        {"cantDelete set", true, false, false, false},
        {"a nested group with cantDelete", false, true, false, false},
        {"a group without an owner", false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_executionErrors->clear();
        KvGroup *group = placeGroup(false);
        group->setNameFromCString("doomed");
        KvGroup *inner = new KvGroup();
        // The flag on this inner group must block deletion of the outer one too, so canDelete has
        // to look below the group it is called on.
        group->appendControl(inner);
        // The second argument is the mask: only that bit changes, and a value of 0 clears it.
        group->changeFlags(c.cantDelete ? kKvGroupFlagCantDelete : 0u, kKvGroupFlagCantDelete);
        inner->changeFlags(c.childCantDelete ? kKvGroupFlagCantDelete : 0u, kKvGroupFlagCantDelete);
        if (c.orphan)
            group->setOwner(nullptr);
        EXPECT_EQ(group->canDelete(true), c.deletable);
        // The list must be empty exactly when deletion is allowed, so a refusal without an error
        // fails as well as an error without a refusal.
        EXPECT_EQ(g_executionErrors->isEmpty(), c.deletable);
        if (!c.deletable) {
            KvStringRef text = nullptr;
            ASSERT_TRUE(g_executionErrors->copyText(text));
            // Four characters cover the number and its comma; what follows is not compared.
            EXPECT_EQ(TextOf(text).substr(0, 4), "347,");
            // copyText hands over a reference that the caller has to release.
            KvValueRelease(text);
        }
    }
}

TEST_F(GroupTest, TabGroupsKeepArrowsInsideAndLetTabOut) {
    KvGroup *group = placeGroup(false);
    group->changeFlags(kKvGroupFlagTabGroup, kKvGroupFlagTabGroup);
    addChild(group, "a", {0, 0, 10, 10});
    addChild(group, "b", {20, 0, 10, 10});
    // Stands on the card behind the group, so Tab has somewhere to go when it leaves.
    auto *after = new LoggingControl("after");
    after->setId(stack->newObjectId());
    stack->appendControl(after);
    card->appendControl(after);
    open();

    EXPECT_TRUE(card->takeFocusNext(true));
    EXPECT_EQ(Name(group->getFocusedChild()), "a");
    struct Step {
        uint32_t key;
        const char *focusedChild;
        Log log;
    } steps[] = {
        {0xFF53, "b", {"a focusOut", "b focusIn"}},  // Right
        {0xFF53, "a", {"b focusOut", "a focusIn"}},  // Right on the last wraps
        {0xFF51, "b", {"a focusOut", "b focusIn"}},  // Left on the first wraps
        {0xFF09, "b", {"b focusOut", "after focusIn"}}, // Tab leaves the group
    };
    // The steps build on each other: each starts with the focus where the one before left it, so
    // their order matters.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.key);
        TestLog().clear();
        // True for Tab as well: the group has dealt with the key even when the focus ends up
        // outside it.
        EXPECT_TRUE(group->keyDown(nullptr, s.key));
        EXPECT_EQ(TestLog(), s.log);
    }
    EXPECT_EQ(card->getFocusedControl(), after);
}

TEST_F(GroupTest, TheFocusWalksThroughChildrenThatTakeIt) {
    KvGroup *group = placeGroup(false);
    addChild(group, "a", {0, 0, 10, 10});
    addChild(group, "refuses", {20, 0, 10, 10}, false);
    addChild(group, "c", {40, 0, 10, 10});
    open();
    // With true the walk starts at the first child; with false it goes on from the focused one,
    // here from "a" past "refuses" to "c".
    EXPECT_TRUE(group->takeFocusNext(true));
    EXPECT_TRUE(group->takeFocusNext(false));
    EXPECT_EQ(Name(group->getFocusedChild()), "c");
    EXPECT_EQ(TestLog(), (Log{"a focusIn", "a focusOut", "c focusIn"}));
    // Nothing after the last child: the card moves on past the group.
    TestLog().clear();
    EXPECT_FALSE(group->takeFocusNext(false));
    // The group still remembers "c" after the failed step, which is what lets focusIn give the
    // focus back to it below.
    EXPECT_EQ(Name(group->getFocusedChild()), "c");
    group->focusOut();
    // "c" is told twice over the two calls, and both entries belong to the expected sequence. For
    // this control the second merely clears a bit that is already clear.
    EXPECT_EQ(TestLog(), (Log{"c focusOut", "c focusOut"}));
    // Focus returns to the child that had it.
    TestLog().clear();
    group->focusIn();
    EXPECT_EQ(TestLog(), (Log{"c focusIn"}));
}

TEST_F(GroupTest, TheMouseGoesToTheChildUnderIt) {
    KvGroup *group = placeGroup(false);
    addChild(group, "lower", {0, 0, 40, 40});
    addChild(group, "upper", {20, 20, 40, 40});
    open();
    // Moving onto the overlapping child on top: leave before enter.
    EXPECT_TRUE(group->mouseMove(5, 5));
    // The rectangles overlap from 20 to 40 both ways. The point 5,5 lies in "lower" alone, while
    // 30,30 lies in both and goes to "upper", which was added later.
    EXPECT_TRUE(group->mouseMove(30, 30));
    EXPECT_EQ(TestLog(), (Log{"lower mouseEnter", "lower mouseLeave", "upper mouseEnter"}));
    // A press released outside goes to the child that took the press.
    TestLog().clear();
    EXPECT_TRUE(group->mouseDown(1));
    // Outside both rectangles, but "upper" is pressed and still claims the mouse, so no mouseLeave
    // is logged.
    EXPECT_TRUE(group->mouseMove(200, 200));
    EXPECT_TRUE(group->mouseUp(1, true));
    EXPECT_EQ(TestLog(), (Log{"upper mouseDown", "upper mouseRelease"}));
}

TEST_F(GroupTest, ThePointerToolClicksTheGroupUnlessGroupedControlsAreSelectable) {
    KvGroup *group = placeGroup(false);
    addChild(group, "child", {0, 0, 40, 40});
    // Makes a press that reaches the group itself show up in the log; the child logs its own.
    RecordMessages(group, "group", {"mouseDown"});
    open();
    struct Case {
        bool global;
        bool own;
        Log log;
    } cases[] = {
        {true, true, {"child mouseDown"}},
        {true, false, {"group mouseDown"}},
        {false, true, {"group mouseDown"}},
        {false, false, {"group mouseDown"}},
    };
    g_currentTool = kKvToolPointer;
    // Both switches must be on for the press to reach the child. With either one off, the group
    // takes it.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.global) + " " + std::to_string(c.own));
        g_selectGroupedControls = c.global;
        // The flag is a negative one: it is set when the group's own switch is off.
        group->changeFlags(c.own ? 0u : uint32_t(kKvGroupFlagNoSelectGrouped), kKvGroupFlagNoSelectGrouped);
        // The move comes first so that the group knows what lies under the mouse when the press
        // arrives. Its log entries are cleared before the press is checked.
        group->mouseMove(10, 10);
        TestLog().clear();
        EXPECT_TRUE(group->mouseDown(1));
        EXPECT_EQ(TestLog(), c.log);
        // Ends the press, so that the next case does not start with a control still tracking the
        // mouse.
        group->mouseUp(1, false);
    }
}

TEST_F(GroupTest, RelayeringMovesControlsIntoAndOutOfGroups) {
    KvGroup *group = placeGroup(false);
    LoggingControl *member = addChild(group, "member", {0, 0, 10, 10});
    auto *loose = new LoggingControl("loose");
    loose->setId(stack->newObjectId());
    stack->appendControl(loose);
    card->appendControl(loose);
    open();
    // Layers: group 1, member 2, loose 3.
    g_relayerGroupedControls = false;
    EXPECT_EQ(card->relayerControl(member, 1), 0u) << "members stay put";
    // Layer 0 means the very bottom: loose becomes 1, group 2, member 3.
    EXPECT_EQ(card->relayerControl(loose, 0), 1u);
    EXPECT_EQ(card->getObjectByLayer(1), loose);
    // A layer past the end is held to the top, so the order is back to group 1, member 2, loose 3.
    EXPECT_EQ(card->relayerControl(loose, 100), 1u);
    EXPECT_EQ(card->getObjectByLayer(3), loose);

    g_relayerGroupedControls = true;
    // To the layer of a member: into the group, above that member.
    EXPECT_EQ(card->relayerControl(loose, 3), 1u);
    // Loose had layer 3 before the move and has it afterwards, so only its owner shows that it
    // went into the group.
    EXPECT_EQ(loose->getOwner(), group);
    EXPECT_EQ(card->getObjectByLayer(3), loose);
    // Layer 1 is the group's own, below its members, so member leaves for the card. The order is
    // now member 1, group 2, loose 3.
    EXPECT_EQ(card->relayerControl(member, 1), 1u);
    EXPECT_EQ(member->getOwner(), card);
    EXPECT_EQ(card->getObjectByLayer(1), member);
    EXPECT_EQ(group->getChildren(), loose);
}

TEST_F(GroupTest, EditingABackgroundUsesATemporaryCard) {
    KvGroup *group = placeGroup(true);
    LoggingControl *a = addChild(group, "a", {0, 0, 10, 10});
    LoggingControl *b = addChild(group, "b", {20, 0, 10, 10});
    card->setId(1005);
    open();
    stack->startEditingBackground(group);
    ASSERT_TRUE(stack->isEditingBackground());
    KvCard *temporary = static_cast<KvCard *>(stack->getCurrentCard());
    ASSERT_NE(temporary, card);
    // The temporary card carries the id of the card it stands in for, so the two can be told apart
    // only by pointer.
    EXPECT_EQ(temporary->getId(), 1005u);
    EXPECT_EQ(TextOf(temporary->getScript()),
              "This is not the card script, and all changes to this script\n"
              "will be discarded when you stop editing this background.");
    EXPECT_EQ(stack->getCards(), temporary);
    // While editing, the group's children belong directly to the temporary card. That is why b can
    // be relayered below without this test turning on g_relayerGroupedControls.
    EXPECT_EQ(a->getOwner(), temporary);
    // Reordering on the temporary card reorders the group.
    EXPECT_EQ(temporary->relayerControl(b, 1), 1u);
    stack->stopEditingBackground();
    EXPECT_FALSE(stack->isEditingBackground());
    EXPECT_EQ(stack->getCurrentCard(), card);
    // Stopping hands the children back to the group in the order they had on the temporary card, b
    // before a.
    EXPECT_EQ(group->getChildren(), b);
    EXPECT_EQ(b->Next(), a);
    EXPECT_EQ(a->getOwner(), group);
    EXPECT_EQ(card->findReference(group) != nullptr, true);
}

TEST_F(GroupTest, UngroupingRepairsDuplicateIds) {
    KvGroup *group = placeGroup(false);
    LoggingControl *a = addChild(group, "a", {0, 0, 10, 10});
    auto *other = new LoggingControl("other");
    // Gives a control on the second card the same id as a, so that ungrouping brings the clash to
    // light.
    other->setId(a->getId());
    stack->appendControl(other);
    static_cast<KvCard *>(cardAt(stack.get(), 1))->appendControl(other);
    open();
    // Captures only what ungroup writes, so that output from opening the stack is not compared.
    testing::internal::CaptureStderr();
    stack->ungroup(group);
    std::string err = testing::internal::GetCapturedStderr();
    // The text is built from other's id after ungrouping, so it matches only if other kept the
    // reported number and a was the one renumbered.
    EXPECT_EQ(err, "ERROR: found duplicate id " + std::to_string(other->getId()) + "\n");
    EXPECT_NE(a->getId(), other->getId());
    EXPECT_EQ(a->getOwner(), card);
    EXPECT_EQ(card->findReference(group), nullptr);
    EXPECT_EQ(g_ungroupedGroups, group);
    // Ungrouping keeps the group in this list instead of deleting it. The test unlinks it before
    // the delete, or the list would point at freed memory.
    KvDLListRemove(group, g_ungroupedGroups);
    delete group;
}

} // namespace
