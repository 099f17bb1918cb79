// The colours of control parts come from the system colours a theme sets.
#include <gtest/gtest.h>

#include "platform/windows/engine/win_control_colors.h"
#include "platform/windows/standin/win_user.h"

namespace {

// One row of the table. The type, flags and kind go to the call unchanged; the name only labels a
// failure.
struct ColorCase {
    const char *name;
    uint32_t type, flags, kind;
    // The system colour, or -1 for white.
    int system;
};

// Rows that share a type show what the flags and the kind decide: type 7 is white when plain and
// takes the highlight colour when highlighted. Highlighted backgrounds are not all alike either:
// type 11 takes COLOR_MENUHILIGHT where type 7 takes COLOR_HIGHLIGHT.
const ColorCase kCases[] = {
    {"a disabled button's text", 1, kKvWinControlColorDisabled, kKvWinControlColorText, COLOR_GRAYTEXT},
    {"a highlighted item's text", 9, kKvWinControlColorHighlighted, kKvWinControlColorText, COLOR_HIGHLIGHTTEXT},
    {"a button's text", 1, 0, kKvWinControlColorText, COLOR_BTNTEXT},
    {"a menu's text", 12, 0, kKvWinControlColorText, COLOR_MENUTEXT},
    {"a field's text", 5, 0, kKvWinControlColorText, COLOR_WINDOWTEXT},
    {"a highlighted menu item's background", 11, kKvWinControlColorHighlighted, kKvWinControlColorBackground,
     COLOR_MENUHILIGHT},
    {"a highlighted list line's background", 7, kKvWinControlColorHighlighted, kKvWinControlColorBackground,
     COLOR_HIGHLIGHT},
    {"a list's background", 7, 0, kKvWinControlColorBackground, -1},
    {"a popup menu's background", 13, 0, kKvWinControlColorBackground, -1},
    {"the menu bar's background", 10, 0, kKvWinControlColorBackground, COLOR_MENU},
    {"a button's background", 1, 0, kKvWinControlColorBackground, COLOR_BTNFACE},
    {"a highlight", 1, 0, kKvWinControlColorHighlight, COLOR_BTNHIGHLIGHT},
    {"a border's highlight", 1, 0, kKvWinControlColorBorderHighlight, COLOR_BTNHIGHLIGHT},
    {"a shadow", 1, 0, kKvWinControlColorShadow, COLOR_BTNSHADOW},
    {"a border's shadow", 1, 0, kKvWinControlColorBorderShadow, COLOR_BTNSHADOW},
};

class WinControlColorsTest : public ::testing::TestWithParam<ColorCase> {
protected:
    // The test overwrites the shared system colours, so they are put back for whatever runs next.
    void TearDown() override { KvStandinUserReset(); }
};

TEST_P(WinControlColorsTest, ThePartHasItsSystemColour) {
    const ColorCase &c = GetParam();
    // Every system colour distinct, so that the test tells which was read.
    for (int index = 0; index < 31; index++)
        KvStandinSettings().sysColors[index] = DWORD(0x010203 * (index + 1));
    KvColor color{};
    ASSERT_TRUE(KvPlatformGetControlColor(c.type, 0, c.flags, c.kind, color)) << c.name;
    // Index 17, the grey text, holds 0x010203 * 18 = 0x122436. The largest factor is 31 and 31 * 3
    // = 93, so no byte carries into its neighbour. A COLORREF keeps red in the low byte, here
    // 0x36.
    DWORD expected = c.system < 0 ? 0xFFFFFF : DWORD(0x010203 * (c.system + 1));
    // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 0x36 becomes
    // 0x3636, and 255 becomes 65535.
    EXPECT_EQ(color.red, uint16_t((expected & 0xFF) * 257)) << c.name;
    EXPECT_EQ(color.green, uint16_t(((expected >> 8) & 0xFF) * 257)) << c.name;
    EXPECT_EQ(color.blue, uint16_t(((expected >> 16) & 0xFF) * 257)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Parts, WinControlColorsTest, ::testing::ValuesIn(kCases));

TEST(WinControlColors, OtherKindsHaveNoColour) {
    // Filled beforehand, so that red still being 1 shows a refused call leaves the caller's colour
    // alone.
    KvColor color{1, 2, 3};
    for (uint32_t kind : {0u, 2u, 4u, 12u}) {
        EXPECT_FALSE(KvPlatformGetControlColor(1, 0, 0, kind, color)) << kind;
        EXPECT_EQ(color.red, 1);
    }
}

TEST(WinControlColors, TheDefaultButtonFaceIsTheThemesGrey) {
    KvStandinUserReset();
    KvColor color{};
    ASSERT_TRUE(KvPlatformGetControlColor(1, 0, 0, kKvWinControlColorBackground, color));
    EXPECT_EQ(color.red, 240 * 257);
    EXPECT_EQ(color.green, 240 * 257);
    EXPECT_EQ(color.blue, 240 * 257);
}

} // namespace
