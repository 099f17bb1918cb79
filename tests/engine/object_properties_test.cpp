// The object property table and the accessors of identity, names, layer,
// number, owner, scripts and script introspection, read and set through the
// object's getProperty and setProperty.
#include "engine/objects/model/object_properties.h"

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_properties.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/exec/interface_custom_types.h"
#include "foundation/kv_array.h"
#include "engine/script/core/tagged_value.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_test_support.h"

namespace {

// The type is chosen at construction, so one class serves for buttons and fields. Visitors are
// sent to onButton whatever the type is.
class TestControl : public KvControl {
public:
    explicit TestControl(uint32_t type) : m_type(type) {}
    uint32_t getType() override { return m_type; }
    const char *getTypeString() override { return KvObjectTypeGetString(m_type); }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
    // Lets a test choose the margin by which the effective rectangle exceeds the plain one.
    uint32_t getTransientOutset() override { return outset; }
    // Counts the call and then passes it on, so the focus is really given up as well.
    void focusOut() override {
        focusOuts++;
        KvControl::focusOut();
    }

    uint32_t outset = 0;
    uint32_t focusOuts = 0;

private:
    uint32_t m_type;
};

// A stack "Props" with one card showing buttons 1003, 1004 and a field 1005
// above them.
class ObjectPropertiesTest : public ObjectModelTest {
protected:
    // The stack hands out ids in order: the card has 1002 and the controls get 1003 to 1005. A
    // control receives its id before it joins the card, and the tests later expect the card's
    // references to carry the same ids. The vector keeps bare pointers, which become invalid once
    // the stack is deleted.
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
        // The stack goes before the base teardown, while the object model that it relies on still
        // exists.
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
        // The retain gives the tagged value a reference of its own, which the release below drops,
        // while the holder keeps and releases its own. The result tells whether setProperty
        // accepted the text; what was stored is checked by reading it back.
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
        // 99 stands for a value that is not an array, so a wrong kind can't pass for an empty
        // list.
        uint32_t count = value.kind == kKvTaggedValueKindArray
                             ? KvArrayGetCount(static_cast<KvArrayRef>(value.slot.valueRef))
                             : 99;
        KvTaggedValueRelease(value);
        return count;
    }

    std::string firstErrorCode() {
        std::string all = executionErrors();
        // With a single entry and no comma, find returns npos and the whole text is kept.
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
    // The table has more rows than ids because one id may have a plain, an effective and a keyed
    // form. The set of forms rejects a repeated combination, which would make a lookup ambiguous.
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
        // The row must exist even though it has no setter: a missing row is a different error from
        // a property that can't be set.
        const KvPropertyInfo *row = KvPropertyTableLookup(&kKvObjectPropertyTable, id, effective, keyed, 0);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->setter, nullptr) << id;
    }
    // Property 615 has a plain and an effective form but no keyed one, and the lookup does not
    // fall back to another form.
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
    // The card has no name, so even its short name falls back to the id form.
    EXPECT_EQ(get(card, kKvPropertyIdShortName), "card id 1002");
    EXPECT_EQ(get(stack, kKvPropertyIdShortName), "Props");
}

TEST_F(ObjectPropertiesTest, ReadOnlyPropertiesAndUnknownOnesFail) {
    // Setting a property that has no setter gives 361. Reading an id that is not in the table
    // gives 348, and so does a key on a property without a keyed form.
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
    // The card's references store ids of their own, so they have to follow the change or the card
    // would look for a control 1003 that no longer exists.
    EXPECT_EQ(layerIds(), (std::vector<uint32_t>{2000, 1004, 1005}));
    // This call moves the counter to 2001. Taking the free id 1500 afterwards must leave it there,
    // as the last check shows.
    EXPECT_EQ(stack->newObjectId(), 2001u);
    // A free lower id is taken as it is.
    EXPECT_EQ(set(button, kKvPropertyIdId, "1500"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdId), "1500");
    EXPECT_EQ(stack->getId(), 2001u);
}

