/*
 * Computes with 16-bit rectangles and points: combining, moving and scaling rectangles, building
 * rounded outlines, hit testing and reading points from text. The rectangle functions work in 32
 * or 64 bits and narrow at the end through MakeRectangle, so a large result is clamped instead of
 * wrapping. That clamp also turns a negative size into 0, which several functions rely on to
 * express "nothing left". Point lists are arrays in which a break point separates polylines, and
 * the functions that walk them skip edges touching one. Functions that return a new array hand its
 * ownership to the caller.
 */
#include "engine/core/geometry.h"

#include <cstring>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/random.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

namespace {

// Takes 64 bits so that callers can do their sums first and narrow once: 40000 becomes 32767.
int16_t ClampInt16(int64_t value) {
    return int16_t(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

uint16_t ClampUInt16(int64_t value) {
    return uint16_t(value < 0 ? 0 : value > UINT16_MAX ? UINT16_MAX : value);
}

// A negative width or height becomes 0 here, so callers may pass the plain difference of two edges
// without checking which is larger.
KvRectangle MakeRectangle(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{ClampInt16(x), ClampInt16(y), ClampUInt16(width), ClampUInt16(height)};
}

// The first column past the rectangle. It needs 32 bits: x 32767 with width 65535 gives 98302.
int32_t Right(const KvRectangle &rect) {
    return int32_t(rect.x) + rect.width;
}

int32_t Bottom(const KvRectangle &rect) {
    return int32_t(rect.y) + rect.height;
}

bool IsEmpty(const KvRectangle &rect) {
    return rect.width == 0 || rect.height == 0;
}

// One axis of a clip: origin and size kept within [low, low + extent).
void ClipAxis(int32_t &x_origin, int32_t &x_size, int32_t low, int32_t extent) {
    // The near edge is cut first, and the size shrinks by what was cut: origin 5, size 10 and low
    // 8 give origin 8, size 7.
    if (x_origin < low) {
        x_size = x_origin + x_size - low;
        x_origin = low;
    }
    if (x_origin + x_size > low + extent)
        x_size = low + extent - x_origin;
    // A span wholly outside has come out negative by now: origin 0, size 5 and low 10 give -5,
    // which becomes 0.
    if (x_size < 0)
        x_size = 0;
}

int32_t ConstrainAxis(int32_t origin, int32_t size, int32_t low, int32_t extent) {
    // The far bound is applied before the near one, so a span too large for the bounds ends up
    // aligned with the near edge: size 30 in 0 to 20 moves to -10 and then back to 0.
    if (origin + size > low + extent)
        origin = low + extent - size;
    if (origin < low)
        origin = low;
    return origin;
}

bool IsBreakPair(const KvPoint &a, const KvPoint &b) {
    return KvPointIsBreak(a) || KvPointIsBreak(b);
}

// A parse that stopped without consuming anything still has to move on.
void SkipToNextNumber(KvCharSpan &x_span, const KvNativeChar *field_start) {
    if (x_span.chars == field_start && !x_span.IsEmpty())
        x_span.Advance();
    // Stops at a digit or sign, the characters taken to start a number, or at the end of the text.
    while (!x_span.IsEmpty()) {
        KvNativeChar c = x_span.Front();
        if ((c >= '0' && c <= '9') || c == '+' || c == '-')
            break;
        x_span.Advance();
    }
}

// r_point is written only when both numbers read. On failure the span may already have moved past
// the first one.
bool ParsePoint(KvCharSpan &x_span, KvPoint &r_point) {
    bool done = false;
    int32_t x, y;
    if (!KvCharsParseInteger(x_span, ',', done, true, false, x) ||
        !KvCharsParseInteger(x_span, ',', done, true, false, y))
        return false;
    r_point = KvPoint{ClampInt16(x), ClampInt16(y)};
    return true;
}

// Runs `parse` over the text's native characters.
template <typename Parse>
bool WithNativeChars(KvStringRef text, Parse parse) {
    // Must outlive the parse call, because the span points into this copy when the text was not
    // native already.
    KvAutoString native;
    // The copy is made just for text that is not native. A failed conversion gives false without
    // running parse, so false can mean either that or a parse that failed.
    if (!KvStringIsNative(text) && !KvStringNativeCopy(text, native.OutRef()))
        return false;
    uint32_t length;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(native ? native.Get() : text, length);
    return parse(KvCharSpan{chars, length});
}

} // namespace

void KvRectangleSet(KvRectangle &r_rect, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    r_rect = KvRectangle{x, y, width, height};
}

void KvRectangle32Set(KvRectangle32 &r_rect, int32_t x, int32_t y, int32_t width, int32_t height) {
    r_rect = KvRectangle32{x, y, width, height};
}

bool KvRectangleContainsPoint(const KvRectangle &rect, int32_t x, int32_t y) {
    return x >= rect.x && x < Right(rect) && y >= rect.y && y < Bottom(rect);
}

// Edges may coincide, so a rectangle contains itself. The inner one comes first in the arguments.
bool KvRectangleContainsRect(const KvRectangle &inner, const KvRectangle &outer) {
    return inner.x >= outer.x && Right(inner) <= Right(outer) && inner.y >= outer.y && Bottom(inner) <= Bottom(outer);
}

// Works on a widened copy of a. With b covering x 10 to 14, a zero-width a at 14 touches it and
// one at 15 does not. An empty b is touched by nothing, since the intersection returns it as it
// is.
bool KvRectangleTouches(const KvRectangle &a, const KvRectangle &b) {
    KvRectangle adjusted = a;
    if (adjusted.width == 0) {
        adjusted.width = 1;
        if (adjusted.x < b.x)
            adjusted.x = ClampInt16(int32_t(adjusted.x) - 1);
    }
    if (adjusted.height == 0) {
        adjusted.height = 1;
        if (adjusted.y < b.y)
            adjusted.y = ClampInt16(int32_t(adjusted.y) - 1);
    }
    return !IsEmpty(KvRectangleIntersect(adjusted, b));
}

KvRectangle KvRectangleIntersect(const KvRectangle &a, const KvRectangle &b) {
    if (IsEmpty(a))
        return a;
    if (IsEmpty(b))
        return b;
    int32_t x = a.x > b.x ? a.x : b.x;
    int32_t y = a.y > b.y ? a.y : b.y;
    int32_t right = Right(a) < Right(b) ? Right(a) : Right(b);
    int32_t bottom = Bottom(a) < Bottom(b) ? Bottom(a) : Bottom(b);
    // Rectangles that do not meet give a negative difference, which is clamped to 0: spans 0 to 10
    // and 20 to 30 give x 20 and width -10, stored as 0. The other dimension may still be
    // positive, so test both for emptiness.
    return MakeRectangle(x, y, right - x, bottom - y);
}

KvRectangle KvRectangleUnion(const KvRectangle &a, const KvRectangle &b) {
    // An empty rectangle is left out entirely, so its origin does not stretch the result. If both
    // are empty, b is returned.
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    int32_t x = a.x < b.x ? a.x : b.x;
    int32_t y = a.y < b.y ? a.y : b.y;
    int32_t right = Right(a) > Right(b) ? Right(a) : Right(b);
    int32_t bottom = Bottom(a) > Bottom(b) ? Bottom(a) : Bottom(b);
    return MakeRectangle(x, y, right - x, bottom - y);
}

// Each axis is clipped on its own, and an empty rect is still moved to the bounds, where
// KvRectangleIntersect would return it unchanged.
KvRectangle KvRectangleClipTo(const KvRectangle &rect, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    int32_t left = rect.x, top = rect.y, clipped_width = rect.width, clipped_height = rect.height;
    ClipAxis(left, clipped_width, x, width);
    ClipAxis(top, clipped_height, y, height);
    return MakeRectangle(left, top, clipped_width, clipped_height);
}

KvRectangle KvRectangleConstrainTo(const KvRectangle &rect, int16_t x, int16_t y, uint16_t width,
                                   uint16_t height) {
    return MakeRectangle(ConstrainAxis(rect.x, rect.width, x, width), ConstrainAxis(rect.y, rect.height, y, height),
                         rect.width, rect.height);
}

KvRectangle KvRectangleCenteredIn(const KvRectangle &rect, const KvRectangle &size) {
    // The shift rounds down even when the size is larger than rect: widths 10 and 15 give -5 >> 1,
    // which is -3, where a division would give -2.
    int32_t x = rect.x + ((int32_t(rect.width) - int32_t(size.width)) >> 1);
    int32_t y = rect.y + ((int32_t(rect.height) - int32_t(size.height)) >> 1);
    return MakeRectangle(x, y, size.width, size.height);
}

KvRectangle KvRectangleInset(const KvRectangle &rect, int32_t delta) {
    // Doubled in 64 bits so that a large delta cannot overflow. A negative delta grows the
    // rectangle: -2 turns a width of 10 into 14 and moves x left by 2.
    int64_t twice = int64_t(delta) * 2;
    int64_t width = rect.width < twice ? 0 : rect.width - twice;
    int64_t height = rect.height < twice ? 0 : rect.height - twice;
    return MakeRectangle(int64_t(rect.x) + delta, int64_t(rect.y) + delta, width, height);
}

KvRectangle KvRectangleOffset(const KvRectangle &rect, int32_t dx, int32_t dy) {
    return MakeRectangle(int64_t(rect.x) + dx, int64_t(rect.y) + dy, rect.width, rect.height);
}

KvRectangle KvRectangleScale(const KvRectangle &rect, int32_t factor) {
    if (factor < 0) {
        // Negated in 64 bits because the lowest int32_t has no positive counterpart. The divisions
        // truncate toward zero: factor -2 turns x -5 into -2 and width 7 into 3.
        int64_t divisor = -int64_t(factor);
        return MakeRectangle(rect.x / divisor, rect.y / divisor, rect.width / divisor, rect.height / divisor);
    }
    // A factor of 0 lands here and gives an all-zero rectangle.
    int64_t multiplier = factor;
    return MakeRectangle(rect.x * multiplier, rect.y * multiplier, rect.width * multiplier,
                         rect.height * multiplier);
}

KvRectangle KvRectangleFromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int64_t width = int64_t(x2) - x1;
    int64_t height = int64_t(y2) - y1;
    // Both corners belong to the result, hence the + 1: (2,3) and (6,3) give x 2, width 5, height
    // 1, and two equal points give one pixel.
    return MakeRectangle(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, (width < 0 ? -width : width) + 1,
                         (height < 0 ? -height : height) + 1);
}

KvRectangle KvRectangleSubtract(const KvRectangle &a, const KvRectangle &b) {
    if (a.x == b.x && a.width == b.width) {
        // When b starts lower, what remains is the part of a above it: a from 0 to 10 with b at 4
        // leaves height 4. A b that starts below a leaves a whole.
        if (b.y > a.y)
            return MakeRectangle(a.x, a.y, a.width, b.y < Bottom(a) ? b.y - a.y : a.height);
        // Otherwise the part below b remains: a from 0 to 10 and b from 0 to 4 leave y 4, height
        // 6. If b reaches a's bottom or beyond, the height is clamped to 0.
        return MakeRectangle(a.x, Bottom(b), a.width, Bottom(a) - Bottom(b));
    }
    if (a.y == b.y && a.height == b.height) {
        if (b.x > a.x)
            return MakeRectangle(a.x, a.y, b.x < Right(a) ? b.x - a.x : a.width, a.height);
        return MakeRectangle(Right(b), a.y, Right(a) - Right(b), a.height);
    }
    return a;
}

void KvPointsOffset(KvPoint *points, uint32_t count, int32_t dx, int32_t dy) {
    for (uint32_t index = 0; index < count; index++) {
        // A break point is a marker, not a position; moving it would join the two polylines it
        // separates.
        if (KvPointIsBreak(points[index]))
            continue;
        points[index].x = ClampInt16(int64_t(points[index].x) + dx);
        points[index].y = ClampInt16(int64_t(points[index].y) + dy);
    }
}

void KvSnapToGrid(int16_t &x_coordinate) {
    if (!g_grid || g_gridSize == 0)
        return;
    int32_t size = g_gridSize;
    // Adding half the grid size before the truncating division rounds to the nearest multiple:
    // with a size of 10, 14 becomes 10 and 15 becomes 20.
    x_coordinate = ClampInt16(size * ((x_coordinate + size / 2) / size));
}

void KvMaskToShiftAndWidth(uint32_t mask, uint32_t &r_shift, uint32_t &r_width) {
    // Handled apart because __builtin_ctz is undefined for 0.
    if (mask == 0) {
        r_shift = 32;
        r_width = 0;
        return;
    }
    uint32_t shift = uint32_t(__builtin_ctz(mask));
    // With the low zeros shifted out, the lowest zero bit of ones marks the end of the run.
    // 0x00FF0000 gives shift 16 and width 8; a mask with gaps such as 0x5 counts its first run
    // alone, width 1.
    uint32_t ones = mask >> shift;
    r_shift = shift;
    // ~ones is 0 only for a mask with all 32 bits set, and __builtin_ctz must not see that.
    r_width = ~ones == 0 ? 32 - shift : uint32_t(__builtin_ctz(~ones));
}

bool KvRoundRectPoints(KvPoint *&r_points, uint32_t &r_count, const KvRectangle &rect, uint16_t radius,
                       int32_t start_angle, int32_t arc_angle, uint32_t flags) {
    // The loop below adds at most one point for each of its 360 steps, so this array cannot
    // overflow.
    constexpr uint32_t kCapacity = 361;
    KvPoint *points;
    if (!KvMemoryNewArray(kCapacity, points))
        return false;
    // An empty side has no corner to round.
    int32_t half_width = rect.width == 0 ? 0 : (rect.width - 1) / 2;
    // Capping the radii at half of each side keeps opposite corners from overlapping: a side of 21
    // allows a radius of at most 10.
    int32_t half_height = rect.height == 0 ? 0 : (rect.height - 1) / 2;
    int32_t rx = radius < half_width ? radius : half_width;
    int32_t ry = radius < half_height ? radius : half_height;
    // Right and bottom are the last column and row inside the rectangle, as the outline passes
    // through pixels.
    int32_t left = rect.x, top = rect.y, right = Right(rect) - 1, bottom = Bottom(rect) - 1;
    // Shows how the arc ends relative to 360. Start 300 with arc 90 gives 30, an arc that wraps
    // past 0; start 0 with arc 90 gives -270, one that stops early; 0 leaves no angle out.
    int32_t end = arc_angle == 0 ? 0 : int16_t(start_angle + arc_angle - 360);
    uint32_t count = 0;
    // Drops a point equal to the one before it, after clamping. Small radii map many degrees to
    // the same pixel, and a pie repeats its centre for each degree outside the arc.
    auto add = [&](int32_t x, int32_t y) {
        KvPoint point{ClampInt16(x), ClampInt16(y)};
        if (count != 0 && points[count - 1].x == point.x && points[count - 1].y == point.y)
            return;
        points[count++] = point;
    };
    for (int32_t j = 0; j < 360; j++) {
        // A wrapping arc leaves out the angles between its end and its start, 31 to 299 for start
        // 300 and arc 90. An arc that stops early leaves out those before its start and after its
        // end. The end angle itself is drawn.
        bool outside = (j < start_angle && end > 0 && j > end) ||
                       (end < 0 && (j < start_angle || j > start_angle + arc_angle));
        if (outside) {
            if ((flags & kKvRoundRectPie) != 0)
                add(left + rx, top + ry);
            continue;
        }
        // Within each quarter u falls from 90 to 1 while v climbs from 1 to 90. Alternating them
        // lets the same two functions serve all four corners, in the order top right, top left,
        // bottom left, bottom right. The straight sides are the jumps between corners.
        int32_t u = 90 - j % 90;
        int32_t v = j % 90 + 1;
        if (j < 90)
            add(right - rx + KvAngleSine(u) * rx / 32767, top + KvAngleVersine(u) * ry / 32767);
        else if (j < 180)
            add(left + rx - KvAngleSine(v) * rx / 32767, top + KvAngleVersine(v) * ry / 32767);
        else if (j < 270)
            add(left + rx - KvAngleSine(u) * rx / 32767, bottom - KvAngleVersine(u) * ry / 32767);
        else
            add(right - rx + KvAngleSine(v) * rx / 32767, bottom - KvAngleVersine(v) * ry / 32767);
    }
    void *shrunk;
    // Trims the array to the points used. If that fails the block still belongs to this function,
    // so it is freed, and the outputs stay untouched.
    if (!KvMemoryReallocate(points, count * sizeof(KvPoint), &shrunk)) {
        KvMemoryDeallocate(points);
        return false;
    }
    r_points = static_cast<KvPoint *>(shrunk);
    r_count = count;
    return true;
}

bool KvPointInPolygon(const KvPoint *points, uint32_t count, int32_t x, int32_t y) {
    if (count < 2)
        return false;
    uint32_t crossings = 0;
    for (uint32_t index = 0; index + 1 < count; index++) {
        if (IsBreakPair(points[index], points[index + 1]))
            continue;
        // Moves the tested point to the origin, so the question becomes how many edges cross the
        // row y = 0 to the right of 0.
        int64_t x1 = int64_t(points[index].x) - x, y1 = int64_t(points[index].y) - y;
        int64_t x2 = int64_t(points[index + 1].x) - x, y2 = int64_t(points[index + 1].y) - y;
        // An end on the row counts as below it, so a corner where the outline passes through the
        // row is counted once. Horizontal edges are skipped too, which keeps y2 - y1 from being 0
        // in the division below.
        if ((y1 < 0) == (y2 < 0))
            continue;
        if (x1 <= 0 && x2 < 0)
            continue;
        // With both ends to the right the edge surely crosses there; otherwise the crossing is
        // computed. From (-2,-2) to (4,2) it is -2 - 6 * -2 / 4 = 1, to the right, so it counts.
        if ((x1 > 0 && x2 > 0) || x1 - (x2 - x1) * y1 / (y2 - y1) > 0)
            crossings++;
    }
    return crossings % 2 == 1;
}

double KvDistanceToSegmentSquared(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py) {
    double dx = double(x2) - x1, dy = double(y2) - y1;
    double length_squared = dx * dx + dy * dy;
    double nearest_x = x1, nearest_y = y1;
    // A segment of length 0 keeps its first end as the nearest point, which avoids dividing by 0.
    if (length_squared != 0) {
        // How far along the segment the perpendicular from the point falls, 0 at the first end and
        // 1 at the second. For (0,0) to (10,0) and the point (4,3) it is 0.4, the nearest point is
        // (4,0) and the result 9. Values outside that range use the closer end.
        double p = ((double(px) - x1) * dx + (double(py) - y1) * dy) / length_squared;
        if (p >= 1) {
            nearest_x = x2;
            nearest_y = y2;
        } else if (p > 0) {
            // Cut to whole pixels, so the distance is measured to a pixel and not to the exact
            // line.
            nearest_x = double(int64_t(x1 + p * dx));
            nearest_y = double(int64_t(y1 + p * dy));
        }
    }
    double ex = px - nearest_x, ey = py - nearest_y;
    return ex * ex + ey * ey;
}

bool KvPointNearPolyline(const KvPoint *points, uint32_t count, int32_t x, int32_t y, uint16_t tolerance) {
    // Integer halving, so 5 counts as 2. The limit is then 2 * 2 + 16 = 20 in squared distance: a
    // point 4 pixels away hits and one 5 away does not. A tolerance of 0 still accepts anything
    // closer than 4 pixels.
    double half = tolerance / 2;
    double limit = half * half + 16;
    for (uint32_t index = 0; index + 1 < count; index++) {
        const KvPoint &a = points[index];
        const KvPoint &b = points[index + 1];
        if (IsBreakPair(a, b))
            continue;
        if (KvDistanceToSegmentSquared(a.x, a.y, b.x, b.y, x, y) < limit)
            return true;
    }
    return false;
}

bool KvStringToPoints(KvPoint *&r_points, uint32_t &r_count, KvStringRef text) {
    std::vector<KvPoint> points;
    // Kept apart from parsed: a malformed list still delivers its points and just turns the result
    // false, while a failed conversion delivers nothing.
    bool complete = true;
    bool parsed = WithNativeChars(text, [&](KvCharSpan span) {
        const KvNativeChar *start = span.chars;
        while (!span.IsEmpty()) {
            // Lets SkipToNextNumber see whether the parse moved at all; without its forced step a
            // bad character could hold this loop forever.
            const KvNativeChar *field_start = span.chars;
            KvPoint point;
            if (!ParsePoint(span, point)) {
                point = KvPoint{kKvBreakPointCoordinate, kKvBreakPointCoordinate};
                complete = false;
            }
            points.push_back(point);
            SkipToNextNumber(span, field_start);
            // The span now stands at the next number, so two newlines right before it mean an
            // empty line. "1,2", an empty line and "3,4" give three points with a break in the
            // middle. The distance check keeps the look back inside the text.
            if (!span.IsEmpty() && span.chars - start >= 2 && span.chars[-1] == '\n' && span.chars[-2] == '\n') {
                points.push_back(KvPoint{kKvBreakPointCoordinate, kKvBreakPointCoordinate});
                complete = false;
            }
        }
        return true;
    });
    if (!parsed)
        return false;
    KvPoint *block = nullptr;
    // Text without points gives a null array, a count of 0 and true.
    if (!points.empty()) {
        if (!KvMemoryNewArray(points.size(), block))
            return false;
        memcpy(block, points.data(), points.size() * sizeof(KvPoint));
    }
    // Reached for incomplete lists too, so the caller must free the array even when the result is
    // false. The earlier failures leave both outputs untouched, so set r_points to null before the
    // call to tell the cases apart.
    r_points = block;
    r_count = uint32_t(points.size());
    return complete;
}

// Text after the second number is ignored, and r_point keeps its old value on failure.
bool KvStringToPoint(KvPoint &r_point, KvStringRef text) {
    return WithNativeChars(text, [&](KvCharSpan span) { return ParsePoint(span, r_point); });
}
