// A field's presses and releases under each tool and button, and the
// messages they send. A press may ask for the focus, whose handlers may
// delete or close the field: each step after a message goes on only while
// the field exists and is open.
#include "engine/core/event_queue.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/field_links.h"
#include "engine/text/paragraph.h"

namespace {

constexpr uint32_t kToolField = 8;
constexpr uint32_t kToolHelp = 10;
constexpr uint16_t kModifierControl = 0x2;

// With no screen the key counts as up. Each call asks for the modifiers anew, so two calls during
// one press can differ.
bool ControlDown() { return g_screen != nullptr && (g_screen->queryModifiers() & kModifierControl) != 0; }

// The handle is tested first because the raw pointer may belong to a deleted field, and isLive()
// and getOpenCount() would then read freed memory.
bool Alive(const KvAutoObjectHandle &held, KvField *field) {
    return held.isValid() && field->isLive() && field->getOpenCount() > 0;
}

// The handler may delete or close the field, so each caller returns straight after this without
// touching a member.
void Send(KvField *field, KvNameRef name, uint32_t button) {
    KvObject::messageWithInteger(field, name, int32_t(button));
}

} // namespace

namespace {

// The text is one empty paragraph.
bool TextIsEmpty(KvField *field) {
    KvParagraph *paragraphs = field->getParagraphs();
    // A field with no paragraphs counts as empty too.
    return paragraphs == nullptr || (paragraphs->IsLone() && paragraphs->getLength() == 0);
}

// A list field pressed below its last line.
bool BelowLastLine(KvField *field) {
    if (!field->getFlag(kKvFieldFlagListBehavior))
        return false;
    // The sum runs in 64 bits so that a large scroll or text height cannot overflow. With y 100,
    // border 2, margin 8, scroll 20 and text height 90 the bottom is 180: a pointer at 179 is on
    // the last line, one at 180 is below it.
    int64_t bottom = int64_t(field->getRect().y) + field->getBorderWidth() + field->getTopMargin() -
                     field->getVScroll() + field->getTextHeightTotal();
    return field->getLastMouseY() >= bottom;
}

bool Inside(KvField *field) {
    KvRectangle rect = field->getRect();
    int32_t x = field->getLastMouseX(), y = field->getLastMouseY();
    // The right and bottom edges lie outside: with x 10 and width 50, 59 is inside and 60 is not.
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

// Keeps the press point as well as the field, since mouseUp may have to start the selection again
// from where the press was, not from where the pointer is at release.
void TakeClick(KvField *field) {
    KvObjectHandleAssign(g_clickField, field);
    g_clickLocationX = field->getLastMouseX();
    g_clickLocationY = field->getLastMouseY();
}

} // namespace

bool KvField::mouseDown(uint32_t button) {
    // A second button pressed while one is held is turned away here. The flag is set below before
    // any message goes out, so a press made from inside a handler is turned away as well.
    if (getStateFlag(kKvControlStatePressed))
        return false;
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseDown(button);
    m_state |= kKvControlStatePressed;
    // A mark left by an earlier press would make this press's release drop the selection and start
    // it again.
    m_state &= ~uint32_t(kKvFieldStatePressedInSelection);
    uint32_t tool = getEffectiveTool();
    bool locked = getFlag(kKvFieldFlagLockText);
    bool list = getFlag(kKvFieldFlagListBehavior);
    KvAutoObjectHandle held(this);
    switch (button) {
    case 1:
        if (tool == kKvToolPointer) {
            sendMouseDown(true);
            return true;
        }
        if (tool == kToolHelp)
            return true;
        if (tool != kKvToolBrowse)
            return false;
        if (scrollbarMouseDown(button, m_hScrollbar, m_vScrollbar))
            return true;
        TakeClick(this);
        // The link is pressed in a list too, because the list test comes last, but a list then
        // goes on to hilite its line instead of returning here.
        if ((locked || ControlDown()) && KvFieldPressLink(this, getLastMouseX(), getLastMouseY()) && !list) {
            Send(this, g_mouseDownName, 1);
            return true;
        }
        if (getFlag(kKvFieldFlagTraversalOn) || (list && (locked || ControlDown()))) {
            // Read before the focus change, so that the key's state at the press decides, even if
            // it is let go while focus handlers run.
            bool control = ControlDown();
            if (getFlag(kKvFieldFlagTraversalOn) && !m_hasFocus && !getFlag(kKvFieldFlagNoAutoHilite)) {
                KvObject *stack = getStack();
                // Stands only while the focus is being moved. It is reset only if the field
                // survived, as the write would otherwise go into freed memory.
                m_focusByPress = true;
                if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
                    static_cast<KvStack *>(stack)->focusOn(this);
                if (held.isValid())
                    m_focusByPress = false;
                if (!Alive(held, this))
                    return true;
                // The focus was not gained, so the press is undone: without the flag, mouseUp
                // ignores the release that follows.
                if (!m_hasFocus) {
                    m_state &= ~uint32_t(kKvControlStatePressed);
                    return false;
                }
                // A release handled during the focus change ended the press.
                if (!getStateFlag(kKvControlStatePressed))
                    return true;
            }
            // There is no line or character to select here. Locked text, or Control held at the
            // press, still gets its message.
            if (TextIsEmpty(this) || BelowLastLine(this)) {
                if (locked || control)
                    Send(this, g_mouseDownName, 1);
                return true;
            }
            if (list || !locked) {
                // A third or later click passes 2 and a single click passes 0; mouseDoubleDown
                // passes 1 for the second click. Locked text that is not a list skips this step.
                startSelection(getLastMouseX(), getLastMouseY(), g_clickCount >= 3 ? 2 : 0);
                if (!Alive(held, this))
                    return true;
            }
            // Sent after the selection starts, so a list's handler runs with the pressed line
            // already dealt with. Editable text that is not a list sends nothing from here.
            if (locked || list)
                Send(this, g_mouseDownName, 1);
            return true;
        }
        Send(this, g_mouseDownName, 1);
        return true;
    case 2:
        // Editable text under the browse tool takes the middle button without a message; mouseUp
        // makes the same test, so press and release agree.
        if (!locked && tool == kKvToolBrowse)
            return true;
        TakeClick(this);
        Send(this, g_mouseDownName, 2);
        return true;
    case 3:
        TakeClick(this);
        Send(this, g_mouseDownName, 3);
        return true;
    default:
        return true;
    }
}

bool KvField::mouseUp(uint32_t button, bool released) {
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseUp(button, released);
    // Cleared before any message, so that a handler run by this release can start a new press.
    m_state &= ~uint32_t(kKvControlStatePressed);
    uint32_t tool = getEffectiveTool();
    bool editable = !getFlag(kKvFieldFlagLockText);
    // A true released argument counts as outside wherever the pointer is, which turns the message
    // into mouseRelease.
    bool inside = !released && Inside(this);
    switch (button) {
    case 1:
        // The field tool's release ends the drag that made the field.
        if (tool == kKvToolPointer || tool == kToolField) {
            endDrag(true, released);
            return true;
        }
        if (tool == kToolHelp)
            return true;
        if (tool != kKvToolBrowse)
            return false;
        if (scrollbarMouseUp(button, m_hScrollbar, m_vScrollbar)) {
            constexpr uint32_t kArmedList = kKvFieldFlagAutoArm | kKvFieldFlagListBehavior | kKvFieldFlagLockText;
            // All three flags must be set, hence the comparison with the whole mask. Scrolling has
            // moved the lines, so the hilite is placed again on one in view.
            if ((m_flags & kArmedList) == kArmedList)
                focusFirstWholeLine();
            return true;
        }
        if (getStateFlag(kKvFieldStatePressedInSelection) && !isDraggingText()) {
            // No drag came of the press on the selection.
            KvAutoObjectHandle held(this);
            m_state &= ~uint32_t(kKvFieldStatePressedInSelection);
            unselect(false, false);
            // Uses the point TakeClick kept at the press.
            startSelection(g_clickLocationX, g_clickLocationY, 0);
            if (!Alive(held, this))
                return true;
        }
        if (getStateFlag(kKvFieldStateSelecting)) {
            KvAutoObjectHandle held(this);
            finishSelecting();
            if (!Alive(held, this))
                return true;
        }
        endSelection();
        // Editable text sends no mouseUp for button 1 unless Control is held.
        if (editable && !ControlDown()) {
            KvFieldForgetLink(this);
            return true;
        }
        // Letting go outside, or where a list has no line, gives up the pressed link without
        // following it.
        if (!inside || (getFlag(kKvFieldFlagListBehavior) && (TextIsEmpty(this) || BelowLastLine(this)))) {
            KvFieldForgetLink(this);
        } else {
            KvAutoObjectHandle held(this);
            bool handled = false;
            // A link that was not handled falls through to the ordinary message, but a field
            // deleted on the way must not send one.
            if (KvFieldReleaseLink(this, handled) && (handled || !held.isValid()))
                return true;
        }
        Send(this, inside ? g_mouseUpName : g_mouseReleaseName, 1);
        return true;
    case 2:
        // Pasting the selection clipboard is the editing code's.
        if (editable && tool == kKvToolBrowse)
            return true;
        Send(this, inside ? g_mouseUpName : g_mouseReleaseName, 2);
        return true;
    case 3:
        Send(this, inside ? g_mouseUpName : g_mouseReleaseName, 3);
        return true;
    default:
        return true;
    }
}

bool KvField::mouseDoubleDown(uint32_t button) {
    if (button == 1 && getEffectiveTool() == kKvToolBrowse) {
        TakeClick(this);
        if (m_hasFocus && !getFlag(kKvFieldFlagListBehavior) && !getFlag(kKvFieldFlagLockText)) {
            KvAutoObjectHandle held(this);
            startSelection(getLastMouseX(), getLastMouseY(), 1);
            if (!Alive(held, this))
                return true;
        }
        // In a list that toggles its hilites the second click of a pair is run as a full press, so
        // that two quick clicks toggle twice.
        if (getFlag(kKvFieldFlagListBehavior) && getFlag(kKvFieldFlagToggleHilites)) {
            KvAutoObjectHandle held(this);
            mouseDown(button);
            if (!Alive(held, this))
                return true;
        }
    }
    return KvControl::mouseDoubleDown(button);
}

bool KvField::mouseDoubleUp(uint32_t button) {
    if (button == 1 && getEffectiveTool() == kKvToolBrowse && getStateFlag(kKvFieldStateSelecting)) {
        // mouseUp is not run on this path, so the pressed flag has to be cleared here or the next
        // mouseDown would be refused.
        m_state &= ~uint32_t(kKvControlStatePressed);
        finishSelecting();
        return true;
    }
    endSelection();
    // Pairs with the mouseDown call in mouseDoubleDown: the flag set there is cleared by this
    // mouseUp.
    if (button == 1 && getEffectiveTool() == kKvToolBrowse && getFlag(kKvFieldFlagListBehavior) &&
        getFlag(kKvFieldFlagToggleHilites)) {
        KvAutoObjectHandle held(this);
        mouseUp(button, false);
        if (!Alive(held, this))
            return true;
    }
    return KvControl::mouseDoubleUp(button);
}

bool KvField::mouseMove(int32_t x, int32_t y) {
    if (getEffectiveTool() == kKvToolBrowse && scrollbarMouseMove(x, y, m_hScrollbar, m_vScrollbar))
        return true;
    if (g_dragOverEngineWindow && getEffectiveTool() == kKvToolBrowse && acceptsDroppedText()) {
        showDropCaret(x, y);
        return KvControl::mouseMove(x, y);
    }
    constexpr uint32_t kArmedList = kKvFieldFlagAutoArm | kKvFieldFlagListBehavior | kKvFieldFlagLockText;
    // Only a real change of position moves the hilite. A pointer at rest would otherwise take it
    // back from a line chosen with the keys.
    if ((m_flags & kArmedList) == kArmedList && getEffectiveTool() == kKvToolBrowse &&
        (x != getLastMouseX() || y != getLastMouseY()))
        hiliteLineAtPoint(x, y);
    if (getStateFlag(kKvFieldStateSelecting) && getStateFlag(kKvControlStatePressed)) {
        KvAutoObjectHandle held(this);
        extendSelection(x, y);
        if (!held.isValid() || !isLive())
            return true;
    }
    KvAutoObjectHandle held(this);
    bool taken = KvControl::mouseMove(x, y);
    // Links are followed only in locked text, and only after the base class has run, which may
    // have deleted the field.
    if (held.isValid() && getFlag(kKvFieldFlagLockText))
        KvFieldTrackLink(this, x, y);
    return taken;
}

// The undo list is emptied as moveCursor does after extending a selection. Notifying comes last
// because it may delete the field, which is why mouseUp checks Alive after this call.
void KvField::finishSelecting() {
    endSelection();
    if (g_undoList != nullptr)
        g_undoList->clear();
    notifySelectionChanged();
}

void KvField::mouseLeave() {
    // Only the selecting state ends. The pressed flag stays, so a release outside still reaches
    // mouseUp and is sent as mouseRelease.
    m_state &= ~uint32_t(kKvFieldStateSelecting);
    // The drop caret goes with the drag.
    if (!m_hasFocus)
        removeCursor();
    KvFieldForgetLink(this);
    KvControl::mouseLeave();
}
