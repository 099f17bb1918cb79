/*
 * Keeps menus as trees in memory and plays out what a user would do with them: opening, choosing
 * an item, pressing a key equivalent or using a popup. A menu owns its items, while the links
 * between menus and submenus are plain pointers kept in step by the set, remove and destroy
 * functions. Choices from the popup and key paths meet in KvStandinMenuChoose, which checks the
 * item and sends its action to the target or else to the first responder. The main, services and
 * windows menus, the first responder and the callbacks are shared static state.
 */
#include "platform/macos/standin/menu_standin.h"

#include <algorithm>

namespace {

// These pointers do not own their menus; KvStandinMenuDestroy clears those that point to the menu
// being destroyed.
KvStandinMenu *s_mainMenu = nullptr;
KvStandinMenu *s_servicesMenu = nullptr;
KvStandinMenu *s_windowsMenu = nullptr;
bool s_menuBarVisible = true;
KvStandinMenuDelegate *s_firstResponder = nullptr;
KvStandinPopupChooser s_chooser = nullptr;
void *s_chooserInfo = nullptr;
KvStandinMenuBarObserver s_barObserver = nullptr;
void *s_barObserverInfo = nullptr;
KvStandinPopupTracker s_tracker = nullptr;
void *s_trackerInfo = nullptr;
KvStandinPopupRecord s_lastPopup;

KvStandinMenuItem *Insert(KvStandinMenu *menu, int32_t index, bool separator) {
    int32_t count = KvStandinMenuNumberOfItems(menu);
    // An index out of range is moved to the nearest end: in a menu of 3 items, -1 inserts at 0 and
    // 10 appends at 3.
    index = std::clamp(index, 0, count);
    auto item = std::make_unique<KvStandinMenuItem>();
    item->separator = separator;
    item->menu = menu;
    // Each item has its own allocation, so this pointer stays valid when later insertions move the
    // vector's elements.
    KvStandinMenuItem *result = item.get();
    menu->items.insert(menu->items.begin() + index, std::move(item));
    return result;
}

} // namespace

bool KvStandinMenuItemIsChoosable(KvStandinMenuItem *item) {
    // An item with a submenu opens it and is not itself a choice.
    if (item == nullptr || item->separator || item->hidden || item->submenu != nullptr)
        return false;
    // The same receiver that KvStandinMenuChoose would send the action to. When it validates, its
    // answer replaces the `enabled` flag, which the default validateMenuItem simply returns.
    KvStandinMenuDelegate *validator = item->target != nullptr ? item->target : s_firstResponder;
    if (item->menu->autoenablesItems && validator != nullptr)
        return validator->validateMenuItem(item);
    return item->enabled;
}

bool KvStandinMenuDelegate::validateMenuItem(KvStandinMenuItem *item) { return item->enabled; }

KvStandinMenu *KvStandinMenuCreate(void) { return new KvStandinMenu(); }

void KvStandinMenuDestroy(KvStandinMenu *menu) {
    if (menu == nullptr)
        return;
    // Links are cut in both directions before the delete: the parent's item forgets this menu, and
    // the submenus forget their parent. The submenus themselves are not deleted and remain their
    // creator's to destroy.
    if (menu->supermenu != nullptr)
        for (auto &item : menu->supermenu->items)
            if (item->submenu == menu)
                item->submenu = nullptr;
    for (auto &item : menu->items)
        if (item->submenu != nullptr)
            item->submenu->supermenu = nullptr;
    if (s_mainMenu == menu)
        s_mainMenu = nullptr;
    if (s_servicesMenu == menu)
        s_servicesMenu = nullptr;
    if (s_windowsMenu == menu)
        s_windowsMenu = nullptr;
    delete menu;
}

int32_t KvStandinMenuNumberOfItems(const KvStandinMenu *menu) { return int32_t(menu->items.size()); }

KvStandinMenuItem *KvStandinMenuItemAt(const KvStandinMenu *menu, int32_t index) {
    if (index < 0 || index >= KvStandinMenuNumberOfItems(menu))
        return nullptr;
    return menu->items[size_t(index)].get();
}

KvStandinMenuItem *KvStandinMenuInsertItem(KvStandinMenu *menu, int32_t index) { return Insert(menu, index, false); }

KvStandinMenuItem *KvStandinMenuInsertSeparator(KvStandinMenu *menu, int32_t index) {
    return Insert(menu, index, true);
}

void KvStandinMenuRemoveItemAt(KvStandinMenu *menu, int32_t index) {
    KvStandinMenuItem *item = KvStandinMenuItemAt(menu, index);
    if (item == nullptr)
        return;
    // Must come before the erase, which frees the item: otherwise the submenu would keep a
    // supermenu that no longer has an item for it.
    KvStandinMenuItemSetSubmenu(item, nullptr);
    menu->items.erase(menu->items.begin() + index);
}

void KvStandinMenuRemoveAllItems(KvStandinMenu *menu) {
    // Taken from the end, so that no remaining item has to move.
    while (!menu->items.empty())
        KvStandinMenuRemoveItemAt(menu, KvStandinMenuNumberOfItems(menu) - 1);
}

int32_t KvStandinMenuIndexOfItem(const KvStandinMenu *menu, const KvStandinMenuItem *item) {
    for (size_t i = 0; i < menu->items.size(); i++)
        if (menu->items[i].get() == item)
            return int32_t(i);
    return -1;
}

