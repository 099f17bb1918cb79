// A group's geometry: the content bounds of its children, its own rectangle
// around them (or a fixed one with scrolled content), scrolling, the
// embedded scrollbars' places and what setting its rectangle does.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/font_text.h"
#include "graphics/kv_tile_cache.h"

namespace {

// Keeps a group's rectangle, its content bounds and its children's rectangles in step. Scrolling
// moves the children themselves: child rectangles are stored with the scroll applied, and the
// content bounds shift by the same amount. computeBounds measures the visible children, then
// either keeps the rectangle and settles the content inside it, or fits the rectangle to the
// content and zeroes the offsets. setRect goes the other way, from a given rectangle to the
// children and offsets. Sums are done in 64 bits and clamped when stored in the 16-bit rectangles.
constexpr uint32_t kPropertyLocation = 259;

bool SameRectangle(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Saturates instead of wrapping, so 40000 becomes 32767.
int16_t Clamp16(int64_t value) { return int16_t(std::min<int64_t>(INT16_MAX, std::max<int64_t>(INT16_MIN, value))); }
// A negative size becomes 0 and 70000 becomes 65535, so callers may subtract bars and borders
// without checking first.
uint16_t ClampSize(int64_t value) { return uint16_t(std::min<int64_t>(UINT16_MAX, std::max<int64_t>(0, value))); }

KvRectangle MakeRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{Clamp16(x), Clamp16(y), ClampSize(width), ClampSize(height)};
}

// Clamping loses distance: x 32760 moved by 20 stops at 32767, and moving it back by 20 gives
// 32747. scroll limits its offset for this reason.
KvRectangle Moved(const KvRectangle &rect, int32_t dx, int32_t dy) {
    return MakeRect(int64_t(rect.x) + dx, int64_t(rect.y) + dy, rect.width, rect.height);
}

} // namespace

// Adding 0.5 before truncating rounds to the nearest pixel. The height rounds the sum once, so
// ascent 10.4 and descent 3.4 give 10 and 14, not 10 + 3.
void KvGroup::getNameMetrics(int32_t &r_ascent, int32_t &r_height) {
    float ascent = KvFontGetAscent(m_font);
    float descent = KvFontGetDescent(m_font);
    r_ascent = int32_t(ascent + 0.5f);
    r_height = int32_t(ascent + descent + 0.5f);
}

// The area left for children. A 200 by 100 group at 0,0 with a border of 2 and a vertical bar of
// 16 yields x 2, y 2, width 180, height 96.
KvRectangle KvGroup::getContentRect() {
    int64_t x = m_rect.x, y = m_rect.y, width = m_rect.width, height = m_rect.height;
    if (getFlag(kKvGroupFlagShowName)) {
        int32_t ascent, textHeight;
        getNameMetrics(ascent, textHeight);
        y += ascent;
        height -= ascent;
    }
    // Only the size shrinks for the bars, so they take their space from the bottom and right
    // edges.
    if (getFlag(kKvGroupFlagHScrollbar))
        height -= m_scrollbarWidth;
    if (getFlag(kKvGroupFlagVScrollbar))
        width -= m_scrollbarWidth;
    if (getFlag(kKvObjectFlagShowBorder)) {
        x += m_borderWidth;
        y += m_borderWidth;
        width -= 2 * int64_t(m_borderWidth);
        height -= 2 * int64_t(m_borderWidth);
    }
    return MakeRect(x, y, width, height);
}

void KvGroup::computeContentBounds() {
    // Without a visible child the bounds stay this empty rectangle just inside the margins.
    KvRectangle bounds = MakeRect(int64_t(m_rect.x) + m_leftMargin, int64_t(m_rect.y) + m_topMargin, 0, 0);
    KvDLListEach(m_controls, [&bounds](KvControl *child) {
        if (!child->getFlag(kKvObjectFlagVisible))
            return true;
        KvRectangle rect = child->getRect();
        // Width 0 means nothing measured yet. The first child replaces the start point, which
        // would otherwise be joined into the union.
        bounds = bounds.width == 0 ? rect : KvRectangleUnion(bounds, rect);
        return true;
    });
    m_contentBounds = bounds;
}

