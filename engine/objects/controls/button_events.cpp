// How a button answers the mouse, the keyboard focus and keys: arming,
// hilite tracking, check boxes and radio buttons, families, hover, the
// default ring, and clicks from the keyboard or an accelerator.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/main_loop.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/button_native_menu.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// These look numbers are compared with g_lookAndFeel and the tool numbers with getEffectiveTool().
// The key codes follow the X11 keysym numbering, where Return and the keypad's Enter are separate
// codes, so both must be tested wherever either one counts.
constexpr uint32_t kLookMotif = 2;
constexpr uint32_t kLookWindows95 = 5;
constexpr uint32_t kToolButton = 4;
constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyReturn = 65293;
constexpr uint32_t kKeyEnter = 65421;
constexpr uint32_t kKeyRight = 65363;
constexpr uint32_t kKeyDown = 65364;
constexpr uint16_t kModifierAlt = 0x4;
// The flash of a click from the keyboard.
constexpr double kFlashSeconds = 0.2;

bool AltDown() { return (g_lastModifiers & kModifierAlt) != 0; }

} // namespace

// The number is a mouse button, or 0 when sent with a mouse move. The handler that answers may
// delete this button, so a caller that touches members afterwards must hold a KvAutoObjectHandle
// and check it first.
void KvButton::sendMessageWithNumber(KvNameRef name, uint32_t number) {
    KvObject::messageWithInteger(this, name, int32_t(number));
}

// --- focus ------------------------------------------------------------------------

bool KvButton::takeFocusNext() {
    // A hidden button is skipped unless the stack is showing its invisible objects.
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    if (!getFlag(kKvObjectFlagTraversalOn) || getStateFlag(kKvButtonStateFocused) || isDisabled())
        return false;
    // Under the Mac look a plain button does not take the focus: it needs the default ring,
    // auto-arming or an entry field. focusIn repeats this test, so the two conditions must be
    // changed together.
    if (macLook())
        return getStateFlag(kKvButtonStateDefaultRing) || getFlag(kKvButtonFlagAutoArm) || m_entryField != nullptr;
    return true;
}

bool KvButton::takeFocusPrevious() { return takeFocusNext(); }

// Marks the button focused and armed, passes the focus to the entry field or claims the card's
// default ring, redraws, and sends the focus message last, when the state is complete and no
// member is needed any more.
void KvButton::focusIn() {
    // The card marks the button focused before it calls in, so the focused
    // bit alone does not mean this ran already.
    if (!getFlag(kKvObjectFlagTraversalOn) || getStateFlag(kKvButtonStateArmed) || m_hasFocus)
        return;
    if (macLook() && !getStateFlag(kKvButtonStateDefaultRing) && !getFlag(kKvButtonFlagAutoArm) &&
        m_entryField == nullptr)
        return;
    // Set before anything that can run a handler, so that a nested call stops at the test above.
    m_hasFocus = true;
    // Measured before the ring may be added below, so that the redraw can cover both the old and
    // the new extent.
    uint32_t outset = getTransientOutset();
    m_state |= kKvButtonStateFocused | kKvButtonStateArmed;
    updateIcon();
    KvAutoObjectHandle self(this);
    if (m_entryField != nullptr) {
        m_entryField->focusIn();
        if (!self.isValid())
            return;
    } else if (getStoredStyle() == kKvButtonStyleStandard && getFlag(kKvObjectFlagShowBorder)) {
        KvCard *card = getCard();
        if (card != nullptr) {
            // Read before the card is given its new current default. A button without the ring
            // borrows it only if the card already had a saved default button; focusOut takes a
            // borrowed ring back.
            bool hadSaved = card->getSavedDefaultButton() != nullptr;
            card->setCurrentDefaultButton(this);
            if (!getStateFlag(kKvButtonStateDefaultRing) && hadSaved)
                m_state |= kKvButtonStateDefaultRing;
        }
    }
    if (!isTabbed()) {
        // The larger of the two extents is used, so neither a ring that appears nor a border
        // already drawn is cut off. For example, if the outset goes from 0 to 4, a button at x 10
        // with width 100 redraws from x 6 over a width of 108.
        uint32_t grown = std::max(outset, getTransientOutset());
        redrawRect(KvRectangle{int16_t(m_rect.x - int32_t(grown)), int16_t(m_rect.y - int32_t(grown)),
                               uint16_t(m_rect.width + 2 * grown), uint16_t(m_rect.height + 2 * grown)});
    }
    message(g_focusInName, nullptr);
}

