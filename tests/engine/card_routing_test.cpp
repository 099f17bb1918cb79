// The card's place on the message path (its background groups, its stack,
// the dispatcher) and its input routing: focus walks and mouse presses.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/stack_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Builds a stack with one current card, places objects along the card's message path, sends a
// message or an input event, and compares the shared log with an exact list. Handlers are
// registered with RecordMessages, which ties a label to an object, so a log entry reads as label
// and message name. The dispatcher logs without being registered in any test. Order matters: the
// log is cleared after the stack is opened wherever later entries are compared, because opening
// sends messages of its own.
class CardRoutingTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        // The base fixture has to be ready first, and the card can only be asked for once the
        // stack exists.
        stack.reset(makeStack("Path"));
        card = static_cast<KvCard *>(stack->getCurrentCard());
    }
    void TearDown() override {
        // The stack is closed and destroyed before the base fixture goes down. A test that never
        // opened it still comes through here.
        stack->close();
        stack.reset();
        StackFixture::TearDown();
    }
    // A group placed on the card and in the stack's control list.
    KvGroup *addGroup(bool background) {
        KvGroup *group = NewGroup(background);
        // The id comes before both appends, since cards refer to their controls by id and find
        // them through the stack's list.
        group->setId(stack->newObjectId());
        stack->appendControl(group);
        card->appendControl(group);
        return group;
    }
    // The status returned is that of the whole path, starting at the fixture's card. The name is
    // held until the call returns.
    KvEngineStatus send(const char *message) {
        KvAuto<KvNameRef> name(TestName(message));
        return KvObject::message(card, name, nullptr, true, false, false);
    }

    // This pointer owns the stack. The card below is borrowed from it and must not be used after
    // the stack is reset.
    std::unique_ptr<KvStack> stack;
    KvCard *card = nullptr;
};

TEST_F(CardRoutingTest, AnUnhandledMessageTravelsThroughBackgroundsAndTheStackToTheDispatcher) {
    // Append order sets the layers: the group added first is the lower one, so it is asked second.
    KvGroup *lower = addGroup(true);
    KvGroup *upper = addGroup(true);
    KvGroup *plain = addGroup(false);
    RecordMessages(lower, "lower", {"ping"}, kKvEngineStatusPass);
    RecordMessages(upper, "upper", {"ping"}, kKvEngineStatusPass);
    // With no status given, a handler ends the message as handled. If this group were on the path,
    // the log would stop at it and the result would not be a pass.
    RecordMessages(plain, "plain", {"ping"});
    RecordMessages(stack.get(), "stack", {"ping"}, kKvEngineStatusPass);

    EXPECT_EQ(send("ping"), kKvEngineStatusPass);
    // Backgrounds from the top down; a group without background behaviour is
    // not on the card's path.
    EXPECT_EQ(TestLog(), (Log{"upper ping", "lower ping", "stack ping", "dispatcher ping"}));
}

TEST_F(CardRoutingTest, StatusesAlongThePath) {
    KvGroup *group = addGroup(true);
    // Each row pairs the two handler statuses with the overall result and with how far the message
    // got. In the first row the group handles the message, so neither the stack nor the dispatcher
    // logs it.
    struct Case {
        uint32_t groupStatus;
        uint32_t stackStatus;
        KvEngineStatus result;
        Log log;
    } cases[] = {
        {kKvEngineStatusNormal, kKvEngineStatusNormal, kKvEngineStatusNormal, {"group ping"}},
        {kKvEngineStatusPass, kKvEngineStatusNormal, kKvEngineStatusNormal, {"group ping", "stack ping"}},
        // A pass earlier on the path stays a pass when nothing later handles it.
        {kKvEngineStatusPass, kKvEngineStatusPass, kKvEngineStatusPass,
         {"group ping", "stack ping", "dispatcher ping"}},
    };
    for (const Case &c : cases) {
        TestLog().clear();
        // Registering again has to replace the status from the previous round. Otherwise the
        // second row would still end at the group.
        RecordMessages(group, "group", {"ping"}, c.groupStatus);
        RecordMessages(stack.get(), "stack", {"ping"}, c.stackStatus);
        EXPECT_EQ(send("ping"), c.result);
        EXPECT_EQ(TestLog(), c.log);
    }
    TestLog().clear();
    // The handlers of the last round are still in place but know only ping, so they log nothing.
    // Since no handler passed the message, the result is not handled, unlike the pass in the last
    // row.
    EXPECT_EQ(send("nobodyHandlesThis"), kKvEngineStatusNotHandled);
    EXPECT_EQ(TestLog(), (Log{"dispatcher nobodyHandlesThis"}));
}

TEST_F(CardRoutingTest, AMessageHandedToTheCardAloneGoesNoFurther) {
    KvGroup *group = addGroup(true);
    RecordMessages(group, "group", {"ping"});
    RecordMessages(stack.get(), "stack", {"ping"});
    KvAuto<KvNameRef> name(TestName("ping"));
    // The null last argument keeps the message with the card's own script. The card has no
    // handler, and the group and stack are not asked although both have one.
    EXPECT_EQ(card->handleMessage(kKvHandlerKindMessage, name, nullptr, nullptr), kKvEngineStatusNotHandled);
    EXPECT_TRUE(TestLog().empty());
}

