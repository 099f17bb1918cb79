// A button whose menu is showing keeps the mouse and the keys: moves go on
// to the panel, a release takes the choice (or keeps the menu open), keys
// move through the items and between the pulldowns of a menu bar. Every
// message sent may delete the button, its panel or the card: each step
// after a send checks its handles first.
#include <cstdlib>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/theme.h"
#include "engine/text/field.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// The key codes are X11 keysyms, for instance 65293 is 0xFF0D for Return, while space is simply
// its character code.
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyReturn = 65293;
constexpr uint32_t kKeyEnter = 65421;
constexpr uint32_t kKeyTab = 65289;
constexpr uint32_t kKeyEscape = 65307;
constexpr uint32_t kKeyLeft = 65361;
constexpr uint32_t kKeyUp = 65362;
constexpr uint32_t kKeyRight = 65363;
constexpr uint32_t kKeyDown = 65364;
constexpr uint32_t kThemeMac = 7;
constexpr uint16_t kModifierAlt = 0x4;
// A release this soon after the opening click keeps an option menu open.
constexpr uint32_t kQuickReleaseMs = 250;

KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The right and bottom edges are outside: x 10 with width 5 covers 10 to 14, so adjoining
// rectangles never share a point.
bool Inside(const KvRectangle &rect, int32_t x, int32_t y) {
    return x >= rect.x && y >= rect.y && x < rect.x + int32_t(rect.width) && y < rect.y + int32_t(rect.height);
}

// True when no handler kept the message, either because it was passed on or because there was
// none.
bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

// The card's buttons in number order.
std::vector<KvButton *> CardButtons(KvCard *card) {
    // Numbers start at 1 and the first one without a button ends the list. The pointers are plain,
    // so one that is needed after a message must be put in a handle first.
    std::vector<KvButton *> buttons;
    for (uint32_t n = 1;; n++) {
        KvButton *button = KvButtonCast(card->getNthChild(n, kKvObjectTypeButton, 0));
        if (button == nullptr)
            break;
        buttons.push_back(button);
    }
    return buttons;
}

// The text a chosen item gives: its name when it reports names, else its label.
KvStringRef ChoiceText(KvButton *item) {
    // A name that is missing or empty falls back to the label. The text still belongs to the item,
    // so a caller that may lose the item has to copy it.
    KvNameRef name = item->getName();
    if (item->reportsName && name != nullptr && !KvStringIsEmpty(KvNameGetString(name)))
        return KvNameGetString(name);
    return item->getLabel();
}

} // namespace

// --- the press -------------------------------------------------------------------

bool KvButton::menuPress(uint32_t) {
    // A press is treated as a move to the last known position, after the panel has given up its
    // focus. False means there is no menu to take it; true is also the answer when the button was
    // deleted on the way.
    KvStack *menu = getMenuStack();
    if (menu == nullptr)
        return false;
    KvAutoObjectHandle self(this);
    menu->focusOut();
    if (!self.isValid())
        return true;
    return menuMove(m_lastMouseX, m_lastMouseY);
}

// --- moves -----------------------------------------------------------------------

