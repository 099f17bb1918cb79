// KvWinTheme's drawing over the stand-in's UxTheme: the records drawWidget
// hands the drawing context (combo boxes by system version, scroll bars,
// progress fills, edit frames), and the item renderer's pixels: a picture
// per state, transparent around the part, the context's clip honoured,
// device resolution under a scaled context; group boxes leaving out their
// label; menus and the tooltip. One PNG per class is written beside the
// test for looking at.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/engine/win_theme.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// Clears the whole structure first, so fields not named here are zero. extra is kept as a pointer:
// the values behind it must live until the widget has been drawn.
KvThemeDrawInfo Info(uint32_t type, uint32_t state = 0, uint32_t attributes = 0, void *extra = nullptr) {
    KvThemeDrawInfo info = {};
    info.widgetType = type;
    info.state = state;
    info.attributes = attributes;
    info.extra = extra;
    return info;
}

// Writes a rectangle as "x,y WxH", for example "93,10 15x22", so that one comparison covers four
// numbers and a failure prints them.
std::string Text(const KvRectangle &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Keeps a copy of each record, then draws it.
class RecordingContext : public KvGraphicsContext {
  public:
    // Draws straight into the caller's pixels at four bytes each, with no padding between rows;
    // the buffer must outlive the context.
    RecordingContext(uint32_t width, uint32_t height, uint32_t *pixels)
        : KvGraphicsContext(width, height, width * 4, pixels, true) {}
    // The record is copied by value because the pointer is good only for the call. Passing it on
    // to the base class means that one drawing serves both record and pixel checks.
    bool drawTheme(int32_t kind, const void *record) override {
        kinds.push_back(kind);
        records.push_back(*static_cast<const KvWinThemeDrawRecord *>(record));
        return KvGraphicsContext::drawTheme(kind, record);
    }
    // Filled together, so index k in both vectors belongs to the same drawTheme call.
    std::vector<int32_t> kinds;
    std::vector<KvWinThemeDrawRecord> records;
};

class WinThemeDrawTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        // The version has to be set before load(), which adapts the theme to it. Tests that change
        // it go through unload, set and load again.
        KvStandinSetVersion(10, 0);
        // The scroll bar test expects a thumb length that follows the values, so this global must
        // be on.
        g_proportionalThumbs = true;
        KvThemeItemRendererInstall(&kKvWinThemeItemRenderer);
        m_theme = new KvWinTheme();
        ASSERT_TRUE(m_theme->load());
        g_theme = m_theme;
        // All zero is fully transparent, so a pixel that is still 0 later was not painted.
        m_pixels.assign(kWidth * kHeight, 0);
    }
    void TearDown() override {
        // The global is cleared before the object is deleted, so nothing can reach a dead theme
        // through it.
        g_theme = nullptr;
        m_theme->unload();
        delete m_theme;
        KvThemeItemRendererInstall(nullptr);
        // Tests that switched to 5.1 end with the theme loaded under it; this restores 10.0 for
        // whatever runs next.
        KvStandinSetVersion(10, 0);
    }
    uint32_t pixel(int x, int y) const { return m_pixels[size_t(y) * kWidth + size_t(x)]; }
    // The parts of the records drawn for the widget, in order.
    std::vector<int32_t> parts(const KvThemeDrawInfo &info, const KvRectangle &rect,
                               std::vector<KvWinThemeDrawRecord> *r_records = nullptr) {
        // A new context for each call, so the records belong to this one widget. The pixels are
        // the fixture's and keep what earlier calls painted.
        RecordingContext context(kWidth, kHeight, m_pixels.data());
        EXPECT_TRUE(m_theme->drawWidget(&context, info, rect));
        std::vector<int32_t> drawn;
        for (size_t k = 0; k < context.records.size(); k++) {
            // Widget parts arrive as kind 9; the menu records further down carry kind 10.
            EXPECT_EQ(context.kinds[k], 9);
            drawn.push_back(context.records[k].part);
        }
        // The records have to be copied out, as the context that holds them ends with this
        // function.
        if (r_records != nullptr)
            *r_records = context.records;
        return drawn;
    }

    static constexpr uint32_t kWidth = 240, kHeight = 220;
    KvWinTheme *m_theme = nullptr;
    std::vector<uint32_t> m_pixels;
};

