// The graphic's data model: construction and copying, the stroke extent
// between the points and the rectangle, closing runs, regular polygon
// vertices, resizing by a kept reference, and flips.
#include "engine/objects/controls/graphic.h"
#include "engine/objects/controls/graphic_edit_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/geometry.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/gradient_fill.h"

namespace {

// Only x marks a break between runs; y is ignored.
bool IsBreak(const KvPoint &point) { return point.x == kKvGraphicBreak; }

// A wide rectangle, so that growth never wraps before the final clamp.
struct WideRect {
    int64_t x, y, width, height;
};

WideRect Widen(const KvRectangle &r) { return WideRect{r.x, r.y, r.width, r.height}; }

// A negative delta shrinks. The extent may drop below zero here, and Narrow later turns that into
// 0. With x 10, width 20 and delta 3 the result is x 7, width 26.
void Grow(WideRect &r, int64_t delta) {
    r.x -= delta;
    r.y -= delta;
    r.width += 2 * delta;
    r.height += 2 * delta;
}

// Position and extent are clamped separately, so a clamped corner does not change the size.
KvRectangle Narrow(const WideRect &r) {
    int16_t x = KvGraphicClampCoordinate(r.x), y = KvGraphicClampCoordinate(r.y);
    return KvRectangle{x, y, KvGraphicClampExtent(r.width), KvGraphicClampExtent(r.height)};
}

// Null stands for an empty source as well as for failed memory, so a caller that must tell them
// apart looks at the count.
KvPoint *CopyPoints(const KvPoint *source, uint32_t count) {
    if (source == nullptr || count == 0)
        return nullptr;
    KvPoint *copy = static_cast<KvPoint *>(std::malloc(count * sizeof(KvPoint)));
    if (copy != nullptr)
        std::memcpy(copy, source, count * sizeof(KvPoint));
    return copy;
}

// Bounds of the non-break points; false when there are none.
bool PointBounds(const KvPoint *points, uint32_t count, int32_t &minX, int32_t &minY, int32_t &maxX, int32_t &maxY) {
    // The four results are written only once a point is found; a caller must not read them after
    // false.
    bool any = false;
    for (uint32_t i = 0; i < count; i++) {
        if (IsBreak(points[i]))
            continue;
        if (!any) {
            minX = maxX = points[i].x;
            minY = maxY = points[i].y;
            any = true;
            continue;
        }
        minX = std::min<int32_t>(minX, points[i].x);
        maxX = std::max<int32_t>(maxX, points[i].x);
        minY = std::min<int32_t>(minY, points[i].y);
        maxY = std::max<int32_t>(maxY, points[i].y);
    }
    return any;
}

// Multiplies before dividing to keep precision, in 64 bits so the product cannot overflow. Origin
// 10, reference 50, size 200 and reference size 100 give 110. The reference size must not be 0,
// which the callers test.
int64_t ScaleAxis(int64_t origin, int64_t reference, int64_t size, int64_t referenceSize) {
    return origin + reference * size / referenceSize;
}

} // namespace

int16_t KvGraphicClampCoordinate(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// A negative extent becomes 0 and 70000 becomes 65535.
uint16_t KvGraphicClampExtent(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, UINT16_MAX)); }

// The label holds a reference to the shared empty string, which the destructor can release like
// any other. The flags set here read back as cap style 2 and fill rule 0.
KvGraphic::KvGraphic() : label(static_cast<KvStringRef>(KvValueRetain(kKvEmptyString))) {
    m_flags &= ~(uint32_t(kKvObjectFlagShowBorder) | uint32_t(kKvGraphicFlagFilled) | uint32_t(kKvObjectFlagTraversalOn) |
                 uint32_t(kKvGraphicFlagFillRuleNonZero));
    m_flags |= kKvGraphicFlagAlignCentre | kKvGraphicFlagRoundCaps | kKvGraphicFlagAntialiased |
               kKvGraphicFlagFillRuleNone;
}