TEST_F(ObjectPropertiesTest, NamesAndAltIds) {
    TestControl *button = controls[1];
    // A line end in a name is replaced by an underscore. An empty name removes the name, so the
    // short name falls back to the id form.
    EXPECT_EQ(set(button, kKvPropertyIdName, "two\nlines"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdShortName), "two_lines");
    EXPECT_EQ(set(button, kKvPropertyIdName, ""), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdShortName), "button id 1004");
    EXPECT_EQ(set(button, kKvPropertyIdAbbreviatedName, "x"), "error 361");

    // The value keeps its low 16 bits: 65537 - 65536 = 1.
    EXPECT_EQ(set(button, kKvPropertyIdAltId, "65537"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdAltId), "1");
}

TEST_F(ObjectPropertiesTest, LayerAndNumberCountOnTheCard) {
    // Layers count from 1 across all controls of the card, while numbers count among controls of
    // the same type. The field is thus at layer 3 but has number 1.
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
    // The moves build on one another, each starting from the order that the one before left.
    // Moving the first control to layer 3 gives 1004, 1005, 1003, and moving it to layer 1
    // restores the start. A layer beyond the last, such as 99, means the top.
    const Move moves[] = {
        {0, "3", {1004, 1005, 1003}},      {0, "1", {1003, 1004, 1005}},      {1, "top", {1003, 1005, 1004}},
        {1, "bottom", {1004, 1003, 1005}}, {2, "2", {1004, 1005, 1003}},      {0, "99", {1004, 1005, 1003}},
    };
    // Only an open card relayers its controls.
    EXPECT_EQ(set(controls[0], kKvPropertyIdLayer, "3"), "error 345");
    card->open();
    for (const Move &move : moves) {
        EXPECT_EQ(set(controls[size_t(move.control)], kKvPropertyIdLayer, move.layer), "ok") << move.layer;
        EXPECT_EQ(layerIds(), move.order) << move.layer;
    }
    EXPECT_EQ(get(controls[0], kKvPropertyIdLayer), "3");
    EXPECT_EQ(set(controls[0], kKvPropertyIdLayer, "upwards"), "error 349");
    // A card's layer is its number in the stack: the only card stays first.
    EXPECT_EQ(set(card, kKvPropertyIdLayer, "2"), "ok");
    EXPECT_EQ(get(card, kKvPropertyIdNumber), "1");
    // The close balances the open above before the fixture deletes the stack.
    card->close();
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
    // A missing line end is added when the script is stored. The script set further down already
    // ends in one and is not given a second.
    EXPECT_EQ(get(button, kKvPropertyIdScript), "on mouseUp\nend mouseUp\n");
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "compiled");
    EXPECT_NE(button->getHandlers(), nullptr);

    // A script with errors is stored; the result holds the error list.
    EXPECT_EQ(set(button, kKvPropertyIdScript, "on mouseUp\n"), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdScript), "on mouseUp\n");
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "error");
    EXPECT_NE(TextOf(KvEngineResultGet()), "");
    // The parse errors have been moved to the result, so the shared list is empty again for the
    // next compile.
    EXPECT_TRUE(g_parseErrors->isEmpty());

    // An empty script stays empty, without an added line end, and drops the handlers of the script
    // before it. It counts as compiled.
    EXPECT_EQ(set(button, kKvPropertyIdScript, ""), "ok");
    EXPECT_EQ(get(button, kKvPropertyIdScript), "");
    EXPECT_EQ(get(button, kKvPropertyIdScriptStatus), "compiled");
    EXPECT_EQ(button->getHandlers(), nullptr);
}

