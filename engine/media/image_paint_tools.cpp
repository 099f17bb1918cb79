// What each paint tool draws into the editable bitmap: brush, eraser and
// spray stamp their shape into a coverage mask that the paint goes through;
// the pencil draws thin lines; the bucket fills one exact colour; lines and
// shapes are previewed over the scratch copy; curves and polygons grow
// vertex by vertex. Erase mode clears what any tool covers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "foundation/kv_auto.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_context.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both keys are bits of the last modifiers, bit 0 for shift and bit 2 for alt. Shift constrains
// lines, shapes and regular polygons; alt makes strokes use the brush paint instead of the pen's.
bool ShiftDown() { return (g_lastModifiers & 1) != 0; }
bool AltDown() { return (g_lastModifiers & 4) != 0; }

// A context over the bitmap's premultiplied pixels, drawing only inside
// the area when one is given (what the step kept for undo).
class BitmapContext {
public:
    // When the context cannot be made, get() answers null, so callers test it before they draw.
    explicit BitmapContext(KvImageBitmap *bitmap, const KvRectangle *area = nullptr) {
        if (!KvGContextCreateWithPixels(bitmap->width, bitmap->height, bitmap->stride, bitmap->data, true,
                                        &m_context)) {
            m_context = nullptr;
            return;
        }
        if (area != nullptr) {
            KvGContextAddRectangle(m_context,
                                   KvGRectangle{float(area->x), float(area->y), float(area->width), float(area->height)});
            KvGContextClip(m_context);
        }
    }
    ~BitmapContext() {
        if (m_context != nullptr)
            KvGContextRelease(m_context);
    }
    // Copying is ruled out because the destructor releases the context, and two holders would
    // release it twice.
    BitmapContext(const BitmapContext &) = delete;
    BitmapContext &operator=(const BitmapContext &) = delete;
    KvGContextRef get() const { return m_context; }

private:
    KvGContextRef m_context = nullptr;
};

// A pattern wins over the colour. When there is none, or it cannot be locked, the opaque solid
// colour is used, its 16-bit channels scaled so that 65535 gives 1.0.
void SetColourOrPattern(KvGContextRef context, bool fill, const KvColor &colour, void *patternHandle) {
    KvPattern *pattern = static_cast<KvPattern *>(patternHandle);
    KvGImageRef image = nullptr;
    KvGAffineTransform transform{};
    if (pattern != nullptr &&
        KvPatternLockForTransform(pattern, KvGAffineTransform{1, 0, 0, 1, 0, 0}, image, transform)) {
        if (fill)
            KvGContextSetFillPattern(context, image, transform, 0);
        else
            KvGContextSetStrokePattern(context, image, transform, 0);
        // This pairs with the lock in the condition above, and the return keeps the solid colour
        // from replacing the pattern.
        KvPatternUnlock(pattern, image);
        return;
    }
    float r = colour.red / 65535.0f, g = colour.green / 65535.0f, b = colour.blue / 65535.0f;
    if (fill)
        KvGContextSetFillRGBAColor(context, r, g, b, 1.0f);
    else
        KvGContextSetStrokeRGBAColor(context, r, g, b, 1.0f);
}

// Erasing clears what the paint would cover, whatever its colour.
void SetErase(KvGContextRef context) {
    // The blend mode belongs to the context, so it governs both the fills and the strokes drawn
    // afterwards. The opaque white only supplies full coverage.
    KvGContextSetBlendMode(context, kKvGBlendModeClear);
    KvGContextSetFillRGBAColor(context, 1, 1, 1, 1);
    KvGContextSetStrokeRGBAColor(context, 1, 1, 1, 1);
}

void SetFillPaint(KvGContextRef context) {
    if (g_paintState.erase)
        SetErase(context);
    else
        SetColourOrPattern(context, true, g_brushColor, g_brushPatternHandle);
}

void SetStrokePaint(KvGContextRef context) {
    if (g_paintState.erase)
        SetErase(context);
    else if (AltDown())
        SetColourOrPattern(context, false, g_brushColor, g_brushPatternHandle);
    else
        SetColourOrPattern(context, false, g_penColor, g_penPatternHandle);
}

