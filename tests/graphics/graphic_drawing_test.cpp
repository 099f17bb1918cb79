// A graphic drawn into a raster context, checked by probe pixels: each kind
// filled and stroked, dashes, arrows, markers at the 16-bit edge, and the
// context left as found; the label layout for given font metrics; the hit
// test kind by kind; the fixed-point path constructors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/graphic.h"
#include "engine/text/font_cache.h"
#include "engine/text/platform_font_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// The raster is 64 by 64 pixels, and the probed shapes are placed to fit inside it.
constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kClear = 0;

// Coordinates are kept as int, so tests can write values that are narrowed to 16 bits later, in
// SetPoints.
typedef std::vector<std::pair<int, int>> PointList;

// Hands the graphic a malloc'ed array that is not freed here, then fits the rectangle to the
// points, so a test using points needs no setRect. Coordinates are narrowed to int16_t and the
// count to uint16_t.
void SetPoints(KvGraphic &graphic, const PointList &list) {
    KvPoint *points = static_cast<KvPoint *>(malloc(list.size() * sizeof(KvPoint)));
    for (size_t i = 0; i < list.size(); i++)
        points[i] = KvPoint{int16_t(list[i].first), int16_t(list[i].second)};
    graphic.replacePoints(points, uint16_t(list.size()));
    graphic.fitRectToPoints();
}

// Red stroke, blue fill, crisp edges unless a case asks otherwise.
void Paint(KvGraphic &graphic) {
    // The first argument selects a colour slot: 0 is the stroke and 1 the fill; later tests use 2
    // for markers and 5 for disabled label text.
    graphic.setColor(0, KvColor{0xFFFF, 0, 0}, nullptr);
    graphic.setColor(1, KvColor{0, 0, 0xFFFF}, nullptr);
    // The first argument holds the new bits and the second the mask of bits to change, so a zero
    // under the mask clears the flag. Hard edges let the probes compare exact colours.
    graphic.changeFlags(0, kKvGraphicFlagAntialiased);
}

// Records what the graphic asks of the context besides drawing it.
class RecordingContext : public KvGraphicsContext {
public:
    RecordingContext() : KvGraphicsContext(kSize, kSize, true) {}
    // Counts nesting and then forwards, so depth returns to 0 only if the drawing code balances
    // its begin and end calls.
    void begin(bool force) override {
        depth++;
        KvGraphicsContext::begin(force);
    }
    void end() override {
        depth--;
        KvGraphicsContext::end();
    }
    void setQuality(uint16_t value) override {
        quality = value;
        KvGraphicsContext::setQuality(value);
    }
    void setForeground(const KvColor &color) override {
        // Keeps the high byte of each 16-bit channel, packed as 0xRRGGBB: 0x8080 in all three
        // becomes 0x808080.
        foregrounds.push_back(color.red >> 8 << 16 | color.green >> 8 << 8 | color.blue >> 8);
        KvGraphicsContext::setForeground(color);
    }
    void drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split, int direction) override {
        // Notes the position of each text call, truncated to whole pixels, so label tests can
        // check the layout without looking at glyphs.
        texts.push_back({int(x), int(y)});
        KvGraphicsContext::drawText(x, y, text, font, opaque, split, direction);
    }
    uint32_t pixel(int x, int y) {
        KvGContextRef g = getGContext();
        // Treats the raster as rows of width 32-bit pixels without padding; the coordinates are
        // not range-checked, so probes must stay inside the raster.
        return static_cast<const uint32_t *>(KvGContextGetPixelPointer(g))[y * int(KvGContextGetWidth(g)) + x];
    }
    PixelGrid grid() {
        KvGContextRef g = getGContext();
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), KvGContextGetWidth(g),
                                  KvGContextGetHeight(g), KvGContextGetWidth(g) * 4, false);
    }

    int depth = 0;
    // Starts at a value the test does not expect, so finding 0 afterwards proves that setQuality
    // was called.
    uint16_t quality = 99;
    std::vector<uint32_t> foregrounds;
    PointList texts;
};

class GraphicDrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() {
        // The cached paths are let go while the graphics library is still initialised, before it
        // is finalised.
        KvPathCacheFlush();
        KvGFinalize();
    }
    static void Draw(KvGraphic &graphic, RecordingContext &context, const std::string &picture) {
        // Draws the graphic over its own rectangle; the picture is written only on request and
        // plays no part in the checks.
        graphic.draw(&context, graphic.getRect(), false, false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(context.grid(), PixelTestPNGPath("graphic_" + picture));
    }
};

// A pixel position with the colour expected there. The hit test reuses it for the position alone
// and sets the colour to 0.
struct Probe {
    int x, y;
    uint32_t pixel;
};

TEST_F(GraphicDrawingTest, EachKindFilledAndStroked) {
    // Cases with points leave rect at zero because SetPoints derives it. The rectangle spans
    // columns 10 to 49 (10 + 40 - 1), so both outer columns are probed for the stroke and the
    // middle for the fill.
    struct Case {
        const char *name;
        uint32_t kind;
        bool filled;
        KvRectangle rect;
        PointList points;
        std::vector<Probe> probes;
    } cases[] = {
        {"rectangle", kKvGraphicKindRectangle, false, {10, 10, 40, 30}, {}, {{10, 20, kRed}, {49, 20, kRed}, {30, 25, kClear}}},
        {"rectangle_filled", kKvGraphicKindRectangle, true, {10, 10, 40, 30}, {}, {{10, 20, kRed}, {30, 25, kBlue}, {5, 5, kClear}}},
        {"roundrect_filled", kKvGraphicKindRoundRect, true, {10, 10, 40, 30}, {}, {{10, 10, kClear}, {30, 25, kBlue}, {30, 10, kRed}}},
        {"oval", kKvGraphicKindOval, false, {10, 10, 40, 30}, {}, {{30, 25, kClear}, {30, 10, kRed}, {11, 11, kClear}}},
        {"oval_filled", kKvGraphicKindOval, true, {10, 10, 40, 30}, {}, {{30, 25, kBlue}, {11, 11, kClear}}},
        {"regular_filled", kKvGraphicKindRegular, true, {10, 10, 40, 40}, {}, {{30, 30, kBlue}, {11, 11, kClear}}},
        {"polygon", kKvGraphicKindPolygon, false, {0, 0, 0, 0}, {{10, 10}, {50, 10}, {50, 50}, {10, 10}},
         {{30, 10, kRed}, {45, 20, kClear}}},
        {"polygon_filled", kKvGraphicKindPolygon, true, {0, 0, 0, 0}, {{10, 10}, {50, 10}, {50, 50}, {10, 10}},
         {{45, 20, kBlue}, {20, 40, kClear}}},
        {"curve", kKvGraphicKindCurve, false, {0, 0, 0, 0}, {{10, 30}, {20, 30}, {30, 30}, {40, 30}},
         {{25, 30, kRed}, {25, 35, kClear}}},
        {"line", kKvGraphicKindLine, true, {0, 0, 0, 0}, {{10, 40}, {50, 40}}, {{30, 40, kRed}, {30, 45, kClear}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvGraphic graphic;
        Paint(graphic);
        // The mask covers the kind and the fill bit together, so an unfilled case clears the fill
        // instead of keeping whatever the graphic started with.
        graphic.changeFlags(c.kind | (c.filled ? kKvGraphicFlagFilled : 0),
                            kKvGraphicFlagKindMask | kKvGraphicFlagFilled);
        if (c.points.empty())
            graphic.setRect(c.rect);
        else
            SetPoints(graphic, c.points);
        RecordingContext context;
        Draw(graphic, context, c.name);
        for (const Probe &probe : c.probes)
            EXPECT_EQ(context.pixel(probe.x, probe.y), probe.pixel) << probe.x << "," << probe.y;
    }
}

TEST_F(GraphicDrawingTest, NoStrokeAndNoFillDrawsNothing) {
    KvGraphic graphic;
    Paint(graphic);
    graphic.setRect(KvRectangle{10, 10, 40, 30});
    // Width zero takes away the stroke, and with no fill requested each pixel of the raster has to
    // stay clear.
    graphic.lineSize = 0;
    RecordingContext context;
    Draw(graphic, context, "nothing");
    for (uint32_t y = 0; y < kSize; y++)
        for (uint32_t x = 0; x < kSize; x++)
            ASSERT_EQ(context.pixel(int(x), int(y)), kClear) << x << "," << y;
}

// The border goes round the full rectangle; the shape sits inside it.
TEST_F(GraphicDrawingTest, BorderSurroundsTheShape) {
    KvGraphic graphic;
    Paint(graphic);
    graphic.setColor(3, KvColor{0, 0xFFFF, 0}, nullptr);
    // The three-dimensional flag is in the mask but not in the value, which turns it off and
    // leaves a plain border.
    graphic.changeFlags(kKvObjectFlagShowBorder | kKvGraphicFlagFilled,
                        kKvObjectFlagShowBorder | kKvObjectFlagThreeD | kKvGraphicFlagFilled);
    graphic.lineSize = 0;
    graphic.setRect(KvRectangle{10, 10, 40, 30});
    RecordingContext context;
    Draw(graphic, context, "border");
    // Checks that something other than the fill was painted on the rectangle's left edge, without
    // fixing the border's exact colour.
    EXPECT_NE(context.pixel(10, 20), kClear);
    EXPECT_NE(context.pixel(10, 20), kBlue);
    EXPECT_EQ(context.pixel(30, 25), kBlue);
    EXPECT_EQ(context.pixel(5, 5), kClear);
}

// The ring outside the rectangle shows only in the Motif look.
TEST_F(GraphicDrawingTest, FocusBorderRingsAFocusedGraphicInMotifOnly) {
    struct Case {
        uint32_t look;
        bool focused;
        bool ringed;
    } cases[] = {{kKvLookMotif, true, true}, {kKvLookMotif, false, false}, {kKvLookMacintosh, true, false}};
    // The look and border width are globals shared with other tests. The checks in the loop are
    // non-fatal, so a failed one still lets the restoring lines at the end run.
    uint32_t savedLook = g_lookAndFeel;
    auto savedWidth = g_focusBorderWidth;
    // With a width of 2 the ring takes the two columns left of the rectangle's edge at x = 20,
    // that is 18 and 19; the probe at x = 18 reads the outer one.
    g_focusBorderWidth = 2;
    for (const Case &c : cases) {
        // Joins look and focus into one number that differs for each case; the picture name uses
        // the same number.
        SCOPED_TRACE(int(c.look) * 10 + c.focused);
        g_lookAndFeel = c.look;
        KvGraphic graphic;
        Paint(graphic);
        graphic.setRect(KvRectangle{20, 20, 20, 20});
        graphic.changeState(c.focused ? uint32_t(kKvObjectStateFocused) : 0u, kKvObjectStateFocused);
        RecordingContext context;
        Draw(graphic, context, "focus_" + std::to_string(int(c.look) * 10 + c.focused));
        EXPECT_EQ(context.pixel(18, 30) != kClear, c.ringed);
    }
    g_lookAndFeel = savedLook;
    g_focusBorderWidth = savedWidth;
}

TEST_F(GraphicDrawingTest, DashesLeaveGaps) {
    KvGraphic graphic;
    Paint(graphic);
    graphic.changeFlags(kKvGraphicKindLine, kKvGraphicFlagKindMask);
    graphic.setCapStyle(1);
    SetPoints(graphic, {{8, 20}, {56, 20}});
    uint8_t *dashes = static_cast<uint8_t *>(malloc(2));
    // Four pixels on and four off from x = 8: columns 8 to 11 are drawn, 12 to 15 are left out and
    // 16 to 19 are drawn again. The probes at 9, 13 and 17 each fall inside one of these runs.
    dashes[0] = 4;
    dashes[1] = 4;
    graphic.replaceDashes(dashes, 2);
    RecordingContext context;
    Draw(graphic, context, "dashes");
    EXPECT_EQ(context.pixel(9, 20), kRed);
    EXPECT_EQ(context.pixel(13, 20), kClear);
    EXPECT_EQ(context.pixel(17, 20), kRed);
}

// arrowSize 3, lineSize 1: the head reaches 6 pixels past the end.
TEST_F(GraphicDrawingTest, EndArrowReachesSixPastTheLine) {
    KvGraphic graphic;
    Paint(graphic);
    graphic.changeFlags(kKvGraphicKindPolygon | kKvGraphicFlagEndArrow, kKvGraphicFlagKindMask | kKvGraphicFlagEndArrow);
    SetPoints(graphic, {{10, 30}, {40, 30}});
    // The line ends at x = 40, so the head's tip is at about 46: column 44 is painted and column
    // 48 is not.
    EXPECT_EQ(graphic.arrowLength(), 6);
    RecordingContext context;
    Draw(graphic, context, "arrow");
    EXPECT_EQ(context.pixel(44, 30), kRed);
    EXPECT_EQ(context.pixel(48, 30), kClear);
    // This pixel is two rows below a one-pixel line, so only the arrow head can have painted it;
    // the next probe lies outside the head.
    EXPECT_EQ(context.pixel(38, 32), kRed);
    EXPECT_EQ(context.pixel(40, 34), kClear);
}

TEST_F(GraphicDrawingTest, MarkersStayAsStoredAlsoAtTheEdge) {
    // At 32760 the largest marker offset, 7, gives exactly 32767, the top of int16_t. The second
    // point, 32780, no longer fits and is narrowed by SetPoints.
    for (int base : {20, 32760}) {
        SCOPED_TRACE(base);
        KvGraphic graphic;
        Paint(graphic);
        graphic.setColor(2, KvColor{0, 0xFFFF, 0}, nullptr);
        graphic.changeFlags(kKvGraphicKindPolygon | kKvGraphicFlagMarkerDrawn,
                            kKvGraphicFlagKindMask | kKvGraphicFlagMarkerDrawn);
        KvPoint *markers = static_cast<KvPoint *>(malloc(4 * sizeof(KvPoint)));
        // Marker points are offsets from a vertex, and a break entry separates their runs. The
        // first two form a line three rows above the vertex; the last run is a single point.
        markers[0] = {-3, -3};
        markers[1] = {3, -3};
        markers[2] = {kKvGraphicBreak, kKvGraphicBreak};
        markers[3] = {7, 7};
        graphic.replaceMarkerPoints(markers, 4);
        SetPoints(graphic, {{base, base}, {base + 20, base}});
        RecordingContext context;
        Draw(graphic, context, "markers_" + std::to_string(base));
        // Drawing must leave the stored offsets as they were, the break entry included; a shift
        // left in place would add up with every redraw.
        EXPECT_EQ(graphic.markerPoints[0].x, -3);
        EXPECT_EQ(graphic.markerPoints[1].x, 3);
        EXPECT_EQ(graphic.markerPoints[2].x, kKvGraphicBreak);
        EXPECT_EQ(graphic.markerPoints[3].y, 7);
        // Only the first base lies on the raster. Its vertex at (20, 20) puts the marker line on
        // row 17, crossing column 20.
        if (base == 20) {
            EXPECT_EQ(context.pixel(20, 17), 0xFF00FF00u);
        }
    }
}

TEST_F(GraphicDrawingTest, ContextIsLeftAsFound) {
    KvGraphic graphic;
    Paint(graphic);
    graphic.changeFlags(kKvGraphicKindPolygon | kKvGraphicFlagFilled | kKvGraphicFlagAntialiased,
                        kKvGraphicFlagKindMask | kKvGraphicFlagFilled | kKvGraphicFlagAntialiased);
    // Join style, width, dashes and antialiasing are all set to something other than what is
    // expected after the draw, so a setting that is not put back shows up below.
    graphic.setJoinStyle(1);
    graphic.lineSize = 5;
    SetPoints(graphic, {{10, 10}, {50, 10}, {30, 50}});
    uint8_t *dashes = static_cast<uint8_t *>(malloc(2));
    dashes[0] = 2;
    dashes[1] = 3;
    graphic.replaceDashes(dashes, 2);
    RecordingContext context;
    Draw(graphic, context, "reset");
    // These four are filled in by reference from the context itself, so they show its state after
    // the draw.
    uint16_t width, style, cap, join;
    context.getLineAttributes(width, style, cap, join);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(style, kKvLineStyleSolid);
    EXPECT_EQ(cap, kKvCapStyleButt);
    EXPECT_EQ(join, kKvJoinStyleBevel);
    // The recorder began at 99, so 0 means that the drawing itself reset the quality after asking
    // for antialiasing.
    EXPECT_EQ(context.quality, 0);
    EXPECT_EQ(context.depth, 0);
}

TEST_F(GraphicDrawingTest, EvenOddFillLeavesHolesWhereRunsOverlap) {
    for (uint32_t rule : {0u, 2u}) {
        SCOPED_TRACE(rule);
        KvGraphic graphic;
        Paint(graphic);
        graphic.changeFlags(kKvGraphicKindPolygon | kKvGraphicFlagFilled | kKvGraphicFlagAntialiased,
                            kKvGraphicFlagKindMask | kKvGraphicFlagFilled | kKvGraphicFlagAntialiased);
        graphic.setFillRule(rule);
        graphic.lineSize = 0;
        // Both squares run in the same direction, so the inner one is enclosed twice. The third
        // run goes up and down the single column x = 55 and encloses no area, yet it has to pass
        // through the fill without harm.
        SetPoints(graphic, {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}, {kKvGraphicBreak, kKvGraphicBreak},
                            {20, 20}, {40, 20}, {40, 40}, {20, 40}, {20, 20}, {kKvGraphicBreak, kKvGraphicBreak},
                            {55, 5}, {55, 60}, {55, 30}});
        RecordingContext context;
        Draw(graphic, context, "fill_rule_" + std::to_string(rule));
        EXPECT_EQ(context.pixel(15, 15), kBlue);
        // Two enclosures are an even number, so rule 2 leaves the inner square open, while rule 0
        // fills it.
        EXPECT_EQ(context.pixel(30, 30), rule == 2 ? kClear : kBlue);
    }
}

TEST_F(GraphicDrawingTest, LabelLayoutForGivenMetrics) {
    KvGraphic graphic;
    // With text 30 wide, centring gives (100 - 30) / 2 = 35. Right alignment keeps 4 pixels free,
    // 100 - 30 - 4 = 66, and left alignment starts at 4.
    KvRectangle area{0, 0, 100, 40};
    const int32_t ascent = 10, descent = 3, leading = 2;
    struct Case {
        const char *name;
        uint32_t alignBits;
        uint32_t lines;
        // Baselines are 10 + 3 + 2 = 15 apart. The middle one of three lines falls on 24, the same
        // as a single line, so the block stays centred on the area.
        std::vector<int32_t> xs, baselines;
    } cases[] = {
        {"one centred", kKvGraphicFlagAlignCentre, 1, {35}, {24}},
        {"one right", kKvGraphicFlagAlignRight, 1, {66}, {24}},
        {"one left", 0, 1, {4}, {24}},
        {"three centred", kKvGraphicFlagAlignCentre, 3, {35, 35, 35}, {9, 24, 39}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One graphic serves all cases, so the mask has to clear both alignment bits; left
        // alignment is the state with neither set.
        graphic.changeFlags(c.alignBits, kKvGraphicFlagAlignCentre | kKvGraphicFlagAlignRight);
        // Parentheses matter here: they make c.lines entries of 30, whereas braces would make a
        // two-element list.
        std::vector<int32_t> widths(c.lines, 30);
        std::vector<KvGraphic::LabelLine> placed(c.lines);
        graphic.layoutLabel(area, ascent, descent, leading, widths.data(), c.lines, placed.data());
        for (uint32_t i = 0; i < c.lines; i++) {
            EXPECT_EQ(placed[i].x, c.xs[i]) << i;
            EXPECT_EQ(placed[i].baseline, c.baselines[i]) << i;
        }
    }
}

// The label's lines are spaced by the font's ascent, descent and leading,
// each truncated, as the font layer reports them.
TEST_F(GraphicDrawingTest, LabelLinesAreSpacedByTheFontsLeading) {
    // Sets the inherited font field directly, so the test can use a font built from known metrics
    // instead of one looked up on the system.
    struct LabelledGraphic : KvGraphic {
        void useFont(KvFont *font) { m_font = font; }
    };
    KvFontInitialize();
    // The fractions tell truncation from other rounding: 10.7, 3.2 and 2.9 truncate to 10, 3 and
    // 2, a spacing of 15, while rounding to nearest would give 17.
    KvPlatformFont metrics{nullptr, 14, 0, 10.7f, 3.2f, 2.9f, 5.0f};
    KvAutoString name;
    ASSERT_TRUE(KvStringCreateWithCString("Metrics", name.OutRef()));
    KvAutoName fontName;
    ASSERT_TRUE(KvNameCreate(name, fontName.OutRef()));
    KvFont *font = nullptr;
    ASSERT_TRUE(KvFontCreateWithHandle(fontName, 0, 14, &metrics, font));
    LabelledGraphic graphic;
    Paint(graphic);
    graphic.useFont(font);
    graphic.changeFlags(kKvGraphicFlagShowName | kKvGraphicFlagAlignCentre,
                        kKvGraphicFlagShowName | kKvGraphicFlagAlignCentre);
    graphic.setRect(KvRectangle{0, 0, 100, 40});
    KvAutoString text;
    // The line breaks split the label, and each of the three lines reaches the context as its own
    // drawText call.
    ASSERT_TRUE(KvStringCreateWithCString("a\nb\nc", text.OutRef()));
    graphic.replaceLabel(text);
    RecordingContext context;
    Draw(graphic, context, "label_leading");
    // Line height 10 + 3 + 2 around the centre 20: as the given metrics of
    // the layout case above.
    ASSERT_EQ(context.texts.size(), 3u);
    EXPECT_EQ(context.texts[0].second, 9);
    EXPECT_EQ(context.texts[1].second, 24);
    EXPECT_EQ(context.texts[2].second, 39);
    // Gives back the font that useFont put into the graphic, before the graphic goes out of scope.
    graphic.releaseFont();
}

// A disabled label is drawn once one pixel down and right, then in place.
TEST_F(GraphicDrawingTest, DisabledLabelHasASecondPass) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        KvGraphic graphic;
        Paint(graphic);
        // Slot 5 gets a grey that differs from the red and blue of Paint, so the colour of the
        // last pass can be recognised.
        graphic.setColor(5, KvColor{0x8080, 0x8080, 0x8080}, nullptr);
        graphic.changeFlags(kKvGraphicFlagShowName | (disabled ? uint32_t(kKvObjectFlagDisabled) : 0u),
                            kKvGraphicFlagShowName | kKvObjectFlagDisabled);
        graphic.setRect(KvRectangle{0, 0, 100, 40});
        KvAutoString text;
        ASSERT_TRUE(KvStringCreateWithCString("Label", text.OutRef()));
        graphic.replaceLabel(text);
        RecordingContext context;
        Draw(graphic, context, disabled ? "label_disabled" : "label");
        if (!disabled) {
            ASSERT_EQ(context.texts.size(), 1u);
            // An enabled label has a single pass, so the comparisons between two passes below do
            // not apply to it.
            continue;
        }
        // Fatal, because the lines below index both entries.
        ASSERT_EQ(context.texts.size(), 2u);
        EXPECT_EQ(context.texts[0].first, context.texts[1].first + 1);
        EXPECT_EQ(context.texts[0].second, context.texts[1].second + 1);
        // The last foreground set belongs to the pass in place, so the grey text ends up over the
        // shifted copy.
        EXPECT_EQ(context.foregrounds.back(), 0x808080u);
    }
}

