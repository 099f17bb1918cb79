// The graphics context's shapes through their pixels, antialiasing off:
// hairlines on pixel centres, the insets of stroked and filled shapes,
// rounded corners and arcs as doubled-unit cubics, engine paths and images.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/context_internal.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Draws shapes, paths and images through a KvGraphicsContext and compares the pixels with an
// expected grid. That grid is computed directly, drawn by hand on a bare library context, or drawn
// by a second KvGraphicsContext call that should be equivalent. Antialiasing is switched off on
// both sides, so edges fall on whole pixels and grids can be compared exactly. Drawings that are
// compared get contexts of their own, so attributes set for one do not leak into the other. The
// image tests extend the same fixture with small images whose corners are marked.
constexpr uint32_t kSize = 32;
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

class DrawingGeometryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    // A drawing context, antialiasing off, red paint, optionally scaled.
    static std::unique_ptr<KvGraphicsContext> Make(float scale = 1) {
        KvGContextRef library;
        EXPECT_TRUE(KvGContextCreate(kSize, kSize, true, &library));
        // Keep the scale whole: a fractional one forces antialiasing on in the wrapper, and
        // setQuality(0) would not turn it off.
        KvGContextScaleCTM(library, scale, scale);
        auto context = std::make_unique<KvGraphicsContext>(library);
        // Drops only the creating reference; the wrapper goes on drawing to the context after
        // this, so it must hold one of its own.
        KvGContextRelease(library);
        context->setQuality(0);
        context->setForeground({65535, 0, 0});
        return context;
    }
    // The same settings on a bare library context, for reference drawings.
    static KvGContextRef Reference(float width) {
        KvGContextRef library;
        EXPECT_TRUE(KvGContextCreate(kSize, kSize, true, &library));
        KvGContextSetShouldAntialias(library, false);
        KvGContextSetFillRGBAColor(library, 1, 0, 0, 1);
        // The library keeps separate fill and stroke colours, so both are set here, while
        // setForeground covers the two in one call.
        KvGContextSetStrokeRGBAColor(library, 1, 0, 0, 1);
        // Width 0 asks for the hairline. The caller owns the returned context and has to release
        // it.
        KvGContextSetStrokeWidth(library, width);
        return library;
    }
    // Size and row length come from kSize, so this fits the fixture's own contexts and no other
    // size.
    static PixelGrid Grid(KvGContextRef library) {
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(library)), kSize, kSize,
                                  kSize * 4, false);
    }
    static PixelGrid Grid(KvGraphicsContext &context) { return Grid(context.getGContext()); }
    // Right and bottom are exclusive: 3, 4, 4, 5 is the single pixel (3, 4), and four zeros give
    // an empty grid.
    static PixelGrid Filled(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color = kRed) {
        PixelGrid grid(kSize, kSize, false);
        for (int32_t y = top; y < bottom; y++)
            for (int32_t x = left; x < right; x++)
                grid.at(uint32_t(x), uint32_t(y)) = color;
        return grid;
    }
    // Counts pixels that are not fully empty, whatever their colour, among those the predicate
    // picks. It suits checks of where something was drawn when the exact outline is not spelled
    // out.
    static uint32_t Lit(const PixelGrid &grid, const std::function<bool(uint32_t, uint32_t)> &where) {
        uint32_t count = 0;
        for (uint32_t y = 0; y < grid.height; y++)
            for (uint32_t x = 0; x < grid.width; x++)
                count += where(x, y) && grid.at(x, y) != 0;
        return count;
    }
};

TEST_F(DrawingGeometryTest, HairlineRectangleLightsEachOutlinePixelOnce) {
    auto context = Make();
    // In half-transparent red a pixel lit twice would be darker than one
    // lit once.
    KvGContextSetStrokeRGBAColor(context->getGContext(), 1, 0, 0, 0.5f);
    context->drawRect({0, 0, 10, 10}, false);
    PixelGrid grid = Grid(*context);
    // A corner is sampled on purpose, because two sides meet there. Painted twice, its alpha would
    // be about 0.75 and fall outside the range checked next.
    uint32_t once = grid.at(0, 0);
    // Half of 255 is 127.5, so rounding either way is accepted.
    EXPECT_GE(once >> 24, 0x7Fu);
    EXPECT_LE(once >> 24, 0x80u);
    PixelGrid expected(kSize, kSize, false);
    // Columns and rows 0 and 9 form the outline: four sides of 10 pixels less the 4 shared corners
    // make the 36 counted below.
    for (uint32_t i = 0; i < 10; i++)
        expected.at(i, 0) = expected.at(i, 9) = expected.at(0, i) = expected.at(9, i) = once;
    EXPECT_TRUE(PixelGridsMatch("geometry_hairline_rect", grid, expected));
    EXPECT_EQ(36u, Lit(grid, [](uint32_t, uint32_t) { return true; }));
}

