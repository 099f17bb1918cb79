// The field's drawing: its border, background, guide and grid lines, the
// paragraphs inside the text area offset by the scroll, the insertion
// point, the embedded scrollbars, the shadow and the focus border.
#include <algorithm>
#include <cstdint>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/controls/theme.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"
#include "engine/text/text_line.h"
#include "engine/drawing/drawing_context.h"

namespace {

KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    int64_t left = std::clamp<int64_t>(x, INT16_MIN, INT16_MAX);
    int64_t top = std::clamp<int64_t>(y, INT16_MIN, INT16_MAX);
    int64_t right = std::clamp<int64_t>(x + std::max<int64_t>(width, 0), INT16_MIN, INT16_MAX);
    int64_t bottom = std::clamp<int64_t>(y + std::max<int64_t>(height, 0), INT16_MIN, INT16_MAX);
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(std::min<int64_t>(right - left, UINT16_MAX)),
                       uint16_t(std::min<int64_t>(bottom - top, UINT16_MAX))};
}

// The theme that draws its own field focus.
constexpr uint32_t kThemeIdOwnFieldFocus = 8;
// The frames a theme draws around a field and a list field.
constexpr uint32_t kThemeFrameField = 17;
constexpr uint32_t kThemeFrameList = 40;

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

int64_t Right(const KvRectangle &rect) { return int64_t(rect.x) + rect.width; }
int64_t Bottom(const KvRectangle &rect) { return int64_t(rect.y) + rect.height; }

// Lines every step from first while below limit; a step below one pixel
// draws no more lines (the stops or heights that give it cannot repeat).
template <typename F>
void Repeat(int64_t first, int64_t step, int64_t limit, F draw) {
    if (step < 1)
        return;
    for (int64_t at = first; at < limit; at += step)
        draw(at);
}

} // namespace

KvRectangle KvField::getTextArea() {
    int64_t x = m_rect.x, y = m_rect.y, width = m_rect.width, height = m_rect.height;
    if (m_borderWidth != 0) {
        x += m_borderWidth;
        y += m_borderWidth;
        width -= 2 * int64_t(m_borderWidth);
        height -= 2 * int64_t(m_borderWidth);
    }
    int64_t shadow = m_shadowOffset;
    if (getFlag(kKvObjectFlagShadow) && shadow > 0 && shadow < m_rect.width && shadow < m_rect.height) {
        width -= shadow;
        height -= shadow;
    }
    if (m_hScrollbar != nullptr && m_scrollbarWidth < height)
        height -= int64_t(m_hScrollbar->getRect().height) - 1;
    if (m_vScrollbar != nullptr && m_scrollbarWidth < width)
        width -= int64_t(m_vScrollbar->getRect().width) - 1;
    return Rect(x, y, width, height);
}

int32_t KvField::getTextLeft() { return m_rect.x + m_borderWidth + m_leftMargin - m_hScroll - 2; }

int32_t KvField::getTextTop() { return m_rect.y + m_borderWidth - 6; }

