// Selecting with the mouse: a press places the insertion point (Shift
// extends the selection from its anchor), a drag extends it, a double
// press selects by words and a third press by paragraphs. Each paragraph
// decides its own share of the selection as the focus walks to the point.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"

namespace {

// Turns mouse points and text indexes into a selection spread over paragraphs. startSelection sets
// up the press in s_press, extendSelection follows the drag, and endSelection clears the press and
// tidies the result. They meet in setFocusAtPoint, which walks from the focused paragraph towards
// the point and lets each paragraph on the way set its share. Keyboard moves take the same path
// through setFocusAtIndex, which aims a press at the caret's place. m_firstSelected and
// m_lastSelected bound the selection and are null when there is only an insertion point.
constexpr uint16_t kModifierShift = 0x1;
// Cleared together when a selection lies inside a single paragraph.
constexpr uint8_t kBothBits = kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd;

enum : uint32_t {
    kByCharacters = 0,
    kByWords = 1,
    kByParagraphs = 2,
};

// The press in progress (one for all fields: one press at a time).
struct Press {
    bool extend = false;
    bool word = false;
    bool line = false;
    // Keys move one end: Shift keeps no old end beyond the anchor.
    bool byKey = false;
} s_press;

// Half the int32 range, so that adding two clamped values cannot overflow.
int32_t Clamp(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN / 2, INT32_MAX / 2)); }

} // namespace

// Asks the paragraph index first and otherwise adds up heights. With the text top at 10 and
// heights of 20, y 35 falls in the second paragraph: r_top is 30, and r_start is 6 if the first
// has 5 code units, its end counting one. Points above the text give the first paragraph, points
// below it the last. Needs a non-empty chain.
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

int32_t KvField::indexAtPoint(int32_t x, int32_t y) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return 0;
    int32_t start = 0, top = 0;
    KvParagraph *paragraph = paragraphAtY(y, start, top);
    return start + paragraph->getIndexAtPoint(x - getTextLeft(), y - top, m_fixedLineHeight);
}

// The walk starts at the focus, not at the paragraph under the point, so that paragraphs passed
// during a drag are selected or released on the way.
void KvField::setFocusAtPoint(int32_t x, int32_t y) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    // A list's line is the one under y, hilited by the list's rules.
    if (getFlag(kKvFieldFlagListBehavior)) {
        if (s_press.extend)
            dragList(y);
        else
            pressList(y);
        return;
    }
    if (m_focusedParagraph == nullptr)
        m_focusedParagraph = m_paragraphs;
    KvParagraph *paragraph = m_focusedParagraph;
    int64_t top = int64_t(getTextTop()) + getParagraphY(paragraph);
    KvParagraph::ClickSelection click;
    click.fixedLineHeight = m_fixedLineHeight;
    click.extend = s_press.extend;
    click.word = s_press.word;
    click.paragraph = s_press.line;
    click.newClick = !s_press.extend;
    // For a keyboard move the held Shift key is not passed on as a Shift press.
    click.shift = !s_press.byKey && (g_lastModifiers & kModifierShift) != 0;
    int32_t localX = x - getTextLeft();
    for (;;) {
        click.isFirst = paragraph == m_paragraphs;
        click.isLast = paragraph->next() == m_paragraphs;
        // A negative answer sends the walk to the previous paragraph, a positive one to the next,
        // and 0 ends it. It also ends at the first or last paragraph, where the circular list
        // would wrap round.
        int32_t answer = paragraph->setSelectionFromPoint(localX, Clamp(y - top), click);
        if (answer == 0 || (answer < 0 ? click.isFirst : click.isLast))
            break;
        bool up = answer < 0;
        KvParagraph *to = up ? paragraph->prev() : paragraph->next();
        // The height used below needs lines, which this paragraph may not have yet.
        if (to->getLines() == nullptr)
            to->layout(false, false);
        if (click.extend) {
            // The moving end of the selection follows the focus.
            KvParagraph *&near = up ? m_firstSelected : m_lastSelected;
            // Near is the end that lies in the direction of the walk. Going up from the first
            // selected paragraph, the selection grows; going up from the last of several, it
            // shrinks. When both ends are in one paragraph, near moves and far stays as the
            // anchor's side.
            KvParagraph *&far = up ? m_lastSelected : m_firstSelected;
            if (near == paragraph)
                near = to;
            else if (far == paragraph)
                far = to;
        }
        // Going up, the top rises by the height of the paragraph entered; going down, it drops by
        // the height of the one left.
        top += up ? -int64_t(to->getHeight(m_fixedLineHeight)) : paragraph->getHeight(m_fixedLineHeight);
        click.previous = answer;
        paragraph = to;
    }
    m_focusedParagraph = paragraph;
    m_focusedParagraphY = Clamp(top - getTextTop());
    // A new press starts and ends in the paragraph where the walk stopped.
    if (!click.extend)
        m_firstSelected = m_lastSelected = paragraph;
    redrawAll();
}