bool KvButton::menuMove(int32_t x, int32_t y) {
    // True means the move is dealt with; false lets the caller go on with it. The point is in the
    // coordinates of the button's own stack for a cascade, and of the stack under the mouse for
    // other menus.
    setLastMouse(int16_t(x), int16_t(y));
    bool cascade = menuMode == kKvButtonMenuModeCascade;
    KvStack *own = getOwnStack();
    KvStack *reference = cascade ? own : AsStack(KvObjectHandleGet(g_mouseStack));
    KvStack *menu = getMenuStack();
    if (reference == nullptr || menu == nullptr)
        return false;
    KvAutoObjectHandle self(this), heldMenu(menu), heldReference(reference);
    KvPoint inMenu = KvStackMapPoint(reference, menu, KvPoint{int16_t(x), int16_t(y)});
    KvRectangle frame = reference->getStoredRect();
    KvPoint window = reference->stackToWindowLoc(KvPoint{int16_t(x), int16_t(y)});
    // The screen position is worked out before the panel sees the move, because the reference
    // stack may be gone afterwards.
    int32_t screenX = window.x + frame.x, screenY = window.y + frame.y;
    bool taken = menu->mouseMove(inMenu.x, inMenu.y);
    if (!self.isValid())
        return true;
    if (!taken && heldMenu.isValid() && heldReference.isValid()) {
        if (menuMode == kKvButtonMenuModePulldown) {
            KvCard *card = getCard();
            bool onCard = card != nullptr && Inside(reference->getCardRect(), x, y);
            // Still over the panel, off the card or on this button: the menu stays as it is.
            if (Inside(menu->getStoredRect(), screenX, screenY) || !onCard || insideRect(x, y))
                return true;
            std::vector<KvButton *> buttons = CardButtons(card);
            // Taken from the highest number down, so where buttons overlap the later one wins.
            for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
                KvButton *other = *it;
                // A neighbour counts only if it is an enabled, visible pulldown in the same owner,
                // opened by the same mouse button and under the pointer.
                if (other == this || other->menuMode != kKvButtonMenuModePulldown ||
                    other->menuMouseButton != menuMouseButton || other->getOwner() != getOwner() ||
                    !other->getFlag(kKvObjectFlagVisible) || other->isDisabled() || !other->insideRect(x, y))
                    continue;
                // Under this theme, pulldowns with a border do not take over as the pointer slides
                // along.
                bool nativeBordered = g_theme != nullptr && g_theme->getThemeId() == kThemeMac &&
                                      other->getFlag(kKvObjectFlagShowBorder);
                if (!other->hasMenu() || nativeBordered)
                    continue;
                return switchPulldown(other, false);
            }
            return true;
        }
        if (cascade) {
            // In a menu panel only the height of the row counts, so the pointer may leave the item
            // sideways on its way to the submenu without closing it.
            if ((own != nullptr && own->isMenuPanel() && y >= m_rect.y && y < m_rect.y + int32_t(m_rect.height)) ||
                insideRect(x, y))
                return true;
            // The pointer is on another row of the same window: the submenu closes, and false lets
            // that window carry on with the move for the item now under it.
            if (getFlag(kKvButtonFlagAutoArm) && Inside(reference->getStoredRect(), screenX, screenY)) {
                closeMenu(false, true);
                if (!self.isValid())
                    return true;
                m_state &= ~(kKvButtonStateArmed | kKvButtonStatePressed);
                updateIcon();
                return false;
            }
        }
    }
    // Reached when the panel took the move and when none of the cases above applied.
    KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
    return true;
}

// This pulldown's menu closes and the other one of the menu bar opens in
// its place; the pointer grab stays.
bool KvButton::switchPulldown(KvButton *other, bool grab) {
    KvAutoObjectHandle self(this), heldOther(other);
    KvStack *menu = getMenuStack();
    // The state is reset by hand because closeMenu would release the pointer grab and clear the
    // active popup, both of which the next menu goes on using.
    m_state &= ~(kKvButtonStateMenuShowing | kKvButtonStateArmed | kKvButtonStatePressed);
    mouseInside = 0;
    updateIcon();
    redrawAll();
    if (menu != nullptr) {
        KvAutoObjectHandle heldMenu(menu);
        menu->changeState(kKvObjectStateFocused, kKvObjectStateFocused);
        menu->focusOut();
        if (heldMenu.isValid())
            menu->close();
    }
    // Gives back this menu's level; openMenu adds one again for the other button, so the depth is
    // unchanged by a switch.
    if (g_menuDepth > 0)
        g_menuDepth = uint8_t(g_menuDepth - 1);
    if (!heldOther.isValid())
        return true;
    if (g_dispatcher != nullptr)
        g_dispatcher->setActivePopup(other);
    // The screen lock spans only the message, and no return may come in between. The pressed bit
    // set here also stops openMenu from giving an item the focus, as the mouse is doing the
    // tracking.
    KvScreenLock();
    other->m_state |= kKvButtonStatePressed;
    other->sendMessageWithNumber(g_mouseDownName, other->menuMouseButton);
    KvScreenUnlock();
    if (!heldOther.isValid())
        return true;
    // Resolved after the message, since its handler may have changed the menu.
    other->resolveMenu(true);
    // openMenu records a button only when this handle is empty, so the closed button has to be
    // taken out first.
    if (g_menuDepth == 0)
        KvObjectHandleClear(g_openMenuButton);
    other->openMenu(grab);
    return true;
}

// --- the release -----------------------------------------------------------------