void KvGroup::setContentBounds(const KvRectangle &bounds) {
    bool changed = !SameRectangle(bounds, m_contentBounds);
    m_contentBounds = bounds;
    // From here on computeBounds keeps these bounds and no longer measures the children, until the
    // flag is cleared.
    m_flags |= kKvGroupFlagBoundingRect;
    if (changed) {
        resetScrollbars(false);
        redrawIfOpenControl();
    }
}

// Returns false when the rectangle stayed the same. Otherwise the result is true if the parent
// took the change over or if the group, not being a scrolling layer, redrew itself.
bool KvGroup::computeBounds(bool scrollToMouse) {
    KvRectangle oldBounds = m_contentBounds;
    KvRectangle oldRect = m_rect;
    if (!getFlag(kKvGroupFlagBoundingRect)) {
        computeContentBounds();
        int64_t border = getFlag(kKvObjectFlagShowBorder) ? m_borderWidth : 0;
        // A child at 20,20 sized 100 by 50, with margins of 4 and a border of 1, gives 15,15 sized
        // 110 by 60.
        m_contentBounds =
            MakeRect(int64_t(m_contentBounds.x) - m_leftMargin - border, int64_t(m_contentBounds.y) - m_topMargin - border,
                     int64_t(m_contentBounds.width) + m_leftMargin + m_rightMargin + 2 * border,
                     int64_t(m_contentBounds.height) + m_topMargin + m_bottomMargin + 2 * border);
    }
    // Here the rectangle is fixed, so the content is adjusted to it and the bars are reset last,
    // once the offsets are final.
    if (getFlag(kKvObjectFlagLockLocation) || (m_groupFlags & kKvGroupClipsToRect) != 0) {
        pinContentOrigin();
        if (scrollToMouse && getFlag(kKvGroupFlagBoundingRect)) {
            KvRectangle r = getContentRect();
            // Each call covers half the distance the mouse is outside: 10 pixels past the left
            // edge scrolls by -5, so the speed grows with the distance.
            int32_t mx = m_lastMouseX, my = m_lastMouseY;
            if (mx < r.x)
                scrollHorizontally((mx - r.x) >> 1, false);
            else if (mx > r.x + r.width)
                scrollHorizontally((mx - r.x - r.width) >> 1, false);
            if (my < r.y)
                scrollVertically((my - r.y) >> 1, false);
            else if (my > r.y + r.height)
                scrollVertically((my - r.y - r.height) >> 1, false);
        }
        resetScrollbars(false);
    } else {
        // Here the rectangle follows the content, with the name band and the bars added outside
        // the content bounds.
        int64_t x = m_contentBounds.x, y = m_contentBounds.y;
        int64_t width = m_contentBounds.width, height = m_contentBounds.height;
        if (getFlag(kKvGroupFlagShowName)) {
            int32_t ascent, textHeight;
            getNameMetrics(ascent, textHeight);
            // Text height 14 and border 2 give a band of 12. The top rises by 12 and the height
            // grows by 12, so the bottom edge stays put.
            int64_t band = int64_t(textHeight) - m_borderWidth;
            y -= band;
            height += band;
        }
        if (getFlag(kKvGroupFlagHScrollbar))
            height += m_scrollbarWidth;
        if (getFlag(kKvGroupFlagVScrollbar))
            width += m_scrollbarWidth;
        m_rect = MakeRect(x, y, width, height);
        // The rectangle now encloses the content where it lies, so the offsets restart at 0
        // without moving a child.
        m_scrollX = 0;
        m_scrollY = 0;
        layoutScrollbars();
    }
    // The children need not all have moved with the bounds: no offset keeps
    // the layer's content.
    if (getEffectiveLayerMode() == kKvLayerModeScrolling &&
        (oldBounds.x != m_contentBounds.x || oldBounds.y != m_contentBounds.y))
        layerScrolled(0, 0, getFlag(kKvObjectFlagOpaque) ? KvRectangleUnion(oldBounds, oldRect) : oldBounds);
    if (SameRectangle(oldRect, m_rect)) {
        // The rectangle is the same but the bars depend on the content size, so they need a
        // redraw.
        if ((m_hScrollbar != nullptr || m_vScrollbar != nullptr) && !SameRectangle(oldBounds, m_contentBounds))
            redrawAll();
        return false;
    }
    // The moving bit is set only while the change is announced. Afterwards it returns to its
    // earlier value rather than to 0, since it may already have been set.
    uint32_t savedState = m_state;
    if (scrollToMouse)
        m_state |= kKvControlStateMoving;
    bool redrawn = signalParentGroupChanged();
    if (!redrawn) {
        redrawAll();
        redrawn = getEffectiveLayerMode() != kKvLayerModeScrolling;
    }
    m_state = (m_state & ~kKvControlStateMoving) | (savedState & kKvControlStateMoving);
    layerGeometryChanged();
    return redrawn;
}