TEST_F(ObjectPropertiesTest, TemplateScriptsStayUncompiled) {
    // The button has no owner, which makes it a template: its script is stored but not compiled.
    TestControl templateButton(kKvObjectTypeButton);
    EXPECT_EQ(set(&templateButton, kKvPropertyIdScript, "on mouseUp\nend mouseUp\n"), "ok");
    EXPECT_EQ(get(&templateButton, kKvPropertyIdScriptStatus), "uncompiled");
}

TEST_F(ObjectPropertiesTest, ARunningScriptCannotBeReplaced) {
    TestControl *button = controls[0];
    EXPECT_EQ(set(button, kKvPropertyIdScript, "on a\nend a"), "ok");
    // The busy count stands in for a running handler. While it is above zero the script can't be
    // replaced and the old text stays. The count has to be lowered again by the same amount.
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
    // The button's own private handler stays in the effective list, since the button itself can
    // call it. The private handler of the card is left out.
    std::string path = get(button, kKvPropertyIdAvailableHandlers, true);
    EXPECT_NE(path.find("PM hidden"), std::string::npos) << path;
    EXPECT_NE(path.find("M openCard"), std::string::npos) << path;
    EXPECT_EQ(path.find("onCard"), std::string::npos) << path;

    // The four lines hold the parameters, the handler's local variables with "it" first, the
    // script's local variables and the globals. Globals that the handler declares come before
    // those of the script, and gBoth, which both declare, appears once.
    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables, false, "M,mouseUp"),
              "pWhich\nit,tSeen\nsCount\ngBoth,gMine,gShared");
    // The key needs a comma between the kind and the name. A key without one, or one that names an
    // unknown handler, gives empty text and not an error.
    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables, false, "M mouseUp"), "");
    EXPECT_EQ(get(button, kKvPropertyIdAvailableVariables, false, "F,nothing"), "");
    // Without a key the list covers the script level alone, in the order of declaration.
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
    // Where the two ids of a row differ, they are two views of one state. 272 and 273 are
    // opposites, and so are 261 and 262. 266 and 267 share a value that reads as "true" through
    // one and as 5 through the other. Values past the range differ in treatment: 150 stops at 100
    // for property 520, while 300 keeps its low byte, 300 - 256 = 44. The rows run on the same
    // button, so a value stays until a later row changes it.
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
    // Property 266 takes a number or a boolean, and this text is neither.
    EXPECT_EQ(set(button, 266, "sideways"), "error 352");
    // Inherited states read through the owners.
    EXPECT_EQ(get(button, 740, true), "native");
    EXPECT_EQ(get(controls[1], 316, true), "false");
    // Setting the card leaves the control's own value at false and changes only the effective one,
    // which takes the owner's state into account.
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
    // The odd starting count shows that the call sets it. The ids come in an array made with
    // new[], which the caller deletes.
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
        // Names need two steps: a release for each string and then the delete of the array that
        // held them.
        KvValueRelease(names[i]);
    }
    delete[] names;
    EXPECT_EQ(texts, (std::vector<std::string>{"button id 1003", "middle", "field id 1005"}));

    // An empty list succeeds with a count of 0 and a null pointer. Both replace what the earlier
    // calls left in these variables, so nothing has to be deleted.
    ASSERT_TRUE(KvObjectCollectIds(context, nullptr, true, 0, count, ids));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
}

TEST_F(ObjectPropertiesTest, BehaviourOfNoObjectIsEmpty) {
    EXPECT_EQ(get(controls[0], kKvPropertyIdBehavior), "");
    EXPECT_EQ(get(controls[0], kKvPropertyIdBehaviorUses), "");
}

TEST_F(ObjectPropertiesTest, BehavioursAreButtonsOrStacksWithoutCycles) {
    // The references below, such as "button id 1004", name no stack, so a default stack has to be
    // there for them to be found.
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
    // Uses are counted on the object that serves as the behaviour: 1004 is used by one object and
    // 1003 by none.
    EXPECT_EQ(usesOf(behaviour), 1u);
    EXPECT_EQ(usesOf(user), 0u);

    // Empty text removes the behaviour, and the use goes with it.
    EXPECT_EQ(set(user, kKvPropertyIdBehavior, ""), "ok");
    EXPECT_EQ(get(user, kKvPropertyIdBehavior), "");
    EXPECT_EQ(user->getParentScriptUse(), nullptr);
}

} // namespace