bool KvButton::menuRelease(uint32_t b, bool releasedElsewhere) {
    // Every group around the button forgets its mouse child, even when there turns out to be no
    // menu.
    for (KvObject *owner = getOwner(); owner != nullptr && owner->getType() == kKvObjectTypeGroup;
         owner = owner->getOwner())
        static_cast<KvGroup *>(owner)->clearMouseChild();
    m_state &= ~kKvButtonStatePressed;
    KvStack *menu = getMenuStack();
    if (menu == nullptr)
        return false;
    KvAutoObjectHandle self(this), heldMenu(menu);
    // A release meant for the field in the panel is only passed on; it takes no choice and leaves
    // the menu open.
    if (getStateFlag(kKvButtonStateToField)) {
        m_state &= ~kKvButtonStateToField;
        menu->mouseUp(b, releasedElsewhere);
        return true;
    }
    // A deeper menu is open, so the release goes down to it first. At level 1 and depth 2, a
    // cascade that closes brings the depth to 1 and this menu takes its own choice; if the depth
    // is still 2, nothing was settled and everything stays open.
    if (menuLevel < g_menuDepth) {
        menu->mouseUp(b, releasedElsewhere);
        if (!self.isValid())
            return true;
        if (menuLevel < g_menuDepth)
            return true;
        takeMenuChoice(b);
        return true;
    }
    // Opened at 1000 and released at 1200, the difference of 200 keeps the menu open; from 1250 on
    // the release goes on to take a choice.
    if ((menuMode == kKvButtonMenuModeOption || menuMode == kKvButtonMenuModeComboBox) &&
        g_lastEventTime - g_menuOpenTime < kQuickReleaseMs)
        return true;
    KvStack *own = getOwnStack();
    if (menuMode == kKvButtonMenuModePulldown && own != nullptr && AsStack(KvObjectHandleGet(g_mouseStack)) == own &&
        insideRect(m_lastMouseX, m_lastMouseY)) {
        // The first release on the button leaves the menu open and marks it sticky; the second
        // closes it and sends mouseUp, like an ordinary click.
        if (getStateFlag(kKvButtonStateSticky)) {
            closeMenu(true, true);
            if (!self.isValid())
                return true;
            m_state |= kKvButtonStateVisited;
            sendMessageWithNumber(g_mouseUpName, b);
        } else {
            menu->takeFocusNext();
            if (self.isValid())
                m_state |= kKvButtonStateSticky;
        }
        return true;
    }
    // The click that opened a popup, released where it was pressed, leaves
    // it open. Both points are taken in the panel's coordinates: the
    // release may come through the panel's window or the one pressed in.
    KvStack *releaseStack = AsStack(KvObjectHandleGet(g_mouseStack));
    if (menuMode == kKvButtonMenuModePopup && releaseStack != nullptr) {
        // Both axes must be under the limit: with a delta of 4, a drift of 3 keeps the popup open
        // and a drift of 4 takes a choice.
        KvPoint released = KvStackMapPoint(releaseStack, menu, g_mousePosition);
        if (std::abs(released.x - g_menuClickLocation.x) < g_doubleClickDelta &&
            std::abs(released.y - g_menuClickLocation.y) < g_doubleClickDelta)
            return true;
    }
    takeMenuChoice(b);
    return true;
}

// Ends in one of three ways: a submenu already made the choice, an item here gave a text, or
// nothing was chosen and a message decides whether the menu stays.
void KvButton::takeMenuChoice(uint32_t b) {
    KvStack *menu = getMenuStack();
    if (menu == nullptr)
        return;
    KvAutoObjectHandle self(this), heldMenu(menu);
    KvAutoString text;
    g_menuReleasing = 1;
    menu->menuMouseRelease(b, text.OutRef(), menuHistory);
    g_menuReleasing = 0;
    if (!self.isValid())
        return;
    // The menu only closes here; sending a pick as well would report the same choice twice.
    if (getStateFlag(kKvButtonStateSubmenuChosen)) {
        closeMenu(true, true);
    } else if (text.Get() != nullptr) {
        // Closed before the pick is sent, so the handler runs without the menu on screen and may
        // change or delete the button.
        closeMenu(true, true);
        if (!self.isValid())
            return;
        if (menuMode == kKvButtonMenuModeOption || menuMode == kKvButtonMenuModeComboBox) {
            // These two kinds show the current choice as their own label, which is updated before
            // the message so that a handler reads the new one.
            setLabelField(text);
            m_flags |= kKvButtonFlagHasLabel;
        }
        sendMenuPick(text);
    } else {
        // Over any panel of the open cascade chain, the menu stays open
        // unless "mouseRelease" is handled.
        bool overPanel = false;
        // The walk goes from this panel to the stack of its owner button for as long as that is a
        // menu panel too. Panels already met end it, because named menus can refer to each other.
        std::vector<KvStack *> seen;
        KvStack *mouseStack = AsStack(KvObjectHandleGet(g_mouseStack));
        for (KvStack *panel = heldMenu.isValid() ? menu : nullptr; panel != nullptr;) {
            bool again = false;
            for (KvStack *known : seen)
                again = again || known == panel;
            if (again)
                break;
            seen.push_back(panel);
            if (mouseStack != nullptr) {
                KvRectangle frame = mouseStack->getStoredRect();
                KvPoint window = mouseStack->stackToWindowLoc(g_mousePosition);
                overPanel = overPanel || Inside(panel->getStoredRect(), window.x + frame.x, window.y + frame.y);
            }
            KvButton *owner = KvButtonCast(panel->getOwner());
            KvObject *ownerStack = owner != nullptr ? owner->getStack() : nullptr;
            panel = ownerStack != nullptr && AsStack(ownerStack)->isMenuPanel() ? AsStack(ownerStack) : nullptr;
        }
        // Over a panel, an unhandled message keeps the menu open; a handled one closes it, and so
        // does any release outside the chain.
        KvEngineStatus status = KvObject::messageWithInteger(this, g_mouseReleaseName, int32_t(b));
        if (!self.isValid())
            return;
        if (!overPanel || !TravelsOn(status))
            closeMenu(true, true);
    }
    if (!self.isValid())
        return;
    // Cleared once the choice is over, or the next one would be taken for a submenu's.
    m_state &= ~kKvButtonStateSubmenuChosen;
    if (KvObjectHandleGet(g_openMenuButton) == this)
        KvObjectHandleClear(g_openMenuButton);
    redrawAll();
    // The button was closed while its menu was showing. Only now can the panel go, as freeMenu
    // refuses while the menu shows.
    if (m_openCount == 0)
        freeMenu(true);
}

