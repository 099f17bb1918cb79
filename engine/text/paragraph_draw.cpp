// Drawing a laid-out paragraph: background, selection bands, list label,
// runs with their colours and decorations, the found box, the composition
// underline, borders and grid lines.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/text/font_cache.h"
#include "engine/text/list_labels.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "engine/text/text_style.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/drawing_context.h"

namespace {

// Slots that KvBlock::draw picks from for run text: 8 for unselected text, 11 for selected text
// outside the Macintosh look, 10 for selected text within it.
enum : uint32_t {
    kSlotDefaultText = 8,
    kSlotSelectedTextMac = 10,
    kSlotSelectedText = 11,
};

constexpr KvColor kFlaggedRed = {0xFF00, 0, 0};

// Engine rectangles are 16-bit: the parts past that range are cut off.
KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    // The edges are clamped, not the origin and size, so right - left stays within 0 to 65535 and
    // fits the unsigned width. With x -40000 and width 50000 the result runs from -32768 to 10000,
    // width 42768. A negative width or height becomes 0. Callers rely on this to ask for full
    // height with INT16_MIN and INT32_MAX.
    int64_t right = std::clamp<int64_t>(x + std::max<int64_t>(width, 0), INT16_MIN, INT16_MAX);
    int64_t bottom = std::clamp<int64_t>(y + std::max<int64_t>(height, 0), INT16_MIN, INT16_MAX);
    int64_t left = std::clamp<int64_t>(x, INT16_MIN, INT16_MAX);
    int64_t top = std::clamp<int64_t>(y, INT16_MIN, INT16_MAX);
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

// For single coordinates. A plain cast could turn 40000 into a negative position; here it stops at
// 32767.
int16_t Coord(int64_t value) {
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Multiplying by 257 repeats the byte in both halves of the 16-bit component, so 0xFF becomes
// 0xFFFF and 0x80 becomes 0x8080.
KvColor ColorFromRgb(uint32_t rgb) {
    return KvColor{uint16_t(((rgb >> 16) & 0xFF) * 257), uint16_t(((rgb >> 8) & 0xFF) * 257),
                   uint16_t((rgb & 0xFF) * 257)};
}

// Either the global look or the current theme can ask for it. The theme may be null, so it is
// tested first.
bool MacLook() {
    return g_lookAndFeel == kKvLookMacintosh || (g_theme != nullptr && g_theme->getLookAndFeel() == kKvLookMacintosh);
}

// The effective colour of a slot of the field.
KvColor SlotColor(KvField *field, uint32_t slot) {
    // Black is returned if the call leaves the colour unwritten, because its result is not looked
    // at. The pattern and its origin are dropped, so callers compare plain colours only.
    KvColor color = {0, 0, 0};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    field->getColorOrPattern(slot, false, false, color, pattern, x, y, nullptr, false);
    return color;
}

// The low bytes are ignored: 0x1200 and 0x12FF count as the same component.
bool SameHighBytes(const KvColor &a, const KvColor &b) {
    return (a.red >> 8) == (b.red >> 8) && (a.green >> 8) == (b.green >> 8) && (a.blue >> 8) == (b.blue >> 8);
}

void SetSlot(KvDrawingContext *context, KvField *field, uint32_t slot) {
    if (field != nullptr)
        field->setDrawingForeground(context, slot, false);
}

// The slot's fill, its pattern moved with the field's scrolled text.
void SetPatternSlot(KvDrawingContext *context, KvField *field, uint32_t slot, int32_t offset) {
    // Without a field the context keeps the foreground it already had.
    if (field == nullptr)
        return;
    field->setDrawingForeground(context, slot, false);
    field->adjustPatternOrigin(context, uint16_t(slot), offset);
}

// The type is tested before the cast, so a field without a stack, or one whose getStack gives
// another kind of object, yields null.
KvStack *StackOf(KvField *field) {
    KvObject *stack = field != nullptr ? field->getStack() : nullptr;
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

bool IsSoftBreak(KvUnichar unit) {
    return unit == 0x0B || unit == 0x2028;
}

template <typename F>
void ForEachLine(KvLine *lines, F f) {
    for (KvLine *line = lines; line != nullptr; line = line->next() == lines ? nullptr : line->next())
        f(line);
}

} // namespace

// --- runs ----------------------------------------------------------------------

void KvBlock::drawText(KvDrawingContext *context, float x, int32_t baseline, int32_t start, int32_t length,
                       uint16_t style) {
    // Trailing control characters are taken off before measuring and drawing, so neither the
    // glyphs nor the underline include them. The soft break goes first, then one tab: a run ending
    // in tab and soft break loses both, while one ending in soft break and tab loses only the tab.
    KvStringRef text = m_paragraph->peekText();
    if (length > 0 && IsSoftBreak(KvStringGetCharAtIndex(text, uint32_t(start + length - 1))))
        length--;
    if (length > 0 && KvStringGetCharAtIndex(text, uint32_t(start + length - 1)) == '\t')
        length--;
    KvField *field = m_paragraph->getField();
    KvLineSegment *segment = m_segment;
    // The cell clip needs the segment's edges, so a run without a segment is drawn unclipped.
    bool vgrid = m_paragraph->getEffectiveVGrid() && segment != nullptr;
    if (vgrid) {
        // Clipped to the cell: from the run to the segment's right less its
        // padding.
        context->save();
        // KvLineSegment::draw passes x as content start plus run position; taking both off again
        // gives the line's own x. With line x 100, content start 4 and run position 20, x is 124
        // and origin 100. A segment right of 80 and padding of 4 then clip from 123 to 172.
        float origin = x - m_x - segment->getContentStart(0);
        int64_t left = int64_t(std::floor(x)) - 1;
        int64_t right = int64_t(origin) + segment->right - 2 * int64_t(segment->padding);
        context->clipToRect(Rect(left, INT16_MIN, right - left, INT32_MAX));
    }
    // Measured after the trimming above, so the decorations below are as wide as the visible text.
    float width = measure(context, start, length);
    if (length > 0)
        context->drawTextSubstring(x, Coord(baseline), text, KvIndexRange{uint32_t(start), uint32_t(length)},
                                   m_font, getFlag(kKvBlockFlagBackColor), 0, isRightToLeft() ? 1 : 0);
    float ascent = KvFontGetAscent(m_font);
    // Line thickness grows with the font: an ascent of 12 gives 1 pixel, 20 gives 2. The lower
    // bound covers a font whose ascent is zero or less.
    int32_t t = int32_t(std::ceil(ascent / 16));
    if (t < 1)
        t = 1;
    // The underline starts one thickness below the baseline and uses the foreground that
    // KvBlock::draw has set, so it takes the run's colour, selected or not.
    if ((style & kKvTextStyleUnderline) != 0)
        context->fillRect(Rect(int64_t(x), baseline + t, int64_t(std::ceil(width)), t), false);
    if ((style & kKvTextStyleStrikeout) != 0) {
        // Half the average character width stands for the height of the line above the baseline.
        // With baseline 100, average 8 and thickness 2 the bar starts at 95 and covers rows 95 and
        // 96.
        float average = KvFontGetAverageCharWidth(m_font);
        context->fillRect(Rect(int64_t(x), int64_t(baseline - average / 2 - float(t) / 2), int64_t(std::ceil(width)), t),
                          false);
    }
    // With vertical grid lines the box has to be drawn here, while the cell clip is still set;
    // KvBlock::draw leaves it out in that case. All four sides are drawn, as the open edges are
    // not passed to this method.
    if (vgrid) {
        float descent = KvFontGetDescent(m_font);
        int32_t top = baseline - int32_t(std::ceil(ascent));
        int32_t height = int32_t(std::ceil(ascent + descent));
        if ((style & kKvTextStyleBox) != 0) {
            SetPatternSlot(context, field, kKvColorSlotBorder, 0);
            context->drawRect(Rect(int64_t(x) - 1, top, int64_t(std::ceil(width)) + 3, height), false);
        } else if ((style & kKvTextStyleThreeDBox) != 0 && field != nullptr) {
            field->draw3DBorder(context, Rect(int64_t(x) - 1, top, int64_t(std::ceil(width)) + 2, height), 0, 1);
        }
        context->restore();
    }
}

// Draws one run: the image if it has one, otherwise the text in its colour, then the box and the
// link area. Selection bounds are paragraph indices and may lie outside the run. The selection
// band itself is already painted by KvParagraph::drawSelection; only the text colour changes here.
void KvBlock::draw(KvDrawingContext *context, float x, int32_t segmentLeft, int32_t segmentRight, int32_t baseline,
                   int32_t selectionStart, int32_t selectionEnd, KvStringRef, uint16_t defaultStyle,
                   uint32_t boxEdges) {
    (void)segmentLeft;
    (void)segmentRight;
    // Starts at 0 so that the baseline stays put if no shift is written. The shifted baseline is
    // used for everything below, so decorations, box and link area move with the text.
    int16_t shift = 0;
    getTextShift(shift);
    baseline += shift;
    // An image run ends here: selection colours, boxes and the link area are for text runs only.
    if (drawImage(context, x, baseline))
        return;
    KvField *field = m_paragraph->getField();
    uint16_t style = getEffectiveStyle(defaultStyle);
    bool link = (style & kKvTextStyleLink) != 0;
    // Plain blue, without an added underline, is used for links when the field has no stack to
    // ask.
    KvColor linkColor = {0, 0, 0xFFFF};
    bool underlineLinks = false;
    if (link) {
        KvColor normal, hilite, visited;
        KvStack *stack = StackOf(field);
        if (stack != nullptr) {
            stack->getLinkColors(normal, hilite, visited, underlineLinks);
            // Pressed wins over visited when both flags are set.
            linkColor = getFlag(kKvBlockFlagLinkPressed)   ? hilite
                        : getFlag(kKvBlockFlagLinkVisited) ? visited
                                                           : normal;
        }
        // Only the local style changes; drawText receives it and draws the line.
        if (underlineLinks)
            style |= kKvTextStyleUnderline;
    }
    KvColor own = {0, 0, 0};
    bool hasOwn = getForeColor(own);
    // The run's own colour comes first, then the link colour, then the field's default text slot.
    // Both the plain and the selected paths go through this, so the order of preference stays the
    // same.
    auto setRunColor = [&]() {
        if (hasOwn)
            context->setForeground(own);
        else if (link)
            context->setForeground(linkColor);
        else
            SetSlot(context, field, kSlotDefaultText);
    };
    KvColor back = {0, 0, 0};
    bool hasBack = getBackColor(back);
    if (hasBack)
        context->setBackground(back);
    setRunColor();
    int32_t start = m_index;
    int32_t end = getEnd();
    // The selection is cut to this run. For a run from 5 to 12 and a selection from 8 to 20 this
    // gives 8 to 12; a selection elsewhere gives start >= end and the run is drawn once, plainly.
    int32_t selStart = std::max(selectionStart, start);
    int32_t selEnd = std::min(selectionEnd, end);
    float width = getWidth(context);
    if (selStart < selEnd) {
        float xa = measure(context, start, selStart - start);
        float xb = measure(context, start, selEnd - start);
        // Measured widths count from the logical start, which lies at the right here, so they are
        // mirrored. In a run 100 wide, 20 to 50 becomes 50 to 80.
        if (isRightToLeft()) {
            float a = width - xb;
            float b = width - xa;
            xa = a;
            xb = b;
        }
        // Both edges are rounded down, the same rounding drawSelection uses for its band, so the
        // colour change and the band can meet on the same pixel.
        int64_t left = int64_t(std::floor(x + xa));
        int64_t right = int64_t(std::floor(x + xb));
        // The run in three clipped passes: the selected part in its colour.
        struct Pass {
            int64_t from;
            int64_t to;
            bool selected;
        } passes[] = {{INT16_MIN, left, false}, {left, right, true}, {right, INT16_MAX, false}};
        // Each pass draws the whole run and lets the clip choose the part. Drawing substrings
        // instead could change spacing or shaping at the selection edge, and a glyph crossing the
        // edge could not be split between two colours.
        for (const Pass &pass : passes) {
            // Happens when the selected part is narrower than a pixel and both edges round to the
            // same column.
            if (pass.to <= pass.from)
                continue;
            // Saved and restored for each pass, since otherwise one pass's clip would still limit
            // the next.
            context->save();
            context->clipToRect(Rect(pass.from, INT16_MIN, pass.to - pass.from, INT32_MAX));
            // A run with its own colour keeps it when selected. For the others the look decides:
            // outside the Macintosh look, and in auto-arm fields within it, links keep their link
            // colour; in the two remaining Macintosh cases a selected link is coloured like other
            // selected text.
            if (pass.selected && !hasOwn) {
                if (!MacLook()) {
                    if (link)
                        context->setForeground(linkColor);
                    else
                        SetSlot(context, field, kSlotSelectedText);
                } else if (field != nullptr && field->getFlag(kKvFieldFlagAutoArm)) {
                    if (link)
                        context->setForeground(linkColor);
                    else
                        SetSlot(context, field, kSlotSelectedTextMac);
                } else if (field != nullptr && SameHighBytes(SlotColor(field, kKvColorSlotForeground),
                                                             SlotColor(field, kKvColorSlotHilite))) {
                    // Text colour and hilite colour are the same here, so text in the foreground
                    // colour would vanish on the band; the background colour keeps it readable.
                    SetSlot(context, field, kKvColorSlotBackground);
                } else {
                    SetSlot(context, field, kSlotSelectedTextMac);
                }
            } else {
                setRunColor();
            }
            drawText(context, x, baseline, m_index, m_length, style);
            context->restore();
        }
        setRunColor();
    } else {
        drawText(context, x, baseline, m_index, m_length, style);
    }
    if (hasBack && field != nullptr)
        field->setDrawingForeground(context, kKvColorSlotBackground, false);
    float ascent = KvFontGetAscent(m_font);
    float descent = KvFontGetDescent(m_font);
    // The box follows the font of this run, not the height of the line, so runs of different sizes
    // have boxes of different heights.
    int32_t top = baseline - int32_t(std::ceil(ascent));
    int32_t height = int32_t(std::ceil(ascent + descent));
    int64_t w = int64_t(std::ceil(width));
    // With vertical grid lines on, drawText handles the box inside its cell clip.
    if (!m_paragraph->getEffectiveVGrid()) {
        if ((style & kKvTextStyleBox) != 0) {
            // Edges towards a neighbour with the same box stay open.
            SetPatternSlot(context, field, kKvColorSlotBorder, 0);
            // The box lies one pixel outside the text on each side. For x 10 and width 30 the top
            // and bottom lines cover columns 9 to 40, the left side is column 9 and the right side
            // column 40.
            int64_t left = int64_t(x) - 1;
            context->fillRect(Rect(left, top, w + 2, 1), false);
            context->fillRect(Rect(left, top + height - 1, w + 2, 1), false);
            if ((boxEdges & kKvBlockBoxOpenLeft) == 0)
                context->fillRect(Rect(left, top, 1, height), false);
            if ((boxEdges & kKvBlockBoxOpenRight) == 0)
                context->fillRect(Rect(left + w + 1, top, 1, height), false);
        } else if ((style & kKvTextStyleThreeDBox) != 0 && field != nullptr) {
            // The three-dimensional border is one call for the whole frame, so boxEdges has no
            // effect on it.
            field->draw3DBorder(context, Rect(int64_t(x) - 1, top, w + 2, height), 0, 1);
        }
    }
    KvStringRef linkText = getLinkText();
    if (link && linkText != nullptr)
        context->drawLink(linkText, Rect(int64_t(x) - 1, top, w + 3, height));
    // Segment, line and paragraph drawing go on with the field's foreground, so the run must not
    // leave its own colour behind.
    SetSlot(context, field, kKvColorSlotForeground);
}

// --- segments and lines -----------------------------------------------------

void KvLineSegment::draw(KvDrawingContext *context, float x, int32_t baseline, int32_t selectionStart,
                         int32_t selectionEnd, KvStringRef text, uint16_t defaultStyle) {
    // Two walks over the runs: the first draws them, the second adds the red lines on top, once
    // positions of whole stretches can be joined. Both stop at lastBlock and not at a null link,
    // so firstBlock must be set and lastBlock must be reachable from it.
    float content = getContentStart(x);
    const uint16_t boxes = kKvTextStyleBox | kKvTextStyleThreeDBox;
    for (KvBlock *block = firstBlock;; block = block->next()) {
        uint16_t box = block->getEffectiveStyle(defaultStyle) & boxes;
        uint32_t edges = 0;
        if (box != 0) {
            // Only a neighbour with exactly the same box bits joins; a plain box beside a
            // three-dimensional one stays closed. Of three boxed runs the first is open at the
            // right, the middle one at both sides and the last at the left. Neighbours in other
            // segments are never considered.
            if (block != firstBlock && (block->prev()->getEffectiveStyle(defaultStyle) & boxes) == box)
                edges |= kKvBlockBoxOpenLeft;
            if (block != lastBlock && (block->next()->getEffectiveStyle(defaultStyle) & boxes) == box)
                edges |= kKvBlockBoxOpenRight;
        }
        block->draw(context, content + block->getX(), left, right, baseline, selectionStart, selectionEnd, text,
                    defaultStyle, edges);
        if (block == lastBlock)
            break;
    }
    // Flagged runs: one dashed red line under each stretch.
    KvField *field = line->paragraph->getField();
    bool drew = false;
    for (KvBlock *block = firstBlock;;) {
        // An empty flagged run does not begin a stretch, though it may be taken into one that has
        // begun.
        if (block->getFlag(kKvBlockFlagFlagged) && block->getLength() > 0) {
            float from = content + block->getX();
            float to = from + block->getWidth(context);
            KvBlock *last = block;
            while (last != lastBlock && last->next()->getFlag(kKvBlockFlagFlagged)) {
                last = last->next();
                // Runs follow each other in text order, which need not be left to right, so the
                // stretch is the smallest and largest edge of all its runs. Runs at 40 to 60 and
                // then 10 to 40 give 10 to 60.
                from = std::min(from, content + last->getX());
                to = std::max(to, content + last->getX() + last->getWidth(context));
            }
            static const uint8_t kDashes[] = {3, 2};
            context->setForeground(kFlaggedRed);
            context->setLineAttributes(2, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleMiter);
            context->setDashes(0, kDashes, 2);
            context->drawLine(Coord(int64_t(std::floor(from))), Coord(baseline + 1), Coord(int64_t(std::ceil(to))),
                              Coord(baseline + 1));
            drew = true;
            // Goes on after the stretch, so its runs are not underlined a second time.
            block = last;
        }
        if (block == lastBlock)
            break;
        block = block->next();
    }
    // The line settings go back to fixed values, solid and width 0, not to those found on entry;
    // code that calls this must not expect its own line attributes to survive a flagged run.
    if (drew) {
        context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleMiter);
        SetSlot(context, field, kKvColorSlotForeground);
    }
}

void KvLine::draw(KvDrawingContext *context, float x, int32_t baseline, int32_t selectionStart, int32_t selectionEnd,
                  KvStringRef text, uint16_t defaultStyle) {
    // Ends at lastSegment, which is compared after drawing so that a line with a single segment is
    // still drawn.
    for (KvLineSegment *segment = firstSegment;; segment = segment->next()) {
        segment->draw(context, x, baseline, selectionStart, selectionEnd, text, defaultStyle);
        if (segment == lastSegment)
            break;
    }
}

// --- paragraphs -------------------------------------------------------------

void KvParagraph::drawSelection(KvDrawingContext *context, KvLine *line, float x, int32_t y, int32_t height,
                                int32_t fillX, int32_t fillWidth, int32_t selectionStart, int32_t selectionEnd) {
    // Paints the hilite band behind one line, before the text. The two state bits mark a selection
    // that comes in from before the paragraph or goes on past it; they add the margins and the
    // space between paragraphs, which no character index covers.
    KvField *field = getField();
    bool fromStart = (m_state & kKvParagraphStateSelectedFromStart) != 0;
    bool toEnd = (m_state & kKvParagraphStateSelectedToEnd) != 0;
    int32_t lineStart = line->getStart();
    int32_t lineEnd = line->getEnd();
    bool firstLine = line == m_lines;
    bool lastLine = line->next() == m_lines;
    bool meets = selectionStart < selectionEnd && selectionStart <= lineEnd && selectionEnd >= lineStart &&
                 !(selectionEnd == lineStart && !firstLine) && !(selectionStart == lineEnd && !lastLine);
    if (!(fromStart && firstLine) && !(toEnd && lastLine) && !meets)
        return;
    bool list = field != nullptr && field->getFlag(kKvFieldFlagListBehavior);
    // At the very beginning and end of the text the band does not reach out to the margin, except
    // in list fields, where whole rows are marked.
    bool leftEdge = fromStart && (list || !isFirstInText() || !firstLine);
    bool rightEdge = toEnd && (list || !isLastInText() || !lastLine);
    int32_t from = leftEdge ? lineStart : std::max(selectionStart, lineStart);
    int32_t to = rightEdge ? lineEnd : std::min(selectionEnd, lineEnd);
    int32_t own = getOwnPadding();
    // The paragraph's own padding belongs to its first and last lines. A single line at y 50 with
    // height 14 and padding 3 gets a band from 47 with height 20.
    int32_t bandTop = y;
    int32_t bandHeight = height;
    if (firstLine) {
        bandTop -= own;
        bandHeight += own;
    }
    if (lastLine)
        bandHeight += own;
    // Without a top border the grid line lies on the first pixel row of the paragraph's
    // background, so the band starts one row lower and is shortened to keep its bottom in place.
    if (getTopBorderWidth() == 0 && getEffectiveHGrid()) {
        bandTop += 1;
        bandHeight -= 1;
    }
    if (field != nullptr) {
        // A list's rows each start the pattern at their own top.
        int32_t offset = list ? field->getVScroll() + bandTop - (field->getRect().y + field->getBorderWidth()) : 0;
        SetPatternSlot(context, field, kKvColorSlotHilite, offset);
    }
    // Fills the space above the paragraph so that the selection looks unbroken from the one
    // before. The padding is taken off because the band has it already: top space 10 and padding 3
    // leave 7 rows, ending where the band begins.
    if (leftEdge && firstLine) {
        int32_t above = getTopSpace() - own;
        if (above > 0)
            context->fillRect(Rect(fillX, y - own - above, fillWidth, above), false);
    }
    // The selected part of each run, walking runs with their segments.
    for (KvLineSegment *segment = line->firstSegment;; segment = segment->next()) {
        float content = segment->getContentStart(x);
        for (KvBlock *block = segment->firstBlock;; block = block->next()) {
            int32_t s = std::max(block->getIndex(), from);
            int32_t e = std::min(block->getEnd(), to);
            // An empty part, s equal to e, passes this test, because the steps below may still
            // widen it to the segment's edge. If they don't, the check on right and left drops it.
            if (s <= e && block->getEnd() >= from && block->getIndex() <= to) {
                float a = content + block->getXOfIndex(s);
                float b = content + block->getXOfIndex(e);
                // In right-to-left runs the later index lies further left.
                if (a > b)
                    std::swap(a, b);
                // A selection reaching past the segment's first or last run also covers the room
                // between those runs and the segment's edges; otherwise gaps would show between
                // tab columns.
                if (block == segment->firstBlock && from < block->getIndex())
                    a = std::min(a, x + float(segment->left));
                if (block == segment->lastBlock && to > block->getEnd())
                    b = std::max(b, x + float(segment->right));
                // Rounding both edges down makes touching runs share one pixel edge, without a gap
                // or a doubled column.
                int64_t left = int64_t(std::floor(a));
                int64_t right = int64_t(std::floor(b));
                if (right > left)
                    context->fillRect(Rect(left, bandTop, right - left, bandHeight), false);
            }
            if (block == segment->lastBlock)
                break;
        }
        if (segment == line->lastSegment)
            break;
    }
    if (leftEdge || selectionStart < lineStart || from == lineStart) {
        // The margin is filled only if the selection comes from before this line. One that starts
        // exactly at the line's first character leaves the margin unmarked.
        if (leftEdge || selectionStart < lineStart) {
            KvLineSegment *first = line->firstSegment;
            // The run that comes first on screen is used, since the first in text order may lie
            // further right.
            float left = first->getContentStart(x) + first->visualFirst->getX();
            int64_t edge = int64_t(std::floor(left));
            if (edge > fillX)
                context->fillRect(Rect(fillX, bandTop, edge - fillX, bandHeight), false);
        }
    }
    // The rest of the row is filled when the selection continues on the next line or leaves the
    // paragraph.
    if (rightEdge || selectionEnd > lineEnd) {
        KvLineSegment *last = line->lastSegment;
        float end = last->getContentStart(x) + last->width;
        int64_t edge = int64_t(std::floor(end));
        if (fillX + fillWidth > edge)
            context->fillRect(Rect(edge, bandTop, fillX + fillWidth - edge, bandHeight), false);
        // The band already holds the own padding, so only the remaining bottom space is added
        // beneath it.
        if (lastLine && toEnd) {
            int32_t below = getBottomSpace() - own;
            if (below > 0)
                context->fillRect(Rect(fillX, bandTop + bandHeight, fillWidth, below), false);
        }
    }
    SetSlot(context, field, kKvColorSlotForeground);
}

void KvParagraph::drawFoundBox(KvDrawingContext *context, KvLine *line, float x, int32_t y, int32_t height,
                               int32_t start, int32_t end) {
    int32_t lineStart = line->getStart();
    int32_t lineEnd = line->getEnd();
    if (end <= lineStart || start >= lineEnd)
        return;
    bool startsHere = start >= lineStart;
    bool endsHere = end <= lineEnd;
    // The left edge is rounded down and the right edge up, so glyphs that cover part of a pixel
    // stay inside the frame.
    int64_t left = int64_t(std::floor(x + line->getXOfIndex(std::max(start, lineStart), false)));
    int64_t right = int64_t(std::ceil(x + line->getXOfIndex(std::min(end, lineEnd), true)));
    SetSlot(context, getField(), kKvColorSlotForeground);
    if (startsHere && endsHere) {
        context->drawRect(Rect(left, y, right - left, height), false);
        return;
    }
    context->fillRect(Rect(left, y, right - left, 1), false);
    context->fillRect(Rect(left, y + height - 1, right - left, 1), false);
    if (startsHere)
        context->fillRect(Rect(left, y, 1, height), false);
    if (endsHere)
        context->fillRect(Rect(right - 1, y, 1, height), false);
}

// Underlines text still being composed: a line under all of it, then a thicker one under the
// current clause. start and end are paragraph indices, but the clause counts from start: with
// start 12, a clause of 2 to 5 covers 14 to 17.
void KvParagraph::drawCompositionUnderline(KvDrawingContext *context, KvLine *line, float x, int32_t y,
                                           int32_t height, int32_t start, int32_t end, int32_t clauseStart,
                                           int32_t clauseEnd) {
    int32_t lineStart = line->getStart();
    int32_t lineEnd = line->getEnd();
    if (end <= lineStart || start >= lineEnd)
        return;
    int32_t bottom = y + height - 1;
    // Cuts the range to this line and draws nothing if none is left, so a clause on another line
    // needs no test of its own.
    auto underline = [&](int32_t from, int32_t to) {
        from = std::max(from, lineStart);
        to = std::min(to, lineEnd);
        if (from >= to)
            return;
        int64_t a = int64_t(x + line->getXOfIndex(from, false));
        int64_t b = int64_t(x + line->getXOfIndex(to, true));
        context->drawLine(Coord(a), Coord(bottom), Coord(b), Coord(bottom));
    };
    KvField *field = getField();
    // The two composition colours are the context's; until it has them
    // the text colour and the hilite colour stand in.
    SetSlot(context, field, kKvColorSlotForeground);
    underline(start, end);
    uint16_t width = 0, style = 0, cap = 0, join = 0;
    // The attributes are read first so that only the width changes and the old one can be put back
    // afterwards.
    context->getLineAttributes(width, style, cap, join);
    context->setLineAttributes(2, style, cap, join);
    SetSlot(context, field, kKvColorSlotHilite);
    // Equal bounds mean there is no clause; the Mac theme then thickens the line under the whole
    // composition.
    if (clauseStart != clauseEnd)
        underline(start + clauseStart, start + clauseEnd);
    else if (g_theme != nullptr && g_theme->getThemeId() == kKvThemeIdMac)
        underline(start, end);
    context->setLineAttributes(width, style, cap, join);
    SetSlot(context, field, kKvColorSlotForeground);
}

// Paints from back to front: background, then for each line the selection band, list label, text,
// found box and composition underline, and last the borders and grid lines. The order matters,
// since each step covers what lies below it.
void KvParagraph::draw(KvDrawingContext *context, const KvParagraphDrawInfo &info) {
    if (m_lines == nullptr || isHidden())
        return;
    KvField *field = getField();
    KvRectangle clip = context->getClip();
    context->save();
    int32_t width = getWidth();
    int32_t fillX = info.x;
    int32_t fillWidth = std::max(info.textWidth, width);
    // In list fields the band reaches across the margins to near the field's border, two pixels
    // further on each side. With x 50, width 200, border 1 and margins of 8, it starts at 41 and
    // is 218 wide.
    if (field != nullptr && field->getFlag(kKvFieldFlagListBehavior)) {
        int32_t border = field->getBorderWidth();
        fillX = info.x + border - field->getLeftMargin() - 2;
        fillWidth += field->getLeftMargin() + field->getRightMargin() - 2 * border + 4;
    }
    KvRectangle32 borderBox, content;
    computeRects(info.x, info.y, info.textWidth, width, info.height, borderBox, content);
    int32_t padding = getEffectivePadding();
    int32_t own = getOwnPadding();
    // The background is the content widened by the effective padding at the sides but by the
    // paragraph's own padding above and below. Whatever lies between it and borderBox is the
    // border, filled further down.
    KvRectangle32 background = {content.x - padding, content.y - own, content.width + 2 * padding,
                                content.height + 2 * own};
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrBackColor) != 0) {
        context->setForeground(ColorFromRgb(m_attributes->backColor));
        context->fillRect(Rect(background.x, background.y, background.width, background.height), false);
        SetSlot(context, field, kKvColorSlotForeground);
    }
    bool bothBits = (m_state & (kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd)) ==
                    (kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd);
    int32_t selectionStart, selectionEnd;
    // Selected from start to end: the stored indices are not needed and the whole length is taken.
    if (bothBits) {
        selectionStart = 0;
        selectionEnd = getLength();
    } else if (m_selectionStart != m_selectionEnd || (m_state & 3) != 0) {
        // The two ends may be stored in either order, so they are sorted first. A start without an
        // index then collapses the selection to the cursor, while only the end lacking one extends
        // it to the paragraph's end.
        selectionStart = std::min(m_selectionStart, m_selectionEnd);
        selectionEnd = std::max(m_selectionStart, m_selectionEnd);
        if (selectionStart == kKvParagraphNoIndex)
            selectionStart = selectionEnd = m_cursor;
        if (selectionEnd == kKvParagraphNoIndex)
            selectionEnd = getLength();
    } else {
        selectionStart = selectionEnd = m_cursor;
    }
    // The state bits count as well, so a paragraph whose index range is empty can still get its
    // part of the band.
    bool hasSelection = selectionStart != selectionEnd || (m_state & 3) != 0;
    int32_t top = content.y;
    // The lines form a ring: the last one's next is m_lines, which ends the loop. drawSelection
    // finds the last line by the same test.
    for (KvLine *line = m_lines; line != nullptr; line = line->next() == m_lines ? nullptr : line->next()) {
        float ascent = line->ascent;
        float descent = line->descent;
        float leading = line->leading;
        // A fixed line height replaces the measured values for all lines, and leading no longer
        // counts: 12 and 4 give rows of 16, whatever the fonts.
        if (info.fixedAscent != 0) {
            ascent = float(info.fixedAscent);
            descent = float(info.largestDescent);
            leading = 0;
        }
        int32_t height = int32_t(std::ceil(ascent + descent + leading));
        // Rounded up after taking off one pixel: top 100 gives 111 for an ascent of 12 and also
        // for 11.5.
        int32_t baseline = int32_t(std::ceil(float(top) + ascent - 1));
        // Lines wholly above or below the clip are not drawn, but top still advances past them, so
        // the positions of later lines stay right.
        if (top < int32_t(clip.y) + int32_t(clip.height) && float(baseline) + descent > float(clip.y)) {
            float x = float(content.x) + getLineOffset(float(content.width), line);
            if (hasSelection)
                drawSelection(context, line, x, top, height, fillX, fillWidth, selectionStart, selectionEnd);
            uint32_t list = getListStyle();
            // The label belongs to the first line alone, and needs the field for its font and
            // colours.
            if (line == m_lines && list != kKvListStyleNone && list != kKvListStyleSkip && field != nullptr) {
                KvStringRef label = nullptr;
                // Relies on the order of the style constants: the bullet styles come no later than
                // the square one, and later values get a formatted label.
                if (list <= kKvListStyleSquare) {
                    // The bullet alone: nothing follows it.
                    KvUnichar bullet = KvUnichar(KvListBulletChar(list, true));
                    KvStringCreateWithChars(&bullet, 1, label);
                } else {
                    char buffer[32];
                    uint32_t start = 0, length = 0;
                    const KvParagraph *head = field->getParagraphs();
                    formatListLabel(head != nullptr ? head->prev() : nullptr, buffer, start, length);
                    // The label need not begin at the front of the buffer, so the reported start
                    // is added.
                    KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(buffer + start), length,
                                                  label);
                }
                // drawSelection has filled the margin under the label in this case, so the label
                // needs a colour that shows on the band. The Macintosh look keeps the text colour
                // as long as it differs from the hilite; otherwise the background colour is used.
                if ((m_state & kKvParagraphStateSelectedFromStart) != 0 && !isFirstInText()) {
                    bool keep = MacLook() && !field->getFlag(kKvFieldFlagAutoArm) &&
                                !SameHighBytes(SlotColor(field, kKvColorSlotForeground),
                                               SlotColor(field, kKvColorSlotHilite));
                    if (!keep)
                        SetSlot(context, field, kKvColorSlotBackground);
                }
                if (label != nullptr)
                    context->drawText(x - float(getListLabelWidth()), Coord(baseline), label, field->getFont(), false,
                                      0, 0);
                KvValueRelease(KvValueRef(label));
                SetSlot(context, field, kKvColorSlotForeground);
            }
            line->draw(context, x, baseline, selectionStart, selectionEnd, m_text, info.textStyle);
            if (info.foundStart != info.foundEnd)
                drawFoundBox(context, line, x, top, height, info.foundStart, info.foundEnd);
            if (info.compositionStart != info.compositionEnd)
                drawCompositionUnderline(context, line, x, top, height, info.compositionStart, info.compositionEnd,
                                         info.clauseStart, info.clauseEnd);
        }
        top += height;
    }
    // Brings back the caller's drawing state before the borders are drawn.
    context->restore();
    bool hgrid = getEffectiveHGrid();
    bool vgrid = getEffectiveVGrid();
    // Equal rectangles mean there is no border, so without grid lines nothing remains to be drawn.
    bool same = borderBox.x == background.x && borderBox.y == background.y && borderBox.width == background.width &&
                borderBox.height == background.height;
    if (same && !hgrid && !vgrid)
        return;
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrBorderColor) != 0)
        context->setForeground(ColorFromRgb(m_attributes->borderColor));
    else
        SetPatternSlot(context, field, kKvColorSlotBorder, 0);
    bool ownHGrid = m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrHGrid) != 0 &&
                    (m_attributes->booleans & kKvParagraphHGrid) != 0;
    bool fieldHGrid = field != nullptr && field->getFlag(kKvFieldFlagHGrid);
    bool topDrawn = false;
    // When the horizontal grid comes from the field alone and there is no border, the top line is
    // left out here and a line across the full field width is drawn at the bottom instead.
    if (ownHGrid || !fieldHGrid || getBorderWidth() != 0) {
        int32_t bandHeight = background.y - borderBox.y;
        // Neighbours sharing an edge draw it once, wide enough for both: one above at 10 to 110
        // and this one at 30 to 150 give a line from 10 to 150. Only x and width of the previous
        // rectangles are used, so it does not matter that they are computed at this paragraph's y.
        if (joinsGridAbove() && !isFirstInText()) {
            KvRectangle32 aboveBorder, aboveContent;
            prev()->computeRects(info.x, info.y, info.textWidth, prev()->getWidth(), prev()->getHeight(0),
                                 aboveBorder, aboveContent);
            int32_t left = std::min(borderBox.x, aboveBorder.x);
            int32_t right = std::max(borderBox.x + borderBox.width, aboveBorder.x + aboveBorder.width);
            context->fillRect(Rect(left, borderBox.y, right - left, std::max(bandHeight, 1)), false);
            topDrawn = true;
        } else {
            if (hgrid)
                bandHeight = std::max(bandHeight, 1);
            if (bandHeight > 0) {
                context->fillRect(Rect(borderBox.x, borderBox.y, borderBox.width, bandHeight), false);
                topDrawn = true;
            }
        }
    }
    // The side borders span only the background's height; the corners belong to the top and bottom
    // bands. Without a side border the width is 0.
    context->fillRect(Rect(borderBox.x, background.y, background.x - borderBox.x, background.height), false);
    int32_t backgroundRight = background.x + background.width;
    context->fillRect(Rect(backgroundRight, background.y, borderBox.x + borderBox.width - backgroundRight,
                           background.height),
                      false);
    int32_t backgroundBottom = background.y + background.height;
    if (!topDrawn) {
        if (hgrid && field != nullptr) {
            KvRectangle rect = field->getRect();
            context->fillRect(Rect(rect.x, backgroundBottom, rect.width, 1), false);
        }
    } else {
        int32_t band = borderBox.y + borderBox.height - backgroundBottom;
        // If the next paragraph joins the grid, the shared edge is left to its top line, which
        // would otherwise double this one.
        if (band <= 0 && hgrid && !joinsGridBelow())
            band = 1;
        if (band > 0)
            context->fillRect(Rect(borderBox.x, backgroundBottom, borderBox.width, band), false);
    }
    if (vgrid) {
        const uint16_t *stops = nullptr;
        uint16_t count = 0;
        bool grid = false;
        getEffectiveTabStops(stops, count, grid);
        // Tab stops count from the first line's start, so the column lines shift with its offset.
        // Without a field the limit is simply far enough to the right to pass the range of
        // rectangles.
        int64_t origin = int64_t(background.x) + int64_t(getLineOffset(float(content.width), m_lines)) - 1;
        int64_t limit = field != nullptr ? int64_t(field->getRect().x) + field->getRect().width : origin + 65535;
        for (uint16_t i = 0; i < count; i++) {
            int64_t at = origin + stops[i];
            // The stops are taken to be in ascending order: the first one beyond the limit ends
            // the loop.
            if (at > limit)
                break;
            context->fillRect(Rect(at, background.y, 1, background.height), false);
        }
        if (count > 0) {
            int64_t last = stops[count - 1];
            // Columns repeat after the last stop at the distance between the last two. Stops at 50
            // and 120 give further lines at 190, 260 and so on up to the limit; a single stop
            // repeats at its own distance.
            int64_t spacing = count >= 2 ? last - stops[count - 2] : last;
            // Equal, decreasing or zero spacing ends the lines at the last
            // stop.
            if (spacing >= 1)
                for (int64_t at = origin + last + spacing; at <= limit; at += spacing)
                    context->fillRect(Rect(at, background.y, 1, background.height), false);
        }
    }
    SetSlot(context, field, kKvColorSlotForeground);
}
