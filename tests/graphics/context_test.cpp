// The drawing context through its pixels: state, transforms, clips, layers,
// paints, strokes, images and text widths. Non-antialiased fills are
// compared with a reference from the geometry at pixel centres (centres
// within 0.01 of an edge skipped).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_gradient_shader.h"
#include "graphics/kv_g_text.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Exercises the drawing context by issuing calls and reading the resulting 64 by 64 window.
// Expected pixels come from plain geometry, from hand-worked values, or from the gradient shader
// run directly. Tests that need default state again release the fixture's context and create
// another in the same member, which TearDown then releases. The tests after the fixture's cover
// the text width cache: a double of the platform measure at the end counts its calls, so a cache
// hit shows up as a count that didn't move.
constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000u, kBlack = 0xFF000000u;

class ContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override { ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context)); }
    void TearDown() override { KvGContextRelease(context); }

    // Asks for the pixel pointer on each call because tests replace the context midway. The memcpy
    // reads the four bytes as one word without relying on alignment.
    uint32_t Pixel(uint32_t x, uint32_t y) {
        const uint8_t *pixels = static_cast<const uint8_t *>(KvGContextGetPixelPointer(context));
        uint32_t value;
        std::memcpy(&value, pixels + size_t(y) * kSize * 4 + x * 4, 4);
        return value;
    }
    PixelGrid Grid() {
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context)), kSize, kSize,
                                  kSize * 4, false);
    }
    // Paints with whatever fill state is current. A new context fills in opaque black, which many
    // tests here rely on.
    void FillRect(KvGRectangle r) {
        KvGContextAddRectangle(context, r);
        KvGContextFill(context);
    }
    // inside(x, y) in user space of the centre mapped back through the
    // inverse transform; distance(x, y) to the nearest edge for skipping.
    ::testing::AssertionResult MatchesShape(const std::string &name, KvGAffineTransform device,
                                            const std::function<bool(double, double)> &inside,
                                            const std::function<double(double, double)> &distance,
                                            uint32_t color) {
        // Needs an invertible transform. Pixels are taken back to user space so that the shape can
        // be tested as the plain rectangle the caller drew.
        KvGAffineTransform inverse = KvGAffineTransformInvert(device);
        PixelGrid expected(kSize, kSize, false);
        std::vector<uint8_t> skip(size_t(kSize) * kSize);
        for (uint32_t y = 0; y < kSize; y++)
            for (uint32_t x = 0; x < kSize; x++) {
                KvGPoint p = KvGPointApplyAffineTransform({x + 0.5f, y + 0.5f}, inverse);
                // Distances in device pixels: scale by the transform's size.
                double scale = std::sqrt(std::fabs(device.a * device.d - device.b * device.c));
                // Near an edge, rounding decides whether the centre is in or out, so those pixels
                // are left out. The factor is the square root of the determinant: a scale of 1.7
                // by 0.9 gives about 1.24.
                skip[size_t(y) * kSize + x] = distance(p.x, p.y) * scale < 0.01;
                expected.at(x, y) = inside(p.x, p.y) ? color : 0;
            }
        return PixelGridsMatch(name, Grid(), expected, skip);
    }

    KvGContextRef context = nullptr;
};

// Measures to the four edge lines extended without end, not to the edge segments. A pixel far
// outside but level with an edge counts as close, so slightly more pixels are skipped than
// strictly needed.
double RectDistance(double x, double y, KvGRectangle r) {
    return std::min({std::fabs(x - r.x), std::fabs(x - r.x - r.width), std::fabs(y - r.y),
                     std::fabs(y - r.y - r.height)});
}