TEST_F(DrawingGeometryTest, StrokedAndFilledRectanglesAreInset) {
    struct Case {
        const char *name;
        bool fill, inside;
        uint16_t width;
        // The inset moves each edge inward. Drawn inside, it is half the line width, or 0.5 for
        // width 0. Otherwise it is 0, except that a stroke of width 0 still moves by 0.5 to reach
        // pixel centres.
        float inset;
    } cases[] = {
        {"stroke_w0", false, false, 0, 0.5f},     {"stroke_w0_inside", false, true, 0, 0.5f},
        {"stroke_w2", false, false, 2, 0},        {"stroke_w2_inside", false, true, 2, 1},
        {"fill_w0", true, false, 0, 0},           {"fill_w0_inside", true, true, 0, 0.5f},
        {"fill_w2", true, false, 2, 0},           {"fill_w2_inside", true, true, 2, 1},
    };
    const KvRectangle rect{4, 4, 12, 10};
    for (const Case &c : cases) {
        auto context = Make();
        // Join code 2 is the bevel, which is why the reference context sets a bevel join as well;
        // with another join the corners of the wide strokes could differ.
        context->setLineAttributes(c.width, 0, 1, 2);
        if (c.fill)
            context->fillRect(rect, c.inside);
        else
            context->drawRect(rect, c.inside);
        KvGContextRef reference = Reference(c.width);
        KvGContextSetStrokeJoinStyle(reference, kKvGJoinStyleBevel);
        // Both sides move, so the size shrinks by twice the inset: {4, 4, 12, 10} with inset 1
        // becomes {5, 5, 10, 8}.
        KvGContextAddRectangle(reference, {rect.x + c.inset, rect.y + c.inset, rect.width - 2 * c.inset,
                                           rect.height - 2 * c.inset});
        if (c.fill)
            KvGContextFill(reference);
        else
            KvGContextStroke(reference);
        EXPECT_TRUE(PixelGridsMatch(std::string("geometry_inset_") + c.name, Grid(*context), Grid(reference)));
        KvGContextRelease(reference);
    }
}

TEST_F(DrawingGeometryTest, OnePointLinesAndSegmentsWithoutTheHalfPixel) {
    auto context = Make();
    const KvPoint point{3, 4};
    // A single point has no length to stroke, yet it must light exactly its own pixel.
    context->drawLines(&point, 1, false);
    EXPECT_TRUE(PixelGridsMatch("geometry_one_point", Grid(*context), Filled(3, 4, 4, 5)));

    // A 1-wide segment on x = 2 covers column 1; drawLine's moves to
    // column 2.
    auto segments = Make();
    segments->setLineAttributes(1, 0, 1, 2);
    // The stroke spans x = 1.5 to 2.5, so the centres of columns 1 and 2 both lie on its edges and
    // just the left one counts. drawLine adds half a unit, which makes the span 2 to 3 and leaves
    // column 2 alone.
    const KvSegment segment{2, 0, 2, 8};
    segments->drawSegments(&segment, 1);
    EXPECT_TRUE(PixelGridsMatch("geometry_segment", Grid(*segments), Filled(1, 0, 2, 8)));
    auto line = Make();
    line->setLineAttributes(1, 0, 1, 2);
    line->drawLine(2, 0, 2, 8);
    EXPECT_TRUE(PixelGridsMatch("geometry_line", Grid(*line), Filled(2, 0, 3, 8)));
    // A hairline lights both of its end pixels.
    auto hairline = Make();
    // From 1 to 6 is five units but six pixels, columns 1 to 6, since the last one is lit too.
    hairline->drawLine(1, 3, 6, 3);
    EXPECT_TRUE(PixelGridsMatch("geometry_hairline", Grid(*hairline), Filled(1, 3, 7, 4)));
}

