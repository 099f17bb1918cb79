// How a scrollbar answers keys and the mouse: the arrow keys, presses on
// the arrows, the track and the thumb, the auto-repeat on engine timers,
// thumb drags, hover parts and the release. A handler may delete the bar,
// its group or its card: every step after a message checks that the bar is
// still there, and a bar that is gone leaves no auto-repeat behind.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"

namespace {

constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kToolScrollbar = 21;
constexpr uint16_t kModifierShift = 0x1;

// X11 keysym values, 0xFF50 for Home through 0xFF57 for End.
enum : uint32_t {
    kKeyHome = 65360,
    kKeyLeft = 65361,
    kKeyUp = 65362,
    kKeyRight = 65363,
    kKeyDown = 65364,
    kKeyPageUp = 65365,
    kKeyPageDown = 65366,
    kKeyEnd = 65367,
};

// Any status outside these four counts as handled, which in mouseDown stops the jump of the thumb.
bool Handled(KvEngineStatus status) {
    return status != kKvEngineStatusNotHandled && status != kKvEngineStatusPass &&
           status != kKvEngineStatusPassAll && status != kKvEngineStatusNoSuchHandler;
}

// The same test draw() uses to hand the widget to the theme, so hit testing follows whichever side
// painted the parts.
bool ThemeDraws(KvScrollbar *bar) { return g_theme != nullptr && g_theme->isWidgetSupported(bar->getThemeWidgetType()); }

bool MacLook() { return KvThemeEffectiveLook() == kKvLookMacintosh; }

} // namespace

// --- keys -------------------------------------------------------------------------

bool KvScrollbar::keyDown(KvStringRef text, uint32_t keyCode) {
    // Handlers see the key first and may consume it. With messages blocked they are skipped and
    // the key moves the thumb directly.
    if (!getStateFlag(kKvObjectStateMessagesBlocked) && KvObject::keyDown(text, keyCode))
        return true;
    double position = thumbPosition;
    KvNameRef message = nullptr;
    // Nothing here limits position: Left at position 0 with a line increment of 1 asks
    // setThumbPosition for -1.
    switch (keyCode) {
    // Home sends the line message, as it always has.
    case kKeyHome: position = 0; message = g_scrollbarLineIncName; break;
    case kKeyLeft:
    case kKeyUp: position -= lineIncrement; message = g_scrollbarLineDecName; break;
    case kKeyRight:
    case kKeyDown: position += lineIncrement; message = g_scrollbarLineIncName; break;
    case kKeyPageUp: position -= pageIncrement; message = g_scrollbarPageDecName; break;
    case kKeyPageDown: position += pageIncrement; message = g_scrollbarPageIncName; break;
    case kKeyEnd: position = endValue; message = g_scrollbarEndName; break;
    default: return false;
    }
    KvAutoObjectHandle self(this);
    setThumbPosition(position, message);
    // A key press ends with the same message as a click, but only if the handler of the move left
    // the bar in place.
    if (survived(self))
        KvObject::messageWithInteger(this, g_mouseUpName, 1);
    return true;
}

// --- hit testing ------------------------------------------------------------------

uint32_t KvScrollbar::hitPart(int32_t x, int32_t y) {
    if (ThemeDraws(this)) {
        KvThemeDrawInfo info{};
        info.widgetType = getThemeWidgetType();
        getThemeDrawInfo(info);
        return g_theme->hitTestWidget(info, x, y, m_rect);
    }
    KvRectangle track = getTrackRect();
    bool horizontal = isHorizontal();
    int64_t start = horizontal ? track.x : track.y;
    int64_t end = start + (horizontal ? track.width : track.height);
    // Length of an arrow, one less than the bar's thickness; sliders have no arrows, so 0. On a
    // track 200 long and 16 thick, positions below 15 hit the first arrow and those above 185 the
    // second.
    int64_t e = isScale() ? 0 : int64_t(horizontal ? track.height : track.width) - 1;
    int64_t at = horizontal ? x : y;
    KvRectangle thumb = getThumbRect(thumbPosition);
    int64_t thumbStart = horizontal ? thumb.x : thumb.y;
    int64_t thumbEnd = thumbStart + (horizontal ? thumb.width : thumb.height);
    // The arrows are tested before the thumb and win where they overlap. Both thumb edges count as
    // thumb, and the coordinate across the bar is not looked at.
    if (at < start + e)
        return kKvScrollbarPartDecArrow;
    if (at > end - e)
        return kKvScrollbarPartIncArrow;
    if (at < thumbStart)
        return kKvScrollbarPartTrackDec;
    if (at > thumbEnd)
        return kKvScrollbarPartTrackInc;
    return kKvScrollbarPartThumb;
}

