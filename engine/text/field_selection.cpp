// The field's selection by indices: each paragraph holds its share of it
// and the field its first, last and focused paragraph; selecting, removing
// and reporting it, and the insertion point as an index.
#include <algorithm>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"
#include "foundation/kv_string.h"

namespace {

// Both the index pair and the two state bits go, because the list branch of getSelectionRange
// takes either as a sign that a paragraph is selected.
void ClearSelection(KvParagraph *paragraph) {
    paragraph->setSelection(kKvParagraphNoIndex, kKvParagraphNoIndex);
    paragraph->changeState(0, kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd);
}

// An equal pair counts as none. An empty paragraph inside a longer selection holds 0 to 0, so only
// its state bits show that it is covered.
bool HasOwnSelection(const KvParagraph *paragraph) {
    return paragraph->getSelectionStart() != kKvParagraphNoIndex &&
           paragraph->getSelectionStart() != paragraph->getSelectionEnd();
}

// Units of a paragraph's first count code units: code units or characters.
int32_t Units(KvParagraph *paragraph, int32_t count, bool inCharacters) {
    if (!inCharacters)
        return count;
    KvStringRef text = paragraph->peekText();
    uint32_t n = 0;
    // For the units 0x0061 0xD83D 0xDE00, a count of 3 gives 2 characters, and so does a count of
    // 2, since the first half stands for its pair. A second half at index 0 has nothing before it
    // to belong to and counts for itself.
    for (int32_t i = 0; i < count; i++) {
        KvUnichar unit = KvStringGetCharAtIndex(text, uint32_t(i));
        // The second half of a pair is part of the first's character.
        if (unit < 0xDC00 || unit > 0xDFFF || i == 0)
            n++;
    }
    return int32_t(n);
}

} // namespace

int32_t KvField::getParagraphY(KvParagraph *paragraph) {
    if (m_topParagraph == nullptr || m_paragraphs == nullptr)
        return m_topMargin - m_vScroll;
    // With both paragraphs in the index, the answer is the top paragraph's y plus the difference
    // of their offsets; otherwise the list is walked and heights are added up.
    KvParagraphIndex *index = currentParagraphIndex();
    if (index != nullptr && index->contains(paragraph) && index->contains(m_topParagraph))
        return int32_t(m_topParagraphY + index->yOf(paragraph) - index->yOf(m_topParagraph));
    int32_t y = m_topParagraphY;
    // The list is circular, so meeting the tail without a match means the paragraph lies above the
    // top one. With the top paragraph at 10 and heights of 20 and 30 above it, the walk back gives
    // -20, then -40.
    for (KvParagraph *p = m_topParagraph; p != paragraph; p = p->next()) {
        if (p->next() == m_paragraphs) {
            // Above the top paragraph: count back from it.
            y = m_topParagraphY;
            for (KvParagraph *q = m_topParagraph; q != paragraph && q != m_paragraphs;) {
                q = q->prev();
                y -= q->getHeight(m_fixedLineHeight);
            }
            return y;
        }
        y += p->getHeight(m_fixedLineHeight);
    }
    return y;
}

int32_t KvField::getInsertionIndex() {
    if (m_paragraphs == nullptr || m_focusedParagraph == nullptr)
        return 0;
    return shownParagraphStart(m_focusedParagraph) + m_focusedParagraph->getCursor();
}

void KvField::setInsertionIndex(int32_t index) {
    if (m_paragraphs == nullptr)
        return;
    // shownParagraphAt rewrites index as an offset within the paragraph it returns, which is the
    // form setCursor needs below.
    KvParagraph *paragraph = shownParagraphAt(index);
    m_focusedParagraph = paragraph;
    m_focusedParagraphY = getParagraphY(paragraph);
    paragraph->setCursor(index);
}