TEST_F(WinThemeDrawTest, ComboBoxesAreTwoRecordsEitherWay) {
    std::vector<KvWinThemeDrawRecord> records;
    EXPECT_EQ(parts(Info(6), KvRectangle{10, 10, 100, 22}, &records), (std::vector<int32_t>{5, 6}));
    // The box spans 10 to 110, so its button starts at 110 - 17 = 93 and ends at 108, two pixels
    // short of the edge.
    EXPECT_EQ(Text(records[1].rect), "93,10 15x22") << "17 pixels in from the right, 15 wide";
    // The same theme object is reused, so it is unloaded before the version changes and loaded
    // again to pick up the 5.1 behaviour.
    m_theme->unload();
    KvStandinSetVersion(5, 1);
    ASSERT_TRUE(m_theme->load());
    EXPECT_FALSE(m_theme->isWidgetSupported(6));
    EXPECT_EQ(parts(Info(9), KvRectangle{10, 10, 100, 22}, &records), (std::vector<int32_t>{1, 1}));
    // One pixel inside the 100x22 box on three sides: 89 + 20 = 109 against the right edge at 110,
    // and rows 11 to 30 within 10 to 31.
    EXPECT_EQ(Text(records[0].rect), "89,11 20x20") << "the drop-down button";
    EXPECT_EQ(records[1].exclude, 1) << "the edit field paints its frame only";
}

TEST_F(WinThemeDrawTest, ScrollBarsProgressBarsAndSlidersInPieces) {
    double values[6] = {0, 50, 100, 10, 0, 0};
    std::vector<KvWinThemeDrawRecord> records;
    EXPECT_EQ(parts(Info(24, 0, 0, values), KvRectangle{0, 0, 16, 200}, &records),
              (std::vector<int32_t>{1, 7, 3, 9, 7, 1}));
    // The track is 200 less two 16-pixel arrows, 168. Half of it is 84, so the thumb starts at 16
    // + 84 = 100, and a tenth of it, 16.8, gives the length 17.
    EXPECT_EQ(Text(records[2].rect), "0,100 16x17") << "offset 84 past the arrow, proportional length";
    EXPECT_EQ(parts(Info(24, 1, 0, values), KvRectangle{0, 0, 16, 200}, &records), (std::vector<int32_t>{1, 7, 1}))
        << "disabled: no thumb, one track";
    // The single track fills everything between the arrows, from 16 for 200 - 32 = 168 pixels.
    EXPECT_EQ(Text(records[1].rect), "0,16 16x168");
    // Two 16-pixel arrows need 32 pixels, more than the 30 there are, so there is no room for a
    // track.
    EXPECT_EQ(parts(Info(24, 0, 0, values), KvRectangle{0, 0, 16, 30}), (std::vector<int32_t>{1, 2}))
        << "a short bar is two spin halves";
    double progress[6] = {10, 15, 20, 0, 0, 0};
    EXPECT_EQ(parts(Info(44, 0, 0x4000, progress), KvRectangle{0, 0, 102, 20}, &records),
              (std::vector<int32_t>{1, 3}));
    // 15 lies halfway between 10 and 20. The content is 102 less a one-pixel frame on each side,
    // 100 wide, so the fill is 50; its height is 20 less 2.
    EXPECT_EQ(Text(records[1].rect), "1,1 50x18") << "half of the content";
    // Start and end are equal, so there is no range to take a fraction of; the frame is drawn
    // without a fill.
    double empty[6] = {10, 10, 10, 0, 0, 0};
    EXPECT_EQ(parts(Info(44, 0, 0x4000, empty), KvRectangle{0, 0, 102, 20}), (std::vector<int32_t>{1}));
    EXPECT_EQ(parts(Info(49, 0, 0x4000, progress), KvRectangle{0, 0, 120, 24}), (std::vector<int32_t>{1, 4}));
    EXPECT_FALSE(m_theme->drawWidget(nullptr, Info(24), KvRectangle{0, 0, 16, 200}));
    RecordingContext context(kWidth, kHeight, m_pixels.data());
    // Info leaves extra null by default, and a scroll bar can't be laid out without its values, so
    // the call is refused.
    EXPECT_FALSE(m_theme->drawWidget(&context, Info(24), KvRectangle{0, 0, 16, 200})) << "no scroll values";
    EXPECT_FALSE(m_theme->drawWidget(&context, Info(99), KvRectangle{0, 0, 16, 16})) << "no part";
}

