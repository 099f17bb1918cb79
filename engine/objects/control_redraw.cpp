// Redraw requests of controls: a change marks the area the control covered
// and covers now dirty in its stack's window; the update step paints it.
#include "engine/core/geometry.h"
#include "engine/objects/bitmap_effects.h"
#include "engine/objects/card.h"
#include "engine/objects/control.h"
#include "engine/objects/stack.h"

namespace {

// Turns a change to a control into dirty rectangles on the stack that shows it. Requests for
// closed controls are dropped, because the open count is tested before anything is marked.
// Whatever the change, the area ends up in redrawLayerRect(), which walks up the owners and marks
// the stack only if the control's card is the current one. Moves and visibility changes compare
// the area before with the area after in redrawChangedRect().
bool SameRect(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

// Effects can paint outside the object's own rectangle, so the dirty area has to include them;
// without effects the rectangle comes back unchanged.
KvRectangle Grown(KvObject *object, const KvRectangle &rect) {
    KvBitmapEffects *effects = object->getBitmapEffects();
    return effects != nullptr ? effects->growRect(rect) : rect;
}

} // namespace

void KvControl::redrawAll() {
    if (m_openCount == 0 || !isVisible(true))
        return;
    redrawLayerRect(getVisibleRect(), true);
}

void KvControl::redrawRect(const KvRectangle &rectangle) {
    if (m_openCount == 0 || !isVisible(true))
        return;
    redrawLayerRect(Grown(this, rectangle), true);
}

void KvControl::redrawLayerRect(const KvRectangle &rectangle, bool markWindow) {
    KvRectangle rect = rectangle;
    KvObject *current = this;
    // Up to the card, cut to every group on the way; a control whose owners
    // end at a stack is on no card and shows nowhere.
    for (uint32_t depth = 0; depth < 256; depth++) {
        KvObject *owner = current->getOwner();
        if (owner == nullptr || owner->getType() == kKvObjectTypeStack)
            return;
        if (owner->getType() == kKvObjectTypeCard) {
            KvObject *stack = owner->getStack();
            // A card that is not current has nothing in the window, so its changes mark nothing.
            if (markWindow && stack != nullptr && stack->getType() == kKvObjectTypeStack &&
                stack->getCurrentCard() == owner)
                static_cast<KvStack *>(stack)->dirtyRect(rect);
            return;
        }
        // Cut first, then grow: a child spanning 0 to 100 in a group spanning 20 to 60 dirties 20
        // to 60, plus what the group's own effects add around it.
        rect = Grown(owner, KvRectangleIntersect(rect, owner->getRect()));
        current = owner;
    }
}

void KvControl::redrawChangedRect(const KvRectangle &oldRect, bool reshape, bool markWindow) {
    KvRectangle newRect = getFlag(kKvObjectFlagVisible) || stackShowsInvisibles() ? getVisibleRect()
                                                                                   : KvRectangle{0, 0, 0, 0};
    // Equal rectangles mean nothing moved, so only a reshape, where the content changes inside the
    // same area, needs paint.
    if (SameRect(oldRect, newRect)) {
        if (reshape)
            redrawLayerRect(newRect, markWindow);
        return;
    }
    if (!IsEmpty(oldRect))
        redrawLayerRect(oldRect, markWindow);
    if (!IsEmpty(newRect))
        redrawLayerRect(newRect, markWindow);
}

void KvControl::setRectAndRedraw(const KvRectangle &rectangle, bool reshape) {
    if (m_openCount == 0 || !isVisible(true)) {
        applyRect(rectangle);
        return;
    }
    // Must be read before applyRect(), which replaces the rectangle it is worked out from.
    KvRectangle oldVisible = getVisibleRect();
    if (rectangle.width != m_rect.width || rectangle.height != m_rect.height)
        reshape = true;
    applyRect(rectangle);
    redrawChangedRect(oldVisible, reshape, true);
}

void KvControl::visibilityChangedAndRedraw(const KvRectangle &oldVisibleRect) {
    KvObject *owner = getOwner();
    if (m_openCount == 0 || owner == nullptr || (!owner->isVisible(true) && !stackShowsInvisibles()))
        return;
    // Runs after the flag has changed. When shown, the old area counts as empty and only the new
    // one is marked; when hidden, redrawChangedRect() finds the new area empty and marks the old
    // one.
    bool nowShown = getFlag(kKvObjectFlagVisible) || stackShowsInvisibles();
    redrawChangedRect(nowShown ? KvRectangle{0, 0, 0, 0} : oldVisibleRect, false, true);
}
