// The graphics context's attributes: inks as blend modes, engine line codes,
// dashes, the recorded values across restore, forced antialiasing, pattern
// origins, gradients, clips snapped to device pixels and opaque text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "graphics/context_internal.h"
#include "engine/drawing/font_text.h"
#include "engine/drawing/gradient_fill.h"
#include "engine/drawing/graphics_context.h"
#include "engine/drawing/pattern.h"
#include "graphics/paint_internal.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// Sets attributes on a KvGraphicsContext through its public calls, then checks them in three
// places: the state of the library context underneath, the context's own getters and the rendered
// pixels. The two kinds of value can differ on purpose, since the getters answer what the context
// recorded while the library state follows save and restore. The graphics library is initialised
// once for the suite, and the tests build their own contexts on it. The text test also relies on a
// process-wide table of font operations, which it installs and removes itself.
constexpr uint32_t kSize = 16;

class DrawingContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    // A library context whose device transform scales by the factor.
    static KvGContextRef Scaled(float scale) {
        KvGContextRef context = nullptr;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. The caller owns the returned reference and releases it once a KvGraphicsContext
        // has been built on it.
        EXPECT_TRUE(KvGContextCreate(kSize, kSize, true, &context));
        KvGContextScaleCTM(context, scale, scale);
        return context;
    }
    // Takes its size from the context, not from kSize, because the text test draws on 40 x 30.
    // Rows are read as tightly packed, four bytes to a pixel.
    static PixelGrid Grid(KvGraphicsContext &context) {
        KvGContextRef g = context.getGContext();
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), KvGContextGetWidth(g),
                                  KvGContextGetHeight(g), KvGContextGetWidth(g) * 4, false);
    }
    // Right and bottom are exclusive, so 5, 10, 25, 23 paints 20 x 13 pixels, and equal edges
    // leave the grid blank. Left and top must not be negative, since the loop casts them to
    // unsigned.
    static PixelGrid Filled(uint32_t width, uint32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint32_t color) {
        PixelGrid grid(width, height, false);
        for (int32_t y = top; y < bottom; y++)
            for (int32_t x = left; x < right; x++)
                grid.at(uint32_t(x), uint32_t(y)) = color;
        return grid;
    }
    // Looked up afresh on each call instead of being kept, because the state object can be
    // replaced: FixedAnswers expects another pointer after unlockGContext.
    static KvGContextState *State(KvGraphicsContext &context) { return context.getGContext()->state; }
};

TEST_F(DrawingContextTest, InksMapToTheirBlendModes) {
    // Ink value -> library blend mode, as the ink table gives it.
    const int32_t expected[50] = {0,  29, 30, 2,  32, 33, 10, 35, 36, 37, 38, 39, 40, 41, 42, 43, 2,
                                  2,  44, 45, 46, 47, 48, 49, 50, 51, 0,  52, 53, 2,  6,  3,  7,  4,
                                  8,  5,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23};
    KvGraphicsContext context(kSize, kSize, true);
    // Several inks share a mode (3, 16, 17 and 29 all give 2), so the getter cannot work back from
    // the library's blend mode and has to answer a recorded ink.
    for (uint32_t ink = 0; ink < 50; ink++) {
        context.setInk(KvInk(ink));
        EXPECT_EQ(expected[ink], State(context)->blend_mode) << "ink " << ink;
        EXPECT_EQ(ink, context.getInk());
    }
    // 50 is the first value past the table. The loop above ended on ink 49 with mode 23, so
    // finding 2 here shows a real fallback and not a mode left over.
    for (uint32_t ink : {50u, 51u, 255u}) {
        context.setInk(KvInk(ink));
        EXPECT_EQ(2, State(context)->blend_mode) << "ink " << ink;
    }
}

