// Which control of a card gets the mouse, keyboard and focus events of the
// stack's window, the script messages the card sends itself, the group
// steps of opening and closing, and the card's place on the message path.
#include <algorithm>
#include <list>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/geometry.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image_edit.h"
#include "engine/objects/stacks/card_paint.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_handler.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"

namespace {

// While a drag is over one of the engine's windows the card's own moves
// and leaves are drag messages.
bool DragOver() { return g_dispatcher != nullptr && g_dispatcher->isDragTarget(); }
KvNameRef MoveMessageName() { return DragOver() ? g_dragMoveName : g_mouseMoveName; }

constexpr uint32_t kToolButton = 4;
constexpr uint32_t kToolDropper = 6;
constexpr uint32_t kToolEraser = 7;
constexpr uint32_t kToolField = 8;
constexpr uint32_t kToolGraphic = 9;
constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kToolImage = 11;
constexpr uint32_t kToolLasso = 12;
constexpr uint32_t kToolScrollbar = 21;
constexpr uint32_t kToolPlayer = 22;
constexpr uint32_t kToolBrowser = 23;
constexpr uint16_t kModifierShift = 0x1;
// Card state: the mouse inside the card.
constexpr uint32_t kCardStateMouseInside = 0x8000;

// Both results let a message go on to the next object; a normal or error result ends its journey.
bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

bool IsGroup(KvObject *object) { return object != nullptr && object->getType() == kKvObjectTypeGroup; }

// The flag is a negative one: a group counts as a background until it is set.
bool IsBackground(KvObject *object) { return IsGroup(object) && !object->getFlag(kKvGroupFlagNotBackground); }

// The entries form a ring. These helpers turn it into a walk that ends in null, forwards from the
// head or backwards from the last entry.
KvCardObjectRef *NextEntry(KvCardObjectRef *entry, KvCardObjectRef *head) {
    KvCardObjectRef *next = entry->next();
    return next == head ? nullptr : next;
}

KvCardObjectRef *PreviousEntry(KvCardObjectRef *entry, KvCardObjectRef *head) {
    return entry == head ? nullptr : entry->prev();
}

// The entry before the head of the ring is the last one; with a single entry that is the head
// itself.
KvCardObjectRef *LastEntry(KvCardObjectRef *head) { return head != nullptr ? head->prev() : nullptr; }

uint32_t ToolOf(KvObject *card) { return card->getEffectiveTool(); }

// A selection handle of the control under the point: squares of the
// handle size centred on its corners and edge midpoints.
bool KvControlHandleAt(KvControl *control, int32_t x, int32_t y) {
    KvRectangle rect = control->getRect();
    int32_t size = g_selectionHandleSize;
    int32_t half = size / 2;
    // With a handle size of 8 and a rectangle at x 10 of width 20, the centres lie at 10, 20 and
    // 30, and the middle handle covers x 16 to 23.
    int32_t xs[3] = {rect.x, rect.x + rect.width / 2, rect.x + rect.width};
    int32_t ys[3] = {rect.y, rect.y + rect.height / 2, rect.y + rect.height};
    for (int32_t i = 0; i < 3; i++) {
        for (int32_t j = 0; j < 3; j++) {
            // The middle of the control has no handle.
            if (i == 1 && j == 1)
                continue;
            int32_t left = xs[i] - half;
            int32_t top = ys[j] - half;
            if (x >= left && x < left + size && y >= top && y < top + size)
                return true;
        }
    }
    return false;
}

// Sends the message with a whole number as its one parameter.
KvEngineStatus SendNumber(KvObject *object, KvNameRef name, int32_t number) {
    return KvObject::messageWithInteger(object, name, number);
}

KvEngineStatus SendConditional(KvObject *object, uint8_t mask, KvNameRef name) {
    return KvObject::conditionalMessage(object, mask, name);
}

// The engine's button state, which the event queue and the scripts' click
// and drag keep.
// After a focus walk the saved default button gives up its ring while
// another push button acts as the default, and takes it back when none does.
void UpdateSavedDefaultButton(KvCard *card) {
    KvButton *saved = KvButtonCast(card->getSavedDefaultButton());
    if (saved != nullptr && card->getSavedDefaultButton() != card->getCurrentDefaultButton())
        saved->setDefault(card->getCurrentDefaultButton() == nullptr);
}

// Button 1 is bit 0, so button 3 tests the value 4. The range check comes first and keeps the
// shift between 0 and 15.
bool ButtonDown(uint32_t button) { return button >= 1 && button <= 16 && (g_mouseButtons & (1u << (button - 1))) != 0; }

// The control's own focusOut tells from the focused bit whether it holds
// the focus, so the bit is cleared after it, unless a handler gave the
// focus back.
void TakeFocusFrom(KvCard &card, KvObject *control) {
    control->focusOut();
    if (card.getFocusedControl() != control)
        control->changeState(0, kKvObjectStateFocused);
}

} // namespace