int32_t KvStandinMenuIndexOfItemWithSubmenu(const KvStandinMenu *menu, const KvStandinMenu *submenu) {
    // A null submenu matches the first item that has none.
    for (size_t i = 0; i < menu->items.size(); i++)
        if (menu->items[i]->submenu == submenu)
            return int32_t(i);
    return -1;
}

void KvStandinMenuItemSetSubmenu(KvStandinMenuItem *item, KvStandinMenu *submenu) {
    // The old submenu is released before the new link is set, so setting the same submenu again
    // leaves it properly linked.
    if (item->submenu != nullptr)
        item->submenu->supermenu = nullptr;
    item->submenu = submenu;
    if (submenu != nullptr)
        submenu->supermenu = item->menu;
}

namespace {

void NotifyMenuBarObserver() {
    if (s_barObserver != nullptr)
        s_barObserver(s_barObserverInfo);
}

} // namespace

void KvStandinSetMainMenu(KvStandinMenu *menu) {
    // Stored first, so that the observer reads the new menu when it is called. It is called even
    // if the value did not change.
    s_mainMenu = menu;
    NotifyMenuBarObserver();
}
KvStandinMenu *KvStandinGetMainMenu(void) { return s_mainMenu; }
void KvStandinSetServicesMenu(KvStandinMenu *menu) { s_servicesMenu = menu; }
KvStandinMenu *KvStandinGetServicesMenu(void) { return s_servicesMenu; }
void KvStandinSetWindowsMenu(KvStandinMenu *menu) { s_windowsMenu = menu; }
KvStandinMenu *KvStandinGetWindowsMenu(void) { return s_windowsMenu; }
void KvStandinSetMenuBarVisible(bool visible) {
    s_menuBarVisible = visible;
    NotifyMenuBarObserver();
}

void KvStandinSetMenuBarObserver(KvStandinMenuBarObserver observer, void *info) {
    s_barObserver = observer;
    s_barObserverInfo = info;
}
bool KvStandinIsMenuBarVisible(void) { return s_menuBarVisible; }
void KvStandinSetFirstResponder(KvStandinMenuDelegate *responder) { s_firstResponder = responder; }

void KvStandinMenuOpen(KvStandinMenu *menu) {
    if (menu->delegate == nullptr)
        return;
    // The update comes before the opening notice, so the delegate can rebuild the items first.
    menu->delegate->menuNeedsUpdate(menu);
    menu->delegate->menuWillOpen(menu);
}

void KvStandinMenuClose(KvStandinMenu *menu) {
    if (menu->delegate != nullptr)
        menu->delegate->menuDidClose(menu);
}

bool KvStandinMenuChoose(KvStandinMenu *menu, int32_t index) {
    KvStandinMenuItem *item = KvStandinMenuItemAt(menu, index);
    // Also covers an index out of range, for which the item is null.
    if (!KvStandinMenuItemIsChoosable(item))
        return false;
    KvStandinMenuDelegate *receiver = item->target != nullptr ? item->target : s_firstResponder;
    // Without a receiver the item still counts as chosen and the answer is true.
    if (receiver != nullptr)
        receiver->perform(item->action, item);
    return true;
}

bool KvStandinMenuPerformKeyEquivalent(KvStandinMenu *menu, const std::u16string &key, uint32_t mask) {
    if (menu == nullptr || key.empty())
        return false;
    for (int32_t i = 0; i < KvStandinMenuNumberOfItems(menu); i++) {
        KvStandinMenuItem *item = KvStandinMenuItemAt(menu, i);
        if (item->submenu != nullptr) {
            // Submenus are searched depth first at their item's place in the order; a hidden item
            // hides all that is below it.
            if (!item->hidden && KvStandinMenuPerformKeyEquivalent(item->submenu, key, mask))
                return true;
            continue;
        }
        // Key and modifier mask must match exactly. A match that cannot be chosen does not end the
        // search, so a later item with the same equivalent may still take the key.
        if (item->keyEquivalent == key && item->keyEquivalentModifierMask == mask && KvStandinMenuItemIsChoosable(item))
            return KvStandinMenuChoose(menu, i);
    }
    return false;
}

void KvStandinSetPopupChooser(KvStandinPopupChooser chooser, void *info) {
    s_chooser = chooser;
    s_chooserInfo = info;
}

void KvStandinMenuPopUp(KvStandinMenu *menu, int32_t positioningItem, double x, double y, uint32_t window) {
    // Recorded before anything runs, because the chooser and the tracker are given this record.
    s_lastPopup = KvStandinPopupRecord{menu, positioningItem, x, y, window};
    KvStandinMenuOpen(menu);
    KvStandinMenu *chosenMenu = menu;
    int32_t chosen = -1;
    // A chooser takes precedence over a tracker, and its index refers to the popped-up menu. A
    // tracker may put another menu, such as a submenu, in chosenMenu. With neither set, the index
    // stays -1 and the popup closes without a choice.
    if (s_chooser != nullptr)
        chosen = s_chooser(s_lastPopup, s_chooserInfo);
    else if (s_tracker != nullptr && !s_tracker(s_lastPopup, chosenMenu, chosen, s_trackerInfo))
        chosen = -1;
    if (chosen >= 0 && chosenMenu != nullptr)
        KvStandinMenuChoose(chosenMenu, chosen);
    // Closed after the action has run, so the menu must still exist when the action returns.
    KvStandinMenuClose(menu);
}

void KvStandinSetPopupTracker(KvStandinPopupTracker tracker, void *info) {
    s_tracker = tracker;
    s_trackerInfo = info;
}

const KvStandinPopupRecord &KvStandinLastPopup(void) { return s_lastPopup; }
