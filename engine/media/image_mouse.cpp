// The image's mouse under the paint tools: presses make the picture
// editable and go to the tool; the other tools keep the control's handling.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint16_t kModifierControl = 0x2;

bool Alive(KvAutoObjectHandle &held) { return held.isValid(); }

} // namespace

// Offers a move to its takers in order: a drag of the magnified area, then the editable rep, then
// the script as a message. The first one to take it ends the search.
bool KvImage::mouseMove(int32_t x, int32_t y) {
    uint32_t tool = getEffectiveTool();
    if (!KvToolIsPaintTool(tool) || getStateFlag(kKvObjectStateMenuShowing))
        return KvControl::mouseMove(x, y);
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    // Stored before anything can return, because mouseDown gets no position and works from the
    // last one.
    setLastMouse(int16_t(x), int16_t(y));
    if (dragMagnifiedArea(x, y))
        return true;
    KvAutoObjectHandle self(this);
    if (KvEditableImageRep *rep = KvImageEditableRep(this)) {
        KvImageRepRetain(rep);
        bool taken = rep->mouseMove(x, y);
        KvImageRepRelease(rep);
        if (taken)
            return true;
        // The tool may have led to the image being deleted, and the lines below read its members.
        if (!Alive(self))
            return false;
    }
    // An image that shows a file, or a pointer outside the image, sends no message; the move
    // counts as taken only while a button is held.
    if (!KvStringIsEmpty(m_fileName) || !KvRectangleContainsPoint(m_rect, x, y))
        return getStateFlag(kKvControlStatePressed);
    KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
    return true;
}

// True means the press is used up, even where nothing is painted. Tools that are neither paint
// tools, the image tool nor the pointer are refused with false.
bool KvImage::mouseDown(uint32_t button) {
    uint32_t tool = getEffectiveTool();
    if (!KvToolIsPaintTool(tool) && tool != kKvPaintImage && tool != kKvToolPointer)
        return false;
    if (getStateFlag(kKvControlStatePressed))
        return true;
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseDown(button);
    if (tool == kKvPaintImage || tool == kKvToolPointer)
        return pointerMouseDown(button);
    // Set before the buttons are told apart, so mouseUp finds a press to end for each of them.
    // Button 2 goes to the script and only 1 and 3 reach the tools.
    m_state |= kKvControlStatePressed;
    if (button == 2) {
        KvObject::messageWithInteger(this, g_mouseDownName, 2);
        return true;
    }
    if (button != 1 && button != 3)
        return true;
    // Tested before Control and the tools, so a press on the outline drags the area and never
    // paints beneath it.
    if (pressBesideMagnifiedArea(getLastMouseX(), getLastMouseY()))
        return true;
    // Control with a stamping tool or the pencil turns magnify mode over.
    bool stamping = tool == kKvPaintBrush || tool == kKvPaintEraser || tool == kKvPaintPencil || tool == kKvPaintSpray;
    if (stamping && (g_lastModifiers & kModifierControl) != 0) {
        if (isMagnified())
            endMagnify(true);
        else
            startMagnify(getLastMouseX() - m_rect.x, getLastMouseY() - m_rect.y);
        return true;
    }
    KvAutoObjectHandle self(this);
    KvEditableImageRep *rep = KvImageEditableRep(this);
    // A picture that is already editable gets the press first. Only if its rep declines, and the
    // image still exists, does the code below make the picture editable and press again.
    if (rep != nullptr) {
        KvImageRepRetain(rep);
        bool taken = rep->mouseDown(button);
        KvImageRepRelease(rep);
        if (taken || !Alive(self))
            return true;
    }
    if (!ensureEditable())
        return true;
    // Fetched again because ensureEditable may have put a new rep in place of the earlier one or
    // of none.
    rep = KvImageEditableRep(this);
    KvImageRepRetain(rep);
    // Gives the rep its position before the press, which carries only the button.
    rep->mouseMove(getLastMouseX(), getLastMouseY());
    rep->mouseDown(button);
    KvImageRepRelease(rep);
    return true;
}

bool KvImage::mouseUp(uint32_t button, bool releasedOutside) {
    uint32_t tool = getEffectiveTool();
    if ((tool == kKvPaintImage || tool == kKvToolPointer) && !getStateFlag(kKvObjectStateMenuShowing))
        return pointerMouseUp(button, releasedOutside);
    if (!KvToolIsPaintTool(tool))
        return KvControl::mouseUp(button, releasedOutside);
    // A release with no press recorded here is left alone, so the rep does not get the end of an
    // action that began elsewhere.
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    m_state &= ~uint32_t(kKvControlStatePressed);
    // The press that began this drag returned from mouseDown before reaching the rep, so the rep
    // is not told of the release either.
    if (getStateFlag(kKvImageStateDraggingMagnifiedArea)) {
        m_state &= ~uint32_t(kKvImageStateDraggingMagnifiedArea);
        return true;
    }
    if (KvEditableImageRep *rep = KvImageEditableRep(this)) {
        KvImageRepRetain(rep);
        rep->mouseUp(button);
        KvImageRepRelease(rep);
    }
    return true;
}

bool KvImage::mouseDoubleDown(uint32_t button) {
    // The editable rep is asked first whatever the tool is; the control's own handling follows
    // only when it declines or there is none.
    if (KvEditableImageRep *rep = KvImageEditableRep(this)) {
        KvImageRepRetain(rep);
        bool taken = rep->doubleDown(button);
        KvImageRepRelease(rep);
        if (taken)
            return true;
    }
    return KvControl::mouseDoubleDown(button);
}

bool KvImage::mouseDoubleUp(uint32_t button) {
    if (KvEditableImageRep *rep = KvImageEditableRep(this)) {
        KvImageRepRetain(rep);
        bool taken = rep->doubleUp(button);
        KvImageRepRelease(rep);
        if (taken)
            return true;
    }
    return KvControl::mouseDoubleUp(button);
}

void KvImage::endSelection() {
    if (KvEditableImageRep *rep = KvImageEditableRep(this))
        rep->endSelection();
}

// Does nothing for an image without an editable rep, so callers need not check first.
void KvImage::finishToolAction() {
    if (KvEditableImageRep *rep = KvImageEditableRep(this))
        rep->finishToolAction();
}
