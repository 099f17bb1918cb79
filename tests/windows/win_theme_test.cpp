// KvWinTheme's slots that need no drawing, over the stand-in's UxTheme:
// the class and the part and state of every widget type, scroll bar,
// slider and progress layouts (with a thumb filling its range and an empty
// range), hit tests, part sizes and content rectangles, the menu colours
// from the registry, the tooltip metrics by system version, and visual
// styles off.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine_globals.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_theme.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_registry.h"

namespace {

KvThemeDrawInfo Info(uint32_t type, uint32_t state = 0, uint32_t part = 0, uint32_t attributes = 0,
                     void *extra = nullptr) {
    KvThemeDrawInfo info = {};
    info.widgetType = type;
    info.state = state;
    info.part = part;
    info.attributes = attributes;
    info.extra = extra;
    return info;
}

// Gives "x,y widthxheight", so {1, 2, 3, 4} reads "1,2 3x4" and a failed check shows the whole
// rectangle at once.
std::string Text(const KvRectangle &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

class WinThemeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        theme.unload();
        KvStandinSetVisualStyles(true);
        KvStandinSetVersion(10, 0);
        g_proportionalThumbs = true;
    }
    KvWinTheme theme;
};

TEST(WinThemeTables, EveryWidgetTypeHasItsClass) {
    // A null name means the type has no class on that side: 6, 7 and 8 have one only when the
    // second argument of KvWinThemeClassOf is true.
    struct Case {
        std::vector<uint32_t> types;
        const char16_t *vista;
        const char16_t *before;
    } cases[] = {
        {{2, 3, 5, 56, 57, 58, 59}, u"Button", u"Button"},
        {{6, 7, 8}, u"Combobox", nullptr},
        {{9, 10}, u"Combobox", u"Combobox"},
        {{11, 12, 16, 17, 18}, u"Edit", u"Edit"},
        {{14, 15}, u"Tab", u"Tab"},
        {{19, 20, 21, 22, 23, 61}, u"Spin", u"Spin"},
        {{24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}, u"Scrollbar", u"Scrollbar"},
        {{35, 36}, u"Header", u"Header"},
        {{37, 38, 41, 42, 43}, u"Listview", u"Listview"},
        {{44, 45, 46, 47, 48}, u"Progress", u"Progress"},
        {{49, 50, 51, 52, 53}, u"Trackbar", u"Trackbar"},
        {{54}, u"Tooltip", u"Tooltip"},
        {{0, 1, 4, 13, 39, 40, 55, 60, 62}, nullptr, nullptr},
    };
    for (const Case &c : cases)
        for (uint32_t type : c.types) {
            // A class may have no name; an empty string stands for that, so both sides compare as
            // strings and a null pointer never reaches the constructor.
            auto name = [](KvWinThemeClass k) {
                return KvWinThemeClassName(k) != nullptr ? std::u16string(KvWinThemeClassName(k)) : u"";
            };
            EXPECT_EQ(name(KvWinThemeClassOf(type, true)), c.vista ? c.vista : u"") << type;
            EXPECT_EQ(name(KvWinThemeClassOf(type, false)), c.before ? c.before : u"") << type;
        }
    // Types 19 and 61 share the name "Spin", so the name check above cannot tell their classes
    // apart.
    EXPECT_NE(KvWinThemeClassOf(61, true), KvWinThemeClassOf(19, true)) << "short bars have a handle of their own";
}

