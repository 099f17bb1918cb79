// The magnifier and the colour palette: records, drawing and the mouse.
#include "engine/objects/controls/magnifier.h"

#include <algorithm>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/drawing_context.h"

namespace {

// Either bit is enough: the palette's mouseMove() leaves the move to KvControl while one of them
// is set.
constexpr uint32_t kStateMoveOrResize = kKvControlStateMoving | kKvControlStateResizing;

// The right and bottom edges are outside: with x 10 and width 5, the columns 10 to 14 are inside
// and 15 is not. The sums are 32 bits wide, so 32000 + 2000 does not wrap.
bool Inside(const KvRectangle &rect, int32_t x, int32_t y) {
    return x >= rect.x && y >= rect.y && x < int32_t(rect.x) + rect.width && y < int32_t(rect.y) + rect.height;
}

// The image is looked up through its handle at each use instead of being kept as a pointer. A null
// result means that nothing is magnified, and the callers test for it.
KvImage *MagnifiedImage() { return KvImageCast(KvObjectHandleGet(g_magnifiedImage)); }

} // namespace

// --- the magnifier ---------------------------------------------------------------

KvIoStatus KvMagnifier::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                             KvStackFileContext &context) {
    // The magnifier's record ends after the object record. Unlike the palette it writes no custom
    // properties, so its load() must not try to read them.
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagMagnifier, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    return status;
}

KvIoStatus KvMagnifier::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    return loadObjectRecord(handle, version, context);
}

// The magnifier opened last becomes the registered one. Clearing cursorSet makes the first mouse
// move choose the cursor afresh.
uint32_t KvMagnifier::open() {
    uint32_t count = KvControl::open();
    KvObjectHandleAssign(g_magnifier, this);
    cursorSet = 0;
    return count;
}

uint32_t KvMagnifier::close() {
    uint32_t count = KvControl::close();
    if (KvImage *image = MagnifiedImage())
        image->endMagnify(false);
    // If another magnifier has been opened since, the handle refers to that one and must be left
    // alone.
    if (KvObjectHandleGet(g_magnifier) == this)
        KvObjectHandleClear(g_magnifier);
    return count;
}

// The magnified image's paint tools take the mouse; with nothing magnified
// nothing does.
bool KvMagnifier::mouseMove(int32_t x, int32_t y) {
    KvImage *image = MagnifiedImage();
    if (image == nullptr)
        return false;
    setLastMouse(int16_t(x), int16_t(y));
    // This runs once for each time the mouse enters. When the image lives in another stack, that
    // stack's cursor is copied to the magnifier's stack. cursorSet becomes 1 even if nothing was
    // copied, so later moves skip the check.
    if (cursorSet == 0) {
        KvObject *own = getStack(), *other = image->getStack();
        if (own != nullptr && other != nullptr && own != other)
            static_cast<KvStack *>(own)->setCursor(static_cast<KvStack *>(other)->getCursor(), true);
        cursorSet = 1;
    }
    return image->magnifierMouseMove(x, y);
}

// Resetting the mark lets the next entry pick up a cursor that has changed in the meantime.
void KvMagnifier::mouseLeave() {
    cursorSet = 0;
    KvControl::mouseLeave();
}

// As in the three handlers below, the image's answer is passed on as it is, and without an image
// the result is false.
bool KvMagnifier::mouseDown(uint32_t button) {
    KvImage *image = MagnifiedImage();
    return image != nullptr && image->magnifierMouseDown(button);
}
bool KvMagnifier::mouseUp(uint32_t button, bool) {
    KvImage *image = MagnifiedImage();
    return image != nullptr && image->magnifierMouseUp(button);
}
bool KvMagnifier::mouseDoubleDown(uint32_t button) {
    KvImage *image = MagnifiedImage();
    return image != nullptr && image->magnifierDoubleDown(button);
}
bool KvMagnifier::mouseDoubleUp(uint32_t button) {
    KvImage *image = MagnifiedImage();
    return image != nullptr && image->magnifierDoubleUp(button);
}

// With nothing magnified there is nothing to draw.
void KvMagnifier::draw(KvDrawingContext *context, const KvRectangle &dirty, bool, bool) {
    if (KvImage *image = MagnifiedImage())
        image->drawMagnified(context, dirty);
}

