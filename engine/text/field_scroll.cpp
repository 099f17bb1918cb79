// Scrolling a field's text and its embedded scrollbars: the clamped scroll
// positions and the "scrollbarDrag" a change sends, making, placing and
// updating the bars, following them after the user moved one, the wheel.
#include <algorithm>
#include <initializer_list>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"

namespace {

constexpr uint32_t kPropertyHScroll = 564;
constexpr uint32_t kPropertyVScroll = 565;
constexpr uint32_t kPropertyHScrollbar = 566;
constexpr uint32_t kPropertyVScrollbar = 567;
// The flags a bar takes over from its field when it is copied or loaded.
constexpr uint32_t kBarFlags = kKvObjectFlagThreeD | kKvObjectFlagDisabled;

// Clamps instead of letting the narrow casts wrap: an x of 40000 becomes 32767 and not -25536, and
// a width of -3 becomes 0.
KvRectangle MakeRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{int16_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)),
                       int16_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX)),
                       uint16_t(std::clamp<int64_t>(width, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int64_t>(height, 0, UINT16_MAX))};
}

// Unchecked, so it may only be used on the two bar slots, which have to hold KvScrollbar objects.
KvScrollbar *Bar(KvControl *control) { return static_cast<KvScrollbar *>(control); }

// The scrolling actions of the key tables.
enum : uint32_t {
    kActionScrollUp = 49,
    kActionScrollDown = 50,
    kActionScrollRight = 51,
    kActionScrollLeft = 52,
    kActionScrollTop = 53,
    kActionScrollPageUp = 54,
    kActionScrollBottom = 55,
    kActionScrollPageDown = 56,
};

// Differences of two 32-bit scroll positions are taken in 64 bits and saturated here.
int32_t Clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

} // namespace

KvRectangle KvField::getScrollArea() {
    KvRectangle area = getTextArea();
    int64_t x = area.x, y = area.y, width = area.width, height = area.height;
    // A border of 1 leaves the text area as it is. A wider one without the show-border flag grows
    // it by 2 on each side, except where a bar sits: x 10, width 100 becomes 8 and 104, or 8 and
    // 102 with a vertical bar, whose edge stays at 110.
    if (m_borderWidth == 0) {
        width -= 1;
        height -= 1;
    } else if (m_borderWidth >= 2 && !getFlag(kKvObjectFlagShowBorder)) {
        x -= 2;
        y -= 2;
        width += m_vScrollbar != nullptr ? 2 : 4;
        height += m_hScrollbar != nullptr ? 2 : 4;
    }
    return MakeRect(x, y, width, height);
}

// With a text height of 300 and margins of 8 and 8 the limit is 304; a visible height of 100 then
// allows scrolls from 0 to 204. Content smaller than the area always gives 0.
int32_t KvField::clampScroll(bool horizontal, int64_t wanted) {
    KvRectangle area = getScrollArea();
    int64_t limit = horizontal ? int64_t(m_leftMargin) + m_rightMargin + m_textWidth - 4
                               : int64_t(m_textHeightTotal) + m_topMargin + m_bottomMargin - 12;
    int64_t visible = horizontal ? area.width : area.height;
    if (wanted < 0 || limit < visible)
        return 0;
    return Clamp32(std::min(wanted, limit - visible));
}

// Vertical changes must go through here, because the cached paragraph positions are relative to
// the view: scrolling from 10 to 30 moves one at 50 to 30.
void KvField::moveVScroll(int32_t value) {
    int32_t d = value - m_vScroll;
    m_vScroll = value;
    m_topParagraphY -= d;
    m_focusedParagraphY -= d;
    m_firstSelectedY -= d;
}

bool KvField::scrollHorizontally(int32_t delta, bool redraw) { return scroll(true, delta, redraw); }

bool KvField::scrollVertically(int32_t delta, bool redraw) { return scroll(false, delta, redraw); }

