// Line layout of a paragraph: levels, wrapping, segments at tab stops, the
// effective attributes with their fall-back to the field, and the
// paragraph's geometry.
#include "engine/text/paragraph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "engine/text/field.h"
#include "engine/text/font_cache.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "foundation/kv_bidi.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Returns the paragraph to the state before a layout. The head moves on before a line or segment
// is deleted, so it does not point at a freed one, and the last one left leaves it null.
void KvParagraph::deleteLines() {
    while (m_lines != nullptr) {
        KvLine *line = m_lines;
        m_lines = line->IsLone() ? nullptr : line->next();
        delete line;
    }
    while (m_segments != nullptr) {
        KvLineSegment *segment = m_segments;
        m_segments = segment->IsLone() ? nullptr : segment->next();
        delete segment;
    }
    // Runs outlive the segments, so their pointers to them are cleared; the geometry of KvBlock
    // tests for null and then leaves the segment out.
    if (m_blocks != nullptr) {
        KvBlock *block = m_blocks;
        do {
            block->setSegment(nullptr);
            block = block->next();
        } while (block != m_blocks);
    }
    setNeedsLayout();
}

namespace {

constexpr int32_t kClosedFieldTabStop = 64;

// A stop for fields without their own: eight spaces of the field's font.
uint16_t g_defaultStop = 0;

} // namespace

// --- effective attributes ----------------------------------------------------

bool KvParagraph::isHidden() const {
    return m_attributes != nullptr && (m_attributes->booleans & kKvParagraphHidden) != 0;
}

uint32_t KvParagraph::getListStyle() const {
    if (m_attributes == nullptr || (m_attributes->flags & kKvParagraphAttrListStyle) == 0)
        return kKvListStyleNone;
    return m_attributes->getListStyle();
}

uint32_t KvParagraph::getListDepth() const {
    // Depth 1 is the outermost level, for which getLeftInset adds no indent.
    return m_attributes != nullptr ? m_attributes->getListDepth() : 1;
}

bool KvParagraph::getListIndex(uint16_t &r_index) const {
    if (m_attributes == nullptr || (m_attributes->flags & kKvParagraphAttrListIndex) == 0)
        return false;
    r_index = m_attributes->listIndex;
    return true;
}

uint32_t KvParagraph::getEffectiveTextAlign() const {
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrTextAlign) != 0)
        return m_attributes->getAlignment();
    KvField *field = getField();
    // The shift brings the field's bits down to the values that the paragraph's own alignment
    // uses: in getLineOffset 1 centres a line and 2 moves it to the right.
    return field != nullptr ? (field->getFlags() & kKvFieldFlagTextAlignMask) >> 9 : 0;
}

bool KvParagraph::getEffectiveVGrid() const {
    // Lists come first: a list paragraph has no vertical grid even when its own attribute or the
    // field asks for one.
    if (getListStyle() != kKvListStyleNone)
        return false;
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrVGrid) != 0)
        return (m_attributes->booleans & kKvParagraphVGrid) != 0;
    KvField *field = getField();
    return field != nullptr && field->getFlag(kKvFieldFlagVGrid);
}

bool KvParagraph::getEffectiveHGrid() const {
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrHGrid) != 0)
        return (m_attributes->booleans & kKvParagraphHGrid) != 0;
    KvField *field = getField();
    return field != nullptr && field->getFlag(kKvFieldFlagHGrid);
}

bool KvParagraph::getEffectiveDontWrap() const {
    // A vertical grid wins over the paragraph's own wrap attribute, so such a paragraph is laid
    // out as one line.
    if (getEffectiveVGrid())
        return true;
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrDontWrap) != 0)
        return (m_attributes->booleans & kKvParagraphDontWrap) != 0;
    KvField *field = getField();
    return field != nullptr && field->getFlag(kKvFieldFlagDontWrap);
}

int32_t KvParagraph::getEffectiveFirstIndent() const {
    if (getEffectiveVGrid())
        return 0;
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrFirstIndent) != 0)
        return m_attributes->firstIndent;
    KvField *field = getField();
    return field != nullptr ? field->getFirstIndent() : 0;
}

