// The object property table and the accessors of identity, names, layer,
// number, owner, scripts and script introspection, read and set through the
// object's getProperty and setProperty.
#include "engine/objects/object_properties.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/card.h"
#include "engine/objects/card_references.h"
#include "engine/objects/control.h"
#include "engine/objects/stack.h"
#include "engine/script/tagged_value.h"
#include "tests/support/script_object_support.h"

namespace {

class TestControl : public KvControl {
public:
    explicit TestControl(uint32_t type) : m_type(type) {}
    uint32_t getType() override { return m_type; }
    const char *getTypeString() override { return KvObjectTypeGetString(m_type); }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }

private:
    uint32_t m_type;
};

// A stack "Props" with one card showing buttons 1003, 1004 and a field 1005
// above them.
class ObjectPropertiesTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        stack = new KvStack();
        stack->setNameFromCString("Props");
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        for (uint32_t type : {kKvObjectTypeButton, kKvObjectTypeButton, kKvObjectTypeField}) {
            auto *control = new TestControl(type);
            control->setId(stack->newObjectId());
            stack->appendControl(control);
            card->appendControl(control);
            controls.push_back(control);
        }
        KvExecutionContextInit(context, card, nullptr, nullptr);
    }
    void TearDown() override {
        delete stack;
        ObjectModelTest::TearDown();
    }

    // The property's text, or "error <first code>".
    std::string get(KvObject *object, KvPropertyId id, bool effective = false, const char *key = nullptr) {
        KvAuto<KvNameRef> index(key != nullptr ? TestName(key) : nullptr);
        KvTaggedValue value = KvTaggedValueNone();
        context.status = kKvEngineStatusNormal;
        g_executionErrors->clear();
        if (!object->getProperty(context, 0, id, index, effective, value)) {
            KvTaggedValueRelease(value);
            return "error " + firstErrorCode();
        }
        KvAutoValue made;
        if (!context.makeValueFromTaggedValue(value.kind, value.slot, made.OutRef()))
            return "<not made>";
        return TextOf(made);
    }

    // "ok", or "error <first code>".
    std::string set(KvObject *object, KvPropertyId id, const char *text, bool effective = false) {
        KvAutoString string(TestString(text));
        KvTaggedValue value = KvTaggedValueNone();
        KvTaggedValueSetFromValueRef(value, KvValueRetain(string));
        context.status = kKvEngineStatusNormal;
        g_executionErrors->clear();
        bool stored = object->setProperty(context, 0, id, nullptr, effective, value);
        KvTaggedValueRelease(value);
        return stored ? "ok" : "error " + firstErrorCode();
    }

    // The number of objects "zorbehavioruses" lists.
    uint32_t usesOf(KvObject *object) {
        KvTaggedValue value = KvTaggedValueNone();
        EXPECT_TRUE(object->getProperty(context, 0, kKvPropertyIdBehaviorUses, nullptr, false, value));
        uint32_t count = value.kind == kKvTaggedValueKindArray
                             ? KvArrayGetCount(static_cast<KvArrayRef>(value.slot.valueRef))
                             : 99;
        KvTaggedValueRelease(value);
        return count;
    }

    std::string firstErrorCode() {
        std::string all = executionErrors();
        return all.substr(0, all.find(','));
    }

    // The control ids in layer order.
    std::vector<uint32_t> layerIds() {
        std::vector<uint32_t> ids;
        KvCardObjectRef *head = card->getReferences();
        for (KvCardObjectRef *entry = head; entry != nullptr; entry = entry->next() == head ? nullptr : entry->next())
            ids.push_back(entry->getId());
        return ids;
    }

    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    std::vector<TestControl *> controls;
    KvExecutionContext context{};
};

