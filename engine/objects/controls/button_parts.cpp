// The style pieces of a button's drawing in the emulated Motif, Macintosh
// and Windows 95 looks, and the tab strip's measures.
#include "engine/objects/controls/button_parts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/media/image.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/font_text.h"

namespace {

constexpr KvColor kMacGrey = {0x7070, 0x7070, 0x7070};
// Unselected Macintosh tabs without a shadow colour of their own: between
// the pressed grey and the pane, so their black labels stay readable.
constexpr KvColor kMacInactiveTab = {0xA0A0, 0xA0A0, 0xA0A0};
constexpr uint32_t kWidgetCheckbox = 2;
constexpr uint32_t kWidgetPushButton = 3;
constexpr uint32_t kWidgetBevel = 4;
constexpr uint32_t kWidgetRadio = 5;
constexpr uint32_t kWidgetOption = 6;
constexpr uint32_t kWidgetComboButton = 9;
constexpr uint32_t kWidgetPulldown = 13;
constexpr uint32_t kWidgetTabPane = 14;
constexpr uint32_t kWidgetTabItem = 15;
constexpr uint32_t kColorThemeText = 13;
constexpr uint32_t kColorHilitedText = 14;
constexpr uint32_t kMetricOptionArrow = 12;
// Side in pixels of the square check mark, and of the box handed to a theme for check and radio
// marks.
constexpr int32_t kMarkSize = 13;
constexpr uint32_t kThemeStateDefault = 8;
constexpr uint32_t kThemeStateDefaultPressedElsewhere = 0x80;
// 10.10 in the version word: major, minor, patch bytes.
constexpr uint32_t kMacVersionPulseOnly = 0x0A0A00;
// Wait between two frames of the pulsing default button, which allows at most about twelve redraws
// a second.
constexpr uint32_t kPulseDelayMs = 80;

// Corner arithmetic is done in 64 bits and narrowed only here, so sums near the edge of the
// coordinate range do not wrap before KvButtonClamp sees them.
KvPoint P(int64_t x, int64_t y) { return KvPoint{KvButtonClamp(x), KvButtonClamp(y)}; }

// Sets the fill style along with the colour, because a pattern left by an earlier foreground
// choice would otherwise still apply to the next shape.
void Solid(KvDrawingContext *context, const KvColor &color) {
    context->setForeground(color);
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
}

// True when the button reports a colour or a pattern for the slot. The index is needed only to
// make the call and is dropped; callers use the answer to choose between the button's setting and
// a look's default.
bool OwnSlot(KvButton *button, uint32_t slot) {
    uint16_t index = 0;
    return button->getColorIndex(slot, index) || button->getPatternIndex(slot, index);
}

void DrawArrow(KvButton *button, KvDrawingContext *context, int64_t x, int64_t y, int64_t size, bool up,
               bool pressed, bool framed) {
    // Callers subtract borders from a height, which can go below zero: a Motif combo button 8 high
    // with border 2 asks for 8 - 4 - 6 = -2. Without this test the cast to 16 bits would turn that
    // into 65534.
    if (size <= 0)
        return;
    button->drawArrow(context, KvButtonClamp(x), KvButtonClamp(y), uint16_t(std::min<int64_t>(size, UINT16_MAX)),
                      up ? kKvArrowUp : kKvArrowDown, framed, pressed);
}

} // namespace

bool KvButtonThemeSupports(const KvButtonDrawState &s, uint32_t widget) {
    return s.theme != nullptr && s.theme->isWidgetSupported(widget);
}

// Returns true only when the theme both supports the widget and reports that it drew it. Callers
// treat false as the signal to go on with the emulated look, so they must not have drawn anything
// that the fallback would spoil.
bool KvButtonThemeDraws(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s, uint32_t widget,
                        const KvRectangle &rect, uint32_t extraState) {
    if (!KvButtonThemeSupports(s, widget))
        return false;
    KvThemeDrawInfo info;
    // The widget type is set before getThemeDrawInfo is called, and the extra state bits are added
    // afterwards, so they join the button's state bits instead of being replaced by them.
    info.widgetType = widget;
    button->getThemeDrawInfo(info);
    info.state |= extraState;
    return s.theme->drawWidget(context, info, rect);
}

// Works out once what the drawing functions below share: the theme, the look, the body rectangle
// and the choices that depend on several flags. It must run before them for each draw, since the
// mouse position, hilite and armed state it reads change between draws.
void KvButtonComputeDrawState(KvButton *button, KvDrawingContext *, KvButtonDrawState &r_state) {
    KvButtonDrawState &s = r_state;
    s.theme = g_theme;
    s.body = button->bodyRect();
    const KvRectangle &body = s.body;
    // Centre of the area the margins leave, not of the body. With x 10, width 100, left margin 20
    // and right margin 10 it is 10 + 20 + 70 / 2 = 65.
    s.cx = int32_t(body.x) + button->getLeftMargin() +
           (int32_t(body.width) - button->getLeftMargin() - button->getRightMargin()) / 2;
    s.cy = int32_t(body.y) + button->getTopMargin() +
           (int32_t(body.height) - button->getTopMargin() - button->getBottomMargin()) / 2;
    s.motif = g_lookAndFeel == kKvLookMotif;
    s.mac = g_lookAndFeel == kKvLookMacintosh;
    // Windows 95 is the remaining case: a look value that is neither Motif nor Macintosh lands
    // here, so exactly one of the three flags is set.
    s.win95 = !s.motif && !s.mac;
    uint32_t style = button->getStoredStyle();
    bool menu = style == kKvButtonStyleMenu;
    s.isBox = button->isBox();
    // A push button is drawn whole by the theme or the Macintosh emulation only when it is opaque,
    // bordered and three-dimensional, without shadow or auto-arm. Then the style decides: standard
    // needs the push button widget, or the Macintosh look with no theme; rectangle needs the bevel
    // widget.
    s.nativePush = button->getFlag(kKvObjectFlagShowBorder) && button->getFlag(kKvObjectFlagThreeD) &&
                   !button->getFlag(kKvButtonFlagAutoArm) && !button->getFlag(kKvObjectFlagShadow) &&
                   button->getFlag(kKvObjectFlagOpaque) &&
                   ((s.mac && s.theme == nullptr && style == kKvButtonStyleStandard) ||
                    (style == kKvButtonStyleStandard && KvButtonThemeSupports(s, kWidgetPushButton)) ||
                    (style == kKvButtonStyleRectangle && KvButtonThemeSupports(s, kWidgetBevel)));
    s.ownBack = OwnSlot(button, kKvColorSlotBackground);
    s.plainBack = s.nativePush && !s.ownBack;
    bool optionOrCombo =
        menu && (button->menuMode == kKvButtonMenuModeOption || button->menuMode == kKvButtonMenuModeComboBox);
    s.macMenu = s.mac && s.theme == nullptr && optionOrCombo;
    // The order of these tests matters. Motif rules the flag out first; option and combo menus
    // then depend on the theme and look alone, whatever their armed state. Other buttons need
    // auto-arm, the armed state and no border. Because the menu cases ignore arming, the mark
    // functions test the armed state again.
    if (s.motif)
        s.flatArmed = false;
    else if (optionOrCombo && s.theme != nullptr)
        s.flatArmed = button->menuMode == kKvButtonMenuModeComboBox;
    else if (optionOrCombo)
        s.flatArmed = !s.mac;
    else
        s.flatArmed = button->getFlag(kKvButtonFlagAutoArm) && button->getStateFlag(kKvButtonStateArmed) &&
                      !button->getFlag(kKvObjectFlagShowBorder);
    // An offset of one or zero, nonzero only in the Windows 95 look while a three-dimensional
    // button is hilited, and then only for the standard style or a box style showing an icon.
    s.pressShift = button->getFlag(kKvObjectFlagThreeD) && s.win95 && button->isHilited() &&
                           (style == kKvButtonStyleStandard || (s.isBox && button->getFlag(kKvButtonFlagShowIcon)))
                       ? 1
                       : 0;
    KvRectangle rect = button->getRect();
    int32_t mx = button->getLastMouseX(), my = button->getLastMouseY();
    // The left and top edges count as inside, the right and bottom ones do not: x 10 with width 20
    // covers 10 to 29. The test uses the button's full rectangle, not the body, and stays false
    // when no press is under way.
    s.pressedInside = button->getStateFlag(kKvButtonStatePressed) && mx >= rect.x && my >= rect.y &&
                      mx < rect.x + int32_t(rect.width) && my < rect.y + int32_t(rect.height);
}

