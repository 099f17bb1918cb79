// A list field's hilited lines by the mouse and the arrow keys: a press
// hilites the line under the pointer alone, Shift with multipleHilites
// extends the hilite from the line pressed before, a toggling press
// (Control with nonContiguousHilites, or toggleHilites) flips one line,
// and a drag carries the press over the lines passed. Scripts set the
// hilited lines by number; an armed list hilites the line under the
// pointer as it moves.
#include <algorithm>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"

namespace {

constexpr uint16_t kModifierShift = 0x1;
constexpr uint16_t kModifierControl = 0x2;
constexpr uint32_t kPropertyHilitedLines = 584;
// Both state bits together mark a line as selected from its start through its end; they are set
// and cleared as a pair.
constexpr uint8_t kWholeLine = kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd;

// The same numbers as the movement actions in the key tables, 23 for Left and 33 for Up, and they
// must stay equal to them.
enum : uint32_t {
    kLeftCharacter = 23,
    kRightCharacter = 28,
    kLineUp = 33,
    kLineDown = 34,
    kPageUp = 35,
    kPageDown = 36,
    kFirstVisible = 37,
    kLastVisible = 38,
};

// The press that a drag carries on (one press at a time): the line
// number pressed, and for a toggling press what it made of that line.
KvObject *s_pressedField = nullptr;
// Counted from zero, as LineNumber does, and meaningful only for s_pressedField.
int32_t s_anchorLine = 0;
// Set by each press and read by the drags that follow it.
bool s_toggling = false;
bool s_hiliting = true;

void SetHilite(KvParagraph *paragraph, bool on) {
    if (on) {
        // A hilite is kept as the paragraph's own selection over its full length. An empty line
        // gets 0 to 0, which still differs from kKvParagraphNoIndex, so it can be hilited too.
        paragraph->setSelection(0, paragraph->getLength());
        paragraph->changeState(kWholeLine, kWholeLine);
    } else {
        paragraph->setSelection(kKvParagraphNoIndex, kKvParagraphNoIndex);
        paragraph->changeState(0, kWholeLine);
    }
}

bool IsHilited(const KvParagraph *paragraph) { return paragraph->getSelectionStart() != kKvParagraphNoIndex; }

// Counts from zero, so the head is 0. The walk stops at the tail, so a paragraph that is not in
// the ring gives the last line's number instead of looping for ever.
int32_t LineNumber(KvParagraph *head, const KvParagraph *paragraph) {
    int32_t number = 0;
    for (KvParagraph *p = head; p != paragraph && p->next() != head; p = p->next())
        number++;
    return number;
}

// Hilites the lines numbered first..last (either order) as on.
void SetHiliteBetween(KvParagraph *head, int32_t first, int32_t last, bool on) {
    // Dragging upward works the same: an anchor of 5 and a line of 2 cover 2 to 5. Lines outside
    // the range are not touched, so callers clear them first where they want to.
    int32_t low = std::min(first, last), high = std::max(first, last), number = 0;
    KvParagraphEach(head, [&](KvParagraph *paragraph) {
        if (number >= low && number <= high)
            SetHilite(paragraph, on);
        number++;
    });
}

} // namespace

uint32_t KvField::unhiliteAll() {
    uint32_t count = 0;
    KvParagraphEach(m_paragraphs, [&count](KvParagraph *paragraph) {
        // Counts the lines that had a selection or either whole-line bit, before that is wiped; a
        // line with both counts once.
        if (IsHilited(paragraph) || (paragraph->getState() & kWholeLine) != 0)
            count++;
        SetHilite(paragraph, false);
    });
    m_firstSelected = m_lastSelected = nullptr;
    return count;
}

uint32_t KvField::getFirstHilitedLine() {
    uint32_t number = 0, first = 0;
    KvParagraphEach(m_paragraphs, [&](KvParagraph *paragraph) {
        number++;
        if (first == 0 && IsHilited(paragraph))
            first = number;
    });
    // Lines are counted from 1 here. With none hilited the result is the number of the last line,
    // not 0.
    return first != 0 ? first : number;
}

