// The stand-in's numbered windows and the display device's window
// snapshots over their stores: content frames, key state (which popups
// and tooltips never take), backing scale, and the scaling from device
// pixels to points; the display's cursor capabilities.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/media/image.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/macos/engine/mac_window_surface.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// Each store pixel of point (x, y) gets the colour of that point.
uint32_t PointColour(uint32_t x, uint32_t y) { return 0xFF000000 | (x * 16) << 16 | (y * 16) << 8 | 0x40; }

// The scale travels through the environment, so it has to be set before the window is created and
// is removed straight after, or it would carry over into the next window or test. A null scale
// also clears a value inherited from the shell, which gives the window the default of one pixel
// per point.
uint32_t MakeWindow(const char *scale, KvRectangle frame) {
    if (scale != nullptr)
        setenv("HALVEX_STANDIN_BACKING_SCALE", scale, 1);
    else
        unsetenv("HALVEX_STANDIN_BACKING_SCALE");
    uint32_t number = KvStandinWindowCreate(frame);
    unsetenv("HALVEX_STANDIN_BACKING_SCALE");
    return number;
}

// Works from pixel back to point by dividing by the scale and cutting the fraction: at scale 2,
// pixel 15 gives 7.5 and so takes the colour of point 7. The alpha byte is cleared on purpose. A
// snapshot later has to match PointColour with its 0xFF alpha, so it must supply the opacity
// itself instead of copying it from the store.
void PaintPoints(uint32_t number) {
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number);
    float scale = KvStandinWindowGetBackingScale(number);
    for (uint32_t y = 0; y < store->getHeight(); y++)
        for (uint32_t x = 0; x < store->getWidth(); x++)
            store->getPixels()[size_t(y) * store->getWidth() + x] =
                PointColour(uint32_t(x / scale), uint32_t(y / scale)) & 0x00FFFFFF;
}

TEST(MacWindows, NumberedWindowsKeepFrameKeyStateAndStore) {
    uint32_t first = MakeWindow(nullptr, {10, 20, 30, 40});
    uint32_t second = MakeWindow("2", {0, 0, 5, 6});
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    KvRectangle frame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(first, frame));
    EXPECT_EQ(frame.x, 10);
    EXPECT_EQ(frame.width, 30);
    EXPECT_EQ(KvStandinWindowGetBackingStore(first)->getWidth(), 30u);
    EXPECT_EQ(KvStandinWindowGetBackingScale(second), 2.0f);
    // The store is measured in device pixels while the frame stays in points: 5 by 6 points at
    // scale 2 make 10 by 12 pixels.
    EXPECT_EQ(KvStandinWindowGetBackingStore(second)->getWidth(), 10u);
    EXPECT_EQ(KvStandinWindowGetBackingStore(second)->getHeight(), 12u);

    // A new content size resizes the store too, 7 points giving 14 pixels. The store is asked for
    // again afterwards; a pointer or width taken before the change should not be relied on.
    ASSERT_TRUE(KvStandinWindowSetContentFrame(second, {0, 0, 7, 6}));
    EXPECT_EQ(KvStandinWindowGetBackingStore(second)->getWidth(), 14u);

    EXPECT_FALSE(KvStandinWindowIsVisible(first));
    KvStandinWindowSetVisible(first, true);
    EXPECT_TRUE(KvStandinWindowIsVisible(first));
    // The second window becomes key without having been shown, so visibility is no condition for
    // an ordinary window.
    KvStandinWindowMakeKey(second);
    EXPECT_EQ(KvStandinWindowGetKey(), second);
    // Destroying the key window leaves no key window at all: the key number drops to 0 and does
    // not pass to the first window, which is still there. The old number can still be asked about
    // and answers with false or null.
    KvStandinWindowDestroy(second);
    EXPECT_EQ(KvStandinWindowGetKey(), 0u);
    EXPECT_FALSE(KvStandinWindowExists(second));
    EXPECT_EQ(KvStandinWindowGetBackingStore(second), nullptr);
    KvStandinWindowDestroy(first);
}