void SetStrokeStyle(KvGContextRef context) {
    if (g_dashes != nullptr && g_dashCount > 0) {
        float lengths[256];
        // Lengths are converted into a fixed array on the stack, so dashes past the 256th are
        // dropped.
        uint32_t count = std::min<uint32_t>(g_dashCount, 256);
        for (uint32_t i = 0; i < count; i++)
            lengths[i] = float(g_dashes[i]);
        KvGContextSetStrokeDashes(context, 0, lengths, count);
    }
    if (g_roundEnds) {
        KvGContextSetStrokeCapStyle(context, 1);
    } else {
        KvGContextSetStrokeCapStyle(context, 2);
        KvGContextSetStrokeJoinStyle(context, 2);
        KvGContextSetStrokeMiterLimit(context, 1.0f);
    }
    // A line size of 0 still strokes one pixel wide, which the line tool relies on. PixelCentre
    // makes the same substitution, and the two must agree.
    KvGContextSetStrokeWidth(context, g_lineSize == 0 ? 1.0f : float(g_lineSize));
}

// Odd widths sit on pixel centres, so a one-pixel line covers whole pixels.
float PixelCentre(int32_t coordinate) {
    // Width 3 at coordinate 10 is centred on 10.5 and covers 9 to 12; width 2 is centred on 10 and
    // covers 9 to 11. Without the half, an odd width would end in the middle of a pixel.
    uint16_t width = g_lineSize == 0 ? 1 : g_lineSize;
    return float(coordinate) + ((width & 1) != 0 ? 0.5f : 0.0f);
}

KvGPoint Centred(const KvPoint &point) { return KvGPoint{PixelCentre(point.x), PixelCentre(point.y)}; }

// The angle of the offset rounded to the step of "slices".
void SnapAngle(int32_t &x_dx, int32_t &x_dy) {
    double r = std::sqrt(double(x_dx) * x_dx + double(x_dy) * x_dy);
    // Zero slices count as one, which avoids dividing by zero; every offset then snaps to angle 0.
    double step = 2 * kPi / (g_slices == 0 ? 1 : g_slices);
    double theta = std::atan2(double(x_dy), double(x_dx));
    // Adding half a step before the floor rounds to the nearest step. With 8 slices a step is 45
    // degrees, so the offset (10, 3), about 16.7 degrees and 10.4 long, becomes angle 0 and ends
    // as (10, 0).
    theta = std::floor((theta + step / 2) / step) * step;
    x_dx = int32_t(std::trunc(r * std::cos(theta)));
    x_dy = int32_t(std::trunc(r * std::sin(theta)));
}

// A step may have made pixels transparent: the flags say so until the
// action ends and the whole bitmap is looked at once.
void MarkMaybeTransparent(KvImageBitmap *bitmap) {
    bitmap->has_transparency = true;
    bitmap->has_alpha = true;
}

// The extra one reaches a pixel further on the right and bottom than on the left and top. Growing
// x 10, width 5 by 2 gives x 8, width 10: two pixels more on the left and three on the right.
KvRectangle Grown(const KvRectangle &rect, int32_t by) {
    return KvRectangle{int16_t(rect.x - by), int16_t(rect.y - by), uint16_t(rect.width + 2 * by + 1),
                       uint16_t(rect.height + 2 * by + 1)};
}

KvRectangle Clipped(const KvRectangle &rect, const KvImageBitmap *bitmap) {
    // The sides are capped at 65535 because they are passed as 16-bit values, and a larger one
    // would wrap to a small number.
    return KvRectangleClipTo(rect, 0, 0, uint16_t(std::min<uint32_t>(bitmap->width, 65535)),
                             uint16_t(std::min<uint32_t>(bitmap->height, 65535)));
}

