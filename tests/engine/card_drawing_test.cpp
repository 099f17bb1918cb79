// Pixels of a card drawn into a raster context: its background rule, its
// controls in layer order, its borders, and the frame pieces objects draw
// with. Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/theme.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/stack_test_support.h"
#include "tests/support/test_theme.h"

namespace {

// Pixels are written as alpha, red, green, blue from the top byte down, the order Color unpacks
// below. A pixel of 0 is therefore fully transparent, which is how untouched raster shows up in
// these tests.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kGrey = 0xFF808080;
constexpr uint32_t kDarkGrey = 0xFF707070;

// Widens each 8-bit channel to 16 bits by multiplying by 257, so 0xFF becomes 0xFFFF and 0x80
// becomes 0x8080, with 0 staying 0. The alpha byte is dropped, because KvColor is filled with
// three channels here.
KvColor Color(uint32_t pixel) {
    return KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                   uint16_t((pixel & 0xFF) * 257)};
}

// Holds one stack whose current card is 40 by 30, the same size as the raster that drawCard makes.
// A test changes colours, flags or controls on that card, draws it, and compares the result with a
// grid built by Filled, FillRect and Frame. Keep the card size, the raster size and kWhole in
// step, or the comparisons lose their meaning.
class CardDrawingTest : public StackFixture {
protected:
    // Graphics start once for the suite and not per test. A fixture derived from this one inherits
    // the pair, so its own suite starts and finalizes them again.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    void SetUp() override {
        StackFixture::SetUp();
        // The look is a global that some tests overwrite without putting it back; TearDown
        // restores it from this copy, also after a test that failed.
        savedLook = g_lookAndFeel;
        stack.reset(makeStack("Drawn"));
        card = static_cast<KvCard *>(stack->getCurrentCard());
        card->applyRect(KvRectangle{0, 0, 40, 30});
    }
    void TearDown() override {
        g_lookAndFeel = savedLook;
        // Opens are counted, and a test may have opened the card through drawCard, directly or
        // through its stack. Closing until the count is 0 covers each of these before the stack
        // goes away.
        while (card->getOpenCount() > 0)
            card->close();
        stack.reset();
        StackFixture::TearDown();
    }

    // Gives the control an id from the stack, then appends it to the stack first and to the card
    // second. Controls added later lie in higher layers. The tests keep the returned pointer for
    // flags and draw counts and do not delete it.
    FillControl *addControl(const KvRectangle &rect, uint32_t color) {
        auto *control = new FillControl();
        control->setId(stack->newObjectId());
        control->applyRect(rect);
        control->setColor(kKvColorSlotBackground, Color(color), nullptr);
        stack->appendControl(control);
        card->appendControl(control);
        return control;
    }

    // The card drawn for the dirty rectangle into a fresh transparent
    // raster of the card's size.
    PixelGrid drawCard(const KvRectangle &dirty) {
        // Opens the card just when it is closed, so several drawCard calls in one test add a
        // single open. A test that closes the card in between gets it opened again here.
        if (card->getOpenCount() == 0)
            card->open();
        KvGraphicsContext context(40, 30, true);
        EXPECT_TRUE(context.isValid());
        card->draw(&context, dirty);
        return Grid(context);
    }
    static PixelGrid Grid(KvGraphicsContext &context) {
        KvGContextRef g = context.getGContext();
        // Rows are taken as tightly packed, four bytes a pixel, so a 40 pixel wide raster has a
        // stride of 160. The last argument matches the flag the expected grids are built with, so
        // both sides of a comparison are the same kind of grid.
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), KvGContextGetWidth(g),
                                  KvGContextGetHeight(g), KvGContextGetWidth(g) * 4, false);
    }
    static PixelGrid Filled(uint32_t width, uint32_t height, uint32_t color) {
        PixelGrid grid(width, height, false);
        for (uint32_t &pixel : grid.pixels)
            pixel = color;
        return grid;
    }
    // Covers columns x to x + w - 1 and rows y to y + h - 1, and drops whatever falls outside the
    // grid. The sign is tested before the cast, since a negative coordinate cast to unsigned would
    // turn into a huge one.
    static void FillRect(PixelGrid &grid, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
        for (int32_t j = y; j < y + h; j++)
            for (int32_t i = x; i < x + w; i++)
                if (i >= 0 && j >= 0 && uint32_t(i) < grid.width && uint32_t(j) < grid.height)
                    grid.at(uint32_t(i), uint32_t(j)) = color;
    }
    // Draws a frame one pixel thick that lies wholly inside the rectangle: at 0, 0 with size 40 by
    // 30 the right edge is column 39 and the bottom edge row 29. Thicker borders are built by
    // nesting calls.
    static void Frame(PixelGrid &grid, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
        FillRect(grid, x, y, w, 1, color);
        FillRect(grid, x, y + h - 1, w, 1, color);
        FillRect(grid, x, y, 1, h, color);
        FillRect(grid, x + w - 1, y, 1, h, color);
    }

    std::unique_ptr<KvStack> stack;
    // Borrowed from the stack, so it must not be used once the stack has been reset.
    KvCard *card = nullptr;
    uint32_t savedLook = 0;
};