bool InRect(double x, double y, KvGRectangle r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

TEST_F(ContextTest, TransformedFillsMatchTheGeometry) {
    struct Case {
        const char *name;
        KvGAffineTransform transform;
    } cases[] = {
        {"context_rotated", KvGAffineTransformRotate(KvGAffineTransformMakeTranslation(32, 4), 30)},
        {"context_scaled", KvGAffineTransformMakeScale(1.7f, 0.9f)},
        {"context_skewed", KvGAffineTransformConcat(KvGAffineTransformMakeTranslation(4, 4),
                                                    KvGAffineTransform{1, 0.3f, 0.4f, 1, 0, 0})},
    };
    // Fractional on purpose, so that edges cross pixels at varying places under the transforms.
    KvGRectangle r = {3.3f, 5.2f, 30.5f, 20.25f};
    for (const Case &c : cases) {
        KvGContextRelease(context);
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextConcatCTM(context, c.transform);
        KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
        FillRect(r);
        // Takes the transform from the context instead of the case, so the reference uses the
        // mapping that the fill went through.
        EXPECT_TRUE(MatchesShape(
            c.name, KvGContextGetDeviceTransform(context), [&](double x, double y) { return InRect(x, y, r); },
            [&](double x, double y) { return RectDistance(x, y, r); }, kRed));
    }
}

TEST_F(ContextTest, AntialiasedFillsFollowSupersampledCoverage) {
    KvGContextSetShouldAntialias(context, true);
    KvGContextAddEllipse(context, {31.3f, 30.6f}, {22.5f, 14.2f}, 25);
    KvGContextFill(context);
    double cosine = std::cos(25 * M_PI / 180), sine = std::sin(25 * M_PI / 180);
    PixelGrid expected(kSize, kSize, false);
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++) {
            // Each pixel is sampled on a 16 by 16 grid, 256 points in all.
            int covered = 0;
            for (int sy = 0; sy < 16; sy++)
                for (int sx = 0; sx < 16; sx++) {
                    double px = x + (sx + 0.5) / 16 - 31.3, py = y + (sy + 0.5) / 16 - 30.6;
                    // Turns the sample back by 25 degrees into the ellipse's own axes, where the
                    // test is the standard sum of squares against the radii 22.5 and 14.2.
                    double u = px * cosine + py * sine, v = -px * sine + py * cosine;
                    covered += (u / 22.5) * (u / 22.5) + (v / 14.2) * (v / 14.2) <= 1;
                }
            // Maps the count to 0..255: 256 samples give 255, and 64 give 63.75, which rounds to
            // 64.
            uint32_t alpha = uint32_t(std::lround(covered * 255.0 / 256));
            expected.at(x, y) = alpha << 24;
        }
    EXPECT_TRUE(PixelGridsMatch("context_antialiased", Grid(), expected, {}, 8));
}

TEST_F(ContextTest, FillRulesDecideOverlaps) {
    for (int32_t rule : {0, 1}) {
        KvGContextRelease(context);
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        // The overlap at (25, 25) is inside both rectangles, which wind the same way. Rule 0 fills
        // it because the winding is not zero, while rule 1 leaves it empty because two crossings
        // are even.
        KvGContextSetFillRule(context, rule);
        KvGContextAddRectangle(context, {10, 10, 30, 30});
        KvGContextAddRectangle(context, {20, 20, 30, 30});
        KvGContextFill(context);
        EXPECT_EQ(Pixel(25, 25), rule == 0 ? kBlack : 0u) << rule;
        EXPECT_EQ(Pixel(15, 15), kBlack);
        EXPECT_EQ(Pixel(45, 45), kBlack);
    }
}

TEST_F(ContextTest, ClipsIntersectReplaceAndRestore) {
    KvGContextSave(context);
    KvGContextClipToRect(context, {0, 0, 32, 64});
    // Successive clips intersect, leaving columns below 32 and rows from 16 down. (10, 10) fails
    // the second clip and (40, 20) fails the first.
    KvGContextClipToRect(context, {0, 16, 64, 64});
    FillRect({0, 0, 64, 64});
    KvGContextRestore(context);
    EXPECT_EQ(Pixel(10, 20), kBlack);
    EXPECT_EQ(Pixel(10, 10), 0u);
    EXPECT_EQ(Pixel(40, 20), 0u);
    // The restore also brings back the clip of before the save, which is the full window.
    EXPECT_EQ(KvGContextGetDeviceClipBounds(context).width, 64);

    KvGContextRelease(context);
    ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
    KvGContextClipToRect(context, {0, 0, 10, 10});
    // Setting replaces where clipping intersects. The two rectangles are disjoint, so an
    // intersection would be empty and (45, 45) would stay clear.
    KvGContextSetClipToRect(context, {40, 40, 10, 10});
    KvGRectangle bounds = KvGContextGetDeviceClipBounds(context);
    EXPECT_EQ(bounds.x, 40);
    EXPECT_EQ(bounds.width, 10);
    FillRect({0, 0, 64, 64});
    EXPECT_EQ(Pixel(5, 5), 0u);
    EXPECT_EQ(Pixel(45, 45), kBlack);
}

