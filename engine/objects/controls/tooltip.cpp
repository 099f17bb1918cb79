/*
 * Shows a short text in a small window below the mouse after a delay and closes it after a while.
 * The setText function keeps the text and mouseMoved the point and card; both start timers whose
 * messages arrive in deliverTimerMessage, which opens or closes the window. The m_shown flag stops
 * a text that was already shown from opening again until setText or hide clears it. Size is worked
 * out in openTip and the lines are drawn in render, so both must use the same line spacing.
 */
#include "engine/objects/controls/tooltip.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/geometry.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/font_text.h"

namespace {

constexpr uint32_t kThemeControlTooltip = 20;
constexpr uint32_t kStackStateFocused = 0x10;
constexpr int32_t kAnchorSize = 16;
constexpr int32_t kTextInset = 4;

// Sums are made in 64 bits and stopped at the limits here, so a coordinate of 40000 becomes 32767
// instead of wrapping to a negative one.
int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }
uint16_t ClampSize(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, UINT16_MAX)); }

// The text's lines, split at line feeds.
std::vector<KvStringRef> Lines(KvStringRef text) {
    std::vector<KvStringRef> lines;
    uint32_t length = KvStringGetLength(text);
    uint32_t start = 0;
    // Runs one step past the last character so that the final line is added too. "a", line feed,
    // "b" gives two lines, a trailing line feed adds an empty one, and an empty text gives a
    // single empty line.
    for (uint32_t index = 0; index <= length; index++) {
        if (index < length && KvStringGetCharAtIndex(text, index) != '\n')
            continue;
        KvStringRef line = nullptr;
        if (KvStringCopySubstring(text, KvIndexRange{start, index - start}, line))
            lines.push_back(line);
        start = index + 1;
    }
    return lines;
}

// The vector holds plain references that its destructor would not release, so each caller of Lines
// must end with this.
void ReleaseLines(std::vector<KvStringRef> &lines) {
    for (KvStringRef line : lines)
        KvValueRelease(line);
    lines.clear();
}

int32_t LineHeight(KvFont *font) {
    return font != nullptr ? int32_t(KvFontGetAscent(font) + KvFontGetDescent(font)) : 0;
}

} // namespace

// Null both when the handle leads to no object and when the object is of another class.
KvTooltip *KvTooltipGet(void) { return dynamic_cast<KvTooltip *>(KvObjectHandleGet(g_tooltipStack)); }

KvTooltip::KvTooltip()
    : m_text(static_cast<KvStringRef>(KvValueRetain(kKvEmptyString))), m_mouseX(0), m_mouseY(0), m_card(nullptr),
      m_font(nullptr), m_shown(false) {
    setNameFromCString("Tool Tip");
    m_state |= kKvObjectStateMessagesBlocked;
    if (g_templates.card != nullptr) {
        // The card is a copy of the template card. Without a template, or if the allocation fails,
        // the tooltip simply has no card.
        KvCard *card = new (std::nothrow) KvCard(*static_cast<KvCard *>(g_templates.card));
        if (card != nullptr) {
            card->changeState(kKvObjectStateMessagesBlocked, kKvObjectStateMessagesBlocked);
            appendCard(card);
        }
    }
}

KvTooltip::~KvTooltip() {
    // Timers go first because they were set with this object as their target.
    cancelTimers();
    KvFontRelease(m_font);
    m_font = nullptr;
    KvObjectHandleClear(m_card);
    KvValueRelease(m_text);
}

uint32_t KvTooltip::getThemeControlType() {
    uint32_t type = KvStack::getThemeControlType();
    return type != 0 ? type : kThemeControlTooltip;
}

KvCard *KvTooltip::getRememberedCard() const { return static_cast<KvCard *>(KvObjectHandleGet(m_card)); }

// A window that is already closing counts as not open, so the callers here do not close it a
// second time.
bool KvTooltip::windowIsOpen() { return m_openCount > 0 && !getStateFlag(kKvStackStateClosing); }