TEST_F(DrawingGeometryTest, RoundedRectanglesAreDoubledUnitCubics) {
    auto context = Make();
    // The corner size is a full width, not a radius: 4 here gives corners that reach 2 units along
    // each side.
    context->drawRoundRect({0, 0, 10, 10}, 4, false);
    // Inset 0.5 in half units: X = Y = 1, W = H = 18, radius 4, control 2.
    KvGContextRef reference = Reference(0);
    KvGContextMoveTo(reference, {7.5f, 0.5f});
    // The corner runs from 2 units before the right edge to 2 units below the top. The control
    // points sit 1 unit from the true corner at (9.5, 0.5), halfway along, so this is not the
    // usual circle approximation, and a library arc would not be a fitting reference.
    KvGContextCubicTo(reference, {8.5f, 0.5f}, {9.5f, 1.5f}, {9.5f, 2.5f});
    KvGContextLineTo(reference, {9.5f, 7.5f});
    KvGContextCubicTo(reference, {9.5f, 8.5f}, {8.5f, 9.5f}, {7.5f, 9.5f});
    KvGContextLineTo(reference, {2.5f, 9.5f});
    KvGContextCubicTo(reference, {1.5f, 9.5f}, {0.5f, 8.5f}, {0.5f, 7.5f});
    KvGContextLineTo(reference, {0.5f, 2.5f});
    KvGContextCubicTo(reference, {0.5f, 1.5f}, {1.5f, 0.5f}, {2.5f, 0.5f});
    KvGContextCloseSubpath(reference);
    KvGContextStroke(reference);
    EXPECT_TRUE(PixelGridsMatch("geometry_round_rect", Grid(*context), Grid(reference)));
    KvGContextRelease(reference);

    // A corner larger than the rectangle is cut to half its sides.
    auto huge = Make(), half = Make();
    // Half of a 20-unit side is a radius of 10, which is corner size 20, so 300 must draw the same
    // as 20.
    huge->fillRoundRect({2, 2, 20, 20}, 300, false);
    half->fillRoundRect({2, 2, 20, 20}, 20, false);
    EXPECT_TRUE(PixelGridsMatch("geometry_round_rect_limit", Grid(*huge), Grid(*half)));
}

TEST_F(DrawingGeometryTest, ArcsRunCounterClockwiseOnScreen) {
    auto quarter = Make();
    quarter->drawArc({0, 0, 20, 20}, 0, 90, false);
    PixelGrid grid = Grid(*quarter);
    // From three o'clock up to twelve: the upper right quarter only.
    EXPECT_GT(Lit(grid, [](uint32_t x, uint32_t y) { return x >= 9 && y <= 10; }), 10u);
    // The bounds leave a pixel of slack around the centre at (10, 10), so the arc's ends may land
    // on either side of it.
    EXPECT_EQ(0u, Lit(grid, [](uint32_t x, uint32_t y) { return x < 9 || y > 10; }));
    EXPECT_TRUE(PixelGridsMatch("geometry_arc_quarter", grid, grid));

    auto full = Make(), over = Make();
    full->drawArc({1, 1, 24, 16}, 30, 360, false);
    // A sweep beyond a full turn is cut to 360 degrees, so the extra 90 change nothing.
    over->drawArc({1, 1, 24, 16}, 30, 450, false);
    EXPECT_TRUE(PixelGridsMatch("geometry_arc_450", Grid(*over), Grid(*full)));
    EXPECT_GT(Lit(Grid(*full), [](uint32_t, uint32_t) { return true; }), 40u);

    auto none = Make();
    // A zero sweep must paint nothing, neither the hairline that a single point gets nor a sliver
    // of fill.
    none->drawArc({1, 1, 24, 16}, 30, 0, false);
    none->fillArc({1, 1, 24, 16}, 30, 0, false);
    EXPECT_TRUE(PixelGridsMatch("geometry_arc_0", Grid(*none), Filled(0, 0, 0, 0)));

    auto wrapped = Make(), plain = Make();
    // The start angle wraps round: 370 is the same direction as 10.
    wrapped->drawSector({2, 2, 24, 24}, 370, 45, false);
    plain->drawSector({2, 2, 24, 24}, 10, 45, false);
    EXPECT_TRUE(PixelGridsMatch("geometry_arc_370", Grid(*wrapped), Grid(*plain)));

    auto pie = Make();
    pie->fillArc({0, 0, 20, 20}, 0, 90, false);
    // One sample lies inside the upper right quarter, one below it and one to its left, which
    // catches a sweep going the wrong way or starting elsewhere.
    EXPECT_NE(0u, Grid(*pie).at(15, 5));
    EXPECT_EQ(0u, Grid(*pie).at(15, 15));
    EXPECT_EQ(0u, Grid(*pie).at(5, 5));
}

