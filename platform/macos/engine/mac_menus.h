// The engine's menus mirrored into the application's menus: platform
// menus (reference counted, each over one stand-in menu), their items and
// properties, the application menu the menu bar carries at index 0 (About,
// Preferences, Services, Hide, Hide Others, Show All, Quit) with its About,
// Preferences and Quit reaching the engine items of those roles, key
// equivalents, popups, the menu bar and the dock menu. Item indexes are the
// engine's: the application menu is not counted.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kv_base.h"
#include "platform/macos/standin/menu_standin.h"

struct KvPlatformMenu;
typedef KvPlatformMenu *KvPlatformMenuRef;

enum KvPlatformMenuItemProperty : uint32_t {
    kKvPlatformMenuItemTitle = 1,
    kKvPlatformMenuItemTag = 2,
    kKvPlatformMenuItemAction = 3,
    kKvPlatformMenuItemAccelerator = 4,
    kKvPlatformMenuItemEnabled = 5,
    kKvPlatformMenuItemSubmenu = 6,
    kKvPlatformMenuItemChecked = 7,
};

// Item roles (the action property).
enum KvPlatformMenuItemRole : uint32_t {
    kKvPlatformMenuRoleNone,
    kKvPlatformMenuRoleQuit,
    kKvPlatformMenuRoleAbout,
    kKvPlatformMenuRolePreferences,
    kKvPlatformMenuRoleUndo,
    kKvPlatformMenuRoleRedo,
    kKvPlatformMenuRoleCut,
    kKvPlatformMenuRoleCopy,
    kKvPlatformMenuRolePaste,
    kKvPlatformMenuRoleClear,
    kKvPlatformMenuRoleSelectAll,
};

// Accelerator bits: the code point in bits 0-16 and the modifiers.
constexpr uint32_t kKvPlatformAcceleratorShift = 1u << 22;
constexpr uint32_t kKvPlatformAcceleratorCommand = 1u << 23;
constexpr uint32_t kKvPlatformAcceleratorOption = 1u << 24;
constexpr uint32_t kKvPlatformAcceleratorControl = 1u << 25;

// Checked states.
constexpr uint32_t kKvPlatformMenuItemOff = 0;
constexpr uint32_t kKvPlatformMenuItemOn = 1;
constexpr uint32_t kKvPlatformMenuItemDiamond = 2;
constexpr uint32_t kKvPlatformMenuItemMixed = 3;

// A property's value: the string of the title and tag, the number of the
// role, accelerator, enabled state and checked state, the submenu.
struct KvPlatformMenuItemValue {
    KvStringRef string = nullptr;
    uint32_t number = 0;
    KvPlatformMenuRef submenu = nullptr;
};

KvPlatformMenuRef KvPlatformCreateMenu(void);
void KvPlatformRetainMenu(KvPlatformMenuRef menu);
void KvPlatformReleaseMenu(KvPlatformMenuRef menu);
void KvPlatformSetMenuTitle(KvPlatformMenuRef menu, KvStringRef title);
uint32_t KvPlatformCountMenuItems(KvPlatformMenuRef menu);
// At the index, or appended for -1.
void KvPlatformAddMenuItem(KvPlatformMenuRef menu, int32_t index);
void KvPlatformAddMenuSeparatorItem(KvPlatformMenuRef menu, int32_t index);
void KvPlatformRemoveMenuItem(KvPlatformMenuRef menu, uint32_t index);
void KvPlatformRemoveAllMenuItems(KvPlatformMenuRef menu);
// The menu holding the menu as a submenu and the item's index in it; none
// and 0 for a top-level menu.
void KvPlatformGetMenuParent(KvPlatformMenuRef menu, KvPlatformMenuRef &r_parent, uint32_t &r_index);
void KvPlatformSetMenuItemProperty(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuItemProperty property,
                                   const KvPlatformMenuItemValue &value);
// Title and tag as new strings, the submenu unretained; false for other
// properties or no such item.
bool KvPlatformGetMenuItemProperty(KvPlatformMenuRef menu, uint32_t index, KvPlatformMenuItemProperty property,
                                   KvPlatformMenuItemValue &r_value);
// Pops the menu up at an engine point in the window (window-local), or on
// the screen for window 0, with the item (-1 none) under the point.
// Whether an item was chosen.
bool KvPlatformPopUpMenu(KvPlatformMenuRef menu, uint32_t window, int32_t x, int32_t y, int32_t item);
void KvPlatformShowMenubar(void);
void KvPlatformHideMenubar(void);
void KvPlatformSetMenubar(KvPlatformMenuRef menu);
KvPlatformMenuRef KvPlatformGetMenubar(void);
void KvPlatformSetIconMenu(KvPlatformMenuRef menu);
// The dock menu after the engine updated it, or none.
KvStandinMenu *KvPlatformGetIconMenu(void);

// A key typed in a stack window (UTF-16 characters, the platform's
// modifier bits: 0 shift, 1 command, 2 option, 3 control): true when the
// menus took it (a chosen item has been delivered as the key press too),
// false when it goes on as an ordinary key.
bool KvPlatformMenusPerformKeyEquivalent(uint32_t window, const std::u16string &characters, uint32_t keyCode,
                                         uint16_t modifiers);

// The stand-in menu behind a platform menu, for the user's side.
KvStandinMenu *KvPlatformMenuGetStandin(KvPlatformMenuRef menu);

// At application start and end.
bool KvPlatformInitializeMenu(void);
void KvPlatformFinalizeMenu(void);
// The diamond of items in the diamond state (9 x 11, RGBA).
CGImageRef KvPlatformMenuDiamondImage(void);

// The engine's side (mac_menu_bridge.cpp): before a menu opens, and a
// chosen item.
void KvPlatformCallbackSendMenuUpdate(KvPlatformMenuRef menu);
void KvPlatformCallbackSendMenuSelect(KvPlatformMenuRef menu, uint32_t index);
