/*
 * Connects a button to menus the platform shows itself, through an operations table that may be
 * null. One function decides from theme and menu mode whether a button uses such a menu, and
 * another looks up a key equivalent. showNativeMenu pops the menu up, frees it, records the
 * choice, then sends the pick.
 */
#include "engine/objects/controls/button_native_menu.h"

#include "engine/objects/controls/button.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint32_t kThemeMac = 7;
constexpr uint32_t kPropertyMenuHistory = 482;

} // namespace

const KvButtonNativeMenuOps *g_buttonNativeMenuOps = nullptr;

bool KvButtonMenuIsNative(const KvButton *button) {
    if (g_theme == nullptr || g_theme->getThemeId() != kThemeMac)
        return false;
    switch (button->menuMode) {
    case kKvButtonMenuModePopup:
    case kKvButtonMenuModeOption:
        return true;
    case kKvButtonMenuModePulldown:
        return button->getFlag(kKvObjectFlagShowBorder);
    default:
        return false;
    }
}

void KvButtonFindNativeMenuItem(KvButton *button, uint32_t key, KvStringRef &r_path, bool &r_disabled) {
    r_path = nullptr;
    r_disabled = false;
    if (g_buttonNativeMenuOps == nullptr || !g_buttonNativeMenuOps->findByAccelerator(button, key, r_path, r_disabled))
        KvStringCopy(kKvEmptyString, r_path);
}

void KvButton::showNativeMenu() {
    if (g_buttonNativeMenuOps == nullptr)
        return;
    // The button may be gone when popUp or a message send returns, so members are touched again
    // only after this handle tests valid.
    KvAutoObjectHandle self(this);
    KvButtonNativeChoice choice;
    bool chosen = g_buttonNativeMenuOps->popUp(this, choice);
    KvAutoString title(choice.title), path(choice.path);
    if (!self.isValid())
        return;
    g_buttonNativeMenuOps->release(this);
    bool lineMenu = menuMode == kKvButtonMenuModeOption || menuMode == kKvButtonMenuModeComboBox;
    m_state &= ~(kKvButtonStatePressed | kKvButtonStateArmed);
    if (!chosen) {
        if (lineMenu) {
            sendMessageWithNumber(g_mouseReleaseName, menuMouseButton);
            if (self.isValid())
                redrawAll();
        }
        return;
    }
    // The history is one-based and held in 16 bits: index 0 stores 1, index 70000 stores 65535.
    menuHistory = uint16_t(choice.index + 1 > 0xFFFF ? 0xFFFF : choice.index + 1);
    signalPropertyChanged(kPropertyMenuHistory);
    if (lineMenu && title.Get() != nullptr)
        setLabel(title);
    sendMenuPick(path.Get() != nullptr ? path.Get() : kKvEmptyString);
    // The pick can delete the button, hence the handle is tested before redrawAll.
    if (self.isValid() && lineMenu)
        redrawAll();
}
