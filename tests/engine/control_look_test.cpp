// Pixels of the drawing pieces controls share, drawn into a raster
// context: the selection handles, the focus border by look and by a theme,
// and the look-and-feel arrow by direction, look, frame and press.
// Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_colours.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/test_theme.h"

namespace {

// Pixels are written as alpha, red, green, blue from the highest byte down. Clear is fully
// transparent, which makes it distinct from the opaque black of the frames.
constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

// Widens each 8-bit part to 16 bits. Multiplying by 257 repeats the byte, so 0 stays 0 and 255
// becomes 65535 exactly. The alpha is dropped.
KvColor Color(uint32_t pixel) {
    return KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                   uint16_t((pixel & 0xFF) * 257)};
}

// Reads the context's pixels as rows of width * 4 bytes, with no padding between them.
PixelGrid Grid(KvGraphicsContext &context) {
    KvGContextRef g = context.getGContext();
    return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), KvGContextGetWidth(g),
                              KvGContextGetHeight(g), KvGContextGetWidth(g) * 4, false);
}

// Parts outside the grid are skipped. The signed coordinates are tested for being negative before
// they are compared as unsigned, where a negative one would look huge.
void FillRect(PixelGrid &grid, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
    for (int32_t j = y; j < y + h; j++)
        for (int32_t i = x; i < x + w; i++)
            if (i >= 0 && j >= 0 && uint32_t(i) < grid.width && uint32_t(j) < grid.height)
                grid.at(uint32_t(i), uint32_t(j)) = color;
}

// A band of the width inside the rectangle's edge.
void Band(PixelGrid &grid, int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, uint32_t color) {
    // The four strips overlap in the corners, which does no harm because they set the same colour.
    FillRect(grid, x, y, w, width, color);
    FillRect(grid, x, y + h - width, w, width, color);
    FillRect(grid, x, y, width, h, color);
    FillRect(grid, x + w - width, y, width, h, color);
}

// Does nothing unless pictures were asked for, so the tests write no files in a normal run.
void Save(const PixelGrid &grid, const std::string &name) {
    if (PixelTestWantsPictures())
        PixelGridWritePNG(grid, PixelTestPNGPath(name));
}

// The columns of row y that are not clear.
std::string Row(const PixelGrid &grid, uint32_t y) {
    std::string row;
    for (uint32_t x = 0; x < grid.width; x++)
        row += grid.at(x, y) != kClear ? '#' : '.';
    return row;
}

class ControlLookTest : public ControlEditFixture {
protected:
    // The graphics library is started once for the whole suite and shut down after its last test.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        control = place({10, 10, 20, 16});
        // Three different colours, so a pixel tells which colour slot it was painted from: red for
        // focus, blue for foreground, green for background.
        control->setColor(kKvColorSlotFocus, Color(kRed), nullptr);
        control->setColor(kKvColorSlotForeground, Color(kBlue), nullptr);
        control->setColor(kKvColorSlotBackground, Color(kGreen), nullptr);
    }
    void TearDown() override {
        // Done here rather than at the end of the test, so a theme is also removed when an
        // assertion cuts a test short.
        KvThemeUninstall();
        ControlEditFixture::TearDown();
    }
    EditControl *control = nullptr;
};

