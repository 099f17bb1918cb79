// Strokes under the unbounded blend modes and stippled, and the cairo
// gradient kinds per tile mode against a floating-point reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_paint.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Checks strokes and gradient paints against images computed without the drawing code. Stroke
// cases repaint a grey window, stroke a square under a blend mode, and ask that pixels clear of
// the stroke keep their grey and, in the simplest case, that the band matches InBand exactly
// enough. Gradient cases turn a pixel centre into a raw position with a formula for the gradient
// kind, then pass it through Tile and StopColour to get the expected colour. Because blend mode,
// transform and paint persist in a context, the looping tests call Recreate before each
// combination.
constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000u, kGrey = 0xFF808080u, kBlack = 0xFF000000u;

class StrokePaintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override { Recreate(); }
    void TearDown() override { KvGContextRelease(context); }
    // Serves both SetUp and the loops inside tests. The first call of a test passes a null context
    // to KvGContextRelease, so it relies on that being accepted.
    void Recreate() {
        KvGContextRelease(context);
        // Cleared before the create so that, if creation fails, TearDown doesn't release the old
        // context a second time.
        context = nullptr;
        ASSERT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextSetShouldAntialias(context, false);
        // Square corners: the band is the outer square less the inner one.
        KvGContextSetStrokeJoinStyle(context, kKvGJoinStyleMiter);
        // A right-angled corner has a miter ratio of about 1.41, well below 10, so the square's
        // corners stay pointed instead of being bevelled.
        KvGContextSetStrokeMiterLimit(context, 10);
    }
    PixelGrid Grid() {
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context)), kSize, kSize,
                                  kSize * 4, false);
    }
    KvGContextRef context = nullptr;
};

// The band a width-4 stroke of the square (20, 20, 20, 20) covers.
bool InBand(uint32_t x, uint32_t y) {
    // Half of the width, 2 pixels, falls on each side of the outline. The edges at 20 and 40 give
    // an outer square from 18 to 42 and an inner one from 22 to 38.
    bool outer = x >= 18 && x < 42 && y >= 18 && y < 42;
    bool inner = x >= 22 && x < 38 && y >= 22 && y < 38;
    return outer && !inner;
}

TEST_F(StrokePaintTest, UnboundedModesLeaveEveryPixelOutsideTheStrokeUnchanged) {
    struct Mode {
        int32_t mode;
        // What opaque red stroked over opaque grey must become under that mode, within the band.
        uint32_t inside;
    } modes[] = {{3, kRed}, {4, 0}, {7, kGrey}, {9, kGrey}};
    struct Stroke {
        const char *what;
        float width;
        float opacity;
        bool rotated;
    } strokes[] = {{"wide", 4, 1, false}, {"wide at half opacity", 4, 0.5f, false}, {"rotated", 4, 1, true},
                   {"hairline", 0, 1, false}};
    for (const Mode &m : modes)
        for (const Stroke &s : strokes) {
            Recreate();
            // The grey goes down before the blend mode is set, otherwise the background itself
            // would be combined under the mode being tested.
            KvGContextSetFillRGBAColor(context, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
            KvGContextAddRectangle(context, {0, 0, 64, 64});
            KvGContextFill(context);
            KvGContextSetBlendMode(context, m.mode);
            KvGContextSetStrokeRGBAColor(context, 1, 0, 0, 1);
            KvGContextSetStrokeOpacity(context, s.opacity);
            KvGContextSetStrokeWidth(context, s.width);
            if (s.rotated) {
                // Turns the square about its own centre, (30, 30), so the stroke stays clear of
                // the pixels checked below whatever the angle.
                KvGContextTranslateCTM(context, 30, 30);
                KvGContextRotateCTM(context, 0.3f);
                KvGContextTranslateCTM(context, -30, -30);
            }
            KvGContextAddRectangle(context, {20, 20, 20, 20});
            KvGContextStroke(context);
            ASSERT_TRUE(KvGContextIsValid(context));
            PixelGrid actual = Grid();
            // Counted and reported once per case instead of per pixel. The outer corners lie 12 *
            // 1.41, about 17, from (30, 30), so no rotation takes them past 13 or 47. The hole has
            // a half-width of 8, and the checked middle reaches under 6 from the centre.
            int changed_outside = 0;
            for (uint32_t y = 0; y < kSize; y++)
                for (uint32_t x = 0; x < kSize; x++) {
                    // Well away from the stroke in every case.
                    bool far = x < 12 || x >= 48 || y < 12 || y >= 48 || (x >= 26 && x < 34 && y >= 26 && y < 34);
                    if (far && actual.at(x, y) != kGrey)
                        changed_outside++;
                }
            EXPECT_EQ(changed_outside, 0) << "mode " << m.mode << ", " << s.what;
            // InBand describes an upright, four-wide stroke at full opacity. The other cases are
            // held to the outside check alone.
            if (s.opacity == 1 && !s.rotated && s.width > 0) {
                PixelGrid expected(kSize, kSize, false);
                for (uint32_t y = 0; y < kSize; y++)
                    for (uint32_t x = 0; x < kSize; x++)
                        expected.at(x, y) = InBand(x, y) ? m.inside : kGrey;
                EXPECT_TRUE(PixelGridsMatch("stroke_mode_" + std::to_string(m.mode), actual, expected, {}, 2))
                    << "mode " << m.mode;
            }
        }
}

TEST_F(StrokePaintTest, StippledStrokeIsTheCheckerboardOfTheStroke) {
    KvGContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
    KvGContextSetStrokeWidth(context, 4);
    KvGContextSetStrokeStippled(context, 1);
    KvGContextAddRectangle(context, {20, 20, 20, 20});
    KvGContextStroke(context);
    PixelGrid expected(kSize, kSize, false);
    // The pattern is anchored to the window, not to the stroke: (18, 18) has an even sum and stays
    // empty, while its neighbour (19, 18) has an odd sum and is black.
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++)
            expected.at(x, y) = InBand(x, y) && (x + y) % 2 == 1 ? kBlack : 0;
    EXPECT_TRUE(PixelGridsMatch("stroke_stippled", Grid(), expected));
}