// Undoes focusIn. Any one of the three marks is enough to go on, because the focused bit may be
// gone already while the armed bit and m_hasFocus still need clearing.
void KvButton::focusOut() {
    if (!getStateFlag(kKvButtonStateFocused) && !getStateFlag(kKvButtonStateArmed) && !m_hasFocus)
        return;
    m_hasFocus = false;
    // The area the focus border covered: the card has already cleared the
    // focused bit.
    uint32_t outset = transientOutset(true);
    // An auto-arm button is marked pressed by the mouse merely arriving, so losing the focus ends
    // that press too, except while its menu is showing.
    if (getFlag(kKvButtonFlagAutoArm) && !getStateFlag(kKvButtonStateMenuShowing))
        m_state &= ~kKvButtonStatePressed;
    m_state &= ~(kKvButtonStateFocused | kKvButtonStateArmed);
    updateIcon();
    if (m_entryField != nullptr) {
        KvAutoObjectHandle self(this);
        // The field's own focusOut may run a handler that deletes the button or replaces the
        // field. The pointer is kept so that the selection is dropped only if the same field is
        // still in place.
        KvField *field = m_entryField;
        field->focusOut();
        if (!self.isValid())
            return;
        if (m_entryField == field)
            field->unselect(true, true);
        redrawRect(KvRectangle{int16_t(m_rect.x - int32_t(outset)), int16_t(m_rect.y - int32_t(outset)),
                               uint16_t(m_rect.width + 2 * outset), uint16_t(m_rect.height + 2 * outset)});
    } else if (!isTabbed()) {
        // Drops a ring borrowed in focusIn; a button flagged as the default keeps its own. The
        // outset was measured earlier, so the redraw still covers the ring that goes away.
        if (getStateFlag(kKvButtonStateDefaultRing) && !getFlag(kKvButtonFlagDefault))
            m_state &= ~kKvButtonStateDefaultRing;
        redrawRect(KvRectangle{int16_t(m_rect.x - int32_t(outset)), int16_t(m_rect.y - int32_t(outset)),
                               uint16_t(m_rect.width + 2 * outset), uint16_t(m_rect.height + 2 * outset)});
    }
    message(g_focusOutName, nullptr);
}

uint32_t KvButton::getTransientOutset() { return transientOutset(getStateFlag(kKvButtonStateFocused)); }

