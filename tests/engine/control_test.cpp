// The control base: defaults and copies, the messages of creation,
// deletion, focus and the activating keys, and the lookups by number, name
// and id that cards and stacks ask of controls.
#include "engine/objects/controls/control.h"

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/core/stack_file_context.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_data.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// A control of any type, named by its type as the real classes are.
class TypedControl : public KvControl {
public:
    // The type is fixed at construction, so one class can stand in for a button, a group, a field
    // or a widget.
    explicit TypedControl(uint32_t type) : m_type(type) {}
    uint32_t getType() override { return m_type; }
    // The creation messages are built on these names, as in "newbutton". A widget falls through to
    // the base name, which is why its creation message is "newcontrol".
    const char *getTypeString() override {
        switch (m_type) {
        case kKvObjectTypeButton: return "button";
        case kKvObjectTypeGroup: return "group";
        case kKvObjectTypeField: return "field";
        default: return KvControl::getTypeString();
        }
    }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onControl(this); }
    // Returns the control's own field, so a test can switch the tool of one control without
    // touching global tool state.
    uint32_t getEffectiveTool() override { return tool; }

    uint32_t tool = kKvToolBrowse;

private:
    uint32_t m_type;
};

// The end of the message path: logs each message with its first parameter.
class EndOfPath : public ScriptObject {
public:
    EndOfPath() : ScriptObject(kKvObjectTypeControl) {}
    // Reports each message as not handled, so senders carry on with what they do when no script
    // responds, such as the mouseUp that follows an unhandled returnKey.
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *parameters, KvObject *) override {
        std::string entry = TextOf(KvNameGetString(name));
        // The parameters are put into boxed form before the value is read as text. If that fails,
        // the name is logged without parentheses.
        if (parameters != nullptr && KvMessageParameterListBoxReals(parameters))
            entry += "(" + TextOf(parameters->value) + ")";
        TestLog().push_back(entry);
        return kKvEngineStatusNotHandled;
    }
    using KvObject::handleMessage;
};

class ControlTest : public ObjectModelTest {
protected:
    // Builds the message path the tests listen to. The stack's owner is the logging object, so
    // what control, card and stack leave unhandled ends up in the log.
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        stack = new KvStack();
        stack->setOwner(&end);
        // The card belongs to the stack, so TearDown deletes just the stack.
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    }
    void TearDown() override {
        delete stack;
        ObjectModelTest::TearDown();
    }
    // Puts a control where the engine expects one: listed by the stack, which resolves ids, and by
    // the card. It gets its id first, because the lookups on both go by that id.
    TypedControl *Place(uint32_t type) {
        auto *control = new TypedControl(type);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        return control;
    }

    // Held by value so that it outlives the stack: TearDown deletes the stack before the fixture's
    // members are destroyed.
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

    // The order is left, top, right, bottom. The last value is 5 because a 4 could not be told
    // from the default margin.
    const int16_t four[] = {1, 2, 3, 5};
    control.setMargins(four, 4);
    EXPECT_EQ(control.getLeftMargin(), 1);
    EXPECT_EQ(control.getTopMargin(), 2);
    EXPECT_EQ(control.getRightMargin(), 3);
    EXPECT_EQ(control.getBottomMargin(), 5);
    // A single value sets all four sides.
    const int16_t one[] = {7};
    control.setMargins(one, 1);
    EXPECT_EQ(control.getTopMargin(), 7);
    EXPECT_EQ(control.getRightMargin(), 7);
}

TEST_F(ControlTest, CopiesKeepMarginsButNotTheFocus) {
    TypedControl *source = Place(kKvObjectTypeButton);
    // Without this flag focusIn would have no effect, and the copy would have no focus to lose.
    source->changeFlags(kKvObjectFlagTraversalOn, kKvObjectFlagTraversalOn);
    source->setLeftMargin(9);
    source->focusIn();
    ASSERT_TRUE(source->getStateFlag(kKvObjectStateFocused));
    // The copy takes over settings such as the margin but not what ties the source to the screen:
    // it has no focus, and its layer id is 0 with the attributes marked for update.
    TypedControl copy(*source);
    EXPECT_FALSE(copy.getStateFlag(kKvObjectStateFocused));
    EXPECT_EQ(copy.getLeftMargin(), 9);
    EXPECT_EQ(copy.getLayerId(), 0u);
    EXPECT_TRUE(copy.layerAttributesDirty());
}

