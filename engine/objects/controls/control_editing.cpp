// The pointer tool's editing of controls: pressing selects and starts a
// move or a resize by one of the eight handles, moves follow the mouse,
// the release tells the scripts what changed; object tools drag new
// controls out. Coordinates are worked in 64 bits and the rectangle is
// clamped to its 16-bit fields.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"

// sendMouseDown sets this when a resize starts and resizeTo reads it while shift is held: 200 wide
// by 100 high gives 0.5.
double g_resizeAspect = 1.0;
bool g_scriptDragging = false;

namespace {

// The control is still there: not freed, and not deleted by a handler.
bool Alive(const KvAutoObjectHandle &self) {
    // The null test must come first, because a freed object leaves nothing to ask. The cast holds
    // since the handles passed here are made from a KvControl's own this pointer.
    KvObject *object = self.get();
    return object != nullptr && static_cast<KvControl *>(object)->isLive();
}

constexpr uint16_t kModifierShift = 0x1;
constexpr uint16_t kModifierControl = 0x2;
constexpr uint16_t kModifierOption = 0x4;
constexpr uint32_t kPropertyRectangle = 264;
constexpr uint8_t kChangeResizeStarted = 2;
constexpr uint8_t kChangeResizeEnded = 4;

// The modifiers and buttons of the current mouse event, as the event queue
// (or a script's click or drag) leaves them.
uint16_t Modifiers() { return g_lastModifiers; }

bool AnyButtonDown() { return g_mouseButtons != 0; }

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to a negative coordinate.
int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }
uint16_t ClampSize(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, UINT16_MAX)); }

// The grid function works on a 16-bit variable in place, so the value is clamped first and snapped
// afterwards.
int16_t Snapped(int64_t value) {
    int16_t coordinate = Clamp16(value);
    KvSnapToGrid(coordinate);
    return coordinate;
}

// integer() of a product or quotient that may leave the range.
int64_t Saturate(double value) {
    // std::clamp lets a NaN through, and converting one to an integer is undefined, so it is
    // caught here.
    if (std::isnan(value))
        return 0;
    return int64_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// The duplicate modifier held alone: option under the Macintosh look,
// control elsewhere.
bool DuplicateHeld(uint16_t modifiers) {
    if (KvThemeEffectiveLook() == kKvLookMacintosh)
        return (modifiers & kModifierOption) != 0 && (modifiers & (kModifierShift | kModifierControl)) == 0;
    return (modifiers & kModifierControl) != 0 && (modifiers & (kModifierShift | kModifierOption)) == 0;
}

} // namespace

uint32_t KvControl::hitSelectionHandle(int32_t x, int32_t y) {
    // With 0 the drag offsets keep their old values, and sendMouseDown goes on to treat the press
    // as a move.
    if (getFlag(kKvObjectFlagLockLocation))
        return 0;
    KvRectangle handles[8];
    computeHandleRects(m_rect, handles);
    // Runs from the last handle to the first, so where handles overlap on a small control the
    // bottom-right one wins. createByDragging relies on this to get a bottom-right resize.
    for (int32_t index = 7; index >= 0; index--) {
        const KvRectangle &h = handles[index];
        // The target is one pixel larger on each side than the drawn handle, which makes it easier
        // to hit.
        KvRectangle grown = KvRectangle{int16_t(h.x - 1), int16_t(h.y - 1), uint16_t(h.width + 2),
                                        uint16_t(h.height + 2)};
        if (!KvRectangleContainsPoint(grown, x, y))
            continue;
        uint32_t bits = 0;
        // Indexes follow computeHandleRects: 0 to 2 are the top row, 3 and 4 the left and right
        // middles, 5 to 7 the bottom row. Index 7 therefore gets the bottom and right bits, index
        // 3 only the left one.
        if (index <= 2) {
            bits |= kKvControlStateResizeTop;
            g_dragOffsetY = Clamp16(int64_t(y) - m_rect.y);
        } else if (index >= 5) {
            bits |= kKvControlStateResizeBottom;
            g_dragOffsetY = Clamp16(int64_t(m_rect.y) + m_rect.height - y);
        }
        if (index == 0 || index == 3 || index == 5) {
            bits |= kKvControlStateResizeLeft;
            g_dragOffsetX = Clamp16(int64_t(x) - m_rect.x);
        } else if (index == 2 || index == 4 || index == 7) {
            bits |= kKvControlStateResizeRight;
            // Offsets count inward from the dragged edge. With x 100 and width 50, a press at 148
            // stores 2; resizeTo adds it back, so the edge doesn't jump to the mouse.
            g_dragOffsetX = Clamp16(int64_t(m_rect.x) + m_rect.width - x);
        }
        return bits;
    }
    return 0;
}