// start and end count code units from the start of the field's text, with one unit for the break
// between two paragraphs. Every path answers true, including those that select nothing.
bool KvField::selectRange(int32_t start, int32_t end, bool user, bool redraw) {
    if (m_openCount == 0 || m_paragraphs == nullptr || !getFlag(kKvFieldFlagTraversalOn))
        return true;
    KvAutoObjectHandle held(this);
    auto *active = static_cast<KvField *>(KvObjectHandleGet(g_activeField));
    if (active != nullptr && active != this) {
        // The other field must let go before this one takes over, as g_activeField names a single
        // field. Both are held by handle because its focusOut and unselect may leave either one
        // deleted; this field's paragraphs are checked again for the same reason.
        KvAutoObjectHandle other(active);
        if (user && !m_hasFocus)
            active->focusOut();
        if (other.get() != nullptr)
            active->unselect(true, true);
        if (held.get() == nullptr || m_openCount == 0 || m_paragraphs == nullptr)
            return true;
        if (m_focusedParagraph != nullptr)
            ClearSelection(m_focusedParagraph);
    }
    // Only a user selection in a field without focus moves the focus. Any other call just claims
    // g_activeField.
    if (!user || m_hasFocus) {
        KvObjectHandleAssign(g_activeField, this);
    } else {
        KvObject *stack = getStack();
        if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
            static_cast<KvStack *>(stack)->focusOn(this);
        // The focus handlers may have deleted the field or replaced its text.
        if (held.get() == nullptr || !m_hasFocus || m_openCount == 0 || m_paragraphs == nullptr)
            return true;
    }
    removeCursor();
    if (m_firstSelected != nullptr)
        for (KvParagraph *p = m_firstSelected;; p = p->next()) {
            ClearSelection(p);
            // The stop at the tail keeps the walk from going round the circular list if
            // m_lastSelected is not met.
            if (p == m_lastSelected || p->next() == m_paragraphs)
                break;
        }
    // A reversed range collapses to an insertion point at start.
    if (end < start)
        end = start;
    KvParagraph *paragraph = shownParagraphAt(start);
    // indexToParagraph made start relative; end follows it.
    int32_t offset = shownParagraphStart(paragraph);
    end = std::max(end - offset, start);
    m_firstSelected = paragraph;
    m_firstSelectedY = getParagraphY(paragraph);
    bool first = true;
    // Take "abc" and "defg" with 1 to 6 selected. The first paragraph gets 1 to 3 and the to-end
    // bit; 6 less its 3 units and the break leaves 2, so the second gets 0 to 2 and the from-start
    // bit.
    for (;;) {
        int32_t length = paragraph->getLength();
        bool last = paragraph->next() == m_paragraphs;
        paragraph->setSelection(start, std::min(end, length));
        uint8_t state = 0;
        if (!first)
            state |= kKvParagraphStateSelectedFromStart;
        // An end equal to length stops before the break; one unit more takes the break in and
        // carries the selection to offset 0 of the next paragraph.
        if (end > length && !last)
            state |= kKvParagraphStateSelectedToEnd;
        paragraph->changeState(state, kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd);
        paragraph->setCursor(std::min(end, length));
        // The last paragraph ends the selection even when end lies past it.
        if (end <= length || last)
            break;
        start = 0;
        end -= length + 1;
        paragraph = paragraph->next();
        first = false;
    }
    m_lastSelected = paragraph;
    m_focusedParagraph = paragraph;
    m_focusedParagraphY = getParagraphY(paragraph);
    // A longer range may also end with 0 to 0 in its last paragraph, so the selection is dropped
    // only when it lies in a single one.
    if (m_firstSelected == m_lastSelected && !HasOwnSelection(paragraph)) {
        // An empty range is only an insertion point.
        ClearSelection(paragraph);
        m_firstSelected = m_lastSelected = nullptr;
    }
    if (user || redraw) {
        redrawAll();
        showCursor(true);
    }
    return true;
}