// Menu panels and tooltips leave the keys with the window they belong to.
TEST(MacWindows, PopupsAndTooltipsNeverBecomeKey) {
    uint32_t document = MakeWindow(nullptr, {0, 0, 40, 30});
    // The document is key beforehand, so the check below tells a refusal that leaves the key where
    // it was from one that merely clears it.
    KvStandinWindowMakeKey(document);
    for (int32_t style : {kKvStandinWindowStylePopup, kKvStandinWindowStyleTooltip}) {
        uint32_t panel = MakeWindow(nullptr, {10, 10, 20, 20});
        // The style must be set before the panel is asked to become key, since the refusal depends
        // on it. The panel is shown as well, so being hidden cannot be the reason it is refused.
        KvStandinWindowLook look;
        look.style = style;
        KvStandinWindowSetLook(panel, look);
        KvStandinWindowSetVisible(panel, true);
        KvStandinWindowMakeKey(panel);
        EXPECT_EQ(KvStandinWindowGetKey(), document) << "style " << style;
        KvStandinWindowDestroy(panel);
    }
    KvStandinWindowDestroy(document);
}

// Areas, sizes and results are all in points, whatever the store's scale. Each case makes its own
// window of 8 by 6 points, paints it so that a pixel's colour names its point, and probes one
// output pixel.
TEST(MacWindows, SnapshotsComeBackInPointsAtEveryBackingScale) {
    struct Case {
        const char *scale;
        KvRectangle area;
        bool sized;
        KvPoint size;
        uint32_t width, height;
        uint32_t x, y, pointX, pointY; // an output pixel and the point it shows
    };
    // An area of zero size stands for the whole window, hence 8 by 6 in the first two cases. With
    // an area, output pixel (0, 0) is the area's corner: for {2, 1, 3, 4}, pixel (2, 3) shows
    // point (2 + 2, 1 + 3) = (4, 4). The last case asks for 4 by 3, half the window each way.
    const Case cases[] = {
        {nullptr, {0, 0, 0, 0}, false, {0, 0}, 8, 6, 3, 2, 3, 2},
        {"2", {0, 0, 0, 0}, false, {0, 0}, 8, 6, 7, 5, 7, 5},
        {"2", {2, 1, 3, 4}, false, {0, 0}, 3, 4, 0, 0, 2, 1},
        {nullptr, {2, 1, 3, 4}, false, {0, 0}, 3, 4, 2, 3, 4, 4},
        {"2", {0, 0, 0, 0}, true, {4, 3}, 4, 3, 1, 1, 2, 2},
    };
    for (const Case &c : cases) {
        uint32_t number = MakeWindow(c.scale, {0, 0, 8, 6});
        PaintPoints(number);
        // The area is passed even when it is empty, while a null size means that the area keeps
        // its own size in points.
        KvImageBitmap *bitmap = KvMacWindowSnapshot(number, &c.area, c.sized ? &c.size : nullptr);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        // The painted store has zero alpha throughout, yet the bitmap must count as opaque.
        EXPECT_FALSE(bitmap->has_transparency);
        if (!c.sized) {
            EXPECT_EQ(bitmap->data[c.y * bitmap->width + c.x], PointColour(c.pointX, c.pointY));
        } else {
            // Halved: the mean of a 2 x 2 block of points.
            uint32_t got = bitmap->data[c.y * bitmap->width + c.x];
            EXPECT_EQ(got >> 24, 0xFFu);
            // Output pixel (1, 1) covers points 2 and 3 across, whose reds are 32 and 48, so the
            // mean is 40. Red depends on x alone, which is why the rows covered need no part in
            // the sum.
            EXPECT_EQ((got >> 16) & 0xFF, (2 * 16 + 3 * 16 + 1) / 2);
        }
        KvImageBitmapFree(bitmap);
        KvStandinWindowDestroy(number);
    }
}