// Opaque stops, so interpolation is the same premultiplied or not.
const float kOffsets[] = {0, 0.3f, 1};
// Paired by index with kOffsets, and repeated as plain numbers in StopColour, so a change here has
// to be made there too.
const KvGColor kColors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

// Expects t already tiled into 0..1. It blends red to green up to 0.3 and green to blue beyond: t
// = 0.65 is (0.65 - 0.3) / 0.7, about half way from green to blue.
uint32_t StopColour(double t) {
    double rgb[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    double c[3];
    if (t <= kOffsets[1]) {
        double f = t / kOffsets[1];
        for (int i = 0; i < 3; i++)
            c[i] = rgb[0][i] + (rgb[1][i] - rgb[0][i]) * f;
    } else {
        double f = (t - kOffsets[1]) / (1 - kOffsets[1]);
        for (int i = 0; i < 3; i++)
            c[i] = rgb[1][i] + (rgb[2][i] - rgb[1][i]) * f;
    }
    return 0xFF000000u | uint32_t(std::lround(c[0])) << 16 | uint32_t(std::lround(c[1])) << 8 |
           uint32_t(std::lround(c[2]));
}

// The tile mode's t in 0..1; *near_jump when a repeat jumps close by.
double Tile(double t, int32_t mode, bool *near_jump) {
    // Using floor keeps the fraction positive for negative t: -0.25 gives 0.75. At a repeat's end
    // the colour jumps from blue to red, so a tiny difference in t there changes the whole pixel.
    // With t = 1.01 the fraction is 0.01 and the pixel is marked.
    double f = t - std::floor(t);
    *near_jump = mode == kKvGTileModeRepeat && t > 0.02 && (f < 0.03 || f > 0.97);
    switch (mode) {
    case kKvGTileModeClamp:
        return std::clamp(t, 0.0, 1.0);
    case kKvGTileModeRepeat:
        return f;
    default: {
        // Mirroring has a period of 2 and is symmetric about 0: t = 1.25 folds back to 0.75, and
        // -0.5 gives 0.5.
        double m = std::fmod(std::fabs(t), 2.0);
        return m > 1 ? 2 - m : m;
    }
    }
}

TEST_F(StrokePaintTest, GradientsPerTileModeMatchAFloatingPointReference) {
    KvGGradientStopsRef stops;
    ASSERT_TRUE(KvGGradientStopsCreate(kOffsets, kColors, 3, &stops));
    // Ties the call that makes a paint to the formula for the same geometry. The numbers in both
    // must be kept in step, as nothing else links them.
    struct Kind {
        const char *name;
        std::function<bool(int32_t, KvGPaintRef *)> make;
        std::function<double(double, double)> t;
    } kinds[] = {
        {"linear",
         [&](int32_t mode, KvGPaintRef *paint) {
             // The formula projects the point on the vector (30, 10) and divides by its squared
             // length, 1000. The midpoint (25, 25) gives (450 + 50) / 1000 = 0.5.
             return KvGPaintCreateLinearGradient({10, 20}, {40, 30}, stops, mode, KvGAffineTransformMakeIdentity(),
                                                 paint);
         },
         [](double x, double y) { return ((x - 10) * 30 + (y - 20) * 10) / (30.0 * 30 + 10 * 10); }},
        {"radial",
         [&](int32_t mode, KvGPaintRef *paint) {
             return KvGPaintCreateRadialGradient({30, 28}, 20, stops, mode, KvGAffineTransformMakeIdentity(), paint);
         },
         [](double x, double y) { return std::hypot(x - 30, y - 28) / 20; }},
        {"conical",
         [&](int32_t mode, KvGPaintRef *paint) {
             return KvGPaintCreateTwoPointConicalGradient({24, 28}, 4, {32, 32}, 24, stops, mode,
                                                         KvGAffineTransformMakeIdentity(), paint);
         },
         // The larger t with |p - c(t)| = r(t) for circles (24, 28, 4) to
         // (32, 32, 24).
         [](double x, double y) {
             double cdx = 8, cdy = 4, dr = 20, r0 = 4, px = x - 24, py = y - 28;
             // Squaring the condition gives a * t * t - 2 * b * t + c = 0. Here a = 64 + 16 - 400
             // = -320, so the division is never by zero. The centres lie about 9 apart while the
             // radii differ by 20, so one circle is inside the other and a real root exists at any
             // point.
             double a = cdx * cdx + cdy * cdy - dr * dr;
             double b = px * cdx + py * cdy + r0 * dr;
             double c = px * px + py * py - r0 * r0;
             double root = std::sqrt(b * b - a * c);
             // As a is negative, the larger t comes from b - root. Taking the maximum avoids
             // depending on that sign.
             return std::max((b + root) / a, (b - root) / a);
         }},
    };
    for (const Kind &kind : kinds)
        for (int32_t mode : {kKvGTileModeClamp, kKvGTileModeMirror, kKvGTileModeRepeat}) {
            Recreate();
            KvGPaintRef paint = nullptr;
            ASSERT_TRUE(kind.make(mode, &paint)) << kind.name;
            KvGContextSetFillPaint(context, paint);
            // Released before the fill that uses it, so the context must hold its own reference to
            // the paint.
            KvGPaintRelease(paint);
            KvGContextAddRectangle(context, {0, 0, 64, 64});
            KvGContextFill(context);
            PixelGrid expected(kSize, kSize, false);
            std::vector<uint8_t> skip(size_t(kSize) * kSize);
            for (uint32_t y = 0; y < kSize; y++)
                for (uint32_t x = 0; x < kSize; x++) {
                    bool near_jump = false;
                    // Sampled at the pixel's centre, which is where the gradient is evaluated.
                    // Using the corner would shift the linear t by (0.5 * 30 + 0.5 * 10) / 1000 =
                    // 0.02.
                    double t = Tile(kind.t(x + 0.5, y + 0.5), mode, &near_jump);
                    expected.at(x, y) = StopColour(t);
                    skip[size_t(y) * kSize + x] = near_jump;
                }
            EXPECT_TRUE(PixelGridsMatch(std::string("gradient_") + kind.name + "_" + std::to_string(mode), Grid(),
                                        expected, skip, 2))
                << kind.name << " tile mode " << mode;
        }
    // The lambdas in kinds capture the stops by reference and build new paints from them on each
    // pass, so they are released after the last one.
    KvGGradientStopsRelease(stops);
}

}  // namespace