TEST_F(WinThemeDrawTest, PartsPaintPerStateInsideTheClip) {
    {
        // The context lives in a block of its own, so it is gone and its drawing finished before
        // the pixels are read.
        KvGraphicsContext context(kWidth, kHeight, kWidth * 4, m_pixels.data(), true);
        ASSERT_TRUE(m_theme->drawWidget(&context, Info(3), KvRectangle{10, 10, 60, 24}));
        ASSERT_TRUE(m_theme->drawWidget(&context, Info(3, 0x02 | 0x10), KvRectangle{80, 10, 60, 24}));
        // The clip is half as wide as the button: columns 10 to 39 are painted and 40 to 69 are
        // cut, which is why 30 has the face colour below and 50 stays empty.
        context.setClip(KvRectangle{10, 50, 30, 24});
        ASSERT_TRUE(m_theme->drawWidget(&context, Info(3), KvRectangle{10, 50, 60, 24}));
    }
    EXPECT_EQ(pixel(10, 10), 0xFFADADADu) << "border";
    EXPECT_EQ(pixel(30, 20), 0xFFE1E1E1u) << "face";
    EXPECT_EQ(pixel(100, 20), 0xFFCCE4F7u) << "pressed";
    EXPECT_EQ(pixel(5, 5), 0u) << "nothing around the part";
    EXPECT_EQ(pixel(30, 60), 0xFFE1E1E1u);
    EXPECT_EQ(pixel(50, 60), 0u) << "outside the clip";
}

TEST_F(WinThemeDrawTest, AScaledContextGetsDevicePixels) {
    {
        KvGraphicsContext context(kWidth, kHeight, kWidth * 4, m_pixels.data(), true);
        // Doubling puts the 30x12 part at 5,5 onto device columns 10 to 69 and rows 10 to 33. So
        // 69,33 is its last pixel and 70,34 lies just outside.
        KvGContextScaleCTM(context.getGContext(), 2, 2);
        ASSERT_TRUE(m_theme->drawWidget(&context, Info(3), KvRectangle{5, 5, 30, 12}));
    }
    EXPECT_EQ(pixel(10, 10), 0xFFADADADu);
    // Had a small picture been stretched, the border would be two pixels thick and this pixel
    // would still have the border colour.
    EXPECT_EQ(pixel(11, 11), 0xFFE1E1E1u) << "a one-pixel border at device resolution";
    EXPECT_EQ(pixel(69, 33), 0xFFADADADu);
    EXPECT_EQ(pixel(70, 34), 0u);
}