TEST_F(DrawingGeometryTest, StippledShapesAreTheCheckerboardOfTheSolidShape) {
    struct Case {
        const char *name;
        // Run twice for each case, on a solid and on a stippled context, so a closure has to set
        // whatever attributes it needs itself, as the outline case does with its line width.
        std::function<void(KvGraphicsContext &)> fill;
    } cases[] = {
        {"rect", [](KvGraphicsContext &c) { c.fillRect({3, 4, 20, 14}, false); }},
        {"round_rect", [](KvGraphicsContext &c) { c.fillRoundRect({2, 2, 24, 20}, 12, false); }},
        // Both windings: the clip the coverage goes through is wound one way.
        {"triangle",
         [](KvGraphicsContext &c) {
             const KvPoint corners[] = {{2, 2}, {28, 6}, {8, 26}};
             c.fillPolygon(corners, 3);
         }},
        {"triangle_reversed",
         [](KvGraphicsContext &c) {
             // The same three corners as above, visited in the opposite direction.
             const KvPoint corners[] = {{2, 2}, {8, 26}, {28, 6}};
             c.fillPolygon(corners, 3);
         }},
        {"sector", [](KvGraphicsContext &c) { c.fillArc({1, 1, 28, 28}, 30, 240, false); }},
        {"circle", [](KvGraphicsContext &c) { c.fillArc({4, 3, 22, 24}, 0, 360, false); }},
        {"sector_outline",
         [](KvGraphicsContext &c) {
             c.setLineAttributes(3, 0, 1, 2);
             c.drawSector({2, 2, 26, 26}, 45, 270, false);
         }},
    };
    for (const Case &c : cases) {
        auto solid = Make(), stippled = Make();
        c.fill(*solid);
        // Set before the shape is drawn, and the sole difference between the two contexts.
        stippled->setFillStyle(kKvFillStyleStippled, nullptr, 0, 0);
        c.fill(*stippled);
        PixelGrid expected = Grid(*solid);
        // Stippling keeps the pixels where x + y is odd, counted from the corner of the context
        // and not of the shape: (3, 4) stays and (4, 4) is cleared.
        for (uint32_t y = 0; y < kSize; y++)
            for (uint32_t x = 0; x < kSize; x++)
                if ((x + y) % 2 == 0)
                    expected.at(x, y) = 0;
        // Guards against two blank grids matching, which would let a shape that draws nothing
        // pass.
        EXPECT_GT(Lit(expected, [](uint32_t, uint32_t) { return true; }), 50u) << c.name;
        EXPECT_TRUE(PixelGridsMatch(std::string("geometry_stippled_") + c.name, Grid(*stippled), expected));
    }
}