TEST_F(DrawingContextTest, LineCodesCapBitsAndUnknownCodes) {
    struct Case {
        // The recorded cap is what getLineAttributes answers: 2 | 4 | 8 is 14 and comes back as 2,
        // while 16 has neither arrow bit and comes back whole. Joins are recorded just as given,
        // even the unknown 7 and 9.
        uint16_t cap, join;
        int32_t libraryCap, libraryJoin;
        uint16_t recordedCap;
    } cases[] = {
        {1, 0, kKvGCapStyleButt, kKvGJoinStyleRound, 1},
        {2, 1, kKvGCapStyleRound, kKvGJoinStyleMiter, 2},
        {3, 2, kKvGCapStyleSquare, kKvGJoinStyleBevel, 3},
        // Arrow bits 2 and 3 are cleared before the cap is used.
        {2 | 4 | 8, 1, kKvGCapStyleRound, kKvGJoinStyleMiter, 2},
        {3 | 8, 0, kKvGCapStyleSquare, kKvGJoinStyleRound, 3},
        // Unknown codes keep what the library has (the previous case's).
        {0, 7, kKvGCapStyleSquare, kKvGJoinStyleRound, 0},
        {16, 9, kKvGCapStyleSquare, kKvGJoinStyleRound, 16},
    };
    // One context serves all the cases, in order. The last two expect the square cap and round
    // join that the fifth left behind, so reordering the table changes their answers.
    KvGraphicsContext context(kSize, kSize, true);
    for (const Case &c : cases) {
        context.setLineAttributes(3, 0, c.cap, c.join);
        EXPECT_EQ(c.libraryCap, State(context)->cap_style) << c.cap;
        EXPECT_EQ(c.libraryJoin, State(context)->join_style) << c.join;
        uint16_t width, style, cap, join;
        context.getLineAttributes(width, style, cap, join);
        EXPECT_EQ(3, width);
        EXPECT_EQ(c.recordedCap, cap);
        EXPECT_EQ(c.join, join);
        EXPECT_EQ(3.0f, State(context)->stroke_width);
    }
}

TEST_F(DrawingContextTest, DashesWaitForTheDashedStyle) {
    KvGraphicsContext context(kSize, kSize, true);
    const uint8_t lengths[] = {0, 3, 5};
    context.setDashes(2, lengths, 3);
    // No dashes may show as a missing object or as an empty one; both are accepted.
    EXPECT_TRUE(State(context)->dashes == nullptr || State(context)->dashes->count == 0);
    context.setLineAttributes(1, kKvLineStyleDashed, 1, 2);
    KvGDashes *dashes = State(context)->dashes;
    ASSERT_NE(nullptr, dashes);
    ASSERT_EQ(3u, dashes->count);
    // A zero length is raised to 0.01, while the other lengths and the phase pass through
    // unchanged.
    EXPECT_FLOAT_EQ(0.01f, dashes->lengths[0]);
    EXPECT_EQ(3.0f, dashes->lengths[1]);
    EXPECT_EQ(5.0f, dashes->lengths[2]);
    EXPECT_EQ(2.0f, dashes->phase);
    // While dashed, new dashes apply at once; style 2 leaves them; solid
    // clears them.
    const uint8_t other[] = {4};
    context.setDashes(0, other, 1);
    ASSERT_NE(nullptr, State(context)->dashes);
    // Read through the state again instead of through the earlier pointer, which may be stale once
    // setDashes has run.
    EXPECT_EQ(4.0f, State(context)->dashes->lengths[0]);
    context.setLineAttributes(1, 2, 1, 2);
    ASSERT_NE(nullptr, State(context)->dashes);
    EXPECT_EQ(1u, State(context)->dashes->count);
    context.setLineAttributes(1, kKvLineStyleSolid, 1, 2);
    EXPECT_TRUE(State(context)->dashes == nullptr || State(context)->dashes->count == 0);
}

TEST_F(DrawingContextTest, GettersAnswerTheLastValuesSetAfterRestore) {
    KvGraphicsContext context(kSize, kSize, true);
    // The starting values, 3 and 255, are what the library holds when save is called; they
    // reappear below as blend mode 2 and opacity 1.
    EXPECT_EQ(3, context.getInk());
    EXPECT_EQ(255, context.getOpacity());
    context.save();
    context.setInk(6);
    context.setOpacity(100);
    context.setLineAttributes(4, 1, 3, 1);
    context.setMiterLimit(7.5);
    // Restore rewinds the library state but not the recorded values. Ink 6 is still answered
    // although the blend mode is back to 2, so the getters do not describe what will be drawn
    // until the attributes are set again.
    context.restore();
    EXPECT_EQ(6, context.getInk());
    EXPECT_EQ(100, context.getOpacity());
    uint16_t width, style, cap, join;
    context.getLineAttributes(width, style, cap, join);
    EXPECT_EQ(4, width);
    EXPECT_EQ(1, style);
    EXPECT_EQ(3, cap);
    EXPECT_EQ(1, join);
    EXPECT_EQ(7.5, context.getMiterLimit());
    // The library has its saved state back.
    EXPECT_EQ(2, State(context)->blend_mode);
    EXPECT_EQ(1.0f, State(context)->opacity);
    EXPECT_EQ(0.0f, State(context)->stroke_width);
}

