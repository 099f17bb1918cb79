/*
 * Draws a recording of marks onto a Core Graphics page. render() lends the page to the replay of
 * the base class, which hands over single marks through deviceDraw() and, for what deviceCanDraw()
 * refuses, pictures of whole bands through deviceBeginBand() and deviceEndBand(). The page is
 * expected with y running down, as in the marks; text and images, which Core Graphics draws
 * upright with y running up, turn it over for themselves. Each mark is drawn between a save and a
 * restore of the page's state, so helpers may change clip, colours and transform freely.
 */
#include "platform/macos/engine/mac_print_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/text/font_cache.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/engine/mac_text_layout.h"

namespace {

constexpr KvInk kInkSrcCopy = 3;
constexpr KvInk kInkBlendSrcOver = 29;
constexpr int32_t kThemeElementMark = 10;
// Band pixels per page unit in each direction, so a band takes 16 pixels for every square unit.
// Raising it sharpens the bands and costs memory with its square.
constexpr int32_t kBandScale = 4;

} // namespace

// The paper height must be that of the page given to render(), in the marks' units: printText()
// mirrors around it, and a wrong value shifts all text up or down.
KvMacPrintContext::KvMacPrintContext(const KvRectangle &bounds, int32_t paperHeight)
    : KvRecordingContext(bounds), m_paperHeight(paperHeight) {}

// The page is borrowed for the length of the replay. Outside it m_page is null, and the drawing
// hooks test for that and do nothing.
void KvMacPrintContext::render(CGContextRef page) {
    m_page = page;
    replayToDevice();
    m_page = nullptr;
}

// Tells whether a mark can go to the page as itself. A group qualifies with no effects and one of
// two plain inks, unless it starts with a theme element; other marks qualify unless they are paths
// or are filled with a gradient or a pattern.
bool KvMacPrintContext::deviceCanDraw(KvMark *mark) {
    if (mark->kind == kKvMarkGroup) {
        auto *group = static_cast<KvGroupMark *>(mark);
        return group->effects == nullptr && (group->ink == kInkSrcCopy || group->ink == kInkBlendSrcOver) &&
               (group->first == nullptr || group->first->kind != kThemeElementMark);
    }
    // Paths, gradients and patterns have no drawing here: their bands keep
    // them on the page.
    if (mark->kind == kKvMarkPath)
        return false;
    const KvFillState *fill = mark->fill;
    // A pattern counts just while the fill style is 1; one left in the state under another style
    // does not matter.
    return fill == nullptr || (fill->gradient == nullptr && !(fill->style == 1 && fill->pattern != nullptr));
}

// Sets the stroke or fill colour, black for a mark without a fill. Components are scaled from 16
// bits to the range 0 to 1.
void KvMacPrintContext::setPaint(const KvMark *mark, bool stroke) {
    KvColor color = mark->fill != nullptr ? mark->fill->color : KvColor{0, 0, 0};
    double red = color.red / 65535.0, green = color.green / 65535.0, blue = color.blue / 65535.0;
    if (!m_color)
        red = green = blue = 0.3 * red + 0.59 * green + 0.11 * blue;
    if (stroke)
        CGContextSetRGBStrokeColor(m_page, red, green, blue, 1);
    else
        CGContextSetRGBFillColor(m_page, red, green, blue, 1);
}

