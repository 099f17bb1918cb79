// Visual effects: durations by speed, every renderer's composites by
// direction and time, and runs of queued requests over an in-memory window
// surface with a fake window and a test clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/visual_effects.h"
#include "graphics/memory_stack_surface.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Red always stands for the image before the effect and blue for the one after it, so a pixel's
// colour shows which image it came from.
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// A memory surface that writes each composite down as
// "<B|A|?> sx,sy,sw,sh>dx,dy,dw,dh" with " o<opacity>" and " m<mode>" when
// they are not 1.
class RecordingSurface : public KvMemoryStackSurface {
public:
    RecordingSurface(uint32_t width, uint32_t height) : KvMemoryStackSurface(width, height, true) {}
    bool composite(const KvGRectangle &d, KvGImageRef image, const KvGRectangle &s, float opacity,
                   int32_t blend) override {
        // Images are told apart by handle, with the before image tested first. %g drops trailing
        // zeros, so 50.0 is logged as "50" and the expected strings can use plain integers.
        // snprintf cuts an overlong entry short instead of running past the buffer.
        char text[160];
        std::snprintf(text, sizeof text, "%s %g,%g,%g,%g>%g,%g,%g,%g", image == before ? "B" : image == after ? "A" : "?",
                      s.x, s.y, s.width, s.height, d.x, d.y, d.width, d.height);
        std::string entry = text;
        // Full opacity adds nothing to the entry, so in the tables only the half-way dissolve row
        // carries a suffix, " o0.5".
        if (opacity != 1) {
            std::snprintf(text, sizeof text, " o%g", opacity);
            entry += text;
        }
        if (blend != 1)
            entry += " m" + std::to_string(blend);
        // The entry is logged before the base class draws, so a composite is on record whatever
        // the base class does with it.
        log.push_back(entry);
        images.push_back(image);
        // The base class still does the drawing. The run tests read real pixels back through
        // SurfacePixel, so logging alone would leave them nothing to check.
        return KvMemoryStackSurface::composite(d, image, s, opacity, blend);
    }
    // These are borrowed handles used only for comparison; the surface never releases them. They
    // must be set before the first composite, or the entry cannot be labelled properly.
    KvGImageRef before = nullptr, after = nullptr;
    std::vector<std::string> log;
    std::vector<KvGImageRef> images;
};

// The caller owns the returned image and has to release it. The width is widened to size_t before
// multiplying so the pixel count cannot wrap at 32 bits. A failed creation is reported but does
// not stop the test, because ASSERT macros cannot be used in a function that returns a value.
KvGImageRef Solid(uint32_t width, uint32_t height, uint32_t color) {
    std::vector<uint32_t> pixels(size_t(width) * height, color);
    KvGImageRef image = nullptr;
    EXPECT_TRUE(KvGImageCreateWithRaster(KvGRaster{kKvGRasterFormatXRGB, width, height, width * 4, pixels.data()},
                                         &image));
    return image;
}

// The graphics library is started once before the first test of a suite and shut down after the
// last. A derived fixture inherits both functions, and since it forms its own suite, they run
// again for it.
class VisualEffectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
};

// The rate is divided by the speed's step with integer division, so normal speed gives 2000 / 3 =
// 666. A dissolve doubles the result after that division: 666 * 2 = 1332, where doubling first
// would give 1333. The final value is at least 1: a rate of 1 at very fast gives 1 / 5 = 0, which
// is raised to 1.
TEST_F(VisualEffectsTest, DurationsBySpeed) {
    struct Case {
        uint32_t rate, speed, kind, duration;
    } cases[] = {
        {2000, kKvVisualEffectSpeedVerySlow, kKvVisualEffectWipe, 2000},
        {2000, kKvVisualEffectSpeedSlow, kKvVisualEffectWipe, 1000},
        {2000, kKvVisualEffectSpeedNormal, kKvVisualEffectWipe, 666},
        {2000, kKvVisualEffectSpeedFast, kKvVisualEffectWipe, 500},
        {2000, kKvVisualEffectSpeedVeryFast, kKvVisualEffectWipe, 400},
        {2000, kKvVisualEffectSpeedNormal, kKvVisualEffectDissolve, 1332},
        {1, kKvVisualEffectSpeedVeryFast, kKvVisualEffectWipe, 1},
        {0, kKvVisualEffectSpeedNormal, kKvVisualEffectWipe, 1},
        // "very" alone is stored as 29, and nothing guards other values: a
        // step below 1 counts as 1 rather than dividing by zero.
        {2000, 29, kKvVisualEffectWipe, 2000},
        {2000, 0, kKvVisualEffectDissolve, 4000},
    };
    // EXPECT with the inputs streamed after it lets the loop go on, so one run reports each wrong
    // row along with its rate, speed and kind.
    for (const Case &c : cases)
        EXPECT_EQ(c.duration, KvVisualEffectDuration(c.rate, c.speed, c.kind))
            << c.rate << " " << c.speed << " " << c.kind;
}

