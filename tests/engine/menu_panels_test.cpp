// Menu panels: the stacks a menu button builds from its menu text (items,
// separators, marks, accelerators, cascades, the layout of each look), the
// stack side of a panel (the item at a release or key, accelerators through
// cascades, the item position), and fitting and scrolling a panel on a
// screen with a working area.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/system_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/button_menu_builder.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_memory.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/test_theme.h"

namespace {

// A null string and a failed conversion both come back as "", so a test that must tell null from
// empty has to look at the string itself, as the release test does with Get(). The converted bytes
// are copied into the result before they are freed.
std::string Text(KvStringRef text) {
    KvAutoString copy;
    char *bytes = nullptr;
    if (text == nullptr || !KvStringConvertToCString(text, bytes))
        return "";
    std::string out(bytes);
    KvMemoryDeallocate(bytes);
    return out;
}

// An object without a name gives "", the same as one whose name is empty.
std::string NameOf(KvObject *object) {
    return object->getName() != nullptr ? Text(KvNameGetString(object->getName())) : "";
}

// The controls form a ring: Next() of the last one leads back to the first, so the walk stops when
// it meets its starting point. Separators are controls too and take a place in the result: index 1
// of "Open\n-\nClose" is the separator. A null panel or one without controls gives an empty
// vector.
std::vector<KvButton *> Items(KvStack *panel) {
    std::vector<KvButton *> items;
    KvControl *first = panel != nullptr ? panel->getControls() : nullptr;
    for (KvControl *control = first; control != nullptr;) {
        items.push_back(KvButtonCast(control));
        control = static_cast<KvControl *>(control->Next());
        if (control == first)
            break;
    }
    return items;
}

// A screen whose one display has a working area.
class AreaScreen : public KvScreen {
public:
    explicit AreaScreen(KvRectangle area) : KvScreen(TestClock), m_area(area) {}
    // The display gets the same area for both of its rectangles, so the space a panel leaves at
    // the edge comes from the panel's own margin. If the array cannot be allocated, the count
    // stays as it was.
    bool fetchDisplays(bool, KvDisplayInfo *&r_displays, uint32_t &r_count) override {
        if (!KvMemoryNewArray(1, r_displays))
            return false;
        r_displays[0] = KvDisplayInfo{0, m_area, m_area, 1.0f};
        r_count = 1;
        return true;
    }
    bool isDisplayCacheValid() override { return true; }

private:
    KvRectangle m_area;
};

class MenuPanelsTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvStackListsCreate();
    }
    void TearDown() override {
        // The buttons go while the stack lists still exist, because a built panel goes with its
        // button and that panel is itself a stack.
        for (KvButton *made : m_buttons)
            delete made;
        KvStackListsDestroy();
        delete g_theme;
        g_theme = nullptr;
        // The look, the version and the theme are globals that outlive the fixture. Resetting them
        // here also covers a test that a failed ASSERT leaves early.
        g_testThemeSwitches = TestThemeSwitches{};
        g_lookAndFeel = kKvLookMotif;
        g_osVersionCode = 0;
        ControlEditFixture::TearDown();
    }
    // The button gets the card as its owner but is not appended to the card's controls, so the
    // fixture keeps the pointer and deletes it in TearDown.
    KvButton *menuButton(uint8_t mode, const char *text) {
        KvButton *made = new KvButton(true);
        made->setNameFromCString("Menu");
        made->setId(stack->newObjectId());
        made->setOwner(card);
        made->applyRect(KvRectangle{10, 10, 100, 20});
        // Only the style bits are exchanged; the other flags stay as the constructor set them.
        made->setRawFlags((made->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
        // The mode decides how the text is read, so it has to be set before the menu is resolved:
        // "Save/^s" gives a key in a pulldown and none in a popup.
        made->menuMode = mode;
        KvAutoString menuText;
        KvStringCreateWithCString(text, menuText.OutRef());
        made->setMenuText(menuText);
        m_buttons.push_back(made);
        return made;
    }
    void installTheme(uint32_t id) {
        // The id is in place before the theme exists, so the new theme is not met with the id of
        // an earlier case.
        g_testThemeSwitches.id = id;
        g_theme = new TestTheme();
    }
    std::vector<KvButton *> m_buttons;
};

// The "(" before Save shows only in the disabled column. A separator is disabled as well, is 2
// high instead of 22 and has kind 2. In the radio case A and B share family 1 while C, after the
// separator, gets family 2, which is why A and C can both be hilited.
TEST_F(MenuPanelsTest, ItemsTakeTheirKindMarksAndFamiliesFromTheLines) {
    struct Case {
        const char *text;
        // Per item: stored style, height, item kind, hilited, disabled, family.
        std::vector<std::vector<int>> items;
    } cases[] = {
        {"Open\n(Save\n-\nClose", {{7, 22, 1, 0, 0, 0}, {7, 22, 1, 0, 1, 0}, {7, 2, 2, 0, 1, 0}, {7, 22, 1, 0, 0, 0}}},
        // A marked line anywhere makes every item a check box.
        {"Plain\n!cMarked", {{3, 22, 1, 0, 0, 0}, {3, 22, 1, 1, 0, 0}}},
        // Each separator starts a new radio family.
        {"!rA\n!uB\n-\n!rC", {{4, 22, 1, 1, 0, 1}, {4, 22, 1, 0, 0, 1}, {7, 2, 2, 0, 1, 0}, {4, 22, 1, 1, 0, 2}}},
    };
    for (const Case &c : cases) {
        KvButton *owner = menuButton(kKvButtonMenuModePulldown, c.text);
        ASSERT_TRUE(owner->resolveMenu(true)) << c.text;
        std::vector<KvButton *> items = Items(owner->getMenuStack());
        // Stops on a wrong count, because the loop below uses one index for both lists.
        ASSERT_EQ(items.size(), c.items.size()) << c.text;
        for (size_t i = 0; i < items.size(); i++) {
            std::vector<int> got = {int(items[i]->getStoredStyle()), int(items[i]->getRect().height),
                                    int(items[i]->itemKind),         int(items[i]->getHiliteForCard(0)),
                                    int(items[i]->isDisabled()),     int(items[i]->family)};
            EXPECT_EQ(got, c.items[i]) << c.text << " item " << i;
        }
    }
}

TEST_F(MenuPanelsTest, ThePanelIsAMenuStackHoldingTheItemsOnOneCard) {
    KvButton *owner = menuButton(kKvButtonMenuModePulldown, "Open\nClose");
    ASSERT_TRUE(owner->resolveMenu(true));
    KvStack *panel = owner->getMenuStack();
    EXPECT_TRUE(panel->isMenuPanel());
    EXPECT_TRUE(panel->isBuiltMenuPanel());
    EXPECT_EQ(panel->getOwner(), owner);
    EXPECT_TRUE(panel->getStateFlag(kKvObjectStateMessagesBlocked));
    EXPECT_FALSE(panel->getFlag(kKvStackFlagResizable));
    KvRectangle rect = panel->getStoredRect();
    // The limits equal the size the panel was built with, which goes together with the cleared
    // resizable flag.
    EXPECT_EQ(panel->getMinWidth(), rect.width);
    EXPECT_EQ(panel->getMaxHeight(), rect.height);
    // Motif: border 2, items one after another.
    EXPECT_EQ(rect.height, 2 + 22 + 22 + 2);
    KvCard *panelCard = static_cast<KvCard *>(panel->getCurrentCard());
    ASSERT_NE(panelCard, nullptr);
    EXPECT_TRUE(panelCard->getFlag(kKvObjectFlagShowBorder));
    for (KvButton *item : Items(panel)) {
        EXPECT_EQ(item->getOwner(), panelCard);
        EXPECT_TRUE(item->getStateFlag(kKvObjectStateMessagesBlocked));
        EXPECT_NE(item->getId(), 0u);
    }
    // The second item starts right where the first ends, at 24, with no gap.
    EXPECT_EQ(Items(panel)[1]->getRect().y, 2 + 22);
}

// The heights add up as border, item, separator band, item, border. Motif's band of 6 is a line of
// 2 with a gap of 2 on both sides, so the separator sits at 2 + 22 + 2 = 26 and the panel is 54
// high. The older Windows band is 4 + 1 + 4 = 9. In the modern layout the separator begins 1 below
// the item of 24, at 28, is 6 high and leaves 3 below it, which makes 10.
TEST_F(MenuPanelsTest, LayoutsFollowTheLookAndTheWindowsTheme) {
    struct Case {
        uint32_t look;
        uint32_t theme;
        uint32_t version;
        // Item 0 x, y; separator y, height; panel height.
        std::vector<int> expected;
    } cases[] = {
        {kKvLookMotif, 0, 0, {2, 2, 26, 2, 2 + 22 + 6 + 22 + 2}},
        {kKvLookMacintosh, 0, 0, {1, 1, 25, 2, 1 + 22 + 6 + 22 + 1}},
        // The older Windows layout: border 3, separators 1 high with gaps of 4.
        {kKvLookWindows95, kKvThemeIdWindows, 0x50001, {3, 3, 29, 1, 3 + 22 + 9 + 22 + 3}},
        // The modern one: items start at 3 and grow by 2, separators at 31.
        {kKvLookWindows95, kKvThemeIdWindows, 0x60000, {3, 3, 28, 6, 3 + 24 + 10 + 24 + 3}},
    };
    for (const Case &c : cases) {
        g_lookAndFeel = c.look;
        g_osVersionCode = c.version;
        // Both Windows cases use the same look and theme id, so the version alone picks between
        // the older and the modern layout.
        if (c.theme != 0)
            installTheme(c.theme);
        KvButton *owner = menuButton(kKvButtonMenuModePulldown, "Open\n-\nClose");
        ASSERT_TRUE(owner->resolveMenu(true));
        std::vector<KvButton *> items = Items(owner->getMenuStack());
        std::vector<int> got = {items[0]->getRect().x, items[0]->getRect().y, items[1]->getRect().y,
                                items[1]->getRect().height, owner->getMenuStack()->getStoredRect().height};
        EXPECT_EQ(got, c.expected) << c.look << " " << c.version;
        if (c.version >= 0x60000) {
            EXPECT_EQ(items[1]->getRect().x, 31);
            EXPECT_EQ(items[0]->getLeftMargin(), 32);
            EXPECT_EQ(items[0]->getRightMargin(), 17);
            // The 6 is the border of 3 on the left and on the right.
            EXPECT_EQ(owner->getMenuStack()->getStoredRect().width, items[0]->getRect().width + 6);
        }
        // installTheme overwrites the pointer without freeing it, so each round removes its theme
        // itself. The null pointer makes the later delete in TearDown harmless.
        delete g_theme;
        g_theme = nullptr;
    }
}

// The modifier bits are 1 for shift, 2 for control and 4 for alt, so "@#^" adds up to 7. The
// displayed text has its own order, Ctrl, Alt, Shift, whatever the order of the marks. The named
// key f3 stands without a modifier, while shift with the digit 5 leaves the item no accelerator.
TEST_F(MenuPanelsTest, PulldownItemsTakeTheirAcceleratorsAndTheirTexts) {
    KvButton *pulldown = menuButton(kKvButtonMenuModePulldown, "Save/^s\nHelp/f3\nFive/@5\nAll/@#^x");
    ASSERT_TRUE(pulldown->resolveMenu(true));
    std::vector<KvButton *> items = Items(pulldown->getMenuStack());
    struct Case {
        uint32_t key;
        uint8_t modifiers;
        const char *text;
    } cases[] = {{'s', 2, "Ctrl+s"}, {65472, 0, "f3"}, {0, 0, ""}, {'x', 7, "Ctrl+Alt+Shift+x"}};
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(items[i]->acceleratorKey, cases[i].key) << i;
        EXPECT_EQ(items[i]->acceleratorModifiers, cases[i].modifiers) << i;
        EXPECT_EQ(Text(items[i]->acceleratorText), cases[i].text) << i;
    }
    // A popup's text names no keys.
    KvButton *popup = menuButton(kKvButtonMenuModePopup, "Save/^s");
    ASSERT_TRUE(popup->resolveMenu(true));
    EXPECT_EQ(Items(popup->getMenuStack())[0]->acceleratorKey, 0u);
}

