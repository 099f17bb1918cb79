// A field's fill patterns scroll with its text rather than staying fixed to
// the card, so the origin follows the scroll offsets.
#include <cstdlib>

#include "engine/text/field.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/pattern.h"

namespace {

// Keeps the sign of the difference, its magnitude below the size.
int16_t Reduce(int64_t difference, uint32_t size) {
    int64_t magnitude = std::llabs(difference) % int64_t(size);
    return int16_t(difference < 0 ? -magnitude : magnitude);
}

} // namespace

void KvField::adjustPatternOrigin(KvDrawingContext *context, uint16_t slot, int32_t offset) {
    uint16_t index = 0;
    if (!getPatternIndex(slot, index))
        return;
    uint16_t style = 0;
    KvPattern *pattern = nullptr;
    int16_t x = 0, y = 0;
    context->getFillStyle(style, pattern, x, y);
    uint32_t width = 0, height = 0;
    // A tile with no extent cannot be reduced by: leave the origin.
    if (!KvPatternGetSize(pattern, width, height) || width == 0 || height == 0)
        return;
    int64_t dx = int64_t(x) - m_hScroll;
    int64_t dy = int64_t(y) - m_vScroll + offset;
    context->setFillStyle(style, pattern, Reduce(dx, width), Reduce(dy, height));
}