// The control at (10,10), 20 by 16, grown by the border width of 2 gives (8,8), 24 by 20. Motif
// paints its band along that edge. Macintosh paints it one pixel further in, from (9,9) and 22 by
// 18. A theme is asked first, and when it declines the look's own border is drawn.
TEST_F(ControlLookTest, TheFocusBorderByLookAndTheme) {
    struct Case {
        const char *name;
        uint32_t look;
        bool theme, themeDraws, hidden;
        // The band's inset from the grown rectangle; -1 for none drawn.
        int32_t inset;
    } cases[] = {
        {"focus_motif", kKvLookMotif, false, false, false, 0},
        {"focus_macintosh", kKvLookMacintosh, false, false, false, 1},
        {"focus_windows95", kKvLookWindows95, false, false, false, -1},
        {"focus_hidden", kKvLookMotif, false, false, true, -1},
        {"focus_theme_draws", kKvLookMotif, true, true, false, -1},
        {"focus_theme_declines", kKvLookMotif, true, false, false, 0},
    };
    g_focusBorderWidth = 2;
    for (const Case &c : cases) {
        TestThemeScope scope;
        g_lookAndFeel = c.look;
        if (c.theme) {
            // The switches are set before the theme is installed, and its look is made to agree
            // with the global one.
            g_testThemeSwitches.drawsFocusBorder = c.themeDraws;
            g_testThemeSwitches.look = c.look;
            KvThemeInstallPlatform();
            ASSERT_NE(g_theme, nullptr);
        }
        // The control is shared by all rows, so the mask lets a row clear the flag as well as set
        // it.
        control->setExtendedFlags(c.hidden ? kKvObjectExtraHideFocusBorder : 0, kKvObjectExtraHideFocusBorder);
        // Leaves 10 pixels around the control on each side, so a band drawn too large would show
        // up in the comparison.
        KvGraphicsContext context(40, 36, true);
        control->drawFocusBorder(&context, KvRectangle{0, 0, 40, 36});
        PixelGrid expected(40, 36, false);
        if (c.inset >= 0)
            Band(expected, 8 + c.inset, 8 + c.inset, 24 - 2 * c.inset, 20 - 2 * c.inset, 2, kRed);
        EXPECT_TRUE(PixelGridsMatch(c.name, Grid(context), expected)) << c.name;
        // The test theme leaves no pixels of its own, so an empty picture cannot tell a border
        // drawn by the theme from none at all. The count does.
        EXPECT_EQ(g_testThemeCounts.focusBordersDrawn, c.themeDraws ? 1 : 0) << c.name;
    }
}

// The box of the pixels that are not clear, and the count of those of a
// colour.
struct Ink {
    // Starts as an inside-out box that the first inked pixel replaces. A grid without ink keeps
    // right smaller than left.
    int32_t left = 1000, top = 1000, right = -1, bottom = -1;
    uint32_t green = 0;
};

Ink InkOf(const PixelGrid &grid) {
    Ink ink;
    for (uint32_t y = 0; y < grid.height; y++)
        for (uint32_t x = 0; x < grid.width; x++) {
            if (grid.at(x, y) == kClear)
                continue;
            ink.left = std::min(ink.left, int32_t(x));
            ink.top = std::min(ink.top, int32_t(y));
            ink.right = std::max(ink.right, int32_t(x));
            ink.bottom = std::max(ink.bottom, int32_t(y));
            // Counts exact matches only; a pixel blended with another colour is left out.
            if (grid.at(x, y) == kGreen)
                ink.green += 1;
        }
    return ink;
}

// Draws one arrow into a fresh 24 by 24 context, with its square starting at (2,2). It also leaves
// the global look set to the one given, so every caller has to pass the look it wants.
PixelGrid DrawArrow(EditControl *control, uint32_t look, uint32_t direction, uint16_t size, bool framed,
                    bool pressed, const std::string &name) {
    g_lookAndFeel = look;
    KvGraphicsContext context(24, 24, true);
    control->drawArrow(&context, 2, 2, size, direction, framed, pressed);
    PixelGrid grid = Grid(context);
    Save(grid, name);
    return grid;
}

// Size 16 gives rows of 1, 3, 5 and 7 pixels; size 18 gives 2, 4, 6 and 8. The tip starts in
// column 9 in both, and the wider one grows to the right into column 10.
TEST_F(ControlLookTest, TheArrowTipIsTwoPixelsWideForAnOddBase) {
    struct Case {
        uint16_t size;
        std::vector<std::string> rows;
    } cases[] = {
        // f = 6: a one-pixel tip.
        {16, {".........#..............", "........###.............", ".......#####............",
              "......#######..........."}},
        // f = 7: the first tip point one pixel right.
        {18, {".........##.............", "........####............", ".......######...........",
              "......########.........."}},
    };
    for (const Case &c : cases) {
        PixelGrid grid = DrawArrow(control, kKvLookWindows95, kKvArrowUp, c.size, false, false,
                                   "arrow_tip_" + std::to_string(c.size));
        Ink ink = InkOf(grid);
        std::vector<std::string> rows;
        // Only the inked rows are compared. The table therefore fixes the shape and its columns
        // but not how far down the arrow sits.
        for (int32_t y = ink.top; y <= ink.bottom; y++)
            rows.push_back(Row(grid, uint32_t(y)));
        EXPECT_EQ(rows, c.rows) << c.size;
    }
}