// Makes the fixed end of the selection the moving one without changing what is selected. Each
// selected paragraph swaps its own anchor, and the focus goes to the opposite end.
void KvField::swapSelectionAnchors() {
    if (m_firstSelected == nullptr || m_lastSelected == nullptr)
        return;
    for (KvParagraph *p = m_firstSelected;; p = p->next()) {
        p->swapAnchor();
        if (p == m_lastSelected || p->next() == m_paragraphs)
            break;
    }
    m_focusedParagraph = m_focusedParagraph == m_lastSelected ? m_firstSelected : m_lastSelected;
    m_focusedParagraphY = getParagraphY(m_focusedParagraph);
}

void KvField::setFocusAtIndex(int32_t index, bool extend) {
    if (m_openCount == 0 || m_paragraphs == nullptr || m_focusedParagraph == nullptr)
        return;
    if (!extend) {
        unselect(false, false);
    } else if (m_firstSelected == nullptr) {
        // Extending needs an anchor, so the insertion point becomes an empty selection first.
        int32_t cursor = m_focusedParagraph->getCursor();
        m_focusedParagraph->setSelection(cursor, cursor);
        m_focusedParagraph->changeState(0, kBothBits);
        m_firstSelected = m_lastSelected = m_focusedParagraph;
    }
    // Goes in as an index into the whole text and is used below as a place within the paragraph
    // found.
    int32_t offset = index;
    KvParagraph *paragraph = shownParagraphAt(offset);
    KvRectangle32 caret = paragraph->getCursorRect(offset, m_fixedLineHeight, false, 0);
    s_press = Press();
    s_press.extend = extend;
    s_press.byKey = true;
    // Without extend the walk begins at the target. With it the focus stays where it was, so the
    // paragraphs in between get their share.
    if (!extend) {
        m_focusedParagraph = paragraph;
        m_focusedParagraphY = getParagraphY(paragraph);
    }
    // Aims at the middle of the caret: a caret at y 4 and 16 high gives 12 below the paragraph's
    // top, well inside its line and not on the border with the next.
    setFocusAtPoint(Clamp(int64_t(getTextLeft()) + caret.x),
                    Clamp(int64_t(getTextTop()) + getParagraphY(paragraph) + caret.y + caret.height / 2));
    // Clears the key press and turns an empty selection back into an insertion point.
    endSelection();
    if (getFlag(kKvFieldFlagTraversalOn))
        KvObjectHandleAssign(g_activeField, this);
}

// Tells whether a Shift press falls on the other side of the anchor. With 3 to 8 selected in one
// paragraph and the anchor at 3, a press above it answers true; the caller then swaps the anchor
// to 8, so that the old text stays selected while the selection grows upwards. Needs a focused
// paragraph and both selection ends.
bool KvField::pressBeyondAnchor(int32_t y) {
    KvParagraph *focused = m_focusedParagraph;
    int64_t top = int64_t(getTextTop()) + getParagraphY(focused);
    int64_t bottom = top + focused->getHeight(m_fixedLineHeight);
    int32_t anchor = focused->getSelectionAnchor();
    if (m_firstSelected == m_lastSelected) {
        // One paragraph: the far side is the side its anchor is on.
        int32_t start = focused->getSelectionStart(), end = focused->getSelectionEnd();
        return start != end && ((y < top && anchor == start) || (y >= bottom && anchor == end));
    }
    return (focused == m_lastSelected && y < top) || (focused == m_firstSelected && y >= bottom);
}

