// A group's embedded scrollbars: making and deleting them, taking them
// from the group's record and from a copied group, placing them, setting
// their values from the geometry and scrolling to their thumbs.
#include <algorithm>
#include <initializer_list>
#include <new>

#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/controls/scrollbar.h"

namespace {

// These property numbers tell setScrollbarProperty which of the two bars setScrollbarShown means.
constexpr uint32_t kPropertyHScrollbar = 566;
constexpr uint32_t kPropertyVScrollbar = 567;
constexpr uint32_t kBarFlags = kKvObjectFlagThreeD | kKvObjectFlagOpaque | kKvObjectFlagDisabled;

// Takes 64-bit input so callers can subtract freely, then clamps instead of wrapping: a width of
// -5 becomes 0 and an x of 40000 becomes 32767.
KvRectangle MakeRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{int16_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)),
                       int16_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX)),
                       uint16_t(std::clamp<int64_t>(width, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int64_t>(height, 0, UINT16_MAX))};
}

KvScrollbar *Bar(KvControl *control) { return static_cast<KvScrollbar *>(control); }

} // namespace

void KvGroup::copyScrollbars(const KvGroup &source) {
    // Walks the addresses of the source's slots, not their values, so that the address can tell
    // below which slot of this group takes the copy. A bar that cannot be allocated is skipped and
    // its slot stays as it was.
    for (KvControl *const *from : {&source.m_hScrollbar, &source.m_vScrollbar}) {
        if (*from == nullptr)
            continue;
        KvScrollbar *copy = new (std::nothrow) KvScrollbar(*Bar(*from));
        if (copy == nullptr)
            continue;
        copy->embedIn(this);
        copy->changeFlags(m_flags & kKvObjectFlagDisabled, kKvObjectFlagDisabled);
        (from == &source.m_hScrollbar ? m_hScrollbar : m_vScrollbar) = copy;
    }
}

