// Lines and segments: cutting a line at tabs, placing segments at tab
// stops, fitting them into the width at break opportunities, and ordering
// runs for right-to-left text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"

namespace {

// The index of the first tab in the run, or -1.
int32_t FirstTab(KvBlock *block) {
    KvParagraph *paragraph = block->getParagraph();
    for (int32_t i = block->getIndex(); i < block->getEnd(); i++)
        if (paragraph->getCharAt(i) == '\t')
            return i;
    return -1;
}

// The walk from first must reach last through next(), or it would not end. Each run on the way is
// pointed at the new segment. The visual ends start equal to the logical ones until reorder() sets
// them.
KvLineSegment *NewSegment(KvLine *line, KvBlock *first, KvBlock *last, uint16_t padding) {
    KvLineSegment *segment = new (std::nothrow) KvLineSegment();
    if (segment == nullptr)
        return nullptr;
    segment->line = line;
    segment->firstBlock = first;
    segment->lastBlock = last;
    segment->visualFirst = first;
    segment->visualLast = last;
    segment->padding = padding;
    for (KvBlock *block = first;; block = block->next()) {
        block->setSegment(segment);
        if (block == last)
            break;
    }
    return segment;
}

// The bounds are compared in double because float cannot hold INT32_MAX: it rounds to 2147483648,
// and casting that to int32_t is undefined. So 12.1 gives 13 and 3e9 gives INT32_MAX.
int32_t CeilToInt(float value) {
    double ceiling = std::ceil(double(value));
    if (ceiling > double(INT32_MAX))
        return INT32_MAX;
    if (ceiling < double(INT32_MIN))
        return INT32_MIN;
    return int32_t(ceiling);
}

int32_t Clamp64(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// --- lines ---------------------------------------------------------------------

void KvLine::setBlocks(KvBlock *first, KvBlock *last) {
    firstBlock = first;
    lastBlock = last;
    KvParagraph *p = paragraph;
    uint16_t padding = p->getEffectiveVGrid() ? uint16_t(p->getEffectivePadding()) : 0;
    KvBlock *segmentStart = first;
    KvBlock *block = first;
    firstSegment = lastSegment = nullptr;
    while (true) {
        int32_t tab = FirstTab(block);
        bool cut = false;
        if (tab >= 0) {
            // The run ends right after its first tab; a tab that ends the
            // line's last run leaves an empty run to start the next segment.
            if (tab + 1 < block->getEnd() || block == last) {
                // For a single run "a\tb" the split at 2 leaves "a\t" and "b", and the loop
                // reaches "b" through next(). If the cut run was the last one, last and lastBlock
                // must move to the rest, or the walk would stop at the tab.
                KvBlock *rest = block->split(tab + 1);
                if (rest != nullptr && block == last)
                    last = lastBlock = rest;
            }
            cut = true;
        }
        if (cut || block == last) {
            KvLineSegment *segment = NewSegment(this, segmentStart, block, padding);
            if (segment != nullptr) {
                KvDLListAppend(segment, p->segments());
                // The segment sits in the paragraph's list, and the line just marks its own
                // stretch of it. That is how fit() can hand segments to another line without
                // relinking them.
                if (firstSegment == nullptr)
                    firstSegment = segment;
                lastSegment = segment;
            }
            if (block == last)
                break;
            segmentStart = block->next();
        }
        block = block->next();
    }
}

void KvLine::getRange(int32_t &r_start, int32_t &r_length) const {
    r_start = firstBlock != nullptr ? firstBlock->getIndex() : 0;
    r_length = lastBlock != nullptr ? lastBlock->getEnd() - r_start : 0;
}

int32_t KvLine::getStart() const {
    return firstBlock != nullptr ? firstBlock->getIndex() : 0;
}

int32_t KvLine::getEnd() const {
    return lastBlock != nullptr ? lastBlock->getEnd() : 0;
}

int32_t KvLine::getWidth() const {
    return CeilToInt(width);
}

int32_t KvLine::getTabStop(uint32_t n, int32_t x) const {
    if (n == 0)
        return 0;
    const uint16_t *stops = nullptr;
    uint16_t count = 0;
    bool vgrid = false;
    paragraph->getEffectiveTabStops(stops, count, vgrid);
    if (count == 0)
        return 0;
    int64_t last = stops[count - 1];
    // Past the last stop the distance between the last two repeats; a lone stop repeats its
    // distance from 0.
    int64_t spacing = count >= 2 ? last - stops[count - 2] : last;
    // A spacing below 1 (a lone stop 0, or stops out of order) does not
    // extrapolate.
    if (spacing < 1)
        spacing = 0;
    int64_t result;
    // In a grid the column number alone picks the stop, even when x is already beyond it. With
    // stops 100, 200 and 300, n = 5 gives 300 + 100 * 2 = 500.
    if (vgrid) {
        if (n <= count)
            result = stops[n - 1];
        else
            result = last + spacing * int64_t(n - count);
    } else {
        // Without a grid x decides: 120 gives 200, and 450 gives 300 + 100 * (150 / 100 + 1) =
        // 500. Stops are unsigned, so -1 can mark that none lies past x; x is then at or beyond
        // the last stop and the division cannot go negative.
        result = -1;
        for (uint16_t i = 0; i < count; i++)
            if (int64_t(stops[i]) > x) {
                result = stops[i];
                break;
            }
        if (result < 0)
            result = spacing == 0 ? x : last + spacing * ((int64_t(x) - last) / spacing + 1);
    }
    // A result equal to x moves on by one, so a tab still takes some width when the spacing is 0.
    if (result == x)
        result++;
    return Clamp64(result);
}

// Places the segments in logical order, mirrors them for right-to-left text and then reorders the
// runs inside each. With wrap set, what fit() cuts off comes back as a new line that still has to
// be laid out.
KvLine *KvLine::layout(bool wrap, float available) {
    KvParagraph *p = paragraph;
    const int32_t *aligns = nullptr;
    uint16_t alignCount = 0;
    p->getEffectiveTabAligns(aligns, alignCount);
    bool vgrid = p->getEffectiveVGrid();
    bool rtl = p->isRightToLeft();
    width = 0;
    // reorder() raises these by maximum, so values from an earlier layout would never shrink if
    // they were not cleared here.
    ascent = descent = leading = 0;
    KvLine *rest = nullptr;
    float x = 0;
    uint32_t i = 0;
    for (KvLineSegment *segment = firstSegment;; segment = segment->next(), i++) {
        int32_t g = i == 0 ? 0 : getTabStop(i, CeilToInt(x));
        // The last entry serves the segments past the end of the array: with two entries, segments
        // 1, 2 and 3 use entry 1.
        if (alignCount > 0)
            segment->alignment = uint8_t(std::clamp(aligns[std::min<uint32_t>(i, alignCount - 1u)], 0, 2));
        else
            segment->alignment = rtl ? kKvSegmentAlignRight : kKvSegmentAlignLeft;
        // fit() may shorten this segment and change lastSegment, so measuring and the tests for
        // the last segment have to come after it.
        if (wrap)
            rest = segment->fit(available - float(g));
        float l = segment->measureWidth();
        float o = float(getTabStop(i + 1, Clamp64(int64_t(g) + CeilToInt(l))));
        // The last segment takes just its text width, unless a grid, a closing tab or an alignment
        // to the far side needs the whole cell up to the next stop.
        if (segment == lastSegment && !vgrid && !(lastBlock != nullptr && lastBlock->endsWithTab())) {
            if (!rtl && segment->alignment != kKvSegmentAlignRight)
                o = float(g) + l;
            else if (rtl && segment->alignment != kKvSegmentAlignLeft)
                o = float(g) + l;
        }
        width += o - float(g);
        segment->left = g;
        segment->right = CeilToInt(o);
        if (rest != nullptr || segment == lastSegment)
            break;
        x = float(g) + l;
    }
    if (rtl) {
        int32_t total = getWidth();
        for (KvLineSegment *segment = firstSegment;; segment = segment->next()) {
            // With a total of 100, a segment from 0 to 30 ends up from 70 to 100. The old left is
            // saved because it gives the new right.
            int32_t left = segment->left;
            segment->left = total - segment->right;
            segment->right = total - left;
            if (segment == lastSegment)
                break;
        }
    }
    alignmentOffset = 0;
    // The line moves as a whole: 60 wide in 100 gives 20 for align 1 and 40 for align 2. A line
    // wider than the space gets a negative offset.
    if (wrap && !vgrid) {
        uint32_t align = p->getEffectiveTextAlign();
        if (align == 1)
            alignmentOffset = int32_t((available - width) / 2);
        else if (align == 2)
            alignmentOffset = int32_t(available - width);
    }
    dirtyWidth = width;
    for (KvLineSegment *segment = firstSegment;; segment = segment->next()) {
        segment->reorder();
        if (segment == lastSegment)
            break;
    }
    return rest;
}

// --- segments --------------------------------------------------------------

bool KvLineSegment::endsWithTab() const {
    return lastBlock != nullptr && lastBlock->endsWithTab();
}

float KvLineSegment::measureWidth() {
    float sum = 0;
    for (KvBlock *block = firstBlock;; block = block->next()) {
        sum += block->getWidth(nullptr);
        if (block == lastBlock)
            break;
    }
    width = sum;
    return sum;
}

// For a cell from 100 to 200 with padding 5 and a width of 40, the room is 90. Centred text starts
// at 100 + 45 - 20 = 125 and right-aligned text at 100 + 90 - 40 = 150, each plus x.
float KvLineSegment::getContentStart(float x) const {
    float cell = float(right - 2 * int32_t(padding) - left);
    if (alignment == kKvSegmentAlignCenter)
        return float(left) + x + float(int32_t(cell) / 2) - width / 2;
    if (alignment == kKvSegmentAlignRight)
        return float(left) + x + cell - width;
    return float(left) + x;
}

// Picks a break for the width w, splits the run there and moves what follows into a new line. Null
// means that no line was made, and layout() goes on with the next segment.
KvLine *KvLineSegment::fit(float w) {
    KvParagraph *p = line->paragraph;
    float x = 0;
    KvBlock *breakBlock = nullptr;
    int32_t breakAt = 0;
    bool overflowed = false;
    for (KvBlock *block = firstBlock;; block = block->next()) {
        block->clearWidth();
        int32_t position = 0;
        bool fitted = false;
        bool reached = block->fit(std::max(w - x, 0.0f), position, fitted);
        bool stop = false;
        if (reached) {
            if (position > block->getIndex() || (block->getLength() == 0 && fitted)) {
                breakBlock = block;
                breakAt = position;
            }
        } else if (position > block->getIndex()) {
            // A break reported as not fitted is taken just when no earlier one was found;
            // otherwise the earlier one stands.
            if (fitted || breakBlock == nullptr) {
                breakBlock = block;
                breakAt = position;
            }
            stop = true;
        } else if (breakBlock != nullptr) {
            stop = true;
        }
        // A run that stopped the walk overflowed: its full width is not
        // needed, and measuring it would cost the rest of the paragraph.
        if (stop) {
            overflowed = true;
            break;
        }
        // With no break so far the walk goes on past the width, to look for one in a later run.
        x += block->getWidth(nullptr);
        if (block == lastBlock)
            break;
    }
    if (breakBlock == nullptr) {
        breakBlock = lastBlock;
        breakAt = lastBlock->getEnd();
    }
    // Trailing white space joins the line, across empty runs.
    while (breakAt == breakBlock->getEnd() && breakBlock != lastBlock) {
        KvBlock *next = breakBlock->next();
        int32_t i = next->getIndex();
        while (i < next->getEnd() && KvUnicodeIsWhitespace(p->getCharAt(i)))
            i++;
        if (i == next->getIndex() && next->getLength() > 0)
            break;
        breakBlock = next;
        breakAt = i;
    }
    while (breakAt < breakBlock->getEnd() && KvUnicodeIsWhitespace(p->getCharAt(breakAt)))
        breakAt++;
    // A vertical tab before the break wins.
    bool forced = false;
    for (KvBlock *block = firstBlock;; block = block->next()) {
        int32_t found = -1;
        for (int32_t i = block->getIndex(); i < block->getEnd(); i++)
            if (p->getCharAt(i) == 0x0B) {
                found = i;
                break;
            }
        // The first vertical tab decides: in "ab\vcd" it is at 2, so the break becomes 3 and the
        // tab stays on this line. One at or after the chosen break is left to the next line.
        if (found >= 0) {
            if (found < breakAt) {
                breakBlock = block;
                breakAt = found + 1;
                forced = true;
            }
            break;
        }
        if (block == breakBlock || block == lastBlock)
            break;
    }
    if ((breakAt > breakBlock->getIndex() && breakAt < breakBlock->getEnd()) ||
        (forced && breakAt == breakBlock->getEnd())) {
        // A forced break at the end of a run is split too, leaving an empty run, so that a closing
        // vertical tab still starts another line. When the last run is cut, segment and line both
        // take the rest as their new end.
        KvBlock *rest = breakBlock->split(breakAt);
        if (rest != nullptr) {
            rest->setSegment(this);
            if (breakBlock == lastBlock) {
                lastBlock = rest;
                if (breakBlock == line->lastBlock)
                    line->lastBlock = rest;
            }
        }
    }
    bool segmentDone = breakBlock == lastBlock && breakAt == lastBlock->getEnd();
    KvLineSegment *startRest = nullptr;
    if (segmentDone && !forced) {
        // The first segment stays even when it is too wide: on a new line it would be first again
        // and fit no better.
        bool lineFirst = this == line->firstSegment;
        if (!lineFirst && (overflowed || x > w) && prev()->endsWithTab()) {
            // A tab-separated piece that does not fit moves whole.
            startRest = this;
        } else {
            return nullptr;
        }
    } else if (segmentDone) {
        if (this == line->lastSegment)
            return nullptr;
        startRest = next();
    } else {
        // The runs after the break start a new segment.
        KvBlock *first = breakBlock->next();
        KvLineSegment *segment = new (std::nothrow) KvLineSegment();
        if (segment == nullptr)
            return nullptr;
        segment->line = line;
        segment->firstBlock = segment->visualFirst = first;
        segment->lastBlock = segment->visualLast = lastBlock;
        segment->padding = padding;
        segment->alignment = alignment;
        for (KvBlock *block = first;; block = block->next()) {
            block->setSegment(segment);
            if (block == lastBlock)
                break;
        }
        lastBlock = visualLast = breakBlock;
        // The list is a ring, so this also works behind the paragraph's last segment: inserting
        // before the head puts the new one at the end.
        KvDLListInsertBefore(segment, Next());
        if (line->lastSegment == this)
            line->lastSegment = segment;
        startRest = segment;
    }
    KvLine *rest = new (std::nothrow) KvLine(p);
    if (rest == nullptr)
        return nullptr;
    // The old ends are read before they are overwritten below. startRest is never the line's first
    // segment, so this line keeps at least one.
    KvLineSegment *oldLast = line->lastSegment;
    rest->firstSegment = startRest;
    rest->lastSegment = oldLast;
    rest->firstBlock = startRest->firstBlock;
    rest->lastBlock = line->lastBlock;
    rest->dirtyWidth = line->width;
    for (KvLineSegment *segment = startRest;; segment = segment->next()) {
        segment->line = rest;
        if (segment == oldLast)
            break;
    }
    line->lastSegment = startRest->prev();
    line->lastBlock = line->lastSegment->lastBlock;
    return rest;
}

// Puts the runs in visual order by the bidirectional algorithm: from the highest level down to the
// lowest odd one, each stretch at or above the level is reversed. For A, B, C, D at levels 0, 1,
// 1, 2, level 2 turns D alone and level 1 turns B C D, giving A D C B. The logical chain stays as
// it is; the order shows in the visual index and x.
void KvLineSegment::reorder() {
    std::vector<KvBlock *> blocks;
    uint8_t highest = 0;
    uint8_t lowest = 0xFF;
    for (KvBlock *block = firstBlock;; block = block->next()) {
        blocks.push_back(block);
        highest = std::max(highest, block->getLevel());
        lowest = std::min(lowest, block->getLevel());
        if (block == lastBlock)
            break;
    }
    // For an even lowest level this is the odd one above it. With all runs at 0 it is 1, above the
    // highest, and nothing is reversed.
    uint8_t lowestOdd = (lowest & 1) != 0 ? lowest : uint8_t(lowest + 1);
    if (highest >= lowestOdd) {
        for (int32_t level = highest; level >= lowestOdd; level--) {
            size_t i = 0;
            while (i < blocks.size()) {
                if (blocks[i]->getLevel() < level) {
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < blocks.size() && blocks[j]->getLevel() >= level)
                    j++;
                std::reverse(blocks.begin() + long(i), blocks.begin() + long(j));
                i = j;
            }
        }
    }
    float x = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        KvBlock *block = blocks[i];
        block->setVisualIndex(uint16_t(std::min<size_t>(i, 0xFFFF)));
        block->setX(x);
        x += block->getWidth(nullptr);
        line->ascent = std::max(line->ascent, block->getAscent());
        line->descent = std::max(line->descent, block->getDescent());
        line->leading = std::max(line->leading, block->getLeading());
    }
    width = x;
    visualFirst = blocks.front();
    visualLast = blocks.back();
}