// Every refusal gives null and not an empty bitmap, so a caller has nothing to free. A size is
// refused when either side is zero or negative, even if the other side is usable.
TEST(MacWindows, NoWindowAnAreaOutsideOrAnEmptySizeGiveNoSnapshot) {
    uint32_t number = MakeWindow(nullptr, {0, 0, 8, 6});
    KvRectangle outside{20, 20, 5, 5};
    KvPoint zero{0, 5};
    KvPoint negative{4, -1};
    EXPECT_EQ(KvMacWindowSnapshot(number, &outside, nullptr), nullptr);
    EXPECT_EQ(KvMacWindowSnapshot(number, nullptr, &zero), nullptr);
    EXPECT_EQ(KvMacWindowSnapshot(number, nullptr, &negative), nullptr);
    // Both an unused number and the number 0 count as no window; 0 is also what the key query
    // returns when no window is key.
    EXPECT_EQ(KvMacWindowSnapshot(number + 100, nullptr, nullptr), nullptr);
    KvMacScreen screen;
    EXPECT_EQ(screen.snapshot({0, 0, 1, 1}, 0, nullptr), nullptr);
    KvStandinWindowDestroy(number);
}

TEST(MacWindows, ARepaintLandsInTheStoreWhereTheRegionIsAndNowhereElse) {
    struct Case {
        const char *scale;
        uint32_t factor;
    };
    for (const Case &c : {Case{nullptr, 1}, Case{"2", 2}}) {
        uint32_t number = MakeWindow(c.scale, {0, 0, 8, 6});
        KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number);
        for (uint32_t i = 0; i < store->getWidth() * store->getHeight(); i++)
            store->getPixels()[i] = 0xFF0000FF;
        // The raster describes the store's own memory, so whatever is drawn through the context
        // made from it shows up in the store with no copying back.
        KvGRaster raster{kKvGRasterFormatXRGB, store->getWidth(), store->getHeight(), store->getStride(),
                         store->getPixels()};
        CGContextRef window = nullptr;
        ASSERT_TRUE(KvMacCGBitmapContextCreateForRaster(raster, window));
        KvGRegionRef region = nullptr;
        ASSERT_TRUE(KvGRegionCreate(&region));
        // Points (2, 1) to (5, 3).
        ASSERT_TRUE(KvGRegionAddRect(region, KvGIntegerRectangleMake(2, 1, 3, 2)));
        {
            // The surface gets a scope of its own because it uses the context and the region,
            // which are released right after it is gone.
            KvMacWindowSurface surface(window, store->getHeight(), region, KvStandinWindowGetBackingScale(number),
                                       true);
            ASSERT_TRUE(surface.lock());
            KvGContextRef context = nullptr;
            // The lock and the fill both cover the entire store in device pixels. Only the
            // surface's region can therefore keep the red within its bounds, which is what the
            // pixel loop tests.
            KvGIntegerRectangle all = KvGIntegerRectangleMake(0, 0, store->getWidth(), store->getHeight());
            ASSERT_TRUE(surface.lockGraphics(all, context));
            KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
            KvGContextAddRectangle(context, KvGRectangle{0, 0, float(store->getWidth()), float(store->getHeight())});
            KvGContextFill(context);
            surface.unlockGraphics(all, context);
            surface.unlock();
        }
        CGContextRelease(window);
        KvGRegionDestroy(region);
        uint32_t f = c.factor;
        for (uint32_t y = 0; y < store->getHeight(); y++)
            for (uint32_t x = 0; x < store->getWidth(); x++) {
                // The region is given in points and the loop runs over pixels, so its edges are
                // multiplied by the factor: at scale 2 the red covers x from 4 to 9 and y from 2
                // to 5.
                bool inside = x >= 2 * f && x < 5 * f && y >= 1 * f && y < 3 * f;
                // The top byte carries no meaning in an XRGB store, so it is forced to 0xFF before
                // comparing.
                ASSERT_EQ(store->getPixel(x, y) | 0xFF000000, inside ? 0xFFFF0000u : 0xFF0000FFu)
                    << "scale " << f << " at " << x << "," << y;
            }
        KvStandinWindowDestroy(number);
    }
}