// Among the emulated looks only the Macintosh one colours a dragged thumb differently, so without
// a theme the others skip the redraw.
void KvScrollbar::redrawForPress() {
    if (g_theme != nullptr || MacLook())
        redraw();
}

// --- the press --------------------------------------------------------------------

bool KvScrollbar::mouseDown(uint32_t button) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseDown(button);
    // While one button is down, a second press is refused, so it cannot overwrite the press
    // position that dragTo measures from.
    if (getStateFlag(kKvScrollbarStatePressed))
        return false;
    m_state |= kKvScrollbarStatePressed;
    m_pressX = m_lastMouseX;
    m_pressY = m_lastMouseY;
    KvAutoObjectHandle self(this);
    if (!MacLook() && getFlag(kKvObjectFlagTraversalOn) && !getStateFlag(kKvScrollbarStateFocused)) {
        KvObject *stack = getStack();
        if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
            static_cast<KvStack *>(stack)->focusOn(this);
        // Moving the focus can run handlers that delete the bar, so it has to be checked before
        // any member is used again.
        if (!survived(self))
            return true;
    }
    uint32_t tool = getEffectiveTool();
    if (button == 1) {
        if (tool == kKvToolBrowse)
            return pressBrowse();
        if (tool == kToolHelp)
            return true;
        if (tool == kKvToolPointer || tool == kToolScrollbar) {
            sendMouseDown(true);
            return true;
        }
        return false;
    }
    // Buttons other than 1 only send their message. Button 2 goes on to move the thumb if no
    // handler took the message and the bar still exists.
    KvEngineStatus status = KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
    if (button != 2 || Handled(status) || !survived(self))
        return true;
    // The thumb jumps to the mouse.
    KvRectangle track = getTrackRect();
    bool horizontal = isHorizontal();
    // Margin left at each end of the track, so the jump is scaled to the remaining length. For a
    // slider from 0 to 100 on a 230-pixel track that is 200 pixels, and a press 115 in gives (115
    // - 15) * 100 / 200 = 50.
    double e = isScale() ? 15 : !g_proportionalThumbs ? 8 : double(horizontal ? track.height : track.width) - 1;
    double t = startValue;
    // The position stands for the thumb's leading edge, so half a thumb is taken off to centre the
    // thumb on the mouse. A reversed range adds it instead.
    if (!isScale() && g_proportionalThumbs)
        t = endValue >= startValue ? startValue - thumbSize / 2 : startValue + thumbSize / 2;
    double length = double(horizontal ? track.width : track.height) - 2 * e;
    // A bar too short for the two margins has no scale to jump on.
    if (!(length > 0))
        return true;
    double mouse = horizontal ? m_lastMouseX : m_lastMouseY;
    double origin = horizontal ? track.x : track.y;
    double value = (mouse - origin - e) * (endValue - startValue) / length + t;
    m_state |= kKvScrollbarStateDragging;
    setThumbPosition(value, g_scrollbarDragName);
    // Read back rather than taken from value, since the move may have settled on another position;
    // a following drag starts from here.
    if (survived(self))
        g_scrollbarDragAnchor = thumbPosition;
    return true;
}

