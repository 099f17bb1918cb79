// A group's share of input routing: the keyboard focus among its children
// (a tab group keeps arrows inside and lets Tab out), keys to the focused
// child, the mouse to the child under it, and the radio behaviour of its
// buttons.
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/group.h"
#include "engine/script/core/predefined_names.h"

namespace {

// Passes keyboard and mouse events from a group to one of its children and moves the focus among
// them. m_focusedChild says where keys go, m_lastFocusedChild where the focus returns, and
// m_mouseChild where clicks go. Press and release methods do not search for a child: they use the
// one recorded while the mouse moved. m_keyTarget is set while a child handles a key or a release,
// and makes takeFocus settle on that child. A child's handlers may call back into the group, so
// much of the state is changed before such a call and checked again after it.
constexpr uint32_t kKeyTab = 0xFF09;
constexpr uint32_t kKeyLeft = 0xFF51;
constexpr uint32_t kKeyUp = 0xFF52;
constexpr uint32_t kKeyRight = 0xFF53;
constexpr uint32_t kKeyDown = 0xFF54;
constexpr uint16_t kModifierShift = 0x1;
constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kStateCaptured = 0x40000000;
constexpr uint32_t kStateDragging = 0x4000 | 0x8000;

KvControl *NextOf(KvControl *control) { return static_cast<KvControl *>(control->Next()); }
KvControl *PrevOf(KvControl *control) { return static_cast<KvControl *>(control->Prev()); }

bool ShiftDown() { return g_screen != nullptr && (g_screen->queryModifiers() & kModifierShift) != 0; }

KvCard *CardOf(KvGroup *group) { return group->getOwnerCard(); }

bool OverControl(KvControl *control, int32_t x, int32_t y) {
    // The point is tested as a rectangle of one by one pixel, with its coordinates narrowed to 16
    // bits.
    return control->maskHit(KvRectangle{int16_t(x), int16_t(y), 1, 1});
}

void SendButtonMessage(KvObject *object, KvNameRef name, uint32_t button) {
    KvObject::messageWithInteger(object, name, int32_t(button));
}

} // namespace

// --- focus --------------------------------------------------------------------------

void KvGroup::focusIn() {
    if ((m_state & kKvGroupStateFocusInside) != 0)
        return;
    // Coming back to a group restores the child that had the focus last, without asking whether it
    // still accepts it. Only a group with no such child searches from the top, and if nothing
    // there accepts, the card is asked to move on.
    if (m_lastFocusedChild != nullptr) {
        m_focusedChild = m_lastFocusedChild;
        m_state |= kKvGroupStateFocusInside;
        m_focusedChild->focusIn();
        return;
    }
    if (!takeFocusNext(true)) {
        KvCard *card = CardOf(this);
        if (card != nullptr)
            card->takeFocusNext(false);
    }
}

bool KvGroup::takeFocusNext(bool fromTop) { return takeFocus(true, fromTop); }
bool KvGroup::takeFocusPrevious(bool fromTop) { return takeFocus(false, fromTop); }

