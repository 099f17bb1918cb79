// Hit testing and text geometry of a laid-out paragraph: the index at a
// point, the x and y of an index, the cursor rectangle, text bounds, range
// extents and the chunk under a point.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "engine/text/text_style.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

// A cheap character boundary: surrogate pairs and combining marks stay
// with the character before them.
int32_t NextBoundary(KvParagraph *paragraph, int32_t index, int32_t end) {
    // Callers pass an index below end, so the result is at least one unit further on, and loops
    // that step by it, such as the one in KvBlock::getIndexAtX, come to an end.
    int32_t next = index + 1;
    KvUnichar unit = paragraph->getCharAt(index);
    // The low half joins only when it lies before end; a high surrogate alone, or one cut off by
    // end, counts as one unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && next < end) {
        KvUnichar low = paragraph->getCharAt(next);
        if (low >= 0xDC00 && low <= 0xDFFF)
            next++;
    }
    while (next < end && KvUnicodeIsCombiningMark(paragraph->getCharAt(next)))
        next++;
    return next;
}

// The mirror of NextBoundary, for an index above start: it steps back over combining marks first
// and then over a surrogate pair. With a pair at 5 and 6 and a mark at 7, index 8 goes to 7, then
// to 6, and the high half at 5 makes the result 5.
int32_t PreviousBoundary(KvParagraph *paragraph, int32_t index, int32_t start) {
    int32_t previous = index - 1;
    while (previous > start && KvUnicodeIsCombiningMark(paragraph->getCharAt(previous)))
        previous--;
    KvUnichar unit = paragraph->getCharAt(previous);
    if (unit >= 0xDC00 && unit <= 0xDFFF && previous > start) {
        KvUnichar high = paragraph->getCharAt(previous - 1);
        if (high >= 0xD800 && high <= 0xDBFF)
            previous--;
    }
    return std::max(previous, start);
}

// The lines form a ring, so the walk ends when next() comes back to the head; a null head calls f
// not once. f returns false to stop early.
template <typename F>
void ForEachLine(KvLine *lines, F f) {
    for (KvLine *line = lines; line != nullptr; line = line->next() == lines ? nullptr : line->next())
        if (!f(line))
            break;
}

bool IsLastLine(const KvLine *line) {
    return line->next() == line->paragraph->getLines();
}

} // namespace

// --- runs ----------------------------------------------------------------------

int32_t KvBlock::getIndexAtX(float x, bool nearest, bool lastRun, bool trailing) {
    (void)nearest;
    // x counts from the run's left edge. For a right-to-left run it is turned into the distance
    // from the right edge, so that the loop below can add widths in text order for both
    // directions.
    int32_t start = m_index;
    int32_t end = getEnd();
    float width = getWidth(nullptr);
    if (isRightToLeft())
        x = width - x;
    // A picture is one unit: its right half is past it.
    float imageWidth = 0, imageHeight = 0;
    if (getImageSize(imageWidth, imageHeight))
        return x >= (trailing ? imageWidth : imageWidth / 2) ? end : start;
    // A tab ending the segment's last run reaches the segment's right.
    float tabEnd = -1;
    // The tab's own width does not tell where it ends, so the segment's right is brought into the
    // run's coordinates. With a segment from 100 to 200, content starting at 110 and the run at
    // 30, tabEnd is 100 - 10 - 30 = 60.
    if (m_segment != nullptr && m_segment->lastBlock == this && endsWithTab())
        tabEnd = float(m_segment->right - m_segment->left) - (m_segment->getContentStart(0) - float(m_segment->left)) -
                 m_x;
    int32_t result = end;
    float previousX = 0;
    int32_t boundary = start;
    // Widths add up boundary by boundary, so the cost stays linear.
    while (boundary < end) {
        int32_t next = NextBoundary(m_paragraph, boundary, end);
        float nextX = previousX + measure(nullptr, boundary, next - boundary);
        if (next == end && tabEnd >= 0)
            nextX = tabEnd;
        // Without trailing, the middle of a character decides; with it, the character's far edge.
        // With characters 10 wide, x = 16 gives the third boundary (start + 2) in the first case,
        // as 16 is past 15, and start + 1 in the second, as 16 is below 20.
        float threshold = trailing ? nextX : (previousX + nextX) / 2;
        if (x < threshold) {
            result = boundary;
            break;
        }
        previousX = nextX;
        boundary = next;
    }
    // Past the end of a wrapped line the index stays before its last
    // character.
    if (result == end && end > start && lastRun && m_segment != nullptr && m_segment->line != nullptr &&
        !IsLastLine(m_segment->line))
        result = PreviousBoundary(m_paragraph, end, start);
    return result;
}