TEST_F(ControlTest, CreationAndDeletionMessagesByType) {
    struct Case {
        uint32_t type;
        // A group sends two messages in each direction. The deletion names do not follow the type
        // string: a widget is created as "newcontrol" but deleted as "deleteWidget", and a plain
        // control sends nothing when deleted.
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
        // An ASSERT, because a control that was not taken out would still be listed by the card
        // and the stack when it is freed below.
        ASSERT_TRUE(control->deleteObject()) << c.type;
        EXPECT_EQ(TestLog(), c.deleted) << c.type;
        EXPECT_FALSE(card->hasObjectId(id)) << c.type;
        EXPECT_EQ(stack->getControlById(kKvObjectTypeAnyControl, id, false), nullptr) << c.type;
        // deleteObject unlinks the control but leaves its memory to the caller.
        delete control;
    }
}

TEST_F(ControlTest, ActivatingKeysSendMouseUp) {
    TypedControl *control = Place(kKvObjectTypeButton);
    // The key messages every object sends come first; none is handled here.
    struct Case {
        uint32_t key;
        // What keyDown returns: true in the rows where the key led to a mouseUp, false where the
        // key is left for others.
        bool taken;
        std::vector<std::string> log;
    } cases[] = {
        {32, true, {"rawKeyDown(32)", "mouseUp(1)"}},
        {65293, true, {"rawKeyDown(65293)", "returnKey", "mouseUp(1)"}},
        {65421, true, {"rawKeyDown(65421)", "enterKey", "mouseUp(1)"}},
        {'a', false, {"rawKeyDown(97)"}},
        {65289, false, {"rawKeyDown(65289)", "tabKey"}},
    };
    for (const Case &c : cases) {
        TestLog().clear();
        EXPECT_EQ(control->keyDown(kKvEmptyString, c.key), c.taken) << c.key;
        EXPECT_EQ(TestLog(), c.log) << c.key;
    }
}

TEST_F(ControlTest, FocusNeedsTraversalAndGrowsTheVisibleRect) {
    TypedControl *control = Place(kKvObjectTypeButton);
    control->applyRect(KvRectangle{10, 10, 20, 20});
    // The control lacks the traversal flag at this point, so neither call sends a message.
    control->focusIn();
    control->focusOut();
    EXPECT_TRUE(TestLog().empty());

    control->changeFlags(kKvObjectFlagTraversalOn, kKvObjectFlagTraversalOn);
    g_lookAndFeel = 2;
    // The border is added on each side: x becomes 10 - 3 = 7 and the width 20 + 2 * 3 = 26.
    g_focusBorderWidth = 3;
    control->focusIn();
    EXPECT_EQ(control->getTransientOutset(), 3u);
    KvRectangle visible = control->getVisibleRect();
    EXPECT_EQ(visible.x, 7);
    EXPECT_EQ(visible.width, 26);
    control->focusOut();
    // The second call finds the control without focus and sends nothing, so focusOut is logged
    // once.
    control->focusOut();
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"focusIn", "focusOut"}));
    EXPECT_EQ(control->getTransientOutset(), 0u);
}

TEST_F(ControlTest, FindAndHitTest) {
    TypedControl *button = Place(kKvObjectTypeButton);
    TypedControl *field = Place(kKvObjectTypeField);
    button->setNameFromCString("Go");

    // The count is passed by reference and counts down from zero-based numbers: the button takes
    // it from 1 to 0 and returns null, and the field, meeting 0, is the match. That makes it the
    // second control.
    uint32_t count = 1;
    EXPECT_EQ(button->findByNumber(kKvObjectTypeAnyControl, count), nullptr);
    EXPECT_EQ(field->findByNumber(kKvObjectTypeAnyControl, count), field);
    count = 0;
    EXPECT_EQ(field->findByNumber(kKvObjectTypeButton, count), nullptr);
    // Names match regardless of case, but the type has to match too, as the next line shows.
    EXPECT_EQ(button->findByName(kKvObjectTypeButton, KvNAME("GO")), button);
    EXPECT_EQ(button->findByName(kKvObjectTypeField, KvNAME("Go")), nullptr);
    EXPECT_EQ(button->findById(kKvObjectTypeAnyControl, button->getId(), false), button);

    button->applyRect(KvRectangle{0, 0, 10, 10});
    EXPECT_EQ(button->hitTest(5, 5), button);
    // The right edge is outside: a rectangle from 0 with width 10 covers x from 0 to 9.
    EXPECT_EQ(button->hitTest(10, 5), nullptr);
    button->changeFlags(kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    EXPECT_EQ(button->hitTest(5, 5), nullptr);
    // With a tool other than browse a disabled control can still be hit, so that it can be edited.
    button->tool = kKvToolBrowse + 1;
    EXPECT_EQ(button->hitTest(5, 5), button);
    // Clears the visible bit, since the mask names it and the value is 0. A hidden control is not
    // hit even with this tool.
    button->changeFlags(0, kKvObjectFlagVisible);
    EXPECT_EQ(button->hitTest(5, 5), nullptr);
    EXPECT_FALSE(button->maskHit(KvRectangle{0, 0, 10, 10}));
}

} // namespace