TEST(ObjectPropertyTable, HasOneRowPerIdAndForm) {
    const KvPropertyTable &table = kKvObjectPropertyTable;
    EXPECT_EQ(table.count, 157u);
    EXPECT_EQ(table.parent, nullptr);
    std::set<KvPropertyId> ids;
    std::set<std::tuple<KvPropertyId, bool, bool, bool>> forms;
    for (uint32_t i = 0; i < table.count; i++) {
        const KvPropertyInfo &row = table.rows[i];
        ids.insert(row.id);
        EXPECT_TRUE(forms.insert({row.id, row.effective, row.hasEffective, row.arrayKeyed}).second) << row.id;
        EXPECT_EQ(row.chunkMode, 0u) << row.id;
    }
    EXPECT_EQ(ids.size(), 100u);
}

TEST(ObjectPropertyTable, ReadOnlyRowsHaveNoSetter) {
    // id, effective form, keyed form.
    const std::tuple<KvPropertyId, bool, bool> readOnly[] = {
        {223, false, false}, {224, false, false}, {218, false, false}, {219, false, false}, {220, false, false},
        {226, false, false}, {357, false, false}, {360, false, false}, {742, false, false}, {615, false, false},
        {615, true, false},  {653, false, false}, {653, false, true},  {744, false, false}, {745, false, false},
    };
    for (const auto &[id, effective, keyed] : readOnly) {
        const KvPropertyInfo *row = KvPropertyTableLookup(&kKvObjectPropertyTable, id, effective, keyed, 0);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->setter, nullptr) << id;
    }
    EXPECT_EQ(KvPropertyTableLookup(&kKvObjectPropertyTable, 615, false, true, 0), nullptr);
}

TEST_F(ObjectPropertiesTest, IdentityFormsRead) {
    TestControl *button = controls[0];
    button->setNameFromCString("OK");
    EXPECT_EQ(get(button, kKvPropertyIdId), "1003");
    EXPECT_EQ(get(button, kKvPropertyIdShortId), "1003");
    EXPECT_EQ(get(button, kKvPropertyIdName), "button \"OK\"");
    EXPECT_EQ(get(button, kKvPropertyIdShortName), "OK");
    EXPECT_EQ(get(button, kKvPropertyIdAbbreviatedId), "button id 1003");
    EXPECT_EQ(get(card, kKvPropertyIdShortName), "card id 1002");
    EXPECT_EQ(get(stack, kKvPropertyIdShortName), "Props");
}

TEST_F(ObjectPropertiesTest, ReadOnlyPropertiesAndUnknownOnesFail) {
    EXPECT_EQ(set(controls[0], kKvPropertyIdNumber, "4"), "error 361");
    EXPECT_EQ(set(controls[0], kKvPropertyIdLongId, "4"), "error 361");
    EXPECT_EQ(set(controls[0], kKvPropertyIdScriptStatus, "compiled"), "error 361");
    EXPECT_EQ(get(controls[0], 748), "error 348");
    EXPECT_EQ(get(controls[0], kKvPropertyIdAvailableHandlers, false, "M,x"), "error 348");
}

TEST_F(ObjectPropertiesTest, SettingTheIdKeepsTheStackConsistent) {
    TestControl *button = controls[0];
    // No change for 0 or the current id.
    EXPECT_EQ(set(button, kKvPropertyIdId, "0"), "ok");
    EXPECT_EQ(set(button, kKvPropertyIdShortId, "1003"), "ok");
    EXPECT_EQ(button->getId(), 1003u);
    // A lower id a card or control holds is refused.
    EXPECT_EQ(set(button, kKvPropertyIdId, "1002"), "error 257");
    EXPECT_EQ(set(button, kKvPropertyIdId, "1004"), "error 257");
    EXPECT_EQ(button->getId(), 1003u);
    // Above the counter it raises the counter, and the card follows.
    EXPECT_EQ(set(button, kKvPropertyIdShortId, "2000"), "ok");
    EXPECT_EQ(button->getId(), 2000u);
    EXPECT_EQ(stack->getId(), 2000u);
    EXPECT_EQ(layerIds(), (std::vector<uint32_t>{2000, 1004, 1005}));
    EXPECT_EQ(stack->newObjectId(), 2001u);
    // A free lower id is taken as it is.
    EXPECT_EQ(set(button, kKvPropertyIdId, "1500"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdId), "1500");
    EXPECT_EQ(stack->getId(), 2001u);
}