// Closes a gap at the left or top after the content shrank or moved. Content at x 30 in a group at
// x 10 moves by -20, while content starting left of the group is merely scrolled and stays.
void KvGroup::pinContentOrigin() {
    if ((m_hScrollbar == nullptr && m_vScrollbar == nullptr) || getFlag(kKvGroupFlagBoundingRect))
        return;
    int32_t dx = std::max(0, int32_t(m_contentBounds.x) - m_rect.x);
    int32_t dy = std::max(0, int32_t(m_contentBounds.y) - m_rect.y);
    if (dx == 0 && dy == 0)
        return;
    moveChildren(-dx, -dy, true);
}

// Moves the children and the content bounds together. The rectangle and the scroll offsets are
// left to the caller.
void KvGroup::moveChildren(int32_t dx, int32_t dy, bool signal) {
    KvDLListEach(m_controls, [&](KvControl *child) {
        child->applyRect(Moved(child->getRect(), dx, dy));
        if (signal)
            child->signalPropertyChanged(kPropertyLocation);
        return true;
    });
    m_contentBounds = Moved(m_contentBounds, dx, dy);
}

bool KvGroup::scrollHorizontally(int32_t delta, bool redraw) { return scroll(true, delta, redraw); }
bool KvGroup::scrollVertically(int32_t delta, bool redraw) { return scroll(false, delta, redraw); }

