// The widget control over test.recorder: element keys reach the module's
// element handlers, and a kind that is not loaded leaves kind and state.
#include "engine/script/core/execution_context.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "tests/support/script_object_support.h"
#include "tests/widget/support/widget_fixture.h"

namespace {

using WidgetControl = WidgetFixture;

TEST_F(WidgetControl, ElementKeysGoToTheElementHandlers) {
    auto *widget = new KvWidget();
    widget->setNameFromCString("w");
    widget->setId(stack->newObjectId());
    stack->appendControl(widget);
    card->appendControl(widget);
    widget->bind(KvNAME("test.recorder"), nullptr);
    ASSERT_TRUE(widget->hasLiveWidget());
    WidgetNames()[widget->getWidgetValue()] = "w";
    clearNotes();
    KvAutoString answer(TestString("element value"));
    reply("w GetItemsOfElement", answer.Get());
    KvExecutionContext context{};
    KvExecutionContextInit(context, widget, nullptr, nullptr);
    KvAutoString key(TestString("k"));
    KvAutoTaggedValue read;
    ASSERT_TRUE(widget->getCustomProperty(context, kKvEmptyName, KvNAME("items"), 0, read.Out(), key.Get()));
    EXPECT_EQ(TextOf((*read).slot.valueRef), "element value");
    KvAutoTaggedValue written;
    KvTaggedValueSetFromValueRef(written.Out(), TestString("new"));
    ASSERT_TRUE(widget->setCustomProperty(context, kKvEmptyName, KvNAME("items"), 0, *written, key.Get()));
    EXPECT_EQ(events(), (std::vector<std::string>{"w GetItemsOfElement", "w SetItemsOfElement"}));
    ASSERT_EQ(WidgetNotes().size(), 2u);
    EXPECT_EQ(WidgetNotes()[0].value, "k");
    // Without a key the name is not a module property: a custom one.
    clearNotes();
    ASSERT_TRUE(widget->setCustomProperty(context, kKvEmptyName, KvNAME("items"), 0, *written));
    EXPECT_TRUE(events().empty());
    EXPECT_NE(widget->findCustomPropertySet(kKvEmptyName, false), nullptr);
}

TEST_F(WidgetControl, AMissingKindKeepsKindAndState) {
    auto *widget = new KvWidget();
    stack->appendControl(widget);
    card->appendControl(widget);
    KvAutoString state(TestString("kept"));
    widget->bind(KvNAME("test.missing"), state.Get());
    EXPECT_FALSE(widget->hasLiveWidget());
    EXPECT_EQ(widget->getKindName(), KvNAME("test.missing"));
    EXPECT_EQ(widget->getStoredState(), state.Get());
    EXPECT_FALSE(KvErrorIsPending());
    KvExecutionContext context{};
    KvExecutionContextInit(context, widget, nullptr, nullptr);
    KvAutoValue exported;
    ASSERT_TRUE(widget->getState(context, exported.OutRef()));
    EXPECT_EQ(TextOf(exported.Get()), "kept");
}

} // namespace
