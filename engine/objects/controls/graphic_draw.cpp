// Painting a graphic into a drawing context (fill, stroke, arrows, markers,
// label, border) and its hit test, both by shape kind.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/controls/graphic.h"
#include "engine/objects/model/object_colours.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/font_text.h"
#include "engine/drawing/gradient_fill.h"

namespace {

constexpr uint16_t kTextStyleUnderline = 1 << 12;
constexpr uint16_t kTextStyleStrikeout = 1 << 13;

// Only x is tested, so a real point whose x is -32768 also ends a run, whatever its y holds.
bool IsBreak(const KvPoint &point) { return point.x == kKvGraphicBreak; }

bool SamePoint(const KvPoint &a, const KvPoint &b) { return a.x == b.x && a.y == b.y; }

// Puts back a zero-width solid line, so that the width, dashes, cap and join of one drawing step
// don't carry over into the next.
void ResetLine(KvDrawingContext *context) {
    context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
}

// Works in 64 bits so that an inset larger than the rectangle reaches the clamp as a negative
// extent instead of wrapping. A width of 10 inset by 3 leaves 4; inset by 6 it gives -2, which
// KvGraphicClampExtent has to bring into the unsigned range.
KvRectangle Inset(const KvRectangle &r, int32_t delta) {
    int64_t width = int64_t(r.width) - 2 * delta, height = int64_t(r.height) - 2 * delta;
    return KvRectangle{KvGraphicClampCoordinate(int64_t(r.x) + delta), KvGraphicClampCoordinate(int64_t(r.y) + delta),
                       KvGraphicClampExtent(width), KvGraphicClampExtent(height)};
}

// Round half away from zero.
int32_t RoundHalfAway(double value) { return int32_t(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5)); }

} // namespace

void KvGraphic::setSlotForeground(KvDrawingContext *context, uint32_t slot) {
    setDrawingForeground(context, slot, false);
}

// Fills a point list that may hold several runs, in one of two ways. With a fill rule and
// antialiasing, the whole list becomes one path, so overlapping runs are combined by the rule.
// Otherwise each run is filled by itself, and a later run simply paints over an earlier one.
void KvGraphic::fillPolygons(KvDrawingContext *context, const KvPoint *list, uint32_t count) {
    uint32_t rule = getFillRule();
    if (rule != 0 && getFlag(kKvGraphicFlagAntialiased)) {
        KvPath *path = KvPathCreatePolygons(list, count, true);
        if (path != nullptr) {
            // Without a path nothing is filled: the return below is taken either way, with no
            // fallback to the run-by-run loop. The path is released here once it has been painted.
            context->fillPath(path, rule == 2);
            path->release();
        }
        return;
    }
    // Walks the half-open runs between breaks. For A B C break D E the runs are [0,3) and [4,6);
    // the first is filled and the second is skipped for having only two points.
    for (uint32_t start = 0; start < count;) {
        uint32_t end = start;
        while (end < count && !IsBreak(list[end]))
            end++;
        uint32_t length = end - start;
        bool sameX = true, sameY = true;
        for (uint32_t i = start + 1; i < end; i++) {
            sameX = sameX && list[i].x == list[start].x;
            sameY = sameY && list[i].y == list[start].y;
        }
        // A run with fewer than three points, or with all its points on one vertical or horizontal
        // line, encloses no area. The length is capped because fillPolygon is given a 16-bit
        // count.
        if (length > 2 && !sameX && !sameY)
            context->fillPolygon(list + start, uint16_t(std::min<uint32_t>(length, UINT16_MAX)));
        start = end + 1;
    }
}