TEST_F(GraphicDrawingTest, HitTestKindByKind) {
    // These graphics are tested without being drawn, so the answers must come from kind, flags and
    // geometry. An unfilled shape is hit on its outline and not in its middle, except the 4 by 4
    // oval, which is too small to have a hollow middle.
    struct Case {
        const char *name;
        uint32_t kind;
        bool filled;
        KvRectangle rect;
        PointList points;
        std::vector<std::pair<Probe, bool>> probes;
    } cases[] = {
        {"rectangle band", kKvGraphicKindRectangle, false, {10, 10, 40, 30}, {},
         {{{10, 20, 0}, true}, {{30, 25, 0}, false}, {{5, 5, 0}, false}}},
        {"rectangle filled", kKvGraphicKindRectangle, true, {10, 10, 40, 30}, {}, {{{30, 25, 0}, true}}},
        {"oval band", kKvGraphicKindOval, false, {10, 10, 40, 40}, {},
         {{{30, 30, 0}, false}, {{11, 30, 0}, true}, {{11, 11, 0}, false}}},
        {"oval filled", kKvGraphicKindOval, true, {10, 10, 40, 40}, {}, {{{30, 30, 0}, true}, {{11, 11, 0}, false}}},
        {"tiny oval", kKvGraphicKindOval, false, {10, 10, 4, 4}, {}, {{{11, 11, 0}, true}, {{12, 12, 0}, true}}},
        {"line", kKvGraphicKindLine, false, {0, 0, 0, 0}, {{10, 10}, {50, 10}}, {{{30, 10, 0}, true}, {{30, 9, 0}, true}}},
        {"polygon open", kKvGraphicKindPolygon, false, {0, 0, 0, 0}, {{10, 10}, {50, 10}, {50, 50}},
         {{{45, 20, 0}, false}, {{50, 30, 0}, true}}},
        {"polygon filled", kKvGraphicKindPolygon, true, {0, 0, 0, 0}, {{10, 10}, {50, 10}, {50, 50}, {10, 10}},
         {{{45, 20, 0}, true}}},
        {"regular before its draw", kKvGraphicKindRegular, true, {10, 10, 40, 40}, {}, {{{30, 30, 0}, false}}},
        {"kind 7", kKvGraphicKindText, true, {10, 10, 40, 40}, {}, {{{30, 30, 0}, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvGraphic graphic;
        // No colours are set here because maskHit is asked before any drawing takes place.
        graphic.changeFlags(c.kind | (c.filled ? kKvGraphicFlagFilled : 0),
                            kKvGraphicFlagKindMask | kKvGraphicFlagFilled);
        if (c.points.empty())
            graphic.setRect(c.rect);
        else
            SetPoints(graphic, c.points);
        // Each probe is a rectangle of one pixel. For the line case the pixel one row above the
        // line still counts as a hit.
        for (const auto &[probe, hit] : c.probes)
            EXPECT_EQ(graphic.maskHit(KvRectangle{int16_t(probe.x), int16_t(probe.y), 1, 1}), hit)
                << probe.x << "," << probe.y;
    }
    // A regular polygon is hit once drawn; a large probe always hits.
    KvGraphic regular;
    regular.changeFlags(kKvGraphicKindRegular | kKvGraphicFlagFilled, kKvGraphicFlagKindMask | kKvGraphicFlagFilled);
    regular.setRect(KvRectangle{10, 10, 40, 40});
    RecordingContext context;
    // The same probe at (30, 30) missed in the table above; the draw in between is what makes the
    // polygon's outline available to the hit test.
    regular.draw(&context, regular.getRect(), false, false);
    EXPECT_TRUE(regular.maskHit(KvRectangle{30, 30, 1, 1}));
    EXPECT_TRUE(regular.maskHit(KvRectangle{0, 0, 64, 64}));
    // Clears the visible flag and repeats the probe that has just succeeded, so visibility is the
    // only difference.
    regular.changeFlags(0, kKvObjectFlagVisible);
    EXPECT_FALSE(regular.maskHit(KvRectangle{30, 30, 1, 1}));
}

// --- paths ---------------------------------------------------------------

std::string Commands(const KvPath *path) {
    // Turns the command bytes into a string of digits and leaves out the end marker. In the
    // strings below 1 starts a run, 2 is a line, 3 a curve and 5 closes; this works for command
    // values below 10.
    std::string out;
    for (const uint8_t *c = path->commands; *c != kKvPathCommandEnd; c++)
        out += char('0' + *c);
    return out;
}

TEST_F(GraphicDrawingTest, PathConstructorsFollowTheirGeometry) {
    // A rectangle without width yields the common empty path. Both calls return the same pointer,
    // but each hands out a reference of its own, hence two releases.
    KvPath *empty = KvPathCreateRectangle(KvRectangle{0, 0, 0, 10}, false);
    KvPath *shared = KvPathGetEmpty();
    EXPECT_EQ(empty, shared);
    empty->release();
    shared->release();

    KvPath *rect = KvPathCreateRectangle(KvRectangle{0, 0, 10, 10}, true);
    EXPECT_EQ(Commands(rect), "12225");
    // Coordinates are in 1/256 pixel. With the last argument true the outline runs through pixel
    // centres: the near corner is at 0.5 * 256 = 128 and the far one at 9.5 * 256 = 2432.
    EXPECT_EQ(rect->coordinates[0], 128);
    EXPECT_EQ(rect->coordinates[4], 2432);
    // A second request while the first is held is a new path; once released
    // the cached one is refilled.
    KvPath *second = KvPathCreateRectangle(KvRectangle{1, 1, 5, 5}, false);
    EXPECT_NE(second, rect);
    rect->release();
    second->release();
    KvPath *third = KvPathCreateRectangle(KvRectangle{2, 2, 5, 5}, false);
    // The second path, not the first, is the one handed out again. It has already been released,
    // so its pointer serves here only as an address to compare.
    EXPECT_EQ(third, second);
    third->release();

    // With radius 0 the corners need no curves, so the commands equal those of a plain rectangle.
    KvPath *zeroRadius = KvPathCreateRoundRectangle(KvRectangle{0, 0, 10, 10}, 0, false);
    EXPECT_EQ(Commands(zeroRadius), "12225");
    zeroRadius->release();

    KvPath *oval = KvPathCreateArc(KvRectangle{0, 0, 40, 20}, 45, 360, false);
    // Starting at 45 degrees, a full turn touches five quadrants: half of one, three whole ones
    // and the remaining half, which fits the five curves between start and close.
    EXPECT_EQ(Commands(oval), "1333335");
    uint32_t commands = 0, points = 0;
    oval->countCommandsAndPoints(commands, points);
    // The count includes the end marker, seven commands and one more. The points are one for the
    // start and three for each of the five curves: 1 + 15 = 16.
    EXPECT_EQ(commands, 8u);
    EXPECT_EQ(points, 16u);
    oval->release();

    KvPath *sector = KvPathCreateSector(KvRectangle{0, 0, 40, 20}, 0, 90, false);
    // A quarter turn fits in one curve, and a single line is added before the close.
    EXPECT_EQ(Commands(sector), "1325");
    sector->release();

    KvPoint list[] = {{0, 0}, {10, 0}, {10, 10}, {kKvGraphicBreak, kKvGraphicBreak}, {20, 20}, {30, 20}, {30, 30}};
    KvPath *polygons = KvPathCreatePolygons(list, 7, false);
    // The break begins a new run with its own start command, and the path is closed once, after
    // the last run.
    EXPECT_EQ(Commands(polygons), "1221225");
    // The break entry takes up no coordinates: index 6 is the x of the fourth stored point, which
    // is the first point after the break, at 20.
    EXPECT_EQ(polygons->coordinates[6], 20 * 256);
    polygons->release();

    KvPath *dot = KvPathCreateDot(3, 4);
    // The dot reaches from 127 to 129 within pixel 3, a length of 2/256 pixel around the centre at
    // 128, so it is very short but not empty.
    EXPECT_EQ(dot->coordinates[0], 3 * 256 + 127);
    EXPECT_EQ(dot->coordinates[2], 3 * 256 + 129);
    dot->release();
}

} // namespace