// Walks the circular child list for a control that accepts the focus, forward or backward. fromTop
// starts at the end of the list for that direction; otherwise the walk starts at the focused child
// itself, so that a nested group can first move on within itself. A true result means the focus
// has been placed somewhere, even if not by this walk.
bool KvGroup::takeFocus(bool forward, bool fromTop) {
    bool inside = (m_state & kKvGroupStateFocusInside) != 0;
    // Tab leaves a tab group.
    if (inside && getFlag(kKvGroupFlagTabGroup))
        return false;
    if (!getFlag(kKvObjectFlagTraversalOn) || (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles()))
        return false;
    // While a child is handling a key or release, a focus request must not wander off to a
    // sibling, so the target is taken without a walk and without focusIn.
    if (m_keyTarget != nullptr) {
        m_focusedChild = m_keyTarget;
        return true;
    }
    if (m_controls == nullptr)
        return false;
    // The list has no null end, so the walk stops on returning to this control. With children A,
    // B, C and the focus on B, forward tries B and C and stops at A; backward tries B and A and
    // stops at C.
    KvControl *end = forward ? m_controls : PrevOf(m_controls);
    KvControl *child = !fromTop && m_focusedChild != nullptr ? m_focusedChild : end;
    do {
        KvGroup *group = KvAsGroup(child);
        bool accepts = group != nullptr ? group->takeFocus(forward, fromTop)
                                        : forward ? child->takeFocusNext() : child->takeFocusPrevious();
        if (accepts) {
            if (m_focusedChild == nullptr)
                m_lastFocusedChild = child;
            if (child != m_focusedChild) {
                KvControl *old = m_focusedChild;
                // The pointer is cleared before the old child is told, so a non-null value
                // afterwards can only mean that its focusOut moved the focus elsewhere. That newer
                // choice is left alone.
                m_focusedChild = nullptr;
                if (old != nullptr) {
                    old->focusOut();
                    if (m_focusedChild != nullptr)
                        return true;
                }
                m_focusedChild = child;
                child->focusIn();
                m_state |= kKvGroupStateFocusInside;
            }
            return true;
        }
        child = forward ? NextOf(child) : PrevOf(child);
    } while (child != end);
    // No child accepted, so the focus is about to leave the group. The old child is told, yet the
    // pointer is put back: a later focusOut that found it null would take its empty branch and
    // forget the last focused child.
    if (inside && m_focusedChild != nullptr) {
        KvControl *old = m_focusedChild;
        m_focusedChild = nullptr;
        old->focusOut();
        if (m_focusedChild != nullptr)
            return true;
        m_focusedChild = old;
    }
    return false;
}

void KvGroup::focusOut() {
    if (m_focusedChild != nullptr) {
        KvControl *child = m_focusedChild;
        m_focusedChild = nullptr;
        child->focusOut();
        // The child's focusOut gave the focus to a control in this group, so the group still
        // counts as having it and keeps its state bit.
        if (m_focusedChild != nullptr)
            return;
        m_lastFocusedChild = child;
        m_state &= ~kKvGroupStateFocusInside;
        return;
    }
    m_state &= ~kKvGroupStateFocusInside;
    m_lastFocusedChild = nullptr;
}

// --- keys ---------------------------------------------------------------------------

bool KvGroup::keyDown(KvStringRef text, uint32_t keyCode) {
    // After focusOut has cleared the focused child, keys still reach the one that had the focus
    // last.
    if (m_focusedChild == nullptr)
        m_focusedChild = m_lastFocusedChild;
    if (m_focusedChild == nullptr)
        return false;
    if (!getFlag(kKvGroupFlagTabGroup))
        return m_focusedChild->keyDown(text, keyCode);
    KvCard *card = CardOf(this);
    switch (keyCode) {
    case kKeyTab:
        // The card does the moving. If it asks this group again, takeFocus refuses because the
        // focus is already inside a tab group, which is what lets Tab get out.
        if (card != nullptr) {
            if (ShiftDown())
                card->takeFocusPrevious(false);
            else
                card->takeFocusNext(false);
        }
        return true;
    case kKeyLeft:
    case kKeyUp:
        // The state bit is lifted for the duration of the search, since takeFocus would otherwise
        // refuse at once for a tab group. The second call makes the arrows wrap: with children A,
        // B, C and A focused, a failed backward search starts over from C.
        m_state &= ~kKvGroupStateFocusInside;
        if (!takeFocusPrevious(false))
            takeFocusPrevious(true);
        m_state |= kKvGroupStateFocusInside;
        return true;
    case kKeyRight:
    case kKeyDown:
        m_state &= ~kKvGroupStateFocusInside;
        if (!takeFocusNext(false))
            takeFocusNext(true);
        m_state |= kKvGroupStateFocusInside;
        return true;
    default: {
        // The target is held during the call so that focus changes the child asks for stay on it.
        // It must be cleared afterwards, or every later takeFocus that passes the flag tests would
        // return this child.
        m_keyTarget = m_focusedChild;
        bool handled = m_focusedChild->keyDown(text, keyCode);
        if (handled)
            radioHilite(0, m_keyTarget);
        m_keyTarget = nullptr;
        return handled;
    }
    }
}

