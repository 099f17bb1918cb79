// The insertion point: where it is drawn, scrolling it into view, drawing
// and removing it, and its blink while the field has the focus; the drop
// caret that follows a drag of text over the field.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"
#include "engine/drawing/drawing_context.h"

namespace {

// The insertion point as drawn, in card coordinates (one for all fields),
// and the lower half of a caret split at a change of direction (empty when
// the caret is whole).
KvRectangle s_cursorRect = {0, 0, 0, 0};
KvRectangle s_secondaryRect = {0, 0, 0, 0};

constexpr uint32_t kDragMove = 1;
constexpr uint32_t kDragCopy = 2;
constexpr uint16_t kModifierControl = 0x2;
constexpr uint16_t kModifierAlt = 0x4;

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    int64_t left = std::clamp<int64_t>(x, INT16_MIN, INT16_MAX);
    int64_t top = std::clamp<int64_t>(y, INT16_MIN, INT16_MAX);
    int64_t right = std::clamp<int64_t>(x + std::max<int64_t>(width, 0), INT16_MIN, INT16_MAX);
    int64_t bottom = std::clamp<int64_t>(y + std::max<int64_t>(height, 0), INT16_MIN, INT16_MAX);
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

} // namespace

void KvField::showCursor(bool scroll) {
    if (m_openCount == 0 || m_paragraphs == nullptr || m_focusedParagraph == nullptr)
        return;
    KvRectangle32 rect;
    int32_t start = 0, length = 0, offset = 0;
    KvFieldGetComposition(start, length, offset);
    if (getFlag(kKvFieldFlagListBehavior)) {
        rect = {0, 0, 1, m_focusedParagraph->getHeight(m_fixedLineHeight)};
    } else if (length > 0) {
        // While composing the caret stands at the composition's cursor.
        int32_t at = start + offset;
        KvParagraph *paragraph = shownParagraphAt(at);
        rect = paragraph->getCursorRect(at, m_fixedLineHeight, false, 0);
        placeCursor(rect, getParagraphY(paragraph), scroll);
        return;
    } else {
        rect = m_focusedParagraph->getCursorRect(-1, m_fixedLineHeight, false, 0);
        KvRectangle32 other = m_focusedParagraph->getCursorRect(-1, m_fixedLineHeight, false, 2);
        if (other.x != rect.x) {
            // Where the direction changes the caret shows both places: the
            // upper half at the primary one, the lower at the other.
            int32_t y = getParagraphY(m_focusedParagraph);
            placeCursor(other, y, scroll, false);
            placeCursor(m_focusedParagraph->getCursorRect(-1, m_fixedLineHeight, false, 1), y, scroll, true, true);
            return;
        }
    }
    placeCursor(rect, getParagraphY(m_focusedParagraph), scroll);
}

void KvField::placeCursor(KvRectangle32 rect, int32_t paragraphY, bool scroll, bool primary, bool split) {
    bool list = getFlag(kKvFieldFlagListBehavior);
    int32_t grow = list && g_lookAndFeel != kKvLookWindows95 ? 2 : 1;
    int64_t x = int64_t(getTextLeft()) + rect.x;
    int64_t y = int64_t(getTextTop()) + paragraphY + rect.y - grow;
    int64_t height = int64_t(rect.height) + 2 * grow;
    if (scroll) {
        KvAutoObjectHandle held(this);
        KvRectangle area = getTextArea();
        int32_t v = m_vScroll, h = m_hScroll;
        int64_t top = int64_t(area.y) + 1, bottom = int64_t(area.y) + area.height;
        if (y < top)
            scrollVertically(int32_t(std::max<int64_t>(y - top, INT32_MIN / 2)), true);
        else if (y + height > bottom)
            scrollVertically(int32_t(std::min<int64_t>(y + height - bottom, INT32_MAX / 2)), true);
        if (!held.isValid() || !isLive() || m_openCount == 0)
            return;
        if (!list) {
            int64_t left = int64_t(area.x) + m_leftMargin - 2;
            int64_t right = int64_t(area.x) + area.width - m_leftMargin + 2;
            if (x < left)
                scrollHorizontally(int32_t(std::max<int64_t>(x - left, INT32_MIN / 2)), true);
            else if (x + rect.width > right)
                scrollHorizontally(int32_t(std::min<int64_t>(x + rect.width - right, INT32_MAX / 2)), true);
            if (!held.isValid() || !isLive() || m_openCount == 0)
                return;
        }
        x -= m_hScroll - h;
        y -= m_vScroll - v;
        updateScrollbars(true);
    }
    bool dropCaret = getStateFlag(kKvControlStateDropCaret);
    if (!dropCaret && (!m_hasFocus || (!list && getFlag(kKvFieldFlagLockText))))
        return;
    KvRectangle area = getTextArea();
    KvRectangle caret =
        list ? Rect(int64_t(area.x) + 2, y, int64_t(area.width) - 4, height) : Rect(x, y, rect.width, height);
    caret = KvRectangleIntersect(caret, area);
    if (caret.width == 0 || caret.height == 0 || m_openCount == 0) {
        removeCursor();
        return;
    }
    if (g_cursorField != nullptr && g_cursorField != this)
        static_cast<KvField *>(g_cursorField)->removeCursor();
    KvRectangle &slot = primary ? s_cursorRect : s_secondaryRect;
    KvRectangle old = slot;
    bool wasShown = g_cursorField == this && g_cursorVisible;
    slot = caret;
    if (primary && !split) {
        if (wasShown && !IsEmpty(s_secondaryRect))
            redrawRect(s_secondaryRect);
        s_secondaryRect = KvRectangle{0, 0, 0, 0};
    }
    g_cursorField = this;
    g_cursorVisible = true;
    if (wasShown && !IsEmpty(old))
        redrawRect(old);
    redrawRect(caret);
}