TEST_F(ContextTest, RegionClipsFollowTheTransform) {
    KvGRegionRef region;
    ASSERT_TRUE(KvGRegionCreate(&region));
    KvGRegionSetRect(region, {0, 0, 10, 10});
    KvGRegionAddRect(region, {20, 20, 10, 10});
    // Moves the region's squares to 5..14 and 25..34, so (6, 6) and (26, 26) are in, while (4, 4)
    // and (17, 17) fall in front of and between them.
    KvGContextTranslateCTM(context, 5, 5);
    KvGContextClipToRegion(context, region);
    FillRect({-100, -100, 300, 300});
    EXPECT_EQ(Pixel(6, 6), kBlack);
    EXPECT_EQ(Pixel(4, 4), 0u);
    EXPECT_EQ(Pixel(26, 26), kBlack);
    EXPECT_EQ(Pixel(17, 17), 0u);
    // Device regions ignore the transform.
    KvGContextSetClipToDeviceRegion(context, region);
    FillRect({-100, -100, 300, 300});
    // Untouched by the first fill, whose clip began at 5. It turns black only if the region is
    // used where it stands, from 0.
    EXPECT_EQ(Pixel(2, 2), kBlack);
    KvGRegionDestroy(region);
}

TEST_F(ContextTest, SingularTransformDrawsNothingAndClipBoundsAreZero) {
    // Collapses x to a single line, so the transform has no inverse and the clip can't be mapped
    // back to user space. The bounds are reported as zero, and the context must stay valid.
    KvGContextScaleCTM(context, 0, 1);
    FillRect({0, 0, 64, 64});
    EXPECT_TRUE(KvGContextIsValid(context));
    KvGRectangle bounds = KvGContextGetClipBounds(context);
    EXPECT_EQ(bounds.width, 0);
    EXPECT_EQ(bounds.height, 0);
    EXPECT_EQ(Pixel(10, 10), 0u);
    // A singular transform is not permanent: after the reset, drawing works again.
    KvGContextResetCTM(context);
    FillRect({0, 0, 4, 4});
    EXPECT_EQ(Pixel(1, 1), kBlack);
}

TEST_F(ContextTest, SkippedBeginDrawsStraightThrough) {
    // With false and the default state there is nothing for a layer to do. The fill shows in the
    // window before the end is called, which proves it went straight there.
    KvGContextBegin(context, false);
    FillRect({0, 0, 10, 10});
    EXPECT_EQ(Pixel(5, 5), kBlack);
    KvGContextEnd(context);
    // This end has no begin left to match. It is expected to be harmless, unlike an unmatched
    // restore, which invalidates the context.
    KvGContextEnd(context);
    EXPECT_TRUE(KvGContextIsValid(context));
}

TEST_F(ContextTest, BeginOverAnEmptyClipOpensNoLayer) {
    KvGContextClipToRect(context, {0, 0, 0, 0});
    // The true asks for a layer even in the default state, yet an empty clip leaves no area for
    // one. The begin and end must still pair up.
    KvGContextBegin(context, true);
    KvGContextEnd(context);
    EXPECT_TRUE(KvGContextIsValid(context));
}

TEST_F(ContextTest, LayerOpacityIsTruncatedAndStatesInsideAreDiscarded) {
    KvGContextSetOpacity(context, 0.5f);
    KvGContextBegin(context, false);
    // Deliberately left without a restore. The end has to unwind it together with the layer.
    KvGContextSave(context);
    KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
    KvGContextTranslateCTM(context, 3, 3);
    FillRect({10, 10, 10, 10});
    KvGContextEnd(context);
    // 0.5 * 255 is 127.5, truncated to 127 or 0x7F. The red byte is scaled as well because pixels
    // are premultiplied.
    EXPECT_EQ(Pixel(15, 15), 0x7F7F0000u);
    // The translation moves the square to 13..22. This pixel would be painted if the fill had
    // ignored it.
    EXPECT_EQ(Pixel(11, 11), 0u);
    // Back to black, untransformed, full opacity at source over.
    KvGContextSetOpacity(context, 1);
    // A translation left over from the layer would move this square to 43..46 and miss the pixel
    // read below.
    FillRect({40, 40, 4, 4});
    EXPECT_EQ(Pixel(41, 41), kBlack);
}