bool KvGroup::keyUp(KvStringRef text, uint32_t keyCode) {
    return m_focusedChild != nullptr && m_focusedChild->keyUp(text, keyCode);
}

// --- mouse --------------------------------------------------------------------------

bool KvGroup::mouseMove(int32_t x, int32_t y) {
    bool shown = getFlag(kKvObjectFlagVisible) || stackShowsInvisibles();
    uint32_t tool = getEffectiveTool();
    // A group that is not shown drops its mouse child without sending it a leave message.
    if (!shown) {
        KvObjectHandleClear(m_mouseChild);
        m_mouseChildPressed = false;
        return false;
    }
    if (isDisabled() && tool == kKvToolBrowse)
        return false;
    if ((m_state & kKvObjectStateMenuShowing) != 0)
        return KvControl::mouseMove(x, y);
    // A move or resize of the group itself follows the pointer tool's edit.
    if ((m_state & (kKvControlStateMoving | kKvControlStateResizing | kStateCaptured)) != 0 ||
        (tool != kKvToolBrowse && tool != kToolHelp && tool != kKvToolPointer))
        return KvControl::mouseMove(x, y);
    // The position is stored before any child is called; mouseUp replays it to a captured child,
    // and radioHilite uses it to tell whether the pointer is over a button.
    setLastMouse(int16_t(x), int16_t(y));
    KvControl *child = getMouseChild();
    // A pressed child gets the move first, before the bounds test, so it can follow the pointer
    // outside the group. Once it declines, the press is forgotten and normal hit testing resumes.
    if (m_mouseChildPressed && child != nullptr && child->mouseMove(x, y))
        return true;
    m_mouseChildPressed = false;
    if (scrollbarsTakeMove(x, y))
        return true;
    if (!OverControl(this, x, y)) {
        // The handle is cleared before the child hears of it; the local pointer was fetched
        // earlier for this call.
        KvObjectHandleClear(m_mouseChild);
        if (child != nullptr)
            child->mouseLeave();
        return false;
    }
    return updateMouseChild(x, y, false) || getStateFlag(kKvObjectStateSelected);
}

bool KvGroup::updateMouseChild(int32_t x, int32_t y, bool handlesOnly) {
    if (m_controls == nullptr)
        return false;
    KvControl *current = getMouseChild();
    KvControl *winner = nullptr;
    // The search runs from the last control back to the first and ends at the first that accepts
    // the move, so later controls win where several overlap.
    KvControl *child = PrevOf(m_controls);
    for (;;) {
        if (handlesOnly) {
            KvGroup *group = KvAsGroup(child);
            if (group != nullptr && group->updateMouseChild(x, y, true)) {
                winner = child;
                break;
            }
        } else if (child->mouseMove(x, y)) {
            winner = child;
            break;
        }
        // The recorded child has just refused the point, so it is left at once and forgotten. A
        // group that has no mouse child of its own is only cleared, because its mouseLeave would
        // send a leave message for the group itself.
        if (child == current) {
            KvGroup *group = KvAsGroup(child);
            if (group == nullptr || group->getMouseChild() != nullptr)
                child->mouseLeave();
            else
                group->clearMouseChild();
            KvObjectHandleClear(m_mouseChild);
            current = nullptr;
        }
        if (child == m_controls)
            break;
        child = PrevOf(child);
    }
    if (winner == nullptr)
        return false;
    // The old child is still set here only if the winner came before it in the search. With A, B,
    // C and A recorded, a hit on C ends the loop before A is reached, so A gets its leave message
    // here.
    if (winner != current) {
        KvObjectHandleAssign(m_mouseChild, winner);
        if (current != nullptr)
            current->mouseLeave();
        // A plain control is sent the move again because the first one came before its enter
        // message. A nested group has already dealt with its own children during that first move.
        if (KvAsGroup(winner) == nullptr) {
            winner->mouseEnter();
            winner->mouseMove(x, y);
        }
    }
    return true;
}

