// halvex-mac's menus over the stand-in menus, the test playing the user:
// the application menu and its shadowed items, the menu bar built from the
// menu bar group's buttons (roles, tags, key equivalents, marks), updates
// before opening, chosen items as "menuPick" paths, key equivalents, the
// icon menu, and the native popups of buttons under the macOS theme.
#include <string>
#include <vector>

#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/theme.h"
#include "platform/macos/engine/mac_menu_bridge.h"
#include "platform/macos/engine/mac_menus.h"
#include "platform/macos/standin/menu_standin.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/test_theme.h"

namespace {

using Log = std::vector<std::string>;

// Cuts each UTF-16 unit down to a char, so it suits ASCII titles only; a higher unit would lose
// its upper bits.
std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

KvStandinMenuItem *Item(KvStandinMenu *menu, int32_t index) { return KvStandinMenuItemAt(menu, index); }

// Titles of a stand-in menu's items ("-" for separators), hidden ones in
// brackets.
std::vector<std::string> Titles(KvStandinMenu *menu) {
    // The brackets go around whatever the item shows as, so a hidden separator reads "[-]". Hidden
    // items keep their place in the list, and indexes into the menu still count them.
    std::vector<std::string> titles;
    for (auto &item : menu->items) {
        std::string title = item->separator ? "-" : Narrow(item->title);
        titles.push_back(item->hidden ? "[" + title + "]" : title);
    }
    return titles;
}

class MacMenusTest : public ControlEditFixture {
protected:
    // The platform's menu support has to be initialized before the engine's menus open on top of
    // it; TearDown closes the two in the opposite order.
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvStackListsCreate();
        ASSERT_TRUE(KvPlatformInitializeMenu());
        KvMacMenusOpen();
    }
    void TearDown() override {
        // The chooser's info pointer refers to a local of the test that set it, so it is dropped
        // before anything else can ask for a popup.
        KvStandinSetPopupChooser(nullptr, nullptr);
        KvMacMenusClose();
        KvPlatformFinalizeMenu();
        // These handles are globals that tests point at their own group or stack, so they are
        // cleared while those objects still exist and the next test starts with none.
        KvObjectHandleClear(g_currentMenubar);
        KvObjectHandleClear(g_defaultMenubar);
        KvObjectHandleClear(g_mouseStack);
        // Tests that want the macOS look create the theme themselves; for the others this deletes
        // a null pointer, which does nothing. The switches go back to their defaults so that the
        // look doesn't carry over.
        delete g_theme;
        g_theme = nullptr;
        g_testThemeSwitches = TestThemeSwitches();
        stack->close();
        KvStackListsDestroy();
        ControlEditFixture::TearDown();
    }
    // Makes an opened menu button named name whose items come from text, one per line. The owner
    // must be the card or a group: anything other than the card is cast to KvGroup unchecked. A
    // button on the card is also added to the stack's controls, while one in a group is added to
    // the group alone.
    KvButton *button(const char *name, const char *text, KvObject *owner, uint8_t mode = kKvButtonMenuModePulldown) {
        auto *made = new KvButton(true);
        made->setNameFromCString(name);
        made->setId(stack->newObjectId());
        if (owner == card) {
            stack->appendControl(made);
            card->appendControl(made);
        } else {
            static_cast<KvGroup *>(owner)->appendControl(made);
        }
        made->setOwner(owner);
        made->applyRect(KvRectangle{10, 10, 100, 20});
        // Only the style bits are replaced; the button's other flags stay as the constructor set
        // them.
        made->setRawFlags((made->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
        made->menuMode = mode;
        made->open();
        KvAutoString menuText;
        KvStringCreateWithCString(text, menuText.OutRef());
        made->setMenuText(menuText);
        return made;
    }
    // A menu bar group of File, Edit and Help, shown as the menu bar.
    void makeMenubar() {
        // The group is put on the card and the stack before its buttons are made, and the stack is
        // opened before the bar is assigned and built. The assertions here leave only this helper
        // when they fail, not the test that called it.
        bar = new KvGroup();
        bar->setId(stack->newObjectId());
        bar->setNameFromCString("bar");
        stack->appendControl(bar);
        card->appendControl(bar);
        // The text carries the menu's structure: a leading tab puts Doc1 and Doc2 under Recent, a
        // lone "-" is a separator, what follows "/" is the key equivalent, and !c and !r mark an
        // item as checked or as the chosen one of a set. None of these signs show up in the
        // titles.
        file = button("File", "Open/O\nRecent\n\tDoc1\n\tDoc2\n-\nReload/cmd f5\n!cShown\n!rPicked\nQuit", bar);
        edit = button("Edit", "Undo\nCopy\nPreferences...", bar);
        KvButton *hidden = button("Hidden", "x", bar);
        // Clears the visible flag, so this button gets no menu and Help directly follows Edit in
        // the bar.
        hidden->changeFlags(0, kKvObjectFlagVisible);
        help = button("Help", "About Halvex\n-\nIndex", bar);
        ASSERT_EQ(stack->openInOwnMode(), 1u);
        KvObjectHandleAssign(g_currentMenubar, bar);
        KvMacUpdateMenuBar();
        main = KvStandinGetMainMenu();
        ASSERT_NE(main, nullptr);
    }
    // Index 0 is the application menu, so File is 1, Edit is 2 and Help is 3.
    KvStandinMenu *submenu(int32_t index) { return Item(main, index)->submenu; }
    // Keeps the log entries that report a choice or the end of a popup, in the order they came.
    // Other messages, such as the bar's mouseDown, are left out so that tests can compare whole
    // lists.
    static Log Picks() {
        Log out;
        for (const std::string &entry : TestLog())
            if (entry.find("menuPick") != std::string::npos || entry.find("mouseUp") != std::string::npos ||
                entry.find("mouseRelease") != std::string::npos || entry.find("iconMenu") != std::string::npos)
                out.push_back(entry);
        return out;
    }

    KvGroup *bar = nullptr;
    KvButton *file = nullptr;
    KvButton *edit = nullptr;
    KvButton *help = nullptr;
    KvStandinMenu *main = nullptr;
};

TEST_F(MacMenusTest, TheApplicationMenuTakesIndexZeroAndIsNotCounted) {
    KvPlatformMenuRef menu = KvPlatformCreateMenu();
    KvPlatformAddMenuItem(menu, -1);
    KvPlatformAddMenuItem(menu, -1);
    KvPlatformMenuItemValue title;
    title.string = KvSTR("First");
    KvPlatformSetMenuItemProperty(menu, 0, kKvPlatformMenuItemTitle, title);
    KvPlatformSetMenubar(menu);
    KvStandinMenu *standin = KvPlatformMenuGetStandin(menu);
    EXPECT_EQ(KvStandinGetMainMenu(), standin);
    // Two engine items plus the application menu make 3 for the platform, while the engine's own
    // count stays at 2.
    EXPECT_EQ(KvStandinMenuNumberOfItems(standin), 3);
    EXPECT_EQ(KvPlatformCountMenuItems(menu), 2u);
    EXPECT_EQ(Narrow(Item(standin, 1)->title), "First");
    KvStandinMenu *app = Item(standin, 0)->submenu;
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Titles(app), (std::vector<std::string>{"appMenu.about", "-", "appMenu.preferences", "-",
                                                     "appMenu.services", "-", "appMenu.hide", "appMenu.hideOthers",
                                                     "appMenu.showAll", "-", "appMenu.quit"}));
    // No engine items of those roles: About and Preferences are disabled,
    // and Quit asks the application to quit.
    EXPECT_FALSE(Item(app, 0)->enabled);
    // Separators count as items, so Preferences is at 2, Hide Others at 7 and Quit at 10.
    EXPECT_FALSE(Item(app, 2)->enabled);
    EXPECT_EQ(Item(app, 10)->action, kKvStandinMenuActionQuitApplication);
    EXPECT_EQ(Narrow(Item(app, 10)->keyEquivalent), "q");
    EXPECT_EQ(Item(app, 7)->keyEquivalentModifierMask, kKvStandinCommandKeyMask | kKvStandinAlternateKeyMask);
    EXPECT_FALSE(g_quitFlag);
    EXPECT_TRUE(KvStandinMenuChoose(app, 10));
    EXPECT_TRUE(g_quitFlag);
    // The quit flag is a global that TearDown leaves alone, so it is put back here.
    g_quitFlag = false;

    // Another menu bar takes the application menu over.
    KvPlatformMenuRef next = KvPlatformCreateMenu();
    KvPlatformSetMenubar(next);
    // The old bar falls from 3 items to 2, because the application menu moves and isn't copied.
    // The new bar holds that one item while the engine counts 0 in it.
    EXPECT_EQ(KvStandinMenuNumberOfItems(standin), 2);
    EXPECT_EQ(KvPlatformCountMenuItems(next), 0u);
    EXPECT_EQ(KvStandinMenuNumberOfItems(KvPlatformMenuGetStandin(next)), 1);
    KvPlatformReleaseMenu(next);
    KvPlatformReleaseMenu(menu);
}

TEST_F(MacMenusTest, TheMenuBarGroupsButtonsBecomeMenusWithRolesKeysAndMarks) {
    makeMenubar();
    EXPECT_EQ(Titles(main), (std::vector<std::string>{"halvex-mac", "File", "Edit", "Help"}));
    KvStandinMenu *fileMenu = submenu(1);
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ(Titles(fileMenu),
              (std::vector<std::string>{"Open", "Recent", "-", "Reload", "Shown", "Picked", "Quit"}));
    KvStandinMenuItem *open = Item(fileMenu, 0);
    EXPECT_EQ(Narrow(open->keyEquivalent), "o");
    EXPECT_EQ(open->keyEquivalentModifierMask, kKvStandinCommandKeyMask);
    ASSERT_NE(Item(fileMenu, 1)->submenu, nullptr);
    EXPECT_EQ(Titles(Item(fileMenu, 1)->submenu), (std::vector<std::string>{"Doc1", "Doc2"}));
    // F5 with Command.
    EXPECT_EQ(Item(fileMenu, 3)->keyEquivalent, std::u16string(1, char16_t(0xF708)));
    EXPECT_EQ(Item(fileMenu, 3)->keyEquivalentModifierMask, kKvStandinCommandKeyMask);
    // Both marks are the on state and differ by image: a checked item has no image of its own, and
    // a radio item carries the diamond.
    EXPECT_EQ(Item(fileMenu, 4)->state, kKvStandinOnState);
    EXPECT_EQ(Item(fileMenu, 4)->onStateImage, nullptr);
    EXPECT_EQ(Item(fileMenu, 5)->onStateImage, KvPlatformMenuDiamondImage());
    ASSERT_NE(KvPlatformMenuDiamondImage(), nullptr);
    EXPECT_EQ(CGImageGetWidth(KvPlatformMenuDiamondImage()), 9u);
    EXPECT_EQ(CGImageGetHeight(KvPlatformMenuDiamondImage()), 11u);
    EXPECT_EQ(Narrow(Item(fileMenu, 6)->representedObject), "Quit");
    EXPECT_EQ(Item(fileMenu, 6)->tag, 0x71756974u);

    // Edit items go to the first responder; "Preferences..." in Edit takes
    // the Preferences role, so the application menu enables its own.
    KvStandinMenu *editMenu = submenu(2);
    EXPECT_EQ(Item(editMenu, 0)->action, kKvStandinMenuActionUndo);
    EXPECT_EQ(Item(editMenu, 0)->target, nullptr);
    EXPECT_EQ(Item(editMenu, 1)->action, kKvStandinMenuActionCopy);
    EXPECT_EQ(Narrow(Item(editMenu, 2)->representedObject), "Preferences");
    KvStandinMenu *app = submenu(0);
    // About is enabled through Help's "About Halvex", just as Preferences is through the item in
    // Edit. Without such items both stay disabled.
    EXPECT_TRUE(Item(app, 0)->enabled);
    EXPECT_TRUE(Item(app, 2)->enabled);
    // With an engine item in the Quit role the action is no longer the one that quits the
    // application at once; choosing it picks the engine's item instead.
    EXPECT_EQ(Item(app, 10)->action, kKvStandinMenuActionQuit);

    // The accelerators are the stack's too: Command-O picks File's Open.
    TestLog().clear();
    // 0x2 is the Command bit in these tests. The modifiers are a global that the accelerator
    // lookup reads, so they are set before the call and cleared after it.
    g_lastModifiers = 0x2;
    EXPECT_TRUE(g_stackList->handleAccelerator('o'));
    g_lastModifiers = 0;
    EXPECT_EQ(Picks(), (Log{"File menuPick(Open)"}));
}

TEST_F(MacMenusTest, UnderTheMacThemeKeyEquivalentsChooseTheNativeMenusItems) {
    // The switches are filled in before the theme is created and the bar is built, so everything
    // made from here on sees the macOS theme.
    g_testThemeSwitches.id = 7;
    g_testThemeSwitches.look = 4;
    g_theme = new TestTheme();
    makeMenubar();
    // Bordered pulldowns, as create button makes them: their menus are the
    // platform's, with no panel to look in.
    for (KvButton *top : {file, edit, help}) {
        top->changeFlags(kKvObjectFlagShowBorder, kKvObjectFlagShowBorder);
        // The menu made with the button is thrown away so that resolveMenu makes it afresh under
        // the new border flag. A null menu stack then shows that no panel was built and the lookup
        // has to go through the native menu.
        top->freeMenu(true);
        ASSERT_TRUE(top->resolveMenu(true));
        EXPECT_EQ(top->getMenuStack(), nullptr);
    }
    // The buttons' menus were replaced above, so the bar is rebuilt from them before any key is
    // tried.
    KvMacUpdateMenuBar();
    TestLog().clear();
    g_lastModifiers = 0x2;
    EXPECT_TRUE(g_stackList->handleAccelerator('o'));
    // 0xFFC2 is the keysym of F5, so with Command held it matches Reload's "cmd f5".
    EXPECT_TRUE(g_stackList->handleAccelerator(0xFFC2));
    // Without Command the key is no item's.
    g_lastModifiers = 0;
    EXPECT_FALSE(g_stackList->handleAccelerator('o'));
    EXPECT_EQ(Picks(), (Log{"File menuPick(Open)", "File menuPick(Reload)"}));
}

TEST_F(MacMenusTest, ChoicesReachTheTopButtonAsPaths) {
    makeMenubar();
    TestLog().clear();
    // Recent is File's second item, at index 1, and its submenu holds Doc1 at index 0.
    KvStandinMenu *recent = Item(submenu(1), 1)->submenu;
    EXPECT_TRUE(KvStandinMenuChoose(recent, 0));
    // The history counts lines of the top menu from 1. Doc1 lies under Recent, so it records
    // Recent's 2, and Open records 1; the full path goes only into the menuPick message.
    EXPECT_EQ(file->menuHistory, 2);
    EXPECT_TRUE(KvStandinMenuChoose(submenu(1), 0));
    EXPECT_EQ(file->menuHistory, 1);
    EXPECT_EQ(Picks(), (Log{"File menuPick(Recent|Doc1)", "File mouseUp(1)", "File menuPick(Open)",
                            "File mouseUp(1)"}));

    // Quit and Preferences of the application menu choose the engine's
    // items of those roles; no quit request is made.
    TestLog().clear();
    KvStandinMenu *app = submenu(0);
    // Item 10 ends up at File's Quit and item 2 at Edit's Preferences, so each pick is logged for
    // the button that owns the engine item, with the mouseUp that follows a choice by mouse.
    EXPECT_TRUE(KvStandinMenuChoose(app, 10));
    EXPECT_TRUE(KvStandinMenuChoose(app, 2));
    EXPECT_FALSE(g_quitFlag);
    EXPECT_EQ(Picks(), (Log{"File menuPick(Quit)", "File mouseUp(1)", "Edit menuPick(Preferences)",
                            "Edit mouseUp(1)"}));
}

TEST_F(MacMenusTest, OpeningAMenuUpdatesItAndHidesTheApplicationMenusItems) {
    makeMenubar();
    TestLog().clear();
    KvStandinMenu *helpMenu = submenu(3);
    KvStandinMenuOpen(helpMenu);
    // The group heard the press that updates the menus; the About item and
    // its separator show in the application menu only.
    EXPECT_EQ(TestLog().empty() ? "" : TestLog().front(), "bar mouseDown(1)");
    // Fetched again after the opening, so that the check reads the menu the bar holds once the
    // update has run.
    helpMenu = submenu(3);
    EXPECT_EQ(Titles(helpMenu), (std::vector<std::string>{"[About Halvex]", "[-]", "Index"}));
    KvStandinMenuClose(helpMenu);
    // A menu changed by script shows its new items at the next opening.
    KvAutoString text;
    KvStringCreateWithCString("Index\nSearch", text.OutRef());
    help->setMenuText(text);
    // Nothing but the opening brings the new text into the menu; there is no explicit update of
    // the bar in between. The new text has no About item, so this time nothing is hidden.
    KvStandinMenuOpen(submenu(3));
    EXPECT_EQ(Titles(submenu(3)), (std::vector<std::string>{"Index", "Search"}));
    KvStandinMenuClose(submenu(3));
}

TEST_F(MacMenusTest, KeyEquivalentsAreDeliveredAsKeysAndEscapeAndTabGoThrough) {
    makeMenubar();
    TestLog().clear();
    // Command-O is an item's: taken, delivered to the window as the key,
    // but not reported as a choice of its own.
    EXPECT_TRUE(KvPlatformMenusPerformKeyEquivalent(0, u"o", 'o', 0x2));
    EXPECT_TRUE(Picks().empty());
    // Escape and Tab are accepted though no item has them and no modifier is held. A plain "o", or
    // Command-Z without an item for it, is refused.
    EXPECT_TRUE(KvPlatformMenusPerformKeyEquivalent(0, u"\x1b", 0xFF1B, 0));
    EXPECT_TRUE(KvPlatformMenusPerformKeyEquivalent(0, u"\t", 0xFF09, 0));
    EXPECT_FALSE(KvPlatformMenusPerformKeyEquivalent(0, u"o", 'o', 0));
    EXPECT_FALSE(KvPlatformMenusPerformKeyEquivalent(0, u"z", 'z', 0x2));
    // Command-Q with an engine quit item chooses that item.
    EXPECT_TRUE(KvPlatformMenusPerformKeyEquivalent(0, u"q", 'q', 0x2));
    EXPECT_EQ(Picks(), (Log{"File menuPick(Quit)", "File mouseUp(1)"}));
    EXPECT_FALSE(g_quitFlag);
}

TEST_F(MacMenusTest, TheIconMenuIsBuiltFromItsTextAndReportsToTheDefaultCard) {
    // "(" disables Hide and stays out of the title. The part after "|" is a tag that is reported
    // in place of the label, so picking Sub logs More|tagS.
    KvMacSetIconMenu(KvSTR("Show\n(Hide\n-\nMore\n\tSub|tagS"));
    TestLog().clear();
    KvStandinMenu *icon = KvPlatformGetIconMenu();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Titles(icon), (std::vector<std::string>{"Show", "Hide", "-", "More"}));
    EXPECT_FALSE(Item(icon, 1)->enabled);
    EXPECT_TRUE(Item(icon, 0)->enabled);
    ASSERT_NE(Item(icon, 3)->submenu, nullptr);
    EXPECT_TRUE(KvStandinMenuChoose(Item(icon, 3)->submenu, 0));
    EXPECT_TRUE(KvStandinMenuChoose(icon, 0));
    // The opening is logged once, ahead of both choices, and the picks come without a mouseUp,
    // unlike those of the menu bar's buttons.
    EXPECT_EQ(Picks(), (Log{"iconMenuOpening", "iconMenuPick(More|tagS)", "iconMenuPick(Show)"}));
    KvMacSetIconMenu(kKvEmptyString);
    EXPECT_EQ(KvStandinMenuNumberOfItems(KvPlatformGetIconMenu()), 0);
}