void KvField::unselect(bool dropActive, bool) {
    // Without dropActive, a field that has the focus stays the active one.
    if (dropActive || (KvObjectHandleGet(g_activeField) == this && !m_hasFocus))
        if (KvObjectHandleGet(g_activeField) == this)
            KvObjectHandleClear(g_activeField);
    if (m_openCount == 0 || m_focusedParagraph == nullptr || m_paragraphs == nullptr)
        return;
    if (m_firstSelected == nullptr) {
        if (m_focusedParagraph->next() == m_paragraphs)
            ClearSelection(m_focusedParagraph);
        return;
    }
    // The insertion point is read before the paragraphs are cleared and set again afterwards,
    // which also refreshes the focused paragraph and its y. After selectRange it is the end of the
    // selection.
    int32_t index = getInsertionIndex();
    for (KvParagraph *p = m_firstSelected;; p = p->next()) {
        ClearSelection(p);
        if (p == m_lastSelected || p->next() == m_paragraphs)
            break;
    }
    m_firstSelected = m_lastSelected = nullptr;
    setInsertionIndex(index);
    redrawAll();
}

bool KvField::getSelectionRange(bool wholeLines, int32_t &r_start, int32_t &r_end, bool anyField, bool inCharacters) {
    if (m_paragraphs == nullptr)
        return false;
    // A list field reports its first selected line, whole and without its break, whatever
    // wholeLines and anyField say. With lines "ab" and "cde" and the second selected, the range is
    // 3 to 6.
    if (getFlag(kKvFieldFlagListBehavior)) {
        int32_t before = 0;
        KvParagraph *p = m_paragraphs;
        do {
            if (p->getState() & kKvParagraphStateSelectedToEnd || HasOwnSelection(p))
                break;
            before += Units(p, p->getLength(), inCharacters) + 1;
            p = p->next();
        } while (p != m_paragraphs);
        // The loop ends at the head both when the first line matched at once and when it went all
        // the way round, so the head is tested again to tell these apart.
        if (p == m_paragraphs && !HasOwnSelection(p) && !(p->getState() & kKvParagraphStateSelectedToEnd))
            return false;
        r_start = before;
        r_end = before + Units(p, p->getLength(), inCharacters);
        return true;
    }
    if (!anyField && KvObjectHandleGet(g_activeField) != this)
        return false;
    if (m_focusedParagraph == nullptr)
        return false;
    // Without a selection the focused paragraph serves as both ends, and the range comes from its
    // cursor.
    KvParagraph *first = m_firstSelected != nullptr ? m_firstSelected : m_focusedParagraph;
    KvParagraph *last = m_firstSelected != nullptr ? m_lastSelected : m_focusedParagraph;
    int32_t before = 0, beforeLast = 0, offset = 0;
    for (KvParagraph *p = m_paragraphs;; p = p->next()) {
        if (p == first)
            before = offset;
        if (p == last) {
            beforeLast = offset;
            break;
        }
        offset += Units(p, p->getLength(), inCharacters) + 1;
        if (p->next() == m_paragraphs)
            break;
    }
    bool lastIsFinal = last->next() == m_paragraphs;
    int32_t lastLength = Units(last, last->getLength(), inCharacters);
    if (m_firstSelected != nullptr) {
        int32_t s = std::min(first->getSelectionStart(), first->getSelectionEnd());
        int32_t e = std::max(last->getSelectionStart(), last->getSelectionEnd());
        r_start = before + (wholeLines ? 0 : Units(first, s, inCharacters));
        // Whole lines take in the last line's break, which the final paragraph does not have. In
        // "abc" and "defg", a selection inside the first gives 0 to 4 and one inside the second
        // gives 4 to 8.
        r_end = beforeLast + (wholeLines ? lastLength + (lastIsFinal ? 0 : 1) : Units(last, e, inCharacters));
        return true;
    }
    int32_t cursor = Units(last, m_focusedParagraph->getCursor(), inCharacters);
    r_start = wholeLines ? before : before + cursor;
    r_end = wholeLines ? beforeLast + lastLength + (lastIsFinal ? 0 : 1) : before + cursor;
    return true;
}