// Leaves the field out, in contrast to getEffectivePadding. The spaces above and below use this
// value, the left and right insets the effective one.
int32_t KvParagraph::getOwnPadding() const {
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrPadding) != 0)
        return m_attributes->padding;
    return 0;
}

int32_t KvParagraph::getEffectivePadding() const {
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrPadding) != 0)
        return m_attributes->padding;
    // Having a grid attribute of its own, on or off, cuts the paragraph off from the field's
    // margin.
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrVGrid) != 0)
        return 0;
    KvField *field = getField();
    if (field != nullptr && field->getFlag(kKvFieldFlagVGrid))
        return std::max(field->getLeftMargin() - 3, 0);
    return 0;
}

namespace {

// Eight spaces of the field's font; 64 when it is closed or has no space.
int32_t DefaultStop(const KvParagraph *paragraph) {
    // The owner's font serves when there is no field or the field has no font. The result is cut
    // to a whole number, so a space 4.45 wide gives 35, and a width that comes to 0 gives the
    // constant, as a stop must lie ahead of the text.
    KvField *field = paragraph->getField();
    KvFont *font = field != nullptr ? field->getFont() : nullptr;
    if (font == nullptr)
        font = paragraph->getOwnerFont();
    if (font == nullptr)
        return kClosedFieldTabStop;
    KvStringRef space = nullptr;
    if (!KvStringCreateWithCString(" ", space))
        return kClosedFieldTabStop;
    float width = KvFontMeasureTextSubstringFloat(font, space, KvIndexRange{0, 1}, KvGAffineTransformMakeIdentity());
    KvValueRelease(KvValueRef(space));
    int32_t stop = int32_t(8 * width);
    return stop > 0 ? stop : kClosedFieldTabStop;
}

} // namespace

int32_t KvParagraph::getEffectiveListIndent() const {
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrListIndent) != 0)
        return m_attributes->firstIndent < 0 ? -m_attributes->firstIndent : m_attributes->firstIndent;
    return DefaultStop(this);
}

int32_t KvParagraph::getListLabelWidth() const {
    if (getListStyle() == kKvListStyleNone)
        return 0;
    // A first indent of its own decides the label's width: -18 leaves 18 for the label, and 0 or
    // more leaves none. Without one the label takes the list indent.
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrFirstIndent) != 0)
        return m_attributes->firstIndent < 0 ? -m_attributes->firstIndent : 0;
    return getEffectiveListIndent();
}

// The stops come from the paragraph, then the field, then the default. The caller borrows the
// array; the default is one variable shared by the paragraphs, so it must be read before a call
// for another paragraph sets it again.
void KvParagraph::getEffectiveTabStops(const uint16_t *&r_stops, uint16_t &r_count, bool &r_vgrid) const {
    r_vgrid = getEffectiveVGrid();
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrTabStops) != 0 &&
        m_attributes->tabStopCount > 0) {
        r_stops = m_attributes->tabStops;
        r_count = m_attributes->tabStopCount;
        return;
    }
    KvField *field = getField();
    if (field != nullptr && field->getTabStopCount() > 0) {
        r_stops = field->getTabStops();
        r_count = field->getTabStopCount();
        return;
    }
    g_defaultStop = uint16_t(std::min(DefaultStop(this), 65535));
    r_stops = &g_defaultStop;
    r_count = 1;
}

void KvParagraph::getEffectiveTabAligns(const int32_t *&r_aligns, uint16_t &r_count) const {
    // Here the flag alone is enough: a paragraph with the attribute but no entries hides the
    // field's alignments, whereas an empty list of stops falls back to the field's.
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrTabAlign) != 0) {
        r_aligns = m_attributes->tabAligns;
        r_count = m_attributes->tabAlignCount;
        return;
    }
    KvField *field = getField();
    r_aligns = field != nullptr ? field->getTabAligns() : nullptr;
    r_count = field != nullptr ? field->getTabAlignCount() : 0;
}

