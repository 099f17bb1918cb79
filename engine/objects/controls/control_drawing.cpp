// Drawing one control into a context for a dirty rectangle.
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/controls/control.h"
#include "engine/drawing/drawing_context.h"

namespace {

constexpr KvInk kInkCopy = 3;

// Both sizes are unsigned, so zero in either one is the only empty case to test.
bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

} // namespace

void KvControl::redrawInto(KvDrawingContext *context, const KvRectangle &dirty) {
    if (m_openCount == 0 || (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles()))
        return;
    KvRectangle area = KvRectangleIntersect(dirty, getVisibleRect());
    if (hasLayerClipRect())
        area = KvRectangleIntersect(area, m_layerClipRect);
    // This return comes before save(), so the save and restore below stay paired.
    if (IsEmpty(area))
        return;
    context->save();
    context->setOpacity(255);
    context->setInk(kInkCopy);
    context->clipToRect(area);
    // The drawing code gets the narrowed area, not the caller's dirty rectangle.
    draw(context, area, false, false);
    context->restore();
}