float KvBlock::getXOfIndex(int32_t index) {
    // The result counts from the segment's content start, not from the run. An index outside the
    // run is moved to the nearer end first.
    index = std::clamp(index, m_index, getEnd());
    // The segment's right already is a segment position, so m_x is not added here as it is below.
    if (m_segment != nullptr && m_segment->lastBlock == this && index == getEnd() && endsWithTab())
        return float(m_segment->right - m_segment->left) - (m_segment->getContentStart(0) - float(m_segment->left));
    float width = measure(nullptr, m_index, index - m_index);
    // Text runs leftwards from the run's right edge: at m_x 20 with a width of 50, an index 15
    // into the run lies at 20 + 50 - 15 = 55.
    if (isRightToLeft())
        return m_x + getWidth(nullptr) - width;
    return m_x + width;
}

// --- lines ---------------------------------------------------------------------

KvBlock *KvLine::findBlock(int32_t index, bool affinity) const {
    // An index where two runs meet belongs to both, and affinity chooses: with runs 0 to 4 and 4
    // to 9, index 4 gives the first run with affinity and the second without. This matters where
    // the two runs differ in direction, as their edges then lie at different x. An index in no run
    // gives the line's last run.
    for (KvBlock *block = firstBlock;; block = block->next()) {
        if (index >= block->getIndex() && index <= block->getEnd()) {
            if (index == block->getEnd() && block != lastBlock && !affinity)
                return block->next();
            return block;
        }
        if (block == lastBlock)
            return lastBlock;
    }
}

float KvLine::getXOfIndex(int32_t index, bool affinity) {
    // The run answers relative to its segment's content start, which is added here; a run without
    // a segment counts from 0.
    KvBlock *block = findBlock(index, affinity);
    KvLineSegment *segment = block->getSegment();
    return (segment != nullptr ? segment->getContentStart(0) : 0) + block->getXOfIndex(index);
}

int32_t KvLine::getIndexAtX(float x, bool nearest, bool trailing) {
    // The segment under x: between two, the midpoint of one's content end
    // and the next one's content start decides.
    KvLineSegment *chosen = firstSegment;
    for (KvLineSegment *segment = firstSegment; segment != lastSegment; segment = segment->next()) {
        KvLineSegment *next = segment->next();
        float end = segment->getContentStart(0) + segment->width;
        float start = next->getContentStart(0);
        float left = std::min(end, start);
        float right = std::max(end, start);
        // Segments may be laid out leftwards, so the comparison turns round when the next one lies
        // further left. With content ending at 40 and the next starting at 60, x = 45 is below the
        // midpoint 50 and stays in the first segment.
        bool before = segment->left <= next->left ? x < (left + right) / 2 : x >= (left + right) / 2;
        if (before) {
            chosen = segment;
            break;
        }
        // Moving on before the next test means that an x past the last midpoint ends up in the
        // last segment.
        chosen = next;
    }
    float local = x - chosen->getContentStart(0);
    // Left of the content the leftmost run answers, and past it, or in a gap between runs, the
    // rightmost. The loop goes through the runs in text order but compares their x, so mixed
    // directions need no sorting.
    KvBlock *block = chosen->visualFirst;
    if (local >= 0) {
        block = chosen->visualLast;
        for (KvBlock *candidate = chosen->firstBlock;; candidate = candidate->next()) {
            float from = candidate->getX();
            float to = from + candidate->getWidth(nullptr);
            if (local >= from && local < to) {
                block = candidate;
                break;
            }
            if (candidate == chosen->lastBlock)
                break;
        }
    }
    // The last-run flag refers to the line and not to the segment: it lets the run hold the index
    // back from the end of a wrapped line.
    return block->getIndexAtX(local - block->getX(), nearest, block == lastBlock, trailing);
}