const KvRectangle kWhole = {0, 0, 40, 30};

TEST_F(CardDrawingTest, TheBackgroundComesFromTheCardThenTheStackThenWhite) {
    struct Case {
        const char *name;
        bool cardColor;
        bool stackColor;
        uint32_t expected;
    } cases[] = {
        {"card_background_own", true, true, 0xFF2060A0},
        {"card_background_stack", false, true, 0xFF30C050},
        // A new stack's card: white, so black text shows on it.
        {"card_background_fallback", false, false, kWhite},
    };
    for (const Case &c : cases) {
        // The same card and stack serve all the cases, so both colours are removed first. Without
        // this the fallback case would still see the colours set by the cases before it.
        card->removeColor(kKvColorSlotBackground);
        stack->removeColor(kKvColorSlotBackground);
        if (c.cardColor)
            card->setColor(kKvColorSlotBackground, Color(0xFF2060A0), nullptr);
        if (c.stackColor)
            stack->setColor(kKvColorSlotBackground, Color(0xFF30C050), nullptr);
        EXPECT_TRUE(PixelGridsMatch(c.name, drawCard(kWhole), Filled(40, 30, c.expected)));
    }
}

TEST_F(CardDrawingTest, OnlyTheDirtyRectangleIsPainted) {
    PixelGrid expected(40, 30, false);
    // Columns 5 to 14 and rows 6 to 13 are painted, and the rest of the expected grid stays at 0.
    // Because the raster starts transparent, a single background pixel outside the dirty rectangle
    // would make the comparison fail.
    FillRect(expected, 5, 6, 10, 8, kWhite);
    EXPECT_TRUE(PixelGridsMatch("card_dirty_only", drawCard(KvRectangle{5, 6, 10, 8}), expected));
}

TEST_F(CardDrawingTest, ControlsDrawInLayerOrderAndOnlyWhenShownAndOpen) {
    addControl(KvRectangle{4, 4, 20, 12}, 0xFFFF0000);
    FillControl *upper = addControl(KvRectangle{14, 10, 20, 12}, 0xFF0000FF);
    FillControl *hidden = addControl(KvRectangle{0, 24, 40, 6}, 0xFF00FF00);
    // The first argument holds the new bits and the second the mask of bits to change, so 0 with
    // the visible flag clears that flag and leaves the others alone.
    hidden->changeFlags(0, kKvObjectFlagVisible);
    PixelGrid expected = Filled(40, 30, kWhite);
    FillRect(expected, 4, 4, 20, 12, 0xFFFF0000);
    // The two rectangles overlap in columns 14 to 23 and rows 10 to 15. Blue is filled last here
    // because its control was appended last, so the overlap must come out blue.
    FillRect(expected, 14, 10, 20, 12, 0xFF0000FF);
    EXPECT_TRUE(PixelGridsMatch("card_layer_order", drawCard(kWhole), expected));
    EXPECT_EQ(hidden->draws, 0u);

    // A control outside the dirty rectangle is not asked to draw.
    uint32_t before = upper->draws;
    // The dirty rectangle ends at column 9 and row 9, while the upper control starts at column 14
    // and row 10. The draw count is compared and not the pixels, since clipping alone would also
    // leave the pixels untouched.
    drawCard(KvRectangle{0, 0, 10, 10});
    EXPECT_EQ(upper->draws, before);

    // A layer clip cuts the control even where the dirty rectangle is wider.
    KvRectangle clip = {20, 12, 6, 4};
    // The clip keeps columns 20 to 25 and rows 12 to 15 of the blue control. The rest of the
    // overlap, such as column 14 in row 10, goes back to the red of the control beneath.
    upper->setLayerClipRect(&clip);
    expected = Filled(40, 30, kWhite);
    FillRect(expected, 4, 4, 20, 12, 0xFFFF0000);
    FillRect(expected, 20, 12, 6, 4, 0xFF0000FF);
    EXPECT_TRUE(PixelGridsMatch("card_layer_clip", drawCard(kWhole), expected));
}