void KvGroup::mouseLeave() {
    m_mouseChildPressed = false;
    KvControl *child = getMouseChild();
    // The leave message goes to the child if there is one, and to the group only when there is
    // none.
    if (child != nullptr) {
        KvObjectHandleClear(m_mouseChild);
        m_state &= ~kStateCaptured;
        child->mouseLeave();
    } else {
        KvObject::message(this, g_mouseLeaveName, nullptr, true, false, false);
    }
    m_state &= ~kKvGroupStatePressBits;
}

void KvGroup::beginDrag() {
    if (!m_mouseChildPressed || (m_state & kStateDragging) != 0 || getEffectiveTool() != kKvToolBrowse)
        return;
    // The request passes down through nested groups, each applying the tests above. A group
    // without a mouse child becomes the source of the drag itself.
    KvControl *child = getMouseChild();
    if (child != nullptr) {
        child->beginDrag();
        return;
    }
    KvObject::message(this, g_dragStartName, nullptr, true, false, false);
    KvObjectHandleAssign(g_dragStartObject, this);
}

namespace {

// The pointer tool clicks the group itself unless grouped controls are
// selectable here and everywhere.
bool ClicksGroupItself(KvGroup *group, uint32_t tool) {
    // With the pointer tool, a press reaches a child only if one is under the mouse and both the
    // global and the group's own setting allow it. With other tools this is false even when there
    // is no child, so callers must still test for null.
    return tool == kKvToolPointer &&
           (group->getMouseChild() == nullptr || !g_selectGroupedControls || !group->selectsGroupedControls());
}

} // namespace

bool KvGroup::mouseDown(uint32_t button) {
    if ((m_state & kKvObjectStateMenuShowing) != 0)
        return KvControl::mouseDown(button);
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse && scrollbarMouseDown(button, m_hScrollbar, m_vScrollbar))
        return true;
    if (ClicksGroupItself(this, tool)) {
        if (button != 1) {
            SendButtonMessage(this, g_mouseDownName, button);
            return true;
        }
        // A second press of button 1 without a release in between is refused; mouseUp likewise
        // ignores a release with no press on record.
        if ((m_state & kKvControlStatePressed) != 0)
            return false;
        m_state |= kKvControlStatePressed;
        sendMouseDown(true);
        return true;
    }
    KvControl *child = getMouseChild();
    if (child == nullptr)
        return false;
    // Both marks are set before the child is called, because handlers may look at them:
    // getHilitedRadioButton skips the child being pressed. They are undone if the child declines.
    m_state |= kKvControlStatePressed;
    m_mouseChildPressed = true;
    if (child->mouseDown(button))
        return true;
    m_state &= ~kKvControlStatePressed;
    m_mouseChildPressed = false;
    return false;
}

bool KvGroup::mouseUp(uint32_t button, bool release) {
    if ((m_state & kKvObjectStateMenuShowing) != 0)
        return KvControl::mouseUp(button, release);
    if ((m_state & kStateCaptured) != 0) {
        m_mouseChildPressed = false;
        m_state &= ~(kStateCaptured | kKvControlStatePressed);
        KvControl *child = getMouseChild();
        if (child == nullptr)
            return false;
        // The child is brought up to the last known position before the release, since moves
        // during capture went to KvControl::mouseMove and not through the child search.
        child->mouseMove(m_lastMouseX, m_lastMouseY);
        return child->mouseUp(button, release);
    }
    if (scrollbarMouseUp(button, m_hScrollbar, m_vScrollbar))
        return true;
    uint32_t tool = getEffectiveTool();
    if (ClicksGroupItself(this, tool)) {
        if (button != 1) {
            SendButtonMessage(this, release ? g_mouseReleaseName : g_mouseUpName, button);
            return true;
        }
        if ((m_state & kKvControlStatePressed) == 0)
            return false;
        m_state &= ~kKvControlStatePressed;
        endDrag(true, release);
        return true;
    }
    m_state &= ~kKvControlStatePressed;
    KvControl *child = getMouseChild();
    // The target keeps focus requests on the child during its release, and both ways out below
    // clear it.
    m_keyTarget = child;
    // The other radio buttons are turned off before the chosen one handles its release, while it
    // still counts as pressed. The call after the release covers a button whose hilite was set by
    // handling it.
    if (tool != kKvToolPointer && button == 1)
        radioHilite(0, child);
    m_mouseChildPressed = false;
    if (child != nullptr && !child->mouseUp(button, release)) {
        m_keyTarget = nullptr;
        return false;
    }
    m_keyTarget = nullptr;
    if (tool != kKvToolPointer)
        radioHilite(0, child);
    return true;
}

