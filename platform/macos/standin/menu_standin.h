// The application's menus as the window server would keep them: menus of
// items with titles, represented objects, integer tags, key equivalents,
// states and submenus, the main menu, the services and windows menus and
// the menu bar's visibility. Nothing is shown; a test plays the user by
// opening a menu, choosing an item, typing a key equivalent or answering a
// popup. Menus and items are owned by whoever created them: a menu never
// frees the submenus its items point at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/macos/standin/cg_standin.h"

struct KvStandinMenu;
struct KvStandinMenuItem;

// The item actions the application sends.
enum KvStandinMenuAction : uint32_t {
    kKvStandinMenuActionNone,
    kKvStandinMenuActionItemSelected,
    kKvStandinMenuActionAbout,
    kKvStandinMenuActionPreferences,
    kKvStandinMenuActionQuit,
    kKvStandinMenuActionQuitApplication,
    kKvStandinMenuActionHide,
    kKvStandinMenuActionHideOthers,
    kKvStandinMenuActionUnhideAll,
    kKvStandinMenuActionUndo,
    kKvStandinMenuActionRedo,
    kKvStandinMenuActionCut,
    kKvStandinMenuActionCopy,
    kKvStandinMenuActionPaste,
    kKvStandinMenuActionDelete,
    kKvStandinMenuActionSelectAll,
};

// Key equivalent modifier masks.
constexpr uint32_t kKvStandinShiftKeyMask = 1u << 17;
constexpr uint32_t kKvStandinControlKeyMask = 1u << 18;
constexpr uint32_t kKvStandinAlternateKeyMask = 1u << 19;
constexpr uint32_t kKvStandinCommandKeyMask = 1u << 20;

// Item states.
constexpr int32_t kKvStandinMixedState = -1;
constexpr int32_t kKvStandinOffState = 0;
constexpr int32_t kKvStandinOnState = 1;

// What a menu tells its delegate, and what the item's target is sent.
class KvStandinMenuDelegate {
public:
    virtual ~KvStandinMenuDelegate() = default;
    virtual void menuNeedsUpdate(KvStandinMenu *menu) { (void)menu; }
    virtual void menuWillOpen(KvStandinMenu *menu) { (void)menu; }
    virtual void menuDidClose(KvStandinMenu *menu) { (void)menu; }
    virtual bool validateMenuItem(KvStandinMenuItem *item);
    virtual void perform(KvStandinMenuAction action, KvStandinMenuItem *item) = 0;
};

struct KvStandinMenuItem {
    bool separator = false;
    std::u16string title;
    bool hasRepresentedObject = false;
    std::u16string representedObject;
    uint32_t tag = 0;
    KvStandinMenuAction action = kKvStandinMenuActionNone;
    // None sends the action to the first responder.
    KvStandinMenuDelegate *target = nullptr;
    std::u16string keyEquivalent;
    uint32_t keyEquivalentModifierMask = kKvStandinCommandKeyMask;
    bool enabled = true;
    bool hidden = false;
    int32_t state = kKvStandinOffState;
    // The on-state image (not retained), or none for the check mark.
    CGImageRef onStateImage = nullptr;
    KvStandinMenu *submenu = nullptr;
    KvStandinMenu *menu = nullptr;
};

struct KvStandinMenu {
    std::u16string title;
    bool autoenablesItems = true;
    KvStandinMenuDelegate *delegate = nullptr;
    KvStandinMenu *supermenu = nullptr;
    std::vector<std::unique_ptr<KvStandinMenuItem>> items;
};

