// A stack rendering its current card: for a rectangle into a drawing
// context, into a library context, and into its window's surface.
#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"
#include "engine/objects/card.h"
#include "engine/objects/stack.h"
#include "graphics/drawing/graphics_context.h"
#include "graphics/kv_g_region.h"

namespace {

constexpr KvInk kInkCopy = 3;
// Second state word: the stack draws nothing while it is set.
constexpr uint32_t kStackState2NoDrawing = 1u << 19;

// A view transform holds only a scale and an offset per axis, so the two cross terms of the matrix
// are zero.
KvGAffineTransform ToG(const KvViewTransform &t) {
    return KvGAffineTransform{float(t.sx), 0.0f, 0.0f, float(t.sy), float(t.tx), float(t.ty)};
}

// Converting a double outside the int16_t range is undefined, so the value is pinned first. The
// cast drops any fraction, which is why renderToSurface rounds beforehand.
int16_t Clamp16(double value) { return int16_t(std::clamp(value, -32768.0, 32767.0)); }

KvGRectangle ToGRect(const KvRectangle &r) { return KvGRectangle{float(r.x), float(r.y), float(r.width), float(r.height)}; }

} // namespace

void KvStack::render(KvDrawingContext *context, const KvRectangle &rectangle) {
    // Ink and opacity are set afresh so that the card does not inherit what the context last used.
    // Without a current card nothing is drawn.
    context->setInk(kInkCopy);
    context->setOpacity(255);
    KvObject *card = getCurrentCard();
    if (card != nullptr && card->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(card)->draw(context, rectangle);
}

void KvStack::renderIntoGContext(KvGContextRef context, const KvRectangle &rectangle) {
    KvGContextSave(context);
    KvGContextTranslateCTM(context, 0.0f, -float(m_scrollOffset));
    KvRectangle mapped = KvRectangleOffset(rectangle, 0, -m_scrollOffset);
    {
        // The inner scope ends the drawing wrapper before the library context under it is
        // restored.
        KvGraphicsContext drawing(context);
        render(&drawing, mapped);
    }
    KvGContextRestore(context);
}

void KvStack::renderToSurface(KvStackSurface *surface, KvGRegionRef region) {
    if (surface == nullptr || region == nullptr || KvGRegionIsEmpty(region) ||
        (m_state2 & kStackState2NoDrawing) != 0)
        return;
    // A cache that cannot draw the frame leaves the card to draw itself.
    if (m_view.tileCache != nullptr && renderTileCacheToSurface(surface, region))
        return;
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    KvGContextRef context = nullptr;
    if (!surface->lockGraphics(bounds, context))
        return;
    // A scale of zero or below counts as 1, which also keeps the divisions below defined.
    float scale = m_view.pixelScale > 0.0f ? m_view.pixelScale : 1.0f;
    KvGContextSave(context);
    KvGContextScaleCTM(context, scale, scale);
    // The locked pixels in window units, then in stack units.
    double left = std::floor(bounds.x / double(scale));
    double top = std::floor(bounds.y / double(scale));
    // Near edges round down and far edges up, so partly covered units are included: at scale 2,
    // pixels 3 to 8 become units 1 to 4, a width of 3.
    double right = std::ceil((double(bounds.x) + bounds.width) / scale);
    double bottom = std::ceil((double(bounds.y) + bounds.height) / scale);
    KvRectangle windowArea = {Clamp16(left), Clamp16(top), uint16_t(std::clamp(right - left, 0.0, 65535.0)),
                              uint16_t(std::clamp(bottom - top, 0.0, 65535.0))};
    renderView(context, windowArea);
    KvGContextRestore(context);
    surface->unlockGraphics(bounds, context);
}

void KvStack::renderView(KvGContextRef context, const KvRectangle &windowArea) {
    if ((m_state2 & kStackState2NoDrawing) != 0)
        return;
    KvViewTransform view = getViewTransform();
    KvGContextSave(context);
    if (isEffectivelyFullscreen()) {
        // What the stack leaves of the screen is black.
        KvRectangle shown = KvViewTransformRectEnclosing(m_view.transform, m_view.stackVisibleRect);
        KvRectangle window = {0, 0, m_view.windowRect.width, m_view.windowRect.height};
        // The black has to go down before the clip below, which would cut it off outside the shown
        // area. It covers only the part of the window being redrawn.
        if (!KvRectangleContainsRect(window, shown)) {
            KvGContextSetFillRGBAColor(context, 0.0f, 0.0f, 0.0f, 1.0f);
            KvGContextAddRectangle(context, ToGRect(KvRectangleIntersect(window, windowArea)));
            KvGContextFill(context);
        }
        // The clip comes before the view transform is applied because the shown rectangle is in
        // window units.
        KvGContextClipToRect(context, ToGRect(shown));
    }
    KvGContextConcatCTM(context, ToG(view));
    // The card draws in stack units, so the window area is taken back through the inverse
    // transform.
    KvRectangle stackArea = KvViewTransformRectEnclosing(KvViewTransformInvert(view), windowArea);
    {
        KvGraphicsContext drawing(context);
        render(&drawing, stackArea);
    }
    KvGContextRestore(context);
}
