// Menus the platform shows itself: under the macOS theme, popup, option and
// bordered pulldown menus of buttons are native menus, built from the
// menu text by the platform layer, popped up over the mouse stack's window
// and tracked there. The platform installs its operations at open; without
// them such a press opens nothing.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvButton;

// What the user chose: the item's index among the menu's items, its title
// and its path of tags (new references).
struct KvButtonNativeChoice {
    uint32_t index = 0;
    KvStringRef title = nullptr;
    KvStringRef path = nullptr;
};

struct KvButtonNativeMenuOps {
    // Builds the button's platform menu when it has none and pops it up;
    // true with the choice when an item was chosen.
    bool (*popUp)(KvButton *button, KvButtonNativeChoice &r_choice);
    // Frees the button's platform menu, when it has one.
    void (*release)(KvButton *button);
    // The item of the button's menu whose key equivalent is the key with
    // the modifiers held: true with its path (a new reference) and whether
    // it is disabled.
    bool (*findByAccelerator)(KvButton *button, uint32_t key, KvStringRef &r_path, bool &r_disabled);
};

extern const KvButtonNativeMenuOps *g_buttonNativeMenuOps;

// Whether the platform shows this button's menu.
bool KvButtonMenuIsNative(const KvButton *button);
// The native menu's item with the key equivalent, as a menu stack's is
// found: its path, or the empty string when none has it.
void KvButtonFindNativeMenuItem(KvButton *button, uint32_t key, KvStringRef &r_path, bool &r_disabled);
