// A theme double answering as the Windows theme does (identity 6, look 5,
// its metrics, flags, colours and hit parts), with switches for identity,
// look, load, the widgets it draws and the part a hit test gives; a
// factory double that counts what it made, unloaded and deleted.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/theme.h"
#include "foundation/kv_string.h"

struct TestThemeCounts {
    int made = 0;
    int unloaded = 0;
    int deleted = 0;
    int focusBordersDrawn = 0;
};

struct TestThemeSwitches {
    uint32_t id = kKvThemeIdWindows;
    uint32_t look = kKvLookWindows95;
    bool loads = true;
    std::set<uint32_t> widgets;
    // -1: the Windows rule (1 inside the rectangle, 0 outside).
    int32_t hitPart = -1;
    bool drawsFocusBorder = false;
    bool factoryGivesNone = false;
};

inline TestThemeCounts g_testThemeCounts;
inline TestThemeSwitches g_testThemeSwitches;

class TestTheme : public KvTheme {
public:
    TestTheme() : m_switches(g_testThemeSwitches) { g_testThemeCounts.made += 1; }
    ~TestTheme() override { g_testThemeCounts.deleted += 1; }
    bool load() override { return m_switches.loads; }
    void unload() override { g_testThemeCounts.unloaded += 1; }
    uint32_t getThemeId() override { return m_switches.id; }
    uint32_t getLookAndFeel() override { return m_switches.look; }
    int32_t getMetric(uint32_t metric) override {
        switch (metric) {
        case 0:
        case 5: return -1;
        case 1: return 12;
        case 2: return 11;
        case 3:
        case 4: return 2;
        case 12: return 20;
        default: return 0;
        }
    }
    bool isWidgetSupported(uint32_t type) override { return m_switches.widgets.count(type) != 0; }
    uint32_t hitTestWidget(const KvThemeDrawInfo &, int32_t x, int32_t y, const KvRectangle &rect) override {
        if (m_switches.hitPart >= 0)
            return uint32_t(m_switches.hitPart);
        return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height ? 1 : 0;
    }
    bool getThemeFlag(uint32_t flag) override { return flag == 0; }
    bool getWidgetColor(const KvThemeDrawInfo &info, uint32_t index, KvStringRef &r_text) override {
        static const char *const kDefaults[4] = {"0,0,0", "255,0,0", "255,255,0", "155,155,155"};
        if (info.widgetType != kKvThemeWidgetField || index > 3)
            return false;
        return KvStringCreateWithCString(kDefaults[index], r_text);
    }
    uint32_t getDrawInfoSize() override { return 48; }
    bool drawFocusBorder(KvDrawingContext *, const KvRectangle &, const KvRectangle &) override {
        if (!m_switches.drawsFocusBorder)
            return false;
        g_testThemeCounts.focusBordersDrawn += 1;
        return true;
    }

private:
    TestThemeSwitches m_switches;
};

inline KvTheme *TestThemeFactory() {
    if (g_testThemeSwitches.factoryGivesNone)
        return nullptr;
    return new TestTheme();
}

// Installs the factory double with fresh counts and switches; the
// destructor takes the factory away and drops any installed theme.
class TestThemeScope {
public:
    TestThemeScope() {
        g_testThemeCounts = TestThemeCounts();
        g_testThemeSwitches = TestThemeSwitches();
        g_themeFactory = TestThemeFactory;
    }
    ~TestThemeScope() {
        KvThemeUninstall();
        g_themeFactory = nullptr;
    }
    TestThemeScope(const TestThemeScope &) = delete;
    TestThemeScope &operator=(const TestThemeScope &) = delete;
};
