// halvex-mac's window backgrounds: one cached pattern per slot of the mode
// table, a tile filled with the slot's theme brush; an unset background
// resolves to it under the Mac theme, a set one still wins.
#include <gtest/gtest.h>

#include "engine/objects/controls/theme.h"
#include "engine/objects/model/object_colours.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_image.h"
#include "platform/macos/engine/mac_window_patterns.h"
#include "platform/macos/standin/hitheme_standin.h"
#include "tests/support/window_event_support.h"

namespace {

// The tile's pixel at (x, y); 0 when it cannot be read.
uint32_t TilePixel(KvPattern *pattern, int32_t x, int32_t y) {
    // Stays null until the lock succeeds, and the same reference has to go back to the unlock
    // below.
    KvGImageRef image = nullptr;
    KvGAffineTransform transform;
    uint32_t pixel = 0;
    if (!KvPatternLockForTransform(pattern, KvGAffineTransformMakeIdentity(), image, transform))
        return 0;
    // A failed read falls through instead of returning, so the pattern is still unlocked. The 0
    // cannot pass for a real result, as each expected pixel has a full alpha of 0xFF.
    if (!KvGImageGetPixel(image, x, y, &pixel))
        pixel = 0;
    KvPatternUnlock(pattern, image);
    return pixel;
}

// Turns the success flag and out parameter into one pointer, null on failure, so that tests can
// compare patterns by identity.
KvPattern *PatternOf(uint32_t mode, bool active) {
    KvPattern *pattern = nullptr;
    return KvMacGetWindowBackgroundPattern(mode, active, pattern) ? pattern : nullptr;
}

// One row of the table: a mode and active flag, with the opaque ARGB pixel its tile should hold.
struct ModeCase {
    uint32_t mode;
    bool active;
    uint32_t pixel;
};

TEST(MacWindowPatterns, EachModeFillsItsTileWithItsBrush) {
    // Only some modes heed the active flag: mode 3 goes from C0 grey to E0 grey when inactive,
    // while mode 13 stays at C0. Modes 5 and 0 stand in for those without a row of their own.
    const ModeCase cases[] = {
        {1, true, 0xFFC0C0C0},  {2, false, 0xFFC0C0C0}, // top level, whatever the flag
        {3, true, 0xFFC0C0C0},  {3, false, 0xFFE0E0E0}, // modeless
        {4, true, 0xFFC0C0C0},  {4, false, 0xFFE0E0E0}, // palette
        {13, true, 0xFFC0C0C0}, {13, false, 0xFFC0C0C0},
        {5, true, 0xFFC0C0C0},  {0, false, 0xFFE0E0E0}, // any other mode
    };
    for (const ModeCase &row : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " active " << row.active);
        KvPattern *pattern = PatternOf(row.mode, row.active);
        ASSERT_NE(pattern, nullptr);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(KvPatternGetSize(pattern, width, height));
        EXPECT_EQ(width, 64u);
        EXPECT_EQ(height, 64u);
        // Opposite corners of the 64 by 64 tile are read, so a brush that filled only part of it
        // would be noticed.
        EXPECT_EQ(TilePixel(pattern, 0, 0), row.pixel);
        EXPECT_EQ(TilePixel(pattern, 63, 63), row.pixel);
    }
}

// Compares pointers, not pixels, since several slots share a grey and their tiles would look
// alike. Modes 5 and 9 meet in the fallback slot, and asking twice for mode 3 has to return the
// same object instead of building a new one.
TEST(MacWindowPatterns, ModesOfOneSlotShareTheCachedPattern) {
    EXPECT_EQ(PatternOf(1, true), PatternOf(2, true));
    EXPECT_EQ(PatternOf(1, true), PatternOf(1, false));
    EXPECT_EQ(PatternOf(13, true), PatternOf(13, false));
    EXPECT_EQ(PatternOf(5, true), PatternOf(9, true));
    EXPECT_EQ(PatternOf(3, true), PatternOf(3, true));
    // Same grey, other slots.
    EXPECT_NE(PatternOf(3, true), PatternOf(1, true));
    EXPECT_NE(PatternOf(3, true), PatternOf(4, true));
    EXPECT_NE(PatternOf(3, true), PatternOf(3, false));
}

TEST(MacWindowPatterns, ABrushTheThemeLacksLeavesTheFill) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // With a null data pointer the context owns its pixels, so they have to be read before it is
    // released. A row is 2 pixels of 4 bytes, hence 8.
    CGContextRef context = CGBitmapContextCreate(nullptr, 2, 2, 8, 8, space,
                                                 kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
    ASSERT_NE(context, nullptr);
    // Red is set first as a marker: if a refused brush changed the fill, the rectangle painted
    // below would come out in another colour.
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    EXPECT_EQ(HIThemeSetFill(3, nullptr, context, kHIThemeOrientationNormal), kHIThemeParamErr);
    EXPECT_EQ(HIThemeSetFill(15, nullptr, nullptr, kHIThemeOrientationNormal), kHIThemeParamErr);
    CGContextFillRect(context, CGRectMake(0, 0, 2, 2));
    // Little-endian 32-bit order with alpha first makes each pixel read as ARGB in one integer, so
    // opaque red is 0xFFFF0000.
    EXPECT_EQ(static_cast<uint32_t *>(CGBitmapContextGetData(context))[0], 0xFFFF0000u);
    CGContextRelease(context);
    CGColorSpaceRelease(space);
}

class MacWindowBackgroundTest : public EngineWindowTest {};

TEST_F(MacWindowBackgroundTest, AnUnsetBackgroundIsTheWindowsPatternUnderTheMacTheme) {
    ASSERT_TRUE(start("script \"Backgrounds\"\n"));
    KvStack *stack = mainStack();
    ASSERT_NE(stack, nullptr);
    ASSERT_NE(g_theme, nullptr);
    // The pattern fallback is tied to this theme, so the rest of the test means nothing under
    // another one.
    ASSERT_EQ(g_theme->getThemeId(), uint32_t(kKvThemeIdMac));
    KvObject *card = stack->getCurrentCard();
    ASSERT_NE(card, nullptr);
    KvColor color{};
    void *pattern = nullptr;
    // Starts at -1 so that the zeros expected below prove the call wrote the pattern's origin.
    int32_t x = -1, y = -1;
    // False means no plain colour was found; the answer then comes back through the pattern
    // pointer. Because patterns are cached, it can be compared directly with the one PatternOf
    // returns for the stack's mode.
    EXPECT_FALSE(card->getColorOrPattern(kKvColorSlotBackground, false, false, color, pattern, x, y, card, false));
    EXPECT_EQ(pattern, PatternOf(stack->getWindowMode(), true));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Other slots and a background set on the stack keep their colours.
    pattern = nullptr;
    EXPECT_TRUE(card->getColorOrPattern(kKvColorSlotForeground, false, false, color, pattern, x, y, card, false));
    EXPECT_EQ(pattern, nullptr);
    // The colour is set on the stack but asked of the card, so this also covers inheritance: the
    // owner's colour has to be found before the theme's pattern is tried.
    ASSERT_TRUE(stack->setColor(kKvColorSlotBackground, KvColor{0xFFFF, 0, 0}, nullptr));
    EXPECT_TRUE(card->getColorOrPattern(kKvColorSlotBackground, false, false, color, pattern, x, y, card, false));
    EXPECT_EQ(color.red, 0xFFFF);
    EXPECT_EQ(pattern, nullptr);
}

} // namespace