void KvField::showDropCaret(int32_t x, int32_t y) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    removeCursor();
    int32_t index = indexAtPoint(x, y);
    KvParagraph *paragraph = shownParagraphAt(index);
    KvRectangle32 rect = paragraph->getCursorRect(index, m_fixedLineHeight, false, 0);
    m_state |= kKvControlStateDropCaret;
    placeCursor(rect, getParagraphY(paragraph), true);
    m_state &= ~uint32_t(kKvControlStateDropCaret);
    // A drag of the engine's own copies unless Control asks for a move; one
    // from outside moves unless Alt asks for a copy.
    bool copyAllowed = (g_allowableDragActions & kDragCopy) != 0;
    uint16_t modifiers = g_lastModifiers;
    if (KvObjectHandleGet(g_dragSource) != nullptr)
        g_dragAction = (modifiers & kModifierControl) == 0 && copyAllowed ? kDragCopy : kDragMove;
    else
        g_dragAction = (modifiers & kModifierAlt) != 0 && copyAllowed ? kDragCopy : kDragMove;
}

void KvField::removeCursor() {
    if (g_cursorField != this)
        return;
    bool visible = g_cursorVisible;
    g_cursorField = nullptr;
    g_cursorVisible = false;
    if (m_openCount > 0 && visible) {
        redrawRect(s_cursorRect);
        if (!IsEmpty(s_secondaryRect))
            redrawRect(s_secondaryRect);
    }
}

void KvField::drawCursor(KvDrawingContext *context) {
    if (getFlag(kKvFieldFlagListBehavior)) {
        if (m_focusedParagraph == nullptr || m_focusedParagraph->getLength() == 0 ||
            g_lookAndFeel == kKvLookMacintosh || (m_extraFlags & kKvObjectExtraHideFocusBorder) != 0)
            return;
        setDrawingForeground(context, kKvColorSlotForeground, false);
        drawDottedRect(context, s_cursorRect);
        return;
    }
    setDrawingForeground(context, kKvColorSlotForeground, false);
    context->fillRect(s_cursorRect, false);
    if (!IsEmpty(s_secondaryRect))
        context->fillRect(s_secondaryRect, false);
}

void KvField::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name != g_internalName) {
        KvControl::deliverTimerMessage(name, parameters);
        return;
    }
    KvMessageParameterListFree(parameters);
    if (m_openCount == 0 || !m_hasFocus)
        return;
    if (g_cursorField == this && g_cursorVisible) {
        g_cursorVisible = false;
        redrawRect(s_cursorRect);
        if (!IsEmpty(s_secondaryRect))
            redrawRect(s_secondaryRect);
    } else {
        showCursor(false);
    }
    if (g_screen != nullptr)
        g_screen->addTimer(this, g_internalName, g_blinkRate);
}