// Null means either that no entry has the focus or that the entry's control cannot be resolved.
KvObject *KvCard::getFocusedControl() {
    return m_focused != nullptr ? m_focused->getObject() : nullptr;
}

KvObject *KvCard::getMouseControl() {
    return m_mouseEntry != nullptr ? m_mouseEntry->getObject() : nullptr;
}

// Follows the mouse child from group to group and stops at a plain control, or at a group that has
// no mouse child.
KvObject *KvCard::getDeepMouseControl() {
    KvObject *control = getMouseControl();
    for (KvGroup *group = KvAsGroup(control); group != nullptr && group->getMouseChild() != nullptr;
         group = KvAsGroup(control))
        control = group->getMouseChild();
    return control;
}

// A control under the mouse gets the press whatever the tool, and the card then reports it as
// taken. On the bare card, buttons 2 and 3 just send their message, and for the others the current
// tool decides.
bool KvCard::mouseDown(uint32_t button) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseDown(button);
    if (KvTooltip *tooltip = KvTooltipGet())
        tooltip->cancel();
    // Until it is cleared, mouseMove keeps sending moves to the pressed control, or to the rubber
    // band when the press was on the card itself.
    m_pressed = true;
    KvObject *control = getMouseControl();
    uint32_t tool = ToolOf(this);
    if (control != nullptr) {
        if (control->hasHandlerOfKind(kKvHandlerKindMessage, g_mouseStillDownName) && g_screen != nullptr)
            g_screen->addTimer(control, g_idleName, g_idleRate);
        if (!control->mouseDown(button) && tool == kKvToolBrowse)
            SendNumber(this, g_mouseDownName, 1);
        // The button can already be up again when the press handler returns. The release is then
        // delivered from here with messages locked, and the control gets it directly if the card's
        // mouseUp reported it as not taken and the control still has the mouse.
        if (!ButtonDown(button)) {
            bool saved = g_lockMessages;
            g_lockMessages = true;
            if (!mouseUp(button, false) && control == getMouseControl())
                control->mouseUp(button, false);
            // Puts back the earlier value instead of false, so a lock that was already in force
            // survives.
            g_lockMessages = saved;
        }
        return true;
    }
    // The timer comes back through deliverTimerMessage, which repeats the still-down message while
    // a button is held and no control has the mouse.
    if (hasHandlerOfKind(kKvHandlerKindMessage, g_mouseStillDownName) && g_screen != nullptr)
        g_screen->addTimer(this, g_idleName, g_idleRate);
    if (button == 2 || button == 3) {
        SendNumber(this, g_mouseDownName, int32_t(button));
        return false;
    }
    switch (tool) {
    case kKvToolBrowse:
        // A press on the bare card with the browse tool takes the focus away from the control that
        // had it.
        focusOut();
        SendNumber(this, g_mouseDownName, 1);
        if (!ButtonDown(1)) {
            bool saved = g_lockMessages;
            g_lockMessages = true;
            mouseUp(button, false);
            g_lockMessages = saved;
        }
        return true;
    case kToolHelp:
        return true;
    case kToolDropper:
        if (g_screen != nullptr)
            g_screen->pickColorAt(getStack(), g_mousePosition.x, g_mousePosition.y, nullptr);
        message(g_colorChangedName, nullptr);
        return true;
    case kKvToolPointer:
        // A press that no handler takes starts a rubber band from the mouse.
        if (SendNumber(this, g_mouseDownName, 1) != kKvEngineStatusNormal || g_abortScript) {
            // An aborted script counts as a press nobody took, and the abort is used up here.
            g_abortScript = false;
            // With shift held the current selection is kept when the band starts.
            if ((g_lastModifiers & kModifierShift) == 0 && g_selectionList != nullptr)
                g_selectionList->clear(true);
            changeState(kKvCardStateBand, kKvCardStateBand);
            g_rubberBandStart = g_mousePosition;
            // One by one, matching dragRubberBand, where a band whose two ends coincide also has
            // width and height 1.
            g_rubberBandRect = KvRectangle{g_mousePosition.x, g_mousePosition.y, 1, 1};
        }
        return true;
    case kToolButton:
        return createWithTool(g_templates.button);
    case kToolField:
        return createWithTool(g_templates.field);
    case kToolGraphic:
        return createWithTool(g_templates.graphic);
    case kToolImage:
        return createWithTool(g_templates.image);
    case kToolScrollbar:
        return createWithTool(g_templates.scrollbar);
    case kToolPlayer:
        return createWithTool(g_templates.player);
    case kToolEraser:
    case kToolLasso:
    case kToolBrowser:
    case kKvToolSelect:
        return false;
    default:
        // A card that shows an image already leaves the paint tools to it.
        return KvToolIsPaintTool(tool) && !showsImage() && KvCardCreatePaintImage(this, button);
    }
}