TEST_F(ContextTest, LayersReportTheirOwnDeviceSpace) {
    // The layer is only as large as the clip, so its pixel (0, 0) is the window's (16, 8). That is
    // where the device offset of (-16, -8) comes from.
    KvGContextClipToRect(context, {16, 8, 20, 20});
    KvGContextBegin(context, true);
    KvGAffineTransform device = KvGContextGetDeviceTransform(context);
    EXPECT_EQ(device.tx, -16);
    EXPECT_EQ(device.ty, -8);
    KvGRectangle bounds = KvGContextGetDeviceClipBounds(context);
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.width, 20);
    // A restore crossing the layer's start keeps the layer's state.
    KvGContextRestore(context);
    EXPECT_TRUE(KvGContextIsValid(context));
    // Coordinates are still those of the window although the layer has its own device space. The
    // clip ends at column 36, so (20, 10) is painted, while (10, 10) and (40, 10) are not.
    FillRect({0, 0, 64, 64});
    KvGContextEnd(context);
    EXPECT_EQ(Pixel(20, 10), kBlack);
    EXPECT_EQ(Pixel(10, 10), 0u);
    EXPECT_EQ(Pixel(40, 10), 0u);
}

TEST_F(ContextTest, RestoreWithoutSaveInvalidates) {
    // The failure sticks: the context stays invalid, and the fill that follows draws nothing.
    KvGContextRestore(context);
    EXPECT_FALSE(KvGContextIsValid(context));
    FillRect({0, 0, 10, 10});
    EXPECT_EQ(Pixel(5, 5), 0u);
}

TEST_F(ContextTest, ResetReturnsToTheBaseOfTheSave) {
    KvGContextTranslateCTM(context, 10, 20);
    KvGContextSave(context);
    KvGContextScaleCTM(context, 2, 2);
    // Goes back to the transform in force at the save, not to the identity. The scale is dropped,
    // so a is 1, but the translation by (10, 20) made before the save remains.
    KvGContextResetCTM(context);
    KvGAffineTransform device = KvGContextGetDeviceTransform(context);
    EXPECT_EQ(device.a, 1);
    EXPECT_EQ(device.tx, 10);
    EXPECT_EQ(device.ty, 20);
}

TEST_F(ContextTest, OpacitiesClampAndNaNCountsAsOne) {
    // Values above 1 act as 1, negative ones as 0 and NaN as 1. 0.5 gives the truncated 0x7F in
    // both alpha and red.
    struct Case {
        float opacity;
        uint32_t pixel;
    } cases[] = {{1.7f, kRed}, {-3, 0}, {NAN, kRed}, {0.5f, 0x7F7F0000u}};
    for (const Case &c : cases) {
        KvGContextRelease(context);
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
        // The first half applies the opacity to a single fill. The second half applies it to a
        // layer through begin and end, and both must arrive at the same pixel.
        KvGContextSetFillOpacity(context, c.opacity);
        FillRect({0, 0, 8, 8});
        EXPECT_EQ(Pixel(4, 4), c.pixel) << c.opacity;
        KvGContextRelease(context);
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextSetOpacity(context, c.opacity);
        KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
        KvGContextBegin(context, false);
        FillRect({0, 0, 8, 8});
        KvGContextEnd(context);
        EXPECT_EQ(Pixel(4, 4), c.pixel) << c.opacity;
    }
}

TEST_F(ContextTest, UnboundedModesLeaveOutsideUnchanged) {
    for (int32_t mode : {3, 4, 7, 9}) {
        KvGContextRelease(context);
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        // The black background must be down before the mode changes. The small red fill then stops
        // at 20, so (40, 40) shows whether the mode reached beyond the shape.
        FillRect({0, 0, 64, 64});
        KvGContextSetBlendMode(context, mode);
        KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
        FillRect({10, 10, 10, 10});
        EXPECT_EQ(Pixel(40, 40), kBlack) << mode;
    }
}