// Gives the width drawn outside the rectangle by the default ring and the Motif focus border. The
// focused state is a parameter so that focusOut can ask for the border's extent after the bit is
// cleared. With a ring and a focus border width of 2, a focused Motif button that qualifies for
// the border gets 4 + 2 = 6; a ring under Windows 95 gives 1.
uint32_t KvButton::transientOutset(bool focused) {
    uint32_t outset = 0;
    if (getStateFlag(kKvButtonStateDefaultRing))
        outset = g_lookAndFeel == kLookWindows95 ? 1 : 4;
    bool showFocusBorder = (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0;
    if (g_lookAndFeel == kLookMotif && focused && showFocusBorder &&
        (getFlag(kKvObjectFlagShowBorder) || !getFlag(kKvButtonFlagAutoArm)) && !isTabbed())
        outset += g_focusBorderWidth;
    return outset;
}

// --- keys -------------------------------------------------------------------------

bool KvButton::keyDown(KvStringRef text, uint32_t keyCode) {
    // Keys are offered in a fixed order: the open menu, the entry field, the general object
    // handling, the keys that open a menu, and last the keys that click. Moving a step would let
    // the button act on a key the field had used for typing.
    if (isMenuShowing())
        return menuKey(text, keyCode);
    KvAutoObjectHandle self(this);
    // Also answers true when a handler deleted the button, which ends the work here before a
    // member is read.
    if (m_entryField != nullptr && (m_entryField->keyDown(text, keyCode) || !self.isValid()))
        return true;
    if (KvObject::keyDown(text, keyCode) || !self.isValid())
        return true;
    if (getStateFlag(kKvButtonStateFocused) && hasMenu()) {
        // Option and cascade buttons open on Space, Return, Right or Enter; the other menu modes
        // open on Down alone, so Space goes on to the click test below for them.
        bool opensOnKey = menuMode == kKvButtonMenuModeOption || menuMode == kKvButtonMenuModeCascade
                              ? keyCode == kKeySpace || keyCode == kKeyReturn || keyCode == kKeyRight ||
                                    keyCode == kKeyEnter
                              : keyCode == kKeyDown;
        if (opensOnKey && !isTabbed()) {
            // The key counts as used even if no menu could be resolved, so it does not turn into a
            // click.
            if (resolveMenu(false))
                openMenu(true);
            return true;
        }
    }
    // Space clicks without further conditions, while Return and Enter need the button to be armed
    // or to show the default ring. With Alt held none of them clicks, and the key is reported as
    // unused.
    bool ring = getStateFlag(kKvButtonStateArmed) || getStateFlag(kKvButtonStateDefaultRing);
    bool clicks = keyCode == kKeySpace || ((keyCode == kKeyReturn || keyCode == kKeyEnter) && ring);
    if (!clicks || AltDown())
        return false;
    activate(keyCode);
    return true;
}

bool KvButton::keyUp(KvStringRef text, uint32_t keyCode) {
    // A menu can be showing without a stack, as a native one may be; the key then goes on to the
    // field or the object.
    KvStack *menu = isMenuShowing() ? getMenuStack() : nullptr;
    if (menu != nullptr)
        return menu->keyUp(text, keyCode);
    if (m_entryField != nullptr)
        return m_entryField->keyUp(text, keyCode);
    return KvObject::keyUp(text, keyCode);
}

// Does the work of a click without the mouse. A button with a menu looks for the item whose
// accelerator is the key and sends the pick; another button changes or flashes its hilite and
// sends mouseUp. A disabled button does nothing.
void KvButton::activate(uint32_t key) {
    if (isDisabled())
        return;
    // A handler run by the flash or the messages may delete the button.
    KvAutoObjectHandle self(this);
    if (hasMenu() && resolveMenu(true)) {
        KvStack *menu = getMenuStack();
        KvAutoString path;
        bool disabled = false;
        // The menu is either a stack or a native menu. Whichever search runs fills path and
        // disabled; an empty path means that no item answers to the key.
        if (menu != nullptr)
            menu->findMenuItemByAccelerator(key, path.OutRef(), disabled);
        else if (KvButtonMenuIsNative(this))
            KvButtonFindNativeMenuItem(this, key, path.OutRef(), disabled);
        if (path.Get() == nullptr || KvStringIsEmpty(path)) {
            // With Alt and no matching item the key opens the menu itself. The mouseDown handler
            // runs first and may change the button, so its validity is checked and the menu
            // resolved again. A matching item that is disabled uses up the key without sending
            // anything.
            if (AltDown()) {
                sendMessageWithNumber(g_mouseDownName, menuMouseButton);
                if (self.isValid() && resolveMenu(true))
                    openMenu(true);
            }
        } else if (!disabled) {
            KvObject::messageWithValue(this, g_menuPickName, path);
        }
        // A button whose menu was resolved ends here: it gets no hilite change and no mouseUp.
        return;
    }
    if (getFlag(kKvButtonFlagAutoHilite)) {
        if (getStoredStyle() == kKvButtonStyleRadio) {
            // A radio button is set on rather than flipped, so a second key press leaves it on.
            // Its group and its family are then told, so that the others can go off.
            storeHiliteForCard(0, 1);
            KvObject *owner = getOwner();
            if (owner != nullptr && owner->getType() == kKvObjectTypeGroup)
                static_cast<KvGroup *>(owner)->radioHilite(0, this);
            updateIcon();
            unhiliteFamily();
        } else {
            m_state ^= kKvButtonStateHilited;
            // Mouse button 1 is made to look held for this one redraw, then the real state is put
            // back, since mouse tracking elsewhere reads the same global.
            uint16_t buttons = g_mouseButtons;
            g_mouseButtons |= 1;
            redrawAll();
            g_mouseButtons = buttons;
            // A check box keeps the flipped hilite and stores it. Any other style here flips it
            // for the flash alone and flips it back after the wait.
            if (getStoredStyle() == kKvButtonStyleCheckbox) {
                storeHiliteForCard(0, isHilited() ? 1 : 0);
            } else {
                // The pending redraw must run before the wait, or the flash might not reach the
                // screen in time. The wait can run handlers, hence the check that follows it.
                KvRunDeferredActions(kKvDeferredActionRedraw);
                if (g_screen != nullptr)
                    g_screen->wait(kFlashSeconds, false, false);
                if (!self.isValid())
                    return;
                m_state ^= kKvButtonStateHilited;
            }
        }
        m_state |= kKvButtonStateVisited;
        updateIcon();
        redrawAll();
    }
    // From here on the code uses globals and the popup but none of this button's members, so it
    // needs no check that the button survived the message.
    sendMessageWithNumber(g_mouseUpName, 1);
    KvButton *popup = g_dispatcher != nullptr ? KvButtonCast(g_dispatcher->getActivePopup()) : nullptr;
    if (popup != nullptr) {
        // An accelerator may have come from inside an open popup, which is closed once the click
        // is done. The global handle is cleared only if it still names that popup, because closing
        // may have changed it.
        popup->closeMenu(true, true);
        if (KvObjectHandleGet(g_openMenuButton) == popup)
            KvObjectHandleClear(g_openMenuButton);
    }
}

// --- the mouse --------------------------------------------------------------------

bool KvButton::mouseDown(uint32_t b) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseDown(b);
    // An auto-arm button is already marked pressed when the mouse enters it, so its real press
    // arrives here and the message is sent from this branch.
    if (getStateFlag(kKvButtonStatePressed)) {
        updateIcon();
        redrawAfterMouseChange();
        if (getFlag(kKvButtonFlagAutoArm))
            sendMessageWithNumber(g_mouseDownName, b);
        return false;
    }
    m_state |= kKvButtonStatePressed;
    // A menuMouseButton of 0 lets any mouse button work the menu; otherwise it must be the one
    // pressed.
    if (isMenuShowing() && (menuMouseButton == 0 || menuMouseButton == b))
        return menuPress(b);
    uint32_t tool = getEffectiveTool();
    // A press inside the entry field must not open the menu: on a combo box the menu opens from
    // the part outside the field. The test also hands the mouse position to the field.
    bool inEntry = pressInEntryField();
    bool menuPress = hasMenu() && (menuMouseButton == 0 || menuMouseButton == b) && !inEntry &&
                     (tool == kKvToolBrowse || tool == kToolHelp);
    if (menuPress) {
        KvAutoObjectHandle self(this);
        sendMessageWithNumber(g_mouseDownName, b);
        if (!self.isValid())
            return true;
        // The menu is resolved after the mouseDown message, so a handler can still change what it
        // will show. A tabbed button gets the message but opens nothing.
        if (!isTabbed() && resolveMenu(false)) {
            openMenu(true);
            g_menuOpenTime = g_lastEventTime;
        }
        return true;
    }
    if (b != 1) {
        sendMessageWithNumber(g_mouseDownName, b);
        return true;
    }
    switch (tool) {
    case kKvToolBrowse: return pressBrowse();
    case kToolButton:
    case kKvToolPointer: sendMouseDown(true); return true;
    case kToolHelp: return true;
    default: return false;
    }
}