// Replaces the band with the one reaching to the given point and lets each control on the card
// react to the change from the old band to the new one.
void KvCard::dragRubberBand(int32_t x, int32_t y) {
    KvRectangle oldBand = g_rubberBandRect;
    // The band spans the start point and the mouse, both included.
    int64_t left = std::min<int64_t>(g_rubberBandStart.x, x), right = std::max<int64_t>(g_rubberBandStart.x, x);
    int64_t top = std::min<int64_t>(g_rubberBandStart.y, y), bottom = std::max<int64_t>(g_rubberBandStart.y, y);
    // From a start of (50, 40) to a mouse at (20, 60) the band is x 20, y 40, width 31 and height
    // 21. The sums are done in 64 bits and then limited to the range of the 16-bit fields.
    KvRectangle newBand = KvRectangle{int16_t(std::clamp<int64_t>(left, INT16_MIN, INT16_MAX)),
                                      int16_t(std::clamp<int64_t>(top, INT16_MIN, INT16_MAX)),
                                      uint16_t(std::min<int64_t>(right - left + 1, UINT16_MAX)),
                                      uint16_t(std::min<int64_t>(bottom - top + 1, UINT16_MAX))};
    // Locked across the whole walk so that the selection changes appear together.
    KvScreenLock();
    g_rubberBandRect = newBand;
    // Selection handlers may delete controls: the walk holds them.
    std::list<KvAutoObjectHandle> controls;
    for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
        if (KvObject *object = entry->getObject())
            controls.emplace_back(object);
        entry = NextEntry(entry, m_references);
    }
    KvRectangle changed = {0, 0, 0, 0};
    // A control deleted by an earlier step leaves its handle empty and is passed over.
    for (const KvAutoObjectHandle &held : controls)
        if (held.get() != nullptr)
            updateBandSelection(held.get(), oldBand, newBand, changed);
    KvScreenUnlock();
    // Both rectangles need repainting, because a shrinking band uncovers part of the old one.
    invalidateTileCacheRect(oldBand);
    invalidateTileCacheRect(newBand);
}

// Can be called without a band: the two parts test their own state, and nothing happens when
// neither is set.
void KvCard::endRubberBand() {
    if (getStateFlag(kKvCardStateBand)) {
        changeState(0, kKvCardStateBand);
        invalidateTileCacheRect(g_rubberBandRect);
    }
    if (m_selectionStarted) {
        // Cleared before the message goes out, so a handler that leads back here does not send it
        // a second time.
        m_selectionStarted = false;
        KvObject::message(this, g_objectSelectionEndedName, nullptr, true, false, false);
    }
}

// Looks at the card's own entries and not into groups, so an image within a group does not count.
bool KvCard::showsImage() {
    for (KvCardObjectRef *entry = m_references; entry != nullptr; entry = NextEntry(entry, m_references)) {
        KvObject *object = entry->getObject();
        if (object != nullptr && object->getType() == kKvObjectTypeImage)
            return true;
    }
    return false;
}

bool KvCard::mouseUp(uint32_t button, bool releasedOutside) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseUp(button, releasedOutside);
    KvObject *control = getMouseControl();
    if (control != nullptr) {
        // Cleared before the control sees the release, so a move caused by its handler is no
        // longer tied to the pressed control.
        m_pressed = false;
        return control->mouseUp(button, releasedOutside);
    }
    bool taken = false;
    // A release counts for the card if it saw the press, has a band open or has the mouse inside;
    // otherwise it is reported as not taken.
    if (m_pressed || getStateFlag(kKvCardStateBand | kCardStateMouseInside)) {
        KvNameRef name = releasedOutside ? g_mouseReleaseName : g_mouseUpName;
        if (button == 1) {
            // Ends the band first, so the message about the ended selection comes before the one
            // for the release.
            endRubberBand();
            uint32_t tool = ToolOf(this);
            if (tool == kKvToolBrowse || tool == kKvToolPointer)
                SendNumber(this, name, 1);
            else if (tool == kToolHelp)
                KvObject::message(this, g_helpName, nullptr, true, false, false);
            taken = true;
        } else if (button == 2 || button == 3) {
            SendNumber(this, name, int32_t(button));
            taken = true;
        }
    }
    m_pressed = false;
    return taken;
}