// --- paragraphs -------------------------------------------------------------

KvLine *KvParagraph::getLineAt(int32_t index) const {
    // A line holds the indexes from its start up to, but not including, its end. An index that no
    // line holds, such as the paragraph's length, gives the last line; null comes back only when
    // there are no lines.
    KvLine *found = nullptr;
    ForEachLine(m_lines, [&](KvLine *line) {
        if (index >= line->getStart() && index < line->getEnd()) {
            found = line;
            return false;
        }
        return true;
    });
    return found != nullptr ? found : (m_lines != nullptr ? m_lines->prev() : nullptr);
}

bool KvParagraph::getLineRangeAt(int32_t &x_index, int32_t &r_end) const {
    bool found = false;
    ForEachLine(m_lines, [&](KvLine *line) {
        if (line->getStart() >= x_index && line->getEnd() > x_index) {
            // x_index is also what the test compares with, so it may change only as the walk
            // stops.
            x_index = line->getStart();
            r_end = line->getEnd();
            found = true;
            return false;
        }
        return true;
    });
    if (!found)
        x_index = r_end = 0;
    return found;
}

int32_t KvParagraph::getLineHeightAt(int32_t index, int32_t fixedLineHeight) const {
    int32_t height = 0;
    ForEachLine(m_lines, [&](KvLine *line) {
        if (line->getStart() >= index && line->getEnd() > index) {
            height = lineHeight(line, fixedLineHeight);
            return false;
        }
        return true;
    });
    return height;
}

int32_t KvParagraph::getYOfIndex(int32_t index, int32_t fixedLineHeight) const {
    int32_t y = getTopSpace();
    KvLine *holding = m_lines != nullptr ? getLineAt(index) : nullptr;
    // Past the text, or without lines, the sum comes to getHeight: the whole paragraph with its
    // spaces, or 0 when it is hidden.
    if (holding == nullptr || index > getLength())
        return y + const_cast<KvParagraph *>(this)->getHeight(fixedLineHeight) - getTopSpace();
    ForEachLine(m_lines, [&](KvLine *line) {
        y += lineHeight(line, fixedLineHeight);
        return line != holding;
    });
    return y;
}

void KvParagraph::getIndexPoint(int32_t index, int32_t fixedLineHeight, int32_t &r_x, int32_t &r_y) const {
    // Unlike getYOfIndex this gives the top of the holding line, as the walk stops before adding
    // its height.
    r_x = 0;
    r_y = getTopSpace();
    if (m_lines == nullptr)
        return;
    KvLine *holding = getLineAt(index);
    ForEachLine(m_lines, [&](KvLine *line) {
        if (line == holding)
            return false;
        r_y += lineHeight(line, fixedLineHeight);
        return true;
    });
    float x = holding->getXOfIndex(index, m_affinity == 1);
    if (!getEffectiveVGrid())
        x += getLineX(holding);
    r_x = int32_t(x);
}