void KvField::draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) {
    if (!isolated) {
        if (!sprite) {
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() != nullptr) {
            int32_t outset = int32_t(getTransientOutset());
            if (!context->beginWithEffects(getBitmapEffects(), KvRectangleInset(m_rect, -outset)))
                return;
        } else {
            context->begin(false);
        }
    }
    bool resizing = (m_state & kKvControlStateResizing) != 0;
    if ((resizing || (m_state & kKvControlStateMoving) != 0) && (m_hScrollbar != nullptr || m_vScrollbar != nullptr))
        layoutScrollbars();
    if (m_relayoutPending != 0) {
        if (resizing) {
            resetCursorKeepingSelection();
            relayout(true);
        } else if (getStateFlag(kKvObjectStateSelected) && (m_hScroll != 0 || m_vScroll != 0)) {
            resetCursorKeepingSelection();
            relayout(false);
        }
        m_relayoutPending = 0;
    }
    KvRectangle area = getTextArea();
    if (getFlag(kKvObjectFlagShowBorder) && m_borderWidth != 0) {
        context->save();
        context->clipToRect(dirty);
        int64_t grow = g_lookAndFeel == kKvLookMacintosh ? 0 : 1;
        int64_t width = int64_t(area.width) + 2 * m_borderWidth;
        int64_t height = int64_t(area.height) + 2 * m_borderWidth;
        if (m_hScrollbar != nullptr && m_scrollbarWidth < m_rect.height)
            height += int64_t(m_scrollbarWidth) - grow;
        if (m_vScrollbar != nullptr && m_scrollbarWidth < m_rect.width)
            width += int64_t(m_scrollbarWidth) - grow;
        KvRectangle border = Rect(int64_t(area.x) - m_borderWidth, int64_t(area.y) - m_borderWidth, width, height);
        if (getFlag(kKvObjectFlagThreeD)) {
            if (!drawThemedFrame(context, border))
                draw3DBorder(context, border, 2, m_borderWidth);
        }
        else
            drawBorder(context, border, m_borderWidth);
        context->restore();
    }
    drawContent(context, dirty);
    if (getFlag(kKvObjectFlagShadow))
        drawShadow(context, m_rect, m_shadowOffset);
    if (m_hasFocus && m_borderWidth != 0 && (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0 &&
        (g_theme == nullptr || g_theme->getThemeId() != kThemeIdOwnFieldFocus))
        drawFocusBorder(context, dirty);
    if (!isolated)
        context->end();
}

bool KvField::drawThemedFrame(KvDrawingContext *context, const KvRectangle &border) {
    if (g_theme == nullptr || m_borderWidth != 2 || !g_theme->isWidgetSupported(kThemeFrameField))
        return false;
    KvThemeDrawInfo info;
    info.widgetType = getFlag(kKvFieldFlagListBehavior) && g_theme->isWidgetSupported(kThemeFrameList)
                          ? kThemeFrameList
                          : kThemeFrameField;
    getThemeDrawInfo(info);
    return g_theme->drawWidget(context, info, border);
}

void KvField::getThemeDrawInfo(KvThemeDrawInfo &r_info) {
    // The control's hilited state, which the theme shows as bit 4.
    constexpr uint32_t kControlHilited = 0x40;
    constexpr uint32_t kHilited = 0x4;
    constexpr uint32_t kPointerInside = 0x10;
    constexpr uint32_t kFocused = 0x20;
    constexpr uint32_t kLocked = 0x40;
    uint32_t widget = r_info.widgetType;
    KvControl::getThemeDrawInfo(r_info);
    r_info.widgetType = widget;
    if (getStateFlag(kControlHilited))
        r_info.state |= kHilited;
    bool inside = m_lastMouseX >= m_rect.x && m_lastMouseY >= m_rect.y && m_lastMouseX < Right(m_rect) &&
                  m_lastMouseY < Bottom(m_rect);
    if (inside && !getStateFlag(kKvObjectStateSelected))
        r_info.state |= kPointerInside;
    if (m_hasFocus && (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0)
        r_info.state |= kFocused;
    if (getFlag(kKvFieldFlagLockText))
        r_info.state |= kLocked;
}

void KvField::drawContent(KvDrawingContext *context, const KvRectangle &dirty) {
    KvRectangle area = getTextArea();
    if (!getFlag(kKvObjectFlagShowBorder))
        area = KvRectangleInset(area, -2);
    area = KvRectangleIntersect(area, dirty);
    if (!IsEmpty(area) && m_paragraphs != nullptr)
        drawText(context, area);
    for (KvControl *bar : {m_hScrollbar, m_vScrollbar}) {
        if (bar == nullptr || IsEmpty(KvRectangleIntersect(bar->getRect(), dirty)))
            continue;
        context->save();
        context->clipToRect(bar->getRect());
        bar->draw(context, KvRectangleIntersect(bar->getRect(), dirty), false, false);
        context->restore();
    }
}

void KvField::drawText(KvDrawingContext *context, const KvRectangle &clip) {
    context->save();
    context->clipToRect(clip);
    if (getFlag(kKvObjectFlagOpaque)) {
        setDrawingForeground(context, kKvColorSlotBackground, false);
        adjustPatternOrigin(context, kKvColorSlotBackground, 0);
        context->fillRect(clip, false);
    }
    int64_t areaLeft = int64_t(clip.x) + m_leftMargin;
    int64_t areaWidth = std::max<int64_t>(int64_t(clip.width) - m_leftMargin - m_rightMargin, 0);
    int64_t areaTop = clip.y, areaBottom = Bottom(clip);
    KvRectangle textArea = getTextArea();
    int32_t firstY = m_topMargin - m_vScroll;
    bool resizing = (m_state & kKvControlStateResizing) != 0;
    if (m_fixedLineHeight > 0 && (getFlag(kKvFieldFlagShowLines) || resizing)) {
        static const uint8_t kDots[] = {1, 1};
        setDrawingForeground(context, kKvColorSlotBorder, false);
        context->setLineAttributes(1, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleMiter);
        context->setDashes(0, kDots, 2);
        int64_t left = areaLeft - m_hScroll - 2;
        int64_t length = std::max<int64_t>(m_textWidth, areaWidth + 4);
        int64_t start = int64_t(textArea.y) + firstY + m_fixedAscent - 6;
        // Lines above the area are skipped whole.
        if (start < areaTop)
            start += (areaTop - start) / m_fixedLineHeight * m_fixedLineHeight;
        Repeat(start, m_fixedLineHeight, areaBottom, [&](int64_t y) {
            context->drawLine(int16_t(std::clamp<int64_t>(left, INT16_MIN, INT16_MAX)), int16_t(y),
                              int16_t(std::clamp<int64_t>(left + length, INT16_MIN, INT16_MAX)), int16_t(y));
        });
        context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleMiter);
    }
    setDrawingForeground(context, kKvColorSlotForeground, false);
    KvParagraphDrawInfo info;
    info.x = getTextLeft();
    if (getFlag(kKvFieldFlagFixedLineHeight)) {
        info.fixedAscent = m_fixedAscent;
        info.largestDescent = m_largestDescent;
    }
    info.textWidth = getLayoutWidth();
    info.textStyle = getTextStyle();
    int64_t y = int64_t(getTextTop()) + firstY;
    KvObject *owner = getOwner();
    if (owner != nullptr && owner->getType() == kKvObjectTypeButton &&
        int64_t(m_textHeightTotal) < getVisibleTextHeight()) {
        // A button's menu list centres its text.
        int64_t shift = (getVisibleTextHeight() - int64_t(m_textHeightTotal)) / 2;
        KvLine *line = m_paragraphs->getLines();
        if (m_paragraphs->next() == m_paragraphs && line != nullptr && line->next() == line)
            shift += int64_t((line->ascent - line->descent) / 4);
        y += shift;
    }
    int32_t foundStart = m_foundStart, foundEnd = m_foundStart + m_foundLength;
    int32_t composedStart = 0, composedLength = 0, composedCursor = 0;
    if (m_hasFocus)
        KvFieldGetComposition(composedStart, composedLength, composedCursor);
    int32_t composedEnd = composedStart + composedLength;
    KvParagraph *paragraph = m_paragraphs;
    KvParagraphIndex *index = currentParagraphIndex();
    int64_t start = 0, top = 0;
    if (KvParagraph *first = index != nullptr && areaTop > y ? index->atY(areaTop - y, start, top) : nullptr) {
        // Starts at the first paragraph reaching into the area.
        paragraph = first;
        y += top;
        int32_t before = int32_t(start);
        foundStart -= before;
        foundEnd -= before;
        composedStart -= before;
        composedEnd -= before;
    }
    int64_t lastHeight = 0;
    for (;;) {
        int32_t height = paragraph->getHeight(m_fixedLineHeight);
        int32_t length = paragraph->getLength();
        if (y + height > areaTop && !paragraph->isHidden()) {
            info.y = int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
            info.height = height;
            info.foundStart = std::clamp(foundStart, 0, length);
            info.foundEnd = std::clamp(foundEnd, 0, length);
            info.compositionStart = std::clamp(composedStart, 0, length);
            info.compositionEnd = std::clamp(composedEnd, 0, length);
            paragraph->draw(context, info);
        }
        foundStart -= length + 1;
        foundEnd -= length + 1;
        composedStart -= length + 1;
        composedEnd -= length + 1;
        y += height;
        lastHeight = height;
        if (y >= areaBottom || paragraph->next() == m_paragraphs)
            break;
        paragraph = paragraph->next();
    }
    if (getFlag(kKvFieldFlagHGrid) && y < areaBottom) {
        setDrawingForeground(context, kKvColorSlotBorder, false);
        int64_t step = lastHeight != 0 ? lastHeight : m_fixedLineHeight;
        Repeat(y + step, step, areaBottom,
               [&](int64_t at) { context->fillRect(Rect(m_rect.x, at - 1, m_rect.width, 1), false); });
    }
    if (getFlag(kKvFieldFlagVGrid) && y < areaBottom && m_tabStopCount > 0) {
        setDrawingForeground(context, kKvColorSlotBorder, false);
        int64_t origin = int64_t(m_rect.x) + m_leftMargin + m_borderWidth - m_hScroll - 3;
        int64_t limit = Right(clip);
        for (uint16_t i = 0; i < m_tabStopCount && origin + m_tabStops[i] < limit; i++)
            context->fillRect(Rect(origin + m_tabStops[i], areaTop, 1, areaBottom - areaTop), false);
        int64_t last = m_tabStops[m_tabStopCount - 1];
        int64_t step = m_tabStopCount >= 2 ? last - m_tabStops[m_tabStopCount - 2] : last;
        Repeat(origin + last + step, step, limit,
               [&](int64_t at) { context->fillRect(Rect(at, areaTop, 1, areaBottom - areaTop), false); });
    }
    if (g_cursorField == this && g_cursorVisible)
        drawCursor(context);
    setDrawingForeground(context, kKvColorSlotForeground, false);
    context->restore();
}