// Follows mouseDown for a control under the mouse, including the release replayed under a message
// lock. On the bare card it starts no tool action and answers true whatever the button.
bool KvCard::mouseDoubleDown(uint32_t button) {
    KvObject *control = getMouseControl();
    uint32_t tool = ToolOf(this);
    if (control != nullptr) {
        // As in mouseDown, this ties the following moves to the control until the release.
        m_pressed = true;
        if (!control->mouseDoubleDown(button) && tool == kKvToolBrowse)
            SendNumber(this, g_mouseDoubleDownName, 1);
        if (!ButtonDown(button)) {
            bool saved = g_lockMessages;
            g_lockMessages = true;
            if (!mouseDoubleUp(button) && control == getMouseControl())
                control->mouseDoubleUp(button);
            g_lockMessages = saved;
        }
        return true;
    }
    if (button == 1 && (tool == kKvToolBrowse || tool == kKvToolPointer))
        SendNumber(this, g_mouseDoubleDownName, 1);
    else if (button == 2 || button == 3)
        SendNumber(this, g_mouseDoubleDownName, int32_t(button));
    return true;
}

// A control under the mouse gives the answer itself. Without one the card sends its message where
// button and tool call for it, and answers true in every case.
bool KvCard::mouseDoubleUp(uint32_t button) {
    KvObject *control = getMouseControl();
    if (control != nullptr) {
        m_pressed = false;
        return control->mouseDoubleUp(button);
    }
    if (button == 1) {
        uint32_t tool = ToolOf(this);
        if (tool == kKvToolBrowse || tool == kKvToolPointer)
            SendNumber(this, g_mouseDoubleUpName, 1);
    } else if (button == 2 || button == 3) {
        SendNumber(this, g_mouseDoubleUpName, int32_t(button));
    }
    return true;
}

// The order matters: a pressed control or an open menu has the first claim, then a drag that began
// on the bare card, then the hit test. The card sends its own move message when none of its
// controls took the move.
bool KvCard::mouseMove(int32_t x, int32_t y) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseMove(x, y);
    KvTooltip *tooltip = KvTooltipGet();
    // The tooltip is not told of moves made during a press.
    if (!m_pressed && tooltip != nullptr)
        tooltip->mouseMoved(x, y, this);
    // A press keeps the card marked as inside even when the pointer has left its rectangle.
    bool inside = m_pressed || KvRectangleContainsPoint(m_rect, x, y);
    changeState(inside ? kCardStateMouseInside : 0u, kCardStateMouseInside);
    if (m_references == nullptr) {
        KvObject::messageWithIntegers2(this, MoveMessageName(), x, y);
        m_mouseEntry = nullptr;
        return false;
    }
    KvObject *control = getMouseControl();
    // A button whose menu is open keeps the mouse while the pointer is over
    // its menu (a cascade item and its submenu).
    KvButton *menuButton = KvButtonCast(control);
    // The press or the menu gives the control the first chance only. If it declines the move, the
    // press is dropped below and the hit test picks a control afresh.
    bool keeps = m_pressed || (menuButton != nullptr && menuButton->isMenuShowing());
    if (keeps && control != nullptr && control->mouseMove(x, y))
        return true;
    // The press began on the bare card, so controls passed over on the way do not get the mouse.
    if (m_pressed && control == nullptr) {
        if (getStateFlag(kKvCardStateBand))
            dragRubberBand(x, y);
        KvObject::messageWithIntegers2(this, MoveMessageName(), x, y);
        return true;
    }
    m_pressed = false;
    if (hitTest(x, y, false))
        return true;
    if ((tooltip = KvTooltipGet()) != nullptr)
        tooltip->hide();
    KvObject::messageWithIntegers2(this, MoveMessageName(), x, y);
    return false;
}

// The entry is forgotten before the control is told, so a handler run by the leave finds no mouse
// control on the card and may delete the old one.
void KvCard::releaseMouseEntry() {
    KvObject *control = m_mouseEntry != nullptr ? m_mouseEntry->getObject() : nullptr;
    m_mouseEntry = nullptr;
    if (control != nullptr)
        control->mouseLeave();
}