TEST_F(ObjectPropertiesTest, NamesAndAltIds) {
    TestControl *button = controls[1];
    EXPECT_EQ(set(button, kKvPropertyIdName, "two\nlines"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdShortName), "two_lines");
    EXPECT_EQ(set(button, kKvPropertyIdName, ""), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdShortName), "button id 1004");
    EXPECT_EQ(set(button, kKvPropertyIdAbbreviatedName, "x"), "error 361");

    EXPECT_EQ(set(button, kKvPropertyIdAltId, "65537"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdAltId), "1");
}

TEST_F(ObjectPropertiesTest, LayerAndNumberCountOnTheCard) {
    EXPECT_EQ(get(controls[0], kKvPropertyIdLayer), "1");
    EXPECT_EQ(get(controls[2], kKvPropertyIdLayer), "3");
    // Buttons count among buttons; the field among fields.
    EXPECT_EQ(get(controls[1], kKvPropertyIdNumber), "2");
    EXPECT_EQ(get(controls[2], kKvPropertyIdNumber), "1");
    EXPECT_EQ(get(card, kKvPropertyIdNumber), "1");

    struct Move {
        int control;
        const char *layer;
        std::vector<uint32_t> order;
    };
    const Move moves[] = {
        {0, "3", {1004, 1005, 1003}},      {0, "1", {1003, 1004, 1005}},      {1, "top", {1003, 1005, 1004}},
        {1, "bottom", {1004, 1003, 1005}}, {2, "2", {1004, 1005, 1003}},      {0, "99", {1004, 1005, 1003}},
    };
    for (const Move &move : moves) {
        EXPECT_EQ(set(controls[size_t(move.control)], kKvPropertyIdLayer, move.layer), "ok") << move.layer;
        EXPECT_EQ(layerIds(), move.order) << move.layer;
    }
    EXPECT_EQ(get(controls[0], kKvPropertyIdLayer), "3");
    EXPECT_EQ(set(controls[0], kKvPropertyIdLayer, "upwards"), "error 349");
    // A card's layer is its number in the stack: the only card stays first.
    EXPECT_EQ(set(card, kKvPropertyIdLayer, "2"), "ok");
    EXPECT_EQ(get(card, kKvPropertyIdNumber), "1");
}

TEST_F(ObjectPropertiesTest, OwnerForms) {
    EXPECT_EQ(get(controls[0], kKvPropertyIdShortOwner), "card id 1002");
    EXPECT_EQ(get(card, kKvPropertyIdOwner), "stack \"Props\"");
    // A main stack has no owner.
    EXPECT_EQ(get(stack, kKvPropertyIdOwner), "");
    EXPECT_EQ(get(stack, kKvPropertyIdLongOwner), "");
}

TEST_F(ObjectPropertiesTest, ScriptsAreStoredWithALineEndAndCompiled) {
    TestControl *button = controls[0];
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "compiled");
    EXPECT_EQ(set(button, kKvPropertyIdScript, "on mouseUp\nend mouseUp"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdScript), "on mouseUp\nend mouseUp\n");
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "compiled");
    EXPECT_NE(button->getHandlers(), nullptr);

    // A script with errors is stored; the result holds the error list.
    EXPECT_EQ(set(button, kKvPropertyIdScript, "on mouseUp\n"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdScript), "on mouseUp\n");
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "error");
    EXPECT_NE(TextOf(KvEngineResultGet()), "");
    EXPECT_TRUE(g_parseErrors->isEmpty());

    EXPECT_EQ(set(button, kKvPropertyIdScript, ""), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdScript), "");
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "compiled");
    EXPECT_EQ(button->getHandlers(), nullptr);
}