TEST_F(CardDrawingTest, BordersOfTheCard) {
    stack->setColor(kKvColorSlotBackground, Color(0xFFC0C0C0), nullptr);
    const uint32_t back = 0xFFC0C0C0;

    // No show-border flag: no border whatever the width.
    card->setBorderWidth(2);
    EXPECT_TRUE(PixelGridsMatch("card_border_none", drawCard(kWhole), Filled(40, 30, back)));

    // Cards are three-dimensional unless told otherwise.
    card->changeFlags(kKvObjectFlagShowBorder, kKvObjectFlagShowBorder | kKvObjectFlagThreeD);
    PixelGrid plain = Filled(40, 30, back);
    // A border of width 2 is two nested frames, the second one pixel further in and two pixels
    // smaller each way. The flag change above also cleared the three-dimensional flag, which is
    // why plain black is expected.
    Frame(plain, 0, 0, 40, 30, kBlack);
    Frame(plain, 1, 1, 38, 28, kBlack);
    EXPECT_TRUE(PixelGridsMatch("card_border_plain", drawCard(kWhole), plain));

    // A dirty rectangle clear of the border draws the background only.
    PixelGrid inside(40, 30, false);
    // Inside a border of 2, a 40 by 30 card leaves columns 2 to 37 and rows 2 to 27. That is
    // exactly the dirty rectangle, so one border pixel too many would show.
    FillRect(inside, 2, 2, 36, 26, back);
    EXPECT_TRUE(PixelGridsMatch("card_border_skipped", drawCard(KvRectangle{2, 2, 36, 26}), inside));
}

TEST_F(CardDrawingTest, AMenuCardUnderTheMacintoshLookHasARaisedBevel) {
    stack->setColor(kKvColorSlotBackground, Color(0xFFC0C0C0), nullptr);
    // The three-dimensional flag is cleared here, yet a bevel is expected below: for this card it
    // comes from the look together with the stack's menu mode.
    card->changeFlags(kKvObjectFlagShowBorder, kKvObjectFlagShowBorder | kKvObjectFlagThreeD);
    card->setBorderWidth(1);
    g_lookAndFeel = kKvLookMacintosh;
    stack->setStoredMode(kKvStackModePulldown);
    stack->open();
    // The card was given a width of 1, so the 3 is worked out from the look and the mode when
    // asked for and does not replace the stored value, as the end of the test shows.
    EXPECT_EQ(card->getBorderWidth(), 3u);

    const int32_t w = 40;
    const int32_t h = 30;
    PixelGrid expected = Filled(40, 30, 0xFFC0C0C0);
    // The black frame is 39 by 29, ending at column 38 and row 28, which leaves the last column
    // and row for the dark shadow. White runs along column 1 and row 1, grey along column 37 and
    // row 27. The fills overlap, so their order matters. The dark lines start at 2, which leaves
    // background at the top of column 39 and the left of row 29.
    Frame(expected, 0, 0, w - 1, h - 1, kBlack);
    FillRect(expected, 1, 1, 1, h - 3, kWhite);
    FillRect(expected, 1, 1, w - 3, 1, kWhite);
    FillRect(expected, 2, h - 3, w - 4, 1, kGrey);
    FillRect(expected, w - 3, 2, 1, h - 4, kGrey);
    FillRect(expected, 2, h - 1, w - 2, 1, kDarkGrey);
    FillRect(expected, w - 1, 2, 1, h - 2, kDarkGrey);
    EXPECT_TRUE(PixelGridsMatch("card_border_bevel", drawCard(kWhole), expected));
    stack->close();

    // The same card in an ordinary window keeps its own width.
    stack->setStoredMode(kKvStackModeTopLevel);
    // The Macintosh look is still set at this point, so the change from 3 back to 1 is due to the
    // mode alone.
    EXPECT_EQ(card->getBorderWidth(), 1u);
}

// --- the frame pieces -------------------------------------------------------