// Finds the first and last hilited lines again after any change to them. Lines between the two
// need not be hilited. With none hilited both are null and m_firstSelectedY keeps its old value.
void KvField::noteHilitedRange() {
    m_firstSelected = m_lastSelected = nullptr;
    KvParagraphEach(m_paragraphs, [this](KvParagraph *paragraph) {
        if (!IsHilited(paragraph))
            return;
        if (m_firstSelected == nullptr)
            m_firstSelected = paragraph;
        m_lastSelected = paragraph;
    });
    if (m_firstSelected != nullptr)
        m_firstSelectedY = getParagraphY(m_firstSelected);
}

void KvField::pressList(int32_t y) {
    int32_t start = 0, top = 0;
    KvParagraph *pressed = paragraphAtY(y, start, top);
    int32_t number = LineNumber(m_paragraphs, pressed);
    uint16_t modifiers = g_lastModifiers;
    bool control = (modifiers & kModifierControl) != 0;
    // The anchor is a line number of the field pressed last, so extending from it makes sense only
    // when that was this field.
    bool extend = (modifiers & kModifierShift) != 0 && getFlag(kKvFieldFlagMultipleHilites) &&
                  s_pressedField == this;
    s_toggling = (control && getFlag(kKvFieldFlagNoncontiguousHilites)) || getFlag(kKvFieldFlagToggleHilites);
    if (extend) {
        if (!getFlag(kKvFieldFlagNoncontiguousHilites))
            unhiliteAll();
        SetHiliteBetween(m_paragraphs, s_anchorLine, number, true);
    } else if (s_toggling) {
        // What the press made of this line is kept, so that a drag gives the lines it passes the
        // same state instead of flipping each one.
        s_hiliting = !IsHilited(pressed);
        SetHilite(pressed, s_hiliting);
        s_anchorLine = number;
    } else {
        unhiliteAll();
        SetHilite(pressed, true);
        s_anchorLine = number;
    }
    s_pressedField = this;
    m_focusedParagraph = pressed;
    m_focusedParagraphY = getParagraphY(pressed);
    noteHilitedRange();
    m_state |= kKvFieldStateSelecting;
    // Only a field that takes part in traversal becomes the active field; the hilite itself does
    // not depend on it.
    if (getFlag(kKvFieldFlagTraversalOn))
        KvObjectHandleAssign(g_activeField, this);
    redrawAll();
}

void KvField::dragList(int32_t y) {
    int32_t start = 0, top = 0;
    KvParagraph *under = paragraphAtY(y, start, top);
    int32_t number = LineNumber(m_paragraphs, under);
    if (s_toggling) {
        // Nothing is cleared first, so lines the drag has passed keep their new state when it
        // turns back: from 2 to 5 and back to 3 leaves 4 and 5 changed.
        SetHiliteBetween(m_paragraphs, s_anchorLine, number, s_hiliting);
    } else {
        // Rebuilt from the anchor on each move, so this hilite shrinks again as the pointer
        // returns.
        unhiliteAll();
        if (getFlag(kKvFieldFlagMultipleHilites))
            SetHiliteBetween(m_paragraphs, s_anchorLine, number, true);
        else
            SetHilite(under, true);
    }
    m_focusedParagraph = under;
    m_focusedParagraphY = getParagraphY(under);
    noteHilitedRange();
    redrawAll();
}

void KvField::notifySelectionChanged() {
    signalPropertyChanged(kPropertyHilitedLines);
    message(g_selectionChangedName, nullptr);
}