TEST_F(ContextTest, BlendModesCombineSourceAndDestination) {
    // Opaque half-grey destination, source red at full alpha.
    struct Case {
        int32_t mode;
        // Mode 13 multiplies the channels, so red is 255 * 128 / 255 = 128 and green is 0. Mode 22
        // takes differences, so red is 255 - 128 = 127 and green is 128. The modes 28 and -1 must
        // give the same red as mode 2.
        uint32_t expected;
    } cases[] = {
        {0, 0},           {1, kRed},        {2, kRed},        {3, kRed},        {4, 0},
        {5, kRed},        {6, 0xFF808080u}, {7, 0xFF808080u}, {8, 0},           {9, 0xFF808080u},
        {10, 0},          {11, 0xFFFF8080u}, {12, 0xFFFF8080u}, {13, 0xFF800000u}, {14, 0xFFFF8080u},
        {16, 0xFF800000u}, {17, 0xFFFF8080u}, {22, 0xFF7F8080u}, {28, kRed},      {-1, kRed},
    };
    for (const Case &c : cases) {
        KvGContextRelease(context);
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextSetFillRGBAColor(context, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
        FillRect({0, 0, 64, 64});
        KvGContextSetBlendMode(context, c.mode);
        KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
        FillRect({10, 10, 10, 10});
        uint32_t actual = Pixel(15, 15);
        // Compared channel by channel, since a difference of 2 in the packed word would excuse the
        // lowest byte alone.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((actual >> shift) & 0xff), int((c.expected >> shift) & 0xff), 2)
                << "mode " << c.mode << std::hex << " got " << actual;
    }
}

TEST_F(ContextTest, HairlinesLightOnePixelPerStep) {
    KvGContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
    // Maps the line to (3, 3)-(57, 21). It moves 54 across and 18 down, so a one-pixel line lights
    // exactly one pixel per column. No width is set, and the scale must not thicken the hairline.
    KvGContextScaleCTM(context, 3, 3);
    KvGContextMoveTo(context, {1, 1});
    KvGContextLineTo(context, {19, 7});
    KvGContextStroke(context);
    // Stops short of both ends, 3 and 57, where the treatment of end points could change the
    // count.
    for (uint32_t x = 4; x < 56; x++) {
        int lit = 0;
        for (uint32_t y = 0; y < kSize; y++)
            lit += Pixel(x, y) != 0;
        EXPECT_EQ(lit, 1) << x;
    }
}

TEST_F(ContextTest, OddDashesRepeatTwice) {
    KvGContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
    // An odd number of lengths is used twice, so on and off swap in the second round. The full
    // period is 2 * (4 + 2 + 1) = 14 pixels, and the 28-pixel line shows two of them.
    const float lengths[] = {4, 2, 1};
    KvGContextSetStrokeDashes(context, 0, lengths, 3);
    KvGContextMoveTo(context, {0, 10.5f});
    KvGContextLineTo(context, {28, 10.5f});
    KvGContextStroke(context);
    // 4 on, 2 off, 1 on, 4 off, 2 on, 1 off.
    std::string pattern;
    for (int run = 0; run < 2; run++)
        pattern += "11110010000110";
    for (uint32_t x = 0; x < 28; x++)
        EXPECT_EQ(Pixel(x, 10) != 0, pattern[x] == '1') << x;
    // A count of 0 turns dashing off, whatever array is passed, so the next line must be solid.
    KvGContextSetStrokeDashes(context, 0, lengths, 0);
    KvGContextMoveTo(context, {0, 20.5f});
    KvGContextLineTo(context, {28, 20.5f});
    KvGContextStroke(context);
    for (uint32_t x = 0; x < 28; x++)
        EXPECT_NE(Pixel(x, 20), 0u) << x;
    // A negative length is refused: the context is invalid afterwards, so this case has to come
    // last.
    const float bad[] = {-1, 2};
    KvGContextSetStrokeDashes(context, 0, bad, 2);
    KvGContextMoveTo(context, {0, 30.5f});
    KvGContextLineTo(context, {28, 30.5f});
    KvGContextStroke(context);
    EXPECT_FALSE(KvGContextIsValid(context));
}

// Dashes are walked only where they can show: a hairline far longer than
// the surface with dashes far finer than a pixel once took memory without
// bound. The visible part still draws, phase and all.
TEST_F(ContextTest, DashedHairlinesReachingFarOrFineStayBounded) {
    KvGContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
    // The line is 2e9 long and the period 2e-6, which makes 1e15 dashes. Walking them one by one
    // would never finish, so the test passes only if the work is limited to the visible part.
    const float fine[] = {1e-6f, 1e-6f};
    KvGContextSetStrokeDashes(context, 0, fine, 2);
    KvGContextMoveTo(context, {-1e9f, 10.5f});
    KvGContextLineTo(context, {1e9f, 10.5f});
    KvGContextStroke(context);
    EXPECT_TRUE(KvGContextIsValid(context));
    EXPECT_NE(Pixel(20, 10), 0u);
    const float coarse[] = {4, 2};
    // The phase of 2 starts two units into the first dash, leaving two on, then two off, then the
    // regular four on and two off.
    KvGContextSetStrokeDashes(context, 2, coarse, 2);
    KvGContextMoveTo(context, {-6e6f, 20.5f});
    KvGContextLineTo(context, {6e6f, 20.5f});
    KvGContextStroke(context);
    EXPECT_TRUE(KvGContextIsValid(context));
    // 6e6 is a whole number of periods, so the pattern at x = 0 is the
    // phase's: two more on, two off.
    for (uint32_t x = 0; x < 12; x++)
        EXPECT_EQ(Pixel(x, 20) != 0, std::string("110011110011")[x] == '1') << x;
}

TEST_F(ContextTest, CurrentPathIsConsumed) {
    KvGContextSetFillNone(context);
    KvGContextAddRectangle(context, {0, 0, 10, 10});
    KvGContextFill(context);
    EXPECT_EQ(Pixel(5, 5), 0u);
    // A second BeginPath in a row invalidates the context. That the first one is accepted shows
    // the fill consumed its path, even with no paint to draw.
    KvGContextBeginPath(context);
    EXPECT_TRUE(KvGContextIsValid(context));
    KvGContextBeginPath(context);
    EXPECT_FALSE(KvGContextIsValid(context));
}

TEST_F(ContextTest, LinearGradientRepeatsMirrored) {
    const float offsets[] = {0, 1};
    const KvGColor colors[] = {0xFF000000u, 0xFFFFFFFFu};
    // Unit space scaled to 60 pixels: forward then back over 40, repeating.
    KvGContextSetFillGradient(context, 0, offsets, colors, 2, true, true, 3, KvGAffineTransformMakeScale(60, 60), 0);
    FillRect({0, 0, 64, 64});
    for (uint32_t x = 0; x < 64; x += 3) {
        double t = std::fmod((x + 0.5) / 40.0, 1.0);
        // Rises to white at 20 pixels and falls back to black at 40. Columns 9 and 30 mirror each
        // other: 9.5 / 40 = 0.2375 and 30.5 / 40 = 0.7625 both give about 121.
        double value = 255 * (t < 0.5 ? 2 * t : 2 - 2 * t);
        EXPECT_NEAR(int(Pixel(x, 5) & 0xff), value, 2) << x;
    }
}

TEST_F(ContextTest, SweepGradientFollowsTheAngle) {
    const float offsets[] = {0, 1};
    const KvGColor colors[] = {0xFF000000u, 0xFF0000FFu};
    KvGContextSetFillGradient(context, 2, offsets, colors, 2, false, false, 0,
                              KvGAffineTransformMakeTranslation(32, 32), 0);
    FillRect({0, 0, 64, 64});
    for (uint32_t y = 0; y < 64; y += 7)
        for (uint32_t x = 0; x < 64; x += 5) {
            // With y pointing down the angle grows clockwise on screen: t is 0.25 straight below
            // the centre. Above it atan2 is negative, so -0.25 becomes 0.75, or a blue of about
            // 191.
            double t = std::atan2(y + 0.5 - 32, x + 0.5 - 32) / (2 * M_PI);
            if (t < 0)
                t += 1;
            EXPECT_NEAR(int(Pixel(x, y) & 0xff), 255 * t, 2) << x << "," << y;
        }
}

TEST_F(ContextTest, PixelExactImagesAreUnfiltered) {
    std::vector<uint32_t> pixels(100 * 50);
    // The width is even, so the parity of the index is that of the column, and the image is made
    // of one-pixel vertical stripes. Filtering at the offset 10.3 would blend neighbouring stripes
    // into a third colour.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (i % 2) != 0 ? kRed : kBlack;
    KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, 100, 50, 400, pixels.data()};
    KvGImageRef image;
    ASSERT_TRUE(KvGImageCreateWithRaster(raster, &image));
    KvGContextDrawImage(context, image, {10.3f, 10, 100, 50}, 3);
    // A translation: every pixel is one of the two colours.
    for (uint32_t x = 11; x < 60; x++)
        EXPECT_TRUE(Pixel(x, 20) == kRed || Pixel(x, 20) == kBlack) << x;
    KvGImageRelease(image);
}

