// A shaped stack window: the mask built from the windowShape image, kept
// by the stack and handed to the window.
#include <cmath>

#include "engine/media/image.h"
#include "engine/objects/stacks/stack.h"

bool KvStack::isWindowShaped() const {
    // A plain-number decorations word names no bit.
    return m_windowShape != 0 && (m_flags & kKvStackFlagDecorationsGiven) != 0 &&
           (m_decorations & 0x8020) == 0x20;
}

void KvStack::loadWindowShape() {
    if (m_windowShape == 0)
        return;
    releaseWindowShape();
    KvObject *found = resolveImage(m_windowShape);
    if (found == nullptr)
        return;
    KvImage *image = static_cast<KvImage *>(found);
    // The shape's picture stays decoded while the stack uses it.
    image->setFlags(kKvImageFlagAlwaysBuffer, kKvImageFlagAlwaysBuffer);
    KvRectangle rect = image->getRect();
    double scale = double(m_view.pixelScale) * m_view.contentScale;
    KvPoint size{int16_t(std::fmin(std::ceil(rect.width * scale), 32767.0)),
                 int16_t(std::fmin(std::ceil(rect.height * scale), 32767.0))};
    KvImageWindowShape *record = nullptr;
    image->openImage();
    bool made = size.x > 0 && size.y > 0 && image->makeWindowShape(size, record);
    image->closeImage();
    if (made && record != nullptr)
        setWindowShapeRecord(record);
}

void KvStack::setWindowShapeRecord(KvImageWindowShape *record) {
    releaseWindowShape();
    m_windowShapeRecord = record;
    if (m_window != 0 && g_stackWindowPlatform != nullptr)
        g_stackWindowPlatform->applyWindowShape(this, m_window, record);
    dirtyAll();
}

void KvStack::releaseWindowShape() {
    if (m_windowShapeRecord == nullptr)
        return;
    KvImageWindowShapeFree(m_windowShapeRecord);
    m_windowShapeRecord = nullptr;
    if (m_window != 0 && g_stackWindowPlatform != nullptr)
        g_stackWindowPlatform->applyWindowShape(this, m_window, nullptr);
}