// The shared path for both axes. When clamping leaves the position unchanged it returns true with
// no redraw, signal or message, so a delta of 0 serves to pull a position back into range.
bool KvField::scroll(bool horizontal, int32_t delta, bool redraw) {
    int32_t old = horizontal ? m_hScroll : m_vScroll;
    int32_t value = clampScroll(horizontal, int64_t(old) + delta);
    if (value == old)
        return true;
    if (horizontal)
        m_hScroll = value;
    else
        moveVScroll(value);
    if (g_cursorField == this && g_cursorVisible)
        showCursor(false);
    if (m_openCount > 0 && redraw)
        redrawRect(getScrollArea());
    signalPropertyChanged(horizontal ? kPropertyHScroll : kPropertyVScroll);
    // Sent last, when the field's state is complete, because the handler may delete the field.
    // Callers that go on using the field hold a handle and test it afterwards.
    return KvObject::messageWithInteger(this, g_scrollbarDragName, value) != kKvEngineStatusError;
}

// Sets the positions directly and not through scroll, so the restoring itself sends no signal or
// message. They are clamped first, so the bar update finds them already in range.
void KvField::restoreScrolls(int32_t hScroll, int32_t vScroll) {
    m_hScroll = clampScroll(true, hScroll);
    moveVScroll(clampScroll(false, vScroll));
    updateScrollbars(false);
}

// Unlike restoreScrolls this does send the messages, but asks for no redraw. The result tells
// whether the field is still live, not whether the handlers succeeded.
bool KvField::scrollBack(int32_t hScroll, int32_t vScroll) {
    KvAutoObjectHandle held(this);
    scroll(true, Clamp32(int64_t(hScroll) - m_hScroll), false);
    if (!held.isValid() || !isLive())
        return false;
    scroll(false, Clamp32(int64_t(vScroll) - m_vScroll), false);
    if (!held.isValid() || !isLive())
        return false;
    updateScrollbars(false);
    return held.isValid() && isLive();
}

bool KvField::setScroll(bool horizontal, int32_t value) {
    // A closed field ignores the value and still reports success.
    if (m_openCount == 0)
        return true;
    int64_t delta = int64_t(value) - (horizontal ? m_hScroll : m_vScroll);
    KvAutoObjectHandle held(this);
    bool ok = scroll(horizontal, Clamp32(delta), true);
    if (held.isValid() && isLive())
        updateScrollbars(true);
    return ok;
}

void KvField::scrollByKey(uint32_t action, bool shift) {
    bool horizontalKey = action == kActionScrollRight || action == kActionScrollLeft;
    bool wheelKey = horizontalKey || action == kActionScrollUp || action == kActionScrollDown;
    // Line and wheel actions need the bar of their own axis, judged before shift swaps it. Top,
    // bottom and page actions work without a bar.
    if (wheelKey && (horizontalKey ? m_hScrollbar == nullptr : m_vScrollbar == nullptr))
        return;
    KvAutoObjectHandle held(this);
    int64_t line = getTextHeight();
    // A page keeps one line in view: 200 visible with lines of 16 moves by 184.
    int64_t page = std::max<int64_t>(getVisibleTextHeight() - line, 0);
    bool horizontal = false;
    int64_t delta = 0;
    switch (action) {
    case kActionScrollTop: delta = -int64_t(m_vScroll); break;
    // Deliberately overshoots, leaving out the visible height; clampScroll stops it at the last
    // position.
    case kActionScrollBottom: delta = int64_t(m_textHeightTotal) - m_vScroll; break;
    case kActionScrollPageUp: delta = -page; break;
    case kActionScrollPageDown: delta = page; break;
    default: {
        // Shift flips the axis and keeps the direction, so down becomes right and up becomes left.
        horizontal = horizontalKey != shift;
        int64_t extent = horizontal ? getVisibleTextWidth() : getVisibleTextHeight();
        bool forwards = action == kActionScrollDown || action == kActionScrollRight;
        // Fifteen percent of the visible extent, multiplied before dividing to keep precision: 200
        // gives 30, while anything below 7 rounds to 0.
        delta = extent * 15 / 100 * (forwards ? 1 : -1);
        break;
    }
    }
    scroll(horizontal, Clamp32(delta), true);
    if (!held.isValid() || !isLive())
        return;
    updateScrollbars(true);
    // Goes out even when the position was already at its limit, a case in which scroll sends
    // nothing.
    if (held.isValid() && isLive())
        KvObject::messageWithInteger(this, g_scrollbarDragName, horizontal ? m_hScroll : m_vScroll);
}

// --- embedded scrollbars ---------------------------------------------------

