// The control base: defaults and copies, the messages of creation,
// deletion, focus and the activating keys, and the lookups by number, name
// and id that cards and stacks ask of controls.
#include "engine/objects/control.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stack.h"
#include "tests/support/script_object_support.h"

namespace {

// A control of any type, named by its type as the real classes are.
class TypedControl : public KvControl {
public:
    explicit TypedControl(uint32_t type) : m_type(type) {}
    uint32_t getType() override { return m_type; }
    const char *getTypeString() override {
        switch (m_type) {
        case kKvObjectTypeButton: return "button";
        case kKvObjectTypeGroup: return "group";
        case kKvObjectTypeField: return "field";
        default: return KvControl::getTypeString();
        }
    }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onControl(this); }
    uint32_t getEffectiveTool() override { return tool; }

    uint32_t tool = kKvToolBrowse;

private:
    uint32_t m_type;
};

// The end of the message path: logs each message with its first parameter.
class EndOfPath : public ScriptObject {
public:
    EndOfPath() : ScriptObject(kKvObjectTypeControl) {}
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *parameters, KvObject *) override {
        std::string entry = TextOf(KvNameGetString(name));
        if (parameters != nullptr)
            entry += "(" + TextOf(parameters->value) + ")";
        TestLog().push_back(entry);
        return kKvEngineStatusNotHandled;
    }
    using KvObject::handleMessage;
};

class ControlTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        stack = new KvStack();
        stack->setOwner(&end);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    }
    void TearDown() override {
        delete stack;
        ObjectModelTest::TearDown();
    }
    TypedControl *Place(uint32_t type) {
        auto *control = new TypedControl(type);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        return control;
    }

    EndOfPath end;
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
};

TEST_F(ControlTest, NewControlsAreUnplacedWithDefaultMargins) {
    TypedControl control(kKvObjectTypeButton);
    KvRectangle rect = control.getRect();
    EXPECT_EQ(rect.x, -1);
    EXPECT_EQ(rect.y, -1);
    EXPECT_EQ(rect.width, 128);
    EXPECT_EQ(rect.height, 32);
    EXPECT_EQ(control.getLeftMargin(), 4);
    EXPECT_EQ(control.getBottomMargin(), 4);
    EXPECT_EQ(control.getRequestedLayerMode(), uint32_t(kKvLayerModeStatic));
    EXPECT_TRUE(control.layerAttributesDirty());
    EXPECT_FALSE(control.hasLayerClipRect());

    const int16_t four[] = {1, 2, 3, 5};
    control.setMargins(four, 4);
    EXPECT_EQ(control.getLeftMargin(), 1);
    EXPECT_EQ(control.getTopMargin(), 2);
    EXPECT_EQ(control.getRightMargin(), 3);
    EXPECT_EQ(control.getBottomMargin(), 5);
    const int16_t one[] = {7};
    control.setMargins(one, 1);
    EXPECT_EQ(control.getTopMargin(), 7);
    EXPECT_EQ(control.getRightMargin(), 7);
}

TEST_F(ControlTest, CopiesKeepMarginsButNotTheFocus) {
    TypedControl *source = Place(kKvObjectTypeButton);
    source->changeFlags(kKvObjectFlagTraversalOn, kKvObjectFlagTraversalOn);
    source->setLeftMargin(9);
    source->focusIn();
    ASSERT_TRUE(source->getStateFlag(kKvObjectStateFocused));
    TypedControl copy(*source);
    EXPECT_FALSE(copy.getStateFlag(kKvObjectStateFocused));
    EXPECT_EQ(copy.getLeftMargin(), 9);
    EXPECT_EQ(copy.getLayerId(), 0u);
    EXPECT_TRUE(copy.layerAttributesDirty());
}

