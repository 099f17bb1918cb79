/*
 * Implements the engine's platform menus over KvStandinMenu objects, counting references and
 * carrying updates and choices back through the KvPlatformCallback functions. Each KvPlatformMenu
 * owns one KvStandinMenu and is its delegate, which is how PlatformMenuOf gets back from one to
 * the other. The current bar also holds an application menu at index 0 that engine indexes leave
 * out, so conversions go through Shifted or subtract one. Quit, About and Preferences items are
 * hidden in their own menus and reached from the application menu by tag. While a key equivalent
 * runs, choices are mostly held back and the key goes to the dispatcher instead.
 * KvPlatformInitializeMenu and KvPlatformFinalizeMenu bracket the use.
 */
#include "platform/macos/engine/mac_menus.h"

#include <array>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/macos/engine/mac_mouse_state.h"
#include "platform/macos/engine/mac_window_events.h"
#include "platform/macos/standin/panel_standin.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// These numeric tags mark the items that menuNeedsUpdate hides; they are separate from the text
// tag kept in representedObject, which makes up the paths.
constexpr uint32_t kTagQuit = 0x71756974;  // 'quit'
constexpr uint32_t kTagAbout = 0x61626F75; // 'abou'
constexpr uint32_t kTagPrefs = 0x70726566; // 'pref'

// Tab and Escape count as handled key equivalents even when no item has them.
constexpr uint32_t kKeyTab = 0xFF09;
constexpr uint32_t kKeyEscape = 0xFF1B;

// An engine menu's delegate: updates, open counts and chosen items go to
// the engine through the menu it belongs to.
class EngineMenuDelegate : public KvStandinMenuDelegate {
public:
    explicit EngineMenuDelegate(KvPlatformMenu *menu) : m_menu(menu) {}
    void menuNeedsUpdate(KvStandinMenu *menu) override;
    void menuWillOpen(KvStandinMenu *menu) override;
    void menuDidClose(KvStandinMenu *menu) override;
    void perform(KvStandinMenuAction action, KvStandinMenuItem *item) override;
    KvPlatformMenu *platformMenu() const { return m_menu; }

private:
    // A plain pointer without a reference: the delegate is a member of the menu it points to, so
    // they live and die together.
    KvPlatformMenu *m_menu;
};

// The application menu's items, shared by every menu bar.
class AppMenuDelegate : public KvStandinMenuDelegate {
public:
    void menuNeedsUpdate(KvStandinMenu *menu) override;
    void menuWillOpen(KvStandinMenu *menu) override;
    void menuDidClose(KvStandinMenu *menu) override;
    void perform(KvStandinMenuAction action, KvStandinMenuItem *item) override;
};

// Edit actions sent to the first responder: the stack window sends them
// back as a choice of that item.
class StackWindowResponder : public KvStandinMenuDelegate {
public:
    void perform(KvStandinMenuAction action, KvStandinMenuItem *item) override;
};

} // namespace

// Created by KvPlatformCreateMenu and deleted by the last KvPlatformReleaseMenu. Its address is
// kept in its delegate, so it must not be copied or moved.
struct KvPlatformMenu {
    // Starts with the creator's reference.
    uint32_t references = 1;
    KvStandinMenu *menu = nullptr;
    EngineMenuDelegate delegate{this};
    // One reference is held for each entry. Detaching leaves a null entry, which the next
    // attachment reuses.
    std::vector<KvPlatformMenu *> submenus;
    // The application menu and its services menu while this is the menu bar.
    KvStandinMenu *appMenu = nullptr;
    KvStandinMenu *servicesMenu = nullptr;
    // These three point at items in the menus directly under this one, not in this one itself.
    // They own nothing and must be cleared before the item goes (ForgetRecordedItem).
    KvStandinMenuItem *quitItem = nullptr;
    KvStandinMenuItem *preferencesItem = nullptr;
    KvStandinMenuItem *aboutItem = nullptr;
};