// The mouse-down message goes out before the part is worked out, so a handler that moves the thumb
// or resizes the bar affects what was hit. Arrows and track then start the auto-repeat, while the
// thumb starts a drag and needs no timer.
bool KvScrollbar::pressBrowse() {
    KvAutoObjectHandle self(this);
    KvObject::messageWithInteger(this, g_mouseDownName, 1);
    if (!survived(self) || isProgress())
        return true;
    bool shift = (g_lastModifiers & kModifierShift) != 0;
    switch (hitPart(m_lastMouseX, m_lastMouseY)) {
    case kKvScrollbarPartDecArrow: g_scrollbarMode = shift ? kKvScrollbarModeBeginning : kKvScrollbarModeLineDec; break;
    case kKvScrollbarPartIncArrow: g_scrollbarMode = shift ? kKvScrollbarModeEnd : kKvScrollbarModeLineInc; break;
    case kKvScrollbarPartTrackDec: g_scrollbarMode = kKvScrollbarModePageDec; break;
    case kKvScrollbarPartTrackInc: g_scrollbarMode = kKvScrollbarModePageInc; break;
    default:
        m_state |= kKvScrollbarStateDragging;
        g_scrollbarDragAnchor = thumbPosition;
        redrawForPress();
        return true;
    }
    switch (g_scrollbarMode) {
    // Shift on an arrow is a single jump. The mode is cleared before the message goes out, so no
    // repeat can follow from it.
    case kKvScrollbarModeBeginning:
        g_scrollbarMode = kKvScrollbarModeNone;
        setThumbPosition(0, g_scrollbarBeginningName);
        return true;
    case kKvScrollbarModeEnd:
        g_scrollbarMode = kKvScrollbarModeNone;
        setThumbPosition(endValue, g_scrollbarEndName);
        return true;
    default: break;
    }
    if (g_scrollbarMode == kKvScrollbarModeLineDec || g_scrollbarMode == kKvScrollbarModeLineInc)
        redraw();
    // Called directly rather than through a timer, so the first step happens at once. This name
    // also selects the longer wait g_repeatDelay before the second step.
    deliverTimerMessage(g_internalName, nullptr);
    return true;
}

// --- auto-repeat ------------------------------------------------------------------

void KvScrollbar::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name == g_internal3Name) {
        KvMessageParameterListFree(parameters);
        return;
    }
    // The parameter list has to be released on each path: here it is handed on to KvControl,
    // elsewhere it is freed in this method.
    if (name != g_internalName && name != g_internal2Name) {
        KvControl::deliverTimerMessage(name, parameters);
        return;
    }
    KvScrollbarKeepAlive kept(this);
    KvMessageParameterListFree(parameters);
    // The button is already up although no release reached the bar, so the release is carried out
    // here; otherwise the repeat would go on.
    if (getStateFlag(kKvScrollbarStatePressed) && (g_mouseButtons & 1) == 0) {
        mouseUp(1, false);
        return;
    }
    // Ends the repeat: with the mode cleared or the press over, no further timer is added.
    if (g_scrollbarMode == kKvScrollbarModeNone || !getStateFlag(kKvScrollbarStatePressed))
        return;
    if (g_screen != nullptr) {
        // The next timer is queued before step() sends its message, so nothing here needs the bar
        // after a handler has run. A rate of 0 is raised to 1.
        uint32_t rate = g_repeatRate < 2 ? 1 : g_repeatRate;
        g_screen->addTimer(this, g_internal2Name, name == g_internalName ? g_repeatDelay : rate);
    }
    step(name == g_internalName);
}