TEST_F(WinThemeDrawTest, AGroupBoxLeavesOutItsLabel) {
    KvThemeDrawInfo info = Info(56);
    std::vector<KvWinThemeDrawRecord> records;
    EXPECT_EQ(parts(info, KvRectangle{10, 10, 100, 60}, &records), (std::vector<int32_t>{4}));
    EXPECT_EQ(records[0].exclude, 0) << "no label, nothing left out";
    // The box without a label has just painted its whole top edge, including the pixel that must
    // be empty below, so the buffer is cleared first.
    m_pixels.assign(kWidth * kHeight, 0);
    for (uint32_t type : {56u, 59u}) {
        info = Info(type);
        // The label covers columns 18 to 57 and rows 7 to 20, which takes in the box's top edge at
        // row 14. The pixels checked below lie left of it at 12, inside at 30 and right of it at
        // 70.
        KvThemeDrawInfoSetLabelBox(info, KvRectangle{18, 7, 40, 14});
        EXPECT_EQ(parts(info, KvRectangle{10, 14, 100, 60}, &records), (std::vector<int32_t>{4}));
        EXPECT_EQ(records[0].exclude, 1);
        EXPECT_EQ(Text(records[0].excluded), "18,7 40x14");
    }
    EXPECT_NE(pixel(12, 14), 0u) << "the top edge left of the label";
    EXPECT_EQ(pixel(30, 14), 0u) << "none behind the label";
    EXPECT_NE(pixel(70, 14), 0u) << "the top edge right of it";
}

// Menu records, as (kind, part, state, rect).
std::vector<std::string> MenuRecords(const RecordingContext &context) {
    // A record reads like "10:14/2 0,0 120x20": kind 10, part 14, state 2 and its rectangle.
    // Comparing the lists checks the drawing order as well.
    std::vector<std::string> drawn;
    for (size_t k = 0; k < context.records.size(); k++) {
        const KvWinThemeDrawRecord &r = context.records[k];
        drawn.push_back(std::to_string(context.kinds[k]) + ":" + std::to_string(r.part) + "/" +
                        std::to_string(r.state) + " " + Text(r.rect));
    }
    return drawn;
}