namespace {

// Holds a reference of its own, and is null while KvPlatformSetMenubar switches.
KvPlatformMenu *s_menubar = nullptr;
KvPlatformMenu *s_iconMenu = nullptr;
AppMenuDelegate s_appMenuDelegate;
StackWindowResponder s_responder;
// Stays null if a windows menu already existed at the start, so that one is left alone.
KvStandinMenu *s_windowsMenu = nullptr;
// While above zero, submenus send no update to the engine, so items are not replaced under an open
// menu.
uint32_t s_openMenubarMenus = 0;
// Above zero while a key is matched against the bar; EngineMenuDelegate::perform then holds
// choices back.
uint32_t s_keyEquivalentNesting = 0;
// One flag for each key equivalent in progress, the innermost last, so a nested run does not
// disturb the outer one.
std::vector<bool> s_quitChosen;
// Set by Report and read by KvPlatformPopUpMenu to tell a choice from a dismissal.
bool s_itemSelected = false;
CGImageRef s_diamond = nullptr;

// Our own diamond: filled pixels within a Manhattan distance of the
// centre, scaled to the taller side.
std::array<uint8_t, 9 * 11 * 4> MakeDiamond() {
    std::array<uint8_t, 9 * 11 * 4> pixels{};
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 9; x++) {
            // Distances from the centre pixel (4, 5).
            int dx = x < 4 ? 4 - x : x - 4, dy = y < 5 ? 5 - y : y - 5;
            // Both tips meet the limit exactly: 4 across gives 4 * 5 = 20 and 5 down gives 5 * 4 =
            // 20. A pixel 3 across and 1 down gives 19 and is filled; 3 across and 2 down gives 23
            // and is not.
            bool inside = dx * 5 + dy * 4 <= 20;
            uint8_t *pixel = &pixels[size_t(y * 9 + x) * 4];
            // Only alpha is written; the colour bytes stay zero, which is valid premultiplied
            // black.
            pixel[3] = inside ? 0xFF : 0;
        }
    return pixels;
}
// Must outlive the image, because the data provider reads these bytes in place.
const std::array<uint8_t, 9 * 11 * 4> kDiamondPixels = MakeDiamond();

// With an application menu present, engine item 0 is the KvStandinMenu's item 1.
int32_t Shifted(KvPlatformMenu *menu, uint32_t index) { return int32_t(index) + (menu->appMenu != nullptr ? 1 : 0); }

KvStandinMenuItem *ItemAt(KvPlatformMenu *menu, uint32_t index) {
    return KvStandinMenuItemAt(menu->menu, Shifted(menu, index));
}

KvPlatformMenu *PlatformMenuOf(KvStandinMenu *menu) {
    if (menu == nullptr)
        return nullptr;
    // The application menu has another kind of delegate, so it yields null here and is not taken
    // for an engine menu.
    auto *delegate = dynamic_cast<EngineMenuDelegate *>(menu->delegate);
    return delegate != nullptr ? delegate->platformMenu() : nullptr;
}

std::u16string Chars(KvStringRef text) {
    if (text == nullptr)
        return std::u16string();
    std::u16string chars(KvStringGetLength(text), u'\0');
    if (!chars.empty())
        KvStringGetChars(text, KvIndexRange{0, uint32_t(chars.size())}, chars.data());
    return chars;
}

// The string is a new reference for the caller.
bool MakeString(const std::u16string &chars, KvStringRef &r_string) {
    return KvStringCreateWithChars(chars.data(), uint32_t(chars.size()), r_string);
}

void ForgetRecordedItem(KvPlatformMenu *menu, const KvStandinMenuItem *item) {
    for (KvStandinMenuItem **slot : {&menu->quitItem, &menu->preferencesItem, &menu->aboutItem})
        if (*slot == item)
            *slot = nullptr;
}

// Detaches the submenu of the item, if any, releasing it; its items no
// longer take roles in this menu.
void DetachSubmenu(KvPlatformMenu *menu, KvStandinMenuItem *item) {
    // Looked up before the link is cut, since the item no longer leads to it afterwards.
    KvPlatformMenu *submenu = PlatformMenuOf(item->submenu);
    KvStandinMenuItemSetSubmenu(item, nullptr);
    // An application menu comes out here: it is unhooked but not released, as
    // RemoveApplicationMenu destroys it.
    if (submenu == nullptr)
        return;
    // The submenu may live on elsewhere, but its Quit, About and Preferences items must no longer
    // count for this menu.
    for (auto &child : submenu->menu->items)
        ForgetRecordedItem(menu, child.get());
    for (KvPlatformMenu *&slot : menu->submenus)
        if (slot == submenu) {
            slot = nullptr;
            break;
        }
    // Gives back the reference AttachSubmenu took. It comes last because it may delete the
    // submenu.
    KvPlatformReleaseMenu(submenu);
}

bool IsMenubarTopLevel(const KvStandinMenu *menu) {
    return s_menubar != nullptr && menu->supermenu == s_menubar->menu;
}

bool HasTag(const KvStandinMenuItem *item) {
    return item->tag == kTagAbout || item->tag == kTagPrefs || item->tag == kTagQuit;
}