// A theme that draws group boxes and records each.
class GroupBoxTheme : public TestTheme {
public:
    // Records the call and returns true without painting anything, so the test judges the recorded
    // lists and not the pixels.
    bool drawWidget(KvDrawingContext *, const KvThemeDrawInfo &info, const KvRectangle &rect) override {
        parts.push_back(info.widgetType);
        rects.push_back(rect);
        return true;
    }
    std::vector<uint32_t> parts;
    std::vector<KvRectangle> rects;
};

TEST_F(CardDrawingTest, AThemeDrawsTheBoxesOfThreeDimensionalGroups) {
    // The expected type starts at 56, plus 1 for an opaque group and plus 2 for one nested in a
    // bordered group, so both together give 59. An empty list means the theme must not be asked at
    // all, as for a group with its own colour or a border width other than 2.
    struct Case {
        const char *what;
        bool opaque;
        bool nested;
        bool ownColor;
        uint8_t borderWidth;
        std::vector<uint32_t> parts;
    } cases[] = {
        {"a group box", false, false, false, 2, {56}},
        {"an opaque box, drawn with the background", true, false, false, 2, {57}},
        {"inside a bordered group", false, true, false, 2, {58}},
        {"opaque inside a bordered group", true, true, false, 2, {59}},
        {"an opaque group with a colour of its own", true, false, true, 2, {}},
        {"a border of another width", false, false, false, 3, {}},
    };
    TestThemeScope scope;
    g_testThemeSwitches.widgets = {56};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GroupBoxTheme theme;
        // The theme is a local of this loop turn, so the global pointer has to be cleared before
        // the turn ends. Otherwise it would point at a destroyed object.
        g_theme = &theme;
        KvGroup *group = NewGroup(false);
        group->setId(stack->newObjectId());
        group->changeFlags(kKvObjectFlagShowBorder | kKvObjectFlagThreeD | (c.opaque ? kKvObjectFlagOpaque : 0u),
                           kKvObjectFlagShowBorder | kKvObjectFlagThreeD | kKvObjectFlagOpaque);
        group->setBorderWidth(c.borderWidth);
        if (c.ownColor)
            group->setColor(kKvColorSlotBackground, Color(kGrey), nullptr);
        group->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        group->applyRect(KvRectangle{5, 5, 30, 20});
        KvGroup *top = group;
        if (c.nested) {
            // A plain bordered frame: the theme draws no box for it.
            top = NewGroup(false);
            top->setId(stack->newObjectId());
            top->changeFlags(kKvObjectFlagShowBorder, kKvObjectFlagShowBorder | kKvObjectFlagThreeD);
            top->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
            top->applyRect(KvRectangle{0, 0, 40, 30});
            top->appendControl(group);
        }
        stack->appendControl(top);
        card->appendControl(top);
        drawCard(kWhole);
        EXPECT_EQ(theme.parts, c.parts);
        // The loop does not run when no box was recorded; the comparison of types above covers
        // that case. Where there is a box, its x and height must be those of the inner group, not
        // of the 40 by 30 frame around it.
        for (const KvRectangle &rect : theme.rects) {
            EXPECT_EQ(rect.x, 5);
            EXPECT_EQ(rect.height, 20);
        }
        // Closing lets drawCard open the card anew in the next case. The outer group is taken off
        // the card and then off the stack before it is deleted, so neither list is left holding it
        // and the next case starts without groups.
        card->close();
        card->removeControl(top, true);
        stack->removeControl(top);
        delete top;
        g_theme = nullptr;
    }
}

// A theme that paints menu backgrounds and records each.
class MenuTheme : public TestTheme {
public:
    // Fills the rectangle it is given with grey, a colour the card in the test does not have, so a
    // themed background can be told from the card's own.
    bool drawMenuBackground(KvDrawingContext *context, const KvRectangle &rect, bool withGutter) override {
        gutters.push_back(withGutter);
        context->setForeground(Color(kGrey));
        context->fillRect(rect, false);
        return true;
    }
    std::vector<bool> gutters;
};