// Offers the point to the controls from the last entry to the first, which is from the top layer
// down, and makes the first one that accepts the mouse control. True means that one was found,
// even if it already had the mouse.
bool KvCard::hitTest(int32_t x, int32_t y, bool handlesOnly) {
    // A handler run by a move may delete controls, and with them their
    // entries: across each call the walk holds the control, never its
    // entry, and starts again from the top when the control left the card.
    uint32_t restarts = 0;
    // One pass for each entry and two more: a card with three entries gets at most five. A handler
    // that changes the card on every move therefore cannot keep the walk going forever.
    uint32_t restartLimit = 2;
    for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
        restartLimit += 1;
        entry = entry->next();
        if (entry == m_references)
            break;
    }
    KvCardObjectRef *candidate = nullptr;
    bool restart = true;
    while (restart && restarts++ < restartLimit) {
        restart = false;
        for (KvCardObjectRef *entry = LastEntry(m_references); entry != nullptr;) {
            KvObject *object = entry->getObject();
            if (object == nullptr || object->getType() < kKvObjectTypeFirstControl) {
                entry = PreviousEntry(entry, m_references);
                continue;
            }
            // With handlesOnly set, a control takes part only when it is selected and the point
            // lies on one of its handles.
            bool offered = !handlesOnly || (object->getStateFlag(kKvObjectStateSelected) &&
                                            KvControlHandleAt(static_cast<KvControl *>(object), x, y));
            if (!offered) {
                entry = PreviousEntry(entry, m_references);
                continue;
            }
            KvAutoObjectHandle held(object);
            bool accepted = object->mouseMove(x, y);
            KvObject *still = held.get();
            // The entry is looked up again from the held control, since the handler may have
            // deleted the control or replaced its entry.
            KvCardObjectRef *now = still != nullptr ? findReference(still) : nullptr;
            if (now == nullptr) {
                restart = true;
                break;
            }
            // In the handles-only walk the handle test has already settled the hit, so the
            // control's answer to the move does not matter.
            if (accepted || handlesOnly) {
                candidate = now;
                break;
            }
            // The control that had the mouse has just refused the move, so it is left at once. Its
            // leave handler may change the list, which is why the walk starts again.
            if (now == m_mouseEntry) {
                releaseMouseEntry();
                restart = true;
                break;
            }
            entry = PreviousEntry(now, m_references);
        }
    }
    if (candidate == nullptr)
        return false;
    // The same control still has the mouse, and it already received this move during the walk.
    if (candidate == m_mouseEntry)
        return true;
    KvObject *control = candidate->getObject();
    // Held across the old control's leave and the new control's enter, either of which may run a
    // handler that deletes it.
    KvAutoObjectHandle held(control);
    KvObject *old = m_mouseEntry != nullptr ? m_mouseEntry->getObject() : nullptr;
    // Set before the old control is told, so a handler that asks for the mouse control during the
    // leave gets the new one.
    m_mouseEntry = candidate;
    if (old != nullptr)
        old->mouseLeave();
    control = held.get();
    // Checked again after the leave: the control may be gone or off the card. A group gets no
    // enter from here.
    if (control == nullptr || findReference(control) == nullptr || control->getType() == kKvObjectTypeGroup)
        return true;
    // A widget gets its enter from here only while there is a drag target.
    if (control->getType() == kKvObjectTypeWidget && KvObjectHandleGet(g_dragTarget) == nullptr)
        return true;
    control->mouseEnter();
    // The move is repeated after the enter, so the control also sees the position once it counts
    // as entered.
    if (held.get() != nullptr)
        held.get()->mouseMove(x, y);
    return true;
}

// Gives the mouse to a control of this card. One without an entry here leaves the card with the
// mouse withdrawn instead.
void KvCard::setMouseChild(KvObject *control) {
    KvCardObjectRef *entry = findReference(control);
    if (entry == nullptr) {
        mouseLeave();
        return;
    }
    // The old control is left before the entry changes, because mouseLeave works on the current
    // entry and clears it.
    if (entry != m_mouseEntry) {
        mouseLeave();
        m_mouseEntry = entry;
    }
    control->mouseMove(g_mousePosition.x, g_mousePosition.y);
}

void KvCard::mouseLeave() {
    if (KvTooltip *tooltip = KvTooltipGet())
        tooltip->hide();
    changeState(0, kCardStateMouseInside);
    KvObject *control = getMouseControl();
    // During a press the entry stays, so the pressed control keeps getting moves and the release
    // from outside. The card's own leave message goes out in this case and when no control had the
    // mouse.
    if (control == nullptr || m_pressed) {
        KvObject::message(this, DragOver() ? g_dragLeaveName : g_mouseLeaveName, nullptr, true, false, false);
        return;
    }
    m_mouseEntry = nullptr;
    control->mouseLeave();
}

// A drag can start only from a press with the browse tool. The control under the mouse takes it
// over; on the bare card the card sends the message and is recorded as the object the drag started
// from.
void KvCard::beginDrag() {
    if (!m_pressed || ToolOf(this) != kKvToolBrowse)
        return;
    KvObject *control = getMouseControl();
    if (control != nullptr) {
        control->beginDrag();
        return;
    }
    KvObject::message(this, g_dragStartName, nullptr, true, false, false);
    KvObjectHandleAssign(g_dragStartObject, this);
}