// Takes a relative delta, limits the resulting offset and moves the children the opposite way.
// Returns false only when the drag message ends in an error.
bool KvGroup::scroll(bool horizontal, int32_t delta, bool redraw) {
    int32_t &offset = horizontal ? m_scrollX : m_scrollY;
    bool hasBar = horizontal ? m_hScrollbar != nullptr : m_vScrollbar != nullptr;
    bool unbounded = getFlag(horizontal ? kKvGroupFlagUnboundedHScroll : kKvGroupFlagUnboundedVScroll);
    int32_t old = offset;
    int64_t wanted = int64_t(old) + delta;
    // With content 500 and view 200 the offset stays within 0 to 300. A delta of 0 still applies
    // these limits, which pulls back an offset that is out of range.
    if (hasBar || !unbounded) {
        KvRectangle r = getContentRect();
        int64_t content = horizontal ? m_contentBounds.width : m_contentBounds.height;
        int64_t view = horizontal ? r.width : r.height;
        if (wanted < 0 || content < view)
            wanted = 0;
        else
            wanted = std::min(wanted, content - view);
    }
    // Children must stay inside the 16-bit coordinate range, or scrolling
    // back could not restore them.
    int64_t lowest = horizontal ? m_contentBounds.x : m_contentBounds.y;
    int64_t highest = lowest + (horizontal ? m_contentBounds.width : m_contentBounds.height);
    // Children are measured one by one because hidden ones are not part of the computed bounds.
    KvDLListEach(m_controls, [&](KvControl *child) {
        KvRectangle rect = child->getRect();
        int64_t start = horizontal ? rect.x : rect.y;
        lowest = std::min(lowest, start);
        highest = std::max(highest, start + (horizontal ? rect.width : rect.height));
        return true;
    });
    // The children move by old - wanted.
    int64_t maxScroll = int64_t(old) + (lowest - INT16_MIN);
    // With old 0 and the furthest edge at 30000, the offset may go down to -2767, which puts that
    // edge at 32767.
    int64_t minScroll = int64_t(old) - (INT16_MAX - highest);
    wanted = std::max(minScroll, std::min(maxScroll, wanted));
    wanted = std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, wanted));
    offset = int32_t(wanted);
    if (offset == old)
        return true;
    // An offset going from 10 to 30 moves the children by -20.
    int32_t move = int32_t(int64_t(old) - offset);
    if (horizontal)
        moveChildren(move, 0, false);
    else
        moveChildren(0, move, false);
    // A closed group is neither redrawn nor sent a message; setRect relies on this.
    if (m_openCount == 0)
        return true;
    if (getEffectiveLayerMode() == kKvLayerModeScrolling && m_layerId != 0) {
        // The bounds have already moved, so undoing the move recovers the area the layer held
        // before.
        KvRectangle moved = horizontal ? Moved(m_contentBounds, -move, 0) : Moved(m_contentBounds, 0, -move);
        layerScrolled(horizontal ? -move : 0, horizontal ? 0 : -move,
                      getFlag(kKvObjectFlagOpaque) ? KvRectangleUnion(moved, m_rect) : moved);
    } else if (redraw) {
        redrawAll();
    }
    return KvObject::messageWithInteger(this, g_scrollbarDragName, offset) != kKvEngineStatusError;
}

// Intersects the rectangles of all enclosing groups, ending at the first owner that is not a
// group.
KvRectangle KvGroup::getChildClip() {
    KvGroup *owner = KvAsGroup(getOwner());
    return owner != nullptr ? KvRectangleIntersect(m_rect, owner->getChildClip()) : m_rect;
}

// The old areas that scroll and computeBounds pass to layerScrolled are built by the same rule,
// otherwise the comparison there would fail on every scroll.
KvRectangle KvGroup::getLayerContentRect() {
    return getFlag(kKvObjectFlagOpaque) ? KvRectangleUnion(m_contentBounds, m_rect) : m_contentBounds;
}

// The deltas are offset changes, so the content has moved by their negatives. computeBounds passes
// zeros, which makes any change of origin count as a full redraw.
void KvGroup::layerScrolled(int32_t dx, int32_t dy, const KvRectangle &oldLayerContent) {
    if (m_openCount == 0 || getEffectiveLayerMode() != kKvLayerModeScrolling || m_layerId == 0)
        return;
    KvObject *stackObject = getStack();
    KvStack *stack = stackObject != nullptr && stackObject->getType() == kKvObjectTypeStack
                         ? static_cast<KvStack *>(stackObject)
                         : nullptr;
    KvTileCacheRef cache = stack != nullptr ? stack->getTileCache() : nullptr;
    // The sprite holds the content relative to the layer content rect, and
    // the children moved with it by the scroll: its tiles stay. When the
    // rect did not follow them (an opaque group's own rectangle decides an
    // edge, or the children did not all move), the content is drawn again.
    KvRectangle now = getLayerContentRect();
    if (cache != nullptr && !SameRectangle(Moved(oldLayerContent, -dx, -dy), now)) {
        KvViewTransform device = stack->getDeviceTransform();
        // The size is in device pixels, rounded up so a partial pixel is covered: 101 at scale 1.5
        // gives 152. The absolute value allows for a mirrored axis.
        KvTileCacheUpdateSprite(
            cache, m_layerId,
            KvGIntegerRectangleMake(0, 0, uint32_t(std::ceil(now.width * std::fabs(device.sx))),
                                    uint32_t(std::ceil(now.height * std::fabs(device.sy)))));
    }
    // The window shows the moved content; the layer itself is composited.
    if (isVisible(true) || stackShowsInvisibles()) {
        KvObject *card = getOwner();
        // Climbs out of nested groups to the card. The depth limit ends the walk even if the
        // owners form a loop.
        for (uint32_t depth = 0; card != nullptr && card->getType() == kKvObjectTypeGroup && depth < 256; depth++)
            card = card->getOwner();
        if (stack != nullptr && card != nullptr && stack->getCurrentCard() == card)
            stack->dirtyRect(getVisibleRect());
    }
}