void KvTooltip::cancelTimers() {
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, nullptr, nullptr);
}

uint32_t KvTooltip::close() {
    KvFontRelease(m_font);
    m_font = nullptr;
    return KvStack::close();
}

void KvTooltip::setText(KvStringRef text) {
    if (text == nullptr)
        text = kKvEmptyString;
    // The same text returns before any timer is touched, so repeating it does not restart the
    // delay.
    if (KvStringIsEqualTo(m_text, text, kKvCompareExact))
        return;
    if (KvStringIsEmpty(text)) {
        hide();
        return;
    }
    // Copied before the old text is released, so a failed copy keeps the old one.
    KvStringRef copy = nullptr;
    if (!KvStringCopy(text, copy))
        return;
    KvValueRelease(m_text);
    m_text = copy;
    m_shown = false;
    if (windowIsOpen()) {
        // From one control to the next while a tooltip shows: at once.
        close();
        // Skips the delay, but openTip still makes its own checks, and if one fails the tooltip
        // stays closed.
        openTip();
    } else if (g_tooltipDelay != 0 && g_screen != nullptr) {
        g_screen->addTimer(this, g_internalName, g_tooltipDelay);
    }
}

void KvTooltip::mouseMoved(int32_t x, int32_t y, KvCard *card) {
    cancelTimers();
    m_mouseX = Clamp16(x);
    m_mouseY = Clamp16(y);
    KvObjectHandleAssign(m_card, card);
    if (KvStringIsEmpty(m_text) || g_screen == nullptr)
        return;
    // While the window is open, each move restarts the time until it closes. While it is closed,
    // each move restarts the delay, unless this text was shown before.
    if (windowIsOpen())
        g_screen->addTimer(this, g_internal2Name, g_tooltipTime);
    else if (!m_shown && g_tooltipDelay != 0)
        g_screen->addTimer(this, g_internalName, g_tooltipDelay);
}

void KvTooltip::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    // The parameters are freed whichever timer fired, as this function makes no use of them.
    KvMessageParameterListFree(parameters);
    // Every name but the opening one is taken as the closing timer.
    if (name == g_internalName)
        openTip();
    else if (windowIsOpen())
        close();
}

