// How a control turns the mouse events its card routes to it into script
// messages: entering and leaving, moves, the idle timer's "mouseWithin",
// "mouseStillDown" and "idle", double clicks and the drag-and-drop
// counterparts. A handler may delete the control: every step after a
// message first checks, through a held handle, that it still exists.
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_script.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_handler.h"

// Turns routed mouse events and timer ticks into script messages for one control at a time, the
// one held in g_mouseControl. mouseEnter makes a control current after leave has dismissed the
// previous one, mouseMove reports positions while it is current, and mouseLeave ends its turn.
// mouseEnter also arms the idle timer, whose ticks reach deliverTimerMessage; that method re-arms
// it for as long as there is something to report. This flag switches entering, moving and leaving
// to their drag-and-drop messages.
bool g_dragOverEngineWindow = false;

namespace {

// The control is still there: not freed, and not deleted by a handler.
bool Alive(const KvAutoObjectHandle &self) {
    KvObject *object = self.get();
    return object != nullptr && static_cast<KvControl *>(object)->isLive();
}

constexpr uint32_t kToolButton = 4;
constexpr uint32_t kToolField = 8;
constexpr uint32_t kToolGraphic = 9;
constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kToolImage = 11;
constexpr uint32_t kToolScrollbar = 21;
constexpr uint32_t kToolPlayer = 22;

// The tools whose press makes a control of their kind.
bool IsObjectTool(uint32_t tool) {
    return tool == kToolButton || tool == kToolField || tool == kToolGraphic || tool == kToolImage ||
           tool == kToolScrollbar || tool == kToolPlayer;
}

// Null when no control is under the mouse, so callers test the result before using it.
KvControl *MouseControl() { return static_cast<KvControl *>(KvObjectHandleGet(g_mouseControl)); }

// Timer messages go in the send form, which leaves the report of a failure
// to the caller: one error dialog, and no re-arming.
bool Failed(KvEngineStatus status) { return status == kKvEngineStatusError; }

} // namespace

// The new control becomes g_mouseControl only in the last step. While its enter handler runs,
// mouseMove therefore sends it no moves unless the pointer tool is in use.
void KvControl::mouseEnter() {
    KvAutoObjectHandle self(this);
    KvControl *old = MouseControl();
    if (old != nullptr && old != this)
        leave();
    // leave() ran the other control's handler, which may have deleted this one.
    if (!Alive(self))
        return;
    if (g_dragOverEngineWindow) {
        // The action is reset and the target set before the message, so that the dragEnter handler
        // sees this control as the target and an action it sets is not overwritten here.
        g_dragAction = 0;
        KvObjectHandleAssign(g_dragTarget, this);
        message(g_dragEnterName, nullptr);
    } else {
        message(g_mouseEnterName, nullptr);
    }
    if (!Alive(self))
        return;
    // The timer is armed here just for a mouseWithin handler. A control flagged for idle is left
    // out, because deliverTimerMessage re-arms its timer by itself and a second one would double
    // the ticks.
    if (hasHandler(g_mouseWithinName) && (getHandlerFlags() & kKvHandlerFlagIdle) == 0 && g_screen != nullptr)
        g_screen->addTimer(this, g_idleName, g_idleRate);
    if (getEffectiveTool() == kKvToolBrowse) {
        KvTooltip *tooltip = KvTooltipGet();
        if (tooltip != nullptr)
            tooltip->setText(getTooltip());
    }
    if (Alive(self))
        KvObjectHandleAssign(g_mouseControl, this);
}

// Works on the control in g_mouseControl, which need not be the one it is called on: mouseEnter
// calls it on the control being entered to dismiss the old one.
void KvControl::leave() {
    KvControl *control = MouseControl();
    if (g_dragOverEngineWindow) {
        if (control != nullptr) {
            control->changeState(0, kKvControlStateDropCaret | 0x10000);
            control->message(g_dragLeaveName, nullptr);
        }
        g_dragAction = 0;
        KvObjectHandleClear(g_dragTarget);
    } else if (control != nullptr) {
        control->message(g_mouseLeaveName, nullptr);
    }
    // Cleared after the message, so the leaving control is still current while its handler runs.
    KvObjectHandleClear(g_mouseControl);
}

void KvControl::mouseLeave() {
    if (MouseControl() == this) {
        // A pressed control gets a last move at its last known position and then mouseRelease
        // instead of mouseLeave. The move comes before the flags are cleared, since mouseMove
        // depends on the grabbed and pressed states.
        if (getStateFlag(kKvControlStatePressed)) {
            KvAutoObjectHandle self(this);
            mouseMove(m_lastMouseX, m_lastMouseY);
            if (!Alive(self))
                return;
            m_state &= ~(kKvControlStateGrabbed | kKvControlStatePressed);
            message(g_mouseReleaseName, nullptr);
            if (!Alive(self))
                return;
        } else {
            KvAutoObjectHandle self(this);
            leave();
            if (!Alive(self))
                return;
        }
    }
    // Puts the last position just outside the rectangle, so a later timer tick does not take the
    // old one for a hit. A control at 100,50 gets 99,49.
    setLastMouse(int16_t(m_rect.x - 1), int16_t(m_rect.y - 1));
}

