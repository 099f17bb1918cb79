// The insertion point moved by keys, by characters, words, lines, pages,
// paragraphs and the whole text, extending the selection while Shift is
// held; and deleting the word before or after it. Positions are indices of
// the shown text, one unit per line end, so a move may cross paragraphs.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_line.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_index.h"

namespace {

// These values arrive as the action argument of moveCursor, so they must match what its callers
// pass. The two line starts act alike, and so do the two line ends.
enum : uint32_t {
    kLeftCharacter = 23,
    kLeftWord = 25,
    kParagraphStart = 27,
    kRightCharacter = 28,
    kRightWord = 30,
    kParagraphEnd = 32,
    kLineUp = 33,
    kLineDown = 34,
    kPageUp = 35,
    kPageDown = 36,
    kLineStart = 37,
    kLineEnd = 38,
    kLineStartAgain = 39,
    kSentenceStart = 40,
    kTextStart = 42,
    kLineEndAgain = 43,
    kSentenceEnd = 44,
    kTextEnd = 46,
};

// The x that moves up and down keep, in paragraph coordinates, while the
// insertion point stays where the last of them left it in that field: a
// click, a script's selection or another key starts a new goal. A handle
// holds the field, so that a field made where a deleted one was is not
// taken for it.
KvObjectHandle *s_goalField = nullptr;
int32_t s_goalX = 0;
int32_t s_goalIndex = 0;

bool IsWhiteSpace(KvUnichar unit) {
    return unit == ' ' || unit == '\t' || unit == 0x0B || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
           unit == 0x205F || unit == 0x3000;
}

// Always gives a usable position: if no iterator can be made, or it finds no boundary, the answer
// is the end of the text going forwards and 0 going backwards.
int32_t WordBoundary(KvStringRef text, int32_t index, bool forwards) {
    int32_t length = int32_t(KvStringGetLength(text));
    KvBreakIterator *iterator = nullptr;
    if (!KvLocaleBreakIteratorCreate(KvLocaleGetDefault(), kKvBreakIteratorWord, iterator) || iterator == nullptr)
        return forwards ? length : 0;
    int32_t at = -1;
    if (KvBreakIteratorSetText(iterator, text))
        at = forwards ? KvBreakIteratorFollowing(iterator, index) : KvBreakIteratorPreceding(iterator, index);
    KvBreakIteratorRelease(iterator);
    return at < 0 ? (forwards ? length : 0) : at;
}

// Grapheme boundaries: the library answers none past the last cluster and
// before the first.
int32_t NextCharacter(KvStringRef text, int32_t at, int32_t length) {
    uint32_t next = KvStringNextGraphemeBoundary(text, uint32_t(at));
    // The result is held to the paragraph's length, so a caller never gets a position past its
    // end.
    return next == 0xFFFFFFFFu || int32_t(next) > length ? length : int32_t(next);
}

int32_t PreviousCharacter(KvStringRef text, int32_t at) {
    uint32_t previous = KvStringPreviousGraphemeBoundary(text, uint32_t(at));
    return previous == 0xFFFFFFFFu ? 0 : int32_t(previous);
}

// A move inside one paragraph; -1 when it cannot move there.
int32_t MoveInParagraph(KvParagraph *paragraph, uint32_t action, int32_t at) {
    // Zero is a valid target, so callers must test for a negative result, not for a false one. A
    // negative one sends moveTarget on to the neighbouring paragraph.
    KvStringRef text = paragraph->peekText();
    int32_t length = paragraph->getLength();
    switch (action) {
    case kLeftCharacter:
        return at > 0 ? PreviousCharacter(text, at) : -1;
    case kRightCharacter:
        return at < length ? NextCharacter(text, at, length) : -1;
    case kLeftWord: {
        if (at <= 0)
            return -1;
        int32_t i = PreviousCharacter(text, at);
        while (i > 0 && IsWhiteSpace(paragraph->getCharAt(i)))
            i--;
        // Searching from i + 1 lets the boundary just before the character at i be found, even for
        // a word of one letter. In "one two", 7 steps to 6 and the search from 7 gives 4; from 4
        // the space is skipped to 2 and the search from 3 gives 0.
        return i > 0 ? WordBoundary(text, i + 1, false) : 0;
    }
    case kRightWord: {
        if (at >= length)
            return -1;
        int32_t i = NextCharacter(text, at, length);
        while (i < length && IsWhiteSpace(paragraph->getCharAt(i)))
            i++;
        return i < length ? WordBoundary(text, i, true) : length;
    }
    case kParagraphStart:
        return at > 0 ? 0 : -1;
    case kParagraphEnd:
        return at < length ? length : -1;
    // Goes to the paragraph's first character that is not white space, even if that lies ahead: in
    // "  abc" both 0 and 5 give 2, while 2 itself gives -1.
    case kSentenceStart: {
        int32_t i = 0;
        while (i < length && IsWhiteSpace(paragraph->getCharAt(i)))
            i++;
        return i != at ? i : -1;
    }
    case kSentenceEnd:
        return at < length ? length : -1;
    default:
        return at;
    }
}

} // namespace