void KvScrollbar::step(bool) {
    bool horizontal = isHorizontal();
    KvRectangle thumb = getThumbRect(thumbPosition);
    int32_t mouse = horizontal ? m_lastMouseX : m_lastMouseY;
    int32_t thumbStart = horizontal ? thumb.x : thumb.y;
    int32_t thumbEnd = thumbStart + (horizontal ? thumb.width : thumb.height);
    // Scrollbars page by one line less than a full page, so a line stays in view: a page of 100
    // and a line of 10 move 90. Sliders move the full page.
    double page = isScale() ? pageIncrement : pageIncrement - lineIncrement;
    KvAutoObjectHandle self(this);
    switch (g_scrollbarMode) {
    case kKvScrollbarModeLineDec: setThumbPosition(thumbPosition - lineIncrement, g_scrollbarLineDecName); break;
    case kKvScrollbarModeLineInc: setThumbPosition(thumbPosition + lineIncrement, g_scrollbarLineIncName); break;
    case kKvScrollbarModePageDec:
        // Paging stops once the thumb has passed the mouse.
        if (thumbEnd < mouse)
            return;
        setThumbPosition(thumbPosition - page, g_scrollbarPageDecName);
        break;
    // The mirror case of paging back. Only this step is skipped: the next timer is already queued,
    // so paging resumes if the mouse moves further while held.
    case kKvScrollbarModePageInc:
        if (thumbStart > mouse)
            return;
        setThumbPosition(thumbPosition + page, g_scrollbarPageIncName);
        break;
    default: return;
    }
    if (!survived(self))
        return;
    // A control that owns the bar picks up the new position here. The type is checked before the
    // cast, since an owner need not be a control.
    KvObject *owner = getOwner();
    if (owner != nullptr && owner->getType() >= kKvObjectTypeFirstControl)
        static_cast<KvControl *>(owner)->readScrollbars();
}

// --- moves ------------------------------------------------------------------------

void KvScrollbar::dragTo(int32_t x, int32_t y) {
    double range = endValue - startValue;
    if (range == 0)
        return;
    bool horizontal = isHorizontal();
    double d = isScrollbarStyle() ? std::min(thumbSize, std::fabs(range)) : 0.0;
    // The thumb's place when the drag began. Each move is measured from there and from the press
    // point, not from the previous move, so rounding errors do not add up.
    KvRectangle a = getThumbRect(g_scrollbarDragAnchor);
    KvRectangle s = getThumbRect(startValue);
    KvRectangle z = getThumbRect(range > 0 ? endValue - d : endValue + d);
    double aStart = horizontal ? a.x : a.y, aLength = horizontal ? a.width : a.height;
    double sStart = horizontal ? s.x : s.y;
    double zEnd = horizontal ? z.x + z.width : z.y + z.height;
    double moved = horizontal ? x - m_pressX : y - m_pressY;
    // Keeps the thumb's centre from going before the start; the min below does the same at the
    // end. With range 0 to 100, thumb size 20 and a 40-pixel thumb on a 200-pixel track, travel is
    // 160. Dragging 80 pixels from the start gives 80 / 160 of 80, so 40.
    double centre = std::max(aStart + aLength / 2 + moved, sStart + aLength / 2);
    double travel = zEnd - sStart - aLength;
    // A thumb that fills the track has no travel; 1 avoids dividing by zero.
    if (zEnd - sStart == aLength || travel == 0)
        travel = 1;
    double fraction = (std::min(centre, sStart + aLength / 2 + travel) - (sStart + aLength / 2)) / travel;
    double value = range > 0 ? startValue + (std::fabs(range) - d) * fraction
                             : startValue - (std::fabs(range) - d) * fraction;
    setThumbPosition(value, g_scrollbarDragName);
}