TEST(WinThemeTables, EveryWidgetTypeHasItsPartAndState) {
    // Separate bits, so states combine with |, and the rows fix which bit wins. For type 2, H adds
    // 4: O | H is 2 + 4 = 6 and D | H is 4 + 4 = 8. P counts there only together with O: P alone
    // stays 1.
    enum : uint32_t { D = 1, P = 2, H = 4, DEF = 8, O = 0x10, F = 0x20, X = 0x40 };
    // Types 27 to 30 share part 1 and take four states each: O on 28 is 4 + 2 = 6, P | O on 29 is
    // 8 + 3 = 11, D on 30 is 12 + 4 = 16. X alone follows at 17 to 20, but O beats it: 29 with O |
    // X is 10. The active column goes in as the info's part; type 61 turns 11 into part 1 and 14
    // into part 4.
    struct Case {
        uint32_t type, state, active;
        int32_t part, want;
    } cases[] = {
        {2, 0, 0, 3, 1}, {2, D | H, 0, 3, 8}, {2, P | O, 0, 3, 3}, {2, O | H, 0, 3, 6}, {2, P, 0, 3, 1},
        {5, H, 0, 2, 5}, {5, D, 0, 2, 4},
        {3, D | F, 0, 1, 4}, {3, P | O | F, 0, 1, 3}, {3, F | O, 0, 1, 5}, {3, O, 0, 1, 2}, {3, DEF, 0, 1, 5},
        {3, 0, 0, 1, 1},
        {6, O, 0, 0, 0}, {9, 0, 0, 0, 0}, {19, 0, 0, 0, 0}, {24, D, 0, 0, 0}, {49, 0, 0, 0, 0},
        {7, D, 0, 6, 1}, {8, O, 0, 5, 2}, {10, P | O, 0, 1, 3},
        {11, D | X, 0, 1, 4}, {12, X | F, 0, 1, 6}, {16, P | O, 0, 1, 3}, {17, F | O, 0, 1, 5}, {18, O, 0, 1, 2},
        {18, 0, 0, 1, 1},
        {14, D, 0, 9, 1},
        {15, D | H, 0, 4, 4}, {15, H, 0, 5, 3}, {15, P | O, 0, 4, 3}, {15, F, 0, 4, 5}, {15, O, 0, 4, 2},
        {15, 0, 0, 4, 1},
        {20, X, 0, 1, 5}, {21, O | X, 0, 2, 2}, {22, P | O, 0, 4, 3}, {23, D, 0, 3, 4},
        {25, P | O, 0, 7, 3}, {26, O, 0, 4, 1}, {26, D, 0, 4, 4},
        {27, 0, 0, 1, 1}, {28, O, 0, 1, 6}, {29, P | O, 0, 1, 11}, {30, D, 0, 1, 16}, {27, X, 0, 1, 17},
        {30, X, 0, 1, 20}, {29, O | X, 0, 1, 10},
        {31, P, 0, 3, 3}, {32, O, 0, 2, 2}, {33, X, 0, 9, 5}, {34, D | P, 0, 8, 4},
        {36, D, 0, 4, 1}, {37, O, 0, 1, 1}, {41, 0, 0, 1, 1}, {54, D, 0, 1, 1},
        {44, D, 0, 1, 4}, {45, O, 0, 1, 1}, {46, D, 0, 2, 4}, {47, 0, 0, 3, 1}, {48, D, 0, 4, 4},
        {56, 0, 0, 4, 1}, {59, D, 0, 4, 4},
        {50, P | O, 0, 2, 3}, {51, P, 0, 1, 1}, {52, D, 0, 4, 5}, {53, P, 0, 8, 3}, {52, O, 0, 4, 2},
        {61, 0, 11, 1, 1}, {61, P | O, 14, 4, 3},
    };
    for (const Case &c : cases) {
        // Starts at -1 because some rows want part 0 and state 0, which must have been written by
        // the call.
        int32_t part = -1, state = -1;
        ASSERT_TRUE(KvWinThemeGetPartAndState(Info(c.type, c.state, c.active), part, state)) << c.type;
        EXPECT_EQ(part, c.part) << "type " << c.type << " state " << c.state;
        EXPECT_EQ(state, c.want) << "type " << c.type << " state " << c.state;
    }
    int32_t part = 0, state = 0;
    // Having a class is not enough: 35, 38, 42 and 43 have one in the class table, yet no part.
    for (uint32_t type : {0u, 1u, 4u, 13u, 35u, 38u, 42u, 43u, 55u, 60u, 62u})
        EXPECT_FALSE(KvWinThemeGetPartAndState(Info(type), part, state)) << type;
}

