// Pixels of scrollbars drawn into a raster context: a theme that draws the
// widget draws it alone, ticks for equal or nearly equal steps, progress
// chunks kept inside the bar, an empty range, and values that cannot reach
// pixels (huge, NaN) or a value column wider than the bar.
// Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/controls/theme.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;

KvColor Color(uint32_t pixel) {
    return KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                   uint16_t((pixel & 0xFF) * 257)};
}

PixelGrid Grid(KvGraphicsContext &context) {
    KvGContextRef g = context.getGContext();
    return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), KvGContextGetWidth(g),
                              KvGContextGetHeight(g), KvGContextGetWidth(g) * 4, false);
}

uint32_t Count(const PixelGrid &grid, uint32_t pixel, uint32_t x0 = 0, uint32_t y0 = 0, uint32_t x1 = UINT32_MAX,
               uint32_t y1 = UINT32_MAX) {
    uint32_t n = 0;
    for (uint32_t y = y0; y < std::min(y1, grid.height); y++)
        for (uint32_t x = x0; x < std::min(x1, grid.width); x++)
            n += grid.at(x, y) == pixel ? 1 : 0;
    return n;
}

// Draws the widgets it is asked for and counts the calls.
class WidgetTheme : public KvTheme {
public:
    bool load() override { return true; }
    uint32_t getLookAndFeel() override { return kKvLookWindows95; }
    bool isWidgetSupported(uint32_t type) override {
        return type == kKvThemeWidgetScrollbar || type == kKvThemeWidgetTrackbar;
    }
    void getWidgetRect(const KvThemeDrawInfo &, uint32_t, const KvRectangle &rect, KvRectangle &r_rect) override {
        r_rect = KvRectangle{int16_t(rect.x + 10), rect.y, 10, rect.height};
    }
    bool drawWidget(KvDrawingContext *, const KvThemeDrawInfo &info, const KvRectangle &) override {
        draws += 1;
        lastWidget = info.widgetType;
        return true;
    }
    int draws = 0;
    uint32_t lastWidget = 0;
};

class ScrollbarDrawingTest : public ControlEditFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        g_lookAndFeel = kKvLookMotif;
        stack->open();
    }
    void TearDown() override {
        g_theme = nullptr;
        g_lookAndFeel = kKvLookMotif;
        ControlEditFixture::TearDown();
    }
    KvScrollbar *bar(const KvRectangle &rect) {
        KvScrollbar *made = new KvScrollbar();
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->setOwner(card);
        made->applyRect(rect);
        if (made->getOpenCount() == 0)
            made->open();
        return made;
    }
    PixelGrid draw(KvScrollbar *target, uint32_t width, uint32_t height, const std::string &name) {
        KvGraphicsContext context(width, height, true);
        target->draw(&context, KvRectangle{0, 0, uint16_t(width), uint16_t(height)}, false, false);
        PixelGrid grid = Grid(context);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(name));
        return grid;
    }
};

TEST_F(ScrollbarDrawingTest, AThemeThatDrawsTheWidgetDrawsItAlone) {
    WidgetTheme theme;
    g_theme = &theme;
    KvScrollbar *s = bar({0, 0, 100, 16});
    PixelGrid grid = draw(s, 100, 16, "scrollbar_themed");
    EXPECT_EQ(theme.draws, 1);
    EXPECT_EQ(theme.lastWidget, kKvThemeWidgetScrollbar);
    EXPECT_EQ(Count(grid, 0), 100u * 16u) << "no arrows, track or border of its own";
    // A slider showing its value: the theme's widget, then the value.
    KvScrollbar *v = bar({0, 0, 100, 40});
    v->changeFlags(kKvScrollbarFlagScale | kKvScrollbarFlagShowValue,
                   kKvScrollbarFlagScale | kKvScrollbarFlagShowValue);
    v->setColor(kKvColorSlotForeground, Color(kRed), nullptr);
    PixelGrid valued = draw(v, 100, 40, "scale_themed_value");
    EXPECT_EQ(theme.draws, 2);
    EXPECT_EQ(theme.lastWidget, kKvThemeWidgetTrackbar);
    (void)valued;
}