// Hides an About, Preferences or Quit item with the separator it would
// leave dangling.
void HideTaggedItem(KvStandinMenu *menu, int32_t index) {
    KvStandinMenuItem *item = KvStandinMenuItemAt(menu, index);
    // Hidden rather than removed, so engine indexes stay the same and ShadowedItemSelected can
    // still find the item.
    item->hidden = true;
    int32_t count = KvStandinMenuNumberOfItems(menu);
    if (count < 2)
        return;
    auto separatorAt = [&](int32_t at) {
        KvStandinMenuItem *other = KvStandinMenuItemAt(menu, at);
        return other != nullptr && other->separator ? other : nullptr;
    };
    KvStandinMenuItem *hide = nullptr;
    // A first item takes the separator after it along, a last item the one before it, and one
    // between two separators the one before. With Cut, a separator and Preferences, hiding item 2
    // also hides item 1.
    if (index == 0)
        hide = separatorAt(1);
    else if (index == count - 1)
        hide = separatorAt(index - 1);
    else if (separatorAt(index - 1) != nullptr && separatorAt(index + 1) != nullptr)
        hide = separatorAt(index - 1);
    if (hide != nullptr)
        hide->hidden = true;
}

void Report(KvStandinMenuItem *item) {
    KvPlatformMenu *menu = PlatformMenuOf(item->menu);
    if (menu == nullptr)
        return;
    // The position is read at the time of the choice and brought back to the engine's numbering.
    int32_t index = KvStandinMenuIndexOfItem(item->menu, item) - (menu->appMenu != nullptr ? 1 : 0);
    // Set before the callback, so the flag stands whatever the engine does in it.
    s_itemSelected = true;
    KvPlatformCallbackSendMenuSelect(menu, uint32_t(index));
}

// The engine item whose tag is the role's name, found in the menu bar's
// menus, is chosen as if no key equivalent were running.
void ShadowedItemSelected(const std::u16string &name) {
    if (s_menubar == nullptr)
        return;
    KvStandinMenu *bar = s_menubar->menu;
    // Starts past the application menu at index 0. Just the items directly in the top-level menus
    // are searched, not deeper ones.
    for (int32_t i = 1; i < KvStandinMenuNumberOfItems(bar); i++) {
        KvStandinMenu *submenu = KvStandinMenuItemAt(bar, i)->submenu;
        if (submenu == nullptr)
            continue;
        for (auto &item : submenu->items)
            if (item->hasRepresentedObject && item->representedObject == name && submenu->delegate != nullptr) {
                // perform ignores choices while a key equivalent runs, and this choice has to get
                // through, so the count is zeroed for the call and then put back.
                uint32_t nesting = s_keyEquivalentNesting;
                s_keyEquivalentNesting = 0;
                submenu->delegate->perform(kKvStandinMenuActionItemSelected, item.get());
                s_keyEquivalentNesting = nesting;
                // Returns at once, as the engine may have rebuilt these menus during the call and
                // the loops must not go on over them.
                return;
            }
    }
}

void RequestQuit() {
    // Without a handler the quit goes ahead; only a refusal stops it.
    KvShutdownRequestOutcome outcome =
        g_shutdownRequestHandler != nullptr ? g_shutdownRequestHandler() : kKvShutdownNoDefaultStack;
    if (outcome != kKvShutdownRefused)
        g_quitFlag = true;
}

// Appends the item and hands it back, so that the caller can set a target or other modifiers.
// Without a target it goes to the first responder.
KvStandinMenuItem *AppItem(KvStandinMenu *appMenu, const char16_t *title, KvStandinMenuAction action,
                           const char16_t *key, uint32_t tag, bool enabled) {
    KvStandinMenuItem *item = KvStandinMenuInsertItem(appMenu, KvStandinMenuNumberOfItems(appMenu));
    item->title = title;
    item->action = action;
    item->keyEquivalent = key;
    item->tag = tag;
    item->enabled = enabled;
    return item;
}

// The application's name, as its bundle would give it.
std::u16string ApplicationName() { return u"halvex-mac"; }