// --- colours, text attributes, geometry and the properties array ---------------

TEST_F(ObjectPropertiesTest, ColoursInheritWhilePlainOnesStayEmpty) {
    TestControl *button = controls[0];
    // The card's colour reaches the button through the effective form alone. As a number, red is
    // 255 * 65536 = 16711680. The plain numeric form gives 0 where the plain name gives empty
    // text, so 0 doesn't tell black from unset.
    EXPECT_EQ(set(card, 240, "red"), "ok");
    EXPECT_EQ(get(button, 240), "");
    EXPECT_EQ(get(button, 240, true), "red");
    EXPECT_EQ(get(button, 232, true), "16711680");
    EXPECT_EQ(get(button, 232), "0");
    // Without any owner setting a colour: black, or white for the background
    // and hilite.
    EXPECT_EQ(get(button, 239, true), "black");
    EXPECT_EQ(get(button, 241, true), "white");
    // Pixels keep the pattern; colours and patterns replace each other.
    EXPECT_EQ(set(button, 248, "5"), "ok");
    // 16744448 is 0xFF8000, which reads as 255,128,0.
    EXPECT_EQ(set(button, 231, "16744448"), "ok");
    EXPECT_EQ(get(button, 248), "5");
    EXPECT_EQ(get(button, 239), "255,128,0");
    KvColor color;
    KvStringRef name;
    ASSERT_TRUE(button->getColor(0, color, name));
    EXPECT_EQ(color.red, 65535);
    // Channels are held in 16 bits, each byte being multiplied by 257: 128 becomes 32896 and 255
    // becomes 65535.
    EXPECT_EQ(color.green, 32896);
    EXPECT_EQ(color.blue, 0);
    uint32_t stored = 0;
    ASSERT_TRUE(button->getPatternId(0, stored));
    // The pattern set as 5 is held as 141, which is 136 higher, and reading the property takes the
    // difference off again. Code that uses the stored id directly has to allow for that.
    EXPECT_EQ(stored, 141u);
    // Setting the colour by name drops the pattern, unlike the numeric form above, which kept it.
    EXPECT_EQ(set(button, 239, "blue"), "ok");
    EXPECT_EQ(get(button, 248), "");
    EXPECT_EQ(set(button, 249, "1003"), "ok");
    EXPECT_EQ(get(button, 249), "1003");
    EXPECT_EQ(get(button, 240), "");
    // The sibling does not see the pattern of the button: values come from owners, so it sees one
    // only after the card has been given a pattern.
    EXPECT_EQ(get(controls[1], 249, true), "");
    EXPECT_EQ(set(card, 249, "9"), "ok");
    EXPECT_EQ(get(controls[1], 249, true), "9");
    // The value written through 279 is read through 248, while 279 itself reads empty. Property
    // 291 accepts a value and keeps nothing.
    EXPECT_EQ(set(button, 279, "12"), "ok");
    EXPECT_EQ(get(button, 248) + "|" + get(button, 279), "12|");
    EXPECT_EQ(set(button, 291, "anything"), "ok");
    EXPECT_EQ(get(button, 291), "");
}

