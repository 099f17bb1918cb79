// The widget control over test.recorder: element keys reach the module's
// element handlers, and a kind that is not loaded leaves kind and state.
#include "engine/script/core/execution_context.h"
#include "engine/drawing/graphics_context.h"
#include "modules/widget/widget_event_manager.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "tests/support/script_object_support.h"
#include "tests/widget/support/widget_fixture.h"

namespace {

using WidgetControl = WidgetFixture;

// Says it prints and notes the images it is given.
class PrinterDouble : public KvGraphicsContext {
public:
    using KvGraphicsContext::KvGraphicsContext;
    uint16_t getType() override { return kKvDrawingContextTypePrinter; }
    void drawImage(const KvImageDescriptor &image, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh, int16_t dx,
                   int16_t dy) override {
        // The values follow the member order of Drawn, as the braces fill it by position. The
        // image itself is reduced to whether there was one, so nothing here depends on how long
        // the caller keeps it.
        images.push_back({sx, sy, sw, sh, dx, dy, image.xScale, image.yScale, image.image != nullptr});
    }
    struct Drawn {
        int16_t sx, sy;
        uint16_t sw, sh;
        int16_t dx, dy;
        float xScale, yScale;
        bool hasImage;
    };
    std::vector<Drawn> images;
};

TEST_F(WidgetControl, PrintingTakesTheWidgetAsOneImageOfTheDirtyArea) {
    g_widgetEventManager = new KvWidgetEventManager();
    auto *widget = new KvWidget();
    stack->appendControl(widget);
    card->appendControl(widget);
    // The widget covers x 10 to 110 and y 20 to 70 on the card. The dirty area drawn below, 40 by
    // 10 at 20,30, lies inside it, so the expected image has the size of the dirty area and not of
    // the widget.
    widget->applyRect({10, 20, 100, 50});
    widget->bind(KvNAME("test.recorder"), nullptr);
    ASSERT_TRUE(widget->hasLiveWidget());
    // The name can be given only now, because the value exists only once the widget is bound. What
    // was noted during binding is then dropped.
    WidgetNames()[widget->getWidgetValue()] = "w";
    clearNotes();
    {
        PrinterDouble context(200, 100, true);
        widget->draw(&context, KvRectangle{20, 30, 40, 10}, true, false);
        ASSERT_EQ(context.images.size(), 1u);
        const PrinterDouble::Drawn &drawn = context.images[0];
        // The source starts at 0,0 because the image holds just the dirty area; its place on the
        // card is in dx and dy.
        EXPECT_EQ(drawn.sx, 0);
        EXPECT_EQ(drawn.sy, 0);
        EXPECT_EQ(drawn.sw, 40);
        EXPECT_EQ(drawn.sh, 10);
        EXPECT_EQ(drawn.dx, 20);
        EXPECT_EQ(drawn.dy, 30);
        EXPECT_EQ(drawn.xScale, 1.0f);
        EXPECT_EQ(drawn.yScale, 1.0f);
        EXPECT_TRUE(drawn.hasImage);
    }
    // The picture comes from one run of the module's own OnPaint, not from a stored image.
    EXPECT_EQ(events(), (std::vector<std::string>{"w OnPaint"}));
    delete g_widgetEventManager;
    g_widgetEventManager = nullptr;
}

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
    // The key as last argument is what makes this an element access. The handler name is put
    // together from verb, property and chunk: Get, Items, Of, Element.
    ASSERT_TRUE(widget->getCustomProperty(context, kKvEmptyName, KvNAME("items"), 0, read.Out(), key.Get()));
    EXPECT_EQ(TextOf((*read).slot.valueRef), "element value");
    KvAutoTaggedValue written;
    KvTaggedValueSetFromValueRef(written.Out(), TestString("new"));
    ASSERT_TRUE(widget->setCustomProperty(context, kKvEmptyName, KvNAME("items"), 0, *written, key.Get()));
    EXPECT_EQ(events(), (std::vector<std::string>{"w GetItemsOfElement", "w SetItemsOfElement"}));
    ASSERT_EQ(WidgetNotes().size(), 2u);
    // The getter is handed the key by itself, so the recorded value is "k" and not a list.
    EXPECT_EQ(WidgetNotes()[0].value, "k");
    // Without a key the name is not a module property: a custom one.
    clearNotes();
    // The same call as above but for the key. It still succeeds, yet no handler runs and the value
    // lands in the control's custom property set, which the last check finds.
    ASSERT_TRUE(widget->setCustomProperty(context, kKvEmptyName, KvNAME("items"), 0, *written));
    EXPECT_TRUE(events().empty());
    EXPECT_NE(widget->findCustomPropertySet(kKvEmptyName, false), nullptr);
}

TEST_F(WidgetControl, AMissingKindKeepsKindAndState) {
    auto *widget = new KvWidget();
    stack->appendControl(widget);
    card->appendControl(widget);
    KvAutoString state(TestString("kept"));
    // Binding to a kind that is not loaded must not lose data: the control keeps the name and the
    // state it was given, so both can still be read and exported.
    widget->bind(KvNAME("test.missing"), state.Get());
    EXPECT_FALSE(widget->hasLiveWidget());
    EXPECT_EQ(widget->getKindName(), KvNAME("test.missing"));
    // Compares references, so the control holds the very string it was handed and not a copy with
    // the same text.
    EXPECT_EQ(widget->getStoredState(), state.Get());
    EXPECT_FALSE(KvErrorIsPending());
    KvExecutionContext context{};
    KvExecutionContextInit(context, widget, nullptr, nullptr);
    KvAutoValue exported;
    // With no live widget there is no OnSave to ask, so the exported state is the stored one.
    ASSERT_TRUE(widget->getState(context, exported.OutRef()));
    EXPECT_EQ(TextOf(exported.Get()), "kept");
}

} // namespace