KvRectangle32 KvParagraph::getCursorRect(int32_t index, int32_t fixedLineHeight, bool includeSpacing,
                                         uint32_t kind) {
    // A cursor needs a line to stand on, so a paragraph without lines gets one unwrapped line. If
    // that fails for lack of memory, a rectangle of height 0 at the top is returned.
    if (m_lines == nullptr) {
        layoutUnwrapped();
        m_layoutNeeded = false;
    }
    // A negative index stands for the paragraph's own cursor.
    if (index < 0)
        index = m_cursor;
    // The y starts 1 below the line's top and the height is 2 less than the line's, which leaves 1
    // free at either end: a line at 4 that is 16 high gives y 5 and height 14.
    KvRectangle32 rect = {0, getTopSpace() + 1, 1, 0};
    if (m_lines == nullptr)
        return rect;
    KvLine *holding = getLineAt(index);
    ForEachLine(m_lines, [&](KvLine *line) {
        if (line == holding)
            return false;
        rect.y += lineHeight(line, fixedLineHeight);
        return true;
    });
    rect.height = lineHeight(holding, fixedLineHeight) - 2;
    bool affinity = m_affinity == 1;
    // Kind 2 takes the opposite affinity, so where runs of different direction meet, the lower
    // half marks the other of the two places the index has.
    float x = holding->getXOfIndex(index, kind == 2 ? !affinity : affinity);
    if (!getEffectiveVGrid())
        x += getLineX(holding);
    rect.x = int32_t(x);
    if (includeSpacing) {
        if (holding == m_lines) {
            rect.y -= getTopSpace();
            rect.height += getTopSpace();
        }
        if (IsLastLine(holding))
            rect.height += getBottomSpace();
    }
    if (kind == 1) {
        rect.height /= 2;
    } else if (kind == 2) {
        // The lower half takes the odd unit: a height of 15 splits into 7 above and 8 below, and
        // the two halves meet without a gap.
        int32_t half = rect.height / 2;
        rect.y += half;
        rect.height -= half;
    }
    return rect;
}

KvRectangle32 KvParagraph::getTextBounds(int32_t fixedLineHeight) {
    layout(false, false);
    // top stays -1 until a line with some width is met, which is also how an empty result is told
    // at the end. Lines without width move y on but do not widen the bounds.
    int32_t left = INT32_MAX, right = INT32_MIN, top = -1, bottom = 0;
    int32_t y = 0;
    ForEachLine(m_lines, [&](KvLine *line) {
        int32_t height = lineHeight(line, fixedLineHeight);
        if (line == m_lines)
            y = getTopSpace();
        if (line->getWidth() > 0) {
            int32_t x = int32_t(getLineX(line));
            left = std::min(left, x);
            right = std::max(right, x + line->getWidth());
            if (top < 0) {
                // On the first line the bounds begin at 0 and so take in the top space, as the
                // last line takes in the bottom space.
                top = line == m_lines ? 0 : y;
                int32_t own = int32_t(std::ceil(line->getHeight()));
                if (fixedLineHeight != 0 && fixedLineHeight < own)
                    top += own - fixedLineHeight;
            }
            bottom = y + height + (IsLastLine(line) ? getBottomSpace() : 0);
        }
        y += height;
        return true;
    });
    if (top < 0)
        return KvRectangle32{0, 0, 0, 0};
    return KvRectangle32{left, top, right - left, bottom - top};
}

// The range is relative to this paragraph and may reach beyond it on both sides. It is handed on
// at the end, so a caller can go through paragraphs in order with the same four variables.
void KvParagraph::getRangeXExtent(int32_t &x_start, int32_t &x_end, int32_t &x_left, int32_t &x_right) {
    int32_t length = getLength();
    bool list = getListStyle() != kKvListStyleNone;
    ForEachLine(m_lines, [&](KvLine *line) {
        int32_t lineStart = line->getStart();
        int32_t lineEnd = line->getEnd();
        // A range that ends just where a later line starts covers nothing of that line and is kept
        // out of it; the first line is exempt.
        bool touches = x_start <= lineEnd && x_end >= lineStart && !(x_end == lineStart && line != m_lines);
        if (!touches || x_end < 0)
            return true;
        float lineX = getLineX(line);
        // The line holding the start sets both extents afresh. A start on a wrap touches two
        // lines, and the second one's values replace the first's.
        if (x_start >= lineStart && x_start <= lineEnd) {
            int32_t left = int32_t(lineX + line->getXOfIndex(x_start, false));
            x_left = left;
            x_right = left;
        } else {
            int32_t left = int32_t(lineX);
            if (list && lineStart == 0)
                left -= getListLabelWidth();
            x_left = std::min(x_left, left);
        }
        if (x_end <= lineEnd) {
            x_right = std::max(x_right, int32_t(std::ceil(lineX + line->getXOfIndex(x_end, true))));
        } else {
            // The x after the line's last character that is not white space.
            int32_t last = lineEnd;
            while (last > lineStart && KvUnicodeIsWhitespace(getCharAt(last - 1)))
                last--;
            x_right = std::max(x_right, int32_t(std::ceil(lineX + line->getXOfIndex(last, true))));
        }
        return true;
    });
    // The extra 1 is the line end between paragraphs: with a length of 9, a range of 5 to 20
    // becomes -5 to 10 for the next paragraph.
    x_start -= length + 1;
    x_end -= length + 1;
}