// The application menu at index 0 of the menu. Without the bundle's
// string table each text is its key.
void InstallApplicationMenu(KvPlatformMenu *menu) {
    std::u16string name = ApplicationName();
    KvStandinMenu *services = KvStandinMenuCreate();
    services->title = u"appMenu.services";
    KvStandinSetServicesMenu(services);
    KvStandinMenu *app = KvStandinMenuCreate();
    app->title = name;
    app->delegate = &s_appMenuDelegate;
    // Enabled only if the bar already has an About item, so the bar has to be filled before it is
    // made the menu bar. Preferences and Quit below depend on it in the same way.
    AppItem(app, u"appMenu.about", kKvStandinMenuActionAbout, u"", kTagAbout, menu->aboutItem != nullptr)->target =
        &s_appMenuDelegate;
    KvStandinMenuInsertSeparator(app, KvStandinMenuNumberOfItems(app));
    AppItem(app, u"appMenu.preferences", kKvStandinMenuActionPreferences, u",", kTagPrefs,
            menu->preferencesItem != nullptr)
        ->target = &s_appMenuDelegate;
    KvStandinMenuInsertSeparator(app, KvStandinMenuNumberOfItems(app));
    KvStandinMenuItemSetSubmenu(AppItem(app, u"appMenu.services", kKvStandinMenuActionNone, u"", 0, true), services);
    KvStandinMenuInsertSeparator(app, KvStandinMenuNumberOfItems(app));
    AppItem(app, u"appMenu.hide", kKvStandinMenuActionHide, u"h", 0, true);
    AppItem(app, u"appMenu.hideOthers", kKvStandinMenuActionHideOthers, u"h", 0, true)->keyEquivalentModifierMask =
        kKvStandinCommandKeyMask | kKvStandinAlternateKeyMask;
    AppItem(app, u"appMenu.showAll", kKvStandinMenuActionUnhideAll, u"", 0, true);
    KvStandinMenuInsertSeparator(app, KvStandinMenuNumberOfItems(app));
    // With a Quit item in the engine's menus the choice is passed on to that item; without one it
    // asks for the shutdown directly.
    AppItem(app, u"appMenu.quit", menu->quitItem != nullptr ? kKvStandinMenuActionQuit
                                                             : kKvStandinMenuActionQuitApplication,
            u"q", kTagQuit, true)
        ->target = &s_appMenuDelegate;
    // Goes in before appMenu is set. From then on Shifted adds one, so items already in the menu
    // keep their engine indexes.
    KvStandinMenuItem *holder = KvStandinMenuInsertItem(menu->menu, 0);
    holder->title = name;
    KvStandinMenuItemSetSubmenu(holder, app);
    menu->appMenu = app;
    menu->servicesMenu = services;
}

void RemoveApplicationMenu(KvPlatformMenu *menu) {
    if (menu->appMenu == nullptr)
        return;
    // The holder item goes first, so nothing in the bar refers to the menus destroyed next.
    KvStandinMenuRemoveItemAt(menu->menu, 0);
    KvStandinMenuDestroy(menu->appMenu);
    KvStandinMenuDestroy(menu->servicesMenu);
    // Also turns the index shift off again, now that item 0 is an engine item.
    menu->appMenu = nullptr;
    menu->servicesMenu = nullptr;
}

void EngineMenuDelegate::menuNeedsUpdate(KvStandinMenu *menu) {
    // A menu without a parent always asks the engine. A submenu asks only while no menu of the bar
    // is open, since an update refills the menus.
    if (menu->supermenu == nullptr || s_openMenubarMenus == 0)
        KvPlatformCallbackSendMenuUpdate(m_menu);
    if (menu->supermenu == nullptr)
        return;
    // Runs after the update, because refilling makes new items that are not hidden yet. A popup's
    // root never gets here and keeps such items visible.
    for (int32_t i = 0; i < KvStandinMenuNumberOfItems(menu); i++)
        if (HasTag(KvStandinMenuItemAt(menu, i)))
            HideTaggedItem(menu, i);
}

void EngineMenuDelegate::menuWillOpen(KvStandinMenu *menu) {
    if (IsMenubarTopLevel(menu))
        s_openMenubarMenus++;
}

void EngineMenuDelegate::menuDidClose(KvStandinMenu *menu) {
    // The check keeps the unsigned count from wrapping if a close comes without its open, as when
    // the bar was switched in between.
    if (IsMenubarTopLevel(menu) && s_openMenubarMenus > 0)
        s_openMenubarMenus--;
}

void EngineMenuDelegate::perform(KvStandinMenuAction action, KvStandinMenuItem *item) {
    // While a panel is in front, choices do not reach the engine.
    if (action != kKvStandinMenuActionItemSelected || KvStandinGetFrontPanel() != nullptr)
        return;
    // During a key equivalent the choice is normally dropped, because
    // KvPlatformMenusPerformKeyEquivalent sends the key itself to the dispatcher.
    bool reported = s_keyEquivalentNesting == 0;
    if (item->keyEquivalent == u"q" && m_menu->quitItem != nullptr)
        reported = true;
    if (reported)
        Report(item);
}

void AppMenuDelegate::menuNeedsUpdate(KvStandinMenu *) {
    // The application menu has no engine menu of its own, so it asks for an update of the whole
    // bar.
    if (s_openMenubarMenus == 0 && s_menubar != nullptr)
        KvPlatformCallbackSendMenuUpdate(s_menubar);
}

