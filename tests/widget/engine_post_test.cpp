// A child widget's untargeted post through the engine module: the owner's
// "On" handler runs before the post returns, with the child as the event
// manager's target; an unowned child has no default target.
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "modules/engine/kv_engine_module.h"
#include "modules/widget/widget_event_manager.h"
#include "tests/widget/support/widget_fixture.h"

namespace {

class EnginePost : public WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        // The manager is made after the base set-up and before the first widget, so it is in place
        // when the child is put into its parent.
        g_widgetEventManager = new KvWidgetEventManager();
        control = host("host");
        parent = root("r", control);
        placed = child("a");
        loose = child("u");
        ASSERT_TRUE(parent && placed && loose);
        // Only a gets an owner; u stays loose, which is what the second test needs.
        ASSERT_TRUE(parent->placeChild(placed->getValue(), nullptr, false));
        clearNotes();
    }
    void TearDown() override {
        // Deleted and nulled before the base tear-down, because WidgetTestNote reads the target
        // through this pointer whenever it is not null.
        delete g_widgetEventManager;
        g_widgetEventManager = nullptr;
        WidgetFixture::TearDown();
    }
    TestHost *control = nullptr;
    KvWidgetKernel *parent = nullptr, *placed = nullptr, *loose = nullptr;
};

TEST_F(EnginePost, AChildsPostRunsTheOwnersHandlerAtOnceWithTheChildAsTarget) {
    // The action runs inside WidgetTestNote, after a's own note is stored and while a is the
    // current widget, so the post is made from a.
    WidgetReplies()["a OnMouseDown"].action = [] {
        KvEngineExecPost(KvSTR("StartEditing"));
        EXPECT_FALSE(KvErrorIsPending());
        // Marks the moment the post returns: had the post been queued, this note would come before
        // r's instead of after it.
        WidgetNotes().push_back({WidgetNames()[g_currentWidget], "after the post", "", 0, 0, "", ""});
    };
    EXPECT_TRUE(placed->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_EQ(events(), (std::vector<std::string>{"a OnMouseDown", "r OnStartEditing", "a after the post"}));
    ASSERT_EQ(WidgetNotes().size(), 3u);
    EXPECT_EQ(WidgetNotes()[1].passedFrom, "a");
    EXPECT_EQ(g_widgetEventManager->getTarget(), nullptr);
}

TEST_F(EnginePost, AnUnownedChildsPostHasNoDefaultStack) {
    std::string pending;
    WidgetReplies()["u OnMouseDown"].action = [&pending] {
        KvEngineExecPost(KvSTR("StartEditing"));
        // Caught inside the action, before the handler returns, so the text is that of the post's
        // own error.
        pending = pendingMessage();
    };
    loose->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr);
    KvErrorReset();
    EXPECT_EQ(pending, "no default stack");
    EXPECT_EQ(events(), (std::vector<std::string>{"u OnMouseDown"}));
}

} // namespace
