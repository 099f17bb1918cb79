// The stack side of a menu panel made directly from a list of controls: the
// card's border and background by the look, the theme and the first item;
// the Windows theme's field colours for the slots the owner sets; a release
// handed on to the item under the mouse; raising the panel's window runs
// the screen's menu hook after the raise.
#include <string>
#include <vector>

#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack_list.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/test_theme.h"

namespace {

// An item that counts the releases it is given.
class CountingItem : public KvButton {
public:
    CountingItem() : KvButton(true) {}
    bool mouseUp(uint32_t button, bool released) override {
        releases += 1;
        return KvButton::mouseUp(button, released);
    }
    int releases = 0;
};

// Records the raise and the hook in the order they come.
class HookScreen : public KvScreen {
public:
    HookScreen() : KvScreen(TestClock) {}
    void raiseWindow(KvWindowId window) override { calls.push_back("raise " + std::to_string(window)); }
    void menuWindowHook() override { calls.push_back("hook"); }
    std::vector<std::string> calls;
};

std::string ColourOf(KvObject *object, uint32_t slot) {
    KvColor colour{};
    KvStringRef name = nullptr;
    if (!object->getColor(slot, colour, name))
        return "none";
    return std::to_string(colour.red >> 8) + "," + std::to_string(colour.green >> 8) + "," +
           std::to_string(colour.blue >> 8);
}

bool SetText(KvObject *object, uint32_t property, const char *text) {
    KvAutoString value;
    return KvStringCreateWithCString(text, value.OutRef()) && object->setPropertyValue(property, value);
}

constexpr uint32_t kPropertyBackColor = 240;
constexpr uint32_t kPropertyForeColor = 239;
constexpr uint32_t kPropertyBorderColor = 242;

class StackMenuSideTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvStackListsCreate();
    }
    void TearDown() override {
        for (KvStack *made : m_panels)
            delete made;
        m_panels.clear();
        delete g_theme;
        g_theme = nullptr;
        g_testThemeSwitches = TestThemeSwitches{};
        g_lookAndFeel = kKvLookMotif;
        KvStackListsDestroy();
        ControlEditFixture::TearDown();
    }
    // A panel owned by the fixture's log whose first item is a field or a
    // button, followed by one more button.
    KvStack *panel(bool firstIsField, KvObject *owner = nullptr) {
        KvControl *ring = nullptr;
        KvControl *first = firstIsField ? static_cast<KvControl *>(new KvField()) : new KvButton(true);
        KvDLListAppend(first, ring);
        KvDLListAppend(static_cast<KvControl *>(new KvButton(true)), ring);
        auto *made = new KvStack();
        made->setOwner(owner != nullptr ? owner : &end);
        made->initAsMenu(ring, 120, 60);
        m_panels.push_back(made);
        return made;
    }
    void installTheme(uint32_t id, uint32_t look) {
        g_testThemeSwitches.id = id;
        g_testThemeSwitches.look = look;
        g_theme = new TestTheme();
    }
    static KvCard *cardOf(KvStack *stack) { return static_cast<KvCard *>(stack->getCurrentCard()); }

    std::vector<KvStack *> m_panels;
};

TEST_F(StackMenuSideTest, TheCardBorderFollowsTheLookTheThemeAndTheFirstItem) {
    constexpr uint32_t kNoTheme = 0;
    struct Case {
        const char *what;
        uint32_t look;
        uint32_t themeId;
        uint32_t themeLook;
        bool firstIsField;
        int borderWidth;
        bool threeD;
        const char *backColour;
    } cases[] = {
        // Motif keeps the card's own raised border, 2 wide, for buttons and for a field.
        {"motif buttons", kKvLookMotif, kNoTheme, 0, false, 2, true, "none"},
        {"motif field", kKvLookMotif, kNoTheme, 0, true, 2, true, "none"},
        // The Macintosh look: a flat border one pixel wide.
        {"mac look buttons", kKvLookMacintosh, kNoTheme, 0, false, 1, false, "none"},
        {"mac look field", kKvLookMacintosh, kNoTheme, 0, true, 1, false, "none"},
        // A field outside Motif is framed flat too.
        {"windows look field", kKvLookWindows95, kNoTheme, 0, true, 1, false, "none"},
        {"windows look buttons", kKvLookWindows95, kNoTheme, 0, false, 2, true, "none"},
        // A theme whose look is the Macintosh one, or the Windows theme.
        {"mac-look theme", kKvLookMotif, 3, kKvLookMacintosh, false, 1, false, "none"},
        {"windows theme", kKvLookWindows95, kKvThemeIdWindows, kKvLookWindows95, false, 1, false, "none"},
        // The macOS theme with a field first: no border and a white panel.
        {"mac theme field", kKvLookMacintosh, kKvThemeIdMac, kKvLookMacintosh, true, 0, true, "255,255,255"},
    };
    for (const Case &c : cases) {
        g_lookAndFeel = c.look;
        if (c.themeId != kNoTheme)
            installTheme(c.themeId, c.themeLook);
        KvStack *menu = panel(c.firstIsField);
        KvCard *menuCard = cardOf(menu);
        ASSERT_NE(menuCard, nullptr) << c.what;
        EXPECT_TRUE(menuCard->getFlag(kKvObjectFlagShowBorder)) << c.what;
        EXPECT_EQ(menuCard->getBorderWidth(), c.borderWidth) << c.what;
        EXPECT_EQ(menuCard->getFlag(kKvObjectFlagThreeD), c.threeD) << c.what;
        EXPECT_EQ(ColourOf(menu, kKvColorSlotBackground), c.backColour) << c.what;
        delete g_theme;
        g_theme = nullptr;
    }
}