TEST_F(WinThemeTest, ScrollBarLayouts) {
    double values[6] = {0, 50, 100, 10, 10, 1};
    // The bar is 16 wide and 200 long, with a 16 long arrow at each end, which leaves a track of
    // 168 from 16 to 184. The pieces must tile it: 16 + 84 = 100, 100 + 17 = 117, 117 + 67 = 184.
    // A fixed thumb of 8 leaves 160 to move in, and 160 x 50 / (100 - 10) gives 88 whole pixels
    // before it. With no thumb, the decrement track takes all 168.
    struct Case {
        const char *name;
        uint32_t state;
        double start, value, end, thumb;
        bool proportional;
        std::string thumbRect, decrementTrack, incrementTrack;
    } cases[] = {
        {"proportional", 0, 0, 50, 100, 10, true, "0,100 16x17", "0,16 16x84", "0,117 16x67"},
        {"disabled", 1, 0, 50, 100, 10, true, "0,0 0x0", "0,16 16x168", "0,0 0x0"},
        {"empty range", 0, 5, 5, 5, 0, true, "0,0 0x0", "0,16 16x168", "0,0 0x0"},
        // Below the minimum, or not proportional: the theme's minimum length.
        {"fixed thumb", 0, 0, 50, 100, 10, false, "0,104 16x8", "0,16 16x88", "0,112 16x72"},
        // The thumb fills the range: it cannot move.
        {"thumb fills the range", 0, 0, 0, 100, 100, false, "0,16 16x8", "0,16 16x0", "0,24 16x160"},
        {"end below start", 0, 100, 50, 0, 10, false, "0,104 16x8", "0,16 16x88", "0,112 16x72"},
    };
    ASSERT_TRUE(theme.load());
    for (const Case &c : cases) {
        values[0] = c.start, values[1] = c.value, values[2] = c.end, values[3] = c.thumb;
        g_proportionalThumbs = c.proportional;
        // The info points at values rather than holding a copy, so the array must outlive the
        // calls.
        KvThemeDrawInfo info = Info(24, c.state, 0, 0, values);
        KvRectangle bar = {0, 0, 16, 200};
        KvRectangle rect = {};
        info.part = 6;
        // Cleared before each query, since getWidgetRect can leave its output alone and the
        // previous part's rectangle would then be read.
        rect = {};
        theme.getWidgetRect(info, 10, bar, rect);
        EXPECT_EQ(Text(rect), c.thumbRect) << c.name;
        info.part = 4;
        rect = {};
        theme.getWidgetRect(info, 10, bar, rect);
        EXPECT_EQ(Text(rect), c.decrementTrack) << c.name;
        info.part = 5;
        rect = {};
        theme.getWidgetRect(info, 10, bar, rect);
        EXPECT_EQ(Text(rect), c.incrementTrack) << c.name;
    }
    // Arrows at each end; horizontal when the attribute says so.
    KvThemeDrawInfo info = Info(24, 0, 3, 0x4000, values);
    // The arrow is a square of the bar's height at the far end: 10 + 200 - 16 = 194.
    KvRectangle rect = {};
    theme.getWidgetRect(info, 10, KvRectangle{10, 20, 200, 16}, rect);
    EXPECT_EQ(Text(rect), "194,20 16x16");
}