TEST_F(DrawingContextTest, AntialiasingIsForcedOnlyByNonIntegerDeviceEntries) {
    struct Case {
        // Scales 1 and 2 keep whole coordinates on whole pixels; 1.5 and 0.5 do not, and those
        // force antialiasing.
        float scale;
        bool forced;
    } cases[] = {{1, false}, {2, false}, {1.5f, true}, {0.5f, true}};
    for (const Case &c : cases) {
        KvGContextRef library = Scaled(c.scale);
        // Switched off before the wrapper is built, so antialiasing found on afterwards must come
        // from the wrapper's own decision.
        KvGContextSetShouldAntialias(library, false);
        KvGraphicsContext context(library);
        KvGContextRelease(library);
        EXPECT_EQ(c.forced, context.isAntialiasingForced()) << c.scale;
        EXPECT_EQ(c.forced, State(context)->antialias) << c.scale;
        context.setQuality(1);
        EXPECT_TRUE(State(context)->antialias);
        // Quality 0 goes back to the forced value and not simply to off: at scale 1.5 antialiasing
        // stays on.
        context.setQuality(0);
        EXPECT_EQ(c.forced, State(context)->antialias) << c.scale;
    }
}

TEST_F(DrawingContextTest, TiledFillStyleAddsTheOriginAfterThePatternTransform) {
    // A checkerboard of single pixels, red on the diagonal, which the doubled pattern turns into 2
    // x 2 blocks.
    uint32_t pixels[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u};
    KvPattern *pattern = nullptr;
    ASSERT_TRUE(KvPatternCreateWithImage(KvGRaster{kKvGRasterFormatPremultipliedARGB, 2, 2, 8, pixels}, 2, 0,
                                         pattern));
    KvGraphicsContext context(kSize, kSize, true);
    context.setFillStyle(kKvFillStyleTiled, pattern, 3, 4);
    KvGPaintRef paint = State(context)->fill_paint;
    ASSERT_NE(nullptr, paint);
    ASSERT_NE(nullptr, paint->image);
    // scale(2) followed by the translation: the origin is not scaled.
    EXPECT_EQ(2.0f, paint->transform.a);
    EXPECT_EQ(2.0f, paint->transform.d);
    EXPECT_EQ(3.0f, paint->transform.tx);
    EXPECT_EQ(4.0f, paint->transform.ty);
    EXPECT_EQ(paint->image, State(context)->stroke_paint->image);
    uint16_t style;
    KvPattern *recorded;
    int16_t x, y;
    context.getFillStyle(style, recorded, x, y);
    EXPECT_EQ(kKvFillStyleTiled, style);
    EXPECT_EQ(pattern, recorded);
    EXPECT_EQ(3, x);
    EXPECT_EQ(4, y);
    // One reference is the test's and one the context's. The second must go when another fill
    // style is set, which the count of 1 further down checks.
    EXPECT_EQ(2, pattern->references);

    // 2 x 2 tiles of 2 x 2 pixels from x = 3: red at 3-4, blue at 5-6 ...
    context.setQuality(0);
    context.fillRect({0, 0, 8, 4}, false);
    PixelGrid expected(kSize, kSize, false);
    for (uint32_t yy = 0; yy < 4; yy++)
        for (uint32_t xx = 0; xx < 8; xx++) {
            // Adding 16 keeps the unsigned subtraction from wrapping and, being four whole periods
            // of 4 pixels, leaves the phase alone. At xx = 0, yy = 0 this is 13 / 2 = 6 and 12 / 2
            // = 6, both even, so the pixel is red; xx = 1 gives 7 and blue.
            uint32_t column = ((xx + 16 - 3) / 2) % 2, row = ((yy + 16 - 4) / 2) % 2;
            expected.at(xx, yy) = column == row ? 0xFFFF0000u : 0xFF0000FFu;
        }
    EXPECT_TRUE(PixelGridsMatch("drawing_context_tiled_pattern", Grid(context), expected));

    // Stippled styles stipple; a tiled style without a pattern clears it.
    context.setFillStyle(kKvFillStyleStippled, nullptr, 0, 0);
    EXPECT_EQ(1, State(context)->fill_stippled);
    EXPECT_EQ(1, State(context)->stroke_stippled);
    EXPECT_EQ(1, pattern->references);
    context.setFillStyle(kKvFillStyleTiled, nullptr, 0, 0);
    EXPECT_EQ(0, State(context)->fill_stippled);
    KvPatternRelease(pattern);
}