// Handles button 1 with the browse tool: the press goes to the entry field, or else starts the
// hilite tracking, takes the focus and sends mouseDown.
bool KvButton::pressBrowse() {
    KvAutoObjectHandle self(this);
    if (pressInEntryField()) {
        // Remembers that this press belongs to the field, so that mouseUp sends the release there
        // even if the mouse has left the field by then.
        m_state |= kKvButtonStateToField;
        if (!getStateFlag(kKvButtonStateFocused) && getFlag(kKvObjectFlagTraversalOn)) {
            KvStack *stack = getOwnStack();
            if (stack != nullptr)
                stack->focusOn(this);
            // Moving the focus can run handlers that delete the button or remove its field, so
            // both are checked again before the field is used.
            if (!self.isValid() || m_entryField == nullptr)
                return true;
        }
        // The field asks its stack for the focus only through its button.
        if (m_entryField->isFocused())
            m_entryField->mouseDown(1);
        return true;
    }
    if (getFlag(kKvButtonFlagAutoHilite) || family != 0) {
        // Two ways of tracking. Here the hilite flips at once and g_buttonTrackState keeps the
        // value wanted while the mouse is inside: pressing an unlit check box gives 1, a lit one
        // 0. In the other branch, a box outside Motif without an icon, the hilite stays as it is
        // until the release and the global just tells whether the mouse is inside.
        if (g_lookAndFeel == kLookMotif || getFlag(kKvButtonFlagShowIcon) || !isBox()) {
            if (getStoredStyle() == kKvButtonStyleRadio && isHilited()) {
                g_buttonTrackState = 0;
            } else {
                m_state ^= kKvButtonStateHilited;
                g_buttonTrackState = isHilited() ? 1 : 0;
                storeHiliteForCard(0, isHilited() ? 1 : 0);
            }
        } else {
            g_buttonTrackState = 1;
        }
        updateIcon();
        redrawAfterMouseChange();
    }
    // Outside the Mac look a click also takes the focus, before mouseDown is sent, so the handler
    // finds the button focused unless the focus was refused.
    if (!macLook() && getFlag(kKvObjectFlagTraversalOn) && !getStateFlag(kKvButtonStateFocused)) {
        KvStack *stack = getOwnStack();
        if (stack != nullptr)
            stack->focusOn(this);
        if (!self.isValid())
            return true;
    }
    sendMessageWithNumber(g_mouseDownName, 1);
    return true;
}