void KvField::setScrollbarShown(bool horizontal, bool on) {
    bool changed = false;
    int32_t thickness = 0;
    setScrollbarProperty(horizontal ? kPropertyHScrollbar : kPropertyVScrollbar, on, m_hScrollbar, m_vScrollbar,
                         changed, thickness);
    if (!changed)
        return;
    // A thickness of 0 keeps the stored width.
    if (thickness > 0)
        m_scrollbarWidth = uint16_t(std::min(thickness, int32_t(UINT16_MAX)));
    // Full placement is done only while the field is open; a closed one just has the thickness of
    // its bars adjusted.
    if (m_openCount > 0)
        layoutScrollbars();
    else
        fitScrollbarThickness();
}

void KvField::setScrollbarWidth(uint16_t width) {
    m_scrollbarWidth = width;
    if (m_openCount > 0)
        layoutScrollbars();
    else
        fitScrollbarThickness();
}

// Changes only the dimension across each bar and leaves its position and length alone.
void KvField::fitScrollbarThickness() {
    if (m_hScrollbar != nullptr) {
        KvRectangle rect = m_hScrollbar->getRect();
        rect.height = m_scrollbarWidth;
        m_hScrollbar->setRect(rect);
    }
    if (m_vScrollbar != nullptr) {
        KvRectangle rect = m_vScrollbar->getRect();
        rect.width = m_scrollbarWidth;
        m_vScrollbar->setRect(rect);
    }
}

// Overwrites the slots without deleting what they held, so this field must not have bars of its
// own yet.
void KvField::copyScrollbars(const KvField &source) {
    for (KvControl *const *from : {&source.m_hScrollbar, &source.m_vScrollbar}) {
        if (*from == nullptr)
            continue;
        KvScrollbar *copy = new (std::nothrow) KvScrollbar(*Bar(*from));
        if (copy == nullptr) {
            // Clears the flag when no copy could be made, so that the field doesn't claim a bar
            // its slot lacks.
            m_flags &= ~(from == &source.m_hScrollbar ? kKvFieldFlagHScrollbar : kKvFieldFlagVScrollbar);
            continue;
        }
        copy->embedIn(this);
        copy->changeFlags(m_flags & kBarFlags, kBarFlags);
        (from == &source.m_hScrollbar ? m_hScrollbar : m_vScrollbar) = copy;
    }
}

bool KvField::takeLoadedScrollbar(KvControl *child) {
    KvScrollbar *bar = KvScrollbarCast(child);
    if (bar == nullptr)
        return false;
    KvControl **slot = nullptr;
    // The vertical slot is filled first, so with both flags set the order of the loaded children
    // decides which bar is which. The thickness is the width of a vertical bar but the height of a
    // horizontal one, and the last bar taken sets it.
    if (getFlag(kKvFieldFlagVScrollbar) && m_vScrollbar == nullptr) {
        slot = &m_vScrollbar;
        m_scrollbarWidth = bar->getRect().width;
    } else if (getFlag(kKvFieldFlagHScrollbar) && m_hScrollbar == nullptr) {
        slot = &m_hScrollbar;
        m_scrollbarWidth = bar->getRect().height;
    } else {
        // The child is left untouched, and false tells the caller it wasn't taken.
        return false;
    }
    bar->embedIn(this);
    bar->changeFlags(m_flags & kBarFlags, kBarFlags);
    *slot = bar;
    return true;
}

// Only compares the pointer, and empties the slot so that later updates skip the bar.
void KvField::scrollbarDeleted(KvObject *scrollbar) {
    if (m_hScrollbar == scrollbar)
        m_hScrollbar = nullptr;
    if (m_vScrollbar == scrollbar)
        m_vScrollbar = nullptr;
}

// Here the bars lead and the field follows: with the thumb at 120 and the field at 100 it scrolls
// by 20. The cursor is taken away before the text moves and returns only if the field is still
// live and has focus.
void KvField::readScrollbars() {
    KvAutoObjectHandle held(this);
    removeCursor();
    if (m_hScrollbar != nullptr)
        scroll(true, Clamp32(int64_t(Bar(m_hScrollbar)->getThumbPos()) - m_hScroll), true);
    // The field's own "scrollbarDrag" may have deleted it.
    if (!held.isValid() || !isLive())
        return;
    if (m_vScrollbar != nullptr)
        scroll(false, Clamp32(int64_t(Bar(m_vScrollbar)->getThumbPos()) - m_vScroll), true);
    if (held.isValid() && isLive() && m_hasFocus)
        showCursor(false);
}