TEST_F(WinThemeDrawTest, MenusPaintThroughTheMenuClass) {
    KvRectangle rect = {0, 0, 120, 20};
    {
        RecordingContext context(kWidth, kHeight, m_pixels.data());
        EXPECT_TRUE(m_theme->drawMenuBackground(&context, KvRectangle{0, 0, 120, 80}, true));
        EXPECT_TRUE(m_theme->drawMenuBarBackground(&context, rect, true));
        EXPECT_TRUE(m_theme->drawMenuBarBackground(&context, rect, false));
        // The second record is inset by 3 on every side, 120 - 6 by 80 - 6, and the third is a
        // 28-pixel strip down its left. For the menu bar, the flag chooses between states 1 and 2.
        EXPECT_EQ(MenuRecords(context), (std::vector<std::string>{"10:10/1 0,0 120x80", "10:9/1 3,3 114x74",
                                                                  "10:13/1 3,3 28x74", "10:7/1 0,0 120x20",
                                                                  "10:7/2 0,0 120x20"}));
    }
    const struct {
        const char *what;
        uint32_t style;
        uint8_t menuMode;
        uint8_t itemKind;
        bool armed, disabled, hilited, inside;
        // The same button is drawn as a menu entry and as a menu bar item. Check marks, the
        // cascade arrow and the separator change the entry only, while the mouse being inside
        // changes the bar item only.
        std::vector<std::string> item, barItem;
    } cases[] = {
        {"an entry", 0, 0, 1, false, false, false, false, {"10:14/1 0,0 120x20"}, {"10:8/1 0,0 120x20"}},
        {"armed", 0, 0, 1, true, false, false, false, {"10:14/2 0,0 120x20"}, {"10:8/3 0,0 120x20"}},
        {"under the mouse", 0, 0, 1, false, false, false, true, {"10:14/1 0,0 120x20"}, {"10:8/2 0,0 120x20"}},
        {"disabled", 0, 0, 1, false, true, false, false, {"10:14/3 0,0 120x20"}, {"10:8/4 0,0 120x20"}},
        {"disabled and armed", 0, 0, 1, true, true, false, false, {"10:14/4 0,0 120x20"}, {"10:8/6 0,0 120x20"}},
        {"a separator", 0, 0, 2, false, false, false, false, {"10:15/1 0,0 120x20"}, {"10:8/1 0,0 120x20"}},
        {"a marked check box",
         kKvButtonStyleCheckbox,
         0,
         1,
         false,
         false,
         true,
         false,
         {"10:14/1 0,0 120x20", "10:12/2 0,0 22x20", "10:11/1 0,0 22x20"},
         {"10:8/1 0,0 120x20"}},
        {"a disabled marked radio button",
         kKvButtonStyleRadio,
         0,
         1,
         false,
         true,
         true,
         false,
         {"10:14/3 0,0 120x20", "10:12/1 0,0 22x20", "10:11/4 0,0 22x20"},
         {"10:8/4 0,0 120x20"}},
        {"a cascade",
         kKvButtonStyleMenu,
         kKvButtonMenuModeCascade,
         1,
         false,
         false,
         false,
         false,
         {"10:14/1 0,0 120x20", "10:16/1 103,0 17x20"},
         {"10:8/1 0,0 120x20"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new button for each case, so that no flag or state carries over from the one before.
        KvButton button;
        // Only the style bits are replaced; the button's other default flags stay, and disabled is
        // added on top.
        button.setRawFlags((button.getFlags() & ~kKvButtonFlagStyleMask) | c.style |
                           (c.disabled ? kKvObjectFlagDisabled : 0u));
        button.menuMode = c.menuMode;
        button.itemKind = c.itemKind;
        button.mouseInside = c.inside ? 1 : 0;
        // Both bits are named in the second argument even when the first sets neither, so a case
        // states the armed and hilited bits completely.
        button.setState((c.armed ? kKvButtonStateArmed : 0u) | (c.hilited ? kKvButtonStateHilited : 0u),
                        kKvButtonStateArmed | kKvButtonStateHilited);
        RecordingContext item(kWidth, kHeight, m_pixels.data());
        EXPECT_TRUE(m_theme->drawMenuItem(&item, rect, &button));
        EXPECT_EQ(MenuRecords(item), c.item);
        // A second context keeps the bar item's records out of the entry's list.
        RecordingContext bar(kWidth, kHeight, m_pixels.data());
        EXPECT_TRUE(m_theme->drawMenuBarItem(&bar, rect, &button));
        EXPECT_EQ(MenuRecords(bar), c.barItem);
    }
    m_theme->unload();
    KvStandinSetVersion(5, 1);
    ASSERT_TRUE(m_theme->load());
    RecordingContext context(kWidth, kHeight, m_pixels.data());
    KvButton button;
    EXPECT_FALSE(m_theme->drawMenuBackground(&context, rect, false)) << "no Menu class before 6.0";
    EXPECT_FALSE(m_theme->drawMenuBarBackground(&context, rect, true));
    EXPECT_FALSE(m_theme->drawMenuItem(&context, rect, &button));
    // Refusing is not enough: a call that returned false after drawing some of its parts would
    // leave records here.
    EXPECT_TRUE(context.records.empty());
}

// A window class needs a procedure; this one leaves every message to the default handling.
LRESULT Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WinThemeDrawTest, TheTooltipDrawsItsPartAndShapesItsWindow) {
    {
        RecordingContext context(kWidth, kHeight, m_pixels.data());
        EXPECT_TRUE(m_theme->drawTooltipBackground(&context, KvRectangle{0, 0, 80, 20}));
        // Fatal on purpose, since the next lines index the first record.
        ASSERT_EQ(context.records.size(), 1u);
        EXPECT_STREQ(KvStandinThemeClassOf(context.records[0].theme), "Tooltip");
        EXPECT_EQ(context.records[0].part, 1);
    }
    EXPECT_EQ(pixel(0, 0), 0xFF767676u) << "its border";
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFE1u) << "its face";
    WNDCLASSW windowClass = {0, Plain, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"TipTest"};
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"TipTest", u"", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(m_theme->shapeTooltipWindow(KvWindowId(window), KvRectangle{0, 0, 80, 20}));
    // The region belongs to the window once it is set, so the test only looks at it and does not
    // delete it.
    HRGN shape = KvStandinSurfaceOf(window)->shape;
    ASSERT_NE(shape, nullptr);
    // Just the corner pixel is cut, as 1,0 beside it is inside. Columns run from 0 to 79, so 80 is
    // already outside the window.
    EXPECT_FALSE(PtInRegion(shape, 0, 0)) << "a corner cut";
    EXPECT_FALSE(PtInRegion(shape, 79, 19));
    EXPECT_TRUE(PtInRegion(shape, 1, 0));
    EXPECT_TRUE(PtInRegion(shape, 40, 10));
    EXPECT_FALSE(PtInRegion(shape, 80, 10)) << "the window's width";
    DestroyWindow(window);
    m_theme->unload();
    KvStandinSetVersion(5, 1);
    ASSERT_TRUE(m_theme->load());
    RecordingContext context(kWidth, kHeight, m_pixels.data());
    EXPECT_FALSE(m_theme->drawTooltipBackground(&context, KvRectangle{0, 0, 80, 20}));
    EXPECT_FALSE(m_theme->shapeTooltipWindow(KvWindowId(window), KvRectangle{0, 0, 80, 20}));
}