TEST_F(ObjectPropertiesTest, TextAttributesInheritAndStyleNamesTestOneAttribute) {
    TestControl *button = controls[0];
    EXPECT_EQ(set(card, 661, "italic"), "ok");
    EXPECT_EQ(set(card, 300, "20"), "ok");
    EXPECT_EQ(set(button, 300, "10"), "ok");
    EXPECT_EQ(get(button, 661) + "|" + get(button, 661, true), "|italic");
    EXPECT_EQ(get(controls[1], 300) + "|" + get(controls[1], 300, true), "|20");
    // Setting 300 afterwards discards the 40 given to 299. The effective value is then worked out
    // from the new size: 12 * 4 / 3 = 16.
    EXPECT_EQ(set(button, 299, "40"), "ok");
    EXPECT_EQ(set(button, 300, "12"), "ok");
    EXPECT_EQ(get(button, 299) + "|" + get(button, 299, true), "|16");
    // The part from the comma on does not come back when the property is read.
    EXPECT_EQ(set(button, 298, "Courier,Bold"), "ok");
    EXPECT_EQ(get(button, 298), "Courier");
    EXPECT_EQ(set(button, 661, "bold,italic"), "ok");
    // Style names ignore letter case. A known style that is not set reads false, while an unknown
    // one is an error.
    EXPECT_EQ(get(button, 661, false, "BOLD"), "true");
    EXPECT_EQ(get(button, 661, false, "condensed"), "false");
    // The set helper passes no key, so this keyed write is spelled out. Turning bold off must
    // leave italic in place.
    KvAuto<KvNameRef> bold(TestName("bold"));
    KvTaggedValue no = KvTaggedValueNone();
    KvTaggedValueSetFromValueRef(no, KvValueRetain(kKvFalseString));
    EXPECT_TRUE(button->setProperty(context, 0, 661, bold, false, no));
    KvTaggedValueRelease(no);
    EXPECT_EQ(get(button, 661), "italic");
    EXPECT_EQ(get(button, 661, false, "glowing"), "error 346");
    EXPECT_EQ(get(controls[1], 297) + "|" + get(controls[1], 611), "left|native");
    EXPECT_EQ(set(controls[1], 297, "justify"), "ok");
    EXPECT_EQ(get(controls[1], 297), "justify");
}

TEST_F(ObjectPropertiesTest, GeometryWritesBecomeOneRectangle) {
    TestControl *button = controls[0];
    struct Case {
        const char *start;
        KvPropertyId id;
        const char *value;
        bool locked;
        const char *rect;
    };
    // Rectangles read left, top, right, bottom. A new width keeps the centre: 50 around 60 gives
    // 35 to 85. With the location locked it keeps the left edge, giving 10 to 60. A width of 0
    // becomes 1. For an odd size the half is rounded down: 11 wide around 100 starts at 100 - 5 =
    // 95. Setting an edge or a corner moves the control without changing its size.
    const Case cases[] = {
        {"10,20,110,60", 274, "0", false, "59,20,60,60"},
        {"10,20,110,60", 274, "50", false, "35,20,85,60"},
        {"10,20,110,60", 274, "50", true, "10,20,60,60"},
        {"10,20,110,60", 257, "10", true, "10,20,110,30"},
        {"10,20,21,30", 259, "100,100", false, "95,95,106,105"},
        {"10,20,110,60", 265, "50", false, "-50,20,50,60"},
        {"10,20,110,60", 228, "100", false, "10,60,110,100"},
        {"10,20,110,60", 271, "300,5", false, "200,5,300,45"},
        {"10,20,110,60", 229, "0,0", false, "0,-40,100,0"},
        // Edges past the coordinate range stop at it instead of wrapping.
        {"10,20,110,60", 265, "-32768", false, "-32768,20,-32668,60"},
        {"10,20,110,60", 228, "-32760", false, "10,-32768,110,-32728"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.id) + " " + c.value);
        // The lock and the starting rectangle are set for each row, so no row depends on the one
        // before. The rectangle itself can be set while the lock is on.
        EXPECT_EQ(set(button, 260, c.locked ? "true" : "false"), "ok");
        EXPECT_EQ(set(button, 264, c.start), "ok");
        EXPECT_EQ(set(button, c.id, c.value), "ok");
        EXPECT_EQ(get(button, 264), c.rect);
    }
    // Numbers too large for the property are refused with an error, in contrast to edges that a
    // valid number pushes past the range, which stop at its end.
    EXPECT_EQ(set(button, 258, "40000"), "error 453");
    EXPECT_EQ(set(button, 274, "70000"), "error 453");
}

