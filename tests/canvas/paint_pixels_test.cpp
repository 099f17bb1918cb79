// Canvas paints drawn: solid colours at the clamps, patterns under
// transforms and device scales, and every gradient kind with its repeat,
// mirror and wrap, checked against colours worked out from the gradient's
// from, to and via points.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/media/image_rep.h"
#include "engine/media/image_sources.h"
#include "foundation/kv_data.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_png.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_paint.h"
#include "tests/canvas/canvas_test_support.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/graphics_pixel_test.h"

using namespace canvas_test;
using value_test::Text;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                   kYellow = 0xFFFFFF00, kBlack = 0xFF000000;

// Shift 0 gives blue, 8 green, 16 red and 24 alpha. The result is a signed int so that two
// channels can be subtracted and the absolute value taken.
int Channel(uint32_t word, int shift) {
    return int((word >> shift) & 0xFF);
}

int LargestDifference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8)
        largest = std::max(largest, std::abs(Channel(a, shift) - Channel(b, shift)));
    return largest;
}

// Drawing tests share one context held by the fixture. A test calls NewContext, may then change
// the CTM, calls FillWith to turn a paint value into a graphics paint and draw it, and reads the
// result through Grid. The release in TearDown also runs after a failed ASSERT has ended a test
// early.
class CanvasPaintPixelsTest : public CanvasTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void TearDown() override {
        KvGContextRelease(context);
        CanvasTest::TearDown();
    }

    void NewContext(uint32_t width, uint32_t height) {
        KvGContextRelease(context);
        // If the create below fails without writing its result, an old pointer left here would be
        // released a second time in TearDown.
        context = nullptr;
        ASSERT_TRUE(KvGContextCreate(width, height, true, &context));
    }
    // Fills the whole context (in user space) with the paint; false when
    // no graphics paint was made, and then nothing is drawn.
    bool FillWith(KvCanvasPaintRef paint, float width, float height) {
        // The paint is made against the context as it stands, so the CTM has to be scaled before
        // this call. With a scale of 2, a 16 by 16 fill covers 32 by 32 device pixels.
        KvGPaintRef made = nullptr;
        bool ok = KvCanvasCreatePaint(paint, context, 0, made);
        // Success and a non-null paint must go together here. A gradient with a negative kind
        // converts with true and a null paint, so it would fail this check.
        EXPECT_EQ(ok, made != nullptr);
        KvGContextSetFillPaint(context, made);
        // The fill happens after this release, so the context must hold its own reference to the
        // paint.
        KvGPaintRelease(made);
        KvGContextAddRectangle(context, {0, 0, width, height});
        KvGContextFill(context);
        return ok;
    }
    PixelGrid Grid() {
        uint32_t width = KvGContextGetWidth(context), height = KvGContextGetHeight(context);
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context)), width, height,
                                  width * 4, false);
    }
    static Value Color(float red, float green, float blue, float alpha = 1) {
        Value made;
        KvCanvasColorMakeRGBA(red, green, blue, alpha, made.OutRef());
        return made;
    }
    // A picture of raw 0xAARRGGBB words.
    static Value PixelImage(const std::vector<uint32_t> &words, uint32_t width, uint32_t height) {
        std::vector<uint8_t> bytes;
        // Shifting from 24 down writes alpha, red, green, blue in that order whatever the byte
        // order of the machine: 0xFFFF0000 becomes FF FF 00 00.
        for (uint32_t word : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(uint8_t(word >> shift));
        KvAutoData data;
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        KvCachedImageRep *rep = nullptr;
        EXPECT_TRUE(KvImageRepCreateWithPixels(data, width, height, 3, false, rep));
        Value made;
        EXPECT_TRUE(KvCanvasImageCreateWithImageRep(rep, made.OutRef()));
        KvImageRepRelease(rep);
        return made;
    }

    KvGContextRef context = nullptr;
};