bool KvParagraph::isRightToLeft() const {
    // A direction of -1 means not set and passes the question on, from the paragraph to the field
    // and then to the base level that assignLevels stored from the text.
    int32_t direction = m_textDirection;
    if (direction == -1) {
        KvField *field = getField();
        direction = field != nullptr ? field->getTextDirection() : -1;
    }
    if (direction == -1)
        return m_baseLevel == 1;
    return direction == 1;
}

int32_t KvParagraph::getLeftIndent() const {
    return m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrLeftIndent) ? m_attributes->leftIndent
                                                                                            : 0;
}

int32_t KvParagraph::getRightIndent() const {
    return m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrRightIndent) ? m_attributes->rightIndent
                                                                                             : 0;
}

int32_t KvParagraph::getSpaceAbove() const {
    return m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrSpaceAbove) ? m_attributes->spaceAbove
                                                                                            : 0;
}

int32_t KvParagraph::getSpaceBelow() const {
    return m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrSpaceBelow) ? m_attributes->spaceBelow
                                                                                            : 0;
}

int32_t KvParagraph::getBorderWidth() const {
    return m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrBorderWidth) ? m_attributes->borderWidth
                                                                                             : 0;
}

namespace {

// The first paragraph of the owner's text, when the owner says.
const KvParagraph *ListHead(const KvParagraph *paragraph) {
    KvField *field = paragraph->getField();
    return field != nullptr ? field->getParagraphs() : nullptr;
}

} // namespace

// The paragraphs form a ring, which by itself has no first one. Without a field to name the head,
// a paragraph counts as first, and as last, when it is alone.
bool KvParagraph::isFirstInText() const {
    const KvParagraph *head = ListHead(this);
    return head != nullptr ? head == this : prev() == this;
}

bool KvParagraph::isLastInText() const {
    const KvParagraph *head = ListHead(this);
    return head != nullptr ? next() == head : next() == this;
}

// --- derived geometry --------------------------------------------------------

namespace {

bool FixedLineHeightOn(const KvParagraph *paragraph) {
    KvField *field = paragraph->getField();
    return field != nullptr && field->getFlag(kKvFieldFlagFixedLineHeight);
}

} // namespace

// The test for the first paragraph must come before prev() is used, as the ring would give the
// last paragraph as the one above.
bool KvParagraph::joinsGridAbove() const {
    if (getSpaceAbove() != 0 || isFirstInText())
        return false;
    const KvParagraph *above = prev();
    return above->getSpaceBelow() == 0 && above->getBorderWidth() == getBorderWidth() && above->getEffectiveHGrid();
}

bool KvParagraph::joinsGridBelow() const {
    if (getSpaceBelow() != 0 || isLastInText())
        return false;
    const KvParagraph *below = next();
    KvField *field = getField();
    // A grid set on the whole field turns this join off, so getBottomBorderWidth keeps its width
    // there.
    return below->getSpaceAbove() == 0 && below->getBorderWidth() == getBorderWidth() &&
           below->getEffectiveHGrid() && !(field != nullptr && field->getFlag(kKvFieldFlagHGrid));
}

int32_t KvParagraph::getTopBorderWidth() const {
    int32_t width = getBorderWidth();
    if (!getEffectiveHGrid())
        return width;
    // A grid needs a line of at least 1 even without a border: border 0 counts as 1, and a border
    // of 3 joined to the grid above shrinks to 1. With fixed line heights nothing is added: the
    // joined line is 0 and the other one the plain border.
    bool fixed = FixedLineHeightOn(this);
    if (joinsGridAbove())
        return fixed ? 0 : 1;
    return fixed ? width : std::max(width, 1);
}

int32_t KvParagraph::getBottomBorderWidth() const {
    int32_t width = getBorderWidth();
    if (!getEffectiveHGrid())
        return width;
    // Where two grids join, the line between them is left to the top of the paragraph below, so
    // its height is not counted twice.
    if (joinsGridBelow())
        return 0;
    return FixedLineHeightOn(this) ? width : std::max(width, 1);
}

int32_t KvParagraph::getTopSpace() const {
    return getSpaceAbove() + getOwnPadding() + getTopBorderWidth();
}