// --- keys ------------------------------------------------------------------------

bool KvButton::menuKey(KvStringRef text, uint32_t keyCode) {
    // The ordinary key handling goes first, and a key it takes does not reach the menu. True is
    // also returned after a deletion, so that the key is not used again.
    KvAutoObjectHandle self(this);
    if (KvObject::keyDown(text, keyCode))
        return true;
    if (!self.isValid())
        return true;
    KvStack *menu = getMenuStack();
    if (menu == nullptr)
        return false;
    KvAutoObjectHandle heldMenu(menu);
    bool lineMenu = menuMode == kKvButtonMenuModeOption || menuMode == kKvButtonMenuModeComboBox;
    KvControl *first = menu->getControls();
    // A list panel has one field in place of item buttons, which changes both how keys move in it
    // and when its choice must be read. Space is kept from the list's own key handling so that it
    // can choose like Return.
    bool listPanel = first != nullptr && first->getType() == kKvObjectTypeField;
    // An option menu's list panel moves its hilite by the keys; the choice
    // is taken as for any menu.
    if (listPanel && menuMode == kKvButtonMenuModeOption && menuName == nullptr && keyCode != kKeySpace &&
        static_cast<KvField *>(first)->moveMenuListHilite(keyCode, text))
        return true;
    switch (keyCode) {
    case kKeySpace:
    case kKeyReturn:
    case kKeyEnter: {
        // A list's hilited line is only there while its panel is open: it
        // is read first.
        KvAutoString choice;
        if (listPanel)
            menu->menuKeyDown(text, keyCode, choice.OutRef(), menuHistory);
        if (!self.isValid())
            return true;
        // Passing false for focus leaves out the focusOut on the panel, which may still have to
        // handle this key below.
        closeMenu(false, true);
        if (!self.isValid() || !heldMenu.isValid())
            return true;
        if (!listPanel)
            menu->menuKeyDown(text, keyCode, choice.OutRef(), menuHistory);
        if (!self.isValid())
            return true;
        // No item had the focus, so the key counts as a release over nothing and no pick is sent.
        if (choice.Get() == nullptr) {
            sendMessageWithNumber(g_mouseReleaseName, menuMouseButton);
        } else if (lineMenu) {
            setLabelField(choice);
            m_flags |= kKvButtonFlagHasLabel;
            sendMenuPick(choice);
            if (self.isValid())
                redrawAll();
        } else if (!getStateFlag(kKvButtonStateSubmenuChosen)) {
            sendMenuPick(choice);
        }
        if (!self.isValid())
            return true;
        m_state &= ~kKvButtonStateSubmenuChosen;
        if (KvObjectHandleGet(g_openMenuButton) == this)
            KvObjectHandleClear(g_openMenuButton);
        return true;
    }
    case kKeyTab:
    case kKeyLeft:
    case kKeyRight: {
        // The panel has the first say, so an open cascade or a focused item can use the key before
        // this level does.
        if (menu->keyDown(text, keyCode))
            return true;
        if (!self.isValid())
            return true;
        // Left closes just this level, keeps the button armed in its parent panel and uses up the
        // key. Tab and Right also disarm it and return false, so the key travels on to the menu
        // above.
        if (menuMode == kKvButtonMenuModeCascade) {
            closeMenu(true, keyCode != kKeyLeft);
            return keyCode == kKeyLeft;
        }
        if (menuMode != kKvButtonMenuModePulldown)
            return false;
        KvCard *card = getCard();
        if (card == nullptr)
            return true;
        std::vector<KvButton *> buttons = CardButtons(card);
        size_t count = buttons.size(), at = 0;
        for (size_t i = 0; i < count; i++)
            if (buttons[i] == this)
                at = i;
        // Steps around the bar in a circle and stops before reaching this button again. Adding
        // count first keeps the unsigned index from going below zero: with 5 buttons, Left from 0
        // gives (0 + 5 - 1) % 5 = 4.
        for (size_t step = 1; step < count; step++) {
            size_t index = keyCode == kKeyLeft ? (at + count - step) % count : (at + step) % count;
            KvButton *other = buttons[index];
            if (other->menuMode != kKvButtonMenuModePulldown || other->menuMouseButton != menuMouseButton ||
                !other->getFlag(kKvObjectFlagVisible) || other->isDisabled())
                continue;
            KvAutoObjectHandle heldOther(other);
            closeMenu(true, true);
            if (!heldOther.isValid())
                return true;
            // The other button gets mouseDown as if it had been clicked, so a handler can fill in
            // its menu before it is resolved. The grab is asked for anew because closeMenu has let
            // it go.
            other->sendMessageWithNumber(g_mouseDownName, other->menuMouseButton);
            if (heldOther.isValid() && other->resolveMenu(true))
                other->openMenu(true);
            return true;
        }
        return true;
    }
    case kKeyEscape: closeMenu(true, true); return true;
    case kKeyUp:
    case kKeyDown:
        // The focused item sees the arrow first; only a key it does not take moves the focus.
        if (menu->keyDown(text, keyCode))
            return true;
        if (!heldMenu.isValid())
            return true;
        return keyCode == kKeyUp ? menu->takeFocusPrevious() : menu->takeFocusNext();
    default: break;
    }
    // A key with no case above may be an item's mnemonic. In a named menu the item is activated
    // itself; in a built panel this button reports the choice.
    KvButton *item = KvButtonCast(menu->findMnemonic(keyCode));
    if (item != nullptr) {
        KvAutoObjectHandle heldItem(item);
        closeMenu(false, true);
        if (!self.isValid())
            return true;
        if (menuName != nullptr) {
            if (heldItem.isValid())
                item->activate(keyCode);
        } else if (heldItem.isValid()) {
            KvAutoString choice;
            // Copied now, since the key handling below may delete the item that owns the text.
            KvStringCopy(ChoiceText(item), choice.OutRef());
            KvAutoString ignored;
            KvCard *panelCard = static_cast<KvCard *>(menu->getCurrentCard());
            if (panelCard != nullptr && heldMenu.isValid()) {
                // menuKeyDown acts on the focused item, so the matched one gets the focus first.
                // The text it hands back is dropped because the choice is already held.
                panelCard->focusFirstControl(item);
                menu->menuKeyDown(text, keyCode, ignored.OutRef(), menuHistory);
            }
            if (self.isValid())
                sendMenuPick(choice);
        }
        if (self.isValid() && KvObjectHandleGet(g_openMenuButton) == this)
            KvObjectHandleClear(g_openMenuButton);
        return true;
    }
    // With Alt down, the mnemonic of another visible, enabled button closes this menu and opens
    // that one. Without a match the menu stays open.
    if ((g_lastModifiers & kModifierAlt) != 0 && g_stackList != nullptr) {
        KvButton *other = KvButtonCast(g_stackList->findMnemonic(keyCode));
        if (other != nullptr && other != this && other->getFlag(kKvObjectFlagVisible) && !other->isDisabled()) {
            KvAutoObjectHandle heldOther(other);
            closeMenu(true, true);
            if (!heldOther.isValid())
                return true;
            other->sendMessageWithNumber(g_mouseDownName, other->menuMouseButton);
            if (heldOther.isValid() && other->resolveMenu(true))
                other->openMenu(true);
        }
    }
    // Keys that match nothing are still used up, so typing does not reach whatever lies behind an
    // open menu.
    return true;
}
