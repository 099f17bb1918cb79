// A graphic's mouse: collecting points while a line, polygon or curve is
// drawn with the graphic tool, handing presses and drags to the edit tool
// of its edit mode, and its own browse-mode click messages.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/graphic.h"
#include "engine/objects/controls/graphic_edit_tools.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"

// The point the current tool drawing measures angles from.
KvPoint g_graphicStartPoint = {0, 0};

namespace {

// Kept in m_state beside the control's own state flags, so its bit must stay distinct from theirs.
constexpr uint32_t kStateCollecting = 0x2000;
constexpr uint32_t kStateMoveOrResize = kKvControlStateMoving | kKvControlStateResizing;
constexpr uint32_t kPropertyPoints = 523;
constexpr uint32_t kToolGraphic = 9;
constexpr uint32_t kToolHelp = 10;
constexpr uint16_t kModifierShift = 0x1;
constexpr double kPi = 3.14159265358979323846;

// Asked after messages, whose handlers may delete the graphic: the handle must still resolve and
// the control must still be live.
bool Alive(const KvAutoObjectHandle &self) {
    KvObject *object = self.get();
    return object != nullptr && static_cast<KvControl *>(object)->isLive();
}

int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// A double held to 16 bits after truncating toward zero.
int16_t Trunc16(double value) {
    // Only NaN differs from itself. It is turned into 0 first, because converting NaN to an
    // integer is undefined; the clamp does the same duty for values out of range.
    if (!(value == value))
        return 0;
    return int16_t(std::clamp(std::trunc(value), double(INT16_MIN), double(INT16_MAX)));
}

} // namespace

// Covers the handles where they are now, so a caller that moves or removes them calls this before
// the change, and again after it if handles remain.
void KvGraphic::invalidateEditHandles() {
    if (m_editTool == nullptr || m_openCount == 0)
        return;
    // Grown as the selection handles are: half a handle and one more.
    KvRectangle rect = m_editTool->getHandlesRect();
    if (rect.width == 0 || rect.height == 0)
        return;
    int32_t grow = g_selectionHandleSize / 2 + 1;
    redrawRect(KvRectangle{Clamp16(int32_t(rect.x) - grow), Clamp16(int32_t(rect.y) - grow),
                           uint16_t(std::min<int32_t>(rect.width + 2 * grow, 65535)),
                           uint16_t(std::min<int32_t>(rect.height + 2 * grow, 65535))});
}

void KvGraphic::setEditMode(uint32_t mode) {
    uint32_t current = getEditMode();
    // Setting the same mode again keeps the tool, and with it a drag under way.
    if (current == mode)
        return;
    if (m_editTool != nullptr) {
        invalidateEditHandles();
        delete m_editTool;
        m_editTool = nullptr;
    }
    // A gradient mode without its gradient, or an unknown mode, leaves no tool, and getEditMode
    // then reads 0.
    bool hasTarget = (mode == kKvGraphicEditModeFillGradient && fillGradient != nullptr) ||
                     (mode == kKvGraphicEditModeStrokeGradient && strokeGradient != nullptr) ||
                     mode == kKvGraphicEditModePolygon;
    if (hasTarget)
        m_editTool = KvGraphicEditToolCreate(this, mode);
    invalidateEditHandles();
}

uint32_t KvGraphic::getEditMode() const { return m_editTool != nullptr ? m_editTool->getMode() : 0; }

void KvGraphic::pointsReplaced() {
    // The polygon tool holds indexes into the old points. A gradient drag does not depend on them
    // and goes on.
    if (m_editTool != nullptr && m_editTool->getMode() == kKvGraphicEditModePolygon)
        m_editTool->endDrag();
}

void KvGraphic::drawSelectionHandles(KvDrawingContext *context) {
    KvControl::drawSelectionHandles(context);
    if (m_editTool != nullptr)
        m_editTool->drawHandles(context);
}