TEST_F(StackMenuSideTest, TheMacThemeKeepsAPanelsOwnBackground) {
    installTheme(kKvThemeIdMac, kKvLookMacintosh);
    KvControl *ring = nullptr;
    KvDLListAppend(static_cast<KvControl *>(new KvField()), ring);
    auto *menu = new KvStack();
    menu->setOwner(&end);
    m_panels.push_back(menu);
    ASSERT_TRUE(SetText(menu, kPropertyBackColor, "10,20,30"));
    menu->initAsMenu(ring, 100, 40);
    EXPECT_EQ(cardOf(menu)->getBorderWidth(), 0);
    EXPECT_EQ(ColourOf(menu, kKvColorSlotBackground), "10,20,30");
}

TEST_F(StackMenuSideTest, UnderTheWindowsThemeButtonsTakeFieldColoursForTheOwnersSlots) {
    installTheme(kKvThemeIdWindows, kKvLookWindows95);
    KvButton owner(true);
    owner.setOwner(card);
    ASSERT_TRUE(SetText(&owner, kPropertyBackColor, "1,1,1"));
    ASSERT_TRUE(SetText(&owner, kPropertyForeColor, "2,2,2"));
    KvStack *menu = panel(false, &owner);
    // The theme's field colours: foreground 0,0,0, background 255,255,0.
    EXPECT_EQ(ColourOf(menu, kKvColorSlotBackground), "255,255,0");
    EXPECT_EQ(ColourOf(menu, kKvColorSlotForeground), "0,0,0");
    // Slots the owner leaves alone stay unset on the panel.
    EXPECT_EQ(ColourOf(menu, kKvColorSlotBorder), "none");
    EXPECT_EQ(ColourOf(menu, kKvColorSlotHilite), "none");
    // A field first takes none of them.
    KvButton bordered(true);
    bordered.setOwner(card);
    ASSERT_TRUE(SetText(&bordered, kPropertyBorderColor, "3,3,3"));
    KvStack *list = panel(true, &bordered);
    EXPECT_EQ(ColourOf(list, kKvColorSlotBorder), "none");
    for (KvStack *made : m_panels)
        delete made;
    m_panels.clear();
}

TEST_F(StackMenuSideTest, TheItemsGetFreshIdsAndBlockedMessagesOnTheOnlyCard) {
    KvStack *menu = panel(false);
    KvCard *menuCard = cardOf(menu);
    ASSERT_NE(menuCard, nullptr);
    EXPECT_TRUE(menuCard->getStateFlag(kKvObjectStateMessagesBlocked));
    EXPECT_EQ(menu->getCard(kKvOrdinalNext, nullptr, kKvObjectTypeCard), menuCard);
    KvControl *first = menu->getControls();
    KvControl *second = static_cast<KvControl *>(first->Next());
    EXPECT_NE(first->getId(), 0u);
    EXPECT_GT(second->getId(), first->getId());
    EXPECT_EQ(menuCard->getNthChild(2, kKvObjectTypeButton, 0), second);
    EXPECT_EQ(menu->getStoredRect().width, 120);
    EXPECT_EQ(menu->getMaxHeight(), 60);
}

TEST_F(StackMenuSideTest, AReleaseIsHandedOnToTheItemUnderTheMouse) {
    KvControl *ring = nullptr;
    auto *item = new CountingItem();
    KvAutoString label;
    ASSERT_TRUE(KvStringCreateWithCString("Open", label.OutRef()));
    item->setLabel(label);
    KvDLListAppend(static_cast<KvControl *>(item), ring);
    auto *menu = new KvStack();
    menu->setOwner(&end);
    m_panels.push_back(menu);
    menu->initAsMenu(ring, 100, 40);
    cardOf(menu)->setMouseChild(item);
    KvAutoString text;
    uint16_t number = 0;
    menu->menuMouseRelease(1, text.OutRef(), number);
    EXPECT_EQ(TextOf(text), "Open");
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(item->releases, 1);
}

TEST_F(StackMenuSideTest, RaisingTheMenuWindowRunsTheHookAfterTheRaise) {
    delete g_screen;
    auto *screen = new HookScreen();
    g_screen = screen;
    KvStack *menu = panel(false);
    menu->raiseMenuWindow();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"raise " + std::to_string(menu->getWindow()), "hook"}));
}

} // namespace