int32_t KvParagraph::getBottomSpace() const {
    return getSpaceBelow() + getOwnPadding() + getBottomBorderWidth();
}

int32_t KvParagraph::getLeftInset() const {
    // The inset reaches to the leftmost point that text or label uses, and getLineOffset moves
    // lines right from there. In a list with a left indent of 36 and a first indent of -18 the
    // inset is 18, and the label's 18 brings the text back to 36.
    int32_t inset;
    if (getListStyle() != kKvListStyleNone) {
        inset = getLeftIndent();
        if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrFirstIndent) != 0)
            inset += m_attributes->firstIndent < 0 ? m_attributes->firstIndent : 0;
        else
            inset += getEffectiveListIndent() * int32_t(getListDepth() - 1);
    } else {
        int32_t left = getLeftIndent();
        // With the same 36 and -18 outside a list, the inset is also 18: the first line starts
        // there and the others get 18 more. A positive first indent leaves the inset at 36.
        inset = std::min(left, left + getEffectiveFirstIndent());
    }
    return inset + getBorderWidth() + getEffectivePadding();
}

int32_t KvParagraph::getRightInset() const {
    return getRightIndent() + getBorderWidth() + getEffectivePadding();
}

// Two equal stops at the end fix the width of the grid: 100, 200, 200 gives 199. The result 0
// means that the width is not fixed.
int32_t KvParagraph::getFixedGridWidth() const {
    const uint16_t *stops = nullptr;
    uint16_t count = 0;
    bool vgrid = false;
    getEffectiveTabStops(stops, count, vgrid);
    if (vgrid && count >= 2 && stops[count - 1] == stops[count - 2])
        return int32_t(stops[count - 1]) - 1;
    return 0;
}

int32_t KvParagraph::getTextWidth() const {
    KvField *field = getField();
    return field != nullptr ? field->getLayoutWidth() : 65535;
}

// The widths follow the offsets that getLineOffset gives. With a text width of 300, insets of 18
// in sum and a first indent of -18, the first line gets 282 and the others 264.
void KvParagraph::getWrapWidths(float &r_first, float &r_other) const {
    float text = float(getTextWidth());
    float insets = float(getRightInset() + getLeftInset());
    if (getListStyle() != kKvListStyleNone) {
        r_first = r_other = text - float(getListLabelWidth()) - insets;
    } else {
        int32_t f = getEffectiveFirstIndent();
        r_first = text - float(std::max(f, 0)) - insets;
        r_other = text + float(std::min(f, 0)) - insets;
    }
    // Narrow fields or wide insets can leave nothing or less than nothing, so a width below 2
    // becomes 1 and wrapping still gets a positive width.
    if (r_first < 2)
        r_first = 1;
    if (r_other < 2)
        r_other = 1;
}

// Gives a line's distance from the content's left: first the label or indent, which also lowers
// the available width, then the alignment.
float KvParagraph::getLineOffset(float available, const KvLine *line) const {
    float offset = 0;
    bool list = getListStyle() != kKvListStyleNone;
    bool vgrid = getEffectiveVGrid();
    if (list) {
        offset = float(getListLabelWidth());
        available -= offset;
    } else if (!vgrid) {
        int32_t f = getEffectiveFirstIndent();
        // The first line is known by its pointer, so the line must belong to this paragraph. A
        // positive indent moves it alone; a negative one moves the others.
        if (line == m_lines && f > 0) {
            offset = float(f);
            available -= float(f);
        } else if (line != m_lines && f < 0) {
            offset = float(-f);
            available += float(f);
        }
    }
    // Wrapped text uses the offset stored with the line; unwrapped text is aligned here against
    // the width given.
    if ((list || !vgrid) && !getEffectiveDontWrap()) {
        offset += float(line->alignmentOffset);
    } else {
        int32_t width = line->getWidth();
        // A line wider than the space stays at the left. With 200 available and a line of 80,
        // centring adds 60 and right alignment 120.
        if (float(width) < available) {
            uint32_t align = getEffectiveTextAlign();
            if (align == 1)
                offset += float(int32_t(available - float(width)) / 2);
            else if (align == 2)
                offset += available - float(width);
        }
    }
    return offset;
}