void KvGroup::redrawAll() { redrawIfOpenControl(); }

void KvGroup::setScrollbarWidth(int16_t width) {
    if (width == m_scrollbarWidth)
        return;
    m_scrollbarWidth = width;
    layoutScrollbars();
    redrawIfOpenControl();
}

void KvGroup::setRect(const KvRectangle &rectangle) {
    // Taken before the rectangle is replaced, as the resize message at the end depends on it.
    bool sizeChanged = rectangle.width != m_rect.width || rectangle.height != m_rect.height;
    if (m_controls == nullptr) {
        m_rect = rectangle;
        layoutScrollbars();
    } else if ((m_state & kKvControlStateResizing) == 0 &&
               (int32_t(rectangle.x) + rectangle.width != int32_t(m_rect.x) + m_rect.width ||
                int32_t(rectangle.y) + rectangle.height != int32_t(m_rect.y) + m_rect.height)) {
        // The whole group moves with its content, silently.
        uint32_t openCount = m_openCount;
        // An open count of 0 keeps scroll from redrawing and sending drag messages. It must be
        // restored after the last scroll.
        m_openCount = 0;
        int32_t scrollX = m_scrollX, scrollY = m_scrollY;
        // The content goes back to offset 0 before the move and is scrolled again afterwards, so
        // the old offsets are limited against the new size. Offset 120 becomes 80 if only 80 is
        // now possible.
        scrollHorizontally(-scrollX, false);
        scrollVertically(-scrollY, false);
        int32_t dx = int32_t(rectangle.x) - m_rect.x, dy = int32_t(rectangle.y) - m_rect.y;
        m_rect = rectangle;
        moveChildren(dx, dy, true);
        layoutScrollbars();
        scrollHorizontally(scrollX, false);
        scrollVertically(scrollY, false);
        resetScrollbars(false);
        m_openCount = openCount;
    } else {
        if (m_hScrollbar != nullptr || m_vScrollbar != nullptr) {
            m_scrollX = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(m_scrollX) + m_rect.x - rectangle.x)));
            m_scrollY = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(m_scrollY) + m_rect.y - rectangle.y)));
        }
        m_rect = rectangle;
        layoutScrollbars();
        // Needs the new rectangle in place, since the gap is measured from it.
        pinContentOrigin();
    }
    // The state bit stops a handler that resizes the group again from triggering a nested message.
    if (sizeChanged && (m_state & kKvGroupStateResizeNotifying) == 0) {
        m_state |= kKvGroupStateResizeNotifying;
        KvObject::conditionalMessage(this, kKvHandlerFlagResizeControl, g_resizeControlName);
        m_state &= ~kKvGroupStateResizeNotifying;
    }
}

// --- margins ------------------------------------------------------------------------

void KvGroup::setLeftMargin(int16_t value) {
    // The base class stores the value first because computeBounds reads it. With a fixed bounding
    // rectangle the margins do not enter the bounds.
    KvControl::setLeftMargin(value);
    computeBounds(false);
}

void KvGroup::setRightMargin(int16_t value) {
    KvControl::setRightMargin(value);
    computeBounds(false);
}

void KvGroup::setTopMargin(int16_t value) {
    KvControl::setTopMargin(value);
    computeBounds(false);
}

void KvGroup::setBottomMargin(int16_t value) {
    KvControl::setBottomMargin(value);
    computeBounds(false);
}

void KvGroup::setMargins(const int16_t *values, uint32_t count) {
    // All margins are stored before a single recomputation.
    KvControl::setMargins(values, count);
    computeBounds(false);
}
