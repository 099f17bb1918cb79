// Theme doubles that draw: each widget they support is filled over its
// rectangle in a colour of its type and logged with its state, so pixel
// tests see what the theme drew and what the engine drew over it. The
// Windows one answers as the Windows theme (identity 6, look 5); the Mac one
// as the macOS theme (identity 7, look 4).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/drawing/drawing_context.h"
#include "tests/support/test_theme.h"

struct DrawnWidget {
    uint32_t type;
    uint32_t state;
    KvRectangle rect;
    int32_t data0;
    int32_t data1;
};

inline std::vector<DrawnWidget> g_drawnWidgets;

// 0xAARRGGBB of the fill for a widget type: red 0x40 + type, green 0x80.
inline uint32_t DrawingThemePixel(uint32_t type) { return 0xFF008000u | ((0x40u + type) & 0xFF) << 16; }

class DrawingTheme : public TestTheme {
public:
    int32_t getMetric(uint32_t metric) override {
        if (metric == 17)
            return tabHeight;
        return TestTheme::getMetric(metric);
    }
    bool drawWidget(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect) override {
        if (!isWidgetSupported(info.widgetType))
            return false;
        auto word = [&](int at) {
            return int32_t(uint32_t(info.data[at]) | uint32_t(info.data[at + 1]) << 8 |
                           uint32_t(info.data[at + 2]) << 16 | uint32_t(info.data[at + 3]) << 24);
        };
        g_drawnWidgets.push_back(DrawnWidget{info.widgetType, info.state, rect, word(0), word(4)});
        uint32_t pixel = DrawingThemePixel(info.widgetType);
        context->setForeground(KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                                       uint16_t((pixel & 0xFF) * 257)});
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
        context->fillRect(rect, false);
        return true;
    }
    static inline int32_t tabHeight = 0;
};

inline KvTheme *DrawingThemeFactory() { return new DrawingTheme(); }

// Installs a drawing double supporting the widgets, as Windows or as Mac.
class DrawingThemeScope : public TestThemeScope {
public:
    DrawingThemeScope(bool mac, std::set<uint32_t> widgets) {
        g_drawnWidgets.clear();
        DrawingTheme::tabHeight = 0;
        g_testThemeSwitches.id = mac ? kKvThemeIdMac : kKvThemeIdWindows;
        g_testThemeSwitches.look = mac ? kKvLookMacintosh : kKvLookWindows95;
        g_testThemeSwitches.widgets = std::move(widgets);
        g_themeFactory = DrawingThemeFactory;
        KvThemeInstallPlatform();
    }
};
