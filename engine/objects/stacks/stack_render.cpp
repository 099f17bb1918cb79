// A stack rendering its current card: for a rectangle into a drawing
// context, into a library context, and into its window's surface.
#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_region.h"

namespace {

constexpr KvInk kInkCopy = 3;
constexpr int32_t kMenuBandHeight = 16;
// The look whose menus have a flat one-pixel frame.
constexpr uint32_t kLookFamilyFlatMenus = 6;
// Second state word: the stack draws nothing while it is set.
constexpr uint32_t kStackState2NoDrawing = 1u << 19;

// Carries over only scale and offset; the two middle terms are zero, so a view transform cannot
// rotate or skew.
KvGAffineTransform ToG(const KvViewTransform &t) {
    return KvGAffineTransform{float(t.sx), 0.0f, 0.0f, float(t.sy), float(t.tx), float(t.ty)};
}

// Clamping comes before the cast, because converting a double outside the range of int16_t is
// undefined in C++. 40000 becomes 32767.
int16_t Clamp16(double value) { return int16_t(std::clamp(value, -32768.0, 32767.0)); }

// Negative sizes become 0, so callers can subtract frame widths freely: a width of 3 less 4 gives
// an empty rectangle and not one of 65535.
KvRectangle Rect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return KvRectangle{Clamp16(x), Clamp16(y), uint16_t(std::clamp(width, 0, 65535)), uint16_t(std::clamp(height, 0, 65535))};
}

KvPoint P(int32_t x, int32_t y) { return KvPoint{Clamp16(x), Clamp16(y)}; }

KvGRectangle ToGRect(const KvRectangle &r) { return KvGRectangle{float(r.x), float(r.y), float(r.width), float(r.height)}; }

} // namespace

// Draws the menu frame first, which cuts the area down to the part between the scroll bands, and
// then lets the card draw in what is left. If nothing is left the card is not called.
void KvStack::render(KvDrawingContext *context, const KvRectangle &rectangle) {
    context->setInk(kInkCopy);
    context->setOpacity(255);
    KvRectangle area = rectangle;
    // A menu shorter than its items, or scrolled, shows its scroll bands.
    if (m_menuFullHeight != 0 && (m_rect.height < m_menuFullHeight || m_scrollOffset != 0))
        drawMenuFrame(context, area);
    KvObject *card = getCurrentCard();
    if (card != nullptr && card->getType() == kKvObjectTypeCard && area.width != 0 && area.height != 0)
        static_cast<KvCard *>(card)->draw(context, area);
}

// Narrows x_rect to the part of the card that stays visible and draws the border and bands around
// it. With a null context it draws nothing and only works out the rectangle.
void KvStack::drawMenuFrame(KvDrawingContext *context, KvRectangle &x_rect) {
    int32_t width = m_rect.width, height = m_rect.height;
    bool flat = g_theme != nullptr && g_theme->getLookAndFeel() == kLookFamilyFlatMenus;
    if (!flat) {
        if (context != nullptr)
            draw3DBorder(context, getCardRect(), 0, m_borderWidth);
        x_rect = KvRectangleIntersect(x_rect, Rect(2, 2, width - 2, height - 2));
    }
    // Each band: its place, the part of it the background fills inside the
    // frame, and the arrow's tip and base.
    auto band = [&](int32_t top, const KvRectangle &inner, int32_t tipY, int32_t baseY) {
        if (context == nullptr)
            return;
        // The plain fill is used when there is no theme or when the theme reports that it did not
        // draw the band.
        if (g_theme == nullptr || !g_theme->drawObjectBackground(context, 0, Rect(0, top, width, kMenuBandHeight), this)) {
            setDrawingForeground(context, kKvColorSlotBackground, false);
            context->fillRect(inner, false);
        }
        context->setForeground(context->getBlack());
        // With a width of 100 the top band gets the points (50,4), (55,9) and (45,9), an arrow
        // pointing up. At the bottom the tip has the larger y, so the arrow points down.
        KvPoint arrow[3] = {P(width / 2, tipY), P(width / 2 + 5, baseY), P(width / 2 - 5, baseY)};
        context->fillPolygon(arrow, 3);
    };
    if (m_scrollOffset < 0) {
        // An area from 0 to 100 becomes one from 16 to 100. If it ends inside the band, the result
        // is an empty rectangle at 16.
        int32_t bottom = int32_t(x_rect.y) + x_rect.height;
        x_rect = bottom <= kMenuBandHeight ? Rect(x_rect.x, kMenuBandHeight, x_rect.width, 0)
                                           : KvRectangleIntersect(x_rect, Rect(x_rect.x, kMenuBandHeight, x_rect.width,
                                                                               bottom - kMenuBandHeight));
        band(0, flat ? Rect(1, 1, width - 2, 14) : Rect(2, 2, width - 4, 14), 4, 9);
    }
    // True while items remain below the edge. With a height of 200 and 300 of items, an offset of
    // -50 gives 250 and shows the band; at -100 the sum is 200 and the band goes away.
    if (height < m_scrollOffset + int32_t(m_menuFullHeight)) {
        x_rect = KvRectangleIntersect(x_rect, Rect(x_rect.x, x_rect.y, x_rect.width,
                                                   std::max(0, height - kMenuBandHeight - x_rect.y)));
        band(height - kMenuBandHeight,
             flat ? Rect(1, height - 15, width - 2, 14) : Rect(2, height - kMenuBandHeight, width - 4, 14),
             height - 4, height - 9);
    }
}

