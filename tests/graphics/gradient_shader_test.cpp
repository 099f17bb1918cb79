/*
 * Shades gradients into small pixel grids and checks them against hand-worked pixel values, a
 * floating-point model, or simple properties such as a single colour or a known edge position.
 * Shade takes a Gradient through shader creation, context creation, one span call per row and
 * release, so most tests just fill in a Gradient and look at the returned grid. Reference repeats
 * the same calculation in doubles: inverse transform, position along the ramp, repeat rules,
 * colour, premultiplication. ExpectNearReference compares the two over whole areas and leaves out
 * pixels near jumps, where rounding can put a pixel on the other side of an edge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/kv_g_gradient_shader.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

constexpr KvGGradientKind klinear = kKvGGradientKindLinear, kradial = kKvGGradientKindRadial,
                          kconical = kKvGGradientKindConical, kdiamond = kKvGGradientKindDiamond,
                          kspiral = kKvGGradientKindSpiral, kxy = kKvGGradientKindXY,
                          ksqrtxy = kKvGGradientKindSqrtXY;
// Indexed by the numeric kind, so the order must follow the enumeration; the loops over kinds 0 to
// 6 rely on it for their messages.
const char *const kKindNames[] = {"linear", "radial", "conical", "diamond", "spiral", "xy", "sqrt_xy"};

// Red, half-transparent green in the middle, blue.
const float kOffsets[] = {0, 0.5f, 1};
// Alpha sits in the top byte and the colours are not premultiplied, while the shaded pixels are:
// half-transparent green goes in as 0x8000FF00 and would come out as 0x80008000.
const KvGColor kColors[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF};

// The default matrix puts the gradient's origin at device point (50, 40) and makes one gradient
// unit 40 pixels long, so a linear ramp runs from x = 50 to x = 90.
struct Gradient {
    KvGGradientKind kind = klinear;
    KvGAffineTransform transform = {40, 0, 0, 40, 50, 40};
    uint32_t repeat = 0;
    bool mirror = false;
    bool wrap = false;
    KvGImageFilter quality = kKvGImageFilterNone;
    // Pointers do not convert to the element type, so the braces select the iterator-range
    // constructor and copy three entries; tests can then replace the stops freely.
    std::vector<float> offsets = {kOffsets, kOffsets + 3};
    std::vector<KvGColor> colors = {kColors, kColors + 3};
};

// Shades rows 0 .. height - 1 of the span x .. x + width - 1.
PixelGrid Shade(const Gradient &g, uint32_t width, uint32_t height,
                KvGAffineTransform device = KvGAffineTransformMakeIdentity(), int32_t x = 0, int32_t y = 0) {
    // The description points into the vectors of g, so g must stay unchanged at least until the
    // shader has been created.
    KvGGradientDescription description = {
        g.kind, {g.offsets.data(), g.colors.data(), uint32_t(g.offsets.size())}, g.transform, g.mirror, g.wrap,
        g.repeat, g.quality};
    KvGGeneralizedGradientShaderRef shader = nullptr;
    // A fatal ASSERT cannot be used in a function that returns a value, so failures here are
    // recorded and the function carries on.
    EXPECT_TRUE(KvGGeneralizedGradientShaderCreate(description, &shader));
    KvGGeneralizedGradientContextRef context = nullptr;
    EXPECT_TRUE(KvGGeneralizedGradientContextCreate(shader, device, &context));
    // Dropping this reference before shading is allowed because the context holds the shader; from
    // here on the context is the one handle to destroy.
    KvGGeneralizedGradientShaderRelease(shader);
    PixelGrid grid(width, height, false);
    // Each row is a span of its own from the same x, written straight into its slice of the
    // row-major grid.
    for (uint32_t row = 0; row < height; row++)
        EXPECT_TRUE(KvGGeneralizedGradientContextShadeSpan(context, x, y + int32_t(row), &grid.pixels[row * width], width));
    KvGGeneralizedGradientContextDestroy(context);
    return grid;
}

TEST(GraphicsGradientShader, RecordsAndDescription) {
    KvGGradientDescription description = {klinear, {kOffsets, kColors, 3}, {1, 0, 0, 1, 0, 0}, false, false, 0,
                                          kKvGImageFilterNone};
    KvGGeneralizedGradientShaderRef shader;
    ASSERT_TRUE(KvGGeneralizedGradientShaderCreate(description, &shader));
    EXPECT_STREQ(KvGGeneralizedGradientShaderGetDescription(shader), "KvGGeneralizedGradientShader: ()");
    KvGGeneralizedGradientContextRef context;
    ASSERT_TRUE(KvGGeneralizedGradientContextCreate(shader, KvGAffineTransformMakeIdentity(), &context));
    // The context keeps the shader alive.
    KvGGeneralizedGradientShaderRelease(shader);
    uint32_t pixel;
    EXPECT_TRUE(KvGGeneralizedGradientContextShadeSpan(context, 0, 0, &pixel, 1));
    KvGGeneralizedGradientContextDestroy(context);
    description.stops.count = 0;
    // The variable still holds the pointer released above, so the null check that follows shows
    // that a failed creation overwrites its output.
    EXPECT_FALSE(KvGGeneralizedGradientShaderCreate(description, &shader));
    EXPECT_EQ(shader, nullptr);
    EXPECT_FALSE(KvGGeneralizedGradientContextCreate(nullptr, KvGAffineTransformMakeIdentity(), &context));
}

// Values worked through the set-up and span arithmetic by hand: the matrix
// {40, 0, 0, 40, 50, 40} gives du/dx = dv/dy = 1638, u0 = -81099 and
// v0 = -64716 at the centre of pixel (0, 0).
TEST(GraphicsGradientShader, ExactValuesAtChosenPixels) {
    // The trailing notes give u, v and the final position p. Second row: u = -81099 + 65 * 1638 =
    // 25371, tripled to 76113, less 65536 leaves 10577. Fifth row: 41751 * 3 = 125253 lies in the
    // falling half of the fold, so p = 65535 - (125253 - 65536) = 5818.
    struct Case {
        KvGGradientKind kind;
        uint32_t repeat;
        bool mirror, wrap;
        int32_t x, y;
        uint32_t expected;
    } cases[] = {
        {klinear, 0, false, false, 60, 40, 0xBD5A6300u},  // u 17181, v 804, p 17181
        {klinear, 3, false, false, 65, 40, 0xD6914500u},  // u 25371, v 804, p 10577
        {klinear, 2, true, false, 100, 40, 0xFFFF0000u},  // u 82701, v 804, p -82701
        {klinear, 3, true, false, 100, 40, 0xFF0000FFu},  // u 82701, v 804, p 82701
        {klinear, 3, true, true, 75, 40, 0xE9C02900u},  // u 41751, v 804, p 5818
        {klinear, 0, false, true, 100, 40, 0xBD5A6300u},  // u 82701, v 804, p 17165
        {kradial, 0, false, false, 70, 60, 0xB9006653u},  // u 33561, v 33564, p 47465
        {kradial, 0, false, false, 0, 0, 0xFF0000FFu},  // u -81099, v -64716, p 65536
        {kradial, 2, false, true, 10, 5, 0x9F007827u},  // u -64719, v -56526, p 40786
        {kconical, 0, false, false, 70, 60, 0xE0A93700u},  // u 33561, v 33564, p 8191
        {kconical, 2, true, false, 30, 20, 0xBF00605Fu},  // u -31959, v -31956, p 49157
        {kdiamond, 0, false, false, 62, 25, 0xA32D7600u},  // u 20457, v -23766, p 23766
        {kdiamond, 4, false, true, 5, 90, 0xF3DC1700u},  // u -72909, v 82704, p 3136
        {kspiral, 0, false, false, 70, 60, 0x99007B1Eu},  // u 33561, v 33564, p 39271
        {kspiral, 3, true, true, 20, 70, 0xEFD11E00u},  // u -48339, v 49944, p 4204
        {kxy, 0, false, false, 80, 70, 0x94007C18u},  // u 49941, v 49944, p 38059
        {kxy, 3, false, true, 95, 95, 0xBA006555u},  // u 74511, v 90894, p 47885
        {ksqrtxy, 0, false, false, 80, 70, 0xC2005D65u},  // u 49941, v 49944, p 49942
        {ksqrtxy, 2, true, true, 30, 90, 0x92157D00u},  // u -31959, v 82704, p 28249
    };
    for (const Case &c : cases) {
        Gradient g;
        g.kind = c.kind;
        g.repeat = c.repeat;
        g.mirror = c.mirror;
        g.wrap = c.wrap;
        // The span starts left of the pixel so that the stop search walks.
        PixelGrid grid = Shade(g, uint32_t(c.x) + 1, 1, KvGAffineTransformMakeIdentity(), 0, c.y);
        // The span is c.x + 1 pixels wide from 0, so the pixel under test is its last one.
        EXPECT_EQ(grid.at(uint32_t(c.x), 0), c.expected)
            << kKindNames[c.kind] << " repeat " << c.repeat << " mirror " << c.mirror << " wrap " << c.wrap
            << " at " << c.x << "," << c.y << ": 0x" << std::hex << grid.at(uint32_t(c.x), 0);
    }
}

// The float reference: the unit-space position of a device point, the
// repeat rules on it, and the ramp colour, premultiplied.
struct Reference {
    const Gradient &g;
    // Maps device points back to gradient space, where the ramp covers 0 to 1; Position scales
    // that to 0 to 65535.
    KvGAffineTransform inverse;

    double Position(double x, double y) const {
        double u = inverse.a * x + inverse.c * y + inverse.tx, v = inverse.b * x + inverse.d * y + inverse.ty;
        double turn = 2 * M_PI;
        switch (g.kind) {
        case kKvGGradientKindLinear:
            return u * 65535;
        case kKvGGradientKindRadial: {
            double r = std::hypot(u, v) * 65535;
            // Outside the unit circle the position is pinned just past the ramp, which selects the
            // last colour. With wrap the true radius is kept so that Repeat can reduce it.
            return !g.wrap && r > 65535 ? 65536 : r;
        }
        case kKvGGradientKindConical: {
            double a = std::atan2(v, u);
            // atan2 gives -pi to pi, so negative angles gain a full turn first. At 45 degrees an
            // eighth of 65532.5 gives about 8191, the value in the conical row of the exact table.
            return (a < 0 ? a + turn : a) / turn * 65532.5;
        }
        case kKvGGradientKindDiamond:
            return std::max(std::fabs(u), std::fabs(v)) * 65535;
        case kKvGGradientKindSpiral: {
            double a = std::atan2(v, u);
            // The angle is moved into the range above -turn up to 0, so subtracting it below adds
            // to the radius. For pixel (70, 60) the angle is -7/8 turn: 47465 + 57341 = 104806,
            // and less 65535 that is 39271.
            if (a > 0)
                a -= turn;
            return std::fmod(std::hypot(u, v) * 65535 - a / turn * 65532.5, 65535);
        }
        case kKvGGradientKindXY:
            return std::fabs(u) * std::fabs(v) * 65535;
        default:
            return std::sqrt(std::fabs(u) * std::fabs(v)) * 65535;
        }
    }
    // Using floor keeps the result within 0 to m for negative p too, where fmod would return a
    // negative remainder: -10 modulo 65536 becomes 65526.
    static double Modulo(double p, double m) { return p - m * std::floor(p / m); }
    // A triangle wave with period 131072: the first half rises, the second runs back down, so
    // adjoining bands meet in the same colour.
    static double Fold(double q) {
        double r = Modulo(q, 131072);
        return r >= 65536 ? 65535 - (r - 65536) : r;
    }
    // Applies repeat, mirror and wrap to a raw position. The result may still lie outside the
    // ramp, and Colour then takes it as one of the end colours.
    double Repeat(double p) const {
        double n = g.repeat;
        if (g.mirror && g.wrap)
            return Fold(n > 1 ? p * n : p);
        if (g.mirror) {
            // Past the end without wrap, the last band decides the colour. An odd count, or no
            // repeat, ends on the last stop and keeps p; an even count ends on the first stop,
            // reached by making p negative.
            if (p > 65534)
                return g.repeat == 0 || g.repeat % 2 == 1 ? p : -p;
            return n < 2 || p < 1 ? p : Fold(p * n);
        }
        // Wrapping comes before the multiplication below, so the repeats subdivide one tile of the
        // ramp.
        if (g.wrap)
            p = Modulo(p, 65536);
        // A spiral position has already been reduced below 65535 in Position, so it needs no range
        // check before it is multiplied.
        if (g.kind == kKvGGradientKindSpiral)
            return n > 1 ? Modulo(p * n, 65536) : p;
        // Positions at or beyond the ends are left alone, as the modulo would otherwise bring them
        // back into a band and lose the solid end colours.
        return n > 1 && p > 0 && p < 65535 ? Modulo(p * n, 65536) : p;
    }
    double RepeatedPosition(double x, double y) const { return Repeat(Position(x, y)); }
    // Unpremultiplied channels, alpha first.
    void Colour(double x, double y, double channels[4]) const {
        double p = RepeatedPosition(x, y);
        size_t last = g.offsets.size() - 1;
        auto channel = [&](size_t i, int k) { return double((g.colors[i] >> (24 - 8 * k)) & 0xFF); };
        for (int k = 0; k < 4; k++) {
            // This also catches the negative positions that Repeat returns for an even number of
            // mirrored bands.
            if (p <= g.offsets[0] * 65535) {
                channels[k] = channel(0, k);
            } else if (p >= g.offsets[last] * 65535) {
                channels[k] = channel(last, k);
            } else {
                size_t i = 0;
                // Comparing with >= steps over a segment whose two offsets are equal, so the
                // division below never has a zero width for sorted stops.
                while (i + 1 < last && p >= g.offsets[i + 1] * 65535)
                    i++;
                // The ramp weighs its two colours in 8 bits, rounded down.
                double f = std::floor((p - g.offsets[i] * 65535) / ((g.offsets[i + 1] - g.offsets[i]) * 65535) * 255) / 255;
                channels[k] = channel(i, k) + (channel(i + 1, k) - channel(i, k)) * f;
            }
        }
    }
    uint32_t Pixel(uint32_t x, uint32_t y) const {
        double channels[4] = {0, 0, 0, 0};
        if (g.quality == kKvGImageFilterNone) {
            Colour(x + 0.5, y + 0.5, channels);
        } else {
            // Any quality but none averages four samples at the quarter points. The average is
            // taken before premultiplying, so the channels stay unpremultiplied until the end.
            for (double dy : {0.25, 0.75})
                for (double dx : {0.25, 0.75}) {
                    double sample[4];
                    Colour(x + dx, y + dy, sample);
                    for (int k = 0; k < 4; k++)
                        channels[k] += sample[k] / 4;
                }
        }
        // Only the stored alpha is rounded here; the colour channels are multiplied by the
        // unrounded alpha and rounded once themselves.
        uint32_t pixel = uint32_t(std::lround(channels[0])) << 24;
        for (int k = 1; k < 4; k++)
            pixel |= uint32_t(std::lround(channels[k] * channels[0] / 255)) << (24 - 8 * k);
        return pixel;
    }
};

// Whole areas within 2 per channel of the reference, skipping pixels beside
// a band edge (where the position jumps by more than a quarter of the ramp
// from a neighbour).
void ExpectNearReference(const std::string &name, const Gradient &g, uint32_t width = 120) {
    const uint32_t height = 100;
    PixelGrid actual = Shade(g, width, height);
    // The matrix entries are cut to whole numbers before inversion, as the shader does; a model
    // inverting the fractional matrix would drift away from it.
    KvGAffineTransform integer = {std::trunc(g.transform.a), std::trunc(g.transform.b), std::trunc(g.transform.c),
                                  std::trunc(g.transform.d), std::trunc(g.transform.tx), std::trunc(g.transform.ty)};
    Reference reference = {g, KvGAffineTransformInvert(integer)};
    PixelGrid expected(width, height, false);
    for (uint32_t y = 0; y < height + 2; y++)
        for (uint32_t x = 0; x < width + 2; x++)
            if (x < width && y < height)
                expected.at(x, y) = reference.Pixel(x, y);
    std::vector<uint8_t> skip(width * height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            double centre = reference.RepeatedPosition(x + 0.5, y + 0.5);
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    double neighbour = reference.RepeatedPosition(x + 0.5 + dx, y + 0.5 + dy);
                    // Clamping makes two positions far outside the ramp count as equal, since they
                    // share an end colour. A step of 16384 or more to one of the eight neighbours
                    // marks the pixel as lying beside a band edge.
                    if (!(std::fabs(std::clamp(neighbour, -1.0, 65536.0) - std::clamp(centre, -1.0, 65536.0)) < 16384))
                        skip[y * width + x] = 1;
                }
        }
    size_t judged = 0;
    for (uint8_t s : skip)
        judged += s == 0;
    // Guards against a mask that skips so much that the comparison proves nothing: more than half
    // of the pixels must be judged.
    EXPECT_GT(judged, size_t(width * height / 2)) << name;
    EXPECT_TRUE(PixelGridsMatch(name, actual, expected, skip, 2));
}

TEST(GraphicsGradientShader, AreasFollowTheGeometry) {
    struct Rules {
        const char *name;
        uint32_t repeat;
        bool mirror, wrap;
    } rules[] = {{"plain", 0, false, false},      {"repeat3", 3, false, false}, {"wrap", 0, false, true},
                 {"wrap_repeat2", 2, false, true}, {"mirror", 0, true, false},   {"mirror_repeat3", 3, true, false},
                 {"mirror_wrap", 0, true, true},  {"mirror_wrap_repeat2", 2, true, true}};
    // Seven kinds under eight rule sets, with the kind and rule joined into the name that a
    // failure reports.
    for (int kind = 0; kind <= 6; kind++)
        for (const Rules &r : rules) {
            Gradient g;
            g.kind = KvGGradientKind(kind);
            // The determinant 3855 divides 65535: the fixed-point inverse
            // is exact, so the reference needs no model of its rounding.
            g.transform = {60, 15, -17, 60, 55, 45};
            g.repeat = r.repeat;
            g.mirror = r.mirror;
            g.wrap = r.wrap;
            ExpectNearReference(std::string(kKindNames[kind]) + "_" + r.name, g);
        }
}

// The halved derivatives lose half a unit per sample (65535 / 51 is odd),
// so the area stays narrow; the conical centre and the sqrt-xy cusp along
// the axes, where every sample differs, are left out.
TEST(GraphicsGradientShader, SupersampledAreasAverageFourSamples) {
    for (int kind : {0, 1, 3}) {
        Gradient g;
        g.kind = KvGGradientKind(kind);
        g.quality = kKvGImageFilterHigh;
        g.transform = {51, 0, 0, 51, 55, 45};
        // With mirror and wrap the bands fold into one another, so the position has no jumps
        // between bands and little of the narrow area is skipped.
        g.mirror = true;
        g.wrap = true;
        ExpectNearReference(std::string(kKindNames[kind]) + "_supersampled", g, 64);
    }
}

TEST(GraphicsGradientShader, CollapsedTransformPaintsPositionZero) {
    for (int kind = 0; kind <= 6; kind++) {
        Gradient g;
        g.kind = KvGGradientKind(kind);
        // Primary and secondary points on one line through the origin.
        g.transform = {20, 10, 40, 20, 5, 5};
        // The determinant is 20 * 20 - 10 * 40 = 0, so there is no inverse and each pixel takes
        // position zero. That lies before the first stop at 0.25 and yields the first colour.
        g.offsets = {0.25f, 1};
        g.colors = {0xFF336699, 0xFFFFFFFF};
        PixelGrid grid = Shade(g, 30, 3);
        for (uint32_t pixel : grid.pixels)
            ASSERT_EQ(pixel, 0xFF336699u) << kKindNames[kind];
    }
}

TEST(GraphicsGradientShader, RadialWithoutWrapIsLastColourOutside) {
    Gradient g;
    g.kind = kradial;
    g.transform = {10, 0, 0, 10, 0, 0};
    // Far enough out that u^2 + v^2 would not fit 32 bits.
    PixelGrid grid = Shade(g, 4, 1, KvGAffineTransformMakeIdentity(), 200000, 300000);
    for (uint32_t pixel : grid.pixels)
        EXPECT_EQ(pixel, 0xFF0000FFu);
}

TEST(GraphicsGradientShader, MirroredBandsEndByTheirParity) {
    for (uint32_t repeat : {0u, 1u, 2u, 3u, 4u}) {
        Gradient g;
        g.mirror = true;
        g.repeat = repeat;
        g.transform = {50, 0, 0, 50, 0, 0};
        PixelGrid grid = Shade(g, 80, 1);
        // Zero is even but means no repetition, so it ends on the last colour like an odd count.
        // Pixel 79 lies about 1.6 units along a 50-pixel ramp, well past its end.
        bool ends_first = repeat != 0 && repeat % 2 == 0;
        EXPECT_EQ(grid.at(79, 0), ends_first ? 0xFFFF0000u : 0xFF0000FFu) << repeat;
    }
}

TEST(GraphicsGradientShader, EqualOffsetsMakeAHardEdge) {
    Gradient g;
    g.transform = {100, 0, 0, 100, 0, 0};
    g.offsets = {0, 0.455f, 0.455f, 1};
    g.colors = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    // Pixel 45 has u = 327 + 29475 = 29802, just below the edge, and pixel 46 has 30457, above it.
    PixelGrid sharp = Shade(g, 100, 2);
    // u at pixel x is 327 + 655 x; the edge at 29818 falls inside pixel 45,
    // right of its centre.
    for (uint32_t x = 0; x < 100; x++)
        EXPECT_EQ(sharp.at(x, 1), x <= 45 ? 0xFFFF0000u : 0xFF0000FFu) << x;

    // Averaging four samples changes only the pixel across the edge.
    g.quality = kKvGImageFilterLow;
    PixelGrid smooth = Shade(g, 100, 2);
    // In pixel 45 the samples at 45.25 fall on the red side and those at 45.75 on the blue side.
    // Two of four give 127.5 for each channel, stored as 7F.
    for (uint32_t x = 0; x < 100; x++) {
        if (x == 45)
            EXPECT_EQ(smooth.at(x, 1), 0xFF7F007Fu);
        else
            EXPECT_EQ(smooth.at(x, 1), sharp.at(x, 1)) << x;
    }
}

TEST(GraphicsGradientShader, SmoothRampsBarelyChangeWithSupersampling) {
    Gradient g;
    g.kind = kdiamond;
    PixelGrid plain = Shade(g, 100, 80);
    g.quality = kKvGImageFilterMedium;
    PixelGrid sampled = Shade(g, 100, 80);
    // Away from the diamond's corners the average of a ramp is its middle.
    std::vector<uint8_t> skip(100 * 80);
    // Skips the diagonals where |u| and |v| are nearly equal: there the diamond switches between
    // them and the average no longer equals the centre value.
    for (uint32_t y = 0; y < 80; y++)
        for (uint32_t x = 0; x < 100; x++)
            skip[y * 100 + x] = std::abs(std::abs(int(x) - 50) - std::abs(int(y) - 40)) < 2;
    EXPECT_TRUE(PixelGridsMatch("diamond_quality", sampled, plain, skip, 2));
}

TEST(GraphicsGradientShader, TruncatedEntriesMoveEdgesByLessThanAPixel) {
    Gradient g;
    g.offsets = {0, 1};
    g.colors = {0xFF000000, 0xFFFFFFFF};
    g.transform = {101, 0, 0, 101, 0, 0};
    // 101 / 2 = 50.5 pixels per unit, truncated to 50.
    PixelGrid grid = Shade(g, 60, 1, KvGAffineTransformMakeScale(0.5f, 0.5f));
    uint32_t first_white = 0;
    // The bound ends the scan if no white pixel turns up; first_white is then 60 and the checks
    // below fail.
    while (first_white < 60 && grid.at(first_white, 0) != 0xFFFFFFFFu)
        first_white++;
    EXPECT_EQ(first_white, 50u);
    EXPECT_LT(std::fabs(double(first_white) - 50.5), 1.0);
}

// Extreme and non-finite matrices and far spans: defined results, no
// overflow.
TEST(GraphicsGradientShader, ExtremeInputsStayDefined) {
    const float nan = std::nanf("");
    // The entries cover values beyond the 32-bit integer range, NaN, an identity for contrast, and
    // 2147483520, the largest float below 2^31.
    KvGAffineTransform transforms[] = {{3e9f, 1, 7, -3e9f, 5e9f, -5e9f},
                                       {nan, 0, 0, nan, nan, 0},
                                       {1, 0, 0, 1, 0, 0},
                                       {2147483520.0f, 2147483520.0f, -2147483520.0f, 2147483520.0f, -2147483520.0f, 2147483520.0f}};
    for (const KvGAffineTransform &t : transforms)
        for (int kind = 0; kind <= 6; kind++)
            for (int rules = 0; rules < 4; rules++) {
                Gradient g;
                g.kind = KvGGradientKind(kind);
                g.transform = t;
                g.mirror = rules & 1;
                g.wrap = rules & 2;
                // The four rule values set mirror from bit 0 and wrap from bit 1; two of them also
                // bring in supersampling and the largest possible repeat count.
                g.repeat = rules == 3 ? UINT32_MAX : 7;
                g.quality = rules == 2 ? kKvGImageFilterHigh : kKvGImageFilterNone;
                // Eight pixels from INT32_MAX - 4 run past the largest int32_t within the span.
                // The colours are not compared; Shade itself expects every span call to succeed.
                PixelGrid grid = Shade(g, 8, 2, KvGAffineTransformMakeIdentity(), INT32_MAX - 4, INT32_MIN + 1);
                EXPECT_EQ(grid.pixels.size(), 16u);
            }
}

} // namespace
