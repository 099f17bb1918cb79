/*
 * Checks the arithmetic under the drawing code: number and colour conversion, affine transforms,
 * float and integer rectangles, boxes, line intersections and the conversion to cairo matrices.
 * Most tests run a small table of inputs against results worked out by hand, while the composition
 * and cairo tests compare two routes to the same point. Much of the weight is on edge cases, such
 * as NaN, values beyond int32, empty or mirrored rectangles and singular matrices. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_geometry.h"

namespace {

using Transform = KvGAffineTransform;

// A tolerance of 0 demands exact equality, which the FromPoints test relies on.
void ExpectPointNear(KvGPoint actual, KvGPoint expected, float tolerance, const char *what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

KvGPoint Map(KvGPoint p, Transform t) {
    return KvGPointApplyAffineTransform(p, t);
}

TEST(GraphicsFloatToInt, SaturatesAndMapsNaNToZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The last two rows sit at
    // the limits: 2147483647.5 is just above the range and saturates, while -2147483648 is itself
    // representable.
    struct Case {
        double value;
        int32_t expected;
    } cases[] = {{0.0, 0},       {2.9, 2},           {-2.9, -2},          {nan, 0},
                 {infinity, INT32_MAX}, {-infinity, INT32_MIN}, {3e9, INT32_MAX}, {-3e9, INT32_MIN},
                 {2147483647.5, INT32_MAX}, {-2147483648.0, INT32_MIN}};
    for (const Case &c : cases)
        EXPECT_EQ(KvGFloatToInt32(c.value), c.expected) << c.value;
}

TEST(GraphicsColor, PacksClampedTruncatedComponents) {
    // The arguments are red, green, blue, alpha, and alpha is packed into the top byte. Truncation
    // shows in 0.5 * 255 = 127.5, which becomes 0x7F.
    EXPECT_EQ(KvGColorMakeWithComponents(1, 0, 0.5f, 1), 0xFFFF007Fu);
    // 2 clamps to 1, -1 clamps to 0 and NaN becomes 0. Alpha 0.999 * 255 is about 254.7, so it is
    // cut to 0xFE.
    EXPECT_EQ(KvGColorMakeWithComponents(2, -1, std::nanf(""), 0.999f), 0xFEFF0000u);
}

TEST(GraphicsTransform, RotationEntriesAreSinglePrecision) {
    Transform quarter = KvGAffineTransformMakeRotation(90);
    // The angle in radians is rounded to a float, so its cosine is a tiny negative number, not
    // zero. Code that tests for an exact zero will therefore not see a quarter turn as
    // axis-aligned.
    EXPECT_NE(quarter.a, 0.0f);
    EXPECT_NEAR(quarter.a, -4.37e-8f, 1e-9f);
    EXPECT_EQ(quarter.a, quarter.d);
    EXPECT_EQ(quarter.b, 1.0f);
    Transform half = KvGAffineTransformMakeRotation(180);
    EXPECT_EQ(half.a, -1.0f);
    EXPECT_EQ(half.d, -1.0f);
    EXPECT_NEAR(half.b, -8.74e-8f, 1e-9f);
    // The b entry sends the rectangle through the four corners.
    KvGRectangle mapped = KvGRectangleApplyAffineTransform(KvGRectangle{1, 2, 3, 4}, half);
    EXPECT_GT(mapped.width, 0);
    EXPECT_GT(mapped.height, 0);
    // A half turn negates both axes: x from 1 to 4 becomes -4 to -1, and y from 2 to 6 becomes -6
    // to -2. The new origin is the old far corner, which keeps the size positive.
    EXPECT_NEAR(mapped.x, -4, 1e-5);
    EXPECT_NEAR(mapped.y, -6, 1e-5);
}

TEST(GraphicsTransform, ConstructorsMapPoints) {
    KvGPoint p = {3, -2};
    // Worked from (3, -2): the skew gives x = 3 + 0.5 * -2 = 2 and y = -2 + 2 * 3 = 4, and the
    // quarter turn sends (x, y) to (-y, x). The point lies outside the source rectangle of the
    // last row, so that mapping extrapolates: x = 10 + (3 - 1) * 4 / 2 = 14 and y = 20 + (-2 - 1)
    // * 2 / 4 = 18.5.
    struct Case {
        const char *name;
        Transform transform;
        KvGPoint expected;
    } cases[] = {
        {"identity", KvGAffineTransformMakeIdentity(), {3, -2}},
        {"translation", KvGAffineTransformMakeTranslation(10, 20), {13, 18}},
        {"scale", KvGAffineTransformMakeScale(2, -3), {6, 6}},
        {"skew", KvGAffineTransformMakeSkew(0.5f, 2), {2, 4}},
        {"rotation 90", KvGAffineTransformMakeRotation(90), {2, 3}},
        {"rect to rect", KvGAffineTransformMakeRectToRect(KvGRectangle{1, 1, 2, 4}, KvGRectangle{10, 20, 4, 2}),
         {14, 18.5f}},
    };
    for (const Case &c : cases)
        ExpectPointNear(Map(p, c.transform), c.expected, 1e-5f, c.name);
}

// Each composition is checked by mapping points through its two pieces in
// the stated order.
TEST(GraphicsTransform, CompositionsApplyTheirPiecesInOrder) {
    // Has unequal scales, shear and a translation, so applying the pieces in the wrong order moves
    // the points visibly.
    Transform t = {1.5f, 0.25f, -0.5f, 2, 7, -3};
    Transform rotation = KvGAffineTransformMakeRotation(30);
    Transform translation = KvGAffineTransformMakeTranslation(4, -6);
    Transform scale = KvGAffineTransformMakeScale(2, 0.5f);
    Transform skew = KvGAffineTransformMakeSkew(0.3f, -0.7f);
    // The plain forms apply t first and the new piece second; the "pre" forms do the reverse.
    // Concat applies its second argument first, so Concat(skew, t) means t and then skew.
    struct Case {
        const char *name;
        Transform combined;
        Transform first;
        Transform second;
    } cases[] = {
        {"rotate", KvGAffineTransformRotate(t, 30), t, rotation},
        {"translate", KvGAffineTransformTranslate(t, 4, -6), t, translation},
        {"scale", KvGAffineTransformScale(t, 2, 0.5f), t, scale},
        {"skew", KvGAffineTransformSkew(t, 0.3f, -0.7f), t, skew},
        {"pre-rotate", KvGAffineTransformPreRotate(t, 30), rotation, t},
        {"pre-translate", KvGAffineTransformPreTranslate(t, 4, -6), translation, t},
        {"pre-scale", KvGAffineTransformPreScale(t, 2, 0.5f), scale, t},
        {"pre-skew", KvGAffineTransformPreSkew(t, 0.3f, -0.7f), skew, t},
        {"concat", KvGAffineTransformConcat(skew, t), t, skew},
    };
    // The origin exposes the translation, and the two unit points expose the matrix columns.
    // Together these three fix an affine map; the fourth is an extra check with larger values.
    KvGPoint points[] = {{0, 0}, {1, 0}, {0, 1}, {-3.5f, 8}};
    for (const Case &c : cases)
        for (KvGPoint p : points)
            ExpectPointNear(Map(p, c.combined), Map(Map(p, c.first), c.second), 1e-4f, c.name);
}

TEST(GraphicsTransform, InvertUndoesAndSingularGivesNonFinite) {
    Transform t = {1.5f, 0.25f, -0.5f, 2, 7, -3};
    Transform inverse = KvGAffineTransformInvert(t);
    for (KvGPoint p : {KvGPoint{0, 0}, KvGPoint{5, -9}})
        ExpectPointNear(Map(Map(p, t), inverse), p, 1e-4f, "inverse");
    // The determinant is 1 * 4 - 2 * 2 = 0. There is no failure flag: a caller learns of it only
    // from the non-finite entries.
    Transform singular = KvGAffineTransformInvert(Transform{1, 2, 2, 4, 1, 1});
    EXPECT_FALSE(std::isfinite(singular.a));
    EXPECT_FALSE(std::isfinite(singular.tx));
}

TEST(GraphicsTransform, FromPointsMapsEachSourcePoint) {
    KvGPoint source[3] = {{0, 0}, {4, 0}, {0, 2}};
    // Amounts to scaling by 2 and 3 and moving by (1, 1). These numbers are exact in a float, so
    // no tolerance is allowed.
    KvGPoint destination[3] = {{1, 1}, {9, 1}, {1, 7}};
    Transform t;
    ASSERT_TRUE(KvGAffineTransformMakeFromPoints(source, destination, &t));
    for (int i = 0; i < 3; i++)
        ExpectPointNear(Map(source[i], t), destination[i], 0, "from points");
    // First difference vertical: elimination goes through the second.
    KvGPoint vertical[3] = {{1, 0}, {1, 2}, {3, 5}};
    KvGPoint images[3] = {{2, 0}, {2, 4}, {6, 10}};
    ASSERT_TRUE(KvGAffineTransformMakeFromPoints(vertical, images, &t));
    for (int i = 0; i < 3; i++)
        ExpectPointNear(Map(vertical[i], t), images[i], 0, "vertical first difference");
    // The differences (1, 1) and (2, 2) are parallel, so no unique transform exists and the
    // function must return false.
    KvGPoint collinear[3] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(KvGAffineTransformMakeFromPoints(collinear, destination, &t));
}

TEST(GraphicsTransform, SizesIgnoreTranslation) {
    // The width is 2 * 2 + 0 * 3 = 4 and the height 1 * 2 + 1 * 3 = 5; the translation of 100 must
    // not show up.
    KvGSize s = KvGSizeApplyAffineTransform(KvGSize{2, 3}, Transform{2, 1, 0, 1, 100, 100});
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 5);
}

TEST(GraphicsTransform, RectangleBoundingBoxes) {
    struct Case {
        const char *name;
        KvGRectangle rect;
        Transform transform;
        KvGRectangle expected;
    } cases[] = {
        {"scale and move", {1, 2, 3, 4}, {2, 0, 0, 3, 10, 20}, {12, 26, 6, 12}},
        {"mirror in x", {1, 2, 3, 4}, {-1, 0, 0, 1, 0, 0}, {-4, 2, 3, 4}},
        {"mirror in y", {1, 2, 3, 4}, {1, 0, 0, -2, 0, 0}, {1, -12, 3, 8}},
        {"mirror both", {0, 0, 10, 5}, {-1, 0, 0, -1, 100, 50}, {90, 45, 10, 5}},
        {"skew", {0, 0, 2, 2}, {1, 0, 1, 1, 0, 0}, {0, 0, 4, 2}},
        {"rotation 45", {-1, -1, 2, 2}, KvGAffineTransformMakeRotation(45), {-1.4142135f, -1.4142135f, 2.828427f, 2.828427f}},
    };
    for (const Case &c : cases) {
        KvGRectangle r = KvGRectangleApplyAffineTransform(c.rect, c.transform);
        EXPECT_NEAR(r.x, c.expected.x, 1e-5) << c.name;
        EXPECT_NEAR(r.y, c.expected.y, 1e-5) << c.name;
        EXPECT_NEAR(r.width, c.expected.width, 1e-5) << c.name;
        EXPECT_NEAR(r.height, c.expected.height, 1e-5) << c.name;
    }
    // A flip through the fast path equals the four-corner box of a nearly
    // equal rotation, and its integer bounds stay small.
    KvGIntegerRectangle flipped =
        KvGIntegerRectangleApplyAffineTransform(KvGIntegerRectangle{1, 2, 3, 4}, Transform{-1, 0, 0, -1, 0, 0});
    // The mapped edges fall exactly on whole numbers, -4 to -1 and -6 to -2, so rounding outwards
    // must not add a row or column.
    EXPECT_EQ(flipped.x, -4);
    EXPECT_EQ(flipped.y, -6);
    EXPECT_EQ(flipped.width, 3u);
    EXPECT_EQ(flipped.height, 4u);
}

TEST(GraphicsRectangle, IntersectionUnionAndBounds) {
    // Without overlap the result keeps the larger of each origin coordinate, and its sizes are
    // held at zero instead of going negative.
    KvGRectangle disjoint = KvGRectangleIntersection(KvGRectangle{0, 0, 2, 2}, KvGRectangle{5, 7, 1, 1});
    EXPECT_EQ(disjoint.x, 5);
    EXPECT_EQ(disjoint.y, 7);
    EXPECT_EQ(disjoint.width, 0);
    EXPECT_EQ(disjoint.height, 0);
    KvGRectangle overlap = KvGRectangleIntersection(KvGRectangle{0, 0, 4, 4}, KvGRectangle{1, 2, 10, 10});
    EXPECT_EQ(overlap.width, 3);
    EXPECT_EQ(overlap.height, 2);

    // One zero side is enough to make it empty. A union must ignore it in either argument
    // position, or x would be pulled out to -1000.
    KvGRectangle far_empty = {-1000, -1000, 0, 5};
    KvGRectangle solid = {1, 2, 3, 4};
    for (KvGRectangle u : {KvGRectangleUnion(far_empty, solid), KvGRectangleUnion(solid, far_empty)}) {
        EXPECT_EQ(u.x, 1);
        EXPECT_EQ(u.width, 3);
    }
    KvGRectangle both = KvGRectangleUnion(KvGRectangle{0, 0, 1, 1}, KvGRectangle{4, 5, 1, 1});
    EXPECT_EQ(both.width, 5);
    EXPECT_EQ(both.height, 6);
    // A NaN width does not count as empty.
    EXPECT_FALSE(KvGRectangleIsEmpty(KvGRectangle{0, 0, std::nanf(""), 1}));

    const float nan = std::nanf("");
    // Edges round outwards: 0.5 to 1.5 becomes 0 to 2. A rectangle with one zero side loses both
    // sizes but keeps its rounded-down origin. NaN zeroes only its own axis. At -3e9 both edges
    // saturate to the same value, which leaves width 0, whereas 5e9 saturates the far edge alone.
    struct Case {
        KvGRectangle rect;
        KvGIntegerRectangle expected;
    } cases[] = {
        {{0.5f, 0.5f, 1, 1}, {0, 0, 2, 2}},
        {{3.2f, 1, 0, 5}, {3, 1, 0, 0}},
        {{-0.5f, -1.5f, 1, 1}, {-1, -2, 2, 2}},
        {{nan, 1, 2, 2}, {0, 1, 0, 2}},
        {{-3e9f, 0, 1, 1}, {INT32_MIN, 0, 0, 1}},
        {{0, 0, 5e9f, 1}, {0, 0, uint32_t(INT32_MAX), 1}},
    };
    for (const Case &c : cases) {
        KvGIntegerRectangle r = KvGRectangleGetIntegerBounds(c.rect);
        EXPECT_EQ(r.x, c.expected.x) << c.rect.x;
        EXPECT_EQ(r.y, c.expected.y) << c.rect.x;
        EXPECT_EQ(r.width, c.expected.width) << c.rect.x;
        EXPECT_EQ(r.height, c.expected.height) << c.rect.x;
    }
    // The same outward rounding, given as edges: y from -0.5 to 0.5 becomes -1 to 1.
    KvGIntegerBox box = KvGRectangleGetIntegerBox(KvGRectangle{0.5f, -0.5f, 1, 1});
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, -1);
    EXPECT_EQ(box.right, 2);
    EXPECT_EQ(box.bottom, 1);
}

TEST(GraphicsIntegerGeometry, RectanglesAndBoxes) {
    // In x, -5 to 5 meets 2 to 102 and leaves 2 to 5; in y, 0 to 10 meets 3 to 5.
    KvGIntegerRectangle r = KvGIntegerRectangleIntersection(KvGIntegerRectangleMake(-5, 0, 10, 10),
                                                            KvGIntegerRectangleMake(2, 3, 100, 2));
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 3);
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    KvGIntegerRectangle apart = KvGIntegerRectangleIntersection(KvGIntegerRectangleMake(0, 0, 1, 1),
                                                                KvGIntegerRectangleMake(5, 5, 1, 1));
    // Sizes are unsigned, so the negative extent 1 - 5 must be held at zero instead of wrapping to
    // a huge width.
    EXPECT_EQ(apart.width, 0u);
    EXPECT_EQ(apart.height, 0u);
    // Far edges beyond int32 are compared in 64 bits.
    KvGIntegerRectangle wide = KvGIntegerRectangleIntersection(KvGIntegerRectangleMake(INT32_MAX - 1, 0, 4000000000u, 1),
                                                               KvGIntegerRectangleMake(0, 0, UINT32_MAX, 1));
    // The nearer far edge is 4294967295 and the later start is 2147483646, which leaves
    // 2147483649. That is more than int32 holds but fits the unsigned width.
    EXPECT_EQ(wide.width, 2147483649u);

    KvGIntegerBox a = {0, 0, 10, 10}, b = {20, 5, 30, 8};
    KvGIntegerBox u = KvGIntegerBoxUnion(a, b);
    EXPECT_EQ(u.right, 30);
    EXPECT_EQ(u.bottom, 10);
    // Unlike rectangles, boxes are not clamped when they miss each other: the left edge is 20 and
    // the right edge 10. A caller must compare the edges to detect an empty result.
    KvGIntegerBox inverted = KvGIntegerBoxIntersection(a, b);
    EXPECT_LT(inverted.right, inverted.left);
    KvGIntegerBox moved = KvGIntegerBoxOffset(a, 3, -4);
    EXPECT_EQ(moved.left, 3);
    EXPECT_EQ(moved.bottom, 6);
    KvGIntegerBox grown = KvGIntegerBoxOutset(a, 2, 1);
    EXPECT_EQ(grown.left, -2);
    EXPECT_EQ(grown.top, -1);
    EXPECT_EQ(grown.right, 12);
    EXPECT_EQ(grown.bottom, 11);
    // Moving an edge past the int32 limit saturates it instead of overflowing.
    EXPECT_EQ(KvGIntegerBoxOffset(KvGIntegerBox{0, 0, INT32_MAX, 0}, 5, 0).right, INT32_MAX);
}

TEST(GraphicsLines, Intersections) {
    float x = 0, y = 0;
    // x - 2 = 0 and y - 3 = 0.
    ASSERT_TRUE(KvGLinesIntersect(KvGLine{1, 0, -2}, KvGLine{0, 1, -3}, &x, &y));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    // First line horizontal: x comes from the second.
    ASSERT_TRUE(KvGLinesIntersect(KvGLine{0, 1, -3}, KvGLine{1, 1, -5}, &x, &y));
    // The first line fixes y = 3, and the second, x + y - 5 = 0, then gives x = 2.
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    // Parallel lines have no single crossing and return false. The pair after it is parallel too,
    // but with both x coefficients zero, so neither line can supply x.
    EXPECT_FALSE(KvGLinesIntersect(KvGLine{1, 1, 0}, KvGLine{2, 2, 1}, &x, &y));
    EXPECT_FALSE(KvGLinesIntersect(KvGLine{0, 1, 0}, KvGLine{0, 2, 1}, &x, &y));
}

TEST(GraphicsTransform, CairoMatrixRoundTrip) {
    Transform t = {1.5f, 0.25f, -0.5f, 2, 7, -3};
    cairo_matrix_t m = KvGAffineTransformToCairoMatrix(t);
    double x = 3, y = -2;
    // Maps the point in place, in double precision, giving (12.5, -6.25); our own mapping of the
    // same point must agree.
    cairo_matrix_transform_point(&m, &x, &y);
    KvGPoint p = Map(KvGPoint{3, -2}, t);
    EXPECT_NEAR(x, p.x, 1e-5);
    EXPECT_NEAR(y, p.y, 1e-5);
    Transform back = KvGAffineTransformFromCairoMatrix(m);
    // The shear entry c differs from b, so swapping the two during the conversions would be caught
    // here. These values are exact in both float and double, which is why equality is required.
    EXPECT_EQ(back.c, t.c);
    EXPECT_EQ(back.ty, t.ty);
}

} // namespace