bool KvCard::keyDown(KvStringRef text, uint32_t keyCode) {
    if (KvTooltip *tooltip = KvTooltipGet())
        tooltip->cancel();
    // A menu the card opened takes the keys before its focused control.
    KvObject *control = getFocusedControl();
    if (control != nullptr && ToolOf(this) == kKvToolBrowse && !getStateFlag(kKvObjectStateMenuShowing))
        return control->keyDown(text, keyCode);
    return KvObject::keyDown(text, keyCode);
}

bool KvCard::keyUp(KvStringRef text, uint32_t keyCode) {
    KvObject *control = getFocusedControl();
    // The same test as in keyDown, so both halves of a keystroke take the same route while focus,
    // tool and menu stay unchanged.
    if (control != nullptr && ToolOf(this) == kKvToolBrowse && !getStateFlag(kKvObjectStateMenuShowing))
        return control->keyUp(text, keyCode);
    return KvObject::keyUp(text, keyCode);
}

// Gives the focus back to the control that focusOut remembered. If there is none, or it cannot be
// resolved, the walk from the first entry looks for a control willing to take it.
void KvCard::focusIn() {
    if (m_previouslyFocused != nullptr && m_focused == nullptr) {
        KvObject *control = m_previouslyFocused->getObject();
        if (control != nullptr) {
            m_focused = m_previouslyFocused;
            control->changeState(kKvObjectStateFocused, kKvObjectStateFocused);
            control->focusIn();
        }
    }
    if (m_focused == nullptr)
        takeFocusNext(true);
}

void KvCard::focusOut() {
    if (m_focused != nullptr) {
        KvObject *control = m_focused->getObject();
        m_previouslyFocused = m_focused;
        // Must come before TakeFocusFrom, which compares the focused control with the old one to
        // see whether a handler gave the focus back.
        m_focused = nullptr;
        if (control != nullptr) {
            TakeFocusFrom(*this, control);
        }
        return;
    }
    // With no focused control the card itself loses the focus, and there is nothing to return to
    // later.
    KvObject::message(this, g_focusOutName, nullptr, true, false, false);
    m_previouslyFocused = nullptr;
}

// The old control loses the focus completely before the new one gains it. An entry that is already
// focused skips the first half and is just told again.
void KvCard::moveFocusTo(KvCardObjectRef *entry, KvObject *control) {
    if (entry != m_focused) {
        KvObject *old = getFocusedControl();
        if (old != nullptr) {
            m_previouslyFocused = m_focused;
            m_focused = nullptr;
            TakeFocusFrom(*this, old);
        }
    }
    m_focused = entry;
    // The bit is set first, so focusIn already finds the control marked as focused.
    control->changeState(kKvObjectStateFocused, kKvObjectStateFocused);
    control->focusIn();
}

// Goes once round the ring and focuses the first control that accepts. With entries A, B and C and
// the focus on B, it asks C, then A, and at last B again. False means the card is closed or has no
// entries.
bool KvCard::takeFocusNext(bool fromTop) {
    if (m_openCount == 0)
        return false;
    if (m_references == nullptr) {
        m_focused = m_previouslyFocused = nullptr;
        return false;
    }
    KvCardObjectRef *start = m_focused != nullptr && !fromTop ? m_focused : m_references;
    // Cleared before the walk, so UpdateSavedDefaultButton reacts to a default button set since
    // then and not to an earlier one.
    m_currentDefaultButton = nullptr;
    KvCardObjectRef *entry = start;
    bool began = false;
    while (entry != nullptr) {
        // Starting from the focused entry, the walk begins after it.
        if (!(entry == m_focused && !fromTop && !began)) {
            KvObject *control = entry->getObject();
            if (control != nullptr && control->takeFocusNext()) {
                moveFocusTo(entry, control);
                UpdateSavedDefaultButton(this);
                return true;
            }
        }
        began = true;
        // The walk ends when the ring leads back to the starting entry.
        entry = entry->next();
        if (entry == start)
            break;
    }
    // No other control accepted, so the focused one, which the walk passed over, may keep the
    // focus. If it declines too, the card sends the focus message for itself.
    KvObject *focused = getFocusedControl();
    if (focused != nullptr && focused->takeFocusNext()) {
        UpdateSavedDefaultButton(this);
        return true;
    }
    UpdateSavedDefaultButton(this);
    KvObject::message(this, g_focusInName, nullptr, true, false, false);
    return true;
}

