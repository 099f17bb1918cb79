// The engine's menus as platform menus on halvex-mac: the menu bar group's
// buttons become the menu bar (each button a top-level menu built from its
// menu text, with roles, tags, marks and key equivalents), menus are
// rebuilt before they open and report chosen items as "menuPick" with
// their path; the icon menu's text becomes the dock menu; popup, option
// and bordered pulldown buttons under the macOS theme pop up native menus.
#pragma once

#include "foundation/kv_base.h"
#include "platform/macos/engine/mac_menus.h"

class KvButton;

// At the display device's open and close: the icon menu, the buttons'
// native menus, and the menu bar's buttons.
void KvMacMenusOpen(void);
void KvMacMenusClose(void);
void KvMacUpdateMenuBar(void);
void KvMacSetIconMenu(KvStringRef text);
KvPlatformMenuRef KvMacIconMenu(void);

// The platform menu built from a button's menu text, titled with its label
// (a new reference). Registers the accelerators of a menu bar's buttons.
KvPlatformMenuRef KvMacBuildButtonMenu(KvButton *button, bool registerAccelerators);