// Open is two tabs deep directly below File, yet it lands in the same panel as Close with its one
// tab, so that panel has two items and Open has no panel of its own. "/|o" gives a tag without a
// key, and the tag becomes the item's name.
TEST_F(MenuPanelsTest, CascadesOpenOneLevelDeeperAndItemsReportTagsOrLabels) {
    KvButton *owner = menuButton(kKvButtonMenuModePulldown, "File\n\t\tOpen/|o\n\tClose\nQuit");
    ASSERT_TRUE(owner->resolveMenu(true));
    std::vector<KvButton *> top = Items(owner->getMenuStack());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->menuMode, kKvButtonMenuModeCascade);
    EXPECT_EQ(top[0]->getStoredStyle(), kKvButtonStyleMenu);
    // The jump of two levels opens one.
    std::vector<KvButton *> inner = Items(top[0]->getMenuStack());
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0]->getMenuStack(), nullptr);
    EXPECT_EQ(NameOf(inner[0]), "o");
    EXPECT_TRUE(inner[0]->reportsName);
    EXPECT_TRUE(owner->reportsName);
}

TEST_F(MenuPanelsTest, ReleasesAndKeysReportTheItemExceptACascade) {
    KvButton *owner = menuButton(kKvButtonMenuModePulldown, "File\n\tOpen\nQuit/|q");
    ASSERT_TRUE(owner->resolveMenu(true));
    KvStack *panel = owner->getMenuStack();
    KvCard *panelCard = static_cast<KvCard *>(panel->getCurrentCard());
    std::vector<KvButton *> items = Items(panel);
    // The number counts the items of this panel from 1: Quit is the third line of the text but the
    // second item here, because Open lies in File's panel.
    struct Case {
        size_t item;
        const char *text;
        uint16_t number;
    } cases[] = {{0, nullptr, 7}, {1, "q", 2}};
    for (const Case &c : cases) {
        panelCard->focusFirstControl(items[c.item]);
        KvAutoString text;
        // No item here has the number 7, so finding it after the release shows that a cascade
        // leaves the number untouched.
        uint16_t number = 7;
        panel->menuMouseRelease(1, text.OutRef(), number);
        // Compared by null first, because Text() turns null and an empty string into the same "".
        EXPECT_EQ(text.Get() == nullptr, c.text == nullptr) << c.item;
        if (c.text != nullptr) {
            EXPECT_EQ(Text(text), c.text);
        }
        EXPECT_EQ(number, c.number);
    }
    panel->openInOwnMode();
    panelCard->focusFirstControl(items[1]);
    KvAutoString keyed;
    uint16_t number = 0;
    // 32 is the space key. It chooses the focused item as a release does, and the focus is gone
    // afterwards.
    panel->menuKeyDown(kKvEmptyString, 32, keyed.OutRef(), number);
    EXPECT_EQ(Text(keyed), "q");
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(panelCard->getFocusedControl(), nullptr);
    panel->close();
}