bool KvButton::mouseMove(int32_t x, int32_t y) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseMove(x, y);
    if (isMenuShowing())
        return menuMove(x, y);
    uint32_t tool = getEffectiveTool();
    // A disabled button ignores moves with the browse tool but still passes them on for the other
    // tools.
    if ((!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles()) || (isDisabled() && tool == kKvToolBrowse))
        return false;
    if (tool != kKvToolBrowse && tool != kToolHelp)
        return KvControl::mouseMove(x, y);
    // The press and release code tests this stored position, since mouseDown and mouseUp receive
    // no coordinates.
    setLastMouse(int16_t(x), int16_t(y));
    if (m_entryField != nullptr) {
        KvAutoObjectHandle self(this);
        if (m_entryField->mouseMove(x, y) || !self.isValid())
            return true;
    }
    bool inside = insideRect(x, y);
    if (isTabbed() && macLook() && getStateFlag(kKvButtonStatePressed)) {
        redrawAll();
    } else if (getFlag(kKvButtonFlagAutoArm)) {
        if (inside) {
            if (!getStateFlag(kKvButtonStateArmed)) {
                // A cascade item opens its submenu as the mouse arrives.
                if (menuMode == kKvButtonMenuModeCascade && getMenuStack() != nullptr) {
                    KvAutoObjectHandle self(this);
                    // Called before the pressed bit is set below; otherwise mouseDown would take
                    // its already-pressed branch and the submenu would not open.
                    mouseDown(menuMouseButton);
                    if (!self.isValid())
                        return true;
                }
                m_state |= kKvButtonStateArmed | kKvButtonStatePressed;
                KvCard *card = getCard();
                if (card != nullptr)
                    card->focusFirstControl(this);
                redrawAll();
            }
            sendMessageWithNumber(g_mouseMoveName, 0);
            return true;
        }
        if (getStateFlag(kKvButtonStateArmed)) {
            // Measured before the focused bit is cleared, because the Motif border counts only
            // while that bit is set; measuring later could leave part of the border on the screen.
            uint32_t outset = getTransientOutset();
            m_state &= ~(kKvButtonStateArmed | kKvButtonStatePressed | kKvButtonStateFocused);
            mouseInside = 0;
            updateIcon();
            KvCard *card = getCard();
            if (card != nullptr)
                card->focusFirstControl(nullptr);
            redrawRect(KvRectangle{int16_t(m_rect.x - int32_t(outset)), int16_t(m_rect.y - int32_t(outset)),
                                   uint16_t(m_rect.width + 2 * outset), uint16_t(m_rect.height + 2 * outset)});
        }
        return false;
    } else if ((g_mouseButtons & 1) != 0 && getFlag(kKvButtonFlagAutoHilite) && !isTabbed() &&
               getStateFlag(kKvButtonStatePressed) && !getStateFlag(kKvObjectStateSelected)) {
        trackMove(x, y);
    } else if (inside && icons != nullptr && icons->ids[5] != 0 && mouseInside == 0) {
        // The flag makes the change of icon happen once per visit rather than on every move;
        // mouseLeave resets it.
        mouseInside = 1;
        updateIcon();
        redrawAfterMouseChange();
    }
    return KvControl::mouseMove(x, y);
}

