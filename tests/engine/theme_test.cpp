// The theme's life: what engine open does with each outcome of the
// platform's factory, the one unload and delete at close, and the base
// theme's negative answers.
#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/theme.h"
#include "tests/support/test_theme.h"

namespace {

// Each case goes through a full install and close. The global look starts at Motif, a value no
// case offers, so the third case can show that a failed Macintosh theme changed nothing: the look
// offered is Macintosh and the look found afterwards is still Motif.
TEST(Theme, EngineOpenKeepsALoadedThemeAndDropsAFailedOne) {
    struct Case {
        const char *name;
        bool loads;
        uint32_t look;
        bool installed;
        uint32_t lookAfter;
    } cases[] = {
        {"a theme that loads sets its look", true, kKvLookWindows95, true, kKvLookWindows95},
        {"a failed Windows theme still sets Windows 95", false, kKvLookWindows95, false, kKvLookWindows95},
        {"another failed theme leaves the look", false, kKvLookMacintosh, false, kKvLookMotif},
    };
    for (const Case &c : cases) {
        TestThemeScope scope;
        g_lookAndFeel = kKvLookMotif;
        g_testThemeSwitches.loads = c.loads;
        g_testThemeSwitches.look = c.look;
        KvThemeInstallPlatform();
        EXPECT_EQ(g_theme != nullptr, c.installed) << c.name;
        EXPECT_EQ(g_lookAndFeel, c.lookAfter) << c.name;
        EXPECT_EQ(g_testThemeCounts.made, 1) << c.name;
        // A theme whose load fails is deleted during the install itself, so its count is already 1
        // here, while an installed theme stays at 0 until the close.
        EXPECT_EQ(g_testThemeCounts.deleted, c.installed ? 0 : 1) << c.name;
        // With a theme installed, the getter answers the Appearance Manager look although
        // g_lookAndFeel holds Windows 95. Without one it answers the global as it stands.
        EXPECT_EQ(KvEngineGetLookAndFeel(), c.installed ? uint32_t(kKvLookAppearanceManager) : c.lookAfter) << c.name;
        // Close: one unload and one delete of an installed theme.
        KvThemeUninstall();
        EXPECT_EQ(g_testThemeCounts.unloaded, c.installed ? 1 : 0) << c.name;
        EXPECT_EQ(g_testThemeCounts.deleted, 1) << c.name;
        // A second close must change nothing, whether the theme went at the first close or back at
        // the failed install.
        KvThemeUninstall();
        EXPECT_EQ(g_testThemeCounts.deleted, 1) << c.name;
    }
    // The look is a global that outlives this test, so it is left at Motif and not at the last
    // case's result.
    g_lookAndFeel = kKvLookMotif;
}

TEST(Theme, TheBaseAnswersEveryQueryNegatively) {
    KvTheme base;
    KvThemeDrawInfo info = {};
    KvRectangle rect = {0, 0, 10, 10};
    // The output rectangle is filled beforehand, so finding x still 1 after getWidgetRect shows
    // that the base leaves the caller's value alone and does not zero it.
    KvRectangle out = {1, 2, 3, 4};
    KvStringRef text = nullptr;
    EXPECT_FALSE(base.load());
    EXPECT_EQ(base.getThemeId(), 0u);
    EXPECT_EQ(base.getLookAndFeel(), 0u);
    EXPECT_EQ(base.getMetric(1), 0);
    EXPECT_FALSE(base.isWidgetSupported(kKvThemeWidgetArrow));
    EXPECT_EQ(base.reservedQuery(), 0);
    base.getWidgetRect(info, 7, rect, out);
    EXPECT_EQ(out.x, 1);
    EXPECT_FALSE(base.drawWidget(nullptr, info, rect));
    EXPECT_EQ(base.hitTestWidget(info, 5, 5, rect), 0u);
    EXPECT_FALSE(base.getThemeFlag(0));
    // The refusal also leaves the string reference null, so there is nothing here for the caller
    // to release.
    EXPECT_FALSE(base.getWidgetColor(info, 0, text));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(base.getDrawInfoSize(), 0u);
    EXPECT_FALSE(base.shapeTooltipWindow(0, rect));
    EXPECT_FALSE(base.drawTooltipBackground(nullptr, rect));
    EXPECT_FALSE(base.setTooltipTextColor(nullptr));
    EXPECT_EQ(base.getTooltipPadding(), 0);
    EXPECT_FALSE(base.drawMenuBackground(nullptr, rect, true));
    EXPECT_FALSE(base.drawMenuBarBackground(nullptr, rect, true));
    EXPECT_FALSE(base.drawMenuBarItem(nullptr, rect, nullptr));
    EXPECT_FALSE(base.drawMenuItem(nullptr, rect, nullptr));
    EXPECT_FALSE(base.drawFocusBorder(nullptr, rect, rect));
    EXPECT_FALSE(base.drawObjectBackground(nullptr, 0, rect, nullptr));
}

TEST(Theme, HalvexMacsThemeIsTheMacThemeThatDrawsNothing) {
    KvTheme *theme = KvThemeCreatePlatform();
    // This has to stop the test, because each later line uses the pointer.
    ASSERT_NE(theme, nullptr);
    EXPECT_TRUE(theme->load());
    EXPECT_EQ(theme->getThemeId(), 7u);
    EXPECT_EQ(theme->getLookAndFeel(), uint32_t(kKvLookMacintosh));
    struct {
        uint32_t metric;
        int32_t value;
    } metrics[] = {{0, -1}, {1, 11}, {2, 12}, {5, 22}, {12, 21}, {17, 21}, {3, 0}};
    for (auto m : metrics)
        EXPECT_EQ(theme->getMetric(m.metric), m.value) << m.metric;
    EXPECT_FALSE(theme->getThemeFlag(0));
    EXPECT_TRUE(theme->getThemeFlag(2));
    EXPECT_TRUE(theme->getThemeFlag(4));
    EXPECT_EQ(theme->getDrawInfoSize(), 80u);
    KvRectangle rect = {0, 0, 10, 10};
    EXPECT_FALSE(theme->isWidgetSupported(3));
    EXPECT_FALSE(theme->drawFocusBorder(nullptr, rect, rect));
    // This theme came straight from the factory and was not installed, so no close will delete it.
    // The checks above, after the null test, do not stop the test on failure, so this line is
    // still reached.
    KvThemeDelete(theme);
}

} // namespace