// Walks the ring the other way, starting from the last entry when nothing is focused or fromTop is
// set. True means the card is open and has entries, not that a control accepted.
bool KvCard::takeFocusPrevious(bool fromTop) {
    if (m_openCount == 0)
        return false;
    if (m_references == nullptr) {
        m_focused = m_previouslyFocused = nullptr;
        return false;
    }
    KvCardObjectRef *start = m_focused != nullptr && !fromTop ? m_focused : LastEntry(m_references);
    m_currentDefaultButton = nullptr;
    KvCardObjectRef *entry = start;
    bool began = false;
    while (entry != nullptr) {
        if (!(entry == m_focused && !fromTop && !began)) {
            KvObject *control = entry->getObject();
            if (control != nullptr && control->takeFocusPrevious()) {
                moveFocusTo(entry, control);
                return true;
            }
        }
        began = true;
        entry = entry->prev();
        if (entry == start)
            break;
    }
    return true;
}

// Focuses the first entry that is the given object or contains it, so for an object inside a group
// the card's focus lies on the group's entry.
void KvCard::focusFirstControl(KvObject *object) {
    if (m_references == nullptr)
        return;
    KvObject *focused = getFocusedControl();
    if (focused != nullptr && focused != object) {
        // Cleared before the old control is told, for the comparison TakeFocusFrom makes.
        m_focused = nullptr;
        TakeFocusFrom(*this, focused);
    }
    // Either the object has the focus already, or a handler run by the focusOut placed it
    // somewhere; both are left as they are.
    if (m_focused != nullptr)
        return;
    for (KvCardObjectRef *entry = m_references; entry != nullptr; entry = NextEntry(entry, m_references)) {
        KvObject *control = entry->getObject();
        if (control == nullptr)
            continue;
        bool holds = control == object ||
                     (control->getType() >= kKvObjectTypeFirstControl &&
                      static_cast<KvControl *>(control)->containsObject(object));
        if (holds) {
            m_focused = entry;
            control->changeState(kKvObjectStateFocused, kKvObjectStateFocused);
            control->focusIn();
            return;
        }
    }
}

// Handles the idle timer of an open card itself and passes other timers on. One timer serves both
// the still-down and the idle message, and it has to be set again after each delivery to keep
// running.
void KvCard::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name != g_idleName || m_openCount == 0) {
        KvObject::deliverTimerMessage(name, parameters);
        return;
    }
    // The parameters belong to this method here: the messages below go out without them, while the
    // path above hands them on.
    KvMessageParameterListFree(parameters);
    bool browse = ToolOf(this) == kKvToolBrowse;
    bool stillDownSent = false;
    // When a control has the mouse the card sends no still-down message of its own.
    if (browse && m_mouseEntry == nullptr && g_screen != nullptr && g_mouseButtons != 0) {
        // An error shows the dialog and returns without setting the timer again, so a failing
        // handler is not repeated by it.
        if (KvObject::message(this, g_mouseStillDownName, nullptr, true, false, false) == kKvEngineStatusError) {
            sendErrorDialog();
            return;
        }
        stillDownSent = true;
    }
    if (browse && hasHandlerOfKind(kKvHandlerKindMessage, g_idleName)) {
        if (KvObject::message(this, g_idleName, nullptr, true, false, false) == kKvEngineStatusError) {
            sendErrorDialog();
            return;
        }
        if (g_screen != nullptr)
            g_screen->addTimer(this, g_idleName, g_idleRate);
        return;
    }
    // Without an idle handler the timer goes on only while a button is held on the bare card.
    if (stillDownSent && g_screen != nullptr)
        g_screen->addTimer(this, g_idleName, g_idleRate);
}

// Runs the card's own script first and then, if the message was not used up, sends it along the
// path. A null passing object limits it to the card's script.
KvEngineStatus KvCard::handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                     KvObject *passing) {
    if (m_openCount == 0)
        checkObjectReferences();
    KvEngineStatus status = executeHandler(kind, name, parameters);
    if (passing != nullptr && TravelsOn(status))
        status = travelOn(kind, name, parameters, passing, status);
    // The first object to report an error is kept, so an error coming back along the path does not
    // replace the place where it arose.
    if (status == kKvEngineStatusError && KvObjectHandleGet(g_errorObject) == nullptr)
        KvObjectHandleAssign(g_errorObject, this);
    return status;
}

// A closed card checks its references before its script runs.
bool KvCard::takesMessagesOwnScriptFirst() {
    return m_openCount != 0;
}