// Where a stroke around the rectangle's edges can reach: half the line
// width out, further at the corners of square caps, and a pixel of
// smoothing.
KvRectangle StrokeReach(const KvRectangle &rect, const KvImageBitmap *bitmap) {
    return Clipped(Grown(rect, int32_t(g_lineSize) + 2), bitmap);
}

} // namespace

// Replaces the mask with an empty one, a zero byte for each pixel, so coverage from an earlier
// stroke does not carry over.
bool KvEditableImageRep::ensureMask() {
    size_t bytes = size_t(m_bitmap->width) * m_bitmap->height;
    std::free(m_mask);
    // Asking for at least one byte lets a null pointer mean failure even when the bitmap has no
    // pixels.
    m_mask = static_cast<uint8_t *>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    m_maskWidth = m_bitmap->width;
    m_maskHeight = m_bitmap->height;
    return m_mask != nullptr;
}

// Lays the paint (or the erasure) through the mask over the area only:
// nothing outside what was stamped since the press can change.
void KvEditableImageRep::applyMask(const KvRectangle &area, bool erase) {
    KvRectangle clip = Clipped(area, m_bitmap);
    if (clip.width == 0 || clip.height == 0 || m_mask == nullptr)
        return;
    // The area goes to touch before any pixel in it changes, here and in the other drawing
    // methods, because the old pixels are needed for undo.
    touch(clip);
    BitmapContext context(m_bitmap);
    if (context.get() == nullptr)
        return;
    KvGContextRef c = context.get();
    // Erasing is an argument and not read from g_paintState, since the eraser tool clears even
    // when erase mode is off.
    if (erase) {
        KvGContextSetBlendMode(c, kKvGBlendModeClear);
        KvGContextSetFillRGBAColor(c, 1, 1, 1, 1);
    } else {
        SetColourOrPattern(c, true, g_brushColor, g_brushPatternHandle);
    }
    // The raster drawn below spans the whole mask, so this clip is what confines the paint to the
    // area.
    KvGContextAddRectangle(c, KvGRectangle{float(clip.x), float(clip.y), float(clip.width), float(clip.height)});
    KvGContextClip(c);
    // The raster reads m_mask in place. Its rows have no padding, so the row length is the width
    // itself.
    KvGRaster raster{3, m_maskWidth, m_maskHeight, m_maskWidth, m_mask};
    KvGContextDrawPixels(c, raster, KvGRectangle{0, 0, float(m_maskWidth), float(m_maskHeight)}, 0);
    MarkMaybeTransparent(m_bitmap);
}

// Has to run before drawShape or drawRegularPolygon, which both return at once unless the scratch
// copy belongs to this bitmap.
void KvEditableImageRep::beginShape() {
    m_state |= kKvEditToolActive;
    KvSnapToGrid(m_point.x);
    KvSnapToGrid(m_point.y);
    // The anchor is copied after snapping, so the fixed corner lies on the same grid that
    // drawShape applies to the moving one.
    m_anchor = m_point;
    KvPoint at = relative(m_point);
    // A one-pixel shape at the press gives the first preview a previous rectangle to unite with.
    g_paintState.shape = KvRectangle{at.x, at.y, 1, 1};
    m_scratch.take(m_bitmap);
}