TEST_F(DrawingGeometryTest, PathCoordinatesShiftArithmetically) {
    // Under scale 2 every half unit is a device pixel. -257 / 256 is about
    // -1.004; (-257 >> 7) x 0.5 = -1.5, where dividing would give -1.
    auto context = Make(2);
    // The origin is added in user units before the scale: the left edge is (-1.5 + 4) x 2 = 5 and
    // the right edge (5 + 4) x 2 = 18. Division in place of the shift would put the left edge at
    // (-1 + 4) x 2 = 6.
    context->setOrigin(4, 0);
    const uint8_t commands[] = {kKvPathCommandMoveTo, kKvPathCommandLineTo, kKvPathCommandLineTo,
                                kKvPathCommandLineTo, kKvPathCommandClose, kKvPathCommandEnd};
    const int32_t values[] = {-257, 0, 1280, 0, 1280, 1280, -257, 1280};
    // The move and the three lines take two values each, eight in all; close and end take none.
    // That is why seven values are refused below.
    KvPath *path = KvPathCreateWithData(6, commands, 8, values);
    ASSERT_NE(nullptr, path);
    context->fillPath(path, false);
    path->release();
    EXPECT_TRUE(PixelGridsMatch("geometry_path_shift", Grid(*context), Filled(5, 0, 18, 10)));

    // Too few values for the commands make no path.
    EXPECT_EQ(nullptr, KvPathCreateWithData(6, commands, 7, values));
    uint32_t commandCount, pointCount;
    // The end command is left out of the count passed in, yet six commands are reported, so the
    // path has one at its end all the same.
    KvPath *counted = KvPathCreateWithData(5, commands, 8, values);
    counted->countCommandsAndPoints(commandCount, pointCount);
    EXPECT_EQ(6u, commandCount);
    EXPECT_EQ(4u, pointCount);
    counted->release();
}

TEST_F(DrawingGeometryTest, FillPathRestoresTheFillRule) {
    // Two squares wound the same way: even-odd leaves the inner one empty.
    const uint8_t commands[] = {1, 2, 2, 2, 5, 1, 2, 2, 2, 5, 0};
    // Coordinates are in 256ths of a unit: 2048 is 8, 512 is 2 and 1536 is 6. The squares
    // therefore cover 0 to 8 and 2 to 6.
    const int32_t v[] = {0,    0,    2048, 0,    2048, 2048, 0,    2048,
                         512,  512,  1536, 512,  1536, 1536, 512,  1536};
    KvPath *path = KvPathCreateWithData(11, commands, 16, v);
    ASSERT_NE(nullptr, path);
    auto evenOdd = Make(), nonZero = Make();
    evenOdd->fillPath(path, true);
    // Even-odd applies to that one fill. Were it left in the state, later fills on this context
    // would gain holes of their own.
    EXPECT_EQ(kKvGFillRuleNonZero, evenOdd->getGContext()->state->fill_rule);
    nonZero->fillPath(path, false);
    PixelGrid holed = Filled(0, 0, 8, 8);
    for (uint32_t y = 2; y < 6; y++)
        for (uint32_t x = 2; x < 6; x++)
            holed.at(x, y) = 0;
    EXPECT_TRUE(PixelGridsMatch("geometry_path_even_odd", Grid(*evenOdd), holed));
    EXPECT_TRUE(PixelGridsMatch("geometry_path_non_zero", Grid(*nonZero), Filled(0, 0, 8, 8)));
    // A stroke of the same path draws its outlines.
    auto stroked = Make();
    stroked->drawPath(path);
    // Pixel (1, 4) borders the inner square's left side at x = 2, so it shows that the second
    // outline is stroked too. Pixel (4, 4) is in the middle, which a fill would have covered.
    EXPECT_NE(0u, Grid(*stroked).at(1, 4));
    EXPECT_EQ(0u, Grid(*stroked).at(4, 4));
    path->release();
}

class DrawImageTest : public DrawingGeometryTest {
protected:
    // A w x h image, blue in its 2 x 2 corners and red elsewhere.
    static KvGImageRef Image(uint32_t w, uint32_t h) {
        // Images here are at least 6 pixels on a side, so red remains between the blue corners and
        // shows how the middle was scaled. The caller releases the returned image.
        std::vector<uint32_t> pixels(size_t(w) * h, kRed);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++)
                if ((x < 2 || x >= w - 2) && (y < 2 || y >= h - 2))
                    pixels[size_t(y) * w + x] = kBlue;
        KvGImageRef image = nullptr;
        EXPECT_TRUE(KvGImageCreateWithRaster(KvGRaster{kKvGRasterFormatPremultipliedARGB, w, h, w * 4, pixels.data()},
                                             &image));
        return image;
    }
    static KvImageDescriptor Descriptor(KvGImageRef image) {
        KvImageDescriptor descriptor{};
        // Zero-initialising would leave a matrix that flattens everything to a point, so the
        // identity is set explicitly. The scales stay 0, and the clip test shows that such an
        // image is drawn pixel for unit.
        descriptor.transform = KvGAffineTransformMakeIdentity();
        descriptor.image = image;
        return descriptor;
    }
};

