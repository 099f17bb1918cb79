// Buttons under a native theme, through drawing doubles of the Windows and
// the Mac theme: what the theme draws, what the engine still draws over or
// instead of it, and the Mac default button's pulse on the engine's timers.
// Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <string>
#include <vector>

#include "engine/core/system_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object_colours.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/drawing_theme.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/system_test_support.h"

namespace {

// Widget type numbers as the theme doubles receive them. They serve both to tell a theme scope
// which widgets to draw and to check the types recorded in g_drawnWidgets.
constexpr uint32_t kCheckbox = 2, kPush = 3, kBevel = 4, kRadio = 5, kPane = 14, kTab = 15;
// Pixels here are 0xAARRGGBB, fully opaque.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kNativeFlags = kKvObjectFlagShowBorder | kKvObjectFlagThreeD | kKvObjectFlagOpaque;

// Multiplying by 257 spreads an 8-bit channel over the full 16-bit range: 0xFF becomes 0xFFFF and
// 0x80 becomes 0x8080. The alpha byte is dropped.
KvColor Color(uint32_t pixel) {
    return KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                   uint16_t((pixel & 0xFF) * 257)};
}

// Draws into a raster context but says it prints.
class PrinterContext : public KvGraphicsContext {
public:
    using KvGraphicsContext::KvGraphicsContext;
    // Just the reported type differs, so the pixels can still be read back by draw() while the
    // button takes its printing path.
    uint16_t getType() override { return kKvDrawingContextTypePrinter; }
};

class ButtonThemeTest : public ControlEditFixture {
protected:
    // The graphics library is started once for the whole suite and closed after its last test, not
    // around single tests.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        // Kept because a test below overwrites this global, and a changed value would leak into
        // later tests.
        savedVersion = g_osVersionCode;
    }
    void TearDown() override {
        g_osVersionCode = savedVersion;
        KvThemeUninstall();
        ControlEditFixture::TearDown();
    }
    // Makes an open button that is in the stack's control list and on the card. The mask names the
    // flags to set: a bit in both flags and mask is turned on, a bit in the mask alone is turned
    // off, and a bit outside the mask keeps what the constructor and the style gave it. The button
    // is opened last, once its rectangle, owner, style and flags are in place.
    KvButton *button(uint32_t style, const KvRectangle &rect, uint32_t flags, uint32_t mask) {
        KvButton *made = new KvButton();
        made->setNameFromCString("B");
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->applyRect(rect);
        made->setOwner(card);
        made->setStyle(style);
        made->changeFlags(flags, mask);
        made->open();
        return made;
    }
    // Auto-arm and shadow stand in the mask but not in the flags, so both are switched off
    // whatever the defaults are.
    KvButton *push(const KvRectangle &rect) {
        return button(kKvButtonStyleStandard, rect, kNativeFlags | kKvButtonFlagShowName,
                      kNativeFlags | kKvButtonFlagShowName | kKvButtonFlagAutoArm | kKvObjectFlagShadow);
    }
    // Draws the button and returns the picture for pixel checks. Without a context of the caller's
    // it uses a fresh 120 x 60 raster, so nothing of an earlier draw remains. The widgets the
    // theme was asked for are left in g_drawnWidgets, which is not cleared here.
    PixelGrid draw(KvButton *target, const std::string &name, KvGraphicsContext *context = nullptr) {
        KvGraphicsContext own(120, 60, true);
        KvGraphicsContext *into = context != nullptr ? context : &own;
        target->draw(into, KvRectangle{0, 0, 120, 60}, false, false);
        KvGContextRef g = into->getGContext();
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)),
                                            KvGContextGetWidth(g), KvGContextGetHeight(g), KvGContextGetWidth(g) * 4,
                                            false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(name));
        return grid;
    }
    // The right and bottom edges are exclusive. The coordinates are cast to unsigned, so a
    // rectangle has to stay inside the picture.
    static uint32_t Count(const PixelGrid &grid, const KvRectangle &r, uint32_t pixel) {
        uint32_t n = 0;
        for (int32_t y = r.y; y < r.y + int32_t(r.height); y++)
            for (int32_t x = r.x; x < r.x + int32_t(r.width); x++)
                n += grid.at(uint32_t(x), uint32_t(y)) == pixel ? 1 : 0;
        return n;
    }
    // Keeps the order of drawing, so comparing the result also checks which widget lies over
    // which.
    static std::vector<uint32_t> Types() {
        std::vector<uint32_t> types;
        for (const DrawnWidget &w : g_drawnWidgets)
            types.push_back(w.type);
        return types;
    }
    uint32_t savedVersion = 0;
};