void KvButton::trackMove(int32_t x, int32_t y) {
    bool inside = insideRect(x, y);
    if (g_lookAndFeel == kLookMotif || getFlag(kKvButtonFlagShowIcon) || !isBox()) {
        // Inside, the hilite chosen at the press applies; outside, its opposite, which is the
        // state before the press. For a check box that was off, the press stored 1, so leaving
        // turns it off and returning turns it on again.
        bool wanted = inside ? g_buttonTrackState != 0 : g_buttonTrackState == 0;
        if (wanted != isHilited()) {
            // A radio button that was already on at the press is not turned off by moving over it.
            if (!(getStoredStyle() == kKvButtonStyleRadio && g_buttonTrackState == 0 && !wanted)) {
                m_state ^= kKvButtonStateHilited;
                updateIcon();
                redrawAfterMouseChange();
            }
        }
        storeHiliteForCard(0, isHilited() ? 1 : 0);
        return;
    }
    // For the plain box the global follows the mouse and a redraw is needed only when it crosses
    // the edge.
    if (uint8_t(inside) != g_buttonTrackState) {
        g_buttonTrackState = inside ? 1 : 0;
        redrawAll();
    }
}

bool KvButton::mouseUp(uint32_t b, bool releasedElsewhere) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseUp(b, releasedElsewhere);
    if (isMenuShowing() && (menuMouseButton == 0 || menuMouseButton == b))
        return menuRelease(b, releasedElsewhere);
    if (!getStateFlag(kKvButtonStatePressed)) {
        if (getFlag(kKvButtonFlagAutoHilite))
            storeHiliteForCard(0, 0);
        updateIcon();
        redrawAll();
        return false;
    }
    KvAutoObjectHandle self(this);
    // A b of 0 ends the press even if button 1 is still reported as held.
    if ((g_mouseButtons & 1) == 0 || b == 0) {
        m_state &= ~kKvButtonStatePressed;
        updateIcon();
        redrawAfterMouseChange();
    }
    if (getStateFlag(kKvControlStateGrabbed)) {
        // Stores the opposite of the tracked value. Where the press flipped the hilite this is the
        // state before the press: a check box that was off has 1 tracked, so 0 is stored.
        if (getFlag(kKvButtonFlagAutoHilite))
            storeHiliteForCard(0, g_buttonTrackState != 0 ? 0 : 1);
        sendMouseUp(b);
        return true;
    }
    // The field gets the release of the press it was given, wherever the mouse now is, and the
    // button sends no mouseUp of its own for it.
    if (b == 1 && getStateFlag(kKvButtonStateToField)) {
        m_state &= ~kKvButtonStateToField;
        if (m_entryField != nullptr)
            m_entryField->mouseUp(1, releasedElsewhere);
        if (self.isValid() && !getFlag(kKvButtonFlagAutoArm))
            m_state &= ~kKvButtonStatePressed;
        return true;
    }
    if (b != 1) {
        bool inside = insideRect(m_lastMouseX, m_lastMouseY);
        // A release outside the rectangle is reported as mouseRelease, not as mouseUp, and does
        // not mark the button visited.
        if (releasedElsewhere || !inside) {
            sendMessageWithNumber(g_mouseReleaseName, b);
        } else {
            m_state |= kKvButtonStateVisited;
            sendMessageWithNumber(g_mouseUpName, b);
        }
    } else {
        switch (getEffectiveTool()) {
        case kKvToolBrowse: releaseBrowse(releasedElsewhere); break;
        case kToolButton:
        case kKvToolPointer: endDrag(true, releasedElsewhere); break;
        case kToolHelp: break;
        default: return false;
        }
    }
    if (!self.isValid())
        return true;
    if (getStateFlag(kKvButtonStateArmed)) {
        m_state &= ~kKvButtonStateArmed;
        updateIcon();
        redrawAll();
    }
    if (!getFlag(kKvButtonFlagAutoArm))
        m_state &= ~kKvButtonStatePressed;
    return true;
}