// Returns null when memory runs out. finishCreation() runs only when place is set; otherwise the
// caller gets a copy that has not been through it.
KvControl *KvMagnifier::clone(bool place, uint32_t placement, bool invisible) {
    KvMagnifier *copy = new (std::nothrow) KvMagnifier(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

// --- the colour palette ---------------------------------------------------------

void KvColorPalette::GridForDepth(uint16_t depth, uint32_t &r_rows, uint32_t &r_columns) {
    // For the depths 1, 2, 4 and 6 the cells number two to the power of the depth: 2, 4, 16 and
    // 64. Other depths, including the 0 passed when there is no screen, get 256 cells.
    switch (depth) {
    case 1: r_rows = 1, r_columns = 2; break;
    case 2: r_rows = 2, r_columns = 2; break;
    case 4: r_rows = 4, r_columns = 4; break;
    case 6: r_rows = 8, r_columns = 8; break;
    default: r_rows = 16, r_columns = 16; break;
    }
}

// The shift keeps the high byte of each component, so 0xABCD becomes 0xAB. The top byte is set in
// each result, so no entry packs to 0 and selectedColor can use 0 for nothing picked. Without a
// screen the result is black, 0xFF000000.
uint32_t KvColorPalette::PackedEntry(uint32_t index) {
    KvColor color{0, 0, 0};
    if (g_screen != nullptr)
        g_screen->getPaletteColor(index, color);
    return 0xFF000000u | uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 | (color.blue >> 8);
}

KvIoStatus KvColorPalette::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                                KvStackFileContext &context) {
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagColorPalette, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

// The custom properties follow the object record, as in save(). The selected colour is not part of
// the record.
KvIoStatus KvColorPalette::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    return loadCustomProperties(handle, version, context);
}

void KvColorPalette::draw(KvDrawingContext *context, const KvRectangle &, bool, bool) {
    uint32_t rows, columns;
    GridForDepth(g_screen != nullptr ? g_screen->getDepth() : 0, rows, columns);
    int64_t border = m_borderWidth;
    int64_t left = int64_t(m_rect.x) + border, top = int64_t(m_rect.y) + border;
    // A border wider than half the palette would make the inner size negative: width 10 and border
    // 8 give -6, which is raised to 0.
    int64_t w = std::max<int64_t>(int64_t(m_rect.width) - 2 * border, 0);
    int64_t h = std::max<int64_t>(int64_t(m_rect.height) - 2 * border, 0);
    auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
    for (uint32_t i = 0; i < rows; i++) {
        for (uint32_t j = 0; j < columns; j++) {
            // Both edges are computed from the full width, so neighbours share an edge and the
            // rounding is spread over the row. With w 100 and 16 columns the edges fall at 0, 6,
            // 12, 18 and 25, leaving no strip at the end.
            int64_t x0 = left + w * j / columns, x1 = left + w * (j + 1) / columns;
            int64_t y0 = top + h * i / rows, y1 = top + h * (i + 1) / rows;
            KvRectangle cell{clamp16(x0), clamp16(y0), uint16_t(x1 - x0), uint16_t(y1 - y0)};
            uint32_t index = columns * i + j;
            KvColor color{0, 0, 0};
            if (g_screen != nullptr)
                g_screen->getPaletteColor(index, color);
            context->setForeground(color);
            context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
            context->fillRect(cell, false);
            // The comparison is by colour, not by cell, so if the palette holds the picked colour
            // twice, both cells are marked.
            if (selectedColor != 0 && PackedEntry(index) == selectedColor)
                draw3DBorder(context, cell, 2, m_borderWidth);
        }
    }
    // The frame is drawn after the cells so that they cannot cover it.
    if (getFlag(kKvObjectFlagShowBorder)) {
        if (getFlag(kKvObjectFlagThreeD))
            draw3DBorder(context, m_rect, 2, m_borderWidth);
        else
            drawBorder(context, m_rect, m_borderWidth);
    }
}

bool KvColorPalette::mouseMove(int32_t x, int32_t y) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    if ((m_state & kStateMoveOrResize) != 0)
        return KvControl::mouseMove(x, y);
    // The stored position is clamped to 16 bits, since a plain cast could wrap a far-off point
    // back into the palette. The inside test uses the full values.
    setLastMouse(int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX)),
                 int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX)));
    // Outside the rectangle the move is claimed only while a button is held, so a drag that leaves
    // the palette stays with it.
    if (!Inside(m_rect, x, y))
        return getStateFlag(kKvControlStatePressed);
    uint32_t tool = getEffectiveTool();
    return tool == kKvToolBrowse || tool == kKvToolPointer;
}

bool KvColorPalette::mouseDown(uint32_t button) {
    // A second press before the release is refused. The pressed bit is set for each accepted
    // press, whatever the tool, and mouseUp() clears it.
    if (getStateFlag(kKvControlStatePressed))
        return false;
    m_state |= kKvControlStatePressed;
    if (button != 1) {
        KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolPointer) {
        sendMouseDown(true);
        return true;
    }
    if (tool != kKvToolBrowse)
        return false;
    uint32_t rows, columns;
    GridForDepth(g_screen != nullptr ? g_screen->getDepth() : 0, rows, columns);
    // A palette 0 wide or high (a handler may make it so) has no cell to pick.
    int64_t dy = int64_t(getLastMouseY()) - m_rect.y, dx = int64_t(getLastMouseX()) - m_rect.x;
    if (m_rect.width != 0 && m_rect.height != 0 && dx >= 0 && dy >= 0 && dx < m_rect.width && dy < m_rect.height) {
        // The row is rounded down before it is multiplied by the columns. In a 160 by 160 palette
        // of 16 by 16 cells, dx 25 and dy 40 give row 4 and column 2, so index 66. The bounds test
        // above keeps the index within the grid.
        int64_t index = (dy * rows / m_rect.height) * columns + dx * columns / m_rect.width;
        selectedColor = PackedEntry(uint32_t(index));
        redrawAll();
    }
    // The message goes out after the pick is stored, so a handler already finds the new colour. It
    // is also sent when no cell was hit.
    KvObject::messageWithInteger(this, g_mouseDownName, 1);
    return true;
}

// A release without a recorded press is not handled. The pressed bit is cleared before any message
// is sent, so a handler runs with the press already over.
bool KvColorPalette::mouseUp(uint32_t button, bool releasedElsewhere) {
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    m_state &= ~uint32_t(kKvControlStatePressed);
    if (button != 1) {
        KvObject::messageWithInteger(this, g_mouseUpName, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse) {
        KvObject::messageWithInteger(this, g_mouseUpName, 1);
        return true;
    }
    if (tool == kKvToolPointer) {
        endDrag(true, releasedElsewhere);
        return true;
    }
    return false;
}

KvControl *KvColorPalette::clone(bool place, uint32_t placement, bool invisible) {
    KvColorPalette *copy = new (std::nothrow) KvColorPalette(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}