TEST_F(MenuPanelsTest, AcceleratorsAreFoundThroughCascadesAndLoopsEnd) {
    KvButton *owner = menuButton(kKvButtonMenuModePulldown, "File\n\tOpen/^o\n\t(Close/^w\nEdit");
    ASSERT_TRUE(owner->resolveMenu(true));
    KvStack *panel = owner->getMenuStack();
    // The search is given only the key and takes the modifiers from this global, here control to
    // match the "^" marks. It is cleared again at the end for the tests that follow.
    g_lastModifiers = 0x2;
    struct Case {
        uint32_t key;
        const char *path;
        bool disabled;
    } cases[] = {{'o', "File|Open", false}, {'w', "File|Close", true}, {'x', "", false}};
    for (const Case &c : cases) {
        KvAutoString path;
        bool disabled = false;
        // True does not mean that an item was found: 'x' returns true with an empty path. A
        // disabled item is still found, with its flag set.
        ASSERT_TRUE(panel->findMenuItemByAccelerator(c.key, path.OutRef(), disabled));
        EXPECT_EQ(Text(path), c.path);
        EXPECT_EQ(disabled, c.disabled);
    }
    // A cascade pointing back at a panel on the path is not searched again.
    KvButton *edit = Items(panel)[1];
    // Edit becomes a cascade that opens the very panel it lies on. No item has the key 'z', so the
    // search has to try every branch and would not end if it entered that panel again.
    edit->menuMode = kKvButtonMenuModeCascade;
    edit->adoptMenuStack(panel);
    KvAutoString path;
    bool disabled = false;
    EXPECT_TRUE(panel->findMenuItemByAccelerator('z', path.OutRef(), disabled));
    EXPECT_EQ(Text(path), "");
    // The loop is cut before TearDown, so that the panel is held by its owner alone when the
    // button is deleted.
    edit->adoptMenuStack(nullptr);
    g_lastModifiers = 0;
}

