/*
 * Replays a recorded page into the printer library as paths, glyph runs, images, groups and links.
 * The replay method derives the scale and offset from card to page, then hands over to the
 * recording base class. deviceCanDraw says whether the library can take a mark, deviceDraw sends
 * it, and deviceBeginBand and deviceEndBand deal with content that arrives as pixels. The mapping,
 * the page clip and m_failed are shared by these steps; once m_failed is set, further drawing is
 * skipped and the replay returns false.
 */
#include "engine/services/printing/custom_printer_context.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/services/printing/custom_printer_mappings.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/gradient_fill.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"

namespace {

// Path coordinates are fixed point with eight fractional bits, so 384 stands for 1.5.
constexpr double kFixedScale = 256.0;

// The library's image type of pixels: opaque, all-or-nothing alpha, partial.
int32_t PixelImageType(KvGImageRef image) {
    if (KvGImageIsOpaque(image))
        return kZorImageOpaque;
    return KvGImageHasPartialAlpha(image) ? kZorImageAlpha : kZorImageMasked;
}

// The pixels of an image; false when they cannot be read.
bool DescribePixels(KvGImageRef image, ZorImage &r_image) {
    KvGRaster raster;
    if (image == nullptr || !KvGImageGetRaster(image, &raster))
        return false;
    // The record borrows the pixel pointer, so the image must stay alive until the library call is
    // over. The byte count uses the stride, and so includes any padding at the end of rows.
    r_image = {PixelImageType(image), 0, int32_t(raster.width), int32_t(raster.height), raster.pixels,
               raster.stride * raster.height};
    return true;
}

// The result applies inner first and outer second. Scaling by 2 outside a shift of 5 gives a shift
// of 10; the other way round the shift stays 5.
ZorTransform Multiply(const ZorTransform &outer, const ZorTransform &inner) {
    return {outer.xx * inner.xx + outer.xy * inner.yx, outer.xx * inner.xy + outer.xy * inner.yy,
            outer.yx * inner.xx + outer.yy * inner.yx, outer.yx * inner.xy + outer.yy * inner.yy,
            outer.xx * inner.tx + outer.xy * inner.ty + outer.tx, outer.yx * inner.tx + outer.yy * inner.ty + outer.ty};
}

// The two records order the off-diagonal terms differently, so b and c change places.
ZorTransform FromAffine(const KvGAffineTransform &t) {
    return {t.a, t.c, t.b, t.d, t.tx, t.ty};
}

double Channel16(uint16_t value) {
    return value / 65535.0;
}

ZorPaint SolidPaint(const KvColor &color) {
    ZorPaint paint = {};
    paint.type = kZorPaintSolid;
    paint.solid = {Channel16(color.red), Channel16(color.green), Channel16(color.blue)};
    return paint;
}

// A gradient's paint; the stops go into the caller's storage.
bool GradientPaint(const KvGradientFill *gradient, std::vector<ZorGradientStop> &r_stops, ZorPaint &r_paint) {
    // The paint keeps a pointer into r_stops, so the vector must outlive the paint and must not be
    // changed while it is in use.
    int32_t type = 0;
    if (!KvCustomPrinterGradientTypeFromKind(gradient->kind, type))
        return false;
    r_stops.clear();
    for (uint32_t i = 0; i < gradient->stopCount; i++) {
        // The packed colour has alpha in its top byte, then red, green and blue: 0x80FF0000
        // becomes red 1, green 0, blue 0 and alpha 128/255, about 0.5.
        uint32_t color = gradient->stops[i].color;
        r_stops.push_back({((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                           (color >> 24) / 255.0, gradient->stops[i].offset / 65535.0});
    }
    r_paint = {};
    r_paint.type = kZorPaintGradient;
    r_paint.gradient.type = type;
    r_paint.gradient.mirror = gradient->mirror;
    r_paint.gradient.wrap = gradient->wrap;
    r_paint.gradient.repeat = int32_t(gradient->repeat);
    r_paint.gradient.stop_count = int32_t(r_stops.size());
    r_paint.gradient.stops = r_stops.data();
    const KvPoint &o = gradient->from, &p = gradient->to, &s = gradient->via;
    // The frame maps (0,0) to from, (1,0) to to and (0,1) to via. With from (10,20), to (110,20)
    // and via (10,70) it is {100, 0, 0, 50, 10, 20}.
    r_paint.gradient.frame = {double(p.x - o.x), double(s.x - o.x), double(p.y - o.y),
                              double(s.y - o.y), double(o.x),       double(o.y)};
    return true;
}

// deviceCanDraw judges these kinds by their fill alone.
bool IsShape(KvMarkKind kind) {
    switch (kind) {
    case kKvMarkLine:
    case kKvMarkPoints:
    case kKvMarkText:
    case kKvMarkRectangle:
    case kKvMarkRoundRectangle:
    case kKvMarkArc:
    case kKvMarkPath:
        return true;
    default:
        return false;
    }
}

// The rectangle drawn: inset by half the stroke on each side.
KvRectangle Inset(const KvRectangle &rect, int16_t inset) {
    // An inset of 4 turns x 10, width 20 into x 12, width 16. An odd inset puts the spare unit on
    // the far side: 3 gives x 11, width 17. The sizes stop at 0, because a negative one would wrap
    // in the unsigned field.
    return {int16_t(rect.x + inset / 2), int16_t(rect.y + inset / 2),
            uint16_t(std::max(0, int32_t(rect.width) - inset)), uint16_t(std::max(0, int32_t(rect.height) - inset))};
}

// The engine path as the library's commands and points.
void ConvertPath(const KvPath *path, std::vector<int32_t> &r_commands, std::vector<double> &r_points) {
    // Indexed by the engine's command value, so the entries must stay in the order of the engine's
    // commands.
    static const int32_t kCommands[] = {kZorPathEnd,     kZorPathMoveTo,      kZorPathLineTo,
                                        kZorPathCubicTo, kZorPathQuadraticTo, kZorPathClose};
    r_commands.clear();
    r_points.clear();
    const int32_t *coordinate = path->coordinates;
    for (const uint8_t *command = path->commands;; command++) {
        // A value past the last known command would index outside the table, so it ends the path
        // instead. Either way out of the loop, the command list finishes with an end command.
        if (*command > kKvPathCommandClose) {
            r_commands.push_back(kZorPathEnd);
            return;
        }
        r_commands.push_back(kCommands[*command]);
        if (*command == kKvPathCommandEnd)
            return;
        // Each point is two numbers, so a command with three points consumes six coordinates;
        // commands and coordinates advance separately.
        for (uint32_t n = KvPathCommandPointCount(*command) * 2; n > 0; n--)
            r_points.push_back(*coordinate++ / kFixedScale);
    }
}

// State that printText hands to emitRun through the layout's untyped context pointer.
struct TextRunContext {
    KvCustomPrinterContext *self;
    KvFont *font;
    ZorPaint paint;
    ZorTransform transform;
    ZorArea clip;
};

} // namespace

KvCustomPrinterContext::KvCustomPrinterContext(const KvRectangle &area, ZorPrinter *library)
    : KvRecordingContext(area), m_library(library) {}

bool KvCustomPrinterContext::replay(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                                    const KvPrintRectangle &pageClip) {
    m_failed = false;
    double sourceWidth = source.right - source.left, sourceHeight = source.bottom - source.top;
    // A source of 20 to 220 onto a destination of 50 to 150 gives scale 0.5 and offset 50 - 0.5 *
    // 20 = 40, so 20 lands on 50. An empty source would divide by zero, hence the scale of 1.
    m_scaleX = sourceWidth > 0 ? (destination.right - destination.left) / sourceWidth : 1;
    m_scaleY = sourceHeight > 0 ? (destination.bottom - destination.top) / sourceHeight : 1;
    m_translateX = destination.left - m_scaleX * source.left;
    m_translateY = destination.top - m_scaleY * source.top;
    m_pageClip = pageClip;
    replayToDevice();
    return !m_failed;
}

ZorArea KvCustomPrinterContext::mapClip(const KvRectangle &rect) const {
    double left = rect.x * m_scaleX + m_translateX, top = rect.y * m_scaleY + m_translateY;
    double right = (rect.x + rect.width) * m_scaleX + m_translateX;
    double bottom = (rect.y + rect.height) * m_scaleY + m_translateY;
    // Ordering the edges first allows for a negative scale; the result is then cut to the page
    // clip.
    ZorArea area = {std::max(std::min(left, right), m_pageClip.left), std::max(std::min(top, bottom), m_pageClip.top),
                    std::min(std::max(left, right), m_pageClip.right),
                    std::min(std::max(top, bottom), m_pageClip.bottom)};
    // A rectangle wholly outside the page comes out inverted: left 700 against a page ending at
    // 600 gives right 600. Raising right to left makes it an empty area instead.
    area.right = std::max(area.right, area.left);
    area.bottom = std::max(area.bottom, area.top);
    return area;
}

// A fill the library can take: its gradient type, or a tiled pattern.
bool KvCustomPrinterContext::canFill(const KvMark *mark) {
    const KvFillState *fill = mark->fill;
    if (fill == nullptr)
        return true;
    if (fill->gradient != nullptr) {
        // Only the paint type and gradient type are filled in for the question, so the library
        // must not need stops to answer it.
        ZorPaint paint = {};
        paint.type = kZorPaintGradient;
        return KvCustomPrinterGradientTypeFromKind(fill->gradient->kind, paint.gradient.type) &&
               m_library->operations->can_render_paint(m_library, &paint);
    }
    if (fill->style == 1) {
        ZorPaint paint = {};
        paint.type = kZorPaintPattern;
        // The question assumes partial alpha whatever the pattern's pixels hold, so the pattern
        // need not be locked just to ask.
        paint.pattern.image.type = kZorImageAlpha;
        return m_library->operations->can_render_paint(m_library, &paint);
    }
    return true;
}

bool KvCustomPrinterContext::deviceCanDraw(KvMark *mark) {
    // After a failure each mark is claimed as drawable, and deviceDraw then drops it.
    if (m_failed)
        return true;
    if (IsShape(mark->kind))
        return canFill(mark);
    switch (mark->kind) {
    case kKvMarkImage: {
        KvGImageRef image = static_cast<KvImageMark *>(mark)->image.image;
        // printImage does nothing without an image, so there is nothing for the library to refuse.
        if (image == nullptr)
            return true;
        int32_t type = PixelImageType(image);
        // Opaque pixels are taken as supported without asking; only images with alpha depend on
        // the library.
        if (type == kZorImageOpaque)
            return true;
        ZorImage record = {type, 0, 0, 0, nullptr, 0};
        return m_library->operations->can_render_image(m_library, &record);
    }
    case kKvMarkGroup: {
        auto *group = static_cast<KvGroupMark *>(mark);
        ZorGroup record = {};
        // Effects, or an ink with no matching blend mode, cannot be expressed as a library group,
        // so such a group is declined before the library is asked.
        if (group->effects != nullptr || !KvCustomPrinterBlendModeFromInk(group->ink, record.blend_mode))
            return false;
        record.opacity = group->opacity / 255.0;
        return m_library->operations->can_render_group(m_library, &record);
    }
    case kKvMarkLink:
        return true;
    default:
        return false;
    }
}

void KvCustomPrinterContext::deviceDraw(KvMark *mark) {
    if (m_failed)
        return;
    switch (mark->kind) {
    case kKvMarkText:
        printText(static_cast<KvTextMark *>(mark));
        return;
    case kKvMarkImage:
        printImage(static_cast<KvImageMark *>(mark));
        return;
    case kKvMarkGroup:
        drawGroup(static_cast<KvGroupMark *>(mark));
        return;
    case kKvMarkLink: {
        auto *link = static_cast<KvLinkMark *>(mark);
        char *target = nullptr;
        if (!KvStringConvertToCString(link->target, target)) {
            m_failed = true;
            return;
        }
        ZorArea area = mapClip(link->area);
        check(m_library->operations->make_link(m_library, &area, target, kZorLinkUnspecified));
        // Freed only after make_link has returned, since the call is given this pointer.
        KvMemoryDeallocate(target);
        return;
    }
    default:
        drawShape(mark);
        return;
    }
}

void KvCustomPrinterContext::drawShape(KvMark *mark) {
    bool stroked = mark->stroke != nullptr;
    KvPath *path = nullptr;
    bool evenOdd = false;
    switch (mark->kind) {
    case kKvMarkLine: {
        auto *line = static_cast<KvLineMark *>(mark);
        path = KvPathCreateLine(line->x1, line->y1, line->x2, line->y2, false);
        break;
    }
    case kKvMarkPoints: {
        auto *points = static_cast<KvPointsMark *>(mark);
        // A fill needs a closed outline, so open points become a polyline only when they are
        // stroked.
        path = points->closed || !stroked ? KvPathCreatePolygon(points->points, points->count, false)
                                          : KvPathCreatePolyline(points->points, points->count, false);
        break;
    }
    case kKvMarkRectangle: {
        auto *rectangle = static_cast<KvRectangleMark *>(mark);
        // A stroked rectangle one unit high or wide becomes a single line between its first and
        // last unit: x 10, width 5, height 1 runs from 10 to 14. The filled form keeps its full
        // extent.
        KvRectangle rect = Inset(rectangle->rect, rectangle->inset);
        if (!stroked)
            path = KvPathCreateRectangle(rect, false);
        else if (rect.height == 1)
            path = KvPathCreateLine(rect.x, rect.y, rect.x + rect.width - 1, rect.y, false);
        else if (rect.width == 1)
            path = KvPathCreateLine(rect.x, rect.y, rect.x, rect.y + rect.height - 1, false);
        else
            path = KvPathCreateRectangle(rect, true);
        break;
    }
    case kKvMarkRoundRectangle: {
        auto *rectangle = static_cast<KvRoundRectangleMark *>(mark);
        path = KvPathCreateRoundRectangle(Inset(rectangle->rect, rectangle->inset), rectangle->radius / 2, stroked);
        break;
    }
    case kKvMarkArc: {
        auto *arc = static_cast<KvArcMark *>(mark);
        KvRectangle rect = Inset(arc->rect, arc->inset);
        // The open arc is used only for a stroke without the segment flag; a fill always takes the
        // closed sector.
        path = arc->segment || !stroked ? KvPathCreateSector(rect, arc->start, arc->angle, stroked)
                                        : KvPathCreateArc(rect, arc->start, arc->angle, stroked);
        break;
    }
    case kKvMarkPath: {
        auto *recorded = static_cast<KvPathMark *>(mark);
        // The recorded path belongs to the mark, so an extra reference is taken to balance the
        // release at the end, which also frees the paths created in the other cases.
        path = recorded->path != nullptr ? recorded->path->retain() : nullptr;
        evenOdd = recorded->evenOdd;
        break;
    }
    default:
        return;
    }
    // Covers both a path that could not be created and a recorded mark that carries none.
    if (path == nullptr) {
        m_failed = true;
        return;
    }
    emitPath(mark, path, evenOdd);
    path->release();
}

void KvCustomPrinterContext::emitPath(const KvMark *mark, const KvPath *path, bool evenOdd) {
    std::vector<int32_t> commands;
    std::vector<double> points;
    ConvertPath(path, commands, points);
    ZorPath record = {commands.data(), points.data()};
    const KvFillState *fill = mark->fill;
    std::vector<ZorGradientStop> stops;
    // Strokes and fills both take their colour from the fill state; without one the default
    // KvColor is used. A gradient or pattern below replaces this solid paint.
    ZorPaint paint = SolidPaint(fill != nullptr ? fill->color : KvColor{});
    KvGImageRef patternImage = nullptr;
    if (fill != nullptr && fill->gradient != nullptr) {
        if (!GradientPaint(fill->gradient, stops, paint)) {
            m_failed = true;
            return;
        }
    } else if (fill != nullptr && fill->style == 1 && fill->pattern != nullptr) {
        KvGAffineTransform patternTransform;
        // The pattern is locked with the identity transform because the card's scale and offset
        // are passed to the library separately.
        if (!KvPatternLockForTransform(fill->pattern, {1, 0, 0, 1, 0, 0}, patternImage, patternTransform) ||
            !DescribePixels(patternImage, paint.pattern.image)) {
            // The lock may have succeeded and only reading the pixels failed, in which case the
            // image still has to be unlocked.
            if (patternImage != nullptr)
                KvPatternUnlock(fill->pattern, patternImage);
            m_failed = true;
            return;
        }
        paint.type = kZorPaintPattern;
        // Shifts the tiling to the fill's own pattern origin, in card units.
        patternTransform.tx += fill->patternX;
        patternTransform.ty += fill->patternY;
        paint.pattern.transform = FromAffine(patternTransform);
    }
    ZorTransform transform = cardTransform();
    ZorArea clip = mapClip(mark->clip);
    if (mark->stroke != nullptr) {
        const KvStrokeState *state = mark->stroke;
        // Dashes stay in the state while the line style is solid.
        bool dashed = state->style == kKvLineStyleDashed && state->dashes != nullptr;
        // With a count of 0 the range is empty, so a null dashes pointer is not read.
        std::vector<double> dashes(state->dashes, state->dashes + (dashed ? state->dashCount : 0));
        ZorStroke stroke = {};
        if (state->width == 0) {
            // Width 0 is sent as a line one unit wide with no dashes, even if the style is dashed.
            stroke = {1, 0, 2, 0, 0, nullptr, 10};
        } else {
            // Arrow flags share the field with the cap style, so they are masked off before
            // comparing.
            int32_t cap = state->cap & ~kKvCapArrowBits;
            stroke.width = state->width;
            stroke.cap = cap == kKvCapStyleButt ? 0 : cap == kKvCapStyleRound ? 1 : 2;
            // The engine and the library number their joins differently, so the value cannot be
            // passed straight through.
            stroke.join = state->join == 2 ? 0 : state->join == 0 ? 1 : 2;
            stroke.dash_count = uint32_t(dashes.size());
            stroke.dash_phase = state->dashOffset;
            stroke.dashes = dashes.data();
            stroke.miter_limit = state->miterLimit;
        }
        check(m_library->operations->stroke_path(m_library, &record, &stroke, &paint, &transform, &clip));
    } else {
        check(m_library->operations->fill_path(m_library, &record, evenOdd ? 1 : 0, &paint, &transform, &clip));
    }
    // The paint points at the locked pixels, so the unlock has to wait until the stroke or fill
    // call has returned.
    if (patternImage != nullptr)
        KvPatternUnlock(fill->pattern, patternImage);
}

bool KvCustomPrinterContext::emitRun(void *context, const KvTextLayoutRun &run) {
    // Turns the run's UTF-16 into UTF-8 for the library and keeps one cluster entry for each byte
    // written, so both arrays always have the same length.
    auto *text = static_cast<TextRunContext *>(context);
    std::string utf8;
    std::vector<uint32_t> clusters;
    for (uint32_t i = 0; i < run.characterCount; i++) {
        uint32_t code = run.characters[i];
        // Read before i can move on, so a surrogate pair keeps the cluster of its first half.
        uint32_t cluster = run.clusters[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < run.characterCount && run.characters[i + 1] >= 0xDC00 &&
            run.characters[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of
            // i skips the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (run.characters[i + 1] - 0xDC00);
            i++;
        } else if (code >= 0xD800 && code < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character stands in for it.
            code = 0xFFFD;
        }
        if (code < 0x80) {
            utf8 += char(code);
        } else if (code < 0x800) {
            utf8 += char(0xC0 | (code >> 6));
            utf8 += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += char(0xE0 | (code >> 12));
            utf8 += char(0x80 | ((code >> 6) & 0x3F));
            utf8 += char(0x80 | (code & 0x3F));
        } else {
            utf8 += char(0xF0 | (code >> 18));
            utf8 += char(0x80 | ((code >> 12) & 0x3F));
            utf8 += char(0x80 | ((code >> 6) & 0x3F));
            utf8 += char(0x80 | (code & 0x3F));
        }
        // Only the bytes just added receive this cluster. For U+00E9 the two bytes C3 A9 both get
        // it, and earlier entries keep theirs.
        clusters.resize(utf8.size(), cluster);
    }
    ZorFont font = {KvTextLayoutRunFontSize(text->font, run.font), run.font};
    ZorPrinter *library = text->self->m_library;
    bool ok = library->operations->draw_glyphs(library, static_cast<const ZorGlyph *>(run.glyphs), run.glyphCount,
                                               utf8.data(), uint32_t(utf8.size()), clusters.data(), &font,
                                               &text->paint, &text->transform, &text->clip);
    text->self->check(ok);
    return ok;
}

void KvCustomPrinterContext::printText(const KvTextMark *mark) {
    uint32_t length = KvStringGetLength(mark->text);
    // The range is cut to the text: for length 10, offset 8 with length 5 leaves 2 characters, and
    // offset 20 leaves none.
    uint32_t offset = std::min(mark->range.offset, length);
    uint32_t count = std::min(mark->range.length, length - offset);
    // One slot more than needed keeps the buffer non-empty when the count is 0.
    std::vector<KvUnichar> chars(count + 1);
    count = KvStringGetChars(mark->text, {offset, count}, chars.data());
    // The offset maps the mark's x and y to the page, so glyph positions are taken relative to
    // that point.
    TextRunContext context = {this, mark->font, SolidPaint(mark->fill != nullptr ? mark->fill->color : KvColor{}),
                              {m_scaleX, 0, 0, m_scaleY, mark->x * m_scaleX + m_translateX,
                               mark->y * m_scaleY + m_translateY},
                              mapClip(mark->clip)};
    if (!KvTextLayoutShape(reinterpret_cast<const uint16_t *>(chars.data()), count, mark->font, mark->direction == 1,
                           emitRun, &context))
        m_failed = true;
}

void KvCustomPrinterContext::printImage(const KvImageMark *mark) {
    const KvImageDescriptor &descriptor = mark->image;
    if (descriptor.image == nullptr)
        return;
    static const int32_t kEncodedTypes[] = {0, kZorImagePng, kZorImageGif, kZorImageJpeg};
    ZorImage record = {};
    bool encoded = false;
    // The format indexes the table above, so it is limited to 1 to 3. The original encoded bytes
    // are preferred when the library accepts them; otherwise the decoded pixels replace the whole
    // record.
    if (descriptor.encodedBytes != nullptr && descriptor.encodedFormat >= 1 && descriptor.encodedFormat <= 3) {
        record = {kEncodedTypes[descriptor.encodedFormat],     0, KvGImageGetWidth(descriptor.image),
                  KvGImageGetHeight(descriptor.image), descriptor.encodedBytes, descriptor.encodedLength};
        encoded = m_library->operations->can_render_image(m_library, &record);
    }
    if (!encoded && !DescribePixels(descriptor.image, record)) {
        m_failed = true;
        return;
    }
    // Places the image's origin so that the source corner falls on the destination: sx 30 and dx
    // 100 put the origin at 70, and column 30 lands on 100.
    ZorTransform transform = Multiply(cardTransform(), {1, 0, 0, 1, double(mark->dx - mark->sx),
                                                        double(mark->dy - mark->sy)});
    if ((descriptor.flags & kKvImageDescriptorHasTransform) != 0) {
        transform = Multiply(transform, FromAffine(descriptor.transform));
    } else {
        // An image made for a denser display covers fewer user units.
        double xScale = descriptor.xScale > 0 ? descriptor.xScale : 1, yScale = descriptor.yScale > 0 ? descriptor.yScale : 1;
        // With an xScale of 2, an image 400 pixels wide covers 200 units. A scale of zero or less
        // counts as 1, which avoids dividing by zero.
        transform = Multiply(transform, {1 / xScale, 0, 0, 1 / yScale, 0, 0});
    }
    // Only the source rectangle is drawn.
    KvRectangle shown = mark->clip;
    // The destination rectangle is in untransformed card units, so a transformed image is limited
    // by the mark's clip alone. Otherwise the two are intersected: dx 100 with sw 50 against a
    // clip of 120 to 200 leaves 120 to 150, and no overlap gives size 0.
    if ((descriptor.flags & kKvImageDescriptorHasTransform) == 0) {
        int32_t left = std::max<int32_t>(shown.x, mark->dx), top = std::max<int32_t>(shown.y, mark->dy);
        int32_t right = std::min<int32_t>(shown.x + shown.width, mark->dx + mark->sw);
        int32_t bottom = std::min<int32_t>(shown.y + shown.height, mark->dy + mark->sh);
        shown = {int16_t(left), int16_t(top), uint16_t(std::max(0, right - left)), uint16_t(std::max(0, bottom - top))};
    }
    ZorArea clip = mapClip(shown);
    check(m_library->operations->draw_image(m_library, &record, &transform, &clip));
}

void KvCustomPrinterContext::drawGroup(KvGroupMark *mark) {
    // Starts at blend mode 2, the one value that needs no group of its own.
    ZorGroup group = {2, mark->opacity / 255.0, {}};
    KvCustomPrinterBlendModeFromInk(mark->ink, group.blend_mode);
    // An opacity of 255 divides to exactly 1, so the comparison is reliable. Such a group with
    // blend mode 2 is replayed straight onto the page, without begin_group and end_group.
    bool grouped = group.opacity != 1 || group.blend_mode != 2;
    if (grouped) {
        group.area = mapClip(mark->clip);
        check(m_library->operations->begin_group(m_library, &group));
    }
    replayGroup(mark);
    // After a failure the page is abandoned, so the group is not closed.
    if (grouped && !m_failed)
        check(m_library->operations->end_group(m_library));
}

bool KvCustomPrinterContext::deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) {
    KvGContextRef context = nullptr;
    // The bitmap has m_bandScale pixels per card unit in each direction, for finer output than the
    // card's own resolution.
    if (m_failed || !KvGContextCreate(uint32_t(band.width) * m_bandScale, uint32_t(band.height) * m_bandScale, true,
                                      &context)) {
        m_failed = true;
        return false;
    }
    // Scaling before translating maps a card point to (x - band.x) * m_bandScale. With band.x 100
    // and a scale of 4, card x 110 falls on pixel 40.
    KvGContextScaleCTM(context, float(m_bandScale), float(m_bandScale));
    KvGContextTranslateCTM(context, -float(band.x), -float(band.y));
    m_band = band;
    r_context = context;
    return true;
}

// The recording releases the band's image and context.
void KvCustomPrinterContext::deviceEndBand(const KvRectangle &band, KvGImageRef image) {
    if (m_failed || image == nullptr)
        return;
    ZorImage record;
    if (!DescribePixels(image, record)) {
        m_failed = true;
        return;
    }
    // Dividing by m_bandScale undoes the denser bitmap: pixel 40 at scale 4 is 10 units from
    // band.x, so it returns to the card position it was drawn for.
    ZorTransform transform = {m_scaleX / m_bandScale, 0, 0, m_scaleY / m_bandScale, band.x * m_scaleX + m_translateX,
                              band.y * m_scaleY + m_translateY};
    ZorArea clip = mapClip(band);
    check(m_library->operations->draw_image(m_library, &record, &transform, &clip));
}