// Opaque pixels that each hold one colour: a small square of each.
std::vector<uint32_t> Quadrants(uint32_t side, uint32_t top_left, uint32_t top_right, uint32_t bottom_left,
                                uint32_t bottom_right) {
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            // With a side of 4, columns 0 and 1 are left and 2 and 3 right, and rows split the
            // same way. An odd side would give the extra column and row to the right and bottom.
            bool right = x >= side / 2, bottom = y >= side / 2;
            words.push_back(bottom ? (right ? bottom_right : bottom_left) : (right ? top_right : top_left));
        }
    return words;
}

TEST_F(CanvasPaintPixelsTest, SolidPaintsScaleClampAndTruncateTheirComponents) {
    struct Row {
        const char *what;
        float red, green, blue, alpha;
        uint32_t expected; // premultiplied
    };
    // Components are clamped to 0..1, then scaled by 255 with the fraction dropped: 0.5 gives
    // 127.5 and so 7F, 0.25 gives 63.75 and 3F, 0.999 gives 254.7 and FE. Half-transparent white
    // is premultiplied, so its colour channels fall to 7F along with alpha.
    const Row rows[] = {
        {"opaque red", 1, 0, 0, 1, kRed},
        {"past both ends", 1.5f, -0.5f, 2, 7, 0xFFFF00FF},
        {"truncated halves", 0.5f, 0.25f, 0.999f, 1, 0xFF7F3FFE},
        {"half alpha", 1, 1, 1, 0.5f, 0x7F7F7F7F},
        {"alpha below 0", 1, 0, 0, -1, 0},
    };
    for (const Row &row : rows) {
        // A fresh context for each row keeps the translucent paints from blending with the colour
        // drawn before them.
        NewContext(4, 4);
        Value paint;
        ASSERT_TRUE(KvCanvasSolidPaintMakeWithColor(Color(row.red, row.green, row.blue, row.alpha), paint.OutRef()));
        EXPECT_TRUE(FillWith(paint, 4, 4)) << row.what;
        PixelGrid expected(4, 4, false);
        std::fill(expected.pixels.begin(), expected.pixels.end(), row.expected);
        EXPECT_TRUE(PixelGridsMatch(std::string("solid paint ") + row.what, Grid(), expected, {}, 1));
    }
}

TEST_F(CanvasPaintPixelsTest, PatternsRepeatUnderRotationAndScale) {
    const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
    Value image = PixelImage(Quadrants(4, kRed, kGreen, kBlue, kWhite), 4, 4);
    Value pattern;
    KvCanvasPatternMakeWithScaledImage(image, 6, 6, pattern.OutRef());
    ASSERT_NE(pattern.Get(), nullptr);
    Slot turned(pattern);
    KvCanvasPatternRotate(turned.value, 30);
    KvCanvasPatternTranslate(turned.value, 1, 0.5f);

    const uint32_t size = 96;
    NewContext(size, size);
    ASSERT_TRUE(FillWith(turned, size, size));
    PixelGrid actual = Grid();

    // Each pixel centre taken back into pattern space by hand: user =
    // scale 6 (rotate 30 (q + (1, 0.5))).
    const double angle = 30 * M_PI / 180;
    PixelGrid expected(size, size, false);
    std::vector<uint8_t> skip(size * size, 0);
    for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++) {
            // Undoes the steps from the outside in: divide by 6, turn back by 30 degrees, subtract
            // the translation. For pixel (0, 0) ux and uy are 0.083, which gives q of about
            // (-0.886, -0.470).
            double ux = (x + 0.5) / 6, uy = (y + 0.5) / 6;
            double qx = std::cos(angle) * ux + std::sin(angle) * uy - 1;
            double qy = -std::sin(angle) * ux + std::cos(angle) * uy - 0.5;
            // Subtracting the floor brings negative coordinates into 0..4 as well, which fmod
            // would not. The q of pixel (0, 0) becomes (3.114, 3.530), past 2 on both axes, so the
            // index is 3 and white is expected.
            double px = qx - 4 * std::floor(qx / 4), py = qy - 4 * std::floor(qy / 4);
            // Within a fifth of a picture pixel of a colour edge either side may win.
            auto near_edge = [](double p) { return std::fabs(p - 2 * std::round(p / 2)) < 0.2; };
            // Colour edges lie at the multiples of 2, the tile seam included, so a p of 3.9 is 0.1
            // from the edge at 4 and is skipped.
            skip[y * size + x] = near_edge(px) || near_edge(py);
            expected.at(x, y) = colours[(py >= 2 ? 2 : 0) + (px >= 2 ? 1 : 0)];
        }
    EXPECT_TRUE(PixelGridsMatch("pattern rotated and scaled", actual, expected, skip, 1));
}