TEST_F(ObjectPropertiesTest, TemplateScriptsStayUncompiled) {
    TestControl templateButton(kKvObjectTypeButton);
    EXPECT_EQ(set(&templateButton, kKvPropertyIdScript, "on mouseUp\nend mouseUp\n"), "ok");
    EXPECT_EQ(get(&templateButton, kKvPropertyIdScriptStatus), "uncompiled");
}

TEST_F(ObjectPropertiesTest, ARunningScriptCannotBeReplaced) {
    TestControl *button = controls[0];
    EXPECT_EQ(set(button, kKvPropertyIdScript, "on a\nend a"), "ok");
    button->addBusy(1);
    EXPECT_EQ(set(button, kKvPropertyIdScript, "on b\nend b"), "error 360");
    button->addBusy(-1);
    EXPECT_EQ(get(button, kKvPropertyIdScript), "on a\nend a\n");
}

TEST_F(ObjectPropertiesTest, IntrospectionOfHandlersAndVariables) {
    TestControl *button = controls[0];
    EXPECT_EQ(get(button, kKvPropertyIdAvailableHandlers), "");
    EXPECT_EQ(set(button, kKvPropertyIdScript,
                  "local sCount\nglobal gShared, gBoth\non mouseUp pWhich\n  local tSeen\n  global gBoth, gMine\nend "
                  "mouseUp\nfunction double x\n  return x\nend double\nprivate command hidden\nend hidden"),
              "ok");
    std::string handlers = get(button, kKvPropertyIdAvailableHandlers);
    EXPECT_NE(handlers.find("M mouseUp 3 6"), std::string::npos) << handlers;
    EXPECT_NE(handlers.find("F double 7 9"), std::string::npos) << handlers;
    EXPECT_NE(handlers.find("PM hidden 10 11"), std::string::npos) << handlers;
    // The effective form covers the card and the stack too, without their
    // private handlers.
    EXPECT_EQ(set(card, kKvPropertyIdScript, "private command onCard\nend onCard\non openCard\nend openCard"), "ok");
    std::string path = get(button, kKvPropertyIdAvailableHandlers, true);
    EXPECT_NE(path.find("PM hidden"), std::string::npos) << path;
    EXPECT_NE(path.find("M openCard"), std::string::npos) << path;
    EXPECT_EQ(path.find("onCard"), std::string::npos) << path;

    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables, false, "M,mouseUp"),
              "pWhich\nit,tSeen\nsCount\ngBoth,gMine,gShared");
    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables, false, "M mouseUp"), "");
    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables, false, "F,nothing"), "");
    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables), "sCount\ngShared,gBoth");
}