void KvGraphic::startCollecting() {
    // Room for at least the two points a line needs.
    uint16_t room = std::max<uint16_t>(g_screen != nullptr ? g_screen->getMaxPoints() : 1, 2);
    KvPoint *list = static_cast<KvPoint *>(std::malloc(room * sizeof(KvPoint)));
    // The collecting flag is still unset here, so the next mouse move tries again.
    if (list == nullptr)
        return;
    KvSnapToGrid(m_rect.x);
    KvSnapToGrid(m_rect.y);
    g_graphicStartPoint = KvPoint{m_rect.x, m_rect.y};
    uint16_t count = 0;
    // Lines and polygons start with two equal points: the first stays and the second follows the
    // mouse. A curve starts empty and gains a point with each move.
    if (getKind() != kKvGraphicKindCurve) {
        list[0] = list[1] = KvPoint{m_rect.x, m_rect.y};
        count = 2;
    }
    replacePoints(list, count);
    // The capacity of the new list; later appends must check pointCount against it before writing.
    m_pointRoom = room;
    // A polygon is drawn over several clicks with no button held between them, so the pointer is
    // grabbed until stopCollecting lets it go.
    if (getKind() == kKvGraphicKindPolygon && g_screen != nullptr) {
        KvObject *stack = getStack();
        if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
            g_screen->grabPointer(static_cast<KvStack *>(stack)->getWindow());
    }
    m_state |= kStateCollecting;
}

bool KvGraphic::collectMove(int32_t x, int32_t y) {
    KvRectangle old = m_rect;
    if (getKind() == kKvGraphicKindCurve) {
        if (pointCount < m_pointRoom && points != nullptr) {
            points[pointCount] = KvPoint{Clamp16(x), Clamp16(y)};
            pointCount += 1;
        }
    } else {
        int16_t px = Clamp16(x), py = Clamp16(y);
        KvSnapToGrid(px);
        KvSnapToGrid(py);
        setLastMouse(px, py);
        // Shift turns the segment to the nearest of g_slices directions and keeps its length. With
        // 8 slices and an offset of (10, 9), the angle of 42 degrees becomes 45 and the length is
        // about 13.45, so the offset is (9, 9) after truncation.
        if ((g_lastModifiers & kModifierShift) != 0) {
            int64_t dx = int64_t(px) - g_graphicStartPoint.x, dy = int64_t(py) - g_graphicStartPoint.y;
            double distance = std::sqrt(double(dx * dx + dy * dy));
            double step = 2 * kPi / std::max<uint16_t>(g_slices, 2);
            double angle = std::floor((std::atan2(double(dy), double(dx)) + step / 2) / step) * step;
            px = Clamp16(int64_t(g_graphicStartPoint.x) + Trunc16(std::cos(angle) * distance));
            py = Clamp16(int64_t(g_graphicStartPoint.y) + Trunc16(std::sin(angle) * distance));
        }
        // Replaces the last point instead of adding one; mouseDown is what fixes a polygon's
        // corner.
        if (pointCount > 0 && points != nullptr)
            points[pointCount - 1] = KvPoint{px, py};
    }
    fitRectToPoints();
    geometryChanged(old);
    // Taken before the message, whose handler may delete the graphic; the property signal is sent
    // only if it is still there.
    KvAutoObjectHandle self(this);
    KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
    if (Alive(self))
        signalPropertyChanged(kPropertyPoints);
    return true;
}

void KvGraphic::stopCollecting(bool sendMouseMessage, bool dropLast) {
    if (g_screen != nullptr)
        g_screen->ungrabPointer();
    // Both flags go before endDrag, so by then the graphic is neither collecting nor pressed.
    m_state &= ~uint32_t(kStateCollecting | kKvControlStatePressed);
    if (dropLast && pointCount > 0) {
        KvRectangle old = m_rect;
        pointCount -= 1;
        fitRectToPoints();
        geometryChanged(old);
    }
    endDrag(sendMouseMessage, false);
}

bool KvGraphic::mouseMove(int32_t x, int32_t y) {
    uint32_t tool = getEffectiveTool();
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    if (isDisabled() && tool == kKvToolBrowse)
        return false;
    if ((m_state & kStateMoveOrResize) != 0 && getKind() != kKvGraphicKindRectangle)
        dropVertexCache();
    uint32_t kind = getKind();
    // Begins with the first move after creation. Once the flag is set, the same move goes on to
    // collectMove, so it already counts as part of the drawing.
    if (getStateFlag(kKvControlStateBeingCreated) && pointCount == 0 && !getStateFlag(kStateCollecting) &&
        (kind == kKvGraphicKindPolygon || kind == kKvGraphicKindCurve || kind == kKvGraphicKindLine))
        startCollecting();
    if (!getStateFlag(kStateCollecting)) {
        if (m_editTool != nullptr) {
            KvAutoObjectHandle self(this);
            // The tool also answers true when the mouse merely hovers over a handle, and the
            // control then does not see the move.
            if (m_editTool->drag(x, y)) {
                if (Alive(self))
                    setLastMouse(Clamp16(x), Clamp16(y));
                return true;
            }
            if (!Alive(self))
                return true;
        }
        return KvControl::mouseMove(x, y);
    }
    return collectMove(x, y);
}

