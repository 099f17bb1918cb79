// The mouse events an image passes on to its editable picture, as tool
// actions that begin at a press, continue with the moves and end at the
// release (the polygon across clicks).
#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"

namespace {

// Turns mouse events into paint actions on the editable picture. A move stores the pointer in card
// coordinates, and a press, which carries no position, uses that stored point as its anchor. The
// press records an undo step and starts the tool; moves continue it and the release ends it,
// except that a polygon stays active across clicks until it is closed, ended with the other button
// or double-clicked. The tool is fixed in m_tool at the press, so a running action keeps it even
// if the current tool changes. It is asked of the image, or taken from the global setting once
// there is no image.
uint32_t EffectiveTool(KvImage *image) { return image != nullptr ? image->getEffectiveTool() : g_currentTool; }

} // namespace

bool KvEditableImageRep::mouseMove(int32_t x, int32_t y) {
    m_point = KvPoint{int16_t(x), int16_t(y)};
    if ((m_state & (kKvEditToolActive | kKvEditMoving)) != 0) {
        continueAction();
        return true;
    }
    // With no action running, a selection takes the moves only while the select tool is in use;
    // under another tool it is ended and the move passes on unhandled.
    if (!hasSelection())
        return false;
    if (EffectiveTool(m_image) == kKvToolSelect)
        return true;
    endSelection();
    return false;
}

bool KvEditableImageRep::mouseDown(uint32_t button) {
    if (button == 3) {
        // The third button paints in erase mode. During a running action the mode stays as it
        // began, so that pressing this button in a normal polygon can be told apart below.
        if ((m_state & kKvEditToolActive) == 0)
            g_paintState.erase = true;
    } else if (button != 1) {
        return false;
    }
    if ((m_state & kKvEditToolActive) != 0 && m_tool == kKvPaintPolygon) {
        const KvPoint *first = g_paintState.pointCount > 0 ? &g_paintState.points[0] : nullptr;
        bool atFirst = first != nullptr && first->x == m_point.x && first->y == m_point.y;
        // True when the button is not the one that fits the mode: button 1 while erasing, or
        // button 3 while not. Such a press ends the polygon.
        bool otherButton = (button == 1) == g_paintState.erase;
        if (atFirst || otherButton) {
            // A click exactly on the first vertex adds it once more, which closes the outline.
            if (atFirst && g_paintState.pointCount < g_paintState.pointCapacity)
                g_paintState.points[g_paintState.pointCount++] = *first;
            endAction();
            g_paintState.erase = false;
            return true;
        }
        // Leaves one slot free for the closing vertex: with a capacity of 4, vertices are placed
        // until the count is 3. Clicks beyond that are handled but add nothing.
        if (g_paintState.pointCount + 1 < g_paintState.pointCapacity) {
            g_paintState.points[g_paintState.pointCount++] = m_point;
            // The edge drawn up to this vertex becomes part of the saved picture, so the next
            // rubber band no longer wipes it when it restores.
            m_scratch.take(m_bitmap);
            m_anchor = m_point;
        }
        return true;
    }
    beginAction();
    return true;
}

bool KvEditableImageRep::mouseUp(uint32_t) {
    uint32_t tool = EffectiveTool(m_image);
    if (tool == kKvToolBrowse || tool == kKvPaintHelp || tool == kKvPaintImage || tool == kKvToolPointer)
        return false;
    // The release of a click that placed a vertex must not end the polygon or clear its erase
    // mode.
    if ((m_state & kKvEditToolActive) != 0 && m_tool == kKvPaintPolygon)
        return true;
    if ((m_state & (kKvEditToolActive | kKvEditMoving)) != 0)
        endAction();
    g_paintState.erase = false;
    return true;
}

bool KvEditableImageRep::doubleDown(uint32_t button) {
    // Only answers whether the event is the polygon's and changes nothing, so doubleUp can use it
    // as its own test. Button 3 counts only in erase mode.
    return (m_state & kKvEditToolActive) != 0 && m_tool == kKvPaintPolygon &&
           (button == 1 || (button == 3 && g_paintState.erase));
}

bool KvEditableImageRep::doubleUp(uint32_t button) {
    if (!doubleDown(button))
        return false;
    endAction();
    g_paintState.erase = false;
    return true;
}

void KvEditableImageRep::finishToolAction() {
    if ((m_state & kKvEditToolActive) != 0)
        endAction();
}