TEST_F(ObjectPropertiesTest, AppearanceFlagsAndBytes) {
    TestControl *button = controls[0];
    struct Case {
        KvPropertyId set;
        const char *value;
        KvPropertyId read;
        const char *expected;
    };
    const Case cases[] = {
        {520, "150", 520, "100"},    {520, "30", 520, "30"},      {275, "300", 286, "44"},
        {151, "3", 275, "3"},        {266, "5", 267, "5"},        {266, "5", 266, "true"},
        {266, "false", 266, "false"}, {272, "true", 273, "false"}, {273, "true", 272, "false"},
        {262, "false", 261, "true"}, {261, "false", 262, "true"}, {227, "false", 227, "false"},
        {283, "false", 263, "false"}, {268, "true", 268, "true"},  {316, "true", 316, "true"},
        {462, "false", 462, "false"}, {292, "srcCopy", 292, "srcCopy"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(set(button, c.set, c.value), "ok") << c.set << " " << c.value;
        EXPECT_EQ(get(button, c.read), c.expected) << c.set << " " << c.value;
    }
    EXPECT_EQ(set(button, 266, "sideways"), "error 352");
    // Inherited states read through the owners.
    EXPECT_EQ(get(button, 740, true), "native");
    EXPECT_EQ(get(controls[1], 316, true), "false");
    EXPECT_EQ(set(card, 316, "true"), "ok");
    EXPECT_EQ(get(controls[1], 316, false), "false");
    EXPECT_EQ(get(controls[1], 316, true), "true");
    // Traversal off takes the focus mark away.
    button->changeState(kKvObjectStateFocused, kKvObjectStateFocused);
    EXPECT_EQ(set(button, 461, "false"), "ok");
    EXPECT_FALSE(button->getStateFlag(kKvObjectStateFocused));
}

TEST_F(ObjectPropertiesTest, ListsOfIdsAndShortNamesWalkTheCircleOnce) {
    controls[1]->setNameFromCString("middle");
    uint32_t count = 9;
    uint32_t *ids = nullptr;
    ASSERT_TRUE(KvObjectCollectIds(context, stack->getControls(), true, 0, count, ids));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{1003, 1004, 1005}));
    delete[] ids;

    KvStringRef *names = nullptr;
    ASSERT_TRUE(KvObjectCollectShortNames(context, stack->getControls(), true, 0, count, names));
    ASSERT_EQ(count, 3u);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < count; i++) {
        texts.push_back(TextOf(names[i]));
        KvValueRelease(names[i]);
    }
    delete[] names;
    EXPECT_EQ(texts, (std::vector<std::string>{"button id 1003", "middle", "field id 1005"}));

    ASSERT_TRUE(KvObjectCollectIds(context, nullptr, true, 0, count, ids));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
}

TEST_F(ObjectPropertiesTest, BehaviourOfNoObjectIsEmpty) {
    EXPECT_EQ(get(controls[0], kKvPropertyIdBehavior), "");
    EXPECT_EQ(get(controls[0], kKvPropertyIdBehaviorUses), "");
}

TEST_F(ObjectPropertiesTest, BehavioursAreButtonsOrStacksWithoutCycles) {
    KvObjectHandleAssign(g_defaultStack, stack);
    TestControl *user = controls[0];
    TestControl *behaviour = controls[1];
    EXPECT_EQ(set(user, kKvPropertyIdBehavior, "button id 1004"), "ok");
    EXPECT_EQ(get(user, kKvPropertyIdBehavior), "button id 1004 of stack \"Props\"");
    EXPECT_EQ(user->getParentScript(), behaviour);
    // The same behaviour again keeps the use.
    KvParentScriptUse *use = user->getParentScriptUse();
    EXPECT_EQ(set(user, kKvPropertyIdBehavior, "button id 1004"), "ok");
    EXPECT_EQ(user->getParentScriptUse(), use);

    const std::pair<const char *, const char *> refused[] = {
        {"field 1", "error 673"},          // neither a button nor a stack
        {"button id 77", "error 673"},     // no such object
        {"button id", "error 673"},        // does not parse
        {"button 1 of if", "error 673"},   // does not parse to the end
    };
    for (const auto &[text, result] : refused)
        EXPECT_EQ(set(behaviour, kKvPropertyIdBehavior, text), result) << text;
    // The behaviour's behaviour may not lead back to its user or itself.
    EXPECT_EQ(set(behaviour, kKvPropertyIdBehavior, "button id 1003"), "error 678");
    EXPECT_EQ(set(behaviour, kKvPropertyIdBehavior, "button id 1004"), "error 678");
    EXPECT_EQ(set(behaviour, kKvPropertyIdBehavior, "stack \"Props\""), "ok");
    EXPECT_EQ(get(behaviour, kKvPropertyIdBehavior), "stack \"Props\"");
    EXPECT_EQ(usesOf(behaviour), 1u);
    EXPECT_EQ(usesOf(user), 0u);

    EXPECT_EQ(set(user, kKvPropertyIdBehavior, ""), "ok");
    EXPECT_EQ(get(user, kKvPropertyIdBehavior), "");
    EXPECT_EQ(user->getParentScriptUse(), nullptr);
}

} // namespace
