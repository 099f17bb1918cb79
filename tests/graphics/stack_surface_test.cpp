// The in-memory stack surface: pixel locks cut to the surface and counted as
// drawn, graphics locks clipped to the area and the region being painted,
// and composites of whole and partial images.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/kv_g_context.h"
#include "graphics/memory_stack_surface.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

class StackSurfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    // A 4 x 2 image: left half red, right half blue.
    static KvGImageRef MakeImage() {
        // A row is 4 pixels of 4 bytes, hence the stride of 16. The array is static, so it
        // outlives every image made from it, whether or not the image copies its pixels.
        static uint32_t pixels[8] = {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue};
        KvGRaster raster{kKvGRasterFormatPremultipliedARGB, 4, 2, 16, pixels};
        KvGImageRef image = nullptr;
        EXPECT_TRUE(KvGImageCreateWithRaster(raster, &image));
        return image;
    }
    // Reads with the surface's own stride, so the grid is right even where a row is longer than
    // its pixels.
    static PixelGrid Grid(KvMemoryStackSurface &surface) {
        return PixelGridFromBytes(reinterpret_cast<const uint8_t *>(surface.getPixels()), surface.getWidth(),
                                  surface.getHeight(), surface.getStride(), false);
    }
    // Builds the wanted picture pixel by pixel: red is tested first, then blue, and anything else
    // is 0, fully transparent. An empty rectangle such as {0, 0, 0, 0} matches no pixel.
    static PixelGrid Expect(uint32_t width, uint32_t height, KvGIntegerRectangle red, KvGIntegerRectangle blue) {
        PixelGrid grid(width, height, false);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                auto in = [&](KvGIntegerRectangle r) {
                    // Width and height are unsigned. Without the casts a negative origin would
                    // turn into a huge unsigned number and the comparison would go wrong.
                    return int32_t(x) >= r.x && int32_t(x) < r.x + int32_t(r.width) && int32_t(y) >= r.y &&
                           int32_t(y) < r.y + int32_t(r.height);
                };
                grid.at(x, y) = in(red) ? kRed : in(blue) ? kBlue : 0;
            }
        return grid;
    }
};

TEST_F(StackSurfaceTest, PixelLocksAreCutToTheSurfaceAndCountAsDrawn) {
    KvMemoryStackSurface surface(20, 10, false);
    ASSERT_TRUE(surface.lock());
    // The lock does not nest: a second one fails while the first is held.
    EXPECT_FALSE(surface.lock());
    KvGRaster raster;
    KvGIntegerRectangle locked;
    // Columns 15 to 25 are cut to 15 to 20 and rows -5 to 5 to 0 to 5, which leaves 5 x 5 pixels
    // at (15, 0).
    ASSERT_TRUE(surface.lockPixels({15, -5, 10, 10}, raster, locked));
    EXPECT_EQ(15, locked.x);
    EXPECT_EQ(0, locked.y);
    EXPECT_EQ(5u, locked.width);
    EXPECT_EQ(5u, locked.height);
    EXPECT_EQ(kKvGRasterFormatPremultipliedARGB, raster.format);
    // The stride stays that of the whole surface, 20 x 4 bytes, and the pixel pointer moves to the
    // first pixel of the cut rectangle.
    EXPECT_EQ(80u, raster.stride);
    EXPECT_EQ(surface.getPixels() + 15, raster.pixels);
    surface.unlockPixels({15, -5, 10, 10}, raster);
    EXPECT_FALSE(surface.lockPixels({20, 0, 5, 5}, raster, locked));
    // The refused lock must not count as drawn: adding {20, 0, 5, 5} would have widened the
    // bounds.
    KvGIntegerRectangle drawn = KvGRegionGetBounds(surface.getDrawnRegion());
    EXPECT_EQ(15, drawn.x);
    EXPECT_EQ(5u, drawn.width);
    surface.unlock();
    EXPECT_TRUE(surface.lock());
    // A new lock starts with nothing drawn, so the region describes one lock period.
    EXPECT_TRUE(KvGRegionIsEmpty(surface.getDrawnRegion()));
    surface.unlock();

    KvMemoryStackSurface opaque(4, 4, true);
    ASSERT_TRUE(opaque.lockPixels({0, 0, 4, 4}, raster, locked));
    EXPECT_EQ(kKvGRasterFormatXRGB, raster.format);
    // Starts as a non-null pointer, so the null found below shows that the refusal itself cleared
    // it.
    void *target = &raster;
    EXPECT_FALSE(opaque.lockTarget(kKvStackSurfaceTargetPlatformContext, target));
    EXPECT_EQ(nullptr, target);
}