TEST_F(CanvasPaintPixelsTest, PatternsTakeTheDensityTheDeviceNeedsAtTheSameSize) {
    char folder[] = "/tmp/halvex-canvas-density-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The 1x picture: 4 x 4, red then green halves; the 2x one: 8 x 8,
    // blue then yellow halves.
    auto write = [&](const char *name, uint32_t side, uint32_t left, uint32_t right) {
        // Giving top and bottom the same pair turns the quadrants into a left and a right half.
        // The two files differ in colour so that the drawn pixels tell which picture was chosen.
        std::vector<uint32_t> words = Quadrants(side, left, right, left, right);
        KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, side, side, side * 4, words.data()};
        ASSERT_TRUE(KvGRasterWritePNG(raster, (std::string(folder) + "/" + name).c_str()));
    };
    write("tile.png", 4, kRed, kGreen);
    write("tile@2x.png", 8, kBlue, kYellow);
    KvCachedImageRep *rep = nullptr;
    ASSERT_TRUE(KvImageRepCreateWithPath(Text((std::string(folder) + "/tile.png").c_str()), nullptr, rep));
    ASSERT_NE(rep, nullptr);
    Value image;
    ASSERT_TRUE(KvCanvasImageCreateWithImageRep(rep, image.OutRef()));
    KvImageRepRelease(rep);
    Value pattern;
    ASSERT_TRUE(KvCanvasPatternMakeWithImage(image, pattern.OutRef()));

    struct Row {
        uint32_t scale;
        uint32_t left, right;
    };
    for (const Row &row : {Row{1, kRed, kGreen}, Row{2, kBlue, kYellow}}) {
        const uint32_t user = 16, device = user * row.scale;
        NewContext(device, device);
        KvGContextScaleCTM(context, float(row.scale), float(row.scale));
        ASSERT_TRUE(FillWith(pattern, user, user));
        // A tile is 4 user units wide at either scale.
        PixelGrid expected(device, device, false);
        // Device x 5 at scale 2 is user x 2, in the right half of the tile, so yellow. No pixels
        // are skipped: a picture pixel covers exactly one device pixel at either scale.
        for (uint32_t y = 0; y < device; y++)
            for (uint32_t x = 0; x < device; x++)
                expected.at(x, y) = (x / row.scale) % 4 < 2 ? row.left : row.right;
        EXPECT_TRUE(PixelGridsMatch("pattern at device scale " + std::to_string(row.scale), Grid(), expected));
    }
    ASSERT_EQ(system((std::string("rm -rf '") + folder + "'").c_str()), 0);
}

TEST_F(CanvasPaintPixelsTest, PatternsOfUndecodablePicturesMakeNoPaint) {
    const char bytes[] = "certainly not a picture";
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), sizeof bytes, data.OutRef()));
    KvCachedImageRep *rep = nullptr;
    // Rep, image and pattern are all created without complaint from bytes that are no picture. The
    // failure shows up when a graphics paint is asked for, so that is the step callers have to
    // check.
    ASSERT_TRUE(KvImageRepCreateWithData(KvDataGetBytePtr(data), KvDataGetLength(data), rep));
    Value image;
    ASSERT_TRUE(KvCanvasImageCreateWithImageRep(rep, image.OutRef()));
    KvImageRepRelease(rep);
    Value pattern;
    ASSERT_TRUE(KvCanvasPatternMakeWithImage(image, pattern.OutRef()));
    NewContext(8, 8);
    EXPECT_FALSE(FillWith(pattern, 8, 8));
    EXPECT_TRUE(PixelGridsMatch("undecodable pattern", Grid(), PixelGrid(8, 8, false)));
}