TEST_F(ButtonThemeTest, TheWindowsThemeDrawsAPlainPushButtonWholeAndTheLabelGoesOnTop) {
    DrawingThemeScope scope(false, {kPush, kBevel});
    ASSERT_EQ(g_lookAndFeel, kKvLookWindows95);
    KvButton *b = push({10, 10, 80, 24});
    b->changeState(kKvButtonStateFocused, kKvButtonStateFocused);
    PixelGrid grid = draw(b, "theme_windows_push");
    // The scope offers the bevel too, so this also checks that a plain standard button asks for
    // the push widget, and asks once.
    ASSERT_EQ(Types(), std::vector<uint32_t>{kPush});
    const DrawnWidget &w = g_drawnWidgets[0];
    EXPECT_EQ(w.rect.x, 10);
    EXPECT_EQ(w.rect.width, 80);
    EXPECT_EQ(w.state & 0x20, 0x20u) << "focused";
    // No emulated fill or border: the theme's colour reaches the edge.
    uint32_t themed = DrawingThemePixel(kPush);
    EXPECT_EQ(grid.at(10, 10), themed);
    // The bottom right pixel of the button: 10 + 80 - 1 = 89 and 10 + 24 - 1 = 33.
    EXPECT_EQ(grid.at(89, 33), themed);
    // The dotted focus ring goes on top, about 3 in.
    EXPECT_GT(80u - Count(grid, {10, 12, 80, 1}, themed), 30u);
    // Row 18 crosses the ring's left and right sides, one dot each, and nothing else, so 78 of the
    // 80 pixels keep the theme's colour.
    EXPECT_EQ(Count(grid, {10, 18, 80, 1}, themed), 80u - 2u);

    // A background of its own: the emulated Windows 95 path fills and borders it.
    g_drawnWidgets.clear();
    b->setColor(kKvColorSlotBackground, Color(kGreen), nullptr);
    PixelGrid own = draw(b, "theme_windows_push_coloured");
    EXPECT_TRUE(g_drawnWidgets.empty());
    EXPECT_EQ(own.at(20, 14), kGreen);
    EXPECT_EQ(own.at(30, 11), kWhite) << "the raised border's top";
}

TEST_F(ButtonThemeTest, BoxMarksComeFromTheThemeUnlessAutoArmed) {
    struct Case {
        const char *name;
        bool mac;
        uint32_t style;
        bool autoArm;
        // The widget drawn and its rectangle; type 0 for none.
        uint32_t widget;
        // The Windows marks are 13 x 13, 2 in from the button's left edge and centred in its
        // height of 24 with 6 rows above and 5 below. The Mac theme gets the button's whole
        // rectangle.
        KvRectangle rect;
    } cases[] = {
        {"theme_windows_check", false, kKvButtonStyleCheckbox, false, kCheckbox, {12, 16, 13, 13}},
        {"theme_windows_radio", false, kKvButtonStyleRadio, false, kRadio, {12, 16, 13, 13}},
        {"theme_windows_check_autoarm", false, kKvButtonStyleCheckbox, true, 0, {}},
        {"theme_mac_check", true, kKvButtonStyleCheckbox, false, kCheckbox, {10, 10, 80, 24}},
        {"theme_mac_radio", true, kKvButtonStyleRadio, false, kRadio, {10, 10, 80, 24}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawingThemeScope scope(c.mac, {kCheckbox, kRadio});
        // Border and opaque are in the mask but never in the flags, so neither a border nor a fill
        // of the button disturbs the pixel counts.
        KvButton *b = button(c.style, {10, 10, 80, 24}, c.autoArm ? kKvButtonFlagAutoArm : 0u,
                             kKvButtonFlagAutoArm | kKvObjectFlagShowBorder | kKvObjectFlagOpaque);
        b->setHiliteForCard(0, 1);
        PixelGrid grid = draw(b, c.name);
        if (c.widget == 0) {
            // The scope offers both marks in this case as well, so the empty record comes from
            // auto-arm and not from a widget the theme lacks.
            EXPECT_TRUE(g_drawnWidgets.empty());
            // The emulated check in black, without the sunken box around it.
            EXPECT_GT(Count(grid, {12, 16, 13, 13}, kBlack), 5u);
            EXPECT_EQ(Count(grid, {12, 16, 13, 2}, 0xFF808080u), 0u);
            continue;
        }
        ASSERT_EQ(Types(), std::vector<uint32_t>{c.widget});
        const KvRectangle &r = g_drawnWidgets[0].rect;
        EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}),
                  (std::vector<int32_t>{c.rect.x, c.rect.y, c.rect.width, c.rect.height}));
        // Bit 4 shows that the hilite set for card id 0 reached the theme.
        EXPECT_EQ(g_drawnWidgets[0].state & 4, 4u) << "hilited";
        EXPECT_EQ(grid.at(uint32_t(c.rect.x), uint32_t(c.rect.y)), DrawingThemePixel(c.widget));
    }
}