TEST_F(MenuPanelsTest, TheItemPositionIsTheMiddleOfTheItemOrTheFallback) {
    KvButton *owner = menuButton(kKvButtonMenuModePopup, "a\nb\nc");
    ASSERT_TRUE(owner->resolveMenu(true));
    KvStack *panel = owner->getMenuStack();
    panel->setMenuItemPosition(2, 10);
    // Border 2, the whole first item and half of the second give 35.
    EXPECT_EQ(panel->getMenuItemPosition(), 2 + 22 + 11);
    panel->setMenuItemPosition(9, 10);
    // Three items have no ninth, so the fallback of 10 comes back unchanged.
    EXPECT_EQ(panel->getMenuItemPosition(), 10);
}

TEST_F(MenuPanelsTest, ATallPulldownIsCutToTheWorkingAreaBelowItsButton) {
    delete g_screen;
    g_screen = new AreaScreen(KvRectangle{0, 0, 1600, 1040});
    KvStack *panel = new KvStack();
    panel->setOwner(&end);
    // This panel is made without a menu button, so no button deletes it and the test does so
    // itself.
    panel->initAsMenu(nullptr, 200, 1200);
    KvRectangle button{100, 100, 80, 20};
    panel->setRect(KvRectangle{100, 120, 200, 1200});
    panel->fitMenuIntoWorkArea(button, kKvStackModePulldown);
    KvRectangle rect = panel->getStoredRect();
    EXPECT_EQ(rect.y, 120);
    // From 120 the full panel would reach 1320, past the area's bottom at 1040. The top stays and
    // the height becomes 1040 - 120 - 8 = 912, with 8 left as a margin. The full height keeps the
    // 1200.
    EXPECT_EQ(rect.height, 912);
    EXPECT_EQ(panel->getMaxHeight(), 912);
    EXPECT_EQ(panel->getMenuFullHeight(), 1200);
    // Near the bottom the cut menu ends above the button instead.
    KvRectangle low{100, 900, 80, 20};
    panel->setRect(KvRectangle{100, 920, 200, 1200});
    panel->fitMenuIntoWorkArea(low, kKvStackModePulldown);
    // Below this button only 1040 - 920 - 8 = 112 would be left, above it 900 - 8 = 892. The menu
    // therefore runs from the margin at 8 down to the button's top at 900.
    EXPECT_EQ(panel->getStoredRect().y, 8);
    EXPECT_EQ(panel->getStoredRect().height, 892);
    delete panel;
}