// The gradient as worked out from its points: the pixel centre in unit
// space (from at (0, 0), to at (1, 0), via at (0, 1)), its position by
// kind, then repeat, mirror and wrap, then the colour of a red-to-blue ramp.
struct GradientCase {
    int32_t kind;
    bool mirror, wrap;
    int32_t repeat;
};

// The step to kTo is (54, 16) and the step to kVia is (-14, 50): unequal lengths and not quite a
// right angle, so a gradient that ignored the via point would give other colours.
constexpr KvGPoint kFrom = {64, 60}, kTo = {118, 76}, kVia = {50, 110};

double Fold(double q) {
    // A triangle wave: 0.3 stays 0.3, 1.3 gives 0.7, 2.3 gives 0.3 again. Negative odd floors
    // leave -1 from %, which is still not 0, so -0.3 folds to 0.3.
    double f = q - std::floor(q);
    return int64_t(std::floor(q)) % 2 == 0 ? f : 1 - f;
}

double Position(int32_t kind, double u, double v) {
    double radius = std::sqrt(u * u + v * v), angle = std::atan2(v, u);
    switch (kind) {
    case 0:
        return u;
    case 1:
        return radius;
    case 2:
        // atan2 gives -pi to pi; adding 1 to the negative half makes a full turn run from 0 to 1,
        // starting in the direction of the to point. An angle of -pi/2 becomes 0.75.
        return angle < 0 ? angle / (2 * M_PI) + 1 : angle / (2 * M_PI);
    case 3:
        return std::max(std::fabs(u), std::fabs(v));
    case 4: {
        // turned lies in (-2 pi, 0], so subtracting it adds 0 to just under 1 and the sum is never
        // negative, which keeps fmod in range. At an angle of pi/2 and a radius of 0.5 the sum is
        // 0.5 + 0.75, leaving 0.25.
        double turned = angle <= 0 ? angle : angle - 2 * M_PI;
        return std::fmod(radius - turned / (2 * M_PI), 1.0);
    }
    case 5:
        return std::fabs(u) * std::fabs(v);
    default:
        return std::sqrt(std::fabs(u) * std::fabs(v));
    }
}

double Repeated(const GradientCase &c, double p) {
    double n = c.repeat;
    // With both flags the fold runs on without end in both directions, so no end colour is held.
    if (c.mirror && c.wrap)
        return Fold(p * n);
    if (c.mirror) {
        // Past the end the colour of the last fold is held. Two folds run from 0 to 1 and back, so
        // an even repeat ends at 0 and an odd one at 1.
        if (p >= 1)
            return c.repeat % 2 == 1 ? 1 : 0;
        return p <= 0 ? p : Fold(p * n);
    }
    // Wrap brings p into 0..1 before repeating, so 1.3 with a repeat of 2 becomes 0.3 and then
    // 0.6. Without wrap, 1.3 skips the repeat and RampColour clamps it to the end colour.
    if (c.wrap)
        p -= std::floor(p);
    if (p > 0 && p < 1)
        return p * n - std::floor(p * n);
    return p;
}

uint32_t RampColour(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 0xFF000000 | uint32_t(std::lround(255 * (1 - t))) << 16 | uint32_t(std::lround(255 * t));
}

uint32_t ModelColour(const GradientCase &c, double x, double y) {
    double a = kTo.x - kFrom.x, b = kTo.y - kFrom.y, cc = kVia.x - kFrom.x, d = kVia.y - kFrom.y;
    // Cramer's rule for (dx, dy) = u (a, b) + v (cc, d). The determinant is 54 * 50 + 16 * 14 =
    // 2924, and at the to point u is 1 and v is 0. Three points on one line would make it 0 and
    // leave nothing to divide by.
    double determinant = a * d - b * cc, dx = x - kFrom.x, dy = y - kFrom.y;
    double u = (d * dx - cc * dy) / determinant, v = (a * dy - b * dx) / determinant;
    return RampColour(Repeated(c, Position(c.kind, u, v)));
}

