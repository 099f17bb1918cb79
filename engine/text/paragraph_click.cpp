// A paragraph's share of a press or drag selection: the field asks its
// focused paragraph and follows the answer up or down until a paragraph
// takes the point. Each paragraph keeps its own range and anchor; the two
// selection bits say the selection runs on above or below it.
#include <algorithm>

#include "engine/text/paragraph.h"
#include "engine/text/text_line.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"

namespace {

constexpr uint8_t kFromStart = kKvParagraphStateSelectedFromStart;
constexpr uint8_t kToEnd = kKvParagraphStateSelectedToEnd;
// Marks an index as unset. An anchor with this value means the paragraph has no selection of its
// own yet, which is how a drag arriving from another paragraph is recognised.
constexpr int32_t kNone = kKvParagraphNoIndex;

// The word boundary after (or before) index; the text's end (or 0) when
// there is none.
int32_t WordBoundary(KvStringRef text, int32_t index, bool following) {
    int32_t length = int32_t(KvStringGetLength(text));
    KvBreakIterator *iterator = nullptr;
    // Without an iterator the whole text is treated as one word.
    if (!KvLocaleBreakIteratorCreate(KvLocaleGetDefault(), kKvBreakIteratorWord, iterator) || iterator == nullptr)
        return following ? length : 0;
    // Starts at -1 so that a text the iterator refuses ends up in the same fallback as a search
    // that finds no boundary.
    int32_t at = -1;
    if (KvBreakIteratorSetText(iterator, text))
        at = following ? KvBreakIteratorFollowing(iterator, index) : KvBreakIteratorPreceding(iterator, index);
    KvBreakIteratorRelease(iterator);
    return at < 0 ? (following ? length : 0) : std::clamp(at, 0, length);
}

// The word boundary at or before index.
int32_t WordStart(KvStringRef text, int32_t index) {
    // The search looks strictly before the index it is given, so index + 1 lets a boundary at
    // index itself count. In "hello world" both 6 and 8 give 6. At or past the text's end the
    // index comes back unchanged.
    return index >= int32_t(KvStringGetLength(text)) ? index : WordBoundary(text, index + 1, false);
}

} // namespace

void KvParagraph::swapAnchor() {
    // Moves the anchor to the opposite end of the range; an anchor at neither end goes to the
    // start. The cursor is not moved.
    m_selectionAnchor = m_selectionAnchor == m_selectionStart ? m_selectionEnd : m_selectionStart;
}

int32_t KvParagraph::getIndexAtPoint(int32_t x, int32_t y, int32_t fixedLineHeight) {
    if (m_lines == nullptr)
        layout(false, false);
    if (m_lines == nullptr)
        return 0;
    // The lines form a ring, so the one before the first is the last. It is the answer for a point
    // below all lines.
    KvLine *at = m_lines->prev();
    int32_t top = getTopSpace();
    for (KvLine *line = m_lines;; line = line->next()) {
        int32_t height = lineHeight(line, fixedLineHeight);
        if (y < top + height) {
            at = line;
            break;
        }
        top += height;
        if (line->next() == m_lines)
            break;
    }
    float local = float(x) - (getEffectiveVGrid() ? 0 : getLineX(at));
    return local <= 0 ? at->getStart() : at->getIndexAtX(local, true, false);
}