TEST_F(DrawingContextTest, GradientsNeedAKindAndStops) {
    KvGradientStop stops[2] = {{0, 0xFF000000u, 0xFF000000u, 0}, {65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
    KvGradientFill gradient{};
    gradient.kind = kKvGradientFillKindRadial;
    gradient.quality = 1;
    gradient.mirror = 1;
    gradient.repeat = 3;
    gradient.stopCount = 2;
    gradient.from = {4, 4};
    gradient.to = {12, 4};
    gradient.via = {4, 10};
    gradient.stops = stops;
    KvGraphicsContext context(kSize, kSize, true);
    // Kept to compare by pointer: a null gradient, one of kind none and one without stops must
    // each leave this very paint in place.
    KvGPaintRef solid = State(context)->fill_paint;
    context.setGradient(nullptr);
    gradient.kind = kKvGradientFillKindNone;
    context.setGradient(&gradient);
    EXPECT_EQ(solid, State(context)->fill_paint);
    gradient.kind = kKvGradientFillKindRadial;
    gradient.stopCount = 0;
    context.setGradient(&gradient);
    EXPECT_EQ(solid, State(context)->fill_paint);
    gradient.stopCount = 2;
    context.setGradient(&gradient);
    KvGPaintRef paint = State(context)->fill_paint;
    ASSERT_NE(solid, paint);
    EXPECT_EQ(1, paint->gradient_kind);
    EXPECT_TRUE(paint->mirror);
    EXPECT_FALSE(paint->wrap);
    EXPECT_EQ(3, paint->repeat);
    // Quality 1 is expected as filter 2, so the value is mapped and not copied.
    EXPECT_EQ(2, paint->filter);
    // The frame comes from the three points: 12 - 4 = 8 across from the start to the end point, 10
    // - 4 = 6 down to the third point, and the start point {4, 4} as origin.
    KvGAffineTransform frame{8, 0, 0, 6, 4, 4};
    EXPECT_EQ(0, std::memcmp(&frame, &paint->transform, sizeof frame));
    EXPECT_EQ(paint->gradient_kind, State(context)->stroke_paint->gradient_kind);
}

TEST_F(DrawingContextTest, SetClipGrowsToEnclosingDevicePixels) {
    KvGContextRef library = Scaled(1.5f);
    KvGraphicsContext context(library);
    KvGContextRelease(library);
    // {1, 1, 3, 3} is {1.5, 1.5, 4.5, 4.5} in device pixels: pixels 1 to 5.
    context.setClip({1, 1, 3, 3});
    context.setForeground({65535, 0, 0});
    // The fill reaches 15 device pixels, well past the clip, so the painted area shows the clip
    // alone. Its edges run from 1.5 down to 1 and to 1.5 + 4.5 = 6, hence columns 1 to 5.
    context.fillRect({0, 0, 10, 10}, false);
    EXPECT_TRUE(PixelGridsMatch("drawing_context_set_clip", Grid(context),
                                Filled(kSize, kSize, 1, 1, 6, 6, 0xFFFF0000u)));
    // Reading the clip back rounds outward again in user units: 1 / 1.5 goes down to 0 and 6 / 1.5
    // is 4. The answer is therefore larger than the {1, 1, 3, 3} that was set.
    KvRectangle clip = context.getClip();
    EXPECT_EQ(0, clip.x);
    EXPECT_EQ(0, clip.y);
    EXPECT_EQ(4, clip.width);
    EXPECT_EQ(4, clip.height);
}

TEST_F(DrawingContextTest, FixedAnswers) {
    KvGraphicsContext context(kSize, kSize, true);
    EXPECT_EQ(0, context.getType());
    EXPECT_EQ(32, context.getDepth());
    EXPECT_TRUE(context.changeGroupFlag(false));
    EXPECT_FALSE(context.drawTheme(1, nullptr));
    EXPECT_EQ(0u, context.reservedB());
    KvColor gray = context.getGray(), background = context.getBackgroundGray(), white = context.getWhite();
    // Channels are 16 bits wide, an 8-bit level times 257: 128 gives 32896, 192 gives 49344 and
    // 255 gives 65535.
    EXPECT_EQ(32896, gray.red);
    EXPECT_EQ(49344, background.blue);
    EXPECT_EQ(65535, white.green);
    EXPECT_EQ(0, context.getBlack().red);
    KvGContextRef locked = context.lockGContext();
    EXPECT_EQ(context.getGContext(), locked);
    // Used for its address alone and not read through, since unlocking is expected to put another
    // state in place.
    KvGContextState *saved = State(context);
    context.unlockGContext(locked);
    EXPECT_NE(saved, State(context));
}

// The font layer's double: ascent 10, descent 3, every run 20.6 wide.
struct TextDraw {
    // Positions stay floats so the test can tell the text's unrounded 5.7 from the whole-pixel 5
    // of its background box.
    float x, y;
    KvIndexRange range;
    bool rightToLeft, split;
};
// Global because the operations below capture nothing and have no other place to record to.
std::vector<TextDraw> g_textDraws;
// The entries are positional: ascent, descent, width, draw. The width is cut to 20 by the integer
// conversion, and that is the box width expected later.
const KvFontTextOperations kTextDouble = {
    [](KvFont *) { return 10.0f; },
    [](KvFont *) { return 3.0f; },
    [](KvFont *, KvStringRef, KvIndexRange, const KvGAffineTransform &) { return int32_t(20.6f); },
    [](KvGContextRef, float x, float y, KvStringRef, KvIndexRange range, KvFont *, bool rightToLeft, bool split) {
        g_textDraws.push_back(TextDraw{x, y, range, rightToLeft, split});
    },
};

TEST_F(DrawingContextTest, OpaqueTextFillsItsBoxWithTheBackgroundFirst) {
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("Hello", text.OutRef()));
    // Merely an address to pass along; the double's functions ignore their font argument.
    KvFont *font = reinterpret_cast<KvFont *>(&g_textDraws);
    {
        // Without the font layer text measures 0 and draws nothing.
        KvGraphicsContext context(40, 30, true);
        context.drawText(2, 20, text, font, true, 0, 0);
        EXPECT_TRUE(PixelGridsMatch("drawing_context_text_without_fonts", Grid(context),
                                    Filled(40, 30, 0, 0, 0, 0, 0)));
    }
    // This pointer is shared by the whole process, so it has to be null again before another test
    // draws text.
    g_fontTextOperations = &kTextDouble;
    g_textDraws.clear();
    KvGraphicsContext context(40, 30, true);
    context.setQuality(0);
    context.setBackground({0, 0, 65535});
    context.setForeground({65535, 0, 0});
    // Opaque, so a box is filled first: left 5.7 cut to 5, top 20 - 10 = 10, height 10 + 3 = 13.
    // The next call is not opaque and must add no box of its own.
    context.drawTextSubstring(5.7f, 20, text, KvIndexRange{1, 3}, font, true, 1, 1);
    context.drawText(0, 28, text, font, false, 0, 0);
    // Reset ahead of the checks, because a failing ASSERT returns at once and would leave the
    // double installed.
    g_fontTextOperations = nullptr;
    // The box {5, 10, 20, 13} in the background colour.
    EXPECT_TRUE(PixelGridsMatch("drawing_context_opaque_text", Grid(context),
                                Filled(40, 30, 5, 10, 25, 23, 0xFF0000FFu)));
    ASSERT_EQ(2u, g_textDraws.size());
    EXPECT_EQ(5.7f, g_textDraws[0].x);
    EXPECT_EQ(20.0f, g_textDraws[0].y);
    EXPECT_EQ(1u, g_textDraws[0].range.offset);
    EXPECT_EQ(3u, g_textDraws[0].range.length);
    EXPECT_TRUE(g_textDraws[0].rightToLeft);
    EXPECT_TRUE(g_textDraws[0].split);
    // drawText passes the whole string, offset 0 and length 5, where the substring call passed its
    // own range.
    EXPECT_EQ(0u, g_textDraws[1].range.offset);
    EXPECT_EQ(5u, g_textDraws[1].range.length);
    EXPECT_FALSE(g_textDraws[1].rightToLeft);
    EXPECT_FALSE(g_textDraws[1].split);
    // The foreground came back for the text itself.
    EXPECT_EQ(0xFFFF0000u, State(context)->fill_paint->color);
}

} // namespace