// Each call rebuilds the preview from the anchor and the current point: it works out the new
// rectangle, puts the scratch pixels back over the old and new ones, then draws the shape afresh.
void KvEditableImageRep::drawShape(uint32_t tool, bool centred) {
    if (!m_scratch.holds(m_bitmap))
        return;
    KvSnapToGrid(m_point.x);
    KvSnapToGrid(m_point.y);
    KvPoint a = m_anchor;
    int32_t dx = m_point.x - a.x, dy = m_point.y - a.y;
    if (ShiftDown()) {
        if (tool == kKvPaintLine) {
            SnapAngle(dx, dy);
        } else {
            // The shorter side wins and each direction keeps its sign, so a drag of (30, -12)
            // becomes (12, -12).
            int32_t side = std::min(std::abs(dx), std::abs(dy));
            dx = dx < 0 ? -side : side;
            dy = dy < 0 ? -side : side;
        }
    }
    KvPoint end{int16_t(a.x + dx), int16_t(a.y + dy)};
    // The anchor turns into the middle and the first corner is mirrored through it: anchor 50 and
    // end 60 give 40. Doing this after the shift constraint keeps a square a square.
    if (centred)
        a = KvPoint{int16_t(2 * a.x - end.x), int16_t(2 * a.y - end.y)};
    KvPoint ra = relative(a), re = relative(end);
    KvRectangle shape = KvRectangleFromPoints(ra.x, ra.y, re.x, re.y);
    // The last preview is included so that it is wiped when the shape shrinks or flips to the
    // other side of the anchor.
    KvRectangle covered = KvRectangleUnion(g_paintState.shape, shape);
    KvRectangle restore = Clipped(Grown(covered, g_lineSize / 2 + 1), m_bitmap);
    KvRectangle reach = StrokeReach(covered, m_bitmap);
    // The touched area is wider than the restored one, and the context below is clipped to it, so
    // a stroke cannot change pixels that touch was not told about.
    touch(reach);
    m_scratch.restore(m_bitmap, restore);
    // Stored only after the union above has used the old value; the next call takes this as its
    // previous preview.
    g_paintState.shape = shape;

    BitmapContext context(m_bitmap, &reach);
    if (KvGContextRef c = context.get()) {
        // A line is stroked at any size, while the other shapes have no outline at line size 0.
        bool stroke = tool == kKvPaintLine || g_lineSize != 0;
        SetFillPaint(c);
        SetStrokePaint(c);
        SetStrokeStyle(c);
        // An outline lies inside the shape's rectangle, on whole pixels.
        float inset = stroke && tool != kKvPaintLine ? (g_lineSize == 0 ? 1.0f : float(g_lineSize)) / 2 : 0.0f;
        // With line size 4, a shape at 10 that is 20 wide gives a box at 12 that is 16 wide, and
        // its stroke covers 10 to 30. The maximum stops a shape thinner than its outline from
        // getting a negative size.
        KvGRectangle box{float(shape.x) + inset, float(shape.y) + inset,
                         std::max(0.0f, float(shape.width) - 2 * inset), std::max(0.0f, float(shape.height) - 2 * inset)};
        if (tool == kKvPaintLine) {
            KvGContextAddLine(c, Centred(ra), Centred(re));
        } else if (tool == kKvPaintRectangle) {
            KvGContextAddRectangle(c, box);
        } else if (tool == kKvPaintRoundRect) {
            KvGContextAddRoundedRectangle(c, box, KvGSize{float(g_roundRadius), float(g_roundRadius)});
        } else {
            KvGPoint centre{box.x + box.width / 2, box.y + box.height / 2};
            KvGSize radii{box.width / 2, box.height / 2};
            // Both angles are mirrored by subtracting from 360, which also swaps the ends: start
            // angle 0 with arc angle 90 is drawn from 270 to 360.
            float finish = 360.0f - float(g_startAngle);
            float start = finish - float(g_arcAngle);
            // Only a non-zero multiple of 360 is added as an arc; an arc angle of 0 goes to the
            // sector call.
            if (g_arcAngle != 0 && g_arcAngle % 360 == 0)
                KvGContextAddArc(c, centre, radii, 0, start, finish);
            else
                KvGContextAddSector(c, centre, radii, 0, start, finish);
        }
        // A line is not filled even when g_filled is set. With neither fill nor outline the path
        // is discarded, and the call has only restored the old pixels.
        if (tool != kKvPaintLine && g_filled && stroke)
            KvGContextFillAndStroke(c);
        else if (tool != kKvPaintLine && g_filled)
            KvGContextFill(c);
        else if (stroke)
            KvGContextStroke(c);
        else
            KvGContextBeginPath(c);
        MarkMaybeTransparent(m_bitmap);
    }
    reportRelative(restore);
}

