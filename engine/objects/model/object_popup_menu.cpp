/*
 * Runs a popup menu on behalf of the object that opened it. openMenu grabs the pointer, records
 * the menu stack and the owner in the statics and sets the owner's showing flag; the owner's mouse
 * and key handlers then pass their input to the menu stack until closeMenu undoes this. Each
 * handler first asks ShowingMenu, which ends a popup whose stack is gone or closed. Handles are
 * held across calls after which the owner, the menu or the chosen control may no longer exist.
 */
#include "engine/objects/model/object_popup_menu.h"

#include <cstdlib>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

enum : uint32_t {
    kKeySpace = 32,
    kKeyReturn = 65293,
    kKeyEscape = 65307,
    kKeyEnter = 65421,
};

// One popup shows at a time: its menu stack, the object that opened it and
// where the mouse was then.
KvObjectHandle *s_menuStack = nullptr;
// A handle, so that an owner deleted meanwhile reads as null and is not called.
KvObjectHandle *s_owner = nullptr;
KvPoint s_openedAt = {0, 0};
// Stays at 0 or 1: openMenu refuses while it is above 0, and closing brings it back to 0.
uint32_t s_openCount = 0;

KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// A popup whose menu stack was closed or deleted by a script ends here, so
// that its owner gets the pointer back.
void EndStalePopup() {
    KvStack *menu = AsStack(KvObjectHandleGet(s_menuStack));
    if (s_openCount == 0 || (menu != nullptr && menu->getOpenCount() > 0))
        return;
    if (KvObject *owner = KvObjectHandleGet(s_owner))
        owner->closeMenu(false, true);
    // closeMenu clears these itself when it runs to its end, but it is not called for a deleted
    // owner and returns early when the showing flag is already off. Without this, s_openCount
    // would stay at 1 and openMenu would refuse every later popup.
    s_openCount = 0;
    KvObjectHandleClear(s_menuStack);
    KvObjectHandleClear(s_owner);
}

// The menu of this object while it shows, else none.
KvStack *ShowingMenu(KvObject *object) {
    if (!object->getStateFlag(kKvObjectStateMenuShowing))
        return nullptr;
    EndStalePopup();
    // Read again because EndStalePopup may just have closed this object's menu and cleared the
    // flag.
    if (!object->getStateFlag(kKvObjectStateMenuShowing))
        return nullptr;
    return AsStack(KvObjectHandleGet(s_menuStack));
}

KvCard *CardOf(KvStack *stack) {
    KvObject *card = stack->getCurrentCard();
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

// The menu stack's point for a point of the stack the mouse is over (the
// object's own while it holds the pointer).
KvPoint InMenu(KvObject *object, KvStack *menu, KvPoint point) {
    KvStack *reference = AsStack(KvObjectHandleGet(g_mouseStack));
    if (reference == nullptr || reference == menu)
        reference = AsStack(object->getStack());
    return reference != nullptr ? KvStackMapPoint(reference, menu, point) : point;
}

// The value sent is the text "1" whichever key picked the item, so handlers see the same message
// as for mouse button 1.
bool SendMouseUp(KvObject *object) {
    KvAutoString one;
    return KvStringCreateWithCString("1", one.OutRef()) && object->messageWithValue(g_mouseUpName, one);
}

} // namespace

KvStack *KvObjectPopupMenuStack() { return AsStack(KvObjectHandleGet(s_menuStack)); }

// Takes the pointer and records the popup, but does not open the stack. A menu stack that is not
// open when the next input arrives counts as stale and is ended, so it has to be open by then.
// Answers false for a null menu or while another popup shows.
bool KvObject::openMenu(KvStack *menu) {
    EndStalePopup();
    if (menu == nullptr || s_openCount > 0)
        return false;
    KvObjectHandleAssign(s_menuStack, menu);
    KvStack *own = AsStack(getStack());
    if (g_screen != nullptr && own != nullptr)
        g_screen->grabPointer(own->getWindow());
    if (g_dispatcher != nullptr)
        g_dispatcher->setActivePopup(this);
    m_state |= kKvObjectStateMenuShowing;
    s_openCount += 1;
    KvObjectHandleAssign(s_owner, this);
    s_openedAt = g_mousePosition;
    return true;
}

// The unnamed second argument has no effect here. dismiss makes the menu lose focus before it
// closes, unless a press inside it is still pending.
void KvObject::closeMenu(bool dismiss, bool) {
    if ((m_state & kKvObjectStateMenuShowing) == 0)
        return;
    KvAutoObjectHandle self(this);
    if (g_screen != nullptr)
        g_screen->ungrabPointer();
    // Cleared before focusOut and close run, so that a nested closeMenu for this object returns at
    // the first test.
    m_state &= ~kKvObjectStateMenuShowing;
    if (g_dispatcher != nullptr && g_dispatcher->getActivePopup() == this)
        g_dispatcher->clearActivePopup();
    if (getType() >= kKvObjectTypeGroup)
        redrawIfOpenControl();
    KvStack *menu = KvObjectPopupMenuStack();
    if (menu != nullptr) {
        KvAutoObjectHandle heldMenu(menu);
        if (dismiss && (m_state & kKvObjectStateMenuPressed) == 0)
            menu->focusOut();
        // focusOut may have deleted or closed the menu already, so both are tested again.
        if (heldMenu.isValid() && menu->getOpenCount() > 0)
            menu->close();
    }
    if (s_openCount > 0)
        s_openCount -= 1;
    KvObjectHandleClear(s_menuStack);
    // Only an owner entry that still names this object is cleared; one set for another object
    // stays.
    if (self.isValid() && KvObjectHandleGet(s_owner) == this)
        KvObjectHandleClear(s_owner);
}

