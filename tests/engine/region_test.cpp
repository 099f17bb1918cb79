/*
 * Checks the passage between the engine's rectangles, with 16-bit fields, and the library's wider
 * integer and float ones, then the regions built from both. Regions keep the wide values, and
 * clamping happens when a rectangle is read back in engine form. The tests fill a region, then
 * compare its bounds and the list of rectangles that iteration yields, since equal bounds can hide
 * a different shape.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/region.h"

namespace {

// Owns one region for the length of a scope. The conversion only lends the reference, so this
// object has to outlive whatever uses it.
struct Region {
    KvRegionRef region = nullptr;
    // A fatal ASSERT returns from the function, which a constructor does not allow, so this is an
    // EXPECT.
    Region() { EXPECT_TRUE(KvRegionCreate(region)); }
    ~Region() { KvRegionDestroy(region); }
    operator KvRegionRef() const { return region; }
};

void ExpectRect(const KvRectangle &r, int x, int y, int width, int height) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
}

std::vector<KvRectangle> Rectangles(KvRegionRef region) {
    std::vector<KvRectangle> rectangles;
    // The lambda captures nothing, so it can be passed as a plain function; the vector reaches it
    // through the context pointer.
    EXPECT_TRUE(KvRegionIterate(
        region,
        [](void *context, const KvRectangle &r) {
            static_cast<std::vector<KvRectangle> *>(context)->push_back(r);
            return true;
        },
        &rectangles));
    return rectangles;
}

TEST(EngineRectangleConversion, ClampsToEngineRanges) {
    struct Case {
        KvGIntegerRectangle library;
        KvRectangle expected;
    } cases[] = {
        {{-40000, 5, 10, 10}, {-32768, 5, 10, 10}},
        {{-32767, -32768, 0, 1}, {-32767, -32768, 0, 1}},
        {{40000, 32767, 70000, 65535}, {32767, 32767, 65535, 65535}},
        {{INT32_MIN, INT32_MAX, UINT32_MAX, 3}, {-32768, 32767, 65535, 3}},
    };
    // Each field is clamped by itself: x from -40000 becomes -32768 while the width stays 10, so
    // the right edge moves along.
    for (const Case &c : cases) {
        KvRectangle r = KvRectangleFromGIntegerRectangle(c.library);
        ExpectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    }
    // Edges round outward. Across, 0.5 to 2.5 becomes 0 to 3, a width of 3; down, -0.5 to 0.5
    // becomes -1 to 1, a height of 2.
    ExpectRect(KvRectangleFromGRectangle(KvGRectangle{0.5f, -0.5f, 2, 1}), 0, -1, 3, 2);
    ExpectRect(KvRectangleFromGRectangle(KvGRectangle{-1e6f, 0, 10, 1e6f}), -32768, 0, 10, 65535);
}

TEST(EngineRectangleConversion, TransformsGiveBoundingBoxes) {
    // Spans x 10 to 40 and y 20 to 60. The flip below maps x to 100 - x, giving 60 to 90; the
    // quarter turn maps x to -y, giving -60 to -20.
    KvRectangle r = {10, 20, 30, 40};
    ExpectRect(KvRectangleApplyTransform(r, KvGAffineTransformMakeScale(2, 0.5f)), 20, 10, 60, 20);
    // A flip still gives positive sizes.
    ExpectRect(KvRectangleApplyTransform(r, KvGAffineTransform{-1, 0, 0, 1, 100, 0}), 60, 20, 30, 40);
    // The quarter turn's cosine is not quite 0: the top edge lands just above
    // 10 and rounds outward.
    ExpectRect(KvRectangleApplyTransform(r, KvGAffineTransformMakeRotation(90)), -60, 9, 40, 31);
}

TEST(EngineRegion, LibraryRectanglesComeBackClamped) {
    Region region;
    ASSERT_TRUE(KvGRegionSetRect(region, KvGIntegerRectangle{-40000, 0, 100, 5}));
    ExpectRect(KvRegionGetBounds(region), -32768, 0, 100, 5);
    std::vector<KvRectangle> rectangles = Rectangles(region);
    ASSERT_EQ(rectangles.size(), 1u);
    ExpectRect(rectangles[0], -32768, 0, 100, 5);
}

TEST(EngineRegion, EngineRectanglesWiden) {
    Region region;
    EXPECT_TRUE(KvRegionIsEmpty(region));
    ExpectRect(KvRegionGetBounds(region), 0, 0, 0, 0);
    // 32767 + 65535 reaches beyond 16 bits.
    ASSERT_TRUE(KvRegionSetRect(region, KvRectangle{32767, -32768, 65535, 65535}));
    // Read through the library's call to see the stored values: the right edge is 98302 and has
    // not wrapped.
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    EXPECT_EQ(bounds.x, 32767);
    EXPECT_EQ(bounds.width, 65535u);
    ASSERT_TRUE(KvRegionSetEmpty(region));
    EXPECT_TRUE(KvRegionIsEmpty(region));
    ASSERT_TRUE(KvRegionAddRect(region, KvRectangle{0, 0, 10, 10}));
    ASSERT_TRUE(KvRegionAddRect(region, KvRectangle{10, 0, 10, 10}));
    std::vector<KvRectangle> rectangles = Rectangles(region);
    // The two squares touch at x = 10 and share top and bottom, so the region joins them into one
    // rectangle.
    ASSERT_EQ(rectangles.size(), 1u);
    ExpectRect(rectangles[0], 0, 0, 20, 10);
}

TEST(EngineRegion, UnionsAndTransformedCopies) {
    Region a, b, destination;
    ASSERT_TRUE(KvRegionSetRect(a, KvRectangle{0, 0, 10, 10}));
    ASSERT_TRUE(KvRegionSetRect(b, KvRectangle{20, 0, 5, 5}));
    // Starts with unrelated content to show that a union replaces the destination instead of
    // adding to it.
    ASSERT_TRUE(KvRegionSetRect(destination, KvRectangle{100, 100, 1, 1}));
    ASSERT_TRUE(KvRegionUnion(destination, a, b));
    ExpectRect(KvRegionGetBounds(destination), 0, 0, 25, 10);
    // The region is cut into horizontal bands: rows 0 to 5 hold two rectangles, 0 to 10 and 20 to
    // 25, and rows 5 to 10 hold one.
    EXPECT_EQ(Rectangles(destination).size(), 3u);
    // The destination may be one of the operands.
    ASSERT_TRUE(KvRegionUnion(a, a, b));
    ExpectRect(KvRegionGetBounds(a), 0, 0, 25, 10);
    EXPECT_FALSE(KvRegionUnion(destination, nullptr, b));

    ASSERT_TRUE(KvRegionAddRegion(b, destination));
    ExpectRect(KvRegionGetBounds(b), 0, 0, 25, 10);

    KvRegionRef copy;
    // This call creates the region, so a plain reference receives it and is destroyed by hand; the
    // Region helper would already hold one.
    ASSERT_TRUE(KvRegionCopyWithTransform(b, KvGAffineTransformMakeTranslation(5, 5), copy));
    ExpectRect(KvRegionGetBounds(copy), 5, 5, 25, 10);
    KvRegionDestroy(copy);

    // Iterating with the transformed-rectangle callback builds the mapped
    // region rectangle by rectangle.
    Region target;
    KvRegionTransformTarget transform_target = {target, KvGAffineTransform{-2, 0, 0, 1, 0, 0}};
    ASSERT_TRUE(KvRegionIterate(b, KvRegionAddTransformedRect, &transform_target));
    // Doubling and mirroring x sends 0 to 25 onto -50 to 0.
    ExpectRect(KvRegionGetBounds(target), -50, 0, 50, 10);
}

} // namespace