TEST_F(ObjectPropertiesTest, EffectiveGeometryTakesTheOutsetOff) {
    TestControl *button = controls[0];
    button->outset = 2;
    EXPECT_EQ(set(button, 264, "20,20,60,60"), "ok");
    // The effective rectangle is larger by the outset on each side, so reading adds 2 and writing
    // takes 2 off. An effective width of 60 is stored as 60 - 4 = 56.
    EXPECT_EQ(get(button, 264, true), "18,18,62,62");
    EXPECT_EQ(set(button, 264, "10,10,50,50", true), "ok");
    EXPECT_EQ(get(button, 264), "12,12,48,48");
    EXPECT_EQ(set(button, 274, "60", true), "ok");
    EXPECT_EQ(get(button, 274) + "|" + get(button, 274, true), "56|60");
    // An effective width below twice the outset leaves a width of 0, not a
    // wrapped one.
    EXPECT_EQ(set(button, 264, "10,10,12,50", true), "ok");
    EXPECT_EQ(get(button, 274), "0");
}

TEST_F(ObjectPropertiesTest, MovingAwayFromTheMouseFindsTheObjectUnderItAgain) {
    TestControl *button = controls[0];
    EXPECT_EQ(set(button, 264, "0,0,100,100"), "ok");
    // The button is open and covers the mouse at 50,50, so the move takes it away from under the
    // pointer. The mouse globals outlive the test and are put back afterwards.
    KvObjectHandleAssign(g_mouseStack, stack);
    g_mousePosition = KvPoint{50, 50};
    button->open();
    EXPECT_EQ(set(button, 264, "200,200,300,300"), "ok");
    button->close();
    KvObjectHandleClear(g_mouseStack);
    g_mousePosition = KvPoint{0, 0};
    EXPECT_EQ(get(button, 264), "200,200,300,300");
}

TEST_F(ObjectPropertiesTest, TheFocusedControlLosesTheFocusWhenHiddenOrDisabled) {
    struct Case {
        KvPropertyId id;
        const char *value;
    };
    for (const Case &c : {Case{273, "false"}, Case{272, "true"}, Case{261, "true"}, Case{262, "false"}}) {
        SCOPED_TRACE(c.id);
        TestControl *button = controls[0];
        // The case before may have left the button hidden or disabled, and such a control can't
        // take the focus. These three settings undo that first.
        EXPECT_EQ(set(button, 273, "true"), "ok");
        EXPECT_EQ(set(button, 261, "false"), "ok");
        EXPECT_EQ(set(button, 461, "true"), "ok");
        card->focusFirstControl(button);
        ASSERT_TRUE(button->getStateFlag(kKvObjectStateFocused));
        // The count adds up over the cases, so it is compared with its value just before the
        // change. The focus must be given up exactly once.
        uint32_t before = button->focusOuts;
        EXPECT_EQ(set(button, c.id, c.value), "ok");
        EXPECT_FALSE(button->getStateFlag(kKvObjectStateFocused));
        EXPECT_EQ(button->focusOuts, before + 1);
        EXPECT_EQ(card->getFocusedControl(), nullptr);
    }
    // Without the focus nothing is taken away.
    controls[1]->changeState(0, kKvObjectStateFocused);
    EXPECT_EQ(set(controls[1], 273, "false"), "ok");
    EXPECT_EQ(controls[1]->focusOuts, 0u);
}