void KvControl::select() {
    m_state |= kKvObjectStateSelected;
    focusOut();
    redrawHandles();
}

void KvControl::deselect() {
    if (!getStateFlag(kKvObjectStateSelected))
        return;
    // Requested while the selected bit is still set; the bits for an unfinished creation, move or
    // resize are dropped along with it afterwards.
    redrawHandles();
    m_state &= ~(uint32_t(kKvObjectStateSelected) | kKvControlStateBeingCreated | kKvControlStateMoving |
                 kKvControlStateResizing);
}

// Messages and focus changes can run handlers that delete the control, so every such step is
// followed by an Alive check before a member is touched again. On true with a button down and
// startDrag set, m_state holds either resize bits or the moving bit.
bool KvControl::sendMouseDown(bool startDrag) {
    KvAutoObjectHandle self(this);
    KvEngineStatus status = KvObject::messageWithInteger(this, g_mouseDownName, 1);
    if (!Alive(self))
        return false;
    // A normal status without an abort means a handler dealt with the press, so no editing starts.
    // An aborted script falls through, and its flag is cleared so that it doesn't affect what
    // follows.
    if (status == kKvEngineStatusNormal && !g_abortScript)
        return false;
    g_abortScript = false;
    KvObject *stack = getStack();
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->focusOn(nullptr);
    if (!Alive(self))
        return false;
    focusOut();
    if (!Alive(self))
        return false;
    // Uses the stored mouse position, which must be current before this call. The bits have to be
    // in place before the selection code below, which tests them.
    m_state |= hitSelectionHandle(m_lastMouseX, m_lastMouseY);
    uint16_t modifiers = Modifiers();
    bool shift = (modifiers & kModifierShift) != 0;
    if (g_selectionList != nullptr) {
        if (getStateFlag(kKvObjectStateSelected)) {
            // Shift on a selected control takes it out of the selection, except on a handle, where
            // shift means keeping the aspect during the resize.
            if (shift && !getStateFlag(kKvControlStateResizing)) {
                g_selectionList->remove(this, true);
                return false;
            }
            g_selectionList->moveToFront(this);
        } else if (shift) {
            g_selectionList->add(this, true);
        } else {
            g_selectionList->selectOnly(this);
        }
    }
    if (!Alive(self))
        return false;
    // The button may already be up by now, so the drag bits are cleared and no drag is left
    // without a release. The press still counts as taken.
    if (!AnyButtonDown()) {
        m_state &= ~(kKvControlStateBeingCreated | kKvControlStateMoving | kKvControlStateResizing);
        return true;
    }
    // createByDragging stops here: the resize bits stay set, but no undo record is made and no
    // resize start is signalled.
    if (!startDrag)
        return true;
    if (getStateFlag(kKvControlStateResizing)) {
        if (g_undoList != nullptr) {
            // The history is replaced by a single record of the rectangle as it was before the
            // resize, stored as x, y, width, height.
            g_undoList->clear();
            KvUndoRecord record = {};
            record.kind = kKvUndoKindResize;
            record.rect[0] = m_rect.x;
            record.rect[1] = m_rect.y;
            record.rect[2] = int16_t(m_rect.width);
            record.rect[3] = int16_t(m_rect.height);
            g_undoList->push(this, record);
        }
        // A zero width counts as one, as the resize itself counts it.
        g_resizeAspect = double(m_rect.height) / double(m_rect.width == 0 ? 1 : m_rect.width);
        signalLayerChanged(kChangeResizeStarted);
    } else {
        m_state |= kKvControlStateMoving;
        if (g_selectionList != nullptr)
            g_selectionList->setStartPoint(m_lastMouseX, m_lastMouseY, DuplicateHeld(modifiers));
    }
    return true;
}