// Turns a key into a press: it picks a height above, below or a page away from the focused line
// and starts a selection there, so the keys follow the same rules as the mouse.
void KvField::moveListHilite(uint32_t action) {
    if (m_focusedParagraph == nullptr)
        return;
    int64_t top = int64_t(getTextTop()) + getParagraphY(m_focusedParagraph);
    int64_t bottom = top + m_focusedParagraph->getHeight(m_fixedLineHeight);
    int32_t line = m_fixedLineHeight > 0 ? m_fixedLineHeight : int32_t(getTextHeight());
    // A page is the visible height less one line, so one line carries over: 200 with lines of 20
    // moves by 180. It is at least 1, so a very low field still moves.
    int64_t page = std::max<int64_t>(int64_t(getVisibleTextHeight()) - line, 1);
    KvRectangle area = getTextArea();
    int64_t y = 0;
    switch (action) {
    case kLeftCharacter:
    case kLineUp:
        // Just past the edge is enough to land on the neighbouring line: 8 above the top here, 4
        // below the bottom for the other direction.
        y = top - 8;
        break;
    case kRightCharacter:
    case kLineDown:
        y = bottom + 4;
        break;
    case kPageUp:
        y = top - page;
        break;
    case kPageDown:
        y = bottom + page;
        break;
    case kFirstVisible:
        y = int64_t(area.y) + line;
        break;
    case kLastVisible:
        y = int64_t(area.y) + area.height - line;
        break;
    default:
        return;
    }
    KvAutoObjectHandle held(this);
    // Clamped to half the int32_t range, which leaves room for offsets to be added or taken away
    // later.
    startSelection(getTextLeft(), int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)), 0);
    if (!held.isValid() || !isLive())
        return;
    // No button is held, so the selecting state that a press sets must not stay on, or later
    // pointer moves could carry it on as a drag.
    m_state &= ~uint32_t(kKvFieldStateSelecting);
    showCursor(true);
    if (held.isValid() && isLive())
        notifySelectionChanged();
}

// Hilites exactly the given lines, counted from 1, and clears the others; a count of 0 clears them
// all. Duplicates do no harm, and numbers past the last line match nothing.
void KvField::setHilitedLines(const uint32_t *numbers, uint32_t count, bool redraw) {
    if (m_openCount == 0 || m_paragraphs == nullptr || !getFlag(kKvFieldFlagListBehavior))
        return;
    // A sorted copy serves the binary search; the caller's order is still needed, because its
    // first number chooses the focused line.
    std::vector<uint32_t> wanted(numbers, numbers + count);
    std::sort(wanted.begin(), wanted.end());
    // Zero matches no line, as counting starts at 1, so an empty list leaves the focus where it
    // is.
    uint32_t first = count > 0 ? numbers[0] : 0;
    KvParagraph *focused = nullptr;
    bool any = false;
    uint32_t number = 0;
    KvParagraphEach(m_paragraphs, [&](KvParagraph *paragraph) {
        number++;
        bool on = std::binary_search(wanted.begin(), wanted.end(), number);
        SetHilite(paragraph, on);
        any |= on;
        if (number == first)
            focused = paragraph;
    });
    // Done while the focused paragraph is still the old one, before it is changed below.
    removeCursor();
    if (focused != nullptr) {
        m_focusedParagraph = focused;
        m_focusedParagraphY = getParagraphY(focused);
    }
    noteHilitedRange();
    redrawAll();
    if (any && m_hasFocus)
        showCursor(redraw);
}

void KvField::hiliteLineAtPoint(int32_t x, int32_t y) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    KvRectangle area = getTextArea();
    if (x < area.x || y < area.y || x >= int64_t(area.x) + area.width || y >= int64_t(area.y) + area.height)
        return;
    int32_t start = 0, top = 0;
    KvParagraph *under = paragraphAtY(y, start, top);
    // The pointer moves far more often than it changes lines, so a line that is already the only
    // one hilited causes no redraw.
    if (IsHilited(under) && m_firstSelected == under && m_lastSelected == under)
        return;
    unhiliteAll();
    SetHilite(under, true);
    m_focusedParagraph = under;
    m_focusedParagraphY = getParagraphY(under);
    noteHilitedRange();
    redrawAll();
}

void KvField::focusFirstWholeLine() {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    // The top margin is added to the text's top to get the first position where a line counts as
    // wholly visible.
    int32_t edge = getTextTop() + m_topMargin, start = 0, top = 0;
    KvParagraph *line = paragraphAtY(edge, start, top);
    // A line cut by the top edge is passed for the one after it.
    if (top < edge && line->next() != m_paragraphs)
        line = line->next();
    m_focusedParagraph = line;
    m_focusedParagraphY = getParagraphY(line);
}

void KvField::hiliteFocusedLine() {
    // Without a focused line the first one is taken. A field whose only line is empty gets no
    // hilite, and nothing is redrawn here.
    KvParagraph *line = m_focusedParagraph != nullptr ? m_focusedParagraph : m_paragraphs;
    if (line == nullptr || IsHilited(line) || (line->IsLone() && line->getLength() == 0))
        return;
    SetHilite(line, true);
    m_focusedParagraph = line;
    m_focusedParagraphY = getParagraphY(line);
    noteHilitedRange();
}