// A surface over a window of 8 by 6 pixels first painted blue, with a
// context over its store (premultiplied when a mask is given).
struct SurfaceWindow {
    // The region starts empty and each test adds its own rectangle before making a surface. Fatal
    // assertions cannot be used in a constructor, so a failed context creation only shows as a
    // null context. The masked case needs a format with alpha, because pixels outside the mask
    // have to become transparent.
    explicit SurfaceWindow(bool masked) {
        number = MakeWindow(nullptr, {0, 0, 8, 6});
        store = KvStandinWindowGetBackingStore(number);
        for (uint32_t i = 0; i < store->getWidth() * store->getHeight(); i++)
            store->getPixels()[i] = 0xFF0000FF;
        KvGRaster raster{masked ? kKvGRasterFormatPremultipliedARGB : kKvGRasterFormatXRGB, store->getWidth(),
                         store->getHeight(), store->getStride(), store->getPixels()};
        KvMacCGBitmapContextCreateForRaster(raster, context);
        KvGRegionCreate(&region);
    }
    ~SurfaceWindow() {
        // The context goes before the window, since it draws into pixels that belong to the
        // window's store.
        CGContextRelease(context);
        KvGRegionDestroy(region);
        KvStandinWindowDestroy(number);
    }
    uint32_t pixel(uint32_t x, uint32_t y) const { return store->getPixel(x, y); }
    uint32_t number = 0;
    // Borrowed from the window and valid only until the window is destroyed.
    KvMemoryStackSurface *store = nullptr;
    CGContextRef context = nullptr;
    KvGRegionRef region = nullptr;
};

// The left half of an 8 by 6 window.
CGImageRef LeftHalfMask() {
    // Only alpha is stored, one byte per pixel and 8 bytes per row, so the black of the fill does
    // not matter, just its opacity. The filled part spans the full height, which makes the mask
    // the same whichever way up it is read.
    CGContextRef mask = CGBitmapContextCreate(nullptr, 8, 6, 8, 8, nullptr, kCGImageAlphaOnly);
    CGContextSetRGBFillColor(mask, 0, 0, 0, 1);
    CGContextFillRect(mask, CGRectMake(0, 0, 4, 6));
    CGImageRef image = CGBitmapContextCreateImage(mask);
    CGContextRelease(mask);
    // The caller owns the image and releases it with CGImageRelease.
    return image;
}