// Every part of each class in states 1 to 8 (rows of parts, columns of
// states), written as theme_<class>.png beside the test.
TEST_F(WinThemeDrawTest, EachClassDrawnForLooking) {
    const struct {
        const char16_t *name;
        std::vector<int> parts;
    } classes[] = {
        {u"Button", {1, 2, 3, 4}},        {u"Edit", {1}},         {u"Tooltip", {1}},
        {u"Progress", {1, 2, 3, 4}},      {u"Scrollbar", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {u"Spin", {1, 2, 3, 4}},          {u"Tab", {1, 4, 5, 9}}, {u"Listview", {1}},
        {u"Combobox", {1, 5, 6}},         {u"Header", {1, 4}},    {u"Trackbar", {1, 2, 4, 8}},
        {u"Menu", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto &c : classes) {
        HTHEME theme = OpenThemeData(nullptr, c.name);
        ASSERT_NE(theme, nullptr);
        // Opaque white, so transparent areas of a part show as paper in the picture.
        m_pixels.assign(kWidth * kHeight, 0xFFFFFFFF);
        {
            KvGraphicsContext context(kWidth, kHeight, kWidth * 4, m_pixels.data(), true);
            for (size_t row = 0; row < c.parts.size(); row++)
                for (int state = 1; state <= 8; state++) {
                    KvWinThemeDrawRecord record = {theme, c.parts[row], state, {}, {}, 0, {}};
                    // Cells are 25x17 with 4 pixels between them. Eight states end at 4 + 7 * 29 +
                    // 25 = 232 of 240 columns, and the longest list, Menu's ten parts, at 4 + 9 *
                    // 21 + 17 = 210 of 220 rows; an eleventh part would not fit.
                    record.rect = KvRectangle{int16_t(4 + (state - 1) * 29), int16_t(4 + row * 21), 25, 17};
                    // Clipping to the cell keeps a part from painting over its neighbours.
                    record.clip = record.rect;
                    EXPECT_TRUE(context.drawTheme(9, &record));
                }
        }
        std::string name = "theme_" + KvStandinUtf8FromWide(c.name) + ".png";
        // Cairo wraps the fixture's buffer without copying it, so the surface is destroyed before
        // the next class refills the pixels.
        cairo_surface_t *surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char *>(m_pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        // The name has no folder, so the picture lands in the directory the test runs in.
        EXPECT_EQ(cairo_surface_write_to_png(surface, name.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }
}

} // namespace