TEST_F(CanvasPaintPixelsTest, GradientsOfEveryKindRepeatMirrorAndWrap) {
    const char *const kinds[] = {"linear", "radial", "conical", "diamond", "spiral", "xy", "sqrtxy"};
    const GradientCase modes[] = {
        {0, false, false, 3}, {0, false, true, 2}, {0, true, false, 2}, {0, true, false, 3}, {0, true, true, 3},
    };
    const uint32_t size = 128;
    Value red = Color(1, 0, 0), blue = Color(0, 0, 1);
    Value first, last;
    ASSERT_TRUE(KvCanvasGradientStopMake(0, red, first.OutRef()));
    ASSERT_TRUE(KvCanvasGradientStopMake(1, blue, last.OutRef()));
    KvAutoProperList ramp = ListOf({first.Get(), last.Get()});
    Value from, to, via;
    KvCanvasPointMake(kFrom.x, kFrom.y, from.OutRef());
    KvCanvasPointMake(kTo.x, kTo.y, to.OutRef());
    KvCanvasPointMake(kVia.x, kVia.y, via.OutRef());

    for (int32_t kind = 0; kind < 7; kind++)
        for (GradientCase mode : modes) {
            mode.kind = kind;
            std::string name = std::string("gradient ") + kinds[kind] + " repeat " + std::to_string(mode.repeat) +
                               (mode.mirror ? " mirror" : "") + (mode.wrap ? " wrap" : "");
            Value made;
            KvCanvasGradientMakeWithRamp(kind, ramp, made.OutRef());
            ASSERT_NE(made.Get(), nullptr);
            Slot gradient(made);
            KvCanvasGradientSetTo(to, gradient.value);
            KvCanvasGradientSetVia(via, gradient.value);
            KvCanvasGradientSetFrom(from, gradient.value);
            KvCanvasGradientSetMirror(mode.mirror, gradient.value);
            KvCanvasGradientSetWrap(mode.wrap, gradient.value);
            KvCanvasGradientSetRepeat(mode.repeat, gradient.value);
            NewContext(size, size);
            ASSERT_TRUE(FillWith(gradient, size, size)) << name;
            PixelGrid actual = Grid();

            // Each pixel may be off by what a pixel's move changes; pixels
            // beside a colour edge or the centre are not compared.
            PixelGrid expected(size, size, false);
            size_t compared = 0, wrong = 0;
            std::string first_wrong;
            for (uint32_t y = 0; y < size; y++)
                for (uint32_t x = 0; x < size; x++) {
                    double cx = x + 0.5, cy = y + 0.5;
                    uint32_t colour = ModelColour(mode, cx, cy);
                    expected.at(x, y) = colour;
                    // Becomes the largest change in the model's own colours towards the eight
                    // neighbouring pixels. At a jump from blue straight back to red it is 255, and
                    // the pixel is left out.
                    int slope = 0;
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++)
                            slope = std::max(slope, LargestDifference(colour, ModelColour(mode, cx + dx, cy + dy)));
                    if (slope > 48)
                        continue;
                    compared++;
                    // On flat stretches a channel may be off by 4; the limit grows with the slope,
                    // up to 52.
                    if (LargestDifference(actual.at(x, y), colour) > 4 + slope) {
                        if (wrong++ == 0)
                            first_wrong = std::to_string(x) + "," + std::to_string(y);
                    }
                }
            if (PixelTestWantsPictures() || wrong > 0) {
                PixelGridWritePNG(actual, PixelTestPNGPath(name + ".actual"));
                PixelGridWritePNG(expected, PixelTestPNGPath(name + ".expected"));
            }
            // Keeps the skip rule from emptying the test: more than 8192 of the 16384 pixels must
            // really have been compared.
            EXPECT_GT(compared, size * size / 2) << name;
            EXPECT_EQ(wrong, 0u) << name << ": first at " << first_wrong << " of " << compared;
        }
}

} // namespace