TEST_F(ObjectPropertiesTest, ThemeStateBits) {
    TestControl *button = controls[0];
    EXPECT_EQ(set(button, 264, "0,0,100,100"), "ok");
    // The first reading of 0 is the base to which the steps below add one bit at a time.
    stack->storeCurrentCard(card);
    EXPECT_EQ(button->getThemeState(), 0u);
    KvObjectHandleAssign(g_mouseStack, stack);
    g_mousePosition = KvPoint{50, 50};
    // Bit 0x4 means that the mouse is inside the button, and 0x8 that the button is the mouse
    // control. Together they make 0xC.
    EXPECT_EQ(button->getThemeState(), 0x4u);
    KvObjectHandleAssign(g_mouseControl, button);
    EXPECT_EQ(button->getThemeState(), 0xCu);
    EXPECT_EQ(set(button, 261, "true"), "ok");
    // Disabling adds 0x1. A focused object, here the stack and not the button, adds 0x200.
    EXPECT_EQ(button->getThemeState(), 0xDu);
    KvObjectHandleAssign(g_focusedObject, stack);
    EXPECT_EQ(button->getThemeState(), 0x20Du);
    EXPECT_EQ(set(card, 740, "legacy"), "ok");
    // The top bit comes from the card's setting 740, which the button inherits.
    EXPECT_EQ(button->getThemeState(), 0x8000020Du);
    g_mousePosition = KvPoint{500, 500};
    // The two mouse bits are independent: outside the button 0x4 goes away, while 0x8 stays until
    // the mouse control changes.
    EXPECT_EQ(button->getThemeState() & 0xC, 0x8u);
    KvObjectHandleClear(g_mouseControl);
    KvObjectHandleClear(g_mouseStack);
    KvObjectHandleClear(g_focusedObject);
    g_mousePosition = KvPoint{0, 0};
    // The draw state of the theme stays its own: disabled is 1.
    KvThemeDrawInfo info;
    button->getThemeDrawInfo(info);
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.object, button);
}

TEST_F(ObjectPropertiesTest, ThePropertiesArrayCopiesALookButNotTheId) {
    TestControl *from = controls[0];
    TestControl *to = controls[1];
    EXPECT_EQ(set(from, 240, "red"), "ok");
    EXPECT_EQ(set(from, 264, "10,10,50,30"), "ok");
    EXPECT_EQ(set(from, 300, "18"), "ok");
    KvTaggedValue value = KvTaggedValueNone();
    // Property 365 gives the look as an array of property names and values, which is then set on
    // another control as it is.
    ASSERT_TRUE(from->getProperty(context, 0, 365, nullptr, false, value));
    ASSERT_EQ(value.kind, kKvTaggedValueKindArray);
    KvArrayRef array = static_cast<KvArrayRef>(value.slot.valueRef);
    // The button's keys that a plain control answers; "id" is read too.
    KvValueRef name = nullptr;
    for (const char *key : {"rect", "backColor", "textSize", "id", "margins", "layerMode", "lockLoc"})
        EXPECT_TRUE(KvArrayFetchValue(array, false, KvNAME(key), name)) << key;
    // Keys that a plain control doesn't answer are left out and do not make the read fail. An
    // unset name is present as empty text.
    EXPECT_FALSE(KvArrayFetchValue(array, false, KvNAME("accelKey"), name));
    ASSERT_TRUE(KvArrayFetchValue(array, false, KvNAME("name"), name));
    EXPECT_EQ(TextOf(name), "");
    EXPECT_TRUE(to->setProperty(context, 0, 365, nullptr, false, value));
    KvTaggedValueRelease(value);
    EXPECT_EQ(get(to, 240) + "|" + get(to, 264) + "|" + get(to, 300), "red|10,10,50,30|18");
    // The array does contain the id, but setting it must skip that key, or two controls would
    // share one id.
    EXPECT_NE(to->getId(), from->getId());
}