TEST_F(ButtonThemeTest, ThemedTabsFollowTheMetricsAndThePaneOpensUnderTheSelectedTab) {
    DrawingThemeScope scope(false, {kPane, kTab});
    KvButton *b = button(kKvButtonStyleMenu, {0, 0, 120, 60}, kKvObjectFlagOpaque, kKvObjectFlagOpaque);
    b->setColor(kKvColorSlotBackground, Color(kGreen), nullptr);
    b->setMenuMode(kKvButtonMenuModeTabbed);
    // Three tabs, one for each line. The third begins with an opening parenthesis, and its
    // expected state below differs from the others accordingly.
    KvAutoString tabs(MakeString("One\nTwo\n(Off"));
    b->setMenuText(tabs);
    // The menu text has to be set before it is split into tabs, and the split has to come before
    // the draw.
    b->splitTabs();
    // Counted from 1, so the second tab, "Two", is the selected one.
    b->menuHistory = 2;
    PixelGrid grid = draw(b, "theme_tabs");
    // The pane comes after the unselected first tab and directly before the selected one, so the
    // selected tab is drawn over the pane's top edge.
    ASSERT_EQ(Types(), (std::vector<uint32_t>{kTab, kPane, kTab, kTab}));
    const DrawnWidget &first = g_drawnWidgets[0], &pane = g_drawnWidgets[1], &second = g_drawnWidgets[2],
                      &third = g_drawnWidgets[3];
    EXPECT_EQ(first.state, 0x4000u | 0x208000u);
    // The selected tab carries 4, the same hilite bit as the box marks above.
    EXPECT_EQ(second.state, 4u | 0x2000u);
    EXPECT_EQ(third.state, 1u | 0x400000u);
    // Metric 4 is the start, metric 0 (-1) the overlap, metric 3 (2) the drop
    // of unselected tabs.
    EXPECT_EQ(first.rect.x, 2);
    // The overlap is subtracted from the previous tab's end, and subtracting -1 moves the next tab
    // one pixel to the right, leaving a gap of one.
    EXPECT_EQ(second.rect.x, first.rect.x + first.rect.width + 1);
    EXPECT_EQ(first.rect.y, 2);
    EXPECT_EQ(second.rect.y, 0);
    // The pane is told the selected tab's left edge and width, which is where its top border has
    // to stay open.
    EXPECT_EQ(pane.data0, second.rect.x);
    EXPECT_EQ(pane.data1, second.rect.width);
    // The selected tab starts at y 0, so its height is also the row where the pane begins.
    EXPECT_EQ(pane.rect.y, second.rect.height);
    // The button fills no pane of its own.
    EXPECT_EQ(grid.at(60, 50), DrawingThemePixel(kPane));
}

TEST_F(ButtonThemeTest, TheMacDefaultButtonPulsesOnTheEngineTimer) {
    DrawingThemeScope scope(true, {kPush});
    g_osVersionCode = 0x0A0F00;
    KvButton *b = push({10, 10, 80, 24});
    b->setDefault(true);
    draw(b, "theme_mac_default");
    ASSERT_EQ(Types(), std::vector<uint32_t>{kPush});
    // Masking with 0x88 looks at both bits at once: the result 8 needs bit 8 set and bit 0x80
    // clear.
    EXPECT_EQ(g_drawnWidgets[0].state & 0x88, 8u) << "the default bit, not the pressed-elsewhere bit";
    EXPECT_TRUE(b->pulsePending);
    EXPECT_EQ(timers(), std::vector<std::string>{"internal"});
    // A second draw while the pulse is pending schedules nothing more.
    draw(b, "theme_mac_default");
    EXPECT_EQ(timers(), std::vector<std::string>{"internal"});
    // Not due before 80 ms; then the pulse ends and the next draw asks again.
    TestClockNow() += 0.079;
    runDue();
    EXPECT_TRUE(b->pulsePending);
    TestClockNow() += 0.002;
    runDue();
    EXPECT_FALSE(b->pulsePending);
    // The timer does not renew itself. A new pulse needs another draw, so a button that is no
    // longer drawn stops by itself.
    EXPECT_TRUE(timers().empty());
    EXPECT_EQ(TestLog(), std::vector<std::string>{}) << "the script never sees it";
    draw(b, "theme_mac_default");
    EXPECT_EQ(timers(), std::vector<std::string>{"internal"});
}

TEST_F(ButtonThemeTest, OnlyAnEnabledUnpressedDefaultOnScreenUnderTheMacThemePulses) {
    // Each row departs in one condition from the default button that pulses in the test above, so
    // a failure names the condition that was ignored.
    struct Case {
        const char *name;
        bool mac, isDefault, disabled, pressed, printer;
    } cases[] = {
        {"windows theme", false, true, false, false, false}, {"not default", true, false, false, false, false},
        {"disabled", true, true, true, false, false},        {"pressed", true, true, false, true, false},
        {"printing", true, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawingThemeScope scope(c.mac, {kPush});
        KvButton *b = push({10, 10, 80, 24});
        b->setDefault(c.isDefault);
        b->changeFlags(c.disabled ? kKvObjectFlagDisabled : 0u, kKvObjectFlagDisabled);
        b->changeState(c.pressed ? kKvButtonStatePressed : 0u, kKvButtonStatePressed);
        // Made for every row but handed over in the printing one alone. In the others draw() uses
        // its own raster.
        PrinterContext printer(120, 60, true);
        draw(b, "theme_mac_no_pulse", c.printer ? &printer : nullptr);
        // The push widget is still drawn in each case. What is missing is just the pulse and its
        // timer.
        EXPECT_EQ(Types(), std::vector<uint32_t>{kPush});
        EXPECT_FALSE(b->pulsePending);
        EXPECT_TRUE(timers().empty());
    }
}

} // namespace