// No check for the bar is needed, as this delegate serves only the application menu, which exists
// only in the menu bar.
void AppMenuDelegate::menuWillOpen(KvStandinMenu *) { s_openMenubarMenus++; }

void AppMenuDelegate::menuDidClose(KvStandinMenu *) {
    if (s_openMenubarMenus > 0)
        s_openMenubarMenus--;
}

void AppMenuDelegate::perform(KvStandinMenuAction action, KvStandinMenuItem *) {
    switch (action) {
    case kKvStandinMenuActionAbout:
        ShadowedItemSelected(u"About");
        break;
    case kKvStandinMenuActionPreferences:
        ShadowedItemSelected(u"Preferences");
        break;
    case kKvStandinMenuActionQuit:
        // Tells the running key equivalent not to send the key to the engine as well. The stack is
        // empty when the item was chosen without a key.
        if (!s_quitChosen.empty())
            s_quitChosen.back() = true;
        ShadowedItemSelected(u"Quit");
        break;
    case kKvStandinMenuActionQuitApplication:
        if (KvStandinGetFrontPanel() == nullptr)
            RequestQuit();
        break;
    default:
        break;
    }
}

void StackWindowResponder::perform(KvStandinMenuAction, KvStandinMenuItem *item) {
    if (item->menu != nullptr && PlatformMenuOf(item->menu) != nullptr && KvStandinGetFrontPanel() == nullptr)
        Report(item);
}

void SetRole(KvPlatformMenu *menu, KvStandinMenuItem *item, uint32_t role) {
    // Indexed by the distance from Undo, so the order must follow the role constants from Undo to
    // Select All.
    static const KvStandinMenuAction kEditActions[] = {
        kKvStandinMenuActionUndo,  kKvStandinMenuActionRedo,   kKvStandinMenuActionCut,
        kKvStandinMenuActionCopy,  kKvStandinMenuActionPaste,  kKvStandinMenuActionDelete,
        kKvStandinMenuActionSelectAll};
    if (role >= kKvPlatformMenuRoleUndo && role <= kKvPlatformMenuRoleSelectAll) {
        item->action = kEditActions[role - kKvPlatformMenuRoleUndo];
        // No target means the first responder gets the action, and StackWindowResponder turns it
        // back into a choice of this item.
        item->target = nullptr;
        return;
    }
    if (role == kKvPlatformMenuRoleNone) {
        item->action = kKvStandinMenuActionItemSelected;
        item->target = &menu->delegate;
        return;
    }
    if (role > kKvPlatformMenuRolePreferences)
        return;
    static const uint32_t kTags[] = {0, kTagQuit, kTagAbout, kTagPrefs};
    // The tag is set even if the menu has no parent yet; the record in the parent below then does
    // not happen.
    item->tag = kTags[role];
    KvPlatformMenu *super = PlatformMenuOf(menu->menu->supermenu);
    if (super == nullptr)
        return;
    // A later item with the same role replaces the earlier one.
    KvStandinMenuItem **slot = role == kKvPlatformMenuRoleQuit    ? &super->quitItem
                               : role == kKvPlatformMenuRoleAbout ? &super->aboutItem
                                                                  : &super->preferencesItem;
    *slot = item;
}

void SetAccelerator(KvStandinMenuItem *item, uint32_t accelerator) {
    if (accelerator == 0) {
        item->keyEquivalent.clear();
        item->keyEquivalentModifierMask = 0;
        return;
    }
    // The low 17 bits are the code point; the modifier bits stand well above them.
    uint32_t code = accelerator & 0x1FFFF;
    std::u16string key;
    if (code < 0x10000) {
        // A lone surrogate is no character, so the item keeps the key it had.
        if (code >= 0xD800 && code < 0xE000)
            return;
        key.push_back(char16_t(code));
    } else {
        // Codes past 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D and
        // 0xDE00.
        code -= 0x10000;
        key.push_back(char16_t(0xD800 + (code >> 10)));
        key.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    }
    item->keyEquivalent = key;
    uint32_t mask = 0;
    if (accelerator & kKvPlatformAcceleratorShift)
        mask |= kKvStandinShiftKeyMask;
    if (accelerator & kKvPlatformAcceleratorCommand)
        mask |= kKvStandinCommandKeyMask;
    if (accelerator & kKvPlatformAcceleratorOption)
        mask |= kKvStandinAlternateKeyMask;
    if (accelerator & kKvPlatformAcceleratorControl)
        mask |= kKvStandinControlKeyMask;
    item->keyEquivalentModifierMask = mask;
}