// Works out the content first and then widens it by padding and border to get the border's
// rectangle. The border leaves out the spaces above and below, which stay outside it.
void KvParagraph::computeRects(int32_t x, int32_t y, int32_t textWidth, int32_t width, int32_t height,
                               KvRectangle32 &r_border, KvRectangle32 &r_content) const {
    int32_t left = getLeftInset();
    int32_t right = getRightInset();
    int32_t top = getTopSpace();
    int32_t border = getBorderWidth();
    int32_t padding = getEffectivePadding();
    int32_t own = getOwnPadding();
    r_content = {x + left, y + top, std::max(textWidth, width) - right - left, height - top - getBottomSpace()};
    r_border = {r_content.x - border - padding, r_content.y - own - getTopBorderWidth(),
                r_content.width + 2 * (border + padding),
                r_content.height + getTopBorderWidth() + getBottomBorderWidth() + 2 * own};
    // When the paragraph is wider than the text area, both rectangles move left so that the
    // alignment still holds to that area: 260 in 200 moves by 30 when centred and by 60 when right
    // aligned.
    if (width > textWidth) {
        uint32_t align = getEffectiveTextAlign();
        int32_t shift = align == 1 ? (width - textWidth) / 2 : align == 2 ? width - textWidth : 0;
        r_content.x -= shift;
        r_border.x -= shift;
    }
    int32_t grid = getFixedGridWidth();
    if (grid != 0 && m_lines != nullptr) {
        // The offset and the border's change both need the content's old width, so they come
        // before the grid's width replaces it.
        int32_t offset = int32_t(getLineOffset(float(r_content.width), m_lines));
        r_border.width += grid - r_content.width;
        r_content.width = grid;
        r_content.x += offset;
        r_border.x += offset;
    }
}

float KvParagraph::getLineX(const KvLine *line) const {
    // With origin, width and height 0, the rectangle spans the text width and its x is the inset
    // alone, or with a fixed grid the inset and the grid's offset.
    KvRectangle32 border, content;
    computeRects(0, 0, getTextWidth(), 0, 0, border, content);
    return float(content.x) + getLineOffset(float(content.width), line);
}

// --- layout ------------------------------------------------------------------

void KvParagraph::assignLevels() {
    KvField *field = getField();
    // Directions 0 and 1 set the base level outright; otherwise the first strong character of the
    // text decides.
    int32_t direction = field != nullptr ? field->getTextDirection() : -1;
    uint8_t base = direction == 0 ? 0 : direction == 1 ? 1 : KvBidiFirstStrongDirection(m_text, 0);
    m_baseLevel = base;
    uint8_t *levels = nullptr;
    uint32_t count = 0;
    // Without text or resolved levels the runs take the base level, so each of them still has one.
    if (getLength() == 0 || !KvBidiResolveLevels(m_text, base, levels, count) || levels == nullptr) {
        KvBlock *block = getBlocks();
        do {
            block->setLevel(base);
            block = block->next();
        } while (block != m_blocks);
        return;
    }
    // The levels come one per unit and are taken in stretches of equal value. For levels 0 0 0 1 1
    // 1 over one run of 0 to 6, the first stretch cuts the run at 3 and sets level 0, and the
    // second finds the run 3 to 6 and sets level 1.
    KvBlock *block = getBlocks();
    uint32_t i = 0;
    while (i < count) {
        uint32_t j = i + 1;
        while (j < count && levels[j] == levels[i])
            j++;
        // Runs meeting [i, j) get the level, cut at the ends.
        while (block->getEnd() <= int32_t(i) && block->next() != m_blocks)
            block = block->next();
        while (block->getIndex() < int32_t(j)) {
            // The part before the stretch keeps the level it has, and the work goes on with the
            // piece that starts at i.
            if (block->getIndex() < int32_t(i) && block->getEnd() > int32_t(i)) {
                KvBlock *piece = block->split(int32_t(i));
                // A failed split ends the work on this stretch, and its remaining runs keep the
                // level they had.
                if (piece == nullptr)
                    break;
                block = piece;
                continue;
            }
            if (block->getEnd() > int32_t(j)) {
                if (block->split(int32_t(j)) == nullptr)
                    break;
            }
            // The stored width goes only when the level changes, which spares the other runs a new
            // measuring.
            if (block->getLevel() != levels[i]) {
                block->setLevel(levels[i]);
                block->clearWidth();
            }
            if (block->next() == m_blocks)
                break;
            block = block->next();
        }
        i = j;
    }
    // Empty runs take the level of the text before them.
    block = m_blocks;
    do {
        if (block->getLength() == 0) {
            int32_t at = block->getIndex() > 0 ? block->getIndex() - 1 : 0;
            block->setLevel(uint32_t(at) < count ? levels[at] : base);
        }
        block = block->next();
    } while (block != m_blocks);
    // The array from KvBidiResolveLevels belongs to this method.
    KvMemoryDeallocate(levels);
}