// Offers the message to the card's backgrounds from the top layer down and then to the stack,
// until one of them uses it up.
KvEngineStatus KvCard::travelOn(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvObject *passing,
                                KvEngineStatus status) {
    bool passed = status == kKvEngineStatusPass;
    for (KvCardObjectRef *entry = LastEntry(m_references); entry != nullptr;
         entry = PreviousEntry(entry, m_references)) {
        KvObject *group = entry->getObject();
        // The group the message came from has had its turn already.
        if (!IsBackground(group) || group == passing)
            continue;
        // The null argument keeps the group from sending the message further, as the order of the
        // path is decided here.
        KvEngineStatus groupStatus = group->handleMessage(kind, name, parameters, nullptr);
        if (groupStatus == kKvEngineStatusPass)
            passed = true;
        if (!TravelsOn(groupStatus)) {
            status = groupStatus;
            break;
        }
    }
    // A closed card does not keep the controls resolved for this message. This comes before the
    // stack's turn.
    if (m_openCount == 0)
        forgetResolvedControls();
    // One pass anywhere among the card and its groups makes the whole result a pass, even if a
    // later group had no handler.
    if (TravelsOn(status) && passed)
        status = kKvEngineStatusPass;
    KvObject *stack = getOwner();
    if (TravelsOn(status) && stack != nullptr) {
        KvEngineStatus later = stack->handleMessage(kind, name, parameters, this);
        // A pass followed by a stack without a handler remains a pass. In all other cases the
        // stack's answer replaces the earlier one.
        status = status == kKvEngineStatusPass && later == kKvEngineStatusNotHandled ? status : later;
    }
    return status;
}

// Announces the backgrounds this card does not share with the previous one, so moving between two
// cards with the same background does not open it again. A null previous card announces them all.
// The card gets the background message before the group gets its own.
bool KvCard::openBackgrounds(bool preOpen, KvCard *previous) {
    for (KvCardObjectRef *entry = m_references; entry != nullptr; entry = NextEntry(entry, m_references)) {
        KvObject *group = entry->getObject();
        if (!IsBackground(group) || (previous != nullptr && previous->findReference(group) != nullptr))
            continue;
        KvEngineStatus status = KvObject::messageWithInteger(
            this, preOpen ? g_preOpenBackgroundName : g_openBackgroundName, int32_t(group->getId()));
        // An error ends the walk, and the remaining backgrounds are not told.
        if (status == kKvEngineStatusError)
            return false;
        status = SendConditional(group, preOpen ? kKvHandlerFlagPreOpenControl : kKvHandlerFlagOpenControl,
                                 preOpen ? g_preOpenControlName : g_openControlName);
        if (status == kKvEngineStatusError)
            return false;
    }
    return true;
}

// Covers the groups that openBackgrounds leaves out. There is no comparison with another card, so
// a shared group is told on each call.
bool KvCard::openGroups(bool preOpen) {
    for (KvCardObjectRef *entry = m_references; entry != nullptr; entry = NextEntry(entry, m_references)) {
        KvObject *group = entry->getObject();
        if (!IsGroup(group) || IsBackground(group))
            continue;
        KvEngineStatus status = SendConditional(group, preOpen ? kKvHandlerFlagPreOpenControl : kKvHandlerFlagOpenControl,
                                                preOpen ? g_preOpenControlName : g_openControlName);
        if (status == kKvEngineStatusError)
            return false;
    }
    return true;
}

// The counterpart of openBackgrounds: a background the next card also shows stays open. Here the
// group gets its message first and the card afterwards, the reverse of opening.
bool KvCard::closeBackgrounds(KvCard *next) {
    for (KvCardObjectRef *entry = m_references; entry != nullptr; entry = NextEntry(entry, m_references)) {
        KvObject *group = entry->getObject();
        if (!IsBackground(group) || (next != nullptr && next->findReference(group) != nullptr))
            continue;
        if (SendConditional(group, kKvHandlerFlagCloseControl, g_closeControlName) == kKvEngineStatusError)
            return false;
        if (KvObject::messageWithInteger(this, g_closeBackgroundName, int32_t(group->getId())) ==
            kKvEngineStatusError)
            return false;
    }
    return true;
}

// Goes from the last entry to the first, opposite to openGroups, so the group opened last is
// closed first. An error stops the walk and is reported as false.
bool KvCard::closeGroups() {
    for (KvCardObjectRef *entry = LastEntry(m_references); entry != nullptr;
         entry = PreviousEntry(entry, m_references)) {
        KvObject *group = entry->getObject();
        if (!IsGroup(group) || IsBackground(group))
            continue;
        if (SendConditional(group, kKvHandlerFlagCloseControl, g_closeControlName) == kKvEngineStatusError)
            return false;
    }
    return true;
}