void AttachSubmenu(KvPlatformMenu *menu, KvStandinMenuItem *item, KvPlatformMenu *submenu) {
    // Retained before the old submenu is detached. If both are the same menu, the detaching might
    // otherwise drop its last reference.
    if (submenu != nullptr)
        KvPlatformRetainMenu(submenu);
    DetachSubmenu(menu, item);
    // An item that opens a submenu is not a choice itself, so an action or target set by SetRole
    // is cleared.
    item->action = kKvStandinMenuActionNone;
    item->target = nullptr;
    if (submenu == nullptr)
        return;
    KvStandinMenuItemSetSubmenu(item, submenu->menu);
    for (KvPlatformMenu *&slot : menu->submenus)
        if (slot == nullptr) {
            slot = submenu;
            return;
        }
    menu->submenus.push_back(submenu);
}

} // namespace

KvPlatformMenuRef KvPlatformCreateMenu(void) {
    auto *menu = new KvPlatformMenu();
    menu->menu = KvStandinMenuCreate();
    // This link lets PlatformMenuOf find the engine's menu from the KvStandinMenu.
    menu->menu->delegate = &menu->delegate;
    return menu;
}

void KvPlatformRetainMenu(KvPlatformMenuRef menu) {
    if (menu != nullptr)
        menu->references++;
}

void KvPlatformReleaseMenu(KvPlatformMenuRef menu) {
    if (menu == nullptr || --menu->references > 0)
        return;
    // Each submenu loses the reference held here and survives only if someone else holds one.
    for (auto &item : menu->menu->items)
        DetachSubmenu(menu, item.get());
    RemoveApplicationMenu(menu);
    KvStandinMenuDestroy(menu->menu);
    delete menu;
}

void KvPlatformSetMenuTitle(KvPlatformMenuRef menu, KvStringRef title) { menu->menu->title = Chars(title); }

uint32_t KvPlatformCountMenuItems(KvPlatformMenuRef menu) {
    int32_t count = KvStandinMenuNumberOfItems(menu->menu) - (menu->appMenu != nullptr ? 1 : 0);
    return count > 0 ? uint32_t(count) : 0;
}

void KvPlatformAddMenuItem(KvPlatformMenuRef menu, int32_t index) {
    // A negative index appends; any other is an engine index and is shifted past the application
    // menu.
    int32_t at = index < 0 ? KvStandinMenuNumberOfItems(menu->menu) : Shifted(menu, uint32_t(index));
    KvStandinMenuItem *item = KvStandinMenuInsertItem(menu->menu, at);
    item->action = kKvStandinMenuActionItemSelected;
    item->target = &menu->delegate;
    // Command is the default modifier until an accelerator is set, which replaces the mask or
    // clears it.
    item->keyEquivalentModifierMask = kKvStandinCommandKeyMask;
}

void KvPlatformAddMenuSeparatorItem(KvPlatformMenuRef menu, int32_t index) {
    int32_t at = index < 0 ? KvStandinMenuNumberOfItems(menu->menu) : Shifted(menu, uint32_t(index));
    KvStandinMenuInsertSeparator(menu->menu, at);
}

void KvPlatformRemoveMenuItem(KvPlatformMenuRef menu, uint32_t index) {
    KvStandinMenuItem *item = ItemAt(menu, index);
    if (item == nullptr)
        return;
    // The submenu and the recorded pointers are dealt with while the item still exists. The parent
    // is asked as well, because Quit, About and Preferences items are recorded there.
    DetachSubmenu(menu, item);
    ForgetRecordedItem(menu, item);
    if (KvPlatformMenu *super = PlatformMenuOf(menu->menu->supermenu))
        ForgetRecordedItem(super, item);
    KvStandinMenuRemoveItemAt(menu->menu, Shifted(menu, index));
}

void KvPlatformRemoveAllMenuItems(KvPlatformMenuRef menu) {
    for (auto &item : menu->menu->items)
        if (menu->appMenu == nullptr || item->submenu != menu->appMenu)
            DetachSubmenu(menu, item.get());
    // Removes from the end, so the remaining indexes do not move. The count leaves the application
    // menu out, so the loop stops before it.
    while (KvPlatformCountMenuItems(menu) > 0)
        KvPlatformRemoveMenuItem(menu, KvPlatformCountMenuItems(menu) - 1);
    menu->quitItem = menu->preferencesItem = menu->aboutItem = nullptr;
}