// The result tells whether the number of lines changed, and only when report is set; false does
// not mean that nothing was laid out.
bool KvParagraph::layout(bool force, bool report) {
    if (!m_layoutNeeded && !force)
        return false;
    KvParagraphNoteEdit();
    uint32_t before = 0;
    if (report)
        for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next())
            before++;
    // Levels come first because they split the runs that the lines are then given.
    assignLevels();
    if (getEffectiveDontWrap())
        layoutUnwrapped();
    else
        layoutWrapped();
    m_layoutNeeded = false;
    if (!report)
        return false;
    uint32_t after = 0;
    for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next())
        after++;
    return before != after;
}

namespace {

void DeleteSegments(KvLineSegment *&x_head) {
    while (x_head != nullptr) {
        KvLineSegment *segment = x_head;
        x_head = segment->IsLone() ? nullptr : segment->next();
        delete segment;
    }
}

} // namespace

void KvParagraph::layoutWrapped() {
    // The old lines hand their widths over, then go; only their widths are
    // read, so runs may merge under them.
    KvLine *old = m_lines;
    m_lines = nullptr;
    // Segments go before the new lines are made, while the old lines stay until their widths have
    // been compared.
    DeleteSegments(m_segments);
    mergeBlocks();
    float first = 0, other = 0;
    getWrapWidths(first, other);
    KvLine *line = new (std::nothrow) KvLine(this);
    // Out of memory: the old lines still have to be freed here, as m_lines no longer holds them,
    // and the paragraph is left without lines.
    if (line == nullptr) {
        while (old != nullptr) {
            KvLine *gone = old;
            old = gone->IsLone() ? nullptr : gone->next();
            delete gone;
        }
        return;
    }
    KvBlock *blocks = getBlocks();
    // The first line starts with the whole ring of runs, the head's prev() being the last.
    // KvLine::layout keeps what fits and returns a line with the rest, or null at the end.
    line->setBlocks(blocks, blocks->prev());
    KvDLListAppend(line, m_lines);
    float width = first;
    while (line != nullptr) {
        KvLine *rest = line->layout(true, width);
        if (old != nullptr) {
            KvLine *gone = old;
            old = gone->IsLone() ? nullptr : gone->next();
            // Old and new lines are paired by position. The dirty width is the wider of the two,
            // so a line that shrank from 120 to 90 still covers 120, where its old text stood.
            if (gone->width != line->width)
                line->dirtyWidth = std::max(gone->width, line->width);
            delete gone;
        }
        if (rest != nullptr)
            KvDLListAppend(rest, m_lines);
        line = rest;
        // Just the first line has its own width; the rest share the other one.
        width = other;
    }
    // Fewer lines than before leave old ones without a partner, and these are freed here.
    while (old != nullptr) {
        KvLine *gone = old;
        old = gone->IsLone() ? nullptr : gone->next();
        delete gone;
    }
    m_state &= ~kKvParagraphStateRunsChanged;
}