void KvEditableImageRep::beginAction() {
    // Kept in a local because this representation may be gone after recordUndoStep, when only
    // locals may be used.
    KvImage *image = m_image;
    KvObjectHandleAssign(g_selectedImage, image);
    m_tool = EffectiveTool(image);
    m_anchor = m_point;
    if (m_tool == kKvToolSelect) {
        // Another image's selection ends before this one starts its own, so that one paint
        // selection is active at a time.
        KvImage *active = KvImageCast(KvObjectHandleGet(g_activeImage));
        if (active != nullptr && active != image)
            active->endSelection();
    }
    m_state |= kKvEditEdited;
    uint32_t tool = m_tool;
    // The handler of "undoChanged" may take the picture away or change the
    // tool: then the press does nothing more.
    if (!recordUndoStep() || EffectiveTool(image) != tool)
        return;
    switch (m_tool) {
    case kKvPaintBrush:
    case kKvPaintEraser:
    case kKvPaintSpray:
        // Without a coverage mask the stroke does not start: the active bit stays clear and later
        // moves are not treated as painting.
        if (!ensureMask())
            return;
        m_state |= kKvEditToolActive;
        paintBrushStep(m_tool);
        break;
    case kKvPaintBucket:
        // The bucket does all its work at the press, and only for a point inside the image's
        // rectangle.
        if (KvRectangleContainsPoint(m_rect, m_point.x, m_point.y))
            fillBucket();
        break;
    case kKvPaintLine:
    case kKvPaintOval:
    case kKvPaintRectangle:
    case kKvPaintRoundRect:
        beginShape();
        drawShape(m_tool, g_centered);
        break;
    case kKvPaintRegularPolygon:
        beginShape();
        drawRegularPolygon();
        break;
    case kKvPaintPencil:
        m_state |= kKvEditToolActive;
        drawPencilLine();
        break;
    case kKvPaintPolygon:
        beginShape();
        drawShape(kKvPaintLine, false);
        // The polygon goes on between clicks, with no button held, so the pointer is grabbed for
        // the stack's window; endAction lets it go.
        if (g_screen != nullptr && image->getStack() != nullptr)
            g_screen->grabPointer(static_cast<KvStack *>(image->getStack())->getWindow());
        [[fallthrough]];
    case kKvPaintCurve: {
        // The points are shared by all images, so those of an earlier shape are freed before new
        // ones are allocated.
        KvPaintStateFreePoints();
        // Room for the first vertex and the closing one at least.
        uint32_t capacity = g_screen != nullptr ? g_screen->getMaxPoints() : 0;
        if (capacity < 2)
            capacity = 2;
        g_paintState.points = static_cast<KvPoint *>(std::malloc(sizeof(KvPoint) * capacity));
        if (g_paintState.points == nullptr)
            return;
        g_paintState.pointCapacity = capacity;
        g_paintState.points[0] = m_point;
        g_paintState.pointCount = 1;
        m_state |= kKvEditToolActive;
        break;
    }
    case kKvToolSelect:
        selectPress();
        break;
    default:
        break;
    }
}

void KvEditableImageRep::continueAction() {
    switch (m_tool) {
    case kKvPaintBrush:
    case kKvPaintEraser:
    case kKvPaintSpray:
        paintBrushStep(m_tool);
        // Freehand tools move the anchor along, so each step starts where the last one stopped.
        // The shape tools leave it at the press, from where the shape is drawn anew with every
        // move.
        m_anchor = m_point;
        break;
    case kKvPaintPencil:
        drawPencilLine();
        m_anchor = m_point;
        break;
    case kKvPaintLine:
        drawShape(m_tool, g_centered);
        break;
    case kKvPaintPolygon:
        drawShape(kKvPaintLine, false);
        break;
    case kKvPaintOval:
    case kKvPaintRectangle:
    case kKvPaintRoundRect:
        drawShape(m_tool, g_centered);
        break;
    case kKvPaintRegularPolygon:
        drawRegularPolygon();
        break;
    case kKvPaintCurve:
        curveStep();
        break;
    case kKvToolSelect:
        selectDrag();
        break;
    default:
        break;
    }
}

void KvEditableImageRep::endAction() {
    // Cleared before the closing steps, so the action no longer counts as active while they run.
    m_state &= ~uint32_t(kKvEditToolActive);
    switch (m_tool) {
    case kKvPaintBrush:
    case kKvPaintEraser:
    case kKvPaintSpray:
        // The mask serves one stroke; the next press makes its own through ensureMask.
        std::free(m_mask);
        m_mask = nullptr;
        break;
    case kKvPaintLine:
        if (!g_paintState.erase)
            drawShape(m_tool, g_centered);
        break;
    case kKvPaintOval:
    case kKvPaintRectangle:
    case kKvPaintRoundRect:
        drawShape(m_tool, g_centered);
        break;
    case kKvPaintRegularPolygon:
        drawRegularPolygon();
        break;
    case kKvPaintPolygon:
        // The rubber band to the pointer is no edge: the placed edges are
        // what the scratch copy holds.
        m_scratch.restore(m_bitmap, wholeBitmap());
        if (g_screen != nullptr)
            g_screen->ungrabPointer();
        finishPoints();
        break;
    case kKvPaintCurve:
        finishPoints();
        break;
    case kKvToolSelect:
        selectRelease();
        break;
    default:
        break;
    }
    // The preview's copy keeps its memory for the next shape.
    m_scratch.drop();
    // The steps left the transparency flags on the safe side; all they
    // changed since the press is in the undo copy's kept area.
    m_undo.updateFlags(m_bitmap);
}