void KvMacPrintContext::applyStroke(const KvStrokeState *stroke) {
    // A width of 0 is drawn one unit wide.
    CGContextSetLineWidth(m_page, stroke->width == 0 ? 1 : stroke->width);
    // The cap value also carries arrow bits; they must be masked off, or a cap with an arrow would
    // match neither style and come out as butt.
    int32_t cap = stroke->cap & ~kKvCapArrowBits;
    CGContextSetLineCap(m_page, cap == kKvCapStyleSquare  ? kCGLineCapSquare
                                : cap == kKvCapStyleRound ? kCGLineCapRound
                                                          : kCGLineCapButt);
    CGContextSetLineJoin(m_page, stroke->join == 2 ? kCGLineJoinBevel
                                 : stroke->join == 1 ? kCGLineJoinMiter
                                                     : kCGLineJoinRound);
    if (stroke->miterLimit >= 1)
        CGContextSetMiterLimit(m_page, stroke->miterLimit);
    // Dashes stay in the state while the line style is solid.
    if (stroke->style == kKvLineStyleDashed && stroke->dashes != nullptr && stroke->dashCount > 1) {
        std::vector<double> lengths(stroke->dashes, stroke->dashes + stroke->dashCount);
        CGContextSetLineDash(m_page, stroke->dashOffset, lengths.data(), lengths.size());
    }
}

// Paints the path built so far and uses it up. A fill closes the path first; a stroke leaves it
// open unless the caller has closed it.
void KvMacPrintContext::fillOrStroke(const KvMark *mark) {
    if (mark->stroke != nullptr) {
        CGContextStrokePath(m_page);
    } else {
        CGContextClosePath(m_page);
        CGContextDrawPath(m_page, kCGPathFill);
    }
}