TEST_F(MenuPanelsTest, AScrolledMenuStopsWhenItsLastItemShows) {
    KvButton *owner = menuButton(kKvButtonMenuModePulldown, "1\n2\n3\n4\n5");
    ASSERT_TRUE(owner->resolveMenu(true));
    KvStack *panel = owner->getMenuStack();
    uint16_t full = panel->getStoredRect().height;
    KvRectangle rect = panel->getStoredRect();
    // With five items of 22 and a border of 2 the full height is 114 and the window 74, so the
    // content can scroll by 40 at the most.
    rect.height = uint16_t(full - 40);
    panel->setRect(rect);
    panel->setMenuFullHeight(full);
    panel->openInMode(rect, kKvStackModePulldown, nullptr, 0, 0);
    ASSERT_TRUE(panel->isMenuScrolled());
    // In the bottom band: one item a step, until the end shows.
    panel->mouseMove(10, rect.height - 4);
    EXPECT_EQ(panel->getMenuScrollState(), 4);
    EXPECT_EQ(panel->getScrollOffset(), -22);
    // The timer message is delivered by hand, so the test need not wait. A second whole step would
    // reach -44; it is held at -40, where the last item shows, and the scrolling stops with state
    // 0.
    panel->deliverTimerMessage(g_internalName, nullptr);
    EXPECT_EQ(panel->getMenuScrollState(), 0);
    EXPECT_EQ(panel->getScrollOffset(), -40);
    // Past the window's bottom the fast state; at the top band back up.
    panel->mouseMove(10, 2);
    EXPECT_EQ(panel->getMenuScrollState(), 3);
    // One item back up: -40 + 22 = -18.
    EXPECT_EQ(panel->getScrollOffset(), -18);
    panel->close();
    // Closing scrolls back and takes the full height again.
    EXPECT_EQ(panel->getScrollOffset(), 0);
    EXPECT_EQ(panel->getStoredRect().height, full);
}

} // namespace