void KvField::startSelection(int32_t x, int32_t y, uint32_t unit) {
    if (m_openCount == 0 || m_paragraphs == nullptr || getFlag(kKvFieldFlagNoAutoHilite))
        return;
    KvAutoObjectHandle held(this);
    removeCursor();
    if (getFlag(kKvFieldFlagListBehavior)) {
        s_press = Press();
        setFocusAtPoint(x, y);
        return;
    }
    auto *active = static_cast<KvField *>(KvObjectHandleGet(g_activeField));
    if (active != nullptr && active != this) {
        active->unselect(true, true);
        // Dropping the other field's selection may have closed or deleted this one, so its state
        // is checked again before going on.
        if (!held.isValid() || !isLive() || m_openCount == 0 || m_paragraphs == nullptr)
            return;
    }
    bool shift = (g_lastModifiers & kModifierShift) != 0;
    int32_t from = 0, to = 0;
    // A press on the selection of the focused field may start a drag of
    // it; the release places the insertion point when none starts.
    if (unit == kByCharacters && !shift && !getFlag(kKvFieldFlagLockText) && m_firstSelected != nullptr &&
        KvObjectHandleGet(g_activeField) == this && getSelectionRange(false, from, to, true, false)) {
        int32_t at = indexAtPoint(x, y);
        if (at >= from && at < to) {
            m_state |= kKvFieldStatePressedInSelection;
            return;
        }
    }
    s_press.word = unit == kByWords;
    s_press.line = unit == kByParagraphs;
    // Shift with no focused paragraph has nothing to extend from and acts as a plain press.
    s_press.extend = shift && m_focusedParagraph != nullptr;
    if (s_press.extend) {
        if (m_firstSelected != nullptr && m_lastSelected != nullptr) {
            if (pressBeyondAnchor(y))
                swapSelectionAnchors();
        } else {
            // Extends from the insertion point.
            int32_t cursor = m_focusedParagraph->getCursor();
            m_focusedParagraph->setSelection(cursor, cursor);
            m_focusedParagraph->changeState(0, kBothBits);
            m_firstSelected = m_lastSelected = m_focusedParagraph;
        }
    } else {
        unselect(false, false);
        int32_t start = 0, top = 0;
        // Moves the focus straight to the pressed paragraph, so the walk does not cross the text
        // between it and the old focus.
        m_focusedParagraph = paragraphAtY(y, start, top);
        m_focusedParagraphY = top - getTextTop();
    }
    // extendSelection ignores drags until this is set.
    m_state |= kKvFieldStateSelecting;
    setFocusAtPoint(x, y);
    if (getFlag(kKvFieldFlagTraversalOn))
        KvObjectHandleAssign(g_activeField, this);
    showCursor(true);
    if (held.isValid() && isLive())
        endCompositionOutsideSelection();
}

void KvField::extendSelection(int32_t x, int32_t y) {
    if (!getStateFlag(kKvFieldStateSelecting) || m_openCount == 0 || m_paragraphs == nullptr)
        return;
    KvAutoObjectHandle held(this);
    removeCursor();
    // Only extend changes; the word and line units stay from the press, so a drag after a double
    // press goes on by words.
    s_press.extend = true;
    setFocusAtPoint(x, y);
    if (getFlag(kKvFieldFlagListBehavior))
        return;
    showCursor(true);
    if (held.isValid() && isLive())
        endCompositionOutsideSelection();
}

void KvField::endSelection() {
    m_state &= ~uint32_t(kKvFieldStateSelecting);
    // Read before the press is reset, as it is needed at the end. The reset comes ahead of the
    // early returns so that no unit carries over to the next press.
    bool byLines = s_press.line;
    s_press = Press();
    if (m_openCount == 0 || m_paragraphs == nullptr || m_firstSelected == nullptr ||
        getFlag(kKvFieldFlagListBehavior))
        return;
    int32_t start = 0, end = 0;
    getSelectionRange(false, start, end, true, false);
    if (start == end && m_firstSelected == m_lastSelected) {
        // Only an insertion point.
        m_firstSelected->setSelection(kKvParagraphNoIndex, kKvParagraphNoIndex);
        m_firstSelected->changeState(0, kBothBits);
        m_firstSelected = m_lastSelected = nullptr;
    } else if (byLines && m_lastSelected->next() != m_paragraphs) {
        // Takes in the paragraph end as well: for "ab" followed by "cd", a third press on the
        // first selects 0 to 2, which becomes 0 to 3. The last paragraph has no following one, so
        // it is left as it is.
        selectRange(start, end + 1, false, true);
    }
}
