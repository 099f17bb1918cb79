// The Windows theme over UxTheme: which class and part a widget is, its
// sizes and layouts, hit testing, the menu colours and the tooltip's
// metrics. drawWidget hands the drawing context one record per painted
// part (win_theme_draw.cpp), which the installed item renderer paints
// through a memory DC's DIB section and composites. Menus and the tooltip
// paint through the "Menu" and "Tooltip" classes (win_theme_menus.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/controls/theme.h"
#include "engine/drawing/theme_items.h"
#include "platform/windows/standin/win_uxtheme.h"

// What the drawing context hands the paint routine per themed part.
struct KvWinThemeDrawRecord {
    HTHEME theme;
    int32_t part;
    int32_t state;
    KvRectangle rect;
    KvRectangle clip;
    uint8_t exclude;
    KvRectangle excluded;
};

// Theme classes, in the order the theme keeps their handles.
enum KvWinThemeClass : uint32_t {
    kKvWinThemeButton,
    kKvWinThemeEdit,
    kKvWinThemeTooltip,
    kKvWinThemeProgress,
    kKvWinThemeScrollbar,
    kKvWinThemeSpin,
    kKvWinThemeTab,
    kKvWinThemeListview,
    kKvWinThemeCombobox,
    kKvWinThemeHeader,
    kKvWinThemeTrackbar,
    kKvWinThemeMenu,
    // A second "Spin" handle, for short scroll bars.
    kKvWinThemeShortScrollbar,
    kKvWinThemeClassCount,
    kKvWinThemeNoClass = kKvWinThemeClassCount,
};

// The class of a widget type; the combo box's types 6 to 8 only on 6.0 or
// later.
KvWinThemeClass KvWinThemeClassOf(uint32_t widgetType, bool vista);
const char16_t *KvWinThemeClassName(KvWinThemeClass themeClass);
// UxTheme's part and state for the widget; false when it has no part.
bool KvWinThemeGetPartAndState(const KvThemeDrawInfo &info, int32_t &r_part, int32_t &r_state);

// A scroll bar's or slider's pieces; a short bar is its two halves as the
// arrows, its tracks and thumb empty.
struct KvWinThemeBarLayout {
    KvRectangle decrementArrow;
    KvRectangle incrementArrow;
    KvRectangle decrementTrack;
    KvRectangle incrementTrack;
    KvRectangle thumb;
    bool shortBar;
};

// Scroll values are the record's extra (start, value, end, thumb size, page
// and line steps); the minimum thumb length is the theme's.
void KvWinThemeLayoutScrollbar(const KvThemeDrawInfo &info, const KvRectangle &rect, int32_t minimumThumb,
                               KvWinThemeBarLayout &r_layout);
void KvWinThemeLayoutSlider(const KvThemeDrawInfo &info, const KvRectangle &rect, int32_t thumbLength,
                            KvWinThemeBarLayout &r_layout);
// The part of a bar layout under the point (2 to 6), else 0.
uint32_t KvWinThemeHitBar(const KvWinThemeBarLayout &layout, int32_t x, int32_t y);
// The filled part of a progress bar's content rectangle: from the bottom
// of a vertical bar, from the left of a horizontal one; empty when end
// equals start.
KvRectangle KvWinThemeProgressFill(const KvRectangle &content, const double *values, bool vertical);

// Paints records through the current theme when it is the Windows one.
extern const KvThemeItemRenderer kKvWinThemeItemRenderer;

class KvWinTheme : public KvTheme {
  public:
    ~KvWinTheme() override;
    bool load() override;
    void unload() override;
    uint32_t getThemeId() override { return kKvThemeIdWindows; }
    uint32_t getLookAndFeel() override;
    int32_t getMetric(uint32_t metric) override;
    bool isWidgetSupported(uint32_t widgetType) override;
    bool drawWidget(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect) override;
    void getWidgetRect(const KvThemeDrawInfo &info, uint32_t which, const KvRectangle &rect,
                       KvRectangle &r_rect) override;
    uint32_t hitTestWidget(const KvThemeDrawInfo &info, int32_t x, int32_t y, const KvRectangle &rect) override;
    bool getThemeFlag(uint32_t flag) override { return flag == 0; }
    bool getWidgetColor(const KvThemeDrawInfo &info, uint32_t index, KvStringRef &r_text) override;
    uint32_t getDrawInfoSize() override { return sizeof(KvWinThemeDrawRecord); }
    bool setTooltipTextColor(KvDrawingContext *context) override;
    int32_t getTooltipPadding() override;
    // The tooltip's window takes the theme's outline of its rectangle.
    bool shapeTooltipWindow(KvWindowId window, const KvRectangle &rect) override;
    bool drawTooltipBackground(KvDrawingContext *context, const KvRectangle &rect) override;
    // False while the "Menu" class is not open (before 6.0).
    bool drawMenuBackground(KvDrawingContext *context, const KvRectangle &rect, bool withGutter) override;
    bool drawMenuBarBackground(KvDrawingContext *context, const KvRectangle &rect, bool active) override;
    bool drawMenuBarItem(KvDrawingContext *context, const KvRectangle &rect, KvObject *button) override;
    bool drawMenuItem(KvDrawingContext *context, const KvRectangle &rect, KvObject *button) override;

    // The record's rectangles moved by minus the origin and painted into
    // the DC, the excluded rectangle left out; false without the entry
    // point.
    bool paintRecord(HDC dc, const KvWinThemeDrawRecord &record, POINT origin);

  private:
    // The system version the display device keeps is at least this.
    bool versionAtLeast(uint32_t major, uint32_t minor) const;
    bool drawBar(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect);
    bool drawProgress(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect);
    bool drawSlider(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect);
    // One record of the type in the state, when the type has a part.
    bool drawPiece(KvDrawingContext *context, uint32_t type, uint32_t state, uint32_t activePart,
                   const KvRectangle &rect);
    HTHEME classHandle(KvWinThemeClass themeClass);
    void layOut(const KvThemeDrawInfo &info, const KvRectangle &rect, KvWinThemeBarLayout &r_layout);
    bool partSize(KvWinThemeClass themeClass, int32_t part, THEMESIZE kind, SIZE &r_size);
    // One menu record of the part and state; false without the class.
    bool drawMenuPart(KvDrawingContext *context, int32_t part, int32_t state, const KvRectangle &rect);

    HINSTANCE m_module = nullptr;
    decltype(&OpenThemeData) m_open = nullptr;
    decltype(&CloseThemeData) m_close = nullptr;
    decltype(&GetThemePartSize) m_partSize = nullptr;
    decltype(&GetThemeBackgroundContentRect) m_contentRect = nullptr;
    decltype(&DrawThemeBackground) m_drawBackground = nullptr;
    decltype(&GetThemeBackgroundRegion) m_backgroundRegion = nullptr;
    HTHEME m_classes[kKvWinThemeClassCount] = {};
    bool m_tried[kKvWinThemeClassCount] = {};
    // Menu text, highlight, background and button shadow, as "r,g,b".
    std::string m_colors[4];
    bool m_hasColor[4] = {};
    uint32_t m_major = 0;
    uint32_t m_minor = 0;
};