// The vertical slot is filled first: with both flags set, the first scrollbar loaded becomes the
// vertical one, the second the horizontal one, and a third is refused. False means the child was
// not taken.
bool KvGroup::takeLoadedScrollbar(KvControl *child) {
    KvScrollbar *bar = KvScrollbarCast(child);
    if (bar == nullptr)
        return false;
    KvControl **slot = nullptr;
    if (getFlag(kKvGroupFlagVScrollbar) && m_vScrollbar == nullptr) {
        slot = &m_vScrollbar;
        // Only the vertical bar sets the shared thickness, which for that bar is its width.
        m_scrollbarWidth = int16_t(std::min<uint32_t>(bar->getRect().width, INT16_MAX));
    } else if (getFlag(kKvGroupFlagHScrollbar) && m_hScrollbar == nullptr) {
        slot = &m_hScrollbar;
    } else {
        return false;
    }
    bar->embedIn(this);
    bar->changeFlags(m_flags & kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    *slot = bar;
    return true;
}

// Only forgets the pointer; nothing is deleted here and the group's scrollbar flags stay set.
void KvGroup::scrollbarDeleted(KvObject *scrollbar) {
    if (m_hScrollbar == scrollbar)
        m_hScrollbar = nullptr;
    if (m_vScrollbar == scrollbar)
        m_vScrollbar = nullptr;
}

void KvGroup::syncScrollbarFlags() {
    for (KvControl *bar : {m_hScrollbar, m_vScrollbar})
        if (bar != nullptr)
            bar->changeFlags(m_flags & kBarFlags, kBarFlags);
}

void KvGroup::setScrollbarShown(bool horizontal, bool on) {
    bool changed = false;
    int32_t thickness = 0;
    setScrollbarProperty(horizontal ? kPropertyHScrollbar : kPropertyVScrollbar, on, m_hScrollbar, m_vScrollbar,
                         changed, thickness);
    if (!changed)
        return;
    // A thickness of 0 or less keeps the stored one.
    if (thickness > 0)
        m_scrollbarWidth = int16_t(std::min(thickness, int32_t(INT16_MAX)));
    if (m_openCount > 0) {
        layoutScrollbars();
        computeBounds(false);
    }
    redrawIfOpenControl();
}

bool KvGroup::scrollbarsTakeMove(int32_t x, int32_t y) {
    if (!scrollbarMouseMove(x, y, m_hScrollbar, m_vScrollbar))
        return false;
    // The child is fetched before its handle is cleared, and the handle is cleared before
    // mouseLeave, so code run from there no longer finds a mouse child.
    KvControl *child = getMouseChild();
    KvObjectHandleClear(m_mouseChild);
    if (child != nullptr)
        child->mouseLeave();
    return true;
}

void KvGroup::readScrollbars() {
    KvAutoObjectHandle self(this);
    // The scroll calls take a distance, so the current offset is subtracted: a thumb at 120 with
    // m_scrollX 50 gives 70. Clamping to half the 32-bit range leaves room for that subtraction.
    if (getFlag(kKvGroupFlagHScrollbar) && m_hScrollbar != nullptr)
        scrollHorizontally(int32_t(std::clamp<double>(Bar(m_hScrollbar)->getThumbPos(), INT32_MIN / 2, INT32_MAX / 2)) -
                               m_scrollX,
                           true);
    // The group's own "scrollbarDrag" may have deleted it.
    if (!self.isValid() || !isLive())
        return;
    if (getFlag(kKvGroupFlagVScrollbar) && m_vScrollbar != nullptr)
        scrollVertically(int32_t(std::clamp<double>(Bar(m_vScrollbar)->getThumbPos(), INT32_MIN / 2, INT32_MAX / 2)) -
                             m_scrollY,
                         true);
}

void KvGroup::layoutScrollbars() {
    if (m_hScrollbar == nullptr && m_vScrollbar == nullptr)
        return;
    int64_t x = m_rect.x, y = m_rect.y, width = m_rect.width, height = m_rect.height;
    if (getFlag(kKvObjectFlagShowBorder)) {
        x += m_borderWidth;
        y += m_borderWidth;
        width -= 2 * int64_t(m_borderWidth);
        height -= 2 * int64_t(m_borderWidth);
    }
    if (getFlag(kKvGroupFlagShowName)) {
        int32_t ascent, textHeight;
        getNameMetrics(ascent, textHeight);
        y += textHeight / 2;
        height -= textHeight / 2;
    }
    // With both bars, each runs one pixel into the other's strip: in a 200 by 100 area with
    // thickness 16, the horizontal bar is 185 wide and covers columns 0 to 184, while the vertical
    // one starts at column 184.
    bool both = m_hScrollbar != nullptr && m_vScrollbar != nullptr;
    if (m_hScrollbar != nullptr)
        m_hScrollbar->applyRect(MakeRect(x, y + height - m_scrollbarWidth,
                                         both ? width - m_scrollbarWidth + 1 : width, m_scrollbarWidth));
    if (m_vScrollbar != nullptr)
        m_vScrollbar->applyRect(MakeRect(x + width - m_scrollbarWidth, y, m_scrollbarWidth,
                                         both ? height - m_scrollbarWidth + 1 : height));
    resetScrollbars(false);
}

void KvGroup::resetScrollbars(bool positionOnly) {
    // A group with no bar objects still has its offsets refreshed below if its content has a width
    // and the flags are set.
    bool shown = m_hScrollbar != nullptr || m_vScrollbar != nullptr;
    if (!shown && m_contentBounds.width == 0)
        return;
    int64_t x = m_rect.x, y = m_rect.y, width = m_rect.width, height = m_rect.height;
    if (getFlag(kKvGroupFlagShowName)) {
        int32_t ascent, textHeight;
        getNameMetrics(ascent, textHeight);
        y += ascent;
        height -= ascent;
    }
    if (getFlag(kKvGroupFlagHScrollbar))
        height -= m_scrollbarWidth;
    if (getFlag(kKvGroupFlagVScrollbar))
        width -= m_scrollbarWidth;
    width = std::max<int64_t>(width, 0);
    height = std::max<int64_t>(height, 0);
    double line = getStoredTextHeight() != 0 ? getStoredTextHeight() : 8;
    if (getFlag(kKvGroupFlagHScrollbar)) {
        // The offset is how far the content starts to the left of the group: x 100 with content at
        // 40 gives 60, and content starting at or right of x gives 0.
        m_scrollX = int32_t(std::max<int64_t>(0, x - m_contentBounds.x));
        if (m_hScrollbar != nullptr) {
            // positionOnly moves just the thumb. Otherwise the range is set too: for x 100, width
            // 200 and content from 40 to 540, its end is 60 + max(200, 440) = 500, the whole
            // content width. Short content gives the offset plus one page.
            if (positionOnly)
                Bar(m_hScrollbar)->setThumbPos(m_scrollX);
            else
                Bar(m_hScrollbar)->setValues(m_scrollX, double(width), line,
                                              double(m_scrollX) + double(std::max<int64_t>(
                                                                      width, int64_t(m_contentBounds.x) +
                                                                                 m_contentBounds.width - x)));
        }
    }
    // The same reckoning downwards, with y already moved below the name's ascent.
    if (getFlag(kKvGroupFlagVScrollbar)) {
        m_scrollY = int32_t(std::max<int64_t>(0, y - m_contentBounds.y));
        if (m_vScrollbar != nullptr) {
            if (positionOnly)
                Bar(m_vScrollbar)->setThumbPos(m_scrollY);
            else
                Bar(m_vScrollbar)->setValues(m_scrollY, double(height), line,
                                              double(m_scrollY) + double(std::max<int64_t>(
                                                                      height, int64_t(m_contentBounds.y) +
                                                                                  m_contentBounds.height - y)));
        }
    }
}