void KvStack::renderIntoGContext(KvGContextRef context, const KvRectangle &rectangle) {
    KvGContextSave(context);
    KvGContextTranslateCTM(context, 0.0f, -float(m_scrollOffset));
    KvRectangle mapped = KvRectangleOffset(rectangle, 0, -m_scrollOffset);
    {
        // The inner block ends the life of this object before the state of the context it draws
        // into is restored.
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
    // Without a lock there is nothing to draw into and nothing to unlock. Once it succeeds, the
    // code below has no early return, so the unlock at the end is reached.
    if (!surface->lockGraphics(bounds, context))
        return;
    float scale = m_view.pixelScale > 0.0f ? m_view.pixelScale : 1.0f;
    KvGContextSave(context);
    KvGContextScaleCTM(context, scale, scale);
    // The locked pixels in window units, then in stack units.
    double left = std::floor(bounds.x / double(scale));
    double top = std::floor(bounds.y / double(scale));
    // Left and top round down while right and bottom round up, so partly covered units are drawn
    // too. At scale 1.5, pixels 10 to 30 give 6 to 20, a width of 14.
    double right = std::ceil((double(bounds.x) + bounds.width) / scale);
    double bottom = std::ceil((double(bounds.y) + bounds.height) / scale);
    KvRectangle windowArea = {Clamp16(left), Clamp16(top), uint16_t(std::clamp(right - left, 0.0, 65535.0)),
                              uint16_t(std::clamp(bottom - top, 0.0, 65535.0))};
    renderView(context, windowArea);
    KvGContextRestore(context);
    surface->unlockGraphics(bounds, context);
}

// Takes an area in window units and renders the matching part of the stack. The black surround and
// the clip are set up in window units, so they must come before the view transform is added to the
// context.
void KvStack::renderView(KvGContextRef context, const KvRectangle &windowArea) {
    if ((m_state2 & kStackState2NoDrawing) != 0)
        return;
    KvViewTransform view = getViewTransform();
    KvGContextSave(context);
    if (isEffectivelyFullscreen()) {
        // What the stack leaves of the screen is black.
        KvRectangle shown = KvViewTransformRectEnclosing(m_view.transform, m_view.stackVisibleRect);
        KvRectangle window = {0, 0, m_view.windowRect.width, m_view.windowRect.height};
        if (!KvRectangleContainsRect(window, shown)) {
            KvGContextSetFillRGBAColor(context, 0.0f, 0.0f, 0.0f, 1.0f);
            KvGContextAddRectangle(context, ToGRect(KvRectangleIntersect(window, windowArea)));
            KvGContextFill(context);
        }
        // Keeps the stack from drawing over the black area around it.
        KvGContextClipToRect(context, ToGRect(shown));
    }
    KvGContextConcatCTM(context, ToG(view));
    // The inverse view brings the window area into stack units. The enclosing rectangle is used so
    // that fractions at the edges are not lost.
    KvRectangle stackArea = KvViewTransformRectEnclosing(KvViewTransformInvert(view), windowArea);
    {
        KvGraphicsContext drawing(context);
        render(&drawing, stackArea);
    }
    KvGContextRestore(context);
}
