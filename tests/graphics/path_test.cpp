/*
 * Checks the path API through the commands and points that iterating a path reports. Tests build a
 * path, walk it with a recording callback into a list of steps, and compare commands exactly and
 * most points within a tolerance. A holder owns one reference per path, while tests of copying
 * manage raw references by hand, so the order of retains and releases there matters. Together they
 * cover mutability, validity, reference ownership, dropped or implied segments, bounds and arc
 * construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/kv_g_path.h"

namespace {

// One callback call, with its points copied out so that they can be examined once the walk is
// over.
struct Step {
    KvGPathCommand command;
    std::vector<KvGPoint> points;
};

// The context is the vector given to KvGPathIterate. Returning true keeps the walk going; false
// would end it and make KvGPathIterate return false.
bool Record(void *context, KvGPathCommand command, const KvGPoint *points, uint32_t count) {
    static_cast<std::vector<Step> *>(context)->push_back(Step{command, std::vector<KvGPoint>(points, points + count)});
    return true;
}

std::vector<Step> Steps(KvGPathRef path) {
    std::vector<Step> steps;
    EXPECT_TRUE(KvGPathIterate(path, Record, &steps));
    return steps;
}

std::vector<KvGPathCommand> Commands(KvGPathRef path) {
    std::vector<KvGPathCommand> commands;
    for (const Step &step : Steps(path))
        commands.push_back(step.command);
    return commands;
}

// Short names let an expected list read like the path itself. A completed walk finishes with E, so
// expected lists include it even for an empty path.
constexpr KvGPathCommand M = kKvGPathCommandMoveTo, L = kKvGPathCommandLineTo, C = kKvGPathCommandCubicTo,
                         Q = kKvGPathCommandQuadraticTo, Z = kKvGPathCommandClose, E = kKvGPathCommandEnd;

// The tolerance applies to x and y separately, not to the distance between the points.
void ExpectNear(KvGPoint actual, KvGPoint expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// A path released at the end of the test.
struct Path {
    KvGPathRef path = nullptr;
    Path() { EXPECT_TRUE(KvGPathCreateMutable(&path)); }
    // Takes over a reference the caller already owns, without retaining it, so the caller must not
    // release it as well.
    explicit Path(KvGPathRef adopted) : path(adopted) {}
    ~Path() { KvGPathRelease(path); }
    operator KvGPathRef() const { return path; }
};

TEST(GraphicsPath, NewPathIsEmptyValidAndMutable) {
    Path path;
    EXPECT_TRUE(KvGPathIsValid(path));
    EXPECT_TRUE(KvGPathIsMutable(path));
    EXPECT_TRUE(KvGPathIsEmpty(path));
    KvGPoint point;
    // An empty path has no current point, so the query fails and the uninitialised point must not
    // be read.
    EXPECT_FALSE(KvGPathGetCurrentPoint(path, &point));
    EXPECT_EQ(Commands(path), std::vector<KvGPathCommand>{E});
}

TEST(GraphicsPath, ImmutablePathsRefuseChanges) {
    Path path;
    KvGPathAddLine(path, KvGPoint{0, 0}, KvGPoint{5, 5});
    KvGPathRef frozen = nullptr;
    // Copying a mutable path yields an immutable one, which the holder on the next line then
    // releases.
    KvGPathCopy(path, &frozen);
    Path frozen_holder(frozen);
    ASSERT_NE(frozen, nullptr);
    EXPECT_FALSE(KvGPathIsMutable(frozen));
    EXPECT_TRUE(KvGPathIsEqualTo(frozen, path));

    // A transform only answers false.
    EXPECT_FALSE(KvGPathTransform(frozen, KvGAffineTransformMakeScale(2, 2)));
    EXPECT_TRUE(KvGPathIsValid(frozen));

    // A segment invalidates, the geometry kept.
    KvGPathLineTo(frozen, KvGPoint{9, 9});
    EXPECT_FALSE(KvGPathIsValid(frozen));
    EXPECT_TRUE(KvGPathIsEqualTo(frozen, path));
    KvGRectangle bounds;
    EXPECT_FALSE(KvGPathGetBoundingBox(frozen, &bounds));
    // Starting from a non-null value shows that copying an invalid path writes null to the output
    // instead of leaving it alone.
    KvGPathRef none = path.path;
    KvGPathCopy(frozen, &none);
    EXPECT_EQ(none, nullptr);

    // An invalid path appended makes the target invalid.
    Path target;
    KvGPathAddPath(target, frozen);
    EXPECT_FALSE(KvGPathIsValid(target));
    KvGPathAddPath(target, nullptr);
    EXPECT_FALSE(KvGPathIsValid(target));
}

TEST(GraphicsPath, CopiesShareFreezeOrCopy) {
    Path path;
    KvGPathAddRectangle(path, KvGRectangle{0, 0, 4, 4});

    KvGPathRef frozen;
    KvGPathCopy(path, &frozen);
    KvGPathRef shared;
    // Copying an immutable path hands back the same object with one more reference, which is why
    // shared gets a release of its own.
    KvGPathCopy(frozen, &shared);
    EXPECT_EQ(shared, frozen);
    KvGPathRelease(shared);

    // An immutable path moves the caller's reference.
    KvGPathRef moved;
    // The reference held by frozen now belongs to moved. Only moved is released, at the end of the
    // test.
    KvGPathCopyAndRelease(frozen, &moved);
    EXPECT_EQ(moved, frozen);

    // A uniquely held mutable path freezes in place.
    KvGPathRef unique;
    ASSERT_TRUE(KvGPathCreateMutable(&unique));
    KvGPathMoveTo(unique, KvGPoint{1, 1});
    KvGPathRef frozen_unique;
    // The object stays the same and only its mutability changes. The call consumes unique's
    // reference, so a single release through frozen_unique is enough.
    KvGPathCopyAndRelease(unique, &frozen_unique);
    EXPECT_EQ(frozen_unique, unique);
    EXPECT_FALSE(KvGPathIsMutable(frozen_unique));
    KvGPathRelease(frozen_unique);

    // A shared mutable path is copied and the caller's reference dropped.
    KvGPathRetain(path);
    KvGPathRef copy;
    KvGPathCopyAndRelease(path, &copy);
    EXPECT_NE(copy, path.path);
    EXPECT_TRUE(KvGPathIsEqualTo(copy, path));
    EXPECT_TRUE(KvGPathIsMutable(path));

    KvGPathRef mutable_copy;
    // This consumes the reference in copy, so only mutable_copy is released afterwards.
    KvGPathMutableCopyAndRelease(copy, &mutable_copy);
    ASSERT_NE(mutable_copy, nullptr);
    EXPECT_TRUE(KvGPathIsMutable(mutable_copy));
    EXPECT_TRUE(KvGPathIsEqualTo(mutable_copy, path));
    KvGPathRelease(mutable_copy);
    KvGPathRelease(moved);
}

TEST(GraphicsPath, SubpathCopies) {
    Path path;
    KvGPathAddLine(path, KvGPoint{0, 0}, KvGPoint{1, 0});
    KvGPathAddRectangle(path, KvGRectangle{10, 10, 2, 2});
    KvGPathAddLine(path, KvGPoint{20, 20}, KvGPoint{21, 20});

    // Sub-paths count from 0 and both ends are included: 0 is the first line, 1 the rectangle, 2
    // the last line. A last index past the end stops at the final sub-path, while a first index
    // past the end or a reversed range gives an empty path, and the call still succeeds.
    struct Case {
        uint32_t first, last;
        std::vector<KvGPathCommand> commands;
    } cases[] = {
        {1, 1, {M, L, L, L, Z, E}},
        {0, 0, {M, L, E}},
        {1, 7, {M, L, L, L, Z, M, L, E}},
        {5, 9, {E}},
        {2, 1, {E}},
    };
    for (const Case &c : cases) {
        KvGPathRef part;
        ASSERT_TRUE(KvGPathMutableCopySubpaths(path, c.first, c.last, &part));
        EXPECT_EQ(Commands(part), c.commands) << c.first << ".." << c.last;
        KvGPathRelease(part);
    }
    KvGPathRef second;
    ASSERT_TRUE(KvGPathMutableCopySubpaths(path, 1, 1, &second));
    EXPECT_EQ(Steps(second)[0].points[0].x, 10);
    // A segment after the copied close starts at that sub-path's start.
    KvGPathLineTo(second, KvGPoint{50, 50});
    // The walk is now M, L, L, L, Z, M, L, E. Step 5 is the implied move back to the rectangle's
    // corner, inserted before the new line.
    std::vector<Step> steps = Steps(second);
    ExpectNear(steps[5].points[0], KvGPoint{10, 10});
    KvGPathRelease(second);
}

TEST(GraphicsPath, IterationReportsWhatIsDrawn) {
    Path rectangle;
    KvGPathAddRectangle(rectangle, KvGRectangle{1, 2, 3, 4});
    std::vector<Step> steps = Steps(rectangle);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(Commands(rectangle), (std::vector<KvGPathCommand>{M, L, L, L, Z, E}));
    // Clockwise on a y-down surface.
    ExpectNear(steps[0].points[0], KvGPoint{1, 2});
    ExpectNear(steps[1].points[0], KvGPoint{4, 2});
    ExpectNear(steps[2].points[0], KvGPoint{4, 6});
    ExpectNear(steps[3].points[0], KvGPoint{1, 6});

    Path path;
    // Several calls here must leave no step. The second move replaces the first, the line of
    // length 0.0001 is under 2^-12 (about 0.00024), the cubic has all its points at the current
    // point, and the final move starts nothing. What remains is M, L, Q, Z, E.
    KvGPathMoveTo(path, KvGPoint{0, 0});
    KvGPathMoveTo(path, KvGPoint{5, 5});
    KvGPathLineTo(path, KvGPoint{5, 5.0001f});  // within 2^-12 of the point
    KvGPathLineTo(path, KvGPoint{6, 5});
    KvGPathQuadraticTo(path, KvGPoint{7, 6}, KvGPoint{8, 5});
    KvGPathCubicTo(path, KvGPoint{8, 5}, KvGPoint{8, 5}, KvGPoint{8, 5});
    KvGPathCloseSubpath(path);
    KvGPathMoveTo(path, KvGPoint{30, 30});
    steps = Steps(path);
    EXPECT_EQ(Commands(path), (std::vector<KvGPathCommand>{M, L, Q, Z, E}));
    ExpectNear(steps[0].points[0], KvGPoint{5, 5});

    // A segment after a close starts again at the sub-path's start.
    Path reopened;
    KvGPathMoveTo(reopened, KvGPoint{2, 2});
    KvGPathLineTo(reopened, KvGPoint{4, 2});
    KvGPathCloseSubpath(reopened);
    KvGPathLineTo(reopened, KvGPoint{2, 9});
    steps = Steps(reopened);
    EXPECT_EQ(Commands(reopened), (std::vector<KvGPathCommand>{M, L, Z, M, L, E}));
    // Step 3 is a move nobody asked for: the close left the pen at (2, 2), so the line to (2, 9)
    // has to begin there.
    ExpectNear(steps[3].points[0], KvGPoint{2, 2});

    // A callback's false stops the walk.
    int calls = 0;
    // The count travels through the context pointer, as the lambda captures nothing. It returns
    // true on the first call and false on the second, so the walk ends after 2 of the rectangle's
    // 6 steps.
    auto stop_at_second = [](void *context, KvGPathCommand, const KvGPoint *, uint32_t) {
        return ++*static_cast<int *>(context) < 2;
    };
    EXPECT_FALSE(KvGPathIterate(rectangle, stop_at_second, &calls));
    EXPECT_EQ(calls, 2);
}

TEST(GraphicsPath, PointsBoundsAndTransform) {
    Path path;
    KvGPathMoveTo(path, KvGPoint{1, 1});
    KvGPathCubicTo(path, KvGPoint{10, -5}, KvGPoint{-3, 4}, KvGPoint{2, 2});
    KvGPoint point;
    ASSERT_TRUE(KvGPathGetCurrentPoint(path, &point));
    ExpectNear(point, KvGPoint{2, 2});
    // For a cubic, the previous point is its second control point, not the point where the curve
    // began.
    ASSERT_TRUE(KvGPathGetPreviousPoint(path, &point));
    ExpectNear(point, KvGPoint{-3, 4});
    KvGRectangle bounds;
    // The box encloses the control points, not just the curve: x runs from -3 to 10 and y from -5
    // to 4, hence 13 by 9.
    ASSERT_TRUE(KvGPathGetBoundingBox(path, &bounds));
    EXPECT_EQ(bounds.x, -3);
    EXPECT_EQ(bounds.y, -5);
    EXPECT_EQ(bounds.width, 13);
    EXPECT_EQ(bounds.height, 9);
    ASSERT_TRUE(KvGPathTransform(path, KvGAffineTransformMakeTranslation(1, 2)));
    ASSERT_TRUE(KvGPathGetCurrentPoint(path, &point));
    ExpectNear(point, KvGPoint{3, 4});

    Path polygon;
    KvGPoint corners[] = {{0, 0}, {4, 0}, {2, 3}};
    // A polygon closes its outline, while the polyline below, built from the same corners, stays
    // open.
    KvGPathAddPolygon(polygon, corners, 3);
    EXPECT_EQ(Commands(polygon), (std::vector<KvGPathCommand>{M, L, L, Z, E}));
    Path polyline;
    KvGPathAddPolyline(polyline, corners, 3);
    EXPECT_EQ(Commands(polyline), (std::vector<KvGPathCommand>{M, L, L, E}));
    // Appending a path to itself must add only the segments it had when the call began, so the
    // three commands appear exactly twice.
    KvGPathAddPath(polyline, polyline);
    EXPECT_EQ(Commands(polyline), (std::vector<KvGPathCommand>{M, L, L, M, L, L, E}));
}

TEST(GraphicsPath, ArcsThatAppendNothing) {
    Path path;
    // Equal start and end angles sweep nothing, so not even a move is added. This holds with a
    // rotation of 30 and with none.
    KvGPathAddArc(path, KvGPoint{10, 10}, KvGSize{5, 5}, 30, 0, 0);
    EXPECT_TRUE(KvGPathIsEmpty(path));
    KvGPathAddArc(path, KvGPoint{10, 10}, KvGSize{5, 5}, 0, 45, 45);
    EXPECT_TRUE(KvGPathIsEmpty(path));
    EXPECT_TRUE(KvGPathIsValid(path));
}

TEST(GraphicsPath, RotatedAndUnrotatedEllipsesAgree) {
    Path plain, rotated;
    KvGPathAddEllipse(plain, KvGPoint{50, 40}, KvGSize{30, 20}, 0);
    // The rotation is not zero, yet it moves points by less than 0.001, so both ellipses must have
    // the same commands and nearly the same box.
    KvGPathAddEllipse(rotated, KvGPoint{50, 40}, KvGSize{30, 20}, 0.001f);
    std::vector<KvGPathCommand> closed_ellipse = {M, C, C, C, C, Z, E};
    EXPECT_EQ(Commands(plain), closed_ellipse);
    EXPECT_EQ(Commands(rotated), closed_ellipse);
    KvGRectangle a, b;
    ASSERT_TRUE(KvGPathGetBoundingBox(plain, &a));
    ASSERT_TRUE(KvGPathGetBoundingBox(rotated, &b));
    EXPECT_NEAR(a.x, b.x, 0.01);
    EXPECT_NEAR(a.y, b.y, 0.01);
    EXPECT_NEAR(a.width, b.width, 0.01);
    EXPECT_NEAR(a.height, b.height, 0.01);
    // The size argument holds radii, so 30 and 20 give a box of 60 by 40.
    EXPECT_NEAR(a.width, 60, 1e-4);
    EXPECT_NEAR(a.height, 40, 1e-4);
    // Clockwise: from the right-hand point down to the bottom.
    std::vector<Step> steps = Steps(plain);
    // The start is (50 + 30, 40). The third point of a cubic step is its end, here (50, 40 + 20)
    // after the first quarter.
    ExpectNear(steps[0].points[0], KvGPoint{80, 40});
    ExpectNear(steps[1].points[2], KvGPoint{50, 60});
}

TEST(GraphicsPath, SectorOfAQuarterEllipse) {
    // A rotation of 360 describes the same shape as 0 through a different input value, so both
    // must give the same steps, allowing for rounding.
    for (float rotation : {0.0f, 360.0f}) {
        Path path;
        KvGPathAddSector(path, KvGPoint{50, 50}, KvGSize{40, 20}, rotation, 0, 90);
        std::vector<Step> steps = Steps(path);
        ASSERT_EQ(steps.size(), 5u) << rotation;
        EXPECT_EQ(steps[0].command, M);
        // The outline starts at the centre, runs straight to the arc's start at (50 + 40, 50),
        // curves to (50, 50 + 20) and closes back to the centre.
        ExpectNear(steps[0].points[0], KvGPoint{50, 50});
        EXPECT_EQ(steps[1].command, L);
        ExpectNear(steps[1].points[0], KvGPoint{90, 50}, 1e-3f);
        EXPECT_EQ(steps[2].command, C);
        ExpectNear(steps[2].points[2], KvGPoint{50, 70}, 1e-3f);
        EXPECT_EQ(steps[3].command, Z);
    }
}

TEST(GraphicsPath, EndpointArcsGrowTooSmallRadii) {
    for (bool sweep : {false, true}) {
        Path path;
        KvGPathMoveTo(path, KvGPoint{0, 0});
        // The end points are 10 apart, so no circle of radius 1 can join them. The radii grow to
        // the smallest that fit, 5, which makes the arc a half circle drawn as two cubics.
        KvGPathEllipticArcToWithFlags(path, KvGSize{1, 1}, 0, false, sweep, KvGPoint{10, 0});
        std::vector<Step> steps = Steps(path);
        ASSERT_EQ(Commands(path), (std::vector<KvGPathCommand>{M, C, C, E})) << sweep;
        // Every point of the half circle is 5 from (5, 0), on the sweep's side
        // (a positive sweep turns clockwise, through negative y).
        ExpectNear(steps[1].points[2], KvGPoint{5, sweep ? -5.0f : 5.0f}, 1e-3f);
        ExpectNear(steps[2].points[2], KvGPoint{10, 0}, 1e-3f);
    }
    Path straight;
    KvGPathMoveTo(straight, KvGPoint{1, 1});
    // One radius of 0 is enough to turn the arc into a straight line to its end point, whatever
    // the flags say.
    KvGPathEllipticArcToWithFlags(straight, KvGSize{0, 4}, 0, true, true, KvGPoint{7, 3});
    std::vector<Step> steps = Steps(straight);
    ASSERT_EQ(Commands(straight), (std::vector<KvGPathCommand>{M, L, E}));
    ExpectNear(steps[1].points[0], KvGPoint{7, 3});

    // Arcing to the current point appends nothing.
    KvGPathEllipticArcToWithFlags(straight, KvGSize{3, 3}, 0, false, false, KvGPoint{7, 3});
    EXPECT_EQ(Commands(straight), (std::vector<KvGPathCommand>{M, L, E}));
}

TEST(GraphicsPath, ArcToRoundsACorner) {
    Path path;
    KvGPathMoveTo(path, KvGPoint{0, 0});
    // At a right angle the curve meets each side one radius from the corner (10, 0), so it runs
    // from (8, 0) to (10, 2). A line then continues to the second point.
    KvGPathArcTo(path, KvGPoint{10, 0}, KvGPoint{10, 10}, 2);
    std::vector<Step> steps = Steps(path);
    ASSERT_EQ(Commands(path), (std::vector<KvGPathCommand>{M, L, C, L, E}));
    ExpectNear(steps[1].points[0], KvGPoint{8, 0});
    // A quarter circle about (8, 2): its handles lie on the tangents.
    ExpectNear(steps[2].points[2], KvGPoint{10, 2});
    EXPECT_NEAR(steps[2].points[0].y, 0, 1e-4);
    EXPECT_NEAR(steps[2].points[1].x, 10, 1e-4);
    ExpectNear(steps[3].points[0], KvGPoint{10, 10});

    // An immutable path stays valid.
    KvGPathRef frozen;
    KvGPathCopy(path, &frozen);
    // ArcTo differs from LineTo here: on an immutable path it does not mark the path invalid.
    KvGPathArcTo(frozen, KvGPoint{0, 10}, KvGPoint{0, 0}, 2);
    EXPECT_TRUE(KvGPathIsValid(frozen));
    KvGPathRelease(frozen);
}

TEST(GraphicsPath, RoundedRectangleRadiiShrinkToFit) {
    Path path;
    // The radii exceed what a 20 by 10 rectangle can hold. The box must still equal the rectangle,
    // so the corners may not bulge outside it.
    KvGPathAddRoundedRectangle(path, KvGRectangle{0, 0, 20, 10}, KvGSize{20, 20});
    KvGRectangle bounds;
    ASSERT_TRUE(KvGPathGetBoundingBox(path, &bounds));
    EXPECT_EQ(bounds.width, 20);
    EXPECT_EQ(bounds.height, 10);
    EXPECT_EQ(Commands(path).back(), E);
    Path square;
    // A radius of 0 in one direction leaves nothing to round, so the plain rectangle's commands
    // are expected, with no curves.
    KvGPathAddRoundedRectangle(square, KvGRectangle{0, 0, 20, 10}, KvGSize{0, 3});
    EXPECT_EQ(Commands(square), (std::vector<KvGPathCommand>{M, L, L, L, Z, E}));
}

} // namespace