// Strokes each run between breaks separately, so no line joins the end of one run to the start of
// the next. Also used for marker outlines, with the line attributes the caller has already set.
void KvGraphic::strokePolylines(KvDrawingContext *context, const KvPoint *list, uint32_t count) {
    bool skipDots = getFlag(kKvGraphicFlagAntialiased) && getCapStyle() == 1;
    for (uint32_t start = 0; start < count;) {
        uint32_t end = start;
        while (end < count && !IsBreak(list[end]))
            end++;
        uint32_t length = end - start;
        bool allEqual = true;
        for (uint32_t i = start + 1; i < end && allEqual; i++)
            allEqual = SamePoint(list[i], list[start]);
        // A run that never leaves its first point is drawn as a single dot. When antialiased with
        // cap style 1, a run of two or more equal points is skipped, while a run of exactly one
        // point is still drawn. Two breaks in a row give length 0 and draw nothing.
        if (length == 1 || (length > 1 && allEqual)) {
            if (!skipDots || length == 1)
                context->drawLines(list + start, 1, false);
        } else if (length > 1) {
            // A run counts as closed when its last point repeats its first, and drawLines is told
            // so.
            bool closed = SamePoint(list[start], list[end - 1]);
            context->drawLines(list + start, uint16_t(std::min<uint32_t>(length, UINT16_MAX)), closed);
        }
        start = end + 1;
    }
}

// Fills a triangle around the line end, pointing along from->tip. One corner lies arrowLength()
// beyond the tip and the other two lie at 135 degrees to either side, behind it. From (0,0) to
// (10,0) with a length of 8 the corners are (18,0), (5,5) and (5,-5), since 5.66 is cut to 5. Two
// equal points give no direction, so nothing is drawn.
void KvGraphic::drawArrow(KvDrawingContext *context, KvPoint from, KvPoint tip) {
    if (arrowSize == 0 || SamePoint(from, tip))
        return;
    double theta = std::atan2(double(tip.y - from.y), double(tip.x - from.x));
    double length = arrowLength();
    KvPoint corners[3];
    const double angles[3] = {theta, theta + 3 * M_PI / 4, theta - 3 * M_PI / 4};
    for (int i = 0; i < 3; i++)
        corners[i] = KvPoint{KvGraphicClampCoordinate(int64_t(tip.x) + int64_t(std::trunc(length * std::cos(angles[i])))),
                             KvGraphicClampCoordinate(int64_t(tip.y) + int64_t(std::trunc(length * std::sin(angles[i]))))};
    context->fillPolygon(corners, 3);
}

// Centres the block of lines vertically between the margins and aligns each line on its own. With
// ascent 12, descent 4, leading 2 and a centre at y 100, a single line gets baseline 104 and
// leading plays no part. Two lines have a pitch of 18 and get 100 - 18 + 1 + 12 = 95 and then 113.
// widths and r_lines must both hold lineCount entries.
void KvGraphic::layoutLabel(const KvRectangle &area, int32_t ascent, int32_t descent, int32_t leading,
                            const int32_t *widths, uint32_t lineCount, LabelLine *r_lines) const {
    int32_t h = ascent + descent + leading;
    int32_t cx = area.x + m_leftMargin + (int32_t(area.width) - m_leftMargin - m_rightMargin) / 2;
    int32_t cy = area.y + m_topMargin + (int32_t(area.height) - m_topMargin - m_bottomMargin) / 2;
    int32_t baseline = lineCount == 1 ? RoundHalfAway(cy + (ascent - descent) / 2.0)
                                      : cy - int32_t(lineCount) * h / 2 + leading / 2 + ascent;
    for (uint32_t i = 0; i < lineCount; i++) {
        int32_t width = widths[i], x;
        // Centre is tested first, so it wins when both alignment flags are set; with neither, the
        // text is left aligned. Left and right also keep clear of the border width, less 2 pixels.
        if (getFlag(kKvGraphicFlagAlignCentre))
            x = cx - width / 2;
        else if (getFlag(kKvGraphicFlagAlignRight))
            x = area.x + int32_t(area.width) - m_rightMargin - m_borderWidth - width + 2;
        else
            x = area.x + m_leftMargin + m_borderWidth - 2;
        r_lines[i] = LabelLine{x, baseline, width};
        baseline += h;
    }
}