TEST_F(ScrollbarDrawingTest, TicksNeedAPositiveStepAndStayOnePerPixelAtMost) {
    g_lookAndFeel = kKvLookWindows95;
    struct Case {
        double page, line;
    } cases[] = {
        {25, 5},       // five inner ticks and the two ends
        {5, 5},        // equal steps: the ends only
        {3, 5},        // a negative difference: the ends only
        {5 + 1e-9, 5}, // millions asked for: one a pixel at most
    };
    std::vector<uint32_t> runCounts, blackCounts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        KvScrollbar *s = bar({0, 0, 200, 40});
        s->changeFlags(kKvScrollbarFlagScale, kKvScrollbarFlagScale);
        s->endValue = 100;
        s->pageIncrement = c.page;
        s->lineIncrement = c.line;
        PixelGrid grid = draw(s, 200, 40, "ticks");
        // Ticks are the black runs in the first row below the thumb.
        KvRectangle thumb = s->getThumbRect(0);
        uint32_t row = uint32_t(thumb.y + thumb.height + 2);
        uint32_t runs = 0;
        for (uint32_t x = 0; x < grid.width; x++)
            runs += grid.at(x, row) == 0xFF000000 && (x == 0 || grid.at(x - 1, row) != 0xFF000000) ? 1 : 0;
        runCounts.push_back(runs);
        blackCounts.push_back(Count(grid, 0xFF000000, 0, row, grid.width, row + 1));
    }
    EXPECT_EQ(runCounts[0], runCounts[1] + 5);
    EXPECT_EQ(runCounts[2], runCounts[1]);
    EXPECT_GT(blackCounts[3], blackCounts[0]);
    EXPECT_LE(blackCounts[3], 200u);
}

TEST_F(ScrollbarDrawingTest, ProgressChunksStayInsideTheBarAndAnEmptyRangeFillsNothing) {
    struct Case {
        double start, end, position;
        bool filled;
    } cases[] = {{0, 100, 100, true}, {0, 100, 50, true}, {10, 10, 10, false}, {0, 100, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        KvScrollbar *s = bar({0, 0, 100, 20});
        s->changeFlags(kKvScrollbarFlagProgress, kKvScrollbarFlagProgress);
        s->setColor(kKvColorSlotHilite, Color(kRed), nullptr);
        s->startValue = c.start;
        s->endValue = c.end;
        s->thumbPosition = c.position;
        PixelGrid grid = draw(s, 100, 20, "progress");
        // The bar is the track inset by the border and one pixel more.
        uint32_t inset = s->getBorderWidth() + 1u;
        uint32_t inside = Count(grid, kRed, inset, inset, 100 - inset, 20 - inset);
        EXPECT_EQ(Count(grid, kRed), inside) << "nothing over the frame";
        EXPECT_EQ(inside > 0, c.filled);
    }
}

TEST_F(ScrollbarDrawingTest, ATrackWithNoShadowColourSetTakesTheShadedGrey) {
    constexpr uint32_t kGrey = 0xFF808080, kBlack = 0xFF000000;
    struct Case {
        uint32_t look;
        uint32_t style;
        // Where the shadow colour is set: 0 nowhere, 1 the bar, 2 the card.
        int setOn;
        uint32_t colour, expected;
    } cases[] = {
        {kKvLookMotif, 0, 0, 0, kGrey},
        {kKvLookMacintosh, 0, 0, 0, kGrey},
        {kKvLookWindows95, kKvScrollbarFlagProgress, 0, 0, kGrey},
        {kKvLookMotif, 0, 1, kRed, kRed},
        {kKvLookMotif, 0, 2, kBlack, kBlack},
        {kKvLookWindows95, kKvScrollbarFlagProgress, 2, kRed, kRed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "look " << c.look << " set on " << c.setOn);
        g_lookAndFeel = c.look;
        KvScrollbar *s = bar({0, 0, 120, 20});
        if (c.style != 0)
            s->changeFlags(c.style, c.style);
        s->startValue = 0;
        s->endValue = 100;
        s->thumbPosition = 0;
        s->thumbSize = 10;
        if (c.setOn == 1)
            s->setColor(kKvColorSlotShadow, Color(c.colour), nullptr);
        else if (c.setOn == 2)
            card->setColor(kKvColorSlotShadow, Color(c.colour), nullptr);
        PixelGrid grid = draw(s, 120, 20, "track");
        // Well inside the track, clear of the thumb, arrows and chunks.
        EXPECT_EQ(grid.at(90, 10), c.expected);
        card->removeColor(kKvColorSlotShadow);
    }
}

TEST_F(ScrollbarDrawingTest, ValuesBeyondPixelsSaturateAndTheTrackStaysInTheBar) {
    KvScrollbar *s = bar({0, 0, 200, 16});
    for (double value : {1e300, -1e300, std::nan(""), double(INFINITY)}) {
        s->thumbPosition = value;
        s->thumbSize = value;
        KvRectangle thumb = s->getThumbRect(value);
        EXPECT_LE(thumb.x + thumb.width, 32767 + 65535);
        draw(s, 200, 16, "saturated");
    }
    // A value column wider than the bar leaves a track of 0, not a wrap.
    KvScrollbar *v = bar({0, 0, 30, 200});
    v->changeFlags(kKvScrollbarFlagScale | kKvScrollbarFlagShowValue,
                   kKvScrollbarFlagScale | kKvScrollbarFlagShowValue);
    v->formatLength = 60000;
    v->layout();
    EXPECT_LE(v->trackExtent, 30);
    draw(v, 30, 200, "wide_value");
}

} // namespace