bool KvGraphic::mouseDown(uint32_t button) {
    KvAutoObjectHandle self(this);
    if (getStateFlag(kStateCollecting) && getKind() == kKvGraphicKindPolygon) {
        KvPoint last = pointCount > 0 ? points[pointCount - 1] : KvPoint{0, 0};
        // For a triangle the list reads A, B, C and a last point that follows the mouse. Once that
        // point is back on A, the click ends the drawing and keeps it, so the list closes as A, B,
        // C, A.
        if (pointCount > 1 && last.x == points[0].x && last.y == points[0].y) {
            // A click on the start closes the polygon.
            stopCollecting(true, false);
            return true;
        }
        // A full list appends nothing: its last point keeps following.
        if (pointCount < m_pointRoom && points != nullptr) {
            // The corner just clicked stays, and this copy of it becomes the point that follows
            // the mouse.
            points[pointCount] = KvPoint{getLastMouseX(), getLastMouseY()};
            pointCount += 1;
        }
        // The next segment's angle is measured from the new corner.
        g_graphicStartPoint = KvPoint{getLastMouseX(), getLastMouseY()};
        signalPropertyChanged(kPropertyPoints);
        return true;
    }
    // A second button pressed while one is held is refused and sends no message.
    if (getStateFlag(kKvControlStatePressed))
        return false;
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseDown(button);
    m_state |= kKvControlStatePressed;
    if (button != 1) {
        KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse) {
        // The script comes first: a handler that ends with normal status keeps the press from the
        // edit tool.
        KvEngineStatus status = KvObject::messageWithInteger(this, g_mouseDownName, 1);
        // The graphic looks its tool up again: a handler may have changed it.
        if (Alive(self) && status != kKvEngineStatusNormal && m_editTool != nullptr)
            m_editTool->press(getLastMouseX(), getLastMouseY(), 1);
        return true;
    }
    if (tool == kToolGraphic || tool == kKvToolPointer) {
        // Here the edit tool comes first, and the ordinary press handling starts only when no
        // handle was hit.
        if (m_editTool == nullptr || !m_editTool->press(getLastMouseX(), getLastMouseY(), 1))
            sendMouseDown(true);
        return true;
    }
    return tool == kToolHelp;
}

bool KvGraphic::mouseUp(uint32_t button, bool releasedElsewhere) {
    // Letting go of the button does not end a polygon; a click on its start or a double click
    // does.
    if (getStateFlag(kStateCollecting) && getKind() == kKvGraphicKindPolygon)
        return true;
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseUp(button, releasedElsewhere);
    // For lines and curves, clearing the collecting flag here is what ends the drawing.
    m_state &= ~uint32_t(kKvControlStatePressed | kStateCollecting);
    if (getStateFlag(kKvControlStateGrabbed)) {
        sendMouseUp(button);
        return true;
    }
    int32_t x = getLastMouseX(), y = getLastMouseY();
    // The right and bottom edges count as outside: with x 10 and width 20, 29 is inside and 30 is
    // not.
    bool outside = releasedElsewhere || x < m_rect.x || y < m_rect.y || x >= int32_t(m_rect.x) + m_rect.width ||
                   y >= int32_t(m_rect.y) + m_rect.height;
    KvNameRef message = outside ? g_mouseReleaseName : g_mouseUpName;
    if (button != 1) {
        KvObject::messageWithInteger(this, message, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse) {
        // The tool lets go of its handle before the message, as the handler may change the edit
        // mode and delete the tool.
        if (m_editTool != nullptr)
            m_editTool->release(x, y, 1);
        KvObject::messageWithInteger(this, message, 1);
        return true;
    }
    if (tool == kToolGraphic || tool == kKvToolPointer) {
        if (m_editTool != nullptr)
            m_editTool->release(x, y, 1);
        endDrag(true, releasedElsewhere);
        return true;
    }
    if (tool == kToolHelp) {
        KvObject::message(this, g_helpName, nullptr, true, false, false);
        return true;
    }
    return false;
}

bool KvGraphic::mouseDoubleUp(uint32_t button) {
    if (!(getStateFlag(kStateCollecting) && getKind() == kKvGraphicKindPolygon))
        return KvControl::mouseDoubleUp(button);
    // The double click's first press added a point the user did not mean.
    stopCollecting(false, true);
    return true;
}