// Each call starts from the current rectangle, not the one at the press: it places the dragged
// edges, applies shift or option, swaps edges the mouse has crossed, mirrors the change when
// centred, and only then clamps and stores the result.
void KvControl::resizeTo(int32_t x, int32_t y) {
    const int64_t oldLeft = m_rect.x;
    const int64_t oldTop = m_rect.y;
    const int64_t oldWidth = m_rect.width;
    const int64_t oldHeight = m_rect.height;
    int64_t left = oldLeft;
    int64_t top = oldTop;
    int64_t width = oldWidth;
    int64_t height = oldHeight;
    const int64_t right = left + width;
    const int64_t bottom = top + height;
    bool dragsLeft = getStateFlag(kKvControlStateResizeLeft);
    bool dragsRight = getStateFlag(kKvControlStateResizeRight);
    bool dragsTop = getStateFlag(kKvControlStateResizeTop);
    bool dragsBottom = getStateFlag(kKvControlStateResizeBottom);

    if (dragsLeft) {
        // The left edge stops at the fixed right edge, so the width can't go negative. With edges
        // 100 and 150, offset 2 and no grid, a mouse at 170 asks for 168 and gets 150, a width of
        // 0.
        left = std::min<int64_t>(right, Snapped(int64_t(x) - g_dragOffsetX));
        width = right - left;
    } else if (dragsRight) {
        int64_t newRight = Snapped(int64_t(x) + g_dragOffsetX);
        width = newRight < left ? 0 : newRight - left;
    }
    if (dragsTop) {
        top = std::min<int64_t>(bottom, Snapped(int64_t(y) - g_dragOffsetY));
        height = bottom - top;
    } else if (dragsBottom) {
        int64_t newBottom = Snapped(int64_t(y) + g_dragOffsetY);
        height = newBottom < top ? 0 : newBottom - top;
    }

    uint16_t modifiers = Modifiers();
    if ((modifiers & kModifierShift) != 0) {
        double current = double(height) / double(width == 0 ? 1 : width);
        // The side that is too long is shortened. With aspect 0.5, 100 by 80 has a ratio of 0.8
        // and becomes 100 by 50, while 100 by 30 becomes 60 by 30. When the top or left edge is
        // dragged, it moves too, so that the opposite edge stays put.
        if (g_resizeAspect < current) {
            int64_t newHeight = Saturate(double(width) * g_resizeAspect);
            if (dragsTop)
                top += height - newHeight;
            height = newHeight;
        } else if (g_resizeAspect != 0) {
            // An aspect of 0 (a control with no height) keeps the width.
            int64_t newWidth = Saturate(double(height) / g_resizeAspect);
            if (dragsLeft)
                left += width - newWidth;
            width = newWidth;
        }
    } else if ((modifiers & kModifierOption) != 0) {
        // Option cuts the longer side to the shorter one; shift wins when both are held.
        if (width > height) {
            if (dragsLeft)
                left += width - height;
            width = height;
        } else if (height > width) {
            if (dragsTop)
                top += height - width;
            height = width;
        }
    }

    setLastMouse(Clamp16(x), Clamp16(y));

    uint32_t state = m_state;
    // Once the mouse passes the fixed edge, the resize bit changes sides so that the next move
    // drags the other edge. The new bit is stored before the flip, so an override sees the updated
    // state.
    if (x < left && dragsRight) {
        state = (state & ~kKvControlStateResizeRight) | kKvControlStateResizeLeft;
        m_state = state;
        flipHorizontal();
    } else if (x > left + width && dragsLeft) {
        state = (state & ~kKvControlStateResizeLeft) | kKvControlStateResizeRight;
        m_state = state;
        flipHorizontal();
    }
    if (y < top && dragsBottom) {
        m_state = (m_state & ~kKvControlStateResizeBottom) | kKvControlStateResizeTop;
        flipVertical();
    } else if (y > top + height && dragsTop) {
        m_state = (m_state & ~kKvControlStateResizeTop) | kKvControlStateResizeBottom;
        flipVertical();
    }

    // The edge that didn't move is shifted by the same amount the other way. For x 100 and width
    // 50 with the right edge dragged to 160, the width is first 60, left becomes 90 and the width
    // 70, keeping the centre at 125. Dragging inward past the centre would give a negative size,
    // hence the floor of 0.
    if (g_centered) {
        if (left == oldLeft)
            left += oldWidth - width;
        width = std::max<int64_t>(0, width + (oldLeft - left));
        if (top == oldTop)
            top += oldHeight - height;
        height = std::max<int64_t>(0, height + (oldTop - top));
    }

    KvRectangle rect = KvRectangle{Clamp16(left), Clamp16(top), ClampSize(width), ClampSize(height)};
    KvAutoObjectHandle self(this);
    setRectAndRedraw(rect, true);
    signalParentGroupChanged();
    signalPropertyChanged(kPropertyRectangle);
    if (Alive(self))
        KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
}

