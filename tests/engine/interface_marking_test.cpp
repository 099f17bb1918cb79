// The interface operations no statement reaches yet: relayer of controls on
// a card, find with empty text, resolve image and the visual effect queue.
#include <string>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/exec/interface_find_sort.h"
#include "engine/script/exec/interface_marking.h"
#include "engine/script/core/variable_references.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "tests/support/script_object_support.h"

namespace {

// Adds to a control the two things asked of a button here, its type and its place in a visitor's
// dispatch.
class PlainButton : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
};

// A stack whose first card shows buttons 1003, 1004 and 1005 (lowest
// first) and whose second card shows 1006.
class RelayerTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        // Ids and errors are compared as exact text, so every test starts again from the same
        // global state.
        KvEngineResetGlobals();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        stack = new KvStack();
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        for (int i = 0; i < 4; i++) {
            // The second card takes its id from the same counter as the buttons. Made only now, it
            // leaves the first three ids in a row to the buttons of the first card, which is what
            // the expected strings count on.
            if (i == 3) {
                other = new KvCard();
                other->setId(stack->newObjectId());
                stack->appendCard(other);
            }
            auto *button = new PlainButton();
            button->setId(stack->newObjectId());
            // Each button goes into the stack's list of controls and is then placed on a card.
            // Only the second step gives it a layer there.
            stack->appendControl(button);
            (i < 3 ? card : other)->appendControl(button);
            buttons.push_back(button);
        }
        stack->storeCurrentCard(card);
    }
    // The cards and buttons were all appended to the stack, so nothing but the stack is deleted
    // here, and that happens before the base class takes its state down.
    void TearDown() override {
        delete stack;
        ObjectModelTest::TearDown();
    }

    // The references form a ring, so the walk ends when the next entry is the head again, not at a
    // null. A card without controls has no head and gives an empty string. The lowest layer comes
    // first.
    std::string Layers(KvCard *of) {
        std::string ids;
        KvCardObjectRef *head = of->getReferences();
        for (KvCardObjectRef *entry = head; entry != nullptr; entry = entry->next() == head ? nullptr : entry->next())
            ids += (ids.empty() ? "" : " ") + std::to_string(entry->getId());
        return ids;
    }

    // The layers of the first card afterwards, or the error code.
    std::string Outcome() {
        std::string outcome = context.isFailed() ? std::to_string(FirstErrorCode()) : Layers(card);
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        return outcome;
    }
    int FirstErrorCode() {
        // Takes the digits before the first comma as the code. Without an error there would be no
        // number and std::stoi would throw, so this is called only on a failed context.
        std::string errors = executionErrors();
        return std::stoi(errors.substr(0, errors.find(',')));
    }

    KvExecutionContext context{};
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    KvCard *other = nullptr;
    std::vector<PlainButton *> buttons;
};

// The right end of the outcome is the front, so bringing 1003 to the front gives "1004 1005 1003".
// Placing a control before or after itself changes nothing. With no relation given, a control as
// target means before it, and a card as target means to its front.
TEST_F(RelayerTest, MovesControlsOnTheirCard) {
    // The numbers alone are error codes, each for one kind of misuse: 770 for moving a card, 767
    // for front or back of something that is no card, 774 for before or after a card, 771 for a
    // target on another card, and 768 for no target.
    const struct {
        KvRelayerRelation relation;
        int control;  // index into buttons, or -1 for the card
        int target;   // index into buttons, -1 the first card, -2 none
        const char *outcome;
    } cases[] = {
        {kKvRelayerToFront, 0, -1, "1004 1005 1003"},
        {kKvRelayerToBack, 2, -1, "1005 1003 1004"},
        {kKvRelayerToBack, 0, -1, "1003 1004 1005"},
        {kKvRelayerBefore, 2, 0, "1005 1003 1004"},
        {kKvRelayerBefore, 0, 0, "1003 1004 1005"},
        {kKvRelayerAfter, 0, 1, "1004 1003 1005"},
        {kKvRelayerAfter, 0, 2, "1004 1005 1003"},
        {kKvRelayerAfter, 2, 2, "1003 1004 1005"},
        {kKvRelayerNone, 2, 1, "1003 1005 1004"},
        {kKvRelayerNone, 0, -1, "1004 1005 1003"},
        {kKvRelayerToFront, -1, -1, "770"},
        {kKvRelayerToFront, 0, 1, "767"},
        {kKvRelayerToBack, 0, 2, "767"},
        {kKvRelayerBefore, 0, -1, "774"},
        {kKvRelayerAfter, 0, -1, "774"},
        {kKvRelayerBefore, 0, 3, "771"},
        {kKvRelayerToFront, 0, -2, "768"},
    };
    // With a null target relayerChild puts the button on top. Doing so for 1003, 1004 and 1005 in
    // turn restores that order whatever the case before left behind.
    for (const auto &c : cases) {
        // Every case starts from the first order.
        for (PlainButton *button : {buttons[0], buttons[1], buttons[2]})
            card->relayerChild(button, nullptr);
        // The cast gives both branches one type, as a KvCard pointer and a PlainButton pointer
        // have no common type by themselves.
        KvObject *control = c.control < 0 ? static_cast<KvObject *>(card) : buttons[size_t(c.control)];
        KvObject *target = c.target == -1   ? static_cast<KvObject *>(card)
                           : c.target == -2 ? nullptr
                                            : buttons[size_t(c.target)];
        KvInterfaceExecRelayerToObject(context, c.relation, control, 0, target, 0);
        EXPECT_EQ(Outcome(), c.outcome) << int(c.relation) << " " << c.control << " " << c.target;
    }
}