void KvMacPrintContext::addRoundRectangle(const KvRoundRectangleMark *mark) {
    // The outline moves in by half the inset on each side, so that a line as wide as the inset
    // stays within the rectangle. A width of 100 with an inset of 4 gives a path 96 wide starting
    // 2 further in; the width stops at 0 when the inset is larger.
    double lw = mark->inset;
    double x = mark->rect.x + lw / 2, y = mark->rect.y + lw / 2;
    double width = std::max(0.0, mark->rect.width - lw), height = std::max(0.0, mark->rect.height - lw);
    // The mark's radius is used as the full width of a corner's ellipse, so it is halved: 20 gives
    // corners of 10. It is also limited to half of each side, so opposite corners meet but do not
    // overlap.
    double rx = std::min(width / 2, mark->radius / 2.0), ry = std::min(height / 2, mark->radius / 2.0);
    // About 0.5523, the length of a cubic's handle relative to the radius that brings it very
    // close to a quarter ellipse.
    const double k = 36195.0 / 65536.0;
    double right = x + width, bottom = y + height;
    CGContextMoveToPoint(m_page, x + rx, y);
    CGContextAddLineToPoint(m_page, right - rx, y);
    CGContextAddCurveToPoint(m_page, right - rx + k * rx, y, right, y + ry - k * ry, right, y + ry);
    CGContextAddLineToPoint(m_page, right, bottom - ry);
    CGContextAddCurveToPoint(m_page, right, bottom - ry + k * ry, right - rx + k * rx, bottom, right - rx, bottom);
    CGContextAddLineToPoint(m_page, x + rx, bottom);
    CGContextAddCurveToPoint(m_page, x + rx - k * rx, bottom, x, bottom - ry + k * ry, x, bottom - ry);
    CGContextAddLineToPoint(m_page, x, y + ry);
    CGContextAddCurveToPoint(m_page, x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
    CGContextClosePath(m_page);
}

// Adds an arc of an ellipse inset like the rectangles. An empty sweep or an inset that eats up the
// size adds nothing, so the caller must check for an empty path before painting.
void KvMacPrintContext::addArc(const KvArcMark *mark, bool stroked) {
    double lw = mark->inset;
    double rx = (mark->rect.width - lw) / 2, ry = (mark->rect.height - lw) / 2;
    double cx = mark->rect.x + lw / 2 + rx, cy = mark->rect.y + lw / 2 + ry;
    double start = mark->start % 360, sweep = std::min<double>(360, mark->angle);
    if (sweep <= 0 || rx <= 0 || ry <= 0)
        return;
    double end = start + sweep;
    bool first = true;
    // Each piece stays within one quarter, so one cubic draws it well.
    for (double from = start; from < end;) {
        // Cuts at the next multiple of 90 degrees. A start of 30 with a sweep of 100 gives the
        // pieces 30 to 90 and 90 to 130.
        double to = std::min(end, (std::floor(from / 90) + 1) * 90);
        KvMacCGContextAddArc(m_page, first, cx, cy, rx, ry, from, to);
        first = false;
        from = to;
    }
    // A filled arc is a wedge through the centre, and so is a stroked one marked as a segment; any
    // other stroked arc stays an open curve.
    if (!stroked || mark->segment) {
        CGContextAddLineToPoint(m_page, cx, cy);
        CGContextClosePath(m_page);
    }
}

// Draws the mark's part of its text as one line with its baseline at y, over a background box if
// it has one. The range is first cut to the text's real length, and an empty result draws nothing.
void KvMacPrintContext::printText(const KvTextMark *mark) {
    uint32_t length = KvStringGetLength(mark->text);
    uint32_t offset = std::min(mark->range.offset, length);
    uint32_t count = std::min(mark->range.length, length - offset);
    if (count == 0)
        return;
    std::vector<KvUnichar> chars(count + 1);
    // The count becomes what was really copied, and everything below relies on that number.
    count = KvStringGetChars(mark->text, {offset, count}, chars.data());
    CTFontRef font = KvMacFontRetainHandle(KvFontGetHandle(mark->font));
    if (font == nullptr)
        return;
    if (mark->background != nullptr) {
        double ascent = KvFontGetAscent(mark->font), descent = KvFontGetDescent(mark->font);
        double leading = CTFontGetLeading(font);
        double width = KvFontMeasureTextSubstring(mark->font, mark->text, {offset, count}, {1, 0, 0, 1, 0, 0});
        KvColor color = mark->background->color;
        double red = color.red / 65535.0, green = color.green / 65535.0, blue = color.blue / 65535.0;
        if (!m_color)
            red = green = blue = 0.3 * red + 0.59 * green + 0.11 * blue;
        // The box needs its own fill colour; saving and restoring the state keeps the text colour
        // that setPaint() has set. With y at 100, ascent 12, descent 4 and leading 2, the box runs
        // from 86 to 104.
        CGContextSaveGState(m_page);
        CGContextSetRGBFillColor(m_page, red, green, blue, 1);
        CGContextFillRect(m_page, CGRectMake(mark->x, mark->y - ascent - leading, width, ascent + descent + leading));
        CGContextRestoreGState(m_page);
    }
    CTAttributedText text = {std::vector<uint16_t>(chars.begin(), chars.begin() + count), font};
    CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(text);
    CTLineRef line = CTTypesetterCreateLine(typesetter, {0, 0});
    if (line != nullptr) {
        // Glyphs would come out upside down on a page with y running down, so the page is mirrored
        // and the position mirrored with it. On paper 792 high, y 100 becomes 692, which lands at
        // 100 again. deviceDraw() restores the transform afterwards.
        CGContextConcatCTM(m_page, {1, 0, 0, -1, 0, double(m_paperHeight)});
        CGContextSetTextPosition(m_page, mark->x, m_paperHeight - mark->y);
        CGContextSetTextDrawingMode(m_page, kCGTextFill);
        CTLineDraw(line, m_page);
        CTLineRelease(line);
    }
    CTTypesetterRelease(typesetter);
    CTFontRelease(font);
}

void KvMacPrintContext::printImage(const KvImageMark *mark) {
    const KvImageDescriptor &descriptor = mark->image;
    if (descriptor.image == nullptr)
        return;
    uint32_t width = uint32_t(KvGImageGetWidth(descriptor.image)), height = uint32_t(KvGImageGetHeight(descriptor.image));
    CGImageRef image = nullptr;
    if (!KvMacCGImageCreateFromGImageSRGB(descriptor.image, {0, 0, width, height}, false, image))
        return;
    // A JPEG picture goes to the page as the JPEG it is. The page may be
    // written after the picture is gone: it keeps a copy.
    void *copy = nullptr;
    if (descriptor.encodedFormat == 3 && descriptor.encodedBytes != nullptr && descriptor.encodedLength > 0 &&
        (copy = std::malloc(descriptor.encodedLength)) != nullptr) {
        std::memcpy(copy, descriptor.encodedBytes, descriptor.encodedLength);
        CGDataProviderRef jpeg = CGDataProviderCreateWithData(
            nullptr, copy, descriptor.encodedLength, [](void *, const void *data, size_t) { std::free(const_cast<void *>(data)); });
        KvCGImageSetJPEGData(image, jpeg);
        CGDataProviderRelease(jpeg);
    }
    // The mark shows a part of the image: the clip is the shown area, and the image is placed so
    // that its point sx, sy falls on dx, dy. With dx 50 and sx 20 the image starts at 30 and its
    // first 20 units are cut off.
    CGContextClipToRect(m_page, CGRectMake(mark->dx, mark->dy, mark->sw, mark->sh));
    double drawnWidth = width, drawnHeight = height;
    if ((descriptor.flags & kKvImageDescriptorHasTransform) != 0) {
        const KvGAffineTransform &t = descriptor.transform;
        // Moving to the image's corner and back around the transform makes it act about that
        // corner instead of the page's origin.
        CGContextTranslateCTM(m_page, mark->dx - mark->sx, mark->dy - mark->sy);
        CGContextConcatCTM(m_page, {t.a, t.b, t.c, t.d, t.tx, t.ty});
        CGContextTranslateCTM(m_page, mark->sx - mark->dx, mark->sy - mark->dy);
    } else {
        // An image made for a denser display covers fewer points.
        drawnWidth /= descriptor.xScale > 0 ? descriptor.xScale : 1;
        drawnHeight /= descriptor.yScale > 0 ? descriptor.yScale : 1;
    }
    // With the y axis turned over, the rectangle is given by its negated lower edge. An image with
    // its top at 30 and a height of 100 is drawn at -130 to -30, which on the page is 30 to 130,
    // the right way up.
    CGContextScaleCTM(m_page, 1, -1);
    CGContextDrawImage(m_page, CGRectMake(mark->dx - mark->sx, -(mark->dy - mark->sy + drawnHeight), drawnWidth,
                                          drawnHeight),
                       image);
    CGImageRelease(image);
}

void KvMacPrintContext::deviceDraw(KvMark *mark) {
    if (m_page == nullptr)
        return;
    CGContextSaveGState(m_page);
    CGContextClipToRect(m_page, CGRectMake(mark->clip.x, mark->clip.y, mark->clip.width, mark->clip.height));
    bool stroked = mark->stroke != nullptr;
    if (stroked)
        applyStroke(mark->stroke);
    setPaint(mark, stroked);
    // Starts each mark with an empty path, which the emptiness test for arcs depends on.
    CGContextBeginPath(m_page);
    switch (mark->kind) {
    case kKvMarkLine: {
        auto *line = static_cast<KvLineMark *>(mark);
        // Half a unit is added to lines and points, so that a line one unit wide covers the unit
        // it names: at y 10 it fills 10 to 11 instead of straddling 10. Rectangles and arcs use
        // their inset for this instead.
        CGContextMoveToPoint(m_page, line->x1 + 0.5, line->y1 + 0.5);
        CGContextAddLineToPoint(m_page, line->x2 + 0.5, line->y2 + 0.5);
        CGContextStrokePath(m_page);
        break;
    }
    case kKvMarkPoints: {
        auto *points = static_cast<KvPointsMark *>(mark);
        if (points->count == 0)
            break;
        CGContextMoveToPoint(m_page, points->points[0].x + 0.5, points->points[0].y + 0.5);
        for (uint16_t i = 1; i < points->count; i++)
            CGContextAddLineToPoint(m_page, points->points[i].x + 0.5, points->points[i].y + 0.5);
        // An outline is closed just when the mark says so; a fill is closed by fillOrStroke()
        // anyway.
        if (stroked && points->closed)
            CGContextClosePath(m_page);
        fillOrStroke(mark);
        break;
    }
    case kKvMarkText:
        printText(static_cast<KvTextMark *>(mark));
        break;
    case kKvMarkRectangle: {
        auto *rect = static_cast<KvRectangleMark *>(mark);
        double lw = rect->inset;
        double x = rect->rect.x + lw / 2, y = rect->rect.y + lw / 2;
        double width = std::max(0.0, rect->rect.width - lw), height = std::max(0.0, rect->rect.height - lw);
        CGContextMoveToPoint(m_page, x, y);
        CGContextAddLineToPoint(m_page, x + width, y);
        CGContextAddLineToPoint(m_page, x + width, y + height);
        CGContextAddLineToPoint(m_page, x, y + height);
        CGContextClosePath(m_page);
        fillOrStroke(mark);
        break;
    }
    case kKvMarkRoundRectangle:
        addRoundRectangle(static_cast<KvRoundRectangleMark *>(mark));
        fillOrStroke(mark);
        break;
    case kKvMarkArc:
        addArc(static_cast<KvArcMark *>(mark), stroked);
        if (!CGContextIsPathEmpty(m_page)) {
            if (stroked)
                CGContextStrokePath(m_page);
            else
                CGContextDrawPath(m_page, kCGPathFill);
        }
        break;
    case kKvMarkImage:
        printImage(static_cast<KvImageMark *>(mark));
        break;
    case kKvMarkGroup: {
        auto *group = static_cast<KvGroupMark *>(mark);
        if (group->opacity == 255) {
            replayGroup(group);
        } else {
            // The group is drawn into a layer and faded as a whole. Fading its marks one by one
            // would let overlapping marks show through each other. The marks inside are drawn at
            // full alpha, since a layer starts with alpha 1.
            CGContextSetAlpha(m_page, group->opacity / 255.0);
            CGContextBeginTransparencyLayer(m_page, nullptr);
            replayGroup(group);
            CGContextEndTransparencyLayer(m_page);
            CGContextSetAlpha(m_page, 1);
        }
        break;
    }
    default:
        break;
    }
    CGContextRestoreGState(m_page);
}

// Makes the bitmap for marks that the page cannot take directly. When there is no page or the
// context cannot be made, it returns false and leaves r_context alone.
bool KvMacPrintContext::deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) {
    KvGContextRef context = nullptr;
    if (m_page == nullptr ||
        !KvGContextCreate(uint32_t(band.width) * kBandScale, uint32_t(band.height) * kBandScale, true, &context))
        return false;
    // Scaling before translating lets marks keep their page coordinates. For a band at x 200, a
    // point at 210 moves to 10 and then falls on pixel column 40.
    KvGContextScaleCTM(context, float(kBandScale), float(kBandScale));
    KvGContextTranslateCTM(context, -float(band.x), -float(band.y));
    r_context = context;
    return true;
}

// The recording releases the band's image and context.
void KvMacPrintContext::deviceEndBand(const KvRectangle &band, KvGImageRef image) {
    if (m_page == nullptr || image == nullptr)
        return;
    CGImageRef picture = nullptr;
    // The image is converted with true here and drawn without turning the page, while printImage()
    // passes false and turns the page itself; the two choices belong together.
    if (!KvMacCGImageCreateFromGImageSRGB(image, {0, 0, uint32_t(KvGImageGetWidth(image)), uint32_t(KvGImageGetHeight(image))}, true,
                                          picture))
        return;
    CGContextSaveGState(m_page);
    CGRect bounds = CGRectMake(band.x, band.y, band.width, band.height);
    CGContextClipToRects(m_page, &bounds, 1);
    // The enlarged picture is squeezed into the band's own rectangle, so its extra pixels become
    // finer detail on paper.
    CGContextDrawImage(m_page, bounds, picture);
    CGContextRestoreGState(m_page);
    CGImageRelease(picture);
}
