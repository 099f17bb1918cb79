// The native-look interface: controls, cards, menus and the tooltip ask the
// installed theme first and draw in the look of g_lookAndFeel themselves
// when it answers false or 0. The base answers every query negatively and
// draws nothing. At most one theme is installed (g_theme), made by the
// platform's factory at engine open and by the "lookandfeel" setter.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvDrawingContext;
class KvObject;
typedef uintptr_t KvWindowId;

// What a control hands the theme about one widget.
struct KvThemeDrawInfo {
    uint32_t widgetType;
    // 0 normal, 1 disabled, 2 pressed; further values per widget.
    uint32_t state;
    uint32_t attributes;
    // The part selector when one widget is drawn in pieces.
    uint32_t part;
    uint8_t data[16];
    void *extra;
    KvObject *object;
};

// Group boxes (types 56-59) carry their label box in the data area; the
// frame is not drawn behind it. An empty box leaves nothing out.
void KvThemeDrawInfoSetLabelBox(KvThemeDrawInfo &x_info, const KvRectangle &box);
bool KvThemeDrawInfoGetLabelBox(const KvThemeDrawInfo &info, KvRectangle &r_box);

// Widget types shared by every implementation (the ones the engine names).
enum : uint32_t {
    kKvThemeWidgetArrow = 1,
    kKvThemeWidgetTooltip = 54,
    kKvThemeWidgetField = 60,
};

// Theme identities the engine tests.
enum : uint32_t {
    kKvThemeIdWindows = 6,
    kKvThemeIdMac = 7,
};

class KvTheme {
public:
    virtual ~KvTheme();
    // True when the native theme could be opened.
    virtual bool load();
    virtual void unload();
    virtual uint32_t getThemeId();
    // The look-and-feel code the theme imitates.
    virtual uint32_t getLookAndFeel();
    // A size in pixels, -1 for none.
    virtual int32_t getMetric(uint32_t metric);
    // Whether the theme draws that widget itself.
    virtual bool isWidgetSupported(uint32_t widgetType);
    virtual int32_t reservedQuery();
    virtual void getWidgetRect(const KvThemeDrawInfo &info, uint32_t part, const KvRectangle &rect,
                               KvRectangle &r_rect);
    virtual bool drawWidget(KvDrawingContext *context, const KvThemeDrawInfo &info, const KvRectangle &rect);
    // The part under the point.
    virtual uint32_t hitTestWidget(const KvThemeDrawInfo &info, int32_t x, int32_t y, const KvRectangle &rect);
    // Flag 0: scrollbar parts track the hovering mouse.
    virtual bool getThemeFlag(uint32_t flag);
    // "r,g,b" text, or false with nothing set.
    virtual bool getWidgetColor(const KvThemeDrawInfo &info, uint32_t index, KvStringRef &r_text);
    // Bytes a recording context keeps per themed widget mark.
    virtual uint32_t getDrawInfoSize();
    virtual bool shapeTooltipWindow(KvWindowId window, const KvRectangle &rect);
    virtual bool drawTooltipBackground(KvDrawingContext *context, const KvRectangle &rect);
    virtual bool setTooltipTextColor(KvDrawingContext *context);
    // Extra height of the tooltip window.
    virtual int32_t getTooltipPadding();
    virtual bool drawMenuBackground(KvDrawingContext *context, const KvRectangle &rect, bool withGutter);
    virtual bool drawMenuBarBackground(KvDrawingContext *context, const KvRectangle &rect, bool active);
    virtual bool drawMenuBarItem(KvDrawingContext *context, const KvRectangle &rect, KvObject *button);
    virtual bool drawMenuItem(KvDrawingContext *context, const KvRectangle &rect, KvObject *button);
    virtual bool drawFocusBorder(KvDrawingContext *context, const KvRectangle &dirty, const KvRectangle &rect);
    virtual bool drawObjectBackground(KvDrawingContext *context, uint32_t flag, const KvRectangle &rect,
                                      KvObject *object);
};

// The installed theme, or none.
extern KvTheme *g_theme;

// The platform's theme (each player links its own); may give none.
KvTheme *KvThemeCreatePlatform(void);
// Tests put a factory double here; none means the platform's.
extern KvTheme *(*g_themeFactory)(void);

// Engine open: a theme that loads is installed and g_lookAndFeel takes its
// look; one that fails is deleted, and a failed Windows 95 theme still sets
// that look.
void KvThemeInstallPlatform(void);
// Makes and loads a new theme; none when it could not be made or loaded.
KvTheme *KvThemeCreateLoaded(void);
// Unloads and deletes the theme (none does nothing).
void KvThemeDelete(KvTheme *theme);
// Engine close: the installed theme unloaded and deleted.
void KvThemeUninstall(void);

// The look the drawing code follows: the theme's when one is installed.
uint32_t KvThemeEffectiveLook(void);