// Returns -1 when the paragraph above should be asked next, 1 for the one below, and 0 when the
// point is settled here. The state, range, anchor and cursor carry over between calls, so a drag's
// answer depends on the calls before it.
int32_t KvParagraph::setSelectionFromPoint(int32_t x, int32_t y, const ClickSelection &click) {
    if (m_lines == nullptr)
        layout(false, false);
    int32_t length = getLength();
    // Indices an edit left beyond the text end count as the end.
    for (int32_t *index : {&m_selectionStart, &m_selectionEnd, &m_selectionAnchor, &m_cursor})
        if (*index != kNone && *index > length)
            *index = length;
    // Kept before the range changes, both to redraw the lines that lose the selection and to let
    // word and shift drags hold on to the earlier ends.
    int32_t oldStart = m_selectionStart, oldEnd = m_selectionEnd;
    auto clear = [&]() {
        m_state &= uint8_t(~(kFromStart | kToEnd));
        markLinesDirty(oldStart, oldEnd);
        m_selectionStart = m_selectionEnd = m_selectionAnchor = kNone;
    };
    // The text's end counts as white space, so no character is read past it and words are not
    // extended from there.
    auto isWhite = [&](int32_t index) { return index >= length || KvUnicodeIsWhitespace(getCharAt(index)); };

    if (y < 0) {
        if (!click.extend) {
            if (click.newClick)
                clear();
            if (!click.isFirst)
                return -1;
            m_cursor = 0;
            return 0;
        }
        // The selection already reaches in from above, so moving back above takes the drag out of
        // this paragraph and its range is cleared. The first paragraph has none above it and keeps
        // its range.
        if ((m_state & kFromStart) != 0) {
            if (click.isFirst)
                return 0;
            clear();
            return -1;
        }
        // No anchor means the drag came from below, so the whole paragraph is taken, anchored at
        // its end.
        if (m_selectionAnchor == kNone) {
            m_state |= kToEnd;
            m_selectionAnchor = length;
        } else if (m_selectionAnchor != length) {
            m_state &= uint8_t(~kToEnd);
            if (click.paragraph)
                m_selectionAnchor = length;
            else if (click.word && m_cursor >= m_selectionAnchor && !isWhite(m_selectionAnchor))
                m_selectionAnchor = WordBoundary(m_text, m_selectionAnchor, true);
        }
        m_state |= kFromStart;
        m_selectionStart = m_cursor = 0;
        m_selectionEnd = m_selectionAnchor;
        markLinesDirty(0, length);
        return -1;
    }

    if (y >= getHeight(click.fixedLineHeight)) {
        if (!click.extend) {
            if (click.newClick) {
                m_state &= uint8_t(~(kFromStart | kToEnd));
                markLinesDirty(oldStart, oldEnd);
            }
            if (!click.isLast) {
                m_selectionStart = m_selectionEnd = m_selectionAnchor = kNone;
                return 1;
            }
            m_cursor = m_selectionStart = m_selectionEnd = m_selectionAnchor = length;
            return 0;
        }
        // Mirrors the case above the paragraph: a selection already running on below is left by
        // moving down again, except in the last paragraph.
        if ((m_state & kToEnd) != 0) {
            if (click.isLast)
                return 0;
            clear();
            return 1;
        }
        if (m_selectionAnchor == kNone) {
            m_state |= kFromStart;
            m_selectionAnchor = 0;
        } else if (m_selectionAnchor != 0) {
            m_state &= uint8_t(~kFromStart);
            // For a word drag that ran backwards, the anchor sits at the word's end and steps back
            // to the previous boundary, for example from 5 to 0 in "hello", before the range is
            // run to the text's end.
            if (click.paragraph)
                m_selectionAnchor = 0;
            else if (click.word && m_cursor < m_selectionAnchor)
                m_selectionAnchor = WordBoundary(m_text, m_selectionAnchor, false);
        }
        m_state |= kToEnd;
        m_selectionStart = m_selectionAnchor;
        m_selectionEnd = m_cursor = length;
        markLinesDirty(m_selectionStart, length);
        return 1;
    }

    m_cursor = getIndexAtPoint(x, y, click.fixedLineHeight);
    if (!click.extend) {
        m_state &= uint8_t(~(kFromStart | kToEnd));
        m_selectionStart = m_selectionEnd = m_selectionAnchor = m_cursor;
        if (click.paragraph) {
            m_selectionStart = m_selectionAnchor = 0;
            m_selectionEnd = m_cursor = length;
        } else if (click.word && !isWhite(m_cursor)) {
            // A press on white space selects nothing; on a word, the word.
            int32_t start = m_cursor;
            // Steps back only when the character before is part of a word. A press at 8 in "hello
            // world" selects 6 to 11, with the anchor at 6 and the cursor at 11.
            if (start > 0 && !isWhite(start - 1))
                start = WordStart(m_text, start);
            m_selectionStart = m_selectionAnchor = start;
            m_selectionEnd = m_cursor = WordBoundary(m_text, m_cursor, true);
        }
    } else if (m_selectionAnchor == kNone) {
        // The drag began in another paragraph; a word drag takes whole
        // words here too.
        if (click.previous < 0) {
            m_state = uint8_t((m_state & ~kFromStart) | kToEnd);
            if (click.paragraph)
                m_cursor = 0;
            else if (click.word)
                m_cursor = WordStart(m_text, m_cursor);
            m_selectionStart = m_cursor;
            m_selectionEnd = m_selectionAnchor = length;
        } else if (click.previous > 0) {
            m_state = uint8_t((m_state & ~kToEnd) | kFromStart);
            if (click.paragraph)
                m_cursor = length;
            else if (click.word && !isWhite(m_cursor))
                m_cursor = WordBoundary(m_text, m_cursor, true);
            m_selectionStart = m_selectionAnchor = 0;
            m_selectionEnd = m_cursor;
        } else {
            m_selectionStart = m_selectionEnd = m_selectionAnchor = m_cursor;
        }
    } else if (m_cursor < m_selectionAnchor) {
        if (click.word) {
            // The old end lies past the anchor when the drag has just turned backwards, so the
            // anchor moves there to keep the first word. With "world" pressed in "hello world" and
            // a drag to 2, the anchor goes from 6 to 11 and the range is 0 to 11.
            if (oldEnd != kNone && oldEnd > m_selectionAnchor)
                m_selectionAnchor = oldEnd;
            m_cursor = WordStart(m_text, m_cursor);
        }
        m_selectionStart = m_cursor;
        m_selectionEnd = m_selectionAnchor;
        // A shift extension keeps the part already selected beyond the anchor.
        if (click.shift && oldEnd != kNone && oldEnd > m_selectionAnchor)
            m_selectionEnd = oldEnd;
        if (click.paragraph) {
            m_cursor = m_selectionStart = 0;
            m_selectionAnchor = m_selectionEnd = length;
        }
        // A selection that has come back inside no longer runs on past the side it came from, so
        // that side's bit is cleared. The end bit also needs the range to touch the text's end.
        if (click.previous > 0 || click.isFirst)
            m_state &= uint8_t(~kFromStart);
        if (m_selectionEnd != length || click.previous < 0)
            m_state &= uint8_t(~kToEnd);
    } else {
        if (click.word) {
            if (!isWhite(m_cursor))
                m_cursor = WordBoundary(m_text, m_cursor, true);
            if (m_selectionAnchor != oldStart)
                m_selectionAnchor = WordStart(m_text, m_selectionAnchor);
        }
        if (click.previous < 0 || click.isLast)
            m_state &= uint8_t(~kToEnd);
        m_selectionStart = m_selectionAnchor;
        // As in the backward case, shift keeps what was already selected on the far side of the
        // anchor.
        if (click.shift && oldStart != kNone && oldStart < m_selectionAnchor)
            m_selectionStart = oldStart;
        else if (click.word && (m_state & kToEnd) != 0 && oldEnd != kNone)
            m_selectionAnchor = oldEnd;
        m_selectionEnd = m_cursor;
        if (click.paragraph) {
            m_selectionStart = 0;
            m_selectionEnd = m_cursor = length;
        }
        m_selectionStart = std::min(m_selectionStart, m_selectionEnd);
        // The start bit can stand only while the range begins at 0.
        if (m_selectionStart != 0 || click.previous > 0)
            m_state &= uint8_t(~kFromStart);
    }
    markLinesDirty(oldStart, oldEnd);
    if (click.extend || !click.paragraph)
        markLinesDirty(m_selectionStart, m_selectionEnd);
    return 0;
}