// The popups under the macOS theme: the chooser answers what the user picks.
struct Chooser {
    // Zero-based index of the item the user picks; -1 stands for closing the popup without a
    // choice.
    int32_t pick = -1;
    KvStandinPopupRecord seen;
};

// Records the request so that the test can check where the popup was placed, then answers with the
// prepared pick. info must be a Chooser that lives until the popup is done.
int32_t Choose(const KvStandinPopupRecord &popup, void *info) {
    auto *chooser = static_cast<Chooser *>(info);
    chooser->seen = popup;
    return chooser->pick;
}

TEST_F(MacMenusTest, ButtonsUnderTheMacThemePopUpNativeMenus) {
    g_testThemeSwitches.id = 7;
    g_testThemeSwitches.look = 4;
    g_theme = new TestTheme();
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    KvObjectHandleAssign(g_mouseStack, stack);
    struct Case {
        uint8_t mode;
        bool border;
        int32_t pick;
        int32_t positioningItem; // -1 none
        double x, y;             // where it pops up (screen points from the bottom)
        uint16_t history;
        const char *label;
        Log picks;
    };
    // The button covers 10,10 to 110,30 from the top, while popups are placed from the bottom,
    // hence top minus y. A popup menu opens one point right of and below the mouse at 50,20,
    // giving 51 and top - 21. An option menu starts at the button's corner, top - 10, and a
    // pulldown one point under its lower edge, top - 31.
    const double top = double(g_screen->getHeight());
    const Case cases[] = {
        {kKvButtonMenuModePopup, false, 1, -1, 51, top - 21, 2, "P", {"P menuPick(b)", "P mouseUp(1)"}},
        {kKvButtonMenuModeOption, false, 2, 1, 10, top - 10, 3, "c", {"P menuPick(c)", "P mouseUp(1)"}},
        {kKvButtonMenuModeOption, false, -1, 1, 10, top - 10, 2, "b", {"P mouseRelease(1)"}},
        {kKvButtonMenuModePulldown, true, 0, -1, 10, top - 31, 1, "P", {"P menuPick(a)", "P mouseUp(1)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        KvButton *made = button("P", "a\nb\nc", card, c.mode);
        if (c.border) {
            // The panel made before the border goes: the platform shows it now.
            made->changeFlags(kKvObjectFlagShowBorder, kKvObjectFlagShowBorder);
            made->freeMenu(true);
        }
        // Starts each case on the second item, b. An option menu therefore positions item 1,
        // counted from 0, and its label reads b until another pick; picking 2 makes the history 3
        // and the label c. In the other modes the label stays P.
        made->menuHistory = 2;
        made->updateLabelFromHistory();
        ASSERT_TRUE(made->resolveMenu(false));
        EXPECT_EQ(made->getMenuStack(), nullptr);
        Chooser chooser{c.pick, {}};
        KvStandinSetPopupChooser(Choose, &chooser);
        g_mousePosition = KvPoint{50, 20};
        TestLog().clear();
        // The chooser answers within this call, so by the time it returns the pick has been
        // reported, the native menu released and the pressed state cleared. A dismissed popup
        // leaves history and label alone and sends mouseRelease.
        made->openMenu(true);
        EXPECT_EQ(chooser.seen.positioningItem, c.positioningItem);
        EXPECT_EQ(chooser.seen.x, c.x);
        EXPECT_EQ(chooser.seen.y, c.y);
        EXPECT_EQ(made->menuHistory, c.history);
        EXPECT_EQ(TextOf(made->getLabel()), c.label);
        EXPECT_EQ(Picks(), c.picks);
        EXPECT_EQ(made->nativeMenu, nullptr);
        EXPECT_FALSE(made->getStateFlag(kKvButtonStatePressed));
        // deleteObject takes the button out of the stack but leaves its memory to the delete
        // below. Each case thus starts without the previous P.
        EXPECT_TRUE(made->deleteObject());
        delete made;
    }
}

TEST_F(MacMenusTest, AMenuPickHandlerDeletingThePopupButtonEndsIt) {
    g_testThemeSwitches.id = 7;
    g_theme = new TestTheme();
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    KvObjectHandleAssign(g_mouseStack, stack);
    KvButton *made = button("P", "a\nb", card, kKvButtonMenuModeOption);
    // The handle turns invalid when the button is deleted, which lets the test ask about the
    // button without touching the pointer.
    KvAutoObjectHandle held(made);
    // Deletes the button from inside its own menuPick message, while openMenu is still running.
    // The validity check keeps a later message from deleting it twice.
    end.onMessage = [&](const std::string &entry) {
        if (entry.find("menuPick") != std::string::npos && held.isValid()) {
            EXPECT_TRUE(KvButtonCast(held.get())->deleteObject());
        }
        return kKvEngineStatusNotHandled;
    };
    Chooser chooser{1, {}};
    KvStandinSetPopupChooser(Choose, &chooser);
    TestLog().clear();
    made->openMenu(true);
    EXPECT_FALSE(held.isValid());
    // The mouseUp that normally follows a pick is missing, because the button was gone after
    // menuPick.
    EXPECT_EQ(Picks(), (Log{"P menuPick(b)"}));
    // The callback captures the local handle by reference, so it is removed before that handle
    // goes out of scope.
    end.onMessage = nullptr;
    delete made;
}

} // namespace