TEST_F(VisualEffectsTest, RendererCompositesByDirectionAndTime) {
    // The duration is u and its midpoint h, so a row at h shows exactly half the progress and a
    // row at u shows the finished picture.
    const uint32_t u = 1000, h = u / 2;
    // The area is 100 by 50. Halves are truncated: a centred iris at h has its top at 12, not
    // 12.5, and a centred shrink covers 12 to 37, leaving strips of 12 and 13 rows. Checkerboard
    // and venetian work in 64-pixel cells, and their rectangles are expected unclipped, so they
    // may start at -64 or reach past row 50.
    struct Case {
        uint32_t kind, direction, t;
        // Entries are in drawing order, later ones covering earlier ones. An empty list is for a
        // direction the effect does not handle: the renderer draws nothing yet still has to return
        // true. Rectangles that would have no size are expected to be missing, as in a closing
        // barn at u, which logs only the after image.
        std::vector<std::string> composites;
    } cases[] = {
        {kKvVisualEffectBarn, kKvVisualEffectClose, 0, {"A 0,0,100,50>0,0,100,50", "B 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectBarn, kKvVisualEffectClose, h, {"A 0,0,100,50>0,0,100,50", "B 25,0,50,50>25,0,50,50"}},
        {kKvVisualEffectBarn, kKvVisualEffectClose, u, {"A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectBarn, kKvVisualEffectOpen, h, {"B 0,0,100,50>0,0,100,50", "A 25,0,50,50>25,0,50,50"}},
        {kKvVisualEffectBarn, kKvVisualEffectOpen, u, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectCheckerboard, 0, 0, {"B 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectCheckerboard, 0, h,
         {"B 0,0,100,50>0,0,100,50", "A 0,0,64,64>0,0,64,64", "A 64,-64,64,64>64,-64,64,64"}},
        {kKvVisualEffectCheckerboard, 0, u,
         {"B 0,0,100,50>0,0,100,50", "A 0,0,64,128>0,0,64,128", "A 64,-64,64,128>64,-64,64,128"}},
        {kKvVisualEffectDissolve, 0, h, {"B 0,0,100,50>0,0,100,50 m2", "A 0,0,100,50>0,0,100,50 o0.5 m2"}},
        {kKvVisualEffectDissolve, 0, u, {"B 0,0,100,50>0,0,100,50 m2", "A 0,0,100,50>0,0,100,50 m2"}},
        {kKvVisualEffectIris, kKvVisualEffectClose, 0, {"A 0,0,100,50>0,0,100,50", "B 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectIris, kKvVisualEffectClose, h, {"A 0,0,100,50>0,0,100,50", "B 25,12,50,25>25,12,50,25"}},
        {kKvVisualEffectIris, kKvVisualEffectClose, u, {"A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectIris, kKvVisualEffectOpen, h, {"B 0,0,100,50>0,0,100,50", "A 25,12,50,25>25,12,50,25"}},
        {kKvVisualEffectIris, kKvVisualEffectOpen, u, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectPush, kKvVisualEffectRight, h, {"B 0,0,100,50>50,0,100,50", "A 0,0,100,50>-50,0,100,50"}},
        {kKvVisualEffectPush, kKvVisualEffectLeft, h, {"B 0,0,100,50>-50,0,100,50", "A 0,0,100,50>50,0,100,50"}},
        {kKvVisualEffectPush, kKvVisualEffectDown, h, {"B 0,0,100,50>0,25,100,50", "A 0,0,100,50>0,-25,100,50"}},
        {kKvVisualEffectPush, kKvVisualEffectUp, u, {"B 0,0,100,50>0,-50,100,50", "A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectPush, 0, h, {}},
        {kKvVisualEffectReveal, kKvVisualEffectLeft, h, {"B 0,0,100,50>-50,0,100,50", "A 50,0,50,50>50,0,50,50"}},
        {kKvVisualEffectReveal, kKvVisualEffectRight, h, {"B 0,0,100,50>50,0,100,50", "A 0,0,50,50>0,0,50,50"}},
        {kKvVisualEffectReveal, kKvVisualEffectDown, h, {"B 0,0,100,50>0,25,100,50", "A 0,0,100,25>0,0,100,25"}},
        {kKvVisualEffectReveal, kKvVisualEffectUp, h, {"B 0,0,100,50>0,-25,100,50", "A 0,25,100,25>0,25,100,25"}},
        {kKvVisualEffectReveal, kKvVisualEffectOpen, h, {}},
        {kKvVisualEffectScroll, kKvVisualEffectLeft, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>50,0,100,50"}},
        {kKvVisualEffectScroll, kKvVisualEffectRight, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>-50,0,100,50"}},
        {kKvVisualEffectScroll, kKvVisualEffectDown, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,-25,100,50"}},
        {kKvVisualEffectScroll, kKvVisualEffectUp, u, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectScroll, 0, h, {"B 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectShrink, kKvVisualEffectCenter, h,
         {"B 0,0,100,50>0,12,100,25", "A 0,0,100,12>0,0,100,12", "A 0,37,100,13>0,37,100,13"}},
        {kKvVisualEffectShrink, kKvVisualEffectBottom, h, {"B 0,0,100,50>0,25,100,25", "A 0,0,100,25>0,0,100,25"}},
        {kKvVisualEffectShrink, kKvVisualEffectTop, h, {"B 0,0,100,50>0,0,100,25", "A 0,25,100,25>0,25,100,25"}},
        {kKvVisualEffectShrink, kKvVisualEffectTop, u, {"A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectStretch, kKvVisualEffectTop, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,0,100,25"}},
        {kKvVisualEffectStretch, kKvVisualEffectCenter, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,12,100,25"}},
        {kKvVisualEffectStretch, kKvVisualEffectBottom, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,25,100,25"}},
        {kKvVisualEffectVenetian, 0, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,32>0,0,100,32"}},
        {kKvVisualEffectVenetian, 0, u, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,64>0,0,100,64"}},
        {kKvVisualEffectWipe, kKvVisualEffectRight, h, {"B 50,0,50,50>50,0,50,50", "A 0,0,50,50>0,0,50,50"}},
        {kKvVisualEffectWipe, kKvVisualEffectLeft, h, {"B 0,0,50,50>0,0,50,50", "A 50,0,50,50>50,0,50,50"}},
        {kKvVisualEffectWipe, kKvVisualEffectDown, h, {"B 0,25,100,25>0,25,100,25", "A 0,0,100,25>0,0,100,25"}},
        {kKvVisualEffectWipe, kKvVisualEffectUp, h, {"B 0,0,100,25>0,0,100,25", "A 0,25,100,25>0,25,100,25"}},
        {kKvVisualEffectWipe, kKvVisualEffectRight, 0, {"B 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectWipe, kKvVisualEffectRight, u, {"A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectWipe, 0, h, {}},
        {kKvVisualEffectZoom, kKvVisualEffectOpen, h, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>25,12,50,25"}},
        {kKvVisualEffectZoom, kKvVisualEffectOut, u, {"B 0,0,100,50>0,0,100,50", "A 0,0,100,50>0,0,100,50"}},
        {kKvVisualEffectZoom, kKvVisualEffectIn, h, {"A 0,0,100,50>0,0,100,50", "B 0,0,100,50>25,12,50,25"}},
        {kKvVisualEffectZoom, kKvVisualEffectClose, u, {"A 0,0,100,50>0,0,100,50"}},
    };
    KvGImageRef before = Solid(100, 50, kRed), after = Solid(100, 50, kBlue);
    for (const Case &c : cases) {
        // A new surface for each row starts with an empty log, so composites cannot carry over
        // from the previous row.
        RecordingSurface surface(100, 50);
        surface.before = before;
        surface.after = after;
        KvVisualEffectRenderer renderer = KvVisualEffectGetRenderer(c.kind);
        // This has to be an ASSERT, because the pointer is called a few lines further on.
        ASSERT_NE(nullptr, renderer) << c.kind;
        ASSERT_TRUE(surface.lock());
        EXPECT_TRUE(renderer({0, 0, 100, 50}, surface, before, after, c.direction, c.t, u));
        surface.unlock();
        // Comparing the whole vector checks the number and order of the composites as well as
        // their coordinates.
        EXPECT_EQ(c.composites, surface.log) << "kind " << c.kind << " direction " << c.direction << " t " << c.t;
    }
    // The area's offset moves the destinations only.
    RecordingSurface surface(120, 80);
    surface.before = before;
    surface.after = after;
    // The right half of the before image is still read from 50,0 but lands at 50 + 10, 0 + 20 =
    // 60,20. The 120 by 80 surface is big enough to hold the shifted area, which ends at 110,70.
    KvVisualEffectWipe({10, 20, 100, 50}, surface, before, after, kKvVisualEffectRight, h, u);
    EXPECT_EQ((std::vector<std::string>{"B 50,0,50,50>60,20,50,50", "A 0,0,50,50>10,20,50,50"}), surface.log);
    // These kinds have no renderer, so a caller must test the result for null before calling it.
    for (uint32_t kind : {kKvVisualEffectDoor, kKvVisualEffectBlinds, kKvVisualEffectPlain, kKvVisualEffectCurl,
                          kKvVisualEffectFlip, kKvVisualEffectNamed})
        EXPECT_EQ(nullptr, KvVisualEffectGetRenderer(kind)) << kind;
    KvGImageRelease(before);
    KvGImageRelease(after);
}

// The table above checks what the renderers ask for; this test checks what arrives in memory,
// using the plain surface without the recorder. All three effects are stopped half way, where each
// shows a blue band of full height and 50 columns.
TEST_F(VisualEffectsTest, FramesReachTheWindowPixels) {
    KvGImageRef before = Solid(100, 50, kRed), after = Solid(100, 50, kBlue);
    struct Case {
        const char *name;
        uint32_t kind, direction;
        // The blue columns run from blueLeft up to but not including blueRight. An opening barn at
        // half time is 50 wide and centred, hence 25 to 75.
        int32_t blueLeft, blueRight;
    } cases[] = {
        {"wipe_right", kKvVisualEffectWipe, kKvVisualEffectRight, 0, 50},
        {"push_left", kKvVisualEffectPush, kKvVisualEffectLeft, 50, 100},
        {"barn_open", kKvVisualEffectBarn, kKvVisualEffectOpen, 25, 75},
    };
    for (const Case &c : cases) {
        KvMemoryStackSurface surface(100, 50, true);
        ASSERT_TRUE(surface.lock());
        KvVisualEffectGetRenderer(c.kind)({0, 0, 100, 50}, surface, before, after, c.direction, 500, 1000);
        surface.unlock();
        PixelGrid expected(100, 50, false);
        for (uint32_t y = 0; y < 50; y++)
            for (uint32_t x = 0; x < 100; x++)
                expected.at(x, y) = int32_t(x) >= c.blueLeft && int32_t(x) < c.blueRight ? kBlue : kRed;
        // The stride is asked of the surface instead of being assumed to be 100 * 4 bytes, so row
        // padding would not upset the comparison.
        EXPECT_TRUE(PixelGridsMatch(std::string("visual_effect_") + c.name,
                                    PixelGridFromBytes(reinterpret_cast<const uint8_t *>(surface.getPixels()), 100,
                                                       50, surface.getStride(), false),
                                    expected));
    }
    KvGImageRelease(before);
    KvGImageRelease(after);
}

// The stack, window and display device of a run: the window's surface in
// memory, a clock that waits exactly (plus any lag), waits that abort on
// request and a card drawn in one colour.
class FakeHost : public KvVisualEffectHost {
public:
    // The card keeps unscaled units while the surface is in device pixels: a 100 by 50 card at
    // scale 2 gets a 200 by 100 surface. The first before image is made at the surface's size for
    // the same reason.
    FakeHost(uint32_t width, uint32_t height, float scale = 1)
        : surface(uint32_t(width * scale), uint32_t(height * scale)), m_card{0, 0, uint16_t(width), uint16_t(height)},
          m_scale(scale) {
        before = Solid(surface.getWidth(), surface.getHeight(), kRed);
        surface.before = before;
    }
    // Releases whatever image the run left here, which is usually no longer the red one made by
    // the constructor.
    ~FakeHost() override { KvGImageRelease(before); }

    bool hasWindow() override { return window; }
    KvGImageRef getBeforeImage() override { return before; }
    // Takes over the caller's reference: the old image is released and the new one is stored
    // without a retain. The caller must therefore hand over a reference it owns and not release it
    // afterwards.
    void setBeforeImage(KvGImageRef image) override {
        KvGImageRelease(before);
        before = image;
    }
    KvRectangle getCardRect() override { return m_card; }
    int32_t getScrollOffset() override { return scroll; }
    KvGAffineTransform getViewTransform() override { return KvGAffineTransformMakeIdentity(); }
    KvRectangle getViewRect() override { return m_card; }
    float getScaleFactor() override { return m_scale; }
    KvGAffineTransform getDeviceTransform() override { return KvGAffineTransformMakeScale(m_scale, m_scale); }
    // Keeps the requested rectangle so that a test can check which part of the card was drawn, in
    // card units. Only that rectangle is filled.
    void drawCard(KvDrawingContext &context, const KvRectangle &dirty) override {
        cardDirty = dirty;
        context.setForeground(cardColor);
        context.fillRect(dirty, false);
    }
    // Stands in for a window redraw: it limits the surface to the region, notes which callback
    // came, then runs it between lock and unlock. The state pointer is read as a
    // KvVisualEffectFrameState for either callback, so a run must pass one each time.
    void updateWindowWithCallback(KvGRegionRef region, KvVisualEffectWindowCallback callback,
                                  void *state) override {
        KvGRegionRef device;
        // The region arrives in window units, and the surface works in device pixels, so it is
        // scaled first. At scale 1 the two are the same.
        ASSERT_TRUE(KvGRegionCopyWithTransform(region, KvGAffineTransformMakeScale(m_scale, m_scale), &device));
        surface.setUpdateRegion(device);
        KvGRegionDestroy(device);
        const KvVisualEffectFrameState &frame = *static_cast<const KvVisualEffectFrameState *>(state);
        // The images change from one queued effect to the next, so the labels of the recording
        // surface are refreshed at each update.
        surface.before = frame.before;
        surface.after = frame.after;
        // A callback other than KvVisualEffectDrawFrame counts as the start of an effect. Frames
        // are noted by their time and starts by their area, which is in device pixels.
        if (callback == KvVisualEffectDrawFrame)
            frames.push_back(frame.t);
        else
            starts.push_back(frame.area);
        // Messages must be locked and the effect marked as running during each window update. The
        // frame test checks afterwards that both have been put back.
        EXPECT_TRUE(g_lockMessages);
        EXPECT_TRUE(running);
        ASSERT_TRUE(surface.lock());
        callback(surface, region, state);
        surface.unlock();
    }
    void flushWindow() override { flushes++; }
    void applyWindowAlpha(uint8_t alpha) override { alphas.push_back(alpha); }
    uint8_t getBlendLevel() override { return blendLevel; }
    uint8_t getEffectBlendLevel() override { return effectBlendLevel; }
    void setEffectBlendLevel(uint8_t level) override { effectBlendLevel = level; }
    void setEffectRunning(bool on) override { running = on; }
    // A counter instead of a flag, so a missing or surplus unlock leaves it different from zero at
    // the end of a run.
    void lockScreen() override { screenLocks++; }
    void unlockScreen() override { screenLocks--; }
    void dirtyRect(const KvRectangle &rect) override { dirtied.push_back(rect); }
    double currentTime() override { return now; }
    // Moves the clock on without sleeping, and returns true to signal an abort. The call is
    // counted before the comparison, so abortOnWait is counted from 1: a value of 3 aborts the
    // third wait. Because the test is for equality, later waits succeed again, which lets a
    // following effect play in full.
    bool wait(double seconds, bool, bool anyEvent) override {
        waits.push_back(seconds);
        anyEventWaits += anyEvent;
        now += seconds + lag;
        return abortOnWait != 0 && waits.size() == abortOnWait;
    }

    RecordingSurface surface;
    KvGImageRef before;
    bool window = true;
    int32_t scroll = 0;
    // Components go up to 65535, so this is full green and reads back as 0xFF00FF00.
    KvColor cardColor{0, 65535, 0};
    KvRectangle cardDirty{};
    std::vector<uint32_t> frames;
    std::vector<KvRectangle> starts;
    std::vector<uint8_t> alphas;
    std::vector<double> waits;
    std::vector<KvRectangle> dirtied;
    uint32_t anyEventWaits = 0;
    // Zero means no wait is aborted.
    uint32_t abortOnWait = 0;
    int flushes = 0, screenLocks = 0;
    uint8_t blendLevel = 100, effectBlendLevel = 100;
    bool running = false;
    // The clock is in seconds and does not start at zero, so a run has to measure from its own
    // start. Taken as elapsed time, 100 seconds would already be past any duration used here.
    double now = 100, lag = 0;

private:
    KvRectangle m_card;
    float m_scale;
};

// The rates are globals shared with other code, so they are saved before each test and restored
// after it. With these values a fast effect lasts 2000 / 4 = 500 milliseconds and a very fast one
// 2000 / 5 = 400.
class VisualEffectRunTest : public VisualEffectsTest {
protected:
    void SetUp() override {
        m_rate = g_effectRate;
        m_sync = g_syncRate;
        g_effectRate = 2000;
        g_syncRate = 20;
    }
    void TearDown() override {
        g_effectRate = m_rate;
        g_syncRate = m_sync;
    }
    // A list of requests, oldest first.
    static KvVisualEffectRequest *Queue(std::initializer_list<KvVisualEffectRequest> requests) {
        // The tail points at the link to fill next, first the head and then each node's next, so
        // no special case is needed for the first node. The list ends properly because Request
        // leaves next null, and an empty list gives null. The nodes pass to KvVisualEffectRun; the
        // tests do not delete them.
        KvVisualEffectRequest *head = nullptr, **tail = &head;
        for (const KvVisualEffectRequest &r : requests) {
            *tail = new KvVisualEffectRequest(r);
            tail = &(*tail)->next;
        }
        return head;
    }
    static KvVisualEffectRequest Request(uint32_t kind, uint32_t direction, uint32_t speed,
                                         uint32_t image = kKvVisualEffectToCard, const char *sound = nullptr) {
        KvVisualEffectRequest request{};
        request.effect = kind;
        request.direction = direction;
        request.speed = speed;
        request.image = image;
        // Without a name the request keeps an empty sound field, and the run goes straight to its
        // effect instead of waiting for a sound first.
        if (sound != nullptr)
            KvStringCreateWithCString(sound, request.sound);
        return request;
    }
    // The window is opaque: its alpha byte means nothing.
    static uint32_t SurfacePixel(FakeHost &host, uint32_t x, uint32_t y) {
        return host.surface.getPixel(x, y) | 0xFF000000u;
    }

    uint32_t m_rate = 0, m_sync = 0;
};

TEST_F(VisualEffectRunTest, WithoutAWindowTheQueueIsFreed) {
    FakeHost host(100, 50);
    host.window = false;
    // Starts out true so that the check below proves the run writes false itself, even when it has
    // nothing to play.
    bool aborted = true;
    KvVisualEffectRun(host,
                      Queue({Request(kKvVisualEffectWipe, kKvVisualEffectLeft, kKvVisualEffectSpeedFast,
                                     kKvVisualEffectToCard, "boing")}),
                      {0, 0, 100, 50}, aborted);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(host.frames.empty() && host.starts.empty() && host.waits.empty());
    EXPECT_EQ(0u, host.dirtied.size());
}

// The duration is 2000 / 4 = 500 milliseconds, and both ends are drawn, so steps of one
// millisecond give the times 0 to 500, which is 501 frames.
TEST_F(VisualEffectRunTest, FramesRunFromZeroToTheDurationOnTheTestClock) {
    FakeHost host(100, 50);
    bool savedLock = g_lockMessages;
    bool aborted = true;
    KvVisualEffectRun(host, Queue({Request(kKvVisualEffectWipe, kKvVisualEffectRight, kKvVisualEffectSpeedFast)}),
                      {0, 0, 100, 50}, aborted);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(1u, host.starts.size());
    ASSERT_FALSE(host.frames.empty());
    EXPECT_EQ(0u, host.frames.front());
    EXPECT_EQ(500u, host.frames.back());
    for (size_t i = 1; i < host.frames.size(); i++)
        EXPECT_LT(host.frames[i - 1], host.frames[i]);
    // An exact clock waits one millisecond per frame.
    EXPECT_EQ(501u, host.frames.size());
    // One flush for each frame; the start callback does not add one.
    EXPECT_EQ(host.frames.size(), size_t(host.flushes));
    EXPECT_EQ(0u, host.anyEventWaits);
    EXPECT_EQ(savedLock, g_lockMessages);
    EXPECT_FALSE(host.running);
    EXPECT_EQ(0, host.screenLocks);
    ASSERT_EQ(1u, host.dirtied.size());
    EXPECT_EQ(100, host.dirtied[0].width);
    // The window ends on the card (green), which is the next before image.
    EXPECT_EQ(0xFF00FF00u, SurfacePixel(host, 10, 10));
    EXPECT_EQ(0xFF00FF00u, SurfacePixel(host, 90, 40));
    ASSERT_NE(nullptr, host.before);
    uint32_t pixel = 0;
    ASSERT_TRUE(KvGImageGetPixel(host.before, 50, 25, &pixel));
    EXPECT_EQ(0xFF00FF00u, pixel);
}

// Each wait costs at least 300 milliseconds, and the duration is 2000 / 3 = 666. Frames fall at 0,
// a little over 300 and a little over 600; the next would overshoot and is held at 666. That makes
// about four frames, and the limit of five leaves some slack.
TEST_F(VisualEffectRunTest, ASlowMachineJumpsToTheLastFrame) {
    FakeHost host(100, 50);
    host.lag = 0.3;
    bool aborted;
    KvVisualEffectRun(host, Queue({Request(kKvVisualEffectIris, kKvVisualEffectOpen, kKvVisualEffectSpeedNormal)}),
                      {0, 0, 100, 50}, aborted);
    EXPECT_FALSE(aborted);
    ASSERT_LE(host.frames.size(), 5u);
    EXPECT_EQ(0u, host.frames.front());
    EXPECT_EQ(666u, host.frames.back());
}

TEST_F(VisualEffectRunTest, AnAbortDrawsTheLastFrame) {
    FakeHost host(100, 50);
    // The first two waits succeed, so frames 0, 1 and 2 have been drawn when the third one aborts.
    // The flag must still be true at the end, although the second effect plays to its finish.
    host.abortOnWait = 3;
    bool aborted = false;
    KvVisualEffectRun(host,
                      Queue({Request(kKvVisualEffectIris, kKvVisualEffectClose, kKvVisualEffectSpeedVerySlow),
                             Request(kKvVisualEffectWipe, kKvVisualEffectUp, kKvVisualEffectSpeedVerySlow)}),
                      {0, 0, 100, 50}, aborted);
    EXPECT_TRUE(aborted);
    // 0, 1, 2, then the aborted wait jumps the iris to 2000; the wipe that
    // follows still plays.
    ASSERT_GE(host.frames.size(), 5u);
    // Only the first four times are compared, because the wipe appends its own frames after them.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2000}), std::vector<uint32_t>(host.frames.begin(), host.frames.begin() + 4));
    EXPECT_EQ(2u, host.starts.size());
    EXPECT_EQ(2000u, host.frames.back());
}

// An abort while waiting for the sound is stricter than one between frames: neither request plays,
// and the before image stays as it was.
TEST_F(VisualEffectRunTest, AnAbortedSoundWaitAbandonsTheQueue) {
    FakeHost host(100, 50);
    // Kept only to compare handles later; it is not a second reference and must not be released
    // here.
    KvGImageRef original = host.before;
    host.abortOnWait = 1;
    bool aborted = false;
    KvVisualEffectRun(host,
                      Queue({Request(kKvVisualEffectWipe, kKvVisualEffectUp, kKvVisualEffectSpeedFast,
                                     kKvVisualEffectToCard, "boing"),
                             Request(kKvVisualEffectWipe, kKvVisualEffectUp, kKvVisualEffectSpeedFast)}),
                      {0, 0, 100, 50}, aborted);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(host.frames.empty());
    ASSERT_EQ(1u, host.waits.size());
    // The wait is one sync period, 20 milliseconds from g_syncRate, and it is the only one that
    // asks to be ended by any event.
    EXPECT_DOUBLE_EQ(0.02, host.waits[0]);
    EXPECT_EQ(1u, host.anyEventWaits);
    EXPECT_EQ(original, host.before);
    EXPECT_EQ(0, host.screenLocks);
}

// The effect level starts at 100. With the blend level also at 100 there is nothing to fade, so
// the run makes its start callback and stops there, without a single wait.
TEST_F(VisualEffectRunTest, PlainPlaysFramesOnlyWhenTheBlendLevelChanges) {
    FakeHost host(100, 50);
    bool aborted;
    KvVisualEffectRun(host, Queue({Request(kKvVisualEffectPlain, 0, kKvVisualEffectSpeedVeryFast)}), {0, 0, 100, 50},
                      aborted);
    EXPECT_TRUE(host.frames.empty());
    EXPECT_TRUE(host.waits.empty());
    EXPECT_EQ(1u, host.starts.size());
    // A plain request has no after image: nothing is left to start from.
    EXPECT_EQ(nullptr, host.before);

    // Now the two levels differ, 100 against 40, so the same request fades the window over 2000 /
    // 5 = 400 milliseconds, drawing 401 frames with both ends included.
    FakeHost fading(100, 50);
    fading.blendLevel = 40;
    KvVisualEffectRun(fading, Queue({Request(kKvVisualEffectPlain, 0, kKvVisualEffectSpeedVeryFast)}),
                      {0, 0, 100, 50}, aborted);
    EXPECT_EQ(401u, fading.frames.size());
    ASSERT_EQ(fading.frames.size(), fading.alphas.size());
    EXPECT_EQ(255, fading.alphas.front());
    // Levels are percentages while alpha goes up to 255, so the fade ends at 255 * 40 / 100 = 102.
    EXPECT_EQ(102, fading.alphas.back());
    // The level reached is stored back, so the two levels agree again once the fade is over.
    EXPECT_EQ(40, fading.effectBlendLevel);
}

TEST_F(VisualEffectRunTest, QueuedEffectsChainAndFinalImagesFillTheArea) {
    FakeHost host(100, 50);
    KvGImageRef first = host.before;
    bool aborted;
    KvVisualEffectRun(host,
                      Queue({Request(kKvVisualEffectDissolve, 0, kKvVisualEffectSpeedVeryFast, kKvVisualEffectToBlack),
                             Request(kKvVisualEffectWipe, kKvVisualEffectLeft, kKvVisualEffectSpeedVeryFast,
                                     kKvVisualEffectToInverse)}),
                      {0, 0, 100, 50}, aborted);
    ASSERT_EQ(2u, host.starts.size());
    // The second effect starts from the first one's after image (black),
    // and the window ends on the inverted card.
    EXPECT_NE(first, host.before);
    uint32_t pixel = 0;
    ASSERT_TRUE(KvGImageGetPixel(host.before, 5, 5, &pixel));
    // Inverting green 00FF00 gives FF00FF. The alpha byte is forced on, so only the colour counts.
    EXPECT_EQ(0xFFFF00FFu, pixel | 0xFF000000u);
    EXPECT_EQ(0xFFFF00FFu, SurfacePixel(host, 50, 25));

    struct Case {
        uint32_t image, pixel;
    } cases[] = {{kKvVisualEffectToBlack, 0xFF000000u},
                 {kKvVisualEffectToWhite, 0xFFFFFFFFu},
                 {kKvVisualEffectToGray, 0xFF7F7F7Fu},
                 {kKvVisualEffectToCard, 0xFF00FF00u},
                 {kKvVisualEffectToInverse, 0xFFFF00FFu}};
    // Each final image is tried on a new host, so the pixel cannot come from an earlier case. A
    // dissolve ends with the after image at full opacity, which makes any pixel of the area a fair
    // sample.
    for (const Case &c : cases) {
        FakeHost one(40, 20);
        KvVisualEffectRun(one, Queue({Request(kKvVisualEffectDissolve, 0, kKvVisualEffectSpeedVeryFast, c.image)}),
                          {0, 0, 40, 20}, aborted);
        EXPECT_EQ(c.pixel, SurfacePixel(one, 20, 10)) << c.image;
    }
}

// Scrolling by 10 leaves rows 10 to 50 of the card, and the request cuts the width to 60, giving
// {0, 10, 60, 40}. Doubled for the device, that is {0, 20, 120, 80}. The card itself is asked to
// draw in unscaled units, so cardDirty keeps the smaller numbers.
TEST_F(VisualEffectRunTest, TheAreaFollowsScrollScaleAndTheRequest) {
    FakeHost host(100, 50, 2);
    host.scroll = 10;
    bool aborted;
    KvVisualEffectRun(host, Queue({Request(kKvVisualEffectWipe, kKvVisualEffectDown, kKvVisualEffectSpeedVeryFast)}),
                      {0, 0, 60, 200}, aborted);
    ASSERT_EQ(1u, host.starts.size());
    // Card {0, 10, 100, 40} within the request {0, 0, 60, 200}, in device
    // pixels at scale 2.
    EXPECT_EQ(0, host.starts[0].x);
    EXPECT_EQ(20, host.starts[0].y);
    EXPECT_EQ(120, host.starts[0].width);
    EXPECT_EQ(80, host.starts[0].height);
    EXPECT_EQ(10, host.cardDirty.y);
    EXPECT_EQ(60, host.cardDirty.width);
    EXPECT_EQ(40, host.cardDirty.height);
    // Outside the area the window keeps what it had (nothing).
    EXPECT_EQ(0xFF00FF00u, SurfacePixel(host, 60, 60));
    // Column 150 lies right of the area, which ends at 120, and row 10 in the next check lies
    // above its top at 20. Both stay black: not even the red before image may be painted there.
    EXPECT_EQ(0xFF000000u, SurfacePixel(host, 150, 60));
    EXPECT_EQ(0xFF000000u, SurfacePixel(host, 60, 10));
}

} // namespace