TEST_F(ObjectPropertiesTest, ThePropertiesArrayAppliesThePriorityListFirst) {
    TestControl *button = controls[0];
    EXPECT_EQ(set(button, 264, "0,0,100,100"), "ok");
    // Listed in the opposite order: lockLoc, then rect, then width apply
    // first, so the width keeps the new left edge.
    KvAutoArray array;
    ASSERT_TRUE(KvArrayCreateMutable(array.OutRef()));
    auto put = [&](const char *key, const char *text) {
        KvAutoString string(TestString(text));
        ASSERT_TRUE(KvArrayStoreValue(array, false, KvNAME(key), string));
    };
    put("width", "40");
    put("rect", "10,10,110,50");
    put("lockLoc", "true");
    put("number", "5");
    put("put", "x");
    put("notAProperty", "x");
    put("id", "4444");
    put("textSize", "oops");
    put("forecolor", "blue");
    // The lock goes first, so the width keeps the left edge, and rect goes before width, so it
    // can't overwrite it: 10,10,110,50 with a width of 40 ends as 10,10,50,50. Without the lock
    // the width would be centred on 60 and give 40 to 80. The text size that doesn't parse is
    // passed over and stays unset.
    button->setPropertiesArray(context, 0, array);
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_EQ(get(button, 264), "10,10,50,50");
    EXPECT_EQ(get(button, 239), "blue");
    EXPECT_NE(button->getId(), 4444u);
    EXPECT_EQ(get(button, 300), "");
    // Read-only keys and failures add nothing to the error list.
    EXPECT_EQ(executionErrors(), "");
}

TEST_F(ObjectPropertiesTest, CardGeometryIsReadOnly) {
    for (KvPropertyId id : {264u, 274u, 257u, 258u, 265u, 269u, 228u, 270u, 271u, 229u, 230u}) {
        SCOPED_TRACE(id);
        // "1" is no valid rectangle or point, yet the error is the one for a missing setter, so
        // the value is not looked at first. Both the plain and the effective form are read-only.
        EXPECT_EQ(set(card, id, "1"), "error 361");
        EXPECT_EQ(set(card, id, "1", true), "error 361");
        EXPECT_NE(get(card, id).substr(0, 5), "error");
    }
}

class SetterRedrawTest : public StackFixture {};

TEST_F(SetterRedrawTest, CardAndStackSettersRedrawTheWindow) {
    std::unique_ptr<KvStack> stack(makeStack("Redrawn"));
    // The stack needs a size and has to be open, because the test looks at the update region of
    // its window.
    stack->setRequestedStackRect(KvRectangle{0, 0, 100, 100});
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    KvObject *card = stack->getCurrentCard();
    KvExecutionContext context{};
    KvExecutionContextInit(context, card, nullptr, nullptr);
    struct Case {
        KvPropertyId id;
        const char *value;
    };
    const Case cases[] = {{240, "red"}, {232, "255"}, {249, "3"}, {298, "Times"}, {300, "20"},
                          {661, "bold"}, {299, "30"}, {740, "legacy"}};
    for (KvObject *object : {card, static_cast<KvObject *>(stack.get())}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(object->getType()) + " " + std::to_string(c.id));
            // The region is emptied before each setter, so a pending region afterwards can come
            // only from that setter. The loop runs the same list on the card and on the stack.
            stack->clearUpdateRegion();
            KvAutoString text(TestString(c.value));
            KvTaggedValue value = KvTaggedValueNone();
            KvTaggedValueSetFromValueRef(value, KvValueRetain(text));
            EXPECT_TRUE(object->setProperty(context, 0, c.id, nullptr, false, value));
            KvTaggedValueRelease(value);
            EXPECT_TRUE(stack->getView().regionPending);
        }
    }
    // Other appearance setters of a card redraw nothing by themselves.
    stack->clearUpdateRegion();
    EXPECT_TRUE(card->setPropertyValue(227, kKvTrueString));
    EXPECT_FALSE(stack->getView().regionPending);
    // The stack is closed before its owner, the unique_ptr, destroys it.
    stack->close();
}