// --- the control's property rows ---------------------------------------------------

class ControlPropertiesTest : public ControlTest {
protected:
    // The context refers to the card, which the base SetUp has to create first.
    void SetUp() override {
        ControlTest::SetUp();
        KvExecutionContextInit(context, card, nullptr, nullptr);
    }
    // Reads a property as a script would see it and returns its text, or "error" and the first
    // code, so that one comparison covers both outcomes. A key selects an entry of an array
    // property.
    std::string get(KvObject *object, KvPropertyId id, const char *key = nullptr, bool effective = false) {
        KvAuto<KvNameRef> index(key != nullptr ? TestName(key) : nullptr);
        KvTaggedValue value = KvTaggedValueNone();
        // Status and error list are shared by successive calls. Without this reset FirstCode could
        // report a failure from an earlier one.
        context.status = kKvEngineStatusNormal;
        g_executionErrors->clear();
        if (!object->getProperty(context, 0, id, index, effective, value)) {
            KvTaggedValueRelease(value);
            return "error " + FirstCode();
        }
        KvAutoValue made;
        // Gives a text no test expects, so a value that cannot be converted shows up as a
        // mismatch.
        if (!context.makeValueFromTaggedValue(value.kind, value.slot, made.OutRef()))
            return "<not made>";
        return TextOf(made);
    }
    std::string set(KvObject *object, KvPropertyId id, const char *text, const char *key = nullptr) {
        KvAuto<KvNameRef> index(key != nullptr ? TestName(key) : nullptr);
        KvAutoString string(TestString(text));
        KvTaggedValue value = KvTaggedValueNone();
        // The tagged value gets a reference of its own, which the release after setProperty gives
        // up; the one held by the local string is dropped separately.
        KvTaggedValueSetFromValueRef(value, KvValueRetain(string));
        context.status = kKvEngineStatusNormal;
        g_executionErrors->clear();
        bool stored = object->setProperty(context, 0, id, index, false, value);
        KvTaggedValueRelease(value);
        return stored ? "ok" : "error " + FirstCode();
    }
    // Cuts the list at the first comma, so an entry such as "495,3,1" becomes "495". An empty list
    // gives an empty text.
    std::string FirstCode() {
        std::string all = executionErrors();
        return all.substr(0, all.find(','));
    }

    KvExecutionContext context{};
};

TEST_F(ControlPropertiesTest, MarginsReadAsOneValueOrFour) {
    TypedControl *button = Place(kKvObjectTypeButton);
    // Equal margins read as one number: the default of 4 on each side gives "4", not "4,4,4,4".
    EXPECT_EQ(get(button, 491), "4");
    const std::pair<const char *, const char *> cases[] = {
        {"6", "6"}, {"1,2,3,4", "1,2,3,4"}, {"7,7,7,7", "7"}, {"1,2", "error 351"}, {"a", "error 351"},
        {"1,2,3,x", "error 351"}, {"", "error 351"},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value);
        std::string result = set(button, 491, value);
        // A value that was accepted is read back and compared; a refused one is compared by its
        // error. Just one number or four are accepted.
        EXPECT_EQ(result == "ok" ? get(button, 491) : result, expected);
    }
    // Changes the first of the four. The remaining sevens come from the last accepted row, which
    // shows that the four refused values after it changed nothing.
    EXPECT_EQ(set(button, 492, "9"), "ok");
    EXPECT_EQ(get(button, 491) + "|" + get(button, 492) + "|" + get(button, 494), "9,7,7,7|9|7");
}