TEST_F(CardDrawingTest, AButtonsMenuPanelTakesTheThemesMenuBackground) {
    TestThemeScope scope;
    MenuTheme theme;
    g_theme = &theme;
    card->setColor(kKvColorSlotBackground, Color(kWhite), nullptr);
    card->changeFlags(kKvObjectFlagShowBorder, kKvObjectFlagShowBorder);
    // Another stack draws its own background and border.
    PixelGrid plain = drawCard(kWhole);
    EXPECT_TRUE(theme.gutters.empty());
    EXPECT_EQ(plain.at(20, 15), kWhite);

    KvButton owner;
    KvObject *savedOwner = stack->getOwner();
    // The owner is a local button, so the stack must get its former owner back before the test
    // returns. The checks in between are EXPECT and not ASSERT, which lets a failing test still
    // reach the lines that restore the globals and the owner.
    stack->setOwner(&owner);
    PixelGrid panel = drawCard(kWhole);
    EXPECT_EQ(theme.gutters, std::vector<bool>{false});
    // Grey over the full 40 by 30 also means that no border is drawn on the panel, although the
    // card has its show-border flag set.
    EXPECT_TRUE(PixelGridsMatch("menu_panel_background", panel, Filled(40, 30, kGrey), {}, 0));
    bool (*savedGutter)(KvObject *) = g_cardMenuPanelGutter;
    // The hook is a plain function pointer, so the lambda cannot capture anything. The list is not
    // cleared between draws, which is why false from the first panel stays in front of true.
    g_cardMenuPanelGutter = [](KvObject *) { return true; };
    drawCard(kWhole);
    EXPECT_EQ(theme.gutters, (std::vector<bool>{false, true}));
    g_cardMenuPanelGutter = savedGutter;
    stack->setOwner(savedOwner);
    g_theme = nullptr;
}