// --- marks ------------------------------------------------------------------------

void KvButtonDrawCheckMark(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s) {
    // Tries the looks in turn: theme, Motif, Macintosh, then Windows 95, each returning when done.
    // Auto-arm buttons skip the theme and the Macintosh box, so outside Motif they reach the last
    // branch and get a mark without a border.
    const KvRectangle &body = s.body;
    int64_t bx = int64_t(body.x) + button->getLeftMargin() - 2;
    // Centres the mark vertically and moves it one pixel down. In a body at y 0 with height 20,
    // (20 - 13) / 2 + 1 gives 4.
    int64_t by = int64_t(body.y) + (int64_t(body.height) - kMarkSize) / 2 + 1;
    bool hilited = button->isHilited();
    bool autoArm = button->getFlag(kKvButtonFlagAutoArm);
    if (!autoArm && KvButtonThemeSupports(s, kWidgetCheckbox)) {
        bool whole = s.theme->getThemeId() == kKvThemeIdMac;
        // The Mac theme receives the button's whole rectangle, other themes just the 13-pixel box.
        // The result is not looked at: once the theme claims the widget, the emulated marks are
        // not tried.
        KvButtonThemeDraws(button, context, s, kWidgetCheckbox,
                           whole ? button->getRect() : KvButtonRect(bx, by, kMarkSize, kMarkSize));
        return;
    }
    // Motif draws no tick. A hilited box is told apart by its border, drawn with style 2 instead
    // of 0 when three-dimensional, and by the hilited background inside it.
    if (s.motif) {
        KvRectangle box = KvButtonRect(bx + 2, by - 1, kMarkSize, kMarkSize);
        if (button->getFlag(kKvObjectFlagThreeD))
            button->draw3DBorder(context, box, hilited ? 2 : 0, 2);
        else
            button->drawBorder(context, box, 2);
        button->setDrawingForeground(context, kKvColorSlotBackground, hilited);
        context->fillRect(KvButtonInset(box, 2), false);
        return;
    }
    if (s.mac && !autoArm) {
        KvRectangle box = KvButtonInset(KvButtonRect(bx, by, 12, 12), 1);
        int64_t x = box.x, y = box.y;
        // A disabled box is a gray outline only. It returns before the fill and the tick, so a
        // hilited and an unhilited box look alike while disabled.
        if (button->isDisabled()) {
            Solid(context, context->getGray());
            context->drawRect(box, true);
            return;
        }
        if (s.pressedInside) {
            Solid(context, kMacGrey);
            context->fillRect(box, false);
            button->draw3DBorder(context, box, 2, 1);
        } else {
            button->setDrawingForeground(context, kKvColorSlotBackground, false);
            context->fillRect(box, false);
            button->draw3DBorder(context, box, 0, 1);
        }
        if (hilited) {
            // The tick runs down to its low point, up to the right and back one pixel beside
            // itself, which makes the stroke thicker. The shade lines follow it on the lower
            // right. Its tip at x + 11 lies beyond the box, which is 10 pixels wide after the
            // inset.
            KvPoint tick[6] = {P(x + 1, y + 4), P(x + 4, y + 7),  P(x + 11, y),
                               P(x + 10, y),    P(x + 4, y + 6), P(x + 2, y + 4)};
            Solid(context, context->getBlack());
            context->drawLines(tick, 6, false);
            KvPoint shade[4] = {P(x + 2, y + 6), P(x + 4, y + 8), P(x + 5, y + 8), P(x + 12, y + 1)};
            button->setDrawingForeground(context, kKvColorSlotShadow, false);
            context->drawLines(shade, 4, false);
            Solid(context, kMacGrey);
            context->drawLine(KvButtonClamp(x + 4), KvButtonClamp(y + 8), KvButtonClamp(x + 11), KvButtonClamp(y + 1));
        }
        // The frame is drawn after the tick so that it stays black where the tick's shading
        // crosses the right side of the box.
        Solid(context, context->getBlack());
        context->drawRect(KvButtonInset(box, -1), true);
        return;
    }
    KvRectangle box = KvButtonRect(bx, by, kMarkSize, kMarkSize);
    if (!autoArm)
        button->draw3DBorder(context, box, 2, 2);
    KvRectangle inner = KvButtonInset(box, 2);
    // The inside of a disabled mark is left unfilled, so what was drawn behind it shows through.
    // Otherwise the button's own background wins, and the pressed gray is used only when it has
    // none.
    if (!button->isDisabled()) {
        if (s.ownBack)
            button->setDrawingForeground(context, kKvColorSlotBackground, false);
        else
            Solid(context, s.pressedInside ? context->getGray() : context->getWhite());
        context->fillRect(inner, false);
    }
    if (hilited) {
        int64_t x = inner.x, y = inner.y;
        // The inset leaves 13 - 4 = 9 pixels, so corner offsets from 0 to 8 just fill the inside.
        // A change to the mark size or the inset needs new offsets here.
        KvPoint check[6] = {P(x + 1, y + 3), P(x + 3, y + 5), P(x + 8, y),
                            P(x + 8, y + 3), P(x + 3, y + 8), P(x + 1, y + 6)};
        // White is for a mark on a flat armed item. flatArmed can be true for a menu button that
        // is not armed, so the armed state must be tested as well.
        bool white = s.flatArmed && button->getStateFlag(kKvButtonStateArmed);
        Solid(context, white ? context->getWhite() : context->getBlack());
        context->fillPolygon(check, 6);
    }
}