void KvParagraph::layoutUnwrapped() {
    mergeBlocks();
    // deleteLines marks the paragraph as needing layout, so layout and getCursorRect clear
    // m_layoutNeeded after this method and not before it.
    deleteLines();
    KvLine *line = new (std::nothrow) KvLine(this);
    if (line == nullptr)
        return;
    KvBlock *blocks = getBlocks();
    line->setBlocks(blocks, blocks->prev());
    KvDLListAppend(line, m_lines);
    line->layout(false, 0);
    // A fixed grid sets the line's width whatever its text measures.
    int32_t grid = getFixedGridWidth();
    if (grid != 0)
        line->width = float(grid);
    m_state &= ~kKvParagraphStateRunsChanged;
}

// --- measures ----------------------------------------------------------------

int32_t KvParagraph::lineHeight(const KvLine *line, int32_t fixedLineHeight) {
    // A fixed height of 0 means none; the line's own height is then rounded up, so 14.2 takes 15.
    if (fixedLineHeight != 0)
        return fixedLineHeight;
    return int32_t(std::ceil(line->getHeight()));
}

int32_t KvParagraph::getHeight(int32_t fixedLineHeight) {
    if (isHidden())
        return 0;
    // Summed in 64 bits and capped, so a very long paragraph does not overflow into a negative
    // height.
    int64_t height = getTopSpace() + getBottomSpace();
    for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next())
        height += lineHeight(line, fixedLineHeight);
    return int32_t(std::min<int64_t>(height, INT32_MAX));
}

int32_t KvParagraph::getWidth() {
    int32_t f = getEffectiveFirstIndent();
    int32_t widest = 0;
    for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next()) {
        // The indent is added to the same lines that getLineOffset moves. With a first indent of
        // -18 and lines of 100 and 95, the sums are 100 and 113, and the second line is the
        // widest.
        int32_t width = line->getWidth() + (line == m_lines ? std::max(f, 0) : std::max(-f, 0));
        widest = std::max(widest, width);
    }
    return widest + getLeftInset() + getRightInset();
}

void KvParagraph::getExtents(int32_t &r_width, int32_t &r_ascent, int32_t &r_descent) {
    r_width = getWidth();
    r_ascent = 0;
    r_descent = 0;
    for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next()) {
        // Leading counts towards the ascent, and the two extents are rounded up apart from each
        // other.
        r_ascent = std::max(r_ascent, int32_t(std::ceil(line->ascent + line->leading)));
        r_descent = std::max(r_descent, int32_t(std::ceil(line->descent)));
    }
}

bool KvParagraph::fitLinesInHeightCounting(int32_t fixedLineHeight, int32_t &x_height, KvLine *&x_line,
                                          int32_t &x_count) {
    if (isHidden()) {
        x_line = nullptr;
        return true;
    }
    // x_line says where to go on: null starts at the first line, and after a false result it is
    // the first line that did not fit, to be passed in again with a new height. Null afterwards
    // means that the paragraph is done.
    KvLine *line = x_line != nullptr ? x_line : m_lines;
    // The top space is taken off at the start and not when going on. With a height of 50, a top
    // space of 4 and lines of 20, 46 falls to 26 and to 6, and the third line is returned with 6
    // left over.
    if (m_attributes != nullptr && x_line == nullptr)
        x_height = std::max(x_height - getTopSpace(), 0);
    while (line != nullptr) {
        int32_t height = lineHeight(line, fixedLineHeight);
        if (height > x_height) {
            x_line = line;
            return false;
        }
        x_height -= height;
        int32_t start = 0, length = 0;
        line->getRange(start, length);
        x_count += length;
        line = line->next() == m_lines ? nullptr : line->next();
    }
    x_line = nullptr;
    // The bottom space cannot make the paragraph fail to fit; it takes what is left, down to 0.
    x_height = std::max(x_height - getBottomSpace(), 0);
    return true;
}

bool KvParagraph::fitLinesInHeight(int32_t fixedLineHeight, int32_t &x_height, KvLine *&x_line) {
    int32_t count = 0;
    return fitLinesInHeightCounting(fixedLineHeight, x_height, x_line, count);
}

void KvParagraph::clearLinesDirty() {
    for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next())
        line->clearDirty();
}