TEST_F(ContextTest, CopiedImageShowsLaterDrawing) {
    KvGImageRef image;
    // Taken while the window is still empty. The image is expected to show the fill made after it,
    // so it must not be treated as a snapshot.
    ASSERT_TRUE(KvGContextCopyImage(context, &image));
    FillRect({0, 0, 4, 4});
    uint32_t pixel = 0;
    ASSERT_TRUE(KvGImageGetPixel(image, 1, 1, &pixel));
    EXPECT_NE(pixel, 0u);
    KvGImageRelease(image);
}

TEST_F(ContextTest, StippledFillIsTheCheckerboardOfTheShape) {
    KvGContextSetFillStippled(context, 1);
    FillRect({8, 8, 20, 12});
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++) {
            // Sums are taken in window coordinates: the corner (8, 8) is even and stays empty, and
            // (9, 8) is black.
            bool inside = x >= 8 && x < 28 && y >= 8 && y < 20;
            EXPECT_EQ(Pixel(x, y), inside && (x + y) % 2 == 1 ? kBlack : 0u) << x << "," << y;
        }
}

TEST_F(ContextTest, GeneralizedGradientEqualsTheShader) {
    const float offsets[] = {0, 0.4f, 1};
    const KvGColor colors[] = {0xFFFF0000u, 0x800000FFu, 0xFF00FF00u};
    KvGAffineTransform transform = {40, 5, -6, 30, 10, 12};
    KvGContextSetFillGradient(context, 3, offsets, colors, 3, true, false, 2, transform, 0);
    FillRect({0, 0, 64, 64});
    // Must describe the same gradient as the fill above, whose kind 3 corresponds to the diamond
    // here. The middle stop is half transparent, so the handling of alpha is compared too.
    KvGGradientDescription description = {kKvGGradientKindDiamond, {offsets, colors, 3}, transform, true, false, 2,
                                          kKvGImageFilterNone};
    KvGGeneralizedGradientShaderRef shader;
    ASSERT_TRUE(KvGGeneralizedGradientShaderCreate(description, &shader));
    KvGGeneralizedGradientContextRef shading;
    ASSERT_TRUE(KvGGeneralizedGradientContextCreate(shader, KvGAffineTransformMakeIdentity(), &shading));
    PixelGrid expected(kSize, kSize, false);
    for (uint32_t y = 0; y < kSize; y++)
        KvGGeneralizedGradientContextShadeSpan(shading, 0, int32_t(y), &expected.pixels[size_t(y) * kSize], kSize);
    KvGGeneralizedGradientContextDestroy(shading);
    KvGGeneralizedGradientShaderRelease(shader);
    EXPECT_TRUE(PixelGridsMatch("context_generalized", Grid(), expected));
}