TEST_F(RelayerTest, LayersAndOwners) {
    // Layers count from 1 at the back. Layer 4 is a valid number that no control has, so it fails
    // like a missing target with 768, while 0 and 65536 lie outside the allowed range and give
    // 773. The moved button is itself layer 3, so going after 3 leaves the order as it was.
    const struct {
        KvRelayerRelation relation;
        int32_t layer;
        const char *outcome;
    } cases[] = {
        {kKvRelayerBefore, 1, "1005 1003 1004"},
        {kKvRelayerAfter, 3, "1003 1004 1005"},
        {kKvRelayerAfter, 1, "1003 1005 1004"},
        {kKvRelayerBefore, 4, "768"},
        {kKvRelayerBefore, 0, "773"},
        {kKvRelayerBefore, 65536, "773"},
    };
    for (const auto &c : cases) {
        for (PlainButton *button : {buttons[0], buttons[1], buttons[2]})
            card->relayerChild(button, nullptr);
        KvInterfaceExecRelayerToLayer(context, c.relation, buttons[2], 0, c.layer);
        EXPECT_EQ(Outcome(), c.outcome) << c.layer;
    }
    for (PlainButton *button : {buttons[0], buttons[1], buttons[2]})
        card->relayerChild(button, nullptr);
    // Takes no target, as the card that holds the button is meant.
    KvInterfaceExecRelayerToOwner(context, kKvRelayerToFront, buttons[0], 0);
    EXPECT_EQ(Outcome(), "1004 1005 1003");
    // Starts from the order the move to the front has just left, with no reset in between, so 1003
    // has to travel all the way from front to back.
    KvInterfaceExecRelayerToOwner(context, kKvRelayerToBack, buttons[0], 0);
    EXPECT_EQ(Outcome(), "1003 1004 1005");
}

TEST_F(RelayerTest, AMoveWhoseInsertionPointLeftTheOwnerFails) {
    // A control that names the card as owner without being listed there.
    auto *stray = new PlainButton();
    stray->setId(stack->newObjectId());
    stack->appendControl(stray);
    // Sets the owner alone, without an entry among the card's references. The move gets as far as
    // taking the card for the new owner and then cannot find the place to insert at.
    stray->setOwner(card);
    auto *loose = new PlainButton();
    loose->setId(stack->newObjectId());
    stack->appendControl(loose);
    loose->setOwner(stack);
    KvInterfaceExecRelayerToObject(context, kKvRelayerBefore, loose, 0, stray, 0);
    EXPECT_EQ(Outcome(), "776");
    // The failed move must leave the control where it was. Had it been taken from its owner before
    // the search, it would now belong to nobody.
    EXPECT_EQ(loose->getOwner(), stack);
}

// For operations that need a running handler around them, for instance because they write to "it".
// The objects form a chain: button, stack, dispatcher.
class InterfaceHandlerTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        stack = new ScriptObject(kKvObjectTypeStack, "Main", &dispatcher);
        button = new ScriptObject(kKvObjectTypeButton, "b", stack);
    }
    void TearDown() override {
        // The queue is global and outlives the test, so anything still in it would show up in the
        // next one.
        KvVisualEffectQueueClear();
        // The button goes before the stack, as the stack is its parent.
        delete button;
        delete stack;
        ObjectModelTest::TearDown();
    }

    // Runs the action inside a handler "test" of the button.
    void RunInHandler(std::function<void(KvExecutionContext &)> action) {
        button->setScript("on test\nend test\n");
        button->addStatement(kKvHandlerKindMessage, "test",
                             new RecordingStatement("ran", kKvEngineStatusNormal, std::move(action)));
        KvAuto<KvNameRef> name(TestName("test"));
        EXPECT_EQ(KvObject::message(button, name, nullptr, true, true, false), kKvEngineStatusNormal);
    }

    // Reads "it" through the reference node of the given context. The variable belongs to the
    // running handler, so call this inside the action and with the action's own context.
    static std::string ItOf(KvExecutionContext &context) {
        KvTaggedValue value = KvTaggedValueNone();
        context.itReferenceNode()->eval(context, value);
        KvAutoValue text;
        context.makeValueFromTaggedValue(value.kind, value.slot, text.OutRef());
        return TextOf(text);
    }

    TestDispatcher dispatcher;
    ScriptObject *stack = nullptr;
    ScriptObject *button = nullptr;
};

TEST_F(InterfaceHandlerTest, FindWithEmptyTextIsNotFound) {
    RunInHandler([](KvExecutionContext &context) {
        KvInterfaceExecFind(context, kKvFindModeNormal, kKvEmptyString, nullptr, 0);
        EXPECT_FALSE(context.isFailed());
    });
    // The result is global and can still be read after the handler has ended. Finding nothing is
    // reported here and is not an error of the context.
    EXPECT_EQ(TextOf(KvEngineResultGet()), "not found");
}