bool KvGroup::mouseDoubleDown(uint32_t button) {
    if (scrollbarDoubleDown(button, m_hScrollbar, m_vScrollbar))
        return true;
    if (ClicksGroupItself(this, getEffectiveTool())) {
        SendButtonMessage(this, g_mouseDoubleDownName, button);
        return true;
    }
    KvControl *child = getMouseChild();
    if (child == nullptr)
        return false;
    m_state |= kKvControlStatePressed;
    m_mouseChildPressed = true;
    if (child->mouseDoubleDown(button))
        return true;
    m_state &= ~kKvControlStatePressed;
    m_mouseChildPressed = false;
    return false;
}

bool KvGroup::mouseDoubleUp(uint32_t button) {
    if (scrollbarDoubleUp(button, m_hScrollbar, m_vScrollbar))
        return true;
    if (ClicksGroupItself(this, getEffectiveTool())) {
        SendButtonMessage(this, g_mouseDoubleUpName, button);
        return true;
    }
    m_state &= ~kKvControlStatePressed;
    m_mouseChildPressed = false;
    KvControl *child = getMouseChild();
    // With no child under the mouse this reports the event as handled, unlike mouseDoubleDown,
    // which returns false.
    return child == nullptr || child->mouseDoubleUp(button);
}

// --- radio behaviour ----------------------------------------------------------------

void KvGroup::radioHilite(uint32_t cardId, KvControl *child) {
    KvButton *chosen = KvButtonCast(child);
    if (!getFlag(kKvGroupFlagRadioBehavior) || chosen == nullptr || chosen->getStoredStyle() != kKvButtonStyleRadio)
        return;
    KvRectangle rect = chosen->getRect();
    // The right and bottom edges are outside: a button at x 10 with width 20 covers 10 to 29. The
    // sums are made in 32 bits, so they cannot wrap.
    bool inside = m_lastMouseX >= rect.x && m_lastMouseY >= rect.y && m_lastMouseX < rect.x + int32_t(rect.width) &&
                  m_lastMouseY < rect.y + int32_t(rect.height);
    bool pressed = chosen->getStateFlag(kKvButtonStatePressed) && inside;
    // A button that is neither hilited nor being pressed under the pointer leaves its siblings
    // alone, so the group may have no hilited button at all.
    if (!chosen->getHiliteForCard(cardId) && !pressed)
        return;
    KvControl *head = m_controls;
    KvControl *other = head;
    if (other == nullptr)
        return;
    // Only direct children are visited. Radio buttons inside a nested group keep their hilite, as
    // do buttons of other styles.
    do {
        KvButton *button = KvButtonCast(other);
        if (button != nullptr && button != chosen && button->getStoredStyle() == kKvButtonStyleRadio)
            button->setHiliteForCard(cardId, 0);
        other = static_cast<KvControl *>(other->Next());
    } while (other != head);
}

KvControl *KvGroup::getHilitedRadioButton(KvObject *card) {
    // A null card selects card id 0, the same id the key and mouse methods pass to radioHilite.
    uint32_t cardId = card != nullptr ? card->getId() : 0;
    KvControl *pressedChild = m_mouseChildPressed ? getMouseChild() : nullptr;
    KvControl *head = m_controls;
    KvControl *child = head;
    if (child == nullptr)
        return nullptr;
    do {
        KvButton *button = KvButtonCast(child);
        // The result is the first match in list order. The button's style is not tested, and a
        // child being pressed is passed over because its hilite may still change.
        if (button != nullptr && child != pressedChild && button->getHiliteForCard(cardId))
            return child;
        child = static_cast<KvControl *>(child->Next());
    } while (child != head);
    return nullptr;
}