TEST_F(ContextTest, PatternsRepeatExactly) {
    uint32_t tile[12];
    // Gives the 12 pixels different blue values, 0 to 220, so a tile that is shifted, flipped or
    // cut short can't match by chance.
    for (uint32_t i = 0; i < 12; i++)
        tile[i] = 0xFF000000u | (i * 20);
    KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, 4, 3, 16, tile};
    KvGImageRef image;
    ASSERT_TRUE(KvGImageCreateWithRaster(raster, &image));
    KvGContextSetFillPattern(context, image, KvGAffineTransformMakeTranslation(1, 2), 0);
    // Released before the fill, so the pattern has to keep the image alive itself.
    KvGImageRelease(image);
    FillRect({0, 0, 64, 64});
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++)
            ASSERT_EQ(Pixel(x, y), tile[((y + 1) % 3) * 4 + (x + 3) % 4]) << x << "," << y;
}

// Raised by KvGPlatformMeasureText at the end of the file. It is shared state, so a test sets it
// to 0 before counting.
int g_measureCalls = 0;

TEST(TextWidthTest, HashMatchesPublishedVectors) {
    EXPECT_EQ(KvGHashBytes("", 0), 0x811C9DC5u);
    EXPECT_EQ(KvGHashBytes("a", 1), 0xE40C292Cu);
    EXPECT_EQ(KvGHashBytes("foobar", 6), 0xBF9CF968u);
}

