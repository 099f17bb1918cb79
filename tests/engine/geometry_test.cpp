/*
 * Checks the integer geometry helpers (rectangles, polygon outlines, hit tests, grid snapping, bit
 * masks and parsing of point lists) against numbers worked out by hand. Comparison and printing
 * operators come first so that the assertions can take whole rectangles and points. Outline and
 * ParsePoints then wrap the two calls that hand back an allocated array, copying it into a vector
 * and freeing it. Several polylines can share one array, separated by the marker point kBreak,
 * which the offset, polygon, distance and parsing cases all rely on. Grid snapping reads global
 * settings, so its case runs in a fixture that puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

// In the records' own namespace, where the test macros look for them.
static bool operator==(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Used by the failure messages; without it the test library would fall back to dumping the
// record's bytes.
static std::ostream &operator<<(std::ostream &stream, const KvRectangle &r) {
    return stream << "{" << r.x << "," << r.y << "," << r.width << "," << r.height << "}";
}

static bool operator==(const KvPoint &a, const KvPoint &b) {
    return a.x == b.x && a.y == b.y;
}

static std::ostream &operator<<(std::ostream &stream, const KvPoint &p) {
    return stream << "(" << p.x << "," << p.y << ")";
}

namespace {

KvRectangle Rect(int16_t x, int16_t y, uint16_t width, uint16_t height) {
    return KvRectangle{x, y, width, height};
}

// Both coordinates hold the lowest 16-bit value, so this position cannot serve as an ordinary
// point.
constexpr KvPoint kBreak = {-32768, -32768};

// The callee allocates the array and the caller frees it, so the points are copied before the
// release. Starting from null and 0 keeps the copy well defined, as an empty range, if the call
// fails without setting them.
std::vector<KvPoint> Outline(const KvRectangle &rect, uint16_t radius, int32_t start, int32_t arc, uint32_t flags) {
    KvPoint *points = nullptr;
    uint32_t count = 0;
    // The function returns a value, so the fatal ASSERT form cannot be used here; a failure is
    // recorded and the run goes on.
    EXPECT_TRUE(KvRoundRectPoints(points, count, rect, radius, start, arc, flags));
    std::vector<KvPoint> result(points, points + count);
    KvMemoryDeallocate(points);
    return result;
}

struct ParsedPoints {
    bool complete;
    std::vector<KvPoint> points;
};

// An incomplete parse is a result here, not a failure: the flag and the points found so far are
// returned together.
ParsedPoints ParsePoints(const char *text) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
    KvPoint *points = nullptr;
    uint32_t count = 0;
    bool complete = KvStringToPoints(points, count, string);
    ParsedPoints parsed{complete, std::vector<KvPoint>(points, points + count)};
    KvMemoryDeallocate(points);
    return parsed;
}

// Grid settings restored after each test.
class GridTest : public testing::Test {
protected:
    void SetUp() override {
        m_grid = g_grid;
        m_size = g_gridSize;
    }
    // Runs after a failed assertion as well, so a broken grid case cannot leave its settings to
    // later tests.
    void TearDown() override {
        g_grid = m_grid;
        g_gridSize = m_size;
    }

private:
    bool m_grid = false;
    uint16_t m_size = 0;
};

} // namespace

// The right and bottom edges are exclusive: width 10 from 0 covers 0 to 9. For rectangles the
// first argument is the inner one: 2 + 8 = 10 still fits, 2 + 9 = 11 does not.
TEST(Geometry, Containment) {
    KvRectangle square = Rect(0, 0, 10, 10);
    EXPECT_FALSE(KvRectangleContainsPoint(square, 10, 5));
    EXPECT_TRUE(KvRectangleContainsPoint(square, 9, 9));
    EXPECT_TRUE(KvRectangleContainsPoint(square, 0, 0));
    EXPECT_FALSE(KvRectangleContainsPoint(square, -1, 0));
    EXPECT_TRUE(KvRectangleContainsRect(Rect(2, 2, 8, 8), square));
    EXPECT_FALSE(KvRectangleContainsRect(Rect(2, 2, 9, 8), square));
}

TEST(Geometry, IntersectionAndUnion) {
    // Without overlap the result has no size and sits at the larger of the two origins.
    EXPECT_EQ(KvRectangleIntersect(Rect(0, 0, 10, 10), Rect(20, 20, 5, 5)), Rect(20, 20, 0, 0));
    // An empty input comes back as it is: clipping would have cut the height from 7 to 6, since 10
    // - 4 = 6.
    EXPECT_EQ(KvRectangleIntersect(Rect(3, 4, 0, 7), Rect(0, 0, 10, 10)), Rect(3, 4, 0, 7));
    EXPECT_EQ(KvRectangleIntersect(Rect(0, 0, 10, 10), Rect(1, 1, 5, 0)), Rect(1, 1, 5, 0));
    // Columns 5 to 10 and rows 0 to 5 are common to both.
    EXPECT_EQ(KvRectangleIntersect(Rect(0, 0, 10, 10), Rect(5, -5, 10, 10)), Rect(5, 0, 5, 5));

    // A rectangle with either dimension 0 adds nothing to a union, so its position does not
    // stretch the result; below, 9,9 with width 0 is ignored despite its height.
    EXPECT_EQ(KvRectangleUnion(Rect(0, 0, 0, 0), Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(KvRectangleUnion(Rect(1, 2, 3, 4), Rect(9, 9, 0, 5)), Rect(1, 2, 3, 4));
    // Spans x from 0 to 25 and y from -5 to 10, hence height 15. In the clamping case below, the
    // right edge 35000 less -32000 would be 67000, above the 65535 a width can hold.
    EXPECT_EQ(KvRectangleUnion(Rect(0, 0, 10, 10), Rect(20, -5, 5, 5)), Rect(0, -5, 25, 15));
    // Beyond the 16-bit fields the width clamps instead of wrapping.
    EXPECT_EQ(KvRectangleUnion(Rect(-32000, 0, 10, 10), Rect(32000, 0, 3000, 10)), Rect(-32000, 0, 65535, 10));

    // A rectangle of width or height 0 is treated as a line and can touch, unlike in the
    // intersection. Two full rectangles that merely share an edge, such as 0 to 5 and 5 to 10, do
    // not.
    EXPECT_TRUE(KvRectangleTouches(Rect(10, 0, 0, 10), Rect(10, 0, 10, 10)));
    EXPECT_TRUE(KvRectangleTouches(Rect(5, 5, 10, 0), Rect(0, 5, 10, 10)));
    EXPECT_FALSE(KvRectangleTouches(Rect(30, 0, 0, 10), Rect(10, 0, 10, 10)));
    EXPECT_TRUE(KvRectangleTouches(Rect(0, 0, 5, 5), Rect(4, 4, 5, 5)));
    EXPECT_FALSE(KvRectangleTouches(Rect(0, 0, 5, 5), Rect(5, 0, 5, 5)));
}

TEST(Geometry, ClippingConstrainingAndCentring) {
    // Columns -5 to 5 are cut to 0 to 5, and rows 2 to 22 to 2 to 10, which leaves height 8.
    EXPECT_EQ(KvRectangleClipTo(Rect(-5, 2, 10, 20), 0, 0, 100, 10), Rect(0, 2, 5, 8));
    // Wholly past the right edge, the rectangle keeps its x and loses its width; past the left and
    // top edges, it moves to the bounds' origin.
    EXPECT_EQ(KvRectangleClipTo(Rect(200, 2, 10, 5), 0, 0, 100, 10), Rect(200, 2, 0, 5));
    EXPECT_EQ(KvRectangleClipTo(Rect(-50, -50, 10, 10), 0, 0, 100, 10), Rect(0, 0, 0, 0));

    // Constraining moves and does not resize: 95 + 10 passes 100, so x becomes 90. When the width
    // exceeds the bounds, as 200 does next, the left edge wins.
    EXPECT_EQ(KvRectangleConstrainTo(Rect(95, -3, 10, 10), 0, 0, 100, 100), Rect(90, 0, 10, 10));
    EXPECT_EQ(KvRectangleConstrainTo(Rect(5, 5, 200, 10), 0, 0, 100, 100), Rect(0, 5, 200, 10));

    // (100 - 10) / 2 is 45; (50 - 11) / 2 is 19.5 and goes down to 19. Below, -3 shifted right by
    // one gives -2, where a division would give -1.
    EXPECT_EQ(KvRectangleCenteredIn(Rect(0, 0, 100, 50), Rect(0, 0, 10, 11)), Rect(45, 19, 10, 11));
    // A larger size goes left and up, halved with an arithmetic shift.
    EXPECT_EQ(KvRectangleCenteredIn(Rect(0, 0, 10, 10), Rect(0, 0, 13, 13)), Rect(-2, -2, 13, 13));
}

TEST(Geometry, InsetOffsetScaleAndCorners) {
    // Width 5 less 3 on each side would be -1 and stops at 0; in an unsigned field it would wrap
    // to a huge value. A negative inset grows the rectangle.
    EXPECT_EQ(KvRectangleInset(Rect(0, 0, 5, 20), 3), Rect(3, 3, 0, 14));
    EXPECT_EQ(KvRectangleInset(Rect(10, 10, 5, 5), -2), Rect(8, 8, 9, 9));
    EXPECT_EQ(KvRectangleOffset(Rect(1, 2, 3, 4), 10, -20), Rect(11, -18, 3, 4));
    EXPECT_EQ(KvRectangleOffset(Rect(32000, 0, 3, 4), 1000, 0), Rect(32767, 0, 3, 4));
    EXPECT_EQ(KvRectangleScale(Rect(2, -4, 6, 8), 3), Rect(6, -12, 18, 24));
    // A negative factor divides, here by 2, cutting towards zero: 7 gives 3, -7 gives -3 and 9
    // gives 4.
    EXPECT_EQ(KvRectangleScale(Rect(7, -7, 9, 4), -2), Rect(3, -3, 4, 2));
    EXPECT_EQ(KvRectangleScale(Rect(20000, 0, 40000, 1), 2), Rect(32767, 0, 65535, 2));
    // Both corners belong to the rectangle, in whichever order they come: 2 to 10 is 9 columns, 5
    // to 8 is 4 rows. One point gives a 1 by 1 rectangle.
    EXPECT_EQ(KvRectangleFromPoints(10, 5, 2, 8), Rect(2, 5, 9, 4));
    EXPECT_EQ(KvRectangleFromPoints(3, 3, 3, 3), Rect(3, 3, 1, 1));

    KvRectangle32 wide;
    KvRectangle32Set(wide, -70000, 1, 2, 100000);
    EXPECT_EQ(wide.x, -70000);
    EXPECT_EQ(wide.height, 100000);
    KvRectangle rect;
    KvRectangleSet(rect, -1, 2, 3, 4);
    EXPECT_EQ(rect, Rect(-1, 2, 3, 4));
}

// The result is a single rectangle, so something is cut off only where both have the same columns
// or the same rows. The last pair overlaps in rows 5 to 10, but no one rectangle could describe
// the rest, and the first comes back whole.
TEST(Geometry, Subtract) {
    // Same columns: the part above or below the band.
    EXPECT_EQ(KvRectangleSubtract(Rect(0, 0, 10, 100), Rect(0, 60, 10, 40)), Rect(0, 0, 10, 60));
    EXPECT_EQ(KvRectangleSubtract(Rect(0, 0, 10, 100), Rect(0, 0, 10, 30)), Rect(0, 30, 10, 70));
    // Same rows: likewise horizontally.
    EXPECT_EQ(KvRectangleSubtract(Rect(0, 0, 100, 10), Rect(70, 0, 30, 10)), Rect(0, 0, 70, 10));
    // The part to remove begins outside, at -10, and ends at 20, so 80 columns remain from there.
    EXPECT_EQ(KvRectangleSubtract(Rect(0, 0, 100, 10), Rect(-10, 0, 30, 10)), Rect(20, 0, 80, 10));
    // Nothing shared: unchanged.
    EXPECT_EQ(KvRectangleSubtract(Rect(0, 0, 100, 10), Rect(5, 5, 30, 10)), Rect(0, 0, 100, 10));
}

// A shifted break would no longer equal the marker and would join two polylines, so it stays put.
// Ordinary coordinates clamp: 32760 + 10 stops at 32767.
TEST(Geometry, PointsOffsetSkipsBreaks) {
    KvPoint points[] = {{1, 2}, kBreak, {32760, -5}};
    KvPointsOffset(points, 3, 10, 1);
    EXPECT_EQ(points[0], (KvPoint{11, 3}));
    EXPECT_EQ(points[1], kBreak);
    EXPECT_EQ(points[2], (KvPoint{32767, -4}));
}

TEST_F(GridTest, SnapToGrid) {
    g_grid = true;
    g_gridSize = 8;
    struct Case {
        int16_t in;
        int16_t out;
    };
    // The results follow (value + 4) / 8 * 8 with the division cut towards zero: 4 gives 8, while
    // -5 gives -1 / 8 and so 0. The value 32767 would round to 32768 and is held at 32767.
    const Case cases[] = {{3, 0}, {4, 8}, {-5, 0}, {12, 16}, {-12, -8}, {32767, 32767}};
    for (const Case &c : cases) {
        int16_t value = c.in;
        KvSnapToGrid(value);
        EXPECT_EQ(value, c.out) << c.in;
    }

    // No grid, or a grid of size 0, leaves the coordinate alone.
    int16_t value = 3;
    g_gridSize = 0;
    KvSnapToGrid(value);
    EXPECT_EQ(value, 3);
    g_gridSize = 8;
    g_grid = false;
    KvSnapToGrid(value);
    EXPECT_EQ(value, 3);
}

// The shift is the position of the lowest set bit, the width the run of ones from there.
// 0x00F0F000 gives 12 and 4, its upper run being ignored; an empty mask gives 32 and 0.
TEST(Geometry, MaskToShiftAndWidth) {
    struct Case {
        uint32_t mask;
        uint32_t shift;
        uint32_t width;
    };
    const Case cases[] = {{65280, 8, 8}, {0, 32, 0}, {0xFFFFFFFF, 0, 32}, {0x80000000, 31, 1},
                          {0x00F0F000, 12, 4}, {0xFF000000, 24, 8}};
    for (const Case &c : cases) {
        // No case expects 99, so an output left unwritten shows up.
        uint32_t shift = 99, width = 99;
        KvMaskToShiftAndWidth(c.mask, shift, width);
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(width, c.width) << std::hex << c.mask;
    }
}

TEST(Geometry, RoundRectCircle) {
    // An 11 by 11 rectangle covers 0 to 10, centre 5,5. The radius 100 is limited to what fits,
    // giving a circle, and arc 0 stands for the whole outline.
    std::vector<KvPoint> circle = Outline(Rect(0, 0, 11, 11), 100, 0, 0, 0);
    ASSERT_FALSE(circle.empty());
    EXPECT_EQ(circle.front(), (KvPoint{10, 5}));
    for (size_t index = 1; index < circle.size(); index++)
        EXPECT_FALSE(circle[index] == circle[index - 1]) << index;
    // Rounding to whole coordinates moves a point off the ideal circle, hence the tolerance of 1.
    for (const KvPoint &point : circle) {
        double distance = std::hypot(point.x - 5.0, point.y - 5.0);
        EXPECT_NEAR(distance, 5.0, 1.0) << point;
    }
    // The four compass points are on the outline, the top reached before the west.
    auto index_of = [&](KvPoint point) {
        for (size_t index = 0; index < circle.size(); index++)
            if (circle[index] == point)
                return int(index);
        return -1;
    };
    EXPECT_GE(index_of(KvPoint{5, 0}), 0);
    // With y growing downwards the outline runs east, north, west, south, which is anticlockwise
    // on screen.
    EXPECT_GT(index_of(KvPoint{0, 5}), index_of(KvPoint{5, 0}));
    EXPECT_GT(index_of(KvPoint{5, 10}), index_of(KvPoint{0, 5}));

    // An arc ending exactly at 360 is the whole outline too.
    EXPECT_EQ(Outline(Rect(0, 0, 11, 11), 100, 90, 270, 0), circle);
}

TEST(Geometry, RoundRectArcsAndPies) {
    std::vector<KvPoint> pie = Outline(Rect(0, 0, 11, 11), 100, 0, 90, kKvRoundRectPie);
    ASSERT_FALSE(pie.empty());
    EXPECT_EQ(pie.front(), (KvPoint{10, 5}));
    // The pie flag closes the quarter through the centre, its last point. The loop below stops
    // before it, and without the flag the outline has exactly one point fewer.
    EXPECT_EQ(pie.back(), (KvPoint{5, 5}));
    for (size_t index = 0; index + 1 < pie.size(); index++) {
        EXPECT_GE(pie[index].x, 5) << index;
        EXPECT_LE(pie[index].y, 5) << index;
    }

    // Without the pie flag the points outside the arc are left out.
    std::vector<KvPoint> arc = Outline(Rect(0, 0, 11, 11), 100, 0, 90, 0);
    EXPECT_EQ(arc.size() + 1, pie.size());

    // An arc that passes 360 wraps round through the east.
    std::vector<KvPoint> wrapped = Outline(Rect(0, 0, 11, 11), 100, 300, 120, 0);
    // 300 + 120 = 420 ends at 60 degrees, so the arc runs from 300 through 0 to 60 and stays right
    // of the centre.
    ASSERT_FALSE(wrapped.empty());
    for (const KvPoint &point : wrapped)
        EXPECT_GE(point.x, 5) << point;

    // A plain rectangle (radius 0) keeps its four corners.
    std::vector<KvPoint> corners = Outline(Rect(2, 3, 5, 4), 0, 0, 0, 0);
    // The last column is 2 + 5 - 1 = 6 and the last row 3 + 4 - 1 = 6; the order is that of the
    // circle, from the upper right.
    EXPECT_EQ(corners, (std::vector<KvPoint>{{6, 3}, {2, 3}, {2, 6}, {6, 6}}));

    // An empty rectangle does not reach outside itself.
    for (const KvPoint &point : Outline(Rect(4, 4, 0, 0), 10, 0, 0, 0)) {
        // With width 0 the last column is 4 + 0 - 1 = 3, so 3 is allowed as well as 4.
        EXPECT_GE(point.x, 3);
        EXPECT_LE(point.x, 4);
    }
}

TEST(Geometry, PointInPolygon) {
    // The polygon closes by repeating its first point. Given a single point, further down, there
    // is no edge and nothing is inside.
    const KvPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_TRUE(KvPointInPolygon(square, 5, 5, 5));
    EXPECT_FALSE(KvPointInPolygon(square, 5, 15, 5));
    EXPECT_FALSE(KvPointInPolygon(square, 5, 5, -1));
    EXPECT_FALSE(KvPointInPolygon(square, 1, 5, 5));

    // Large coordinates: the crossing of the long edge would overflow 32 bits.
    const KvPoint triangle[] = {{32000, -32700}, {-32000, 32700}, {32000, 32700}, {32000, -32700}};
    // On row 32000 the long edge is crossed near x = -31315, so 0 is inside and -32500 outside.
    // The product on the way, 64000 x 64700, is about 4.1 billion.
    EXPECT_TRUE(KvPointInPolygon(triangle, 4, 0, 32000));
    EXPECT_FALSE(KvPointInPolygon(triangle, 4, -32500, 32000));

    // Two squares separated by a break: the edges to the break do not count.
    const KvPoint two[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, kBreak,
                           {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}};
    EXPECT_TRUE(KvPointInPolygon(two, 11, 5, 5));
    EXPECT_TRUE(KvPointInPolygon(two, 11, 25, 5));
    EXPECT_FALSE(KvPointInPolygon(two, 11, 15, 5));
    // An edge from the break to 20,0 would cross this row near x = -19992, just right of the
    // point, and could make it count as inside.
    EXPECT_FALSE(KvPointInPolygon(two, 11, -20000, -20000));
}

// Beyond an end of the segment the distance is taken to that end, 3 and 4 giving 25, and a segment
// of no length counts as a point. In the truncation case, 1,1 projects to 1.2,0.4, which becomes
// 1,0 at distance 1.
TEST(Geometry, NearPolylineAndSegmentDistance) {
    EXPECT_DOUBLE_EQ(KvDistanceToSegmentSquared(0, 0, 10, 0, 5, 3), 9.0);
    EXPECT_DOUBLE_EQ(KvDistanceToSegmentSquared(0, 0, 10, 0, -3, 4), 25.0);
    EXPECT_DOUBLE_EQ(KvDistanceToSegmentSquared(0, 0, 10, 0, 13, 4), 25.0);
    EXPECT_DOUBLE_EQ(KvDistanceToSegmentSquared(2, 2, 2, 2, 5, 6), 25.0);
    // The projection is truncated to whole coordinates.
    EXPECT_DOUBLE_EQ(KvDistanceToSegmentSquared(0, 0, 3, 1, 1, 1), 1.0);

    const KvPoint line[] = {{0, 0}, {100, 0}, kBreak, {0, 50}, {100, 50}};
    // Tolerance 4: squared distance below 2 x 2 + 16 = 20.
    EXPECT_TRUE(KvPointNearPolyline(line, 5, 50, 4, 4));
    EXPECT_FALSE(KvPointNearPolyline(line, 5, 50, 5, 4));
    EXPECT_TRUE(KvPointNearPolyline(line, 5, 50, 5, 10));
    // Three below the second polyline, squared distance 9: the search carries on after the break.
    EXPECT_TRUE(KvPointNearPolyline(line, 5, 50, 47, 4));
    // Nothing joins the polylines across the break.
    EXPECT_FALSE(KvPointNearPolyline(line, 5, 50, 25, 4));
}

TEST(Geometry, StringToPoints) {
    struct Case {
        const char *text;
        bool complete;
        std::vector<KvPoint> points;
    };
    // Commas and line ends both separate coordinates. A bad or empty line leaves a break in its
    // place, clears the flag and does not stop the parse. Fractions round, 2.5 to 3, and an empty
    // text is complete with no points.
    const Case cases[] = {
        {"1,2\n3,4", true, {{1, 2}, {3, 4}}},
        {"1,2\n\n3,4", false, {{1, 2}, kBreak, {3, 4}}},
        {"1,2,3,4", true, {{1, 2}, {3, 4}}},
        {" 10 , 20 \n-5,2.5", true, {{10, 20}, {-5, 3}}},
        {"1,a\n3,4", false, {kBreak, {3, 4}}},
        {"1,2\n-", false, {{1, 2}, kBreak}},
        {"", true, {}},
    };
    for (const Case &c : cases) {
        ParsedPoints parsed = ParsePoints(c.text);
        EXPECT_EQ(parsed.complete, c.complete) << c.text;
        EXPECT_EQ(parsed.points, c.points) << c.text;
    }

    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("7,-8", text.OutRef()));
    KvPoint point{};
    // Both coordinates must be there; the lone "7" further down is refused.
    EXPECT_TRUE(KvStringToPoint(point, text));
    EXPECT_EQ(point, (KvPoint{7, -8}));
    ASSERT_TRUE(KvStringCreateWithCString("7", text.OutRef()));
    EXPECT_FALSE(KvStringToPoint(point, text));
}