TEST_F(InterfaceHandlerTest, ResolveImageWithoutAnImageEmptiesIt) {
    // A button of a real stack that holds no image.
    KvStack *images = new KvStack();
    PlainButton *owner = new PlainButton();
    owner->setId(images->newObjectId());
    // Only the owner is set; the button is not appended to the stack. It therefore has to be
    // deleted separately at the end, and before the stack it points to.
    owner->setOwner(images);
    std::vector<std::string> seen;
    RunInHandler([&seen, owner](KvExecutionContext &context) {
        KvAutoString kept(TestString("kept"));
        // Puts a known text into the result, so that a change made by either call would be
        // noticed.
        KvEngineResultSet(kept);
        KvAutoString text(TestString("old"));
        // Fills "it" first, as an empty "it" at the end proves nothing unless there was something
        // to remove. The same is done again before the call by name.
        context.storeInIt(text);
        KvInterfaceExecResolveImageById(context, owner, 1003);
        seen.push_back(ItOf(context));
        context.storeInIt(text);
        KvAutoString name(TestString("icon"));
        KvInterfaceExecResolveImageByName(context, owner, name);
        seen.push_back(ItOf(context));
        EXPECT_FALSE(context.isFailed());
        seen.push_back(TextOf(KvEngineResultGet()));
    });
    // "it" is emptied and the result left alone.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "", "kept"}));
    delete owner;
    delete images;
}

TEST_F(InterfaceHandlerTest, VisualEffectsQueueInOrderWithTheirArguments) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, button, nullptr, nullptr);
    KvAutoString name(TestString("color")), value(TestString("12")), other(TestString("size"));
    KvVisualEffectArgument arguments[2];
    // The flag marks the value as an id, so "12" is stored as "id 12"; the second argument goes
    // without it and keeps "12".
    ASSERT_TRUE(KvInterfaceEvalVisualEffectArgument(context, name, value, true, arguments[0]));
    ASSERT_TRUE(KvInterfaceEvalVisualEffectArgument(context, other, value, false, arguments[1]));
    // Words in the text win over the numbers of the statement: "wipe very slowly" is given speed
    // 33 and ends at 30, "effect iris close fast" goes from 31 to 33. Without such words the given
    // values stay, as for "scroll". A speed of 0 with no word for it becomes 32, and "to black"
    // sets the image to 37.
    const struct {
        const char *text;
        uint32_t direction; // as written in the statement
        uint32_t speed;
        uint32_t effect, finalDirection, finalSpeed, image;
    } cases[] = {
        {"barn door open", 0, 0, 14, 4, 32, 0},
        {"dissolve very fast to black", 8, 0, 17, 8, 34, 37},
        {"wipe very slowly", 0, 33, 27, 0, 30, 0},
        {"effect iris close fast", 0, 31, 18, 3, 33, 0},
        {"scroll", 10, 31, 22, 10, 31, 0},
    };
    for (const auto &c : cases) {
        KvAutoString text(TestString(c.text));
        // Only the barn door effect, number 14, gets a sound. For the others the empty text must
        // end as a null sound, which the check on request->sound relies on.
        KvAutoString sound(TestString(c.effect == 14 ? "bell" : ""));
        KvVisualEffectRequest *request = nullptr;
        ASSERT_TRUE(KvInterfaceMakeVisualEffectRequest(context, text, sound, arguments, 2, c.direction, c.speed,
                                                       request));
        // Hands the request over to the queue. The test does not free it; TearDown empties the
        // queue.
        KvInterfaceExecVisualEffect(context, request);
    }
    KvVisualEffectRequest *request = g_visualEffectQueue;
    // Walks the queue from its head with the same table, so the effects must lie in the order they
    // were added.
    for (const auto &c : cases) {
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(TextOf(request->effectName), c.text);
        EXPECT_EQ(request->effect, c.effect) << c.text;
        EXPECT_EQ(request->direction, c.finalDirection) << c.text;
        EXPECT_EQ(request->speed, c.finalSpeed) << c.text;
        EXPECT_EQ(request->image, c.image) << c.text;
        EXPECT_EQ(request->sound == nullptr, c.effect != 14) << c.text;
        ASSERT_EQ(request->argumentCount, 2u);
        EXPECT_EQ(TextOf(request->arguments[0].name), "color");
        EXPECT_EQ(TextOf(request->arguments[0].value), "id 12");
        EXPECT_EQ(TextOf(request->arguments[1].name), "size");
        EXPECT_EQ(TextOf(request->arguments[1].value), "12");
        request = request->next;
    }
    // The list has to end after the last row; a longer queue would mean that a request was added
    // twice.
    EXPECT_EQ(request, nullptr);
    // The names and values made at the top still belong to the test, however many requests were
    // built from them.
    for (KvVisualEffectArgument &argument : arguments) {
        KvValueRelease(argument.name);
        KvValueRelease(argument.value);
    }
}

} // namespace