TEST(TextWidthTest, RepeatsHitAndKeysSeparate) {
    ASSERT_TRUE(KvGInitialize());
    // Starts from an empty cache, so the first measure below is certain to miss.
    KvGFlushTextWidthCache();
    const char16_t text[] = u"hello";
    KvGFont font = {reinterpret_cast<void *>(0x1234), 12, 0, 0};
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    g_measureCalls = 0;
    // The length is in bytes: five char16_t make 10, and the double returns 5 per byte, hence 50.
    EXPECT_EQ(KvGContextMeasurePlatformText(nullptr, text, 10, font, identity), 50);
    EXPECT_EQ(KvGContextMeasurePlatformText(nullptr, text, 10, font, identity), 50);
    EXPECT_EQ(g_measureCalls, 1);
    // A translation doesn't change a width, so it must hit the entry stored under the identity.
    KvGContextMeasurePlatformText(nullptr, text, 10, font, KvGAffineTransformMakeTranslation(5, 5));
    EXPECT_EQ(g_measureCalls, 1);
    // Size, fixed advance, ideal and a scale are varied one at a time. Each must miss, which takes
    // the count from 1 to 5.
    KvGFont other = font;
    other.size = 13;
    KvGContextMeasurePlatformText(nullptr, text, 10, other, identity);
    other = font;
    other.fixed_advance = 1;
    KvGContextMeasurePlatformText(nullptr, text, 10, other, identity);
    other = font;
    other.ideal = 1;
    KvGContextMeasurePlatformText(nullptr, text, 10, other, identity);
    KvGContextMeasurePlatformText(nullptr, text, 10, font, KvGAffineTransformMakeScale(2, 2));
    EXPECT_EQ(g_measureCalls, 5);
    // An empty run is answered with 0 without calling the platform at all.
    EXPECT_EQ(KvGContextMeasurePlatformText(nullptr, text, 0, font, identity), 0);
    EXPECT_EQ(g_measureCalls, 5);
    // A text this long is measured on both calls, taking the count from 5 to 7, so it isn't kept
    // in the cache.
    std::vector<char> big(65536, 'x');
    KvGContextMeasurePlatformText(nullptr, big.data(), 65536, font, identity);
    KvGContextMeasurePlatformText(nullptr, big.data(), 65536, font, identity);
    EXPECT_EQ(g_measureCalls, 7);
    KvGFinalize();
}

} // namespace

// A flush empties the cache whether it holds a few entries (found without
// walking the table) or more than it keeps track of, and the cache fills
// again afterwards.
TEST(TextWidthTest, FlushEmptiesFewAndManyEntries) {
    KvGTextWidthCacheRef cache;
    ASSERT_TRUE(KvGTextWidthCacheCreate(1024, 1000, 1 << 20, &cache));
    // Taken before the first store, because an empty cache may already count some bytes. A flush
    // must return to this figure, not to 0.
    uint32_t emptyBytes = KvGTextWidthCacheGetBytesInUse(cache);
    // The last 3 repeats the small case after a large flush, to show that the cache is back in its
    // starting condition.
    for (uint32_t count : {3u, 64u, 65u, 500u, 3u}) {
        for (uint32_t i = 0; i < count; i++) {
            std::string text = "key " + std::to_string(i);
            void *key;
            // Each key gets its own block, which is handed to the store and not freed here.
            ASSERT_TRUE(KvMemoryAllocate(text.size(), &key));
            memcpy(key, text.data(), text.size());
            float width = float(i + 1);
            KvGTextWidthCacheStore(cache, key, uint32_t(text.size()), &width, sizeof width);
        }
        ASSERT_EQ(KvGTextWidthCacheGetEntryCount(cache), count);
        // Proves the entry could be found before the flush, so the null result afterwards means
        // something.
        EXPECT_NE(KvGTextWidthCacheFetch(cache, "key 0", 5), nullptr) << count;
        KvGTextWidthCacheFlush(cache);
        EXPECT_EQ(KvGTextWidthCacheGetEntryCount(cache), 0u) << count;
        EXPECT_EQ(KvGTextWidthCacheGetBytesInUse(cache), emptyBytes) << count;
        EXPECT_EQ(KvGTextWidthCacheFetch(cache, "key 0", 5), nullptr) << count;
    }
    KvGTextWidthCacheDestroy(cache);
}

// The counting double of the platform measure.
float KvGPlatformMeasureText(KvGContextRef, const void *, uint32_t length, const KvGFont &,
                             const KvGAffineTransform &) {
    // Defined outside the unnamed namespace so that the library's calls link to it. The result
    // depends on the byte length alone, so the tests can tell hits from misses by the counter and
    // not by the width.
    g_measureCalls++;
    return float(length * 5);
}