void KvGraphic::drawLabel(KvDrawingContext *context, const KvRectangle &area) {
    KvStringRef text = label;
    if (text == nullptr || KvStringIsEmpty(text))
        text = m_name != nullptr ? KvNameGetString(m_name) : kKvEmptyString;
    if (!getFlag(kKvGraphicFlagShowName) || text == nullptr || KvStringIsEmpty(text))
        return;
    setSlotForeground(context, kKvColorSlotForeground);
    std::vector<KvIndexRange> lines;
    uint32_t length = KvStringGetLength(text), start = 0;
    // Runs one step past the last character so that the final line is stored too. "a\nb" gives the
    // ranges {0,1} and {2,1}, and a trailing newline gives an empty last line. lines therefore
    // holds at least one entry.
    for (uint32_t i = 0; i <= length; i++)
        if (i == length || KvStringGetCharAtIndex(text, i) == '\n') {
            lines.push_back(KvIndexRange{start, i - start});
            start = i + 1;
        }
    int32_t ascent = int32_t(KvFontGetAscent(m_font)), descent = int32_t(KvFontGetDescent(m_font));
    int32_t leading = int32_t(KvFontGetLeading(m_font));
    // Widths are measured under this context's device transform, and the same widths later set the
    // alignment, the underline and strikeout lengths and the focus outline.
    KvGAffineTransform device = context->getDeviceTransform();
    std::vector<int32_t> widths(lines.size());
    for (size_t i = 0; i < lines.size(); i++)
        widths[i] = KvFontMeasureTextSubstring(m_font, text, lines[i], device);
    std::vector<LabelLine> placed(lines.size());
    layoutLabel(area, ascent, descent, leading, widths.data(), uint32_t(lines.size()), placed.data());
    uint16_t style = getTextStyle();
    // dx shifts the line both right and down. Underline and strikeout start from the shifted
    // position, so they move with the text; they are drawn even if copying the substring fails.
    auto drawLine = [&](size_t i, int32_t dx) {
        const LabelLine &line = placed[i];
        int16_t x = KvGraphicClampCoordinate(int64_t(line.x) + dx), y = KvGraphicClampCoordinate(int64_t(line.baseline) + dx);
        KvStringRef piece = nullptr;
        if (KvStringCopySubstring(text, lines[i], piece)) {
            drawTextAt(context, x, y, piece, m_font);
            KvValueRelease(piece);
        }
        if ((style & kTextStyleUnderline) != 0)
            context->drawLine(x, KvGraphicClampCoordinate(y + 1), KvGraphicClampCoordinate(int32_t(x) + line.width),
                              KvGraphicClampCoordinate(y + 1));
        if ((style & kTextStyleStrikeout) != 0) {
            int16_t strike = KvGraphicClampCoordinate(y - ascent / 2);
            context->drawLine(x, strike, KvGraphicClampCoordinate(int32_t(x) + line.width), strike);
        }
    };
    bool embossed = isDisabled() && g_lookAndFeel != 2;
    for (size_t i = 0; i < lines.size(); i++) {
        if (embossed) {
            drawLine(i, 1);
            setSlotForeground(context, kKvColorSlotBottom);
        }
        drawLine(i, 0);
    }
    // A single line gets a dotted box around its own text, one pixel wider on each side: text at x
    // 35 with width 30 gives a box from 34 with width 32. Several lines share one box, the label
    // area inset by 3.
    if (getStateFlag(kKvObjectStateFocused) && !placed.empty()) {
        static const uint8_t kDots[2] = {1, 1};
        context->setLineAttributes(0, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleBevel);
        context->setDashes(0, kDots, 2);
        KvRectangle outline =
            placed.size() == 1
                ? KvRectangle{KvGraphicClampCoordinate(int64_t(placed[0].x) - 1),
                              KvGraphicClampCoordinate(int64_t(placed[0].baseline) - ascent),
                              KvGraphicClampExtent(int64_t(placed[0].width) + 2), KvGraphicClampExtent(ascent + descent)}
                : Inset(area, 3);
        context->drawRect(outline, false);
        ResetLine(context);
    }
}

