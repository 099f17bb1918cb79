// KvWinTheme's menus and tooltip: menu backgrounds, the bar, its items and
// the entries of a menu panel as records of the "Menu" class; the tooltip's
// background as a widget and its window shaped by the theme's outline.
#include <algorithm>

#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "platform/windows/engine/win_theme.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

constexpr int32_t kMenuRecord = 10;

// "Menu" parts.
enum : int32_t {
    kBarBackground = 7,
    kBarItem = 8,
    kPopupBorders = 9,
    kPopupBackground = 10,
    kPopupCheck = 11,
    kPopupCheckBackground = 12,
    kPopupGutter = 13,
    kPopupItem = 14,
    kPopupSeparator = 15,
    kPopupSubmenu = 16,
};

constexpr int32_t kGutterInset = 3;
constexpr int32_t kGutterWidth = 28;
constexpr int32_t kCheckWidth = 22;
constexpr int32_t kSubmenuWidth = 17;
// The entry kind the menu builder gives separators.
constexpr uint8_t kSeparatorEntry = 2;

// Takes 64-bit values so callers can add and subtract insets without wrapping. A size that goes
// negative becomes 0 instead of a huge unsigned number: a width of 4 less 6 is -2 and is stored as
// 0. x and y are only narrowed to 16 bits, not clamped.
KvRectangle Rect(int64_t x, int64_t y, int64_t w, int64_t h) {
    return KvRectangle{int16_t(x), int16_t(y), uint16_t(std::clamp<int64_t>(w, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int64_t>(h, 0, UINT16_MAX))};
}

bool Armed(const KvButton &button) {
    return button.getStateFlag(kKvButtonStateArmed);
}

// Either the entry kind or a label starting with '-' is enough, so "-" and "-Tools" both count.
// The length is tested first, so an empty label never has its first character read.
bool IsSeparator(KvButton &button) {
    if (button.itemKind == kSeparatorEntry)
        return true;
    KvStringRef text = button.getLabel();
    return KvStringGetLength(text) > 0 && KvStringGetCharAtIndex(text, 0) == '-';
}

} // namespace

// Reads the handle straight from m_classes, so an entry still null there makes the call fail.
// False means nothing was sent to the context, and the callers hand that on as their own result.
bool KvWinTheme::drawMenuPart(KvDrawingContext *context, int32_t part, int32_t state, const KvRectangle &rect) {
    HTHEME menu = m_classes[kKvWinThemeMenu];
    if (context == nullptr || menu == nullptr || m_drawBackground == nullptr)
        return false;
    KvWinThemeDrawRecord record = {menu, part, state, rect, rect, 0, {}};
    context->drawTheme(kMenuRecord, &record);
    return true;
}

// Only the first part's result is checked, because the later calls test the same three conditions.
// The background goes first and the borders and gutter on top of it. A 100 by 60 menu at 0,0 gets
// its borders at 3,3 with size 94 by 54.
bool KvWinTheme::drawMenuBackground(KvDrawingContext *context, const KvRectangle &rect, bool withGutter) {
    if (!drawMenuPart(context, kPopupBackground, 1, rect))
        return false;
    drawMenuPart(context, kPopupBorders, 1,
                 Rect(int64_t(rect.x) + 3, int64_t(rect.y) + 3, int64_t(rect.width) - 6, int64_t(rect.height) - 6));
    if (withGutter)
        drawMenuPart(context, kPopupGutter, 1,
                     Rect(int64_t(rect.x) + kGutterInset, int64_t(rect.y) + kGutterInset, kGutterWidth,
                          int64_t(rect.height) - 2 * kGutterInset));
    return true;
}

bool KvWinTheme::drawMenuBarBackground(KvDrawingContext *context, const KvRectangle &rect, bool active) {
    return drawMenuPart(context, kBarBackground, active ? 1 : 2, rect);
}