// Settles the hilite after a browse click, stores it for the card, and reports the click. The
// caller holds the handle that tells whether the button survived the last message.
void KvButton::releaseBrowse(bool releasedElsewhere) {
    uint32_t triple = m_flags & (kKvButtonFlagAutoArm | kKvButtonFlagAutoHilite | kKvButtonFlagShowIcon);
    // True when auto-hilite is set while auto-arm and the icon are not, for a box outside Motif.
    // The press left the hilite of such a box alone, so it changes here: an unlit check box
    // released inside goes on, released outside it stays off.
    bool plainBox = g_lookAndFeel != kLookMotif && triple == kKvButtonFlagAutoHilite && isBox();
    bool inside = insideRect(m_lastMouseX, m_lastMouseY);
    bool autoHilite = getFlag(kKvButtonFlagAutoHilite);
    bool autoArm = getFlag(kKvButtonFlagAutoArm);
    bool armed = getStateFlag(kKvButtonStateArmed);
    if (!plainBox) {
        // Here the press and the tracking have already set the hilite, so a check box changes
        // again only if it is auto-armed. Styles other than check box and radio lose the hilite,
        // as theirs lasts no longer than the press.
        if ((isHilited() && (autoHilite || family != 0)) || (armed && autoArm)) {
            uint32_t style = getStoredStyle();
            if (style == kKvButtonStyleCheckbox) {
                if (autoArm && armed && autoHilite)
                    m_state ^= kKvButtonStateHilited;
            } else if (style == kKvButtonStyleRadio) {
                if (autoArm && autoHilite)
                    changeState(armed ? kKvButtonStateHilited : 0u, kKvButtonStateHilited);
            } else {
                m_state &= ~kKvButtonStateHilited;
            }
            m_state &= ~kKvButtonStateArmed;
            updateIcon();
            redrawAfterMouseChange();
        }
    } else if (inside) {
        if (getStoredStyle() == kKvButtonStyleCheckbox)
            m_state ^= kKvButtonStateHilited;
        else
            m_state |= kKvButtonStateHilited;
        redrawAll();
    } else {
        redrawAll();
    }
    storeHiliteForCard(0, isHilited() ? 1 : 0);
    // Done after the hilite is final, so a button that ended unlit does not switch off the rest of
    // its family.
    if (isHilited())
        unhiliteFamily();
    if (releasedElsewhere || !inside) {
        sendMessageWithNumber(g_mouseReleaseName, 1);
    } else {
        m_state |= kKvButtonStateVisited;
        sendMessageWithNumber(g_mouseUpName, 1);
    }
}