void KvPlatformGetMenuParent(KvPlatformMenuRef menu, KvPlatformMenuRef &r_parent, uint32_t &r_index) {
    r_parent = PlatformMenuOf(menu->menu->supermenu);
    r_index = 0;
    if (r_parent == nullptr)
        return;
    // Brought to the engine's numbering; a result below zero is reported as 0.
    int32_t index = KvStandinMenuIndexOfItemWithSubmenu(r_parent->menu, menu->menu) -
                    (r_parent->appMenu != nullptr ? 1 : 0);
    r_index = index > 0 ? uint32_t(index) : 0;
}

void KvPlatformSetMenuItemProperty(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuItemProperty property,
                                   const KvPlatformMenuItemValue &value) {
    KvStandinMenuItem *item = ItemAt(menu, index);
    if (item == nullptr)
        return;
    switch (property) {
    case kKvPlatformMenuItemTitle:
        item->title = Chars(value.string);
        break;
    case kKvPlatformMenuItemTag:
        // Sets an item with an empty tag apart from one never given a tag; ShadowedItemSelected
        // skips the latter.
        item->hasRepresentedObject = true;
        item->representedObject = Chars(value.string);
        break;
    case kKvPlatformMenuItemAction:
        SetRole(menu, item, value.number);
        break;
    case kKvPlatformMenuItemAccelerator:
        SetAccelerator(item, value.number);
        break;
    case kKvPlatformMenuItemEnabled:
        item->enabled = value.number != 0;
        break;
    case kKvPlatformMenuItemSubmenu:
        AttachSubmenu(menu, item, value.submenu);
        break;
    case kKvPlatformMenuItemChecked:
        // Cleared first, so that a former diamond does not linger. The diamond is the on state
        // with its own image.
        item->onStateImage = nullptr;
        item->state = value.number == kKvPlatformMenuItemOff     ? kKvStandinOffState
                      : value.number == kKvPlatformMenuItemMixed ? kKvStandinMixedState
                                                                 : kKvStandinOnState;
        if (value.number == kKvPlatformMenuItemDiamond)
            item->onStateImage = s_diamond;
        break;
    }
}

bool KvPlatformGetMenuItemProperty(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuItemProperty property,
                                   KvPlatformMenuItemValue &r_value) {
    KvStandinMenuItem *item = ItemAt(menu, index);
    if (item == nullptr)
        return false;
    switch (property) {
    case kKvPlatformMenuItemTitle:
        // Title and tag come back as new strings that the caller must release, while the submenu
        // below is borrowed.
        return MakeString(item->title, r_value.string);
    case kKvPlatformMenuItemTag:
        return MakeString(item->representedObject, r_value.string);
    case kKvPlatformMenuItemSubmenu:
        r_value.submenu = PlatformMenuOf(item->submenu);
        // True even when there is no submenu, so callers must also check for null.
        return true;
    default:
        return false;
    }
}

bool KvPlatformPopUpMenu(KvPlatformMenuRef menu, uint32_t window, int32_t x, int32_t y, int32_t item) {
    double viewX = x, viewY = y;
    KvRectangle frame;
    if (window != 0 && KvStandinWindowGetContentFrame(window, frame)) {
        // The engine counts y down from the top and the view up from the bottom: in a content area
        // 400 high, y 100 becomes 300.
        viewY = double(frame.height) - y;
    } else {
        // Screen points count up from the bottom of the main display.
        window = 0;
        viewX = x;
        viewY = double(g_screen != nullptr ? g_screen->getHeight() : 0) - y;
    }
    // Cleared before tracking, so the result speaks of this popup alone.
    s_itemSelected = false;
    KvStandinMenuPopUp(menu->menu, item, viewX, viewY, window);
    KvPlatformSyncMouseAfterTracking();
    return s_itemSelected;
}

void KvPlatformShowMenubar(void) { KvStandinSetMenuBarVisible(true); }
void KvPlatformHideMenubar(void) { KvStandinSetMenuBarVisible(false); }

void KvPlatformSetMenubar(KvPlatformMenuRef menu) {
    if (menu == s_menubar)
        return;
    KvPlatformMenu *previous = s_menubar;
    // No bar counts as current during the switch, so a callback in between does not act on one
    // half replaced.
    s_menubar = nullptr;
    // Installed before the menu becomes the main menu, so it is never shown without its
    // application menu.
    if (menu != nullptr && menu->appMenu == nullptr)
        InstallApplicationMenu(menu);
    KvStandinSetMainMenu(menu != nullptr ? menu->menu : nullptr);
    KvPlatformRetainMenu(menu);
    s_menubar = menu;
    if (previous != nullptr) {
        // The old bar loses its application menu even if others still hold it, so it can be filled
        // or made the bar again with plain indexes.
        RemoveApplicationMenu(previous);
        KvPlatformReleaseMenu(previous);
    }
}

