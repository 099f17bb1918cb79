// The image under the pointer and image tools: presses start the control's
// edit-mode drag; a resize begun with Control held crops or extends the
// picture to the new size at the release instead of scaling it, keeping
// the side opposite the edges dragged.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/media/image_pixels.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"

namespace {

constexpr uint16_t kModifierControl = 0x2;

// The one resize in progress that crops: the image and its size at the
// press. Only compared, never followed: every press sets it afresh.
const KvImage *s_cropping = nullptr;
uint16_t s_savedWidth = 0, s_savedHeight = 0;

} // namespace

bool KvImage::pointerMouseDown(uint32_t button) {
    if (button != 1) {
        KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
        return true;
    }
    endMagnify(true);
    commitEditing();
    m_state |= kKvControlStatePressed;
    KvAutoObjectHandle self(this);
    sendMouseDown(true);
    if (!self.isValid())
        return true;
    s_cropping = nullptr;
    if (getStateFlag(kKvControlStateResizing) && (g_lastModifiers & kModifierControl) != 0) {
        s_cropping = this;
        s_savedWidth = m_rect.width;
        s_savedHeight = m_rect.height;
    }
    return true;
}

bool KvImage::pointerMouseUp(uint32_t button, bool releasedOutside) {
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    m_state &= ~uint32_t(kKvControlStatePressed);
    if (button != 1) {
        KvObject::messageWithInteger(this, releasedOutside ? g_mouseReleaseName : g_mouseUpName, int32_t(button));
        return true;
    }
    bool cropping = s_cropping == this;
    s_cropping = nullptr;
    if (cropping && (m_rect.width != s_savedWidth || m_rect.height != s_savedHeight))
        cropToSavedSize(s_savedWidth, s_savedHeight);
    endDrag(true, releasedOutside);
    return true;
}

bool KvImage::cropToSavedSize(uint16_t savedWidth, uint16_t savedHeight) {
    if (getFlag(kKvImageFlagDrawing) || getFlag(kKvImageFlagFileName) || m_rep == nullptr)
        return false;
    uint16_t width = std::max<uint16_t>(m_rect.width, 1), height = std::max<uint16_t>(m_rect.height, 1);
    // Dragging the left or top edge keeps the right or bottom of the picture.
    bool fromLeft = getStateFlag(kKvControlStateResizeLeft), fromTop = getStateFlag(kKvControlStateResizeTop);
    int32_t sx = fromLeft ? std::max(0, savedWidth - width) : 0;
    int32_t sy = fromTop ? std::max(0, savedHeight - height) : 0;
    int32_t dx = fromLeft ? std::max(0, width - savedWidth) : 0;
    int32_t dy = fromTop ? std::max(0, height - savedHeight) : 0;
    KvImageBitmap *fresh = nullptr;
    if (!KvImageBitmapCreate(width, height, fresh))
        return false;
    KvImageBitmapClear(fresh);
    KvImageBitmap *old = nullptr;
    KvPoint size{int16_t(std::min<uint16_t>(savedWidth, 32767)), int16_t(std::min<uint16_t>(savedHeight, 32767))};
    if (lockBitmap(false, false, &size, old)) {
        int32_t w = std::min(int32_t(old->width) - sx, int32_t(width) - dx);
        int32_t h = std::min(int32_t(old->height) - sy, int32_t(height) - dy);
        if (w > 0 && h > 0)
            KvImageBitmapBlit(old, fresh, sx, sy, dx, dy, w, h);
        unlockBitmap(old);
    }
    KvImageBitmapCheckTransparency(fresh);
    bool done = setBitmap(fresh, false);
    KvImageBitmapFree(fresh);
    if (!done)
        return false;
    // A hot spot at the centre stays at the centre.
    if (m_hotX == savedWidth / 2)
        m_hotX = int16_t(width / 2);
    if (m_hotY == savedHeight / 2)
        m_hotY = int16_t(height / 2);
    updateTransform();
    redrawAll();
    return true;
}