// Lists are copied, not shared, since each graphic frees its own. The edit tool, the vertex cache
// and the resize reference are not taken from the source.
KvGraphic::KvGraphic(const KvGraphic &source)
    : KvControl(source), lineSize(source.lineSize), angle(source.angle), startAngle(source.startAngle),
      arcAngle(source.arcAngle), roundRadius(source.roundRadius), arrowSize(source.arrowSize),
      polySides(source.polySides), dashCount(source.dashCount), pointCount(source.pointCount),
      markerPointCount(source.markerPointCount), markerLineSize(source.markerLineSize),
      label(static_cast<KvStringRef>(KvValueRetain(source.label))), miterLimit(source.miterLimit) {
    if (source.dashes != nullptr && dashCount > 0) {
        dashes = static_cast<uint8_t *>(std::malloc(dashCount));
        if (dashes != nullptr)
            std::memcpy(dashes, source.dashes, dashCount);
        else
            dashCount = 0;
    }
    // When the copy fails the count drops to 0 with it, because other methods index the list by
    // that count. The marker points follow the same rule.
    points = CopyPoints(source.points, pointCount);
    if (points == nullptr)
        pointCount = 0;
    markerPoints = CopyPoints(source.markerPoints, markerPointCount);
    if (markerPoints == nullptr)
        markerPointCount = 0;
    // Resizing and flipping change a gradient in place, so the copy gets its own.
    fillGradient = KvGradientFillCopy(source.fillGradient);
    strokeGradient = KvGradientFillCopy(source.strokeGradient);
}

// The lists are released with free, so any list handed to the replace methods must come from
// malloc.
KvGraphic::~KvGraphic() {
    delete m_editTool;
    std::free(dashes);
    std::free(vertexCache);
    std::free(points);
    std::free(markerPoints);
    std::free(resizeReference);
    KvValueRelease(label);
    KvGradientFillRelease(fillGradient);
    KvGradientFillRelease(strokeGradient);
}

bool KvGraphic::visitSelf(KvObjectVisitor *visitor) { return visitor->onGraphic(this); }