TEST_F(ControlTest, CreationAndDeletionMessagesByType) {
    struct Case {
        uint32_t type;
        std::vector<std::string> created, deleted;
    } cases[] = {
        {kKvObjectTypeButton, {"newbutton"}, {"deleteButton"}},
        {kKvObjectTypeGroup, {"newgroup", "newBackground"}, {"deleteGroup", "deleteBackground"}},
        {kKvObjectTypeField, {"newfield"}, {"deleteField"}},
        {kKvObjectTypeWidget, {"newcontrol"}, {"deleteWidget"}},
        {kKvObjectTypeControl, {"newcontrol"}, {}},
    };
    for (const Case &c : cases) {
        TypedControl *control = Place(c.type);
        TestLog().clear();
        control->sendNewMessage();
        EXPECT_EQ(TestLog(), c.created) << c.type;
        TestLog().clear();
        uint32_t id = control->getId();
        ASSERT_TRUE(control->deleteObject()) << c.type;
        EXPECT_EQ(TestLog(), c.deleted) << c.type;
        EXPECT_FALSE(card->hasObjectId(id)) << c.type;
        EXPECT_EQ(stack->getControlById(kKvObjectTypeAnyControl, id, false), nullptr) << c.type;
        delete control;
    }
}

TEST_F(ControlTest, ActivatingKeysSendMouseUp) {
    TypedControl *control = Place(kKvObjectTypeButton);
    struct Case {
        uint32_t key;
        bool taken;
    } cases[] = {{32, true}, {65293, true}, {65421, true}, {'a', false}, {65289, false}};
    for (const Case &c : cases) {
        TestLog().clear();
        EXPECT_EQ(control->keyDown(kKvEmptyString, c.key), c.taken) << c.key;
        EXPECT_EQ(TestLog(), c.taken ? std::vector<std::string>{"mouseUp(1)"} : std::vector<std::string>{}) << c.key;
    }
}

TEST_F(ControlTest, FocusNeedsTraversalAndGrowsTheVisibleRect) {
    TypedControl *control = Place(kKvObjectTypeButton);
    control->applyRect(KvRectangle{10, 10, 20, 20});
    control->focusIn();
    control->focusOut();
    EXPECT_TRUE(TestLog().empty());

    control->changeFlags(kKvObjectFlagTraversalOn, kKvObjectFlagTraversalOn);
    g_lookAndFeel = 2;
    g_focusBorderWidth = 3;
    control->focusIn();
    EXPECT_EQ(control->getTransientOutset(), 3u);
    KvRectangle visible = control->getVisibleRect();
    EXPECT_EQ(visible.x, 7);
    EXPECT_EQ(visible.width, 26);
    control->focusOut();
    control->focusOut();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"focusIn", "focusOut"}));
    EXPECT_EQ(control->getTransientOutset(), 0u);
}

TEST_F(ControlTest, FindAndHitTest) {
    TypedControl *button = Place(kKvObjectTypeButton);
    TypedControl *field = Place(kKvObjectTypeField);
    button->setNameFromCString("Go");

    uint32_t count = 1;
    EXPECT_EQ(button->findByNumber(kKvObjectTypeAnyControl, count), nullptr);
    EXPECT_EQ(field->findByNumber(kKvObjectTypeAnyControl, count), field);
    count = 0;
    EXPECT_EQ(field->findByNumber(kKvObjectTypeButton, count), nullptr);
    EXPECT_EQ(button->findByName(kKvObjectTypeButton, KvNAME("GO")), button);
    EXPECT_EQ(button->findByName(kKvObjectTypeField, KvNAME("Go")), nullptr);
    EXPECT_EQ(button->findById(kKvObjectTypeAnyControl, button->getId(), false), button);

    button->applyRect(KvRectangle{0, 0, 10, 10});
    EXPECT_EQ(button->hitTest(5, 5), button);
    EXPECT_EQ(button->hitTest(10, 5), nullptr);
    button->changeFlags(kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    EXPECT_EQ(button->hitTest(5, 5), nullptr);
    button->tool = kKvToolBrowse + 1;
    EXPECT_EQ(button->hitTest(5, 5), button);
    button->changeFlags(0, kKvObjectFlagVisible);
    EXPECT_EQ(button->hitTest(5, 5), nullptr);
    EXPECT_FALSE(button->maskHit(KvRectangle{0, 0, 10, 10}));
}

} // namespace