TEST_F(CardRoutingTest, AMessageFromABackgroundSkipsThatBackground) {
    KvGroup *group = addGroup(true);
    RecordMessages(group, "group", {"ping"}, kKvEngineStatusPass);
    RecordMessages(stack.get(), "stack", {"ping"});
    KvAuto<KvNameRef> name(TestName("ping"));
    // Naming the group as the origin makes the same call carry on along the path behind that
    // group. Its handler would have logged first, so the single stack entry shows that it was
    // skipped.
    EXPECT_EQ(card->handleMessage(kKvHandlerKindMessage, name, nullptr, group), kKvEngineStatusNormal);
    EXPECT_EQ(TestLog(), (Log{"stack ping"}));
}

TEST_F(CardRoutingTest, ASubstackPassesToItsMainStack) {
    // The substack has no handlers of its own, so the first log entry comes from the main stack.
    KvStack *sub = makeStack("Sub");
    stack->appendSubstack(sub);
    RecordMessages(stack.get(), "main", {"ping"}, kKvEngineStatusPass);
    KvAuto<KvNameRef> name(TestName("ping"));
    // The helper send() starts at the fixture's card, so the substack's card is addressed directly
    // here.
    EXPECT_EQ(KvObject::message(sub->getCurrentCard(), name, nullptr, true, false, false), kKvEngineStatusPass);
    EXPECT_EQ(TestLog(), (Log{"main ping", "dispatcher ping"}));
}

TEST_F(CardRoutingTest, OpeningSendsBackgroundMessagesToTheCard) {
    // The group gets no handlers. It is there to give the card a background.
    KvGroup *group = addGroup(true);
    RecordMessages(stack.get(), "stack",
                   {"preOpenStack", "preOpenBackground", "preOpenCard", "openStack", "openBackground", "openCard"});
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // All three messages sent before opening precede the three sent on opening, and both runs go
    // from stack to background to card.
    EXPECT_EQ(TestLog(), (Log{"stack preOpenStack", "stack preOpenBackground", "stack preOpenCard", "stack openStack",
                              "stack openBackground", "stack openCard"}));
    (void)group;
}

TEST_F(CardRoutingTest, TabWithoutATakerSendsFocusInAndShiftTabSendsNothing) {
    // A control that refuses the focus gives the walk something to visit but no place to stop.
    auto *refuses = new FocusControl(false);
    refuses->setId(stack->newObjectId());
    stack->appendControl(refuses);
    card->appendControl(refuses);
    RecordMessages(stack.get(), "stack", {"focusIn"});
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    TestLog().clear();

    // The walk reports success although no control took the focus. The card then gets focusIn
    // itself, and the stack logs it.
    EXPECT_TRUE(card->takeFocusNext(false));
    EXPECT_EQ(TestLog(), (Log{"stack focusIn"}));
    TestLog().clear();
    // Walking backwards also reports success, but the empty log shows that not even the dispatcher
    // saw a message.
    EXPECT_TRUE(card->takeFocusPrevious(false));
    EXPECT_TRUE(TestLog().empty());
}

TEST_F(CardRoutingTest, TabMovesTheFocusAlongTheControls) {
    FocusControl *controls[2];
    // The loop variable is a reference to the pointer, so the assignment fills the array for the
    // checks below.
    for (FocusControl *&control : controls) {
        control = new FocusControl(true);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
    }
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // With true the walk lands on the first control. With false it goes on from the focused one to
    // the second.
    EXPECT_TRUE(card->takeFocusNext(true));
    EXPECT_EQ(card->getFocusedControl(), controls[0]);
    EXPECT_TRUE(card->takeFocusNext(false));
    EXPECT_EQ(card->getFocusedControl(), controls[1]);
    // The focused flag has to move together with the card's record of the focused control, so both
    // controls are checked.
    EXPECT_FALSE(controls[0]->getStateFlag(kKvObjectStateFocused));
    EXPECT_TRUE(controls[1]->getStateFlag(kKvObjectStateFocused));
    // Losing the focus clears the current control, but the card remembers it: regaining the focus
    // goes back to the second control, not to the first.
    card->focusOut();
    EXPECT_EQ(card->getFocusedControl(), nullptr);
    card->focusIn();
    EXPECT_EQ(card->getFocusedControl(), controls[1]);
}

TEST_F(CardRoutingTest, PressesOnTheEmptyCardSendTheButtonNumber) {
    RecordMessages(stack.get(), "stack", {"mouseDown", "mouseUp"});
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    TestLog().clear();
    // Button 3 is reported but not taken; button 1 in browse sends the
    // release at once when the button is no longer down.
    EXPECT_FALSE(stack->mouseDown(3));
    // There is no focusOut entry here, so a button that is not taken leaves the keyboard focus
    // alone.
    EXPECT_EQ(TestLog(), (Log{"stack mouseDown"}));
    TestLog().clear();
    // The card gives up the keyboard focus first.
    EXPECT_TRUE(stack->mouseDown(1));
    // focusOut shows up at the dispatcher because the stack has handlers for the two mouse
    // messages alone.
    EXPECT_EQ(TestLog(), (Log{"dispatcher focusOut", "stack mouseDown"}));
    EXPECT_FALSE(card->isPressed());
}

TEST_F(CardRoutingTest, EventsOnAClosedStackAreIgnored) {
    RecordMessages(stack.get(), "stack", {"mouseDown"});
    // The stack is never opened in this test. Both calls return false, and since not even the
    // dispatcher logs anything, no message was sent.
    EXPECT_FALSE(stack->mouseDown(1));
    EXPECT_FALSE(stack->keyDown(nullptr, 'a'));
    EXPECT_TRUE(TestLog().empty());
}

} // namespace