void KvButtonDrawRadioMark(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s) {
    const KvRectangle &body = s.body;
    // These two positions serve the emulated marks, which are centred on cy. The themed mark
    // computes its own box, the same one the check mark uses, so themed check and radio marks line
    // up in buttons of equal size.
    int64_t lx = int64_t(body.x) - 1 + button->getLeftMargin();
    int64_t cy = int64_t(body.y) + body.height / 2;
    bool hilited = button->isHilited();
    if (!button->getFlag(kKvButtonFlagAutoArm) && KvButtonThemeSupports(s, kWidgetRadio)) {
        bool whole = s.theme->getThemeId() == kKvThemeIdMac;
        KvRectangle box = KvButtonRect(int64_t(body.x) + button->getLeftMargin() - 2,
                                       int64_t(body.y) + (int64_t(body.height) - kMarkSize) / 2 + 1, kMarkSize, kMarkSize);
        KvButtonThemeDraws(button, context, s, kWidgetRadio, whole ? button->getRect() : box);
        return;
    }
    if (s.motif) {
        // With lx 0 and cy 10 the corners are (1,9), (7,4), (13,9) and (7,15). The upper and lower
        // bands drawn next leave an inner diamond from (4,9) to (10,9) in the background colour,
        // so the fill has to come first.
        KvPoint diamond[4] = {P(lx + 1, cy - 1), P(lx + 7, cy - 6), P(lx + 13, cy - 1), P(lx + 7, cy + 5)};
        button->setDrawingForeground(context, kKvColorSlotBackground, hilited);
        context->fillPolygon(diamond, 4);
        bool threeD = button->getFlag(kKvObjectFlagThreeD);
        KvPoint upper[6] = {P(lx + 1, cy - 1), P(lx + 7, cy - 6), P(lx + 13, cy - 1),
                            P(lx + 10, cy - 1), P(lx + 7, cy - 3), P(lx + 4, cy - 1)};
        KvPoint lower[6] = {P(lx + 1, cy - 1), P(lx + 7, cy + 5), P(lx + 13, cy - 1),
                            P(lx + 10, cy - 1), P(lx + 7, cy + 2), P(lx + 4, cy - 1)};
        // The hilited flag is passed on only for three-dimensional buttons. A flat one draws both
        // bands in the plain border colour and shows its state through the fill alone.
        button->setDrawingForeground(context, threeD ? kKvColorSlotTop : kKvColorSlotBorder, threeD && hilited);
        context->fillPolygon(upper, 6);
        button->setDrawingForeground(context, threeD ? kKvColorSlotBottom : kKvColorSlotBorder, threeD && hilited);
        context->fillPolygon(lower, 6);
        return;
    }
    KvRectangle circle = KvButtonRect(lx, cy - 6, 12, 12);
    bool autoArm = button->getFlag(kKvButtonFlagAutoArm);
    if (s.mac && s.theme == nullptr && !autoArm) {
        if (!button->isDisabled()) {
            // The Macintosh mark is one of four images, chosen by hilite and by whether the press
            // is still over the button. When the image is null nothing is drawn, and the arcs
            // below are not used in its place.
            KvImage *mark = s.pressedInside ? (hilited ? g_radioMarkOnPressed : g_radioMarkOffPressed)
                                            : (hilited ? g_radioMarkOn : g_radioMarkOff);
            if (mark != nullptr)
                mark->drawCentered(context, int32_t(lx + 5), int32_t(cy), false);
            return;
        }
        Solid(context, context->getGray());
        // Two half arcs, starting at 45 and 225 degrees, close the circle. Nothing is drawn inside
        // it, so a disabled mark does not show whether it is hilited.
        context->drawArc(circle, 45, 180, false);
        context->drawArc(circle, 225, 180, false);
        return;
    }
    // The rim is split at the same angles into a bottom-colour half and a top-colour half, and a
    // black arc one pixel further in follows the first half only. That gives the ring its sunken
    // look.
    button->setDrawingForeground(context, kKvColorSlotBottom, false);
    context->drawArc(circle, 45, 180, false);
    button->setDrawingForeground(context, kKvColorSlotTop, false);
    context->drawArc(circle, 225, 180, false);
    Solid(context, context->getBlack());
    context->drawArc(KvButtonInset(circle, 1), 45, 180, false);
    if (!button->isDisabled()) {
        if (s.ownBack)
            button->setDrawingForeground(context, kKvColorSlotBackground, false);
        else
            Solid(context, s.pressedInside ? context->getGray() : context->getWhite());
        context->fillArc(KvButtonInset(circle, 2), 0, 360, false);
    }
    if (hilited) {
        // The dot's colour is settled in order: disabled, then the button's own hilite colour,
        // then white for a flat armed item, else black.
        if (button->isDisabled())
            button->setDrawingForeground(context, kKvColorSlotBottom, false);
        else if (OwnSlot(button, kKvColorSlotHilite))
            button->setDrawingForeground(context, kKvColorSlotHilite, false);
        else
            Solid(context, s.flatArmed && button->getStateFlag(kKvButtonStateArmed) ? context->getWhite()
                                                                                    : context->getBlack());
        // A 4 by 2 and a 2 by 4 rectangle crossed over each other make a 4 by 4 dot without its
        // corner pixels.
        KvRectangle dot[2] = {KvButtonRect(lx + 4, cy - 1, 4, 2), KvButtonRect(lx + 5, cy - 2, 2, 4)};
        context->fillRects(dot, 2);
    }
}

// --- menu parts -----------------------------------------------------------------

void KvButtonDrawOptionDecoration(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                                  KvRectangle &x_labelRect) {
    // Draws the option menu's frame and arrow, and in each look takes their room out of the
    // caller's label rectangle. The label must therefore be placed after this call. Widths are
    // held at zero, since a negative value cast to 16 bits would become a huge one.
    const KvRectangle &body = s.body;
    int64_t bw = button->getBorderWidth();
    if (KvButtonThemeDraws(button, context, s, kWidgetOption, button->getRect())) {
        // A negative metric counts as zero and cannot widen the label. A label 100 wide with
        // metric 18 keeps 82.
        int32_t metric = std::max<int32_t>(0, s.theme->getMetric(kMetricOptionArrow));
        x_labelRect.width = uint16_t(std::max<int64_t>(0, int64_t(x_labelRect.width) - metric));
        return;
    }
    if (s.motif) {
        // The indicator is 12 by 8 and centred vertically. In a body at x 0, 100 wide with border
        // 2, it starts at 100 - 6 - 2 - 12 + 2 = 82, while the label gives up 25 + 2 = 27 pixels
        // on its right.
        KvRectangle indicator = KvButtonRect(int64_t(body.x) + body.width - 6 - bw - 12 + 2,
                                             int64_t(body.y) + (int64_t(body.height) - 8) / 2, 12, 8);
        if (button->getFlag(kKvObjectFlagThreeD)) {
            button->draw3DBorder(context, indicator, 0, 2);
            button->draw3DBorder(context, body, 0, uint32_t(bw));
        } else {
            button->drawBorder(context, indicator, 2);
            button->drawBorder(context, body, uint32_t(bw));
        }
        x_labelRect.width = uint16_t(std::max<int64_t>(0, int64_t(x_labelRect.width) - 25 - bw));
        return;
    }
    bool showing = button->getStateFlag(kKvButtonStateMenuShowing);
    if (s.mac) {
        KvRectangle inner = KvButtonInset(body, 1);
        // Keeps the raised edge off the square at the right end, as wide as the body is high,
        // where the arrow box goes.
        inner.width = uint16_t(std::max<int64_t>(0, int64_t(inner.width) - body.height));
        if (!button->isDisabled())
            button->draw3DBorder(context, inner, showing ? 2 : 0, 1);
        KvButtonDrawMacFrame(button, context, body);
        KvRectangle square = KvButtonInset(
            KvButtonRect(int64_t(body.x) + body.width - body.height, body.y, body.height, body.height), 1);
        KvButtonDrawMacArrowBox(button, context, square, showing);
        x_labelRect.width = uint16_t(std::max<int64_t>(0, int64_t(x_labelRect.width) - button->getRect().height));
        return;
    }
    // The remaining look shares the combo button's drawing. The label moves 4 to the right and
    // loses 4 plus the button's height: from x 0 and width 100 at height 20 it becomes x 4 and
    // width 76, ending at 80 where the arrow's square begins.
    KvButtonDrawComboButton(button, context, s, body);
    x_labelRect.width =
        uint16_t(std::max<int64_t>(0, int64_t(x_labelRect.width) - 4 - button->getRect().height));
    x_labelRect.x = KvButtonClamp(int64_t(x_labelRect.x) + 4);
}