void KvButton::mouseLeave() {
    if (m_entryField != nullptr) {
        KvAutoObjectHandle self(this);
        m_entryField->mouseLeave();
        if (!self.isValid())
            return;
    }
    if (getFlag(kKvButtonFlagAutoArm)) {
        m_state &= ~kKvButtonStateArmed;
        mouseInside = 0;
        updateIcon();
        redrawAll();
    } else if (mouseInside != 0 && icons != nullptr && icons->ids[5] != 0) {
        mouseInside = 0;
        updateIcon();
        g_hoverTab = -1;
        redrawAfterMouseChange();
    }
    if (getStateFlag(kKvButtonStatePressed)) {
        // The pressed bit is taken away while the button redraws and put back at the end, so it
        // looks released but a drag that returns is still tracked.
        m_state &= ~kKvButtonStatePressed;
        if (getFlag(kKvButtonFlagAutoHilite)) {
            m_state &= ~kKvButtonStateHilited;
            redrawAll();
        }
        if (storeHiliteForCard(0, isHilited() ? 1 : 0))
            redrawAll();
        g_buttonTrackState = 0;
        m_state |= kKvButtonStatePressed;
    }
    KvControl::mouseLeave();
}

bool KvButton::mouseDoubleDown(uint32_t b) {
    // The tool is tested first because pressInEntryField also passes the mouse position to the
    // field. Once it answers true the field exists, so the pointer can be used directly.
    if (getEffectiveTool() == kKvToolBrowse && pressInEntryField()) {
        m_state |= kKvButtonStateToField;
        return m_entryField->mouseDoubleDown(b);
    }
    return KvControl::mouseDoubleDown(b);
}

bool KvButton::mouseDoubleUp(uint32_t b) {
    // Goes by the mark left at the press, not by the position, so the field gets the matching
    // release even after the mouse moved off it.
    if (getEffectiveTool() == kKvToolBrowse && getStateFlag(kKvButtonStateToField) && m_entryField != nullptr &&
        !isMenuShowing()) {
        m_state &= ~kKvButtonStateToField;
        return m_entryField->mouseDoubleUp(b);
    }
    return KvControl::mouseDoubleUp(b);
}

// Tests the last stored mouse position against the field and, on a hit, copies it to the field,
// which needs it before its own mouse calls. The right and bottom edges are outside: a field at x
// 10 with width 80 takes 10 to 89, and 90 belongs to the rest of the button.
bool KvButton::pressInEntryField() {
    if (m_entryField == nullptr)
        return false;
    KvRectangle rect = m_entryField->getRect();
    int32_t x = m_lastMouseX, y = m_lastMouseY;
    if (x < rect.x || y < rect.y || x >= rect.x + int32_t(rect.width) || y >= rect.y + int32_t(rect.height))
        return false;
    m_entryField->setLastMouse(int16_t(x), int16_t(y));
    return true;
}