void KvField::layoutScrollbars() {
    if (m_hScrollbar == nullptr && m_vScrollbar == nullptr)
        return;
    uint8_t barBorder = g_lookAndFeel == kKvLookWindows95 ? 0 : 2;
    // The bars overlap the innermost unit of the border: a border of 3 gives an inset of 2.
    int64_t inset = m_borderWidth != 0 ? int64_t(m_borderWidth) - 1 : 0;
    int64_t x = int64_t(m_rect.x) + inset, y = int64_t(m_rect.y) + inset;
    int64_t width = int64_t(m_rect.width) - 2 * inset, height = int64_t(m_rect.height) - 2 * inset;
    int64_t shadow = getFlag(kKvObjectFlagShadow) ? m_shadowOffset : 0;
    int64_t bar = m_scrollbarWidth;
    bool both = m_hScrollbar != nullptr && m_vScrollbar != nullptr;
    if (m_hScrollbar != nullptr) {
        m_hScrollbar->setBorderWidth(barBorder);
        int64_t left = x, length = width;
        // A shadow of -4 starts the bar 4 further left and makes it 4 longer. A shadow of 4
        // shortens it by 4, and the placement below also lifts it by 4.
        if (shadow <= 0) {
            left += shadow;
            length -= shadow;
        } else {
            length = std::max<int64_t>(length - shadow, 0);
        }
        // Makes room for the other bar but shares one unit at the corner: a length of 100 with
        // bars of 16 leaves 85.
        if (both)
            length = std::max<int64_t>(length - bar + 1, 0);
        m_hScrollbar->applyRect(MakeRect(left, y + height - bar - std::max<int64_t>(shadow, 0), length, bar));
    }
    if (m_vScrollbar != nullptr) {
        m_vScrollbar->setBorderWidth(barBorder);
        int64_t top = y, length = height;
        if (shadow <= 0) {
            top += shadow;
            length -= shadow;
        } else {
            length = std::max<int64_t>(length - shadow, 0);
        }
        if (both)
            length = std::max<int64_t>(length - bar + 1, 0);
        m_vScrollbar->applyRect(MakeRect(x + width - bar - std::max<int64_t>(shadow, 0), top, bar, length));
    }
    updateScrollbars(false);
}

// thumbOnly is enough after a plain scroll; a change of size or text needs the full values.
void KvField::updateScrollbars(bool thumbOnly) {
    if (m_hScrollbar == nullptr && m_vScrollbar == nullptr)
        return;
    KvAutoObjectHandle held(this);
    double line = getTextHeight();
    KvRectangle area = getTextArea();
    if (m_hScrollbar != nullptr) {
        // Scrolling by 0 clamps the position to the present text size. That may send a message
        // whose handler deletes the field or its bar, hence the tests that follow.
        scroll(true, 0, true);
        if (!held.isValid() || !isLive() || m_hScrollbar == nullptr)
            return;
        double page = area.width;
        double end = std::max<int64_t>(int64_t(m_leftMargin) + m_rightMargin + m_textWidth - 8, 0);
        // When everything fits, the bar gets position 0, a page equal to the end and a line step
        // of 0. With page 100 and end 304 it gets the real scroll, 100, the line height and 304.
        bool fits = page > end;
        if (thumbOnly)
            Bar(m_hScrollbar)->setThumbPos(fits ? 0 : m_hScroll);
        else
            Bar(m_hScrollbar)->setValues(fits ? 0 : m_hScroll, fits ? end : page, fits ? 0 : line, end);
    }
    if (m_vScrollbar != nullptr) {
        scroll(false, 0, true);
        // Tested again, since the vertical scroll can run a handler of its own after the
        // horizontal bar was dealt with.
        if (!held.isValid() || !isLive() || m_vScrollbar == nullptr)
            return;
        double page = area.height;
        double end = std::max<int64_t>(int64_t(m_textHeightTotal) + m_topMargin + m_bottomMargin - 12, 0);
        bool fits = page >= end;
        if (thumbOnly)
            Bar(m_vScrollbar)->setThumbPos(fits ? 0 : m_vScroll);
        else
            Bar(m_vScrollbar)->setValues(fits ? 0 : m_vScroll, fits ? end : page, fits ? 0 : line, end);
    }
}