bool KvWinTheme::drawMenuBarItem(KvDrawingContext *context, const KvRectangle &rect, KvObject *object) {
    KvButton *button = KvButtonCast(object);
    if (button == nullptr)
        return false;
    // States 1 to 3 are plain, pointer inside and armed, and a disabled item uses the same three
    // shifted by 3. A disabled item under the pointer is 2 + 3 = 5.
    int32_t state = Armed(*button) ? 3 : button->mouseInside != 0 ? 2 : 1;
    if (button->isDisabled())
        state += 3;
    return drawMenuPart(context, kBarItem, state, rect);
}

bool KvWinTheme::drawMenuItem(KvDrawingContext *context, const KvRectangle &rect, KvObject *object) {
    KvButton *button = KvButtonCast(object);
    if (button == nullptr)
        return false;
    if (IsSeparator(*button))
        return drawMenuPart(context, kPopupSeparator, 1, rect);
    bool disabled = button->isDisabled();
    // Here the armed state alone decides the highlight; unlike the bar's items, mouseInside is not
    // consulted. An entry that is armed and disabled has its own state, 4.
    int32_t state = Armed(*button) ? (disabled ? 4 : 2) : (disabled ? 3 : 1);
    if (!drawMenuPart(context, kPopupItem, state, rect))
        return false;
    uint32_t style = button->getStoredStyle();
    // The check column is drawn only for an entry that is switched on, and after the item so that
    // it lies on top. Checkboxes use states 1 and 2, radio entries 3 and 4, the higher of each
    // pair being disabled: a disabled radio entry gives 3 + 1 = 4.
    if ((style == kKvButtonStyleCheckbox || style == kKvButtonStyleRadio) && button->isHilited()) {
        KvRectangle mark = Rect(rect.x, rect.y, kCheckWidth, rect.height);
        drawMenuPart(context, kPopupCheckBackground, disabled ? 1 : 2, mark);
        drawMenuPart(context, kPopupCheck, (style == kKvButtonStyleCheckbox ? 1 : 3) + (disabled ? 1 : 0), mark);
    }
    // The arrow is set against the right edge: an entry at x 10 with width 200 puts it at 10 + 200
    // - 17 = 193.
    if (style == kKvButtonStyleMenu && button->menuMode == kKvButtonMenuModeCascade)
        drawMenuPart(context, kPopupSubmenu, disabled ? 2 : 1,
                     Rect(int64_t(rect.x) + rect.width - kSubmenuWidth, rect.y, kSubmenuWidth, rect.height));
    return true;
}

bool KvWinTheme::drawTooltipBackground(KvDrawingContext *context, const KvRectangle &rect) {
    if (!versionAtLeast(6, 0))
        return false;
    KvThemeDrawInfo info = {};
    info.widgetType = kKvThemeWidgetTooltip;
    drawWidget(context, info, rect);
    return true;
}

// False is returned only below version 6.0. Without a theme handle or region function the window
// keeps its shape and the result is still true.
bool KvWinTheme::shapeTooltipWindow(KvWindowId window, const KvRectangle &rect) {
    if (!versionAtLeast(6, 0))
        return false;
    HTHEME tooltip = classHandle(kKvWinThemeTooltip);
    if (tooltip == nullptr || m_backgroundRegion == nullptr)
        return true;
    KvRectangle onScreen = g_screen != nullptr ? g_screen->logicalToScreenRect(rect) : rect;
    // A window region is measured from the window's own corner, so only the size of the on-screen
    // rectangle is used.
    RECT bounds = {0, 0, onScreen.width, onScreen.height};
    HDC screen = GetDC(nullptr);
    HRGN region = nullptr;
    // After a successful SetWindowRgn the system owns the region and it must not be deleted; a
    // return of 0 leaves it ours to free.
    if (m_backgroundRegion(tooltip, screen, 1, 1, &bounds, &region) == S_OK &&
        SetWindowRgn(reinterpret_cast<HWND>(window), region, TRUE) == 0)
        DeleteObject(region);
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return true;
}