TEST_F(ControlLookTest, TheArrowPointsItsWayInEachLook) {
    struct Case {
        uint32_t look;
        uint32_t direction;
        // The narrow end of the ink: 't' top, 'b' bottom, 'l' left, 'r' right.
        char tip;
        bool bevel;
    } cases[] = {
        {kKvLookWindows95, kKvArrowUp, 't', false},  {kKvLookWindows95, kKvArrowDown, 'b', false},
        {kKvLookWindows95, kKvArrowLeft, 'l', false}, {kKvLookWindows95, kKvArrowRight, 'r', false},
        {kKvLookMacintosh, kKvArrowUp, 't', false},  {kKvLookMacintosh, kKvArrowRight, 'r', false},
        {kKvLookMotif, kKvArrowUp, 't', true},       {kKvLookMotif, kKvArrowDown, 'b', true},
        {kKvLookMotif, kKvArrowLeft, 'l', true},     {kKvLookMotif, kKvArrowRight, 'r', true},
    };
    for (const Case &c : cases) {
        std::string name = "arrow_" + std::to_string(c.look) + "_" + std::to_string(c.direction);
        PixelGrid grid = DrawArrow(control, c.look, c.direction, 16, false, false, name);
        Ink ink = InkOf(grid);
        auto rowInk = [&](int32_t y) {
            uint32_t n = 0;
            for (uint32_t x = 0; x < grid.width; x++)
                n += grid.at(x, uint32_t(y)) != kClear;
            return n;
        };
        auto columnInk = [&](int32_t x) {
            uint32_t n = 0;
            for (uint32_t y = 0; y < grid.height; y++)
                n += grid.at(uint32_t(x), y) != kClear;
            return n;
        };
        // Finds the narrow end by comparing opposite edges of the ink box. An arrow pointing up
        // has less ink in its top row than in its bottom one, 1 against 7 for example. One
        // pointing sideways is expected to have equal top and bottom rows, so the choice falls to
        // the outer columns. The order matters, and 'r' is what remains when no comparison holds.
        char tip = rowInk(ink.top) < rowInk(ink.bottom)       ? 't'
                   : rowInk(ink.bottom) < rowInk(ink.top)     ? 'b'
                   : columnInk(ink.left) < columnInk(ink.right) ? 'l'
                                                                : 'r';
        EXPECT_EQ(tip, c.tip) << name;
        // Only Motif fills a bevelled triangle in the back colour.
        EXPECT_EQ(ink.green > 0, c.bevel) << name;
    }
}

// The plain Windows 95 arrow is the yardstick here: the pressed and the Macintosh arrows are
// measured against its ink box, not against fixed positions.
TEST_F(ControlLookTest, TheArrowsFramesAndPresses) {
    PixelGrid plain = DrawArrow(control, kKvLookWindows95, kKvArrowUp, 16, false, false, "arrow_plain");
    PixelGrid pressed = DrawArrow(control, kKvLookWindows95, kKvArrowUp, 16, false, true, "arrow_pressed");
    // Pressed under Windows 95 the arrow sits one pixel lower and righter.
    EXPECT_EQ(InkOf(pressed).left, InkOf(plain).left + 1);
    EXPECT_EQ(InkOf(pressed).top, InkOf(plain).top + 1);
    // The Macintosh arrow is two pixels larger.
    PixelGrid mac = DrawArrow(control, kKvLookMacintosh, kKvArrowUp, 16, false, false, "arrow_mac");
    // Both sides are differences of inclusive edges, one less than the width, so the missing 1
    // cancels out.
    EXPECT_EQ(InkOf(mac).right - InkOf(mac).left, InkOf(plain).right - InkOf(plain).left + 2);

    struct Case {
        const char *name;
        uint32_t look;
        bool pressed;
        // The frame's square (2,2,16,16): its inside and its corners.
        uint32_t inside, topLeft, bottomRight;
    } cases[] = {
        {"frame_w95", kKvLookWindows95, false, kGreen, kGreen, 0xFF000000},
        {"frame_w95_pressed", kKvLookWindows95, true, kGreen, 0xFF000000, 0xFF000000},
        {"frame_mac", kKvLookMacintosh, false, kGreen, 0xFFFFFFFF, 0xFF000000},
    };
    for (const Case &c : cases) {
        PixelGrid grid = DrawArrow(control, c.look, kKvArrowUp, 16, true, c.pressed, c.name);
        // The square covers 2 to 17 on both axes, so the next two points are its outermost
        // corners. This one lies low and to the left inside it, where the arrow does not reach and
        // the fill shows.
        EXPECT_EQ(grid.at(6, 15), c.inside) << c.name;
        EXPECT_EQ(grid.at(2, 2), c.topLeft) << c.name;
        EXPECT_EQ(grid.at(17, 17), c.bottomRight) << c.name;
    }
    // Pressed under the Macintosh look the square takes the hilite colour.
    control->setColor(kKvColorSlotHilite, Color(kRed), nullptr);
    PixelGrid hilited = DrawArrow(control, kKvLookMacintosh, kKvArrowUp, 16, true, true, "frame_mac_pressed");
    EXPECT_EQ(hilited.at(6, 15), kRed);
}

