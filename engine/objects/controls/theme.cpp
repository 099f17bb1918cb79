/*
 * Supplies the neutral answers of the base theme and manages the life of the installed one. New
 * themes come from MakeTheme and must load before use; one that loaded ends in KvThemeDelete,
 * which unloads it first, while one that failed is deleted without an unload. Installing puts the
 * theme in g_theme and copies its look to g_lookAndFeel, which KvThemeEffectiveLook falls back on.
 * The label box functions stand apart and pack a rectangle into the data bytes of a draw info.
 */
#include "engine/objects/controls/theme.h"

#include <cstring>

#include "engine/core/engine_globals.h"

KvTheme *g_theme = nullptr;
KvTheme *(*g_themeFactory)(void) = nullptr;

KvTheme::~KvTheme() = default;
bool KvTheme::load() { return false; }
void KvTheme::unload() {}
uint32_t KvTheme::getThemeId() { return 0; }
uint32_t KvTheme::getLookAndFeel() { return 0; }
int32_t KvTheme::getMetric(uint32_t) { return 0; }
bool KvTheme::isWidgetSupported(uint32_t) { return false; }
int32_t KvTheme::reservedQuery() { return 0; }
void KvTheme::getWidgetRect(const KvThemeDrawInfo &, uint32_t, const KvRectangle &, KvRectangle &) {}
bool KvTheme::drawWidget(KvDrawingContext *, const KvThemeDrawInfo &, const KvRectangle &) { return false; }
uint32_t KvTheme::hitTestWidget(const KvThemeDrawInfo &, int32_t, int32_t, const KvRectangle &) { return 0; }
bool KvTheme::getThemeFlag(uint32_t) { return false; }
bool KvTheme::getWidgetColor(const KvThemeDrawInfo &, uint32_t, KvStringRef &) { return false; }
uint32_t KvTheme::getDrawInfoSize() { return 0; }
bool KvTheme::shapeTooltipWindow(KvWindowId, const KvRectangle &) { return false; }
bool KvTheme::drawTooltipBackground(KvDrawingContext *, const KvRectangle &) { return false; }
bool KvTheme::setTooltipTextColor(KvDrawingContext *) { return false; }
int32_t KvTheme::getTooltipPadding() { return 0; }
bool KvTheme::drawMenuBackground(KvDrawingContext *, const KvRectangle &, bool) { return false; }
bool KvTheme::drawMenuBarBackground(KvDrawingContext *, const KvRectangle &, bool) { return false; }
bool KvTheme::drawMenuBarItem(KvDrawingContext *, const KvRectangle &, KvObject *) { return false; }
bool KvTheme::drawMenuItem(KvDrawingContext *, const KvRectangle &, KvObject *) { return false; }
bool KvTheme::drawFocusBorder(KvDrawingContext *, const KvRectangle &, const KvRectangle &) { return false; }
bool KvTheme::drawObjectBackground(KvDrawingContext *, uint32_t, const KvRectangle &, KvObject *) {
    return false;
}

void KvThemeDrawInfoSetLabelBox(KvThemeDrawInfo &x_info, const KvRectangle &box) {
    // A rectangle that outgrew the data area would stop the build here instead of overwriting the
    // fields behind it.
    static_assert(sizeof box <= sizeof x_info.data);
    memcpy(x_info.data, &box, sizeof box);
}

bool KvThemeDrawInfoGetLabelBox(const KvThemeDrawInfo &info, KvRectangle &r_box) {
    memcpy(&r_box, info.data, sizeof r_box);
    // The box is filled in either case; false only says that it has no area.
    return r_box.width != 0 && r_box.height != 0;
}

namespace {

// A factory that returns null is final: the platform's theme is not tried after it.
KvTheme *MakeTheme(void) { return g_themeFactory != nullptr ? g_themeFactory() : KvThemeCreatePlatform(); }

} // namespace

KvTheme *KvThemeCreateLoaded(void) {
    KvTheme *theme = MakeTheme();
    if (theme == nullptr)
        return nullptr;
    if (!theme->load()) {
        delete theme;
        return nullptr;
    }
    return theme;
}

void KvThemeInstallPlatform(void) {
    KvTheme *theme = MakeTheme();
    if (theme == nullptr)
        return;
    // The new theme is loaded before the old one is removed, so a failed load leaves the installed
    // theme in place.
    if (theme->load()) {
        KvThemeUninstall();
        g_theme = theme;
        g_lookAndFeel = theme->getLookAndFeel();
        return;
    }
    if (theme->getLookAndFeel() == kKvLookWindows95)
        g_lookAndFeel = kKvLookWindows95;
    delete theme;
}

void KvThemeDelete(KvTheme *theme) {
    if (theme == nullptr)
        return;
    theme->unload();
    delete theme;
}

void KvThemeUninstall(void) {
    KvTheme *theme = g_theme;
    // Cleared before the unload, so code that runs during it no longer finds the dying theme.
    g_theme = nullptr;
    KvThemeDelete(theme);
}

uint32_t KvThemeEffectiveLook(void) {
    // An installed theme that reports look 0 has none of its own, and the global look applies.
    return g_theme != nullptr && g_theme->getLookAndFeel() != 0 ? g_theme->getLookAndFeel() : g_lookAndFeel;
}