TEST_F(DrawImageTest, DensityClipAndNineSlices) {
    KvGImageRef image = Image(8, 8);
    {
        // Made for a 2x display: 8 pixels show as 4 units.
        auto context = Make();
        KvImageDescriptor descriptor = Descriptor(image);
        descriptor.xScale = descriptor.yScale = 2;
        // An 8 x 8 area is requested but just 4 x 4 is covered, from 2 to 6. Each 2 x 2 blue
        // corner shrinks to a single pixel.
        context->drawImage(descriptor, 0, 0, 8, 8, 2, 2);
        PixelGrid expected = Filled(2, 2, 6, 6);
        expected.at(2, 2) = expected.at(5, 2) = expected.at(2, 5) = expected.at(5, 5) = kBlue;
        EXPECT_TRUE(PixelGridsMatch("geometry_image_density", Grid(*context), expected));
    }
    {
        // A source offset clips to the destination rectangle.
        auto context = Make();
        // Source columns 2 to 4 land on 10 to 12. They are red, so blue in the result would mean
        // the offset was ignored, and paint outside those columns would mean the clip was.
        context->drawImage(Descriptor(image), 2, 0, 3, 8, 10, 0);
        EXPECT_TRUE(PixelGridsMatch("geometry_image_clip", Grid(*context), Filled(10, 0, 13, 8)));
    }
    KvGImageRelease(image);

    KvGImageRef small = Image(6, 6);
    {
        // Twice the size by nine slices: the corners keep their 2 x 2 pixels.
        auto context = Make();
        KvImageDescriptor descriptor = Descriptor(small);
        descriptor.flags = kKvImageDescriptorHasTransform | kKvImageDescriptorHasCenter;
        descriptor.transform = KvGAffineTransformMakeScale(2, 2);
        // The stretchable middle is the 2 x 2 block at (2, 2), which leaves a fixed border of 2
        // pixels on each side.
        descriptor.center = {2, 2, 2, 2};
        // The 6 x 6 image becomes 12 x 12, from 4 to 16. The borders keep 2 pixels and the middle
        // grows from 2 to 8, so blue stays at 4, 5, 14 and 15. Plain scaling would have made the
        // corners 4 x 4.
        context->drawImage(descriptor, 0, 0, 6, 6, 4, 4);
        PixelGrid expected = Filled(4, 4, 16, 16);
        for (uint32_t x : {4u, 5u, 14u, 15u})
            for (uint32_t y : {4u, 5u, 14u, 15u})
                expected.at(x, y) = kBlue;
        EXPECT_TRUE(PixelGridsMatch("geometry_image_nine_slice", Grid(*context), expected));
    }
    {
        // A rotating transform draws the plain way, rotated about the origin.
        auto context = Make();
        KvImageDescriptor descriptor = Descriptor(small);
        descriptor.flags = kKvImageDescriptorHasTransform | kKvImageDescriptorHasCenter;
        // Maps (x, y) to (-y, x), a quarter turn. The image then spans -6 to 0 across and 0 to 6
        // down, and drawing at (16, 8) places it over columns 10 to 15 and rows 8 to 13.
        descriptor.transform = KvGAffineTransform{0, 1, -1, 0, 0, 0};
        descriptor.center = {2, 2, 2, 2};
        context->drawImage(descriptor, 0, 0, 6, 6, 16, 8);
        PixelGrid grid = Grid(*context);
        // All 36 pixels lit here and none elsewhere shows that the size was kept and that the
        // centre rectangle caused no stretching.
        EXPECT_EQ(6u * 6u, Lit(grid, [](uint32_t x, uint32_t y) { return x >= 10 && x < 16 && y >= 8 && y < 14; }));
        EXPECT_EQ(0u, Lit(grid, [](uint32_t x, uint32_t y) { return x >= 16 || y < 8 || y >= 14 || x < 10; }));
    }
    KvGImageRelease(small);
}

} // namespace
