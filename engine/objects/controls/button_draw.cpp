// Drawing a button in the emulated looks: the body fill, the default
// outline, borders by style, the label lines with their accelerator text
// and mnemonic, the focus rectangle, and the hit shape. All arithmetic on
// sizes is done wide and clamped to the 16-bit coordinates of the context,
// so extreme margins, widths and labels cannot wrap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/button_parts.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/controls/theme.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/font_text.h"

namespace {

constexpr uint16_t kTextStyleUnderline = 1 << 12;
constexpr uint16_t kTextStyleStrikeout = 1 << 13;
constexpr uint32_t kColorHilitedText = 14;
constexpr uint32_t kThemeLegacy = 2;
constexpr uint16_t kModifierAlt = 0x4;
constexpr KvInk kInkReverse = 10;
constexpr KvInk kInkCopy = 3;
// One radius serves both the fill and the outline of a round rect button, so the two curves match.
constexpr int32_t kRoundRadius = 15;

// This asks for the platform the program runs on, which is separate from the look being emulated;
// `s.mac` and `g_lookAndFeel` answer for the look.
bool MacPlatform() { return std::strcmp(KvPlatformRecordGet().platform, "MacOS") == 0; }

} // namespace

// Callers add and subtract in 64 bits and narrow only here, so a far-off coordinate sticks to the
// edge: 40000 becomes 32767, where a plain cast would turn it negative.
int16_t KvButtonClamp(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// A negative size becomes 0. Without that, a width of -2 would become 65534 in the unsigned field
// and fill the whole canvas. The position is clamped separately and the size is not reduced to
// match it.
KvRectangle KvButtonRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{KvButtonClamp(x), KvButtonClamp(y), uint16_t(std::clamp<int64_t>(width, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int64_t>(height, 0, UINT16_MAX))};
}

// A negative `by` grows the rectangle: (10, 10, 50, 20) by -3 gives (7, 7, 56, 26). An inset of
// more than half the size gives a zero width or height, but the corner still moves by the full
// amount.
KvRectangle KvButtonInset(const KvRectangle &r, int64_t by) {
    return KvButtonRect(int64_t(r.x) + by, int64_t(r.y) + by, int64_t(r.width) - 2 * by, int64_t(r.height) - 2 * by);
}

// The body is what remains of the rectangle after the name strip on the left and the shadow are
// taken off. With x 10, width 100 and a `labelWidth` of 40 it starts at 50 and is 60 wide. Fills
// and borders use it, while the clip, the shadow and the name strip use `m_rect`.
KvRectangle KvButton::bodyRect() const {
    int64_t x = m_rect.x, y = m_rect.y, w = m_rect.width, h = m_rect.height;
    if (labelWidth != 0) {
        x += labelWidth;
        w -= labelWidth;
    }
    if (getFlag(kKvObjectFlagShadow)) {
        int64_t s = m_shadowOffset;
        if (s >= 0) {
            w -= s;
            h -= s;
        } else {
            // The offset is negative here, so subtracting it moves the corner right and down while
            // adding it shrinks the size. An offset of -4 moves the body by 4 and takes 4 off each
            // side, which leaves the shadow's room at the top left.
            x -= s;
            y -= s;
            w += s;
            h += s;
        }
    }
    return KvButtonRect(x, y, w, h);
}

bool KvButton::showsIconOnly() {
    // The answer depends on state as well as flags: arming, hiliting or focusing the same button
    // can bring out a border and make this false. Callers must ask again after each change and not
    // keep the result.
    return getFlag(kKvButtonFlagShowIcon) &&
           !getFlag(kKvButtonFlagShowName | kKvObjectFlagOpaque | kKvObjectFlagShadow | kKvObjectFlagShowBorder) &&
           !(isHilited() && getFlag(kKvButtonFlagHiliteBorder)) &&
           !(getStateFlag(kKvButtonStateArmed) && getFlag(kKvButtonFlagArmBorder)) &&
           !(getStateFlag(kKvButtonStateFocused) && (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0);
}

bool KvButton::getShape(KvObjectShape &r_shape) {
    // Icon-only buttons are hit on their icon, which needs images; until
    // then such a button without an image has nothing to hit.
    if (showsIconOnly()) {
        r_shape = KvObjectShape{0, m_rect, nullptr};
        return true;
    }
    // Both shapes carry the full `m_rect` and not the body, so the name strip and the shadow's
    // margin belong to the shape too.
    r_shape = KvObjectShape{3, m_rect, nullptr};
    return true;
}

void KvButton::redrawAfterMouseChange() {
    if (showsIconOnly()) {
        // An icon-only button looks different under the mouse only if it has another icon to swap
        // in, so the redraw is skipped when neither a hilited icon (index 2, used with autoHilite)
        // nor a hover icon (index 5) is set.
        bool hiliteIcon = getFlag(kKvButtonFlagAutoHilite) && icons != nullptr && icons->ids[2] != 0;
        bool hoverIcon = icons != nullptr && icons->ids[5] != 0;
        if (getFlag(kKvButtonFlagHasIcons) && (hiliteIcon || hoverIcon))
            redrawAll();
        return;
    }
    redrawAll();
}

// --- the label --------------------------------------------------------------------

namespace {

struct LabelMetrics {
    int32_t ascent;
    int32_t descent;
    int32_t leading;
};

LabelMetrics MetricsOf(KvFont *font) {
    // Ascent and descent are rounded up separately, so 9.2 and 2.1 give 10 and 3 and a line step
    // of 13. Leading is fixed at 0 but stays in the layout sums.
    return LabelMetrics{int32_t(std::ceil(KvFontGetAscent(font))), int32_t(std::ceil(KvFontGetDescent(font))), 0};
}

// The loop runs one step past the last character so that the final line is closed as well. "ab\nc"
// gives (0, 2) and (3, 1), a trailing line end gives an empty last line, and empty text gives one
// empty range, so the result holds at least one line.
std::vector<KvIndexRange> SplitLines(KvStringRef text) {
    std::vector<KvIndexRange> lines;
    uint32_t length = KvStringGetLength(text), start = 0;
    for (uint32_t i = 0; i <= length; i++)
        if (i == length || KvStringGetCharAtIndex(text, i) == '\n') {
            lines.push_back(KvIndexRange{start, i - start});
            start = i + 1;
        }
    return lines;
}

} // namespace

// `y` is the baseline and `width` the line's measured width, used for underline and strikeout.
// `mnemonicInLine` counts from 1 within this line, with 0 for none. The colour is the one the
// caller left in the context; `draw` relies on this to paint the same line twice for the etched
// look.
void KvButtonDrawLabelLine(KvButton *button, KvDrawingContext *context, int32_t x, int32_t y, int32_t width,
                           const KvRectangle &body, KvStringRef text, KvIndexRange range, uint16_t style,
                           uint32_t mnemonicInLine) {
    KvFont *font = button->getFont();
    bool win95 = g_lookAndFeel == kKvLookWindows95;
    if (button->menuMode == kKvButtonMenuModeOption && !win95)
        x += 2;
    KvStringRef piece = nullptr;
    if (KvStringCopySubstring(text, range, piece)) {
        button->drawTextAt(context, KvButtonClamp(x), KvButtonClamp(y), piece, font);
        KvValueRelease(piece);
    }
    KvStringRef accelerator = button->acceleratorText;
    if (accelerator != nullptr && !KvStringIsEmpty(accelerator)) {
        KvGAffineTransform device = context->getDeviceTransform();
        int32_t acceleratorWidth =
            KvFontMeasureTextSubstring(font, accelerator, KvIndexRange{0, KvStringGetLength(accelerator)}, device);
        // The right margin has two meanings. At the default margin, or for item kind 1, the text
        // ends that far from the right edge: body 200, margin 4, text 30 starts at 166. Any other
        // margin sets a column where the text begins: margin 60 starts it at 140 whatever its
        // width, so the accelerators of several items line up.
        int64_t column = button->getRightMargin() == int16_t(g_defaultControlMargin) || button->itemKind == 1
                             ? int64_t(body.width) - button->getRightMargin() - acceleratorWidth
                             : int64_t(body.width) - button->getRightMargin();
        button->drawTextAt(context, KvButtonClamp(body.x + column), KvButtonClamp(y), accelerator, font);
    }
    if ((style & kTextStyleUnderline) != 0)
        context->drawLine(KvButtonClamp(x), KvButtonClamp(int64_t(y) + 1), KvButtonClamp(int64_t(x) + width),
                          KvButtonClamp(int64_t(y) + 1));
    if ((style & kTextStyleStrikeout) != 0) {
        // The strike sits half the ascent above the baseline: baseline 40 and ascent 10 put it at
        // 35.
        int16_t strike = KvButtonClamp(int64_t(y) - MetricsOf(font).ascent / 2);
        context->drawLine(KvButtonClamp(x), strike, KvButtonClamp(int64_t(x) + width), strike);
    }
    if (mnemonicInLine == 0 || g_lookAndFeel == kKvLookMacintosh)
        return;
    // Outside the legacy theme the mnemonic's underline shows only while Alt is held. With no
    // screen there are no modifiers to ask for, which counts as Alt being up.
    bool alt = g_screen != nullptr && (g_screen->queryModifiers() & kModifierAlt) != 0;
    if (button->getEffectiveTheme() != kThemeLegacy && !alt)
        return;
    KvGAffineTransform device = context->getDeviceTransform();
    // The text before the mnemonic is measured first, then the one character. For x 20, 14 pixels
    // before it and a character 7 wide, the line runs from 33 to 39, one pixel under the baseline.
    int32_t before = KvFontMeasureTextSubstring(font, text, KvIndexRange{range.offset, mnemonicInLine - 1}, device);
    int32_t one = KvFontMeasureTextSubstring(font, text, KvIndexRange{range.offset + mnemonicInLine - 1, 1}, device);
    context->drawLine(KvButtonClamp(int64_t(x) + before - 1), KvButtonClamp(int64_t(y) + 1),
                      KvButtonClamp(int64_t(x) + before + one - 2), KvButtonClamp(int64_t(y) + 1));
}

// --- sizes ------------------------------------------------------------------------

int32_t KvButton::formattedWidth() {
    // A closed button has no formatted size and answers 0, before the font is used for measuring.
    if (m_openCount == 0)
        return 0;
    if (isTabbed())
        return measureTabs();
    int64_t width = 0;
    KvStringRef text = getLabel();
    if (text != nullptr && !KvStringIsEmpty(text)) {
        // The size is wanted in the button's own units, so the text is measured without the device
        // transform that `draw` measures with.
        KvGAffineTransform identity = KvGAffineTransform{1, 0, 0, 1, 0, 0};
        int32_t widest = 0;
        for (const KvIndexRange &line : SplitLines(text))
            widest = std::max(widest, KvFontMeasureTextSubstring(m_font, text, line, identity));
        width = int64_t(widest) + m_leftMargin + m_rightMargin;
    }
    // A shown icon takes the place of the check box or radio mark, hence the else below. The icon
    // does not add to the label but sets a minimum: a label of 60 with margins of 4 gives 68,
    // which a 32 pixel icon leaves alone and an 80 pixel icon raises to 80. A check box with the
    // same label comes to 68 + 13 + 4 = 85.
    if (getFlag(kKvButtonFlagShowIcon) && icons != nullptr) {
        if (KvImage *icon = KvImageCast(icons->currentImage))
            width = std::max<int64_t>(width, icon->getRect().width);
    } else if (isBox()) {
        width += KvButtonGetCheckWidth() + m_leftMargin;
    }
    // Room for the decoration beside the label: a fixed 18 for an option menu, and a square as
    // wide as the button is high for a cascade's arrow. `draw` shifts a cascade's label by that
    // same height.
    if (getStoredStyle() == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeOption)
        width += 18;
    else if (getStoredStyle() == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeCascade)
        width += m_rect.height;
    return int32_t(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

int32_t KvButton::formattedHeight() {
    if (m_openCount == 0)
        return 0;
    LabelMetrics metrics = MetricsOf(m_font);
    int64_t height = int64_t(metrics.ascent) + metrics.descent + m_topMargin + m_bottomMargin;
    // An icon or a check mark only raises the height to its own, while a tabbed button adds 8 to
    // the text for its strip.
    if (getFlag(kKvButtonFlagShowIcon) && icons != nullptr) {
        if (KvImage *icon = KvImageCast(icons->currentImage))
            height = std::max<int64_t>(height, icon->getRect().height);
    } else {
        if (isBox())
            height = std::max<int64_t>(height, KvButtonGetCheckWidth());
        else if (isTabbed())
            height += 8;
    }
    return int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

// --- the whole button -------------------------------------------------------------

void KvButton::draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) {
    // An isolated draw goes straight into the caller's context, with no layer and no opacity or
    // ink set. Otherwise a layer is begun here and each later way out must end it. A sprite keeps
    // the opacity and ink already in the context.
    if (!isolated) {
        if (!sprite) {
            // Opacity is stored as a percentage and the context takes 0 to 255: 50 becomes 127 and
            // 100 becomes 255.
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() != nullptr) {
            // The negated outset grows the layer past the rectangle, because the default outline
            // and focus border are drawn outside the body. When the layer cannot be begun nothing
            // is drawn, and `end` must not be called.
            int32_t outset = int32_t(getTransientOutset());
            if (!context->beginWithEffects(getBitmapEffects(), KvButtonInset(m_rect, -outset)))
                return;
        } else {
            context->begin(false);
        }
    }
    KvButtonDrawState s;
    KvButtonComputeDrawState(this, context, s);
    const KvRectangle &body = s.body;
    bool disabled = isDisabled();
    bool hilited = isHilited();
    bool armed = getStateFlag(kKvButtonStateArmed);
    bool focused = getStateFlag(kKvButtonStateFocused);
    bool menuShowing = getStateFlag(kKvButtonStateMenuShowing);
    uint32_t style = getStoredStyle();
    bool showBorder = getFlag(kKvObjectFlagShowBorder);

    // The Motif focus border goes under everything.
    if (s.motif && focused && (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0 &&
        (showBorder || !getFlag(kKvButtonFlagAutoArm)) && !isTabbed())
        drawFocusBorder(context, dirty);

    // A combo box is its drop button and its entry field.
    if (m_entryField != nullptr) {
        // The entry field draws over the drop button and begins its own layer, as it is passed
        // isolated as false. This path skips everything below, so it ends the button's layer
        // itself.
        KvButtonDrawComboButton(this, context, s, body);
        m_entryField->draw(context, dirty, false, false);
        if (!isolated)
            context->end();
        return;
    }

    // Fill, unless the theme draws the whole push button.
    bool themeDrawsWhole = s.theme != nullptr && s.nativePush && s.plainBack;
    if (getFlag(kKvObjectFlagOpaque) && !themeDrawsWhole) {
        // The fill is reversed for a hilited or armed button only where the look does not shift
        // the content instead (`pressShift` is 0), and not for a check box or radio button unless
        // it shows an icon. The two cases added next, a flat armed item and an open Macintosh
        // menu, ignore both limits.
        bool reversed = ((hilited && getFlag(kKvButtonFlagHiliteFill)) || (armed && getFlag(kKvButtonFlagArmFill)) ||
                         (armed && !showBorder && !s.motif)) &&
                        s.pressShift == 0 && (getFlag(kKvButtonFlagShowIcon) || !s.isBox);
        reversed = reversed || (s.flatArmed && focused && !menuShowing) || (s.macMenu && menuShowing);
        bool themed = s.flatArmed || (armed && !showBorder && !s.macMenu);
        setDrawingForeground(context, kKvColorSlotBackground, reversed, themed);
        if (style == kKvButtonStyleRoundRect) {
            // The outline is stroked along the body's edge, so the fill is pulled in by only half
            // the border: a border of 3 insets it by 1.
            KvRectangle area = showBorder ? KvButtonInset(body, m_borderWidth / 2) : body;
            context->fillRoundRect(area, kRoundRadius, false);
        } else if (style == kKvButtonStyleOval) {
            context->fillArc(body, 0, 360, false);
        } else if (style != 2 && !(isTabbed() && KvButtonThemeDrawsTabPane(s))) {
            KvRectangle area = showBorder && !(s.nativePush && s.plainBack) ? KvButtonInset(body, m_borderWidth) : body;
            if (s.nativePush && s.plainBack) {
                // A native push button keeps one pixel clear for its frame. When hilited it is
                // filled with its own hilite colour if one is set, else with grey.
                area = KvButtonInset(body, 1);
                if (hilited) {
                    uint16_t index = 0;
                    if (getColorIndex(kKvColorSlotHilite, index))
                        setDrawingForeground(context, kKvColorSlotHilite, false);
                    else
                        context->setForeground(context->getGray());
                }
            }
            if (isTabbed()) {
                // The pane's fill starts below the tab strip: an ascent of 12 drops it by 19, so a
                // 200 pixel area keeps 181. An area shorter than the drop ends with height 0 and
                // fills nothing.
                int32_t drop = MetricsOf(m_font).ascent + 7;
                area = KvButtonRect(area.x, int64_t(area.y) + drop, area.width, int64_t(area.height) - drop);
            }
            context->fillRect(area, false);
        }
    }

    // Default outline.
    if (getStateFlag(kKvButtonStateDefaultRing) && s.theme == nullptr) {
        // The ring lies outside the body, by 4 pixels in Motif, 3 in the Macintosh look and 1
        // elsewhere. A theme draws its own, so this is skipped when one is in use.
        if (s.motif) {
            KvRectangle ring = KvButtonInset(body, -4);
            draw3DBorder(context, ring, 2, m_borderWidth / 2);
            drawBorder(context, ring, m_borderWidth / 2);
        } else if (s.mac) {
            KvButtonDrawMacDefaultOutline(this, context, KvButtonInset(body, -3));
        } else {
            drawBorder(context, KvButtonInset(body, -1), 1);
        }
    }

    // Borders by style.
    KvRectangle labelRect = m_rect;
    // Styles that share the rectangular shadow and border code only set this in the switch; the
    // drawing itself follows after it.
    bool standardBorders = false;
    switch (style) {
    case kKvButtonStyleRoundRect:
        if (m_borderWidth != 0) {
            setDrawingForeground(context, kKvColorSlotForeground, false);
            context->setLineAttributes(uint16_t(m_borderWidth - 1), kKvLineStyleSolid, kKvCapStyleButt,
                                       kKvJoinStyleBevel);
            context->drawRoundRect(body, kRoundRadius, false);
            context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
        }
        break;
    // Stored style 2 gets neither a fill nor a border, only its label and icon.
    case 2: break;
    case kKvButtonStyleOval:
        if ((hilited && getFlag(kKvButtonFlagHiliteBorder)) || showBorder ||
            ((armed || focused) && getFlag(kKvButtonFlagArmBorder))) {
            setDrawingForeground(context, kKvColorSlotForeground, false);
            context->drawArc(body, 0, 360, false);
        }
        break;
    case kKvButtonStyleMenu:
        if (menuMode == kKvButtonMenuModeTabbed)
            KvButtonDrawTabs(this, context, s);
        else if (menuMode == kKvButtonMenuModePulldown && (showBorder || (armed && s.motif)))
            KvButtonDrawPulldownFrame(this, context, s, body);
        else if (menuMode == kKvButtonMenuModeOption)
            KvButtonDrawOptionDecoration(this, context, s, labelRect);
        else if (menuMode == kKvButtonMenuModeCascade && getFlag(kKvButtonFlagAutoArm))
            standardBorders = true;
        break;
    default: standardBorders = true; break;
    }
    if (standardBorders) {
        // The shadow is drawn from the full rectangle, as `bodyRect` has already left its offset
        // free.
        if (getFlag(kKvObjectFlagShadow))
            drawShadow(context, m_rect, m_shadowOffset);
        bool threeD = getFlag(kKvObjectFlagThreeD);
        if (!threeD) {
            if ((hilited && getFlag(kKvButtonFlagHiliteBorder)) || showBorder ||
                ((armed || focused) && getFlag(kKvButtonFlagArmBorder)))
                drawBorder(context, body, m_borderWidth);
        } else {
            // A hilite border sinks the edge in any look, but arming alone does so only in Motif,
            // and not for check boxes and radio buttons.
            bool pressedLook = (hilited && getFlag(kKvButtonFlagHiliteBorder)) ||
                               (getFlag(kKvButtonFlagAutoArm) && armed && getFlag(kKvButtonFlagArmBorder) &&
                                !s.isBox && s.motif);
            if (pressedLook) {
                if (s.nativePush && s.plainBack) {
                    KvButtonDrawNativePushButton(this, context, s, body);
                } else if (!s.motif && getStateFlag(kKvButtonStateDefaultRing) && m_borderWidth == 2) {
                    setDrawingForeground(context, kKvColorSlotBottom, false);
                    context->drawRect(body, true);
                } else {
                    draw3DBorder(context, body, showBorder ? 3 : 0, m_borderWidth);
                }
            } else if (showBorder || (s.motif && (armed || focused) && getFlag(kKvButtonFlagArmBorder))) {
                if (s.nativePush && s.plainBack)
                    KvButtonDrawNativePushButton(this, context, s, body);
                else
                    draw3DBorder(context, body,
                                 m_borderWidth < body.height && !(hilited && getFlag(kKvButtonFlagHiliteBorder)) ? 0 : 3,
                                 m_borderWidth);
            }
        }
    }

    // Label colour.
    bool halfLayer = false;
    if (disabled) {
        if (s.motif) {
            setDrawingForeground(context, kKvColorSlotForeground, false);
            context->setOpacity(127);
            // Motif dims a disabled label by drawing it in a second layer at half opacity. That
            // layer also takes in the marks and icon and must be ended before the button's own,
            // which `halfLayer` keeps track of.
            context->begin(false);
            halfLayer = true;
        } else if (s.mac) {
            context->setForeground(context->getGray());
            context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
        } else {
            // In the Windows 95 look this is the lower right copy of an etched label; the loop
            // below draws the main copy over it in the bottom colour.
            setDrawingForeground(context, kKvColorSlotTop, false);
        }
    } else {
        bool hilitedText = (s.flatArmed && focused && !menuShowing) ||
                           (s.nativePush && s.plainBack && s.theme == nullptr && hilited && !MacPlatform()) ||
                           (!s.motif && style == kKvButtonStyleMenu && getFlag(kKvObjectFlagOpaque) && armed &&
                            !showBorder);
        setDrawingForeground(context, hilitedText ? kColorHilitedText : kKvColorSlotForeground, false, hilitedText);
    }

    // Label.
    KvStringRef text = getLabel();
    // The label is the set label or else the name, and item kind 2 shows none even with showName
    // on.
    bool drawsLabel = getFlag(kKvButtonFlagShowName) && text != nullptr && !KvStringIsEmpty(text) && itemKind != 2;
    int32_t firstBaseline = 0, firstX = 0, firstWidth = 0;
    LabelMetrics metrics = MetricsOf(m_font);
    uint32_t lineCount = 0;
    bool iconDrawn = false;
    if (drawsLabel) {
        std::vector<KvIndexRange> lines = SplitLines(text);
        lineCount = uint32_t(lines.size());
        int64_t a = metrics.ascent, d = metrics.descent, l = metrics.leading, n = int64_t(lines.size());
        // The text block is centred on `cy`, and `y` is a baseline. With `cy` 50, ascent 12 and
        // descent 4, one line sits at 54 and covers 42 to 58; two lines sit at 46 and 62 and cover
        // 34 to 66.
        int64_t y = n == 1 ? s.cy + int64_t(std::lround(double(a - d) / 2.0))
                           : s.cy - n * (a + d + l) / 2 + l / 2 + a;
        // Text starts exactly at the left margin when the border is 2, and each further pixel of
        // border pushes it one further in.
        int64_t startX = int64_t(body.x) + m_leftMargin + m_borderWidth - 2;
        context->save();
        // Long or tall labels are cut at the button's edge. The restore after the loop lifts the
        // clip again, so the name strip, focus ring and marks are drawn without it.
        context->clipToRect(m_rect);
        KvGAffineTransform device = context->getDeviceTransform();
        uint16_t textStyle = getTextStyle();
        // Two bits hold the alignment: 0 and 3 draw to the left, 1 is centred and 2 is to the
        // right.
        uint32_t align = (m_flags & kKvObjectFlagAlignMask) >> 9;
        // A classic icon sits beside the label, or above it when centred,
        // the label then going to the bottom of the button.
        KvImage *classicIcon = getFlag(kKvButtonFlagShowIcon) && icons != nullptr && iconGravity == 0
                                   ? KvImageCast(icons->currentImage)
                                   : nullptr;
        if (classicIcon != nullptr) {
            int64_t iconWidth = classicIcon->getRect().width;
            int64_t iconX = s.cx, iconY = s.cy;
            // The icon goes to the end the label leaves free, and its position is its centre. With
            // body x 10, width 100, right margin 4 and an icon 32 wide, a left-aligned label puts
            // the icon at 90.
            if (align == 0 || align == 3) {
                iconX = int64_t(body.x) + body.width - iconWidth / 2 - m_rightMargin;
            } else if (align == 2) {
                iconX = int64_t(body.x) + m_leftMargin + iconWidth / 2;
            } else {
                iconY = s.cy - (n * (a + d + l) / 2 + 1);
                // For a 60 pixel body at y 0 with bottom margin 4 and one line of 12 and 4, the
                // baseline moves to 47 and the icon's centre to 21, so icon and text together stay
                // near the middle.
                y = int64_t(body.y) + body.height - m_bottomMargin - n * (a + d + l) + a - d - 1;
            }
            classicIcon->drawCentered(context, KvButtonClamp(iconX + s.pressShift),
                                      KvButtonClamp(iconY + s.pressShift), hilited);
            iconDrawn = true;
        }
        uint32_t before = 0;
        int64_t leftX = startX;
        for (size_t i = 0; i < lines.size(); i++) {
            int32_t w = KvFontMeasureTextSubstring(m_font, text, lines[i], device);
            uint32_t count = lines[i].length;
            // The mnemonic is a position in the whole label with line ends left out of the count,
            // since `before` adds up line lengths without them. In "Save\nAs" a mnemonic of 5
            // falls past the first 4 characters and becomes 1 in the second line, the "A".
            uint32_t inLine = mnemonic > before && mnemonic <= before + count ? mnemonic - before : 0;
            int64_t x;
            if (align == 0 || align == 3) {
                // The offset is worked out on the first line only and kept in `leftX`. The Windows
                // 95 nudge changes the running `y`, so doing it on each line would push the lines
                // apart.
                if (i == 0) {
                    leftX = startX;
                    if (s.isBox && !getFlag(kKvButtonFlagShowIcon)) {
                        // The label clears the mark: a start of 14 with left margin 4 becomes 14 +
                        // 4 + 13 = 31, or 30 in the Windows 95 look.
                        leftX += m_leftMargin + KvButtonGetCheckWidth();
                        if (s.win95) {
                            leftX -= 1;
                            y += 1;
                        }
                    }
                }
                x = leftX;
            } else if (align == 1) {
                x = int64_t(std::floor(double(s.cx) - double(w) / 2.0));
                if (style == kKvButtonStyleMenu &&
                    (menuMode == kKvButtonMenuModeOption || menuMode == kKvButtonMenuModeComboBox))
                    x -= 12;
                // In these looks the label is centred in `labelRect` less the left margin, which
                // replaces the shift of 12 above: width 100, margin 4 and text 40 start at 28.
                if (style == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeOption && (s.win95 || s.mac))
                    x = int64_t(labelRect.x) + (int64_t(labelRect.width) - m_leftMargin) / 2 - w / 2;
                // The arrow's square on the right is as wide as the button is high, so the centre
                // of the space left moves by half of that.
                if (style == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeCascade)
                    x -= m_rect.height / 2;
            } else {
                x = int64_t(body.x) + body.width - m_rightMargin - w - (int64_t(m_borderWidth) - 2);
                if (style == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeOption)
                    x -= 24;
                if (style == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeCascade)
                    x -= m_rect.height;
            }
            if (i == 0) {
                firstBaseline = int32_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX));
                firstX = int32_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX));
                firstWidth = w;
            }
            // The etched look needs this order: the offset copy first, then the main copy over it
            // in the bottom colour. The top colour is put back afterwards so that the next line
            // can start the same way.
            if (disabled && s.win95) {
                KvButtonDrawLabelLine(this, context, int32_t(std::clamp<int64_t>(x + 1 + s.pressShift, INT16_MIN, INT16_MAX)),
                                      int32_t(std::clamp<int64_t>(y + 1 + s.pressShift, INT16_MIN, INT16_MAX)), w, body,
                                      text, lines[i], textStyle, inLine);
                setDrawingForeground(context, kKvColorSlotBottom, false);
            }
            KvButtonDrawLabelLine(this, context, int32_t(std::clamp<int64_t>(x + s.pressShift, INT16_MIN, INT16_MAX)),
                                  int32_t(std::clamp<int64_t>(y + s.pressShift, INT16_MIN, INT16_MAX)), w, body, text,
                                  lines[i], textStyle, inLine);
            if (style == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeCascade)
                KvButtonDrawCascadeArrow(this, context, s, body);
            if (disabled && s.win95)
                setDrawingForeground(context, kKvColorSlotTop, false);
            before += count;
            y += metrics.ascent + metrics.descent + metrics.leading;
            // Past the context's range nothing more can show.
            if (y > INT16_MAX)
                break;
        }
        context->restore();
    }
    // The strip that `labelWidth` reserves shows the button's name, even when a different label is
    // set. It shares the first line's baseline so the two read as one row; with no label drawn it
    // uses `cy`.
    KvStringRef name = m_name != nullptr ? KvNameGetString(m_name) : nullptr;
    if (labelWidth != 0 && name != nullptr && !KvStringIsEmpty(name))
        drawTextAt(context, KvButtonClamp(int64_t(m_rect.x) + m_leftMargin),
                   KvButtonClamp(drawsLabel ? firstBaseline : s.cy), name, m_font);
    if (s.win95 && focused && !getFlag(kKvButtonFlagAutoArm) && !s.flatArmed) {
        // The focus border draws nothing in this look: the dotted ring marks the focus.
        KvRectangle ring = s.isBox && lineCount == 1
                               ? KvButtonRect(int64_t(firstX) - 1, int64_t(firstBaseline) - metrics.ascent,
                                              int64_t(firstWidth) + 2, metrics.ascent + metrics.descent)
                               : KvButtonInset(body, 3);
        context->setForeground(context->getBlack());
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
        const uint8_t dashes[2] = {1, 1};
        context->setLineAttributes(1, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleBevel);
        context->setDashes(0, dashes, 2);
        KvInk ink = context->getInk();
        // Reverse ink keeps the dots visible on any background. The ink is read before the change
        // and put back after, except that a context already in reverse ink is left in copy ink.
        context->setInk(kInkReverse);
        context->drawRect(KvButtonRect(ring.x, ring.y, int64_t(ring.width) - 1, int64_t(ring.height) - 1), false);
        context->setInk(ink == kInkReverse ? kInkCopy : ink);
        context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
    }

    // Marks.
    if (s.isBox && !getFlag(kKvButtonFlagShowIcon) && (hilited || !getFlag(kKvButtonFlagShowHilite))) {
        if (style == kKvButtonStyleCheckbox)
            KvButtonDrawCheckMark(this, context, s);
        else
            KvButtonDrawRadioMark(this, context, s);
    }
    // This covers the icons the label code did not place: no label was drawn, or `iconGravity` is
    // not 0. `iconDrawn` keeps a classic icon from being drawn twice.
    KvImage *icon = !iconDrawn && getFlag(kKvButtonFlagShowIcon) && icons != nullptr
                        ? KvImageCast(icons->currentImage)
                        : nullptr;
    if (icon != nullptr)
        icon->drawCentered(context, s.cx + s.pressShift, s.cy + s.pressShift, hilited);
    // Layers end in the reverse of the order they began, so the dimmed label layer comes before
    // the button's own.
    if (halfLayer)
        context->end();
    if (!isolated)
        context->end();
}

void KvButton::getThemeDrawInfo(KvThemeDrawInfo &r_info) {
    constexpr uint32_t kWidgetPushButton = 3;
    // The widget type is kept across the base call and written back, because the state worked out
    // below depends on which widget the caller asked about.
    uint32_t widget = r_info.widgetType;
    KvControl::getThemeDrawInfo(r_info);
    r_info.widgetType = widget;
    if (isDisabled()) {
        // Disabled replaces the other state bits and is not combined with them.
        r_info.state = 1;
        return;
    }
    bool hilited = isHilited();
    bool inside = insideRect(m_lastMouseX, m_lastMouseY);
    bool selected = getStateFlag(kKvObjectStateSelected);
    uint32_t state = 0;
    // The pressed bit follows the mouse: it drops when the pointer leaves the rectangle, while the
    // button is selected, and for a push button that is not hilited.
    if (getStateFlag(kKvButtonStatePressed) && !selected && inside && !(widget == kWidgetPushButton && !hilited))
        state |= 2;
    if (hilited)
        state |= 4;
    if (!selected && inside && mouseInside != 0)
        state |= 0x10;
    if (getStateFlag(kKvButtonStateFocused))
        state |= 0x20;
    // A hilited push button counts as pressed even when the mouse is not holding it. Hilited and
    // focused with the mouse elsewhere, it gives 4 + 0x20 + 2 = 0x26.
    if (hilited && widget == kWidgetPushButton)
        state |= 2;
    r_info.state = state;
}