int32_t KvField::moveTarget(uint32_t action, int32_t index) {
    int32_t offset = index;
    // The call turns offset from a place in the whole text into one in the paragraph. With
    // paragraphs of 5 and 3 characters, index 7 becomes offset 1 in the second, whose start is 6.
    KvParagraph *paragraph = shownParagraphAt(offset);
    int32_t start = index - offset;
    bool first = paragraph == m_paragraphs;
    // The paragraphs form a ring, so the last is the one whose next is the head.
    bool last = paragraph->next() == m_paragraphs;
    switch (action) {
    case kTextStart:
        return 0;
    case kTextEnd:
        // The total includes a unit for the last line end, which the insertion point cannot pass:
        // 5 + 1 + 3 + 1 is 10, so the end is 9.
        return getParagraphsLength(nullptr) - 1;
    case kLineStart:
    case kLineStartAgain:
    case kLineEnd:
    case kLineEndAgain: {
        KvLine *line = paragraph->getLineAt(offset);
        if (line == nullptr)
            return index;
        bool toEnd = action == kLineEnd || action == kLineEndAgain;
        int32_t end = line->getEnd();
        // A wrapped line ends before the space or break that ends it.
        if (toEnd && end > line->getStart() && line->next() != paragraph->getLines() &&
            (IsWhiteSpace(paragraph->getCharAt(end - 1)) || paragraph->getCharAt(end - 1) == 0x2028))
            end--;
        return start + (toEnd ? end : line->getStart());
    }
    case kLineUp:
    case kLineDown:
        return lineMoveTarget(paragraph, start, offset, action == kLineUp);
    case kPageUp:
    case kPageDown: {
        // A page is the visible height less one line, so that a line of context stays, but never
        // less than one line. With 200 visible and lines of 16, 184 remains, which takes twelve
        // line moves.
        int32_t remaining = std::max(getVisibleTextHeight() - int32_t(getTextHeight()), int32_t(getTextHeight()));
        int32_t at = index;
        while (remaining > 0) {
            int32_t o = at;
            KvParagraph *p = shownParagraphAt(o);
            int32_t next = lineMoveTarget(p, at - o, o, action == kPageUp);
            // No line lies beyond, so the page move stops at the text's edge.
            if (next == at)
                break;
            // Counting at least 1 for each line makes the loop end even if a line has no height.
            remaining -= std::max(p->getLineHeightAt(o, m_fixedLineHeight), 1);
            at = next;
        }
        return at;
    }
    default:
        break;
    }
    int32_t moved = MoveInParagraph(paragraph, action, offset);
    if (moved >= 0)
        return start + moved;
    // At the paragraph's edge: on into the previous or next one.
    bool backwards = action == kLeftCharacter || action == kLeftWord || action == kParagraphStart ||
                     action == kSentenceStart;
    if (backwards ? first : last)
        return index;
    // Crossing the line end is the whole move: from 5, the end of a paragraph of 5 characters,
    // right gives 6, and left from 6 gives 5.
    if (action == kLeftCharacter || action == kRightCharacter || action == kLeftWord || action == kRightWord)
        return backwards ? index - 1 : index + 1;
    KvParagraph *neighbour = backwards ? paragraph->prev() : paragraph->next();
    // The extra 1 is the line end between the two: a paragraph at 6 after one of 5 characters
    // gives 6 - 5 - 1 = 0.
    int32_t neighbourStart = backwards ? start - neighbour->getLength() - 1 : start + paragraph->getLength() + 1;
    int32_t from = backwards ? neighbour->getLength() : 0;
    int32_t again = MoveInParagraph(neighbour, action, from);
    // An empty neighbour has nowhere to move, so its own start is the answer.
    return neighbourStart + (again >= 0 ? again : from);
}

// Takes the column from s_goalX, which moveCursor must have set before. Where there is no line to
// go to, the index comes back unchanged, and the page loop relies on that to stop.
int32_t KvField::lineMoveTarget(KvParagraph *paragraph, int32_t start, int32_t offset, bool up) {
    KvLine *line = paragraph->getLineAt(offset);
    KvLine *lines = paragraph->getLines();
    if (line == nullptr || lines == nullptr)
        return start + offset;
    KvLine *target = nullptr;
    KvParagraph *into = paragraph;
    int32_t intoStart = start;
    // Lines form a ring as well, so the edge has to be tested before prev() or next(), which would
    // wrap round inside the paragraph.
    if (up ? line != lines : line->next() != lines) {
        target = up ? line->prev() : line->next();
    } else if (up ? paragraph != m_paragraphs : paragraph->next() != m_paragraphs) {
        into = up ? paragraph->prev() : paragraph->next();
        intoStart = up ? start - into->getLength() - 1 : start + paragraph->getLength() + 1;
        // A paragraph not yet laid out has no lines to land on. Going up enters it at its last
        // line, the head's prev(), and going down at its first.
        if (into->getLines() == nullptr)
            into->layout(false, false);
        target = into->getLines() != nullptr ? (up ? into->getLines()->prev() : into->getLines()) : nullptr;
    }
    if (target == nullptr)
        return start + offset;
    // The goal is measured from the paragraph and getIndexAtX is given an x from the line's own
    // start: goal 120 on a line at 20 asks for 100. With a vertical grid the goal is passed as it
    // is.
    float x = float(s_goalX) - (into->getEffectiveVGrid() ? 0 : into->getLineX(target));
    return intoStart + target->getIndexAtX(x, true, false);
}