// An unselected control shows neither handles nor outline, and neither does a selected one during
// a script's drag. A locked control keeps its outline but has its handles only partly filled.
TEST_F(ControlLookTest, SelectionHandles) {
    struct Case {
        const char *name;
        bool selected, locked, scriptDrag;
        // Pixels of handle 0's square in the handle colour: all, some, none.
        char share;
        bool outline;
    } cases[] = {
        {"handles", true, false, false, 'a', true},
        {"handles_locked", true, true, false, 's', true},
        {"handles_unselected", false, false, false, 'n', false},
        {"handles_script_drag", true, false, true, 'n', false},
    };
    control->applyRect({10, 10, 40, 30});
    g_selectionHandleColor = Color(kRed);
    // The count from the 'a' row, kept as the measure for the locked one. The row with full
    // handles must therefore come before it in the table.
    uint32_t solid = 0;
    for (const Case &c : cases) {
        // The same control serves all rows, so state, flag and global are written both ways each
        // time.
        control->setState(c.selected ? uint32_t(kKvObjectStateSelected) : 0u, kKvObjectStateSelected);
        control->changeFlags(c.locked ? uint32_t(kKvObjectFlagLockLocation) : 0u, kKvObjectFlagLockLocation);
        g_scriptDragging = c.scriptDrag;
        KvGraphicsContext context(60, 50, true);
        control->drawSelectionHandles(&context);
        PixelGrid grid = Grid(context);
        Save(grid, c.name);
        // Handle 0 spans 6..13 on both axes; the outline runs along y 10.
        uint32_t red = 0;
        // Counts the handle's pixels except those on row 10 and column 10, where the outline runs,
        // which leaves 7 by 7 = 49. A pixel counts when it is not clear and has no green in it.
        for (uint32_t y = 6; y < 14; y++)
            for (uint32_t x = 6; x < 14; x++)
                if (y != 10 && x != 10 && grid.at(x, y) != kClear && (grid.at(x, y) & 0xFF00) == 0)
                    red += 1;
        if (c.share == 'a') {
            solid = red;
            EXPECT_GT(red, 30u) << c.name;
            EXPECT_EQ(grid.at(8, 8), kRed) << c.name;
        } else if (c.share == 's') {
            EXPECT_GT(red, 0u) << c.name;
            // Less than three quarters of the full handle, written without a division. If the full
            // one has 49 pixels, the locked one may have 36 at most.
            EXPECT_LT(red * 4, solid * 3) << c.name;
        } else {
            EXPECT_EQ(red, 0u) << c.name;
        }
        bool outline = false;
        // Samples the stretch between two handles: the first ends at 13 and the top middle one
        // starts at 10 + 20 - 4 = 26, so ink here can only be the outline.
        for (uint32_t x = 15; x < 24; x++)
            outline = outline || grid.at(x, 10) != kClear;
        EXPECT_EQ(outline, c.outline) << c.name;
    }
    // A global, so it is put back for the tests that follow.
    g_scriptDragging = false;
}

} // namespace