// Paints back to front: focus border, fill, stroke, markers, label, then the object's border.
// Unless isolated, all of this happens between a begin and an end on the context. Each step sets
// its own colour and line attributes, so a new step must do so too.
void KvGraphic::draw(KvDrawingContext *context, const KvRectangle &, bool isolated, bool sprite) {
    bool antialiased = getFlag(kKvGraphicFlagAntialiased);
    context->setQuality(antialiased ? kKvQualityAntialiased : 0);
    if (!isolated) {
        if (!sprite) {
            // Turns a percentage into a byte: 100 gives 255 and 50 gives 127. Sprites and isolated
            // drawing leave the context's opacity and ink as they are.
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() != nullptr) {
            // When this returns false, nothing is painted and end is not called.
            if (!context->beginWithEffects(getBitmapEffects(), m_rect))
                return;
        } else {
            // A stroke gradient forces the layer on every type of context, a fill gradient only on
            // a printer.
            bool force = (context->getType() == kKvDrawingContextTypePrinter && fillGradient != nullptr) ||
                         strokeGradient != nullptr;
            context->begin(force);
        }
    }
    // Only the Motif look rings a focused graphic; the others show focus
    // by the label's dotted outline.
    if (g_lookAndFeel == kKvLookMotif && getStateFlag(kKvObjectStateFocused))
        drawFocusBorder(context, m_rect);
    // Rectangles, round rectangles, ovals and the label are laid out inside the object's border.
    // Point kinds are drawn from their stored coordinates, which this inset doesn't move.
    KvRectangle area = getFlag(kKvObjectFlagShowBorder) ? Inset(m_rect, m_borderWidth) : m_rect;
    uint32_t kind = getKind();
    // The vertices are computed on the first draw after the cache was dropped and are then kept
    // for later draws and for maskHit, so a change of shape has to drop them. The cache takes over
    // the malloc'd list. The count fits 16 bits because at most 65534 sides plus a closing point
    // are made. If computing fails, fill and stroke are both skipped.
    if (kind == kKvGraphicKindRegular && vertexCache == nullptr) {
        KvPoint *vertices = nullptr;
        uint32_t count = 0;
        if (computeRegularPolygon(vertices, count)) {
            vertexCache = vertices;
            vertexCacheCount = uint16_t(count);
        }
    }

    if (getFlag(kKvGraphicFlagFilled) && kind != kKvGraphicKindLine && kind != kKvGraphicKindText) {
        setSlotForeground(context, kKvColorSlotBackground);
        if (fillGradient != nullptr)
            context->setGradient(fillGradient);
        bool inset = lineSize > 0;
        // Only rectangle, round rectangle and oval (0, 1 and 4) pass inset to their fill call, so
        // the stroke's width is set beforehand for them. Polygon and curve are excluded by name,
        // and regular (5) is above oval.
        if (inset && kind <= kKvGraphicKindOval && kind != kKvGraphicKindPolygon && kind != kKvGraphicKindCurve)
            context->setLineAttributes(lineSize, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
        switch (kind) {
        case kKvGraphicKindRectangle:
            context->fillRect(area, inset);
            break;
        case kKvGraphicKindRoundRect:
            context->fillRoundRect(area, roundRadius, inset);
            break;
        case kKvGraphicKindOval:
            context->fillArc(area, startAngle, arcAngle, inset);
            break;
        case kKvGraphicKindRegular:
            if (vertexCache != nullptr)
                context->fillPolygon(vertexCache, vertexCacheCount);
            break;
        // Only polygon and curve arrive here, as line and text were ruled out above.
        default:
            fillPolygons(context, points, pointCount);
            break;
        }
        if (inset)
            ResetLine(context);
        // A solid paint takes the gradient's place again.
        if (fillGradient != nullptr)
            setSlotForeground(context, kKvColorSlotBackground);
    }

    if (lineSize > 0 && kind != kKvGraphicKindText) {
        setSlotForeground(context, kKvColorSlotForeground);
        if (strokeGradient != nullptr)
            context->setGradient(strokeGradient);
        uint16_t style = kKvLineStyleSolid;
        // The stroke is dashed only when the flag is set and there is a non-empty dash list;
        // otherwise it stays solid.
        if (getFlag(kKvGraphicFlagHasDashes) && dashes != nullptr && dashCount > 0) {
            context->setDashes(0, dashes, dashCount);
            style = kKvLineStyleDashed;
        }
        switch (kind) {
        case kKvGraphicKindRectangle:
            context->setLineAttributes(lineSize, style, kKvCapStyleButt, kKvJoinStyleMiter);
            context->setMiterLimit(10);
            context->drawRect(area, true);
            break;
        case kKvGraphicKindRoundRect:
            context->setLineAttributes(lineSize, style, kKvCapStyleButt, kKvJoinStyleBevel);
            context->drawRoundRect(area, roundRadius, true);
            break;
        case kKvGraphicKindOval:
            context->setLineAttributes(lineSize, style, kKvCapStyleButt, kKvJoinStyleBevel);
            // A filled oval of less than 360 degrees is outlined as a sector, to match its fill;
            // an unfilled or complete one is outlined as an arc.
            if (getFlag(kKvGraphicFlagFilled) && arcAngle != 360)
                context->drawSector(area, startAngle, arcAngle, true);
            else
                context->drawArc(area, startAngle, arcAngle, true);
            break;
        case kKvGraphicKindRegular:
            context->setLineAttributes(lineSize, style, kKvCapStyleButt, kKvJoinStyleRound);
            if (vertexCache != nullptr)
                context->drawLines(vertexCache, vertexCacheCount, true);
            break;
        default: {
            bool start = getFlag(kKvGraphicFlagStartArrow), end = getFlag(kKvGraphicFlagEndArrow);
            // Bits 4 and 8 are added to the cap style for a start and an end arrow, so cap style 1
            // with both gives 13. Without antialiasing, an arrow at either end replaces the whole
            // value with a plain butt cap.
            uint16_t cap = uint16_t(getCapStyle() | (start ? 4 : 0) | (end ? 8 : 0));
            if (!antialiased && (start || end))
                cap = kKvCapStyleButt;
            uint16_t join = uint16_t(getJoinStyle());
            context->setLineAttributes(lineSize, style, cap, join);
            if (join == kKvJoinStyleMiter)
                context->setMiterLimit(miterLimit);
            strokePolylines(context, points, pointCount);
            // Arrows belong to the first and last points of the whole list, not to each run, and
            // take their direction from the neighbouring point, hence the minimum of two.
            if (pointCount >= 2) {
                if (start)
                    drawArrow(context, points[1], points[0]);
                if (end)
                    drawArrow(context, points[pointCount - 2], points[pointCount - 1]);
            }
            break;
        }
        }
        if (strokeGradient != nullptr)
            setSlotForeground(context, kKvColorSlotForeground);
    }

    // Markers are for polygons only, and there must be something to paint: an outline width or a
    // fill.
    if (getFlag(kKvGraphicFlagMarkerDrawn) && kind == kKvGraphicKindPolygon && pointCount > 0 &&
        markerPointCount > 0 && (markerLineSize > 0 || getFlag(kKvGraphicFlagMarkerFilled))) {
        setSlotForeground(context, kKvColorSlotHilite);
        context->setLineAttributes(markerLineSize, kKvLineStyleSolid, kKvCapStyleRound, kKvJoinStyleRound);
        // Each marker is drawn from a copy placed in 32 bits and clamped
        // once, so the stored offsets never move.
        std::vector<KvPoint> placed(markerPointCount);
        for (uint32_t i = 0; i < pointCount; i++) {
            if (IsBreak(points[i]))
                continue;
            // The marker's own breaks are copied unchanged. Adding an offset would turn -32768
            // into, say, -32668, an ordinary coordinate, and the marker's runs would be joined.
            for (uint32_t m = 0; m < markerPointCount; m++)
                placed[m] = IsBreak(markerPoints[m])
                                ? markerPoints[m]
                                : KvPoint{KvGraphicClampCoordinate(int32_t(markerPoints[m].x) + points[i].x),
                                          KvGraphicClampCoordinate(int32_t(markerPoints[m].y) + points[i].y)};
            if (getFlag(kKvGraphicFlagMarkerFilled)) {
                // The fill borrows the border colour, and hilite is set again right after for this
                // marker's outline.
                setSlotForeground(context, kKvColorSlotBorder);
                fillPolygons(context, placed.data(), markerPointCount);
                setSlotForeground(context, kKvColorSlotHilite);
            }
            if (markerLineSize > 0)
                strokePolylines(context, placed.data(), markerPointCount);
        }
    }

    drawLabel(context, area);
    ResetLine(context);
    context->setQuality(0);
    if (getFlag(kKvObjectFlagShowBorder)) {
        if (getFlag(kKvObjectFlagThreeD))
            draw3DBorder(context, m_rect, 0, m_borderWidth);
        else
            drawBorder(context, m_rect, m_borderWidth);
    }
    if (!isolated)
        context->end();
    context->setQuality(0);
}

// Tests in stages: visibility, overlap with the object's rectangle, then the shape itself. The
// last stage is reached only by an unselected graphic and an overlap of at most 2 by 2 pixels;
// anything larger is a hit on the rectangle alone.
bool KvGraphic::maskHit(const KvRectangle &probe) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    int32_t left = std::max<int32_t>(probe.x, m_rect.x), top = std::max<int32_t>(probe.y, m_rect.y);
    // The right and bottom edges are exclusive and summed in 32 bits, since a 16-bit position plus
    // an extent can pass 32767.
    int32_t right = std::min<int32_t>(int32_t(probe.x) + probe.width, int32_t(m_rect.x) + m_rect.width);
    int32_t bottom = std::min<int32_t>(int32_t(probe.y) + probe.height, int32_t(m_rect.y) + m_rect.height);
    if (right <= left || bottom <= top)
        return false;
    if (getStateFlag(kKvObjectStateSelected) || right - left > 2 || bottom - top > 2)
        return true;
    // From here on, the probe's top-left corner stands for the whole probe.
    int32_t px = probe.x, py = probe.y;
    bool filled = getFlag(kKvGraphicFlagFilled);
    switch (getKind()) {
    case kKvGraphicKindRectangle:
    case kKvGraphicKindRoundRect: {
        if (filled)
            return true;
        // An unfilled rectangle is hit only in the band of stroke plus border. At (0,0), 100 wide
        // with lineSize 4 and no border, x 3 hits and x 4 misses at mid-height. If the band uses
        // up the whole rectangle, every point hits. Round rectangles use the same square-cornered
        // test.
        int32_t band = lineSize + (getFlag(kKvObjectFlagShowBorder) ? m_borderWidth : 0);
        KvRectangle inner = Inset(m_rect, band);
        bool inside = inner.width > 0 && inner.height > 0 && px >= inner.x && px < int32_t(inner.x) + inner.width &&
                      py >= inner.y && py < int32_t(inner.y) + inner.height;
        return !inside;
    }
    case kKvGraphicKindPolygon:
    case kKvGraphicKindCurve:
        // With fewer than two points there is no segment to test, so the whole rectangle counts.
        if (pointCount < 2)
            return true;
        if (filled && KvPointInPolygon(points, pointCount, px, py))
            return true;
        return KvPointNearPolyline(points, pointCount, px, py, lineSize);
    case kKvGraphicKindLine:
        return KvPointNearPolyline(points, pointCount, px, py, lineSize);
    case kKvGraphicKindOval: {
        if (m_rect.width <= 4 || m_rect.height <= 4)
            return true;
        // Distances are scaled by the radii, so a sum of squares up to 1 lies inside the ellipse.
        // The halves are whole-number divisions plus one pixel: a width of 100 gives rx 51, and
        // with lineSize 4 the inner radius is 45. Unfilled, only the ring between the two ellipses
        // hits; a stroke thick enough to leave no inner ellipse makes everything inside the outer
        // one a hit.
        double rx = m_rect.width / 2 + 1, ry = m_rect.height / 2 + 1;
        double dx = std::fabs(px - (m_rect.x + rx)), dy = std::fabs(py - (m_rect.y + ry));
        if ((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) > 1.0)
            return false;
        if (filled)
            return true;
        double innerX = rx - 2 - lineSize, innerY = ry - 2 - lineSize;
        if (innerX <= 0 || innerY <= 0)
            return true;
        return (dx / innerX) * (dx / innerX) + (dy / innerY) * (dy / innerY) > 1.0;
    }
    case kKvGraphicKindRegular:
        // The test uses the vertices that draw left behind and doesn't compute them itself;
        // without them there is no hit.
        if (vertexCache == nullptr)
            return false;
        if (KvPointNearPolyline(vertexCache, vertexCacheCount, px, py, lineSize))
            return true;
        return filled && KvPointInPolygon(vertexCache, vertexCacheCount, px, py);
    default:
        return false;
    }
}
