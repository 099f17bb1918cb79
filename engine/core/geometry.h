// Integer geometry shared by stacks, cards, controls and the printing code.
// Results that would leave the 16-bit fields are clamped to their range.
// In point lists the point (-32768, -32768) breaks one polyline from the next.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

constexpr int16_t kKvBreakPointCoordinate = -32768;

// A four-field record of 32-bit values.
struct KvRectangle32 {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

inline bool KvPointIsBreak(const KvPoint &point) {
    return point.x == kKvBreakPointCoordinate;
}

void KvRectangleSet(KvRectangle &r_rect, int16_t x, int16_t y, uint16_t width, uint16_t height);
void KvRectangle32Set(KvRectangle32 &r_rect, int32_t x, int32_t y, int32_t width, int32_t height);
// Half-open: right and bottom edges are outside.
bool KvRectangleContainsPoint(const KvRectangle &rect, int32_t x, int32_t y);
bool KvRectangleContainsRect(const KvRectangle &inner, const KvRectangle &outer);
// Whether a meets b, a zero-sized a counting as one pixel wide or high.
bool KvRectangleTouches(const KvRectangle &a, const KvRectangle &b);
// An empty a gives a, else an empty b gives b.
KvRectangle KvRectangleIntersect(const KvRectangle &a, const KvRectangle &b);
// The smallest rectangle holding both; an empty one gives the other.
KvRectangle KvRectangleUnion(const KvRectangle &a, const KvRectangle &b);
// The part inside the bounds; a rectangle beyond a bound gets size 0 there.
KvRectangle KvRectangleClipTo(const KvRectangle &rect, int16_t x, int16_t y, uint16_t width, uint16_t height);
// Moved (not resized) to lie inside the bounds as far as it can.
KvRectangle KvRectangleConstrainTo(const KvRectangle &rect, int16_t x, int16_t y, uint16_t width, uint16_t height);
// A rectangle of the size's width and height centred in rect.
KvRectangle KvRectangleCenteredIn(const KvRectangle &rect, const KvRectangle &size);
// Each dimension 0 when it is below 2 x delta.
KvRectangle KvRectangleInset(const KvRectangle &rect, int32_t delta);
KvRectangle KvRectangleOffset(const KvRectangle &rect, int32_t dx, int32_t dy);
// A negative factor divides every field by -factor, else each is multiplied.
KvRectangle KvRectangleScale(const KvRectangle &rect, int32_t factor);
// The inclusive rectangle through two corners.
KvRectangle KvRectangleFromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// a without the band b covers when they share x and width (or y and height).
KvRectangle KvRectangleSubtract(const KvRectangle &a, const KvRectangle &b);

// Offsets every point but the break points.
void KvPointsOffset(KvPoint *points, uint32_t count, int32_t dx, int32_t dy);
// Rounds to the nearest multiple of the grid size when the grid is on (and
// its size is not 0).
void KvSnapToGrid(int16_t &x_coordinate);
// Shift: zero bits below the lowest set bit (32 for 0); width: the set bits
// from there.
void KvMaskToShiftAndWidth(uint32_t mask, uint32_t &r_shift, uint32_t &r_width);

// The flag that fills the angles outside the arc with the centre (a pie).
constexpr uint32_t kKvRoundRectPie = 0x40;
// The outline of a rectangle with rounded corners (an oval when the radius
// reaches half its size), one point per degree counterclockwise from the
// east, limited to the arc; an arc of 0 or one ending at 360 is the whole
// outline. A new array freed with KvMemoryDeallocate.
bool KvRoundRectPoints(KvPoint *&r_points, uint32_t &r_count, const KvRectangle &rect, uint16_t radius,
                       int32_t start_angle, int32_t arc_angle, uint32_t flags);
// The even-odd test over the edges between consecutive points (the polygon
// is not closed automatically; edges that meet a break point are skipped).
bool KvPointInPolygon(const KvPoint *points, uint32_t count, int32_t x, int32_t y);
// Whether some segment between consecutive points (none meeting a break
// point) lies within the tolerance of the point.
bool KvPointNearPolyline(const KvPoint *points, uint32_t count, int32_t x, int32_t y, uint16_t tolerance);
double KvDistanceToSegmentSquared(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py);

// Points "x,y" one after another; a field that does not read stores the
// break point, and an empty line between points adds one; both make the
// result false. The array is new (none for no points), freed with
// KvMemoryDeallocate; false with no array when memory runs out.
bool KvStringToPoints(KvPoint *&r_points, uint32_t &r_count, KvStringRef text);
// "x,y", each field followed by an optional ","; true when both read.
bool KvStringToPoint(KvPoint &r_point, KvStringRef text);

// Library rectangles to engine ones: x and y clamped to -32768 .. 32767,
// width and height to 0 .. 65535.
KvRectangle KvRectangleFromGIntegerRectangle(const KvGIntegerRectangle &rect);
// The integer bounds of r (floor of the near edges, ceiling of the far
// ones), clamped as above.
KvRectangle KvRectangleFromGRectangle(const KvGRectangle &rect);
// floor of x and y, ceiling of x + width and y + height, clamped as above.
KvRectangle KvRectangleFromGRectangleEnclosing(const KvGRectangle &rect);
// The bounding box of the mapped rectangle, clamped as above.
KvRectangle KvRectangleApplyTransform(const KvRectangle &rect, const KvGAffineTransform &transform);