void KvButtonDrawComboButton(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                             const KvRectangle &body) {
    // The arrow part is a square at the right end whose side is the body's height. The emulated
    // looks measure it back from the right edge, so it keeps its place there as the button gets
    // wider.
    int64_t bw = button->getBorderWidth();
    int64_t h = body.height;
    int64_t right = int64_t(body.x) + body.width;
    bool hilited = button->isHilited();
    if (KvButtonThemeDraws(button, context, s, kWidgetComboButton, body))
        return;
    if (s.motif) {
        button->setDrawingForeground(context, kKvColorSlotBackground, false);
        context->fillRect(KvButtonRect(right - h, body.y, h, h), false);
        DrawArrow(button, context, right - h + bw, int64_t(body.y) + 1 + 2 * bw, h - 2 * bw - 6, false, hilited, true);
        // The border goes around the whole body, arrow included, and is drawn last so that the
        // square's fill does not cover it.
        button->draw3DBorder(context, body, 2, uint32_t(bw));
        return;
    }
    if (s.mac) {
        Solid(context, context->getBlack());
        // The field's outline stops two pixels short of the arrow's square. With width 100 and
        // height 20 the field is 78 wide and the square starts at 80.
        context->drawRect(KvButtonRect(body.x, body.y, int64_t(body.width) - 2 - h, h), true);
        KvRectangle square = KvButtonRect(right - h, body.y, h, h);
        button->setDrawingForeground(context, kKvColorSlotBackground,
                                     button->getStateFlag(kKvButtonStateMenuShowing));
        context->fillRect(square, false);
        KvButtonDrawMacFrame(button, context, square);
        KvButtonDrawMacArrowBox(button, context, KvButtonInset(square, 2),
                                button->getStateFlag(kKvButtonStateMenuShowing));
        return;
    }
    DrawArrow(button, context, right - h + bw, int64_t(body.y) + bw, h - 2 * bw, false, hilited, true);
    button->draw3DBorder(context, body, 2, uint32_t(bw));
}

void KvButtonDrawPulldownFrame(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                               const KvRectangle &body) {
    // The border width is tested first, so with a width of zero neither the theme nor the
    // emulation draws a frame.
    if (button->getBorderWidth() == 0 || KvButtonThemeDraws(button, context, s, kWidgetPulldown, body))
        return;
    button->draw3DBorder(context, body, 0, button->getBorderWidth());
}

void KvButtonDrawCascadeArrow(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                              const KvRectangle &body) {
    // In Motif the arrow scales with the height. With height 20 and the right edge at 100, q is 5,
    // the tip is at x 94, the back edge at 94 - 10 + 3 = 87, and it reaches 3 pixels above and
    // below the middle.
    int64_t x = body.x, y = body.y, w = body.width, h = body.height, q = h / 4;
    bool lit = button->getStateFlag(kKvButtonStateArmed) || button->getStateFlag(kKvButtonStateFocused);
    if (s.motif) {
        KvPoint triangle[3] = {P(x + w - q - 1, y + h / 2), P(x + w - q - 1 - h / 2 + 3, y + h / 2 - q + 2),
                               P(x + w - q - 1 - h / 2 + 3, y + h / 2 + q - 2)};
        if (lit) {
            button->setDrawingForeground(context, kKvColorSlotHilite, false);
            context->fillPolygon(triangle, 3);
        }
        button->setDrawingForeground(context, kKvColorSlotTop, lit);
        context->drawLines(triangle, 3, true);
    } else {
        KvPoint triangle[3] = {P(x + w - 9, y + h / 2), P(x + w - 13, y + h / 2 + 4), P(x + w - 13, y + h / 2 - 4)};
        // No colour is set in this branch: the triangle takes the foreground and fill the context
        // already has, so the caller must choose them first.
        context->fillPolygon(triangle, 3);
    }
    if (button->getFlag(kKvObjectFlagShowBorder) && (s.theme == nullptr || s.theme->getThemeId() != kKvThemeIdMac))
        button->draw3DBorder(context, body, 0, button->getBorderWidth());
}

// --- tabs -------------------------------------------------------------------------

bool KvButtonTabsUseHotTracking(void) {
    // A theme alone decides when there is one: it must draw tab items and have flag 2 set. Without
    // a theme only the Macintosh look follows the press over the tabs.
    if (g_theme != nullptr)
        return g_theme->isWidgetSupported(kWidgetTabItem) && g_theme->getThemeFlag(2);
    return g_lookAndFeel == kKvLookMacintosh;
}

int32_t KvButton::tabWidth(KvStringRef tab) {
    uint32_t length = KvStringGetLength(tab);
    // A leading parenthesis marks a disabled tab and is not shown, so it is left out of the
    // measured width. The length test keeps an empty tab from being read at index 0.
    uint32_t skip = length > 0 && KvStringGetCharAtIndex(tab, 0) == '(' ? 1 : 0;
    KvGAffineTransform identity = KvGAffineTransform{1, 0, 0, 1, 0, 0};
    int32_t width = KvFontMeasureTextSubstring(m_font, tab, KvIndexRange{skip, length - skip}, identity);
    // The slanted sides need room that grows with the font. With ascent 11 the addition is 2 * 21
    // / 3 + 7 = 21 pixels, in whole-number division from left to right.
    if (g_lookAndFeel == kKvLookMacintosh)
        return width + 2 * (int32_t(KvFontGetAscent(m_font)) + 10) / 3 + 7;
    // The same 12 pixels that KvButtonDrawTabs adds per tab outside the Macintosh look; change
    // both together or clicks will miss the drawn tabs.
    return width + 12;
}

// Finds the tab under the last mouse position by adding up widths from startX. There are two
// answers besides an index: 65535 when the point misses the button's mask, and the tab count when
// it lies right of the last tab. Callers must compare with the count before using the result.
uint32_t KvButton::tabAtPoint(int32_t startX) {
    if (!maskHit(KvRectangle{m_lastMouseX, m_lastMouseY, 1, 1}))
        return 65535;
    int64_t end = startX;
    for (uint32_t i = 0; i < m_tabCount; i++) {
        end += tabWidth(m_tabs[i]);
        // A tab's right end belongs to the next one. With widths 40 and 50 from startX 2, mouse x
        // 41 gives tab 0, 42 gives tab 1, and 92 gives the count, 2.
        if (end > m_lastMouseX)
            return i;
    }
    return m_tabCount;
}