TEST_F(CardDrawingTest, AScrolledMenuShowsItsScrollBandsAndDrawsTheCardBetweenThem) {
    stack->applyRect(KvRectangle{0, 0, 40, 60});
    card->applyRect(KvRectangle{0, 0, 40, 60});
    stack->setColor(kKvColorSlotBackground, Color(kGrey), nullptr);
    card->setColor(kKvColorSlotBackground, Color(0xFFFF0000), nullptr);
    // This test renders the stack into a raster of its own, 60 high, and so does not go through
    // drawCard, which would have opened the card. TearDown closes it.
    card->open();
    // Items 100 high in a menu 60 high, scrolled: both bands show.
    stack->setMenuFullHeight(100);
    // Of 100 in height 60 fit, so 40 do not. With 10 of them scrolled past, 30 are left at the
    // other end, and there is something to scroll to in both directions.
    stack->setScrollOffset(-10);
    KvGraphicsContext context(40, 60, true);
    stack->render(&context, KvRectangle{0, 0, 40, 60});
    PixelGrid pixels = Grid(context);
    // The probes mirror each other in a height of 60: row 7 against 53 for the arrows, and row 17
    // against 43 for the card next to the bands. They fix the edge of the upper band between rows
    // 8 and 17 without naming the exact row.
    struct Probe {
        const char *what;
        uint32_t x, y, pixel;
    } probes[] = {
        {"up arrow", 20, 7, kBlack},       {"up band", 6, 8, kGrey},     {"card between", 20, 30, 0xFFFF0000},
        {"down arrow", 20, 53, kBlack},    {"down band", 6, 51, kGrey},  {"card below the up band", 6, 17, 0xFFFF0000},
        {"card above the down band", 6, 43, 0xFFFF0000},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(pixels.at(p.x, p.y), p.pixel) << p.what;
    // Unscrolled and as tall as its items, the card fills the menu.
    stack->setMenuFullHeight(60);
    stack->setScrollOffset(0);
    KvGraphicsContext plain(40, 60, true);
    stack->render(&plain, KvRectangle{0, 0, 40, 60});
    // The same point was black with the up arrow in the first rendering, so red here shows that
    // the band is gone.
    EXPECT_EQ(Grid(plain).at(20, 7), 0xFFFF0000u);
    stack->setMenuFullHeight(0);
}

// Draws single frame pieces through an object, without drawing the card. The control still sits on
// the card, so it can inherit colours from it.
class ObjectDrawingTest : public CardDrawingTest {
protected:
    // The draw argument is a plain function pointer, so the lambdas passed in cannot capture and
    // carry their rectangles as constants. The raster starts transparent, and what the piece does
    // not touch stays 0.
    PixelGrid drawWith(uint32_t width, uint32_t height, void (*draw)(KvObject *, KvDrawingContext *),
                       KvObject *object) {
        KvGraphicsContext context(width, height, true);
        EXPECT_TRUE(context.isValid());
        draw(object, &context);
        return Grid(context);
    }
};

TEST_F(ObjectDrawingTest, AShadowLiesInsideTheRectangleAlongTwoEdges) {
    FillControl *control = addControl(KvRectangle{0, 0, 100, 20}, kWhite);
    control->setColor(kKvColorSlotShadow, Color(0xFF404040), nullptr);
    PixelGrid expected(100, 20, false);
    // With size 4 the bottom strip covers columns 4 to 99 of rows 16 to 19, and the right strip
    // columns 96 to 99 of rows 4 to 19. Both start 4 in from the corner, and they share the 4 by 4
    // square at the bottom right.
    FillRect(expected, 4, 16, 96, 4, 0xFF404040);
    FillRect(expected, 96, 4, 4, 16, 0xFF404040);
    EXPECT_TRUE(PixelGridsMatch("object_shadow",
                                drawWith(100, 20,
                                         [](KvObject *o, KvDrawingContext *c) {
                                             o->drawShadow(c, KvRectangle{0, 0, 100, 20}, 4);
                                         },
                                         control),
                                expected));
    PixelGrid negative(100, 20, false);
    // A negative size moves the shadow to the top and left. The top strip ends at column 95 and
    // the left one at row 15, so each stops 4 short of the far edge.
    FillRect(negative, 0, 0, 96, 4, 0xFF404040);
    FillRect(negative, 0, 4, 4, 12, 0xFF404040);
    EXPECT_TRUE(PixelGridsMatch("object_shadow_negative",
                                drawWith(100, 20,
                                         [](KvObject *o, KvDrawingContext *c) {
                                             o->drawShadow(c, KvRectangle{0, 0, 100, 20}, -4);
                                         },
                                         control),
                                negative));
}

TEST_F(ObjectDrawingTest, AThreeDimensionalBorderByTheLookAndFeel) {
    FillControl *control = addControl(KvRectangle{0, 0, 30, 12}, kWhite);
    control->setColor(kKvColorSlotTop, Color(0xFFFFFF00), nullptr);
    control->setColor(kKvColorSlotBottom, Color(0xFF0000FF), nullptr);
    auto bevel = [](KvObject *o, KvDrawingContext *c) { o->draw3DBorder(c, KvRectangle{0, 0, 30, 12}, 0, 10); };

    // Width 10 on 12 pixels of height is 6 thick: the top colour holds rows
    // 0-5 of the middle column and the bottom colour rows 6-11.
    g_lookAndFeel = kKvLookMotif;
    PixelGrid motif = drawWith(30, 12, bevel, control);
    EXPECT_EQ(motif.at(2, 6), 0xFFFFFF00u);
    EXPECT_EQ(motif.at(27, 6), 0xFF0000FFu);
    EXPECT_EQ(motif.at(15, 5), 0xFFFFFF00u);
    EXPECT_EQ(motif.at(15, 6), 0xFF0000FFu);
    EXPECT_EQ(motif.at(15, 7), 0xFF0000FFu) << "a 10-pixel band would reach row 9";
    PixelGridWritePNG(motif, PixelTestPNGPath("object_3d_border_motif"));

    // Pressed kinds swap the two colours.
    auto pressed = [](KvObject *o, KvDrawingContext *c) { o->draw3DBorder(c, KvRectangle{0, 0, 30, 12}, 2, 3); };
    // With width 3 the bands cover columns 0 to 2 and 27 to 29, so the probes at 1 and 28 lie in
    // the middle of each.
    PixelGrid sunken = drawWith(30, 12, pressed, control);
    EXPECT_EQ(sunken.at(1, 6), 0xFF0000FFu);
    EXPECT_EQ(sunken.at(28, 6), 0xFFFFFF00u);

    // Looks 0 and 3 draw nothing.
    for (uint32_t look : {0u, 3u}) {
        g_lookAndFeel = look;
        EXPECT_TRUE(PixelGridsMatch("object_3d_border_look_" + std::to_string(look), drawWith(30, 12, bevel, control),
                                    PixelGrid(30, 12, false)));
    }
}

TEST_F(ObjectDrawingTest, APlainBorderLeavesTheLineSettingsAsItFoundThem) {
    FillControl *control = addControl(KvRectangle{0, 0, 20, 20}, kWhite);
    control->setColor(kKvColorSlotBorder, Color(0xFF00A000), nullptr);
    KvGraphicsContext context(20, 20, true);
    // None of these settings agrees with a border 3 wide with square corners, so drawBorder has to
    // change them for its own use and then put them back. The context is made here because
    // drawWith would not give it back for reading.
    context.setLineAttributes(5, kKvLineStyleSolid, kKvCapStyleRound, kKvJoinStyleRound);
    context.setMiterLimit(7.0);
    control->drawBorder(&context, KvRectangle{0, 0, 20, 20}, 3);
    uint16_t width = 0, style = 0, cap = 0, join = 0;
    context.getLineAttributes(width, style, cap, join);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(cap, kKvCapStyleRound);
    EXPECT_EQ(join, kKvJoinStyleRound);
    EXPECT_EQ(context.getMiterLimit(), 7.0);
    PixelGrid expected(20, 20, false);
    // The border grows inwards: the frames start at 0, 1 and 2 and measure 20, 18 and 16, so
    // nothing falls outside the rectangle.
    for (int32_t i = 0; i < 3; i++)
        Frame(expected, i, i, 20 - 2 * i, 20 - 2 * i, 0xFF00A000);
    EXPECT_TRUE(PixelGridsMatch("object_plain_border", Grid(context), expected));

    // Width 0 draws nothing.
    KvGraphicsContext empty(20, 20, true);
    control->drawBorder(&empty, KvRectangle{0, 0, 20, 20}, 0);
    EXPECT_TRUE(PixelGridsMatch("object_plain_border_none", Grid(empty), PixelGrid(20, 20, false)));
}

TEST_F(ObjectDrawingTest, ADottedOutlineAlternatesBlackAndWhiteInFours) {
    FillControl *control = addControl(KvRectangle{0, 0, 24, 10}, kWhite);
    PixelGrid dotted = drawWith(24, 10,
                                [](KvObject *o, KvDrawingContext *c) {
                                    o->drawDottedRect(c, KvRectangle{0, 0, 24, 10});
                                },
                                control);
    PixelGridWritePNG(dotted, PixelTestPNGPath("object_dotted_rect"));
    // Along the top edge: four black, four white, and so on (the corner
    // belongs to the last edge of the outline).
    for (uint32_t x = 1; x < 16; x++)
        EXPECT_EQ(dotted.at(x, 0), (x / 4) % 2 == 0 ? kBlack : kWhite) << "x " << x;
    EXPECT_EQ(dotted.at(12, 5), 0u) << "the inside stays clear";
}

TEST_F(ObjectDrawingTest, ForegroundFromTheSlotChain) {
    FillControl *control = addControl(KvRectangle{0, 0, 4, 4}, kWhite);
    struct Case {
        uint32_t slot;
        bool reversed;
        bool disabled;
        uint32_t expected;
    } cases[] = {
        // Inherited from the card when the control has none.
        {kKvColorSlotForeground, false, false, 0xFF123456},
        // A disabled control without its own foreground draws grey.
        {kKvColorSlotForeground, false, true, kGrey},
        // Reversed: top takes bottom's colour, background the hilite's.
        {kKvColorSlotTop, true, false, 0xFF0000FF},
        {kKvColorSlotBackground, true, false, 0xFF00FFFF},
        {kKvColorSlotBackground, false, false, kWhite},
    };
    card->setColor(kKvColorSlotForeground, Color(0xFF123456), nullptr);
    control->setColor(kKvColorSlotBottom, Color(0xFF0000FF), nullptr);
    control->setColor(kKvColorSlotHilite, Color(0xFF00FFFF), nullptr);
    for (const Case &c : cases) {
        // The control is shared by the cases, so the disabled flag is written each time, cleared
        // as well as set. Otherwise the cases after the disabled one would run with it still on.
        control->changeFlags(c.disabled ? kKvObjectFlagDisabled : 0u, kKvObjectFlagDisabled);
        KvGraphicsContext context(4, 4, true);
        control->setDrawingForeground(&context, c.slot, c.reversed);
        // Filling with the foreground just chosen turns that choice into a pixel that can be read
        // back.
        context.fillRect(KvRectangle{0, 0, 4, 4}, false);
        EXPECT_EQ(Grid(context).at(1, 1), c.expected) << "slot " << c.slot << " reversed " << c.reversed;
    }
}

} // namespace