TEST_F(ControlPropertiesTest, TooltipsAsTextAndAsUtf16) {
    TypedControl *button = Place(kKvObjectTypeButton);
    EXPECT_EQ(get(button, 366), "");
    EXPECT_EQ(set(button, 366, "Hi"), "ok");
    KvTaggedValue value = KvTaggedValueNone();
    // Read directly and not through the helper, which would turn the data into text and hide its
    // type.
    ASSERT_TRUE(button->getProperty(context, 0, 367, nullptr, false, value));
    KvAutoValue data;
    ASSERT_TRUE(context.makeValueFromTaggedValue(value.kind, value.slot, data.OutRef()));
    ASSERT_EQ(KvValueGetTypeCode(data), kKvValueTypeCodeData);
    const KvUnichar *units = reinterpret_cast<const KvUnichar *>(KvDataGetBytePtr(static_cast<KvDataRef>(data.Get())));
    // Two characters of two bytes each make 4 bytes. The check stops the test before the units are
    // read if the data is shorter.
    ASSERT_EQ(KvDataGetLength(static_cast<KvDataRef>(data.Get())), 4u);
    EXPECT_EQ(units[0], 'H');
    EXPECT_EQ(units[1], 'i');
    KvTaggedValue back = KvTaggedValueNone();
    // The same data is written back through the UTF-16 property, and the text property must then
    // give "Hi" again.
    KvTaggedValueSetFromValueRef(back, KvValueRetain(data));
    EXPECT_TRUE(button->setProperty(context, 0, 367, nullptr, false, back));
    KvTaggedValueRelease(back);
    EXPECT_EQ(get(button, 366), "Hi");
}

TEST_F(ControlPropertiesTest, LayerModeAndClipRectangle) {
    TypedControl *button = Place(kKvObjectTypeButton);
    EXPECT_EQ(get(button, 624), "static");
    EXPECT_EQ(set(button, 624, "scrolling"), "ok");
    EXPECT_EQ(get(button, 624), "scrolling");
    // Only a group scrolls as a layer: anything else asking for it gets a
    // sprite of its own.
    EXPECT_EQ(get(button, 624, nullptr, true), "dynamic");
    // Just the word "error" is compared, so the code may differ.
    EXPECT_EQ(set(button, 624, "sideways").substr(0, 5), "error");
    EXPECT_EQ(get(button, 747), "");
    EXPECT_EQ(set(button, 747, "1,2,30,40"), "ok");
    EXPECT_EQ(get(button, 747), "1,2,30,40");
    // An empty value removes the clip rectangle, and its absence reads as empty.
    EXPECT_EQ(set(button, 747, ""), "ok");
    EXPECT_EQ(get(button, 747), "");
}

TEST_F(ControlPropertiesTest, ALayerModeSurvivesSavingAndReading) {
    TypedControl *button = Place(kKvObjectTypeButton);
    EXPECT_EQ(set(button, 624, "container"), "ok");
    KvStackFileContext files;
    for (uint32_t version : {5500u, 7000u}) {
        SCOPED_TRACE(version);
        // Starts as an error, so the ASSERT cannot pass on a status that was never written.
        KvIoStatus status = kKvIoStatusError;
        Bytes bytes = WrittenBytes(
            [&](KvIoHandle *handle) { return button->saveObjectRecord(handle, false, false, version, files); },
            &status);
        ASSERT_EQ(status, kKvIoStatusNormal);
        // A new control starts with the static mode, so a container mode found after loading must
        // have come from the written bytes.
        TypedControl copy(kKvObjectTypeButton);
        ReadHandle handle(bytes);
        ASSERT_EQ(copy.loadObjectRecord(handle, version, files), kKvIoStatusNormal);
        EXPECT_EQ(copy.getRequestedLayerMode(), uint32_t(kKvLayerModeContainer));
    }
    // The same file context serves the saving and loading of both versions, so its font table is
    // cleared once, after the loop.
    KvFontTableClear(files.fontTable);
}

TEST_F(ControlPropertiesTest, EffectRowsWholeAndByKey) {
    TypedControl *button = Place(kKvObjectTypeButton);
    EXPECT_EQ(get(button, 656), "");
    // Writing one key is enough to create the effects of a control that had none.
    EXPECT_EQ(set(button, 656, "12", "size"), "ok");
    EXPECT_EQ(get(button, 656, "size"), "12");
    EXPECT_NE(button->getBitmapEffects(), nullptr);
    EXPECT_TRUE(button->layerAttributesDirty());
    EXPECT_EQ(set(button, 656, "x", "nosuchkey").substr(0, 5), "error");
    // An empty value for the whole property removes the effects, after which the key reads as
    // empty and not as an error.
    EXPECT_EQ(set(button, 656, ""), "ok");
    EXPECT_EQ(get(button, 656, "size"), "");
}