void KvField::moveCursor(uint32_t action, bool extend) {
    if (m_openCount == 0 || m_paragraphs == nullptr || m_focusedParagraph == nullptr)
        return;
    // A list has hilited lines instead of an insertion point to move.
    if (getFlag(kKvFieldFlagListBehavior)) {
        moveListHilite(action);
        return;
    }
    KvAutoObjectHandle held(this);
    removeCursor();
    int32_t start = 0, end = 0;
    getSelectionRange(false, start, end, true, false);
    bool selected = m_firstSelected != nullptr && start != end;
    bool vertical = action == kLineUp || action == kLineDown || action == kPageUp || action == kPageDown;
    if (!vertical) {
        KvObjectHandleClear(s_goalField);
    } else if (KvObjectHandleGet(s_goalField) != this || getInsertionIndex() != s_goalIndex) {
        KvObjectHandleAssign(s_goalField, this);
        s_goalX = m_focusedParagraph->getCursorRect(-1, m_fixedLineHeight, false, 0).x;
    }
    if (!extend) {
        int32_t at = getInsertionIndex();
        // Left and right only close the selection to its edge: with 3 to 7 selected, left gives 3
        // and right gives 7. Other moves set out from an edge, a word to the left from 3 and the
        // rest from 7.
        if (selected && (action == kLeftCharacter || action == kRightCharacter))
            at = action == kLeftCharacter ? start : end;
        else
            at = moveTarget(action, selected ? (action == kLeftCharacter || action == kLeftWord ? start : end) : at);
        setFocusAtIndex(at, false);
    } else {
        // The insertion point is the moving end; the paragraphs keep the
        // anchor.
        setFocusAtIndex(moveTarget(action, getInsertionIndex()), true);
    }
    if (!held.isValid() || !isLive() || m_openCount == 0)
        return;
    // Stored after the move, so that the next vertical move can tell whether anything else has
    // moved the insertion point since.
    if (vertical)
        s_goalIndex = getInsertionIndex();
    redrawAll();
    showCursor(true);
    if (!held.isValid() || !isLive())
        return;
    if (extend && g_undoList != nullptr)
        g_undoList->clear();
    notifySelectionChanged();
}

void KvField::deleteWord(bool backward) {
    if (m_focusedParagraph == nullptr || m_paragraphs == nullptr)
        return;
    KvAutoObjectHandle held(this);
    removeCursor();
    // A selection is deleted in place of a word; only without one is the word found and selected
    // first.
    if (!deleteSelection(false)) {
        int32_t at = getInsertionIndex();
        int32_t offset = at;
        KvParagraph *paragraph = shownParagraphAt(offset);
        int32_t moved = MoveInParagraph(paragraph, backward ? kLeftWord : kRightWord, offset);
        // At a paragraph's edge a word deletion joins it as a character
        // deletion does.
        if (moved < 0) {
            deleteCharacter(backward);
            return;
        }
        // at - offset is the paragraph's start. With at 10, offset 4 and a word beginning at 0,
        // other is 6 and the range is 6 to 10; min and max put either direction in order.
        int32_t other = at - offset + moved;
        selectRange(std::min(at, other), std::max(at, other), false, false);
        if (!held.isValid() || !isLive() || m_openCount == 0)
            return;
        deleteSelection(true);
    }
    redrawAll();
    m_textChanged = true;
    textChanged();
}

void KvField::centreCursor() {
    if (m_openCount == 0 || m_focusedParagraph == nullptr)
        return;
    KvAutoObjectHandle held(this);
    KvRectangle32 caret = m_focusedParagraph->getCursorRect(-1, m_fixedLineHeight, false, 0);
    // Adds up the caret's top in 64 bits, in the same coordinates as the text area.
    int64_t top = int64_t(getTextTop()) + getParagraphY(m_focusedParagraph) + caret.y;
    KvRectangle area = getTextArea();
    int64_t middle = int64_t(area.y) + getVisibleTextHeight() / 2;
    // Scrolls by the distance from the middle: a caret at 500 with the middle at 200 scrolls by
    // 300. The clamp to half the 32-bit range keeps the narrowing cast from wrapping.
    scrollVertically(int32_t(std::clamp<int64_t>(top - middle, INT32_MIN / 2, INT32_MAX / 2)), true);
    if (held.isValid() && isLive())
        updateScrollbars(true);
}
