/*
 * Checks integer regions by painting them: the rectangles a region reports are drawn into a small
 * grid of booleans, and the grid is compared with one built by applying the same operation cell by
 * cell. While painting, each rectangle is also checked for order and overlap, so a region that
 * covers the right pixels with badly arranged rectangles still fails. Cases beyond the grid, such
 * as coordinates at the 32-bit limits and a 3000-pixel strip, are judged by bounds and rectangle
 * counts instead. The random cases come from a fixed seed and repeat from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "graphics/kv_g_region.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Pixels -25 .. 99 on both axes: every rectangle of the tests, moved or not.
constexpr int kOrigin = -25, kSide = 125;

// Cells are stored row by row from (-25, -25), so pixel (0, 0) is cell 25 * 125 + 25 = 3150. get
// and set do not check their coordinates; callers that may leave the range ask Inside first.
struct Grid {
    std::vector<bool> cells = std::vector<bool>(kSide * kSide);
    bool get(int x, int y) const { return cells[(y - kOrigin) * kSide + (x - kOrigin)]; }
    void set(int x, int y, bool value) { cells[(y - kOrigin) * kSide + (x - kOrigin)] = value; }
    static bool Inside(int64_t x, int64_t y) {
        return x >= kOrigin && x < kOrigin + kSide && y >= kOrigin && y < kOrigin + kSide;
    }
    // Visits all the cells, not just those within r, because an intersection or a replacement must
    // also clear what lies outside the rectangle.
    void Apply(const KvGIntegerRectangle &r, const std::function<bool(bool, bool)> &combine) {
        for (int y = kOrigin; y < kOrigin + kSide; y++)
            for (int x = kOrigin; x < kOrigin + kSide; x++) {
                // The far edges are added in 64 bits: int32 plus uint32 would be computed as
                // unsigned, and a rectangle starting at a negative coordinate would compare
                // wrongly.
                bool in = x >= r.x && x < int64_t(r.x) + r.width && y >= r.y && y < int64_t(r.y) + r.height;
                set(x, y, combine(get(x, y), in));
            }
    }
};

// Turns the cells into 255 and 0 so that the shared picture comparison can judge them.
PixelGrid Picture(const Grid &grid) {
    PixelGrid picture(kSide, kSide, true);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
            picture.at(x, y) = grid.cells[y * kSide + x] ? 255 : 0;
    return picture;
}

// Owns a region for the length of a test, so it is destroyed even when an ASSERT leaves the test
// early. The conversion lets it be passed straight to the region calls.
struct Region {
    KvGRegionRef region = nullptr;
    Region() { EXPECT_TRUE(KvGRegionCreate(&region)); }
    ~Region() { KvGRegionDestroy(region); }
    operator KvGRegionRef() const { return region; }
};

// Collects the rectangles in the order the region reports them, which the order check in GridOf
// depends on. The callback answers true to keep the iteration going.
std::vector<KvGIntegerRectangle> Rectangles(KvGRegionRef region) {
    std::vector<KvGIntegerRectangle> rectangles;
    EXPECT_TRUE(KvGRegionIterate(
        region,
        [](void *context, const KvGIntegerRectangle &r) {
            static_cast<std::vector<KvGIntegerRectangle> *>(context)->push_back(r);
            return true;
        },
        &rectangles));
    return rectangles;
}

// The region's pixels, each rectangle checked to be banded and disjoint.
Grid GridOf(KvGRegionRef region) {
    Grid grid;
    std::vector<KvGIntegerRectangle> rectangles = Rectangles(region);
    for (size_t i = 0; i < rectangles.size(); i++) {
        const KvGIntegerRectangle &r = rectangles[i];
        EXPECT_GT(r.width, 0u);
        EXPECT_GT(r.height, 0u);
        if (i > 0) {
            const KvGIntegerRectangle &p = rectangles[i - 1];
            // Two neighbours in the list are in the same band when top and height agree.
            bool same_band = p.y == r.y && p.height == r.height;
            // Within a band the comparison is strict, so there must be a gap: rectangles ending
            // and starting at x = 10 should have been merged into one. Between bands touching is
            // allowed, and the next band may start at the row where the last one ended.
            EXPECT_TRUE(same_band ? p.x + int64_t(p.width) < r.x : p.y + int64_t(p.height) <= r.y)
                << "rectangle " << i << " out of order";
        }
        for (int64_t y = r.y; y < r.y + int64_t(r.height); y++)
            for (int64_t x = r.x; x < r.x + int64_t(r.width); x++) {
                // Pixels off the grid are passed over, so the comparison says nothing about them;
                // tests keep their shapes within -25 to 99.
                if (!Grid::Inside(x, y))
                    continue;
                EXPECT_FALSE(grid.get(int(x), int(y))) << "pixel covered twice";
                grid.set(int(x), int(y), true);
            }
    }
    return grid;
}

void ExpectRegionIs(const std::string &name, KvGRegionRef region, const Grid &expected) {
    EXPECT_TRUE(PixelGridsMatch(name, Picture(GridOf(region)), Picture(expected)));
}

uint32_t g_seed = 12345;

// Both ends are included, hence the + 1: RandomIn(-5, 5) picks among 11 values. The upper bits of
// the seed are used because the low bits of such a generator repeat after short cycles.
int RandomIn(int low, int high) {
    g_seed = g_seed * 1103515245 + 12345;
    return low + int((g_seed >> 16) % uint32_t(high - low + 1));
}

// Starts of at most 60 and sizes of at most 30 keep edges within -15 and 90, so a later move by up
// to 5 still fits the grid. Sizes of 0 occur and exercise empty rectangles. Braces evaluate their
// parts left to right, which keeps the sequence fixed.
KvGIntegerRectangle RandomRectangle() {
    return KvGIntegerRectangle{RandomIn(-15, 60), RandomIn(-15, 60), uint32_t(RandomIn(0, 30)),
                               uint32_t(RandomIn(0, 30))};
}

TEST(GraphicsRegion, EmptyRegions) {
    Region region;
    EXPECT_TRUE(KvGRegionIsEmpty(region));
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.width, 0u);
    EXPECT_TRUE(Rectangles(region).empty());
    // A null region reads as empty with zero bounds, changing or copying it answers false, and
    // destroying it is allowed.
    EXPECT_TRUE(KvGRegionIsEmpty(nullptr));
    EXPECT_EQ(KvGRegionGetBounds(nullptr).height, 0u);
    EXPECT_FALSE(KvGRegionSetEmpty(nullptr));
    EXPECT_FALSE(KvGRegionAddRect(nullptr, KvGIntegerRectangle{0, 0, 1, 1}));
    EXPECT_FALSE(KvGRegionAddRegion(region, nullptr));
    KvGRegionRef copy;
    EXPECT_FALSE(KvGRegionCopy(nullptr, &copy));
    KvGRegionDestroy(nullptr);
    // A zero-sized rectangle adds nothing.
    EXPECT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{5, 5, 0, 10}));
    EXPECT_TRUE(KvGRegionIsEmpty(region));
}

TEST(GraphicsRegion, TouchingRectanglesMerge) {
    Region region;
    ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{0, 0, 10, 10}));
    ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{10, 0, 10, 10}));
    std::vector<KvGIntegerRectangle> rectangles = Rectangles(region);
    ASSERT_EQ(rectangles.size(), 1u);
    EXPECT_EQ(rectangles[0].width, 20u);
    EXPECT_EQ(rectangles[0].height, 10u);
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.width, 20u);

    // Iteration stops at the first false answer and gives it.
    ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{0, 20, 5, 5}));
    // The region now holds two rectangles. The callback's first answer is 1 > 5, so false, and the
    // count of 1 shows that the second rectangle was not visited.
    int calls = 0;
    EXPECT_FALSE(KvGRegionIterate(
        region, [](void *context, const KvGIntegerRectangle &) { return ++*static_cast<int *>(context) > 5; },
        &calls));
    EXPECT_EQ(calls, 1);
}

// Each operation against the same operation on a grid of booleans.
TEST(GraphicsRegion, OperationsMatchABooleanGrid) {
    auto unite = [](bool a, bool b) { return a || b; };
    auto intersect = [](bool a, bool b) { return a && b; };
    auto replace = [](bool, bool b) { return b; };
    // The remainder of the round by 6 picks the operation, so 40 rounds run each of them at least
    // six times on fresh random regions.
    for (int round = 0; round < 40; round++) {
        Region region, other;
        Grid grid, other_grid;
        for (int i = 0; i < 6; i++) {
            KvGIntegerRectangle r = RandomRectangle(), s = RandomRectangle();
            ASSERT_TRUE(KvGRegionAddRect(region, r));
            grid.Apply(r, unite);
            ASSERT_TRUE(KvGRegionAddRect(other, s));
            other_grid.Apply(s, unite);
        }
        // Checked before the operation as well, so that a mistake in building the region is not
        // blamed on what follows.
        ExpectRegionIs("add_rect", region, grid);

        std::string name = "round_" + std::to_string(round);
        switch (round % 6) {
        case 0: {
            KvGIntegerRectangle r = RandomRectangle();
            ASSERT_TRUE(KvGRegionIntersectRect(region, r));
            grid.Apply(r, intersect);
            ExpectRegionIs(name + "_intersect_rect", region, grid);
            break;
        }
        case 1:
            ASSERT_TRUE(KvGRegionAddRegion(region, other));
            for (size_t i = 0; i < grid.cells.size(); i++)
                grid.cells[i] = grid.cells[i] || other_grid.cells[i];
            ExpectRegionIs(name + "_add_region", region, grid);
            break;
        case 2:
            ASSERT_TRUE(KvGRegionIntersectRegion(region, other));
            for (size_t i = 0; i < grid.cells.size(); i++)
                grid.cells[i] = grid.cells[i] && other_grid.cells[i];
            ExpectRegionIs(name + "_intersect_region", region, grid);
            break;
        case 3: {
            int dx = RandomIn(-5, 5), dy = RandomIn(-5, 5);
            ASSERT_TRUE(KvGRegionOffset(region, dx, dy));
            // Each pixel looks back to where it came from. Those whose origin falls off the grid
            // stay clear, which is right because the unmoved region ends well inside it.
            Grid moved;
            for (int y = kOrigin; y < kOrigin + kSide; y++)
                for (int x = kOrigin; x < kOrigin + kSide; x++)
                    if (Grid::Inside(x - dx, y - dy))
                        moved.set(x, y, grid.get(x - dx, y - dy));
            ExpectRegionIs(name + "_offset", region, moved);
            break;
        }
        case 4: {
            KvGIntegerRectangle r = RandomRectangle();
            ASSERT_TRUE(KvGRegionSetRect(region, r));
            grid.Apply(r, replace);
            ExpectRegionIs(name + "_set_rect", region, grid);
            // Runs on the region just set to a rectangle, so it also shows that the earlier
            // content is replaced and not added to.
            ASSERT_TRUE(KvGRegionSetRegion(region, other));
            ExpectRegionIs(name + "_set_region", region, other_grid);
            break;
        }
        case 5: {
            KvGRegionRef copy;
            ASSERT_TRUE(KvGRegionCopy(region, &copy));
            // Emptying the original before looking at the copy shows that the two do not share
            // their rectangles.
            ASSERT_TRUE(KvGRegionSetEmpty(region));
            ExpectRegionIs(name + "_copy", copy, grid);
            EXPECT_TRUE(KvGRegionIsEmpty(region));
            KvGRegionDestroy(copy);
            break;
        }
        }
    }
}

TEST(GraphicsRegion, HugeRectanglesClampTheirEdges) {
    Region region;
    // The far edge would lie beyond the 32-bit range and is cut to INT32_MAX, leaving a width of
    // 10.
    ASSERT_TRUE(KvGRegionSetRect(region, KvGIntegerRectangle{INT32_MAX - 10, 0, UINT32_MAX, 5}));
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.x, INT32_MAX - 10);
    EXPECT_EQ(bounds.width, 10u);
    // INT32_MIN + UINT32_MAX is exactly INT32_MAX, so this is the widest rectangle that fits and
    // its width survives whole. Its height, starting from -5, does not fit and is cut.
    ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{INT32_MIN, -5, UINT32_MAX, UINT32_MAX}));
    bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.x, INT32_MIN);
    EXPECT_EQ(bounds.width, UINT32_MAX);
    ASSERT_TRUE(KvGRegionIntersectRect(region, KvGIntegerRectangle{0, 0, UINT32_MAX, 2}));
    EXPECT_EQ(KvGRegionGetBounds(region).height, 2u);
    // Moved past the edge of the coordinate range, the region is cut there.
    ASSERT_TRUE(KvGRegionOffset(region, 1000, 0));
    bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.x, 1000);
    EXPECT_EQ(int64_t(bounds.x) + bounds.width, int64_t(INT32_MAX));
    EXPECT_EQ(Rectangles(region).size(), 1u);
    // The region spans 1000 to INT32_MAX. Moved by INT32_MIN its right edge lands at -1, so the
    // width INT32_MAX - 1000 is kept and the part cut off by the earlier move does not come back.
    ASSERT_TRUE(KvGRegionOffset(region, INT32_MIN, INT32_MIN));
    bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.x, INT32_MIN + 1000);
    EXPECT_EQ(bounds.y, INT32_MIN);
    EXPECT_EQ(bounds.width, uint32_t(INT32_MAX - 1000));
    // Wholly past the edge, nothing is left.
    ASSERT_TRUE(KvGRegionOffset(region, 0, -10));
    // The two rows at INT32_MIN would move wholly below the range; both edges are cut to the same
    // value, which leaves no height.
    EXPECT_TRUE(KvGRegionIsEmpty(region));
}

TEST(GraphicsRegion, ScaledCopiesMapEachRectangle) {
    Region region;
    ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{1, 1, 4, 3}));
    ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangle{10, 2, 3, 6}));
    KvGRegionRef doubled;
    ASSERT_TRUE(KvGRegionCopyWithTransform(region, KvGAffineTransformMakeScale(2, 2), &doubled));
    Grid expected;
    expected.Apply(KvGIntegerRectangle{2, 2, 8, 6}, [](bool a, bool b) { return a || b; });
    expected.Apply(KvGIntegerRectangle{20, 4, 6, 12}, [](bool a, bool b) { return a || b; });
    ExpectRegionIs("doubled", doubled, expected);
    KvGRegionDestroy(doubled);

    // Fractions round outward; a flip keeps positive sizes.
    KvGRegionRef flipped;
    // Maps x to 30 - x / 2. The span 1 to 5 becomes 27.5 to 29.5 and rounds outward to 27 to 30;
    // the span 10 to 13 becomes 23.5 to 25 and gives 23 to 25. Left and right edges swap under the
    // flip and must be put back in order.
    ASSERT_TRUE(KvGRegionCopyWithTransform(region, KvGAffineTransform{-0.5f, 0, 0, 1, 30, 0}, &flipped));
    Grid flipped_expected;
    flipped_expected.Apply(KvGIntegerRectangle{27, 1, 3, 3}, [](bool a, bool b) { return a || b; });
    flipped_expected.Apply(KvGIntegerRectangle{23, 2, 2, 6}, [](bool a, bool b) { return a || b; });
    ExpectRegionIs("flipped", flipped, flipped_expected);
    KvGRegionDestroy(flipped);
}

// Rotated copies cover the pixels whose centres lie inside the rotated
// rectangles (centres within 0.05 of an edge are not judged).
TEST(GraphicsRegion, RotatedCopiesCoverTheRotatedShape) {
    Region region;
    // The first two share the edge y = 8 and the third stands apart, so the turned shape has both
    // a joint and a gap.
    KvGIntegerRectangle rectangles[] = {{0, 0, 20, 8}, {5, 8, 6, 20}, {14, 20, 10, 10}};
    for (const KvGIntegerRectangle &r : rectangles)
        ASSERT_TRUE(KvGRegionAddRect(region, r));
    for (float angle : {30.0f, 45.0f}) {
        KvGAffineTransform transform = KvGAffineTransformTranslate(KvGAffineTransformMakeRotation(angle), 25, 3);
        KvGAffineTransform inverse = KvGAffineTransformInvert(transform);
        KvGRegionRef rotated;
        ASSERT_TRUE(KvGRegionCopyWithTransform(region, transform, &rotated));
        Grid expected;
        std::vector<uint8_t> skip(kSide * kSide);
        for (int y = kOrigin; y < kOrigin + kSide; y++)
            for (int x = kOrigin; x < kOrigin + kSide; x++) {
                // Goes backwards: the pixel's centre is carried into the unrotated space, where
                // testing against plain rectangles is easy.
                KvGPoint p = KvGPointApplyAffineTransform(KvGPoint{x + 0.5f, y + 0.5f}, inverse);
                bool inside = false;
                double nearest = 1e9;
                for (const KvGIntegerRectangle &r : rectangles) {
                    // Signed distances past the nearer vertical and horizontal side, negative
                    // inside. For the point (21, 4) and the first rectangle dx is 1 and dy is -4,
                    // so it lies outside at a distance of 1.
                    double dx = std::max(r.x - p.x, p.x - (r.x + float(r.width)));
                    double dy = std::max(r.y - p.y, p.y - (r.y + float(r.height)));
                    inside = inside || (dx < 0 && dy < 0);
                    // Distance to this rectangle's boundary.
                    double edge = dx < 0 && dy < 0 ? std::min(-dx, -dy)
                                                   : std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
                    nearest = std::min(nearest, edge);
                }
                expected.set(x, y, inside);
                // Uses the same cell order as Grid, so the mask lines up with the pictures.
                // Centres this close to an edge could fall either way through float rounding.
                // Edges shared by two rectangles are left out too.
                skip[(y - kOrigin) * kSide + (x - kOrigin)] = nearest < 0.05;
            }
        EXPECT_TRUE(PixelGridsMatch("rotated_" + std::to_string(int(angle)), Picture(GridOf(rotated)),
                                    Picture(expected), skip));
        KvGRegionDestroy(rotated);
    }
}

// A strip of 3000 is far larger than the grid, so bounds are compared. The quarter turn takes (x,
// y) to (-y, x), hence x from -40 to 0 and y from 0 to 3000. Exact numbers leave no room for an
// extra row or column from rounding, and the single rectangle shows that no seam remains between
// pieces.
TEST(GraphicsRegion, RotatedCopiesOfLargeRegionsGoByTiles) {
    Region region;
    ASSERT_TRUE(KvGRegionSetRect(region, KvGIntegerRectangle{0, 0, 3000, 40}));
    KvGRegionRef rotated;
    ASSERT_TRUE(KvGRegionCopyWithTransform(region, KvGAffineTransformMakeRotation(90), &rotated));
    KvGIntegerRectangle bounds = KvGRegionGetBounds(rotated);
    EXPECT_EQ(bounds.x, -40);
    EXPECT_EQ(bounds.y, 0);
    EXPECT_EQ(bounds.width, 40u);
    EXPECT_EQ(bounds.height, 3000u);
    EXPECT_EQ(Rectangles(rotated).size(), 1u);
    KvGRegionDestroy(rotated);
}

} // namespace
