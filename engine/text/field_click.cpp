// Selecting with the mouse: a press places the insertion point (Shift
// extends the selection from where it began), a drag extends it, a double
// press selects by words and a third press by paragraphs.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/objects/field.h"
#include "engine/objects/object_handle.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"
#include "engine/text/text_line.h"

namespace {

constexpr uint16_t kModifierShift = 0x1;

enum : uint32_t {
    kByCharacters = 0,
    kByWords = 1,
    kByParagraphs = 2,
};

// The range the press chose, which a drag keeps selected (one for all
// fields: one press at a time).
int32_t s_pressStart = 0;
int32_t s_pressEnd = 0;
uint32_t s_unit = kByCharacters;

} // namespace

KvParagraph *KvField::paragraphAtY(int32_t y, int32_t &r_start, int32_t &r_top) {
    int64_t top = int64_t(getTextTop()) + m_topMargin - m_vScroll;
    int64_t indexedStart = 0, above = 0;
    KvParagraphIndex *index = currentParagraphIndex();
    if (KvParagraph *found = index != nullptr ? index->atY(int64_t(y) - top, indexedStart, above) : nullptr) {
        r_start = int32_t(indexedStart);
        r_top = int32_t(std::clamp<int64_t>(top + above, INT32_MIN / 2, INT32_MAX / 2));
        return found;
    }
    int32_t start = 0;
    KvParagraph *paragraph = m_paragraphs;
    for (;;) {
        int32_t height = paragraph->getHeight(m_fixedLineHeight);
        if (y < top + height || paragraph->next() == m_paragraphs)
            break;
        top += height;
        start += paragraph->getLength() + 1;
        paragraph = paragraph->next();
    }
    r_start = start;
    r_top = int32_t(std::clamp<int64_t>(top, INT32_MIN / 2, INT32_MAX / 2));
    return paragraph;
}

void KvField::rangeAtPoint(int32_t x, int32_t y, uint32_t unit, int32_t &r_start, int32_t &r_end) {
    int32_t start = 0, top = 0;
    KvParagraph *paragraph = paragraphAtY(y, start, top);
    if (paragraph->getLines() == nullptr)
        paragraph->layout(false, false);
    KvLine *lines = paragraph->getLines();
    int32_t localY = y - top;
    int32_t localX = x - getTextLeft();
    if (unit == kByParagraphs || lines == nullptr) {
        r_start = start;
        r_end = start + (unit == kByParagraphs ? paragraph->getLength() : 0);
        return;
    }
    if (localY < 0) {
        r_start = r_end = start;
        return;
    }
    if (unit == kByWords) {
        int32_t s = 0, e = 0;
        paragraph->getChunkAtPoint(localX, localY, m_fixedLineHeight, s, e, true, false);
        r_start = start + s;
        r_end = start + e;
        return;
    }
    KvLine *at = lines->prev();
    int32_t lineTop = paragraph->getTopSpace();
    for (KvLine *line = lines;; line = line->next()) {
        int32_t height = KvParagraph::lineHeight(line, m_fixedLineHeight);
        if (localY < lineTop + height) {
            at = line;
            break;
        }
        lineTop += height;
        if (line->next() == lines)
            break;
    }
    float local = float(localX) - (paragraph->getEffectiveVGrid() ? 0 : paragraph->getLineX(at));
    int32_t index = local <= 0 ? at->getStart() : at->getIndexAtX(local, true, false);
    r_start = r_end = start + index;
}

void KvField::startSelection(int32_t x, int32_t y, uint32_t unit) {
    if (m_openCount == 0 || m_paragraphs == nullptr || getFlag(kKvFieldFlagNoAutoHilite))
        return;
    KvAutoObjectHandle held(this);
    removeCursor();
    if (getFlag(kKvFieldFlagListBehavior)) {
        pressList(y);
        return;
    }
    int32_t start = 0, end = 0;
    rangeAtPoint(x, y, unit, start, end);
    bool shift = (g_lastModifiers & kModifierShift) != 0;
    int32_t from = 0, to = 0;
    // A press on the selection of the focused field may start a drag of
    // it; the release places the insertion point when none starts.
    if (unit == kByCharacters && !shift && !getFlag(kKvFieldFlagLockText) && m_firstSelected != nullptr &&
        KvObjectHandleGet(g_activeField) == this && getSelectionRange(false, from, to, true, false) &&
        start >= from && start < to) {
        m_state |= kKvFieldStatePressedInSelection;
        return;
    }
    s_unit = unit;
    if (shift && unit == kByCharacters) {
        // Extends from the far end of the selection there is.
        getSelectionRange(false, from, to, true, false);
        bool before = start < from;
        s_pressStart = s_pressEnd = before ? to : from;
    } else {
        s_pressStart = start;
        s_pressEnd = end;
    }
    m_state |= kKvFieldStateSelecting;
    selectPressed(start, end);
    if (held.isValid() && isLive())
        endCompositionOutsideSelection();
}

void KvField::extendSelection(int32_t x, int32_t y) {
    if (!getStateFlag(kKvFieldStateSelecting) || m_openCount == 0 || m_paragraphs == nullptr)
        return;
    if (getFlag(kKvFieldFlagListBehavior)) {
        dragList(y);
        return;
    }
    int32_t start = 0, end = 0;
    rangeAtPoint(x, y, s_unit, start, end);
    KvAutoObjectHandle held(this);
    selectPressed(start, end);
    if (held.isValid() && isLive())
        endCompositionOutsideSelection();
}

void KvField::endSelection() { m_state &= ~uint32_t(kKvFieldStateSelecting); }

void KvField::selectPressed(int32_t start, int32_t end) {
    int32_t from = std::min(start, s_pressStart), to = std::max(end, s_pressEnd);
    selectRange(from, to, false, true);
    // Dragged back before the press, the insertion point is the moving end.
    if (start < s_pressStart && m_paragraphs != nullptr && isLive())
        setInsertionIndexKeepingSelection(start);
}