void KvParagraph::getChunkAtPoint(int32_t x, int32_t y, int32_t fixedLineHeight, int32_t &r_start, int32_t &r_end,
                                  bool word, bool strict) {
    r_start = r_end = 0;
    if (m_lines == nullptr)
        return;
    // The last line is the default, so a y below the text is treated as being on it.
    KvLine *at = m_lines->prev();
    int32_t top = getTopSpace();
    ForEachLine(m_lines, [&](KvLine *line) {
        int32_t height = lineHeight(line, fixedLineHeight);
        if (y < top + height) {
            at = line;
            return false;
        }
        top += height;
        return true;
    });
    float local = float(x);
    if (!getEffectiveVGrid())
        local -= getLineX(at);
    if (local < 0)
        return;
    int32_t index = at->getIndexAtX(local, false, false);
    int32_t lineEnd = at->getEnd();
    if (local > at->width) {
        if (strict)
            return;
        r_start = index;
        r_end = lineEnd;
        return;
    }
    if (!word) {
        r_start = index;
        r_end = index < getLength() ? std::min(NextBoundary(this, index, getLength()), getLength()) : index;
        return;
    }
    KvBlock *block = findBlock(index, false, false);
    // A link can span several runs, so neighbours holding the same string reference are joined to
    // it. Both walks stop at m_blocks, as the ring would otherwise lead from one end of the
    // paragraph to the other.
    if ((block->getEffectiveStyle(0) & kKvTextStyleLink) != 0 && block->getLinkText() != nullptr) {
        KvStringRef link = block->getLinkText();
        KvBlock *first = block;
        while (first != m_blocks && first->prev()->getLinkText() == link)
            first = first->prev();
        KvBlock *last = block;
        while (last->next() != m_blocks && last->next()->getLinkText() == link)
            last = last->next();
        r_start = first->getIndex();
        r_end = last->getEnd();
        return;
    }
    if (index >= getLength() || KvUnicodeIsWhitespace(getCharAt(index))) {
        r_start = r_end = index;
        return;
    }
    KvBreakIterator *iterator = nullptr;
    // Set before the iterator is made, so a failure leaves an empty range at the index.
    r_start = r_end = index;
    if (!KvLocaleBreakIteratorCreate(KvLocaleGetDefault(), kKvBreakIteratorWord, iterator) || iterator == nullptr)
        return;
    if (KvBreakIteratorSetText(iterator, m_text)) {
        // An index that is itself a boundary is kept, since the preceding boundary would take in
        // the word before it.
        int32_t before = KvBreakIteratorIsBoundary(iterator, index) ? index : KvBreakIteratorPreceding(iterator, index);
        int32_t after = KvBreakIteratorFollowing(iterator, index);
        if (before < 0)
            before = 0;
        if (after < 0 || after > getLength())
            after = getLength();
        // After white space the start stays where it is.
        r_start = index > 0 && KvUnicodeIsWhitespace(getCharAt(index - 1)) ? index : before;
        r_end = after;
    }
    KvBreakIteratorRelease(iterator);
}

void KvParagraph::markLinesDirty(int32_t start, int32_t end) {
    // While the runs have changed, the lines are left alone until layoutWrapped or layoutUnwrapped
    // clears that state.
    if (m_lines == nullptr || start == kKvParagraphNoIndex || end == kKvParagraphNoIndex ||
        (m_state & kKvParagraphStateRunsChanged) != 0)
        return;
    KvLine *first = getLineAt(start);
    KvLine *last = getLineAt(end);
    for (KvLine *line = first;; line = line->next()) {
        line->markDirty();
        // The second test ends the walk at the last line when end lies before start, rather than
        // going round the ring.
        if (line == last || line->next() == m_lines)
            break;
    }
}