TEST_F(StackSurfaceTest, GraphicsLocksDrawInWindowPixelsClippedToAreaAndUpdateRegion) {
    KvMemoryStackSurface surface(16, 8, false);
    KvGRegionRef update;
    ASSERT_TRUE(KvGRegionCreate(&update));
    KvGRegionSetRect(update, {0, 0, 12, 8});
    ASSERT_TRUE(surface.setUpdateRegion(update));
    // The test gives up its region before the lock, so the surface must hold its own reference or
    // copy.
    KvGRegionDestroy(update);
    ASSERT_TRUE(surface.lock());
    KvGContextRef context;
    ASSERT_TRUE(surface.lockGraphics({4, 2, 10, 4}, context));
    KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
    // The path covers the whole window, so clipping alone shapes the result: the area's columns 4
    // to 14 meet the update region's 0 to 12 in 4 to 12, and rows 2 to 6 remain.
    KvGContextAddRectangle(context, {0, 0, 16, 8});
    KvGContextFill(context);
    surface.unlockGraphics({4, 2, 10, 4}, context);
    surface.unlock();
    EXPECT_TRUE(PixelGridsMatch("stack_surface_graphics_lock", Grid(surface),
                                Expect(16, 8, {4, 2, 8, 4}, {0, 0, 0, 0})));
}

TEST_F(StackSurfaceTest, CompositeScalesTheSourceAndDrawsOnlyItsInsidePart) {
    KvGImageRef image = MakeImage();
    struct Case {
        const char *name;
        KvGRectangle destination, source;
        KvGIntegerRectangle red, blue;
    } cases[] = {
        {"whole", {0, 0, 4, 2}, {0, 0, 4, 2}, {0, 0, 2, 2}, {2, 0, 2, 2}},
        {"scaled", {2, 1, 8, 4}, {0, 0, 4, 2}, {2, 1, 4, 4}, {6, 1, 4, 4}},
        {"blue_half", {0, 0, 2, 2}, {2, 0, 2, 2}, {0, 0, 0, 0}, {0, 0, 2, 2}},
        // Half of the source lies left of the image: only the right half of
        // the destination is drawn.
        {"partly_outside", {0, 0, 8, 2}, {-4, 0, 8, 2}, {4, 0, 2, 2}, {6, 0, 2, 2}},
        {"outside", {0, 0, 4, 2}, {4, 0, 4, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        KvMemoryStackSurface surface(12, 6, false);
        ASSERT_TRUE(surface.lock());
        // Success is expected even for the case that lies outside the image and draws nothing.
        EXPECT_TRUE(surface.composite(c.destination, image, c.source, 1, kKvGBlendModeSourceOver)) << c.name;
        surface.unlock();
        EXPECT_TRUE(PixelGridsMatch(std::string("stack_surface_composite_") + c.name, Grid(surface),
                                    Expect(12, 6, c.red, c.blue)));
    }
    // Half opacity over nothing gives half-transparent red.
    KvMemoryStackSurface surface(4, 2, false);
    ASSERT_TRUE(surface.lock());
    surface.composite({0, 0, 4, 2}, image, {0, 0, 4, 2}, 0.5f, kKvGBlendModeSourceOver);
    surface.unlock();
    // Premultiplied red falls together with alpha: 255 x 0.5 = 127.5, kept as 127, which is 0x7F
    // in both channels.
    EXPECT_EQ(0x7F7F0000u, surface.getPixel(0, 0));
    KvGImageRelease(image);
}

} // namespace