KvStandinMenu *KvStandinMenuCreate(void);
// Detaches the menu from its supermenu's item and its items' submenus
// from it, then frees it.
void KvStandinMenuDestroy(KvStandinMenu *menu);
int32_t KvStandinMenuNumberOfItems(const KvStandinMenu *menu);
KvStandinMenuItem *KvStandinMenuItemAt(const KvStandinMenu *menu, int32_t index);
// Inserts at the index, kept to 0 .. the item count.
KvStandinMenuItem *KvStandinMenuInsertItem(KvStandinMenu *menu, int32_t index);
KvStandinMenuItem *KvStandinMenuInsertSeparator(KvStandinMenu *menu, int32_t index);
void KvStandinMenuRemoveItemAt(KvStandinMenu *menu, int32_t index);
void KvStandinMenuRemoveAllItems(KvStandinMenu *menu);
int32_t KvStandinMenuIndexOfItem(const KvStandinMenu *menu, const KvStandinMenuItem *item);
int32_t KvStandinMenuIndexOfItemWithSubmenu(const KvStandinMenu *menu, const KvStandinMenu *submenu);
void KvStandinMenuItemSetSubmenu(KvStandinMenuItem *item, KvStandinMenu *submenu);

// The application's menus.
void KvStandinSetMainMenu(KvStandinMenu *menu);
KvStandinMenu *KvStandinGetMainMenu(void);
void KvStandinSetServicesMenu(KvStandinMenu *menu);
KvStandinMenu *KvStandinGetServicesMenu(void);
void KvStandinSetWindowsMenu(KvStandinMenu *menu);
KvStandinMenu *KvStandinGetWindowsMenu(void);
void KvStandinSetMenuBarVisible(bool visible);
bool KvStandinIsMenuBarVisible(void);
// Hears that the main menu or the menu bar's visibility changed (the X11
// bridge shows the bar at once).
typedef void (*KvStandinMenuBarObserver)(void *info);
void KvStandinSetMenuBarObserver(KvStandinMenuBarObserver observer, void *info);
// Receives the actions of items without a target.
void KvStandinSetFirstResponder(KvStandinMenuDelegate *responder);

// --- the user ---
// Opening a menu: its delegate updates it, then hears it opening.
void KvStandinMenuOpen(KvStandinMenu *menu);
void KvStandinMenuClose(KvStandinMenu *menu);
// Whether the item can be chosen now: shown, enabled (as its validator
// says when the menu autoenables) and no submenu's title.
bool KvStandinMenuItemIsChoosable(KvStandinMenuItem *item);
// Chooses an enabled, shown item: its action goes to its target (or the
// first responder). False when the item cannot be chosen.
bool KvStandinMenuChoose(KvStandinMenu *menu, int32_t index);
// A key equivalent typed: the first enabled, shown item of the menu or its
// submenus with that key and mask is chosen. True when one was.
bool KvStandinMenuPerformKeyEquivalent(KvStandinMenu *menu, const std::u16string &key, uint32_t mask);

// Popping a menu up. The chooser (none: the user dismisses every popup)
// answers the index to choose or -1; the popup's place is kept for tests.
struct KvStandinPopupRecord {
    KvStandinMenu *menu = nullptr;
    int32_t positioningItem = -1;
    double x = 0, y = 0;
    uint32_t window = 0;
};
typedef int32_t (*KvStandinPopupChooser)(const KvStandinPopupRecord &popup, void *info);
void KvStandinSetPopupChooser(KvStandinPopupChooser chooser, void *info);
// What shows popups to a person (the X11 bridge): runs the popup until
// the person chooses an item, of the menu or of a submenu it opened, or
// cancels. True with the chosen item's menu and index.
typedef bool (*KvStandinPopupTracker)(const KvStandinPopupRecord &popup, KvStandinMenu *&r_menu, int32_t &r_index,
                                      void *info);
void KvStandinSetPopupTracker(KvStandinPopupTracker tracker, void *info);
// Runs the popup: opens, asks the chooser (or else the tracker), chooses,
// closes.
void KvStandinMenuPopUp(KvStandinMenu *menu, int32_t positioningItem, double x, double y, uint32_t window);
const KvStandinPopupRecord &KvStandinLastPopup(void);