// The result tells whether the control takes the event. The states are tested in order: a grab
// comes before everything else, even visibility, and a move or resize in progress comes before hit
// testing.
bool KvControl::mouseMove(int32_t x, int32_t y) {
    if (getStateFlag(kKvControlStateGrabbed)) {
        followGrab(x, y);
        return true;
    }
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseMove(x, y);
    uint32_t tool = getEffectiveTool();
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    if (isDisabled() && tool == kKvToolBrowse)
        return false;
    if (getStateFlag(kKvControlStateMoving)) {
        setLastMouse(int16_t(x), int16_t(y));
        KvAutoObjectHandle self(this);
        if (g_selectionList != nullptr)
            g_selectionList->continueMove(x, y);
        // Still true for a deleted control, as the move was used up by the drag of the selection.
        if (!Alive(self))
            return true;
        KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
        return true;
    }
    if (getStateFlag(kKvControlStateResizing)) {
        resizeTo(x, y);
        return true;
    }
    setLastMouse(int16_t(x), int16_t(y));
    bool inside = maskHit(KvRectangle{int16_t(x), int16_t(y), 1, 1});
    // A selected control can also be hit on its handles, which may lie outside its mask.
    if (!inside && getStateFlag(kKvObjectStateSelected) && KvRectangleContainsPoint(getVisibleRect(), x, y))
        inside = hitSelectionHandle(x, y) != 0 || [&] {
            KvRectangle handles[8];
            computeHandleRects(m_rect, handles);
            for (const KvRectangle &handle : handles)
                if (KvRectangleContainsPoint(handle, x, y))
                    return true;
            return false;
        }();
    bool pressed = getStateFlag(kKvControlStatePressed);
    // A pressed control goes on receiving moves when the mouse is outside it.
    if (inside || pressed) {
        if (MouseControl() == this || tool == kKvToolPointer) {
            KvAutoObjectHandle self(this);
            KvObject::messageWithIntegers2(this, g_dragOverEngineWindow ? g_dragMoveName : g_mouseMoveName, x, y);
            if (!Alive(self))
                return false;
        }
    }
    if (tool == kKvToolBrowse || tool == kToolHelp || tool == kKvToolPointer)
        return pressed || inside;
    // With an object tool, an unselected control that is not pressed answers false even when the
    // mouse is inside it.
    if (IsObjectTool(tool))
        return (inside && getStateFlag(kKvObjectStateSelected)) || pressed;
    return false;
}

void KvControl::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name != g_idleName) {
        KvObject::deliverTimerMessage(name, parameters);
        return;
    }
    // The base class receives the parameters of other messages; for idle they are used no further
    // and are freed here, before any early return.
    KvMessageParameterListFree(parameters);
    // Returning without re-arming ends the ticks for a closed control or after a change of tool.
    if (m_openCount == 0 || getEffectiveTool() != kKvToolBrowse)
        return;
    KvAutoObjectHandle self(this);
    bool again = false;
    if (maskHit(KvRectangle{m_lastMouseX, m_lastMouseY, 1, 1}) && hasHandler(g_mouseWithinName)) {
        if (Failed(KvObject::message(this, g_mouseWithinName, nullptr, true, true, false))) {
            if (Alive(self))
                sendErrorDialog();
            return;
        }
        if (!Alive(self))
            return;
        again = true;
    }
    // Read after the mouseWithin handler has run, so a press that ended there sends no
    // mouseStillDown.
    if (getStateFlag(kKvControlStatePressed)) {
        if (Failed(KvObject::message(this, g_mouseStillDownName, nullptr, true, true, false))) {
            if (Alive(self))
                sendErrorDialog();
            return;
        }
        if (!Alive(self))
            return;
        again = true;
    }
    if ((getHandlerFlags() & kKvHandlerFlagIdle) != 0) {
        if (Failed(KvObject::message(this, g_idleName, nullptr, true, true, false))) {
            if (Alive(self))
                sendErrorDialog();
            return;
        }
        // The idle handler is due again after the idle rate, as a card's.
        if (Alive(self) && g_screen != nullptr)
            g_screen->addTimer(this, g_idleName, g_idleRate);
        // Returns here because the timer is already armed; going on could add it twice.
        return;
    }
    // Without an idle handler the timer lives only while the mouse is within or pressed. Otherwise
    // it lapses until something arms it again, such as mouseEnter.
    if (again && g_screen != nullptr)
        g_screen->addTimer(this, g_idleName, g_idleRate);
}

bool KvControl::mouseDoubleDown(uint32_t button) {
    if (button == 1) {
        uint32_t tool = getEffectiveTool();
        if (tool != kKvToolBrowse && tool != kKvToolPointer && !IsObjectTool(tool))
            return false;
        KvObject::messageWithInteger(this, g_mouseDoubleDownName, 1);
        return true;
    }
    // Buttons 2 and 3 are reported under any tool; other numbers are accepted without a message.
    if (button == 2 || button == 3)
        KvObject::messageWithInteger(this, g_mouseDoubleDownName, int32_t(button));
    return true;
}

bool KvControl::mouseDoubleUp(uint32_t button) {
    if (button == 1) {
        uint32_t tool = getEffectiveTool();
        if (tool != kKvToolBrowse && tool != kKvToolPointer && !IsObjectTool(tool))
            return false;
        KvAutoObjectHandle self(this);
        // Outside the browse tool the drag is ended before the message, and that may cost the
        // control its life, hence the check that follows.
        if (tool != kKvToolBrowse)
            endDrag(false, false);
        if (Alive(self))
            KvObject::messageWithInteger(this, g_mouseDoubleUpName, 1);
        return true;
    }
    if (button == 2 || button == 3)
        KvObject::messageWithInteger(this, g_mouseDoubleUpName, int32_t(button));
    return true;
}

void KvControl::sendMouseUp(uint32_t button) {
    // The grab ends before the handler runs, so a mouseMove arriving meanwhile is not sent to
    // followGrab.
    m_state &= ~kKvControlStateGrabbed;
    KvAutoObjectHandle self(this);
    redrawAll();
    if (Alive(self))
        KvObject::messageWithInteger(this, g_mouseUpName, int32_t(button));
}