// The anchor is the centre, and the pointer gives both the radius and the direction of the first
// vertex. The preview cycle is that of drawShape, with the vertices' bounding box as the shape.
void KvEditableImageRep::drawRegularPolygon() {
    if (!m_scratch.holds(m_bitmap))
        return;
    KvPoint centre = relative(m_anchor), pointer = relative(m_point);
    int32_t dx = pointer.x - centre.x, dy = pointer.y - centre.y;
    double r = std::sqrt(double(dx) * dx + double(dy) * dy);
    double theta = dx == 0 && dy == 0 ? 0.0 : std::atan2(double(dy), double(dx));
    if (ShiftDown()) {
        double step = 2 * kPi / (g_slices == 0 ? 1 : g_slices);
        theta = std::floor((theta + step / 2) / step) * step;
    }
    // The sides are held between 3, the fewest that enclose an area, and 256, the size of the
    // array below.
    uint32_t n = std::max<uint32_t>(g_polySides, 3);
    KvGPoint vertices[256];
    n = std::min<uint32_t>(n, 256);
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (uint32_t i = 0; i < n; i++) {
        double angle = theta + i * 2 * kPi / n;
        // Vertices are truncated to whole pixels around the centre. Four sides with the pointer 10
        // pixels to the right give (10, 0), (0, 10), (-10, 0) and (0, -10).
        int32_t x = centre.x + int32_t(std::trunc(r * std::cos(angle)));
        int32_t y = centre.y + int32_t(std::trunc(r * std::sin(angle)));
        vertices[i] = KvGPoint{PixelCentre(x), PixelCentre(y)};
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    KvRectangle bounds = KvRectangleFromPoints(left, top, right, bottom);
    KvRectangle covered = KvRectangleUnion(g_paintState.shape, bounds);
    KvRectangle restore = Clipped(Grown(covered, g_lineSize / 2 + 1), m_bitmap);
    KvRectangle reach = StrokeReach(covered, m_bitmap);
    touch(reach);
    m_scratch.restore(m_bitmap, restore);
    g_paintState.shape = bounds;
    BitmapContext context(m_bitmap, &reach);
    if (KvGContextRef c = context.get()) {
        SetFillPaint(c);
        SetStrokePaint(c);
        SetStrokeStyle(c);
        KvGContextAddPolygon(c, vertices, n);
        if (g_filled && g_lineSize != 0)
            KvGContextFillAndStroke(c);
        else if (g_filled)
            KvGContextFill(c);
        else if (g_lineSize != 0)
            KvGContextStroke(c);
        else
            KvGContextBeginPath(c);
        MarkMaybeTransparent(m_bitmap);
    }
    reportRelative(restore);
}

// Draws one segment from the anchor to the current point straight into the bitmap, without scratch
// copy or mask. Brush pattern, line size and dashes play no part.
void KvEditableImageRep::drawPencilLine() {
    KvPoint from = relative(m_anchor), to = relative(m_point);
    KvRectangle reach = Clipped(Grown(KvRectangleFromPoints(from.x, from.y, to.x, to.y), 1), m_bitmap);
    touch(reach);
    BitmapContext context(m_bitmap, &reach);
    if (KvGContextRef c = context.get()) {
        if (g_paintState.erase)
            SetErase(c);
        else
            KvGContextSetStrokeRGBAColor(c, g_penColor.red / 65535.0f, g_penColor.green / 65535.0f,
                                         g_penColor.blue / 65535.0f, 1.0f);
        // Smoothing off and both ends on pixel centres keep the line to whole pixels in the plain
        // pen colour.
        KvGContextSetShouldAntialias(c, false);
        KvGContextSetStrokeCapStyle(c, 2);
        KvGContextSetStrokeWidth(c, 1.0f);
        KvGContextAddLine(c, KvGPoint{from.x + 0.5f, from.y + 0.5f}, KvGPoint{to.x + 0.5f, to.y + 0.5f});
        KvGContextStroke(c);
        MarkMaybeTransparent(m_bitmap);
    }
    reportRelative(KvRectangleFromPoints(from.x, from.y, to.x, to.y));
}

// Stamps the tool's image along the segment from the anchor to the current point, then paints
// through the mask. The mask must already exist; without it or the image nothing happens.
void KvEditableImageRep::paintBrushStep(uint32_t tool) {
    uint32_t code = tool == kKvPaintBrush ? 0 : tool == kKvPaintSpray ? 1 : 2;
    const KvPaintToolImage &shape = g_paintToolImages[code];
    if (shape.image == nullptr || m_mask == nullptr)
        return;
    KvPoint from = relative(m_anchor), to = relative(m_point);
    // Spray stamps once per step, at the pointer, so its gaps are not filled in.
    if (tool == kKvPaintSpray)
        from = to;
    // The context draws into m_mask itself, so stamps from earlier steps stay in the mask beside
    // the new ones.
    KvGRaster raster{3, m_maskWidth, m_maskHeight, m_maskWidth, m_mask};
    KvGContextRef c = nullptr;
    if (!KvGContextCreateWithRaster(raster, &c))
        return;
    int32_t w = KvGImageGetWidth(shape.image), h = KvGImageGetHeight(shape.image);
    auto stamp = [&](int32_t x, int32_t y) {
        KvGContextDrawImage(c, shape.image,
                            KvGRectangle{float(x + 1 - shape.hotX), float(y + 1 - shape.hotY), float(w), float(h)}, 0);
    };
    KvRectangle spanned = KvRectangleFromPoints(from.x, from.y, to.x, to.y);
    // The rectangle counts both end pixels, so the distance is one less than its size. Equal
    // points give 0 and 0, and the second loop below then stamps once.
    int32_t dx = spanned.width - 1, dy = spanned.height - 1;
    bool leftIsFrom = from.x <= to.x;
    // The walk goes from left to right whichever way the pointer moved, so dragging either way
    // stamps the same positions. Only the vertical step changes sign.
    KvPoint left = leftIsFrom ? from : to, right = leftIsFrom ? to : from;
    int32_t step = left.y <= right.y ? 1 : -1;
    int32_t x = spanned.x, y = step > 0 ? spanned.y : spanned.y + spanned.height - 1;
    // Steps along the longer axis so that neighbouring stamps are at most one pixel apart; here
    // that is y.
    if (dx < dy) {
        int32_t e = 2 * dx - dy;
        for (int32_t i = 0; i <= dy; i++) {
            stamp(x, y);
            if (e > 0)
                x += 1;
            y += step;
            e += e > 0 ? 2 * (dx - dy) : 2 * dx;
        }
    } else {
        // The error term says when to move sideways. For dx 4 and dy 2 it runs 0, 4, 0, 4, 0, and
        // the stamps fall at (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2). The position must be
        // updated before the error changes.
        int32_t e = 2 * dy - dx;
        for (int32_t i = 0; i <= dx; i++) {
            stamp(x, y);
            x += 1;
            if (e > 0)
                y += step;
            e += e > 0 ? 2 * (dy - dx) : 2 * dy;
        }
    }
    KvGContextRelease(c);
    // Stamps start one pixel right of x minus the hot spot. For one stamp at 100 with hot spot 8
    // and width 16 they cover 93 to 108, and this rectangle covers 92 to 108.
    KvRectangle painted{int16_t(spanned.x - shape.hotX), int16_t(spanned.y - shape.hotY),
                        uint16_t(spanned.width + w), uint16_t(spanned.height + h)};
    painted = Clipped(painted, m_bitmap);
    g_paintState.shape = painted;
    applyMask(painted, tool == kKvPaintEraser || g_paintState.erase);
    reportRelative(painted);
}

// The mask lives only for this call, and the busy cursor begun here is ended on every path because
// there is no early return.
void KvEditableImageRep::fillBucket() {
    KvObject *stack = m_image != nullptr ? m_image->getStack() : nullptr;
    KvCursorBusyBegin(stack, true);
    KvPoint at = relative(m_point);
    // The colour is read before painting, as it is what the flood fill compares against.
    uint32_t target = KvImageBitmapGetPixel(m_bitmap, at.x, at.y);
    if (ensureMask() && KvFloodFillMask(m_bitmap, target, m_mask, at.x, at.y)) {
        KvRectangle whole{0, 0, uint16_t(std::min<uint32_t>(m_maskWidth, 65535)),
                          uint16_t(std::min<uint32_t>(m_maskHeight, 65535))};
        applyMask(whole, g_paintState.erase);
        // applyMask has set both transparency flags as a precaution; the fill is complete in one
        // step, so they are worked out here.
        KvImageBitmapCheckTransparency(m_bitmap);
    }
    std::free(m_mask);
    m_mask = nullptr;
    KvCursorBusyEnd(stack, true);
    report(m_rect);
}

// Adds one vertex and draws only the segment leading to it; earlier segments stay in the bitmap.
// The first point must already be stored, because the last one is read as the start.
void KvEditableImageRep::curveStep() {
    // One slot is left free: with capacity 10, the last vertex accepted brings the count to 9, and
    // later ones are ignored.
    if (g_paintState.points == nullptr || g_paintState.pointCount + 1 >= g_paintState.pointCapacity)
        return;
    KvPoint previous = g_paintState.points[g_paintState.pointCount - 1];
    // Points are stored unconverted, and finishPoints moves the whole array to bitmap coordinates.
    g_paintState.points[g_paintState.pointCount++] = m_point;
    KvPoint from = relative(previous), to = relative(m_point);
    KvRectangle reach = StrokeReach(KvRectangleFromPoints(from.x, from.y, to.x, to.y), m_bitmap);
    touch(reach);
    BitmapContext context(m_bitmap, &reach);
    if (KvGContextRef c = context.get()) {
        SetStrokePaint(c);
        SetStrokeStyle(c);
        KvGContextAddLine(c, Centred(to), Centred(from));
        KvGContextStroke(c);
        MarkMaybeTransparent(m_bitmap);
    }
    int32_t grow = g_lineSize / 2 + 1;
    KvRectangle spanned = KvRectangleFromPoints(from.x, from.y, to.x, to.y);
    reportRelative(KvRectangle{int16_t(spanned.x - grow), int16_t(spanned.y - grow),
                               uint16_t(spanned.width + 2 * grow), uint16_t(spanned.height + 2 * grow)});
}

// Draws the whole path again as one piece, so it can be joined and filled, then frees the points
// even when there were none to draw.
void KvEditableImageRep::finishPoints() {
    uint32_t count = g_paintState.pointCount;
    if (g_paintState.points != nullptr && count > 0) {
        // The array is shifted in place, which is acceptable because it is freed at the end of
        // this call.
        KvPointsOffset(g_paintState.points, count, -m_rect.x, -m_rect.y);
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (uint32_t i = 0; i < count; i++) {
            const KvPoint &p = g_paintState.points[i];
            left = std::min<int32_t>(left, p.x), top = std::min<int32_t>(top, p.y);
            right = std::max<int32_t>(right, p.x), bottom = std::max<int32_t>(bottom, p.y);
        }
        KvRectangle reach = StrokeReach(KvRectangleFromPoints(left, top, right, bottom), m_bitmap);
        touch(reach);
        BitmapContext context(m_bitmap, &reach);
        if (KvGContextRef c = context.get()) {
            SetFillPaint(c);
            SetStrokePaint(c);
            SetStrokeStyle(c);
            // The loop repeats the first point after the move, so a single vertex still yields a
            // segment to stroke.
            KvGContextMoveTo(c, Centred(g_paintState.points[0]));
            for (uint32_t i = 0; i < count; i++)
                KvGContextLineTo(c, Centred(g_paintState.points[i]));
            // Fewer than three points enclose nothing, so they are only stroked. Closing comes
            // first, so the outline includes the edge back to the start.
            if (g_filled && count > 2) {
                KvGContextCloseSubpath(c);
                KvGContextFillAndStroke(c);
            } else {
                KvGContextStroke(c);
            }
            MarkMaybeTransparent(m_bitmap);
        }
    }
    KvPaintStateFreePoints();
    report(m_rect);
}