int32_t KvButton::measureTabs() {
    // The sum is kept in 64 bits and capped at the largest 32-bit value, so very long tab lists do
    // not wrap to a negative width.
    int64_t total = 0;
    for (uint32_t i = 0; i < m_tabCount; i++)
        total += tabWidth(m_tabs[i]);
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

namespace {

void PutWord(uint8_t *data, int32_t value) {
    // Writes the lowest byte first whatever the machine's byte order: 258 becomes 2, 1, 0, 0. The
    // unsigned copy gives negative values a defined bit pattern to shift.
    uint32_t word = uint32_t(value);
    for (int i = 0; i < 4; i++)
        data[i] = uint8_t(word >> (8 * i));
}

// The tab under a press that tracks tabs, when it is the one pressed first;
// else -1.
int32_t PressedTab(KvButton *button, int64_t startX) {
    if (!button->getStateFlag(kKvButtonStatePressed) || !KvButtonTabsUseHotTracking())
        return -1;
    uint32_t under = button->tabAtPoint(KvButtonClamp(startX));
    // The count test removes both special answers of tabAtPoint. Comparing with g_pressedTab makes
    // the pressed look vanish when the mouse slides to another tab and return when it comes back.
    return under < button->getTabCount() && int32_t(under) == g_pressedTab ? int32_t(under) : -1;
}

// The strip and the pane as the theme draws them, spaced by its metrics.
void DrawThemedTabs(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s) {
    const KvRectangle &body = s.body;
    KvTheme *theme = s.theme;
    KvFont *font = button->getFont();
    int64_t ascent = int64_t(std::ceil(KvFontGetAscent(font)));
    int64_t th = int64_t(std::ceil(KvFontGetAscent(font) + KvFontGetDescent(font)));
    int64_t overlap = theme->getMetric(0), padLeft = theme->getMetric(1), padRight = theme->getMetric(2);
    int64_t drop = theme->getMetric(3), start = theme->getMetric(4), height = theme->getMetric(17);
    // A theme without a height metric gets the rounded text height plus 4, the same height the
    // emulated strip uses outside the Macintosh look.
    int64_t tabHeight = height > 0 ? height : th + 4;
    // With flag 4 the pane begins halfway down the tabs, behind them: for tabs 22 high it starts
    // 11 below the body's top instead of 22.
    int64_t paneTop = int64_t(body.y) + (theme->getThemeFlag(4) ? tabHeight / 2 : tabHeight);
    int64_t baseline = int64_t(body.y) + (tabHeight - th + 1) / 2 + ascent;
    uint32_t count = button->getTabCount();
    // menuHistory counts from one, so tab i is selected when i + 1 equals it, and zero means that
    // no tab is.
    uint32_t selected = button->menuHistory;
    bool paneFirst = theme->getThemeFlag(3);
    bool disabledButton = button->isDisabled();
    int32_t pressed = PressedTab(button, int64_t(body.x) + start);
    // g_hoverTab is shared by all buttons, so it is believed only while the mouse is inside this
    // one.
    int32_t hovered = button->mouseInside != 0 ? g_hoverTab : -1;
    KvGAffineTransform device = context->getDeviceTransform();
    // Widths are measured before anything is drawn, because a pane that comes first already needs
    // the position and width of the selected tab.
    std::vector<int64_t> widths(count);
    for (uint32_t i = 0; i < count; i++) {
        KvStringRef tab = button->getTab(i);
        uint32_t length = KvStringGetLength(tab);
        uint32_t skip = length > 0 && KvStringGetCharAtIndex(tab, 0) == '(' ? 1 : 0;
        widths[i] = KvFontMeasureTextSubstring(font, tab, KvIndexRange{skip, length - skip}, device) + padLeft + padRight;
    }
    // Hands the theme the selected tab's place along with the pane: bytes 0 to 3 of the data hold
    // its left edge relative to the body, bytes 4 to 7 its width. The data is written after
    // getThemeDrawInfo, which also works on info.
    auto drawPane = [&](int64_t tabLeft, int64_t tabWidth) {
        KvThemeDrawInfo info;
        info.widgetType = kWidgetTabPane;
        button->getThemeDrawInfo(info);
        PutWord(info.data, KvButtonClamp(tabLeft - body.x));
        PutWord(info.data + 4, KvButtonClamp(tabWidth));
        theme->drawWidget(context, info,
                          KvButtonRect(body.x, paneTop, body.width, int64_t(body.y) + body.height - paneTop));
    };
    // The pane goes under all tabs when the theme's flag 3 asks for it, and also when no valid tab
    // is selected, since the loop below would then never reach the point where it draws the pane.
    if (paneFirst || selected == 0 || selected > count) {
        int64_t left = int64_t(body.x) + start, selectedLeft = -1, selectedWidth = 0;
        for (uint32_t i = 0; i < count; i++) {
            if (i + 1 == selected) {
                selectedLeft = left;
                selectedWidth = widths[i];
            }
            left += widths[i] - overlap;
        }
        drawPane(selectedLeft, selectedWidth);
    }
    int64_t left = int64_t(body.x) + start;
    for (uint32_t i = 0; i < count; i++) {
        KvStringRef tab = button->getTab(i);
        uint32_t length = KvStringGetLength(tab);
        bool disabledTab = length > 0 && KvStringGetCharAtIndex(tab, 0) == '(';
        bool isSelected = i + 1 == selected;
        // Otherwise the pane is drawn just before the selected tab: over the tabs to its left,
        // under the selected tab and those after it.
        if (isSelected && !paneFirst)
            drawPane(left, widths[i]);
        uint32_t state = 0;
        // Only one of these conditions applies, the first that holds: disabled beats selected,
        // selected beats pressed, pressed beats hovered. The bits for a tab's place in the strip
        // are added separately below, so a single tab gets both the first-tab and the last-tab
        // bits.
        if (disabledTab || disabledButton)
            state |= 1;
        else if (isSelected)
            state |= 4;
        else if (int32_t(i) == pressed)
            state |= 0x12;
        else if (int32_t(i) == hovered)
            state |= 0x10;
        if (isSelected)
            state |= 0x2000;
        if (i + 2 == selected)
            state |= 0x4000;
        if (i == 0)
            state |= 0x208000;
        if (i + 1 == count)
            state |= 0x400000;
        // Unselected tabs start lower by the theme's drop and are shorter by the same amount, so
        // the feet of all tabs stay on one line.
        int64_t lower = isSelected ? 0 : drop;
        KvThemeDrawInfo info;
        info.widgetType = kWidgetTabItem;
        button->getThemeDrawInfo(info);
        // Set after getThemeDrawInfo on purpose: the state of the tab replaces the state filled in
        // for the button as a whole.
        info.state = state;
        theme->drawWidget(context, info, KvButtonRect(left, int64_t(body.y) + lower, widths[i], tabHeight - lower));
        KvStringRef piece = nullptr;
        KvIndexRange range{disabledTab ? 1u : 0u, disabledTab ? length - 1 : length};
        if (KvStringCopySubstring(tab, range, piece)) {
            if (disabledTab || disabledButton) {
                // A disabled label is drawn twice, first in the top colour one pixel lower, then
                // in the bottom colour at its proper place, which makes it look engraved. The
                // order matters because the second copy must lie over the first.
                button->setDrawingForeground(context, kKvColorSlotTop, false);
                button->drawTextAt(context, KvButtonClamp(left + padLeft), KvButtonClamp(baseline + lower + 1), piece,
                                   font);
                button->setDrawingForeground(context, kKvColorSlotBottom, false);
            } else {
                button->setDrawingForeground(context, kColorThemeText, false, true);
            }
            button->drawTextAt(context, KvButtonClamp(left + padLeft), KvButtonClamp(baseline + lower), piece, font);
            // The substring belongs to this function once the copy succeeds, so it is released
            // here after its last use.
            KvValueRelease(piece);
        }
        // Neighbouring tabs share the overlap: a tab 80 wide with overlap 2 puts the next one 78
        // further on. The loop that finds the selected tab must step in the same way.
        left += widths[i] - overlap;
    }
}

} // namespace

// Both widgets are required, because a themed pane with emulated tabs, or the reverse, would not
// fit together. KvButtonDrawTabs uses this to choose between its two ways of drawing.
bool KvButtonThemeDrawsTabPane(const KvButtonDrawState &s) {
    return KvButtonThemeSupports(s, kWidgetTabPane) && KvButtonThemeSupports(s, kWidgetTabItem);
}

namespace {

// The strip of the emulated looks: tabs stand on the pane's top edge, which
// runs along the strip's foot; the selected tab is drawn last, over its
// neighbours and over that edge, so that it joins the pane.
struct TabStrip {
    // foot is the row of the pane's top edge, th the rounded text height (two less in the
    // Macintosh look), and baseline the row on which the selected tab's label stands.
    int64_t top;
    int64_t foot;
    int64_t th;
    int64_t baseline;
};

void DrawEmulatedPane(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s, int64_t top) {
    const KvRectangle &body = s.body;
    int64_t bottom = int64_t(body.y) + body.height - 1;
    int64_t x0 = body.x, x1 = int64_t(body.x) + body.width - 1;
    // A body no taller than the strip has no room for a pane, and the widths below would go
    // negative.
    if (bottom <= top || x1 <= x0)
        return;
    // Three outlines, one inside the other, make the Macintosh edge three pixels thick. DrawMacTab
    // counts on that number when it opens the foot of the selected tab.
    if (s.mac) {
        Solid(context, context->getBlack());
        context->drawRect(KvButtonRect(x0, top, body.width, bottom - top + 1), true);
        button->setDrawingForeground(context, kKvColorSlotBottom, false);
        context->drawRect(KvButtonRect(x0 + 1, top + 1, int64_t(body.width) - 2, bottom - top - 1), true);
        button->setDrawingForeground(context, kKvColorSlotTop, false);
        context->drawRect(KvButtonRect(x0 + 2, top + 2, int64_t(body.width) - 4, bottom - top - 3), true);
        return;
    }
    button->setDrawingForeground(context, kKvColorSlotTop, false);
    context->drawLine(KvButtonClamp(x0), KvButtonClamp(top), KvButtonClamp(x0), KvButtonClamp(bottom));
    context->drawLine(KvButtonClamp(x0), KvButtonClamp(top), KvButtonClamp(x1), KvButtonClamp(top));
    button->setDrawingForeground(context, kKvColorSlotBottom, false);
    context->drawLine(KvButtonClamp(x1 - 1), KvButtonClamp(top + 1), KvButtonClamp(x1 - 1), KvButtonClamp(bottom - 1));
    context->drawLine(KvButtonClamp(x0 + 1), KvButtonClamp(bottom - 1), KvButtonClamp(x1 - 1), KvButtonClamp(bottom - 1));
    // Black is drawn last along the right and bottom, so it takes over the end pixels of the
    // lighter lines at the corners.
    Solid(context, context->getBlack());
    context->drawLine(KvButtonClamp(x1), KvButtonClamp(top), KvButtonClamp(x1), KvButtonClamp(bottom));
    context->drawLine(KvButtonClamp(x0), KvButtonClamp(bottom), KvButtonClamp(x1), KvButtonClamp(bottom));
}

// A Windows 95 or Motif tab: raised edges on its left, top and right; an
// unselected one is smaller and stands on the pane, the selected one covers
// the pane's edge below it.
void DrawRectangularTab(KvButton *button, KvDrawingContext *context, const TabStrip &strip, int64_t left, int64_t w,
                        bool selected, bool rightEdge) {
    // With left 2 and text width 40, a selected tab starts at 3 and is 56 wide, an unselected one
    // starts at 5 and is 47 wide. The next tab's left is 54 and its edge 57, so the selected tab
    // reaches over it and has to be drawn later.
    int64_t x = left + (selected ? 1 : 3), y = strip.top + (selected ? 1 : 2);
    int64_t width = selected ? w + 16 : w + 7;
    // The selected tab's fill includes the foot row and so wipes out the pane's top line below it;
    // the others stop one row above.
    int64_t bottom = selected ? strip.foot : strip.foot - 1;
    bool shadowed = !selected && OwnSlot(button, kKvColorSlotShadow);
    button->setDrawingForeground(context, shadowed ? kKvColorSlotShadow : kKvColorSlotBackground, false);
    context->fillRect(KvButtonRect(x, y, width, bottom - y + 1), false);
    int64_t r = x + width;
    button->setDrawingForeground(context, kKvColorSlotTop, false);
    context->drawLine(KvButtonClamp(x), KvButtonClamp(bottom), KvButtonClamp(x), KvButtonClamp(y));
    context->drawLine(KvButtonClamp(x), KvButtonClamp(y), KvButtonClamp(r - 1), KvButtonClamp(y));
    // The caller turns the right edge off for the tab just left of the selected one.
    if (!rightEdge)
        return;
    button->setDrawingForeground(context, kKvColorSlotBottom, false);
    context->drawLine(KvButtonClamp(r - 1), KvButtonClamp(y + 1), KvButtonClamp(r - 1), KvButtonClamp(bottom));
    // The black line lies one column beyond the filled area, so the tab takes up one pixel more
    // than its width.
    Solid(context, context->getBlack());
    context->drawLine(KvButtonClamp(r), KvButtonClamp(y + 1), KvButtonClamp(r), KvButtonClamp(bottom));
}

// A Macintosh tab: slanted sides and cut corners, outlined in black with
// the top colour inside its left side and top and the bottom colour inside
// its right side. Unselected tabs end on the pane's outline; the selected
// one, open at its foot, covers the pane's three edges below it.
void DrawMacTab(KvButton *button, KvDrawingContext *context, const TabStrip &strip, int64_t left, int64_t width,
                bool selected, bool pressed) {
    int64_t t = strip.top, f = strip.foot, r = left + width;
    // The points run from the left foot over the top to the right foot. With this order, closing
    // the figure or leaving it open decides whether a line is drawn along the foot.
    KvPoint outline[8] = {P(left, f), P(left + 3, t + 3), P(left + 4, t + 1), P(left + 6, t),
                          P(r - 6, t), P(r - 4, t + 1), P(r - 3, t + 3), P(r, f)};
    // Selection comes before the press, so the selected tab does not turn grey while held down. An
    // unselected tab takes the button's own shadow colour when it has one, else the fixed grey.
    if (selected)
        button->setDrawingForeground(context, kKvColorSlotBackground, false);
    else if (pressed)
        Solid(context, kMacGrey);
    else if (OwnSlot(button, kKvColorSlotShadow))
        button->setDrawingForeground(context, kKvColorSlotShadow, false);
    else
        Solid(context, kMacInactiveTab);
    context->fillPolygon(outline, 8);
    // Three rows from the foot down are cleared to remove the pane's three edges. The columns at
    // left and r are spared, and the two short black lines below carry the tab's outline down
    // through the same rows.
    if (selected)
        context->fillRect(KvButtonRect(left + 1, f, width - 1, 3), false);
    KvPoint innerLeft[5] = {P(left + 1, f - 1), P(left + 4, t + 3), P(left + 5, t + 2), P(left + 7, t + 1),
                            P(r - 7, t + 1)};
    KvPoint innerRight[4] = {P(r - 6, t + 1), P(r - 5, t + 2), P(r - 4, t + 3), P(r - 1, f - 1)};
    button->setDrawingForeground(context, kKvColorSlotTop, false);
    context->drawLines(innerLeft, 5, false);
    button->setDrawingForeground(context, kKvColorSlotBottom, false);
    context->drawLines(innerRight, 4, false);
    Solid(context, context->getBlack());
    // Closed for unselected tabs, which gives them a line along the foot; open for the selected
    // one, so nothing separates it from the pane.
    context->drawLines(outline, 8, !selected);
    if (selected) {
        context->drawLine(KvButtonClamp(left), KvButtonClamp(f), KvButtonClamp(left), KvButtonClamp(f + 2));
        context->drawLine(KvButtonClamp(r), KvButtonClamp(f), KvButtonClamp(r), KvButtonClamp(f + 2));
    }
}

void DrawTabLabel(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s, KvStringRef tab,
                  KvIndexRange range, int64_t x, int64_t baseline, bool disabled, bool pressed) {
    KvStringRef piece = nullptr;
    // Fails before any drawing state has been changed, so there is nothing to restore or release.
    if (!KvStringCopySubstring(tab, range, piece))
        return;
    KvFont *font = button->getFont();
    bool halfLayer = false;
    // Read before the disabled case changes it, so the context gets back the opacity its caller
    // had set and not simply full opacity.
    uint8_t opacity = context->getOpacity();
    // Each look dims a disabled label differently: Windows 95 engraves it with a light copy one
    // pixel lower, the Macintosh look uses gray, and Motif draws the normal foreground at about
    // half opacity (127 of 255).
    if (disabled && s.win95) {
        button->setDrawingForeground(context, kKvColorSlotTop, false);
        button->drawTextAt(context, KvButtonClamp(x), KvButtonClamp(baseline + 1), piece, font);
        button->setDrawingForeground(context, kKvColorSlotBottom, false);
    } else if (disabled && s.mac) {
        Solid(context, context->getGray());
    } else if (disabled) {
        button->setDrawingForeground(context, kKvColorSlotForeground, false);
        context->setOpacity(127);
        // The layer opened here must be closed after the text is drawn and before the opacity is
        // restored; halfLayer carries that duty past the shared drawing call.
        context->begin(false);
        halfLayer = true;
    } else if (pressed && s.mac) {
        button->setDrawingForeground(context, kColorHilitedText, false, true);
    } else {
        button->setDrawingForeground(context, kColorThemeText, false, true);
    }
    button->drawTextAt(context, KvButtonClamp(x), KvButtonClamp(baseline), piece, font);
    if (halfLayer) {
        context->end();
        context->setOpacity(opacity);
    }
    KvValueRelease(piece);
}

} // namespace

// The theme draws everything when it supports pane and tabs. Otherwise the strip's measures are
// worked out first, the pane is drawn from them, and the tabs come last, because the selected tab
// has to erase part of the pane's edge.
void KvButtonDrawTabs(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s) {
    if (KvButtonThemeDrawsTabPane(s)) {
        DrawThemedTabs(button, context, s);
        return;
    }
    const KvRectangle &body = s.body;
    KvFont *font = button->getFont();
    TabStrip strip;
    strip.top = body.y;
    strip.th = int64_t(std::ceil(KvFontGetAscent(font) + KvFontGetDescent(font)));
    if (s.mac)
        strip.th -= 2;
    // With ascent 11.4 and descent 3.2, th is 15, the tab height 19 and the baseline 2 + 12 = 14
    // below the top. The Macintosh look takes two off th first, which gives 13 and 17.
    int64_t tabHeight = strip.th + 4;
    strip.foot = strip.top + tabHeight;
    strip.baseline = strip.top + (tabHeight - strip.th + 1) / 2 + int64_t(std::ceil(KvFontGetAscent(font)));
    DrawEmulatedPane(button, context, s, strip.foot);

    uint32_t selected = button->menuHistory;
    uint32_t count = button->getTabCount();
    bool disabledButton = button->isDisabled();
    // The offset of 2 must equal the start of the drawing loop below, or the pressed tab would be
    // looked up in the wrong place.
    int32_t pressed = PressedTab(button, int64_t(body.x) + 2);
    KvGAffineTransform device = context->getDeviceTransform();
    // Twice along the strip: the unselected tabs, then the selected one.
    for (int pass = 0; pass < 2; pass++) {
        // Both passes start from the same place and step over every tab, including those they do
        // not draw, so a tab's position does not depend on the pass. With no valid selection the
        // second pass draws nothing.
        int64_t left = int64_t(body.x) + 2;
        for (uint32_t i = 0; i < count; i++) {
            KvStringRef tab = button->getTab(i);
            uint32_t length = KvStringGetLength(tab);
            bool disabledTab = length > 0 && KvStringGetCharAtIndex(tab, 0) == '(';
            KvIndexRange range{disabledTab ? 1u : 0u, disabledTab ? length - 1 : length};
            int64_t w = KvFontMeasureTextSubstring(font, tab, range, device);
            bool isSelected = i + 1 == selected;
            // A label 40 wide with th 13 steps by 40 + 26 / 3 + 9 = 57 in the Macintosh look and
            // by 52 in the others.
            int64_t step = s.mac ? w + 2 * strip.th / 3 + 9 : w + 12;
            if (isSelected == (pass == 1)) {
                bool isPressed = int32_t(i) == pressed;
                int64_t textX, textDrop = 0;
                if (s.mac) {
                    DrawMacTab(button, context, strip, left, step, isSelected, isPressed);
                    textX = left + strip.th / 2 + 2;
                } else {
                    DrawRectangularTab(button, context, strip, left, w, isSelected, i + 2 != selected);
                    textX = left + 8;
                    // Unselected labels sit two pixels lower, since their tabs also start lower
                    // than the selected one.
                    textDrop = isSelected ? 0 : 2;
                }
                DrawTabLabel(button, context, s, tab, range, textX, strip.baseline + textDrop,
                             disabledTab || disabledButton, isPressed);
            }
            left += step;
        }
    }
}

// --- the emulated Macintosh push button -------------------------------------------

void KvButtonDrawMacFrame(KvButton *button, KvDrawingContext *context, const KvRectangle &rect) {
    // r and b are the last pixels inside the rectangle. The eight points cut two pixels off each
    // corner: a 20 by 20 frame at the origin runs from (2,0) to (17,0), then to (19,2), and so on
    // round.
    int64_t x = rect.x, y = rect.y, r = int64_t(rect.x) + rect.width - 1, b = int64_t(rect.y) + rect.height - 1;
    KvPoint outline[8] = {P(x + 2, y), P(r - 2, y), P(r, y + 2), P(r, b - 2),
                          P(r - 2, b), P(x + 2, b), P(x, b - 2), P(x, y + 2)};
    Solid(context, button->isDisabled() ? context->getGray() : context->getBlack());
    context->drawLines(outline, 8, true);
}

void KvButtonDrawNativePushButton(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                                  const KvRectangle &body) {
    bool standard = button->getStoredStyle() == kKvButtonStyleStandard;
    uint32_t widget = standard ? kWidgetPushButton : kWidgetBevel;
    if (KvButtonThemeSupports(s, widget)) {
        bool isDefault = button->getStateFlag(kKvButtonStateDefaultRing);
        bool macTheme = s.theme->getThemeId() == kKvThemeIdMac;
        KvThemeDrawInfo info;
        info.widgetType = widget;
        button->getThemeDrawInfo(info);
        // The default ring adds its own state bit. Under the Mac theme, from the version named
        // above on, the other default bit is taken away, so the theme is not given both.
        if (isDefault) {
            info.state |= kThemeStateDefault;
            if (macTheme && g_osVersionCode >= kMacVersionPulseOnly)
                info.state &= ~kThemeStateDefaultPressedElsewhere;
        }
        // A theme that fails to draw falls through to the emulated button below, so the button is
        // still visible.
        if (s.theme->drawWidget(context, info, body)) {
            // The native default button pulses: each themed draw on screen
            // asks for the next frame once.
            bool pulses = macTheme && isDefault && standard && !button->isDisabled() &&
                          !button->getStateFlag(kKvButtonStatePressed) &&
                          context->getType() == kKvDrawingContextTypeScreen;
            // pulsePending allows one outstanding timer at a time. Without it each extra redraw
            // within the 80 milliseconds would add a timer, and each of those would cause further
            // redraws.
            if (pulses && !button->pulsePending && g_screen != nullptr) {
                button->pulsePending = true;
                g_screen->addTimer(button, g_internalName, kPulseDelayMs);
            }
            return;
        }
    }
    // Only lines are drawn from here on; the face keeps whatever is already behind it. A disabled
    // button stops after the frame, which KvButtonDrawMacFrame has then drawn in gray.
    KvButtonDrawMacFrame(button, context, body);
    if (button->isDisabled())
        return;
    int64_t x = int64_t(body.x) + 1, y = int64_t(body.y) + 1;
    int64_t r = int64_t(body.x) + body.width - 2, b = int64_t(body.y) + body.height - 2;
    // Raised: bottom colour along the bottom and right, top colour along the top and left, one
    // pixel inside the frame. The hilited case draws only top and left, in the bottom colour,
    // which makes the face look sunken.
    if (!button->isHilited()) {
        button->setDrawingForeground(context, kKvColorSlotBottom, false);
        context->drawLine(KvButtonClamp(x + 1), KvButtonClamp(b), KvButtonClamp(r), KvButtonClamp(b));
        context->drawLine(KvButtonClamp(r), KvButtonClamp(y + 1), KvButtonClamp(r), KvButtonClamp(b));
        button->setDrawingForeground(context, kKvColorSlotTop, false);
        context->drawLine(KvButtonClamp(x), KvButtonClamp(y), KvButtonClamp(r - 1), KvButtonClamp(y));
        context->drawLine(KvButtonClamp(x), KvButtonClamp(y), KvButtonClamp(x), KvButtonClamp(b - 1));
        Solid(context, kMacGrey);
        context->drawLine(KvButtonClamp(r - 1), KvButtonClamp(b - 1), KvButtonClamp(r), KvButtonClamp(b - 1));
    } else {
        button->setDrawingForeground(context, kKvColorSlotBottom, false);
        context->drawLine(KvButtonClamp(x), KvButtonClamp(y), KvButtonClamp(r), KvButtonClamp(y));
        context->drawLine(KvButtonClamp(x), KvButtonClamp(y), KvButtonClamp(x), KvButtonClamp(b));
    }
}

void KvButtonDrawMacDefaultOutline(KvButton *button, KvDrawingContext *context, const KvRectangle &rect) {
    // Draws one closed ring whose corners are cut by the given number of pixels, in the colour set
    // beforehand.
    auto ring = [&](const KvRectangle &r, int64_t cut) {
        int64_t x = r.x, y = r.y, rr = int64_t(r.x) + r.width - 1, b = int64_t(r.y) + r.height - 1;
        KvPoint outline[8] = {P(x + cut, y), P(rr - cut, y), P(rr, y + cut), P(rr, b - cut),
                              P(rr - cut, b), P(x + cut, b), P(x, b - cut), P(x, y + cut)};
        context->drawLines(outline, 8, true);
    };
    if (button->isDisabled()) {
        Solid(context, context->getGray());
        ring(rect, 3);
        return;
    }
    Solid(context, context->getBlack());
    ring(rect, 3);
    // The second black ring lies one pixel inside the first and thickens the outline. The
    // innermost ring is in the bottom colour and cuts its corners by 2 instead of 3, as it is
    // smaller.
    ring(KvButtonInset(rect, 1), 3);
    button->setDrawingForeground(context, kKvColorSlotBottom, false);
    ring(KvButtonInset(rect, 2), 2);
}

void KvButtonDrawMacArrowBox(KvButton *button, KvDrawingContext *context, const KvRectangle &rect, bool showing) {
    if (!button->isDisabled()) {
        button->draw3DBorder(context, rect, showing ? 2 : 0, 1);
    } else {
        Solid(context, context->getGray());
        // A disabled box has no edges of its own, so a single gray line on its left separates it
        // from the label.
        context->drawLine(rect.x, rect.y, rect.x, KvButtonClamp(int64_t(rect.y) + rect.height - 1));
    }
    int64_t w = rect.width;
    // Both arrows are three quarters of the box's width. With width 16 they are 12 in size and
    // start 2 from the left, the upper one pixel above the box and the lower 5 below its top.
    DrawArrow(button, context, int64_t(rect.x) + w / 8, int64_t(rect.y) - 1, w - w / 4, true, showing, false);
    DrawArrow(button, context, int64_t(rect.x) + w / 8, int64_t(rect.y) + w / 4 + 1, w - w / 4, false, showing, false);
}

void KvButton::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    // Other timer messages go to the base class along with their parameters, so the list is freed
    // below only for the message handled here.
    if (name != g_internalName) {
        KvControl::deliverTimerMessage(name, parameters);
        return;
    }
    // The pulse's next frame: the redraw schedules the one after it while
    // the button still draws as a themed default button.
    KvMessageParameterListFree(parameters);
    // Cleared before the redraw, because drawing starts the next timer only when none is pending.
    // It is cleared for a closed button too; otherwise the pulse could not start again once the
    // button is reopened.
    pulsePending = false;
    if (m_openCount != 0)
        redrawAll();
}