// Returns null when memory runs out. finishCreation runs only for a copy that is to be placed.
KvControl *KvGraphic::clone(bool place, uint32_t placement, bool invisible) {
    KvGraphic *copy = new (std::nothrow) KvGraphic(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

// These are the kinds whose rectangle fitRectToPoints derives from the point list.
bool KvGraphic::isPointKind() const {
    uint32_t kind = getKind();
    return kind == kKvGraphicKindPolygon || kind == kKvGraphicKindCurve || kind == kKvGraphicKindLine;
}

// --- styles ---------------------------------------------------------------------

uint32_t KvGraphic::getCapStyle() const {
    // Round wins if both bits are set; with neither bit the style is 1.
    if (getFlag(kKvGraphicFlagRoundCaps))
        return 2;
    return getFlag(kKvGraphicFlagSquareCaps) ? 3 : 1;
}

void KvGraphic::setCapStyle(uint32_t style) {
    // Any style other than 2 or 3 clears both bits and so reads back as 1.
    uint32_t bits = style == 2 ? uint32_t(kKvGraphicFlagRoundCaps) : style == 3 ? uint32_t(kKvGraphicFlagSquareCaps) : 0u;
    m_flags = (m_flags & ~uint32_t(kKvGraphicFlagRoundCaps | kKvGraphicFlagSquareCaps)) | bits;
}

uint32_t KvGraphic::getJoinStyle() const {
    // Two bits hold three styles: miter alone is 1, both together are 2, and round alone or
    // neither is 0.
    bool round = getFlag(kKvGraphicFlagJoinRound), miter = getFlag(kKvGraphicFlagJoinMiter);
    if (round && miter)
        return 2;
    return miter ? 1 : 0;
}

void KvGraphic::setJoinStyle(uint32_t style) {
    // Style 0, like any unknown style, is stored as the round bit alone, which getJoinStyle reads
    // as 0.
    uint32_t bits = style == 1   ? uint32_t(kKvGraphicFlagJoinMiter)
                    : style == 2 ? uint32_t(kKvGraphicFlagJoinRound | kKvGraphicFlagJoinMiter)
                                 : uint32_t(kKvGraphicFlagJoinRound);
    m_flags = (m_flags & ~uint32_t(kKvGraphicFlagJoinRound | kKvGraphicFlagJoinMiter)) | bits;
}

uint32_t KvGraphic::getFillRule() const {
    // The rule is 2 only with both bits set. With one bit, non-zero alone is 1 and none alone is
    // 0, the same as no bits at all.
    bool none = getFlag(kKvGraphicFlagFillRuleNone), nonZero = getFlag(kKvGraphicFlagFillRuleNonZero);
    if (none && nonZero)
        return 2;
    return nonZero ? 1 : 0;
}

void KvGraphic::setFillRule(uint32_t rule) {
    uint32_t bits = rule == 1   ? uint32_t(kKvGraphicFlagFillRuleNonZero)
                    : rule == 2 ? uint32_t(kKvGraphicFlagFillRuleNone | kKvGraphicFlagFillRuleNonZero)
                                : uint32_t(kKvGraphicFlagFillRuleNone);
    m_flags = (m_flags & ~uint32_t(kKvGraphicFlagFillRuleNone | kKvGraphicFlagFillRuleNonZero)) | bits;
}

// --- stroke extent ----------------------------------------------------------------

int32_t KvGraphic::arrowLength() const {
    // The line size is scaled by eighths of the arrow size plus 8. Arrow size 8 and line size 4
    // give 16 * 4 / 8 = 8, and adding 8 and 2 makes 18.
    int64_t length = ((int64_t(arrowSize) + 8) * lineSize >> 3) + arrowSize + 2;
    return int32_t(std::min<int64_t>(length, UINT16_MAX));
}

// The outset of the stroke alone (without markers), or -1 for the shape
// kinds that stop after their own outset.
static int64_t StrokeOutset(const KvGraphic &graphic, bool &r_shapeOnly) {
    int64_t w = graphic.lineSize;
    uint32_t kind = graphic.getKind();
    // The flag tells the callers to skip the marker steps. These kinds still get a real outset of
    // half the line plus one, so a line of 5 gives 3.
    r_shapeOnly = kind == kKvGraphicKindRectangle || kind == kKvGraphicKindRoundRect || kind == kKvGraphicKindOval ||
                  kind == kKvGraphicKindText;
    if (r_shapeOnly)
        return w / 2 + 1;
    if (kind == kKvGraphicKindPolygon || kind == kKvGraphicKindCurve) {
        // A mitred corner can stick out far beyond the line. Line size 4 with limit 10 counts as
        // 40, an outset of 21. The cap keeps the double within range for the cast.
        if (graphic.getJoinStyle() == 1 && graphic.miterLimit > 1.0f)
            w = int64_t(std::min<double>(std::ceil(double(w) * double(graphic.miterLimit)), double(INT32_MAX)));
    }
    // The corner of a square cap reaches out by the diagonal, the square root of 2 times the half
    // width. Line size 10 counts as 15. A larger miter width is kept.
    if (kind != kKvGraphicKindRegular && graphic.getCapStyle() == 3)
        w = std::max<int64_t>(w, int64_t(std::ceil(double(w) * 1.414213562)));
    // The arrow length replaces the width computed above and is not added to it.
    if (graphic.getFlag(kKvGraphicFlagStartArrow | kKvGraphicFlagEndArrow))
        return graphic.arrowLength();
    return w / 2 + 1;
}

KvRectangle KvGraphic::growRectForStroke(const KvRectangle &rectangle) const {
    // Answers with the present rectangle, not the argument, so fitRectToPoints then leaves m_rect
    // unchanged. shrinkRectForStroke returns its argument in the same case.
    if (getFlag(kKvGraphicFlagDontResize) || lineSize == 0)
        return m_rect;
    bool shapeOnly;
    WideRect r = Widen(rectangle);
    Grow(r, StrokeOutset(*this, shapeOnly));
    if (shapeOnly || getKind() != kKvGraphicKindPolygon)
        return Narrow(r);
    int32_t minX, minY, maxX, maxY;
    if (getFlag(kKvGraphicFlagMarkerDrawn)) {
        // Marker points are offsets from a vertex, so only what lies beyond 0 on each side adds to
        // the extent. A marker from -3 to 4 moves x left by 3 and widens by 7. Its own line then
        // adds a further outset.
        if (PointBounds(markerPoints, markerPointCount, minX, minY, maxX, maxY)) {
            if (minX < 0)
                r.x += minX, r.width -= minX;
            if (minY < 0)
                r.y += minY, r.height -= minY;
            if (maxX > 0)
                r.width += maxX;
            if (maxY > 0)
                r.height += maxY;
            Grow(r, markerLineSize / 2 + 1);
        }
    } else {
        // A polygon without a drawn marker is at least 8 units wide and high, grown about its
        // centre: width 2 moves x left by 3 and becomes 8.
        if (r.width < 8)
            r.x -= (8 - r.width) / 2, r.width = 8;
        if (r.height < 8)
            r.y -= (8 - r.height) / 2, r.height = 8;
    }
    return Narrow(r);
}

// Takes off the stroke and marker outsets that growRectForStroke adds, to find the area the points
// themselves span. The minimum of 8 is not undone, so the two are not exact inverses for small
// polygons.
KvRectangle KvGraphic::shrinkRectForStroke(const KvRectangle &rectangle) const {
    if (getFlag(kKvGraphicFlagDontResize) || lineSize == 0)
        return rectangle;
    bool shapeOnly;
    WideRect r = Widen(rectangle);
    Grow(r, -StrokeOutset(*this, shapeOnly));
    int32_t minX, minY, maxX, maxY;
    if (!shapeOnly && getKind() == kKvGraphicKindPolygon && getFlag(kKvGraphicFlagMarkerDrawn) &&
        PointBounds(markerPoints, markerPointCount, minX, minY, maxX, maxY)) {
        // minX is negative here, so subtracting it moves the left edge to the right and adding it
        // narrows the rectangle.
        if (minX < 0)
            r.x -= minX, r.width += minX;
        if (minY < 0)
            r.y -= minY, r.height += minY;
        if (maxX > 0)
            r.width -= maxX;
        if (maxY > 0)
            r.height -= maxY;
        Grow(r, -(markerLineSize / 2 + 1));
        // With a marker the inner area keeps at least one unit; in the other cases Narrow lets it
        // fall to 0.
        if (r.width <= 0)
            r.width = 1;
        if (r.height <= 0)
            r.height = 1;
    }
    return Narrow(r);
}

// An empty list, or one of breaks only, leaves the rectangle as it is.
void KvGraphic::fitRectToPoints() {
    if (!isPointKind() || getFlag(kKvGraphicFlagDontResize) || pointCount == 0)
        return;
    int32_t minX, minY, maxX, maxY;
    if (!PointBounds(points, pointCount, minX, minY, maxX, maxY))
        return;
    // Both ends are 16-bit coordinates, so their difference is at most 65535 and fits the unsigned
    // extent.
    KvRectangle bounds{int16_t(minX), int16_t(minY), uint16_t(maxX - minX), uint16_t(maxY - minY)};
    m_rect = growRectForStroke(bounds);
}

// Makes every run of a polygon end on its first point. One pass counts the missing points, a
// second builds a new list of the exact size. On success the caller's list may have been freed and
// replaced, so old pointers into it must not be used afterwards. On failure list and count are
// untouched.
bool KvGraphic::closePolygons(KvPoint *&x_points, uint16_t &x_count) {
    if (getKind() != kKvGraphicKindPolygon || x_count <= 1)
        return true;
    uint32_t count = x_count;
    // A break at the very end is kept out of the scan and put back after the last run.
    bool trailingBreak = IsBreak(x_points[count - 1]);
    uint32_t body = trailingBreak ? count - 1 : count;
    // Count the runs whose ends differ.
    uint32_t added = 0;
    for (uint32_t start = 0; start < body;) {
        // A run spans start up to, but not including, end. Two breaks in a row give an empty run,
        // which needs no closing point.
        uint32_t end = start;
        while (end < body && !IsBreak(x_points[end]))
            end++;
        if (end > start) {
            // For A B C, break, D E D only the first run is open, so one point is added and the
            // result is A B C A, break, D E D.
            const KvPoint &first = x_points[start], &last = x_points[end - 1];
            if (first.x != last.x || first.y != last.y)
                added++;
        }
        start = end + 1;
    }
    if (added == 0)
        return true;
    // Checked before any allocation, as the new count has to go back into 16 bits.
    if (count + added > kKvGraphicMaxPoints)
        return false;
    KvPoint *closed = static_cast<KvPoint *>(std::malloc((count + added) * sizeof(KvPoint)));
    if (closed == nullptr)
        return false;
    uint32_t out = 0;
    for (uint32_t start = 0; start < body;) {
        uint32_t end = start;
        while (end < body && !IsBreak(x_points[end]))
            end++;
        for (uint32_t i = start; i < end; i++)
            closed[out++] = x_points[i];
        if (end > start) {
            const KvPoint &first = x_points[start], &last = x_points[end - 1];
            if (first.x != last.x || first.y != last.y)
                closed[out++] = first;
        }
        // Copies the break that ended the run; the last run has none inside the body.
        if (end < body)
            closed[out++] = x_points[end];
        start = end + 1;
    }
    if (trailingBreak)
        closed[out++] = x_points[count - 1];
    std::free(x_points);
    x_points = closed;
    x_count = uint16_t(out);
    // The kept reference matches the old list point by point, so it cannot be used with a longer
    // one.
    dropResizeReference();
    return true;
}

void KvGraphic::dropVertexCache() {
    std::free(vertexCache);
    vertexCache = nullptr;
    vertexCacheCount = 0;
}

// Must follow every change to the points other than a resize, because setRect indexes the
// reference by pointCount. The next resize then takes a new one from the current points.
void KvGraphic::dropResizeReference() {
    std::free(resizeReference);
    resizeReference = nullptr;
}

bool KvGraphic::computeRegularPolygon(KvPoint *&r_points, uint32_t &r_count) const {
    // A file may hold any side count; the closed list must fit 16 bits.
    uint32_t n = std::clamp<uint32_t>(polySides, 3, 65534);
    // One place more than the sides, since the list ends with a repeat of its first point.
    KvPoint *list = static_cast<KvPoint *>(std::malloc((n + 1) * sizeof(KvPoint)));
    if (list == nullptr)
        return false;
    int32_t cx = m_rect.x + m_rect.width / 2, cy = m_rect.y + m_rect.height / 2;
    // The radii stop one unit short of half the rectangle on each axis, so an oblong rectangle
    // gives a stretched polygon.
    int32_t rx = m_rect.width / 2 - 1, ry = m_rect.height / 2 - 1;
    double start = angle * 2 * M_PI / 360;
    for (uint32_t k = 0; k < n; k++) {
        // Spreads the vertices evenly from the start angle, which is given in degrees. Four sides
        // at angle 0 in a 22 by 22 rectangle at 0,0 have centre 11 and radius 10: (21,11),
        // (11,21), (1,11) and (11,1).
        double a = start + k * 2 * M_PI / n;
        list[k] = KvPoint{KvGraphicClampCoordinate(cx + int64_t(std::trunc(std::cos(a) * rx))),
                          KvGraphicClampCoordinate(cy + int64_t(std::trunc(std::sin(a) * ry)))};
    }
    list[n] = list[0];
    r_points = list;
    r_count = n + 1;
    return true;
}

// Gives the outline of any kind as a list separate from the graphic's own points. On false the
// list is null and the count 0 for the kinds computed in this class.
bool KvGraphic::getEffectivePoints(KvPoint *&r_points, uint32_t &r_count) const {
    r_points = nullptr;
    r_count = 0;
    const KvRectangle &r = m_rect;
    switch (getKind()) {
    case kKvGraphicKindRectangle: {
        KvPoint *list = static_cast<KvPoint *>(std::malloc(4 * sizeof(KvPoint)));
        if (list == nullptr)
            return false;
        // The sum is made in 32 bits and then clamped, so a right edge beyond 32767 does not turn
        // negative.
        int16_t right = KvGraphicClampCoordinate(int32_t(r.x) + r.width);
        int16_t bottom = KvGraphicClampCoordinate(int32_t(r.y) + r.height);
        // Four corners without a closing repeat, unlike the regular polygon's list.
        list[0] = KvPoint{r.x, r.y};
        list[1] = KvPoint{right, r.y};
        list[2] = KvPoint{right, bottom};
        list[3] = KvPoint{r.x, bottom};
        r_points = list;
        r_count = 4;
        return true;
    }
    case kKvGraphicKindRoundRect:
        return KvRoundRectPoints(r_points, r_count, r, roundRadius, 0, 0, 0);
    case kKvGraphicKindOval:
        // An oval is a round rectangle whose radius is half the longer side. Only a filled one
        // asks for the pie form.
        return KvRoundRectPoints(r_points, r_count, r, uint16_t(std::max(r.width, r.height) / 2), startAngle,
                                 arcAngle, getFlag(kKvGraphicFlagFilled) ? kKvRoundRectPie : 0);
    case kKvGraphicKindRegular:
        return computeRegularPolygon(r_points, r_count);
    default:
        r_points = CopyPoints(points, pointCount);
        r_count = r_points != nullptr ? pointCount : 0;
        // A null list is a failure only if there were points to copy.
        return r_points != nullptr || pointCount == 0;
    }
}

// --- changes ----------------------------------------------------------------------

void KvGraphic::replacePoints(KvPoint *list, uint16_t count) {
    // Handles are invalidated before and after the swap, so both the old and the new positions are
    // covered.
    bool polygonTool = getEditMode() == kKvGraphicEditModePolygon;
    if (polygonTool)
        invalidateEditHandles();
    std::free(points);
    // Takes over the list without copying it; a null list forces the count to 0.
    points = list;
    pointCount = list != nullptr ? count : 0;
    dropResizeReference();
    // A vertex drag of the old list ends with it.
    pointsReplaced();
    m_pointRoom = pointCount;
    if (polygonTool)
        invalidateEditHandles();
}

void KvGraphic::replaceMarkerPoints(KvPoint *list, uint16_t count) {
    std::free(markerPoints);
    markerPoints = list;
    markerPointCount = list != nullptr ? count : 0;
}

// Takes over the list and keeps the dash flag in step with the count, so an empty or null list
// also clears the flag.
void KvGraphic::replaceDashes(uint8_t *list, uint16_t count) {
    std::free(dashes);
    dashes = list;
    dashCount = list != nullptr ? count : 0;
    m_flags = dashCount != 0 ? m_flags | kKvGraphicFlagHasDashes : m_flags & ~uint32_t(kKvGraphicFlagHasDashes);
}

void KvGraphic::replaceLabel(KvStringRef text) {
    // Retained before the old label is released: if both are the same string, releasing first
    // could destroy it.
    KvValueRetain(text);
    KvValueRelease(label);
    label = text;
}

// Takes the rectangle from before the change. When a move or resize has been dealt with through
// the parent group, the graphic does not redraw itself.
void KvGraphic::geometryChanged(const KvRectangle &old) {
    bool moved = old.x != m_rect.x || old.y != m_rect.y || old.width != m_rect.width || old.height != m_rect.height;
    if (moved && signalParentGroupChanged())
        return;
    redrawIfOpenControl();
}

// With finish false only the point changes, which suits the steps of a drag; closing, fitting and
// redrawing wait for the finishing call.
void KvGraphic::setPoint(uint32_t index, int16_t x, int16_t y, bool finish) {
    if (index >= pointCount || (points[index].x == x && points[index].y == y))
        return;
    points[index] = KvPoint{x, y};
    dropResizeReference();
    if (!finish)
        return;
    KvRectangle old = m_rect;
    // Moving one end of a closed run opens it again, so a filled polygon is closed before its
    // rectangle is fitted. This can replace the point list.
    if (getFlag(kKvGraphicFlagFilled) && !closePolygons(points, pointCount))
        return;
    fitRectToPoints();
    bool changed = old.x != m_rect.x || old.y != m_rect.y || old.width != m_rect.width || old.height != m_rect.height;
    // The gradient references were measured in the old rectangle. Dropping them makes the next
    // resize measure again.
    if (changed)
        for (KvGradientFill *gradient : {fillGradient, strokeGradient})
            if (gradient != nullptr)
                gradient->fromReference.x = kKvGradientFillNoReference;
    geometryChanged(old);
}

// Needs the old rectangle in m_rect and the new one as the argument, so it must run before the
// base class takes the new one.
void KvGraphic::scaleGradient(KvGradientFill *gradient, const KvRectangle &rectangle) {
    if (gradient == nullptr)
        return;
    if (rectangle.width == m_rect.width && rectangle.height == m_rect.height) {
        // A plain move shifts the gradient points. Its reference is relative to a corner and stays
        // valid.
        int32_t dx = rectangle.x - m_rect.x, dy = rectangle.y - m_rect.y;
        for (KvPoint *point : {&gradient->from, &gradient->to, &gradient->via})
            *point = KvPoint{KvGraphicClampCoordinate(int64_t(point->x) + dx),
                             KvGraphicClampCoordinate(int64_t(point->y) + dy)};
        return;
    }
    KvRectangle inner = shrinkRectForStroke(rectangle);
    // The first resize records the gradient relative to the inner rectangle; later ones scale from
    // that record and not from rounded results.
    if (gradient->fromReference.x == kKvGradientFillNoReference) {
        KvRectangle reference = shrinkRectForStroke(m_rect);
        gradient->referenceRect = reference;
        auto relative = [&](const KvPoint &p) {
            return KvPoint{KvGraphicClampCoordinate(int64_t(p.x) - reference.x),
                           KvGraphicClampCoordinate(int64_t(p.y) - reference.y)};
        };
        gradient->fromReference = relative(gradient->from);
        gradient->toReference = relative(gradient->to);
        gradient->viaReference = relative(gradient->via);
        // A reference x of -32768 would read as none.
        if (gradient->fromReference.x == kKvGradientFillNoReference)
            gradient->fromReference.x++;
    }
    const KvRectangle &reference = gradient->referenceRect;
    const KvPoint *references[3] = {&gradient->fromReference, &gradient->toReference, &gradient->viaReference};
    KvPoint *targets[3] = {&gradient->from, &gradient->to, &gradient->via};
    for (int i = 0; i < 3; i++) {
        // A reference without width cannot be scaled, so x keeps its value. The same holds for y
        // and height.
        if (reference.width != 0)
            targets[i]->x =
                KvGraphicClampCoordinate(ScaleAxis(inner.x, references[i]->x, inner.width, reference.width));
        if (reference.height != 0)
            targets[i]->y =
                KvGraphicClampCoordinate(ScaleAxis(inner.y, references[i]->y, inner.height, reference.height));
    }
}

// Moves or scales the points and gradients along with the rectangle. All of that comes before the
// base call, because it compares the new rectangle with the old one in m_rect.
void KvGraphic::setRect(const KvRectangle &rectangle) {
    // The tool's handles move with the shape.
    invalidateEditHandles();
    if (pointCount > 0 && points != nullptr) {
        if (rectangle.width == m_rect.width && rectangle.height == m_rect.height) {
            KvPointsOffset(points, pointCount, int32_t(rectangle.x) - m_rect.x, int32_t(rectangle.y) - m_rect.y);
        } else {
            KvRectangle inner = shrinkRectForStroke(rectangle);
            // Each resize scales from the same kept points, so rounding does not build up. A point
            // at 50 of 100 shrinks to 1 at width 3 and returns to 50 at width 100; scaled from the
            // rounded 1 it would come back as 33.
            if (resizeReference == nullptr) {
                resizeReference = CopyPoints(points, pointCount);
                KvRectangle reference = shrinkRectForStroke(m_rect);
                if (resizeReference != nullptr) {
                    KvPointsOffset(resizeReference, pointCount, -int32_t(reference.x), -int32_t(reference.y));
                    // A vertical or horizontal line keeps scaling along its length.
                    if (pointCount == 2 && points[0].x == points[1].x) {
                        // With both ends at 0 in a width of 0, the reference becomes 0 and 1 in a
                        // width of 1. A new inner width of 30 then puts the ends at 0 and 30, and
                        // a width of 0 keeps the line vertical.
                        resizeReference[1].x = KvGraphicClampCoordinate(int32_t(resizeReference[1].x) + 1);
                        reference.width = KvGraphicClampExtent(int32_t(reference.width) + 1);
                    }
                    if (pointCount == 2 && points[0].y == points[1].y) {
                        resizeReference[1].y = KvGraphicClampCoordinate(int32_t(resizeReference[1].y) + 1);
                        reference.height = KvGraphicClampExtent(int32_t(reference.height) + 1);
                    }
                }
                resizeReferenceRect = reference;
            }
            if (resizeReference != nullptr) {
                const KvRectangle &reference = resizeReferenceRect;
                for (uint32_t i = 0; i < pointCount; i++) {
                    const KvPoint &from = resizeReference[i];
                    // A break is copied as it stands, since scaling its x would turn it into an
                    // ordinary point.
                    if (IsBreak(from)) {
                        points[i] = from;
                        continue;
                    }
                    if (reference.width != 0)
                        points[i].x =
                            KvGraphicClampCoordinate(ScaleAxis(inner.x, from.x, inner.width, reference.width));
                    if (reference.height != 0)
                        points[i].y =
                            KvGraphicClampCoordinate(ScaleAxis(inner.y, from.y, inner.height, reference.height));
                }
            }
        }
    }
    scaleGradient(fillGradient, rectangle);
    scaleGradient(strokeGradient, rectangle);
    KvControl::setRect(rectangle);
    // The cached vertices belong to the old rectangle.
    dropVertexCache();
    invalidateEditHandles();
}

// Mirrors only the kept references, not the current points or gradient ends, so that the next
// resize does not undo a flip. In a reference width of 100, x 30 becomes 70, and a second flip
// restores it.
void KvGraphic::flipHorizontal() {
    if (resizeReference != nullptr)
        for (uint32_t i = 0; i < pointCount; i++)
            if (!IsBreak(resizeReference[i]))
                resizeReference[i].x =
                    KvGraphicClampCoordinate(int32_t(resizeReferenceRect.width) - resizeReference[i].x);
    for (KvGradientFill *gradient : {fillGradient, strokeGradient}) {
        // Without a reference there is nothing to mirror; the next resize takes one from the
        // current gradient points.
        if (gradient == nullptr || gradient->fromReference.x == kKvGradientFillNoReference)
            continue;
        int32_t width = gradient->referenceRect.width;
        for (KvPoint *point : {&gradient->fromReference, &gradient->toReference, &gradient->viaReference})
            point->x = KvGraphicClampCoordinate(width - point->x);
        if (gradient->fromReference.x == kKvGradientFillNoReference)
            gradient->fromReference.x++;
    }
}

// Works on y as flipHorizontal does on x. The mark for a missing gradient reference sits in x, so
// no y value can be mistaken for it.
void KvGraphic::flipVertical() {
    if (resizeReference != nullptr)
        for (uint32_t i = 0; i < pointCount; i++)
            if (!IsBreak(resizeReference[i]))
                resizeReference[i].y =
                    KvGraphicClampCoordinate(int32_t(resizeReferenceRect.height) - resizeReference[i].y);
    for (KvGradientFill *gradient : {fillGradient, strokeGradient}) {
        if (gradient == nullptr || gradient->fromReference.x == kKvGradientFillNoReference)
            continue;
        int32_t height = gradient->referenceRect.height;
        for (KvPoint *point : {&gradient->fromReference, &gradient->toReference, &gradient->viaReference})
            point->y = KvGraphicClampCoordinate(height - point->y);
    }
}

// --- colours and patterns drop the gradient they replace -----------------------

void KvGraphic::setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) {
    // Slot 0 is the stroke and slot 1 the fill; other slots leave both gradients alone. The
    // pointer is cleared before the base call, so nothing there can reach a released gradient.
    if (slot == 0 || slot == 1) {
        KvGradientFill *&gradient = slot == 0 ? strokeGradient : fillGradient;
        KvGradientFillRelease(gradient);
        gradient = nullptr;
    }
    KvControl::setColorSlot(context, slot, color);
}

void KvGraphic::setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) {
    // A null pixel leaves the gradient in place and is still passed to the base class.
    if (pixel != nullptr && (slot == 0 || slot == 1)) {
        KvGradientFill *&gradient = slot == 0 ? strokeGradient : fillGradient;
        KvGradientFillRelease(gradient);
        gradient = nullptr;
    }
    KvControl::setPixelSlot(context, slot, pixel);
}

void KvGraphic::setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) {
    // Unlike setPixelSlot, this drops the gradient even when id is null.
    if (slot == 0 || slot == 1) {
        KvGradientFill *&gradient = slot == 0 ? strokeGradient : fillGradient;
        KvGradientFillRelease(gradient);
        gradient = nullptr;
    }
    KvControl::setPatternSlot(context, slot, id);
}