KvPlatformMenuRef KvPlatformGetMenubar(void) { return s_menubar; }

void KvPlatformSetIconMenu(KvPlatformMenuRef menu) {
    // Retained before the old one is released, in case both are the same menu.
    KvPlatformRetainMenu(menu);
    KvPlatformReleaseMenu(s_iconMenu);
    s_iconMenu = menu;
}

KvStandinMenu *KvPlatformGetIconMenu(void) {
    if (s_iconMenu == nullptr)
        return nullptr;
    KvPlatformCallbackSendMenuUpdate(s_iconMenu);
    // Checked again, as the engine may have taken the icon menu away during the update.
    return s_iconMenu != nullptr ? s_iconMenu->menu : nullptr;
}

bool KvPlatformMenusPerformKeyEquivalent(uint32_t window, const std::u16string &characters, uint32_t keyCode,
                                         uint16_t modifiers) {
    if (s_menubar == nullptr)
        return false;
    // Engine modifier bits: 1 Shift, 2 Command, 4 Option, 8 Control. A value of 3 asks for Shift
    // and Command together.
    uint32_t mask = 0;
    if (modifiers & 0x1)
        mask |= kKvStandinShiftKeyMask;
    if (modifiers & 0x2)
        mask |= kKvStandinCommandKeyMask;
    if (modifiers & 0x4)
        mask |= kKvStandinAlternateKeyMask;
    if (modifiers & 0x8)
        mask |= kKvStandinControlKeyMask;
    // Pushed before the search, so that a Quit chosen within it has a flag to set.
    s_quitChosen.push_back(false);
    s_keyEquivalentNesting++;
    bool handled = KvStandinMenuPerformKeyEquivalent(s_menubar->menu, characters, mask);
    s_keyEquivalentNesting--;
    if (!handled)
        handled = keyCode == kKeyTab || keyCode == kKeyEscape;
    // Read and popped before anything else can leave the function, so pushes and pops stay paired.
    bool quit = s_quitChosen.back();
    s_quitChosen.pop_back();
    if (quit)
        return true;
    // Not a key equivalent: the caller goes on with the key as ordinary input.
    if (!handled)
        return false;
    KvAutoString text;
    if (!MakeString(characters, text.OutRef()))
        return true;
    // A matching item was not reported during the search, so the engine receives the key and finds
    // its own accelerator. Press and release go together, since the event counts as handled here.
    if (g_dispatcher != nullptr) {
        g_dispatcher->keyDown(KvWindowId(window), text, keyCode);
        g_dispatcher->keyUp(KvWindowId(window), text, keyCode);
    }
    return true;
}

KvStandinMenu *KvPlatformMenuGetStandin(KvPlatformMenuRef menu) { return menu != nullptr ? menu->menu : nullptr; }

bool KvPlatformInitializeMenu(void) {
    KvStandinSetFirstResponder(&s_responder);
    KvPlatformMenu *menu = KvPlatformCreateMenu();
    KvPlatformSetMenubar(menu);
    // The menu bar holds its own reference now. This first bar has just the application menu.
    KvPlatformReleaseMenu(menu);
    if (s_diamond == nullptr) {
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        CGDataProviderRef data =
            CGDataProviderCreateWithData(nullptr, kDiamondPixels.data(), kDiamondPixels.size(), nullptr);
        // 8 bits per component, 32 per pixel and 36 bytes per row. The image keeps what it needs
        // of the provider and the colour space, so both are released here.
        s_diamond = CGImageCreate(9, 11, 8, 32, 9 * 4, space, kCGImageAlphaPremultipliedLast, data, nullptr, false,
                                  kCGRenderingIntentDefault);
        CGDataProviderRelease(data);
        CGColorSpaceRelease(space);
    }
    if (KvStandinGetWindowsMenu() == nullptr) {
        s_windowsMenu = KvStandinMenuCreate();
        s_windowsMenu->title = u"Window";
        KvStandinSetWindowsMenu(s_windowsMenu);
    }
    return true;
}

void KvPlatformFinalizeMenu(void) {
    CGImageRelease(s_diamond);
    // Cleared so that a later initialization makes the image again.
    s_diamond = nullptr;
    KvPlatformSetMenubar(nullptr);
    KvPlatformSetIconMenu(nullptr);
    KvStandinMenuDestroy(s_windowsMenu);
    s_windowsMenu = nullptr;
    KvStandinSetFirstResponder(nullptr);
}

// Borrowed, not retained for the caller; null before initialization and after finalization.
CGImageRef KvPlatformMenuDiamondImage(void) { return s_diamond; }