bool KvObject::mouseMove(int32_t x, int32_t y) {
    KvStack *menu = ShowingMenu(this);
    if (menu == nullptr)
        return false;
    KvPoint point = InMenu(this, menu, KvPoint{int16_t(x), int16_t(y)});
    menu->mouseMove(point.x, point.y);
    return true;
}

bool KvObject::mouseDown(uint32_t button) {
    KvStack *menu = ShowingMenu(this);
    if (menu == nullptr)
        return false;
    KvPoint point = InMenu(this, menu, g_mousePosition);
    KvCard *card = CardOf(menu);
    // A press on the menu's card goes to the menu. One outside it closes the menu and answers
    // false, so the press is reported as not taken.
    if (card != nullptr && KvRectangleContainsPoint(card->getRectangle(false), point.x, point.y)) {
        m_state |= kKvObjectStateMenuPressed;
        menu->mouseDown(button);
        return true;
    }
    closeMenu(false, true);
    m_state &= ~kKvObjectStateMenuPressed;
    return false;
}

// The release counts as the opening click only when both axes are within g_doubleClickDelta. With
// a delta of 4 and a menu opened at (100, 100), a release at (103, 98) keeps it open, while one at
// (106, 98) goes on to pick.
bool KvObject::mouseUp(uint32_t button, bool) {
    KvStack *menu = ShowingMenu(this);
    if (menu == nullptr)
        return false;
    // The release of the click that opened the menu keeps it open.
    if (std::abs(g_mousePosition.x - s_openedAt.x) <= g_doubleClickDelta &&
        std::abs(g_mousePosition.y - s_openedAt.y) <= g_doubleClickDelta)
        return true;
    // Cleared before closeMenu(true, true), which calls focusOut only when no press is pending.
    m_state &= ~kKvObjectStateMenuPressed;
    KvAutoObjectHandle self(this);
    KvCard *card = CardOf(menu);
    KvButton *item = card != nullptr ? KvButtonCast(card->getMouseControl()) : nullptr;
    // A cascade button under the mouse gets the release itself; otherwise the menu stack handles
    // it.
    if (item != nullptr && item->menuMode == kKvButtonMenuModeCascade) {
        item->mouseUp(button, false);
    } else {
        KvAutoString chosen;
        uint16_t number = 0;
        // A count and not a flag, so that nested releases balance; it is above 0 only while
        // menuMouseRelease runs.
        g_menuReleasing += 1;
        menu->menuMouseRelease(button, chosen.OutRef(), number);
        g_menuReleasing -= 1;
    }
    if (self.isValid())
        closeMenu(true, true);
    return true;
}

bool KvObjectPopupMenuTakesKey(KvObject *object, KvStringRef text, uint32_t key) {
    KvStack *menu = ShowingMenu(object);
    if (menu == nullptr)
        return false;
    KvAutoObjectHandle self(object);
    KvAutoObjectHandle heldMenu(menu);
    KvAutoString chosen;
    uint16_t number = 0;
    if (key == kKeyEscape) {
        object->closeMenu(true, true);
        return true;
    }
    if (key == kKeySpace || key == kKeyReturn || key == kKeyEnter) {
        // The menu closes before the key is passed on, so the pointer is already released when the
        // item acts. The object then gets its mouse up, if it still exists.
        object->closeMenu(false, true);
        if (heldMenu.isValid())
            menu->menuKeyDown(text, key, chosen.OutRef(), number);
        if (self.isValid())
            SendMouseUp(object);
        return true;
    }
    // Looked up while the menu is still open; a key that matches nothing leaves the menu as it is
    // and answers false.
    KvObject *control = menu->findMnemonic(key);
    if (control == nullptr)
        return false;
    KvAutoObjectHandle heldControl(control);
    object->closeMenu(false, true);
    if (heldMenu.isValid())
        menu->menuKeyDown(text, key, chosen.OutRef(), number);
    // The handle yields null if closing or menuKeyDown deleted the control, and then neither
    // branch runs.
    if (KvButton *button = KvButtonCast(heldControl.get())) {
        button->activate(key);
    } else if (heldControl.isValid()) {
        control->message(g_mouseDownName, nullptr);
        // The mouse down handler may have deleted the control.
        if (heldControl.isValid())
            control->message(g_mouseUpName, nullptr);
    }
    if (self.isValid())
        SendMouseUp(object);
    return true;
}