void KvControl::endDrag(bool sendMouseMessage, bool released) {
    // The old bits choose the messages below, while m_state is cleared first so that handlers find
    // the drag already over.
    uint32_t before = m_state;
    m_state &= ~(kKvControlStateBeingCreated | kKvControlStateMoving | kKvControlStateResizing);
    KvAutoObjectHandle self(this);
    bool resized = (before & kKvControlStateResizing) != 0;
    // A new control gets its creation message even though it was also being resized. A move is
    // reported only when the selection list's endMove answers true.
    if ((before & kKvControlStateMoving) == 0) {
        if ((before & kKvControlStateBeingCreated) != 0)
            sendNewMessage();
        else if (resized)
            message(g_resizeControlName, nullptr);
    } else if (g_selectionList != nullptr && g_selectionList->endMove()) {
        message(g_moveControlName, nullptr);
    }
    if (!Alive(self))
        return;
    redrawAll();
    if (sendMouseMessage) {
        KvObject::messageWithInteger(this, released ? g_mouseReleaseName : g_mouseUpName, 1);
        if (!Alive(self))
            return;
    }
    if (resized)
        signalLayerChanged(kChangeResizeEnded);
}

void KvControl::createByDragging(int32_t x, int32_t y) {
    int16_t left = Clamp16(x);
    int16_t top = Clamp16(y);
    KvSnapToGrid(left);
    KvSnapToGrid(top);
    uint16_t unit = g_controlSizeUnit;
    m_rect = KvRectangle{left, top, unit, unit};
    // Places the mouse on the last pixel inside the square: with left 100 and a unit of 8 that is
    // 107. The press then hits the bottom-right handle with an offset of 1.
    setLastMouse(Clamp16(int64_t(left) + unit - 1), Clamp16(int64_t(top) + unit - 1));
    m_state |= kKvControlStatePressed | kKvControlStateBeingCreated;
    KvAutoObjectHandle self(this);
    sendMouseDown(false);
    // The result of the press is ignored; only a deleted control stops here. The move back to the
    // starting point replaces the made-up corner position.
    if (Alive(self))
        mouseMove(left, top);
}

