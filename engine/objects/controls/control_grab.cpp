// grab: a pressed control follows the mouse, keeping the offset from its
// top-left corner to the point where it was pressed.
#include <algorithm>
#include <cstdint>

#include "engine/objects/controls/control.h"
#include "engine/script/core/predefined_names.h"

int16_t g_dragOffsetX = 0;
int16_t g_dragOffsetY = 0;

bool KvControl::grab() {
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    changeState(kKvControlStateGrabbed, kKvControlStateGrabbed);
    g_dragOffsetX = int16_t(std::clamp<int32_t>(m_lastMouseX - m_rect.x, INT16_MIN, INT16_MAX));
    g_dragOffsetY = int16_t(std::clamp<int32_t>(m_lastMouseY - m_rect.y, INT16_MIN, INT16_MAX));
    return true;
}

void KvControl::followGrab(int32_t x, int32_t y) {
    KvRectangle moved = m_rect;
    moved.x = int16_t(x - g_dragOffsetX);
    moved.y = int16_t(y - g_dragOffsetY);
    if (moved.x != m_rect.x || moved.y != m_rect.y)
        setRectAndRedraw(moved, false);
    KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
}
