// An open menu followed by its button: presses, moves and releases in the
// button's stack's coordinates, event times from the test, keys, and
// handlers that delete the button while it reports a choice.
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/event_queue.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack_list.h"
#include "tests/support/control_edit_support.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t kKeyEscape = 65307;
constexpr uint32_t kKeyDown = 65364;
constexpr uint32_t kKeyReturn = 65293;

class MenuTrackingTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvStackListsCreate();
        stack->applyRect(KvRectangle{0, 0, 400, 300});
        stack->openInOwnMode();
        KvObjectHandleAssign(g_mouseStack, stack);
    }
    void TearDown() override {
        KvObjectHandleClear(g_mouseStack);
        KvObjectHandleClear(g_openMenuButton);
        stack->close();
        KvStackListsDestroy();
        g_menuDepth = 0;
        g_lastEventTime = 0;
        g_menuOpenTime = 0;
        ControlEditFixture::TearDown();
    }
    // A menu button at (10, 10, 100, 20) holding the lines a, b and c; the
    // panel's items are 22 high from 2 below the button's bottom.
    KvButton *menuButton(const char *name, uint8_t mode) {
        KvButton *made = new KvButton(true);
        made->setNameFromCString(name);
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->setOwner(card);
        made->applyRect(KvRectangle{10, 10, 100, 20});
        made->setRawFlags((made->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
        made->changeFlags(0, kKvObjectFlagShowBorder);
        made->menuMode = mode;
        made->open();
        KvAutoString text;
        KvStringCreateWithCString("a\nb\nc", text.OutRef());
        made->setMenuText(text);
        return made;
    }
    // The choices and clicks only.
    static Log Clicks() {
        Log out;
        for (const std::string &entry : TestLog())
            if (entry.find("menuPick") != std::string::npos || entry.find("mouseUp") != std::string::npos ||
                entry.find("mouseRelease") != std::string::npos)
                out.push_back(entry);
        return out;
    }
};

TEST_F(MenuTrackingTest, APopupReleasedAtItsOpeningPointStaysOpenThenChooses) {
    KvButton *popup = menuButton("P", kKvButtonMenuModePopup);
    at(50, 20, 1000);
    press(1000);
    ASSERT_TRUE(popup->isMenuShowing());
    KvStack *panel = popup->getMenuStack();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWindowMode(), uint32_t(kKvStackModePopup));
    release(1100);
    EXPECT_TRUE(popup->isMenuShowing());
    // Over item b of the panel, placed at the mouse.
    KvRectangle frame = panel->getStoredRect();
    TestLog().clear();
    at(int16_t(frame.x + 10), int16_t(frame.y + 2 + 22 + 5), 1400);
    release(1500);
    EXPECT_FALSE(popup->isMenuShowing());
    EXPECT_EQ(popup->menuHistory, 2);
    EXPECT_EQ(Clicks(), (Log{"P menuPick(b)", "P mouseUp(1)"}));
}

TEST_F(MenuTrackingTest, APulldownIsStickyOnItsButtonAndEscapeClosesWithoutAChoice) {
    KvButton *pulldown = menuButton("D", kKvButtonMenuModePulldown);
    at(50, 20, 1000);
    press(1000);
    release(1100);
    EXPECT_TRUE(pulldown->isMenuShowing());
    EXPECT_TRUE(pulldown->getStateFlag(kKvButtonStateSticky));
    TestLog().clear();
    pulldown->keyDown(kKvEmptyString, kKeyEscape);
    EXPECT_FALSE(pulldown->isMenuShowing());
    EXPECT_EQ(g_menuDepth, 0);
    EXPECT_EQ(g_dispatcher != nullptr ? g_dispatcher->getActivePopup() : nullptr, nullptr);
    for (const std::string &entry : TestLog())
        EXPECT_EQ(entry.find("menuPick"), std::string::npos) << entry;
}

TEST_F(MenuTrackingTest, KeysMoveThroughTheItemsAndReturnChooses) {
    KvButton *pulldown = menuButton("D", kKvButtonMenuModePulldown);
    at(50, 20, 1000);
    press(1000);
    release(1100);
    TestLog().clear();
    // The release focused the first item, and the pointer off the items
    // took the focus back: down goes to a, then to b.
    pulldown->keyDown(kKvEmptyString, kKeyDown);
    pulldown->keyDown(kKvEmptyString, kKeyDown);
    pulldown->keyDown(kKvEmptyString, kKeyReturn);
    EXPECT_FALSE(pulldown->isMenuShowing());
    EXPECT_EQ(pulldown->menuHistory, 2);
    EXPECT_EQ(Clicks(), (Log{"D menuPick(b)", "D mouseUp(1)"}));
}

TEST_F(MenuTrackingTest, AHandlerDeletingTheButtonInMenuPickEndsTheTracking) {
    KvButton *pulldown = menuButton("D", kKvButtonMenuModePulldown);
    KvAutoObjectHandle held(pulldown);
    end.onMessage = [&](const std::string &entry) {
        if (entry.find("menuPick") != std::string::npos && held.isValid()) {
            // As a script's delete does: the object goes now, its memory
            // after the event (below).
            EXPECT_TRUE(KvButtonCast(held.get())->deleteObject());
        }
        return kKvEngineStatusNotHandled;
    };
    at(50, 20, 1000);
    press(1000);
    release(1100);
    ASSERT_TRUE(pulldown->isMenuShowing());
    KvAutoObjectHandle panel(pulldown->getMenuStack());
    TestLog().clear();
    // Without platform fonts the panel is only its margins wide.
    at(20, 30 + 2 + 5, 1200);
    press(1200);
    release(1300);
    EXPECT_FALSE(held.isValid());
    delete pulldown;
    // The built panel went with its button.
    KvDeletionPoolDrain();
    EXPECT_FALSE(panel.isValid());
    EXPECT_EQ(g_menuDepth, 0);
    end.onMessage = nullptr;
}

} // namespace
