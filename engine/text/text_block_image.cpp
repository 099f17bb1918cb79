// Runs whose image source names an image object: the source resolved while
// the run is open, the picture standing in for the run's text in layout,
// drawing and hit testing. A source that names nothing leaves the text.
#include "engine/text/text_block.h"

#include <algorithm>

#include "engine/media/image.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// An image id is a whole number that fits an id.
bool SourceAsImageId(KvStringRef source, uint32_t &r_id) {
    uint32_t length = KvStringGetLength(source);
    if (length == 0 || length > 10)
        return false;
    uint64_t id = 0;
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar unit = KvStringGetCharAtIndex(source, i);
        if (unit < '0' || unit > '9')
            return false;
        id = id * 10 + uint64_t(unit - '0');
    }
    if (id > UINT32_MAX)
        return false;
    r_id = uint32_t(id);
    return true;
}

} // namespace

KvImage *KvBlock::getShownImage() const {
    if (!hasImageSource() || m_attributes == nullptr)
        return nullptr;
    return KvImageCast(m_attributes->image);
}

void KvBlock::resolveImage() {
    if (!hasImageSource() || m_attributes == nullptr || m_attributes->image != nullptr || m_paragraph == nullptr)
        return;
    // Only a field hears of the image going away, so only a field's text
    // may hold one.
    KvObject *owner = m_paragraph->getParent();
    KvStringRef source = m_attributes->imageSource;
    if (owner == nullptr || owner->getType() != kKvObjectTypeField || source == nullptr)
        return;
    KvObject *found = nullptr;
    uint32_t id = 0;
    if (SourceAsImageId(source, id)) {
        found = owner->resolveImage(id);
    } else {
        KvAutoName name;
        if (KvNameCreate(source, name.OutRef()))
            found = owner->resolveImageByName(name);
    }
    KvImage *image = KvImageCast(found);
    if (image == nullptr)
        return;
    image->openImage();
    // The owner hears of new pictures and of the image going away.
    image->addUser(owner);
    m_attributes->image = image;
    m_width = 0;
}

void KvBlock::releaseImage() {
    if (m_attributes == nullptr || m_attributes->image == nullptr)
        return;
    KvImage *image = KvImageCast(m_attributes->image);
    m_attributes->image = nullptr;
    m_width = 0;
    if (image != nullptr)
        image->closeImage();
}

bool KvBlock::getImageSize(float &r_width, float &r_height) const {
    KvImage *image = getShownImage();
    if (image == nullptr)
        return false;
    KvRectangle rect = image->getRect();
    r_width = float(rect.width);
    r_height = float(rect.height);
    return true;
}

bool KvBlock::drawImage(KvDrawingContext *context, float x, int32_t baseline) {
    KvImage *image = getShownImage();
    if (image == nullptr)
        return false;
    KvRectangle rect = image->getRect();
    int32_t width = rect.width;
    int32_t height = rect.height;
    int32_t cx = int32_t(x) + width / 2;
    int32_t cy = baseline - height / 2;
    m_attributes->imageX = int16_t(std::clamp(cx, -32768, 32767));
    m_attributes->imageY = int16_t(std::clamp(cy, -32768, 32767));
    image->drawCentered(context, cx, cy, false);
    return true;
}