TEST(MacWindows, AWindowMaskLeavesTheWindowTransparentOutsideIt) {
    CGImageRef mask = LeftHalfMask();
    ASSERT_NE(mask, nullptr);
    {
        // Pixels through the buffer: the mask's alpha goes with them.
        SurfaceWindow window(true);
        ASSERT_NE(window.context, nullptr);
        ASSERT_TRUE(KvGRegionAddRect(window.region, KvGIntegerRectangleMake(0, 0, 8, 6)));
        {
            KvMacWindowSurface surface(window.context, 6, window.region, 1, true, mask);
            KvGContextRef context = nullptr;
            ASSERT_TRUE(surface.lockGraphics(KvGIntegerRectangleMake(0, 0, 8, 6), context));
            KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
            KvGContextAddRectangle(context, KvGRectangle{0, 0, 8, 6});
            KvGContextFill(context);
            surface.unlockGraphics(KvGIntegerRectangleMake(0, 0, 8, 6), context);
        }
        EXPECT_EQ(window.pixel(1, 2), 0xFFFF0000u);
        // This pixel was blue and lies inside the region but outside the mask, so it ends fully
        // transparent instead of keeping its old colour.
        EXPECT_EQ(window.pixel(6, 2), 0u);
    }
    {
        // Straight into the window: the first lock clears the region and
        // clips to the mask.
        SurfaceWindow window(true);
        ASSERT_TRUE(KvGRegionAddRect(window.region, KvGIntegerRectangleMake(2, 1, 4, 3)));
        {
            KvMacWindowSurface surface(window.context, 6, window.region, 1, true, mask);
            void *target = nullptr;
            EXPECT_FALSE(surface.lockTarget(1, target));
            ASSERT_TRUE(surface.lockTarget(kKvStackSurfaceTargetPlatformContext, target));
            // The target is the window's own context and not a buffer, so the drawing below takes
            // effect at once and unlocking has no pixels to carry over.
            EXPECT_EQ(target, window.context);
            CGContextSetRGBFillColor(window.context, 0, 1, 0, 1);
            CGContextFillRect(window.context, CGRectMake(0, 0, 8, 6));
            surface.unlockTarget();
        }
        struct Probe {
            uint32_t x, y, pixel;
        };
        // The region bounds the clearing and the mask bounds the drawing. (1, 0) is outside the
        // region but inside the mask, so it is painted green; (3, 2) is in both; (5, 2) is in the
        // region only, so it is cleared and stays empty; (6, 5) is in neither and keeps its blue.
        for (const Probe &p : {Probe{1, 0, 0xFF00FF00}, Probe{3, 2, 0xFF00FF00}, Probe{5, 2, 0u},
                               Probe{6, 5, 0xFF0000FF}}) {
            EXPECT_EQ(window.pixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
        }
    }
    CGImageRelease(mask);
}

TEST(MacWindows, CompositeDrawsAnImageScaledWithItsOpacityAndBlendMode) {
    uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    KvGImageRef image = nullptr;
    ASSERT_TRUE(KvGImageCreateWithRaster(KvGRaster{kKvGRasterFormatPremultipliedARGB, 2, 2, 8, red}, &image));
    // Half opacity of red over blue gives 127.5 in both channels, so 0x80 with a tolerance of one.
    // The clearing mode leaves black, its alpha being forced to 0xFF before comparing. An unknown
    // mode leaves the blue alone, yet composite still returns true.
    struct Case {
        const char *name;
        float opacity;
        int32_t blend;
        uint32_t inside;
    } cases[] = {
        {"copy", 1, 1, 0xFFFF0000},
        {"half over blue", 0.5f, 2, 0xFF800080},
        {"clear", 1, 0, 0xFF000000},
        {"no such blend draws nothing", 1, 28, 0xFF0000FF},
    };
    for (const Case &c : cases) {
        SurfaceWindow window(false);
        ASSERT_TRUE(KvGRegionAddRect(window.region, KvGIntegerRectangleMake(0, 0, 8, 6)));
        {
            KvMacWindowSurface surface(window.context, 6, window.region, 1, true);
            // The image's right column scaled to a 2 by 4 rectangle.
            EXPECT_TRUE(surface.composite(KvGRectangle{2, 1, 2, 4}, image, KvGRectangle{1, 0, 1, 2}, c.opacity,
                                          c.blend));
        }
        // The target rectangle covers x 2 to 3 and y 1 to 4. (3, 2) lies in its last column, and
        // the probes at x 1 and 4 are the pixels just outside it, so a scaled image that spills
        // over an edge is caught.
        uint32_t inside = window.pixel(3, 2) | 0xFF000000;
        EXPECT_LE(std::abs(int(inside >> 16 & 0xFF) - int(c.inside >> 16 & 0xFF)), 1) << c.name;
        EXPECT_LE(std::abs(int(inside & 0xFF) - int(c.inside & 0xFF)), 1) << c.name;
        EXPECT_EQ(window.pixel(1, 2) | 0xFF000000, 0xFF0000FFu) << c.name;
        EXPECT_EQ(window.pixel(4, 2) | 0xFF000000, 0xFF0000FFu) << c.name;
    }
    KvGImageRelease(image);
}

TEST(MacWindows, ResettingCursorsSetsTheDisplaysCursorCapabilities) {
    KvMacScreen screen;
    // The capabilities are global: they are emptied first so that values left by an earlier test
    // cannot make this one pass, and emptied again at the end for the tests that follow.
    g_cursorCapabilities = KvCursorCapabilities{};
    screen.resetCursors();
    EXPECT_EQ(g_cursorCapabilities.maximumSize, 256u);
    EXPECT_TRUE(g_cursorCapabilities.colour);
    EXPECT_TRUE(g_cursorCapabilities.alpha);
    EXPECT_FALSE(g_cursorCapabilities.blackAndWhite);
    g_cursorCapabilities = KvCursorCapabilities{};
}

} // namespace
