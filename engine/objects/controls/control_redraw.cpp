// Redraw requests of controls: a change marks the area the control covered
// and covers now dirty in its stack's window, and in the tile-cache layer
// that holds it when the stack draws through a cache; the update step
// paints it.
#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_tile_cache.h"

namespace {

bool SameRect(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

// Effects can paint outside the control, so the marked area has to take them in; without effects
// the rectangle passes unchanged.
KvRectangle Grown(KvObject *object, const KvRectangle &rect) {
    KvBitmapEffects *effects = object->getBitmapEffects();
    return effects != nullptr ? effects->growRect(rect) : rect;
}

// Null when the owners don't lead to a stack. The type is tested before the cast, so callers need
// only a null check.
KvStack *StackOf(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// A stack rectangle in device pixels, edges rounded outwards.
KvGIntegerRectangle DeviceArea(const KvViewTransform &transform, const KvRectangle &rect) {
    // Rounding outwards keeps partly covered pixels inside the area. With sx 1.5, tx 0, x 3 and
    // width 5, left is floor(4.5) = 4 and right is ceil(12) = 12, so 8 pixels are marked.
    double left = std::floor(transform.sx * rect.x + transform.tx);
    double top = std::floor(transform.sy * rect.y + transform.ty);
    double right = std::ceil(transform.sx * (double(rect.x) + rect.width) + transform.tx);
    double bottom = std::ceil(transform.sy * (double(rect.y) + rect.height) + transform.ty);
    // The edges are clamped while still doubles, since converting a double outside the integer's
    // range is undefined in C++.
    return KvGIntegerRectangleMake(int32_t(std::clamp(left, -2147483648.0, 2147483647.0)),
                                   int32_t(std::clamp(top, -2147483648.0, 2147483647.0)),
                                   uint32_t(std::clamp(right - left, 0.0, 2147483647.0)),
                                   uint32_t(std::clamp(bottom - top, 0.0, 2147483647.0)));
}

// A stack rectangle in the device pixels of a sprite's own content.
KvGIntegerRectangle SpriteArea(KvStack *stack, KvControl *sprite, const KvRectangle &rect) {
    KvViewTransform device = stack->getDeviceTransform();
    KvRectangle origin = sprite->getSpriteOrigin();
    // The translation is left out because a sprite's content is measured from its own origin,
    // wherever the sprite stands. With origin x 100, rect x 110 and sx 2, the area starts at 20.
    return DeviceArea(KvViewTransform{device.sx, device.sy, 0.0, 0.0}, KvRectangleOffset(rect, -origin.x, -origin.y));
}

} // namespace

void KvControl::redrawAll() {
    if (m_openCount == 0 || !isVisible(true))
        return;
    // A scrolling group's layer is its whole content.
    redrawLayerRect(getSpriteOrigin(), true);
}

void KvControl::redrawRect(const KvRectangle &rectangle) {
    if (m_openCount == 0 || !isVisible(true))
        return;
    // Grown first, since the walk in redrawLayerRect adds the effects of owners but not those of
    // this control.
    redrawLayerRect(Grown(this, rectangle), true);
}

// Climbs from the control towards the card, narrowing rect on the way, then marks the cache layer
// it stopped at and last the window. With markWindow false only the cache is updated.
void KvControl::redrawLayerRect(const KvRectangle &rectangle, bool markWindow) {
    KvRectangle rect = rectangle;
    KvObject *current = this;
    KvStack *stack = StackOf(this);
    KvTileCacheRef cache = stack != nullptr ? stack->getTileCache() : nullptr;
    // Up to the card, or to the first control holding a layer, cut to every
    // group on the way; a control whose owners end at a stack is on no card
    // and shows nowhere.
    for (uint32_t depth = 0; depth < 256; depth++) {
        // With a cache the climb ends at the nearest control holding a layer, which may be this
        // one. Without a cache it goes on to the card.
        if (cache != nullptr && static_cast<KvControl *>(current)->getLayerId() != 0)
            break;
        KvObject *owner = current->getOwner();
        if (owner == nullptr || owner->getType() == kKvObjectTypeStack)
            return;
        // current stays the control directly on the card and does not become the card itself, so
        // its layer can still be looked up below.
        if (owner->getType() == kKvObjectTypeCard)
            break;
        auto *group = static_cast<KvControl *>(owner);
        if (cache != nullptr && group->getLayerId() != 0 && group->getEffectiveLayerMode() == kKvLayerModeScrolling) {
            // The scrolling layer holds the whole content, the part scrolled
            // out of sight too; the window shows only its visible rect.
            current = owner;
            // The sprite gets the area before it is cut to the visible rect. Otherwise content
            // changed while scrolled out of sight would show stale pixels once scrolled in.
            KvTileCacheUpdateSprite(cache, group->getLayerId(), SpriteArea(stack, group, rect));
            rect = KvRectangleIntersect(rect, group->getVisibleRect());
            // The layer is already marked; a null cache skips the second update after the loop,
            // while rect, now cut, still goes to the window.
            cache = nullptr;
            break;
        }
        // Cut first, grown second: a child can't paint outside its group, but the group's own
        // effects can reach past the group's rect. The other order would cut them off.
        rect = Grown(owner, KvRectangleIntersect(rect, owner->getRect()));
        current = owner;
    }
    if (cache != nullptr && current != nullptr && current->getType() != kKvObjectTypeCard) {
        auto *layered = static_cast<KvControl *>(current);
        if (layered->getLayerId() != 0) {
            KvViewTransform device = stack->getDeviceTransform();
            // A sprite takes its area in its own content's pixels, a scenery layer in the device
            // pixels of the window.
            if (layered->isSprite()) {
                KvTileCacheUpdateSprite(cache, layered->getLayerId(), SpriteArea(stack, layered, rect));
                if (layered->getEffectiveLayerMode() == kKvLayerModeScrolling)
                    rect = KvRectangleIntersect(rect, layered->getVisibleRect());
            } else {
                KvTileCacheUpdateSceneryLayer(cache, layered->getLayerId(), DeviceArea(device, rect));
            }
        }
    }
    if (!markWindow || stack == nullptr)
        return;
    KvObject *card = current;
    for (uint32_t depth = 0; card != nullptr && card->getType() != kKvObjectTypeCard && depth < 256; depth++)
        card = card->getOwner();
    // The window shows only the current card, so a change on another card leaves it alone. The
    // cache update above doesn't depend on this test.
    if (card != nullptr && stack->getCurrentCard() == card)
        stack->dirtyRect(rect);
}

// Call it after the change, with the visible rect from before it: the new rect is read from the
// control's present state. reshape says the content needs repainting even if the area is the same.
void KvControl::redrawChangedRect(const KvRectangle &oldRect, bool reshape, bool markWindow) {
    // A hidden control covers nothing, so hiding marks only the old area.
    KvRectangle newRect = getFlag(kKvObjectFlagVisible) || stackShowsInvisibles() ? getVisibleRect()
                                                                                   : KvRectangle{0, 0, 0, 0};
    if (SameRect(oldRect, newRect)) {
        if (reshape)
            redrawLayerRect(newRect, markWindow);
        return;
    }
    KvStack *stack = StackOf(this);
    KvTileCacheRef cache = stack != nullptr ? stack->getTileCache() : nullptr;
    KvObject *owner = getOwner();
    // Only a control directly on the card or in a container-mode group takes the path that updates
    // its own layer. Others are painted into an owner's layer and go through redrawLayerRect.
    bool layered = owner != nullptr && (owner->getType() == kKvObjectTypeCard ||
                                        (owner->getType() == kKvObjectTypeGroup &&
                                         static_cast<KvControl *>(owner)->getEffectiveLayerMode() ==
                                             kKvLayerModeContainer));
    if (cache != nullptr && layered) {
        // The layer follows the control; only the window areas are marked.
        if (markWindow) {
            KvObject *card = owner;
            for (uint32_t depth = 0; card != nullptr && card->getType() != kKvObjectTypeCard && depth < 256; depth++)
                card = card->getOwner();
            if (card != nullptr && stack->getCurrentCard() == card) {
                stack->dirtyRect(oldRect);
                stack->dirtyRect(newRect);
            }
        }
        if (m_layerId != 0) {
            KvViewTransform device = stack->getDeviceTransform();
            // A scenery layer needs both areas, the one uncovered and the one now covered, even
            // for a plain move. A sprite's content is relative to its origin, so it is updated
            // only on reshape, and then as a whole, from 0,0.
            if (!isSprite())
                KvTileCacheReshapeSceneryLayer(cache, m_layerId, DeviceArea(device, oldRect),
                                               DeviceArea(device, newRect));
            else if (reshape) {
                KvRectangle origin = getSpriteOrigin();
                KvTileCacheUpdateSprite(cache, m_layerId,
                                        DeviceArea(KvViewTransform{device.sx, device.sy, 0.0, 0.0},
                                                   KvRectangle{0, 0, origin.width, origin.height}));
            }
        }
        return;
    }
    // Two separate requests, so a long move doesn't mark everything between the two places.
    if (!IsEmpty(oldRect))
        redrawLayerRect(oldRect, markWindow);
    if (!IsEmpty(newRect))
        redrawLayerRect(newRect, markWindow);
}

void KvControl::redrawHandles() {
    // The card draws the handles in its own layer, above every control.
    KvStack *stack = StackOf(this);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card != nullptr && card->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(card)->invalidateTileCacheRect(m_rect);
}

// Moves or resizes the control and marks both places. A closed or hidden control only takes the
// new rectangle.
void KvControl::setRectAndRedraw(const KvRectangle &rectangle, bool reshape) {
    if (m_openCount == 0 || !isVisible(true)) {
        applyRect(rectangle);
        return;
    }
    // A selected control's handles reach outside it.
    bool selected = getStateFlag(kKvObjectStateSelected);
    // redrawHandles works from m_rect, so it runs once before applyRect for the old handles and
    // once after for the new ones.
    if (selected)
        redrawHandles();
    // Must be read before applyRect, which replaces the rectangle it depends on.
    KvRectangle oldVisible = getVisibleRect();
    if (rectangle.width != m_rect.width || rectangle.height != m_rect.height)
        reshape = true;
    applyRect(rectangle);
    if (selected)
        redrawHandles();
    redrawChangedRect(oldVisible, reshape, true);
}

// Call it once the visible flag has changed. The owner's visibility is tested instead of the
// control's, because a control just hidden would fail its own test and never be erased.
void KvControl::visibilityChangedAndRedraw(const KvRectangle &oldVisibleRect) {
    KvObject *owner = getOwner();
    if (m_openCount == 0 || owner == nullptr || (!owner->isVisible(true) && !stackShowsInvisibles()))
        return;
    bool nowShown = getFlag(kKvObjectFlagVisible) || stackShowsInvisibles();
    // When shown, the old area counts as empty and only the new one is marked; when hidden, the
    // old area is what must be repainted.
    redrawChangedRect(nowShown ? KvRectangle{0, 0, 0, 0} : oldVisibleRect, false, true);
}