void KvTooltip::hide() {
    // An empty text means that nothing is waiting or showing, so window and timers are left alone.
    if (!KvStringIsEmpty(m_text)) {
        m_shown = false;
        if (windowIsOpen())
            close();
        cancelTimers();
    }
    KvValueRelease(m_text);
    m_text = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Unlike hide, this keeps the text and m_shown: a tip that was still waiting can start again at
// the next mouse move, while one already shown stays away.
void KvTooltip::cancel() {
    KvFontRelease(m_font);
    m_font = nullptr;
    cancelTimers();
    if (windowIsOpen())
        close();
}

void KvTooltip::forgetCard(KvCard *card) {
    if (card != nullptr && getRememberedCard() == card)
        KvObjectHandleClear(m_card);
}

void KvTooltip::openTip() {
    KvCard *card = getRememberedCard();
    if (KvStringIsEmpty(m_text) || card == nullptr)
        return;
    KvRectangle cardRect = card->getRect();
    // The mouse may have left the card during the delay, so the remembered point is tested again.
    if (!KvRectangleContainsPoint(cardRect, m_mouseX, m_mouseY))
        return;
    KvObject *owner = card->getStack();
    if (owner == nullptr || owner->getType() != kKvObjectTypeStack)
        return;
    KvStack *stack = static_cast<KvStack *>(owner);
    // A tip opens over a palette at any time, but over another stack only while that stack is
    // focused.
    if (stack->getWindowMode() != kKvStackModePalette && !stack->getStateFlag(kStackStateFocused))
        return;
    KvRectangle stackRect = stack->getRect();
    // The remembered point is relative to the stack: with the stack at x 100 and the mouse at 30,
    // the anchor is at 130.
    int64_t anchorX = int64_t(stackRect.x) + m_mouseX;
    int64_t anchorY = int64_t(stackRect.y) + m_mouseY;
    if (g_dispatcher != nullptr)
        setOwner(g_dispatcher);

    setColor(kKvColorSlotBackground, g_tooltipBackground, nullptr);
    KvFontRelease(m_font);
    m_font = nullptr;
    KvAutoName fontName;
    // If the font cannot be made, m_font stays null and text width and line height count as 0, but
    // the window still opens.
    if (KvNameCreate(g_tooltipFont, fontName.OutRef()))
        KvFontCreate(fontName, 0, g_tooltipFontSize, m_font);

    std::vector<KvStringRef> lines = Lines(m_text);
    int64_t width = 0;
    int64_t height = g_theme != nullptr ? g_theme->getTooltipPadding() : 0;
    int32_t lineHeight = LineHeight(m_font);
    for (KvStringRef line : lines) {
        int32_t lineWidth = m_font != nullptr ? KvFontMeasureText(m_font, line, KvGAffineTransformMakeIdentity()) : 0;
        width = std::max<int64_t>(width, lineWidth);
        // Three pixels are added per line: two lines of height 12 take 30, plus any theme padding.
        // A widest line of 80 gives a width of 88 with both insets.
        height += lineHeight + 3;
    }
    ReleaseLines(lines);
    width += 2 * kTextInset;

    // The window hangs below the 16 x 16 anchor at the point.
    KvRectangle anchor = KvRectangle{Clamp16(anchorX), Clamp16(anchorY), kAnchorSize, kAnchorSize};
    m_rect = KvRectangle{anchor.x, Clamp16(int64_t(anchor.y) + kAnchorSize), ClampSize(width), ClampSize(height)};
    // Closing releases m_font, so a second reference keeps the measured font through openInMode.
    // If m_font comes back null this reference takes its place, otherwise it is dropped.
    KvFont *font = KvFontRetain(m_font);
    openInMode(anchor, kKvStackModeTooltip, nullptr, 0, 0);
    if (m_font == nullptr)
        m_font = font;
    else
        KvFontRelease(font);
    // Set again after opening, so the measured size holds whatever openInMode did to the
    // rectangle.
    m_rect.width = ClampSize(width);
    m_rect.height = ClampSize(height);
    m_shown = true;
    if (g_theme != nullptr && getWindow() != 0)
        g_theme->shapeTooltipWindow(getWindow(), KvRectangle{0, 0, m_rect.width, m_rect.height});
}

void KvTooltip::render(KvDrawingContext *context, const KvRectangle &) {
    if (m_openCount == 0)
        return;
    KvRectangle rect = KvRectangle{0, 0, m_rect.width, m_rect.height};
    if (g_theme != nullptr && g_theme->drawTooltipBackground(context, rect)) {
        g_theme->setTooltipTextColor(context);
    } else {
        // Filling uses the foreground colour, so the background slot is set as foreground first
        // and black follows for the text.
        setDrawingForeground(context, kKvColorSlotBackground, false);
        context->fillRect(rect, false);
        context->setForeground(context->getBlack());
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    }
    std::vector<KvStringRef> lines = Lines(m_text);
    int32_t lineHeight = LineHeight(m_font);
    int32_t index = 1;
    for (KvStringRef line : lines) {
        // The first baseline lies one line height down and the rest follow at the spacing openTip
        // measured with: for height 12 they are 12, 27 and 42.
        int32_t baseline = index * lineHeight + 3 * (index - 1);
        context->drawText(float(kTextInset), Clamp16(baseline), line, m_font, false, 0, 0);
        index += 1;
    }
    ReleaseLines(lines);
    // The frame is drawn here only without a theme and without the platform's appearance.
    if (g_theme == nullptr && !g_platformAppearance) {
        context->setForeground(context->getBlack());
        context->drawRect(rect, true);
    }
}