bool KvScrollbar::mouseMove(int32_t x, int32_t y) {
    if (getStateFlag(kKvScrollbarStateDragging)) {
        KvAutoObjectHandle self(this);
        dragTo(x, y);
        if (!survived(self))
            return true;
        // The base class still gets the move, but its answer is dropped: a drag always counts as
        // handled.
        return KvControl::mouseMove(x, y) || true;
    }
    uint32_t tool = getEffectiveTool();
    // The thumb covers the whole range, so there is nothing to scroll and the Browse tool ignores
    // the bar as if disabled.
    bool full = thumbSize == std::fabs(endValue - startValue) && isScrollbarStyle();
    if (tool == kKvToolBrowse && (isDisabled() || full))
        return false;
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    bool inside = x >= m_rect.x && y >= m_rect.y && x < m_rect.x + int32_t(m_rect.width) &&
                  y < m_rect.y + int32_t(m_rect.height);
    if (!g_dragOverEngineWindow && g_theme != nullptr && g_theme->getThemeFlag(0) && inside &&
        !getStateFlag(kKvScrollbarStatePressed)) {
        KvThemeDrawInfo info{};
        info.widgetType = getThemeWidgetType();
        getThemeDrawInfo(info);
        uint32_t part = g_theme->hitTestWidget(info, x, y, m_rect);
        // Redraws only when the part under the mouse changes, not on each move. hoverPart is one
        // byte, so part numbers have to fit in 8 bits or this would differ every time.
        if (part != hoverPart) {
            hoverPart = uint8_t(part);
            redraw();
        }
    }
    return KvControl::mouseMove(x, y);
}

void KvScrollbar::mouseLeave() {
    if (hoverPart != 0) {
        hoverPart = 0;
        redraw();
    }
    KvControl::mouseLeave();
}

// --- the release ------------------------------------------------------------------

bool KvScrollbar::mouseUp(uint32_t button, bool releasedElsewhere) {
    if (!getStateFlag(kKvScrollbarStatePressed))
        return false;
    // Cleared before any message is sent, so a second release arriving from within a handler
    // returns at the top.
    m_state &= ~kKvScrollbarStatePressed;
    // The right and bottom edges are exclusive: on a bar at x 10 and 20 wide, 29 is inside and 30
    // outside. A release outside sends a different message.
    bool outside = releasedElsewhere || m_lastMouseX < m_rect.x || m_lastMouseY < m_rect.y ||
                   m_lastMouseX >= m_rect.x + int32_t(m_rect.width) ||
                   m_lastMouseY >= m_rect.y + int32_t(m_rect.height);
    KvNameRef message = outside ? g_mouseReleaseName : g_mouseUpName;
    uint32_t tool = getEffectiveTool();
    if (button == 1) {
        if (tool == kKvToolBrowse) {
            if (getStateFlag(kKvScrollbarStateDragging)) {
                m_state &= ~kKvScrollbarStateDragging;
                redrawForPress();
            } else {
                // Clearing the mode stops the auto-repeat at its next timer. The old value is kept
                // to tell whether an arrow was drawn pressed and must be redrawn.
                uint16_t mode = g_scrollbarMode;
                g_scrollbarMode = kKvScrollbarModeNone;
                if (g_theme != nullptr || mode == kKvScrollbarModeLineDec || mode == kKvScrollbarModeLineInc)
                    redraw();
            }
            KvObject::messageWithInteger(this, message, 1);
        } else if (tool == kToolHelp) {
            KvObject::message(this, g_helpName, nullptr, true, false, false);
        } else if (tool == kKvToolPointer || tool == kToolScrollbar) {
            endDrag(true, outside);
        }
        return true;
    }
    // Ends the drag that mouseDown starts when button 2 makes the thumb jump.
    if (button == 2 && getStateFlag(kKvScrollbarStateDragging)) {
        m_state &= ~kKvScrollbarStateDragging;
        redraw();
    }
    KvObject::messageWithInteger(this, message, int32_t(button));
    return true;
}

bool KvScrollbar::mouseDoubleDown(uint32_t button) {
    // Under the Browse tool the second click of a pair is an ordinary press, so quick clicks on an
    // arrow each move a line.
    if (button == 1 && getEffectiveTool() == kKvToolBrowse)
        return mouseDown(button);
    return KvControl::mouseDoubleDown(button);
}

bool KvScrollbar::mouseDoubleUp(uint32_t button) {
    // Counterpart of mouseDoubleDown: mouseUp clears the pressed state set there, without which
    // the next press would be refused.
    if (button == 1 && getEffectiveTool() == kKvToolBrowse)
        return mouseUp(button, false);
    return KvControl::mouseDoubleUp(button);
}