TEST_F(WinThemeTest, HitTestsBarsByPartAndOthersByRectangle) {
    double values[6] = {0, 50, 100, 10, 10, 1};
    ASSERT_TRUE(theme.load());
    KvThemeDrawInfo info = Info(24, 0, 0, 0, values);
    KvRectangle bar = {0, 0, 16, 200};
    // The rows sit on both sides of each border of the proportional layout above. A part owns its
    // first pixel but not the one after its last: 99 is still track, 100 is thumb, 117 is track
    // again, and 200 is outside the bar and gives 0.
    struct Case {
        int32_t y;
        uint32_t part;
    } cases[] = {{0, 2},   {15, 2},  {16, 4},  {99, 4},  {100, 6}, {116, 6},
                 {117, 5}, {183, 5}, {184, 3}, {199, 3}, {200, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(theme.hitTestWidget(info, 8, c.y, bar), c.part) << c.y;
    // A bar shorter than twice its width is two halves.
    KvRectangle stub = {0, 0, 16, 30};
    // 30 is less than 2 x 16, so the halves meet at 15, with no track or thumb between.
    EXPECT_EQ(theme.hitTestWidget(info, 8, 5, stub), 2u);
    EXPECT_EQ(theme.hitTestWidget(info, 8, 20, stub), 3u);
    KvRectangle box = {10, 10, 20, 20};
    EXPECT_EQ(theme.hitTestWidget(Info(3), 15, 15, box), 1u);
    // The box covers x from 10 to 29; its right edge, 10 + 20 = 30, is already outside.
    EXPECT_EQ(theme.hitTestWidget(Info(3), 30, 15, box), 0u);
}

TEST_F(WinThemeTest, SliderLayoutCentresTheThumb) {
    double values[6] = {0, 50, 100, 0, 10, 1};
    ASSERT_TRUE(theme.load());
    KvThemeDrawInfo info = Info(49, 0, 6, 0x4000, values);
    KvRectangle rect = {};
    theme.getWidgetRect(info, 10, KvRectangle{0, 0, 211, 24}, rect);
    // Thumb 11 long: centre 5 + floor(50 x 200 / 100).
    EXPECT_EQ(Text(rect), "100,0 11x24");
    values[2] = 0;
    // Filled with ones to show that an empty range writes an empty rectangle instead of leaving
    // the output alone.
    rect = {1, 1, 1, 1};
    theme.getWidgetRect(info, 10, KvRectangle{0, 0, 211, 24}, rect);
    EXPECT_EQ(Text(rect), "0,0 0x0");
}

TEST(WinThemeProgress, FillsTheFractionAndNothingForAnEmptyRange) {
    KvRectangle content = {1, 1, 100, 20};
    // The fraction is (value - start) / (end - start): 10, 15, 20 is a half, so 50 of 100 across.
    // A vertical bar fills from the bottom, 10 of 20 high, so its top is 1 + 20 - 10 = 11. When
    // start equals end there is nothing to divide by, and the fill is empty at the content's
    // corner, even with the value past the end.
    struct Case {
        double start, value, end;
        bool vertical;
        std::string fill;
    } cases[] = {
        {10, 15, 20, false, "1,1 50x20"},
        {10, 15, 20, true, "1,11 100x10"},
        {0, 33, 100, false, "1,1 33x20"},
        {7, 7, 7, false, "1,1 0x0"},
        {7, 9, 7, true, "1,1 0x0"},
    };
    for (const Case &c : cases) {
        double values[6] = {c.start, c.value, c.end, 0, 0, 0};
        EXPECT_EQ(Text(KvWinThemeProgressFill(content, values, c.vertical)), c.fill) << c.start << " " << c.end;
    }
}

TEST_F(WinThemeTest, PartSizesAndContentRectanglesComeFromTheTable) {
    ASSERT_TRUE(theme.load());
    // Sizes keep the given corner at 5,5. Content shrinks by the margins: 3 on each side turns
    // 100x50 into 94x44 at 8,8. The group box's top margin is larger: 4 left, right and below but
    // 8 above gives 92x38 at 9,13.
    struct Case {
        uint32_t type, which;
        std::string want;
    } cases[] = {
        {2, 7, "5,5 13x13"},   // check box, true size
        {3, 8, "5,5 75x23"},   // push button, draw size
        {3, 0, "5,5 6x6"},     // minimum
        {3, 9, "8,8 94x44"},   // content inside the margins
        {11, 9, "7,7 96x46"},
        {56, 9, "9,13 92x38"}, // group box
    };
    for (const Case &c : cases) {
        KvRectangle rect = {};
        theme.getWidgetRect(Info(c.type), c.which, KvRectangle{5, 5, 100, 50}, rect);
        EXPECT_EQ(Text(rect), c.want) << c.type << " which " << c.which;
    }
    // The combo box's layout: its button and its field.
    KvThemeDrawInfo combo = Info(9, 0, 7);
    KvRectangle rect = {};
    theme.getWidgetRect(combo, 10, KvRectangle{0, 0, 120, 22}, rect);
    // The button keeps 1 from the edges: 22 - 2 = 20 square, starting at 120 - 1 - 20 = 99.
    EXPECT_EQ(Text(rect), "99,1 20x20");
    combo.part = 8;
    theme.getWidgetRect(combo, 10, KvRectangle{0, 0, 120, 22}, rect);
    EXPECT_EQ(Text(rect), "0,0 120x22");
    KvThemeDrawInfo field = Info(11, 0, 8);
    theme.getWidgetRect(field, 9, KvRectangle{0, 0, 120, 22}, rect);
    // The text field ends where the button begins: 1 + 98 = 99.
    EXPECT_EQ(Text(rect), "1,1 98x20");
    // A type without a part leaves the output as it was.
    rect = {1, 2, 3, 4};
    theme.getWidgetRect(Info(35), 7, KvRectangle{0, 0, 10, 10}, rect);
    EXPECT_EQ(Text(rect), "1,2 3x4");
}

TEST_F(WinThemeTest, MenuColoursFromTheRegistryElseTheDefaults) {
    HKEY colors = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Colors", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &colors, nullptr),
              ERROR_SUCCESS);
    const std::u16string text = u"10 20 30";
    // The size is in bytes and includes the terminator: (8 + 1) x 2 = 18.
    ASSERT_EQ(RegSetValueExW(colors, u"MenuText", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             DWORD((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    // The result is not checked, because the value may not exist; either way it is absent
    // afterwards and a default has to serve.
    RegDeleteValueW(colors, u"MenuHilight");
    ASSERT_TRUE(theme.load());
    const char *want[] = {"10,20,30", "255,0,0", "255,255,0", "155,155,155"};
    for (uint32_t index = 0; index < 4; index++) {
        KvStringRef color = nullptr;
        ASSERT_TRUE(theme.getWidgetColor(Info(60), index, color)) << index;
        char *bytes = nullptr;
        ASSERT_TRUE(KvStringConvertToCString(color, bytes));
        EXPECT_STREQ(bytes, want[index]) << index;
        KvMemoryDeallocate(bytes);
        // The caller owns both results: the converted bytes are freed and the colour's reference
        // is released on each pass.
        KvValueRelease(color);
    }
    KvStringRef none = nullptr;
    // Only indexes 0 to 3 of type 60 are answered here; index 4 and another type are refused.
    EXPECT_FALSE(theme.getWidgetColor(Info(60), 4, none));
    EXPECT_FALSE(theme.getWidgetColor(Info(3), 0, none));
    RegDeleteValueW(colors, u"MenuText");
    RegCloseKey(colors);
}

TEST_F(WinThemeTest, IdentityMetricsAndTheTooltipBySystemVersion) {
    ASSERT_TRUE(theme.load());
    EXPECT_EQ(theme.getThemeId(), 6u);
    EXPECT_EQ(theme.getLookAndFeel(), uint32_t(kKvLookWindows95));
    struct Metric {
        uint32_t number;
        int32_t value;
    } metrics[] = {{0, -1}, {1, 12}, {2, 11}, {3, 2}, {4, 2}, {5, -1}, {6, 0}, {12, 20}, {13, 0}};
    for (const Metric &m : metrics)
        EXPECT_EQ(theme.getMetric(m.number), m.value) << m.number;
    EXPECT_TRUE(theme.getThemeFlag(0));
    EXPECT_FALSE(theme.getThemeFlag(1));
    EXPECT_EQ(theme.getDrawInfoSize(), sizeof(KvWinThemeDrawRecord));
    EXPECT_EQ(theme.getTooltipPadding(), 3);
    EXPECT_TRUE(theme.isWidgetSupported(8));
    theme.unload();
    struct Version {
        DWORD major, minor;
        int32_t padding;
        bool comboParts;
    } versions[] = {{6, 0, 3, true}, {5, 1, 2, false}, {4, 0, 0, false}};
    // The version is set before load and the theme unloaded after each pass, so each answer comes
    // from a fresh load. Below 6, type 8 loses support, as its missing class in the table
    // suggests, while type 9 keeps it.
    for (const Version &v : versions) {
        KvStandinSetVersion(v.major, v.minor);
        ASSERT_TRUE(theme.load());
        EXPECT_EQ(theme.getTooltipPadding(), v.padding) << v.major;
        EXPECT_EQ(theme.isWidgetSupported(8), v.comboParts) << v.major;
        EXPECT_TRUE(theme.isWidgetSupported(9)) << v.major;
        theme.unload();
    }
}

TEST_F(WinThemeTest, VisualStylesOffDoNotLoad) {
    KvStandinSetVisualStyles(false);
    EXPECT_FALSE(theme.load());
    EXPECT_FALSE(theme.isWidgetSupported(3));
    KvRectangle rect = {1, 2, 3, 4};
    theme.getWidgetRect(Info(3), 7, KvRectangle{0, 0, 10, 10}, rect);
    EXPECT_EQ(Text(rect), "1,2 3x4");
    // Unloading after a failed load must leave the object able to load once styles are back on.
    theme.unload();
    KvStandinSetVisualStyles(true);
    EXPECT_TRUE(theme.load());
    EXPECT_TRUE(theme.isWidgetSupported(3));
}

TEST(WinThemeLifecycle, InstalledWhenVisualStylesAreOnElseTheLookIsStillWindows95) {
    g_themeFactory = [] { return static_cast<KvTheme *>(new KvWinTheme()); };
    for (bool styles : {true, false}) {
        KvStandinSetVisualStyles(styles);
        // Cleared on each pass, so the look checked below is not one left by the pass before.
        g_lookAndFeel = 0;
        KvThemeInstallPlatform();
        EXPECT_EQ(g_theme != nullptr, styles);
        EXPECT_EQ(g_lookAndFeel, uint32_t(kKvLookWindows95));
        EXPECT_EQ(KvThemeEffectiveLook(), uint32_t(kKvLookWindows95));
        if (g_theme != nullptr)
            EXPECT_EQ(g_theme->getThemeId(), uint32_t(kKvThemeIdWindows));
        KvThemeUninstall();
    }
    // No fixture cleans up here, so the styles and the factory are put back by hand.
    KvStandinSetVisualStyles(true);
    g_themeFactory = nullptr;
}

} // namespace
